// The reading of the values commands store into number fields: which fields hold numbers, as
// the table's own field types say, and each value as the number it reads, or missed.
#include "tablestore/number_fields.h"

#include <algorithm>

#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

// The marks a book keeps in a number field in place of a number: an asset disposed of carries
// "--" as its clearing fee or its clearing income.
struct KeptMark {
  // The table name as the book stores it; RuleOf compares it with the table's trimmed name, letter
  // case ignored.
  const char* table;
  const char* field;
  const char* mark;
};
// RuleOf scans every entry, so a field listed twice takes the mark of the last match.
constexpr KeptMark kKeptMarks[] = {
    {"ASSET", "I_CLEARFEE", "--"},
    {"ASSET", "I_CLEARIN", "--"},
};

// What a number field takes: its width (0 when the field is none, or the table lacks it) and
// the mark it may keep instead of a number ("" for none).
struct NumberRule {
  // At least 1 for every number field, so 0 can stand for "not a number field" in every caller.
  int32_t width = 0;
  // Views the literals of kKeptMarks, so a rule or a NumberColumns copied from it outlives the
  // table it was read from.
  std::string_view mark;
};

// Gives the zero rule for a name the table lacks and for a field of another type; callers skip
// such values untouched.
NumberRule RuleOf(const TBaseTable& t, std::string_view name) {
  const int at = t.FieldIndex(name);
  if (at < 0) return {};
  const TableField& f = t.Fields()[static_cast<size_t>(at)];
  if (!IsNumberFieldType(f.type)) return {};
  // A number field stored with width 0 gets width 1, so a value such as "12" (whole part 2 long)
  // is then too long.
  NumberRule rule{std::max<int32_t>(f.width, 1), {}};
  for (const KeptMark& k : kKeptMarks) {
    if (IsSameText(TrimmedView(t.TableName()), k.table) && IsSameText(f.name, k.field))
      rule.mark = k.mark;
  }
  return rule;
}

// Puts back what SplitKeepingEmpty split at TAB, empty parts included: {"a","","3"} becomes
// "a\t\t3".
std::string Joined(const std::vector<std::string>& parts) {
  std::string row;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) row += '\t';
    row += parts[i];
  }
  return row;
}

// The field name is trimmed, but the value is kept exactly as given, so the reply shows what the
// client sent.
NumberMiss Missed(std::string_view field, std::string_view typed, int32_t too_long_for) {
  NumberMiss m;
  m.found = true;
  m.field = Trim(field);
  m.typed = std::string(typed);
  m.too_long_for = too_long_for;
  return m;
}

// One value of a number field read in place; the miss, or none.
NumberMiss ReadOne(std::string_view field, const NumberRule& rule, std::string& value) {
  // A kept mark is checked trimmed but left as typed: " -- " stays " -- ", spaces included.
  if (!rule.mark.empty() && TrimmedView(value) == rule.mark) return {};
  bool too_long = false;
  // ReadFieldNumber changes the value only on success, so a miss reports the text as it was given.
  if (ReadFieldNumber(value, rule.width, too_long)) return {};
  return Missed(field, value, too_long ? rule.width : 0);
}

// A row's parts read in place by columns; the miss with its row, or none. `changed` tells
// whether any part now reads otherwise.
NumberMiss ReadParts(const NumberColumns& columns, std::vector<std::string>& parts, int row,
                     bool& changed) {
  // A copy of the row as given, so that `changed` can be told afterwards by comparison.
  const std::vector<std::string> typed = parts;
  NumberMiss miss = columns.ReadRow(parts);
  if (miss) {
    // ReadRow leaves the row at 0; it is set here. On a miss, `changed` is not set.
    miss.row = row;
    return miss;
  }
  changed = parts != typed;
  return {};
}

}  // namespace

bool IsNumberFieldType(uint8_t type) { return type == kTypeFloat || type == kTypeNum; }

