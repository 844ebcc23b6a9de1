// Date-time numbers, the clock, date texts and period lists.
#include "common/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>

#include "common/cp936.h"

namespace qirn {
namespace {

// Converts GBK results to UTF-8 so that expected texts can be written as plain literals here.
std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

// Restores the real clock after each test.
class Dates : public ::testing::Test {
 protected:
  // A fixed or offset clock set by one test would otherwise carry into the next test's calls to
  // Now() and Today().
  void TearDown() override { ClearTestClock(); }
};

TEST_F(Dates, DayNumbersFollowTheSpreadsheetConvention) {
  // Day 0 is 30 Dec 1899, so 1 Jan 1900 is day 2. Impossible dates such as 30 Feb, or 29 Feb 2023,
  // also give 0.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
  EXPECT_EQ(EncodeDate(2024, 2, 30), 0);
  EXPECT_EQ(EncodeDate(2023, 2, 29), 0);
  // Noon adds half a day: 45356 + 12/24 = 45356.5.
  EXPECT_EQ(EncodeDateTime(2024, 3, 5, 12, 0, 0), 45356.5);
  // One millisecond before midnight on a leap day must decode without rounding up into the next
  // second or day.
  const DateTimeParts p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 59);
  EXPECT_EQ(p.second, 59);
  EXPECT_EQ(p.msec, 999);
  // The time is read from the size of the fraction: 0.25 day is 06:00 on day -1, 29 Dec. Flooring
  // -1.25 would instead give 28 Dec 18:00.
  const DateTimeParts before = DecodeDateTime(-1.25);  // 29 Dec 1899 06:00
  EXPECT_EQ(before.day, 29);
  EXPECT_EQ(before.hour, 6);
}

TEST_F(Dates, TheClockIsLocalTimeAndSteerableByTests) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const DateTime expect = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec);
  // The expected value only has whole seconds, so a 5-second tolerance, written as a fraction of a
  // day, absorbs truncation and a slow run.
  EXPECT_NEAR(Now(), expect, 5.0 / 86400);

  // The offset is counted in days, and AdvanceClockForTests adds to whichever test clock is in
  // force.
  SetClockOffsetForTests(2);
  EXPECT_NEAR(Now(), expect + 2, 5.0 / 86400);
  AdvanceClockForTests(1);
  EXPECT_NEAR(Now(), expect + 3, 5.0 / 86400);

  const DateTime fixed = EncodeDateTime(2024, 3, 5, 8, 7, 6);
  // A fixed clock returns exactly the stored value. Advancing it by 0.5 moves it to 20:07:06 on
  // the same day.
  SetFixedClockForTests(fixed);
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Today(), EncodeDate(2024, 3, 5));
  AdvanceClockForTests(0.5);
  EXPECT_EQ(Now(), fixed + 0.5);

  ClearTestClock();
  // Clearing returns Now() to local time, with no offset left over.
  EXPECT_NEAR(Now(), expect, 5.0 / 86400);
}

TEST_F(Dates, TextsByFormatCode) {
  const DateTime t = EncodeDateTime(2024, 3, 5, 8, 7, 6);
  const DateTime midnight = EncodeDate(2024, 3, 5);
  const DateTime on_the_hour = EncodeDateTime(2024, 3, 5, 10, 0, 0);
  const DateTime zero_minute = EncodeDateTime(2024, 3, 5, 8, 0, 6);
  const DateTime only_seconds = EncodeDateTime(2024, 3, 5, 0, 0, 6);
  // Each case pairs a format code and a moment with the expected UTF-8 text.
  const struct { int code; DateTime at; const char* out; } cases[] = {
      {100, t, "2024-3-5 8:7:6"},
      // The time is left out only at exactly midnight.
      {100, zero_minute, "2024-3-5 8:0:6"},
      {100, on_the_hour, "2024-3-5 10:0:0"},
      {100, only_seconds, "2024-3-5 0:0:6"},
      {100, midnight, "2024-3-5"},
      {1010, t, "2024-03-05 08:07:06"},
      {1010, on_the_hour, "2024-03-05 10:00:00"},
      {1010, midnight, "2024-03-05"},
      {5, t, "3月5日 8:7"},
      {5, midnight, "3月5日"},
      {1, t, "2024年3月5日"},
      {2, t, "3/5/2024"},
      {3, midnight, "3/5/24"},
      {3, EncodeDate(2009, 1, 2), "1/2/09"},
      {4, t, "3月5日"},
      {101, t, "2024"},
      {102, t, "3"},
      {103, t, "5"},
      {110, midnight, "2024_3_5"},
      {200, midnight, "0:0:0"},
      {200, t, "8:7:6"},
      {0, t, "2024-3-5"},
      {999, t, "2024-3-5"},
  };
  // Unknown codes such as 0 and 999 give the date alone, even when the moment has a time.
  for (const auto& c : cases) EXPECT_EQ(U(FormatDateByCode(c.code, c.at)), c.out) << c.code;

  // The time fields are zero-padded and joined by underscores rather than colons.
  EXPECT_EQ(DateTimeText(t), "2024-03-05 08_07_06");
  // Year, month, day, hour, minute and second take two digits each, but milliseconds are not
  // padded. So 45 ms gives 14 characters and 7 ms gives 13.
  EXPECT_EQ(TimeStamp(EncodeDateTime(2024, 3, 5, 8, 7, 6, 45)), "24030508070645");
  EXPECT_EQ(TimeStamp(EncodeDateTime(2031, 12, 31, 23, 59, 58, 7)), "3112312359587");
}

