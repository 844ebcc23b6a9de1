// Cashier entries and opening figures, and the journal grid of one cashier account.
// Periods match as numbers, as the carry-forward reads them.
#include "ledgers/cashier_journal.h"

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/period_rows.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Periods are compared as integers, so " 03" and "3" name the same period.
int PeriodOf(const std::string& period) { return ToInt(Trim(period)); }

// The account belongs to the report: its first bytes are the type, case ignored.
bool AccountBelongs(std::string_view account, std::string_view type) {
  return account.size() >= type.size() && IsSameText(account.substr(0, type.size()), type);
}

// Shown amounts pass through ToFloat and FloatText, so the grid formats them alike however they
// were stored.
std::string Amount(std::string_view stored) { return FloatText(ToFloat(Trim(stored))); }

// The columns of an opening line of the cashier accounts, in the order they are sent.
const std::vector<std::string> kCnbgColumns = {"I_TYPE", "I_J", "I_D", "I_L"};

}  // namespace

std::string CN_Insert(TBaseData& book, const std::string& period, const std::string& typed) {
  // The period becomes the journal para. A period that IsParaField rejects for a ','-joined para
  // gets "" and nothing is journaled.
  if (!IsParaField(period, ',')) return "";
  // An entry dated a day the calendar lacks is refused before its journal record; its amounts
  // are stored, and journaled, as the numbers they read, or refused.
  std::string txt = typed;
  // txt is a local copy that ReadTypedLines may rewrite. The rewritten text is what gets
  // journaled, so a replay stores the same values as the first run.
  if (std::string refusal = ReadTypedLines(book.BookFile.get(), "Cn", txt, {"I_ID", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  // Journaled runs the worker under the name CN_Insert. RegisterCashierReplayHandlers maps that
  // name back to DoCN_Insert with the recorded para and data.
  return book.Journaled("CN_Insert", period, txt, "",
                        [&] { return DoCN_Insert(book, period, txt); });
}

std::string DoCN_Insert(TBaseData& book, const std::string& period, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Cn")) return "";
  const int p = PeriodOf(period);
  // The new number is one above the period's largest I_ID: ids 1, 2 and 5 in period 3 give 6.
  // Numbers freed by deletes below the largest are not reused.
  const std::string number = IntText(MaxInPeriod(t, p, "I_ID") + 1);
  if (!t.Append()) return "";
  // Id and period are written first, and SetFieldsFromText is told to skip both, so lines in txt
  // cannot overwrite them.
  t.SetFieldValue("I_ID", number);
  t.SetFieldValue("I_PERIOD", IntText(p));
  SetFieldsFromText(t, txt, {"I_ID", "I_PERIOD"});
  return number;
}

std::string CN_Update(TBaseData& book, const std::string& period, const std::string& sno,
                      const std::string& typed) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',')) return "";
  std::string txt = typed;
  if (std::string refusal = ReadTypedLines(book.BookFile.get(), "Cn", txt, {"I_ID", "I_PERIOD"});
      !refusal.empty())
    return refusal;
  return book.Journaled("CN_Update", period + "," + sno, txt, "",
                        [&] { return DoCN_Update(book, period, sno, txt); });
}

std::string DoCN_Update(TBaseData& book, const std::string& period, const std::string& sno,
                        const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  // An entry that is not found changes nothing, but the reply is still sno.
  if (t.Open("Cn") && FindInPeriod(t, PeriodOf(period), "I_ID", sno))
    SetFieldsFromText(t, txt, {"I_ID", "I_PERIOD"});
  return sno;
}

std::string CN_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  if (!IsParaField(period, ',') || !IsParaField(sno, ',')) return "";
  return book.Journaled("CN_Del", period + "," + sno, "", "",
                        [&] { return DoCN_Del(book, period, sno); });
}

std::string DoCN_Del(TBaseData& book, const std::string& period, const std::string& sno) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Cn")) return "1";
  const int p = PeriodOf(period);
  // Every entry of the period with that number is deleted. After a delete the loop tests Eof
  // instead of calling Next, so it reads the row now under the cursor. A failed delete ends the
  // loop, and the reply is "1" either way.
  bool on = t.First();
  while (on) {
    if (RowOfPeriod(t, p) && IsSameTrimmedText(t.FieldValue("I_ID"), Trim(sno))) {
      if (!t.Delete()) break;
      on = !t.Eof();
    } else {
      on = t.Next();
    }
  }
  return "1";
}

std::string CN_Move_To(TBaseData& book, const std::string& period, const std::string& newkm,
                       const std::string& oldkm) {
  if (!IsParaField(period, '\t') || !IsParaField(newkm, '\t') || !IsParaField(oldkm, '\t'))
    return "";
  return book.Journaled("CN_Move_To", period + "\t" + newkm + "\t" + oldkm, "", "",
                        [&] { return DoCN_Move_To(book, period, newkm, oldkm); });
}

