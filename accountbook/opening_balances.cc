// Opening balances per period: accounts (Bg) and the auxiliary items - clients (Wl),
// departments, employees, projects and goods. Saves rewrite a period's rows in place; a save
// filtered by account never touches the rows of items of other accounts.
#include <set>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// One kind of opening-balance table: its columns in save-line order and its master list.
struct BalanceTable {
  const char* command;  // the save command (and journal name)
  const char* table;
  std::vector<const char*> columns;
  const char* master;       // master table of I_NO, "" for Bg
  const char* reply;        // reply of the save
  bool account_filter;      // the grid lists items of one account (`kmno`)
};

// Bg is always saved with an empty account set, so its empty master is never opened; its reply "1"
// is what its save answers and the one reply its journal record accepts as done.
const BalanceTable kBg{"Rep_Bg_Save", "Bg",
                       {"I_KMNO", "I_JALL", "I_DALL", "I_JD", "I_L", "I_WB", "I_NUM"}, "", "1",
                       false};
// Wl and Ware are the only kinds with account_filter set; their grids can be narrowed to one
// account and their saves touch only that account's items.
const BalanceTable kWl{"Rep_Wl_Bg_Save", "Wl", {"I_NO", "I_JD", "I_L"}, "Client", "OK", true};
const BalanceTable kDept{"Rep_Dept_Bg_Save", "DeptBg", {"I_NO", "I_JD", "I_L"}, "Dept", "OK",
                         false};
const BalanceTable kEmp{"Rep_Emp_Bg_Save", "EmpBg", {"I_NO", "I_JD", "I_L"}, "Employee", "OK",
                        false};
const BalanceTable kProj{"Rep_Proj_Bg_Save", "ProjBg", {"I_NO", "I_JD", "I_L"}, "Projt", "OK",
                         false};
const BalanceTable kWare{"Rep_Ware_Bg_Save", "WareBg", {"I_NO", "I_num", "I_price", "I_L"},
                         "Ware", "OK", true};

// DoAuxBgSave looks the command up here; an unknown command gives nullptr, and that save answers
// "" without touching any table.
const BalanceTable* TableOfCommand(std::string_view command) {
  for (const BalanceTable* b : {&kBg, &kWl, &kDept, &kEmp, &kProj, &kWare}) {
    if (IsSameText(command, b->command)) return b;
  }
  return nullptr;
}

// Codes go into the sets below trimmed and folded, so the master list and the balance table can
// differ in surrounding blanks and still count as one code.
std::string Folded(std::string_view text) { return FoldedText(TrimmedView(text)); }

// The account codes of a filtered save: one a line (or TAB-separated in a journal para).
std::set<std::string> AccountSet(const std::string& kmno) {
  std::set<std::string> codes;
  // TAB is turned into a line break first, so typed codes (one a line) and a journal para
  // (TAB-joined) give the same set, e.g. "1122\t1123" gives {1122, 1123}; blank entries are
  // dropped and repeats collapse.
  for (const std::string& line : SplitLines(ReplaceChar(kmno, '\t', '\n'))) {
    if (!Trim(line).empty()) codes.insert(Trim(line));
  }
  return codes;
}

// The journal form of the account codes: joined by TAB, no line breaks.
std::string AccountPara(const std::string& kmno) {
  // The set is sorted and holds no repeats, so the para lists each account once in order; it is ""
  // when no account was given.
  std::string para;
  for (const std::string& code : AccountSet(kmno)) {
    if (!para.empty()) para += '\t';
    para += code;
  }
  return para;
}

