// The voucher summary: debit and credit per first-grade account over a run of voucher numbers
// of one period, and the count of paper sheets with their attached documents.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields.
std::string Rep_Pz_All(TBaseData& book, const std::string& one_pz, const std::string& type,
                       const std::string& period, const std::string& bgpzh,
                       const std::string& edpzh, const std::string& kmlen,
                       const std::string& pz_lines, const std::string& bl_one,
                       const std::string& org, const std::string& range);
std::string Rep_Pz_All_FDJ(TBaseData& book, const std::string& bl_one,
                           const std::string& pz_lines, const std::string& one_pz,
                           const std::string& type, const std::string& period,
                           const std::string& bgpzh, const std::string& edpzh,
                           const std::string& kmlen, const std::string& org,
                           const std::string& range);

}  // namespace qirn
