// Fixed-asset depreciation and the asset reports. The sheet of a period depends on the
// book and the period alone, never on the day it is asked for.
#include "ledgers/fixed_assets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/period_rows.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

struct YearAndPeriod {
  double year = 0, period = 0;
};

// Sums of the asset's ASDEP rows: periods 1..period, and the period itself (its last row).
YearAndPeriod AssetYearDepreciation(TBaseData& book, std::string_view no, int period) {
  // Scans every ASDEP row once and compares trimmed asset numbers with IsSameText. Rows filed
  // under period 0 or below, or after the requested period, count toward neither sum.
  YearAndPeriod r;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("ASDEP")) return r;
  for (bool on = t.First(); on; on = t.Next()) {
    if (!IsSameText(Trim(t.FieldValue("I_NO")), Trim(no))) continue;
    const int p = ToInt(Trim(t.FieldValue("I_PERIOD")));
    if (p < 1 || p > period) continue;
    const double dep = ToFloat(t.FieldValue("I_DEP"));
    r.year += dep;
    // Every row of the requested period adds to the year sum, but each one overwrites r.period, so
    // the period figure ends as the last such row read.
    if (p == period) r.period = dep;
  }
  // Rounding is done once on the totals, not on each row, so small fractions add up before
  // rounding.
  r.year = Round2(r.year);
  r.period = Round2(r.period);
  return r;
}

// What one walk of ASDEP tells about every asset up to a period: the sums of
// AssetYearDepreciation, and the asset's first row of the period itself.
struct AssetDepRows {
  double year = 0, period = 0;
  bool has_row = false;
  std::string amount, date;  // of that first row
};
// Built once per report by LoadAssetDep, so that per-asset lookups replace a walk of ASDEP for
// each asset.
struct AssetDepTable {
  std::unordered_map<std::string, AssetDepRows> by_number;  // number folded to capitals
  bool period_has_rows = false;
  // An asset with no rows gets a shared static empty entry, so callers read zeros and has_row
  // false without a null check.
  const AssetDepRows& Of(std::string_view number) const {
    static const AssetDepRows none;
    auto it = by_number.find(FoldKey(number));
    return it == by_number.end() ? none : it->second;
  }
  // Trims the number and raises ASCII a–z to capitals; every other byte, multibyte text included,
  // is kept as is. For example, " ab-1 " becomes "AB-1".
  static std::string FoldKey(std::string_view number) {
    std::string key = Trim(number);
    for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return key;
  }
};

// Same sums as AssetYearDepreciation, but for all assets in one pass. Matching here goes by the
// folded key rather than IsSameText.
AssetDepTable LoadAssetDep(TBaseData& book, int period) {
  AssetDepTable table;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("ASDEP")) return table;
  for (bool on = t.First(); on; on = t.Next()) {
    const int p = ToInt(Trim(t.FieldValue("I_PERIOD")));
    if (p < 1 || p > period) continue;
    // The entry is created for any row in 1..period, so an asset with rows only in earlier periods
    // still has an entry, with has_row false.
    AssetDepRows& r = table.by_number[AssetDepTable::FoldKey(t.FieldValue("I_NO"))];
    const double dep = ToFloat(t.FieldValue("I_DEP"));
    r.year += dep;
    // Rows before the requested period only feed the year sum.
    if (p != period) continue;
    r.period = dep;
    // Set when any asset has a row in exactly this period. Rep_Asset_dep uses it to tell a period
    // already depreciated from one not yet run.
    table.period_has_rows = true;
    // The report shows the first row's amount and date, while r.period keeps the last row's
    // amount.
    if (!r.has_row) {
      r.has_row = true;
      r.amount = FloatText(dep);
      r.date = Trim(t.FieldValue("I_DATE"));
    }
  }
  for (auto& [number, r] : table.by_number) {
    r.year = Round2(r.year);
    r.period = Round2(r.period);
  }
  return table;
}

// Year and month of a date text "Y-M-D"; 1899 and 12 when it is no date.
void YearMonthOf(std::string_view text, int& year, int& month) {
  // Any time part after a space is dropped before the date is split at dashes. For example,
  // "2023-7-15 08:00" gives 2023 and 7.
  const std::string d = StrBeforeChar(' ', Trim(text));
  const int y = ToInt(DashPart1(d)), m = ToInt(DashPart2(d)), day = ToInt(DashPart3(d));
  if (IsValidDate(y, m, day)) {
    year = y;
    month = m;
  } else {
    // An unreadable date falls back to 1899-12, so elapsed years come out large and sum-of-years
    // depreciation drops to zero.
    year = 1899;
    month = 12;
  }
}

