// The balance table reads the opening rows of the first period once and the voucher lines of
// the run once; every account's figures are prefix runs of those two.
#include "ledgers/balance_table.h"

#include <algorithm>
#include <array>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/code_sums.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

enum Column {
  kNo, kSysSum, kName, kBgJ, kBgD, kThJ, kThD, kEdJ, kEdD, kYeBgJ, kYeBgD, kYeEdJ, kYeEdD,
  kColumns
};
constexpr const char* kHeader =
    "F=i_no\tsys_sum\ti_name\ti_bg_j\ti_bg_d\ti_th_j\ti_th_d\ti_ed_j\ti_ed_d\ti_ye_bg_j\t"
    "i_ye_bg_d\ti_ye_ed_j\ti_ye_ed_d\r\n";

}  // namespace

// Reads the opening rows of the first period once through LoadSubjectBalances and the voucher
// lines of bgperiod..period once through CodeSums. Each listed account then sums the run of lines
// whose code begins with its own, so a parent's row already holds its children's figures.
std::string Rep_Km_Left(TBaseData& book, const std::string& bgperiod, const std::string& period,
                        const std::string& mx, const std::string& acname,
                        const std::string& kmlen, const std::string& org,
                        const std::string& range) {
  // kmlen is used twice: it is passed to SubjectNameMap, and it picks the rows whose code length
  // is exactly this number as the rows that feed the totals.
  const int first = ToInt(bgperiod), last = ToInt(period), grade = ToInt(kmlen);
  TextList subjects;
  book.SubjectNameMap(grade, subjects, false, mx == "1");
  // Each subject line is name=value with the code as name, so rows come out in code order;
  // stable_sort keeps the list order of lines with equal codes.
  std::stable_sort(subjects.begin(), subjects.end(), [](const std::string& a, const std::string& b) {
    return LineName(a) < LineName(b);
  });
  // Only the first period's opening rows are loaded; the movements of the later periods in the run
  // come from the voucher lines in CodeSums.
  LoadSubjectBalances(book, first, book.BalanceList);
  const CodeSums lines(book, first, last);

  // Totals, by column: only first-grade accounts add to them, so parents and children are
  // never counted twice.
  std::array<double, kColumns> total{};
  std::string out = kHeader;
  for (const std::string& subject : subjects) {
    const std::string code(LineName(subject));
    const PrefixBalances b = SumBalancesOfPrefix(code, book.BalanceList);
    const CodeSum m = lines.OfPrefix(code);
    // An account with no opening, no year sums and no movement in the run gets no row and adds
    // nothing to the totals.
    if (b.debit_side == 0 && b.credit_side == 0 && b.year_debit == 0 && b.year_credit == 0 &&
        m.debit == 0 && m.credit == 0) {
      continue;
    }
    // Example: opening debit 100, credit 0, run debits 30, credits 50 gives closing 80, which goes
    // to kEdJ; a closing of -20 would go to kEdD as 20, and a zero closing lands in kEdD as 0.
    const double closing = b.debit_side + m.debit - b.credit_side - m.credit;
    const double year_debit = b.year_debit + m.debit, year_credit = b.year_credit + m.credit;
    // The year opening is worked back from the closing. Example: closing 80, year debit
    // 100+30=130, year credit 100+50=150 gives 80-130+150=100 on the debit side.
    const double year_opening = closing - year_debit + year_credit;
    std::array<double, kColumns> v{};
    v[kBgJ] = b.debit_side;
    v[kBgD] = b.credit_side;
    v[kThJ] = m.debit;
    v[kThD] = m.credit;
    (closing > 0 ? v[kEdJ] : v[kEdD]) = closing > 0 ? closing : -closing;
    (year_opening > 0 ? v[kYeBgJ] : v[kYeBgD]) = year_opening > 0 ? year_opening : -year_opening;
    v[kYeEdJ] = year_debit;
    v[kYeEdD] = year_credit;

    GridRow row(kColumns);
    row.Set(kNo, code);
    row.Set(kName, std::string(LineValue(subject)));
    // Only the chosen side of the closing and of the year opening is written; the other cell keeps
    // GridRow's default text.
    for (int c : {kBgJ, kBgD, kThJ, kThD}) row.Set(c, AmountText(Round2(v[c])));
    row.Set(closing > 0 ? kEdJ : kEdD, AmountText(Round2(v[closing > 0 ? kEdJ : kEdD])));
    const int ye = year_opening > 0 ? kYeBgJ : kYeBgD;
    row.Set(ye, AmountText(Round2(v[ye])));
    row.Set(kYeEdJ, AmountText(Round2(year_debit)));
    row.Set(kYeEdD, AmountText(Round2(year_credit)));
    row.AppendTo(out);
    // Every column from kBgJ on is added, including the zero side of the closing and year opening.
    if (static_cast<int>(code.size()) == grade) {
      for (int c = kBgJ; c < kColumns; ++c) total[c] += v[c];
    }
  }

  GridRow row(kColumns);
  row.Set(kSysSum, "1");
  static const std::string kTotal = G("FsB=1;al=1==合    计");
  row.Set(kName, kTotal);
  for (int c = kBgJ; c < kColumns; ++c) {
    // Totals are rounded before they are printed and compared, so the balance check compares
    // two-decimal values.
    total[c] = Round2(total[c]);
    row.Set(c, AmountText(total[c]));
  }
  row.AppendTo(out);
  // The debit-credit check passes only when all five column pairs are equal.
  const bool balanced = total[kBgJ] == total[kBgD] && total[kThJ] == total[kThD] &&
                        total[kEdJ] == total[kEdD] && total[kYeBgJ] == total[kYeBgD] &&
                        total[kYeEdJ] == total[kYeEdD];
  static const std::string kBalanced = G("Head3=借贷平衡\r\n");
  static const std::string kUnbalanced = G("Head3=借贷不平衡\r\n");
  out += balanced ? kBalanced : kUnbalanced;
  out += "Head0=" + acname + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\n";
  return out;
}

// The result is the opening row of the period for every code beginning with kmno (credit rows
// negative), plus debit minus credit of that period's voucher lines under the same prefix. If Pz
// cannot be opened, the opening alone is returned.
std::string Km_Left(TBaseData& book, const std::string& period, const std::string& kmno) {
  static const std::string kCredit = G("贷");
  const int p = ToInt(period);
  double balance = 0;
  for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
    // An empty kmno matches every row.
    if (r.kmno.compare(0, kmno.size(), kmno) != 0) continue;
    balance += r.jd == kCredit ? -ToFloat(r.l) : ToFloat(r.l);
  }
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pz")) {
    // AppendFieldsByIndex writes these fields tab-separated in this order, so field 0 is the
    // period, 1 the debit and 2 the credit read below.
    const std::array<int, 3> at = {t.FieldIndex("I_PERIOD"), t.FieldIndex("I_J"),
                                   t.FieldIndex("I_D")};
    std::string row;
    uint32_t starts[3];
    // The prefix lookup gives records of every period, so each is filtered to p; a record the
    // table cannot reach is skipped.
    for (int32_t rec : LinesOfCodePrefix(t, kmno)) {
      if (!t.GoToRecord(rec)) continue;
      row.clear();
      t.AppendFieldsByIndex(at, '\t', row, starts);
      if (ToInt(TabField(row, 0)) != p) continue;
      balance += TabFieldAsFloat(row, 1) - TabFieldAsFloat(row, 2);
    }
  }
  return FloatText(Round2(balance));
}

}  // namespace qirn
