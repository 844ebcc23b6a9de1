// The ledger of every account over a run of periods (Rep_MX_All: each voucher line with its
// counter account and running balance) and the general ledger gathered by code length
// (Rep_Gather).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// A voucher line as the counter search sees it: its voucher and account, each as a number
// that is equal exactly when the texts are.
struct CounterLine {
  uint32_t voucher = 0;
  uint32_t code = 0;
  bool debit = false;  // its debit, read as a number, is not 0
};
// The index of the line on the other side of line i within its voucher (i itself when none).
size_t FindCounterLine(const std::vector<CounterLine>& lines, size_t i);

}  // namespace qirn
