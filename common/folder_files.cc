// Folder listings, tree walks and deletions, and small file utilities (texts, hex, dates).
// Tree walks never follow a symbolic link out of the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "common/book_files.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/numbers.h"
#include "common/url_coding.h"

namespace qirn {
namespace {

using namespace folder_walk;  // name parts, plain files, which folders a walk enters

// The marker line that ends the head of an init script. SaveInitScriptHead keeps only the lines
// before the first line equal to it under IsSameText.
constexpr std::string_view kInitEndLine = "DB_Init_End";

// False when something stayed (synced: or a folder could not be synced).
bool DeleteFilesTree(const std::string& folder, bool remove_folders, Durability durability) {
  bool ok = true;
  for (const DirEntry& e : ListDir(folder, "*")) {
    const std::string path = JoinPath(folder, e.name);
    // With every_folder true, folders beginning with "." are emptied too. A link to a folder is
    // never entered, so it goes down the else branch and only the link is removed.
    if (EntersFolder(folder, e, true)) {
      // The call comes before "&& ok" so that every entry is still tried after an earlier one
      // failed. ok only records that something stayed.
      ok = DeleteFilesTree(path, remove_folders, durability) && ok;
      // This runs after the folder's own entries were deleted, because only then can the folder be
      // empty.
      if (remove_folders) ok = RemoveEmptyDir(path) && ok;
    } else {
      ok = DeleteFileAt(path) && ok;  // a file, or a link (the link alone goes)
    }
  }
  // What left this folder has left the disk: one sync for all of its entries.
  if (durability == Durability::kSynced) ok = SyncFolderEntries(folder) && ok;
  return ok;
}

}  // namespace

// ---- Listings ------------------------------------------------------------------------

std::string ListFiles(std::string_view folder, std::string_view mask, bool with_ext) {
  TextList names;
  for (const DirEntry& e : ListDir(folder, mask))
    if (IsPlainFile(e)) names.push_back(with_ext ? e.name : BaseOf(e.name));
  // Names are joined with "\r\n" between them, so the last name has no line end, unlike the output
  // of ListFilesByExt.
  return JoinNonEmpty("\r\n", names);
}

std::string ListFilesByExt(std::string_view folder, std::string_view extensions) {
  TextList wanted;
  // Splits on commas and trims each part, so "txt, csv" gives "txt" and "csv". An empty part stays
  // as "", and ExtOf gives "" for a name with no dot.
  for (std::string_view rest = extensions;;) {
    const size_t comma = rest.find(',');
    wanted.push_back(Trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::string out;
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (!IsPlainFile(e)) continue;
    const std::string ext = ExtOf(e.name);
    for (const std::string& w : wanted) {
      if (IsSameText(ext, w)) {
        // Every listed name ends in "\r\n", the last one too. The break lists a file once even
        // when its extension appears twice in the list.
        out += e.name + "\r\n";
        break;
      }
    }
  }
  return out;
}

int CountFiles(std::string_view folder, std::string_view mask) {
  int n = 0;
  // Only plain files that match the mask count: folders and names beginning with "." are skipped.
  for (const DirEntry& e : ListDir(folder, mask))
    if (IsPlainFile(e)) ++n;
  return n;
}

void ListFilesTree(std::string_view folder, TextList& list) {
  // Every folder is walked, hidden ones too. Only entries that are not folders reach the list,
  // each as its full path.
  WalkTree(std::string(folder), true, [&](const std::string& path, const std::string&,
                                          const DirEntry& e) {
    if (!e.is_dir) list.push_back(path);
  });
}

void ListFilesRelative(std::string_view folder, std::string_view prefix, TextList& list) {
  // Each visited entry becomes prefix + "\" + its path below the root. Folders beginning with "."
  // are not entered, so they are listed themselves, and so are links.
  WalkTree(std::string(folder), false, [&](const std::string&, const std::string& sub,
                                           const DirEntry& e) {
    list.push_back(std::string(prefix) + "\\" + JoinPath(sub, e.name));
  });
}

void ListLargeFiles(std::string_view folder, int limit_mb, TextList& list) {
  WalkTree(std::string(folder), false, [&](const std::string& path, const std::string&,
                                           const DirEntry& e) {
    // Whole megabytes, rounded down. A file of 3,670,016 bytes is 3 MB, so with limit 2 it is
    // listed as "path=3", and with limit 3 it is not listed.
    const int64_t mb = e.size / kBytesPerMB;
    if (!e.is_dir && mb > limit_mb) list.push_back(path + "=" + IntText(mb));
  });
}

void FindFilesByNamePart(std::string_view folder, std::string_view text, TextList& list) {
  WalkTree(std::string(folder), false, [&](const std::string& path, const std::string&,
                                           const DirEntry& e) {
    // Matches either way round: the name holds the text, or the text holds the whole name. So text
    // "old_report.txt" also finds an entry named "report".
    if (e.name.find(text) != std::string::npos || text.find(e.name) != std::string_view::npos)
      list.push_back(path);
  });
}

int64_t FolderSize(std::string_view folder) {
  int64_t total = 0;
  WalkTree(std::string(folder), false, [&](const std::string&, const std::string&,
                                           const DirEntry& e) {
    // Folders beginning with "." are visited rather than entered, and they are skipped here, so
    // their contents add nothing to the total.
    if (!e.is_dir) total += e.size;
  });
  return total;
}

double FolderSizeMB(std::string_view folder) {
  // Bytes divided by 1,048,576 and rounded to two decimals, for example 1,572,864 bytes gives 1.5.
  return SafeRoundTo(-2, static_cast<double>(FolderSize(folder)) / kBytesPerMB);
}

// ---- Deletions ------------------------------------------------------------------------

bool DeleteTree(std::string_view folder, bool remove_folders, Durability durability) {
  // DeleteFilesTree handles only what lies below folder. The root itself is removed afterwards,
  // once its entries are gone.
  bool ok = DeleteFilesTree(std::string(folder), remove_folders, durability);
  if (remove_folders) ok = RemoveEmptyDir(folder, durability) && ok;
  // When unsynced, the result is true even if entries stayed.
  return ok || durability == Durability::kUnsynced;
}

namespace {

void DeleteByExtTree(std::string_view folder, std::string_view ext) {
  WalkTree(std::string(folder), false, [&](const std::string& path, const std::string&,
                                           const DirEntry& e) {
    // Folders beginning with "." are not searched. A failed DeleteFileAt is ignored and the walk
    // goes on.
    if (!e.is_dir && IsSameText(ExtOf(e.name), ext)) DeleteFileAt(path);
  });
}

}  // namespace

void DeleteJournalsTree(std::string_view folder) { DeleteByExtTree(folder, "wdd"); }

void DeleteWdcTree(std::string_view folder) { DeleteByExtTree(folder, "wdc"); }

// ---- File utilities ---------------------------------------------------------------------

bool SaveText(std::string_view text, std::string_view file) {
  // The text is split into lines and joined again, so the file gets JoinLines line ends whatever
  // the input used. A failed write throws, so the result is only ever true.
  if (!WriteWholeFile(file, JoinLines(SplitLines(text))))
    throw FileError("cannot write " + std::string(file));
  return true;
}

std::string LoadText(std::string_view file) {
  std::string data;
  // A file that cannot be read gives "", the same as an empty file.
  if (!ReadWholeFile(file, data)) return "";
  return JoinLines(SplitLines(data));
}

bool LoadListFromFile(TextList& list, std::string_view file) {
  // The list is cleared first, so on failure the caller holds an empty list along with false.
  list.clear();
  std::string data;
  if (!ReadWholeFile(file, data)) return false;
  list = SplitLines(data);
  return true;
}

int SaveInitScriptHead(std::span<const std::string_view> lines, std::string_view file) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsSameText(lines[i], kInitEndLine)) continue;
    if (i > 0) {
      std::string head;
      for (size_t k = 0; k < i; ++k) {
        head += lines[k];
        head += "\r\n";
      }
      SaveText(head, file);
    }
    return static_cast<int>(i);
  }
  return -1;
}

