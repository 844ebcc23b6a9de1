// Hash and equality that ignore ASCII letter case, for lookup tables keyed by paths, file
// names and keywords; both are transparent, so a std::string_view is looked up as it stands.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qirn {

inline unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

struct FoldHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    size_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
    for (unsigned char c : s) {
      h ^= FoldAscii(c);
      h *= 1099511628211ull;
    }
    return h;
  }
};

struct FoldEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
  }
};

}  // namespace qirn