// Rewrites the period's rows of b.table with the lines. With accounts, the period's rows are
// those of items whose master record names one of them, and those of codes that have no master
// record at all (the grid lists them as dropped by a save); items of other accounts keep theirs.
void SavePeriodRows(TBaseDB* db, const BalanceTable& b, const std::string& period,
                    const std::set<std::string>& accounts, const std::string& lines) {
  std::set<std::string> items;   // folded codes of the items of those accounts
  std::set<std::string> others;  // folded codes of the items of other accounts
  TBaseTable t(db);
  // The masters are read only for a filtered save. If the master table fails to open, both sets
  // stay empty and every row of the period counts as the save's own.
  if (!accounts.empty() && t.Open(b.master)) {
    const int no_at = t.FieldIndex("I_NO"), km_at = t.FieldIndex("I_KMNO");
    for (bool more = !t.Eof(); more; more = t.Next()) {
      // Each master record is sorted by whether its I_KMNO is one of the save's accounts; a code
      // that is in neither set has no master record.
      const bool mine = accounts.count(t.FieldByIndex(km_at)) > 0;
      (mine ? items : others).insert(Folded(t.FieldByIndex(no_at)));
    }
  }
  if (!t.Open(b.table)) return;
  const int period_at = t.FieldIndex("I_PERIOD"), no_at = t.FieldIndex("I_NO");
  const std::string wanted = Trim(period);
  // With accounts {1122}, a master A under 1122 and a master B under 2202: A's row is the save's,
  // B's is not, and a row for a code C with no master is the save's too, so it is overwritten or
  // deleted.
  auto is_period_row = [&] {
    if (!IsSameText(TrimmedView(t.FieldByIndex(period_at)), wanted)) return false;
    if (accounts.empty()) return true;
    const std::string code = Folded(t.FieldByIndex(no_at));
    return items.count(code) > 0 || others.count(code) == 0;
  };
  // Called with true, it tests the row the cursor is on; with false, it steps past that row first.
  // After a Delete it is called with true, so the row the cursor stands on then is tested and not
  // skipped.
  auto next_period_row = [&](bool from_here) {
    bool more = from_here ? !t.Eof() : t.Next();
    for (; more; more = t.Next()) {
      if (is_period_row()) return true;
    }
    return false;
  };
  bool on_row = t.First() && next_period_row(true);
  // Each line overwrites the next old row of the period in table order. Once the old rows run out,
  // on_row stays false and every later line appends a new row stamped with the period.
  for (const std::string& line : SplitLines(lines)) {
    if (!on_row) {
      if (!t.Append()) return;
      t.SetFieldValue("I_PERIOD", period);
    }
    TextList cols;
    SplitTabs(line, cols);
    for (size_t i = 0; i < b.columns.size(); ++i) {
      // Short lines leave their missing columns "" and extra cells are ignored; a Wl line "C01\t借"
      // stores I_NO C01, I_JD 借 and I_L "".
      t.SetFieldValue(b.columns[i], i < cols.size() ? cols[i] : std::string());
    }
    on_row = on_row && next_period_row(false);
  }
  // The surplus of the period's old rows goes.
  while (on_row) {
    if (!t.Delete()) break;
    on_row = next_period_row(true);
  }
}

// "code=<balance columns>" of the period's rows; the period must match as text exactly.
TextList BalancesOf(TBaseDB* db, const BalanceTable& b, const std::string& period) {
  TextList list;
  TBaseTable t(db);
  if (!t.Open(b.table)) return list;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    // The period is compared untrimmed here, unlike in SavePeriodRows. Column 0 becomes the name
    // and the rest the value, so a Ware row gives e.g. "W1=5\t2.5\t12.5".
    if (t.FieldValue("I_PERIOD") != period) continue;
    std::string line = t.FieldValue("I_NO") + "=";
    for (size_t i = 1; i < b.columns.size(); ++i) {
      if (i > 1) line += '\t';
      line += t.FieldValue(b.columns[i]);
    }
    list.push_back(std::move(line));
  }
  return list;
}

