// The clean-up timers of the hand-over and download folders.
#include "server/operator/housekeeping.h"

#include <atomic>
#include <set>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/grid_export.h"
#include "common/text.h"
#include "server/dispatch/group_folders.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"
#include "tablestore/book_check.h"
#include "tablestore/book_file.h"
#include "tablestore/journal.h"
#include "tablestore/part_book.h"
#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"

namespace qirn {
namespace {

constexpr double kHandOverMinutes = 150;
constexpr double kDownloadMinutes = 20;
constexpr double kMinutesPerDay = 24 * 60;

bool IsOwnedFile(std::string_view folder, const DirEntry& e) {
  return !e.is_dir && !e.name.empty() && !folder_walk::IsSymbolicLink(JoinPath(folder, e.name));
}

}  // namespace

void DeleteOldFiles(std::string_view folder, double minutes, DateTime now) {
  for (const DirEntry& e : ListDir(folder)) {
    if (!IsOwnedFile(folder, e)) continue;
    const std::string file = JoinPath(folder, e.name);
    if ((now - FileDate(file)) * kMinutesPerDay > minutes) DeleteFileAt(file);
  }
  if (ListDir(folder).empty()) RemoveEmptyDir(folder);
}

void CleanUploadDir(std::string_view folder, double minutes, DateTime now) {
  if (!DirExists(folder)) return;
  for (const DirEntry& e : ListDir(folder)) {
    if (!e.is_dir || folder_walk::IsSymbolicLink(JoinPath(folder, e.name))) continue;
    DeleteOldFiles(JoinPath(folder, e.name), minutes, now);
  }
}

void CleanHandOverFolders(std::string_view data_root, DateTime now) {
  const std::string upload = JoinPath(data_root, "upload");
  CleanUploadDir(JoinPath(upload, "to"), kHandOverMinutes, now);
  CleanUploadDir(JoinPath(upload, "from"), kHandOverMinutes, now);
}

void CleanDownloadFolder(std::string_view data_root, DateTime now) {
  const std::string folder = JoinPath(data_root, kDownloadTmpFolder);
  for (const DirEntry& e : ListDir(folder)) {
    if (!IsOwnedFile(folder, e)) continue;
    const std::string stem = StripExtension(e.name);
    const DateTime made = IsFloatText(stem) && ToFloat(stem) > 0
                              ? ToFloat(stem)
                              : FileDateTime(JoinPath(folder, e.name));
    if ((now - made) * kMinutesPerDay > kDownloadMinutes) DeleteFileAt(JoinPath(folder, e.name));
  }
}

int ReplayBookLogs(GroupFolders& folders) {
  static const std::string kWal = WalPathOf("");
  static const std::string kUndo = UndoPathOf("");
  int settled = 0;
  for (const std::string& folder : folders.AllBookFolders(/*with_moved_from=*/true)) {
    std::set<std::string> books;
    for (const DirEntry& e : ListDir(folder, "*-*")) {
      if (e.is_dir) continue;
      std::string_view name = e.name;
      for (const std::string& tail : {kWal, kUndo}) {
        if (name.size() > tail.size() && IsSameText(name.substr(name.size() - tail.size()), tail))
          name.remove_suffix(tail.size());
      }
      if (name.size() == e.name.size()) continue;
      const std::string ext = folder_walk::ExtOf(name);
      if (!IsSameText(ext, "wdb") && !IsSameText(ext, "jdb")) continue;  // parts: swept after
      books.insert(JoinPath(folder, std::string(name)));
    }
    for (const std::string& book : books) {
      SettleBookFiles(book);  // a damaged book is named in the status log as it is found
      ++settled;
    }
  }
  return settled;
}

namespace {

// An upgrade in place moves the old book to its kept name ("<book>._ub") once the new one is
// whole on the disk, names the new one, then deletes the old. Killed in between, the new one
// takes the name when it is whole, else the old one comes back; an old one left beside its book
// goes. (An upgrade of an earlier version kept the old book as a deleted one, "<book>._db" or
// "<book>_<n>._db": where nothing else puts a book back, the newest of those comes back.)
int FinishUpgrades(std::string_view folder) {
  int done = 0;
  for (const DirEntry& e : ListDir(folder, "*" + std::string(part_ext::kUpgrade))) {
    if (e.is_dir || e.name.size() <= part_ext::kUpgrade.size()) continue;
    const std::string base = e.name.substr(0, e.name.size() - part_ext::kUpgrade.size());
    const std::string book = JoinPath(folder, base + ".wdb");
    if (FileExists(book)) continue;  // the old book stands: the part is swept
    const std::string part = JoinPath(folder, e.name);
    bool whole = false;
    {
      BookFile file;
      whole = file.OpenExisting(DiskPath(part)) && file.Size() >= kHeaderSize &&
              CheckBookStructure(file, true).empty();
    }
    if (whole && RenameNoReplace(part, book)) {
      SyncFolderOf(DiskPath(book));
      ++done;
      continue;
    }
    if (RenameNoReplace(UpgradeKeptFile(folder, base), book)) {
      ++done;
      continue;
    }
    std::string newest;
    double newest_at = -1;
    for (const DirEntry& k : ListDir(folder, base + "*._db")) {
      const std::string kept = k.name.substr(0, k.name.size() - 4);
      const bool ours = IsSameText(kept, base) ||
                        (kept.size() > base.size() + 1 &&
                         IsSameText(kept.substr(0, base.size() + 1), base + "_") &&
                         kept.find_first_not_of("0123456789", base.size() + 1) == std::string::npos);
      if (!k.is_dir && ours && k.date_time > newest_at) {
        newest = k.name;
        newest_at = k.date_time;
      }
    }
    if (!newest.empty() && RenameNoReplace(JoinPath(folder, newest), book)) {
      SyncFolderOf(DiskPath(book));
      ++done;
    }
  }
  for (const DirEntry& e : ListDir(folder, "*" + std::string(kUpgradeKeptExt))) {
    if (e.is_dir || e.name.size() <= kUpgradeKeptExt.size()) continue;
    const std::string base = e.name.substr(0, e.name.size() - kUpgradeKeptExt.size());
    const std::string book = JoinPath(folder, base + ".wdb");
    const std::string kept = JoinPath(folder, e.name);
    if (FileExists(book) ? DeleteFilesForGood({kept}) : RenameNoReplace(kept, book)) ++done;
  }
  return done;
}

// Each journal with no book of its name beside it in any form (its book file, kept, waiting
// for its upgrade, or a move of it under way) is set aside (SetJournalAside): what a delete or a
// rename that a cut or a kill stopped between the book and its journal left. No book that comes
// under the name later was started with it. After the keeps, recoveries and upgrades are
// finished: a journal whose book moved away has its book back or beside it by then.
int SetLoneJournalsAside(std::string_view folder) {
  constexpr std::pair<const char*, const char*> kKinds[] = {{"wdd", ".wdb"}, {"jdd", ".jdb"}};
  int set_aside = 0;
  for (const auto& [journal_ext, book_ext] : kKinds) {
    for (const DirEntry& e : ListDir(folder, std::string("*.") + journal_ext)) {
      if (!IsOwnedFile(folder, e) || !IsSameText(folder_walk::ExtOf(e.name), journal_ext)) continue;
      if (JournalHasItsBook(folder, e.name)) continue;
      const std::string book = JoinPath(folder, StripExtension(e.name) + book_ext);
      if (SetJournalAside(book)) ++set_aside;
    }
  }
  return set_aside;
}

}  // namespace

int ClearKilledCommandFiles(GroupFolders& folders) {
  // A rebuild stages into "<its book file>.stage" beside it.
  static const std::string kStaged = ".wdb" + TBaseData::RebuildPlaceOf("");
  int cleared = 0;
  for (const std::string& folder : folders.AllBookFolders()) {
    cleared += FinishBookMoves(folder);
    cleared += FinishUpgrades(folder);
    cleared += DeleteLeftParts(folder) + DeleteLeftParts(JoinPath(folder, "backup")) +
               DeleteLoneKeptJournals(folder);
    for (const DirEntry& e : ListDir(folder, "*" + kStaged)) {
      const std::string place = JoinPath(folder, e.name);
      if (e.is_dir && !folder_walk::IsSymbolicLink(place)) {
        DeleteTree(place, true);
        ++cleared;
      }
    }
    cleared += SetLoneJournalsAside(folder);
  }
  // Every file the file layer writes lies in these trees (the office, the web root, the
  // pictures and the backups are in the data root's).
  cleared += DeleteBesideNames(folders.AllBookFolders(/*with_moved_from=*/true));
  return cleared;
}

namespace {

constexpr std::string_view kSendingMark = ".~";
constexpr std::string_view kSendingExt = ".sending";

// The file's own name of a sending name (".<name>.~<digits>_<digits>.sending"); "" when the
// name is no sending name.
std::string HandOverNameOf(std::string_view sending) {
  if (sending.size() <= 1 + kSendingMark.size() + kSendingExt.size() || sending[0] != '.' ||
      !IsSameText(sending.substr(sending.size() - kSendingExt.size()), kSendingExt))
    return "";
  const std::string_view rest = sending.substr(0, sending.size() - kSendingExt.size());
  const size_t mark = rest.rfind(kSendingMark);
  if (mark == std::string_view::npos || mark < 2) return "";
  const std::string_view stamp = rest.substr(mark + kSendingMark.size());
  const size_t cut = stamp.find('_');
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (cut == std::string_view::npos || !digits(stamp.substr(0, cut)) ||
      !digits(stamp.substr(cut + 1)))
    return "";
  return std::string(rest.substr(1, mark - 1));
}

int PutBackHandOversIn(const std::string& folder) {
  int put_back = 0;
  for (const DirEntry& e : ListDir(folder, "*" + std::string(kSendingExt))) {
    const std::string name = HandOverNameOf(e.name);
    if (!IsOwnedFile(folder, e) || name.empty()) continue;
    const std::string sending = JoinPath(folder, e.name);
    if (RenameNoReplace(sending, JoinPath(folder, name))) {
      ++put_back;
    } else {
      DeleteFileAt(sending);  // a newer file of the name came after it
    }
  }
  return put_back;
}

}  // namespace

std::string HandOverSendingName(std::string_view file) {
  static std::atomic<uint64_t> counter{0};
  const size_t sep = FindLastGbkOf(file, "\\/");
  const std::string_view name = sep == std::string_view::npos ? file : file.substr(sep + 1);
  return JoinPath(ParentFolder(file), "." + std::string(name) + std::string(kSendingMark) +
                                          TimeStamp(Now()) + "_" + std::to_string(++counter) +
                                          std::string(kSendingExt));
}

int PutBackHandOvers(std::string_view data_root) {
  const std::string to = JoinPath(JoinPath(data_root, "upload"), "to");
  int put_back = PutBackHandOversIn(to);
  for (const DirEntry& e : ListDir(to)) {
    if (e.is_dir && !folder_walk::IsSymbolicLink(JoinPath(to, e.name)))
      put_back += PutBackHandOversIn(JoinPath(to, e.name));
  }
  return put_back;
}

void InstallHousekeeping(MainWindow& window) {
  MainWindow* w = &window;
  window.SetTimerWork(ServerTimer::kDelFromTo,
                      [w] { CleanHandOverFolders(w->data_root(), Now()); });
  window.SetTimerWork(ServerTimer::kDelExcel, [w] { CleanDownloadFolder(w->data_root(), Now()); });
}

}  // namespace qirn
