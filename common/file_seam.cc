// The system's file calls behind the seam, and the helpers every writer of books uses.
#include "common/file_seam.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace qirn {
namespace {

// Each method passes straight to the POSIX call of its name; the opens add O_CLOEXEC so that no
// descriptor stays open in a program started by exec.
class SystemFiles final : public FileSeam {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  }
  int OpenUnnamed(const std::string& folder, mode_t mode) override {
    // O_TMPFILE makes a file with no name in the folder, open for reading and writing; LinkUnnamed
    // gives it its name once it is whole.
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  }
  int Close(int fd) override { return ::close(fd); }
  ssize_t Pread(int fd, void* buf, size_t n, off_t at) override { return ::pread(fd, buf, n, at); }
  ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) override {
    return ::pwrite(fd, buf, n, at);
  }
  // On the real system a file opened with O_DIRECT does bypass the page cache, so unlike the base
  // class this answers yes.
  bool WritesAroundCache() const override { return true; }
  ssize_t PwriteWithFlags(int fd, const void* buf, size_t n, off_t at, int flags) override {
    iovec v{const_cast<void*>(buf), n};
    return ::pwritev2(fd, &v, 1, at, flags);
  }
  ssize_t Append(int fd, const void* buf, size_t n) override { return ::write(fd, buf, n); }
  int Ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Fdatasync(int fd) override { return ::fdatasync(fd); }
  int Fsync(int fd) override { return ::fsync(fd); }
  int64_t SizeOf(int fd) override {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  int Rename(const std::string& from, const std::string& to, bool no_replace) override {
    // Plain rename replaces an existing target; renameat2 with RENAME_NOREPLACE fails with EEXIST
    // instead and leaves both names as they were.
    if (!no_replace) return ::rename(from.c_str(), to.c_str());
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  int LinkUnnamed(int fd, const std::string& path) override {
    // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the unnamed file; linkat never
    // replaces, so a taken path fails with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int Mkdir(const std::string& path, mode_t mode) override { return ::mkdir(path.c_str(), mode); }
  int Rmdir(const std::string& path) override { return ::rmdir(path.c_str()); }
  int SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    // Keeps fsync's errno across close, so a caller that raises reports why the sync failed, not
    // what close did.
    const int err = errno;
    ::close(fd);
    errno = err;
    return rc;
  }
};

SystemFiles g_system;
// Starts on the system's seam; being atomic, a test's swap is seen by every thread that calls
// Files().
std::atomic<FileSeam*> g_seam{&g_system};

// Reads errno when it throws, so it must be called right after the failing call.
[[noreturn]] void Raise(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ssize_t FileSeam::PwriteSynced(int fd, const void* buf, size_t n, off_t at) {
  // One call instead of two: the flush follows the write inside the system.
  if (!no_flagged_sync_.load(std::memory_order_relaxed)) {
    const ssize_t r = PwriteWithFlags(fd, buf, n, at, RWF_DSYNC);
    // Only EOPNOTSUPP falls back to two calls; any other failure is returned as it is.
    if (r >= 0 || errno != EOPNOTSUPP) return r;
    // Remembered per seam, so later writes skip the flagged attempt.
    no_flagged_sync_.store(true, std::memory_order_relaxed);  // an older system: two calls
  }
  const ssize_t r = Pwrite(fd, buf, n, at);
  // A write that succeeded but whose sync failed still counts as failed (-1, errno from
  // fdatasync).
  if (r < 0 || Fdatasync(fd) != 0) return -1;
  return r;
}

// The acquire pairs with the release in SetFileSeam, so a newly set seam is seen whole.
FileSeam& Files() { return *g_seam.load(std::memory_order_acquire); }

FileSeam& SystemFiles() { return g_system; }

void SetFileSeam(FileSeam* seam) {
  // nullptr puts the system's seam back.
  g_seam.store(seam != nullptr ? seam : &g_system, std::memory_order_release);
}

namespace {

// Writes all n bytes through `write` (a positioned write of the seam), retrying on EINTR.
template <class Write>
void WriteAllWith(Write write, const void* buf, size_t n, int64_t at, const char* what) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    // Each try writes what is left at an offset moved by what is done: n=10 with 4 written first
    // gives a second write of 6 bytes at at+4.
    const ssize_t r = write(p + done, n - done, at + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write of zero bytes would make this loop forever, so it fails as EIO.
      if (r == 0) errno = EIO;
      Raise(what);
    }
    done += static_cast<size_t>(r);
  }
}

}  // namespace

void WriteAllAt(int fd, const void* buf, size_t n, int64_t at, const char* what) {
  // The seam is looked up again for each part, not once per call.
  WriteAllWith([fd](const char* p, size_t k, int64_t off) { return Files().Pwrite(fd, p, k, off); },
               buf, n, at, what);
}

void WriteAllAtSynced(int fd, const void* buf, size_t n, int64_t at, const char* what) {
  WriteAllWith(
      [fd](const char* p, size_t k, int64_t off) { return Files().PwriteSynced(fd, p, k, off); },
      buf, n, at, what);
}

// No offset: the O_APPEND descriptor puts each part at the current end of the file.
void AppendAll(int fd, const void* buf, size_t n, const char* what) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = Files().Append(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      Raise(what);
    }
    done += static_cast<size_t>(r);
  }
}

bool ReadAllAt(int fd, void* buf, size_t n, int64_t at, const char* what) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = Files().Pread(fd, p + done, n - done, at + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Raise(what);
    // The file ended early; the bytes read so far stay in buf.
    if (r == 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void SyncData(int fd, const char* what) {
  // A descriptor that cannot be synced (EINVAL: no file behind it) has nothing to lose.
  if (Files().Fdatasync(fd) != 0 && errno != EINVAL) Raise(what);
}

std::string FolderOfDiskPath(const std::string& disk_path) {
  const size_t slash = disk_path.rfind('/');
  // A bare name lies in the current folder; a name right under the root, such as "/a", gives "/".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : disk_path.substr(0, slash);
}

void SyncFolderOf(const std::string& disk_path) {
  if (Files().SyncFolder(FolderOfDiskPath(disk_path)) != 0) Raise("sync folder");
}

}  // namespace qirn
