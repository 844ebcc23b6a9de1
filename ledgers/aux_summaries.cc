// Each summary sorts the item rows of the opening table and of the voucher lines once and walks
// them in groups of one item number (letter case ignored).
#include "ledgers/aux_summaries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/work_lists.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Built once on first use and shared by every summary's total row.
const std::string& TotalCaption() {
  static const std::string s = G("FsB=1;Al=1==合  计");
  return s;
}

// ForEachItem merges only adjacent rows, so this ordering must bring the rows of one item number
// together. The stable sort keeps rows that compare equal in their loaded order.
void SortRows(TextList& list) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
}

// Orders the name list by folded line name, the order the sorted lookups IndexOfNameSorted and
// GetValueOfSorted are given.
void SortNames(TextList& list) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return FoldedCompare(LineName(a), LineName(b)) < 0;
  });
}

// Calls visit(number, first, last) for each run of rows with one item number.
template <class Visit>
void ForEachItem(const TextList& rows, Visit visit) {
  // Each group is the half-open range [i, k), named by the number in its first row. For example,
  // row numbers A, a, B give visit(A, 0, 2) and then visit(B, 2, 3).
  for (size_t i = 0; i < rows.size();) {
    const std::string number = TabField(rows[i], 0);
    size_t k = i + 1;
    while (k < rows.size() && IsSameText(TabField(rows[k], 0), number)) ++k;
    visit(number, i, k);
    i = k;
  }
}

// Builds the F= line: column names joined by tabs and ended by CRLF.
std::string Header(std::initializer_list<const char*> columns) {
  std::string out = "F=";
  bool first = true;
  for (const char* c : columns) {
    if (!first) out += '\t';
    out += c;
    first = false;
  }
  return out + "\r\n";
}

// Quantities and prices: ten decimals, an exact half to the even neighbour.
double Round10(double x) { return std::nearbyint(x * 1e10) / 1e10; }
// A zero quantity gives a price of 0 instead of a division by zero.
double Price(double amount, double quantity) {
  return quantity == 0 ? 0 : Round10(amount / quantity);
}

// The opening table, the master table for names, and the LineList column that holds the item
// number on each voucher line.
struct AuxSetting {
  const char* balance_table;
  const char* master_table;
  int line_column;
};

// The order must match the header names written in AuxSummary, because cells are placed by index.
enum AuxColumn { kANo, kAName, kABgJd, kABgL, kAJ, kAD, kAJd, kAL, kAEdJd, kAEdL, kASysSum,
                 kAColumns };