// Reads the asset record on which t currently stands.
AssetFigures FiguresOf(TBaseTable& t) {
  AssetFigures a;
  a.method = Trim(t.FieldValue("I_METHOD"));
  a.org = ToFloat(t.FieldValue("I_ORGVALUES"));
  a.preleft = ToFloat(t.FieldValue("I_PRELEFT"));
  a.bgdep = ToFloat(t.FieldValue("I_BGDEP"));
  a.dep = ToFloat(t.FieldValue("I_DEP"));
  a.works = ToFloat(t.FieldValue("I_WORKS"));
  a.yworks = ToFloat(t.FieldValue("I_YWORKS"));
  a.years = ToInt(Trim(t.FieldValue("I_YEARS")));
  // When the integer read of I_YEARS gives 0, the field is read again as a number and truncated
  // toward zero.
  if (a.years == 0) a.years = static_cast<int>(ToFloat(t.FieldValue("I_YEARS")));
  a.bgdate = Trim(t.FieldValue("I_BGDATE"));
  return a;
}

// Num rounds to two places before formatting. NumText only reformats a stored text as a number.
std::string Num(double x) { return FloatText(Round2(x)); }
std::string NumText(std::string_view stored) { return FloatText(ToFloat(stored)); }

// Stable sort by ListOrderCompare on the whole row text, so rows order by their leading asset
// number, and equal rows keep table order.
std::string SortedRows(TextList rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
  std::string out;
  for (const std::string& r : rows) out += "V=" + r + "\r\n";
  return out;
}

}  // namespace

// The method text picks the formula, and any unmatched method takes the last branch. Example for
// the first branch: org 12000, preleft 0, years 10 gives 12000/10/12 = 100.
double MonthlyDepreciation(const AssetFigures& a, int as_of_year, int as_of_month) {
  double raw = 0;
  if (a.method == G("平均年限法")) {
    raw = a.years == 0 ? 0 : ((a.org - a.preleft) / a.years) / 12;
  } else if (a.method == G("工作量法")) {
    // Example: org 12000, preleft 0, works 1000, yworks 120 gives 12000/1000*120/12 = 120.
    raw = a.works == 0 ? 0 : (a.org - a.preleft) / a.works * a.yworks / 12;
  } else if (a.method == G("双倍余额递减法")) {
    // This branch uses what is still undepreciated, org − dep − bgdep, times 2/years, spread over
    // 12 months.
    raw = a.years == 0 ? 0 : (a.org - a.dep - a.bgdep) * (2.0 / a.years) / 12;
  } else {
    const int n = a.years;
    // s is the sum 1+…+n. When n ≤ 0 it is set to 1 so the division below stays defined; elapsed ≥
    // n then gives 0 for any start date not after the as-of month.
    const double s = n <= 0 ? 1 : n * (n + 1) / 2.0;
    int y0 = 0, mo0 = 0;
    YearMonthOf(a.bgdate, y0, mo0);
    // Whole years from the start month to the as-of month. Example: start 2020-1, as of 2022-6
    // gives floor(29/12) = 2. With n = 5 and 15000 left, that yields 15000*(3/15)/12 = 250.
    const int elapsed =
        static_cast<int>(std::floor((12.0 * as_of_year + as_of_month - (12.0 * y0 + mo0)) / 12));
    // Past the useful life nothing more is depreciated.
    raw = elapsed >= n ? 0 : (a.org - a.dep - a.bgdep - a.preleft) * ((n - elapsed) / s) / 12;
  }
  // The rounded amount is capped at what is left above the residual value and never goes negative.
  // Example: 100 computed with 50 left yields 50.
  double amount = Round2(raw);
  const double left = Round2(a.org - a.preleft - a.bgdep - a.dep);
  if (amount > left) amount = left;
  if (amount < 0) amount = 0;
  return amount;
}

// Either clearing field written as "--", or holding a nonzero number, marks the asset as disposed.
bool IsDisposedAsset(std::string_view clear_fee, std::string_view clear_in) {
  const std::string fee = Trim(clear_fee), in = Trim(clear_in);
  return fee == "--" || in == "--" || ToFloat(fee) != 0 || ToFloat(in) != 0;
}

