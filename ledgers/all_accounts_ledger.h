// The ledger of every account over a run of periods (Rep_MX_All: each voucher line with its
// counter account and running balance) and the general ledger gathered by code length
// (Rep_Gather).
#pragma once
#include <string>
#include <vector>

#include "accountbook/counter_line.h"
#include "common/text.h"

namespace qirn {

class TBaseData;

// Arguments in the order of the command's request fields.
std::string Rep_MX_All(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& org,
                       const std::string& range);
std::string Rep_Gather(TBaseData& book, const std::string& bgperiod, const std::string& period,
                       const std::string& txt, const std::string& kmlen, const std::string& org,
                       const std::string& range);

}  // namespace qirn
