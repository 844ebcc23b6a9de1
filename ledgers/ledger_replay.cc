// One call that registers the replay handlers of every journaled ledger command.
#include "ledgers/ledger_replay.h"

#include "ledgers/bank_reconciliation.h"
#include "ledgers/carry_forward.h"
#include "ledgers/cashier_journal.h"
#include "ledgers/closing_vouchers.h"
#include "ledgers/fixed_assets.h"
#include "ledgers/salary_sheets.h"
#include "ledgers/year_end.h"

namespace qirn {

void RegisterLedgerReplayHandlers() {
  RegisterClosingReplayHandlers();
  RegisterAssetReplayHandlers();
  RegisterCarryForwardReplayHandlers();
  RegisterYearEndReplayHandlers();
  RegisterCashierReplayHandlers();
  RegisterBankReplayHandlers();
  RegisterSalaryReplayHandlers();
}

}  // namespace qirn
