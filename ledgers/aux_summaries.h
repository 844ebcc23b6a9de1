// Summaries of a run of periods per auxiliary item: goods with quantities (Rep_Ware), clients,
// projects, departments and employees (Rep_Client, Rep_Proj, Rep_Dept, Rep_Emp), and clients
// with one debit-credit column pair per account (Rep_dl_Client).
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields.
std::string Rep_Ware(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& kmno, const std::string& ware_title,
                     const std::string& org, const std::string& range);
std::string Rep_Client(TBaseData& book, const std::string& bgperiod, const std::string& period,
                       const std::string& org, const std::string& range, const std::string& kmno,
                       const std::string& repname, const std::string& km_u);
std::string Rep_Proj(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& org, const std::string& range, const std::string& kmno,
                     const std::string& title);
std::string Rep_Dept(TBaseData& book, const std::string& bgperiod, const std::string& period,
                     const std::string& org, const std::string& range);
std::string Rep_Emp(TBaseData& book, const std::string& bgperiod, const std::string& period,
                    const std::string& org, const std::string& range);
std::string Rep_dl_Client(TBaseData& book, const std::string& bgperiod,
                          const std::string& period, const std::string& org,
                          const std::string& range, const std::string& kmlen,
                          const std::string& repname);

}  // namespace qirn
