// Salary sheets: the salary items, the client-written sheet of a period with names and
// departments or summed by department, and the three print layouts built from the items.
// Nothing is calculated here: the sheets come from the client.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

std::string Get_S_Items(TBaseData& book);
std::string Set_S_Items(TBaseData& book, const std::string& txt);  // "R=OK"
std::string DoSet_S_Items(TBaseData& book, const std::string& txt);
std::string Rep_Salary_Table(TBaseData& book, const std::string& period, const std::string& sum,
                             const std::string& org, const std::string& range);
std::string Rep_Salary_All(TBaseData& book, const std::string& period, const std::string& sum,
                           const std::string& org, const std::string& range);
std::string Acc_Salary_Bar(TBaseData& book);
std::string Acc_Salary_Table(TBaseData& book);
std::string Acc_Salary_All(TBaseData& book);

void RegisterSalaryReplayHandlers();

}  // namespace qirn
