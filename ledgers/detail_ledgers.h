// The detail ledger (Rep_MX: period by period, each period from its own opening balances)
// and the three-column ledger (Rep_MX_3: one opening, a balance carried across the periods)
// of an account and every account below it, and the opposite account of one voucher line.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

class TBaseData;
class TBaseTable;

// Arguments in the order of the command's request fields.
std::string Rep_MX(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                   const std::string& period, const std::string& kmno, const std::string& kmname,
                   const std::string& acname, const std::string& okm, const std::string& jd,
                   const std::string& org, const std::string& range);
std::string Rep_MX_3(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                     const std::string& period, const std::string& kmno, const std::string& kmname,
                     const std::string& acname, const std::string& okm, const std::string& jd,
                     const std::string& org, const std::string& range, const std::string& jdv);

// Where an account and every account below it stand at the opening of a period, from the
// period's opening-balance rows: the balance (debit positive) and the year's amounts so far.
struct PeriodOpening {
  double balance = 0, year_debit = 0, year_credit = 0;
};
PeriodOpening OpeningOfPrefix(TBaseData& book, int period, std::string_view kmno);

// The account on the other side of the voucher line on which `lines` (a cursor on Pz)
// stands; the cursor stands there again afterwards. `several` tells that more lines stand on
// that side.
struct OppositeSubject {
  std::string code;
  bool several = false;
};
OppositeSubject GetOppositeSubject(TBaseTable& lines, const std::string& period,
                                   const std::string& type, const std::string& number, bool debit);

}  // namespace qirn
