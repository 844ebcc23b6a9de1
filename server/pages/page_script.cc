// Script values, parameter lines and page files of the web and WeChat pages.
#include "server/pages/page_script.h"

#include <algorithm>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/url_coding.h"

namespace qirn {

// Accepts only ASCII letters, digits, "_" and "$", and never a leading digit, so "a1" and "$x"
// pass while "1a", "a-b", "" and any name holding non-ASCII bytes fail.
bool IsScriptName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  });
}

// For "localhost:8080" this gives "localhost", the part before the first ":".
std::string HostAddress(std::string_view host) { return StrBefore(":", host); }

std::string ScriptAssignment(std::string_view name, std::string_view value) {
  // An unusable name gives empty text rather than a broken statement, which is how
  // ScriptAssignments drops such a line.
  if (!IsScriptName(name)) return "";
  return std::string(name) + "=\"" + ScriptStringText(value) + "\";\r\n";
}

std::string ScriptAssignments(const TextList& lines) {
  std::string out;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    // Whitespace-only lines are skipped by the first trim; the name is trimmed again because
    // spaces before its "=" survive the trim of the whole line.
    if (!line.empty()) out += ScriptAssignment(Trim(LineName(line)), LineValue(line));
  }
  return out;
}

std::string PageFileOrResource(std::string_view folder, std::string_view file,
                               std::string_view resource) {
  std::string text;
  // A file in the folder takes precedence, and the built-in resource is used only when that file
  // cannot be read.
  if (ReadWholeFile(JoinPath(folder, file), text)) return text;
  return LoadServedResText(resource);
}

std::string MenuHidingScript() { return "\r\n" + LoadResText("wx_hide_option_menu") + "\r\n"; }

std::string MakerPicture() {
  return G(
      "<p align=\"center\" class=\"font10\"><img src=\"wx_gzh.png\" width=\"40%\"><br>"
      "公众号里可直接打开手机版</p>");
}

// Needs jQuery on the page; a 1000px body gets (1000-700)/2 = 150px margins on each side, a 901px
// body gets floor(100.5) = 100px, and bodies up to 700px are left as they are.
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
