// The date check of the commands that store dates: the table's own field types say which
// values are dates, and the period table's year and month make a month of the calendar.
#include "accountbook/stored_dates.h"

#include "common/cp936.h"
#include "common/dates.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

constexpr char kPeriodTable[] = "Period";
constexpr char kPeriodYear[] = "I_YEAR";
constexpr char kPeriodMonth[] = "I_PERIOD";

// What the check reads of one table for a list of field names: which of them are date or
// date-time fields, and where the period table's year and month are (-1 when not named).
struct CheckedFields {
  std::vector<bool> dated;
  int year = -1, month = -1;
};

CheckedFields CheckedFieldsOf(TBaseDB* db, std::string_view table, const TextList& names) {
  CheckedFields c;
  c.dated.assign(names.size(), false);
  TBaseTable t(db);
  if (db == nullptr || !t.Open(Trim(table))) return c;
  const bool periods = IsSameText(Trim(table), kPeriodTable);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = Trim(names[i]);
    if (name.empty()) continue;
    if (periods && IsSameText(name, kPeriodYear)) c.year = static_cast<int>(i);
    if (periods && IsSameText(name, kPeriodMonth)) c.month = static_cast<int>(i);
    const int at = t.FieldIndex(name);
    if (at < 0) continue;
    const uint8_t type = t.Fields()[static_cast<size_t>(at)].type;
    c.dated[i] = type == kTypeDate || type == kTypeDateTime;
  }
  return c;
}

// The refusal of one record's values (in the order of the checked names); "" when none.
std::string RowRefusal(const CheckedFields& c, const TextList& values) {
  auto value = [&](int i) {
    return i >= 0 && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)]
                                                            : std::string();
  };
  for (size_t i = 0; i < c.dated.size(); ++i) {
    if (!c.dated[i]) continue;
    std::string refusal = DateRefusal(value(static_cast<int>(i)));
    if (!refusal.empty()) return refusal;
  }
  if (c.year < 0 && c.month < 0) return "";
  // A year or a month given alone is read with a partner that is no fault of its own; the
  // refusal shows what was given.
  const std::string year = value(c.year), month = value(c.month);
  if (PeriodStartRefusal(c.year >= 0 ? year : "2000", c.month >= 0 ? month : "1").empty())
    return "";
  return PeriodStartRefusal(year, month);
}

}  // namespace

std::string DateRefusal(std::string_view text) {
  if (IsCalendarDateText(text)) return "";
  static const std::string before = G("R=日期不对：“"), after = G("”不是日历上的一天，没有保存");
  return before + std::string(TrimmedView(text)) + after;
}

std::string PeriodStartRefusal(std::string_view year, std::string_view month) {
  const std::string y = Trim(year), m = Trim(month);
  if (IsCalendarDateText(y + "-" + m + "-1") && !y.empty()) return "";
  static const std::string before = G("R=开始年月不对：“"),
                           after = G("”不是日历上的月份，没有保存");
  return before + y + "-" + m + after;
}

std::string DateFieldsRefusal(TBaseDB* db, std::string_view table,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  TextList names, row;
  for (const auto& [name, value] : values) {
    names.push_back(name);
    row.push_back(value);
  }
  return RowRefusal(CheckedFieldsOf(db, table, names), row);
}

std::string DateLinesRefusal(TBaseDB* db, std::string_view table, std::string_view lines) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : SplitLines(lines)) {
    values.emplace_back(std::string(LineName(line)), std::string(LineValue(line)));
  }
  return DateFieldsRefusal(db, table, values);
}

std::string DateGridRefusal(TBaseDB* db, std::string_view table, std::string_view grid) {
  const TextList lines = SplitLines(grid);
  if (lines.empty()) return "";
  TextList names;
  SplitTabs(lines[0], names);
  const CheckedFields checked = CheckedFieldsOf(db, table, names);
  TextList row;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    row.clear();
    for (size_t f = 0; f < names.size(); ++f)
      row.push_back(TabField(lines[i], static_cast<int>(f)));
    std::string refusal = RowRefusal(checked, row);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

}  // namespace qirn