std::string DoCN_Move_To(TBaseData& book, const std::string& period, const std::string& newkm,
                         const std::string& oldkm) {
  const int p = PeriodOf(period);
  TBaseTable t(book.BookFile.get());
  // Opening rows and entries of the one period both move, so the account's opening figures follow
  // its entries. The old account is matched by exact trimmed text, not by prefix.
  for (const char* table : {"Cnbg", "Cn"}) {
    if (!t.Open(table)) continue;
    for (bool on = t.First(); on; on = t.Next()) {
      if (RowOfPeriod(t, p) && IsSameTrimmedText(t.FieldValue("I_TYPE"), oldkm))
        t.SetFieldValue("I_TYPE", newkm);
    }
  }
  return "";
}

std::string CN_Set_rec(TBaseData& book, const std::string& period, const std::string& txt,
                       const std::string& rec) {
  // A rejected para answers "0", the same form as the worker's count reply.
  if (!IsParaField(period, ',') || !IsParaField(rec, ',')) return "0";
  return book.Journaled("CN_Set_rec", period + "," + rec, txt, "0",
                        [&] { return DoCN_Set_rec(book, period, rec, txt); });
}

std::string DoCN_Set_rec(TBaseData& book, const std::string& period, const std::string& rec,
                         const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  int marked = 0;
  if (!t.Open("Cn")) return "0";
  // Each non-blank line is an entry number in the period. Found entries get rec in I_REC and are
  // counted, so three lines with one unknown number reply "2". A number listed twice is counted
  // twice.
  for (const std::string& line : SplitLines(txt)) {
    if (Trim(line).empty()) continue;
    if (FindInPeriod(t, PeriodOf(period), "I_ID", line)) {
      t.SetFieldValue("I_REC", rec);
      ++marked;
    }
  }
  return IntText(marked);
}

std::string Rep_CN_Bg_Save(TBaseData& book, const std::string& period, const std::string& typed) {
  if (!IsParaField(period, ',')) return "";
  std::string txt = typed;
  if (std::string refusal = ReadRowNumbers(book.BookFile.get(), "Cnbg", kCnbgColumns, txt);
      !refusal.empty())
    return refusal;
  return book.Journaled("Rep_CN_Bg_Save", period, txt, "",
                        [&] { return DoRep_CN_Bg_Save(book, period, txt); });
}

std::string DoRep_CN_Bg_Save(TBaseData& book, const std::string& period, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Cnbg")) return "";
  // Each line of txt takes the period's next row from PeriodRowWriter, and its tab fields fill the
  // columns in kCnbgColumns order. A line for which NextRow fails is skipped.
  PeriodRowWriter rows(t, PeriodOf(period));
  for (const std::string& line : SplitLines(txt)) {
    if (!rows.NextRow()) continue;
    for (size_t i = 0; i < kCnbgColumns.size(); ++i)
      rows.Set(kCnbgColumns[i], TabField(line, static_cast<int>(i)));
  }
  return "";
}

