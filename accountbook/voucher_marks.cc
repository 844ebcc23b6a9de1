// Review and posting marks of voucher heads: one voucher (PZ_Chk, PZ_Rec, PZ_Main_CN), a
// whole period (PZ_Chk_All, PZ_Rec_All) and clearing one signer's marks of a period.
// Every command is journaled before it changes a head, PZ_Chk_All included.
#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "accountbook/voucher_text.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kHeads[] = "Pzh";
constexpr char kDone[] = "1";
constexpr char kRefused[] = "0";

// A key joined into a comma para must come back whole: no CR, LF, TAB or ",".
bool IsParaKey(std::string_view key) {
  return IsOneLineText(key) && key.find(',') == std::string_view::npos;
}
// The value stands last in the para, so the replay takes everything after the keys; only
// line breaks are out.
bool IsParaValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

// Sets `field` of the first head with that period, type and number; no head, no change.
void MarkOne(TBaseDB* db, const std::string& period, const std::string& type,
             const std::string& number, const char* field, const std::string& value) {
  TBaseTable heads(db);
  if (heads.Open(kHeads) && FindVoucherRecord(heads, period, type, number))
    heads.SetFieldValue(field, value);
}

// Every head of the period (of every type) whose `field` is empty gets the value.
void MarkEmpty(TBaseDB* db, const std::string& period, const char* field,
               const std::string& value) {
  TBaseTable heads(db);
  if (!heads.Open(kHeads)) return;
  for (const int32_t rec : VoucherRecordsOfPeriod(heads, period)) {
    if (heads.GoToRecord(rec) && IsBlank(heads.FieldValue(field)))
      heads.SetFieldValue(field, value);
  }
}

// Every head of the period whose `field` is the value (same text) gets an empty mark.
void ClearMarks(TBaseDB* db, const std::string& period, const char* field,
                const std::string& value) {
  TBaseTable heads(db);
  if (!heads.Open(kHeads)) return;
  for (const int32_t rec : VoucherRecordsOfPeriod(heads, period)) {
    if (heads.GoToRecord(rec) && IsSameText(heads.FieldValue(field), value))
      heads.SetFieldValue(field, "");
  }
}

}  // namespace

// ---- Workers (the replay calls these) ----

std::string TBaseData::DoPZ_Chk(const std::string& period, const std::string& type,
                                const std::string& number, const std::string& value) {
  MarkOne(BookFile.get(), period, type, number, "I_CHK", value);
  return kDone;
}

std::string TBaseData::DoPZ_Rec(const std::string& period, const std::string& type,
                                const std::string& number, const std::string& value) {
  MarkOne(BookFile.get(), period, type, number, "I_REC", value);
  return kDone;
}

std::string TBaseData::DoPZ_Main_CN(const std::string& period, const std::string& type,
                                    const std::string& number, const std::string& sw,
                                    const std::string& value) {
  MarkOne(BookFile.get(), period, type, number, sw == "1" ? "I_OUT" : "I_MANAGE", value);
  return kDone;
}

std::string TBaseData::DoPZ_Chk_All(const std::string& period, const std::string& value) {
  MarkEmpty(BookFile.get(), period, "I_CHK", value);
  return kDone;
}

std::string TBaseData::DoPZ_Rec_All(const std::string& period, const std::string& value) {
  MarkEmpty(BookFile.get(), period, "I_REC", value);
  return kDone;
}

std::string TBaseData::DoPZ_Chk_All_Clear(const std::string& period, const std::string& value) {
  ClearMarks(BookFile.get(), period, "I_CHK", value);
  return kDone;
}

std::string TBaseData::DoPZ_Rec_All_Clear(const std::string& period, const std::string& value) {
  ClearMarks(BookFile.get(), period, "I_REC", value);
  return kDone;
}

// ---- Commands: journal record, worker, size line ----

namespace {

using OneMarkWorker = std::string (TBaseData::*)(const std::string&, const std::string&,
                                                 const std::string&, const std::string&);
using PeriodMarkWorker = std::string (TBaseData::*)(const std::string&, const std::string&);

// One voucher's mark: para period "," type "," number "," value.
std::string JournaledOneMark(TBaseData& book, const char* command, const std::string& period,
                             const std::string& type, const std::string& number,
                             const std::string& value, OneMarkWorker worker) {
  if (!IsParaKey(period) || !IsParaKey(type) || !IsParaKey(number) || !IsParaValue(value))
    return kRefused;
  const std::string para = period + "," + type + "," + number + "," + value;
  return book.Journaled(command, para, "", kRefused, [&] {
    return book.Batched([&] { return (book.*worker)(period, type, number, value); });
  });
}

// A period's marks: para period "," value.
std::string JournaledPeriodMarks(TBaseData& book, const char* command, const std::string& period,
                                 const std::string& value, PeriodMarkWorker worker) {
  if (!IsParaKey(period) || !IsParaValue(value)) return kRefused;
  return book.Journaled(command, period + "," + value, "", kRefused, [&] {
    return book.Batched([&] { return (book.*worker)(period, value); });
  });
}

}  // namespace

std::string TBaseData::PZ_Chk(const std::string& period, const std::string& type,
                              const std::string& number, const std::string& value) {
  return JournaledOneMark(*this, "PZ_Chk", period, type, number, value, &TBaseData::DoPZ_Chk);
}

std::string TBaseData::PZ_Rec(const std::string& period, const std::string& type,
                              const std::string& number, const std::string& value) {
  return JournaledOneMark(*this, "PZ_Rec", period, type, number, value, &TBaseData::DoPZ_Rec);
}

std::string TBaseData::PZ_Chk_All(const std::string& period, const std::string& value) {
  return JournaledPeriodMarks(*this, "PZ_Chk_All", period, value, &TBaseData::DoPZ_Chk_All);
}

std::string TBaseData::PZ_Rec_All(const std::string& period, const std::string& value) {
  return JournaledPeriodMarks(*this, "PZ_Rec_All", period, value, &TBaseData::DoPZ_Rec_All);
}

std::string TBaseData::PZ_Chk_All_Clear(const std::string& period, const std::string& value) {
  return JournaledPeriodMarks(*this, "PZ_Chk_All_Clear", period, value,
                              &TBaseData::DoPZ_Chk_All_Clear);
}

std::string TBaseData::PZ_Rec_All_Clear(const std::string& period, const std::string& value) {
  return JournaledPeriodMarks(*this, "PZ_Rec_All_Clear", period, value,
                              &TBaseData::DoPZ_Rec_All_Clear);
}

}  // namespace qirn
