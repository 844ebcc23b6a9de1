// Book lists that carry out pending deletions, kept deleted books, their purge and recovery,
// book-tree copies and backup names. A kept book is never overwritten.
#include "common/book_files.h"
#include "common/gbk_chars.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/numbers.h"

namespace qirn {
namespace {

using namespace folder_walk;  // name parts, plain files, which folders a walk enters

constexpr std::string_view kKeptBookExt = "_db";
constexpr std::string_view kKeptJournalExt = "_dd";
constexpr std::string_view kFixedBookFile = "_fixeddb_.ini";
constexpr double kKeepDays = 30;
constexpr int kMaxNameTries = 10000;

// Listings, purges and recoveries of book folders rename and delete files; one at a time in
// the process, so two requests never move the same book twice.
std::mutex& BookFolderMutex() {
  static std::mutex m;
  return m;
}

bool PurgeUnlocked(std::string_view folder) {
  bool deleted = false;
  const DateTime now = Now();
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (!IsPlainFile(e)) continue;
    const std::string ext = ExtOf(e.name);
    if (!IsSameText(ext, kKeptBookExt) && !IsSameText(ext, kKeptJournalExt)) continue;
    const std::string path = JoinPath(folder, e.name);
    if (now - FileDate(path) > kKeepDays && DeleteFileAt(path)) deleted = true;
  }
  return deleted;
}

// The base name under which a deleted book is kept: "<base>" when "<base>._db" and "<base>._dd"
// are both free, else "<base>_<n>" for the first free n from 2; "" when none is free.
std::string FreeKeptBase(std::string_view folder, const std::string& base) {
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string kept = n == 1 ? base : base + "_" + IntText(n);
    if (!FileExists(JoinPath(folder, kept + "." + std::string(kKeptBookExt))) &&
        !FileExists(JoinPath(folder, kept + "." + std::string(kKeptJournalExt))))
      return kept;
  }
  return "";
}

// Turns a marked book and its journal into a kept book. The marker goes only once the book
// has moved.
void KeepDeletedBook(std::string_view folder, const std::string& base, const std::string& name,
                     std::string_view journal_ext) {
  const std::string kept = FreeKeptBase(folder, base);
  if (kept.empty()) return;
  const std::string book = JoinPath(folder, name);
  RenameNoReplace(book, JoinPath(folder, kept + "." + std::string(kKeptBookExt)));
  if (FileExists(book)) return;
  DeleteFileAt(JoinPath(folder, base + std::string(kDeleteMarkerExt)));
  RenameNoReplace(JoinPath(folder, base + std::string(journal_ext)),
                  JoinPath(folder, kept + "." + std::string(kKeptJournalExt)));
}

std::string ListBookFilesUnlocked(std::string_view folder, std::string_view mask, bool with_ext,
                                  const BookFileHold& hold) {
  PurgeUnlocked(folder);
  const std::string book_ext = std::string(".").append(StrAfter(".", mask));
  const std::string journal_ext = IsSameText(book_ext, ".jdb") ? ".jdd" : ".wdd";
  TextList names;
  for (const DirEntry& e : ListDir(folder, mask)) {
    if (!IsPlainFile(e)) continue;
    const std::string base = BaseOf(e.name);
    if (FileExists(JoinPath(folder, base + std::string(kDeleteMarkerExt)))) {
      // Being deleted: never listed, whether or not it could be moved now. It moves with its
      // log written in, while no request has it open.
      const auto keep = [&] { KeepDeletedBook(folder, base, e.name, journal_ext); };
      if (hold) {
        hold(JoinPath(folder, e.name), keep);
      } else {
        keep();
      }
      continue;
    }
    names.push_back(with_ext ? e.name : base);
  }
  return JoinNonEmpty("\r\n", names);
}

