// Dates and times: the date-time number, the clock (steerable by tests), the date texts the
// system writes and reads, and the period list of a book year.
#include "common/dates.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"

namespace qirn {
namespace {

// The date-time number counts days from day 0 with the time as the fraction of a day, so a day of
// milliseconds turns that fraction into a whole count and back.
constexpr int64_t kMsecPerDay = 86400000;
// Days from 1 January 1970 back to day 0 (30 December 1899).
constexpr int64_t kUnixDay0 = 25569;

// Test steering of the clock: a fixed value (NaN when unset) and an offset in days.
std::atomic<double> g_fixed_clock{std::numeric_limits<double>::quiet_NaN()};
std::atomic<double> g_clock_offset{0.0};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts the year from March so that 29 February is the last day of its year, and splits years
  // into eras of 400 years (146,097 days). Traced for 1970-01-01: y becomes 1969, era 4, yoe 369,
  // doy 306, doe 135,080, and 4 × 146,097 + 135,080 − 719,468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, on the same March-based year. Traced for z = 0: doe 135,080, yoe
// 369, doy 306, mp 10, so day 1, month 1 and year 369 + 1,600 + 1 = 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// month must be 1..12 because it indexes the table. Both callers check the month first:
// IsValidDate through its short-circuit, and PeriodEndDateText through IsValidDate.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Local wall-clock time; the nanoseconds are cut to whole milliseconds, not rounded.
DateTime RealNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// Num writes no padding ("5"); Two pads to two digits ("05").
std::string Num(int n) { return std::to_string(n); }
std::string Two(int n) { return IntZeroPad(n, 2); }

// One key line "<Y>,<M>=<EY>,<EM>"; an absent or broken line reads as zeros.
struct PeriodKey {
  int start_year = 0, start_month = 0, end_year = 0, end_month = 0;
};

// n counts from 1. For the line "2024,4=2024,6" the start is the text before the first comma and
// between that comma and "=", giving 2024 and 4; the end is split from the text after "=", giving
// 2024 and 6.
PeriodKey KeyOf(int n, const std::vector<std::string>& keys) {
  PeriodKey k;
  if (n < 1 || n > static_cast<int>(keys.size())) return k;
  const std::string& line = keys[n - 1];
  k.start_year = ToInt(Trim(StrBefore(",", line)));
  k.start_month = ToInt(Trim(StrBefore("=", StrAfter(",", line))));
  const std::string end = StrAfter("=", line);
  k.end_year = ToInt(Trim(StrBefore(",", end)));
  k.end_month = ToInt(Trim(StrAfter(",", end)));
  return k;
}

// Adds a number of months to a year and month (month 1..12).
void AddMonths(int& year, int& month, int add) {
  // Works on a single month count. For 2024, month 11, adding 3: total 24,301 gives year 2025,
  // month 2.
  const int total = year * 12 + (month - 1) + add;
  year = total / 12;
  month = total % 12 + 1;
}

}  // namespace

// ---- The clock ---------------------------------------------------------------

thread_local double g_record_clock = std::numeric_limits<double>::quiet_NaN();

// Only this thread's clock changes. A NaN `at` keeps whatever an outer scope set, and the
// destructor restores the previous value, so scopes nest.
RecordClockScope::RecordClockScope(DateTime at) : previous_(g_record_clock) {
  if (!std::isnan(at)) g_record_clock = at;
}

RecordClockScope::~RecordClockScope() { g_record_clock = previous_; }

// Order of precedence: this thread's record clock, then the fixed test clock, then the real clock
// shifted by the test offset.
DateTime Now() {
  if (!std::isnan(g_record_clock)) return g_record_clock;
  const double fixed = g_fixed_clock.load(std::memory_order_relaxed);
  if (!std::isnan(fixed)) return fixed;
  return RealNow() + g_clock_offset.load(std::memory_order_relaxed);
}

DateTime Today() { return std::floor(Now()); }

void SetFixedClockForTests(DateTime value) { g_fixed_clock.store(value); }
void SetClockOffsetForTests(double days) { g_clock_offset.store(days); }

// While a fixed clock is set, it moves the fixed clock. A failed exchange reloads `fixed`, so if
// another thread cleared it meanwhile, the loop ends and the offset moves instead.
void AdvanceClockForTests(double days) {
  double fixed = g_fixed_clock.load();
  while (!std::isnan(fixed)) {
    if (g_fixed_clock.compare_exchange_weak(fixed, fixed + days)) return;
  }
  double offset = g_clock_offset.load();
  while (!g_clock_offset.compare_exchange_weak(offset, offset + days)) {
  }
}

void ClearTestClock() {
  g_fixed_clock.store(std::numeric_limits<double>::quiet_NaN());
  g_clock_offset.store(0.0);
}

// ---- Building and splitting ------------------------------------------------------

bool IsValidDate(int year, int month, int day) {
  // Years are held to 1..9999.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

// An invalid date gives 0, the same number as day 0 itself. Example: 1970-01-01 gives 0 + 25,569 =
// 25,569.
DateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return 0;
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixDay0);
}

