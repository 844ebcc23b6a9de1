// Number texts, money rounding, display forms, code counting and amounts in capitals.
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "common/cp936.h"

namespace qirn {
namespace {

// Turns the GBK results into UTF-8 so the expected texts can be written as UTF-8 literals.
std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

// At most 15 significant digits, so 0.1 + 0.2 loses its binary error and prints "0.3". The
// exponent is written with a capital E, no plus sign and no leading zeros. The exponent form
// starts at 1E15, where 15 digits no longer cover the whole part, while 999999999999999 stays
// plain. -0.0 prints "0".
TEST(FloatText, ShortestTextWithCapitalExponent) {
  const struct { double in; const char* out; } cases[] = {
      {0, "0"},          {-0.0, "0"},           {1, "1"},
      {-2.5, "-2.5"},    {0.1 + 0.2, "0.3"},    {1234567.891, "1234567.891"},
      {1e20, "1E20"},    {1.5e-7, "1.5E-7"},    {0.0001, "0.0001"},
      {0.00012, "0.00012"}, {1e15, "1E15"},     {999999999999999, "999999999999999"},
      {-1.25e-5, "-1.25E-5"}, {123456789012345678.0, "1.23456789012346E17"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.in), c.out) << c.in;
  // Zero gives an empty text instead of "0".
  EXPECT_EQ(FloatTextOrEmpty(0), "");
  EXPECT_EQ(FloatTextOrEmpty(3.5), "3.5");
  EXPECT_EQ(IntText(-42), "-42");
}

// The text is "%.15g" with its exponent rewritten, for numbers of every size and kind.
TEST(FloatText, AgreesWithPrintfOverManyNumbers) {
  // Rewrites printf's exponent: "1e+20" becomes "1E20" and "1.5e-07" becomes "1.5E-7". The sign is
  // read and skipped, then leading zeros are dropped, always keeping the last digit.
  auto reference = [](double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    std::string s(buf);
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    size_t i = e + 1;
    const bool neg = s[i] == '-';
    ++i;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    return s.substr(0, e) + "E" + (neg ? "-" : "") + s.substr(i);
  };
  // The fixed seed makes any failure repeat. The four kinds are cents from -10000 to 9999.99,
  // 53-bit mantissas scaled by 2^-150 to 2^49, 56-bit integers of either sign, and thirds rounded
  // to 7 decimals.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200000; ++i) {
    double x;
    switch (i % 4) {
      case 0: x = static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 100; break;
      case 1: x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150); break;
      case 2: x = static_cast<double>(static_cast<int64_t>(rng() >> 8)) * ((rng() & 1) ? 1 : -1); break;
      default: x = SafeRoundTo(-7, static_cast<double>(rng() % 100000000) / 3.0); break;
    }
    // Zero is covered by the table above, where -0.0 must print "0", while printf writes "-0".
    if (x == 0) continue;
    ASSERT_EQ(FloatText(x), reference(x)) << x;
  }
}

TEST(Rounding, MoneyAndQuantitiesRoundAsWritten) {
  const struct { double in; double out; } two[] = {
      {2.675, 2.68}, {2.665, 2.67}, {-2.675, -2.67}, {1.005, 1.01},
      {0.125, 0.13}, {-0.125, -0.12}, {10, 10},       {123.454999, 123.45},
  };
  for (const auto& c : two) EXPECT_EQ(Round2(c.in), c.out) << c.in;
  EXPECT_EQ(Round7(1.23456785), 1.2345679);
  EXPECT_EQ(Round7(0.1 + 0.2), 0.3);
  // An exact half of the rounding digit goes to the even neighbour (no 1e-11 added here).
  EXPECT_EQ(SafeRoundTo(0, 2.5), 2);
  EXPECT_EQ(SafeRoundTo(0, 3.5), 4);
  // The first argument is the power of ten of the rounding digit (-7 means seven decimals). Here
  // 1250 is 12.5 hundreds, and the half goes to the even 12, giving 1200.
  EXPECT_EQ(SafeRoundTo(2, 1250), 1200);
  // Too large for the rounding: unchanged.
  EXPECT_EQ(SafeRoundTo(-2, 1e300), 1e300);
  // A rounding step of 10^400 does not fit in a double, so the value is returned as it came.
  EXPECT_EQ(SafeRoundTo(400, 5.0), 5.0);
}

