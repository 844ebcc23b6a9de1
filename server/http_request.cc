// Field lookup of one request and the browser form of a reply.
#include "server/http_request.h"

#include "common/cp936.h"
#include "common/text.h"
#include "common/url_coding.h"

namespace qirn {

// Returns the value of the first field whose name IsSameText matches. An absent field and an empty
// value both give "", so HasField is the way to tell them apart.
std::string FieldValue(const std::vector<HttpField>& fields, std::string_view name) {
  for (const HttpField& f : fields) {
    if (IsSameText(f.name, name)) return f.value;
  }
  return "";
}

// Every matching value is followed by CR LF, so values "a" and "b" give "a\r\nb\r\n". No match
// gives "".
std::string FieldLines(const std::vector<HttpField>& fields, std::string_view name) {
  std::string out;
  for (const HttpField& f : fields) {
    if (IsSameText(f.name, name)) {
      out += f.value;
      out += "\r\n";
    }
  }
  return out;
}

std::string HttpRequest::Field(std::string_view name) const { return FieldValue(fields, name); }

std::vector<std::string> HttpRequest::FieldAll(std::string_view name) const {
  std::vector<std::string> out;
  for (const HttpField& f : fields) {
    if (IsSameText(f.name, name)) out.push_back(f.value);
  }
  return out;
}

bool HttpRequest::HasField(std::string_view name) const {
  for (const HttpField& f : fields) {
    if (IsSameText(f.name, name)) return true;
  }
  return false;
}

// Fields are written as name=value lines joined by CR LF, with no trailing break. FieldOfText
// reads this same form back.
std::string HttpRequest::FieldsText() const {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += fields[i].name;
    out += '=';
    out += fields[i].value;
  }
  return out;
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const HttpField& h : headers) {
    if (IsSameText(h.name, name)) return h.value;
  }
  return "";
}

void HttpReply::SetBrowserHeaders() {
  content_type = "application/x-www-form-urlencoded";
  AddHeader("Access-Control-Allow-Origin", "*");
  AddHeader("Access-Control-Allow-Headers", "*");
  AddHeader("Access-Control-Allow-Method", "*");
}

void HttpReply::SetBrowserText(std::string_view gbk_text) {
  SetBrowserHeaders();
  body = UrlEncodeUtf8(gbk_text);
}

// The loop runs while pos <= size so that the last part, which has no '&' after it, is still read.
// Empty parts are skipped, so "a=1&&b" gives two fields. A part without '=' gets an empty value.
// Only the first '=' splits a part, so "a=b=c" gives name "a" and value "b=c".
std::vector<HttpField> ParseFormFields(std::string_view form_text) {
  std::vector<HttpField> out;
  size_t pos = 0;
  while (pos <= form_text.size()) {
    size_t amp = form_text.find('&', pos);
    if (amp == std::string_view::npos) amp = form_text.size();
    std::string_view part = form_text.substr(pos, amp - pos);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        out.push_back({UrlDecodeBytes(part), ""});
      } else {
        out.push_back({UrlDecodeBytes(part.substr(0, eq)), UrlDecodeBytes(part.substr(eq + 1))});
      }
    }
    pos = amp + 1;
  }
  return out;
}

// Names and values are converted in place. A second call would convert them again.
void ConvertFieldsFromUtf8(std::vector<HttpField>& fields) {
  for (HttpField& f : fields) {
    f.name = Utf8ToGbk(f.name);
    f.value = Utf8ToGbk(f.value);
  }
}

// Returns the first line whose text before its first '=' matches `name`. Lines without '=' are
// skipped, and a CR before LF is dropped from the value.
std::string FieldOfText(std::string_view field_text, std::string_view name) {
  size_t pos = 0;
  while (pos < field_text.size()) {
    size_t end = field_text.find('\n', pos);
    if (end == std::string_view::npos) end = field_text.size();
    std::string_view line = field_text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && IsSameText(line.substr(0, eq), name)) {
      return std::string(line.substr(eq + 1));
    }
    pos = end + 1;
  }
  return "";
}

}  // namespace qirn
