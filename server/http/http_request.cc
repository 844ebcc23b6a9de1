// Field lookup of one request and the browser form of a reply.
#include "server/http/http_request.h"

#include <algorithm>

#include "common/cp936.h"
#include "common/text.h"
#include "common/url_coding.h"

namespace qirn {

// Scans in stored order, comparing names with IsSameText; the first match wins, so in a request's
// fields a body value shadows a query value of the same name.
std::string FieldValue(const std::vector<HttpField>& fields, std::string_view name) {
  for (const HttpField& f : fields) {
    if (IsSameText(f.name, name)) return f.value;
  }
  return "";
}

// Every matching value gets its own CR LF, so values "a" and "b" give "a\r\nb\r\n", and no match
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

std::string HttpRequest::FieldsText() const {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The separator goes only between entries, so no CR LF follows the last line and an empty list
    // gives "".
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

void HttpReply::SetAttachment(std::string_view gbk_name) {
  std::string name = GbkToUtf8(gbk_name);
  // A double quote in the name would end the quoted filename parameter early, so each one becomes
  // "_".
  std::replace(name.begin(), name.end(), '"', '_');
  content_type = "application/octet-stream";
  AddHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
}

void HttpReply::SetBrowserText(std::string_view gbk_text) {
  // AddHeader only appends, so calling this twice on one reply adds the three cross-origin lines
  // twice.
  SetBrowserHeaders();
  body = UrlEncodeUtf8Reply(gbk_text);
}

namespace {

// Decodes a long value a stretch at a time, cutting only where no escape can run across the
// cut (neither of the two bytes before it is "%"), so that the stretches decode as the whole.
void DecodeInStretches(std::string_view text, size_t offset, std::string& out,
                       const std::function<void(size_t)>& consumed) {
  // A stretch is 2^20 bytes; a value no longer than that skips the loop and decodes in the single
  // call after it.
  constexpr size_t kStretch = size_t{1} << 20;
  out.reserve(text.size());
  size_t start = 0;
  while (text.size() - start > kStretch) {
    // If a cut would fall just after a "%" (as in "%4|1"), cut moves on until neither of the two
    // bytes before it is "%", so "%41" stays in one stretch. cut-2 is in range because cut is at
    // least start plus 2^20.
    size_t cut = start + kStretch;
    while (cut < text.size() && (text[cut - 1] == '%' || text[cut - 2] == '%')) ++cut;
    out += UrlDecodeBytes(text.substr(start, cut - start));
    start = cut;
    // The report is an offset into the whole form text, since offset is where this value starts
    // there.
    consumed(offset + start);
  }
  out += UrlDecodeBytes(text.substr(start));
}

}  // namespace

std::vector<HttpField> ParseFormFields(std::string_view form_text,
                                       const std::function<void(size_t)>& consumed) {
  std::vector<HttpField> out;
  size_t pos = 0;
  // Using "<=" lets the text after the last "&", or an empty text, be visited once. An empty part,
  // as in "a=1&&b=2" or after a trailing "&", adds no field.
  while (pos <= form_text.size()) {
    size_t amp = form_text.find('&', pos);
    if (amp == std::string_view::npos) amp = form_text.size();
    std::string_view part = form_text.substr(pos, amp - pos);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      HttpField& f = out.emplace_back();
      // With no "=", substr(0, npos) takes the whole part as the name, and the value stays empty.
      f.name = UrlDecodeBytes(part.substr(0, eq));
      if (eq != std::string_view::npos) {
        DecodeInStretches(part.substr(eq + 1), pos + eq + 1, f.value, consumed);
      }
    }
    pos = amp + 1;
    // After the last part pos is size()+1, so it is clamped to size().
    consumed(std::min(pos, form_text.size()));
  }
  return out;
}

std::vector<HttpField> ParseFormFields(std::string_view form_text) {
  // A callback that does nothing gives the same parse for text held wholly in memory.
  return ParseFormFields(form_text, [](size_t) {});
}

void ConvertFieldsFromUtf8(std::vector<HttpField>& fields) {
  for (HttpField& f : fields) {
    bool name_lost = false, value_lost = false;
    f.name = Utf8ToGbk(f.name, name_lost);
    f.value = Utf8ToGbk(f.value, value_lost);
    // The flag is overwritten on each call; a mark from an earlier conversion is not kept.
    f.lost = name_lost || value_lost;
  }
}

bool AnyFieldLost(const std::vector<HttpField>& fields) {
  for (const HttpField& f : fields)
    if (f.lost) return true;
  return false;
}

const std::string& TextLostReply() {
  static const std::string reply = G("R=文字中有帐套不能保存的字符，没有保存");
  return reply;
}

namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the bytes are UTF-8 throughout, four-byte sequences (a character beyond U+FFFF, as
// an emoji) included. A sequence cut off by the end is not UTF-8: "錦" in code page 936 (E5
// 5C) is no start of a three-byte character.
bool ReadsAsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t follow = 0;
    // Lead bytes C0–DF, E0–EF and F0–F4 announce one, two or three continuation bytes; any other
    // byte from 80 up fails at once.
    if (c >= 0xC0 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
    } else if (c >= 0x80) {
      return false;
    }
    // A lead whose continuation bytes would run past the end fails. For E5 5C, follow is 2 and i+2
    // equals the size.
    if (i + follow >= bytes.size() && follow > 0) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if (!IsContinuation(bytes[i + k])) return false;
    }
    i += follow + 1;
  }
  return true;
}

}  // namespace

std::string QueryText(std::string_view bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Pure ASCII passes unchanged, as do bytes that are not UTF-8 (taken as code page 936); only
  // non-ASCII UTF-8 is converted.
  return !ascii && ReadsAsUtf8(bytes) ? Utf8ToGbk(bytes) : std::string(bytes);
}

std::string FieldOfText(std::string_view field_text, std::string_view name) {
  size_t pos = 0;
  while (pos < field_text.size()) {
    size_t end = field_text.find('\n', pos);
    if (end == std::string_view::npos) end = field_text.size();
    std::string_view line = field_text.substr(pos, end - pos);
    // The CR is stripped, so lines ending in LF alone are read too; a line without "=" never
    // matches.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && IsSameText(line.substr(0, eq), name)) {
      return std::string(line.substr(eq + 1));
    }
    // Past the last line pos becomes size()+1, which ends the loop.
    pos = end + 1;
  }
  return "";
}

}  // namespace qirn
