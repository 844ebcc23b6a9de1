// Dates and times: the date-time number, the clock (steerable by tests), the date texts the
// system writes and reads, and the period list of a book year. Texts are code page 936 bytes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// A date-time number: days since 30 December 1899 in local time, the time of day as the
// fraction (2024-03-05 12:00 is 45356.5).
using DateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// ---- The clock -------------------------------------------------------------
// The current local date-time. Every part of the system takes the time through here.
DateTime Now();
DateTime Today();  // Now() without the time of day
// Test steering (thread-safe): a fixed clock, or an offset in days added to the real clock.
// A fixed clock wins over the offset; ClearTestClock() restores the real clock.
void SetFixedClockForTests(DateTime value);
void SetClockOffsetForTests(double days);
void AdvanceClockForTests(double days);  // moves the fixed clock, or else the offset
void ClearTestClock();
// The time of a journal record run again: while a scope is alive on this thread, Now()
// answers that date-time, so that a replayed command dates what it writes as it did the
// first time. A scope of NaN changes nothing; scopes nest.
class RecordClockScope {
 public:
  explicit RecordClockScope(DateTime at);
  ~RecordClockScope();
  RecordClockScope(const RecordClockScope&) = delete;
  RecordClockScope& operator=(const RecordClockScope&) = delete;

 private:
  double previous_;
};

// ---- Building and splitting ------------------------------------------------
bool IsValidDate(int year, int month, int day);
// The date's day number; 0 for a date that does not exist.
DateTime EncodeDate(int year, int month, int day);
DateTime EncodeTime(int hour, int minute, int second, int msec = 0);  // the fraction
DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                        int msec = 0);
// Splits a date-time (the time rounded to the millisecond).
DateTimeParts DecodeDateTime(DateTime value);

// ---- Date texts ------------------------------------------------------------
// Date text by format code: 1 "<Y>年<M>月<D>日", 2 "<M>/<D>/<Y>", 3 "<M>/<D>/<YY>",
// 4 "<M>月<D>日", 5 code 4 and " <h>:<m>", 100 "<Y>-<M>-<D> <h>:<m>:<s>" (journal and log
// time), 101 year, 102 month, 103 day, 110 "<Y>_<M>_<D>", 200 "<h>:<m>:<s>", 1010
// "<Y>-<MM>-<DD> <hh>:<mm>:<ss>", any other "<Y>-<M>-<D>". Codes 5, 100 and 1010 leave the
// time out only at exactly 0:00:00.
std::string FormatDateByCode(int code, DateTime value);
// "<Y>-<MM>-<DD> <hh>_<mm>_<ss>", for file names.
std::string DateTimeText(DateTime value);
// "%.2d%.2d%.2d%.2d%.2d%.2d%d" of year - 2000, month, day, hour, minute, second, msec.
std::string TimeStamp(DateTime value);

// The date of "<Y>-<M>-<D>" or "<Y>/<M>/<D>" ("/" when the text holds one); a time after a
// space is ignored. A date that does not exist gives Now().
DateTime ParseDateText(std::string_view text);
// A date as a client stores it in a book: "<Y>-<M>-<D>" or "<Y>/<M>/<D>" in digits (spaces
// around it ignored), naming a day of the calendar, with an optional time of that day after a
// space ("<h>:<m>" or "<h>:<m>:<s>", seconds perhaps with a fraction). False for a day that
// does not exist ("2026-2-30", "2024-13-1") and for any other text; an empty text is no date
// and true (the field stays empty).
bool IsCalendarDateText(std::string_view text);
// "<Y>-<M>-<D>" with an optional " <h>:<m>:<s>" (the journal's time); false when the date or
// the time does not exist.
bool ParseDateTimeText(std::string_view text, DateTime& out);
// Whole days from date text b to a (a - b rounded down); DaysFromTo is b - a.
int DaysBetween(std::string_view a, std::string_view b);
int DaysFromTo(std::string_view a, std::string_view b);
// "2024-3-5" -> "2024-03-05".
std::string PadDateText(std::string_view text);

// ---- Period lists -----------------------------------------------------------
// Keys "<Y>,<M>=<EY>,<EM>" and titles "第<n>期:..." of count periods of months months each,
// the first starting at year and month. Both lists are cleared first.
void MakePeriodList(int year, int month, int months, int count, std::vector<std::string>& titles,
                    std::vector<std::string>& keys);
// MakePeriodList with year and month read from "<name>=<Y>,<M>".
void MakePeriodListFromLine(std::string_view line, int months, int count,
                            std::vector<std::string>& titles, std::vector<std::string>& keys);
// Title of periods from..to (1-based).
std::string PeriodRangeTitle(int from, int to, int months, const std::vector<std::string>& keys);
// "<n>=<M>-<M2>月 \r\n" or "<n>=<M>月 \r\n" for each period; "" unless from < to.
std::string PeriodMonthLines(int from, int to, const std::vector<std::string>& keys);
// "<Y> 年 <M> 月 <D> 日" of the last day of period n; "" when period n has no valid end.
std::string PeriodEndDateText(int n, const std::vector<std::string>& keys);
int FirstPeriodOfYear(int n, const std::vector<std::string>& keys);
int LastPeriodOfYear(int n, const std::vector<std::string>& keys);
// Clears out and fills it with the "<单位>=", "<日期>=", "<操作员>=", "<期间>=", "<年度>=" and
// "<月末>=" lines of a report over period n (mode "1" quarter to date, "2" year to date).
void ReportHeaderVars(int n, std::string_view mode, std::string_view unit,
                      std::string_view op, int months, const std::vector<std::string>& keys,
                      std::vector<std::string>& out);

}  // namespace qirn