std::string AuxSummary(TBaseData& book, const AuxSetting& s, const std::string& bgperiod,
                       const std::string& period, const std::string& kmno,
                       const std::string& head0, const std::string& org,
                       const std::string& range) {
  // The periods come straight from the request texts; this code does not pass them through
  // BookPeriodRun.
  const int first = ToInt(bgperiod), last = ToInt(period);
  // The text is cleared here so that only messages left by this run's loading end up on the ErrMsg
  // head line.
  SharedMessageText.clear();
  TextList names;
  book.ItemNameMap(s.master_table, names);
  SortNames(names);

  // The rows live in the book's shared BalanceList, which is cleared and refilled. Any earlier
  // contents are lost.
  TextList& rows = book.BalanceList;
  rows.clear();
  // An empty account or "--" summarises every account. Any other account restricts both the
  // openings and the moves to that account, using the client account map as defaults.
  if (kmno.empty() || kmno == "--") {
    // Openings are taken only from the first period of the run (first, first); the moves cover
    // every period from first to last.
    LoadAuxOpeningWide(book, first, first, s.balance_table, false, rows);
    LoadPeriodLines(book, first, last);
    AddAuxMoves(book, s.line_column, rows, false);
  } else {
    TextList defaults;
    book.GetClientKmMap(defaults);
    LoadAuxOpeningOfSubject(book, first, first, s.balance_table, false, rows, kmno, defaults);
    LoadPeriodLines(book, first, last);
    AddAuxMovesOfSubject(book, kLinePzh, s.line_column, kLineKmno, kmno, defaults, rows, false);
  }
  SortRows(rows);

  std::string out = Header({"i_no", "i_name", "i_bg_jd", "i_bg_l", "i_j", "i_d", "i_jd", "i_l",
                            "i_ed_jd", "i_ed_l", "sys_sum"});
  // Row positions 1 and 2 hold the moves and 5 and 6 the opening debit and credit. For example, od
  // 100, d 30 and c 50 show an opening of 100, a move of -20 and a closing balance of 80, each
  // split into amount and side.
  auto fill = [](GridRow& row, double d, double c, double od, double oc) {
    const double rd = Round2(d), rc = Round2(c);
    SetBalance(row, kABgL, kABgJd, Round2(od - oc), true);
    row.Set(kAJ, AmountText(rd));
    row.Set(kAD, AmountText(rc));
    SetBalance(row, kAL, kAJd, Round2(rd - rc), true);
    SetBalance(row, kAEdL, kAEdJd, Round2(od + rd - oc - rc), true);
  };
  double td = 0, tc = 0, tod = 0, toc = 0;
  ForEachItem(rows, [&](const std::string& number, size_t from, size_t to) {
    double d = 0, c = 0, od = 0, oc = 0;
    for (size_t i = from; i < to; ++i) {
      d += TabFieldAsFloat(rows[i], 1);
      c += TabFieldAsFloat(rows[i], 2);
      od += TabFieldAsFloat(rows[i], 5);
      oc += TabFieldAsFloat(rows[i], 6);
    }
    td += d;
    tc += c;
    tod += od;
    toc += oc;
    const int at = IndexOfNameSorted(number, names);
    // This happens for item numbers that have no entry in the master's name list.
    if (at < 0) return;  // counted in the totals, shown in no row
    GridRow row(kAColumns);
    row.Set(kANo, number);
    row.Set(kAName, std::string(LineValue(names[at])));
    fill(row, d, c, od, oc);
    row.AppendTo(out);
  });
  GridRow total(kAColumns);
  total.Set(kAName, TotalCaption());
  fill(total, td, tc, tod, toc);
  total.Set(kASysSum, "1");
  total.AppendTo(out);
  // Head2 carries the account filter as requested, including an empty one or "--".
  out += "Head0=" + head0 + "\r\nHead1=" + org + "\r\nHead2=" + kmno + "\r\nHead3=" + range +
         "\r\nErrMsg=" + SharedMessageText + "\r\n";
  return out;
}

}  // namespace

std::string Rep_Client(TBaseData& book, const std::string& bgperiod, const std::string& period,
                       const std::string& org, const std::string& range, const std::string& kmno,
                       const std::string& repname, const std::string&) {
  return AuxSummary(book, {"Wl", "Client", kLineCli}, bgperiod, period, kmno, repname, org,
                    range);
}

std::string Rep_Proj(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& org, const std::string& range, const std::string& kmno,
                     const std::string& title) {
  return AuxSummary(book, {"ProjBg", "Projt", kLineProjNo}, bgperiod, period, kmno, title, org,
                    range);
}

std::string Rep_Dept(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& org, const std::string& range) {
  // The department and employee summaries pass no account, so they always cover all accounts.
  return AuxSummary(book, {"DeptBg", "Dept", kLineDeptNo}, bgperiod, period, "", G("部门汇总表"),
                    org, range);
}

std::string Rep_Emp(TBaseData& book, const std::string& bgperiod, const std::string& period,
                    const std::string& org, const std::string& range) {
  return AuxSummary(book, {"EmpBg", "Employee", kLineEmpNo}, bgperiod, period, "",
                    G("员工汇总表"), org, range);
}

