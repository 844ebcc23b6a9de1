// The one place that registers every replay handler: each owner's Register*ReplayHandlers
// function is called here, once. Rebuild staging handlers come last and replace earlier ones.
#include <mutex>

#include "accountbook/replay.h"
#include "accountbook/voucher_replay.h"

namespace qirn {

void InitReplayRegistry() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSettingsReplayHandlers();  // book_settings.cc
    RegisterVoucherReplayHandlers();   // voucher_replay.cc
    RegisterChartReplayHandlers();            // chart_of_accounts.cc
    RegisterMasterDataReplayHandlers();       // master_data.cc
    RegisterOperatorPeriodReplayHandlers();   // operators_periods.cc
    RegisterOpeningBalanceReplayHandlers();   // opening_balances.cc
    RegisterBookToolReplayHandlers();  // book_tools_replay.cc
  });
}

}  // namespace qirn