// The grid of an auxiliary item kind: its masters with their balances, then the codes that
// have a balance and no master.
std::string AuxGrid(TBaseDB* db, const BalanceTable& b, const std::string& period,
                    const std::string& kmno, const char* header,
                    const std::vector<const char*>& master_columns) {
  const TextList balances = BalancesOf(db, b, period);
  std::string out = std::string("F=") + header + "\r\n";
  std::set<std::string> known;
  TBaseTable t(db);
  if (t.Open(b.master)) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string code = t.FieldValue("I_NO");
      // Every master code is recorded before the account filter applies, so balances of items
      // under other accounts are not reported as undefined.
      known.insert(Folded(code));
      // The filter applies only to Wl and Ware, and only when kmno is given; the stored I_KMNO
      // must equal kmno exactly.
      if (b.account_filter && !kmno.empty() && t.FieldValue("I_KMNO") != kmno) continue;
      std::string row;
      for (size_t i = 0; i < master_columns.size(); ++i) {
        if (i > 0) row += '\t';
        row += t.FieldValue(master_columns[i]);
      }
      // A master with no balance row for the period gets only its master columns.
      const int at = IndexOfName(code, balances);
      if (at >= 0) {
        row += '\t';
        row += LineValue(balances[static_cast<size_t>(at)]);
      }
      out += "V=";
      out += row;
      out += "\r\n";
    }
  }
  // Codes that have a balance but no master record are gathered, TAB-joined, into one ERR line. A
  // later save of the grid without them rewrites or deletes their rows.
  std::string unknown;
  for (const std::string& line : balances) {
    const std::string code(LineName(line));
    if (known.count(Folded(code))) continue;
    if (!unknown.empty()) unknown += '\t';
    unknown += code;
  }
  if (!unknown.empty()) {
    out += G("ERR=编号 ") + unknown + G(" 没有定义，重新保存就自动去掉了。") + "\r\n";
  }
  return out;
}

// The refusal reply that the save commands' Refusals are built on.
constexpr char kRefused[] = "0";

// The period and the rows as the save will store them: each amount, quantity and price (the
// table's own field types say which columns hold them) read as the number it reads, and the
// period, which new rows take as their I_PERIOD, too. The refusal, or "".
std::string ReadSavedRows(TBaseDB* db, const BalanceTable& b, std::string& period,
                          std::string& lines) {
  // The period is read as the I_PERIOD field's number before the rows are read, and both are
  // rewritten in place; the first refusal is returned and nothing is journaled.
  if (std::string refusal = ReadFieldNumber(db, b.table, "I_PERIOD", period); !refusal.empty())
    return refusal;
  return ReadRowNumbers(db, b.table, {b.columns.begin(), b.columns.end()}, lines);
}

// A save is done when it answers its table's reply ("1", or "OK" for the auxiliary items);
// every other reply is a refusal.
Refusals SaveRefusals(const BalanceTable& b) { return Refusals::AllBut(kRefused, {b.reply}); }

}  // namespace

std::string TBaseData::Rep_Bg_Save(const std::string& typed_period,
                                   const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kBg, period, lines); !refusal.empty())
    return refusal;
  // The journal holds the period and lines as normalized above, so a replay through DoRep_Bg_Save
  // stores the same values.
  return Journaled("Rep_Bg_Save", period, lines, SaveRefusals(kBg),
                   [&] { return DoRep_Bg_Save(period, lines); });
}

std::string TBaseData::DoRep_Bg_Save(const std::string& period, const std::string& lines) {
  // An empty account set rewrites every Bg row of the period.
  SavePeriodRows(BookFile.get(), kBg, period, {}, lines);
  return kBg.reply;
}

namespace {

// A Bg line's columns, trimmed, as many as the table has.
TextList BgCells(const std::string& line) {
  TextList cells;
  // One trimmed cell for each of the seven Bg columns, so any two lines compare cell by cell.
  for (size_t i = 0; i < kBg.columns.size(); ++i) {
    cells.push_back(Trim(TabField(line, static_cast<int>(i))));
  }
  return cells;
}

// Two Bg lines hold the same: equal texts, or equal numbers where both are numbers.
bool SameBgLine(const std::string& a, const std::string& b) {
  const TextList x = BgCells(a), y = BgCells(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    // The account code (cell 0) and the direction (cell 3) must match as text; other cells may
    // differ in text and still match as numbers, so "100" and "100.00" count as the same.
    if (i == 0 || i == 3 || !IsFloatText(x[i]) || !IsFloatText(y[i])) return false;
    if (ToFloat(x[i]) != ToFloat(y[i])) return false;
  }
  return true;
}

}  // namespace

