// The carry-forward steps: subject balances, auxiliary balances, opening depreciation of the
// next-year book, cashier balances, open bank items and the next Period row.
#include "ledgers/carry_forward.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_dates.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/period_rows.h"
#include "ledgers/work_lists.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Only a trimmed "1" selects the next-year book; an empty flag, "0" or any other text means the
// current book.
bool NextYearFlag(const std::string& flag) { return Trim(flag) == "1"; }

// The file the carry writes into and its target period; none when the next-year book is
// not open.
TBaseDB* TargetDb(TBaseData& book, bool next_year) {
  // A carry inside the current year writes back into the same file it reads. A next-year carry
  // needs NextBookFile to exist and be open. Otherwise the null result makes every caller return
  // without writing anything.
  if (!next_year) return book.BookFile.get();
  if (!book.NextBookFile || !book.NextBookFile->IsOpen()) return nullptr;
  return book.NextBookFile.get();
}
// The next-year book always starts at period 1. Inside the year the target is the following
// period, so period 12 carries into period 13.
int TargetPeriod(bool next_year, int period) { return next_year ? 1 : period + 1; }

// A negative zero compares equal to 0, so returning the literal 0 keeps "-0" from reaching
// FloatText.
double Round10(double x) {
  const double r = SafeRoundTo(-10, x);
  return r == 0 ? 0 : r;
}

// Works on a copy, so the first-seen order the caller holds is unchanged. stable_sort keeps keys
// that ListOrderCompare ranks equal in the order they were first met.
std::vector<std::string> SortedKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> sorted = keys;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
  return sorted;
}

// ---- Subject balances ----

struct SubjectSums {
  // balance, quantity and foreign are signed with debit positive. The year totals stay zero when a
  // year pass is running.
  double balance = 0, year_debit = 0, year_credit = 0, quantity = 0, foreign = 0;
};

// Expects LoadPeriodLines to have filled book.LineList for the period. It sums the period's
// opening Bg rows, then the lines. It writes one Bg row per non-zero subject into the target
// period, in list order.
void CarrySubjects(TBaseData& book, TBaseDB& target, bool year_pass, int period,
                   int target_period) {
  const std::string credit_word = G("贷");
  std::map<std::string, SubjectSums> sums;
  std::vector<std::string> order;
  // The map gives lookup, and order keeps each subject code in the order it was first met, for
  // sorting later.
  auto sums_of = [&](const std::string& code) -> SubjectSums& {
    auto [it, added] = sums.try_emplace(code);
    if (added) order.push_back(code);
    return it->second;
  };
  TBaseTable bg(book.BookFile.get());
  if (bg.Open("Bg")) {
    for (bool on = bg.First(); on; on = bg.Next()) {
      if (!RowOfPeriod(bg, period)) continue;
      SubjectSums& s = sums_of(Trim(bg.FieldValue("I_KMNO")));
      // Opening rows hold a magnitude plus a side. A credit-side row with I_L 100 therefore adds
      // -100, which lines up with the lines' debit-minus-credit.
      const double sign = Trim(bg.FieldValue("I_JD")) == credit_word ? -1 : 1;
      s.balance += sign * ToFloat(bg.FieldValue("I_L"));
      s.quantity += sign * ToFloat(bg.FieldValue("I_NUM"));
      s.foreign += sign * ToFloat(bg.FieldValue("I_WB"));
      // On a year pass the year debit and credit totals are not gathered, so the target rows get
      // I_JALL and I_DALL of 0.
      if (!year_pass) {
        s.year_debit += ToFloat(bg.FieldValue("I_JALL"));
        s.year_credit += ToFloat(bg.FieldValue("I_DALL"));
      }
    }
  }
  for (const std::string& line : book.LineList) {
    SubjectSums& s = sums_of(Trim(TabField(line, kLineKmno)));
    const double j = TabFieldAsFloat(line, kLineJ), d = TabFieldAsFloat(line, kLineD);
    s.balance += j - d;
    // A line with any credit amount moves its quantity and foreign amount outward. Every other
    // line, including one with both amounts zero, moves them inward.
    const double sign = d == 0 ? 1 : -1;
    s.quantity += sign * TabFieldAsFloat(line, kLineNum);
    s.foreign += sign * TabFieldAsFloat(line, kLineWb);
    if (!year_pass) {
      s.year_debit += j;
      s.year_credit += d;
    }
  }
  // sides gives each subject its normal side. The balance is written relative to that side: a
  // credit-side subject with balance -250 is stored as 250 with I_JD credit.
  TextList sides;
  SubjectSideLines(book, sides);
  TBaseTable out(&target);
  if (!out.Open("Bg")) return;
  PeriodRowWriter rows(out, target_period);
  for (const std::string& code : SortedKeys(order)) {
    // Rows with a blank subject code are gathered but never written.
    if (code.empty()) continue;
    const SubjectSums& s = sums[code];
    const double b = Round2(s.balance), yd = Round2(s.year_debit), yc = Round2(s.year_credit);
    const double q = Round10(s.quantity), f = Round10(s.foreign);
    // A subject whose rounded balance, year totals, quantity and foreign amount are all zero gets
    // no row.
    if (b == 0 && yd == 0 && yc == 0 && q == 0 && f == 0) continue;
    const std::string side = Trim(GetValueOf(code, sides));
    const double sign = side == credit_word ? -1 : 1;
    // When the writer yields no row, the subject is dropped and the loop goes on to the next one.
    if (!rows.NextRow()) continue;
    rows.Set("I_KMNO", code);
    rows.Set("I_JD", side);
    rows.Set("I_L", FloatText(sign * b));
    rows.Set("I_WB", FloatText(sign * f));
    rows.Set("I_NUM", FloatText(sign * q));
    rows.Set("I_JALL", FloatText(yd));
    rows.Set("I_DALL", FloatText(yc));
  }
}