// True when the file `start` holds the first bytes of the file `whole` (or all of them).
bool IsStartOf(std::string_view start, std::string_view whole) {
  const int a = ::open(DiskPath(start).c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(DiskPath(whole).c_str(), O_RDONLY | O_CLOEXEC);
  bool same = a >= 0 && b >= 0;
  std::vector<char> x(size_t{1} << 16), y(x.size());
  while (same) {
    const ssize_t n = ::read(a, x.data(), x.size());
    if (n <= 0) {
      same = n == 0;
      break;
    }
    ssize_t got = 0;
    for (ssize_t m; got < n && (m = ::read(b, y.data() + got, n - got)) > 0;) got += m;
    same = got == n && std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) == 0;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

}  // namespace

std::string ListBookFiles(std::string_view folder, std::string_view mask, bool with_ext,
                          const BookFileHold& hold) {
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  return ListBookFilesUnlocked(folder, mask, with_ext, hold);
}

std::string ListBooksFixedFirst(std::string_view folder, std::string_view mask, bool with_ext,
                                const BookFileHold& hold) {
  const std::string fixed = FixedBookText(folder);
  const std::string books = ListBookFiles(folder, mask, with_ext, hold);
  if (fixed.empty()) return books;
  const std::string fixed_name = TabField(fixed, 0);
  std::string out = fixed + "\r\n";
  for (const std::string& line : SplitLines(books))
    if (!IsSameText(line, fixed_name)) out += line + "\r\n";
  return out;
}

std::string FixedBookText(std::string_view folder) {
  return Trim(ReadWholeFile(JoinPath(folder, kFixedBookFile)));
}

bool PurgeDeletedBooks(std::string_view folder) {
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  return PurgeUnlocked(folder);
}

namespace {

std::string KeptBookFile(std::string_view folder, std::string_view kept) {
  return JoinPath(folder, std::string(kept) + "." + std::string(kKeptBookExt));
}

}  // namespace

std::string UpgradeKeptFile(std::string_view folder, std::string_view base) {
  return JoinPath(folder, std::string(base) + std::string(kUpgradeKeptExt));
}

bool KeepBookForUpgrade(std::string_view folder, std::string_view base, std::string_view book_ext) {
  const std::string book = JoinPath(folder, std::string(base) + "." + std::string(book_ext));
  const std::string kept = UpgradeKeptFile(folder, base);
  if (!FileExists(book) || !DeleteFilesForGood({kept})) return false;
  return RenameNoReplace(book, kept);
}

int DeleteLoneKeptJournals(std::string_view folder) {
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  int deleted = 0;
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (!IsPlainFile(e) || !IsSameText(ExtOf(e.name), kKeptJournalExt)) continue;
    const std::string kept = BaseOf(e.name);
    if (FileExists(KeptBookFile(folder, kept))) continue;
    std::vector<std::string> bases = {kept};
    const size_t cut = FindLastGbkChar(kept, '_');
    if (cut != std::string::npos && cut + 1 < kept.size() &&
        kept.find_first_not_of("0123456789", cut + 1) == std::string::npos)
      bases.push_back(kept.substr(0, cut));
    const std::string journal = JoinPath(folder, e.name);
    bool copy = false;
    for (const std::string& base : bases) {
      for (const char* ext : {".wdd", ".jdd"}) {
        const std::string live = JoinPath(folder, base + ext);
        copy = copy || (FileExists(live) && FileSizeOf(journal) <= FileSizeOf(live) &&
                        IsStartOf(journal, live));
      }
    }
    if (copy && DeleteFileAt(journal)) ++deleted;
  }
  return deleted;
}