// Rounding here goes half up, unlike SafeRoundTo: "2.5" gives "3". A value that rounds to zero
// shows empty. Texts that do not read as numbers, such as "abc" or "1,000", come back unchanged.
TEST(DisplayForms, DecimalsThousandsAndPadding) {
  const struct { const char* in; int n; const char* out; } decimals[] = {
      {"3.14159", 2, "3.14"}, {"5", 2, "5.00"}, {"0.001", 2, ""}, {"abc", 2, "abc"},
      {"2.5", 0, "3"},        {"3.5", 0, "4"},  {"-1.2", 3, "-1.200"}, {"1E3", 1, "1000.0"},
      {"", 2, ""},            {"1,000", 2, "1,000"},
  };
  for (const auto& c : decimals) EXPECT_EQ(FormatDecimals(c.in, c.n), c.out) << c.in << "," << c.n;
  // Only the whole part's digits are grouped, stopping at "." or "E": "-12345E3" becomes
  // "-12,345E3". Any other character leaves the text as it is.
  const struct { const char* in; const char* out; } thousands[] = {
      {"-1234567.891", "-1,234,567.891"}, {"123", "123"}, {"1234", "1,234"},
      {"123456", "123,456"}, {"", ""}, {"12a", "12a"}, {"0.5", "0.5"},
      {"1.5E-7", "1.5E-7"}, {"-12345E3", "-12,345E3"},
  };
  for (const auto& c : thousands) EXPECT_EQ(FormatThousands(c.in), c.out) << c.in;
  // Pads to the width but never cuts a longer text.
  EXPECT_EQ(ZeroPad("7", 3), "007");
  EXPECT_EQ(ZeroPad("12345", 3), "12345");
  EXPECT_EQ(IntZeroPad(5, 2), "05");
}

// Full-width digits, signs and separators count as ASCII ones. A comma or space must separate
// groups of three whole digits, and one number uses only one kind: "1 200 300" reads as 1200300,
// "1,200 300" is refused. An empty text reads as 0. The amount is checked only when the read
// succeeds.
TEST(TypedAmounts, ReadAsTypedOrRefused) {
  const struct {
    const char* typed;
    bool read;
    double amount;
  } cases[] = {
      {"1200", true, 1200},    {"1,200", true, 1200},    {"１２００", true, 1200},
      {" 1 200 ", true, 1200}, {"８８．５", true, 88.5}, {"１，２００", true, 1200},
      {"-50", true, -50},      {"－５０", true, -50},    {"", true, 0},
      {"12OO", false, 0},      {"1.2.3", false, 0},      {"壹佰", false, 0},
      {"-", false, 0},         {"1e3", false, 0},
      // A comma or a space only between groups of three digits of the whole part.
      {"1,5", false, 0},       {"1 5", false, 0},        {"12,00", false, 0},
      {"1,2000", false, 0},    {",100", false, 0},       {"1.2,3", false, 0},
      // One kind of separator a number: a mix may be one number or two.
      {"1,200 300", false, 0}, {"1 200,300", false, 0},  {"１，２００　３００", false, 0},
      {"1 200\t300", false, 0}, {"1 200 300", true, 1200300}, {"1,200,300.5", true, 1200300.5},
      {"12,345,678.5", true, 12345678.5},                {"-1,200.50", true, -1200.5},
      // A leading plus; no other way of writing a number.
      {"+5", true, 5},         {"0x10", false, 0},       {"Infinity", false, 0},
      {"5元", false, 0},
  };
  for (const auto& c : cases) {
    double amount = -1;
    EXPECT_EQ(ReadTypedAmount(G(c.typed), amount), c.read) << c.typed;
    if (c.read) EXPECT_EQ(amount, c.amount) << c.typed;
  }
}

// What is stored of a typed number: its digits as typed, in the form the book writes numbers.
TEST(TypedAmounts, TheNumberReadIsWrittenAsTheBookWritesNumbers) {
  // The digits are kept as typed, so "007" and "1200.50" keep their zeros. A bare trailing dot is
  // dropped and a bare leading dot gets a 0. The 16-digit case shows the text never passes through
  // a double, which holds only 15 digits.
  const struct {
    const char* typed;
    const char* plain;
  } cases[] = {
      {"1,200", "1200"},        {"１２００．５０", "1200.50"}, {" 1 200 ", "1200"},
      {"+5", "5"},              {"-1,200.5", "-1200.5"},       {"5.", "5"},
      {".5", "0.5"},            {"-.5", "-0.5"},               {"007", "007"},
      {"", ""},                 {"　", ""},
      {"12,345,678,901,234.56", "12345678901234.56"},  // every digit kept
  };
  for (const auto& c : cases) {
    std::string plain = "x";
    EXPECT_TRUE(ReadTypedNumber(G(c.typed), plain)) << c.typed;
    EXPECT_EQ(plain, c.plain) << c.typed;
  }
  // A refused text also empties the output, instead of leaving the earlier "x".
  std::string plain = "x";
  EXPECT_FALSE(ReadTypedNumber("12OO", plain));
  EXPECT_EQ(plain, "");
}

// The trailing digits count up at their own width ("A009" to "A010") and widen on carry. A code
// without digits gets "1". Going by the cases, a nonzero max is a length limit: "A99" would become
// the 4-character "A100", so the result is "1". With 0 there is no limit. "-" is not read as a
// sign.
TEST(IncCodeNumber, CountsUpTheTrailingNumber) {
  const struct { const char* code; int max; const char* out; } cases[] = {
      {"A009", 0, "A010"}, {"A999", 0, "A1000"}, {"ABC", 0, "ABC1"}, {"A99", 3, "1"},
      {"A98", 3, "A99"},   {"", 0, "1"},         {"1001", 0, "1002"}, {"X-0", 0, "X-1"},
      // Only the last 15 digits count; the rest stays in the prefix.
      {"12345678901234567", 0, "12345678901234568"},
  };
  for (const auto& c : cases) EXPECT_EQ(IncCodeNumber(c.code, c.max), c.out) << c.code;
}

