// The rules of what the generic table commands may write into an inventory book's tables. The
// table's own field types say which values are dates; the bill counts and identities are the
// bill save's and the bill exchange's alone.
#include "inventory/field_rules.h"

#include "common/cp936.h"
#include "common/dates.h"
#include "inventory/jxc_data.h"
#include "inventory/row_marks.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

const std::string kCountPrefix = G("R=单据计数[");
const std::string kCountSuffix = G("]只由保存单据写入，不能修改或删除");
const std::string kMarksPrefix = G("R=记录标记[");
const std::string kMarksSuffix = G("]只由删除或改动记录的命令写入，不能修改或删除");
const std::string kIdentityPrefix = G("R=单据标识[");
const std::string kIdentitySuffix = G("]只由保存单据写入，不能修改");

bool IsConfig(TBaseTable& t) { return IsSameText(TrimmedView(t.TableName()), "config"); }

// A bill head table's identity field; "" for any other table.
std::string IdentityFieldOf(TBaseTable& t) {
  if (!IsBillHeadTable(t.TableName())) return "";
  const std::string field = BillIdentityField(t);
  return t.FieldIndex(field) >= 0 ? field : "";
}

bool IsDateField(TBaseTable& t, std::string_view field) {
  const int at = t.FieldIndex(TrimmedView(field));
  if (at < 0) return false;
  const uint8_t type = t.Fields()[static_cast<size_t>(at)].type;
  return type == kTypeDate || type == kTypeDateTime;
}

// A value a date field may hold: a day of the calendar in either form, with or without its time
// (empty too), or a time of day alone, as the point-of-sale bills keep the sale's time.
bool IsStorableDate(std::string_view value) {
  if (IsCalendarDateText(value)) return true;
  const std::string t = Trim(value);
  return t.find_first_of("-/") == std::string::npos && IsCalendarDateText("2000-1-1 " + t);
}

// The refusal of a generic write that would change or make the own row of the name.
std::string OwnNameRefusal(std::string_view name) {
  if (IsRowMarksName(name)) return kMarksPrefix + Trim(name) + kMarksSuffix;
  return kCountPrefix + Trim(name) + kCountSuffix;
}

}  // namespace

bool IsOwnConfigName(std::string_view name) {
  return IsBillCounterName(name) || IsRowMarksName(name);
}

bool HoldsOwnRows(TBaseTable& t) { return IsConfig(t); }

bool IsOwnRowKey(TBaseTable& t, std::string_view field, std::string_view value) {
  return IsConfig(t) && IsSameText(TrimmedView(field), "i_name") && IsOwnConfigName(value);
}

bool IsOwnRow(TBaseTable& t) {
  return !t.Eof() && IsOwnRowKey(t, "i_name", t.FieldValue("i_name"));
}

std::string OwnRowRefusal(TBaseTable& t) {
  if (!IsOwnRow(t)) return "";
  return OwnNameRefusal(t.FieldValue("i_name"));
}

std::string DateValuesRefusal(TBaseTable& t,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [field, value] : values) {
    if (IsDateField(t, field) && !IsStorableDate(value)) {
      return BillDateRefusalText(Trim(value));
    }
  }
  return "";
}

std::string TableDateLinesRefusal(TBaseTable& t, const TextList& lines) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : lines) values.emplace_back(LineName(line), LineValue(line));
  return DateValuesRefusal(t, values);
}

std::string GenericWriteRefusal(TBaseTable& t, const TextList& lines, bool on_row) {
  if (on_row) {
    if (std::string no = OwnRowRefusal(t); !no.empty()) return no;
  }
  const std::string identity = IdentityFieldOf(t);
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : lines) {
    const std::string name = Trim(LineName(line));
    if (name.empty() || t.FieldIndex(name) < 0) continue;
    const std::string value(LineValue(line));
    if (IsOwnRowKey(t, name, value)) return OwnNameRefusal(value);
    // The identity stays as it is: a line giving it again unchanged changes nothing.
    if (!identity.empty() && IsSameText(name, identity) &&
        Trim(value) != (on_row ? Trim(t.FieldValue(identity)) : std::string())) {
      return kIdentityPrefix + identity + kIdentitySuffix;
    }
    values.emplace_back(name, value);
  }
  return DateValuesRefusal(t, values);
}

std::string ColumnWriteRefusal(TBaseTable& t, std::string_view field, const TextList& values) {
  const std::string identity = IdentityFieldOf(t);
  if (!identity.empty() && IsSameText(TrimmedView(field), identity)) {
    return kIdentityPrefix + identity + kIdentitySuffix;
  }
  if (!IsDateField(t, field)) return "";
  for (const std::string& v : values) {
    if (!IsStorableDate(v)) return BillDateRefusalText(Trim(v));
  }
  return "";
}

}  // namespace qirn
