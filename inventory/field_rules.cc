// The rules of what the generic table commands may write into an inventory book's tables. The
// table's own field types say which values are dates, its widths what a name or key keeps; the
// bill counts and identities are the bill save's and the bill exchange's alone.
#include "inventory/field_rules.h"

#include "common/cp936.h"
#include "common/dates.h"
#include "inventory/jxc_data.h"
#include "inventory/row_marks.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

// The rows that only their own command writes, each told by the field that names it: the
// generic commands neither show nor change them, nor make a row one of them.
struct OwnRows {
  const char* table;
  const char* field;
  bool (*names_one)(std::string_view name);  // the stored name is one of them
  const char* refusal_head;                  // UTF-8: the refusal, the name between
  const char* refusal_tail;
};
const OwnRows kOwnRows[] = {
    {"config", "i_name", &IsBillCounterName, "R=单据计数[", "]只由保存单据写入，不能修改或删除"},
    {"config", "i_name", &IsRowMarksName, "R=记录标记[", "]只由删除或改动记录的命令写入，不能修改或删除"},
};

const std::string kIdentityPrefix = G("R=单据标识[");
const std::string kIdentitySuffix = G("]只由保存单据写入，不能修改");
const std::string kLongOver = G("]超过");
const std::string kLongCut = G("字节，存入会截成[");

bool IsTable(TBaseTable& t, const char* name) {
  return IsSameText(TrimmedView(t.TableName()), name);
}

// The own rows named in the field of the cursor's table whose stored name is `stored`; null
// when none.
const OwnRows* OwnRowsOf(TBaseTable& t, std::string_view field, std::string_view stored) {
  for (const OwnRows& o : kOwnRows) {
    if (IsTable(t, o.table) && IsSameText(TrimmedView(field), o.field) && o.names_one(stored))
      return &o;
  }
  return nullptr;
}

std::string OwnRowText(const OwnRows& o, std::string_view name) {
  return G(o.refusal_head) + Trim(name) + G(o.refusal_tail);
}

// A bill head table's identity field; "" for any other table.
std::string IdentityFieldOf(TBaseTable& t) {
  if (!IsBillHeadTable(t.TableName())) return "";
  const std::string field = BillIdentityField(t);
  return t.FieldIndex(field) >= 0 ? field : "";
}

// Whether the field of the cursor's table holds a name or key, which is taken only whole: a key
// the command names, a field the table keys, the field that names rows only their own command
// writes, a bill head's identity.
bool IsNameField(TBaseTable& t, std::string_view field, const TextList& keys) {
  const int at = t.FieldIndex(field);
  if (at < 0) return false;
  if (t.Fields()[static_cast<size_t>(at)].key) return true;
  for (const std::string& k : keys) {
    if (IsSameText(Trim(k), field)) return true;
  }
  for (const OwnRows& o : kOwnRows) {
    if (IsTable(t, o.table) && IsSameText(field, o.field)) return true;
  }
  const std::string identity = IdentityFieldOf(t);
  return !identity.empty() && IsSameText(field, identity);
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

}  // namespace

bool HoldsOwnRows(TBaseTable& t) {
  for (const OwnRows& o : kOwnRows) {
    if (IsTable(t, o.table)) return true;
  }
  return false;
}

bool IsOwnRowKey(TBaseTable& t, std::string_view field, std::string_view value) {
  return OwnRowsOf(t, field, t.StoredValue(TrimmedView(field), value)) != nullptr;
}

bool IsOwnRow(TBaseTable& t) {
  if (t.Eof()) return false;
  for (const OwnRows& o : kOwnRows) {
    if (IsTable(t, o.table) && o.names_one(t.FieldValue(o.field))) return true;
  }
  return false;
}

std::string OwnRowRefusal(TBaseTable& t) {
  if (t.Eof()) return "";
  for (const OwnRows& o : kOwnRows) {
    if (!IsTable(t, o.table)) continue;
    const std::string name = t.FieldValue(o.field);
    if (o.names_one(name)) return OwnRowText(o, name);
  }
  return "";
}

std::string LongNameRefusal(TBaseTable& t, std::string_view field, std::string_view value) {
  const std::string name = Trim(field);
  if (t.KeepsWhole(name, value)) return "";
  const int at = t.FieldIndex(name);
  return "R=" + name + "[" + Trim(value) + kLongOver +
         std::to_string(t.Fields()[static_cast<size_t>(at)].width) + kLongCut +
         t.StoredValue(name, value) + "]";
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

std::string GenericWriteRefusal(TBaseTable& t, const TextList& lines, bool on_row,
                                const TextList& keys) {
  if (on_row) {
    if (std::string no = OwnRowRefusal(t); !no.empty()) return no;
  }
  const std::string identity = IdentityFieldOf(t);
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : lines) {
    const std::string name = Trim(LineName(line));
    if (name.empty() || t.FieldIndex(name) < 0) continue;
    const std::string value(LineValue(line));
    if (IsNameField(t, name, keys)) {
      if (std::string no = LongNameRefusal(t, name, value); !no.empty()) return no;
    }
    const std::string stored = t.StoredValue(name, value);
    if (const OwnRows* own = OwnRowsOf(t, name, stored)) return OwnRowText(*own, stored);
    // The identity stays as it is: a line giving it again unchanged changes nothing.
    if (!identity.empty() && IsSameText(name, identity) &&
        stored != (on_row ? t.FieldValue(identity) : std::string())) {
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
  for (const std::string& v : values) {
    if (std::string no = LongNameRefusal(t, field, v); !no.empty()) return no;
  }
  if (!IsDateField(t, field)) return "";
  for (const std::string& v : values) {
    if (!IsStorableDate(v)) return BillDateRefusalText(Trim(v));
  }
  return "";
}

}  // namespace qirn
