// Path mapping and file operations of the one file layer.
#include "common/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/cp936.h"
#include "common/file_seam.h"
#include "common/gbk_chars.h"

namespace qirn {
namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameAsciiFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds an entry of `dir` named `part` in any ASCII letter case; "" when none.
std::string MatchEntry(const std::string& dir, std::string_view part) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (SameAsciiFold(e->d_name, part)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a day count from 1899-12-30

double LocalDateTimeOf(time_t t, long nsec) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  double secs = static_cast<double>(t) + static_cast<double>(tmv.tm_gmtoff) + nsec / 1e9;
  return secs / 86400.0 + kUnixEpochDays;
}

}  // namespace

namespace {

// Folders given as they lie on disk whose names code page 936 cannot spell exactly: each is
// named inside the system by a stand-in that no request can make (it holds control bytes).
struct DiskFolder {
  std::string stand_in;
  std::string disk;
};
std::mutex g_folders_mu;
std::vector<DiskFolder> g_folders;
std::atomic<bool> g_has_folders{false};

constexpr char kStandInMark = '\x01';

// The disk folder a path starts with, and the rest of the path after it; false when the path
// starts with no stand-in.
bool SplitStandIn(std::string_view path, std::string& disk, std::string_view& rest) {
  if (path.empty() || path[0] != kStandInMark || !g_has_folders.load()) return false;
  std::lock_guard<std::mutex> lock(g_folders_mu);
  for (const DiskFolder& f : g_folders) {
    if (path.substr(0, f.stand_in.size()) == f.stand_in) {
      disk = f.disk;
      rest = path.substr(f.stand_in.size());
      return true;
    }
  }
  return false;
}

// Trailing dots and spaces are no part of a name, as Windows reads names; a text of dots and
// spaces only (".", "..") stays as it is.
std::string_view WithoutTrailingDots(std::string_view name) {
  size_t n = name.size();
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) --n;
  return n == 0 ? name : name.substr(0, n);
}

// A part of a path as the clients name it: "Abc.", "Abc " and "Abc" are one name, and so are
// "Abc..wdb", "Abc .wdb" and "Abc.wdb" (a book's name that ends in a dot or a space, followed by
// its extension).
std::string WindowsPart(std::string_view part) {
  const std::string_view whole = WithoutTrailingDots(part);
  const size_t dot = whole.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(whole);
  std::string out(WithoutTrailingDots(whole.substr(0, dot)));
  out.append(whole.substr(dot));
  return out;
}

// The UTF-8 path with "\\" as "/" and every part as Windows reads it.
std::string DiskSpelling(std::string_view path) {
  std::string utf8;
  std::string rest = GbkToUtf8(path);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t next = rest.find('/', pos);
    if (next == std::string::npos) next = rest.size();
    utf8 += WindowsPart(std::string_view(rest).substr(pos, next - pos));
    if (next < rest.size()) utf8 += '/';
    pos = next + 1;
  }
  return utf8;
}

}  // namespace

