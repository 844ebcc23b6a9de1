// Replay handlers of the voucher commands: each splits the para the way its command joined
// it and calls the command's worker, so nothing is journaled again.
#include "accountbook/voucher_replay.h"

#include "accountbook/base_data.h"
#include "accountbook/replay.h"

namespace qirn {
namespace {

// number TAB type TAB period.
std::vector<std::string> SplitTabPara(const std::string& para) {
  std::vector<std::string> parts = SplitJournalPara(para, '\t');
  parts.resize(3);
  return parts;
}

}  // namespace

void RegisterVoucherReplayHandlers() {
  // "<type>,<period>" + the voucher text, saved as the command saved it (the text is not
  // re-joined, so the rebuilt voucher is the one the live save stored).
  RegisterReplayHandler("SavePZ", [](TBaseData& b, const JournalRecord& r) {
    size_t p = r.para.rfind(',');
    std::string type = p == std::string::npos ? r.para : r.para.substr(0, p);
    std::string period = p == std::string::npos ? std::string() : r.para.substr(p + 1);
    return b.DoSavePZ(type, period, r.data);
  });

  using Move = std::string (TBaseData::*)(const std::string&, const std::string&,
                                          const std::string&);
  static const struct { const char* command; Move worker; } kMoves[] = {
      {"InsertPZH_Noop", &TBaseData::DoInsertPZH_Noop},
      {"DeletePZH_Noop", &TBaseData::DoDeletePZH_Noop},
  };
  for (const auto& m : kMoves) {
    RegisterReplayHandler(m.command, [w = m.worker](TBaseData& b, const JournalRecord& r) {
      auto a = SplitTabPara(r.para);  // number, type, period
      return (b.*w)(a[0], a[1], a[2]);
    });
  }

  using OneMark = std::string (TBaseData::*)(const std::string&, const std::string&,
                                             const std::string&, const std::string&);
  static const struct { const char* command; OneMark worker; } kOneMarks[] = {
      {"PZ_Chk", &TBaseData::DoPZ_Chk},
      {"PZ_Rec", &TBaseData::DoPZ_Rec},
  };
  for (const auto& m : kOneMarks) {
    RegisterReplayHandler(m.command, [w = m.worker](TBaseData& b, const JournalRecord& r) {
      auto a = SplitCommaKeys(r.para, 3);  // period, type, number, value
      return (b.*w)(a[0], a[1], a[2], a[3]);
    });
  }
  RegisterReplayHandler("PZ_Main_CN", [](TBaseData& b, const JournalRecord& r) {
    auto a = SplitCommaKeys(r.para, 4);  // period, type, number, switch, value
    return b.DoPZ_Main_CN(a[0], a[1], a[2], a[3], a[4]);
  });

  using PeriodMarks = std::string (TBaseData::*)(const std::string&, const std::string&);
  static const struct { const char* command; PeriodMarks worker; } kPeriodMarks[] = {
      {"PZ_Chk_All", &TBaseData::DoPZ_Chk_All},
      {"PZ_Rec_All", &TBaseData::DoPZ_Rec_All},
      {"PZ_Chk_All_Clear", &TBaseData::DoPZ_Chk_All_Clear},
      {"PZ_Rec_All_Clear", &TBaseData::DoPZ_Rec_All_Clear},
  };
  for (const auto& m : kPeriodMarks) {
    RegisterReplayHandler(m.command, [w = m.worker](TBaseData& b, const JournalRecord& r) {
      auto a = SplitCommaKeys(r.para, 1);  // period, value
      return (b.*w)(a[0], a[1]);
    });
  }
}

}  // namespace qirn
