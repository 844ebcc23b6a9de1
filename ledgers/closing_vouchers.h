// Closing vouchers: moving the balances of the cost or profit-and-loss subjects to a target
// subject, and the year's profit to profit distribution. Closings are ordinary transfer
// vouchers once written.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class TBaseData;

// The command: journals (with the closing date made explicit, so that a replay dates the
// vouchers as the original did), then runs DoProfit_PassTo. "<n1>,<n2>" or "".
std::string Profit_PassTo(TBaseData& book, const std::string& op, const std::string& target,
                          const std::string& rule, const std::string& period,
                          const std::string& supervisor, const std::string& cashier,
                          const std::string& date);
std::string DoProfit_PassTo(TBaseData& book, const std::string& op, const std::string& target,
                            const std::string& rule, const std::string& period,
                            const std::string& supervisor, const std::string& cashier,
                            const std::string& date);
// The same from lists loaded once (ProfitSubjects, sorted LoadProfitBalances).
std::string MakeClosingVouchers(TBaseData& book, const std::string& op, const std::string& target,
                                const std::string& mode, const std::string& period,
                                const std::string& supervisor, const std::string& cashier,
                                const std::string& date, const TextList& balances,
                                const TextList& subjects);
// One voucher of the "V=" report lines: the voucher number, or "" when there are no lines.
// Every line written is also added to book.ClosingLines ("code TAB debit TAB credit").
std::string MakeClosingVoucher(TBaseData& book, const TextList& report_lines,
                               const std::string& op, const std::string& target,
                               const std::string& mode, const std::string& period,
                               const std::string& supervisor, const std::string& cashier,
                               const std::string& date);
// The year-profit voucher through the voucher save; its number or "".
std::string CloseYearProfit(TBaseData& book, const std::string& op, const std::string& period,
                            const std::string& profit_subject, const std::string& profit_side,
                            const std::string& distribution_subject, const std::string& date,
                            const TextList& balances);

// Today's date as the vouchers carry it ("2024-3-5").
std::string TodayDateText();

void RegisterClosingReplayHandlers();

}  // namespace qirn
