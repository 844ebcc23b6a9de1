// Cash-flow tags of voucher lines (Pz.I_ASSETNO) and the remembered item of each counter
// account (Km_Flow): tagging one line or a period, clearing and counting a period's tags, the
// detail grid of the tagged accounts' lines, and the list of lines that lack the auxiliary
// data their account asks for. The commands that change tags are journaled and replayed.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Arguments in the order of the commands' request fields. Wrappers journal, then run the
// worker (Do...); the replay calls the workers.
std::string PZ_Update_Flow_Item(TBaseData& book, const std::string& txt);  // "OK" or "NO"
std::string DoPZ_Update_Flow_Item(TBaseData& book, const std::string& txt);
std::string PZ_Update_Flow_Items(TBaseData& book, const std::string& period,
                                 const std::string& txt);  // "OK"
std::string DoPZ_Update_Flow_Items(TBaseData& book, const std::string& period,
                                   const std::string& txt);
std::string PZ_Clear_Flow_Items(TBaseData& book, const std::string& period);  // "OK"
std::string DoPZ_Clear_Flow_Items(TBaseData& book, const std::string& period);
std::string PZ_Get_Flow_Items(TBaseData& book, const std::string& period);  // tagged lines
std::string get_km_flow(TBaseData& book);
std::string Flow_Item_MX(TBaseData& book, const std::string& period);
std::string find_App_Not_in(TBaseData& book, const std::string& period,
                            const std::string& one_pz);

}  // namespace qirn
