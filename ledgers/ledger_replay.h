// The replay handlers of the ledgers' journaled commands, registered in one call.
#pragma once

namespace qirn {

// Registers every handler below (and is what the server hands to AddReplayRegistrar).
void RegisterLedgerReplayHandlers();

}  // namespace qirn
