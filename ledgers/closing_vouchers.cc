// Closing vouchers written straight into the voucher tables (cost and profit-and-loss) and
// through the voucher save (year profit).
#include "ledgers/closing_vouchers.h"

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "ledgers/profit.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

const std::string& Word(const char* utf8) = delete;

// Memo texts for the closing vouchers. Mode picks the cost or profit-and-loss memo; the
// year-profit memo is used by CloseYearProfit.
std::string CostMemo() { return G("结转成本"); }
std::string ProfitMemo() { return G("结转损益"); }
std::string YearProfitMemo() { return G("结转本年利润"); }

// Splits the report's rows after its header into the debit-side and the other lines.
void SplitBySide(const std::string& report, TextList& debit, TextList& credit) {
  const TextList lines = SplitLines(report);
  const std::string debit_word = G("借");
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    (TabField(StrAfter("=", lines[i]), 2) == debit_word ? debit : credit).push_back(lines[i]);
  }
}

std::string CloseBothSides(TBaseData& book, const std::string& report, const std::string& op,
                           const std::string& target, const std::string& mode,
                           const std::string& period, const std::string& supervisor,
                           const std::string& cashier, const std::string& date) {
  // A report that is only a header makes no voucher and returns "". Otherwise one voucher is made
  // per side and the reply is "a,b"; either part is "" when its side has no rows.
  if (SplitLines(report).size() <= 1) return "";
  TextList debit, credit;
  SplitBySide(report, debit, credit);
  const std::string a =
      MakeClosingVoucher(book, debit, op, target, mode, period, supervisor, cashier, date);
  const std::string b =
      MakeClosingVoucher(book, credit, op, target, mode, period, supervisor, cashier, date);
  return a + "," + b;
}

