// The cashier journal: entries of cash and bank accounts per period (table Cn) and the
// accounts' opening figures per period (table Cnbg), the journal grid of one account, and
// the lookup of a subject code by full name.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Changing commands (journal, worker, size line). An entry's period and number are set by
// the server alone: txt lines naming them are ignored, so numbers never repeat in a period.
std::string CN_Insert(TBaseData& book, const std::string& period, const std::string& txt);
std::string CN_Update(TBaseData& book, const std::string& period, const std::string& sno,
                      const std::string& txt);
std::string CN_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string CN_Move_To(TBaseData& book, const std::string& period, const std::string& newkm,
                       const std::string& oldkm);
std::string CN_Set_rec(TBaseData& book, const std::string& period, const std::string& txt,
                       const std::string& rec);
std::string Rep_CN_Bg_Save(TBaseData& book, const std::string& period, const std::string& txt);

std::string DoCN_Insert(TBaseData& book, const std::string& period, const std::string& txt);
std::string DoCN_Update(TBaseData& book, const std::string& period, const std::string& sno,
                        const std::string& txt);
std::string DoCN_Del(TBaseData& book, const std::string& period, const std::string& sno);
std::string DoCN_Move_To(TBaseData& book, const std::string& period, const std::string& newkm,
                         const std::string& oldkm);
std::string DoCN_Set_rec(TBaseData& book, const std::string& period, const std::string& rec,
                         const std::string& txt);
std::string DoRep_CN_Bg_Save(TBaseData& book, const std::string& period, const std::string& txt);

// Readers.
std::string Rep_CN(TBaseData& book, const std::string& period, const std::string& type,
                   const std::string& org, const std::string& range);
std::string Rep_CN_Bg(TBaseData& book, const std::string& period);
std::string GetNo_ByKm(TBaseData& book, const std::string& km);

void RegisterCashierReplayHandlers();

}  // namespace qirn
