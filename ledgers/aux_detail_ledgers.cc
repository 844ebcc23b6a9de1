// The lines of one item are read in one pass over the voucher lines of the run; a line
// without memo shows the nearest memo of its own voucher (before it, else after it).
#include "ledgers/aux_detail_ledgers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/period_run.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// One voucher line of the item, copied from the Pz fields at read time. record is the line's
// record offset; FirstMemoOfVoucher uses it to find the line's place inside its voucher.
struct ItemLine {
  int32_t record = -1;
  int period = 0;
  std::string type, pzh, memo, kmno, j, d, num;
};

// The lines of periods from..to whose item field is the item (letter case ignored), by
// period, each period's in table order.
std::vector<ItemLine> ItemLines(TBaseData& book, const char* field, const std::string& item,
                                int from, int to) {
  std::vector<ItemLine> lines;
  TBaseTable t(book.BookFile.get());
  // Returns no lines when the run is empty (from > to) or the Pz table cannot be opened.
  if (from > to || !t.Open("Pz")) return lines;
  const int item_at = t.FieldIndex(field), period_at = t.FieldIndex("I_PERIOD");
  std::string value;
  // Next() both moves to the following record and reports whether there is one, so the loop starts
  // only if the table is not empty and visits each record once.
  for (bool more = !t.Eof(); more; more = t.Next()) {
    // AppendFieldByIndex appends, so the buffer is cleared first or the previous record's value
    // would be compared too.
    value.clear();
    t.AppendFieldByIndex(item_at, value);
    if (!IsSameTrimmedText(value, item)) continue;
    const int p = ToInt(TrimmedView(t.FieldByIndex(period_at)));
    // The period is range-checked after the item match, so records of other items are never parsed
    // for their period.
    if (p < from || p > to) continue;
    lines.push_back({t.RecordOffset(), p, t.FieldValue("I_TYPE"), t.FieldValue("I_PZH"),
                     t.FieldValue("I_MEM"), t.FieldValue("I_KMNO"), t.FieldValue("I_J"),
                     t.FieldValue("I_D"), t.FieldValue("I_NUM")});
  }
  // The sort is stable, so lines keep table order within a period. The ledgers walk these lines
  // with one forward cursor, period by period, so the sort must be by period.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ItemLine& a, const ItemLine& b) { return a.period < b.period; });
  return lines;
}

// The memo shown for a line without one: the nearest earlier memo of its voucher, else the
// nearest later one, else nothing.
std::string FirstMemoOfVoucher(TBaseData& book, const ItemLine& line) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pz")) return "";
  // All records of the line's voucher, picked by period, voucher type and voucher number.
  const std::vector<int32_t> records =
      VoucherRecords(t, std::to_string(line.period), line.type, line.pzh);
  // This is the line's position in its voucher. If the record is not there, at ends at
  // records.size(), so the backward search covers the whole voucher and the forward search covers
  // nothing.
  size_t at = 0;
  while (at < records.size() && records[at] != line.record) ++at;
  // k-- > 0 visits at-1 down to 0, nearest first. For example, with records [10, 11, 12] and the
  // line at 11 (at = 1), 10 is tried first and then 12. Records that cannot be reached are
  // skipped.
  for (size_t k = at; k-- > 0;) {
    if (t.GoToRecord(records[k])) {
      std::string memo = t.FieldValue("I_MEM");
      if (!memo.empty()) return memo;
    }
  }
  for (size_t k = at + 1; k < records.size(); ++k) {
    if (t.GoToRecord(records[k])) {
      std::string memo = t.FieldValue("I_MEM");
      if (!memo.empty()) return memo;
    }
  }
  return "";
}

