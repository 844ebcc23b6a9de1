// One call that registers the replay handlers of every journaled ledger command.
#include "ledgers/ledger_replay.h"

#include "ledgers/carry_forward.h"
#include "ledgers/closing_vouchers.h"
#include "ledgers/fixed_assets.h"
#include "ledgers/year_end.h"

namespace qirn {

void RegisterLedgerReplayHandlers() {
  RegisterClosingReplayHandlers();
  RegisterAssetReplayHandlers();
  RegisterCarryForwardReplayHandlers();
  RegisterYearEndReplayHandlers();
}

}  // namespace qirn