// The period-th record of Period, counted from 1 in table order, gives the year and month.
void PeriodYearMonth(TBaseData& book, int period, int& year, int& month) {
  TBaseTable t(book.BookFile.get());
  int n = 0;
  if (t.Open("Period")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (++n != period) continue;
      year = ToInt(Trim(t.FieldValue("I_YEAR")));
      month = ToInt(Trim(t.FieldValue("I_PERIOD")));
      // A record with year or month not positive ends the search. Like a missing record, it falls
      // back to today's year and month.
      if (year > 0 && month > 0) return;
      break;
    }
  }
  const DateTimeParts today = DecodeDateTime(Today());
  year = today.year;
  month = today.month;
}

std::string Asset_dep_Save(TBaseData& book, const std::string& period, const std::string& typed,
                           const std::string& date) {
  // The journal carries "period,date" and replay splits it at the first comma. A comma in the
  // period, or a line break in either field, would make the replayed call differ, so such input is
  // refused with "".
  if (period.find_first_of(",\r\n") != std::string::npos ||
      date.find_first_of("\r\n") != std::string::npos)
    return "";
  if (std::string refusal = DateRefusal(date); !refusal.empty()) return refusal;
  // Each asset's depreciation ("<asset>=<amount>" a line) is stored, and journaled, as the
  // number it reads, or refused.
  std::string text = typed;
  TBaseTable deps(book.BookFile.get());
  if (deps.Open("ASDEP")) {
    const NumberMiss miss =
        ReadLinesInPlace(text, [&](std::string_view line, std::optional<std::string>& stored) {
          const size_t eq = line.find('=');
          // Blank lines are neither checked nor refused. A line without '=' has its empty value
          // checked.
          if (TrimmedView(line).empty()) return NumberMiss();
          std::string value(eq == line.npos ? std::string_view() : line.substr(eq + 1));
          NumberMiss missed = ReadNumberValue(deps, "I_DEP", value);
          // When the number read differs from what was typed, the line is rewritten as
          // "<asset>=<value>". The store and the journal then both carry the value as read.
          if (!missed && eq != line.npos && value != line.substr(eq + 1))
            stored = std::string(line.substr(0, eq + 1)) + value;
          return missed;
        });
    // The first unreadable amount refuses the whole save before anything is journaled or written.
    if (miss) return NumberMissRefusal("ASDEP", miss);
  }
  // The checked text, not the typed one, is both journaled and saved, so a replay writes the same
  // figures.
  return book.Journaled("Asset_dep_Save", period + "," + date, text, "",
                        [&] { return DoAsset_dep_Save(book, period, text, date); });
}

std::string DoAsset_dep_Save(TBaseData& book, const std::string& period, const std::string& text,
                             const std::string& date) {
  TBaseTable t(book.BookFile.get());
  if (t.Open("ASDEP")) {
    // Each nonblank line takes the writer's next row of this period. A line for which NextRow
    // gives false is dropped.
    PeriodRowWriter rows(t, ToInt(Trim(period)));
    for (const std::string& line : SplitLines(text)) {
      if (Trim(line).empty() || !rows.NextRow()) continue;
      rows.Set("I_NO", StrBefore("=", line));
      rows.Set("I_DEP", StrAfter("=", line));
      rows.Set("I_DATE", date);
    }
  }
  return "OK";
}

std::string Asset_Alloc_Save(TBaseData& book, const std::string& text) {
  return book.Journaled("Asset_Alloc_Save", "", text, "",
                        [&] { return DoAsset_Alloc_Save(book, text); });
}

// Each "<asset>=<subject>" line sets the fee subject of the first asset with that number. Unknown
// numbers are passed over, and "OK" is returned even when ASSET does not open.
std::string DoAsset_Alloc_Save(TBaseData& book, const std::string& text) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("ASSET")) return "OK";
  for (const std::string& line : SplitLines(text)) {
    if (Trim(line).empty()) continue;
    if (t.FindFirstValue("I_NO", Trim(StrBefore("=", line))))
      t.SetFieldValue("I_FEEKMNO", StrAfter("=", line));
  }
  return "OK";
}

// Answers "year,period" with both sums rounded. An unknown asset gives "0,0" as FloatText writes
// zeros.
std::string Rep_Asset_dep_All(TBaseData& book, const std::string& no, const std::string& period) {
  const YearAndPeriod r = AssetYearDepreciation(book, no, ToInt(Trim(period)));
  return FloatText(r.year) + "," + FloatText(r.period);
}