// ---- Auxiliary balances ----

struct AuxTable {
  const char* table;
  int column;
  bool quantities;
};
// Each entry pairs an auxiliary balance table with the LineList column naming its item. Only
// WareBg carries quantities and a unit price.
constexpr AuxTable kAuxTables[] = {
    {"Wl", kLineCli, false},       {"ProjBg", kLineProjNo, false}, {"DeptBg", kLineDeptNo, false},
    {"EmpBg", kLineEmpNo, false},  {"WareBg", kLineWareNo, true},
};

struct AuxSums {
  double debit = 0, credit = 0, qdebit = 0, qcredit = 0;
  std::string subject;  // the one subject of all rows of the item; "" when they differ
  // Set once a later row names a different subject. Once set, it stays set.
  bool mixed = false;
};

// Clears and refills book.BalanceList, so anything a previous caller left there is lost. Each row
// holds the item number at 0, the subject at 1, debit and credit at 2 and 3, and quantities at 4
// and 5.
void CarryAux(TBaseData& book, TBaseDB& target, const AuxTable& aux, int period,
              int target_period) {
  book.BalanceList.clear();
  LoadAuxOpeningByCode(book, period, period, aux.table, aux.quantities);
  AddAuxMovesByCode(book, aux.column, book.BalanceList, aux.quantities);
  std::map<std::string, AuxSums> sums;
  std::vector<std::string> order;
  for (const std::string& row : book.BalanceList) {
    const std::string number = TabField(row, 0);
    auto [it, added] = sums.try_emplace(number);
    if (added) order.push_back(number);
    AuxSums& s = it->second;
    s.debit += TabFieldAsFloat(row, 2);
    s.credit += TabFieldAsFloat(row, 3);
    if (aux.quantities) {
      s.qdebit += TabFieldAsFloat(row, 4);
      s.qcredit += TabFieldAsFloat(row, 5);
    }
    const std::string subject = Trim(TabField(row, 1));
    // The first row of an item fixes its subject. Any later row with another subject marks the
    // item mixed, and it is then written with an empty I_KMNO.
    if (added) {
      s.subject = subject;
    } else if (!IsSameText(s.subject, subject)) {
      s.mixed = true;
    }
  }
  TBaseTable out(&target);
  if (!out.Open(aux.table)) return;
  PeriodRowWriter rows(out, target_period);
  for (const std::string& number : SortedKeys(order)) {
    const AuxSums& s = sums[number];
    // Debit 500 and credit 120 give 380. An item whose money balance rounds to zero is skipped
    // even when its quantity is not zero.
    const double amount = Round2(s.debit - s.credit);
    if (amount == 0) continue;
    if (!rows.NextRow()) continue;
    rows.Set("I_NO", number);
    // A reused row must not keep the subject of the item it held before.
    rows.Set("I_KMNO", s.mixed ? "" : s.subject);
    if (aux.quantities) {
      const double q = Round2(s.qdebit - s.qcredit);
      rows.Set("I_L", FloatText(amount));
      rows.Set("I_NUM", FloatText(q));
      // Debit 380 over 4 units gives a price of 95. A zero quantity writes price 0 instead of
      // dividing by zero.
      rows.Set("I_PRICE", FloatText(q == 0 ? 0 : SafeRoundTo(-6, amount / q)));
    } else {
      // Tables without quantities store a side plus a magnitude, so -50 becomes credit 50.
      rows.Set("I_JD", amount > 0 ? G("借") : G("贷"));
      rows.Set("I_L", FloatText(std::fabs(amount)));
    }
  }
}

