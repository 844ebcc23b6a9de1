// The simulated disk behind a seam that counts the calls made through it and cuts the power
// just before the n-th (from 1; 0 or less: never). A case watches the calls it cares about
// through the hooks.
#pragma once
#include <atomic>
#include <string>

#include "common/file_seam.h"
#include "tests/support/simulated_disk.h"

namespace qirn {

class CuttingDisk : public FileSeam {
 public:
  CuttingDisk(SimulatedDisk& disk, long cut_at) : disk_(disk), cut_at_(cut_at) {}

  int Open(const std::string& p, int f, mode_t m) override {
    Tick();
    const int fd = disk_.Open(p, f, m);
    if (fd >= 0) Opened(p, fd);
    return fd;
  }
  int OpenUnnamed(const std::string& d, mode_t m) override {
    return Tick(), disk_.OpenUnnamed(d, m);
  }
  int Close(int fd) override {
    Tick();
    Closing(fd);
    return disk_.Close(fd);
  }
  ssize_t Pread(int fd, void* b, size_t n, off_t at) override {
    return Tick(), disk_.Pread(fd, b, n, at);
  }
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t at) override {
    Tick();
    const ssize_t written = disk_.Pwrite(fd, b, n, at);
    Written(fd);
    return written;
  }
  ssize_t PwriteWithFlags(int fd, const void* b, size_t n, off_t at, int flags) override {
    Tick();
    const ssize_t written = disk_.PwriteWithFlags(fd, b, n, at, flags);
    Written(fd);
    return written;
  }
  bool WritesAroundCache() const override { return disk_.WritesAroundCache(); }
  ssize_t Append(int fd, const void* b, size_t n) override {
    Tick();
    const ssize_t written = disk_.Append(fd, b, n);
    Written(fd);
    return written;
  }
  int Ftruncate(int fd, off_t n) override { return Tick(), disk_.Ftruncate(fd, n); }
  int Fdatasync(int fd) override { return Tick(), disk_.Fdatasync(fd); }
  int Fsync(int fd) override { return Tick(), disk_.Fsync(fd); }
  int64_t SizeOf(int fd) override { return Tick(), disk_.SizeOf(fd); }
  int Rename(const std::string& a, const std::string& b, bool n) override {
    BeforeRename(a);
    return Tick(), disk_.Rename(a, b, n);
  }
  int LinkUnnamed(int fd, const std::string& p) override {
    return Tick(), disk_.LinkUnnamed(fd, p);
  }
  int Unlink(const std::string& p) override { return Tick(), disk_.Unlink(p); }
  int Mkdir(const std::string& p, mode_t m) override { return Tick(), disk_.Mkdir(p, m); }
  int Rmdir(const std::string& p) override { return Tick(), disk_.Rmdir(p); }
  int SyncFolder(const std::string& d) override { return Tick(), disk_.SyncFolder(d); }

 protected:
  // A file opened, about to be closed, written to; a rename about to be made.
  virtual void Opened(const std::string& path, int fd) {}
  virtual void Closing(int fd) {}
  virtual void Written(int fd) {}
  virtual void BeforeRename(const std::string& from) {}
  SimulatedDisk& disk_;

 private:
  void Tick() {
    if (++calls_ == cut_at_) disk_.Cut();
  }
  const long cut_at_;
  std::atomic<long> calls_{0};
};

}  // namespace qirn
