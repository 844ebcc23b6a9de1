// A new book written under a temporary name and renamed into place when whole.
#include "tablestore/part_book.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

std::string PartBook::PartPathOf(std::string_view file, std::string_view part_ext) {
  return StripExtension(file) + std::string(part_ext);
}

PartBook::PartBook(std::string file, std::string_view part_ext)
    : file_(std::move(file)), part_(PartPathOf(file_, part_ext)) {}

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

}  // namespace qirn
