// The amounts, quantities and prices the commands of an inventory book store: a value a client
// gives for a number field of any table (its own field type says which) is a number, stored as
// the book writes numbers, or nothing. Each door reads its text here before it writes its
// journal record or the book, so that a refused command leaves both as they were and the
// journal holds the very numbers the book does. Each reader gives the refusal of the first value
// it cannot take, or "".
#pragma once
#include <string>
#include <string_view>

#include "tablestore/number_fields.h"

namespace qirn {

class TBaseTable;

// The refusal of a value its field cannot take, the field as the request names it:
// "R=<field>[<value>]不是数字", or "R=<field>[<value>]超过<width>位" for a number too long for
// the field.
std::string NumberMissText(const NumberMiss& miss);

// "<field>=<value>" lines written into the open table (the form of the generic table commands
// and of the ledger movements); the lines of the fields in `set_by_door`, which the command sets
// itself, are not read.
std::string ReadLineNumbersOf(const TBaseTable& table, std::string& lines,
                              std::initializer_list<std::string_view> set_by_door = {});

// Values for one field of the open table, one a line (a one-column rewrite).
std::string ReadColumnNumbersOf(const TBaseTable& table, std::string_view field,
                                std::string& lines);

// The keys of a text of rows: its head lines ("<head>=<field>=<value>", none when null), the
// lines of field names ("<names>=" and the names joined by TAB) and the rows ("<row>=" and the
// values joined by TAB, in the order of the names). With `last_names`, every row is read by the
// text's last names line (as a bill save reads them), else by the names line before it.
struct RowTextKeys {
  const char* head;
  const char* names;
  const char* row;
  bool last_names;
};
inline constexpr RowTextKeys kBillSaveKeys{"main", "F", "V", true};
inline constexpr RowTextKeys kExchangeKeys{"MV", "DF", "DV", false};
inline constexpr RowTextKeys kRowsOnlyKeys{nullptr, "F", "V", false};

// A text of rows: its head values written into `heads` (null when the text has none), its rows
// into `rows`.
std::string ReadRowTextNumbers(const TBaseTable* heads, const TBaseTable& rows,
                               const RowTextKeys& keys, std::string& text);

}  // namespace qirn
