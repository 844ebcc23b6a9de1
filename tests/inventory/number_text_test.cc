// The ledger's short road for number texts gives FloatText's bytes and ToFloat's values: over
// every binary exponent, the decimals a ledger holds, the neighbours of the powers of ten and
// of the 15-digit rounding edges, and the odd texts clients send.
#include "inventory/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/numbers.h"
#include "common/text.h"
#include "inventory/helpers.h"

namespace qirn {
namespace {

// The text, with the value it reads back as.
std::string ShortRoad(double x, double* read_back = nullptr) {
  // FloatTextTo writes into the buffer and returns the count of bytes it wrote, which becomes the
  // length of the text.
  char buf[kFloatTextRoom];
  return std::string(buf, FloatTextTo(x, buf, read_back));
}

// Bit for bit, so that -0 and 0 differ.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// For each value, the bytes must equal FloatText's text, and the value read back must match
// ToFloat of that text bit for bit.
TEST(NumberText, WritesFloatTextsBytes) {
  // A fixed seed makes the random values the same on every run.
  std::mt19937_64 rng(11);
  // Hand-picked cases: both zeros, the 15-digit limits, the smallest subnormal and the largest
  // double, both infinities, NaN, and decimals with no exact binary form such as 0.1 + 0.2, 2.675
  // and 1.005.
  std::vector<double> values = {0.0,
                                -0.0,
                                1e15,
                                -1e15,
                                999999999999999.0,
                                999999999999999.9,
                                1e-4,
                                0.0001,
                                9.99999999999999e-5,
                                0.1,
                                0.2,
                                0.3,
                                0.1 + 0.2,
                                2.675,
                                1.005,
                                5e-324,
                                1.7976931348623157e308,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                123456789012345.6,
                                12345678901234.56,
                                0.30000000000000004,
                                2.9999999999999996,
                                1.0000012,
                                3.0000001,
                                100.00001,
                                2.05,
                                0.0100001,
                                -45.1000009};
  // Around each power of ten and each 15-digit rounding edge (a 5 in the 16th digit).
  for (int e = -8; e <= 16; ++e) {
    // Per exponent: the power itself, and values whose 16th digit is 5. At e = 0,
    // 9.999999999999995 sits halfway between 9.99999999999999 and 10 in 15 digits, so the nearest
    // doubles fall on either side.
    for (double base :
         {std::pow(10.0, e), 9.999999999999995 * std::pow(10.0, e),
          1.000000000000005 * std::pow(10.0, e), 4.444444444444445 * std::pow(10.0, e)}) {
      // up walks away from zero and down toward it. The down values are pushed negated, so each
      // base adds 40 neighbours on each side, in both signs.
      double up = base, down = base;
      for (int i = 0; i < 40; ++i) {
        values.push_back(up);
        values.push_back(-down);
        up = std::nextafter(up, 1e300);
        down = std::nextafter(down, 0.0);
      }
    }
  }
  // The cases cycle with i % 10, so each kind gives 20000 values.
  for (int i = 0; i < 200000; ++i) {
    double x;
    const uint64_t bits = rng();
    switch (i % 10) {
      case 0:  // any double at all
        // The raw 64 bits, which can form NaNs, infinities and subnormals.
        std::memcpy(&x, &bits, sizeof x);
        break;
      case 1:  // exponents where the short road runs
        // bits >> 12 leaves 52 bits, so the fraction over 2^52 lies in [0, 1). The exponent, bits
        // % 64 - 15, runs from -15 to 48.
        x = std::ldexp(1.0 + static_cast<double>(bits >> 12) / 4503599627370496.0,
                       static_cast<int>(bits % 64) - 15);
        break;
      case 2:  // decimals of up to 9 places
        x = static_cast<double>(static_cast<int64_t>(bits % 2000000000000ull) - 1000000000000) /
            std::pow(10.0, static_cast<int>(bits % 10));
        break;
      case 3:  // 15 and 16 significant digits
        x = static_cast<double>(bits % 10000000000000000ull) /
            std::pow(10.0, static_cast<int>(bits % 19));
        break;
      case 4:  // what posting makes of quantities and prices
        x = RoundValue(static_cast<double>(bits % 100000) / 100 *
                       static_cast<double>((bits >> 20) % 3000) / 7);
        break;
      case 5:
        // The divisor runs from 1 to 997, never zero.
        x = SafeDivide(static_cast<double>(bits % 1000000) / 100,
                       static_cast<double>((bits >> 24) % 997 + 1));
        break;
      case 6:
        x = static_cast<double>(bits % 1000) / 12 * static_cast<double>((bits >> 30) % 97);
        break;
      case 7:  // whole numbers and their near neighbours
        // The low bit picks whether the whole number moves one step up or one step down.
        x = std::nextafter(static_cast<double>(bits % 1000000000000000ull),
                           (bits & 1) ? 1e300 : 0.0);
        break;
      case 8:  // quantities: whole numbers below 10^8 and hundredths, either sign
        // One value in four stays whole; the rest are hundredths.
        x = static_cast<double>(static_cast<int64_t>(bits % 200000000) - 100000000) /
            ((bits >> 40) % 4 == 0 ? 1 : 1e2);
        break;
      default:  // money and rounded amounts below 10^8: up to seven places
        x = static_cast<double>(static_cast<int64_t>(bits % 2000000000000000ull) - 1000000000000000) /
            1e7 / std::pow(10.0, static_cast<int>((bits >> 50) % 8));
        break;
    }
    values.push_back(x);
  }
  // Every mismatch is counted, but only the first 19 are reported, which keeps a broken run
  // readable; the final check still fails on any.
  int differ = 0;
  for (double x : values) {
    const std::string want = FloatText(x);
    double read_back = 0;
    const std::string got = ShortRoad(x, &read_back);
    // Bitwise equality makes a -0 read back for 0 count as a mismatch, and it holds NaN to the
    // same bits that ToFloat gives.
    if ((got != want || !SameDouble(read_back, ToFloat(want))) && ++differ < 20) {
      ADD_FAILURE() << want << " got " << got << " reading back " << read_back;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(NumberText, ReadsToFloatsValues) {
  // Edge texts: empty, a lone sign, signed zeros, a point missing digits on one side, a plus sign
  // and spaces, exponents, junk, hex, a comma decimal, a trailing sign, and more digits than a
  // double holds.
  std::vector<std::string> texts = {"",
                                    "-",
                                    "0",
                                    "-0",
                                    "-0.0",
                                    "1.",
                                    ".5",
                                    "-.5",
                                    "+1",
                                    " 1",
                                    "1 ",
                                    "1e5",
                                    "1E-3",
                                    "abc",
                                    "1.2.3",
                                    "--1",
                                    "0x10",
                                    "00012.50",
                                    "123456789012345",
                                    "1234567890123456",
                                    "0.000000000000001",
                                    "0.0000000000000001",
                                    "999999999999999.9",
                                    "9007199254740993",
                                    "1.7976931348623157e308",
                                    "1e400",
                                    "12,5",
                                    "5-"};
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = rng();
    // The low bit picks the sign.
    std::string t = (bits & 1) ? "-" : "";
    // From 0 to 16 whole digits and 0 to 17 decimals. With no decimals, a bare point is still
    // added one time in five, giving texts like "12.", "-." or "-".
    const int whole = static_cast<int>((bits >> 1) % 17),
              decimals = static_cast<int>((bits >> 6) % 18);
    for (int d = 0; d < whole; ++d) t += static_cast<char>('0' + (rng() % 10));
    if (decimals > 0 || (bits >> 11) % 5 == 0) t += '.';
    for (int d = 0; d < decimals; ++d) t += static_cast<char>('0' + (rng() % 10));
    texts.push_back(t);
  }
  int differ = 0;
  for (const std::string& t : texts) {
    // DecimalValue must give ToFloat's double bit for bit, so the sign of zero counts.
    if (!SameDouble(DecimalValue(t), ToFloat(t)) && ++differ < 20) {
      ADD_FAILURE() << "\"" << t << "\": " << ToFloat(t) << " got " << DecimalValue(t);
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace qirn
