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

void SetFieldsFromText(TBaseTable& table, std::string_view text,
                       std::initializer_list<std::string_view> kept) {
  for (const std::string& line : SplitLines(text)) {
    const std::string name = Trim(LineName(line));
    if (name.empty()) continue;
    bool skip = false;
    for (std::string_view k : kept) skip = skip || IsSameText(name, k);
    if (!skip) table.SetFieldValue(name, LineValue(line));
  }
}

bool FindInPeriod(TBaseTable& table, int period, std::string_view field, std::string_view value) {
  if (!table.HasTable()) return false;
  for (bool on = table.First(); on; on = table.Next()) {
    if (RowOfPeriod(table, period) && IsSameTrimmedText(table.FieldValue(field), Trim(value)))
      return true;
  }
  return false;
}

int MaxInPeriod(TBaseTable& table, int period, std::string_view field) {
  int best = 0;
  if (!table.HasTable()) return best;
  for (bool on = table.First(); on; on = table.Next()) {
    if (!RowOfPeriod(table, period)) continue;
    const int n = static_cast<int>(ToFloat(Trim(table.FieldValue(field))));
    if (n > best) best = n;
  }
  return best;
}

bool IsParaField(std::string_view text, char separator) {
  for (char c : text) {
    if (c == separator || c == '\r' || c == '\n') return false;
  }
  return true;
}

}  // namespace qirn
