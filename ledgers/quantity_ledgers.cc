// Both follow the period loop of the detail ledger. The running quantity is kept exact and
// only its shown value is rounded, so fractional quantities add up; a foreign balance is shown
// on the side of its amount balance, as a magnitude, on line and total rows alike.
#include "ledgers/quantity_ledgers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/period_run.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// A selected line with its second measure (I_NUM, or I_WB and I_X).
struct MeasuredLine {
  const LedgerLine* line;
  double num = 0, wb = 0, x = 0;
};

struct Run {
  LedgerLines all;
  std::vector<MeasuredLine> measured;
  size_t next = 0;
};

Run LoadRun(TBaseData& book, const std::string& kmno, int from, int to) {
  Run run;
  if (from > to) return run;
  run.all = LinesOfPrefix(book, kmno, from, to);
  std::stable_sort(run.all.lines.begin(), run.all.lines.end(),
                   [](const LedgerLine& a, const LedgerLine& b) { return a.period < b.period; });
  TBaseTable t(book.BookFile.get());
  t.Open("Pz");
  const std::array<int, 3> at = {t.FieldIndex("I_NUM"), t.FieldIndex("I_WB"),
                                 t.FieldIndex("I_X")};
  for (const LedgerLine& l : run.all.lines) {
    MeasuredLine m{&l};
    if (t.GoToRecord(l.record)) {
      m.num = ToFloat(TrimmedView(t.FieldByIndex(at[0])));
      m.wb = ToFloat(TrimmedView(t.FieldByIndex(at[1])));
      m.x = ToFloat(TrimmedView(t.FieldByIndex(at[2])));
    }
    run.measured.push_back(m);
  }
  return run;
}

}  // namespace

