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

// v < 10^8 as exactly eight digits, in 32-bit steps of two.
void EightDigits(uint32_t v, char* out) {
  const uint32_t hi = v / 10000, lo = v % 10000;
  const uint32_t parts[4] = {hi / 100, hi % 100, lo / 100, lo % 100};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = kPairs[parts[i] * 2];
    out[2 * i + 1] = kPairs[parts[i] * 2 + 1];
  }
}

// The decimal digits of v (below 10^16) at the end of a buffer that ends at end; where they
// begin.
char* DigitsBefore(uint64_t v, char* end) {
  if (v >= 100000000) {
    end -= 8;
    EightDigits(static_cast<uint32_t>(v % 100000000), end);
    v /= 100000000;
  }
  auto w = static_cast<uint32_t>(v);
  while (w >= 100) {
    const uint32_t pair = w % 100 * 2;
    w /= 100;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  }
  if (w >= 10) {
    end -= 2;
    end[0] = kPairs[w * 2];
    end[1] = kPairs[w * 2 + 1];
  } else {
    *--end = static_cast<char>('0' + w);
  }
  return end;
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
  char digits[24];
  char* const end = digits + sizeof digits;
  char* w = out;
  if (x < 0) *w++ = '-';
  // (below 10^15 a double converts to a 64-bit integer exactly when it is whole)
  if (ax == static_cast<double>(static_cast<int64_t>(ax))) {  // a whole number: its integer text
    const char* d = DigitsBefore(static_cast<uint64_t>(ax), end);
    CopyShort(w, d, static_cast<size_t>(end - d));
    if (read_back != nullptr) *read_back = x;  // at most 15 digits: exact
    return static_cast<size_t>(w - out) + static_cast<size_t>(end - d);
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
      const char* d = DigitsBefore(whole / power, end);
      const auto n = static_cast<size_t>(end - d);
      CopyShort(w, d, n);
      w += n;
      *w++ = '.';
      auto frac = static_cast<uint32_t>(whole % power);  // not 0: x is not whole
      // Its k digits, then its trailing zeros dropped.
      char fd[8];
      const char* f = fd;
      size_t places = 2;
      bool cents = k == 2;
      if (k == 7 && frac % 100000 == 0) {  // cents, the usual case
        frac /= 100000;
        cents = true;
      }
      if (!cents) {
        EightDigits(frac, fd);
        f = fd + 1;
        places = 7;
      } else {
        fd[0] = kPairs[frac * 2];
        fd[1] = kPairs[frac * 2 + 1];
      }
      while (f[places - 1] == '0') --places;
      CopyShort(w, f, places);
      w += places;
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
  const double m = RoundedWhole(p);
  // Halfway, or a carry into a sixteenth digit at 10^15 (written with an exponent).
  if (std::fabs(p - m) == 0.5 || (k == 0 && m >= kFifteenDigits)) return Copied(FloatText(x), out, read_back);
  // m.10^-k, its trailing zeros dropped (8, 4, 2 and 1 at a time: at most 14 of them).
  auto v = static_cast<uint64_t>(m);
  for (int step : {8, 4, 2, 1}) {
    const auto power = static_cast<uint64_t>(kExact[step]);
    if (k >= step && v % power == 0) {
      v /= power;
      k -= step;
    }
  }
  // Its value is v / 10^k, the nearest double to the decimal (both exact doubles).
  if (read_back != nullptr) *read_back = x < 0 ? -(static_cast<double>(v) / kExact[k]) : static_cast<double>(v) / kExact[k];
  const char* d = DigitsBefore(v, end);
  const auto n = static_cast<int>(end - d);
  if (n <= k) {
    *w++ = '0';
    *w++ = '.';
    for (int i = n; i < k; ++i) *w++ = '0';
    CopyShort(w, d, static_cast<size_t>(n));
    w += n;
  } else {
    CopyShort(w, d, static_cast<size_t>(n - k));
    w += n - k;
    if (k > 0) {
      *w++ = '.';
      CopyShort(w, d + (n - k), static_cast<size_t>(k));
      w += k;
    }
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
