// The in-place period rewrite shared by the carry-forward, the depreciation sheet and the
// cashier's opening rows.
#include "ledgers/period_rows.h"

#include "common/numbers.h"
#include "common/text.h"

namespace qirn {

bool RowOfPeriod(TBaseTable& table, int period) {
  return ToInt(Trim(table.FieldValue("I_PERIOD"))) == period;
}

PeriodRowWriter::PeriodRowWriter(TBaseTable& table, int period) : table_(table), period_(period) {}

bool PeriodRowWriter::SeekFrom(bool first) {
  if (!table_.HasTable()) return false;
  bool on = first ? table_.First() : table_.Next();
  for (; on; on = table_.Next()) {
    if (RowOfPeriod(table_, period_)) return true;
  }
  table_.GoPastEnd();
  return false;
}

bool PeriodRowWriter::NextRow() {
  if (!table_.HasTable()) return false;
  const bool have = started_ ? (!table_.Eof() && SeekFrom(false)) : SeekFrom(true);
  started_ = true;
  if (have) return true;
  if (!table_.Append()) return false;
  table_.SetFieldValue("I_PERIOD", IntText(period_));
  // An appended row is the last one: the walk for surplus rows ends after it.
  return true;
}

void PeriodRowWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!table_.HasTable()) return;
  // From the row after the last one filled (or the first row when none was), delete every
  // row of the period.
  bool on = started_ ? (!table_.Eof() && table_.Next()) : table_.First();
  while (on) {
    if (RowOfPeriod(table_, period_)) {
      if (!table_.Delete()) break;
      on = !table_.Eof();
    } else {
      on = table_.Next();
    }
  }
}

}  // namespace qirn
