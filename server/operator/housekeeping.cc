// The clean-up timers of the hand-over and download folders.
#include "server/operator/housekeeping.h"

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/grid_export.h"
#include "common/text.h"
#include "server/dispatch/group_folders.h"
#include "server/window/main_window.h"
#include "tablestore/part_book.h"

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

int ClearKilledCommandFiles(GroupFolders& folders) {
  // A rebuild stages into "<its book file>.stage" beside it.
  static const std::string kStaged = ".wdb" + TBaseData::RebuildPlaceOf("");
  int cleared = 0;
  for (const std::string& folder : folders.AllBookFolders()) {
    cleared += DeleteLeftParts(folder) + DeleteLeftParts(JoinPath(folder, "backup")) +
               DeleteLoneKeptJournals(folder);
    for (const DirEntry& e : ListDir(folder, "*" + kStaged)) {
      const std::string place = JoinPath(folder, e.name);
      if (e.is_dir && !folder_walk::IsSymbolicLink(place)) {
        DeleteTree(place, true);
        ++cleared;
      }
    }
  }
  return cleared;
}

void InstallHousekeeping(MainWindow& window) {
  MainWindow* w = &window;
  window.SetTimerWork(ServerTimer::kDelFromTo,
                      [w] { CleanHandOverFolders(w->data_root(), Now()); });
  window.SetTimerWork(ServerTimer::kDelExcel, [w] { CleanDownloadFolder(w->data_root(), Now()); });
}

}  // namespace qirn