// Type "0" gives 转, or 记 when the flag is set, and types "1" and "2" give 收 and 付 either way. The
// prefix joins word and number with "-", except 记 vouchers, which show the number alone.
TEST(VoucherWords, ByTypeAndFlag) {
  EXPECT_EQ(U(VoucherWord(false, "0")), "转");
  EXPECT_EQ(U(VoucherWord(true, "0")), "记");
  EXPECT_EQ(U(VoucherWord(true, "1")), "收");
  EXPECT_EQ(U(VoucherWord(false, "2")), "付");
  EXPECT_EQ(U(VoucherWordPrefix(false, "1", "5")), "收-5");
  EXPECT_EQ(U(VoucherWordPrefix(true, "2", "5")), "付-5");
  EXPECT_EQ(U(VoucherWordPrefix(true, "0", "5")), "5");
  EXPECT_EQ(U(VoucherWordPrefix(false, "0", "5")), "转-5");
}

// One 零 stands for each run of zeros, including across the 万 and 亿 groups: 100001 gives 壹拾万零壹元整. 整
// closes a text without 分. 2.675 gets 捌分 from the money rounding. Exactly 0 gives an empty text,
// but 0.001 gives "整".
TEST(AmountCapitals, MatchesTheWrittenForms) {
  const struct { double in; const char* out; } cases[] = {
      {0.5, "伍角整"},
      {0.05, "零伍分"},
      {10.05, "壹拾元零伍分"},
      {105, "壹佰零伍元整"},
      {100001, "壹拾万零壹元整"},
      {1010000, "壹佰零壹万元整"},
      {100000001, "壹亿零壹元整"},
      {1100000000, "壹拾壹亿元整"},
      {1000010000, "壹拾亿零壹万元整"},
      {-5, "负伍元整"},
      {0, ""},
      {0.001, "整"},  // rounds to 0 but is not 0
      {2.675, "贰元陆角捌分"},
      {12345678.9, "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角整"},
      {10000, "壹万元整"},
      {100010, "壹拾万零壹拾元整"},
      {1.2, "壹元贰角整"},
  };
  for (const auto& c : cases) EXPECT_EQ(U(AmountToChineseCapital(c.in)), c.out) << c.in;
}

// Only digits are turned into capitals; other characters are dropped. Cheque days run from 1 to 31
// without a leading zero. Days 1 to 10, 20 and 30 get a leading 零, and anything else gives an
// empty text.
TEST(AmountCapitals, DigitWordsAndChequeForms) {
  EXPECT_EQ(U(DigitsToCapital("20a4-1")), "贰零肆壹");
  const struct { const char* in; const char* out; } dates[] = {
      {"1", "零壹"}, {"9", "零玖"},     {"10", "零壹拾"}, {"11", "壹拾壹"},
      {"20", "零贰拾"}, {"25", "贰拾伍"}, {"30", "零叁拾"}, {"31", "叁拾壹"},
      {"01", ""},    {"0", ""},         {"32", ""},        {"", ""}, {"x", ""},
  };
  for (const auto& c : dates) EXPECT_EQ(U(ChequeDateWords(c.in)), c.out) << c.in;
  // Columns count up from 分: for 1234.5, column 0 is 零 (no 分), 1 is 伍角, 2 to 5 are the whole
  // digits, 6 is the ◎ mark before the highest digit, and 7 is empty. A zero or negative amount
  // fills no column.
  const char* columns[] = {"零", "伍", "肆", "叁", "贰", "壹", "◎", ""};
  for (int col = 0; col < 8; ++col)
    EXPECT_EQ(U(ChequeAmountColumn(col, 1234.5)), columns[col]) << col;
  EXPECT_EQ(U(ChequeAmountColumn(-1, 1234.5)), "零");
  EXPECT_EQ(U(ChequeAmountColumn(0, 0)), "");
  EXPECT_EQ(U(ChequeAmountColumn(2, -3)), "");
  // Code "13" gives the cheque column 3 above (叁). "1" gives the amount in capitals, "2" the digit
  // capitals, "3" the cheque day, and an empty code leaves the text unchanged.
  EXPECT_EQ(U(FormatByCapitalCode("13", "1234.5")), "叁");
  EXPECT_EQ(U(FormatByCapitalCode("", "abc")), "abc");
  EXPECT_EQ(U(FormatByCapitalCode("1", "10.05")), "壹拾元零伍分");
  EXPECT_EQ(U(FormatByCapitalCode("2", "12")), "壹贰");
  EXPECT_EQ(U(FormatByCapitalCode("3", "20")), "零贰拾");
}

}  // namespace
}  // namespace qirn
