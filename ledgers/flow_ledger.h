// The ledger of one cash-flow item (Rep_MX_Flow): every voucher line tagged with the item over
// a run of periods, with its account and amount, and their total.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the command's request fields; kmno is the item's number.
std::string Rep_MX_Flow(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& kmno,
                        const std::string& org, const std::string& range);

}  // namespace qirn
