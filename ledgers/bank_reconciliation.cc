// Statement lines, outstanding items and bank accounts, and the reconciliation of one bank
// subject for one period, matched on settlement method and number.
#include "ledgers/bank_reconciliation.h"

#include <algorithm>
#include <functional>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/period_rows.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Trims before ToInt so padded request fields still give the period number.
int PeriodOf(const std::string& period) { return ToInt(Trim(period)); }

// "1" picks the bank word and any other flag the firm word; this word is stored in I_BANK and is
// the text Rep_NoGet filters on.
std::string SideWord(const std::string& bank) { return Trim(bank) == "1" ? G("银行") : G("企业"); }

// Deletes every row of the period whose I_SNO equals sno as a number, so "007" matches "7"; a
// blank sno deletes nothing. After a delete the loop does not call Next: it tests the row the
// cursor then stands on, and it stops at the first failed delete.
void DeleteNumbered(TBaseData& book, const char* table, const std::string& period,
                    const std::string& sno) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open(table)) return;
  const int p = PeriodOf(period);
  bool on = t.First();
  while (on) {
    if (RowOfPeriod(t, p) && ToFloat(Trim(t.FieldValue("I_SNO"))) == ToFloat(Trim(sno)) &&
        !Trim(sno).empty()) {
      if (!t.Delete()) break;
      on = !t.Eof();
    } else {
      on = t.Next();
    }
  }
}

// Leaves the cursor on the first row of the period whose I_SNO equals sno numerically, so the
// caller edits that row; a blank sno never matches.
bool FindNumbered(TBaseTable& t, const std::string& period, const std::string& sno) {
  if (Trim(sno).empty()) return false;
  const int p = PeriodOf(period);
  const double n = ToFloat(Trim(sno));
  for (bool on = t.First(); on; on = t.Next()) {
    if (RowOfPeriod(t, p) && ToFloat(Trim(t.FieldValue("I_SNO"))) == n) return true;
  }
  return false;
}

// One row of the reconciliation: date, summary, method, number, receipt, payment.
struct Item {
  std::string date, mem, mode, modeno;
  double j = 0, d = 0;
  std::string Row() const {
    return date + "\t" + mem + "\t" + mode + "\t" + modeno + "\t" + FloatText(j) + "\t" +
           FloatText(d);
  }
};

// Texts are trimmed, amounts are read as numbers; the date is the row's own I_DATE, which
// Bank_Check_Eq replaces for voucher lines.
Item ItemOf(TBaseTable& t) {
  return {Trim(t.FieldValue("I_DATE")), Trim(t.FieldValue("I_MEM")),
          Trim(t.FieldValue("I_MODE")), Trim(t.FieldValue("I_MODENO")),
          ToFloat(t.FieldValue("I_J")), ToFloat(t.FieldValue("I_D"))};
}

// Lists the period's rows that pass take, with running sums rounded at each step. head0 arrives
// with its "Head0=" already in it. When the table is not open, only the field line and the heads
// are written.
std::string ListRows(TBaseTable& t, int p, const std::function<bool(TBaseTable&)>& take,
                     const std::string& head0, const std::string& org, const std::string& range) {
  std::string out =
      "F=i_date\ti_mem\ti_mode\ti_modeno\ti_j\ti_d\ti_l\ti_period\ti_sno\ti_kmno\tsys_sum\r\n";
  double sj = 0, sd = 0;
  if (t.HasTable()) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !take(t)) continue;
      const double j = ToFloat(t.FieldValue("I_J")), d = ToFloat(t.FieldValue("I_D"));
      sj = Round2(sj + j);
      sd = Round2(sd + d);
      out += "V=" + Trim(t.FieldValue("I_DATE")) + "\t" + Trim(t.FieldValue("I_MEM")) + "\t" +
             Trim(t.FieldValue("I_MODE")) + "\t" + Trim(t.FieldValue("I_MODENO")) + "\t" +
             FloatText(j) + "\t" + FloatText(d) + "\t" + FloatText(ToFloat(t.FieldValue("I_L"))) +
             "\t" + Trim(t.FieldValue("I_PERIOD")) + "\t" + Trim(t.FieldValue("I_SNO")) + "\t" +
             Trim(t.FieldValue("I_KMNO")) + "\r\n";
    }
  }
  // The total row is written only when a sum is nonzero; its trailing "1" falls in the sys_sum
  // column, after the empty i_l, i_period, i_sno and i_kmno fields.
  if (sj != 0 || sd != 0)
    out += "V=\t" + G("FsB=1;Al=1==合  计") + "\t\t\t" + FloatText(sj) + "\t" + FloatText(sd) +
           "\t\t\t\t\t1\r\n";
  // Here Head2 is left empty and range goes to Head3, unlike Bank_Check_Eq, which puts range in
  // Head2.
  out += head0 + "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
  return out;
}

}  // namespace

