// Script-string and HTML escaping of the pages, character by character.
#include "common/page_escape.h"

#include <cstdint>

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

namespace {

// The length of a reference "&#<digits>;" at text[i] of a code point beyond ASCII that a page
// can show (no surrogate), or 0.
size_t CharRefAt(std::string_view text, size_t i) {
  if (text.compare(i, 2, "&#") != 0) return 0;
  uint32_t code = 0;
  size_t j = i + 2;
  for (; j < text.size() && j < i + 10 && text[j] >= '0' && text[j] <= '9'; ++j) {
    code = code * 10 + static_cast<uint32_t>(text[j] - '0');
  }
  if (j == i + 2 || j >= text.size() || text[j] != ';') return 0;
  if (code < 0x80 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return j + 1 - i;
}

std::string Escape(std::string_view text, bool keep_refs) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    size_t n = GbkCharSize(text, i);
    if (n == 2) {
      out.append(text.substr(i, 2));
    } else if (IsBrokenGbkByte(text, i)) {
      out += kHtmlBroken;
    } else if (const size_t ref = keep_refs ? CharRefAt(text, i) : 0; ref > 0) {
      out.append(text.substr(i, ref));
      n = ref;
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

}  // namespace

std::string HtmlEscape(std::string_view text) { return Escape(text, false); }

std::string HtmlEscapeKeepingCharRefs(std::string_view text) { return Escape(text, true); }

}  // namespace qirn
