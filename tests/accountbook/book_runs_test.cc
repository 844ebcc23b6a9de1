// The runs a request asks of a book, cut to what the book holds: periods 1 to its last period
// (its period list, or a later period its vouchers are filed under, never past the ceiling),
// voucher numbers 1 to the highest of the type in the period.
#include "accountbook/book_runs.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "accountbook/voucher_test_book.h"

namespace qirn {
namespace {

struct Want {
  int64_t first, last;
};

void ExpectRun(const NumberRun& got, Want want, const std::string& label) {
  if (want.first > want.last) {
    EXPECT_TRUE(got.empty()) << label << ": " << got.first << ".." << got.last;
  } else {
    EXPECT_EQ(got.first, want.first) << label;
    EXPECT_EQ(got.last, want.last) << label;
  }
}

TEST(NumberRuns, CutToTheirBounds) {
  const struct {
    int64_t from, to, lo, hi;
    Want want;
  } cases[] = {
      {1, 12, 1, 12, {1, 12}},           {0, 5, 1, 12, {1, 5}},
      {-1, INT_MAX, 1, 12, {1, 12}},     {INT_MIN, INT_MIN, 1, 12, {1, 0}},
      {INT_MAX, INT_MAX, 1, 12, {1, 0}}, {13, 20, 1, 12, {1, 0}},
      {5, 2, 1, 12, {1, 0}},             {3, 3, 1, 0, {1, 0}},
  };
  for (const auto& c : cases) {
    ExpectRun(RunWithin(c.from, c.to, c.lo, c.hi), c.want,
              std::to_string(c.from) + ".." + std::to_string(c.to));
  }
  EXPECT_EQ(CountWithin(INT_MAX, 100), 100);
  EXPECT_EQ(CountWithin(-1, 100), 0);
  EXPECT_EQ(CountWithin(7, 100), 7);
}

TEST(BookRuns, PeriodsRunFromOneToTheBooksLastPeriod) {
  VoucherTestBook b(3);
  TBaseData& d = b.book;
  EXPECT_EQ(LastBookPeriod(d), 3);
  const struct {
    const char* from;
    const char* to;
    Want want;
  } cases[] = {
      {"1", "3", {1, 3}},   {"0", "2147483647", {1, 3}}, {"2", "2", {2, 2}},
      {"0", "0", {1, 0}},   {"-1", "-1", {1, 0}},        {"2147483647", "2147483647", {1, 0}},
      {"-2147483648", "1", {1, 1}}, {"99999999999", "2", {1, 2}},  // not a 32-bit integer: 0
      {"1e309", "NaN", {1, 0}},     {"", "", {1, 0}},              {"3", "1", {1, 0}},
  };
  for (const auto& c : cases) {
    ExpectRun(BookPeriodRun(d, c.from, c.to), c.want, std::string(c.from) + ".." + c.to);
  }
  for (const int64_t p : {1, 3}) EXPECT_EQ(PeriodInBook(d, p), p);
  for (const int64_t p : {0, -1, 4, INT_MAX, INT_MIN}) EXPECT_EQ(PeriodInBook(d, p), 0) << p;
  // A voucher filed past the period list moves the last period to it; an absurd one to the
  // ceiling.
  ASSERT_EQ(d.SavePZ("0", "1500", AddText(Rows(1))), "OK=1");
  EXPECT_EQ(LastBookPeriod(d), 1500);
  ExpectRun(BookPeriodRun(d, "1", "2147483647"), {1, 1500}, "1..");
  // An item's opening filed under a later period counts as well.
  ASSERT_EQ(d.Rep_Wl_Bg_Save("1600", "", "C1\t" + G("借") + "\t5\r\n"), "OK");
  EXPECT_EQ(LastBookPeriod(d), 1600);
  ASSERT_EQ(d.SavePZ("0", "999999999", AddText(Rows(1))), "OK=1");
  EXPECT_EQ(LastBookPeriod(d), kLastPeriodCeiling);
}

TEST(BookRuns, VoucherNumbersEndAtTheHighestOfTheTypeInThePeriod) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=" + std::to_string(i + 1));
  const struct {
    int64_t from, to;
    const char* type;
    const char* period;
    Want want;
  } cases[] = {
      {1, 3, "1", "1", {1, 3}},           {0, INT_MAX, "1", "1", {1, 3}},
      {2, 10000000, "1", "1", {2, 3}},    {INT_MIN, -1, "1", "1", {1, 0}},
      {4, INT_MAX, "1", "1", {1, 0}},     {1, 3, "2", "1", {1, 0}},
      {1, 3, "1", "2", {1, 0}},           {3, 1, "1", "1", {1, 0}},
  };
  for (const auto& c : cases) {
    ExpectRun(VoucherNumberRun(d, c.from, c.to, c.type, c.period), c.want,
              std::to_string(c.from) + ".." + std::to_string(c.to) + " " + c.type + "/" + c.period);
  }
}

// The runs as "first..last" texts joined by ",".
std::string RunsText(const std::vector<NumberRun>& runs) {
  std::string out;
  for (const NumberRun& r : runs) {
    if (!out.empty()) out += ",";
    out += std::to_string(r.first) + ".." + std::to_string(r.last);
  }
  return out;
}

TEST(BookRuns, ReadRunsKeepTheirEmptyNumbersUpToTheHighest) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=" + std::to_string(i + 1));
  const struct {
    int64_t from, to;
    const char* type;
    const char* want;
  } cases[] = {
      {2, 5, "1", "2..5"},          {-3, 0, "1", "-3..0"},        {1, 100000, "1", "1..100000"},
      {0, 100000, "1", "0..3"},     {-5, 2000000, "1", "-5..3"},  {INT_MIN, INT_MAX, "1", "1..3"},
      {4, INT_MAX, "1", ""},        {1, 4, "2", "1..4"},          {1, INT_MAX, "2", ""},
      {3, 1, "1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunsText(VoucherReadRuns(d, c.from, c.to, c.type, "1")), c.want)
        << c.from << ".." << c.to << " " << c.type;
  }
  // A highest number above 100,000: the run up to it is given whole, however long, while its
  // empty numbers are at most 100,000.
  auto insert = [&](const char* number) {
    ASSERT_EQ(d.SavePZ("1", "1", std::string("Mode=Insert\r\nMV=i_pzh=") + number +
                                     "\r\nDF=i_mem\r\nDV=far\r\n"),
              std::string("OK=") + number);
  };
  insert("100004");
  EXPECT_EQ(RunsText(VoucherReadRuns(d, 1, INT_MAX, "1", "1")), "1..100004");
  EXPECT_EQ(RunsText(VoucherReadRuns(d, 3, INT_MAX, "1", "1")), "3..100004");
  // Past that (a book holding absurd numbers) the empty numbers are left out.
  insert("100006");
  EXPECT_EQ(RunsText(VoucherReadRuns(d, 1, INT_MAX, "1", "1")),
            "1..3,100004..100004,100006..100006");
  insert("2147483647");
  EXPECT_EQ(RunsText(VoucherReadRuns(d, INT_MIN, INT_MAX, "1", "1")),
            "1..3,100004..100004,100006..100006,2147483647..2147483647");
  EXPECT_EQ(RunsText(VoucherReadRuns(d, INT_MAX - 5, INT_MAX, "1", "1")), "2147483642..2147483647");
}

}  // namespace
}  // namespace qirn
