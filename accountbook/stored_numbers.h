// The amounts, quantities and prices the commands of an account book store: a value a client
// gives for a number field of any table (its own field type says which) is a number, stored as
// the book writes numbers, or nothing. Read before the command writes its journal record or the
// book, so that a refused command leaves both as they were and the journal holds the very
// numbers the book does. Each reader gives the refusal of the first value it cannot take, or "".
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/number_fields.h"

namespace qirn {

class TBaseDB;

// The word a user knows a number field of an account book by ("借方", "贷方", "外币", "汇率",
// "数量", "单价" and "余额" wherever they stand, "附件张数" of the voucher heads, "原值" of an
// asset, ...); the field's name as given where it has none.
std::string NumberWord(std::string_view table, std::string_view field);

// The refusal of a typed value that is no number: "R=<what>不对：“<text>”不是数字，没有保存".
std::string NumberRefusal(std::string_view what, std::string_view text);

// The refusal of a value of `table` that its field cannot take, "第<n>行的" naming its row where
// it has one: no number (NumberRefusal), or a number too long for the field
// ("R=<what>不对：“<text>”超过<width>位，没有保存").
std::string NumberMissRefusal(std::string_view table, const NumberMiss& miss);

// "<field>=<value>" lines written into `table` (the form of the insert and update commands);
// the names trimmed with `trim_names`, as the command trims them; the lines of the fields in
// `set_by_door`, which the command sets itself, are not read.
std::string ReadLineNumbers(TBaseDB* db, std::string_view table, std::string& lines,
                            bool trim_names = true,
                            std::initializer_list<std::string_view> set_by_door = {});

// The same lines as the cash and bank commands take them: first any value that would put into a
// date field what is no day of the calendar (DateLinesRefusal), then the numbers, read in place.
std::string ReadTypedLines(TBaseDB* db, std::string_view table, std::string& lines,
                           std::initializer_list<std::string_view> set_by_door);

// TAB rows, one a line, whose columns are the named fields of `table` (the form of the saves of
// a period's rows); every line is a row.
std::string ReadRowNumbers(TBaseDB* db, std::string_view table,
                           const std::vector<std::string>& names, std::string& rows);

// A whole table's rows as the generic table command replaces them: a first line of field names
// joined by TAB, then one TAB row per record.
std::string ReadGridNumbers(TBaseDB* db, std::string_view table, std::string& grid);

// One value written into `field` of `table` (the name as the command matches it).
std::string ReadFieldNumber(TBaseDB* db, std::string_view table, std::string_view field,
                            std::string& value);

// The voucher text (Mode, MV, DF and DV lines) with every number of its head (`Pzh`) and lines
// (`Pz`) read in place, every other byte as it was; the lines' refusals name the line
// ("第<n>行的"). Field names are matched as the save matches them.
std::string ReadVoucherNumbers(TBaseDB* db, std::string& text);

// One voucher line's values (TAB-separated, in the order of the `Pz` columns) read in place, as
// in a voucher text; `line` is its place among the voucher's lines, from 1, for the refusal.
std::string ReadVoucherLineNumbers(const NumberColumns& columns, std::string& row, int line);

}  // namespace qirn
