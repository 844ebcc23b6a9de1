// A new book written under a temporary name and renamed into place when whole.
#include "tablestore/part_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "common/book_files.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "tablestore/book_log.h"
#include "tablestore/journal.h"
#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"

namespace qirn {
namespace {

// True when the name ends in the ASCII text `tail` (letter case aside). Each tail here starts
// with a byte that is never the second byte of a double-byte character.
bool EndsWithText(std::string_view name, std::string_view tail) {
  return name.size() >= tail.size() && IsSameText(name.substr(name.size() - tail.size()), tail);
}

}  // namespace

std::string PartBook::PartPathOf(std::string_view file, std::string_view part_ext) {
  return StripExtension(file) + std::string(part_ext);
}

PartBook::PartBook(std::string file, std::string_view part_ext, bool own_name)
    : file_(std::move(file)) {
  // An upgrade in place puts the next file of the book under its name, which goes on with the
  // book's journal; a backup has no journal.
  for (std::string_view kind :
       {part_ext::kNewBook, part_ext::kImport, part_ext::kCopy, part_ext::kRebuild,
        part_ext::kNextYear, part_ext::kJxcNewBook, part_ext::kCarry})
    new_book_ = new_book_ || part_ext == kind;
  static std::atomic<unsigned long> serial{0};
  part_ = own_name ? PartPathOf(file_, "." + std::to_string(::getpid()) + "-" +
                                           std::to_string(++serial) + std::string(part_ext))
                   : PartPathOf(file_, part_ext);
  MarkUnlogged(DiskPath(part_));
}

PartBook::~PartBook() {
  if (!placed_) Clear();
  UnmarkUnlogged(DiskPath(part_));
}

void PartBook::Clear() {
  const std::string disk = DiskPath(part_);
  Files().Unlink(disk);
  Files().Unlink(UndoPathOf(disk));
  Files().Unlink(WalPathOf(disk));
}

bool PartBook::SyncWhole() {
  const int fd = Files().Open(DiskPath(part_), O_RDONLY, 0);
  if (fd < 0) return false;
  const int rc = Files().Fsync(fd);
  Files().Close(fd);
  return rc == 0;
}

// The whole book reaches the disk before it takes its name, and the name before the command
// that made it ends.
bool PartBook::Place() {
  const std::string disk = DiskPath(part_);
  if (!SyncWhole()) {  // not on the disk whole: it never takes the book's name
    Clear();
    return false;
  }
  // A log or undo file under the book's name belongs to a book no longer there; a journal
  // there was started with none that will be, and is kept apart (on the disk before the book
  // takes the name, so that no cut leaves it beside the new book).
  if (!FileExists(file_)) {
    Files().Unlink(WalPathOf(DiskPath(file_)));
    Files().Unlink(UndoPathOf(DiskPath(file_)));
    // Nor does a marker of the list's delete left under the name mark the new book.
    if (new_book_ && (!SetJournalAside(file_) || !DropStaleDeleteMarker(file_))) {
      Clear();
      return false;
    }
  }
  placed_ = RenameNoReplace(part_, file_);
  if (!placed_) {
    Clear();
    return false;
  }
  // A closed book kept no undo file or log; one left by a failed close belongs to no book now.
  Files().Unlink(UndoPathOf(disk));
  Files().Unlink(WalPathOf(disk));
  SyncFolderOf(DiskPath(file_));  // UTF-8: a "/" is always a separator
  return true;
}

int DeleteLeftParts(std::string_view folder) {
  static constexpr std::string_view kAll[] = {
      part_ext::kNewBook,  part_ext::kImport, part_ext::kCopy,       part_ext::kUpgrade,
      part_ext::kRebuild,  part_ext::kNextYear, part_ext::kBackup,   part_ext::kJxcNewBook,
      part_ext::kCarry,    part_ext::kJxcBackup};
  static const std::string kUndo = UndoPathOf("");
  static const std::string kWal = WalPathOf("");
  int deleted = 0;
  for (const DirEntry& e : ListDir(folder)) {
    if (e.is_dir) continue;
    std::string_view name = e.name;
    if (EndsWithText(name, kUndo)) name.remove_suffix(kUndo.size());
    if (EndsWithText(name, kWal)) name.remove_suffix(kWal.size());
    for (std::string_view ext : kAll) {
      if (!EndsWithText(name, ext) || name.size() == ext.size()) continue;
      if (DeleteFileAt(JoinPath(folder, e.name))) ++deleted;
      break;
    }
  }
  return deleted;
}

}  // namespace qirn
