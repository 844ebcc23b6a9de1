// Damage done to a file from outside the program, for tests.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "common/disk.h"

namespace qirn {

// Writes the bytes over the file where it stands (the same file, cut to their length), as
// damage from outside the program would: a program that has the file open sees them at once.
// (WriteWholeFile gives the name a new file, which a program holding the old one never sees.)
inline bool OverwriteInPlace(std::string_view path, std::string_view bytes) {
  const int fd = ::open(DiskPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace qirn