// ---- Outstanding items ----

std::string NoGet_Insert(TBaseData& book, const std::string& period, const std::string& typed,
                         const std::string& bank) {
  // An empty answer refuses unless IsParaField accepts period and bank for ','. That comma is the
  // one that joins them into the journal parameter, which the replay handler splits again.
  if (!IsParaField(period, ',') || !IsParaField(bank, ',')) return "";
  // An item or statement line dated a day the calendar lacks is refused before its journal
  // record; its amounts are stored, and journaled, as the numbers they read, or refused.
  std::string txt = typed;
  // ReadTypedLines may rewrite txt; the rewritten text is what is journaled and applied, so a
  // replay stores the same values.
  if (std::string refusal = ReadTypedLines(book.BookFile.get(), "Usen", txt, {"I_SNO", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  // The lambda runs the change now; on replay, the handler registered under the same name calls
  // DoNoGet_Insert with the journaled parameter and text.
  return book.Journaled("NoGet_Insert", period + "," + bank, txt, "",
                        [&] { return DoNoGet_Insert(book, period, txt, bank); });
}

// Example: a period whose rows hold I_SNO 1, 2 and 5 gets 6 for the new row.
std::string DoNoGet_Insert(TBaseData& book, const std::string& period, const std::string& txt,
                           const std::string& bank) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Usen")) return "";
  const int p = PeriodOf(period);
  const int n = MaxInPeriod(t, p, "I_SNO") + 1;
  if (!t.Append()) return "";
  t.SetFieldValue("I_SNO", IntText(n));
  t.SetFieldValue("I_PERIOD", IntText(p));
  t.SetFieldValue("I_BANK", SideWord(bank));
  // Excluding I_SNO and I_PERIOD keeps the number and period just assigned, whatever the typed
  // text holds.
  SetFieldsFromText(t, txt, {"I_SNO", "I_PERIOD"});
  return "";
}

std::string NoGet_Update(TBaseData& book, const std::string& period, const std::string& sno,
                         const std::string& typed, const std::string& bank) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',') || !IsParaField(bank, ',')) return "";
  std::string txt = typed;
  if (std::string refusal = ReadTypedLines(book.BookFile.get(), "Usen", txt, {"I_SNO", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  return book.Journaled("NoGet_Update", period + "," + sno + "," + bank, txt, "",
                        [&] { return DoNoGet_Update(book, period, sno, bank, txt); });
}

// Only the first row matching the period and number is changed; when none matches, nothing happens
// and "" is still returned.
std::string DoNoGet_Update(TBaseData& book, const std::string& period, const std::string& sno,
                           const std::string& bank, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (t.Open("Usen") && FindNumbered(t, period, sno))
    SetFieldsFromText(t, txt, {"I_SNO", "I_PERIOD"});
  return "";
}

std::string NoGet_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',')) return "";
  return book.Journaled("NoGet_Del", period + "," + sno, "", "",
                        [&] { return DoNoGet_Del(book, period, sno); });
}

std::string DoNoGet_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  DeleteNumbered(book, "Usen", period, sno);
  return "";
}

// Answers "" when the table cannot be opened or no row of the period has that number.
std::string NoGet_Text(TBaseData& book, const std::string& period, const std::string& sno) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Usen") || !FindNumbered(t, period, sno)) return "";
  return t.RecordAsLines();
}

// ---- Statement lines ----

