// Password fields masked in a field or form text before it is logged or shown.
#include "server/http/password_mask.h"

#include <cctype>

namespace qirn {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsPasswordName(std::string_view name) {
  std::string n = Lower(name);
  while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
  while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(0, 1);
  return n.find("pass") != std::string::npos || n.find("pwd") != std::string::npos ||
         n.find("mima") != std::string::npos;
}

// Masks the values of password fields among parts separated by `sep`.
std::string MaskParts(std::string_view text, std::string_view sep) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t end = text.find(sep, pos);
    std::string_view part =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && IsPasswordName(part.substr(0, eq))) {
      out.append(part.substr(0, eq + 1));
      if (eq + 1 < part.size()) out += "***";
    } else {
      out.append(part);
    }
    if (end == std::string_view::npos) break;
    out.append(sep);
    pos = end + sep.size();
  }
  return out;
}

}  // namespace

std::string MaskPasswordFields(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) {
    // name=value lines; CR before LF stays with the value's line end.
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t end = text.find('\n', pos);
      std::string_view line =
          text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      bool cr = !line.empty() && line.back() == '\r';
      if (cr) line.remove_suffix(1);
      out += MaskParts(line, "\x01");  // one part: the whole line
      if (cr) out += '\r';
      if (end == std::string_view::npos) break;
      out += '\n';
      pos = end + 1;
    }
    return out;
  }
  return MaskParts(text, "&");
}

}  // namespace qirn