// A save that checks the grid first: as_read[i] is rows[i] as it was read. If any row's current
// state differs from that, it answers "CHANGED=" with those codes and saves nothing.
std::string TBaseData::Rep_Bg_Save_Rows(const std::string& period,
                                        const std::vector<std::string>& rows,
                                        const std::vector<std::string>& as_read) {
  TextList now;
  for (const std::string& line : SplitLines(Rep_Bg(period))) {
    if (!Trim(line).empty()) now.push_back(line);
  }
  auto row_of = [&](const std::string& code) -> int {
    for (size_t i = 0; i < now.size(); ++i) {
      if (IsSameText(Trim(TabField(now[i], 0)), code)) return static_cast<int>(i);
    }
    return -1;
  };
  std::string changed;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string code = Trim(TabField(rows[i], 0));
    if (code.empty()) continue;
    const int at = row_of(code);
    const std::string was = i < as_read.size() ? as_read[i] : "";
    // Four cases. No current row and an empty as_read means a new row both times (same). No
    // current row but a non-empty as_read means someone removed it. A current row with an empty
    // as_read means someone added it. Otherwise the two lines are compared.
    const bool same = at < 0 ? Trim(was).empty() : !Trim(was).empty() && SameBgLine(now[at], was);
    if (!same) changed += (changed.empty() ? "" : "\t") + code;
  }
  if (!changed.empty()) return "CHANGED=" + changed;
  for (const std::string& row : rows) {
    const std::string code = Trim(TabField(row, 0));
    if (code.empty()) continue;
    const int at = row_of(code);
    // A row with nothing after its first TAB removes that account's line; otherwise it replaces
    // the line or is appended.
    const bool out = Trim(StrAfter("\t", row)).empty();
    if (out) {
      if (at >= 0) now.erase(now.begin() + at);
    } else if (at >= 0) {
      now[at] = row;
    } else {
      now.push_back(row);
    }
  }
  // The whole period is saved from the merged list, so accounts not named in rows keep their
  // current lines.
  return Rep_Bg_Save(period, JoinLines(now));
}

std::string TBaseData::Rep_Wl_Bg_Save(const std::string& typed_period, const std::string& kmno,
                                      const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kWl, period, lines); !refusal.empty())
    return refusal;
  // The para always carries a comma, even with no accounts; the replay handler splits at the first
  // one.
  return Journaled("Rep_Wl_Bg_Save", period + "," + AccountPara(kmno), lines, SaveRefusals(kWl),
                   [&] { return DoRep_Wl_Bg_Save(period, kmno, lines); });
}

std::string TBaseData::DoRep_Wl_Bg_Save(const std::string& period, const std::string& kmno,
                                        const std::string& lines) {
  SavePeriodRows(BookFile.get(), kWl, period, AccountSet(kmno), lines);
  return kWl.reply;
}

std::string TBaseData::Rep_Dept_Bg_Save(const std::string& typed_period,
                                        const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kDept, period, lines); !refusal.empty())
    return refusal;
  // Dept, Emp and Proj pass no accounts, and their para has no comma.
  return Journaled("Rep_Dept_Bg_Save", period, lines, SaveRefusals(kDept),
                   [&] { return DoAuxBgSave("Rep_Dept_Bg_Save", period, "", lines); });
}

std::string TBaseData::Rep_Emp_Bg_Save(const std::string& typed_period,
                                       const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kEmp, period, lines); !refusal.empty())
    return refusal;
  return Journaled("Rep_Emp_Bg_Save", period, lines, SaveRefusals(kEmp),
                   [&] { return DoAuxBgSave("Rep_Emp_Bg_Save", period, "", lines); });
}

std::string TBaseData::Rep_Proj_Bg_Save(const std::string& typed_period,
                                        const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kProj, period, lines); !refusal.empty())
    return refusal;
  return Journaled("Rep_Proj_Bg_Save", period, lines, SaveRefusals(kProj),
                   [&] { return DoAuxBgSave("Rep_Proj_Bg_Save", period, "", lines); });
}