std::string Bank_Bill_Insert(TBaseData& book, const std::string& period, const std::string& typed,
                             const std::string& kmno) {
  if (!IsParaField(period, ',') || !IsParaField(kmno, ',')) return "";
  std::string txt = typed;
  if (std::string refusal =
          ReadTypedLines(book.BookFile.get(), "BANKL", txt, {"I_SNO", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  return book.Journaled("Bank_Bill_Insert", period + "," + kmno, txt, "",
                        [&] { return DoBank_Bill_Insert(book, period, txt, kmno); });
}

// Answers "1" whether or not the row was added, where the outstanding-item insert answers "".
std::string DoBank_Bill_Insert(TBaseData& book, const std::string& period, const std::string& txt,
                               const std::string& kmno) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("BANKL")) return "1";
  const int p = PeriodOf(period);
  const int n = MaxInPeriod(t, p, "I_SNO") + 1;
  if (!t.Append()) return "1";
  t.SetFieldValue("I_SNO", IntText(n));
  t.SetFieldValue("I_PERIOD", IntText(p));
  // The statement line's account comes from the parameter, not from the typed text.
  t.SetFieldValue("I_KMNO", kmno);
  SetFieldsFromText(t, txt, {"I_SNO", "I_PERIOD"});
  return "1";
}

std::string Bank_Bill_Update(TBaseData& book, const std::string& period, const std::string& sno,
                             const std::string& typed, const std::string& kmno) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',') || !IsParaField(kmno, ',')) return "";
  std::string txt = typed;
  if (std::string refusal =
          ReadTypedLines(book.BookFile.get(), "BANKL", txt, {"I_SNO", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  return book.Journaled("Bank_Bill_Update", period + "," + sno + "," + kmno, txt, "",
                        [&] { return DoBank_Bill_Update(book, period, sno, kmno, txt); });
}

std::string DoBank_Bill_Update(TBaseData& book, const std::string& period, const std::string& sno,
                               const std::string& kmno, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (t.Open("BANKL") && FindNumbered(t, period, sno)) {
    t.SetFieldValue("I_KMNO", kmno);
    SetFieldsFromText(t, txt, {"I_SNO", "I_PERIOD"});
  }
  return "1";
}

std::string Bank_Bill_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',')) return "";
  return book.Journaled("Bank_Bill_Del", period + "," + sno, "", "",
                        [&] { return DoBank_Bill_Del(book, period, sno); });
}

std::string DoBank_Bill_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  DeleteNumbered(book, "BANKL", period, sno);
  return "1";
}

// ---- Bank accounts ----

std::string Bank_Acc_Insert(TBaseData& book, const std::string& typed) {
  std::string txt = typed;
  if (std::string refusal = ReadLineNumbers(book.BookFile.get(), "BANKACC", txt); !refusal.empty())
    return refusal;
  return book.Journaled("Bank_Acc_Insert", "", txt, "",
                        [&] { return DoBank_Acc_Insert(book, txt); });
}

std::string DoBank_Acc_Insert(TBaseData& book, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (t.Open("BANKACC") && t.Append()) SetFieldsFromText(t, txt);
  return "1";
}

// Bank and account number are joined with a tab in the journal parameter, so each is checked
// against '\t'.
std::string Bank_Acc_Del(TBaseData& book, const std::string& bank, const std::string& bankno) {
  if (!IsParaField(bank, '\t') || !IsParaField(bankno, '\t')) return "";
  return book.Journaled("Bank_Acc_Del", bank + "\t" + bankno, "", "",
                        [&] { return DoBank_Acc_Del(book, bank, bankno); });
}

// Deletes every account whose trimmed bank and account number both match, with the same cursor
// handling as DeleteNumbered.
std::string DoBank_Acc_Del(TBaseData& book, const std::string& bank, const std::string& bankno) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("BANKACC")) return "1";
  bool on = t.First();
  while (on) {
    if (IsSameTrimmedText(t.FieldValue("I_BANK"), Trim(bank)) &&
        IsSameTrimmedText(t.FieldValue("I_BANKNO"), Trim(bankno))) {
      if (!t.Delete()) break;
      on = !t.Eof();
    } else {
      on = t.Next();
    }
  }
  return "1";
}

std::string Bank_Acc_Text(TBaseData& book) {
  std::string out;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("BANKACC")) return out;
  for (bool on = t.First(); on; on = t.Next())
    out += Trim(t.FieldValue("I_BANK")) + "\t" + Trim(t.FieldValue("I_BANKNO")) + "\t" +
           Trim(t.FieldValue("I_KMNO")) + "\t" + Trim(t.FieldValue("I_MEM")) + "\r\n";
  return out;
}

// ---- Listings and the reconciliation ----

