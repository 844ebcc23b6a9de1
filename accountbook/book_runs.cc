// The runs a request asks of an account book, cut to its periods and its voucher numbers.
#include "accountbook/book_runs.h"

#include <cmath>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {

int64_t LastBookPeriod(TBaseData& book) {
  int64_t last = book.PeriodCount();
  TBaseTable t(book.BookFile.get());
  for (const char* table : {"Pzh", "Pz", "Bg"}) {
    IndexKey key;
    if (!t.Open(table) || !t.LastIndexKey(PeriodIndex(), {}, key) || key.empty()) continue;
    const double p = std::floor(key[0].number);
    if (p > static_cast<double>(last)) {
      last = p >= static_cast<double>(kLastPeriodCeiling) ? kLastPeriodCeiling
                                                            : static_cast<int64_t>(p);
    }
  }
  return std::min(last, kLastPeriodCeiling);
}

NumberRun BookPeriodRun(TBaseData& book, int64_t from, int64_t to) {
  if (from > to || to < 1) return {};
  return RunWithin(from, to, 1, LastBookPeriod(book));
}

NumberRun BookPeriodRun(TBaseData& book, std::string_view from, std::string_view to) {
  return BookPeriodRun(book, int64_t{ToInt(from)}, int64_t{ToInt(to)});
}

NumberRun VoucherNumberRun(TBaseData& book, int64_t from, int64_t to, std::string_view type,
                           std::string_view period) {
  if (from > to) return {};
  return RunWithin(from, to, 1, book.MaxPZHNumber(type, period));
}

}  // namespace qirn
