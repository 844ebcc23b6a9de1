// The runs a request asks of an account book, cut to its periods and its voucher numbers.
#include "accountbook/book_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/numbers.h"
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

namespace {

// The whole numbers lo..hi that heads or lines of the type in the period are filed under, in
// order, each once.
std::vector<int64_t> FiledVoucherNumbers(TBaseData& book, int64_t lo, int64_t hi,
                                         std::string_view type, std::string_view period) {
  std::vector<int64_t> numbers;
  const IndexKey prefix = VoucherPrefix(period, type);
  if (prefix.size() < 2) return numbers;
  const std::string first = IntText(lo);
  const std::array<std::string_view, 3> from_values = {period, type, first};
  const IndexKey from = TBaseTable::KeyOf(VoucherIndex(), from_values);
  TBaseTable t(book.BookFile.get());
  for (const char* table : {"Pzh", "Pz"}) {
    if (!t.Open(table)) continue;
    t.ScanIndex(VoucherIndex(), from, [&](const IndexKey& key, const std::vector<int32_t>&) {
      if (key.size() < 3 || key[0].number != prefix[0].number || key[1].text != prefix[1].text) {
        return false;
      }
      const double n = key[2].number;
      if (n > static_cast<double>(hi)) return false;
      if (n >= static_cast<double>(lo) && n == std::floor(n)) {
        numbers.push_back(static_cast<int64_t>(n));
      }
      return true;
    });
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

}  // namespace

std::vector<NumberRun> VoucherReadRuns(TBaseData& book, int64_t from, int64_t to,
                                       std::string_view type, std::string_view period) {
  if (from > to) return {};
  NumberRun run{from, to};
  if (run.size() <= kMostVouchersARun) return {run};
  run = RunWithin(from, to, from, book.MaxPZHNumber(type, period));
  if (run.size() > kMostVouchersARun) run = VoucherNumberRun(book, from, to, type, period);
  if (run.empty()) return {};
  if (run.size() <= kMostVouchersARun) return {run};
  const std::vector<int64_t> filed = FiledVoucherNumbers(book, run.first, run.last, type, period);
  if (run.size() - static_cast<int64_t>(filed.size()) <= kMostVouchersARun) return {run};
  // Too many empty numbers: the numbers that hold something, as runs of consecutive ones.
  std::vector<NumberRun> runs;
  for (const int64_t n : filed) {
    if (!runs.empty() && runs.back().last + 1 == n) {
      runs.back().last = n;
    } else {
      runs.push_back({n, n});
    }
  }
  return runs;
}

}  // namespace qirn