std::string Rep_Ware(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& kmno, const std::string& ware_title,
                     const std::string& org, const std::string& range) {
  const int first = ToInt(bgperiod), last = ToInt(period);
  // Number -> (name, unit, account).
  struct Ware {
    std::string name, unit, kmno;
  };
  // Keys compare with FoldedCompare, so lookups match numbers the way that function folds them.
  // try_emplace keeps the first Ware row when numbers repeat.
  std::map<std::string, Ware, decltype([](const std::string& a, const std::string& b) {
             return FoldedCompare(a, b) < 0;
           })>
      wares;
  {
    TBaseTable t(book.BookFile.get());
    if (t.Open("Ware")) {
      for (bool more = !t.Eof(); more; more = t.Next()) {
        wares.try_emplace(t.FieldValue("I_NO"),
                          Ware{t.FieldValue("I_NAME"), t.FieldValue("I_UNIT"),
                               t.FieldValue("I_KMNO")});
      }
    }
  }
  TextList& rows = book.BalanceList;
  rows.clear();
  // Positions 1 to 8 of each row are then read as: amounts in and out (1, 2), quantities in and
  // out (3, 4), opening amount sides (5, 6) and opening quantity sides (7, 8), as fill uses them.
  LoadAuxOpeningWide(book, first, first, "WareBg", true, rows);
  LoadPeriodLines(book, first, last);
  AddAuxMoves(book, kLineWareNo, rows, true);
  SortRows(rows);

  enum { kNo, kName, kUnit, kBgNum, kBgPri, kBgL, kJNum, kJPri, kJ, kDNum, kDPri, kD, kEdNum,
         kEdPri, kEdL, kSysSum, kColumns };
  std::string out = Header({"i_no", "i_name", "i_unit", "i_bg_num", "i_bg_pri", "i_bg_l",
                            "i_j_num", "i_j_pri", "i_j", "i_d_num", "i_d_pri", "i_d", "i_ed_num",
                            "i_ed_pri", "i_ed_l", "sys_sum"});
  // Sums by position 1..8 of the rows.
  using Sums = std::array<double, 9>;
  auto fill = [&](GridRow& row, const Sums& p) {
    // Worked example: with p5 = 200, p7 = 10, p1 = 60, p3 = 3, p2 = 100 and p4 = 5, the row shows
    // an opening of 10 at 20 for 200, receipts of 3 at 20 for 60, issues of 5 at 20 for 100, and a
    // closing of 8 at 20 for 160.
    const double q0 = p[7] - p[8], a0 = Round2(p[5] - p[6]);
    const double a1 = Round2(p[1]), a2 = Round2(p[2]);
    const double q = q0 + p[3] - p[4], a = Round2(p[5] + p[1] - p[6] - p[2]);
    const double cells[] = {Round10(q0),   Price(a0, q0), a0, Round10(p[3]), Price(a1, p[3]), a1,
                            Round10(p[4]), Price(a2, p[4]), a2, Round10(q),  Price(a, q),     a};
    // The twelve values go into consecutive columns from kBgNum, so the cells' order must follow
    // the enum from kBgNum to kEdL.
    for (int i = 0; i < 12; ++i) row.Set(kBgNum + i, AmountText(cells[i]));
  };
  Sums total{};
  ForEachItem(rows, [&](const std::string& number, size_t from, size_t to) {
    auto ware = wares.find(number);
    // When an account is given, items that are missing from Ware or belong to another account are
    // skipped entirely and also left out of the total.
    if (!kmno.empty() && (ware == wares.end() || ware->second.kmno != kmno)) return;
    Sums p{};
    for (size_t i = from; i < to; ++i) {
      for (int k = 1; k <= 8; ++k) p[k] += TabFieldAsFloat(rows[i], k);
    }
    // The total sums only the items shown, so it matches the rows above it.
    for (int k = 1; k <= 8; ++k) total[k] += p[k];
    GridRow row(kColumns);
    row.Set(kNo, number);
    // Name and unit stay blank for numbers missing from Ware. This can happen only when no account
    // filter is given.
    if (ware != wares.end()) {
      row.Set(kName, ware->second.name);
      row.Set(kUnit, ware->second.unit);
    }
    fill(row, p);
    row.AppendTo(out);
  });
  GridRow row(kColumns);
  row.Set(kName, TotalCaption());
  fill(row, total);
  row.Set(kSysSum, "1");
  row.AppendTo(out);
  // Head2 is left empty here; the account filter does not appear in the heads.
  out += "Head0=" + (ware_title.empty() ? G("商 品 汇 总 表") : ware_title + G("汇总表")) +
         "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
  return out;
}

