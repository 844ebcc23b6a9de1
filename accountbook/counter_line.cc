// The counter-line search over the lines of a voucher.
#include "accountbook/counter_line.h"

namespace qirn {

size_t FindCounterLine(const std::vector<CounterLine>& lines, size_t i) {
  const CounterLine& me = lines[i];
  // 1. Forward: the first opposite-side line of the same voucher.
  for (size_t k = i + 1; k < lines.size(); ++k) {
    const CounterLine& l = lines[k];
    if (l.code == me.code) continue;
    if (l.voucher != me.voucher) break;
    if (l.debit != me.debit) return k;
  }
  // 2. Backward: the top of the nearest run of opposite-side lines above.
  size_t result = i;
  for (size_t k = i; k-- > 0;) {
    const CounterLine& l = lines[k];
    if (l.code == me.code) continue;
    if (l.voucher != me.voucher) break;
    if (l.debit != me.debit) {
      result = k;
    } else if (result != i) {
      break;
    }
  }
  if (result != i) return result;
  // 3. and 4. The nearest line of another account next to it, when of the same voucher.
  for (size_t k = i + 1; k < lines.size(); ++k) {
    if (lines[k].code == me.code) continue;
    if (lines[k].voucher == me.voucher) return k;
    break;
  }
  for (size_t k = i; k-- > 0;) {
    if (lines[k].code == me.code) continue;
    if (lines[k].voucher == me.voucher) return k;
    break;
  }
  return i;
}

}  // namespace qirn
