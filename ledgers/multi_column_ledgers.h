// Multi-column ledgers of one account: the detail ledger with analysis columns of child
// accounts (Rep_MX_DL) and its two-sided form with debit and credit columns (Rep_MX_DL_YJSJ).
// The number of analysis columns is capped; a request for more is refused.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// The most analysis columns one multi-column ledger shows.
constexpr size_t kMaxLedgerColumns = 256;

// Arguments in the order of the commands' request fields.
std::string Rep_MX_DL(TBaseData& book, const std::string& one_pz, const std::string& bl_left,
                      const std::string& bgperiod, const std::string& period,
                      const std::string& kmno, const std::string& kmname,
                      const std::string& acname, const std::string& org, const std::string& range,
                      const std::string& txt);
std::string Rep_MX_DL_YJSJ(TBaseData& book, const std::string& one_pz,
                           const std::string& bgperiod, const std::string& period,
                           const std::string& kmno, const std::string& kmname,
                           const std::string& acname, const std::string& org,
                           const std::string& range, const std::string& txt);

}  // namespace qirn
