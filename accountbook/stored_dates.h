// The dates commands store in a book: a value a client gives for a date or date-time field is a
// day of the calendar or nothing. Checked before the command writes its journal record or the
// book, so that a refused command leaves both as they were.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

class TBaseDB;

// The refusal of a date that is no day of the calendar (IsCalendarDateText):
// "R=日期不对：“<text>”不是日历上的一天，没有保存"; "" when the text is a day, or empty.
std::string DateRefusal(std::string_view text);

// The refusal of the first value, among field and value pairs for `table`, that would put into
// a date or date-time field of the table what is no day of the calendar, or into the period
// table a year and month that are no month of the calendar (PeriodStartRefusal); "" when there
// is none (fields the table lacks and fields of other types are no concern of this check).
std::string DateFieldsRefusal(TBaseDB* db, std::string_view table,
                              const std::vector<std::pair<std::string, std::string>>& values);
// The same for "<field>=<value>" lines (CR LF), the form the table commands take.
std::string DateLinesRefusal(TBaseDB* db, std::string_view table, std::string_view lines);
// The same for a grid: a first line of field names joined by TAB, then one TAB row per record
// (the form in which a table's records are replaced whole); empty rows are no records.
std::string DateGridRefusal(TBaseDB* db, std::string_view table, std::string_view grid);

// The refusal of a first period's year and month that are no month of the calendar (a month 13
// or 0, a year that is no number): "R=开始年月不对：“<year>-<month>”不是日历上的月份，没有保存";
// "" for a month of the calendar.
std::string PeriodStartRefusal(std::string_view year, std::string_view month);

}  // namespace qirn
