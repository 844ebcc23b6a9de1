// Conversions between the system's code page 936 (GBK) text and UTF-8.
// Inside the system every text is GBK bytes; only the edges convert, and all of them convert here.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// A byte run that is not valid in the source encoding becomes "?" (one per bad byte; from
// code page 936, one per unknown double-byte character).
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
// As Utf8ToGbk; `lost` tells whether anything became "?" (a character GBK lacks, such as an
// emoji, or a byte that is no UTF-8), so that such text is refused rather than stored.
std::string Utf8ToGbk(std::string_view utf8, bool& lost);
// As Utf8ToGbk, but a character GBK lacks (an emoji) is kept as its decimal numeric character
// reference "&#128512;", as a browser submits it in a form of a GBK page; a byte that is no
// UTF-8 still becomes "?".
std::string Utf8ToGbkKeepingRefs(std::string_view utf8);

// The GBK text of bytes that are UTF-8 throughout, of characters GBK holds; false (and gbk
// untouched) for pure ASCII or any other bytes.
bool Utf8AsGbk(std::string_view utf8, std::string& gbk);

// Shorthand for tests and literals: the GBK bytes of a UTF-8 literal.
inline std::string G(std::string_view utf8) { return Utf8ToGbk(utf8); }

}  // namespace qirn