// Compares each asset's stored I_DEP and I_NETVALUE, trimmed, with the year depreciation and net =
// org − year − bgdep. Example: org 10000, bgdep 2000, year 1200 gives net 6800. Fields are written
// only when write is true, and the return tells whether any field differed.
bool StoreAssetYearFigures(TBaseData& book, int period, bool write) {
  bool differs = false;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("ASSET")) return false;
  const AssetDepTable deps = LoadAssetDep(book, period);
  for (bool on = t.First(); on; on = t.Next()) {
    const double y = deps.Of(t.FieldValue("I_NO")).year;
    const double net = Round2(ToFloat(t.FieldValue("I_ORGVALUES")) - y -
                              ToFloat(t.FieldValue("I_BGDEP")));
    for (const auto& [field, value] :
         {std::pair<const char*, std::string>{"I_DEP", FloatText(y)},
          std::pair<const char*, std::string>{"I_NETVALUE", FloatText(net)}}) {
      if (Trim(t.FieldValue(field)) == value) continue;
      differs = true;
      if (write) t.SetFieldValue(field, value);
    }
  }
  return differs;
}

std::string Rep_Asset_dep(TBaseData& book, const std::string& period) {
  const int p = ToInt(Trim(period));
  // The sheet stores each asset's year depreciation and net value; a change of them is
  // journaled like any other, so that a rebuilt book holds the same figures.
  if (IsParaField(period, ',') && StoreAssetYearFigures(book, p, false)) {
    book.Journaled("Rep_Asset_dep", period, "", "", [&] {
      StoreAssetYearFigures(book, p, true);
      return std::string();
    });
  }
  int year = 0, month = 0;
  PeriodYearMonth(book, p, year, month);
  std::string out =
      "F=i_if\ti_no\ti_name\ti_orgvalues\ti_depall\ti_method\ti_netvalue\ti_preleft\ti_dep\t"
      "i_date\r\n";
  const AssetDepTable deps = LoadAssetDep(book, p);
  const bool period_has_rows = deps.period_has_rows;
  const std::string yes = G("是"), no_mark = G("否");
  TBaseTable t(book.BookFile.get());
  if (!t.Open("ASSET")) return out;
  for (bool on = t.First(); on; on = t.Next()) {
    const std::string number = Trim(t.FieldValue("I_NO"));
    const AssetDepRows& rows = deps.Of(number);
    const double y = rows.year;
    const double org = ToFloat(t.FieldValue("I_ORGVALUES"));
    const double bgdep = ToFloat(t.FieldValue("I_BGDEP"));
    const double net = Round2(org - y - bgdep);
    std::string mark, amount, date;
    // An asset with a row in this period shows that row's amount and date with the yes mark.
    if (rows.has_row) {
      mark = yes;
      amount = rows.amount;
      date = rows.date;
    } else {
      // Disposed assets without a row are left off the sheet, while disposed assets that have a
      // row stay on it.
      if (IsDisposedAsset(t.FieldValue("I_CLEARFEE"), t.FieldValue("I_CLEARIN"))) continue;
      // Once the period has any rows, an asset without one is marked no; before that, every asset
      // is marked yes.
      mark = period_has_rows ? no_mark : yes;
      const std::string end = Trim(t.FieldValue("I_EDDATE"));
      // An end date whose year*100+month is before the period's turns yes into no. Example: end
      // 2023-5 against period 2023-6 compares 202305 < 202306.
      if (mark == yes && !end.empty() &&
          ToInt(DashPart1(end)) * 100 + ToInt(DashPart2(StrBeforeChar(' ', end))) <
              year * 100 + month)
        mark = no_mark;
      amount = FloatText(MonthlyDepreciation(FiguresOf(t), year, month));
    }
    // The accumulated column adds the opening depreciation bgdep to the year's sum.
    out += "V=" + mark + "\t" + number + "\t" + Trim(t.FieldValue("I_NAME")) + "\t" +
           NumText(t.FieldValue("I_ORGVALUES")) + "\t" + Num(y + bgdep) + "\t" +
           Trim(t.FieldValue("I_METHOD")) + "\t" + FloatText(net) + "\t" +
           NumText(t.FieldValue("I_PRELEFT")) + "\t" + amount + "\t" + date + "\r\n";
  }
  return out;
}

