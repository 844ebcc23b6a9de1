// Replay handlers of the voucher commands (save, numbering, review and posting marks).
#pragma once

namespace qirn {

// Registers the handlers of "SavePZ", "InsertPZH_Noop", "DeletePZH_Noop", "PZ_Chk",
// "PZ_Rec", "PZ_Chk_All", "PZ_Rec_All", "PZ_Chk_All_Clear", "PZ_Rec_All_Clear" and
// "PZ_Main_CN". Called once by InitReplayRegistry; the rebuild's staging handlers for
// "SavePZ" and "DeletePZH_Noop" are registered after these and replace them.
void RegisterVoucherReplayHandlers();

}  // namespace qirn
