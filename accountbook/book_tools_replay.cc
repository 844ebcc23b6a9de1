// Replay handlers of the generic table, report format and voucher tool commands: each splits
// the para the way its command joined it and calls the command's worker.
#include "accountbook/base_data.h"
#include "accountbook/replay.h"

namespace qirn {
namespace {

std::vector<std::string> TabParts(const std::string& para, size_t n) {
  std::vector<std::string> parts = SplitJournalPara(para, '\t');
  parts.resize(n);
  return parts;
}

}  // namespace

void RegisterBookToolReplayHandlers() {
  using R = const JournalRecord&;
  // Generic tables.
  RegisterReplayHandler("UpdateFieldV", [](TBaseData& b, R r) {
    auto a = TabParts(r.para, 4);
    return b.DoUpdateFieldV(a[0], a[1], a[2], a[3]);
  });
  // Older journals hold this read; it changes nothing.
  RegisterReplayHandler("PZ_App_Used", [](TBaseData& b, R r) {
    auto a = SplitCommaKeys(r.para, 1);
    return b.PZ_App_Used(a[0], a[1], r.data);
  });
  RegisterReplayHandler("Clear_S_F_Pz", [](TBaseData& b, R) { return b.DoClear_S_F_Pz(); });
  RegisterReplayHandler("empty_PZ", [](TBaseData& b, R) { return b.DoEmpty_PZ(); });
  RegisterReplayHandler("empty_PZ_period",
                        [](TBaseData& b, R r) { return b.DoEmpty_PZ_period(r.para); });

  // Report formats and whole tables.
  RegisterReplayHandler("ReportDel", [](TBaseData& b, R r) { return b.DoReportDel(r.para); });
  RegisterReplayHandler("SelfReportDel",
                        [](TBaseData& b, R r) { return b.DoSelfReportDel(r.para); });
  RegisterReplayHandler("WebReportFormat_Save", [](TBaseData& b, R r) {
    auto a = TabParts(r.para, 3);
    return b.DoWebReportFormat_Save(a[0], a[1], a[2], r.data);
  });
  RegisterReplayHandler("UpdateKmBaseInfo",
                        [](TBaseData& b, R r) { return b.DoUpdateKmBaseInfo(r.data); });
  RegisterReplayHandler("Table_Refresh",
                        [](TBaseData& b, R r) { return b.DoTable_Refresh(r.para, r.data); });

  // Voucher maintenance.
  RegisterReplayHandler("pz_delete", [](TBaseData& b, R r) {
    auto a = SplitCommaKeys(r.para, 3);
    return b.Dopz_delete(a[0], a[1], a[2], a[3]);
  });
  RegisterReplayHandler("Order_Pzh_by_date",
                        [](TBaseData& b, R r) { return b.DoOrder_Pzh_by_date(r.para); });
  RegisterReplayHandler("pzh_modi_field", [](TBaseData& b, R r) {
    auto a = SplitCommaKeys(r.para, 2);  // period, field, then the value (commas kept)
    return b.Dopzh_modi_field(a[0], a[1], a[2]);
  });
  RegisterReplayHandler("pz_cut_dot", [](TBaseData& b, R r) { return b.Dopz_cut_dot(r.para); });
  RegisterReplayHandler("SortPZAll", [](TBaseData& b, R r) {
    auto a = SplitCommaKeys(r.para, 1);  // date, then the operator
    return b.DoSortPZAll(a[1], a[0]);
  });
  // A deleted period is rebuilt by the deleting worker of the replay.
  RegisterReplayHandler("Delete_Period",
                        [](TBaseData& b, R r) { return b.ReplayDeletePeriod(r.para); });
}

}  // namespace qirn