std::string Rep_NoGet(TBaseData& book, const std::string& period, const std::string& bank,
                      const std::string& org, const std::string& range) {
  // The Open result is not checked here; ListRows writes no rows when the table is not open.
  TBaseTable t(book.BookFile.get());
  t.Open("Usen");
  const std::string side = SideWord(bank);
  return ListRows(
      t, PeriodOf(period),
      [&](TBaseTable& r) { return IsSameTrimmedText(r.FieldValue("I_BANK"), side); },
      Trim(bank) == "1" ? G("Head0=银行期初未达账") : G("Head0=单位期初未达账"), org, range);
}

std::string Rep_Bank_Bill(TBaseData& book, const std::string& period, const std::string& kmno,
                          const std::string& org, const std::string& range) {
  TBaseTable t(book.BookFile.get());
  t.Open("BANKL");
  return ListRows(
      t, PeriodOf(period),
      [&](TBaseTable& r) { return IsSameTrimmedText(r.FieldValue("I_KMNO"), Trim(kmno)); },
      G("Head0=银行对账单"), org, range);
}

// The book side is the bank-side opening items plus the period's voucher lines that carry a method
// and number. The bank side is the firm-side opening items plus the statement lines. Rows are
// paired, kr/kp end as the amounts the firm holds that the bank lacks, and br/bp as those of the
// unpaired bank side.
std::string Bank_Check_Eq(TBaseData& book, const std::string& period, const std::string& type,
                          const std::string& kmno, const std::string& org,
                          const std::string& range) {
  const int p = PeriodOf(period);
  const std::string code = Trim(kmno);
  const std::string bank_word = G("银行"), firm_word = G("企业");
  std::vector<Item> book_side, bank_side, matched;
  double kr = 0, kp = 0;
  TBaseTable t(book.BookFile.get());
  // Opening items on both sides.
  std::vector<Item> firm_items;
  if (t.Open("Usen")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !IsSameTrimmedText(t.FieldValue("I_KMNO"), code)) continue;
      const std::string side = Trim(t.FieldValue("I_BANK"));
      // Rows whose I_BANK is neither word are ignored.
      if (side == bank_word) {
        book_side.push_back(ItemOf(t));
        kr += book_side.back().j;
        kp += book_side.back().d;
      } else if (side == firm_word) {
        firm_items.push_back(ItemOf(t));
      }
    }
  }
  // The book balance at the start of the period, debit positive: an overdrawn account
  // (credit side) counts against the firm.
  double balance = 0;
  // Only the first opening row of the period for the code is taken.
  if (t.Open("Bg")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !IsSameTrimmedText(t.FieldValue("I_KMNO"), code)) continue;
      balance = ToFloat(t.FieldValue("I_L"));
      if (Trim(t.FieldValue("I_JD")) == G("贷")) balance = -balance;
      break;
    }
  }
  // Loads the date cache for p so that GetPzDate below can answer for this period.
  LoadPzDates(book, p);
  if (t.Open("Pz")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !IsSameTrimmedText(t.FieldValue("I_KMNO"), code)) continue;
      Item item = ItemOf(t);
      // Every voucher line moves the balance and kr/kp, including lines without a method or number
      // that never enter the matching.
      balance += item.j - item.d;
      kr += item.j;
      kp += item.d;
      if (item.mode.empty() || item.modeno.empty()) continue;
      // A voucher line's date is its head's date from the cache; "" when the head is absent.
      item.date = GetPzDate(book, p, Trim(t.FieldValue("I_TYPE")), Trim(t.FieldValue("I_PZH")));
      book_side.push_back(item);
    }
  }
  balance = Round2(balance);
  bank_side = firm_items;
  double statement = 0;
  if (t.Open("BANKL")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !IsSameTrimmedText(t.FieldValue("I_KMNO"), code)) continue;
      bank_side.push_back(ItemOf(t));
      // The statement balance is I_L of the last matching statement row in table order; 0 when
      // there is none.
      statement = ToFloat(t.FieldValue("I_L"));
    }
  }
  // Matching on settlement method and number; each row on either side matches once.
  std::vector<Item> unmatched_book;
  // Each book row takes the first bank row with equal method and number and removes it. Example:
  // two book cheques numbered 12 and one bank cheque 12: the first pairs, the second stays
  // unmatched.
  for (const Item& b : book_side) {
    auto hit = std::find_if(bank_side.begin(), bank_side.end(), [&](const Item& s) {
      return IsSameText(s.mode, b.mode) && IsSameText(s.modeno, b.modeno);
    });
    if (hit == bank_side.end()) {
      unmatched_book.push_back(b);
      continue;
    }
    // The matched bank row's amounts are subtracted, not the book row's, so differing amounts
    // leave a remainder in kr/kp.
    kr -= hit->j;
    kp -= hit->d;
    matched.push_back(*hit);
    bank_side.erase(hit);
  }
  double br = 0, bp = 0;
  for (const Item& s : bank_side) {
    br += s.j;
    bp += s.d;
  }
  kr = Round2(kr);
  kp = Round2(kp);
  br = Round2(br);
  bp = Round2(bp);
  statement = Round2(statement);

  std::string out;
  const std::string columns = "F=i_date\ti_mem\ti_mode\ti_modeno\ti_j\ti_d\r\n";
  auto listing = [&](const std::vector<Item>& rows, const char* head0) {
    out += columns;
    for (const Item& r : rows) out += "V=" + r.Row() + "\r\n";
    out += "\r\n" + G(head0) + "\r\n";
  };
  // Type 1 lists unmatched book rows, 2 the remaining bank rows, 3 the adjusted-balance statement,
  // and any other value the matched rows.
  if (type == "1") {
    listing(unmatched_book, "Head0=单位未达账明细表");
  } else if (type == "2") {
    listing(bank_side, "Head0=银行未达账明细表");
  } else if (type == "3") {
    out += "F=i_mem1\ti_j\ti_mem2\ti_d\r\n";
    out += "V=" + G("单位银行存款账面余额") + "\t" + FloatText(balance) + "\t" +
           G("银行对账单存款余额") + "\t" + FloatText(statement) + "\r\n";
    out += "V=" + G("  加:银行已收单位未收") + "\t" + FloatText(br) + "\t" +
           G("  加:单位已收银行未收") + "\t" + FloatText(kr) + "\r\n";
    out += "V=" + G("  减:银行已付单位未付") + "\t" + FloatText(bp) + "\t" +
           G("  减:单位已付银行未付") + "\t" + FloatText(kp) + "\r\n";
    // Example: balance 1000, br 200, bp 50 gives 1150; statement 900, kr 300, kp 50 also gives
    // 1150, and the two sides agree.
    out += "V=" + G("调整后的存款余额") + "\t" + FloatText(Round2(balance + br - bp)) + "\t" +
           G("调整后的存款余额") + "\t" + FloatText(Round2(statement + kr - kp)) + "\r\n";
  } else {
    listing(matched, "Head0=已达账明细表");
  }
  // Head3 is the trimmed code followed directly by its full name.
  out += "Head1=" + org + "\r\nHead2=" + range + "\r\nHead3=" + code +
         book.GetSubjectFullName(code) + "\r\n";
  return out;
}

