// The book's operators (MyUser) and its run of periods (Period): the journaled commands that
// change them, the closing flag of the next period, the book summary and the period list of
// the web reports. Passwords are stored as sent and never logged here.
#include <map>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_dates.h"
#include "common/dates.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// The first operator of that name (trimmed, case ignored).
bool FindOperator(TBaseTable& t, std::string_view name) {
  return t.Open("MyUser") && t.FindFirstValue("I_NAME", Trim(name));
}

std::vector<std::string> TabParts(const std::string& para, size_t n) {
  std::vector<std::string> parts = SplitJournalPara(para, '\t');
  parts.resize(n);
  return parts;
}

// An operator command is done when it answers "1"; "0" (not found, not written) and "2" (the
// name taken) are its refusals.
Refusals OperatorRefusals() { return Refusals::AllBut("0", {"1"}); }

// Whether MyUser keeps a new operator name whole: one it would cut names another operator (or
// one that no one could log in as), and is refused ("0") before the journal record.
bool KeepsOperatorName(TBaseDB* book, std::string_view name) {
  TBaseTable t(book);
  return !t.Open("MyUser") || t.KeepsWhole("I_NAME", name);
}

}  // namespace

std::string TBaseData::Insert_Operator(const std::string& name, const std::string& pass,
                                       const std::string& power) {
  if (!KeepsOperatorName(BookFile.get(), name)) return "0";
  return Journaled("Insert_Operator", name + "\t" + pass + "\t" + power, "", OperatorRefusals(),
                   [&] { return DoInsert_Operator(name, pass, power); });
}

std::string TBaseData::DoInsert_Operator(const std::string& name, const std::string& pass,
                                         const std::string& power) {
  TBaseTable t(BookFile.get());
  if (!t.Open("MyUser")) return "0";
  // A taken name is refused like a rename to a taken name: no nameless operator is added.
  if (t.FindFirstValue("I_NAME", Trim(name))) return "2";
  if (!t.AppendValues({"I_NAME=" + name, "I_MIMA=" + pass, "I_POWER=" + power})) return "0";
  return "1";
}

std::string TBaseData::Update_Operator(const std::string& name, const std::string& pass,
                                       const std::string& power) {
  return Journaled("Update_Operator", name + "\t" + pass + "\t" + power, "", OperatorRefusals(),
                   [&] { return DoUpdate_Operator(name, pass, power); });
}

std::string TBaseData::DoUpdate_Operator(const std::string& name, const std::string& pass,
                                         const std::string& power) {
  TBaseTable t(BookFile.get());
  if (!FindOperator(t, name)) return "0";
  t.SetFieldValue("I_MIMA", pass);
  t.SetFieldValue("I_POWER", power);
  return "1";
}

std::string TBaseData::Update_Operatorb(const std::string& oldname, const std::string& newname,
                                        const std::string& pass, const std::string& power) {
  if (!KeepsOperatorName(BookFile.get(), newname)) return "0";
  return Journaled("Update_Operatorb", oldname + "\t" + newname + "\t" + pass + "\t" + power, "",
                   OperatorRefusals(),
                   [&] { return DoUpdate_Operatorb(oldname, newname, pass, power); });
}

std::string TBaseData::DoUpdate_Operatorb(const std::string& oldname, const std::string& newname,
                                          const std::string& pass, const std::string& power) {
  TBaseTable t(BookFile.get());
  if (IsSameText(oldname, newname)) return DoUpdate_Operator(oldname, pass, power);
  if (FindOperator(t, newname)) return "2";
  if (!FindOperator(t, oldname)) return "0";
  if (!t.SetFieldValue("I_NAME", newname)) return "0";
  t.SetFieldValue("I_MIMA", pass);
  t.SetFieldValue("I_POWER", power);
  return "1";
}

std::string TBaseData::Update_OperatorName(const std::string& oldname,
                                           const std::string& newname) {
  if (!KeepsOperatorName(BookFile.get(), newname)) return "0";
  return Journaled("Update_OperatorName", oldname + "\t" + newname, "", OperatorRefusals(),
                   [&] { return DoUpdate_OperatorName(oldname, newname); });
}

std::string TBaseData::DoUpdate_OperatorName(const std::string& oldname,
                                             const std::string& newname) {
  const std::string name = Trim(newname);
  if (name.empty() || IsSameText(name, oldname)) return "0";
  TBaseTable t(BookFile.get());
  if (FindOperator(t, name)) return "2";
  if (!FindOperator(t, oldname)) return "0";
  return t.SetFieldValue("I_NAME", name) ? "1" : "0";
}