std::string FolderFromDisk(std::string_view disk_folder) {
  std::string folder(disk_folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string gbk = Utf8ToGbk(folder);
  // The code page 936 text serves when it leads back to this very folder.
  if (GbkToUtf8(gbk) == folder && DiskSpelling(gbk) == folder) return gbk;
  std::lock_guard<std::mutex> lock(g_folders_mu);
  for (const DiskFolder& f : g_folders)
    if (f.disk == folder) return f.stand_in;
  DiskFolder f;
  f.stand_in.push_back(kStandInMark);
  f.stand_in.append(std::to_string(g_folders.size() + 1));
  f.stand_in.push_back(kStandInMark);
  f.disk = folder;
  g_folders.push_back(f);
  g_has_folders.store(true);
  return f.stand_in;
}

std::string DiskPath(std::string_view path) {
  std::string utf8;
  std::string disk_root;
  std::string_view rest;
  size_t fixed = 0;
  if (SplitStandIn(path, disk_root, rest)) {
    fixed = disk_root.size();
    utf8 = disk_root + DiskSpelling(rest);
  } else {
    utf8 = DiskSpelling(path);
  }
  if (utf8.empty() || Exists(utf8)) return utf8;
  // Walk part by part, matching each to an existing entry in any letter case.
  std::string out = utf8.substr(0, fixed);
  size_t pos = fixed;
  if (fixed == 0 && utf8[0] == '/') {
    out.assign(1, '/');
    pos = 1;
  }
  bool missing = false;
  while (pos <= utf8.size()) {
    size_t next = utf8.find('/', pos);
    if (next == std::string::npos) next = utf8.size();
    std::string_view part(utf8.data() + pos, next - pos);
    if (!part.empty()) {
      std::string dir = out;
      if (!out.empty() && out.back() != '/') out += '/';
      if (!missing && part != "." && part != "..") {
        std::string probe = out + std::string(part);
        if (Exists(probe)) {
          out = probe;
        } else {
          std::string m = MatchEntry(dir.empty() ? "." : dir, part);
          if (m.empty()) {
            missing = true;
            out += std::string(part);
          } else {
            out += m;
          }
        }
      } else {
        out += std::string(part);
      }
    }
    pos = next + 1;
  }
  if (!utf8.empty() && utf8.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // A lead byte with no second byte would take the "\\" after it for its second byte: it is
  // the "?" it reads as on disk.
  if (!out.empty() && IsGbkLead(static_cast<unsigned char>(out.back())) &&
      FindLastGbkChar(out, out.back()) == out.size() - 1)
    out.back() = '?';
  // The folder's last character, not its last byte: a name like "誠" ends in byte 0x5C.
  if (!out.empty() && !EndsWithGbkChar(out, '\\') && out.back() != '/') out += '\\';
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == '\\' || name[skip] == '/')) ++skip;
  out.append(name.substr(skip));
  return out;
}

std::string ParentFolder(std::string_view path) {
  const size_t p = FindLastGbkOf(path, "\\/");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p));
}

