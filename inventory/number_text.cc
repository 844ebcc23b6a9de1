// Number texts of the stock ledger on a short road.
// - FloatText writes "%.15g": the 15-digit decimal nearest x, in full without trailing zeros,
//   in fixed notation from 1E-4 up to below 1E15. For x of decimal exponent e (10^e <= x <
//   10^(e+1)) its digits are x.10^(14-e) rounded to a whole number. A product p = x.10^k with
//   an exact power 10^k is off by at most half its own last place, and below 2^53 that place is
//   a power of two: so p strictly between 10^14 and 10^15 puts the exact product there too
//   (e = 14 - k), and p rounded is the exact product rounded unless p lies just halfway.
// - An integer m below 2^53 and a power 10^k with k up to 22 are exact doubles, so m / 10^k
//   is the nearest double to the decimal m.10^-k, the value a correct conversion gives.
#include "inventory/number_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/numbers.h"
#include "common/text.h"

namespace qirn {
namespace {

// 10^0 to 10^22, each an exact double.
constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kFourteenDigits = 1e14, kFifteenDigits = 1e15;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static_assert(std::endian::native == std::endian::little, "digits are laid out in words");
constexpr uint64_t kZeros = 0x3030303030303030ull;  // "00000000" as a word

// v < 10^8 as exactly eight digits, the first in the word's lowest byte (as stored on this
// little-endian machine), made in registers: digits stored byte by byte and read back as a word
// would wait for the stores.
uint64_t EightDigits(uint32_t v) {
  const uint32_t hi = v / 10000, lo = v % 10000;
  const uint32_t parts[4] = {hi / 100, hi % 100, lo / 100, lo % 100};
  uint64_t word = 0;
  for (int i = 0; i < 4; ++i) {
    uint16_t pair;
    std::memcpy(&pair, kPairs + parts[i] * 2, 2);
    word |= static_cast<uint64_t>(pair) << (16 * i);
  }
  return word;
}

// The decimal digits of v (below 10^16; "0" for 0) at out, which has room for 16 bytes
// (those past the digits are written over with others); how many.
size_t Digits(uint64_t v, char* out) {
  if (v < 100000000) {
    uint64_t word = EightDigits(static_cast<uint32_t>(v));
    // Leading zeros are the low bytes of the word; the last digit always stays.
    const auto lead = static_cast<size_t>(__builtin_ctzll((word ^ kZeros) | uint64_t{1} << 56)) / 8;
    word >>= 8 * lead;
    std::memcpy(out, &word, 8);
    return 8 - lead;
  }
  uint64_t high = EightDigits(static_cast<uint32_t>(v / 100000000));
  const uint64_t low = EightDigits(static_cast<uint32_t>(v % 100000000));
  const auto lead = static_cast<size_t>(__builtin_ctzll(high ^ kZeros)) / 8;  // v / 10^8 is not 0
  high >>= 8 * lead;
  std::memcpy(out, &high, 8);
  std::memcpy(out + 8 - lead, &low, 8);
  return 16 - lead;
}

// The binary exponent of a normal double.
int BinaryExponent(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int>((bits >> 52) & 0x7ff) - 1023;
}

// 0 <= x < 2^52 rounded to a whole number, an exact half to even (in the default rounding).
double RoundedWhole(double x) {
  constexpr double kShift = 4503599627370496.0;  // 2^52: sums at or above it are whole
  double sum = x + kShift;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(sum));  // kept from being folded away, in its register
#else
  volatile double kept = sum;
  sum = kept;
#endif
  return sum - kShift;
}

size_t Copied(const std::string& text, char* out, double* read_back) {
  const size_t n = text.size() < kFloatTextRoom ? text.size() : kFloatTextRoom;
  std::memcpy(out, text.data(), n);
  if (read_back != nullptr) *read_back = DecimalValue(std::string_view(out, n));
  return n;
}
}  // namespace