// ---- Opening depreciation of the next-year book ----

void CarryDepreciation(TBaseData& book, TBaseDB& target) {
  // Each asset's new opening depreciation is its old I_BGDEP plus every ASDEP I_DEP row for it,
  // with no period filter. ASDEP is rescanned once per asset. Without ASDEP the old opening is
  // copied, rounded. Only assets FindFirstValue finds in the target are updated; none are added.
  TBaseTable assets(book.BookFile.get()), dep(book.BookFile.get()), out(&target);
  if (!assets.Open("ASSET") || !out.Open("ASSET")) return;
  const bool have_dep = dep.Open("ASDEP");
  for (bool on = assets.First(); on; on = assets.Next()) {
    const std::string number = Trim(assets.FieldValue("I_NO"));
    double total = ToFloat(assets.FieldValue("I_BGDEP"));
    if (have_dep) {
      for (bool d = dep.First(); d; d = dep.Next()) {
        if (IsSameText(Trim(dep.FieldValue("I_NO")), number))
          total += ToFloat(dep.FieldValue("I_DEP"));
      }
    }
    if (out.FindFirstValue("I_NO", number)) out.SetFieldValue("I_BGDEP", FloatText(Round2(total)));
  }
}

// ---- Bank items ----

struct BankItem {
  // Amounts and dates stay as text and are copied unchanged. bank holds the word naming the side
  // that still lacks the item.
  std::string kmno, mode, modeno, date, mem, j, d, bank;
};

// Items are paired by subject, mode and mode number only. Dates, memos and amounts take no part.
bool SameItem(const BankItem& a, const BankItem& b) {
  return IsSameText(a.kmno, b.kmno) && IsSameText(a.mode, b.mode) &&
         IsSameText(a.modeno, b.modeno);
}
// A linear scan, so comparing two lists costs the product of their sizes.
bool Matches(const BankItem& item, const std::vector<BankItem>& list) {
  return std::any_of(list.begin(), list.end(), [&](const BankItem& o) { return SameItem(item, o); });
}

std::vector<BankItem> ReadItems(TBaseData& book, const char* table, int period) {
  std::vector<BankItem> items;
  TBaseTable t(book.BookFile.get());
  // A missing table gives an empty list rather than a failure.
  if (!t.Open(table)) return items;
  for (bool on = t.First(); on; on = t.Next()) {
    if (!RowOfPeriod(t, period)) continue;
    items.push_back({Trim(t.FieldValue("I_KMNO")), Trim(t.FieldValue("I_MODE")),
                     Trim(t.FieldValue("I_MODENO")), Trim(t.FieldValue("I_DATE")),
                     Trim(t.FieldValue("I_MEM")), Trim(t.FieldValue("I_J")),
                     Trim(t.FieldValue("I_D")), Trim(t.FieldValue("I_BANK"))});
  }
  return items;
}