bool ReadFieldNumber(std::string& value, int32_t width, bool& too_long) {
  too_long = false;
  // The work is done on a copy, and the value is replaced only when every check passes.
  std::string number = value;
  if (!ReadNumberToStore(number)) return false;
  if (width > 0 && number.size() > static_cast<size_t>(width)) {
    // The store keeps a field's first bytes: what lies past them must be decimals alone.
    const size_t exponent = number.find_first_of("eE");
    const size_t point = number.find('.');
    // Digits past the width are allowed only after the point. With width 5, "123.456" is taken
    // (the store cuts decimals), "123456" is refused, and any result with an exponent is refused.
    // A leading "-" counts toward the whole part, so "-1234" does not fit width 4.
    if (exponent != std::string::npos ||
        (point == std::string::npos ? number.size() : point) > static_cast<size_t>(width)) {
      too_long = true;
      return false;
    }
  }
  value = std::move(number);
  return true;
}

NumberColumns::NumberColumns(const TBaseTable& open_table, const std::vector<std::string>& names)
    : names_(names), widths_(names.size(), 0), marks_(names.size()) {
  for (size_t i = 0; i < names.size(); ++i) {
    // A blank name keeps width 0 and is never read.
    if (TrimmedView(names[i]).empty()) continue;
    const NumberRule rule = RuleOf(open_table, names[i]);
    widths_[i] = rule.width;
    marks_[i] = rule.mark;
    // Any() then lets ReadRow return at once for rows with no number column.
    any_ = any_ || widths_[i] > 0;
  }
}

NumberColumns::NumberColumns(TBaseDB* db, std::string_view table,
                             const std::vector<std::string>& names)
    : names_(names), widths_(names.size(), 0), marks_(names.size()) {
  // A null book, or a table that does not open under its trimmed name, leaves every width at 0, so
  // nothing is read.
  if (db == nullptr) return;
  TBaseTable t(db);
  if (t.Open(Trim(table))) *this = NumberColumns(t, names);
}

NumberMiss NumberColumns::ReadRow(std::vector<std::string>& values) const {
  if (!any_) return {};
  // Reads only as far as the shorter of the names and the values: missing values are not read, and
  // extra values are ignored.
  for (size_t i = 0; i < widths_.size() && i < values.size(); ++i) {
    if (widths_[i] == 0) continue;
    // Returns at the first miss; values read before it stay rewritten in `values`.
    if (NumberMiss miss = ReadOne(names_[i], {widths_[i], marks_[i]}, values[i])) return miss;
  }
  return {};
}

// Copies into `out` only after some line changes. Each changed line adds the gap since `done` and
// then its stored text. If a line at offset 5 with length 3 changes, out gets bytes 0–4 and the
// new line, and `done` becomes 8.
NumberMiss ReadLinesInPlace(std::string& text, const LineNumberReader& read) {
  std::string out;  // the text up to `done`, with the lines read so far
  size_t done = 0;
  bool changed = false;
  for (const std::string_view line : SplitLineViews(text)) {
    std::optional<std::string> stored;
    // Returns before `text` is assigned, so a miss leaves the whole text as it was.
    if (NumberMiss miss = read(line, stored)) return miss;
    if (!stored) continue;
    // The line's offset comes from its view into `text`, so the views must point into `text`
    // itself.
    const size_t at = static_cast<size_t>(line.data() - text.data());
    out.append(text, done, at - done);
    out += *stored;
    done = at + line.size();
    changed = true;
  }
  // When nothing changed, the text is not copied or touched.
  if (!changed) return {};
  out.append(text, done, std::string::npos);
  text = std::move(out);
  return {};
}

NumberMiss ReadNumberLines(const TBaseTable& open_table, std::string& lines, bool trim_names,
                           std::initializer_list<std::string_view> set_by_door) {
  return ReadLinesInPlace(lines, [&](std::string_view line, std::optional<std::string>& stored) {
    const size_t eq = line.find('=');
    // A line without "=" is no field line and stays as it is.
    if (eq == std::string_view::npos) return NumberMiss();
    const std::string_view name = line.substr(0, eq);
    for (std::string_view own : set_by_door) {
      if (IsSameText(TrimmedView(name), own)) return NumberMiss();
    }
    // The name is cut at the first "=", so any later "=" belongs to the value.
    const NumberRule rule = RuleOf(open_table, trim_names ? TrimmedView(name) : name);
    if (rule.width == 0) return NumberMiss();
    std::string value(line.substr(eq + 1));
    if (NumberMiss miss = ReadOne(name, rule, value)) return miss;
    // Only a changed value is stored, together with the "name=" part exactly as given.
    if (value != line.substr(eq + 1)) stored = std::string(line.substr(0, eq + 1)) + value;
    return NumberMiss();
  });
}

