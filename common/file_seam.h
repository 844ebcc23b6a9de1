// The one seam of the file operations a book or an acknowledged file depends on across a power
// cut: book files, undo files, write-ahead logs, journals, new books, copies, whole files,
// appends, new folders, renames, deletes of files and folders, and folder syncs. The program
// runs on the system's calls; a test puts a simulated disk in their place, one that keeps what
// was written since the last sync apart and can lose it. Reads through a memory map of a file
// see the file as written (never what a simulated cut would keep), so only reads go around it.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace qirn {

class FileSeam {
 public:
  virtual ~FileSeam() = default;
  // Each answers as the POSIX call of its name: -1 (or false) with errno set on failure.
  // Paths are paths on disk (UTF-8, "/").
  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  // An unnamed file in a folder, named later by LinkUnnamed (O_TMPFILE).
  virtual int OpenUnnamed(const std::string& folder, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Pread(int fd, void* buf, size_t n, off_t at) = 0;
  virtual ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) = 0;
  // Whether a file opened with O_DIRECT is written around the page cache here, as on the
  // system: a simulated disk keeps only what goes through its own calls, so it says no.
  virtual bool WritesAroundCache() const { return false; }
  // A positioned write with the flags of pwritev2 (RWF_DSYNC: the bytes are on the disk, with
  // what reading them back needs, when it answers); -1 with EOPNOTSUPP where there is no such
  // call.
  virtual ssize_t PwriteWithFlags(int fd, const void* buf, size_t n, off_t at, int flags) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // A write whose bytes are on the disk when it answers: one write flagged RWF_DSYNC, or where
  // that is missing Pwrite then Fdatasync.
  virtual ssize_t PwriteSynced(int fd, const void* buf, size_t n, off_t at);
  // Writes at the end of the file (a descriptor opened with O_APPEND).
  virtual ssize_t Append(int fd, const void* buf, size_t n) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  virtual int Fdatasync(int fd) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int64_t SizeOf(int fd) = 0;  // -1 on failure
  // A rename; with no_replace an existing target is never replaced (EEXIST).
  virtual int Rename(const std::string& from, const std::string& to, bool no_replace) = 0;
  virtual int LinkUnnamed(int fd, const std::string& path) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Mkdir(const std::string& path, mode_t mode) = 0;
  virtual int Rmdir(const std::string& path) = 0;  // an empty folder
  // Makes the entries of a folder (files made, renamed or removed in it) reach the disk.
  virtual int SyncFolder(const std::string& folder) = 0;

 private:
  std::atomic<bool> no_flagged_sync_{false};  // PwriteWithFlags said EOPNOTSUPP once
};

// The seam in use: the system's unless a test put another in place.
FileSeam& Files();
// The system's seam, whichever is in place (a test's seam passes on what it does not keep).
FileSeam& SystemFiles();
// Puts a seam in place (nullptr: the system's again). The caller keeps it alive while it is
// in place; descriptors opened through one seam are closed through the same one.
void SetFileSeam(FileSeam* seam);

// Helpers over the seam that retry on EINTR and raise std::system_error (with `what`) on any
// other failure or a short transfer.
void WriteAllAt(int fd, const void* buf, size_t n, int64_t at, const char* what);
// As WriteAllAt, each part written on the disk before it answers (PwriteSynced).
void WriteAllAtSynced(int fd, const void* buf, size_t n, int64_t at, const char* what);
void AppendAll(int fd, const void* buf, size_t n, const char* what);
// false when the file ends before n bytes were read.
bool ReadAllAt(int fd, void* buf, size_t n, int64_t at, const char* what);
void SyncData(int fd, const char* what);  // fdatasync
// The folder of a path on disk ("." when it names none).
std::string FolderOfDiskPath(const std::string& disk_path);
// Syncs the folder that holds a path on disk; raises on failure.
void SyncFolderOf(const std::string& disk_path);

}  // namespace qirn
