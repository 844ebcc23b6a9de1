// Both ledgers follow the period loop of the detail ledger: each period opens from its own
// opening rows; a line falls into the first column whose code begins its account code.
#include "ledgers/multi_column_ledgers.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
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

// One analysis column. code is matched as a prefix of account codes and caption becomes its Item
// heading. debit is false only for the two-sided ledger's credit columns.
struct AnalysisColumn {
  std::string code, caption;
  bool debit = true;  // the two-sided ledger's side
};

// The first column whose code begins the account code; an empty code takes any. -1: none.
int ColumnOf(const std::vector<AnalysisColumn>& columns, std::string_view code) {
  // Order settles overlaps: with codes "10" then "1001", account 100102 falls into "10" because it
  // comes first.
  for (size_t k = 0; k < columns.size(); ++k) {
    if (HasCodePrefix(code, columns[k].code)) return static_cast<int>(k);
  }
  return -1;
}

// Trailing empty lines are dropped. If nothing is left, one line from G is used, so the list is
// never empty.
TextList DefinitionLines(const std::string& txt) {
  TextList lines = SplitLines(txt);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) lines.push_back(G("空"));
  return lines;
}

// This report text is returned in place of a ledger when the definition has more lines than
// kMaxLedgerColumns.
std::string TooManyColumns() {
  return G("R=多栏账的分析栏不能超过") + std::to_string(kMaxLedgerColumns) + G("栏");
}

// The text of an amount, with a negative zero written as zero.
std::string ColumnName(size_t k) { return "i_" + std::to_string(k); }

// The positions from..to, inclusive and comma-separated: (7, 9) gives "7,8,9", and from greater
// than to gives "".
std::string JoinPositions(size_t from, size_t to) {
  std::string out;
  for (size_t p = from; p <= to; ++p) {
    if (!out.empty()) out += ',';
    out += std::to_string(p);
  }
  return out;
}

// The lines of the run by period (each period's in table order) and the voucher heads.
struct RunLines {
  LedgerLines all;
  // next is the index of the first line not yet written. The period loop only moves it forward.
  size_t next = 0;
};

// LinesOfPrefix yields lines in table order, which need not follow period order. The stable sort
// groups them by period while keeping table order inside each period, as the forward-only period
// loop needs.
RunLines LoadRun(TBaseData& book, const std::string& kmno, int from, int to) {
  RunLines run;
  if (from > to) return run;
  run.all = LinesOfPrefix(book, kmno, from, to);
  std::stable_sort(run.all.lines.begin(), run.all.lines.end(),
                   [](const LedgerLine& a, const LedgerLine& b) { return a.period < b.period; });
  return run;
}

// The debit cell follows the common cells of a line row.
constexpr size_t kJ = kMem + 1;

// The filter line lists i_j, i_d and every analysis column as the fields to sum.
std::string FilterSum(size_t columns) {
  std::string out = G("Filter_SUM=i_mem=al=1;FsB=1==合  计") + "\ti_j\ti_d";
  for (size_t k = 0; k < columns; ++k) out += "\t" + ColumnName(k);
  return out + "\r\n";
}

}  // namespace

