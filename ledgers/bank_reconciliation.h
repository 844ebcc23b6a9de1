// Bank reconciliation: the firm's bank accounts (BANKACC), statement lines (BANKL), the
// outstanding items at the start of a period (Usen), and the reconciliation of one subject.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Changing commands (journal, worker, size line). Item and line numbers are set by the
// server alone: txt lines naming the number or the period are ignored.
std::string NoGet_Insert(TBaseData& book, const std::string& period, const std::string& txt,
                         const std::string& bank);
std::string NoGet_Update(TBaseData& book, const std::string& period, const std::string& sno,
                         const std::string& txt, const std::string& bank);
std::string NoGet_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string Bank_Bill_Insert(TBaseData& book, const std::string& period, const std::string& txt,
                             const std::string& kmno);
std::string Bank_Bill_Update(TBaseData& book, const std::string& period, const std::string& sno,
                             const std::string& txt, const std::string& kmno);
std::string Bank_Bill_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string Bank_Acc_Insert(TBaseData& book, const std::string& txt);
std::string Bank_Acc_Del(TBaseData& book, const std::string& bank, const std::string& bankno);

std::string DoNoGet_Insert(TBaseData& book, const std::string& period, const std::string& txt,
                           const std::string& bank);
std::string DoNoGet_Update(TBaseData& book, const std::string& period, const std::string& sno,
                           const std::string& bank, const std::string& txt);
std::string DoNoGet_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string DoBank_Bill_Insert(TBaseData& book, const std::string& period,
                               const std::string& txt, const std::string& kmno);
std::string DoBank_Bill_Update(TBaseData& book, const std::string& period,
                               const std::string& sno, const std::string& kmno,
                               const std::string& txt);
std::string DoBank_Bill_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string DoBank_Acc_Insert(TBaseData& book, const std::string& txt);
std::string DoBank_Acc_Del(TBaseData& book, const std::string& bank, const std::string& bankno);

// Readers.
std::string NoGet_Text(TBaseData& book, const std::string& period, const std::string& sno);
std::string Bank_Acc_Text(TBaseData& book);
std::string Rep_NoGet(TBaseData& book, const std::string& period, const std::string& bank,
                      const std::string& org, const std::string& range);
std::string Rep_Bank_Bill(TBaseData& book, const std::string& period, const std::string& kmno,
                          const std::string& org, const std::string& range);
// type "1": book items the bank lacks; "2": bank items the books lack; "3": the statement
// of the two adjusted balances; anything else: the matched items.
std::string Bank_Check_Eq(TBaseData& book, const std::string& period, const std::string& type,
                          const std::string& kmno, const std::string& org,
                          const std::string& range);

void RegisterBankReplayHandlers();

}  // namespace qirn