// Pz lines of the period take their date from the Pzh header with the same type and number. A line
// with no header gets an empty date, because operator[] inserts one. bank stays empty here.
std::vector<BankItem> VoucherItems(TBaseData& book, int period) {
  std::map<std::string, std::string> dates;  // "<type>/<number>" -> date
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pzh")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (RowOfPeriod(t, period))
        dates[Trim(t.FieldValue("I_TYPE")) + "/" + Trim(t.FieldValue("I_PZH"))] =
            Trim(t.FieldValue("I_DATE"));
    }
  }
  std::vector<BankItem> items;
  if (!t.Open("Pz")) return items;
  for (bool on = t.First(); on; on = t.Next()) {
    if (!RowOfPeriod(t, period)) continue;
    items.push_back({Trim(t.FieldValue("I_KMNO")), Trim(t.FieldValue("I_MODE")),
                     Trim(t.FieldValue("I_MODENO")),
                     dates[Trim(t.FieldValue("I_TYPE")) + "/" + Trim(t.FieldValue("I_PZH"))],
                     Trim(t.FieldValue("I_MEM")), Trim(t.FieldValue("I_J")),
                     Trim(t.FieldValue("I_D")), ""});
  }
  return items;
}

// ---- Journal helpers ----

bool ParaField(const std::string& text) {
  // The replay handlers split the journal para on ','. A comma inside a value would therefore
  // shift every later field, and such values are refused along with CR and LF.
  return text.find_first_of(",\r\n") == std::string::npos;
}

}  // namespace

std::string DoPassTo_Next(TBaseData& book, const std::string& next_year,
                          const std::string& year_pass, const std::string& period, bool replay) {
  const bool ny = NextYearFlag(next_year);
  // On replay a next-year carry returns at once and writes nothing.
  if (replay && ny) return "";
  TBaseDB* target = TargetDb(book, ny);
  if (!target) return "";
  const int p = ToInt(Trim(period));
  const int tp = TargetPeriod(ny, p);
  // Fills LineList before the subject carry reads it.
  LoadPeriodLines(book, p, p);
  CarrySubjects(book, *target, Trim(year_pass) == "1", p, tp);
  for (const AuxTable& aux : kAuxTables) CarryAux(book, *target, aux, p, tp);
  if (ny) CarryDepreciation(book, *target);
  return "";
}

std::string DoCn_PassTo(TBaseData& book, const std::string& next_year, const std::string& period,
                        bool replay) {
  const bool ny = NextYearFlag(next_year);
  if (replay && ny) return "1";
  TBaseDB* target = TargetDb(book, ny);
  if (!target) return "1";
  const int p = ToInt(Trim(period));
  // Cash types are kept in first-seen order with a linear lookup, and are written unsorted in that
  // order.
  struct CashSums {
    std::string type;
    double d = 0, c = 0, l = 0;
  };
  std::vector<CashSums> sums;
  auto of = [&](const std::string& type) -> CashSums& {
    for (CashSums& s : sums)
      if (IsSameText(s.type, type)) return s;
    sums.push_back({type});
    return sums.back();
  };
  TBaseTable t(book.BookFile.get());
  if (t.Open("Cn")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p)) continue;
      CashSums& s = of(Trim(t.FieldValue("I_TYPE")));
      const double j = ToFloat(t.FieldValue("I_J")), d = ToFloat(t.FieldValue("I_D"));
      s.d += j;
      s.c += d;
      s.l += j - d;
    }
  }
  // Opening Cnbg rows of the period add their own J, D and L. The debit and credit totals are
  // therefore year-to-date figures, not just this period's movement.
  if (t.Open("Cnbg")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p)) continue;
      CashSums& s = of(Trim(t.FieldValue("I_TYPE")));
      s.d += ToFloat(t.FieldValue("I_J"));
      s.c += ToFloat(t.FieldValue("I_D"));
      s.l += ToFloat(t.FieldValue("I_L"));
    }
  }
  TBaseTable out(target);
  if (!out.Open("Cnbg")) return "1";
  PeriodRowWriter rows(out, TargetPeriod(ny, p));
  for (const CashSums& s : sums) {
    // Debit 900, credit 400, balance 700 carry as 900, 400, 700 within the year. Into the next
    // year they carry as 0, 0, 700: only the balance survives.
    const double d = ny ? 0 : Round2(s.d), c = ny ? 0 : Round2(s.c), l = Round2(s.l);
    if (d == 0 && c == 0 && l == 0) continue;
    if (!rows.NextRow()) continue;
    rows.Set("I_TYPE", s.type);
    rows.Set("I_J", FloatText(d));
    rows.Set("I_D", FloatText(c));
    rows.Set("I_L", FloatText(l));
  }
  return "1";
}

