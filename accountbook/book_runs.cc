// The runs a request asks of an account book, cut to its periods and its voucher numbers.
#include "accountbook/book_runs.h"

#include <algorithm>
#include <cmath>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {

int64_t LastBookPeriod(TBaseData& book) {
  // A cursor of its own: the book's shared cursors may be in the middle of a walk.
  TBaseTable t(book.BookFile.get());
  int64_t last = t.Open("Period") ? t.RecordCount() : 0;
  // Vouchers, their lines and the opening balances (of the accounts and of the auxiliary
  // items), through the indexes the ledgers keep anyway, each led by the period.
  const struct {
    const char* table;
    const IndexDef& index;
  } kFiled[] = {{"Pzh", VoucherIndex()},   {"Pz", PeriodIndex()},     {"Bg", PeriodIndex()},
                {"Wl", PeriodIndex()},     {"ProjBg", PeriodIndex()}, {"DeptBg", PeriodIndex()},
                {"EmpBg", PeriodIndex()},  {"WareBg", PeriodIndex()}};
  for (const auto& [table, index] : kFiled) {
    IndexKey key;
    if (!t.Open(table) || !t.LastIndexKey(index, {}, key) || key.empty()) continue;
    const double p = std::floor(key[0].number);
    if (p > static_cast<double>(last)) {
      last = p >= static_cast<double>(kLastPeriodCeiling) ? kLastPeriodCeiling
                                                            : static_cast<int64_t>(p);
    }
  }
  return std::min(last, kLastPeriodCeiling);
}

int64_t PeriodInBook(TBaseData& book, int64_t period) {
  return BookPeriodRun(book, period, period).empty() ? 0 : period;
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

std::optional<NumberRun> VoucherReadRun(TBaseData& book, int64_t from, int64_t to,
                                        std::string_view type, std::string_view period) {
  if (from > to) return NumberRun{};
  NumberRun run{from, to};
  if (run.size() <= kMostVouchersARun) return run;
  run = RunWithin(from, to, from, book.MaxPZHNumber(type, period));
  if (run.size() <= kMostVouchersARun) return run;
  run = VoucherNumberRun(book, from, to, type, period);
  if (run.size() <= kMostVouchersARun) return run;
  return std::nullopt;
}

}  // namespace qirn
