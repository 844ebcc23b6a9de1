// Commands on any table of the book by name: listings, a value replaced in one field, a use
// test, and the clearing of receipt and payment vouchers (with the replay-only clearings).
// Password fields never leave the book through a listing, and the operator table is never
// written through these commands: operators and their rights have commands of their own.
#include "accountbook/base_data.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kOperatorTable[] = "MyUser";

bool IsOperatorTable(std::string_view table) { return IsSameText(Trim(table), kOperatorTable); }

bool HoldsLineBreaks(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

// The record as a TAB row, with password fields left empty.
std::string ListedRow(TBaseTable& t) {
  std::string row;
  const auto& fields = t.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += '\t';
    if (!fields[i].sec) row += t.FieldByIndex(static_cast<int>(i));
  }
  return row;
}

// Deletes every record of the open table whose field's text equals value.
void DeleteWhereText(TBaseTable& t, const char* field, std::string_view value) {
  const int at = t.FieldIndex(field);
  if (at < 0) return;
  for (bool more = t.First(); more;) {
    if (TrimmedView(t.FieldByIndex(at)) == value) {
      t.Delete();
      more = !t.Eof();
    } else {
      more = t.Next();
    }
  }
}

}  // namespace

std::string TBaseData::Get_Table_List(const std::string& name) {
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(name)) || t.Eof()) return "";
  std::string out = "F=" + t.FieldNamesRow() + "\r\n";
  for (bool more = true; more; more = t.Next()) {
    if (!OnVoucherMovesRow(t)) out += "V=" + ListedRow(t) + "\r\n";
  }
  return out;
}

std::string TBaseData::Get_Table_List_by_Field(const std::string& name, const std::string& field) {
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(name))) return "";
  const int at = t.FieldIndex(Trim(field));
  const bool hidden = at >= 0 && t.Fields()[at].sec;
  std::string out;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (OnVoucherMovesRow(t)) continue;
    if (at >= 0 && !hidden) out += t.FieldByIndex(at);
    out += "\r\n";
  }
  return out;
}

std::string TBaseData::GetTables() { return BookFile->TableNames(); }

std::string TBaseData::UpdateFieldV(const std::string& table, const std::string& field,
                                    const std::string& oldv, const std::string& newv) {
  // The journal para joins the four texts by TAB: a text with a line break or TAB could not
  // be read back, and the operator table is not changed here; both are refused unrecorded.
  for (const std::string* s : {&table, &field, &oldv, &newv}) {
    if (HoldsLineBreaks(*s)) return "0";
  }
  if (IsOperatorTable(table)) return "0";
  // No row is renamed onto the voucher moves' own.
  if (IsSameText(Trim(table), "Base1") && IsSameText(Trim(field), "I_NAME") &&
      IsVoucherMovesRowName(newv))
    return "0";
  if (std::string refusal = DateFieldsRefusal(BookFile.get(), table, {{field, newv}});
      !refusal.empty())
    return refusal;
  // An amount, quantity or price is stored as the number it reads, or refused.
  std::string value = newv;
  if (std::string refusal = ReadFieldNumber(BookFile.get(), table, Trim(field), value);
      !refusal.empty())
    return refusal;
  return Journaled("UpdateFieldV", table + "\t" + field + "\t" + oldv + "\t" + value, "", "0",
                   [&] { return DoUpdateFieldV(table, field, oldv, value); });
}

std::string TBaseData::DoUpdateFieldV(const std::string& table, const std::string& field,
                                      const std::string& oldv, const std::string& newv) {
  if (IsOperatorTable(table)) return "0";
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(table))) return "0";
  const int at = t.FieldIndex(Trim(field));
  if (at < 0) return "0";
  if (IsSameText(Trim(table), "Base1") && IsSameText(Trim(field), "I_NAME") &&
      IsVoucherMovesRowName(newv))
    return "0";
  int count = 0;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (OnVoucherMovesRow(t)) continue;
    if (IsSameText(TrimmedView(t.FieldByIndex(at)), oldv) && t.SetFieldByIndex(at, newv)) ++count;
  }
  if (IsSameText(Trim(table), "Pz") || IsSameText(Trim(table), "Pzh")) ClearDateCache();
  return IntText(count);
}

std::string TBaseData::PZ_App_Used(const std::string& table, const std::string& field,
                                   const std::string& value) {
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(table)) || t.FieldIndex(Trim(field)) < 0) return "0";
  for (bool found = t.FindFirstValue(Trim(field), Trim(value)); found;
       found = t.FindNextValue(Trim(field), Trim(value))) {
    if (!OnVoucherMovesRow(t)) return "1";
  }
  return "0";
}

std::string TBaseData::Clear_S_F_Pz() {
  return Journaled("Clear_S_F_Pz", "", "", "", [&] { return DoClear_S_F_Pz(); });
}

std::string TBaseData::DoClear_S_F_Pz() {
  TBaseTable& t = *CursorA;
  for (const char* table : {"Pzh", "Pz"}) {
    if (!t.Open(table)) continue;
    DeleteWhereText(t, "I_TYPE", "1");
    DeleteWhereText(t, "I_TYPE", "2");
    DeleteWhereText(t, "I_PZH", "0");
    DeleteWhereText(t, "I_PZH", "");
  }
  ClearDateCache();
  return "OK";
}

std::string TBaseData::DoEmpty_PZ() {
  TBaseTable& t = *CursorA;
  for (const char* table : {"Pzh", "Pz"}) {
    if (t.Open(table)) t.Clear();
  }
  ClearDateCache();
  return "";
}

std::string TBaseData::DoEmpty_PZ_period(const std::string& period) {
  TBaseTable& t = *CursorA;
  for (const char* table : {"Pzh", "Pz"}) {
    if (t.Open(table)) DeleteWhereText(t, "I_PERIOD", period);
  }
  ClearDateCache();
  return "";
}

}  // namespace qirn