// There is no range check, so 25 hours gives 1.0417. Example: 06:00 gives 21,600,000 / 86,400,000
// = 0.25.
DateTime EncodeTime(int hour, int minute, int second, int msec) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsecPerDay;
}

DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                        int msec) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

DateTimeParts DecodeDateTime(DateTime value) {
  DateTimeParts p;
  // Non-finite numbers, and numbers beyond three million days either way, return the parts as
  // DateTimeParts starts them. This keeps the millisecond count and the year within range.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return p;
  int64_t days, ms;
  if (value >= 0) {
    // Rounding to whole milliseconds first lets a value a hair below midnight carry into the next
    // day. Example: 25,569.25 gives day 25,569 at 06:00.
    const int64_t total = std::llround(static_cast<long double>(value) * kMsecPerDay);
    days = total / kMsecPerDay;
    ms = total % kMsecPerDay;
  } else {
    // Before day 0 the fraction still counts forward from midnight (-1.25 is 29 Dec 06:00).
    days = static_cast<int64_t>(std::trunc(value));
    // Rounding can reach a whole day here, and that has no carry into the day, so it stops at the
    // last millisecond of the day.
    ms = std::llround(std::fabs(value - static_cast<double>(days)) * kMsecPerDay);
    if (ms >= kMsecPerDay) ms = kMsecPerDay - 1;
  }
  CivilFromDays(days - kUnixDay0, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

// ---- Date texts -------------------------------------------------------------------

std::string FormatDateByCode(int code, DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  // The time is written unless it is exactly midnight.
  const bool has_time = p.hour != 0 || p.minute != 0 || p.second != 0;
  const std::string ymd = Num(p.year) + "-" + Num(p.month) + "-" + Num(p.day);
  // Only code 1010 pads its fields. For 2024-03-05 09:07:00, code 100 gives "2024-3-5 9:7:0" and
  // code 1010 gives "2024-03-05 09:07:00". Code 0 and other unknown codes give "2024-3-5".
  switch (code) {
    case 1:
      return Num(p.year) + G("年") + Num(p.month) + G("月") + Num(p.day) + G("日");
    case 2:
      return Num(p.month) + "/" + Num(p.day) + "/" + Num(p.year);
    case 3:
      return Num(p.month) + "/" + Num(p.day) + "/" + Two(p.year % 100);
    case 4:
      return Num(p.month) + G("月") + Num(p.day) + G("日");
    case 5: {
      std::string s = Num(p.month) + G("月") + Num(p.day) + G("日");
      if (has_time) s.append(" ").append(Num(p.hour) + ":" + Num(p.minute));
      return s;
    }
    case 100: {
      std::string s = ymd;
      if (has_time) s.append(" ").append(Num(p.hour) + ":" + Num(p.minute) + ":" + Num(p.second));
      return s;
    }
    case 101:
      return Num(p.year);
    case 102:
      return Num(p.month);
    case 103:
      return Num(p.day);
    case 110:
      return Num(p.year) + "_" + Num(p.month) + "_" + Num(p.day);
    case 200:
      return Num(p.hour) + ":" + Num(p.minute) + ":" + Num(p.second);
    case 1010: {
      std::string s = Num(p.year) + "-" + Two(p.month) + "-" + Two(p.day);
      if (has_time) s.append(" ").append(Two(p.hour) + ":" + Two(p.minute) + ":" + Two(p.second));
      return s;
    }
    default:
      return ymd;
  }
}

// Time fields are joined by "_" rather than ":", as in "2024-03-05 09_07_00".
std::string DateTimeText(DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  return Num(p.year) + "-" + Two(p.month) + "-" + Two(p.day) + " " + Two(p.hour) + "_" +
         Two(p.minute) + "_" + Two(p.second);
}

// Two-digit year, then month, day and time fields of two digits each, then the unpadded
// milliseconds. So 2024-03-05 09:07:00.045 gives "24030509070045", and the length varies with the
// milliseconds.
std::string TimeStamp(DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d%.2d%.2d%.2d%d", p.year - 2000, p.month, p.day,
                p.hour, p.minute, p.second, p.msec);
  return buf;
}

// Only the part before the first space is read. "/" is the separator when present, otherwise "-",
// with the order year, month, day. An invalid date gives the current moment, not a failure.
DateTime ParseDateText(std::string_view text) {
  const std::string date = StrBefore(" ", text);
  const std::string sep = date.find('/') != std::string::npos ? "/" : "-";
  const std::string rest = StrAfter(sep, date);
  const int year = ToInt(StrBefore(sep, date));
  const int month = ToInt(StrBefore(sep, rest));
  const int day = ToInt(StrAfter(sep, rest));
  if (!IsValidDate(year, month, day)) return Now();
  return EncodeDate(year, month, day);
}

namespace {

// Reads 1 to `most` digits at `at` into `n`; false when there are none or more.
bool ReadDigits(std::string_view text, size_t& at, size_t most, int& n) {
  // Any digit right after the limit fails the read, so a five-digit year such as "20245" is
  // refused rather than cut.
  const size_t start = at;
  n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < most) {
    n = n * 10 + (text[at] - '0');
    ++at;
  }
  return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

}  // namespace

bool IsCalendarDateText(std::string_view text) {
  const std::string_view t = TrimmedView(text);
  // A blank text counts as a date.
  if (t.empty()) return true;
  size_t at = 0;
  int year = 0, month = 0, day = 0;
  if (!ReadDigits(t, at, 4, year) || at >= t.size() || (t[at] != '-' && t[at] != '/')) return false;
  // Both separators must match, so "2024-3/5" fails while "2024/3/5" passes.
  const char sep = t[at++];
  if (!ReadDigits(t, at, 2, month) || at >= t.size() || t[at++] != sep) return false;
  if (!ReadDigits(t, at, 2, day) || !IsValidDate(year, month, day)) return false;
  if (at == t.size()) return true;
  // The time of that day.
  if (t[at] != ' ') return false;
  while (at < t.size() && t[at] == ' ') ++at;
  int hour = 0, minute = 0, second = 0;
  // The time needs one or more spaces and hours:minutes; seconds are optional, and after them a
  // fraction of any number of digits is allowed. Example: "2024-3-5 9:07:30.25" passes.
  if (!ReadDigits(t, at, 2, hour) || at >= t.size() || t[at++] != ':' ||
      !ReadDigits(t, at, 2, minute) || hour > 23 || minute > 59)
    return false;
  if (at < t.size() && t[at] == ':') {
    ++at;
    if (!ReadDigits(t, at, 2, second) || second > 59) return false;
    if (at < t.size() && t[at] == '.') {
      const size_t fraction = ++at;
      while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
      if (at == fraction) return false;
    }
  }
  return at == t.size();
}

bool ParseDateTimeText(std::string_view text, DateTime& out) {
  // Only "-" separates the date here, unlike ParseDateText. On any failure `out` is left
  // untouched.
  const std::string date = Trim(StrBefore(" ", text));
  const std::string rest = StrAfter("-", date);
  const int year = ToInt(StrBefore("-", date)), month = ToInt(StrBefore("-", rest));
  const int day = ToInt(StrAfter("-", rest));
  if (!IsValidDate(year, month, day)) return false;
  // The time is whatever follows the first space of the trimmed text.
  const std::string time = Trim(StrAfter(" ", Trim(text)));
  int h = 0, m = 0, sec = 0;
  if (!time.empty()) {
    h = ToInt(StrBefore(":", time));
    m = ToInt(StrBefore(":", StrAfter(":", time)));
    sec = ToInt(StrAfter(":", StrAfter(":", time)));
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
  }
  out = EncodeDateTime(year, month, day, h, m, sec);
  return true;
}

// a minus b in whole days, with times ignored. A text that is no valid date counts as the current
// moment, through ParseDateText.
int DaysBetween(std::string_view a, std::string_view b) {
  return static_cast<int>(std::floor(ParseDateText(StrBefore(" ", a)) -
                                     ParseDateText(StrBefore(" ", b))));
}

// The reverse of DaysBetween: b minus a.
int DaysFromTo(std::string_view a, std::string_view b) {
  return static_cast<int>(std::floor(ParseDateText(StrBefore(" ", b)) -
                                     ParseDateText(StrBefore(" ", a))));
}

// The month is always padded to two digits, the day only when shorter, and the year is left as is.
// Example: "2024-3-5" gives "2024-03-05".
std::string PadDateText(std::string_view text) {
  const std::string year = StrBefore("-", text);
  const std::string rest = StrAfter("-", text);
  const std::string month = StrBefore("-", rest);
  std::string day = StrAfter("-", rest);
  if (day.size() < 2) day = ZeroPad(day, 2);
  return year + "-" + ZeroPad(month, 2) + "-" + day;
}

// ---- Period lists -----------------------------------------------------------------

void MakePeriodList(int year, int month, int months, int count, std::vector<std::string>& titles,
                    std::vector<std::string>& keys) {
  titles.clear();
  keys.clear();
  // Any length below 2 counts as one month.
  const int span = months < 2 ? 1 : months;
  static const std::string kPeriod = G("第"), kColon = G("期:"), kYear = G("年"),
                           kMonth = G("月"), kTo = G("至");
  // titles and keys stay parallel, one entry per period, and each key is in the form KeyOf reads.
  // For 2024, month 11, three months, count 2: keys "2024,11=2025,1" and "2025,2=2025,4". The
  // second title leaves out the repeated year: "第2期:2025年2月至4月".
  for (int j = 1; j <= count; ++j) {
    int end_year = year, end_month = month;
    AddMonths(end_year, end_month, span - 1);
    std::string title = kPeriod + Num(j) + kColon + Num(year) + kYear + Num(month) + kMonth;
    if (span >= 2) {
      title += kTo;
      if (end_year != year) title += Num(end_year) + kYear;
      title += Num(end_month) + kMonth;
    }
    titles.push_back(title);
    keys.push_back(Num(year) + "," + Num(month) + "=" + Num(end_year) + "," + Num(end_month));
    AddMonths(year, month, span);
  }
}

void MakePeriodListFromLine(std::string_view line, int months, int count,
                            std::vector<std::string>& titles, std::vector<std::string>& keys) {
  // Only the start is read: for "k=2024,4=2024,6" that is year 2024, month 4.
  const std::string after = StrAfter("=", line);
  const int year = ToInt(Trim(StrBefore(",", after)));
  const int month = ToInt(Trim(StrBefore("=", StrAfter(",", after))));
  MakePeriodList(year, month, months, count, titles, keys);
}

std::string PeriodRangeTitle(int from, int to, int months, const std::vector<std::string>& keys) {
  static const std::string kYear = G("年"), kMonth = G("月"), kTo = G("至");
  static const std::string kYearS = G(" 年 "), kMonthS = G(" 月");
  // For a range, it runs from the start of period `from` to the end of period `to`, naming the end
  // year only when it differs. With the keys above, 1 to 2 gives "2024年11月至2025年4月". Otherwise
  // period `to` alone is written in the spaced form.
  if (from < to) {
    const PeriodKey f = KeyOf(from, keys), t = KeyOf(to, keys);
    std::string s = Num(f.start_year) + kYear + Num(f.start_month) + kMonth + kTo;
    if (f.start_year != t.end_year) s += Num(t.end_year) + kYear;
    return s + Num(t.end_month) + kMonth;
  }
  const PeriodKey k = KeyOf(to, keys);
  std::string s = Num(k.start_year) + kYearS + Num(k.start_month) + kMonthS;
  if (months < 2) return s;
  if (k.start_year != k.end_year) return s + "- " + Num(k.end_year) + kYearS + Num(k.end_month) + kMonthS;
  return s + "-" + Num(k.end_month) + kMonthS;
}

std::string PeriodMonthLines(int from, int to, const std::vector<std::string>& keys) {
  // Empty unless from < to. Otherwise one line per period, for example "1=11-1月 \r\n", with a
  // space before CR LF.
  if (!(from < to)) return "";
  static const std::string kMonth = G("月");
  std::string out;
  for (int n = from; n <= to; ++n) {
    const PeriodKey k = KeyOf(n, keys);
    out += Num(n) + "=" + Num(k.start_month);
    if (k.start_month != k.end_month) out.append("-").append(Num(k.end_month));
    out += kMonth + " \r\n";
  }
  return out;
}

std::string PeriodEndDateText(int n, const std::vector<std::string>& keys) {
  const PeriodKey k = KeyOf(n, keys);
  int year = k.end_year, month = k.end_month;
  // An absent or broken key reads as zeros and gives "".
  if (!IsValidDate(year, month, 1)) return "";
  // The last day of the period's end month. Example: 2025, 4 gives "2025 年 4 月 30 日".
  const DateTimeParts last = DecodeDateTime(EncodeDate(year, month, DaysInMonth(year, month)));
  return Num(last.year) + G(" 年 ") + Num(last.month) + G(" 月 ") + Num(last.day) + G(" 日");
}

int FirstPeriodOfYear(int n, const std::vector<std::string>& keys) {
  // Periods belong to the year they start in. The walk goes back while the start year matches, so
  // a period from November 2024 to January 2025 belongs to 2024.
  if (n < 1 || n > static_cast<int>(keys.size())) return n;  // no year to walk
  const int year = KeyOf(n, keys).start_year;
  int m = n;
  while (m - 1 >= 1 && KeyOf(m - 1, keys).start_year == year) --m;
  return m;
}

int LastPeriodOfYear(int n, const std::vector<std::string>& keys) {
  const int count = static_cast<int>(keys.size());
  if (n < 1 || n > count) return n;  // no year to walk
  const int year = KeyOf(n, keys).start_year;
  int m = n;
  while (m + 1 <= count && KeyOf(m + 1, keys).start_year == year) ++m;
  return m;
}

void ReportHeaderVars(int n, std::string_view mode, std::string_view unit,
                      std::string_view op, int months, const std::vector<std::string>& keys,
                      std::vector<std::string>& out) {
  // Six "<name>=value" lines, always in this order. The date comes from Now(), so it follows any
  // test clock.
  out.clear();
  const PeriodKey k = KeyOf(n, keys);
  const std::string y = Num(k.start_year), m = Num(k.start_month);
  const std::string kYearS = G(" 年 "), kTo = G(" 至 "), kMonthS = G(" 月");
  out.push_back(G("<单位>=") + std::string(unit));
  out.push_back(G("<日期>=") + FormatDateByCode(0, Now()));
  out.push_back(G("<操作员>=") + std::string(op));
  std::string period;
  if (mode == "1") {
    const int month = k.start_month;
    // Mode "1" runs from the quarter's first month: month 5 gives (4 / 3) × 3 + 1 = 4, so "2024 年
    // 4 至 5 月". A month outside 1..12, such as 0 from an absent key, is used as it stands.
    const int quarter = month >= 1 && month <= 12 ? (month - 1) / 3 * 3 + 1 : month;
    period = y + kYearS + Num(quarter) + kTo + m + kMonthS;
  } else if (mode == "2") {
    period = y + kYearS + "1" + kTo + m + kMonthS;
  } else {
    period = PeriodRangeTitle(n, n, months, keys);
  }
  out.push_back(G("<期间>=") + period);
  out.push_back(G("<年度>=") + y + G(" 年度"));
  out.push_back(G("<月末>=") + PeriodEndDateText(n, keys));
}

}  // namespace qirn
