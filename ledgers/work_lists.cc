// Voucher-line rows and auxiliary balance rows for the carry-forward and auxiliary ledgers.
// Amounts are copied as stored; only AuxNetBalance reads them as numbers.
#include "ledgers/work_lists.h"

#include <algorithm>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Built once and compared with I_JD. Any other I_JD value, including an empty one, puts the amount
// on the debit side.
const std::string& CreditWord() {
  static const std::string s = G("贷");
  return s;
}

// kCoded puts the subject after the number, kPlain writes the number only, and kWide puts four
// empty fields before the amounts.
enum class Layout { kCoded, kPlain, kWide };

// Walks the rows of `table` whose period lies in from..to and adds one balance row each.
template <class Accept>
void LoadOpening(TBaseData& book, int from, int to, const std::string& table, bool quantities,
                 Layout layout, TextList& target, Accept accept) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open(table)) return;
  // The loop runs only when the table is not empty. It ends when Next reports no further row.
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const int period = ToInt(t.FieldValue("I_PERIOD"));
    if (period < from || period > to) continue;
    const std::string number = t.FieldValue("I_NO");
    if (!accept(t, number)) continue;
    const bool credit = t.FieldValue("I_JD") == CreditWord();
    const std::string l = t.FieldValue("I_L");
    std::string row = number;
    // The amount (and quantity) in the debit or the credit field.
    auto add_sides = [&row, credit](const std::string& value) {
      // Either side yields two fields. Debit 100 for "A1" gives "A1\t100\t", and credit gives
      // "A1\t\t100". A quantity 5 then follows the same way: "A1\t100\t\t5\t".
      row += credit ? "\t\t" : "\t";
      row += value;
      if (!credit) row += '\t';
    };
    if (layout == Layout::kCoded) {
      row += '\t';
      row += t.FieldValue("I_KMNO");
    }
    if (layout == Layout::kWide) row += "\t\t\t\t";
    add_sides(l);
    if (quantities) add_sides(t.FieldValue("I_NUM"));
    target.push_back(std::move(row));
  }
}

bool AcceptAll(TBaseTable&, const std::string&) { return true; }

// One plain or coded row made from a LineList row.
std::string MoveRow(const TextList& cols, int aux_column, bool coded, bool quantities) {
  // Columns past the end of a short row read as empty.
  auto col = [&](int i) { return i < static_cast<int>(cols.size()) ? cols[i] : std::string(); };
  // The row starts with the auxiliary item's number, so its first field is the key that
  // AuxNetBalance matches.
  std::string row = col(aux_column);
  auto add = [&row](std::string_view sep, const std::string& value) {
    row += sep;
    row += value;
  };
  if (coded) add("\t", col(kLineKmno));
  add("\t", col(kLineJ));
  add("\t", col(kLineD));
  if (quantities) {
    // The quantity goes to the debit field when the debit amount is nonzero, else to the credit
    // field. Both amounts are always copied as they are.
    const bool debit = ToFloat(col(kLineJ)) != 0;
    add(debit ? "\t" : "\t\t", col(kLineNum));
    if (debit) row += '\t';
  }
  return row;
}

void AddMoves(TBaseData& book, int aux_column, TextList& target, bool quantities, bool coded) {
  TextList cols;
  for (const std::string& line : book.LineList) {
    SplitTabs(line, cols);
    // Lines too short to have the auxiliary column, or with it empty, add no row.
    if (aux_column >= static_cast<int>(cols.size()) || cols[aux_column].empty()) continue;
    target.push_back(MoveRow(cols, aux_column, coded, quantities));
  }
}

}  // namespace

void LoadPeriodLines(TBaseData& book, int from, int to) {
  // Cleared first, so each call replaces the rows of an earlier run.
  book.LineList.clear();
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pz")) return;
  // The order must match LineColumn in the header, since rows are read back by those indexes.
  static const char* const kColumns[] = {"I_KMNO",   "I_J",      "I_D",     "I_MODE",   "I_MODENO",
                                         "I_NUM",    "I_WB",     "I_CLI",   "I_WARENO", "I_ASSETNO",
                                         "I_PROJNO", "I_DEPTNO", "I_EMPNO", "I_PZH"};
  std::vector<int> at;
  for (const char* c : kColumns) at.push_back(t.FieldIndex(c));
  const int period_at = t.FieldIndex("I_PERIOD");
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const int period = ToInt(TrimmedView(t.FieldByIndex(period_at)));
    if (period < from || period > to) continue;
    std::string row;
    for (size_t i = 0; i < at.size(); ++i) {
      if (i > 0) row += '\t';
      t.AppendFieldByIndex(at[i], row);
    }
    book.LineList.push_back(std::move(row));
  }
}

