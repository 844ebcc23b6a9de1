// Helpers shared by the tests: a temporary folder removed afterwards, and bytes shown as hex.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qirn {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qirn_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of `s` as lower-case hex, two digits each.
inline std::string Hex(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) (out += kHex[c >> 4]) += kHex[c & 15];
  return out;
}

}  // namespace qirn
