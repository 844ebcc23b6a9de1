// Path mapping and file operations of the one file layer.
#include "common/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/cp936.h"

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

// Writes the whole text to a file opened with `flags`; false on any failure.
bool WriteWith(std::string_view path, std::string_view data, int flags) {
  int fd = ::open(DiskPath(path).c_str(), flags, 0664);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace

std::string DiskPath(std::string_view path) {
  std::string utf8 = GbkToUtf8(path);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  if (utf8.empty() || Exists(utf8)) return utf8;
  // Walk part by part, matching each to an existing entry in any letter case.
  std::string out;
  size_t pos = 0;
  if (utf8[0] == '/') {
    out = "/";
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
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == '\\' || name[skip] == '/')) ++skip;
  out.append(name.substr(skip));
  return out;
}

std::string ParentFolder(std::string_view path) {
  const size_t p = path.find_last_of("\\/");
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
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
        return false;
    }
  }
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFileAt(std::string_view path) { return ::unlink(DiskPath(path).c_str()) == 0; }

bool RemoveEmptyDir(std::string_view path) { return ::rmdir(DiskPath(path).c_str()) == 0; }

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
    std::string spelled = GbkToUtf8(to);
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
    size_t cut = spelled.rfind('/');
    std::string dir = dst.substr(0, dst.rfind('/') + 1);
    dst = dir + spelled.substr(cut == std::string::npos ? 0 : cut + 1);
    return ::rename(src.c_str(), dst.c_str()) == 0;
  }
  return ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0;
}

bool CopyFileTo(std::string_view from, std::string_view to, bool fail_if_exists) {
  std::string data;
  if (!ReadWholeFile(from, data)) return false;
  std::string dst = DiskPath(to);
  if (!WriteWith(to, data, O_WRONLY | O_CREAT | (fail_if_exists ? O_EXCL : O_TRUNC)))
    return false;
  struct stat st;
  if (::stat(DiskPath(from).c_str(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
  }
  return true;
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
  int fd = ::open(DiskPath(path).c_str(), O_RDONLY);
  if (fd < 0) return false;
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
  return WriteWith(path, data, O_WRONLY | O_CREAT | O_TRUNC);
}

bool WriteNewFile(std::string_view path, std::string_view data) {
  const std::string disk = DiskPath(path);
  const int fd = ::open(disk.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (::close(fd) == 0 && done == data.size()) return true;
  ::unlink(disk.c_str());
  return false;
}

bool AppendToFile(std::string_view path, std::string_view data) {
  return WriteWith(path, data, O_WRONLY | O_CREAT | O_APPEND);
}

namespace {
bool WildMatch(std::string_view s, std::string_view m) {
  size_t si = 0, mi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (mi < m.size() && (m[mi] == '?' || FoldAscii(m[mi]) == FoldAscii(s[si]))) {
      ++si;
      ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}
}  // namespace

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
  return true;
}

}  // namespace qirn