TEST_F(Dates, ReadingDateTextsAndCountingDays) {
  // The clock is fixed first so that the Now() fallback values in the table below are known.
  SetFixedClockForTests(EncodeDateTime(2030, 6, 1, 12, 0, 0));
  const struct { const char* in; DateTime out; } parses[] = {
      {"2024-3-5", EncodeDate(2024, 3, 5)},
      {"2024-03-05", EncodeDate(2024, 3, 5)},
      {"2024/3/5", EncodeDate(2024, 3, 5)},
      {"2024-03-05 10:30:00", EncodeDate(2024, 3, 5)},
      {"2024-02-30", Now()},  // no such day: the current date and time
      {"", Now()},
      {"2024-3", Now()},
  };
  // Any time after the date is dropped, so "2024-03-05 10:30:00" reads as midnight.
  for (const auto& c : parses) EXPECT_EQ(ParseDateText(c.in), c.out) << c.in;

  // 2024 is a leap year, so 28 Feb to 1 Mar is 2 days. DaysBetween gives the size; DaysFromTo
  // gives the second minus the first.
  EXPECT_EQ(DaysBetween("2024-03-01 10:00", "2024-02-28"), 2);
  EXPECT_EQ(DaysFromTo("2024-03-01 10:00", "2024-02-28"), -2);
  EXPECT_EQ(DaysBetween("2025-1-1", "2024/1/1"), 366);
  // Against the current time (noon) the difference has a fraction, rounded down.
  EXPECT_EQ(DaysBetween("2024-02-30", "2030-05-30"), 2);
  // The invalid text reads as 2030-06-01 12:00, which is 2.5 days after 30 May. Flooring 2.5 gives
  // 2, and flooring -2.5 gives -3.
  EXPECT_EQ(DaysFromTo("2024-02-30", "2030-05-30"), -3);

  // Month and day are padded to two digits when the text holds only a date.
  EXPECT_EQ(PadDateText("2024-3-5"), "2024-03-05");
  EXPECT_EQ(PadDateText("2024-12-25"), "2024-12-25");
  EXPECT_EQ(PadDateText("2024-3-5 10:00"), "2024-03-5 10:00");  // day part long enough
}

// What a client may store in a date field: a day of the calendar, or nothing.
TEST_F(Dates, ADateToStoreIsADayOfTheCalendar) {
  const struct {
    const char* text;
    bool day;
  } cases[] = {
      {"2024-3-5", true},
      {"2024-03-05", true},
      {"2024/3/5", true},
      {" 2024-2-29 ", true},
      {"", true},
      {"2024-12-31 23:59:59", true},
      {"2024-1-5 8:05", true},
      {"2024-1-5 10:20:30.125", true},
      // No such day.
      {"2026-2-30", false},
      {"2023-2-29", false},
      {"2024-13-1", false},
      {"2024-0-10", false},
      {"2024-4-31", false},
      {"0-1-1", false},
      // No such time of the day, or no date at all.
      {"2024-1-5 24:00", false},
      {"2024-1-5 10:60", false},
      {"2024-1-5 x", false},
      {"2024-3", false},
      {"2024-3-5x", false},
      {"2024-3/5", false},
      {"12024-1-1", false},
      {"2024-003-5", false},
      {"abc", false},
      {"2024年3月5日", false},
  };
  // Each text is converted to GBK before the check. Surrounding spaces and fractional seconds are
  // accepted, while hour 24 or minute 60 is not.
  for (const auto& c : cases) EXPECT_EQ(IsCalendarDateText(G(c.text)), c.day) << c.text;
}

TEST_F(Dates, PeriodListsOfOneAndOfSeveralMonths) {
  std::vector<std::string> titles, keys;
  // The arguments are start year, start month, months per period and number of periods. Each key
  // reads "startY,startM=endY,endM".
  MakePeriodList(2024, 1, 1, 12, titles, keys);
  ASSERT_EQ(keys.size(), 12u);
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(keys[0], "2024,1=2024,1");
  EXPECT_EQ(keys[11], "2024,12=2024,12");
  EXPECT_EQ(U(titles[0]), "第1期:2024年1月");
  EXPECT_EQ(U(titles[11]), "第12期:2024年12月");

  // Three-month periods from April are 4-6, 7-9 and 10-12, then 2025 1-3.
  MakePeriodList(2024, 4, 3, 4, titles, keys);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[3], "2025,1=2025,3");
  EXPECT_EQ(U(titles[3]), "第4期:2025年1月至3月");

  // Periods run on across the year end and keep their length.
  MakePeriodList(2024, 11, 3, 2, titles, keys);
  EXPECT_EQ(U(titles[0]), "第1期:2024年11月至2025年1月");
  EXPECT_EQ(U(titles[1]), "第2期:2025年2月至4月");
  EXPECT_EQ(keys[0], "2024,11=2025,1");
  EXPECT_EQ(keys[1], "2025,2=2025,4");

  // A one-month list started in December runs into the next year; the lists are cleared first.
  MakePeriodListFromLine("bg=2023,12", 1, 2, titles, keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "2023,12=2023,12");
  EXPECT_EQ(keys[1], "2024,1=2024,1");
  MakePeriodListFromLine("x=2024,7=whatever", 2, 1, titles, keys);
  EXPECT_EQ(keys, std::vector<std::string>{"2024,7=2024,8"});
}

