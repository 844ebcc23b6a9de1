// Rewriting the rows of one period of a table in place: the period's existing rows are
// reused in table order, missing ones appended, surplus ones deleted; other periods stay.
#pragma once
#include <string>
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

}  // namespace qirn
