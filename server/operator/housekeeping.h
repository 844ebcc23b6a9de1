// The housekeeping timers' work: the hand-over folders ("upload\to", "upload\from") and the
// download folder ("Download\tmp") emptied of old files; and at start-up the book folders
// cleared of what commands killed part way left, and hand-overs cut short put back. A clean-up
// deletes only plain files of the folders it owns (never a link, never a file in a deeper
// folder) and only the group folders it emptied.
#pragma once
#include <string>
#include <string_view>

#include "common/dates.h"

namespace qirn {

class GroupFolders;
class MainWindow;

// Deletes every plain file directly in `folder` last written more than `minutes` before
// `now`, then removes the folder when it is empty.
void DeleteOldFiles(std::string_view folder, double minutes, DateTime now);
// DeleteOldFiles on each sub-folder (one per group) of the folder; nothing when it is missing.
void CleanUploadDir(std::string_view folder, double minutes, DateTime now);
// The upload clean-up of the data root: "upload\to" and "upload\from" with 150 minutes.
void CleanHandOverFolders(std::string_view data_root, DateTime now);
// The download clean-up: each plain file of "<data root>\Download\tmp" whose name without its
// extension, read as a date-time number, lies more than 20 minutes back. A file whose name is
// no date-time number (a book copy named after its book) is timed by its last write instead,
// so it is not taken away before it could be fetched.
void CleanDownloadFolder(std::string_view data_root, DateTime now);

// Every book's write-ahead log and undo file left by a crash, in the data root, the inventory
// root and every group folder (those that "move_path.txt" leads away from too), written into
// its book before any port serves (or set aside when it is not its book's): from then on a
// book that no command holds keeps neither, and its files can be copied, moved and sent as
// they are. The number of books put right.
int ReplayBookLogs(GroupFolders& folders);

// What commands killed part way left in every book folder and its "backup" folder: keeps and
// recoveries of deleted books under way, finished or undone (FinishBookMoves), and markers of
// the list's delete beside no book deleted; files under
// a temporary name (new books, copies, backups while they are made), journals copied aside
// for a book that was never moved (DeleteLoneKeptJournals) and rebuilds' staging places, and
// each journal with no book beside it in any form, set aside (never deleted) so that no later
// book of its name goes on with it (SetJournalAside); and
// in the trees of the data root, the inventory root and every group folder, the files that a
// whole-file write stopped between its sync and its naming left beside their targets
// (IsBesideName: where the folder makes no unnamed file, or a replacement's second step). An
// upgrade in place killed after the old book left its name is finished (the new book, whole,
// takes the name) or, when the new one is not whole, undone (the old book back). Only while no
// command runs (start-up). The number of files and places deleted, put back or set aside.
int ClearKilledCommandFiles(GroupFolders& folders);

// The hidden name that a file handed over to a client ("upload\to[\<group>]\<name>") stands
// under while it is sent, beside it: ".<name>.~<time stamp>_<n>.sending", this send's own.
std::string HandOverSendingName(std::string_view file);
// The hand-overs that a kill or a power cut stopped while they were sent, in "upload\to" and
// its group folders: each put back under its own name, for the next request (or deleted when
// a newer file came under that name meanwhile). Only while no send runs (start-up). The
// number put back.
int PutBackHandOvers(std::string_view data_root);

// Sets the window's upload and download clean-up timers to the work above.
void InstallHousekeeping(MainWindow& window);

}  // namespace qirn
