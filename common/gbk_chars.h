// Walking code page 936 text by character: a byte 0x81-0xFE followed by a byte 0x40-0x7E or
// 0x80-0xFE is one character, every other byte one on its own. A second byte may be "\", "|",
// "[", "]", "{", "}", "`" or a letter, so no search for such a mark may look at bytes alone.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qirn {

inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline bool IsGbkTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// The bytes of the character that starts at i (1 or 2); a lead byte with no second byte
// after it is a broken character of one byte.
inline size_t GbkCharSize(std::string_view text, size_t i) {
  return IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                 IsGbkTrail(static_cast<unsigned char>(text[i + 1]))
             ? 2
             : 1;
}

// A byte that stands alone but is no character: a lead byte without its second byte, or 0xFF.
inline bool IsBrokenGbkByte(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  return c == 0xFF || (IsGbkLead(c) && GbkCharSize(text, i) == 1);
}

// Positions (npos when absent) of a one-byte character standing as a character, never as the
// second byte of a pair, searched from `from` (a character boundary).
size_t FindGbkChar(std::string_view text, char c, size_t from = 0);
size_t FindLastGbkChar(std::string_view text, char c);
// The first / last character that is one of the one-byte characters of `set`.
size_t FindFirstGbkOf(std::string_view text, std::string_view set, size_t from = 0);
size_t FindLastGbkOf(std::string_view text, std::string_view set);
// The first occurrence of `sep` that starts on a character boundary at or after `from`.
size_t FindGbkText(std::string_view text, std::string_view sep, size_t from = 0);
// Whether the text's last character is the one-byte character c.
bool EndsWithGbkChar(std::string_view text, char c);
// Every character c replaced by `to` (second bytes left alone).
std::string ReplaceGbkChar(std::string_view text, char c, char to);
// Whether the two texts hold the same characters, ASCII letters compared without regard to
// case: a double-byte character matches only itself (its second byte is never folded).
bool IsSameGbkTextFolded(std::string_view a, std::string_view b);

}  // namespace qirn
