// Number texts of the stock ledger on a short road: the same bytes as FloatText and the same
// values as ToFloat, the decimals a ledger mostly holds made without a general conversion and
// everything else handed to those two.
#pragma once
#include <cstddef>
#include <string_view>

namespace qirn {

// The room FloatTextTo may write.
constexpr size_t kFloatTextRoom = 32;
// FloatText(x) written at out (kFloatTextRoom bytes of room); its length. read_back, when
// given, receives the text's value (DecimalValue of it), found on the way.
size_t FloatTextTo(double x, char* out, double* read_back = nullptr);
// ToFloat(text).
double DecimalValue(std::string_view text);

// n bytes from src to dst (not overlapping), without a call for the few bytes of a field.
inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) __builtin_memcpy(dst + i, src + i, 8);
    __builtin_memcpy(dst + n - 8, src + n - 8, 8);  // the last word, perhaps overlapping
  } else if (n >= 4) {
    __builtin_memcpy(dst, src, 4);
    __builtin_memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

}  // namespace qirn