std::string Rep_Asset(TBaseData& book, const std::string& org, const std::string& range,
                      const std::string& period) {
  const int p = ToInt(Trim(period));
  std::string out =
      "F=i_no\ti_name\ti_type\ti_orgvalues\ti_preleft\ti_dep\ti_dep_b\ti_netvalue\ti_indate\t"
      "i_dept\tsys_sum\r\n";
  TextList rows;
  double t_org = 0, t_left = 0, t_dep = 0, t_period = 0, t_net = 0;
  const AssetDepTable deps = LoadAssetDep(book, p);
  TBaseTable t(book.BookFile.get());
  if (t.Open("ASSET")) {
    for (bool on = t.First(); on; on = t.Next()) {
      // Disposed assets are left out of both the rows and the totals.
      if (IsDisposedAsset(t.FieldValue("I_CLEARFEE"), t.FieldValue("I_CLEARIN"))) continue;
      const std::string number = Trim(t.FieldValue("I_NO"));
      const AssetDepRows& yp = deps.Of(number);
      const double d = yp.year;
      const double org_v = Round2(ToFloat(t.FieldValue("I_ORGVALUES")));
      const double bgdep = Round2(ToFloat(t.FieldValue("I_BGDEP")));
      const double left = Round2(ToFloat(t.FieldValue("I_PRELEFT")));
      const double n = Round2(org_v - bgdep - d);
      rows.push_back(number + "\t" + Trim(t.FieldValue("I_NAME")) + "\t" +
                     Trim(t.FieldValue("I_TYPE")) + "\t" + Trim(t.FieldValue("I_ORGVALUES")) +
                     "\t" + Trim(t.FieldValue("I_PRELEFT")) + "\t" + Num(d + bgdep) + "\t" +
                     FloatText(yp.period) + "\t" + FloatText(n) + "\t" +
                     Trim(t.FieldValue("I_INDATE")) + "\t" + Trim(t.FieldValue("I_DEPT")));
      // Totals are rounded after each addition, so they equal the sum of the rounded row figures.
      t_org = Round2(t_org + org_v);
      t_left = Round2(t_left + left);
      t_dep = Round2(t_dep + d + bgdep);
      t_period = Round2(t_period + yp.period);
      t_net = Round2(t_net + n);
    }
  }
  out += SortedRows(rows);
  // The totals row is appended after the sorted rows and carries sys_sum 1. The heads follow it.
  out += "V=" + G("Fsb=1;Al=1==合计") + "\t\t\t" + FloatText(t_org) + "\t" + FloatText(t_left) +
         "\t" + FloatText(t_dep) + "\t" + FloatText(t_period) + "\t" + FloatText(t_net) +
         "\t\t\t1\r\n";
  out += G("Head0=固定资产一览表") + "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
  return out;
}

std::string Rep_Asset_MX(TBaseData& book, const std::string& no, const std::string& period) {
  const int p = ToInt(Trim(period));
  std::string out = "F=i_date\ti_mem\ti_orgvalues\ti_dep\ti_netvalue\tsys_sum\r\n";
  TBaseTable t(book.BookFile.get());
  // An unknown asset gives the header alone, with no opening or totals rows.
  if (!t.Open("ASSET") || !t.FindFirstValue("I_NO", Trim(no))) return out;
  const double org = ToFloat(t.FieldValue("I_ORGVALUES"));
  // The running total starts at the opening depreciation, so each net is org minus everything
  // taken so far.
  double total = ToFloat(t.FieldValue("I_BGDEP"));
  out += "V=\t" + G("期初余额") + "\t" + FloatText(org) + "\t" + FloatText(total) + "\t" +
         Num(org - total) + "\r\n";
  out += G("Head0=固定资产折旧明细账") + "\r\n";
  out += "Head1=[" + Trim(t.FieldValue("I_TYPE")) + "]" + Trim(no) + "-" +
         Trim(t.FieldValue("I_NAME")) + "\r\n";
  out += "Head2=" + G("使用部门:") + Trim(t.FieldValue("I_DEPT")) + G(" 使用年限:") +
         Trim(t.FieldValue("I_YEARS")) + "\r\n";
  out += "Head3=" + G("折旧方法:") + Trim(t.FieldValue("I_METHOD")) + "\r\n";
  TBaseTable dep(book.BookFile.get());
  if (dep.Open("ASDEP")) {
    // Periods 1 to p, each by the first row of the asset filed under it: one walk of the table
    // gathers them, so the request's period bounds no loop.
    std::map<int, std::pair<std::string, double>> by_period;  // date, amount
    for (bool on = dep.First(); on; on = dep.Next()) {
      const int n = ToInt(Trim(dep.FieldValue("I_PERIOD")));
      // Only the first row of each period counts, and the map orders the periods ascending
      // whatever the table order. Example: org 10000, bgdep 1000, rows 100 and 100 give nets 8900
      // and 8800.
      if (n < 1 || n > p || by_period.count(n) ||
          !IsSameText(Trim(dep.FieldValue("I_NO")), Trim(no))) {
        continue;
      }
      by_period.emplace(
          n, std::pair{Trim(dep.FieldValue("I_DATE")), ToFloat(dep.FieldValue("I_DEP"))});
    }
    for (const auto& [n, row] : by_period) {
      total = Round2(total + row.second);
      out += "V=" + row.first + "\t" + G("提取折旧") + "\t\t" + FloatText(row.second) + "\t" +
             Num(org - total) + "\r\n";
    }
  }
  out += "V=\t" + G("Fsb=1;Al=1==合计") + "\t" + FloatText(org) + "\t" + FloatText(total) + "\t" +
         Num(org - total) + "\t1\r\n";
  return out;
}

