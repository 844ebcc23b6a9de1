// The figures behind the cash-flow statement: the amount of one cash-flow item in a period or
// over a list of periods (optionally with the items' opening amounts), and the balance side
// of an account.
#pragma once
#include <string>

#include "common/text.h"

namespace qirn {

class TBaseData;

// The item's amount in the period; "" when it has none.
std::string GetReportData_XJ(TBaseData& book, const std::string& period,
                             const std::string& item);
// The item's amount over the voucher lines that match any "<field>=<value>" line of
// `conditions` (such as "i_period=3"), plus its opening amount when asked; "" when zero.
std::string GetReportData_XJ_Year(TBaseData& book, const std::string& conditions,
                                  const std::string& item, bool with_openings);
// The same answer, kept in the book's range list (the calculator's quarter and year runs).
std::string GetItemSumOfPeriods(TBaseData& book, const std::string& conditions,
                                const std::string& item, bool with_openings);
// The side ("借" or "贷") of the account with exactly this code; "nil" when there is none.
std::string GetKmJD(TBaseData& book, const std::string& code);

// "<item>=<amount>" lines, sorted by item, for every item whose amount is not zero.
void LoadItemSumsOfPeriod(TBaseData& book, int period, TextList& list);
void LoadItemSumsOfPeriods(TBaseData& book, const std::string& conditions, bool with_openings,
                           TextList& list);

}  // namespace qirn