bool FileExists(std::string_view path) {
  struct stat st;
  return ::stat(DiskPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(std::string_view path) {
  struct stat st;
  return ::stat(DiskPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
  std::string p = DiskPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  // One maker at a time: a folder another thread has just made is in its parent on the disk
  // before this one takes it as there.
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  FileSeam& files = Files();
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::stat(part.c_str(), &st) == 0) continue;
      // Made here, or just now by another program: either way its parent is synced, so that
      // the folder lasts with what is later written in it.
      if (files.Mkdir(part, 0775) != 0 && errno != EEXIST) return false;
      if (files.SyncFolder(FolderOfDiskPath(part)) != 0) return false;
    }
  }
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFileAt(std::string_view path, Durability durability) {
  const std::string disk = DiskPath(path);
  if (Files().Unlink(disk) != 0) return false;
  return durability == Durability::kUnsynced || Files().SyncFolder(FolderOfDiskPath(disk)) == 0;
}

bool DeleteFilesForGood(std::initializer_list<std::string_view> paths) {
  FileSeam& files = Files();
  std::vector<std::string> folders;
  bool ok = true;
  int err = 0;
  for (std::string_view path : paths) {
    const std::string disk = DiskPath(path);
    if (files.Unlink(disk) != 0 && errno != ENOENT) {
      ok = false;
      err = errno;
    }
    const std::string folder = FolderOfDiskPath(disk);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    // A folder that is gone holds no name to come back.
    if (files.SyncFolder(folder) != 0 && errno != ENOENT) {
      ok = false;
      err = errno;
    }
  }
  errno = err;
  return ok;
}

bool SyncFolderEntries(std::string_view folder) {
  std::string disk = DiskPath(folder);
  while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
  return Files().SyncFolder(disk.empty() ? std::string(".") : disk) == 0;
}

bool RemoveEmptyDir(std::string_view path, Durability durability) {
  std::string disk = DiskPath(path);
  while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
  if (Files().Rmdir(disk) != 0) return false;
  return durability == Durability::kUnsynced || Files().SyncFolder(FolderOfDiskPath(disk)) == 0;
}

namespace {

// The new name on the disk first, then the old one gone from it.
bool SyncFoldersOfRename(const std::string& src, const std::string& dst) {
  const std::string from = FolderOfDiskPath(src), to = FolderOfDiskPath(dst);
  return Files().SyncFolder(to) == 0 && (from == to || Files().SyncFolder(from) == 0);
}

}  // namespace

bool RenameNoReplace(std::string_view from, std::string_view to) {
  std::string src = DiskPath(from);
  std::string dst = DiskPath(to);
  if (!Exists(src)) return false;
  if (Exists(dst)) {
    // A rename that changes only the letter case of one entry is allowed, as on Windows.
    struct stat a, b;
    if (::lstat(src.c_str(), &a) != 0 || ::lstat(dst.c_str(), &b) != 0 || a.st_ino != b.st_ino ||
        a.st_dev != b.st_dev)
      return false;
    std::string spelled = DiskSpelling(to);
    size_t cut = spelled.rfind('/');
    std::string dir = dst.substr(0, dst.rfind('/') + 1);
    dst = dir + spelled.substr(cut == std::string::npos ? 0 : cut + 1);
    return Files().Rename(src, dst, false) == 0 && SyncFoldersOfRename(src, dst);
  }
  return Files().Rename(src, dst, true) == 0 && SyncFoldersOfRename(src, dst);
}

namespace {

// Writes all of `data` into `fd`: at `at`, or (`append`) at its end. False on a failed write.
bool PutAll(FileSeam& files, int fd, std::string_view data, bool append, int64_t at = 0) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = append ? files.Append(fd, data.data() + done, data.size() - done)
                             : files.Pwrite(fd, data.data() + done, data.size() - done,
                                            static_cast<off_t>(at + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Copies the rest of `in` to `out`; false on a failed read or write.
bool CopyBytes(FileSeam& files, int in, int out) {
  std::vector<char> buf(size_t{1} << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = files.Pwrite(out, buf.data() + done, static_cast<size_t>(n - done), at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
      at += w;
    }
  }
}

// The copy keeps the source's times, as Windows copies do.
bool StampTimes(int out, const struct stat& source) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return ::futimens(out, times) == 0;
}

constexpr std::string_view kBesideMark = ".~";

// A name beside `dst` that no other write of this process takes at the same time.
std::string BesideName(const std::string& dst) {
  static std::atomic<unsigned> serial{0};
  return dst + std::string(kBesideMark) + std::to_string(::getpid()) + "-" +
         std::to_string(++serial);
}

// Opens a new file under a name beside `dst` (made anew: never one that an earlier process of
// the same number left behind); -1 on failure.
int OpenBeside(FileSeam& files, const std::string& dst, std::string& beside) {
  for (int tries = 0; tries < 100; ++tries) {
    beside = BesideName(dst);
    const int fd = files.Open(beside, O_RDWR | O_CREAT | O_EXCL, 0664);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The one way a whole file reaches its name. `fill` writes its bytes into a file that has no
// name yet: an unnamed file of the target's folder (naming it takes /proc), or, where the
// folder makes none, a file under a name beside the target. It is synced, named `dst` (over
// a file there only with `replace`, and then in one step) and the folder synced; unsynced,
// the same but for the syncs. False when a step failed (errno EEXIST: the name was taken);
// a failed write or a kill part way leaves nothing under any name but (for a moment, at a
// kill between the two steps of a replacement) the name beside.
bool WriteThenName(const std::string& dst, bool replace, Durability durability,
                   const std::function<bool(FileSeam&, int)>& fill) {
  FileSeam& files = Files();
  const std::string folder = FolderOfDiskPath(dst);
  const bool synced = durability == Durability::kSynced;
  static const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  int fd = can_name ? files.OpenUnnamed(folder, 0664) : -1;
  std::string beside;  // the name the file stands under before it takes its own
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    if (can_name && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    fd = OpenBeside(files, dst, beside);
    if (fd < 0) return false;
  }
  bool ok = fill(files, fd) && (!synced || files.Fsync(fd) == 0);
  if (ok && unnamed && files.LinkUnnamed(fd, dst) != 0) {
    ok = replace && errno == EEXIST;
    if (ok) {
      beside = BesideName(dst);
      ok = files.LinkUnnamed(fd, beside) == 0;
      if (!ok) beside.clear();
    }
  }
  int err = errno;
  // An unnamed file's close comes after its naming (it would be gone); its sync has told of
  // any failed write already.
  if (files.Close(fd) != 0 && !unnamed && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !beside.empty()) {
    ok = files.Rename(beside, dst, !replace) == 0;
    err = errno;
  }
  if (!ok) {
    if (!beside.empty()) files.Unlink(beside);
    errno = err;
    return false;
  }
  if (synced && files.SyncFolder(folder) != 0) {
    err = errno;
    if (!replace) files.Unlink(dst);
    errno = err;
    return false;
  }
  return true;
}

}  // namespace

bool IsBesideName(std::string_view name) {
  const size_t mark = name.rfind(kBesideMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view tail = name.substr(mark + kBesideMark.size());
  const size_t dash = tail.find('-');
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(tail.substr(0, dash)) &&
         digits(tail.substr(dash + 1));
}

namespace {

// DeleteBesideNames below one folder on disk (one given as a link is followed; none below
// it); each folder (by device and inode) once.
int DeleteBesideNamesBelow(const std::string& dir, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      !seen.insert({st.st_dev, st.st_ino}).second)
    return 0;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
  }
  int deleted = 0;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      deleted += DeleteBesideNamesBelow(path, seen);  // a link to a folder is never followed
    } else if (S_ISREG(st.st_mode) && IsBesideName(name) && Files().Unlink(path) == 0) {
      ++deleted;
    }
  }
  return deleted;
}

}  // namespace

int DeleteBesideNames(const std::vector<std::string>& folders) {
  std::set<std::pair<dev_t, ino_t>> seen;
  int deleted = 0;
  for (const std::string& folder : folders) {
    std::string disk = DiskPath(folder);
    while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
    if (!disk.empty()) deleted += DeleteBesideNamesBelow(disk, seen);
  }
  return deleted;
}

bool CopyFileTo(std::string_view from, std::string_view to, bool fail_if_exists,
                Durability durability) {
  const std::string src = DiskPath(from);
  const std::string dst = DiskPath(to);
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && !(fail_if_exists && Exists(dst));
  ok = ok && WriteThenName(dst, !fail_if_exists, durability, [&](FileSeam& files, int out) {
         return CopyBytes(files, in, out) && StampTimes(out, st);
       });
  ::close(in);
  return ok;
}

int64_t FileSizeOf(std::string_view path) {
  struct stat st;
  if (::stat(DiskPath(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

double FileDateTime(std::string_view path) {
  struct stat st;
  if (::stat(DiskPath(path).c_str(), &st) != 0) return 0;
  return LocalDateTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

bool SetFileDateTime(std::string_view path, double date_time) {
  // Local day count back to seconds since the epoch, through the local offset at that time.
  double local_secs = (date_time - kUnixEpochDays) * 86400.0;
  time_t guess = static_cast<time_t>(std::floor(local_secs));
  struct tm tmv;
  localtime_r(&guess, &tmv);
  time_t t = guess - tmv.tm_gmtoff;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, DiskPath(path).c_str(), times, 0) == 0;
}

bool ReadWholeFile(std::string_view path, std::string& out) {
  out.clear();
  return AppendWholeFile(path, out);
}

bool AppendWholeFile(std::string_view path, std::string& out) {
  int fd = ::open(DiskPath(path).c_str(), O_RDONLY);
  if (fd < 0) return false;
  // Room for the whole file at once: a large file is never copied while the text grows.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(out.size() + static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string ReadWholeFile(std::string_view path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

bool WriteWholeFile(std::string_view path, std::string_view data) {
  return WriteWholeFileWith(
      path, [&](FileSeam& files, int fd) { return PutAll(files, fd, data, false); });
}

bool PutAllAt(FileSeam& files, int fd, std::string_view data, int64_t at) {
  return PutAll(files, fd, data, false, at);
}

bool WriteWholeFileWith(std::string_view path,
                        const std::function<bool(FileSeam& files, int fd)>& fill) {
  return WriteThenName(DiskPath(path), true, Durability::kSynced, fill);
}

bool WriteNewFile(std::string_view path, std::string_view data) {
  return WriteThenName(DiskPath(path), false, Durability::kSynced, [&](FileSeam& files, int fd) {
    return PutAll(files, fd, data, false);
  });
}

bool AppendToFile(std::string_view path, std::string_view data, Durability durability) {
  FileSeam& files = Files();
  const std::string disk = DiskPath(path);
  const int fd = files.Open(disk, O_WRONLY | O_CREAT | O_APPEND, 0664);
  if (fd < 0) return false;
  const bool synced = durability == Durability::kSynced;
  bool ok = PutAll(files, fd, data, true) && (!synced || files.Fdatasync(fd) == 0);
  ok = files.Close(fd) == 0 && ok;
  // The file may be new (made by this call, or by another one a moment ago): its name too.
  return ok && (!synced || files.SyncFolder(FolderOfDiskPath(disk)) == 0);
}

namespace {
// Matches character by character: "?" is one character (a double-byte one too), and only
// one-byte characters fold their letter case.
bool WildMatch(std::string_view s, std::string_view m) {
  size_t si = 0, mi = 0, star = std::string_view::npos, mark = 0;
  auto same = [&](size_t a, size_t b) {
    const size_t n = GbkCharSize(s, a);
    if (n != GbkCharSize(m, b)) return false;
    return n == 1 ? FoldAscii(s[a]) == FoldAscii(m[b]) : s.compare(a, 2, m.substr(b, 2)) == 0;
  };
  while (si < s.size()) {
    if (mi < m.size() && m[mi] != '*' && (m[mi] == '?' || same(si, mi))) {
      si += GbkCharSize(s, si);
      mi += GbkCharSize(m, mi);
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      mark += GbkCharSize(s, mark);
      si = mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}
}  // namespace

std::string FileNameKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); i += GbkCharSize(key, i)) key[i] = FoldAscii(key[i]);
  return key;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  if (WildMatch(name, mask)) return true;
  // As on Windows, "x.*" also matches "x" (a name without an extension).
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return WildMatch(name, mask.substr(0, mask.size() - 2));
  return false;
}

std::vector<DirEntry> ListDir(std::string_view folder, std::string_view mask) {
  std::vector<DirEntry> out;
  std::string dir = DiskPath(folder);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string gbk = Utf8ToGbk(n);
    if (!MatchesMask(gbk, mask)) continue;
    std::string full = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + std::string(n);
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    DirEntry de;
    de.name = std::move(gbk);
    de.is_dir = S_ISDIR(st.st_mode);
    de.size = static_cast<int64_t>(st.st_size);
    de.date_time = LocalDateTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.push_back(std::move(de));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

bool IsSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A name of dots and spaces alone is stored as it is (nothing is left to drop them from) and
  // begins with a dot or is blank: no listing shows its file (". " makes the book ". .wdb").
  if (name.find_first_not_of(". ") == std::string_view::npos) return false;
  // A name must come back from its file name on disk as it is: bytes that are no text of
  // code page 936 would turn into "?" there and name another book's file.
  if (Utf8ToGbk(GbkToUtf8(name)) != name) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
    // "?" stands where a code page conversion lost a character (an emoji comes as "????"),
    // and "?" and "*" would match other files as a mask: no file of ours is named so.
    if (c == '?' || c == '*') return false;
    // Skip the trail byte of a double-byte character: it may be "\" (0x5C) in GBK.
    if (c >= 0x81 && i + 1 < name.size()) ++i;
  }
  // A name beside a target is the file layer's own: the start-up sweep deletes its files. The
  // name is judged as it is stored, without its trailing dots and spaces ("p.~1-2." is the
  // file "p.~1-2"), as is the book name before an extension ("a.~1-2." + ".wdb" is listed
  // as the book "a.~1-2").
  return !IsBesideName(name) && !IsBesideName(WindowsPart(name));
}

bool IsSafeNewBookName(std::string_view name) {
  return IsSafeName(name) && name.front() != '.';
}

std::string StoredNamePart(std::string_view name) { return WindowsPart(name); }

std::string StoredFileName(std::string_view path) {
  if (!FileExists(path)) return "";
  const std::string disk = DiskPath(path);
  const std::string name = disk.substr(disk.rfind('/') + 1);
  const std::string gbk = Utf8ToGbk(name);
  return GbkToUtf8(gbk) == name ? gbk : "";
}

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty()) return true;
  size_t start = 0;
  for (size_t sep; (sep = FindFirstGbkOf(path, "\\/", start)) != std::string_view::npos;
       start = sep + 1) {
    if (!IsSafeName(path.substr(start, sep - start))) return false;
  }
  return IsSafeName(path.substr(start));
}

}  // namespace qirn
