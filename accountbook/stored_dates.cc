// The date check of the commands that store dates: the table's own field types say which
// values are dates.
#include "accountbook/stored_dates.h"

#include "common/cp936.h"
#include "common/dates.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {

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
  TBaseTable t(db);
  if (db == nullptr || !t.Open(std::string(table))) return "";
  for (const auto& [name, value] : values) {
    const int at = t.FieldIndex(Trim(name));
    if (at < 0) continue;
    const uint8_t type = t.Fields()[static_cast<size_t>(at)].type;
    if (type != kTypeDate && type != kTypeDateTime) continue;
    std::string refusal = DateRefusal(value);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::string DateLinesRefusal(TBaseDB* db, std::string_view table, std::string_view lines) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : SplitLines(lines)) {
    values.emplace_back(std::string(LineName(line)), std::string(LineValue(line)));
  }
  return DateFieldsRefusal(db, table, values);
}

}  // namespace qirn