void LoadAuxOpeningByCode(TBaseData& book, int from, int to, const std::string& table,
                          bool quantities) {
  LoadOpening(book, from, to, table, quantities, Layout::kCoded, book.BalanceList, AcceptAll);
}

void LoadAuxOpening(TBaseData& book, int from, int to, const std::string& table, bool quantities) {
  LoadOpening(book, from, to, table, quantities, Layout::kPlain, book.BalanceList, AcceptAll);
}

void LoadAuxOpeningWide(TBaseData& book, int from, int to, const std::string& table,
                        bool quantities, TextList& target) {
  LoadOpening(book, from, to, table, quantities, Layout::kWide, target, AcceptAll);
}

void LoadAuxOpeningOfSubject(TBaseData& book, int from, int to, const std::string& table,
                             bool quantities, TextList& target, const std::string& subject,
                             const TextList& defaults) {
  LoadOpening(book, from, to, table, quantities, Layout::kWide, target,
              [&](TBaseTable& t, const std::string& number) {
                std::string code = t.FieldValue("I_KMNO");
                // A line with no subject of its own is judged by its item's default subject from
                // `defaults`.
                if (code.empty()) code = GetValueOf(number, defaults);
                return IsSameText(code, subject);
              });
}

void AddAuxMovesByCode(TBaseData& book, int aux_column, TextList& target, bool quantities) {
  AddMoves(book, aux_column, target, quantities, true);
}

void AddAuxMoves(TBaseData& book, int aux_column, TextList& target, bool quantities) {
  AddMoves(book, aux_column, target, quantities, false);
}

void AddAuxMovesOfSubject(TBaseData& book, int number_column, int aux_column, int code_column,
                          const std::string& subject, const TextList& defaults, TextList& target,
                          bool quantities) {
  TextList cols;
  for (const std::string& line : book.LineList) {
    SplitTabs(line, cols);
    auto col = [&](int i) { return i < static_cast<int>(cols.size()) ? cols[i] : std::string(); };
    const std::string item = col(aux_column);
    std::string code = col(code_column);
    const std::string fallback = GetValueOf(item, defaults);
    if (code.empty()) code = fallback;
    // Lines are chosen by the item's default subject, not by the line's own code. A line whose own
    // code differs is still added after being reported.
    if (!IsSameText(fallback, subject)) continue;
    if (!IsSameText(fallback, code)) {
      // Each mismatch is appended with a trailing tab, so several can collect in one message.
      SharedMessageText += G("凭证号") + col(number_column) + G("科目") + fallback + "(" + code +
                           G(")不对应") + "\t";
    }
    if (item.empty()) continue;
    target.push_back(MoveRow(cols, aux_column, false, quantities));
  }
}

double AuxNetBalance(const TBaseData& book, std::string_view number) {
  double sum = 0;
  for (const std::string& row : book.BalanceList) {
    if (!IsSameText(TabField(row, 0), number)) continue;
    // Fields 1 and 2 are the debit and credit of a plain row. The rows "A\t100\t" and "A\t\t30"
    // give 70 for "A".
    sum += TabFieldAsFloat(row, 1) - TabFieldAsFloat(row, 2);
  }
  return Round2(sum);
}

std::string DistinctLineCodes(const TBaseData& book, int column) {
  TextList codes;
  for (const std::string& line : book.LineList) {
    // The column only decides whether the line counts; the code taken is always the line's
    // subject.
    if (TabField(line, column).empty()) continue;
    codes.push_back(TabField(line, kLineKmno));
  }
  // A stable sort followed by unique with the same comparator. Codes that compare equal collapse
  // to the first one kept.
  std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
  codes.erase(std::unique(codes.begin(), codes.end(),
                          [](const std::string& a, const std::string& b) {
                            return ListOrderCompare(a, b) == 0;
                          }),
              codes.end());
  std::string out;
  for (size_t i = 0; i < codes.size(); ++i) {
    // Codes are joined by CRLF, with none after the last; no codes gives an empty string.
    if (i > 0) out += "\r\n";
    out += codes[i];
  }
  return out;
}

void SubjectNamesOf(TBaseData& book, const TextList& sorted_codes, TextList& target) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Subject")) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldValue("I_KMNO");
    // IndexOfTextSorted needs sorted_codes in sorted order, as DistinctLineCodes returns them.
    if (IndexOfTextSorted(code, sorted_codes) < 0) continue;
    target.push_back(code + "=" + t.FieldValue("I_KM"));
  }
}

std::string Client_km(TBaseData& book, const std::string& bgperiod, const std::string& period) {
  // As a side effect, book.LineList is replaced by the lines of these periods.
  LoadPeriodLines(book, ToInt(bgperiod), ToInt(period));
  return DistinctLineCodes(book, kLineCli);
}

}  // namespace qirn
