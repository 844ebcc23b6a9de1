// The counter line of a voucher line: the line on the other side of the same voucher that the
// ledgers and the cash-flow grid show as its counter account.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qirn {

// A voucher line as the counter search sees it: its voucher and account, each as a number
// that is equal exactly when the texts are.
struct CounterLine {
  uint32_t voucher = 0;
  uint32_t code = 0;
  bool debit = false;  // its debit, read as a number, is not 0
};

// The index of the counter line of line i among lines in voucher order (i itself when none):
// the first later line of another account on the other side; else the top of the nearest
// run of other-side lines above; else the next line of another account, after, then before.
// Lines of the same account as line i are passed over; the search never leaves the voucher.
size_t FindCounterLine(const std::vector<CounterLine>& lines, size_t i);

}  // namespace qirn