TEST_F(Dates, PeriodTitlesMonthLinesAndEnds) {
  std::vector<std::string> titles, monthly, quarterly;
  MakePeriodList(2024, 1, 1, 12, titles, monthly);
  MakePeriodList(2024, 11, 3, 4, titles, quarterly);  // 11-1, 2-4, 5-7, 8-10

  // The title runs from the start of the first period to the end of the last. The year is repeated
  // only when it changes.
  EXPECT_EQ(U(PeriodRangeTitle(2, 5, 1, monthly)), "2024年2月至5月");
  EXPECT_EQ(U(PeriodRangeTitle(1, 2, 3, quarterly)), "2024年11月至2025年4月");
  // A single period uses the spaced form. The end year appears only when it differs, as the next
  // two lines show.
  EXPECT_EQ(U(PeriodRangeTitle(3, 3, 1, monthly)), "2024 年 3 月");
  EXPECT_EQ(U(PeriodRangeTitle(1, 1, 3, quarterly)), "2024 年 11 月- 2025 年 1 月");
  EXPECT_EQ(U(PeriodRangeTitle(2, 2, 3, quarterly)), "2025 年 2 月-4 月");

  // Each line gives the period number and its month span, ending in a space and CRLF.
  EXPECT_EQ(U(PeriodMonthLines(1, 2, monthly)), "1=1月 \r\n2=2月 \r\n");
  EXPECT_EQ(U(PeriodMonthLines(1, 2, quarterly)), "1=11-1月 \r\n2=2-4月 \r\n");
  EXPECT_EQ(PeriodMonthLines(3, 3, monthly), "");

  const std::vector<std::string> february{"2024,2=2024,2"};
  // The end is the last day of the period's end month, 29 Feb in leap 2024.
  EXPECT_EQ(U(PeriodEndDateText(1, february)), "2024 年 2 月 29 日");
  EXPECT_EQ(U(PeriodEndDateText(1, quarterly)), "2025 年 1 月 31 日");
  EXPECT_EQ(U(PeriodEndDateText(12, monthly)), "2024 年 12 月 31 日");
  // A period number past the list's 12 entries gives an empty text.
  EXPECT_EQ(PeriodEndDateText(13, monthly), "");

  // Start years: 2024, 2025, 2025, 2025.
  EXPECT_EQ(FirstPeriodOfYear(3, quarterly), 2);
  EXPECT_EQ(FirstPeriodOfYear(1, quarterly), 1);
  EXPECT_EQ(LastPeriodOfYear(2, quarterly), 4);
  EXPECT_EQ(LastPeriodOfYear(1, quarterly), 1);
  EXPECT_EQ(LastPeriodOfYear(5, monthly), 12);
  EXPECT_EQ(FirstPeriodOfYear(5, monthly), 1);
  // A period outside the list has no year to walk: it stands alone.
  for (int n : {0, -1, 13, INT_MAX, INT_MIN}) {
    EXPECT_EQ(FirstPeriodOfYear(n, monthly), n) << n;
    EXPECT_EQ(LastPeriodOfYear(n, monthly), n) << n;
  }
}

TEST_F(Dates, ReportHeaderLines) {
  SetFixedClockForTests(EncodeDateTime(2024, 6, 9, 15, 0, 0));
  // Starting the output with "old" shows that the call replaces the list, which ends with exactly
  // six lines.
  std::vector<std::string> titles, keys, out{"old"};
  MakePeriodList(2024, 1, 1, 12, titles, keys);
  ReportHeaderVars(5, "1", G("某公司"), G("张三"), 1, keys, out);
  const char* expect[] = {"<单位>=某公司", "<日期>=2024-6-9", "<操作员>=张三",
                          "<期间>=2024 年 4 至 5 月", "<年度>=2024 年度",
                          "<月末>=2024 年 5 月 31 日"};
  ASSERT_EQ(out.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U(out[i]), expect[i]);

  // Mode "2" gives the span from period 1 to the given period. Mode "1" above gave periods 4 to 5,
  // and mode "0" below gives the single month.
  ReportHeaderVars(12, "2", "", "", 1, keys, out);
  EXPECT_EQ(U(out[3]), "<期间>=2024 年 1 至 12 月");
  ReportHeaderVars(3, "0", "", "", 1, keys, out);
  EXPECT_EQ(U(out[3]), "<期间>=2024 年 3 月");
}

}  // namespace
}  // namespace qirn
