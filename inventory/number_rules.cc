// The reading of the amounts, quantities and prices the inventory commands store: the tables'
// own field types say which values are numbers; each is read as the number it reads or refused
// with the field and the value, as the bill save has always named them.
#include "inventory/number_rules.h"

#include <optional>
#include <vector>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// These tails follow the typed value in a refusal.
const std::string kNotNumber = G("]不是数字");
const std::string kLongerThan = G("]超过"), kDigits = G("位");

// Empty names are kept, so each name stays at its column's position.
std::vector<std::string> Names(std::string_view row) {
  std::vector<std::string> names = SplitKeepingEmpty(row, '\t');
  for (std::string& n : names) n = Trim(n);
  return names;
}

std::string Refusal(const NumberMiss& miss) { return miss ? NumberMissText(miss) : ""; }

}  // namespace

std::string NumberMissText(const NumberMiss& miss) {
  const std::string head = "R=" + miss.field + "[" + Trim(miss.typed);
  // too_long_for is 0 for a value that is not a number; otherwise it is the field's width. For
  // example, "12a" typed for i_price gives "R=i_price[12a" followed by kNotNumber.
  if (miss.too_long_for == 0) return head + kNotNumber;
  return head + kLongerThan + IntText(miss.too_long_for) + kDigits;
}

std::string ReadLineNumbersOf(const TBaseTable& table, std::string& lines,
                              std::initializer_list<std::string_view> set_by_door) {
  return Refusal(ReadNumberLines(table, lines, true, set_by_door));
}

std::string ReadColumnNumbersOf(const TBaseTable& table, std::string_view field,
                                std::string& lines) {
  return Refusal(ReadNumberColumn(table, field, lines));
}

std::string ReadRowTextNumbers(const TBaseTable* heads, const TBaseTable& rows,
                               const RowTextKeys& keys, std::string& text) {
  NumberColumns columns;
  // The last names line is found before any row is read, so every row, even one before it, is read
  // by those names.
  if (keys.last_names) {
    for (const std::string_view line : SplitLineViews(text)) {
      if (IsSameText(LineName(line), keys.names))
        columns = NumberColumns(rows, Names(LineValue(line)));
    }
  }
  return Refusal(
      ReadLinesInPlace(text, [&](std::string_view line, std::optional<std::string>& stored) {
        const size_t eq = line.find('=');
        // A line without '=' is passed over unchanged.
        if (eq == std::string_view::npos) return NumberMiss();
        const std::string_view key = line.substr(0, eq), rest = line.substr(eq + 1);
        // A head line "<head>=<field>=<value>" is read only when both the keys and the caller give
        // a head; its value follows the field type in heads.
        if (keys.head != nullptr && heads != nullptr && IsSameText(key, keys.head)) {
          const size_t p = rest.find('=');
          if (p == std::string_view::npos) return NumberMiss();
          std::string value(rest.substr(p + 1));
          NumberMiss miss = ReadNumberValue(*heads, Trim(rest.substr(0, p)), value);
          if (!miss && value != rest.substr(p + 1))
            stored = std::string(line.substr(0, eq + 1 + p + 1)) + value;
          return miss;
        }
        if (IsSameText(key, keys.names)) {
          // Without last_names, each names line sets the columns for the rows after it.
          if (!keys.last_names) columns = NumberColumns(rows, Names(rest));
        } else if (IsSameText(key, keys.row) && columns.Any()) {
          std::vector<std::string> parts = SplitKeepingEmpty(rest, '\t');
          const std::vector<std::string> typed = parts;
          if (NumberMiss miss = columns.ReadRow(parts)) return miss;
          // A copy is kept so the line is rebuilt, TAB-joined, only when a value changed.
          if (parts != typed) {
            std::string row(line.substr(0, eq + 1));
            for (size_t i = 0; i < parts.size(); ++i) row += (i ? "\t" : "") + parts[i];
            stored = std::move(row);
          }
        }
        // Any other line is passed over unchanged.
        return NumberMiss();
      }));
}

}  // namespace qirn