// Lists every asset, disposed ones included, sorted by ListOrderCompare on the row text.
std::string Rep_Asset_Alloc(TBaseData& book) {
  std::string out = "F=i_no\ti_name\ti_dept\ti_kmno\r\n";
  TextList rows;
  TBaseTable t(book.BookFile.get());
  if (t.Open("ASSET")) {
    for (bool on = t.First(); on; on = t.Next())
      rows.push_back(Trim(t.FieldValue("I_NO")) + "\t" + Trim(t.FieldValue("I_NAME")) + "\t" +
                     Trim(t.FieldValue("I_DEPT")) + "\t" + Trim(t.FieldValue("I_FEEKMNO")));
  }
  return out + SortedRows(rows);
}

std::string Rep_Asset_Pass(TBaseData& book, const std::string& period) {
  const int p = ToInt(Trim(period));
  std::string out = "F=i_kmno\ti_kmname\ti_j\r\n";
  std::vector<std::pair<std::string, double>> sums;  // subject, amount; first appearance order
  TBaseTable dep(book.BookFile.get()), asset(book.BookFile.get());
  const bool have_assets = asset.Open("ASSET");
  if (dep.Open("ASDEP")) {
    for (bool on = dep.First(); on; on = dep.Next()) {
      // Sums the period's depreciation per fee subject, keeping the subjects in the order they
      // first appear.
      if (!RowOfPeriod(dep, p)) continue;
      std::string subject;
      // Assets not found in ASSET, or an ASSET table that cannot be opened, leave the subject
      // empty, so those amounts are summed together under "".
      if (have_assets && asset.FindFirstValue("I_NO", Trim(dep.FieldValue("I_NO"))))
        subject = Trim(asset.FieldValue("I_FEEKMNO"));
      const double amount = ToFloat(dep.FieldValue("I_DEP"));
      auto it = std::find_if(sums.begin(), sums.end(),
                             [&](const auto& s) { return s.first == subject; });
      if (it == sums.end()) {
        sums.emplace_back(subject, amount);
      } else {
        it->second += amount;
      }
    }
  }
  // Each sum is rounded only here, once, after all its rows are added.
  for (const auto& [subject, amount] : sums)
    out += "V=" + subject + "\t" + book.GetSubjectFullName(subject) + "\t" + Num(amount) + "\r\n";
  return out;
}

void RegisterAssetReplayHandlers() {
  RegisterReplayHandler("Asset_dep_Save", [](TBaseData& b, const JournalRecord& r) {
    // Splits at the first comma, matching the "period,date" para written by Asset_dep_Save. A para
    // without a comma replays with an empty date.
    const size_t comma = r.para.find(',');
    const std::string period = r.para.substr(0, comma);
    const std::string date = comma == std::string::npos ? "" : r.para.substr(comma + 1);
    return DoAsset_dep_Save(b, period, r.data, date);
  });
  RegisterReplayHandler("Asset_Alloc_Save", [](TBaseData& b, const JournalRecord& r) {
    return DoAsset_Alloc_Save(b, r.data);
  });
  RegisterReplayHandler("Rep_Asset_dep", [](TBaseData& b, const JournalRecord& r) {
    // Writes the figures directly; the journaled record itself stands for the earlier found
    // difference.
    StoreAssetYearFigures(b, ToInt(Trim(r.para)), true);
    return std::string();
  });
}

}  // namespace qirn
