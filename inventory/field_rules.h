// What the generic table commands of an inventory book may write: the rows and fields that only
// their own command writes (the bill counts in config, each bill head's identity), the names and
// keys, which are taken only as their field will store them, and the date fields, which take
// nothing but days of the calendar. Every generic door asks here first.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseTable;

// Whether the cursor's current row is one that only its own command writes, and that the
// generic commands neither show nor change: a bill count or the row marks in config
// (read_config hides them).
bool IsOwnRow(TBaseTable& t);

// Whether the cursor's table is one that may hold such rows (config).
bool HoldsOwnRows(TBaseTable& t);
// Whether a row of the cursor's table whose field holds the value, as the field stores it,
// is such a row.
bool IsOwnRowKey(TBaseTable& t, std::string_view field, std::string_view value);

// The refusal of a generic change or delete of the cursor's current row; "" when it may go.
std::string OwnRowRefusal(TBaseTable& t);

// The refusal of a name or key that its field would not keep whole, being longer than the field
// ("R=<field>[<value>]超过<width>字节，存入会截成[<as stored>]"): stored cut, it would name
// another row, setting or count than the one given. "" when the field keeps it.
std::string LongNameRefusal(TBaseTable& t, std::string_view field, std::string_view value);

// The refusal of a generic write of "<field>=<value>" lines into the cursor's table: into its
// current row when `on_row`, else into a new row; `keys` are the fields the command names as
// keys. "" when the write may go. Refused: a row that only its own command writes; a name or
// key that its field would not keep whole (a key the command names or the table keys, the field
// that names a row only its own command writes, a bill head's identity); a line that would make a
// row one that only its own command writes (a bill count's name, as stored); a line that changes a
// bill head's identity; a date field given what is no day of the calendar (as DateValuesRefusal
// reads it).
std::string GenericWriteRefusal(TBaseTable& t, const TextList& lines, bool on_row,
                                const TextList& keys = {});

// The refusal of a one-column rewrite of `field` with `values`: a bill head's identity field, a
// value the field would not keep whole (the column is the rows' key), or a date field given
// what is no day of the calendar. "" when it may go.
std::string ColumnWriteRefusal(TBaseTable& t, std::string_view field, const TextList& values);

// The refusal of the first value among field and value pairs that would put into a date or
// date-time field of the cursor's table what is no day of the calendar ("R=日期[<value>]不对");
// "" when there is none. A day takes either form ("2026-1-10", "2026/1/10") and may carry its
// time; a time of day alone is taken too (the point-of-sale bills keep the sale's time in a date
// field). Fields the table lacks and fields of other types are no concern here.
std::string DateValuesRefusal(TBaseTable& t,
                              const std::vector<std::pair<std::string, std::string>>& values);
// The same for "<field>=<value>" lines, the form the ledger and coupon commands take.
std::string TableDateLinesRefusal(TBaseTable& t, const TextList& lines);

}  // namespace qirn