NumberMiss ReadNumberLines(TBaseDB* db, std::string_view table, std::string& lines, bool trim_names,
                           std::initializer_list<std::string_view> set_by_door) {
  if (db == nullptr) return {};
  TBaseTable t(db);
  if (!t.Open(Trim(table))) return {};
  return ReadNumberLines(t, lines, trim_names, set_by_door);
}

NumberMiss ReadNumberPairs(const TBaseTable& open_table,
                           std::vector<std::pair<std::string, std::string>>& values) {
  // Field names are matched as given, not trimmed.
  for (auto& [field, value] : values) {
    const NumberRule rule = RuleOf(open_table, field);
    if (rule.width == 0) continue;
    if (NumberMiss miss = ReadOne(field, rule, value)) return miss;
  }
  return {};
}

NumberMiss ReadNumberValue(const TBaseTable& open_table, std::string_view field,
                           std::string& value) {
  const NumberRule rule = RuleOf(open_table, field);
  return rule.width == 0 ? NumberMiss() : ReadOne(field, rule, value);
}

NumberMiss ReadNumberValue(TBaseDB* db, std::string_view table, std::string_view field,
                           std::string& value) {
  if (db == nullptr) return {};
  TBaseTable t(db);
  if (!t.Open(Trim(table))) return {};
  return ReadNumberValue(t, field, value);
}

NumberMiss ReadNumberColumn(const TBaseTable& open_table, std::string_view field,
                            std::string& lines) {
  const NumberRule rule = RuleOf(open_table, field);
  if (rule.width == 0) return {};
  return ReadLinesInPlace(lines, [&](std::string_view line, std::optional<std::string>& stored) {
    // A line of only spaces is skipped. Any other line is read whole, spaces included, as the
    // value.
    if (TrimmedView(line).empty()) return NumberMiss();
    std::string value(line);
    if (NumberMiss miss = ReadOne(field, rule, value)) return miss;
    if (value != line) stored = std::move(value);
    return NumberMiss();
  });
}

NumberMiss ReadNumberRows(TBaseDB* db, std::string_view table,
                          const std::vector<std::string>& names, std::string& rows,
                          bool blank_lines_count) {
  const NumberColumns columns(db, table, names);
  // No number column: the rows are not scanned at all.
  if (!columns.Any()) return {};
  int row = 0;
  return ReadLinesInPlace(rows, [&](std::string_view line, std::optional<std::string>& stored) {
    if (TrimmedView(line).empty()) {  // nothing to read, though it may count as a row
      // With "1", "", "2" as lines, the "2" row is row 3 when blank lines count and row 2 when
      // they do not.
      if (blank_lines_count) ++row;
      return NumberMiss();
    }
    std::vector<std::string> parts = SplitKeepingEmpty(line, '\t');
    bool changed = false;
    if (NumberMiss miss = ReadParts(columns, parts, ++row, changed)) return miss;
    if (changed) stored = Joined(parts);
    return NumberMiss();
  });
}

NumberMiss ReadNumberGrid(TBaseDB* db, std::string_view table, std::string& grid) {
  bool first = true;
  NumberColumns columns;
  int row = 0;
  return ReadLinesInPlace(grid, [&](std::string_view line, std::optional<std::string>& stored) {
    // The header line gives the columns and is never rewritten; the rows after it are counted from
    // 1.
    if (first) {
      first = false;
      std::vector<std::string> names = SplitKeepingEmpty(line, '\t');
      for (std::string& n : names) n = Trim(n);
      columns = NumberColumns(db, table, names);
      return NumberMiss();
    }
    // Only truly empty lines are skipped here, and they are not counted; a line of spaces is still
    // a row.
    if (line.empty() || !columns.Any()) return NumberMiss();
    std::vector<std::string> parts = SplitKeepingEmpty(line, '\t');
    bool changed = false;
    if (NumberMiss miss = ReadParts(columns, parts, ++row, changed)) return miss;
    if (changed) stored = Joined(parts);
    return NumberMiss();
  });
}

}  // namespace qirn
