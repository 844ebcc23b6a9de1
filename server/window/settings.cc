// The settings file qirnsrv.ini: reading, lookup without regard to case, writing with CR LF.
#include "server/window/settings.h"

#include "common/disk.h"
#include "common/text.h"

namespace qirn {

bool Settings::Load(std::string_view path) {
  std::string text;
  std::vector<std::pair<std::string, std::string>> lines;
  // A missing or unreadable file skips the loop, and lines_ is still replaced below with an empty
  // list.
  bool found = ReadWholeFile(path, text);
  size_t pos = 0;
  while (found && pos < text.size()) {
    // Splits on LF; a last line without LF runs to the end of the text, and pos then passes the
    // size, which ends the loop.
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Dropping a trailing CR makes CR LF and bare LF files read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // A line without "=" is kept as a key with an empty value, so Has finds it and WriteLines
    // writes it back with "=" added.
    if (eq == std::string::npos) {
      lines.emplace_back(line, "");
    } else {
      // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c"; spaces on either side
      // are kept.
      lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  // Parsing happens before the lock is taken, so readers wait only for the swap.
  std::lock_guard<std::mutex> lock(mu_);
  lines_ = std::move(lines);
  return found;
}

std::string Settings::Get(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [k, v] : lines_) {
    if (IsSameText(k, key)) return v;
  }
  return "";
}

std::string Settings::GetOr(std::string_view key, std::string_view fallback) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [k, v] : lines_) {
    // An empty value counts as unset: "port=" with fallback "80" gives "80", where Get gives "".
    if (IsSameText(k, key)) return v.empty() ? std::string(fallback) : v;
  }
  return std::string(fallback);
}

bool Settings::Has(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& line : lines_) {
    if (IsSameText(line.first, key)) return true;
  }
  return false;
}

void Settings::Set(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [k, v] : lines_) {
    if (IsSameText(k, key)) {
      // Only the first matching line changes; later duplicates stay, though Get never reaches
      // them.
      v = value;
      return;
    }
  }
  lines_.emplace_back(std::string(key), std::string(value));
}

void Settings::Remove(std::string_view key) {
  std::lock_guard<std::mutex> lock(mu_);
  // Unlike Set, removes every line whose key matches, duplicates included.
  std::erase_if(lines_, [&](const auto& line) { return IsSameText(line.first, key); });
}

std::vector<std::pair<std::string, std::string>> Settings::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool Settings::WriteLines(std::string_view path,
                          const std::vector<std::pair<std::string, std::string>>& lines) {
  // Static and takes no lock: it writes exactly the lines passed in, replacing the whole file.
  std::string text;
  for (const auto& [k, v] : lines) {
    text += k;
    text += '=';
    text += v;
    text += "\r\n";
  }
  return WriteWholeFile(path, text);
}

}  // namespace qirn