std::string TBaseData::Modi_Pass(const std::string& name, const std::string& pass) {
  return Journaled("Modi_Pass", name + "\t" + pass, "", OperatorRefusals(),
                   [&] { return DoModi_Pass(name, pass); });
}

std::string TBaseData::DoModi_Pass(const std::string& name, const std::string& pass) {
  TBaseTable t(BookFile.get());
  if (!FindOperator(t, name)) return "0";
  t.SetFieldValue("I_MIMA", pass);
  return "1";
}

std::string TBaseData::Del_Operator(const std::string& name) {
  return Journaled("Del_Operator", name, "", OperatorRefusals(),
                   [&] { return DoDel_Operator(name); });
}

std::string TBaseData::DoDel_Operator(const std::string& name) {
  TBaseTable t(BookFile.get());
  if (!FindOperator(t, name)) return "0";
  return t.Delete() ? "1" : "0";
}

std::string TBaseData::Delete_Period(const std::string& period) {
  // Refused before the journal: the rebuild's own period deletion replays every record.
  if (!IsLastPeriod(period)) return ReadPeriod();
  // The reply is the period list, done or not: one that reads as before is no refusal.
  return Journaled(
      "Delete_Period", period, "", ReadPeriod(), [&] { return DoDelete_Period(period); },
      Refusal::kKeepsWrites);
}

// Only the last period can go: removing another would drop the last period's row and leave
// its vouchers and balances without a period. A book without periods has none to keep.
bool TBaseData::IsLastPeriod(const std::string& period) {
  TBaseTable t(BookFile.get());
  const int count = t.Open("Period") ? t.RecordCount() : 0;
  return count == 0 || ToInt(period) == count;
}

std::string TBaseData::DoDelete_Period(const std::string& period) {
  if (!IsLastPeriod(period)) return ReadPeriod();
  TBaseTable t(BookFile.get());
  for (const char* table : {"Bg", "Pz", "Pzh", "Cn", "Wl", "ASDEP"}) {
    if (!t.Open(table)) continue;
    t.First();
    t.DeleteWhereFromHere("I_PERIOD", Trim(period));
  }
  ClearDateCache();
  if (t.Open("Period") && t.Last()) t.Delete();
  return ReadPeriod();
}

std::string TBaseData::Modi_Period_Bg(const std::string& yy, const std::string& mm) {
  // The first period starts in a month of the calendar: a month 13 or 0, or a year that is no
  // number, would give every period a start that no date has. Refused before the journal.
  if (std::string refusal = PeriodStartRefusal(yy, mm); !refusal.empty()) return refusal;
  // The reply is the period list, done or not: one that reads as before is no refusal.
  return Journaled(
      "Modi_Period_Bg", yy + "," + mm, "", ReadPeriod(), [&] { return DoModi_Period_Bg(yy, mm); },
      Refusal::kKeepsWrites);
}

