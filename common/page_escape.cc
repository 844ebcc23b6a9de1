// Script-string and HTML escaping of the pages, character by character.
#include "common/page_escape.h"

#include "common/gbk_chars.h"

namespace qirn {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// What a browser shows for a byte of the page that is no character.
constexpr char kScriptBroken[] = "\\ufffd";
constexpr char kHtmlBroken[] = "&#xfffd;";

}  // namespace

std::string ScriptStringText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const size_t n = GbkCharSize(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (n == 2) {
      out.append(text.substr(i, 2));
    } else if (IsBrokenGbkByte(text, i)) {
      out += kScriptBroken;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F || c == '"' || c == '\'' || c == '\\' ||
               c == '<' || c == '>' || c == '&') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const size_t n = GbkCharSize(text, i);
    if (n == 2) {
      out.append(text.substr(i, 2));
    } else if (IsBrokenGbkByte(text, i)) {
      out += kHtmlBroken;
    } else {
      switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += text[i];
      }
    }
    i += n;
  }
  return out;
}

}  // namespace qirn