std::string TBaseData::Rep_Ware_Bg_Save(const std::string& typed_period, const std::string& kmno,
                                        const std::string& typed_lines) {
  std::string period = typed_period, lines = typed_lines;
  if (std::string refusal = ReadSavedRows(BookFile.get(), kWare, period, lines); !refusal.empty())
    return refusal;
  // Ware omits the comma when there are no accounts; its replay handler reads both forms.
  const std::string accounts = AccountPara(kmno);
  return Journaled("Rep_Ware_Bg_Save", accounts.empty() ? period : period + "," + accounts, lines,
                   SaveRefusals(kWare),
                   [&] { return DoAuxBgSave("Rep_Ware_Bg_Save", period, kmno, lines); });
}

std::string TBaseData::DoAuxBgSave(const std::string& command, const std::string& period,
                                   const std::string& kmno, const std::string& lines) {
  const BalanceTable* b = TableOfCommand(command);
  if (b == nullptr) return "";
  // kmno is used only for kinds with account_filter; for the others the whole period is rewritten.
  SavePeriodRows(BookFile.get(), *b, period, b->account_filter ? AccountSet(kmno)
                                                               : std::set<std::string>{},
                 lines);
  return b->reply;
}

std::string TBaseData::Rep_Bg(const std::string& period) {
  std::string out;
  TBaseTable t(BookFile.get());
  if (!t.Open("Bg")) return out;
  // Here the trimmed period is matched through FindFirstValue/FindNextValue. Each output line is
  // the seven columns TAB-joined, which is what Rep_Bg_Save_Rows compares and merges.
  for (bool found = t.FindFirstValue("I_PERIOD", Trim(period)); found;
       found = t.FindNextValue("I_PERIOD", Trim(period))) {
    for (size_t i = 0; i < kBg.columns.size(); ++i) {
      if (i > 0) out += '\t';
      out += t.FieldValue(kBg.columns[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::string TBaseData::Rep_Wl_Bg(const std::string& period, const std::string& kmno) {
  return AuxGrid(BookFile.get(), kWl, period, kmno, "i_no\ti_name\ti_kmno\ti_jd\ti_l",
                 {"I_NO", "I_NAME", "I_KMNO"});
}

std::string TBaseData::Rep_Dept_Bg(const std::string& period) {
  return AuxGrid(BookFile.get(), kDept, period, "", "i_no\ti_name\ti_jd\ti_l", {"I_NO", "I_NAME"});
}

std::string TBaseData::Rep_Emp_Bg(const std::string& period) {
  return AuxGrid(BookFile.get(), kEmp, period, "", "i_no\ti_name\ti_jd\ti_l", {"I_NO", "I_NAME"});
}

std::string TBaseData::Rep_Proj_Bg(const std::string& period) {
  return AuxGrid(BookFile.get(), kProj, period, "", "i_no\ti_name\ti_jd\ti_l", {"I_NO", "I_NAME"});
}

std::string TBaseData::Rep_Ware_Bg(const std::string& period, const std::string& kmno) {
  return AuxGrid(BookFile.get(), kWare, period, kmno,
                 "i_no\ti_name\ti_kmno\ti_unit\ti_num\ti_price\ti_l",
                 {"I_NO", "I_NAME", "I_KMNO", "I_UNIT"});
}

std::string TBaseData::Get_Km_Bg(const std::string& period, const std::string& kmno) {
  TBaseTable t(BookFile.get());
  // An account with no Bg row for the period answers "0".
  if (!t.Open("Bg") || !t.FindFirst2("I_KMNO", Trim(kmno), "I_PERIOD", Trim(period))) return "0";
  const double l = ToFloat(t.FieldValue("I_L"));
  // A credit direction makes the balance negative, so I_L 300 with I_JD 贷 gives -300.
  return FloatText(t.FieldValue("I_JD") == G("贷") ? -l : l);
}

std::string TBaseData::Get_Km_PZ(const std::string& period, const std::string& kmno) {
  TBaseTable t(BookFile.get());
  double sum = 0;
  if (t.Open("Pz")) {
    for (bool found = t.FindFirst2("I_KMNO", Trim(kmno), "I_PERIOD", Trim(period)); found;
         found = t.FindNext2("I_KMNO", Trim(kmno), "I_PERIOD", Trim(period))) {
      // Debit minus credit of the account's voucher lines in the period, rounded to 2 places at
      // the end.
      sum += ToFloat(t.FieldValue("I_J")) - ToFloat(t.FieldValue("I_D"));
    }
  }
  return FloatText(Round2(sum));
}

std::string TBaseData::CheckKmNoBg_ForApp(const std::string& period,
                                          const std::string& appfield) {
  const bool quantities = IsSameText(appfield, "i_num");
  std::string out;
  double amount_total = 0, quantity_total = 0;
  int listed = 0;
  TBaseTable t(BookFile.get());
  TBaseTable bg(BookFile.get());
  if (!t.Open("Subject")) return out;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    // Only accounts whose appfield column is exactly "1" are listed, and of those only ones with a
    // nonzero opening balance.
    if (t.FieldValue(appfield) != "1") continue;
    const std::string code = t.FieldValue("I_KMNO");
    const double b = ToFloat(Get_Km_Bg(period, code));
    if (b == 0) continue;
    const std::string head = code + "-" + t.FieldValue("I_KMNAME");
    if (quantities) {
      double q = 0;
      // The quantity is read from the same Bg row; bg is reopened for each account, and a missing
      // row leaves the quantity at 0.
      if (bg.Open("Bg") && bg.FindFirst2("I_KMNO", code, "I_PERIOD", Trim(period)))
        q = ToFloat(bg.FieldValue("I_NUM"));
      out += head + G("[数量") + FloatText(q) + G("][金额") + FloatText(b) + "]\r\n";
      quantity_total += q;
    } else if (b > 0) {
      out += head + G("[借]") + FloatText(b) + "\r\n";
    } else {
      out += head + G("[贷]") + FloatText(-b) + "\r\n";
    }
    amount_total += b;
    ++listed;
  }
  // Totals appear only when more than one account is listed: 100 and -40 give "[合计][借]60".
  if (listed > 1) {
    const double total = Round2(amount_total);
    if (quantities) {
      out += G("合计[数量") + FloatText(SafeRoundTo(-6, quantity_total)) + G("][金额") +
             FloatText(total) + "]\r\n";
    } else if (total >= 0) {
      out += G("[合计][借]") + FloatText(total) + "\r\n";
    } else {
      out += G("[合计][贷]") + FloatText(-total) + "\r\n";
    }
  }
  return out;
}

void RegisterOpeningBalanceReplayHandlers() {
  // Replay calls the Do method directly with the journal's already normalized para and data; the
  // numbers are not read again.
  RegisterReplayHandler("Rep_Bg_Save", [](TBaseData& b, const JournalRecord& r) {
    return b.DoRep_Bg_Save(r.para, r.data);
  });
  // "<period>,<accounts>": the accounts of a filtered save, TAB between them.
  RegisterReplayHandler("Rep_Wl_Bg_Save", [](TBaseData& b, const JournalRecord& r) {
    // The para "01,1122\t1123" gives period "01" and accounts "1122\t1123", which AccountSet
    // splits at TAB.
    const size_t comma = r.para.find(',');
    if (comma == std::string::npos) return b.DoRep_Wl_Bg_Save(r.para, "", r.data);
    return b.DoRep_Wl_Bg_Save(r.para.substr(0, comma), r.para.substr(comma + 1), r.data);
  });
  for (const char* command :
       {"Rep_Dept_Bg_Save", "Rep_Emp_Bg_Save", "Rep_Proj_Bg_Save", "Rep_Ware_Bg_Save"}) {
    RegisterReplayHandler(command, [command](TBaseData& b, const JournalRecord& r) {
      const size_t comma = r.para.find(',');
      // No comma covers the Dept, Emp and Proj records, and Ware records with no accounts.
      if (comma == std::string::npos) return b.DoAuxBgSave(command, r.para, "", r.data);
      return b.DoAuxBgSave(command, r.para.substr(0, comma), r.para.substr(comma + 1), r.data);
    });
  }
}

}  // namespace qirn
