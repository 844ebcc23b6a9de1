// The profit report: profit-and-loss subjects with a balance in one period.
#include "ledgers/profit.h"

#include <algorithm>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "ledgers/period_rows.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

const std::string& CreditWord() {
  // Function-local statics build each word once, on first use.
  static const std::string w = G("贷");
  return w;
}
const std::string& DebitWord() {
  static const std::string w = G("借");
  return w;
}

// The header names the four TAB-separated cells that each "V=" row fills.
constexpr char kProfitHeader[] = "F=i_kmno\ti_km\ti_jd\ti_l\r\n";

// One grid row when the subject's sums differ; balance on the subject's own side.
void AddRow(std::string& out, const std::string& code, const std::string& name,
            const std::string& side, const TextList& lines) {
  const DebitCredit s = SumOfCode(lines, code);
  const double d = Round2(s.debit), c = Round2(s.credit);
  // The sums are rounded before this test, so a subject whose debit and credit differ by less than
  // a cent gets no row.
  if (d == c) return;
  // For example, with debit 300 and credit 120, a credit-side subject shows -180.
  const double balance = Round2(side == DebitWord() ? d - c : c - d);
  out += "V=" + code + "\t" + name + "\t" + side + "\t" + FloatText(balance) + "\r\n";
}

}  // namespace

char ProfitClass(std::string_view rule) {
  // The rule is trimmed. "1" selects class '6', "2" selects '4', and anything else, empty
  // included, selects '5'.
  const std::string r = Trim(rule);
  if (r == "1") return '6';
  if (r == "2") return '4';
  return '5';
}

// Each line appended is code, debit and credit, split by TABs. The list is added to, never
// cleared.
void LoadProfitBalances(TBaseData& book, int period, TextList& list) {
  TBaseTable t(book.BookFile.get());
  if (t.Open("Bg")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, period)) continue;
      const std::string amount = FloatText(ToFloat(t.FieldValue("I_L")));
      const bool credit = Trim(t.FieldValue("I_JD")) == CreditWord();
      // A balance goes into the column of its own side, and the other column holds "0".
      list.push_back(Trim(t.FieldValue("I_KMNO")) + "\t" + (credit ? "0" : amount) + "\t" +
                     (credit ? amount : "0"));
    }
  }
  if (t.Open("Pz")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, period)) continue;
      list.push_back(Trim(t.FieldValue("I_KMNO")) + "\t" +
                     FloatText(ToFloat(t.FieldValue("I_J"))) + "\t" +
                     FloatText(ToFloat(t.FieldValue("I_D"))));
    }
  }
}

void SortProfitLines(TextList& list) {
  // A stable sort keeps lines that compare equal in the order they were loaded.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
}

DebitCredit SumOfCode(const TextList& lines, std::string_view code) {
  DebitCredit s;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    // The whole first field must equal the code, so lines of child codes are not counted. A line
    // without a TAB compares as a whole.
    if (std::string_view(line).substr(0, tab) != code) continue;
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    s.debit += ToFloat(StrBeforeChar('\t', rest));
    s.credit += ToFloat(StrAfter("\t", rest));
  }
  return s;
}

void ProfitSubjects(TBaseData& book, TextList& list) {
  list.clear();
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Subject")) return;
  for (bool on = t.First(); on; on = t.Next()) {
    const std::string code = Trim(t.FieldValue("I_KMNO"));
    const std::string name = Trim(t.FieldValue("I_KM"));
    // The list is cleared first. It keeps subjects whose code starts with 4, 5 or 6 and whose name
    // is not empty.
    if (code.empty() || name.empty() || code[0] < '4' || code[0] > '6') continue;
    list.push_back(code + "\t" + name + "\t" + Trim(t.FieldValue("I_JD")));
  }
}

std::string Rep_Profit(TBaseData& book, const std::string& new_ruler, const std::string& period) {
  TextList lines;
  LoadProfitBalances(book, ToInt(Trim(period)), lines);
  SortProfitLines(lines);
  const char cls = ProfitClass(new_ruler);
  std::string out = kProfitHeader;
  TBaseTable t(book.BookFile.get());
  // When the Subject table does not open, only the header is returned.
  if (!t.Open("Subject")) return out;
  for (bool on = t.First(); on; on = t.Next()) {
    const std::string code = Trim(t.FieldValue("I_KMNO"));
    const std::string name = Trim(t.FieldValue("I_KM"));
    if (code.empty() || code[0] != cls || name.empty()) continue;
    AddRow(out, code, name, Trim(t.FieldValue("I_JD")), lines);
  }
  return out;
}

std::string Rep_ProfitB(std::string_view rule, const TextList& subjects, const TextList& lines) {
  const char cls = ProfitClass(rule);
  std::string out = kProfitHeader;
  for (const std::string& s : subjects) {
    // The class is the first character of each "code TAB name TAB side" line from ProfitSubjects.
    if (s.empty() || s[0] != cls) continue;
    AddRow(out, TabField(s, 0), TabField(s, 1), TabField(s, 2), lines);
  }
  return out;
}

}  // namespace qirn
