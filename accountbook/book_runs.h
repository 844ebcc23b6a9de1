// The runs a request asks of an account book, cut to what the book holds: periods 1 to the
// book's last period, voucher numbers 1 to the highest number of the type in the period.
// A run outside the book is empty, so that a loop over it writes the reply of "nothing there".
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/request_numbers.h"

namespace qirn {

class TBaseData;

// No book reaches past this period, whatever numbers its rows carry: the loops that visit every
// period stay short even on a book that holds a voucher filed under an absurd period.
constexpr int64_t kLastPeriodCeiling = 9999;

// The book's last period: the last of its period list, or the highest period that one of its
// vouchers or opening balances (of accounts or auxiliary items) is filed under when that is
// later (the voucher save takes any period above 0); at most kLastPeriodCeiling.
int64_t LastBookPeriod(TBaseData& book);
// A single period from a request: itself when the book has it, else 0 (a period that holds
// nothing).
int64_t PeriodInBook(TBaseData& book, int64_t period);
// The periods from..to that the book has.
NumberRun BookPeriodRun(TBaseData& book, int64_t from, int64_t to);
// The same with both ends read from request texts (ToInt: 0 when not a 32-bit integer).
NumberRun BookPeriodRun(TBaseData& book, std::string_view from, std::string_view to);
// The most empty numbers (numbers without a voucher) one read or export of a run gives.
constexpr int64_t kMostVouchersARun = 100000;

// The voucher numbers from..to of `type` in `period` that can exist: ended at the highest
// number the period holds of that type.
NumberRun VoucherNumberRun(TBaseData& book, int64_t from, int64_t to, std::string_view type,
                           std::string_view period);

// The numbers one read or export of a run of vouchers visits, in order, each giving its block,
// a number without a voucher its empty one: from..to as asked when that is at most
// kMostVouchersARun numbers (none when to < from). A longer run ends at the highest number of
// the type in the period (and starts at 1 when it is still longer), however many vouchers that
// is. Only a run that would still give more than kMostVouchersARun empty numbers (a book
// holding an absurd voucher number) leaves its empty numbers out: it gives the numbers that
// vouchers are filed under.
std::vector<NumberRun> VoucherReadRuns(TBaseData& book, int64_t from, int64_t to,
                                       std::string_view type, std::string_view period);

}  // namespace qirn