std::string DoBank_PassTo(TBaseData& book, const std::string& next_year,
                          const std::string& period, const std::string& kmlen,
                          const std::string& bank_code, bool replay) {
  const bool ny = NextYearFlag(next_year);
  if (replay && ny) return "1";
  TBaseDB* target = TargetDb(book, ny);
  if (!target) return "1";
  const int p = ToInt(Trim(period));
  const std::string bank_word = G("银行"), firm_word = G("企业");
  const std::vector<BankItem> open = ReadItems(book, "Usen", p);
  const std::vector<BankItem> statement = ReadItems(book, "BANKL", p);
  const std::vector<BankItem> lines = VoucherItems(book, p);
  // A negative length is clamped to 0. The prefix is then "", which matches only an empty bank
  // code.
  const int len = std::max(0, ToInt(Trim(kmlen)));
  const std::string code = Trim(bank_code);

  std::vector<BankItem> carried;
  for (const BankItem& u : open) {
    // Opening items marked with the bank word are carried again while the statement still lacks
    // them.
    if (u.bank == bank_word && !Matches(u, statement)) carried.push_back(u);
  }
  // Voucher lines need both a mode and a mode number to take part.
  for (BankItem l : lines) {
    if (l.mode.empty() || l.modeno.empty()) continue;
    // With kmlen 4 and code "1002", subject "100201" gives the prefix "1002" and qualifies.
    if (!IsSameText(l.kmno.substr(0, std::min<size_t>(len, l.kmno.size())), code)) continue;
    if (Matches(l, statement)) continue;
    l.bank = bank_word;
    carried.push_back(l);
  }
  // Opening items marked with the firm word are carried while no voucher line of the period
  // matches them. All voucher lines are checked, whatever their subject.
  for (const BankItem& u : open) {
    if (u.bank == firm_word && !Matches(u, lines)) carried.push_back(u);
  }
  // Statement lines with no matching voucher line are carried with the firm word. They are not
  // filtered by subject prefix or mode.
  for (BankItem s : statement) {
    if (Matches(s, lines)) continue;
    s.bank = firm_word;
    carried.push_back(s);
  }
  TBaseTable out(target);
  if (!out.Open("Usen")) return "1";
  PeriodRowWriter rows(out, TargetPeriod(ny, p));
  // Numbering restarts at 1 for each carry. A skipped row uses no number, because the increment
  // comes after NextRow succeeds.
  int number = 0;
  for (const BankItem& item : carried) {
    if (!rows.NextRow()) continue;
    // Carried items are numbered so that the outstanding-item commands can reach them.
    rows.Set("I_SNO", IntText(++number));
    rows.Set("I_KMNO", item.kmno);
    rows.Set("I_MODE", item.mode);
    rows.Set("I_MODENO", item.modeno);
    rows.Set("I_DATE", item.date);
    rows.Set("I_MEM", item.mem);
    rows.Set("I_J", item.j);
    rows.Set("I_D", item.d);
    rows.Set("I_BANK", item.bank);
  }
  return "1";
}

