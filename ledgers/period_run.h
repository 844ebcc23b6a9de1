// The bound of a ledger's period loop: a run never spans more than kMaxRunPeriods periods,
// so a request for an absurd last period costs no more than a century of months.
#pragma once
#include <algorithm>
#include <cstdint>

namespace qirn {

constexpr int kMaxRunPeriods = 1200;

// The last period a loop from `from` visits when the request asks up to `to`.
inline int RunEnd(int from, int to) {
  return static_cast<int>(std::min<int64_t>(to, int64_t{from} + kMaxRunPeriods - 1));
}

}  // namespace qirn