// The first opening row of the item for the period: (side, balance, quantity).
struct ItemOpening {
  bool found = false;
  std::string jd, l, num;
};
// Scans only the period's rows of the opening table and takes the first one whose I_NO matches,
// ignoring case and surrounding spaces. When none matches, found stays false and the three texts
// stay empty.
ItemOpening OpeningOf(TBaseData& book, const char* table, const std::string& item, int period) {
  ItemOpening o;
  TBaseTable t(book.BookFile.get());
  if (!t.Open(table)) return o;
  const std::string p = std::to_string(period);
  for (int32_t rec : RowsOfPeriod(t, p)) {
    if (!t.GoToRecord(rec) || !IsSameTrimmedText(t.FieldValue("I_NO"), item)) continue;
    return {true, t.FieldValue("I_JD"), t.FieldValue("I_L"), t.FieldValue("I_NUM")};
  }
  return o;
}

struct NameAndUnit {
  std::string name, unit;
};
// Returns an empty name and unit when the master table cannot be opened or holds no row with that
// number.
NameAndUnit ItemName(TBaseData& book, const char* table, const std::string& item) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open(table) || !t.FindFirstValue("I_NO", item)) return {};
  return {t.FieldValue("I_NAME"), t.FieldValue("I_UNIT")};
}

// Rounds to six decimals for quantities and unit prices. For example, 2/3 becomes 0.666667.
// nearbyint follows the current rounding mode, which by default rounds to nearest with ties to
// even.
double Round6(double x) { return std::nearbyint(x * 1e6) / 1e6; }

// Sets the cells every line row shares.
template <class Row>
void SetLineCells(TBaseData& book, Row& row, const ItemLine& line, bool one, size_t date,
                  size_t mem, size_t kmno, size_t pz, size_t pzh, size_t type, size_t period) {
  // GetPzDate takes the date of the line's voucher. Both callers run LoadPzDates for a period
  // before they build that period's rows.
  row.Set(date, GetPzDate(book, line.period, line.type, line.pzh));
  // A line without a memo reopens the Pz table and searches its voucher, so each such line costs
  // one more lookup.
  row.Set(mem, line.memo.empty() ? FirstMemoOfVoucher(book, line) : line.memo);
  row.Set(kmno, line.kmno);
  row.Set(pz, VoucherWordText(line.type, line.pzh, one));
  // The voucher number is shown as a plain integer, so a stored "0012" is shown as "12". The
  // voucher text cell still gets the stored form through VoucherWordText.
  row.Set(pzh, std::to_string(ToInt(line.pzh)));
  row.Set(type, line.type);
  row.Set(period, std::to_string(line.period));
}

// Names the master table that holds the item's name, the opening table, and the Pz field that
// holds the item number.
struct BalanceLedger {
  const char* master;
  const char* opening;
  const char* field;
};