// Builds the whole ledger as one text: the Item lines, the filter line, the F header, rows period
// by period, then the title and the ledger end.
std::string Rep_MX_DL(TBaseData& book, const std::string& one_pz, const std::string& bl_left,
                      const std::string& bgperiod, const std::string& period,
                      const std::string& kmno, const std::string& kmname,
                      const std::string& acname, const std::string& org, const std::string& range,
                      const std::string& txt) {
  std::vector<AnalysisColumn> columns;
  for (const std::string& line : DefinitionLines(txt)) {
    // The check comes before the push, so exactly kMaxLedgerColumns lines are accepted and one
    // more returns the error text instead of a ledger.
    if (columns.size() == kMaxLedgerColumns) return TooManyColumns();
    columns.push_back({StrBefore("\t", line), StrAfter("\t", line), true});
  }
  const size_t n = columns.size();
  const bool one = one_pz == "1", own_amount = bl_left == "1";
  bool credit_side = false;
  {
    TBaseTable t(book.BookFile.get());
    // The account's side comes from its Subject row. When no row is found, the debit side is
    // assumed.
    if (t.Open("Subject") && t.FindFirstValue("I_KMNO", kmno)) {
      credit_side = t.FieldValue("I_JD") == WordCredit();
    }
  }
  // On the credit side the column sums are kept negated and shown through sign, so credit amounts
  // appear positive.
  const double sign = credit_side ? -1 : 1;
  // The cells for n columns are i_j, i_d, i_jd, the n columns, then i_l, matching the F line
  // below. Example n = 2: the columns sit at kJ + 3 and kJ + 4, i_l at kJ + 5, and kCount is kJ +
  // 6.
  const size_t kD = kJ + 1, kJd = kJ + 2, kFirst = kJ + 3, kL = kFirst + n, kCount = kL + 1;

  std::string out;
  for (size_t k = 0; k < n; ++k) out += "Item=" + columns[k].caption + "=" + ColumnName(k) + "\r\n";
  out += FilterSum(n);
  out += "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_d\ti_jd";
  for (size_t k = 0; k < n; ++k) out += "\t" + ColumnName(k);
  out += "\ti_l\r\n";

  const NumberRun periods = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(periods.first), to = static_cast<int>(periods.last);
  RunLines run = LoadRun(book, kmno, from, to);
  auto line_period = [](const LedgerLine& l) { return l.period; };
  bool found = false;
  // The first period is always visited for its opening row. Later periods jump through
  // NextLinePeriod, and the loop ends when it answers none or a period past to.
  for (int p = from; p <= to; ++p) {
    if (p != from) {  // the periods without lines write nothing: on to the next with lines
      const std::optional<int> q = NextLinePeriod(run.all.lines, run.next, p - 1, line_period);
      if (!q || *q > to) break;
      p = *q;
    }
    std::vector<double> opening(n, 0), sums(n, 0);
    double balance = 0, year_debit = 0, year_credit = 0, debit = 0, credit = 0;
    // Only Bg rows under the account's prefix count, and the balance is signed debit-positive by
    // I_JD. A row in a column adds its year debit when it is a debit row, or minus its year credit
    // otherwise.
    for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
      if (!HasCodePrefix(r.kmno, kmno)) continue;
      const bool debit_row = r.jd == WordDebit();
      balance += debit_row ? ToFloat(r.l) : -ToFloat(r.l);
      year_debit += ToFloat(r.jall);
      year_credit += ToFloat(r.dall);
      const int k = ColumnOf(columns, r.kmno);
      if (k >= 0) opening[k] += debit_row ? ToFloat(r.jall) : -ToFloat(r.dall);
    }
    // The opening row is written once, for the first period only.
    if (p == from) {
      GridRow row(kCount);
      row.Set(kMem, CaptionOpening());
      row.Set(kJ, AmountText(year_debit));
      row.Set(kD, AmountText(year_credit));
      SetBalance(row, kL, kJd, balance, true);
      for (size_t k = 0; k < n; ++k) row.Set(kFirst + k, AmountText(sign * opening[k]));
      row.AppendTo(out);
    }
    while (run.next < run.all.lines.size() && run.all.lines[run.next].period < p) ++run.next;
    // A period that has no lines here writes no total rows.
    if (run.next >= run.all.lines.size() || run.all.lines[run.next].period != p) continue;
    // Voucher dates are loaded once per period, before the cells of its lines are set.
    LoadPzDates(book, p);
    for (; run.next < run.all.lines.size() && run.all.lines[run.next].period == p; ++run.next) {
      const LedgerLine& line = run.all.lines[run.next];
      const double j = ToFloat(line.j), d = ToFloat(line.d);
      debit += j;
      credit += d;
      GridRow row(kCount);
      SetLineCells(book, row, line, one);
      row.Set(kJ, AmountText(j));
      row.Set(kD, AmountText(d));
      const int k = ColumnOf(columns, line.kmno);
      // A line outside every column still counts in the debit, credit and balance cells.
      if (k >= 0) {
        double cell;
        // With own_amount only the account's own side is shown, otherwise the net. Example on the
        // credit side without own_amount: j = 10 and d = 30 give a cell of 20 and add -20 to sums,
        // which sign turns back into 20 in the totals.
        if (!credit_side) {
          cell = own_amount ? j : j - d;
          sums[k] += cell;
        } else {
          cell = own_amount ? d : d - j;
          sums[k] += own_amount ? -d : j - d;
        }
        row.Set(kFirst + k, AmountText(cell));
      }
      // The balance stays debit-positive whatever the account's side. SetBalance writes it into
      // the kL and kJd cells.
      balance += j - d;
      SetBalance(row, kL, kJd, balance, true);
      row.AppendTo(out);
      found = true;
    }
    // The period's debit and credit are rounded to two places before the total row and before
    // being added to the year figures.
    debit = Round2(debit);
    credit = Round2(credit);
    GridRow total(kCount);
    total.Set(kSysSum, "1");
    total.Set(kMem, CaptionPeriodTotal());
    total.Set(kJ, AmountText(debit));
    total.Set(kD, AmountText(credit));
    for (size_t k = 0; k < n; ++k) total.Set(kFirst + k, AmountText(sign * sums[k]));
    SetBalance(total, kL, kJd, balance, true);
    total.AppendTo(out);
    GridRow year(kCount);
    year.Set(kSysSum, "1");
    year.Set(kMem, CaptionYearTotal());
    year.Set(kJ, AmountText(Round2(debit + year_debit)));
    year.Set(kD, AmountText(Round2(credit + year_credit)));
    // Each year column adds the opening amount to the period's sum before sign is applied.
    for (size_t k = 0; k < n; ++k) year.Set(kFirst + k, AmountText(sign * (opening[k] + sums[k])));
    year.AppendTo(out);
  }
  // The title spans cell positions 7 through 6 + n. With n = 3 that is "7,8,9".
  out += "Head_Title=" + (credit_side ? WordCredit() : WordDebit()) + G("方金额分析=") +
         JoinPositions(7, 6 + n) + "\r\n";
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
  return out;
}

