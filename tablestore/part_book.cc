// A new book written under a temporary name and renamed into place when whole.
#include "tablestore/part_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "common/disk.h"
#include "common/text.h"
#include "tablestore/undo_log.h"

namespace qirn {
namespace {

void SyncPath(const std::string& disk, int flags) {
  const int fd = ::open(disk.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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
  static std::atomic<unsigned long> serial{0};
  part_ = own_name ? PartPathOf(file_, "." + std::to_string(::getpid()) + "-" +
                                           std::to_string(++serial) + std::string(part_ext))
                   : PartPathOf(file_, part_ext);
}

PartBook::~PartBook() {
  if (!placed_) Clear();
}

void PartBook::Clear() {
  const std::string disk = DiskPath(part_);
  ::unlink(disk.c_str());
  ::unlink(UndoPathOf(disk).c_str());
}

bool PartBook::Place() {
  const std::string disk = DiskPath(part_);
  // With the power-loss setting the whole book reaches the disk before it takes its name,
  // and the name before the command ends.
  if (SyncWrites()) SyncPath(disk, O_RDONLY);
  placed_ = RenameNoReplace(part_, file_);
  if (!placed_) {
    Clear();
    return false;
  }
  // A closed book kept no undo file; one left by a failed close belongs to no book now.
  ::unlink(UndoPathOf(disk).c_str());
  if (SyncWrites()) {
    const std::string placed = DiskPath(file_);  // UTF-8: a "/" is always a separator
    const size_t slash = placed.rfind('/');
    SyncPath(slash == std::string::npos ? "." : placed.substr(0, slash + 1),
             O_RDONLY | O_DIRECTORY);
  }
  return true;
}

int DeleteLeftParts(std::string_view folder) {
  static constexpr std::string_view kAll[] = {
      part_ext::kNewBook,  part_ext::kImport, part_ext::kCopy,       part_ext::kUpgrade,
      part_ext::kRebuild,  part_ext::kNextYear, part_ext::kBackup,   part_ext::kJxcNewBook,
      part_ext::kCarry,    part_ext::kJxcBackup};
  static const std::string kUndo = UndoPathOf("");
  int deleted = 0;
  for (const DirEntry& e : ListDir(folder)) {
    if (e.is_dir) continue;
    std::string_view name = e.name;
    if (EndsWithText(name, kUndo)) name.remove_suffix(kUndo.size());
    for (std::string_view ext : kAll) {
      if (!EndsWithText(name, ext) || name.size() == ext.size()) continue;
      if (DeleteFileAt(JoinPath(folder, e.name))) ++deleted;
      break;
    }
  }
  return deleted;
}

}  // namespace qirn
