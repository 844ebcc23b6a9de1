// The account balance table of a run of periods (Rep_Km_Left) with its debit-credit check, and
// the closing balance of one account and its sub-accounts (Km_Left).
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the command's request fields.
std::string Rep_Km_Left(TBaseData& book, const std::string& bgperiod, const std::string& period,
                        const std::string& mx, const std::string& acname,
                        const std::string& kmlen, const std::string& org,
                        const std::string& range);
// Debit-positive closing balance of the period, as a number text.
std::string Km_Left(TBaseData& book, const std::string& period, const std::string& kmno);

}  // namespace qirn