std::string TBaseData::DoModi_Period_Bg(const std::string& yy, const std::string& mm) {
  int year = ToInt(yy), month = ToInt(mm);
  TBaseTable t(BookFile.get());
  if (t.Open("Period")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      t.SetFieldValue("I_YEAR", std::to_string(year));
      t.SetFieldValue("I_PERIOD", std::to_string(month));
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  ClearDateCache();
  return ReadPeriod();
}

std::string TBaseData::Modi_Period_Modify(const std::string& nn, const std::string& mo) {
  return Journaled("Modi_Period_Modify", nn + "," + mo, "", "0",
                   [&] { return DoModi_Period_Modify(nn, mo); });
}

std::string TBaseData::DoModi_Period_Modify(const std::string& nn, const std::string& mo) {
  const int at = ToInt(nn);
  TBaseTable t(BookFile.get());
  if (at < 0 || !t.Open("Period")) return "1";
  bool more = !t.Eof();
  for (int i = 0; more && i < at; ++i) more = t.Next();
  if (more) t.SetFieldValue("I_MODIFY", mo);
  return "1";
}

std::string TBaseData::NextPeriodStop(const std::string& sys_period) {
  const int at = ToInt(sys_period);
  TBaseTable t(BookFile.get());
  if (at < 0 || !t.Open("Period")) return "0";
  bool more = !t.Eof();
  for (int i = 0; more && i < at; ++i) more = t.Next();
  return more ? t.FieldValue("I_MODIFY") : "0";
}

std::string TBaseData::ReadBookInfo() {
  std::string out;
  TBaseTable t(BookFile.get());
  if (t.Open("MyUser")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (t.FieldValue("I_POWER").starts_with('1')) {
        out += "MA=" + t.FieldValue("I_NAME") + "\r\n";
        break;
      }
    }
  }
  struct Counts {
    int other = 0, receipts = 0, payments = 0;
  };
  std::vector<std::string> order;  // periods in the order of their first voucher
  std::map<std::string, Counts> counts;
  if (t.Open("Pzh")) {
    const int period_at = t.FieldIndex("I_PERIOD"), type_at = t.FieldIndex("I_TYPE");
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string period = t.FieldByIndex(period_at);
      auto [it, added] = counts.try_emplace(period);
      if (added) order.push_back(period);
      const std::string type = t.FieldByIndex(type_at);
      if (type == "1") {
        ++it->second.receipts;
      } else if (type == "2") {
        ++it->second.payments;
      } else {
        ++it->second.other;
      }
    }
  }
  for (const std::string& period : order) {
    const Counts& c = counts[period];
    out += "PE=" + period + "=" + std::to_string(c.other) + "," + std::to_string(c.receipts) +
           "," + std::to_string(c.payments) + "\r\n";
  }
  return out;
}

std::string TBaseData::GetPeriodList(int period, int months) {
  TBaseTable t(BookFile.get());
  int first_year = 0, first_month = 0, year = 0, month = 0, count = 0;
  if (t.Open("Period")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      ++count;
      if (count == 1) {
        first_year = year = ToInt(t.FieldValue("I_YEAR"));
        first_month = month = ToInt(t.FieldValue("I_PERIOD"));
      }
      if (count == period) {
        year = ToInt(t.FieldValue("I_YEAR"));
        month = ToInt(t.FieldValue("I_PERIOD"));
      }
    }
  }
  std::vector<std::string> titles, keys;
  MakePeriodList(first_year, first_month, months > 0 ? months : 1, count, titles, keys);
  std::string out = std::to_string(year) + "," + std::to_string(month) + "\t";
  for (const std::string& key : keys) out += key + "\r\n";
  return out;
}

void RegisterOperatorPeriodReplayHandlers() {
  RegisterReplayHandler("Insert_Operator", [](TBaseData& b, const JournalRecord& r) {
    auto a = TabParts(r.para, 3);
    return b.DoInsert_Operator(a[0], a[1], a[2]);
  });
  RegisterReplayHandler("Update_Operator", [](TBaseData& b, const JournalRecord& r) {
    auto a = TabParts(r.para, 3);
    return b.DoUpdate_Operator(a[0], a[1], a[2]);
  });
  RegisterReplayHandler("Update_Operatorb", [](TBaseData& b, const JournalRecord& r) {
    auto a = TabParts(r.para, 4);
    return b.DoUpdate_Operatorb(a[0], a[1], a[2], a[3]);
  });
  RegisterReplayHandler("Update_OperatorName", [](TBaseData& b, const JournalRecord& r) {
    auto a = TabParts(r.para, 2);
    return b.DoUpdate_OperatorName(a[0], a[1]);
  });
  RegisterReplayHandler("Modi_Pass", [](TBaseData& b, const JournalRecord& r) {
    auto a = TabParts(r.para, 2);
    return b.DoModi_Pass(a[0], a[1]);
  });
  RegisterReplayHandler("Del_Operator", [](TBaseData& b, const JournalRecord& r) {
    return b.DoDel_Operator(r.para);
  });
  // "Delete_Period" is replayed by the rebuild's own period deletion (ReplayDeletePeriod).
  RegisterReplayHandler("Modi_Period_Bg", [](TBaseData& b, const JournalRecord& r) {
    auto a = SplitCommaKeys(r.para, 1);
    return b.DoModi_Period_Bg(a[0], a[1]);
  });
  RegisterReplayHandler("Modi_Period_Modify", [](TBaseData& b, const JournalRecord& r) {
    auto a = SplitCommaKeys(r.para, 1);
    return b.DoModi_Period_Modify(a[0], a[1]);
  });
}

}  // namespace qirn
