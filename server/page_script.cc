// Script values, parameter lines and page files of the web and WeChat pages.
#include "server/page_script.h"

#include <algorithm>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"

namespace qirn {

// Escapes text for use inside a quoted script string, so "a<b" becomes "a\x3cb". When the text is
// not UTF-8, a lead byte 0x81–0xFE followed by a trail byte in 0x40–0x7E or 0x80–0xFE is copied as
// one pair. A trail byte equal to a backslash is then neither doubled nor split from its lead. A
// lead byte at the end, or one with any other following byte, goes through the switch like a
// single byte.
std::string ScriptStringText(std::string_view text) {
  const bool utf8 = IsUtf8(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!utf8 && c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
      // A double-byte character whose second byte may be a backslash: copied whole.
      const unsigned char t = static_cast<unsigned char>(text[i + 1]);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) {
        out += text.substr(i, 2);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      // '<' and '>' become hex escapes, so a "</script>" inside a value cannot end the script
      // block that holds it.
      case '<':
        out += "\\x3c";
        break;
      case '>':
        out += "\\x3e";
        break;
      default:
        out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts only a non-empty ASCII name of letters, digits, '_' and '$' whose first character is no
// digit: "gpname" and "$x" pass, "2x" and "a-b" fail. Reserved words are not checked.
bool IsScriptName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  });
}

// Script escaping is applied first and HTML escaping last; ScriptHtmlText below applies the same
// two the other way round.
std::string HtmlScriptArg(std::string_view text) { return HtmlEscape(ScriptStringText(text)); }

std::string ScriptHtmlText(std::string_view text) { return ScriptStringText(HtmlEscape(text)); }

std::string HostAddress(std::string_view host) { return StrBefore(":", host); }

// A name that is no script name gives "", so the line is dropped rather than breaking the block;
// ("look", "1") gives look="1"; followed by CRLF.
std::string ScriptAssignment(std::string_view name, std::string_view value) {
  if (!IsScriptName(name)) return "";
  return std::string(name) + "=\"" + ScriptStringText(value) + "\";\r\n";
}

// Each line is trimmed and blank ones skipped; the name is trimmed again, the value is passed as
// LineValue gives it.
std::string ScriptAssignments(const TextList& lines) {
  std::string out;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (!line.empty()) out += ScriptAssignment(Trim(LineName(line)), LineValue(line));
  }
  return out;
}

// A readable file in the folder wins; a missing or unreadable one falls back to the built-in
// resource.
std::string PageFileOrResource(std::string_view folder, std::string_view file,
                               std::string_view resource) {
  std::string text;
  if (ReadWholeFile(JoinPath(folder, file), text)) return text;
  return LoadServedResText(resource);
}

std::string MenuHidingScript() { return "\r\n" + LoadResText("wx_hide_option_menu") + "\r\n"; }

std::string MakerPicture() {
  return G(
      "<p align=\"center\" class=\"font10\"><img src=\"wx_gzh.png\" width=\"40%\"><br>"
      "公众号里可直接打开手机版</p>");
}

// Centres a 700-pixel column: for a body 1000 wide, each side margin is floor(300 / 2) = 150px; at
// 700 or less nothing changes.
std::string CentringScript() {
  return "$(document).ready(function() {\r\n"
         "var bodyWidth = $(\"body\").width();\r\n"
         "if(bodyWidth>700)\r\n"
         "{\r\n"
         "var ww=bodyWidth-700;\r\n"
         "ww/=2;\r\n"
         "ww=Math.floor(ww);\r\n"
         "$(\"body\").css({\"margin-left\": ww+\"px\",\"margin-right\": ww+\"px\"});\r\n"
         "}\r\n"
         "});\r\n";
}

}  // namespace qirn
