// Rewriting the rows of one period of a table in place: the period's existing rows are
// reused in table order, missing ones appended, surplus ones deleted; other periods stay.
#pragma once
#include <string>
#include <initializer_list>
#include <string_view>

#include "tablestore/base_table.h"

namespace qirn {

// Periods are matched as integers, so "3" and "03" name the same period.
class PeriodRowWriter {
 public:
  // The cursor must be open on the table; `period` is written as its decimal text.
  PeriodRowWriter(TBaseTable& table, int period);
  // Places the cursor on the next row to fill (reused or appended). False when the table
  // refuses the new row.
  bool NextRow();
  bool Set(std::string_view field, std::string_view value) {
    return table_.SetFieldValue(field, value);
  }
  // Deletes every row of the period not filled. Also run by the destructor.
  void Finish();
  ~PeriodRowWriter() { Finish(); }

 private:
  bool SeekFrom(bool first);
  TBaseTable& table_;
  int period_;
  bool started_ = false;
  bool finished_ = false;
};

// True when the row's I_PERIOD reads as the period.
bool RowOfPeriod(TBaseTable& table, int period);

// Sets one field per name=value line of `text` on the current row; names listed in `kept`
// (the row's identity: its period and number) are left as the caller set them.
void SetFieldsFromText(TBaseTable& table, std::string_view text,
                       std::initializer_list<std::string_view> kept = {});

// The first row of the period whose `field` equals `value` (trimmed, case ignored), from the
// first row on; false when there is none.
bool FindInPeriod(TBaseTable& table, int period, std::string_view field, std::string_view value);
// The largest integer of `field` over the period's rows; 0 when none.
int MaxInPeriod(TBaseTable& table, int period, std::string_view field);
// A text that can stand as one field of a journal parameter text split at `separator`.
bool IsParaField(std::string_view text, char separator);

}  // namespace qirn