// Each handler splits the journal parameter and calls the matching Do function with the journaled
// text. resize pads a short parameter with empty fields, so every index used stays in range.
void RegisterBankReplayHandlers() {
  auto split = [](const JournalRecord& r, char sep, size_t n) {
    std::vector<std::string> f = SplitJournalPara(r.para, sep);
    f.resize(n);
    return f;
  };
  RegisterReplayHandler("NoGet_Insert", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    // The parameter holds period,bank, but DoNoGet_Insert takes the text between them.
    return DoNoGet_Insert(b, f[0], r.data, f[1]);
  });
  RegisterReplayHandler("NoGet_Update", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 3);
    // The parameter holds period,sno,bank; the text is passed last.
    return DoNoGet_Update(b, f[0], f[1], f[2], r.data);
  });
  RegisterReplayHandler("NoGet_Del", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoNoGet_Del(b, f[0], f[1]);
  });
  RegisterReplayHandler("Bank_Bill_Insert", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoBank_Bill_Insert(b, f[0], r.data, f[1]);
  });
  RegisterReplayHandler("Bank_Bill_Update", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 3);
    return DoBank_Bill_Update(b, f[0], f[1], f[2], r.data);
  });
  RegisterReplayHandler("Bank_Bill_Del", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoBank_Bill_Del(b, f[0], f[1]);
  });
  RegisterReplayHandler("Bank_Acc_Insert", [](TBaseData& b, const JournalRecord& r) {
    return DoBank_Acc_Insert(b, r.data);
  });
  RegisterReplayHandler("Bank_Acc_Del", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, '\t', 2);
    return DoBank_Acc_Del(b, f[0], f[1]);
  });
}

}  // namespace qirn