std::string Rep_MX_SL(TBaseData& book, const std::string& num_dot, const std::string& one_pz,
                      const std::string& bgperiod, const std::string& period,
                      const std::string& kmno, const std::string& kmname,
                      const std::string& acname, const std::string& org,
                      const std::string& range) {
  // The column indexes continue after kMem in the same order as the header fields after i_mem,
  // from i_j_num to i_unit. kCount is the number of cells in a row.
  enum : size_t { kJNum = kMem + 1, kJPri, kJ, kDNum, kDPri, kD, kLNum, kLPri, kL, kUnit, kCount };
  // A negative or non-numeric num_dot gives 0 decimals. round_d is applied only to shown
  // quantities and unit prices, and its + 0.0 turns -0 into 0.
  const int decimals = std::max(0, ToInt(num_dot));
  auto round_d = [&](double x) { return SafeRoundTo(-decimals, x) + 0.0; };
  // Only the text "1" turns on the one-voucher form that is passed to SetLineCells.
  const bool one = one_pz == "1";
  std::string unit;
  {
    TBaseTable t(book.BookFile.get());
    // The unit stays empty when the subject table doesn't open or the code isn't found, so every
    // line's unit cell is then blank.
    if (t.Open("Subject") && t.FindFirstValue("I_KMNO", kmno)) unit = t.FieldValue("I_UNIT");
  }
  std::string out =
      "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j_num\ti_j_pri\ti_j\ti_d_num\t"
      "i_d_pri\ti_d\ti_l_num\ti_l_pri\ti_l\ti_unit\r\n";
  // The price divides the balance by the rounded quantity, so a quantity that shows as zero leaves
  // the price cell empty instead of dividing by zero. For example, 0.004 at 2 decimals shows 0 and
  // gets no price.
  auto set_on_hand = [&](GridRow& row, double balance, double quantity) {
    const double q = round_d(quantity);
    row.Set(kL, AmountText(balance));
    row.Set(kLNum, AmountText(q));
    if (q != 0) row.Set(kLPri, AmountText(round_d(balance / q)));
  };
  // Unlike set_on_hand, the price here divides by the exact quantity and only skips it when that
  // quantity is exactly zero.
  auto set_side = [&](GridRow& row, size_t num, size_t pri, size_t amount, double a, double q) {
    row.Set(amount, AmountText(a));
    row.Set(num, AmountText(round_d(q)));
    if (q != 0) row.Set(pri, AmountText(round_d(a / q)));
  };
  const NumberRun periods = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(periods.first), to = static_cast<int>(periods.last);
  Run run = LoadRun(book, kmno, from, to);
  auto line_period = [](const MeasuredLine& m) { return m.line->period; };
  bool found = false;
  double range_in = 0, range_out = 0;
  // The first period always writes its opening row. After that, p jumps straight to the next
  // period that has lines, and the loop ends when none is left within `to`.
  for (int p = from; p <= to; ++p) {
    if (p != from) {  // the periods without lines write nothing: on to the next with lines
      const std::optional<int> q = NextLinePeriod(run.measured, run.next, p - 1, line_period);
      if (!q || *q > to) break;
      p = *q;
    }
    double balance = 0, quantity = 0, year_debit = 0, year_credit = 0, debit = 0, credit = 0,
           in = 0, out_q = 0;
    // Bg rows of the code and all its sub-codes are added together. Credit-side rows are negated,
    // so balance and quantity come out as debit minus credit. jall and dall give the year's
    // movements before the period.
    for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
      if (!HasCodePrefix(r.kmno, kmno)) continue;
      const double sign = r.jd == WordDebit() ? 1 : -1;
      balance += sign * ToFloat(r.l);
      quantity += sign * ToFloat(r.num);
      year_debit += ToFloat(r.jall);
      year_credit += ToFloat(r.dall);
    }
    // The opening row is written only for the first period of the run.
    if (p == from) {
      GridRow row(kCount);
      row.Set(kMem, CaptionOpening());
      row.Set(kJ, AmountText(year_debit));
      row.Set(kD, AmountText(year_credit));
      set_on_hand(row, balance, quantity);
      row.AppendTo(out);
    }
    while (run.next < run.measured.size() && run.measured[run.next].line->period < p) ++run.next;
    const bool has_rows =
        run.next < run.measured.size() && run.measured[run.next].line->period == p;
    // Voucher dates are loaded only for a period that writes line rows.
    if (has_rows) LoadPzDates(book, p);
    for (; run.next < run.measured.size() && run.measured[run.next].line->period == p;
         ++run.next) {
      const MeasuredLine& m = run.measured[run.next];
      const double j = ToFloat(m.line->j), d = ToFloat(m.line->d);
      debit += j;
      credit += d;
      GridRow row(kCount);
      SetLineCells(book, row, *m.line, one);
      // A line with amounts on both sides counts its quantity in and out, so the running quantity
      // is unchanged. A line with neither amount moves no quantity.
      if (j != 0) {
        in += m.num;
        quantity += m.num;
        row.Set(kJNum, AmountText(m.num));
        if (m.num != 0) row.Set(kJPri, AmountText(round_d(j / m.num)));
      }
      if (d != 0) {
        out_q += m.num;
        quantity -= m.num;
        row.Set(kDNum, AmountText(m.num));
        if (m.num != 0) row.Set(kDPri, AmountText(round_d(d / m.num)));
      }
      // The running balance stays exact. Only its text and the prices derived from it are
      // formatted.
      balance += j - d;
      row.Set(kJ, AmountText(j));
      row.Set(kD, AmountText(d));
      set_on_hand(row, balance, quantity);
      row.Set(kUnit, unit);
      row.AppendTo(out);
      found = true;
    }
    // These sums carry across periods for the year row. The period row uses only this period's in
    // and out_q.
    range_in += in;
    range_out += out_q;
    // A period without line rows writes no totals, but its quantities (zero) were already added to
    // the range sums.
    if (!has_rows) continue;
    GridRow total(kCount);
    total.Set(kSysSum, "1");
    total.Set(kMem, CaptionPeriodTotal());
    set_side(total, kJNum, kJPri, kJ, debit, in);
    set_side(total, kDNum, kDPri, kD, credit, out_q);
    set_on_hand(total, balance, quantity);
    total.AppendTo(out);
    GridRow year(kCount);
    year.Set(kSysSum, "1");
    year.Set(kMem, CaptionYearTotal());
    // The year row adds the Bg year totals to this period's movements. For example, year_debit 100
    // and a period debit of 50 show 150, while its quantity is the in-sum of every period run so
    // far.
    set_side(year, kJNum, kJPri, kJ, debit + year_debit, range_in);
    set_side(year, kDNum, kDPri, kD, credit + year_credit, range_out);
    set_on_hand(year, balance, quantity);
    year.AppendTo(out);
  }
  // found tells AppendLedgerEnd whether any line row was written.
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
  return out;
}

