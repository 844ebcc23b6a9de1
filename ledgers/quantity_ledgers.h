// Detail ledgers of an account kept with a second measure: quantities with unit prices
// (Rep_MX_SL) and foreign amounts with exchange rates (Rep_MX_WB).
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields.
std::string Rep_MX_SL(TBaseData& book, const std::string& num_dot, const std::string& one_pz,
                      const std::string& bgperiod, const std::string& period,
                      const std::string& kmno, const std::string& kmname,
                      const std::string& acname, const std::string& org,
                      const std::string& range);
std::string Rep_MX_WB(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                      const std::string& period, const std::string& kmno,
                      const std::string& kmname, const std::string& acname,
                      const std::string& org, const std::string& range);

}  // namespace qirn
