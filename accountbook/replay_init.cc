// The one place that registers every replay handler: each owner's Register*ReplayHandlers
// function is called here, once. Rebuild staging handlers come last and replace earlier ones.
#include <algorithm>
#include <mutex>
#include <vector>

#include "accountbook/replay.h"
#include "accountbook/voucher_replay.h"

namespace qirn {

namespace {

std::mutex g_registrars_mu;
std::vector<void (*)()> g_registrars;
bool g_initialised = false;

}  // namespace

void AddReplayRegistrar(void (*registrar)()) {
  std::lock_guard<std::mutex> lock(g_registrars_mu);
  if (std::find(g_registrars.begin(), g_registrars.end(), registrar) != g_registrars.end()) return;
  g_registrars.push_back(registrar);
  if (g_initialised) registrar();
}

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
    RegisterCashFlowReplayHandlers();  // cash_flow_items.cc
    // The subsystems above (ledgers); the rebuild's staging handlers go after these.
    std::lock_guard<std::mutex> lock(g_registrars_mu);
    for (void (*registrar)() : g_registrars) registrar();
    g_initialised = true;
  });
}

}  // namespace qirn
