// The settings file qirnsrv.ini: name=value lines, CR LF, code page 936, keys without regard to case.
// One instance is shared by all threads; every access takes its lock.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

class Settings {
 public:
  // Reads the file (system path); a missing file leaves no keys. False when missing.
  bool Load(std::string_view path);
  // The value of the first line whose text before its first "=" is the key (case ignored); "" when none.
  std::string Get(std::string_view key) const;
  std::string GetOr(std::string_view key, std::string_view fallback) const;
  bool Has(std::string_view key) const;
  // Sets the first line of that key, or adds a line at the end.
  void Set(std::string_view key, std::string_view value);
  void Remove(std::string_view key);
  // All lines in file order.
  std::vector<std::pair<std::string, std::string>> Lines() const;
  // Writes the given lines anew (CR LF after each).
  static bool WriteLines(std::string_view path,
                         const std::vector<std::pair<std::string, std::string>>& lines);

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> lines_;
};


}  // namespace qirn
