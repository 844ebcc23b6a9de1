// Character searches over code page 936 text.
#include "common/gbk_chars.h"

#include <cstring>

namespace qirn {
namespace {

// No second byte is below 0x40, so a byte below it is always a character of its own and a
// plain byte search finds it.
inline bool NeverSecondByte(unsigned char c) { return c < 0x40; }

inline bool InSet(std::string_view set, char c) {
  // The view's size is passed to memchr, so a NUL byte in the set is matched like any other byte.
  return std::memchr(set.data(), c, set.size()) != nullptr;
}

bool SetNeverSecondByte(std::string_view set) {
  // An empty set passes this test, so the byte search runs and finds nothing.
  for (unsigned char c : set)
    if (!NeverSecondByte(c)) return false;
  return true;
}

}  // namespace

size_t FindGbkChar(std::string_view text, char c, size_t from) {
  if (NeverSecondByte(static_cast<unsigned char>(c))) return text.find(c, from);
  // Steps one character at a time, so only lead bytes and single bytes are compared. In the pair
  // 0x81 0x5C the "\" byte is skipped.
  for (size_t i = from; i < text.size(); i += GbkCharSize(text, i))
    if (text[i] == c) return i;
  return std::string_view::npos;
}

size_t FindLastGbkChar(std::string_view text, char c) {
  if (NeverSecondByte(static_cast<unsigned char>(c))) return text.rfind(c);
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += GbkCharSize(text, i))
    if (text[i] == c) last = i;
  return last;
}

size_t FindFirstGbkOf(std::string_view text, std::string_view set, size_t from) {
  if (SetNeverSecondByte(set)) return text.find_first_of(set, from);
  for (size_t i = from; i < text.size(); i += GbkCharSize(text, i))
    if (InSet(set, text[i])) return i;
  return std::string_view::npos;
}

size_t FindLastGbkOf(std::string_view text, std::string_view set) {
  if (SetNeverSecondByte(set)) return text.find_last_of(set);
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += GbkCharSize(text, i))
    if (InSet(set, text[i])) last = i;
  return last;
}

size_t FindGbkText(std::string_view text, std::string_view sep, size_t from) {
  // An empty separator is found at from itself, or gives npos when from is past the end.
  if (sep.empty()) return from <= text.size() ? from : std::string_view::npos;
  // A separator that starts with a byte no pair can hold second always starts on a boundary.
  if (NeverSecondByte(static_cast<unsigned char>(sep[0]))) return text.find(sep, from);
  // Only character boundaries are tried, so a separator starting with a letter never matches at
  // the second byte of a pair.
  for (size_t i = from; i < text.size(); i += GbkCharSize(text, i))
    if (text.compare(i, sep.size(), sep) == 0) return i;
  return std::string_view::npos;
}

bool EndsWithGbkChar(std::string_view text, char c) {
  if (text.empty() || text.back() != c) return false;
  if (NeverSecondByte(static_cast<unsigned char>(c))) return true;
  // The final byte may be the second byte of a pair. It is c as a character only when the walk
  // from the start lands on it.
  return FindLastGbkChar(text, c) == text.size() - 1;
}

std::string ReplaceGbkChar(std::string_view text, char c, char to) {
  std::string out(text);
  if (NeverSecondByte(static_cast<unsigned char>(c))) {
    for (char& b : out)
      if (b == c) b = to;
    return out;
  }
  for (size_t i = 0; i < out.size(); i += GbkCharSize(out, i))
    if (out[i] == c) out[i] = to;
  return out;
}

bool IsSameGbkTextFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only a to z are raised to upper case; every other single byte is compared as it is.
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (size_t i = 0; i < a.size();) {
    const size_t n = GbkCharSize(a, i);
    // Both texts must split into characters of the same sizes at the same places.
    if (n != GbkCharSize(b, i)) return false;
    if (n == 2 ? a.compare(i, 2, b, i, 2) != 0 : fold(a[i]) != fold(b[i])) return false;
    i += n;
  }
  return true;
}

}  // namespace qirn