std::string BalanceItemLedger(TBaseData& book, const BalanceLedger& kind,
                              const std::string& one_pz, const std::string& bgperiod,
                              const std::string& period, const std::string& no,
                              const std::string& head0, const std::string& org,
                              const std::string& range) {
  // The column order must match the names on the F= header line below, because GridRow places
  // cells by position.
  enum { kDate, kSysSum, kMem, kKmno, kPz, kPzh, kType, kPeriod, kJ, kJd, kL, kD, kColumns };
  std::string out = "F=i_date\tsys_sum\ti_mem\ti_kmno\ti_pz\ti_pzh\ti_type\ti_period\ti_j\ti_jd\t"
                    "i_l\ti_d\r\n";
  const NumberRun run = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(run.first), to = static_cast<int>(run.last);
  const bool one = one_pz == "1";
  const std::vector<ItemLine> lines = ItemLines(book, kind.field, no, from, to);
  static const std::string kOpening = G("期初余额");
  double debit = 0, credit = 0, balance = 0;
  // The cursor into lines is shared by all periods. This works only because ItemLines returns the
  // lines sorted by period.
  size_t next = 0;
  for (int p = from; p <= to; ++p) {
    LoadPzDates(book, p);
    const ItemOpening o = OpeningOf(book, kind.opening, no, p);
    const bool credit_side = o.jd == WordCredit();
    // Each period restarts from that period's own opening row, not from the balance left by the
    // previous period's lines. A credit opening is kept negative.
    balance = credit_side ? -ToFloat(o.l) : ToFloat(o.l);
    // Only the first period's opening enters the totals. With a credit opening of 100 in period
    // `from`, credit starts at 100 and the lines add to it.
    if (p == from) (credit_side ? credit : debit) += ToFloat(o.l);
    GridRow opening(kColumns);
    opening.Set(kMem, kOpening);
    // The opening row shows the signed balance split into its amount (kL) and side (kJd) cells.
    SetBalance(opening, kL, kJd, Round2(balance), true);
    opening.AppendTo(out);
    while (next < lines.size() && lines[next].period < p) ++next;
    for (; next < lines.size() && lines[next].period == p; ++next) {
      const ItemLine& line = lines[next];
      const double j = ToFloat(line.j), d = ToFloat(line.d);
      // Debits raise and credits lower the signed balance, which is rounded to cents after each
      // line. For example, from a debit opening of 100, j = 30 gives 130 and then d = 50 gives 80.
      balance = Round2(balance + j - d);
      GridRow row(kColumns);
      SetLineCells(book, row, line, one, kDate, kMem, kKmno, kPz, kPzh, kType, kPeriod);
      // A line with a non-zero debit is shown and summed as a debit only, and its credit is
      // ignored. Any other line counts as a credit, even a zero one.
      if (j != 0) {
        row.Set(kJ, AmountText(j));
        debit += j;
      } else {
        row.Set(kD, AmountText(d));
        credit += d;
      }
      SetBalance(row, kL, kJd, balance, true);
      row.AppendTo(out);
    }
  }
  // The total row is left out when both sums, opening included, are exactly zero.
  if (debit != 0 || credit != 0) {
    GridRow total(kColumns);
    total.Set(kSysSum, "1");
    total.Set(kMem, G("FsB=1;Al=1==合  计"));
    total.Set(kJ, AmountText(debit));
    total.Set(kD, AmountText(credit));
    total.AppendTo(out);
  }
  // Head3 joins the item number and its master name. An unknown item leaves the name empty after
  // the dash.
  out += "Head0=" + head0 + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=" + no + "-" +
         ItemName(book, kind.master, no).name + "\r\n";
  return out;
}

}  // namespace

std::string Rep_Client_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                          const std::string& period, const std::string& no,
                          const std::string& org, const std::string& range,
                          const std::string& repname) {
  // The client ledger takes its title from the request; the project, department and employee
  // ledgers below use fixed titles.
  return BalanceItemLedger(book, {"Client", "Wl", "I_CLI"}, one_pz, bgperiod, period, no,
                           repname, org, range);
}

std::string Rep_Proj_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no, const std::string& org,
                        const std::string& range) {
  return BalanceItemLedger(book, {"Projt", "ProjBg", "I_PROJNO"}, one_pz, bgperiod, period, no,
                           G("项目明细账"), org, range);
}

std::string Rep_Dept_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no, const std::string& org,
                        const std::string& range) {
  return BalanceItemLedger(book, {"Dept", "DeptBg", "I_DEPTNO"}, one_pz, bgperiod, period, no,
                           G("部门明细账"), org, range);
}

std::string Rep_Emp_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& no, const std::string& org,
                       const std::string& range) {
  return BalanceItemLedger(book, {"Employee", "EmpBg", "I_EMPNO"}, one_pz, bgperiod, period, no,
                           G("员工明细账"), org, range);
}