std::string Rep_dl_Client(TBaseData& book, const std::string& bgperiod,
                          const std::string& period, const std::string& org,
                          const std::string& range, const std::string& kmlen,
                          const std::string& repname) {
  const int first = ToInt(bgperiod), last = ToInt(period);
  // A negative or unreadable length becomes 0 rather than wrapping to a huge size_t.
  const size_t width = static_cast<size_t>(std::max(0, ToInt(kmlen)));
  TextList& rows = book.BalanceList;
  rows.clear();
  LoadAuxOpeningWide(book, first, first, "Wl", false, rows);
  LoadPeriodLines(book, first, last);
  // Each voucher line that has a client adds a row of (client, debit, credit, account). Opening
  // rows carry their amounts at positions 5 and 6 and no account at position 3.
  for (const std::string& line : book.LineList) {
    const std::string client = TabField(line, kLineCli);
    if (client.empty()) continue;
    rows.push_back(client + "\t" + TabField(line, kLineJ) + "\t" + TabField(line, kLineD) + "\t" +
                   TabField(line, kLineKmno));
  }
  SortRows(rows);
  TextList names;
  book.ItemNameMap("Client", names);
  SortNames(names);

  // Accounts in order of first appearance; per client and overall one (debit, credit) pair
  // for each, present only once a line met it.
  std::vector<std::string> subjects;
  struct Pair {
    bool met = false;
    double debit = 0, credit = 0;
  };
  struct ClientRow {
    std::string number, name;
    double d = 0, c = 0, od = 0, oc = 0;
    std::vector<Pair> pairs;
  };
  std::vector<ClientRow> clients;
  ClientRow all;
  ForEachItem(rows, [&](const std::string& number, size_t from, size_t to) {
    ClientRow& r = clients.emplace_back();
    r.number = number;
    r.name = GetValueOfSorted(number, names);
    for (size_t i = from; i < to; ++i) {
      const std::string& row = rows[i];
      const double d = TabFieldAsFloat(row, 1), c = TabFieldAsFloat(row, 2);
      r.d += d;
      r.c += c;
      r.od += TabFieldAsFloat(row, 5);
      r.oc += TabFieldAsFloat(row, 6);
      const std::string code = TabField(row, 3);
      if (code.empty()) continue;  // an opening row meets no account
      // The subject is the first width characters of the account code. For example, width 4 turns
      // "112201" into "1122". Codes shorter than width are kept whole.
      const std::string subject = Trim(code.substr(0, std::min(width, code.size())));
      // The lookup is linear, and new subjects are appended, so subjects stay in order of first
      // appearance in the sorted rows. That order fixes the column positions.
      size_t at = std::find(subjects.begin(), subjects.end(), subject) - subjects.begin();
      if (at == subjects.size()) subjects.push_back(subject);
      // Each line adds to both the client's pair and the overall pair. The vectors grow only to
      // the highest index met, so a client's vector can be shorter than subjects, and its missing
      // pairs leave blank cells.
      for (std::vector<Pair>* pairs : {&r.pairs, &all.pairs}) {
        if (pairs->size() <= at) pairs->resize(at + 1);
        Pair& p = (*pairs)[at];
        p.met = true;
        p.debit += d;
        p.credit += c;
      }
    }
    all.d += r.d;
    all.c += r.c;
    all.od += r.od;
    all.oc += r.oc;
  });

  // The sorted copy orders the Item lines and the Head_Title groups, while the grid's columns keep
  // first-appearance order.
  TextList sorted(subjects.begin(), subjects.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const std::string& s : sorted) {
    out += G("Item=借方=") + s + "_j\r\n" + G("Item=贷方=") + s + "_d\r\n";
  }
  out += "\r\nF=i_no\ti_name\ti_bg_jd\ti_bg_l\ti_ed_jd\ti_ed_l";
  for (const std::string& s : subjects) out += "\t" + s + "_j\t" + s + "_d";
  out += "\r\n";
  // The six fixed columns, then a debit and a credit column per subject, then sys_sum last.
  const size_t columns = 6 + 2 * subjects.size() + 1;
  auto emit = [&](const ClientRow& r, const std::string& name, bool total) {
    GridRow row(columns);
    row.Set(0, r.number);
    row.Set(1, name);
    // Opening balance goes in columns 2 and 3 and closing balance in columns 4 and 5. Closing is
    // opening plus all the client's debits minus its credits.
    SetBalance(row, 3, 2, Round2(r.od - r.oc), true);
    SetBalance(row, 5, 4, Round2(r.od + r.d - r.oc - r.c), true);
    for (size_t i = 0; i < r.pairs.size(); ++i) {
      // Pairs never met by a line stay blank rather than showing zero.
      if (!r.pairs[i].met) continue;
      row.Set(6 + 2 * i, FloatText(r.pairs[i].debit));
      row.Set(7 + 2 * i, FloatText(r.pairs[i].credit));
    }
    if (total) row.Set(columns - 1, "1");
    row.AppendTo(out);
  };
  for (const ClientRow& r : clients) emit(r, r.name, false);
  emit(all, TotalCaption(), true);
  out += "Head0=" + repname + "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
  // Groups columns 2 and 3 and columns 4 and 5 under captions. Each subject then adds its full
  // name over a column pair numbered 2t+6 and 2t+7, where t is its index in the sorted list.
  out += G("Head_Title=期初=2,3;期末=4,5");
  for (size_t t = 0; t < sorted.size(); ++t) {
    out += ";" + book.GetSubjectFullName(sorted[t]) + "=" + std::to_string(2 * t + 6) + "," +
           std::to_string(2 * t + 7);
  }
  out += "\r\n";
  return out;
}

}  // namespace qirn