std::string Rep_MX_WB(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                      const std::string& period, const std::string& kmno,
                      const std::string& kmname, const std::string& acname,
                      const std::string& org, const std::string& range) {
  // The columns follow kMem in the header order, from i_j_wb to i_l. kJd is the balance-side cell.
  enum : size_t { kJWb = kMem + 1, kJX, kJ, kDWb, kDX, kD, kJd, kLWb, kL, kCount };
  const bool one = one_pz == "1";
  std::string out =
      "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j_wb\ti_j_x\ti_j\ti_d_wb\t"
      "i_d_x\ti_d\ti_jd\ti_l_wb\ti_l\r\n";
  // The balance on its side. A line row shows the running foreign amount with its own sign;
  // the period total turns it to the credit side with the balance.
  auto set_balance = [&](GridRow& row, double b, double f, bool total) {
    // A zero balance shows only the level word and leaves the amount cells empty. On a credit
    // balance the line row keeps the foreign amount's sign while the total negates it. For
    // example, b -300 and f -20 show 300 with -20 on a line row and 300 with 20 on the total.
    if (b > 0) {
      row.Set(kJd, WordDebit());
      row.Set(kL, AmountText(b));
      row.Set(kLWb, AmountText(f));
    } else if (b < 0) {
      row.Set(kJd, WordCredit());
      row.Set(kL, AmountText(-b));
      row.Set(kLWb, AmountText(total ? -f : f));
    } else {
      row.Set(kJd, WordLevel());
    }
  };
  const NumberRun periods = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(periods.first), to = static_cast<int>(periods.last);
  Run run = LoadRun(book, kmno, from, to);
  auto line_period = [](const MeasuredLine& m) { return m.line->period; };
  bool found = false;
  for (int p = from; p <= to; ++p) {
    if (p != from) {  // the periods without lines write nothing: on to the next with lines
      const std::optional<int> q = NextLinePeriod(run.measured, run.next, p - 1, line_period);
      if (!q || *q > to) break;
      p = *q;
    }
    // foreign runs like balance, debit minus credit. wb_debit and wb_credit hold this period's
    // foreign movements, and the year_wb sums also take the opening rows.
    double balance = 0, foreign = 0, year_debit = 0, year_credit = 0, debit = 0, credit = 0,
           wb_debit = 0, wb_credit = 0, year_wb_debit = 0, year_wb_credit = 0;
    for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
      if (!HasCodePrefix(r.kmno, kmno)) continue;
      const bool debit_row = r.jd == WordDebit();
      const double sign = debit_row ? 1 : -1;
      balance += sign * ToFloat(r.l);
      // Like the amount, each row's foreign balance is negated on the credit side.
      foreign += sign * ToFloat(r.wb);
      year_debit += ToFloat(r.jall);
      year_credit += ToFloat(r.dall);
      // The opening's foreign amount reached so far, on the row's side.
      (debit_row ? year_wb_debit : year_wb_credit) += debit_row ? foreign : -foreign;
    }
    if (p == from) {
      GridRow row(kCount);
      row.Set(kMem, CaptionOpening());
      row.Set(kJ, AmountText(year_debit));
      row.Set(kD, AmountText(year_credit));
      row.Set(kJWb, AmountText(year_wb_debit));
      row.Set(kDWb, AmountText(year_wb_credit));
      // The opening row shows the net foreign amount with its sign, not its magnitude.
      row.Set(kLWb, AmountText(foreign));
      row.Set(kL, AmountText(balance));
      row.AppendTo(out);
    }
    while (run.next < run.measured.size() && run.measured[run.next].line->period < p) ++run.next;
    const bool has_rows =
        run.next < run.measured.size() && run.measured[run.next].line->period == p;
    if (has_rows) LoadPzDates(book, p);
    for (; run.next < run.measured.size() && run.measured[run.next].line->period == p;
         ++run.next) {
      const MeasuredLine& m = run.measured[run.next];
      const double j = ToFloat(m.line->j), d = ToFloat(m.line->d);
      debit += j;
      credit += d;
      GridRow row(kCount);
      SetLineCells(book, row, *m.line, one);
      // Only a non-zero debit amount makes a debit line. Its foreign amount and rate go to the
      // debit cells.
      if (j != 0) {
        wb_debit += m.wb;
        year_wb_debit += m.wb;
        foreign += m.wb;
        row.Set(kJWb, AmountText(m.wb));
        row.Set(kJX, AmountText(m.x));
      } else {  // a credit line, also when neither side holds an amount
        wb_credit += m.wb;
        year_wb_credit += m.wb;
        foreign -= m.wb;
        row.Set(kDWb, AmountText(m.wb));
        row.Set(kDX, AmountText(m.x));
      }
      // The running balance and foreign amount pass through Round7 after every line, so the next
      // line adds to the rounded value.
      balance = Round7(balance + j - d);
      foreign = Round7(foreign);
      row.Set(kJ, AmountText(j));
      row.Set(kD, AmountText(d));
      set_balance(row, balance, foreign, /*total=*/false);
      row.AppendTo(out);
      found = true;
    }
    // As in Rep_MX_SL, periods with no lines write no period or year totals.
    if (!has_rows) continue;
    debit = Round7(debit);
    credit = Round7(credit);
    GridRow total(kCount);
    total.Set(kSysSum, "1");
    total.Set(kMem, CaptionPeriodTotal());
    total.Set(kJ, AmountText(debit));
    total.Set(kD, AmountText(credit));
    total.Set(kJWb, AmountText(Round7(wb_debit)));
    total.Set(kDWb, AmountText(Round7(wb_credit)));
    set_balance(total, Round7(balance), Round7(foreign), /*total=*/true);
    total.AppendTo(out);
    // The year row carries only movements and no balance cells.
    GridRow year(kCount);
    year.Set(kSysSum, "1");
    year.Set(kMem, CaptionYearTotal());
    year.Set(kJ, AmountText(Round7(debit + year_debit)));
    year.Set(kD, AmountText(Round7(credit + year_credit)));
    year.Set(kJWb, AmountText(Round7(year_wb_debit)));
    year.Set(kDWb, AmountText(Round7(year_wb_credit)));
    year.AppendTo(out);
  }
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
  return out;
}

}  // namespace qirn
