// Debit and credit sums of the voucher lines of a run of periods, one entry per account code,
// kept in code order so that the sums of a code and every code below it are one contiguous
// run. One pass over the lines; no per-account walk.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class TBaseData;

struct CodeSum {
  std::string code;
  double debit = 0, credit = 0;  // as added up, not rounded
};

class CodeSums {
 public:
  // The lines whose I_PERIOD, read as an integer, lies in from..to.
  CodeSums(TBaseData& book, int from, int to);
  // Sums of the codes that begin with prefix (byte comparison), each Round2.
  CodeSum OfPrefix(std::string_view prefix) const;
  const std::vector<CodeSum>& Entries() const { return sums_; }

 private:
  std::vector<CodeSum> sums_;  // by code, byte order
};

}  // namespace qirn