std::string Rep_CN(TBaseData& book, const std::string& period, const std::string& type,
                   const std::string& org, const std::string& range) {
  const int p = PeriodOf(period);
  // Every V= row below lays its values out tab for tab under these column names.
  std::string out =
      "F=i_sno\ti_date\ti_mem\ti_mem1\ti_j\ti_d\ti_l\ti_make\ti_chk\ti_id\ti_kmno\ti_rec\t"
      "sys_sum\r\n";
  // Openings are summed over every Cnbg row of the period whose account matches the type by
  // prefix, so a parent type adds up its sub-accounts.
  double open_j = 0, open_d = 0, open_l = 0;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Cnbg")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !AccountBelongs(Trim(t.FieldValue("I_TYPE")), type)) continue;
      open_j += ToFloat(t.FieldValue("I_J"));
      open_d += ToFloat(t.FieldValue("I_D"));
      open_l += ToFloat(t.FieldValue("I_L"));
    }
  }
  open_j = Round2(open_j);
  open_d = Round2(open_d);
  open_l = Round2(open_l);
  out += "V=\t\t" + G("FsB=1;Al=1==期初余额") + "\t\t" + FloatText(open_j) + "\t" +
         FloatText(open_d) + "\t" + FloatText(open_l) + "\r\n";
  // The running balance starts at the opening balance and moves by debit minus credit. With an
  // opening of 100, a 30 debit and then a 50 credit show 130 and then 80.
  double balance = open_l, sum_j = 0, sum_d = 0;
  int row = 1;
  if (t.Open("Cn")) {
    for (bool on = t.First(); on; on = t.Next()) {
      if (!RowOfPeriod(t, p) || !AccountBelongs(Trim(t.FieldValue("I_TYPE")), type)) continue;
      const double j = ToFloat(t.FieldValue("I_J")), d = ToFloat(t.FieldValue("I_D"));
      balance = Round2(balance + j - d);
      sum_j = Round2(sum_j + j);
      sum_d = Round2(sum_d + d);
      const std::string rec = Trim(t.FieldValue("I_REC"));
      // An entry with a non-blank I_REC gets a mark after its row number, and its I_REC is also
      // shown in the last column.
      out += "V=" + IntText(row++) + (rec.empty() ? "" : G("√")) + "\t" +
             Trim(t.FieldValue("I_DATE")) + "\t" + Trim(t.FieldValue("I_MEM")) + "\t" +
             Trim(t.FieldValue("I_MEM1")) + "\t" + Amount(t.FieldValue("I_J")) + "\t" +
             Amount(t.FieldValue("I_D")) + "\t" + FloatText(balance) + "\t" +
             Trim(t.FieldValue("I_MAKE")) + "\t" + Trim(t.FieldValue("I_CHK")) + "\t" +
             Trim(t.FieldValue("I_ID")) + "\t" + Trim(t.FieldValue("I_KMNO")) + "\t" + rec + "\r\n";
    }
  }
  // The summary rows show the closing balance, and the final 1 lands in the sys_sum column, which
  // entry rows leave out.
  out += "V=\t\t" + G("FsB=1;Al=1==本期合计") + "\t\t" + FloatText(sum_j) + "\t" +
         FloatText(sum_d) + "\t" + FloatText(balance) + "\t\t\t\t\t\t1\r\n";
  // Year-to-date debit and credit add the period sums to the openings: an opening debit of 200
  // plus 30 in the period shows 230.
  out += "V=\t\t" + G("FsB=1;Al=1==本年累计") + "\t\t" + FloatText(Round2(open_j + sum_j)) + "\t" +
         FloatText(Round2(open_d + sum_d)) + "\t" + FloatText(balance) + "\t\t\t\t\t\t1\r\n";
  out += G("Head0=出纳账-") + type + "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
  return out;
}

std::string Rep_CN_Bg(TBaseData& book, const std::string& period) {
  std::string out;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Cnbg")) return out;
  const int p = PeriodOf(period);
  for (bool on = t.First(); on; on = t.Next()) {
    if (!RowOfPeriod(t, p)) continue;
    out += Trim(t.FieldValue("I_TYPE")) + "\t" + Trim(t.FieldValue("I_J")) + "\t" +
           Trim(t.FieldValue("I_D")) + "\t" + Trim(t.FieldValue("I_L")) + "\r\n";
  }
  return out;
}

std::string GetNo_ByKm(TBaseData& book, const std::string& km) {
  TBaseTable t(book.BookFile.get());
  // The first Subject row whose I_KM equals the trimmed name supplies the code. A blank name, a
  // missing table or no match gives "".
  if (Trim(km).empty() || !t.Open("Subject") || !t.FindFirstValue("I_KM", Trim(km))) return "";
  return Trim(t.FieldValue("I_KMNO"));
}

void RegisterCashierReplayHandlers() {
  // Para fields are padded with empty strings to n, so a short record cannot index past the
  // vector.
  auto split = [](const JournalRecord& r, char sep, size_t n) {
    std::vector<std::string> f = SplitJournalPara(r.para, sep);
    f.resize(n);
    return f;
  };
  // CN_Insert and Rep_CN_Bg_Save journal the period alone as para, so the handler passes it
  // unsplit.
  RegisterReplayHandler("CN_Insert", [](TBaseData& b, const JournalRecord& r) {
    return DoCN_Insert(b, r.para, r.data);
  });
  RegisterReplayHandler("CN_Update", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoCN_Update(b, f[0], f[1], r.data);
  });
  RegisterReplayHandler("CN_Del", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoCN_Del(b, f[0], f[1]);
  });
  RegisterReplayHandler("CN_Move_To", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, '\t', 3);
    return DoCN_Move_To(b, f[0], f[1], f[2]);
  });
  RegisterReplayHandler("CN_Set_rec", [split](TBaseData& b, const JournalRecord& r) {
    const auto f = split(r, ',', 2);
    return DoCN_Set_rec(b, f[0], f[1], r.data);
  });
  RegisterReplayHandler("Rep_CN_Bg_Save", [](TBaseData& b, const JournalRecord& r) {
    return DoRep_CN_Bg_Save(b, r.para, r.data);
  });
}

}  // namespace qirn
