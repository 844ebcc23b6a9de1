// Multi-column summaries of chosen projects, departments or employees (Rep_Proj_DL,
// Rep_Dept_DL, Rep_EMP_DL): per item its opening, debit, credit and closing over a run of
// periods, and its net movement spread over analysis columns by account.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields: KM holds the columns
// ("<code>\t<caption>" lines), the last argument the items ("<code>=<name>" lines).
std::string Rep_Proj_DL(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& org,
                        const std::string& range, const std::string& km,
                        const std::string& items);
std::string Rep_Dept_DL(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& org,
                        const std::string& range, const std::string& km,
                        const std::string& items);
std::string Rep_EMP_DL(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& org,
                       const std::string& range, const std::string& km,
                       const std::string& items);

}  // namespace qirn