// The journal para joins fields with tabs, and replay splits them back on tabs, so a field holding
// a tab or line break is refused.
bool ParaSafe(const std::string& text) {
  return text.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

std::string TodayDateText() { return FormatDateByCode(0, Today()); }

std::string Profit_PassTo(TBaseData& book, const std::string& op, const std::string& target,
                          const std::string& rule, const std::string& period,
                          const std::string& supervisor, const std::string& cashier,
                          const std::string& date) {
  // The date is fixed before journaling, so a replay writes the recorded date rather than the day
  // of the replay.
  const std::string when = Trim(date).empty() ? TodayDateText() : date;
  for (const std::string* f : {&op, &target, &rule, &period, &supervisor, &cashier, &when}) {
    if (!ParaSafe(*f)) return "";
  }
  const std::string para = op + "\t" + target + "\t" + rule + "\t" + period + "\t" + supervisor +
                           "\t" + cashier + "\t" + when;
  return book.Journaled("Profit_PassTo", para, "", "", [&] {
    return DoProfit_PassTo(book, op, target, rule, period, supervisor, cashier, when);
  });
}

std::string DoProfit_PassTo(TBaseData& book, const std::string& op, const std::string& target,
                            const std::string& rule, const std::string& period,
                            const std::string& supervisor, const std::string& cashier,
                            const std::string& date) {
  // The report is computed from the book when the worker runs. Replay computes it again rather
  // than reading stored rows.
  return CloseBothSides(book, Rep_Profit(book, rule, period), op, target, rule, period,
                        supervisor, cashier, date);
}

std::string MakeClosingVouchers(TBaseData& book, const std::string& op, const std::string& target,
                                const std::string& mode, const std::string& period,
                                const std::string& supervisor, const std::string& cashier,
                                const std::string& date, const TextList& balances,
                                const TextList& subjects) {
  return CloseBothSides(book, Rep_ProfitB(mode, subjects, balances), op, target, mode, period,
                        supervisor, cashier, date);
}

std::string MakeClosingVoucher(TBaseData& book, const TextList& report_lines,
                               const std::string& op, const std::string& target,
                               const std::string& mode, const std::string& period,
                               const std::string& supervisor, const std::string& cashier,
                               const std::string& date) {
  if (report_lines.empty()) return "";
  // The period is normalized, so "03" becomes "3". The voucher takes the number one above the
  // highest type "0" voucher in that period.
  const std::string p = IntText(ToInt(Trim(period)));
  const std::string number = IntText(book.MaxPZHNumber("0", p) + 1);
  const int m = ToInt(Trim(mode));
  // Modes 2 and 3 get the cost memo and any other mode gets the profit-and-loss memo. Only the
  // first line carries it.
  const std::string memo = (m == 2 || m == 3) ? CostMemo() : ProfitMemo();
  const std::string debit_word = G("借");
  TBaseTable pz(book.BookFile.get());
  if (!pz.Open("Pz")) return "";
  double total = 0;
  int i = 0;
  for (const std::string& line : report_lines) {
    const std::string row = StrAfter("=", line);
    const std::string code = TabField(row, 0);
    const double amount = ToFloat(TabField(row, 3));
    const std::string text = FloatText(amount);
    // Report rows get line numbers -100, -101 and so on, and the balancing line gets i, the count
    // of report rows.
    std::vector<std::string> values = {"I_PERIOD=" + p, "I_TYPE=0", "I_PZH=" + number,
                                       "I_SNO=" + IntText(-100 - i), "I_KMNO=" + code};
    if (i == 0) values.push_back("I_MEM=" + memo);
    // Each row is written on the opposite side to close it. total tracks debit-side rows minus the
    // others, so a 500 debit row and a 200 credit row give 300.
    if (TabField(row, 2) == debit_word) {
      values.push_back("I_D=" + text);
      total = Round2(total + amount);
      book.ClosingLines.push_back(code + "\t\t" + text);
    } else {
      values.push_back("I_J=" + text);
      total = Round2(total - amount);
      book.ClosingLines.push_back(code + "\t" + text + "\t");
    }
    pz.AppendValues(values);
    ++i;
  }
  std::vector<std::string> balance = {"I_PERIOD=" + p, "I_TYPE=0", "I_PZH=" + number,
                                      "I_SNO=" + IntText(i), "I_KMNO=" + target};
  // The target line balances the voucher: a total of 300 is written as a 300 debit, and -120 as a
  // 120 credit. Each line also goes to ClosingLines as code, debit and credit, tab-separated.
  if (total >= 0) {
    balance.push_back("I_J=" + FloatText(total));
    book.ClosingLines.push_back(target + "\t" + FloatText(total) + "\t");
  } else {
    balance.push_back("I_D=" + FloatText(-total));
    book.ClosingLines.push_back(target + "\t\t" + FloatText(-total));
  }
  pz.AppendValues(balance);
  TBaseTable pzh(book.BookFile.get());
  if (pzh.Open("Pzh")) {
    // The voucher header gets today's date when the given date is blank, matching the lines
    // already appended under the same number.
    pzh.AppendValues({"I_PERIOD=" + p, "I_TYPE=0", "I_PZH=" + number,
                      "I_DATE=" + (Trim(date).empty() ? TodayDateText() : date), "I_MAKE=" + op,
                      "I_OUT=" + cashier, "I_MANAGE=" + supervisor});
  }
  // Vouchers changed: the ledgers must not show a cached date list without these.
  book.ClearDateCache();
  return number;
}

std::string CloseYearProfit(TBaseData& book, const std::string& op, const std::string& period,
                            const std::string& profit_subject, const std::string& profit_side,
                            const std::string& distribution_subject, const std::string& date,
                            const TextList& balances) {
  // A blank distribution subject, or a zero balance on the profit subject, makes no voucher and
  // returns "".
  if (Trim(distribution_subject).empty()) return "";
  const DebitCredit s = SumOfCode(balances, profit_subject);
  const double x = Round2(s.debit - s.credit);
  if (x == 0) return "";
  // b flips the sign when the profit side is the credit word. A profit subject with 800 on the
  // credit side gives x = -800 and b = 800, so the profit subject is debited 800 and the
  // distribution subject credited 800.
  const double b = Trim(profit_side) == G("贷") ? -x : x;
  const std::string when = Trim(date).empty() ? TodayDateText() : date;
  // The voucher goes through DoSavePZ as text: the Mode line, MV header values with an automatic
  // number, DF column names, and one DV row per line.
  std::string text = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_Date=" + when +
                     "\r\nMV=i_make=" + op + "\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  const std::string memo = YearProfitMemo();
  if (b > 0) {
    text += "DV=" + memo + "\t" + profit_subject + "\t" + FloatText(b) + "\r\n";
    text += "DV=\t" + distribution_subject + "\t\t" + FloatText(b) + "\r\n";
  } else {
    text += "DV=" + memo + "\t" + profit_subject + "\t\t" + FloatText(-b) + "\r\n";
    text += "DV=\t" + distribution_subject + "\t" + FloatText(-b) + "\r\n";
  }
  // A reply of "OK=<number>" gives the number; any other reply gives "".
  const std::string reply = Trim(book.DoSavePZ("0", IntText(ToInt(Trim(period))), text));
  if (!IsSameText(StrBefore("=", reply), "OK")) return "";
  return StrAfter("=", reply);
}

void RegisterClosingReplayHandlers() {
  RegisterReplayHandler("Profit_PassTo", [](TBaseData& b, const JournalRecord& r) {
    std::vector<std::string> f = SplitJournalPara(r.para, '\t');
    // The para is padded with empty strings to the seven fields Profit_PassTo joined, so a short
    // record cannot index past the vector.
    f.resize(7);
    return DoProfit_PassTo(b, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  });
}

}  // namespace qirn