// The two-sided ledger: analysis columns are split between a debit group after i_j and a credit
// group after i_d, each with its own total cell.
std::string Rep_MX_DL_YJSJ(TBaseData& book, const std::string& one_pz,
                           const std::string& bgperiod, const std::string& period,
                           const std::string& kmno, const std::string& kmname,
                           const std::string& acname, const std::string& org,
                           const std::string& range, const std::string& txt) {
  // Each definition line is trimmed and lines under two characters are skipped. A leading '1'
  // makes a debit column and any other first character a credit one. The rest splits at its tab
  // into code and caption.
  std::vector<AnalysisColumn> debits, credits;
  for (const std::string& raw : DefinitionLines(txt)) {
    const std::string line = Trim(raw);
    if (line.size() < 2) continue;
    // The limit counts both sides together.
    if (debits.size() + credits.size() == kMaxLedgerColumns) return TooManyColumns();
    const std::string rest = line.substr(1);
    (line[0] == '1' ? debits : credits)
        .push_back({StrBefore("\t", rest), StrAfter("\t", rest), line[0] == '1'});
  }
  const size_t nd = debits.size(), nc = credits.size(), n = nd + nc;
  // Debit columns come first, so ColumnOf prefers a matching debit column over any credit column,
  // and an index below nd is a debit column.
  std::vector<AnalysisColumn> columns = debits;
  columns.insert(columns.end(), credits.begin(), credits.end());
  const bool one = one_pz == "1";
  // Cells: the fixed ones, i_j, the debit columns, [i_d, the credit columns], i_jd, i_l.
  const size_t kFirstDebit = kJ + 1, kD = kFirstDebit + nd,
               kFirstCredit = nc > 0 ? kD + 1 : kD, kJd = kFirstCredit + nc, kL = kJd + 1,
               kCount = kL + 1;
  // cell_of maps a column index to its cell. Example nd = 2, nc = 1: debit cells at kJ + 1 and kJ
  // + 2, i_d at kJ + 3, the credit cell at kJ + 4, i_jd at kJ + 5, i_l at kJ + 6. With nc = 0, kD
  // equals kJd, so writing i_d would overwrite i_jd.
  auto cell_of = [&](size_t k) { return k < nd ? kFirstDebit + k : kFirstCredit + (k - nd); };

  // The i_d heading is placed before the first credit column (k == nd), so with no credit columns
  // it never appears.
  std::string out = G("Item=合计=i_j") + "\r\n";
  for (size_t k = 0; k < n; ++k) {
    if (k == nd) out += G("Item=合计=i_d") + "\r\n";
    out += "Item=" + columns[k].caption + "=" + ColumnName(k) + "\r\n";
  }
  out += G("Item=借贷=i_jd") + "\r\n" + G("Item=金额=i_l") + "\r\n";
  out += FilterSum(n);
  out += "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j";
  for (size_t k = 0; k < nd; ++k) out += "\t" + ColumnName(k);
  if (nc > 0) out += "\ti_d";
  for (size_t k = nd; k < n; ++k) out += "\t" + ColumnName(k);
  out += "\ti_jd\ti_l\r\n";

  const NumberRun periods = BookPeriodRun(book, bgperiod, period);
  const int from = static_cast<int>(periods.first), to = static_cast<int>(periods.last);
  RunLines run = LoadRun(book, kmno, from, to);
  auto line_period = [](const LedgerLine& l) { return l.period; };
  bool found = false;
  auto set_d = [&](GridRow& row, const std::string& value) {
    if (nc > 0) row.Set(kD, value);  // a grid without credit columns has no i_d
  };
  for (int p = from; p <= to; ++p) {
    if (p != from) {  // the periods without lines write nothing: on to the next with lines
      const std::optional<int> q = NextLinePeriod(run.all.lines, run.next, p - 1, line_period);
      if (!q || *q > to) break;
      p = *q;
    }
    std::vector<double> opening(n, 0), sums(n, 0);
    double balance = 0, debit_total = 0, credit_total = 0, debit = 0, credit = 0;
    // The opening figures use the signed balance. Debit columns take it as it is and credit
    // columns take its negation, so a credit balance opens as a positive credit amount. Rows in no
    // column move only the balance.
    for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
      if (!HasCodePrefix(r.kmno, kmno)) continue;
      const double signed_l = r.jd == WordDebit() ? ToFloat(r.l) : -ToFloat(r.l);
      balance += signed_l;
      const int k = ColumnOf(columns, r.kmno);
      if (k < 0) continue;
      if (static_cast<size_t>(k) < nd) {
        debit_total += signed_l;
        opening[k] += signed_l;
      } else {
        credit_total -= signed_l;
        opening[k] -= signed_l;
      }
    }
    if (p == from) {
      GridRow row(kCount);
      row.Set(kMem, CaptionOpening());
      row.Set(kJ, AmountText(debit_total));
      set_d(row, AmountText(credit_total));
      for (size_t k = 0; k < n; ++k) row.Set(cell_of(k), AmountText(opening[k]));
      SetBalance(row, kL, kJd, balance, true);
      row.AppendTo(out);
    }
    while (run.next < run.all.lines.size() && run.all.lines[run.next].period < p) ++run.next;
    if (run.next >= run.all.lines.size() || run.all.lines[run.next].period != p) continue;
    LoadPzDates(book, p);
    for (; run.next < run.all.lines.size() && run.all.lines[run.next].period == p; ++run.next) {
      const LedgerLine& line = run.all.lines[run.next];
      const double j = ToFloat(line.j), d = ToFloat(line.d);
      double line_debit = 0, line_credit = 0;
      GridRow row(kCount);
      SetLineCells(book, row, line, one);
      const int k = ColumnOf(columns, line.kmno);
      // A line's i_j and i_d show only its column amount. A line in a debit column shows j - d in
      // i_j, one in a credit column shows d - j in i_d, and a line in no column shows zeros while
      // still moving the balance.
      if (k >= 0) {
        sums[k] += j - d;
        if (static_cast<size_t>(k) < nd) {
          line_debit = j - d;
          debit += line_debit;
          row.Set(cell_of(k), AmountText(line_debit));
        } else {
          line_credit = d - j;
          credit += line_credit;
          row.Set(cell_of(k), AmountText(line_credit));
        }
      }
      // Here the balance is rounded after every line.
      balance = Round2(balance + j - d);
      row.Set(kJ, AmountText(line_debit));
      set_d(row, AmountText(line_credit));
      SetBalance(row, kL, kJd, balance, true);
      row.AppendTo(out);
      found = true;
    }
    GridRow total(kCount);
    total.Set(kSysSum, "1");
    total.Set(kMem, CaptionPeriodTotal());
    total.Set(kJ, AmountText(Round2(debit)));
    set_d(total, AmountText(Round2(credit)));
    // sums hold j - d for every column, so credit columns are negated for display. The year row
    // does the same against the already negated opening.
    for (size_t k = 0; k < n; ++k) total.Set(cell_of(k), AmountText(k < nd ? sums[k] : -sums[k]));
    total.AppendTo(out);
    GridRow year(kCount);
    year.Set(kSysSum, "1");
    year.Set(kMem, CaptionYearTotal());
    year.Set(kJ, AmountText(Round2(debit + debit_total)));
    set_d(year, AmountText(Round2(credit + credit_total)));
    for (size_t k = 0; k < n; ++k) {
      year.Set(cell_of(k), AmountText(k < nd ? opening[k] + sums[k] : opening[k] - sums[k]));
    }
    year.AppendTo(out);
  }
  // Example nd = 2, nc = 1: the debit span is "3,4,5", the credit span "6,7" and the balance span
  // "8,9". With no columns no title line is written.
  if (n > 0) {
    out += G("Head_Title=借  方=") + JoinPositions(3, 3 + nd) + G(";贷  方=") +
           JoinPositions(4 + nd, 4 + nd + nc) + G(";余  额=") + JoinPositions(5 + nd + nc, 6 + nd + nc) +
           "\r\n";
  }
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
  return out;
}

}  // namespace qirn
