// The number fields of a book's tables, known by each table's own field types: what a command
// stores into one is a number, written as the book writes numbers, or nothing. A door reads a
// client's values here before it writes its journal record or the book, so that the journal
// holds the numbers the book does and a refused command leaves both as they were.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

class TBaseDB;
class TBaseTable;

// Whether a field of this type holds numbers (float, num).
bool IsNumberFieldType(uint8_t type);

// The first value given for a number field that the field cannot take: the field as the
// request names it (trimmed), the value as given, its row (from 1) where the values come in
// rows (else 0), and the field's width when the value is a number too long for it (else 0: no
// number at all).
struct NumberMiss {
  bool found = false;
  std::string field, typed;
  int row = 0;
  int32_t too_long_for = 0;
  explicit operator bool() const { return found; }
};

// A value for a number field of `width` bytes read in place: empty stays empty, a number is
// written as the book writes numbers (ReadNumberToStore). False, with the value unchanged, for
// what is no number, and for a number whose whole part or exponent does not fit the width (the
// store would cut it to another number; digits after the point are only cut shorter).
bool ReadFieldNumber(std::string& value, int32_t width, bool& too_long);

// Which of a list of field names are number fields of one table, and their widths: looked up
// once for a command, not for each value. Names the table lacks, and a table the book lacks,
// hold no numbers. A field that keeps a mark in place of a number (an asset disposed of has
// "--" as its clearing fee or income) takes the mark as it is.
class NumberColumns {
 public:
  NumberColumns() = default;
  NumberColumns(const TBaseTable& open_table, const std::vector<std::string>& names);
  NumberColumns(TBaseDB* db, std::string_view table, const std::vector<std::string>& names);

  bool Any() const { return any_; }
  bool Holds(size_t i) const { return i < widths_.size() && widths_[i] > 0; }

  // The values, in the order of the names, read in place (ReadFieldNumber); the miss of the
  // first the field cannot take, its row left 0.
  NumberMiss ReadRow(std::vector<std::string>& values) const;

 private:
  std::vector<std::string> names_;
  std::vector<int32_t> widths_;          // 0 for a name that is no number field
  std::vector<std::string_view> marks_;  // a mark the field keeps in place of a number
  bool any_ = false;
};

// Field names are matched as given (a name with spaces around it is no field of the table), but
// for the lines and grids whose doors trim them, as told below.

// "<field>=<value>" lines (split at CR LF, CR or LF; the name before the first "=", trimmed
// with `trim_names`), each value of a number field read in place; every other byte stays as it
// was. The fields in `set_by_door` (names compared without regard to case) are the door's own to
// set, whatever a line gives them: their lines are not read.
NumberMiss ReadNumberLines(const TBaseTable& open_table, std::string& lines, bool trim_names = true,
                           std::initializer_list<std::string_view> set_by_door = {});
NumberMiss ReadNumberLines(TBaseDB* db, std::string_view table, std::string& lines,
                           bool trim_names = true,
                           std::initializer_list<std::string_view> set_by_door = {});

// Field and value pairs, each value of a number field read in place.
NumberMiss ReadNumberPairs(const TBaseTable& open_table,
                           std::vector<std::pair<std::string, std::string>>& values);

// One value for one field, read in place when the field holds numbers.
NumberMiss ReadNumberValue(const TBaseTable& open_table, std::string_view field,
                           std::string& value);
NumberMiss ReadNumberValue(TBaseDB* db, std::string_view table, std::string_view field,
                           std::string& value);

// Values for one field, one a line, each read in place.
NumberMiss ReadNumberColumn(const TBaseTable& open_table, std::string_view field,
                            std::string& lines);

// TAB rows, one a line, whose columns are the named fields in order, rows counted from 1; a
// blank line holds nothing to read, and counts as a row only when `blank_lines_count`. Every
// other byte stays as it was.
NumberMiss ReadNumberRows(TBaseDB* db, std::string_view table,
                          const std::vector<std::string>& names, std::string& rows,
                          bool blank_lines_count = true);

// A grid: a first line of field names joined by TAB (each trimmed), then one TAB row per record
// (empty lines are no records). Every other byte stays as it was.
NumberMiss ReadNumberGrid(TBaseDB* db, std::string_view table, std::string& grid);

// Reads a text line by line in place: `read(line, stored)` gives a miss, or none with `stored`
// set to the line as it is to be stored where it changed (left unset where it did not). Every
// other byte, line ends too, stays as it was; nothing changes when a line is missed.
using LineNumberReader =
    std::function<NumberMiss(std::string_view line, std::optional<std::string>& stored)>;
NumberMiss ReadLinesInPlace(std::string& text, const LineNumberReader& read);

}  // namespace qirn
