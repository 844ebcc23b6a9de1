// Numbers read from requests, brought into what they can count before a loop or an allocation
// uses them: a run (of periods, voucher numbers, rows) is cut to the run that exists, a count
// or a width to its most. Every loop bound and size that comes from a request goes through here.
#pragma once
#include <algorithm>
#include <cstdint>

namespace qirn {

// A run of whole numbers, first to last; empty when first > last.
struct NumberRun {
  int64_t first = 1, last = 0;
  bool empty() const { return first > last; }
  int64_t size() const { return empty() ? 0 : last - first + 1; }
  bool contains(int64_t n) const { return n >= first && n <= last; }
};

// The run from..to cut to lo..hi; empty when the two do not meet (also when from > to).
inline NumberRun RunWithin(int64_t from, int64_t to, int64_t lo, int64_t hi) {
  const NumberRun r{std::max(from, lo), std::min(to, hi)};
  return r.empty() ? NumberRun{} : r;
}

// A count, size or width from a request kept to 0..most.
inline int64_t CountWithin(int64_t n, int64_t most) { return std::clamp<int64_t>(n, 0, most); }

}  // namespace qirn
