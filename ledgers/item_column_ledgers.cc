// The run's lines that carry an item are read in one pass and grouped by item (letter case
// ignored). A project line counts under every column whose code begins its account; a
// department or employee line under the first only.
#include "ledgers/item_column_ledgers.h"

#include <unordered_map>
#include <vector>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/multi_column_ledgers.h"
#include "ledgers/work_lists.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// These are what the three ledgers differ in: the table their openings come from, the Pz field
// naming the item, the title, and how a line is matched to columns.
struct Kind {
  const char* opening_table;
  const char* item_field;
  const char* title;
  bool every_column;  // projects
  bool own_opening;   // employees: opening rows in a list of their own
};

// One Pz line of an item: its account number and its debit and credit amounts.
struct Movement {
  std::string kmno;
  double j = 0, d = 0;
};

// Only ASCII a to z are changed. The same function is applied to the Pz items and to the requested
// codes, so the two are matched without regard to case.
std::string Upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string ItemColumnLedger(TBaseData& book, const Kind& kind, const std::string& bgperiod,
                             const std::string& period, const std::string& org,
                             const std::string& range, const std::string& km,
                             const std::string& items) {
  struct Column {
    std::string code, caption;
    double item = 0, all = 0;
  };
  std::vector<Column> columns;
  for (const std::string& line : SplitLines(km)) {
    if (line.empty()) continue;
    // More than kMaxLedgerColumns non-empty column lines return an "R=" message in place of the
    // grid.
    if (columns.size() == kMaxLedgerColumns) {
      return G("R=多栏账的分析栏不能超过") + std::to_string(kMaxLedgerColumns) + G("栏");
    }
    columns.push_back({StrBefore("\t", line), StrAfter("\t", line)});
  }
  const size_t n = columns.size();
  const int from = ToInt(bgperiod), to = ToInt(period);

  // Openings of the first period.
  TextList own;
  // Openings come from the first period only (from, from). Employees load into the local list own;
  // the others empty book.BalanceList and then load into it.
  if (kind.own_opening) {
    LoadAuxOpeningWide(book, from, from, kind.opening_table, false, own);
  } else {
    book.BalanceList.clear();
    LoadAuxOpening(book, from, from, kind.opening_table, false);
  }
  // For employees, the opening is field 5 minus field 6, summed over rows whose field 0 matches
  // the code by IsSameText, then rounded to cents.
  auto opening_of = [&](const std::string& code) {
    if (!kind.own_opening) return AuxNetBalance(book, code);
    double sum = 0;
    for (const std::string& row : own) {
      if (IsSameText(TabField(row, 0), code)) sum += TabFieldAsFloat(row, 5) - TabFieldAsFloat(row, 6);
    }
    return Round2(sum);
  };

  // The run's lines by item.
  std::unordered_map<std::string, std::vector<Movement>> moves;
  {
    TBaseTable t(book.BookFile.get());
    if (from <= to && t.Open("Pz")) {
      const int item_at = t.FieldIndex(kind.item_field), period_at = t.FieldIndex("I_PERIOD"),
                kmno_at = t.FieldIndex("I_KMNO"), j_at = t.FieldIndex("I_J"),
                d_at = t.FieldIndex("I_D");
      // A single scan of the whole Pz table serves every item. Rows with no item, or with a period
      // outside from to to, are skipped.
      for (bool more = !t.Eof(); more; more = t.Next()) {
        const std::string item = t.FieldByIndex(item_at);
        if (item.empty()) continue;
        const int p = ToInt(TrimmedView(t.FieldByIndex(period_at)));
        if (p < from || p > to) continue;
        moves[Upper(item)].push_back({t.FieldByIndex(kmno_at), ToFloat(t.FieldByIndex(j_at)),
                                      ToFloat(t.FieldByIndex(d_at))});
      }
    }
  }

  std::string out;
  for (size_t k = 0; k < n; ++k) out += "Item=" + columns[k].caption + "=i_" + std::to_string(k) + "\r\n";
  out += G("Filter_SUM=i_name=al=1;FsB=1==合  计") + "\ti_j\ti_d";
  for (size_t k = 0; k < n; ++k) out += "\ti_" + std::to_string(k);
  out += "\r\nF=i_no\tsys_sum\ti_name\ti_j\ti_d\ti_jd";
  for (size_t k = 0; k < n; ++k) out += "\ti_" + std::to_string(k);
  out += "\ti_l\r\n";
  // Column indices follow the number of analysis columns. With n = 3, the analysis columns are 6,
  // 7 and 8, kL is 9 and kCount is 10.
  const size_t kNo = 0, kSysSum = 1, kName = 2, kJ = 3, kD = 4, kJd = 5, kFirst = 6,
               kL = kFirst + n, kCount = kL + 1;
  // Projects keep unrounded debit, credit and column amounts; departments and employees round them
  // to cents.
  const bool rounded = !kind.every_column;
  double total_j = 0, total_d = 0, total_b = 0;
  for (const std::string& line : SplitLines(items)) {
    if (line.empty()) continue;
    const std::string code = StrBefore("=", line), name = StrAfter("=", line);
    // item is reset for each listed item. all keeps running across every item and feeds the total
    // row, so a code listed twice is counted twice there.
    for (Column& c : columns) c.item = 0;
    double j = 0, d = 0;
    if (auto it = moves.find(Upper(code)); it != moves.end()) {
      for (const Movement& m : it->second) {
        j += m.j;
        d += m.d;
        for (Column& c : columns) {
          // The match is by prefix: column "6601" takes account "660101". Without every_column, a
          // line goes only to the first matching column, so with columns "66" and "6601" it lands
          // in "66". Projects count it in both.
          if (m.kmno.compare(0, c.code.size(), c.code) != 0) continue;
          c.item += m.j - m.d;
          c.all += m.j - m.d;
          if (!kind.every_column) break;
        }
      }
    }
    if (rounded) {
      j = Round2(j);
      d = Round2(d);
    }
    // The closing is debit minus credit plus the opening. An item with no lines still gets a row
    // showing its opening as the balance.
    const double b = j - d + opening_of(code);
    total_j += j;
    total_d += d;
    total_b += b;
    GridRow row(kCount);
    row.Set(kNo, code);
    row.Set(kName, name);
    row.Set(kJ, AmountText(j));
    row.Set(kD, AmountText(d));
    SetBalance(row, kL, kJd, b, true);
    for (size_t k = 0; k < n; ++k) {
      // Adding 0.0 turns a negative zero into a positive zero before formatting.
      row.Set(kFirst + k, AmountText((rounded ? Round2(columns[k].item) : columns[k].item) + 0.0));
    }
    row.AppendTo(out);
  }
  GridRow total(kCount);
  total.Set(kSysSum, "1");
  total.Set(kName, G("FsB=1;Al=1==合    计"));
  total.Set(kJ, AmountText(total_j));
  total.Set(kD, AmountText(total_d));
  SetBalance(total, kL, kJd, Round2(total_b), true);
  // The total row's columns are unrounded sums for every kind. Only the total balance is rounded.
  for (size_t k = 0; k < n; ++k) total.Set(kFirst + k, AmountText(columns[k].all + 0.0));
  total.AppendTo(out);
  out += G("Head_Title=借方金额分析=");
  // Head_Title lists the grid's analysis columns: n = 3 gives "6,7,8". With no columns it still
  // lists "6".
  for (size_t p = 6; p <= 5 + std::max<size_t>(n, 1); ++p) out += (p > 6 ? "," : "") + std::to_string(p);
  out += "\r\nHead0=" + G(kind.title) + "\r\nHead1=" + org + "\r\nHead3=\r\nHead2=" + range +
         "\r\n";
  return out;
}

}  // namespace

// The first argument is unused here and in the two functions below.
std::string Rep_Proj_DL(TBaseData& book, const std::string&, const std::string& bgperiod,
                        const std::string& period, const std::string& org,
                        const std::string& range, const std::string& km,
                        const std::string& items) {
  return ItemColumnLedger(book, {"ProjBg", "I_PROJNO", "项目多栏账", true, false}, bgperiod,
                          period, org, range, km, items);
}

std::string Rep_Dept_DL(TBaseData& book, const std::string&, const std::string& bgperiod,
                        const std::string& period, const std::string& org,
                        const std::string& range, const std::string& km,
                        const std::string& items) {
  return ItemColumnLedger(book, {"DeptBg", "I_DEPTNO", "部门多栏账", false, false}, bgperiod,
                          period, org, range, km, items);
}

std::string Rep_EMP_DL(TBaseData& book, const std::string&, const std::string& bgperiod,
                       const std::string& period, const std::string& org,
                       const std::string& range, const std::string& km,
                       const std::string& items) {
  return ItemColumnLedger(book, {"EmpBg", "I_EMPNO", "员工多栏账", false, true}, bgperiod, period,
                          org, range, km, items);
}

}  // namespace qirn
