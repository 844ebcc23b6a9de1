// The period loops of the ledgers. A ledger that writes only the periods holding its lines
// (after its opening) goes from one such period to the next. Every loop runs over the periods
// the book has (BookPeriodRun), never over the numbers of the request as sent.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ledgers/balances.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"

namespace qirn {

// The first period after `p` that holds one of `lines` (in period order; period_of reads a
// line's period), with `next` moved up to its first line; none when no line is left.
template <class Lines, class PeriodOf>
std::optional<int> NextLinePeriod(const Lines& lines, size_t& next, int p, PeriodOf period_of) {
  while (next < lines.size() && period_of(lines[next]) <= p) ++next;
  if (next >= lines.size()) return std::nullopt;
  return period_of(lines[next]);
}

// The cells that every voucher-line row of these ledgers begins with.
enum LineRowCell : size_t { kDate, kSysSum, kPeriod, kPzh, kPz, kType, kMem };
inline void SetLineCells(TBaseData& book, GridRow& row, const LedgerLine& line, bool one) {
  row.Set(kDate, GetPzDate(book, line.period, line.type, line.pzh));
  row.Set(kPeriod, std::to_string(line.period));
  row.Set(kPzh, std::string(line.pzh));
  row.Set(kPz, VoucherWordText(line.type, line.pzh, one));
  row.Set(kType, std::string(line.type));
  row.Set(kMem, std::string(line.memo));
}

}  // namespace qirn