size_t FloatTextTo(double x, char* out, double* read_back) {
  if (x == 0) {
    out[0] = '0';
    if (read_back != nullptr) *read_back = 0;
    return 1;
  }
  const double ax = std::fabs(x);
  if (!(ax < kFifteenDigits)) return Copied(FloatText(x), out, read_back);  // also NaN and infinities
  char* w = out;
  if (x < 0) *w++ = '-';
  // (below 10^15 a double converts to a 64-bit integer exactly when it is whole)
  if (ax == static_cast<double>(static_cast<int64_t>(ax))) {  // a whole number: its integer text
    w += Digits(static_cast<uint64_t>(ax), w);
    if (read_back != nullptr) *read_back = x;  // at most 15 digits: exact
    return static_cast<size_t>(w - out);
  }
  // A few decimals, as the ledger's money, prices and rounded amounts hold (seven places
  // below 10^8, two up to 10^13): x is then the nearest double to m / 10^k for the m that
  // x.10^k rounds to, which dividing back shows, and m has at most 15 digits, so that its
  // text, its trailing zeros dropped, is x's (below 10^-4 FloatText writes an exponent).
  if (ax >= 1e-4 && ax < 1e13) {
    const int k = ax < 1e8 ? 7 : 2;
    const double m = RoundedWhole(ax * kExact[k]);
    if (m / kExact[k] == ax) {
      const auto whole = static_cast<uint64_t>(m);
      const auto power = static_cast<uint64_t>(kExact[k]);
      w += Digits(whole / power, w);
      *w++ = '.';
      auto frac = static_cast<uint32_t>(whole % power);  // not 0: x is not whole
      // Its k digits, its trailing zeros dropped.
      if (k == 7 && frac % 100000 != 0) {
        uint64_t word = EightDigits(frac);  // a 0, then the seven
        // Trailing zeros are the high bytes of the word; the digits are not all 0.
        const auto zeros = static_cast<size_t>(__builtin_clzll(word ^ kZeros)) / 8;
        word >>= 8;
        std::memcpy(w, &word, 8);
        w += 7 - zeros;
      } else {  // cents, the usual case
        if (k == 7) frac /= 100000;
        w[0] = kPairs[frac * 2];
        w[1] = kPairs[frac * 2 + 1];
        w += frac % 10 == 0 ? 1 : 2;
      }
      if (read_back != nullptr) *read_back = x;
      return static_cast<size_t>(w - out);
    }
  }
  if (ax < 1e-4) return Copied(FloatText(x), out, read_back);
  // The decimal exponent of ax from its binary one (1233 / 4096 is just below log10 2), perhaps
  // one off; the product shows it and is taken again.
  int e = BinaryExponent(ax) * 1233 >> 12;
  if (e < -4) e = -4;
  int k = 14 - e;
  double p = ax * kExact[k];
  if (p < kFourteenDigits) {
    p = ax * kExact[++k];
  } else if (p >= kFifteenDigits && k > 0) {
    p = ax * kExact[--k];
  }
  if (!(p > kFourteenDigits && p < kFifteenDigits)) return Copied(FloatText(x), out, read_back);
  double m = RoundedWhole(p);
  // Halfway, or a carry into a sixteenth digit at 10^15 (written with an exponent).
  if (std::fabs(p - m) == 0.5 || (k == 0 && m >= kFifteenDigits)) return Copied(FloatText(x), out, read_back);
  if (m >= kFifteenDigits) {  // carried into a sixteenth digit: 10^15.10^-k is 10^14.10^-(k-1)
    m = kFourteenDigits;
    --k;
  }
  // m.10^-k: m's fifteen digits, the point before the last k of them, the fraction's trailing
  // zeros dropped. Its value is m / 10^k, the nearest double to that decimal (both exact
  // doubles), whatever zeros are dropped.
  if (read_back != nullptr) *read_back = x < 0 ? -(m / kExact[k]) : m / kExact[k];
  const auto digits15 = static_cast<uint64_t>(m);
  const uint64_t high = EightDigits(static_cast<uint32_t>(digits15 / 100000000));  // a 0, then seven
  const uint64_t low = EightDigits(static_cast<uint32_t>(digits15 % 100000000));
  // The fifteen digits in one 128-bit value, the first in its lowest byte.
  const unsigned __int128 all = static_cast<unsigned __int128>(low) << 56 | high >> 8;
  auto zeros = static_cast<int>(low != kZeros ? __builtin_clzll(low ^ kZeros) / 8
                                              : 8 + __builtin_clzll(high ^ kZeros) / 8);
  if (zeros > k) zeros = k;  // only the fraction's are dropped
  const int whole = 15 - k;
  if (whole > 0) {
    std::memcpy(w, &all, 16);
    w += whole;
    if (k > zeros) {
      *w++ = '.';
      const unsigned __int128 fraction = all >> (8 * whole);
      std::memcpy(w, &fraction, 16);
      w += k - zeros;
    }
  } else {
    *w++ = '0';
    *w++ = '.';
    for (int i = whole; i < 0; ++i) *w++ = '0';
    std::memcpy(w, &all, 16);
    w += 15 - zeros;
  }
  return static_cast<size_t>(w - out);
}

double DecimalValue(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (n == 0) return 0;  // an unset field
  const bool negative = n > 0 && text[0] == '-';
  if (negative) i = 1;
  uint64_t m = 0;
  int digits = 0, decimals = 0;
  const size_t whole_from = i;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (digits < 16) m = m * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == whole_from) return ToFloat(text);
  if (i < n && text[i] == '.') {
    const size_t from = ++i;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      if (digits < 16) m = m * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    decimals = static_cast<int>(i - from);
    if (decimals == 0) return ToFloat(text);
  }
  if (i != n || digits > 15) return ToFloat(text);
  const double v = static_cast<double>(m) / kExact[decimals];
  return negative ? -v : v;
}

}  // namespace qirn