std::string DoWritePeriod(TBaseData& book, const std::string& next_year,
                          const std::string& period, const std::string& yy,
                          const std::string& mm) {
  const bool ny = NextYearFlag(next_year);
  TBaseDB* target = TargetDb(book, ny);
  if (!target) return "1";
  const int index = ny ? 1 : ToInt(Trim(period)) + 1;
  TBaseTable t(target);
  if (!t.Open("Period")) return "1";
  // Appends only when the Period table holds exactly index-1 rows, so a repeated call adds
  // nothing. For period 3, index is 4 and a row is added only while 3 rows exist. yy and mm are
  // stored untrimmed.
  if (t.RecordCount() == index - 1) t.AppendValues({"I_YEAR=" + yy, "I_PERIOD=" + mm});
  return "1";
}

std::string PassTo_Next(TBaseData& book, const std::string& next_year,
                        const std::string& year_pass, const std::string& period) {
  // An invalid field refuses the command with "" before anything is journaled.
  if (!ParaField(next_year) || !ParaField(year_pass) || !ParaField(period)) return "";
  // The parameters are journaled comma-joined in the same order the replay handler reads them
  // back.
  return book.Journaled("PassTo_Next", next_year + "," + year_pass + "," + period, "", "", [&] {
    return DoPassTo_Next(book, next_year, year_pass, period, false);
  });
}

std::string Cn_PassTo(TBaseData& book, const std::string& next_year, const std::string& period) {
  if (!ParaField(next_year) || !ParaField(period)) return "";
  return book.Journaled("Cn_PassTo", next_year + "," + period, "", "",
                        [&] { return DoCn_PassTo(book, next_year, period, false); });
}

std::string Bank_PassTo(TBaseData& book, const std::string& next_year, const std::string& period,
                        const std::string& kmlen, const std::string& bank_code) {
  for (const std::string* f : {&next_year, &period, &kmlen, &bank_code})
    if (!ParaField(*f)) return "";
  return book.Journaled(
      "Bank_PassTo", next_year + "," + period + "," + kmlen + "," + bank_code, "", "",
      [&] { return DoBank_PassTo(book, next_year, period, kmlen, bank_code, false); });
}

std::string WritePeriod(TBaseData& book, const std::string& next_year, const std::string& period,
                        const std::string& yy, const std::string& mm) {
  for (const std::string* f : {&next_year, &period, &yy, &mm})
    if (!ParaField(*f)) return "";
  // The next period starts in a month of the calendar.
  if (std::string refusal = PeriodStartRefusal(yy, mm); !refusal.empty()) return refusal;
  return book.Journaled("WritePeriod", next_year + "," + period + "," + yy + "," + mm, "",
                        Refusals::AllBut("", {"1"}),
                        [&] { return DoWritePeriod(book, next_year, period, yy, mm); });
}

void RegisterCarryForwardReplayHandlers() {
  // Splits the para and resizes it, so missing fields become "" and any extra fields are dropped.
  // Indexing up to n-1 stays in range.
  auto fields = [](const JournalRecord& r, size_t n) {
    std::vector<std::string> f = SplitJournalPara(r.para, ',');
    f.resize(n);
    return f;
  };
  // Replay passes replay=true, which makes the carries skip the next-year book.
  RegisterReplayHandler("PassTo_Next", [fields](TBaseData& b, const JournalRecord& r) {
    const auto f = fields(r, 3);
    return DoPassTo_Next(b, f[0], f[1], f[2], true);
  });
  RegisterReplayHandler("Cn_PassTo", [fields](TBaseData& b, const JournalRecord& r) {
    const auto f = fields(r, 2);
    return DoCn_PassTo(b, f[0], f[1], true);
  });
  RegisterReplayHandler("Bank_PassTo", [fields](TBaseData& b, const JournalRecord& r) {
    const auto f = fields(r, 4);
    return DoBank_PassTo(b, f[0], f[1], f[2], f[3], true);
  });
  RegisterReplayHandler("WritePeriod", [fields](TBaseData& b, const JournalRecord& r) {
    const auto f = fields(r, 4);
    // A replayed carry into the next-year book has no target: that book is not rebuilt.
    if (Trim(f[0]) == "1") return std::string("1");
    return DoWritePeriod(b, f[0], f[1], f[2], f[3]);
  });
}

}  // namespace qirn
