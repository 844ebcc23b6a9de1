// The reading of the amounts, quantities and prices the commands of an account book store: the
// tables' own field types say which values are numbers; each value is read as the number it
// reads or refused with its reason, named by the word its box carries.
#include "accountbook/stored_numbers.h"

#include <optional>

#include "accountbook/stored_dates.h"
#include "accountbook/voucher_text.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kHeads[] = "Pzh";
constexpr char kLines[] = "Pz";

struct FieldWord {
  const char* table;  // "" for every table
  const char* field;
  const char* word;  // UTF-8; G() gives the book's text
};

// The words the pages and the desktop grids put on number boxes; a table's own word first.
// Which fields hold numbers is no concern of this list: the tables' field types say that.
constexpr FieldWord kFieldWords[] = {
    {"Pzh", "I_APP", "附件张数"},
    {"WareBg", "I_L", "金额"},
    {"ASSET", "I_ORGVALUES", "原值"},
    {"ASSET", "I_BGDEP", "初始折旧"},
    {"ASSET", "I_YEARS", "使用年限"},
    {"ASSET", "I_NETVALUE", "净值"},
    {"FlowItem", "I_BG", "期初数"},
    {"ASDEP", "I_DEP", "折旧额"},
    {"", "I_PERIOD", "期间"},
    {"", "I_J", "借方"},
    {"", "I_D", "贷方"},
    {"", "I_WB", "外币"},
    {"", "I_X", "汇率"},
    {"", "I_NUM", "数量"},
    {"", "I_PRICE", "单价"},
    {"", "I_L", "余额"},
    {"", "I_JALL", "借方累计"},
    {"", "I_DALL", "贷方累计"},
};

// A line's field named in a refusal: "第<n>行的<word>".
const std::string kLineBefore = G("第"), kLineAfter = G("行的");

// Splits "key=rest" at the first "="; false when the line has no "=".
bool SplitKey(std::string_view line, std::string_view& key, std::string_view& rest) {
  const size_t p = line.find('=');
  if (p == std::string_view::npos) return false;
  key = line.substr(0, p);
  rest = line.substr(p + 1);
  return true;
}

std::string Refusal(std::string_view table, const NumberMiss& miss) {
  return miss ? NumberMissRefusal(table, miss) : std::string();
}

}  // namespace

std::string NumberWord(std::string_view table, std::string_view field) {
  const std::string_view t = TrimmedView(table), f = TrimmedView(field);
  for (const FieldWord& w : kFieldWords) {
    if ((w.table[0] == '\0' || IsSameText(t, w.table)) && IsSameText(f, w.field)) return G(w.word);
  }
  return std::string(f);
}

std::string NumberRefusal(std::string_view what, std::string_view text) {
  static const std::string before = G("不对：“"), after = G("”不是数字，没有保存");
  return "R=" + std::string(what) + before + std::string(TrimmedView(text)) + after;
}

std::string NumberMissRefusal(std::string_view table, const NumberMiss& miss) {
  std::string what = NumberWord(table, miss.field);
  if (miss.row > 0) what = kLineBefore + IntText(miss.row) + kLineAfter + what;
  if (miss.too_long_for == 0) return NumberRefusal(what, miss.typed);
  static const std::string before = G("不对：“"), over = G("”超过"), after = G("位，没有保存");
  return "R=" + what + before + std::string(TrimmedView(miss.typed)) + over +
         IntText(miss.too_long_for) + after;
}

std::string ReadLineNumbers(TBaseDB* db, std::string_view table, std::string& lines,
                            bool trim_names, std::initializer_list<std::string_view> set_by_door) {
  return Refusal(table, ReadNumberLines(db, table, lines, trim_names, set_by_door));
}

std::string ReadTypedLines(TBaseDB* db, std::string_view table, std::string& lines,
                           std::initializer_list<std::string_view> set_by_door) {
  if (std::string refusal = DateLinesRefusal(db, table, lines); !refusal.empty()) return refusal;
  return ReadLineNumbers(db, table, lines, true, set_by_door);
}

std::string ReadRowNumbers(TBaseDB* db, std::string_view table,
                           const std::vector<std::string>& names, std::string& rows) {
  return Refusal(table, ReadNumberRows(db, table, names, rows));
}

std::string ReadGridNumbers(TBaseDB* db, std::string_view table, std::string& grid) {
  return Refusal(table, ReadNumberGrid(db, table, grid));
}

std::string ReadFieldNumber(TBaseDB* db, std::string_view table, std::string_view field,
                            std::string& value) {
  return Refusal(table, ReadNumberValue(db, table, field, value));
}

std::string ReadVoucherLineNumbers(const NumberColumns& columns, std::string& row, int line) {
  if (!columns.Any()) return "";
  std::vector<std::string> values = SplitRow(row);
  const std::vector<std::string> typed = values;
  NumberMiss miss = columns.ReadRow(values);
  if (miss) {
    miss.row = line;
    return NumberMissRefusal(kLines, miss);
  }
  if (values == typed) return "";
  row = values[0];
  for (size_t i = 1; i < values.size(); ++i) row += "\t" + values[i];
  return "";
}

std::string ReadVoucherNumbers(TBaseDB* db, std::string& text) {
  if (db == nullptr) return "";
  // The heads' fields are looked up in one cursor, the lines' once for each field line.
  TBaseTable heads(db);
  if (!heads.Open(kHeads)) return "";
  NumberColumns columns;
  int line_count = 0;
  std::string refusal;
  ReadLinesInPlace(text, [&](std::string_view line, std::optional<std::string>& stored) {
    std::string_view key, rest;
    if (!SplitKey(line, key, rest)) return NumberMiss();
    if (IsSameText(key, "MV")) {
      const size_t p = rest.find('=');
      if (p == std::string_view::npos) return NumberMiss();
      std::string value(rest.substr(p + 1));
      const NumberMiss miss = ReadNumberValue(heads, rest.substr(0, p), value);
      if (miss) {
        refusal = NumberMissRefusal(kHeads, miss);
      } else if (value != rest.substr(p + 1)) {
        stored = std::string(line.substr(0, line.size() - rest.size() + p + 1)) + value;
      }
      return miss;
    }
    if (IsSameText(key, "DF")) {
      columns = NumberColumns(db, kLines, SplitRow(rest));
    } else if (IsSameText(key, "DV")) {
      std::string row(rest);
      refusal = ReadVoucherLineNumbers(columns, row, ++line_count);
      if (!refusal.empty()) {
        NumberMiss stop;
        stop.found = true;
        return stop;
      }
      if (row != rest) stored = std::string(line.substr(0, line.size() - rest.size())) + row;
    }
    return NumberMiss();
  });
  return refusal;
}

}  // namespace qirn
