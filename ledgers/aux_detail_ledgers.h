// Detail ledgers of one auxiliary item over a run of periods: client, project, department and
// employee (each period from its own opening, with a running balance) and goods (quantities,
// unit prices and amounts on hand).
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields.
std::string Rep_Client_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                          const std::string& period, const std::string& no,
                          const std::string& org, const std::string& range,
                          const std::string& repname);
std::string Rep_Proj_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no, const std::string& org,
                        const std::string& range);
std::string Rep_Dept_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no, const std::string& org,
                        const std::string& range);
std::string Rep_Emp_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& no, const std::string& org,
                       const std::string& range);
std::string Rep_Ware_Mx(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& no,
                        const std::string& ware_title, const std::string& org,
                        const std::string& range);

}  // namespace qirn