int SaveInitScriptHead(const TextList& lines, std::string_view file) {
  // These are views into the caller's strings, which stay unchanged for the length of the call.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return SaveInitScriptHead(views, file);
}

std::string FileToHex(std::string_view file) {
  std::string data;
  if (!ReadWholeFile(file, data)) throw FileError("cannot read " + std::string(file));
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    // Each byte becomes two upper-case digits, high half first, so byte 0xA7 gives "A7".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool HexToFile(std::string_view hex, std::string_view file) {
  std::string data;
  data.reserve(hex.size() / 2);
  // Pairs are read only while two characters remain, so an odd last character is dropped: "A7F"
  // writes the single byte 0xA7.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;  // not hex: nothing is written
    data += static_cast<char>(hi * 16 + lo);
  }
  if (!WriteWholeFile(file, data)) throw FileError("cannot write " + std::string(file));
  return true;
}

bool FileInUse(std::string_view file) {
  if (!FileExists(file)) return false;
  const int fd = ::open(DiskPath(file).c_str(), O_RDWR | O_CLOEXEC);
  // A file that exists but cannot be opened for reading and writing, for example for lack of
  // permission, counts as in use.
  if (fd < 0) return true;
  // Only EWOULDBLOCK, meaning another open file holds an flock on it, counts as locked. Any other
  // failure counts as not in use. A lock taken here is dropped by the close.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

bool FileHeldOpen(std::string_view file) {
  struct stat target {};
  // Only regular files are looked for. A missing path or a folder gives false.
  if (::stat(DiskPath(file).c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  DIR* procs = ::opendir("/proc");
  if (procs == nullptr) return false;
  bool held = false;
  while (!held) {
    const dirent* p = ::readdir(procs);
    if (p == nullptr) break;
    if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;  // a process's folder
    const std::string fds = std::string("/proc/") + p->d_name + "/fd";
    DIR* open_files = ::opendir(fds.c_str());
    if (open_files == nullptr) continue;  // gone meanwhile, or another user's
    while (const dirent* f = ::readdir(open_files)) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      // stat follows each fd link to the file it names, so equal device and inode mean that
      // process holds this file open. This process counts too.
      if (::stat((fds + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        held = true;
        break;
      }
    }
    ::closedir(open_files);
  }
  ::closedir(procs);
  return held;
}

DateTime FileDate(std::string_view file) {
  const DateTime t = FileDateTime(file);
  // A zero file date passes through unchanged.
  if (t == 0) return 0;
  // Whole seconds of the day, rounded down to an even second.
  double seconds = std::floor(t * 86400.0 + 1e-6);
  // 12345.4 seconds floors to 12345, and subtracting its remainder of 1 leaves 12344. The 1e-6
  // lets a product such as 12343.9999999 from floating error count as 12344.
  seconds -= std::fmod(seconds, 2.0);
  return seconds / 86400.0;
}

bool ClearReadOnly(std::string_view file) {
  if (!FileExists(file)) return false;
  const std::string path = DiskPath(file);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Keeps the permission, set-id and sticky bits as they are and adds owner write. Group and other
  // bits do not change.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace qirn