std::string RecoverBookFiles(std::string_view folder, std::string_view book_ext,
                             std::string_view journal_ext, const BookFileHold& hold) {
  static const std::string kFound = G("_找回");
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  int recovered = 0;
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (!IsPlainFile(e) || !IsSameText(ExtOf(e.name), kKeptBookExt)) continue;
    const std::string base = BaseOf(e.name);
    const std::string journal = JoinPath(folder, base + "." + std::string(kKeptJournalExt));
    const bool has_journal = FileExists(journal);
    // The first n free for the book and for a journal.
    for (int n = 1; n <= kMaxNameTries; ++n) {
      const std::string stem = JoinPath(folder, base + kFound + IntText(n) + ".");
      const std::string book_to = stem + std::string(book_ext);
      const std::string journal_to = stem + std::string(journal_ext);
      // A journal under the name, the book's own or not, is never taken up by another book.
      if (FileExists(book_to) || FileExists(journal_to)) continue;
      // The journal first: a book never stands under its new name without the journal it was
      // kept with. Under the new name no request opens the book before both have moved.
      const auto recover = [&] {
        if (has_journal && !RenameNoReplace(journal, journal_to)) return;
        if (RenameNoReplace(JoinPath(folder, e.name), book_to)) {
          ++recovered;
        } else if (has_journal) {
          RenameNoReplace(journal_to, journal);
        }
      };
      if (hold) {
        hold(book_to, recover);
      } else {
        recover();
      }
      break;
    }
  }
  if (recovered > 0) return G("找回") + IntText(recovered) + G("个");
  return G("没有找回");
}

void CopyBooksTree(std::string_view source, std::string_view target, int limit_mb,
                   TextList& list,
                   const std::function<bool(const std::string& book,
                                            const std::function<void()>& copy)>& around) {
  static const std::string kSample = G("示例"), kTooLarge = G("文件太大:"),
                           kBusy = G("帐套正忙，没有备份:");
  WalkTree(std::string(source), false, [&](const std::string& from, const std::string& sub,
                                           const DirEntry& e) {
    if (e.is_dir || !IsSameText(ExtOf(e.name), "wdb") || IsSameText(BaseOf(e.name), kSample))
      return;
    if (e.size / kBytesPerMB < limit_mb) {
      const std::string folder = sub.empty() ? std::string(target) : JoinPath(target, sub);
      const std::function<void()> copy = [&] {
        ForceDirectories(folder);
        CopyFileTo(from, JoinPath(folder, e.name), false);
      };
      if (!around) {
        copy();
      } else if (!around(from, copy)) {
        list.push_back(kBusy + from);
      }
    } else {
      list.push_back(kTooLarge + from);
    }
  });
}

int ParseBackupName(std::string_view file, std::string_view prefix) {
  // The name without its extension; the prefix and one separator byte are skipped unread.
  std::string_view name = file;
  const size_t dot = name.rfind('.');
  const size_t slash = FindLastGbkChar(name, '\\');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    name = name.substr(0, dot);
  if (name.size() <= prefix.size() + 1) return 0;
  const std::string_view rest = name.substr(prefix.size() + 1);
  const int year = ToInt(StrBefore("-", rest));
  const std::string month_day = StrAfter("-", rest);
  const int month = ToInt(StrBefore("-", month_day));
  const std::string day_suffix = StrAfter("-", month_day);
  const int day = ToInt(StrBefore("_", day_suffix));
  if (year < 2010 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return StrAfter("_", day_suffix).empty() ? 1 : 2;
}

BookRename RenameBookFiles(std::string_view folder, std::string_view book,
                           std::string_view book_file, std::string_view new_name,
                           std::string_view book_ext, std::string_view journal_ext) {
  const std::string new_file = JoinPath(folder, std::string(new_name) + std::string(book_ext));
  const std::string old_journal = JoinPath(folder, std::string(book) + std::string(journal_ext));
  const std::string new_journal =
      JoinPath(folder, std::string(new_name) + std::string(journal_ext));
  if (FileExists(new_file)) return BookRename::kNameTaken;
  if (!RenameNoReplace(book_file, new_file)) return BookRename::kFailed;
  // A journal under the new name belongs to no book (none has that name): it goes, so that
  // the renamed book is never paired with another book's journal.
  if (FileExists(new_journal) && !DeleteFileAt(new_journal, Durability::kSynced)) {
    RenameNoReplace(new_file, book_file);  // never paired with it, not even after a power cut
    return BookRename::kFailed;
  }
  if (FileExists(old_journal) && !RenameNoReplace(old_journal, new_journal)) {
    RenameNoReplace(new_file, book_file);  // the book keeps its journal, under its old name
    return BookRename::kFailed;
  }
  return BookRename::kRenamed;
}

}  // namespace qirn
