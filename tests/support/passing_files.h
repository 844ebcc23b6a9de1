// A file seam that passes every call on to the system's, for a test to watch, count or stop
// the calls it cares about by overriding them.
#pragma once
#include <string>

#include "common/file_seam.h"

namespace qirn {

// Every override hands its arguments unchanged to SystemFiles() and returns that result as is, so
// a test subclass overrides only the calls it watches and calls PassingFiles's version to keep the
// system's behaviour.
class PassingFiles : public FileSeam {
 public:
  // No counter or flag is kept here; a subclass that counts or stops calls holds its own state.
  int Open(const std::string& p, int f, mode_t m) override { return SystemFiles().Open(p, f, m); }
  int OpenUnnamed(const std::string& d, mode_t m) override {
    return SystemFiles().OpenUnnamed(d, m);
  }
  int Close(int fd) override { return SystemFiles().Close(fd); }
  ssize_t Pread(int fd, void* b, size_t n, off_t at) override {
    return SystemFiles().Pread(fd, b, n, at);
  }
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t at) override {
    return SystemFiles().Pwrite(fd, b, n, at);
  }
  ssize_t Append(int fd, const void* b, size_t n) override {
    return SystemFiles().Append(fd, b, n);
  }
  int Ftruncate(int fd, off_t n) override { return SystemFiles().Ftruncate(fd, n); }
  int Fdatasync(int fd) override { return SystemFiles().Fdatasync(fd); }
  int Fsync(int fd) override { return SystemFiles().Fsync(fd); }
  int64_t SizeOf(int fd) override { return SystemFiles().SizeOf(fd); }
  // The bool goes through untouched, so the system seam alone decides how the rename treats an
  // existing target.
  int Rename(const std::string& a, const std::string& b, bool n) override {
    return SystemFiles().Rename(a, b, n);
  }
  int LinkUnnamed(int fd, const std::string& p) override {
    return SystemFiles().LinkUnnamed(fd, p);
  }
  int Unlink(const std::string& p) override { return SystemFiles().Unlink(p); }
  int Mkdir(const std::string& p, mode_t m) override { return SystemFiles().Mkdir(p, m); }
  int Rmdir(const std::string& p) override { return SystemFiles().Rmdir(p); }
  // The folder path is forwarded as given, with no normalizing of relative or trailing-slash
  // forms.
  int SyncFolder(const std::string& d) override { return SystemFiles().SyncFolder(d); }
};

}  // namespace qirn