std::string Rep_Ware_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no,
                        const std::string& ware_title, const std::string& org,
                        const std::string& range) {
  enum { kDate, kSysSum, kMem, kKmno, kPz, kPzh, kType, kPeriod, kJNum, kJPri, kJ, kEdNum,
         kEdPri, kEdL, kDNum, kDPri, kD, kColumns };
  std::string out = "F=i_date\tsys_sum\ti_mem\ti_kmno\ti_pz\ti_pzh\ti_type\ti_period\ti_j_num\t"
                    "i_j_pri\ti_j\ti_ed_num\ti_ed_pri\ti_ed_l\ti_d_num\ti_d_pri\ti_d\r\n";
  const NumberRun run = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(run.first), to = static_cast<int>(run.last);
  const bool one = one_pz == "1";
  const std::vector<ItemLine> lines = ItemLines(book, "I_WARENO", no, from, to);
  double in_amount = 0, in_qty = 0, out_amount = 0, out_qty = 0;
  size_t next = 0;
  for (int p = from; p <= to; ++p) {
    LoadPzDates(book, p);
    const ItemOpening o = OpeningOf(book, "WareBg", no, p);
    // q and r are the quantity and amount on hand. Like the balance ledger, they restart from each
    // period's own WareBg opening.
    double q = ToFloat(o.num), r = ToFloat(o.l);
    GridRow opening(kColumns);
    opening.Set(kMem, G("FsB=1;Al=1==期  初"));
    opening.Set(kEdNum, AmountText(q));
    // The unit price is amount over quantity to six decimals. It is left blank when the quantity
    // is zero, to avoid dividing by zero.
    if (q != 0) opening.Set(kEdPri, AmountText(Round6(r / q)));
    opening.Set(kEdL, AmountText(r));
    opening.AppendTo(out);
    while (next < lines.size() && lines[next].period < p) ++next;
    for (; next < lines.size() && lines[next].period == p; ++next) {
      const ItemLine& line = lines[next];
      const double j = ToFloat(line.j), d = ToFloat(line.d), n = ToFloat(line.num);
      GridRow row(kColumns);
      SetLineCells(book, row, line, one, kDate, kMem, kKmno, kPz, kPzh, kType, kPeriod);
      // A line with a non-zero debit is a receipt: its quantity and amount are added to what is on
      // hand, and any credit on it is ignored.
      if (j != 0) {
        q += n;
        r += j;
        row.Set(kJNum, AmountText(n));
        if (n != 0) row.Set(kJPri, AmountText(Round6(j / n)));
        row.Set(kJ, AmountText(j));
        in_amount += j;
        in_qty += n;
      } else {  // an issue, also when neither side holds an amount
        q -= n;
        r -= d;
        row.Set(kDNum, AmountText(n));
        if (n != 0) row.Set(kDPri, AmountText(Round6(d / n)));
        row.Set(kD, AmountText(d));
        out_amount += d;
        out_qty += n;
      }
      // Rounding the quantity to six decimals before the zero test lets leftover floating error,
      // after receipts and issues that cancel, count as zero. That leaves the price blank instead
      // of dividing by a tiny number.
      const double shown_q = Round6(q);
      row.Set(kEdNum, AmountText(shown_q));
      if (shown_q != 0) row.Set(kEdPri, AmountText(Round6(r / shown_q)));
      // The amount is rounded only for display. r keeps its unrounded value for the next line's
      // balance.
      row.Set(kEdL, AmountText(Round2(r)));
      row.AppendTo(out);
    }
  }
  // Unlike the balance ledgers, these totals hold only the lines' receipts and issues; openings
  // are not added.
  const double jt = Round2(in_amount), jn = Round6(in_qty), dt = Round2(out_amount),
               dn = Round6(out_qty);
  if (jt != 0 || jn != 0 || dt != 0 || dn != 0) {
    GridRow total(kColumns);
    total.Set(kSysSum, "1");
    total.Set(kMem, G("FsB=1;Al=1==合  计"));
    total.Set(kJNum, AmountText(jn));
    if (jn != 0) total.Set(kJPri, AmountText(Round6(jt / jn)));
    total.Set(kJ, AmountText(jt));
    total.Set(kDNum, AmountText(dn));
    if (dn != 0) total.Set(kDPri, AmountText(Round6(dt / dn)));
    total.Set(kD, AmountText(dt));
    total.AppendTo(out);
  }
  const NameAndUnit ware = ItemName(book, "Ware", no);
  // Head0 is the request's goods title followed by a fixed suffix, or a fixed default title when
  // the request gives none. Head3 adds the goods name and unit after the number.
  out += "Head0=" + (ware_title.empty() ? G("商 品 明 细 表") : ware_title + G("明细账")) +
         "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=" + no + "-" + ware.name + "," +
         ware.unit + "\r\n";
  return out;
}

}  // namespace qirn
