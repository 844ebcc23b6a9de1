// Book lists that carry out pending deletions, kept deleted books, their purge and recovery,
// book-tree copies and backup names. A kept book is never overwritten.
#include "common/book_files.h"
#include "common/gbk_chars.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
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
  // A book kept under a hidden name (one an earlier version made) goes as every other.
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (e.is_dir || BaseOf(e.name).empty()) continue;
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

// ---- Markers of the list's delete ----
constexpr std::string_view kAccountKind = "wdb", kInventoryKind = "jdb";

// The kind of a book file: an inventory book (".jdb"), else an account book.
std::string_view KindOf(std::string_view book_file) {
  return IsSameText(ExtOf(book_file), kInventoryKind) ? kInventoryKind : kAccountKind;
}

std::string_view OtherKind(std::string_view kind) {
  return kind == kInventoryKind ? kAccountKind : kInventoryKind;
}

// The kinds of book a marker marks.
struct MarkedKinds {
  bool account = false, inventory = false;
  bool Has(std::string_view kind) const { return kind == kInventoryKind ? inventory : account; }
  void Add(std::string_view kind) { (kind == kInventoryKind ? inventory : account) = true; }
};

// What the marker file marks: the kinds its lines name, or both when it names none (as an
// earlier version wrote it) or cannot be read.
MarkedKinds KindsOfMarker(std::string_view marker) {
  MarkedKinds kinds;
  std::string text;
  if (ReadWholeFile(marker, text)) {
    for (const std::string& line : SplitLines(text)) {
      const std::string kind = Trim(line);
      if (IsSameText(kind, kAccountKind)) kinds.Add(kAccountKind);
      if (IsSameText(kind, kInventoryKind)) kinds.Add(kInventoryKind);
    }
  }
  if (!kinds.account && !kinds.inventory) kinds.account = kinds.inventory = true;
  return kinds;
}

bool WriteMarker(std::string_view marker, const MarkedKinds& kinds) {
  std::string text = std::string(kDeleteMarkerText) + "\r\n";
  if (kinds.account) text += std::string(kAccountKind) + "\r\n";
  if (kinds.inventory) text += std::string(kInventoryKind) + "\r\n";
  return WriteWholeFile(marker, text);
}

// The book file of the kind beside a marker ("<base>.del" gives "<base>.<kind>").
std::string BookBesideMarker(std::string_view marker, std::string_view kind) {
  return std::string(marker.substr(0, marker.size() - kDeleteMarkerExt.size())) + "." +
         std::string(kind);
}

// Whether the marker stands and marks the book of `kind` beside it, which stands too.
bool MarksStandingBook(std::string_view marker, std::string_view kind) {
  return FileExists(marker) && KindsOfMarker(marker).Has(kind) &&
         FileExists(BookBesideMarker(marker, kind));
}

// ---- Moves under a plan ----
// A keep or a recovery moves a journal, then its book (the step that decides), then deletes a
// marker. The plan names the steps, one a line: "journal\t<from>\t<to>", "book\t<from>\t<to>",
// "drop\t<name>" (names in the folder). It is on the disk before the first step and goes once
// the last is done; one found standing is finished when its book has moved, else undone.
constexpr std::string_view kPlanExt = "._mv";
constexpr std::string_view kPlanJournal = "journal", kPlanBook = "book", kPlanDrop = "drop";

struct MoveStep {
  std::string kind, from, to;
};

std::string PlanFile(std::string_view folder, std::string_view moved_file) {
  return JoinPath(folder, std::string(moved_file) + std::string(kPlanExt));
}

std::string PlanText(const std::vector<MoveStep>& steps) {
  std::string text;
  for (const MoveStep& m : steps) {
    text += m.kind + "\t" + m.from;
    if (m.kind != kPlanDrop) text += "\t" + m.to;
    text += "\r\n";
  }
  return text;
}

// The steps of a plan; empty when the text is no plan of ours (never written by a move).
std::vector<MoveStep> ParsePlan(std::string_view text) {
  std::vector<MoveStep> steps;
  int books = 0;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty()) continue;
    MoveStep m{TabField(line, 0), TabField(line, 1), TabField(line, 2)};
    const bool drop = m.kind == kPlanDrop;
    if ((m.kind != kPlanJournal && m.kind != kPlanBook && !drop) ||
        TabFieldCount(line) != (drop ? 2 : 3) || !IsSafeName(m.from) ||
        (!drop && !IsSafeName(m.to)))
      return {};
    books += m.kind == kPlanBook;
    steps.push_back(std::move(m));
  }
  if (books != 1) return {};
  return steps;
}

// Finishes the plan's move when its book has moved (the steps after the book's), else undoes
// it (the journal moved before the book goes back). A step is made only where it finds its
// file and no file under the name it gives: a file that came there since is never moved.
// True when the folder is as the move left it whole or found it.
// The index of the plan's book step.
size_t BookStepOf(const std::vector<MoveStep>& steps) {
  size_t book = 0;
  while (steps[book].kind != kPlanBook) ++book;
  return book;
}

// Whether the plan's book stands under its new name, and no longer under its old one.
bool BookMoved(std::string_view folder, const std::vector<MoveStep>& steps) {
  const MoveStep& m = steps[BookStepOf(steps)];
  return !FileExists(JoinPath(folder, m.from)) && FileExists(JoinPath(folder, m.to));
}

bool SettlePlan(std::string_view folder, const std::vector<MoveStep>& steps) {
  const auto at = [&](const std::string& name) { return JoinPath(folder, name); };
  const size_t book = BookStepOf(steps);
  const bool moved = BookMoved(folder, steps);
  bool ok = true;
  if (moved) {
    for (size_t i = book + 1; i < steps.size(); ++i) {
      const MoveStep& m = steps[i];
      if (m.kind == kPlanDrop) {
        ok = DeleteFilesForGood({at(m.from)}) && ok;
      } else if (FileExists(at(m.from)) && !FileExists(at(m.to))) {
        ok = RenameNoReplace(at(m.from), at(m.to)) && ok;
      }
    }
    return ok;
  }
  for (size_t i = book; i-- > 0;) {
    const MoveStep& m = steps[i];
    if (m.kind == kPlanDrop) continue;
    if (FileExists(at(m.to)) && !FileExists(at(m.from)))
      ok = RenameNoReplace(at(m.to), at(m.from)) && ok;
  }
  return ok;
}

// Runs a move by its plan, written first under the name of the file it moves. False when the
// book did not move: the folder is then as it was (or, when even the undoing failed, the plan
// stays for the next listing or start-up to undo).
bool RunMove(std::string_view folder, std::string_view moved_file,
             const std::vector<MoveStep>& steps) {
  const std::string plan = PlanFile(folder, moved_file);
  // A move of the file still under way (one that could be neither finished nor undone) is
  // settled first, by its own plan: a new plan in its place would lose what the old one undoes.
  if (FileExists(plan) || !WriteWholeFile(plan, PlanText(steps))) return false;
  const auto at = [&](const std::string& name) { return JoinPath(folder, name); };
  bool moved = false, ok = true;
  for (const MoveStep& m : steps) {
    if (m.kind == kPlanDrop) {
      if (moved) ok = DeleteFilesForGood({at(m.from)}) && ok;
      continue;
    }
    if (!RenameNoReplace(at(m.from), at(m.to))) break;
    if (m.kind == kPlanBook) moved = true;
  }
  if (!moved) {
    // The journal back beside its book; or, when the book's step failed only in syncing its
    // folder, the move finished as it stands - and told done only once the folder is synced
    // now: a rename the disk may still lose is no move (the plan, left standing when it cannot
    // be deleted, settles it at the next start).
    ok = SettlePlan(folder, steps);
    moved = BookMoved(folder, steps) && SyncFolderEntries(folder);
  }
  if (ok) DeleteFileAt(plan, Durability::kSynced);
  return moved;
}

// Finishes or undoes every move left under way in the folder (a plan standing while no move
// runs: the folder lock is held). With `hold` (while requests run), each inside the hold of
// its book's names that requests can open, as the move itself ran; a busy one is left for a
// later listing. The number settled.
int SettlePlansLocked(std::string_view folder, const BookFileHold& hold = {}) {
  int settled = 0;
  for (const DirEntry& e : ListDir(folder, "*" + std::string(kPlanExt))) {
    if (e.is_dir || e.name.size() <= kPlanExt.size()) continue;
    const std::string plan = JoinPath(folder, e.name);
    const std::vector<MoveStep> steps = ParsePlan(ReadWholeFile(plan));
    if (steps.empty()) continue;  // no plan of a move: left alone
    const std::function<void()> settle = [&] {
      if (SettlePlan(folder, steps) && DeleteFileAt(plan, Durability::kSynced)) ++settled;
    };
    const auto held = [&](const std::string& name, const std::function<void()>& then) {
      const std::string ext = ExtOf(name);
      if (!hold || (!IsSameText(ext, "wdb") && !IsSameText(ext, "jdb"))) {
        then();
      } else {
        hold(JoinPath(folder, name), then);
      }
    };
    const MoveStep& book = steps[BookStepOf(steps)];
    held(book.from, [&] { held(book.to, settle); });
  }
  return settled;
}

// The names the moves still under way in the folder name (their plans could not be settled).
std::vector<std::string> NamesUnderWay(std::string_view folder) {
  std::vector<std::string> names;
  for (const DirEntry& e : ListDir(folder, "*" + std::string(kPlanExt))) {
    if (e.is_dir) continue;
    for (const MoveStep& m : ParsePlan(ReadWholeFile(JoinPath(folder, e.name)))) {
      names.push_back(m.from);
      if (!m.to.empty()) names.push_back(m.to);
    }
  }
  return names;
}

// Deletes each marker beside which no book of a kind it marks stands. The number deleted.
int DropStaleMarkersLocked(std::string_view folder) {
  int dropped = 0;
  for (const DirEntry& e : ListDir(folder, "*" + std::string(kDeleteMarkerExt))) {
    if (e.is_dir || BaseOf(e.name).empty() || !IsSameText("." + ExtOf(e.name), kDeleteMarkerExt))
      continue;
    const std::string marker = JoinPath(folder, e.name);
    if (!MarksStandingBook(marker, kAccountKind) && !MarksStandingBook(marker, kInventoryKind) &&
        DeleteFileAt(marker, Durability::kSynced))
      ++dropped;
  }
  return dropped;
}

// Turns a book and its journal into a kept book: the journal moves first, then the book,
// then the marker of its name goes, all by one plan. A marker that also marks the book of the
// other kind under the name, which stands, stays and marks that book alone once this one has
// moved (until then it marks both, and a cut between the two leaves it so: it then marks no
// book of this kind, and goes from that kind when a book of it is made under the name).
bool KeepDeletedBook(std::string_view folder, const std::string& base, const std::string& name,
                     std::string_view journal_ext) {
  // A move of the book that could be neither finished nor undone is settled first.
  if (FileExists(PlanFile(folder, name))) return false;
  const std::string kept = FreeKeptBase(folder, base);
  if (kept.empty()) return false;
  const std::string marker_name = base + std::string(kDeleteMarkerExt);
  const std::string other = std::string(OtherKind(KindOf(name)));
  const bool other_marked = MarksStandingBook(JoinPath(folder, marker_name), other);
  std::vector<MoveStep> steps;
  const std::string journal = base + std::string(journal_ext);
  if (FileExists(JoinPath(folder, journal)))
    steps.push_back(
        {std::string(kPlanJournal), journal, kept + "." + std::string(kKeptJournalExt)});
  steps.push_back({std::string(kPlanBook), name, kept + "." + std::string(kKeptBookExt)});
  if (!other_marked) steps.push_back({std::string(kPlanDrop), marker_name, ""});
  // A kept book is purged 30 days after its last write: it is written now, as it is kept, so
  // that a book nobody wrote for a month is not purged at the first listing after its delete.
  const double now = Now();
  for (const MoveStep& m : steps)
    if (m.kind != kPlanDrop) SetFileDateTime(JoinPath(folder, m.from), now);
  if (!RunMove(folder, name, steps)) return false;
  if (other_marked) {
    MarkedKinds alone;
    alone.Add(other);
    WriteMarker(JoinPath(folder, marker_name), alone);
  }
  return true;
}

std::string JournalExtOf(std::string_view book_ext) {
  return IsSameText(book_ext, ".jdb") ? ".jdd" : ".wdd";
}

std::string ListBookFilesUnlocked(std::string_view folder, std::string_view mask, bool with_ext,
                                  const BookFileHold& hold) {
  SettlePlansLocked(folder, hold);
  DropStaleMarkersLocked(folder);
  PurgeUnlocked(folder);
  const std::string book_ext = std::string(".").append(StrAfter(".", mask));
  const std::string journal_ext = JournalExtOf(book_ext);
  TextList names;
  for (const DirEntry& e : ListDir(folder, mask)) {
    const std::string base = BaseOf(e.name);
    if (e.is_dir || base.empty()) continue;
    if (MarkedDeleted(JoinPath(folder, e.name))) {
      // Being deleted: never listed, whether or not it could be moved now. It moves with its
      // log written in, while no request has it open. A book under a hidden name, which no
      // list shows, is kept as every other: it can be brought back.
      const auto keep = [&] { KeepDeletedBook(folder, base, e.name, journal_ext); };
      if (hold) {
        hold(JoinPath(folder, e.name), keep);
      } else {
        keep();
      }
      continue;
    }
    if (IsPlainFile(e)) names.push_back(with_ext ? e.name : base);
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

std::string DeleteMarkerOf(std::string_view book_file) {
  const size_t sep = FindLastGbkOf(book_file, "\\/");
  const std::string_view name =
      sep == std::string_view::npos ? book_file : book_file.substr(sep + 1);
  const std::string marker = BaseOf(name) + std::string(kDeleteMarkerExt);
  return sep == std::string_view::npos ? marker : JoinPath(book_file.substr(0, sep), marker);
}

bool MarkedDeleted(std::string_view book_file) {
  const std::string marker = DeleteMarkerOf(book_file);
  return FileExists(marker) && KindsOfMarker(marker).Has(KindOf(book_file));
}

bool MarkBookDeleted(std::string_view book_file) {
  // Never while a listing keeps the other kind's book and drops the marker it marks.
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  const std::string marker = DeleteMarkerOf(book_file);
  const std::string_view kind = KindOf(book_file);
  MarkedKinds kinds;
  if (FileExists(marker)) {
    if (KindsOfMarker(marker).Has(kind)) return true;
    // The other kind's book it marks stays marked.
    if (MarksStandingBook(marker, OtherKind(kind))) kinds.Add(OtherKind(kind));
  }
  kinds.Add(kind);
  return WriteMarker(marker, kinds);
}

bool BookFileStands(std::string_view book_file) {
  return FileExists(book_file) && !MarkedDeleted(book_file);
}

namespace {

// DropStaleDeleteMarker with the folders' mutex held.
bool DropStaleDeleteMarkerLocked(std::string_view book_file) {
  const std::string marker = DeleteMarkerOf(book_file);
  const std::string_view kind = KindOf(book_file);
  if (!FileExists(marker) || !KindsOfMarker(marker).Has(kind)) return true;
  if (FileExists(BookBesideMarker(marker, kind))) return false;
  const std::string_view other = OtherKind(kind);
  if (MarksStandingBook(marker, other)) {
    MarkedKinds alone;
    alone.Add(other);
    return WriteMarker(marker, alone);
  }
  return DeleteFilesForGood({marker});
}

}  // namespace

bool DropStaleDeleteMarker(std::string_view book_file) {
  // Never while a listing keeps the other kind's book and drops the marker it marks.
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  return DropStaleDeleteMarkerLocked(book_file);
}

bool KeepBookNow(std::string_view folder, std::string_view base, std::string_view book_ext) {
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  // Kept (and so recovered) under the name as the book is stored, whatever letter case the
  // request spelled it in: "Ab1.wdb" deleted as "AB1" is kept as "Ab1._db".
  const std::string asked = std::string(base) + std::string(book_ext);
  if (!FileExists(JoinPath(folder, asked))) return false;
  std::string name = StoredFileName(JoinPath(folder, asked));
  if (name.empty()) name = asked;
  return KeepDeletedBook(folder, BaseOf(name), name, JournalExtOf(book_ext));
}

namespace {

constexpr double kSameWriteDays = 2.0 / (24 * 60 * 60);

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

const DirEntry* EntryNamed(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const DirEntry& e : entries)
    if (!e.is_dir && IsSameGbkTextFolded(e.name, name)) return &e;
  return nullptr;
}

// The kept base to which a journal beside no book goes, as a keep or a recovery of an earlier
// version (which wrote no plan) left it; "" when none. A kept book of the base stands without a
// kept journal and was written last no earlier than the journal (a kept book's journal is never
// written after its book); of several, the one written closest to it.
std::string LegacyKeptBaseOf(std::string_view folder, const std::vector<DirEntry>& entries,
                             const DirEntry& journal) {
  static const std::string kFound = G("_找回");
  const std::string base = BaseOf(journal.name);
  const std::string kept_db = "." + std::string(kKeptBookExt);
  std::vector<std::string> kept;
  if (FileExists(JoinPath(folder, base + std::string(kDeleteMarkerExt)))) {
    // A keep cut after its book moved and before its marker went: the book under the base or,
    // when that was taken, under "<base>_<n>".
    for (const DirEntry& e : entries) {
      if (e.is_dir || e.name.size() <= kept_db.size() || !IsSameText(ExtOf(e.name), kKeptBookExt))
        continue;
      const std::string k = BaseOf(e.name);
      if (IsSameGbkTextFolded(k, base) ||
          (k.size() > base.size() + 1 &&
           IsSameGbkTextFolded(k.substr(0, base.size() + 1), base + "_") &&
           IsDigits(k.substr(base.size() + 1))))
        kept.push_back(k);
    }
  } else {
    // A recovery cut after its journal moved and before its book did: "<kept>_找回<n>".
    size_t cut = std::string::npos;
    for (size_t at = FindGbkText(base, kFound); at != std::string::npos;
         at = FindGbkText(base, kFound, at + 1))
      cut = at;
    if (cut != std::string::npos && IsDigits(base.substr(cut + kFound.size())))
      kept.push_back(base.substr(0, cut));
  }
  std::string best;
  double best_gap = 0;
  for (const std::string& k : kept) {
    const DirEntry* book = EntryNamed(entries, k + kept_db);
    if (book == nullptr || EntryNamed(entries, k + "." + std::string(kKeptJournalExt)) != nullptr)
      continue;
    const double gap = book->date_time - journal.date_time;
    if (gap < -kSameWriteDays) continue;
    if (best.empty() || gap < best_gap) {
      best = k;
      best_gap = gap;
    }
  }
  return best;
}

// Puts each journal that a keep or a recovery of an earlier version left beside no book to its
// kept book. The number put.
int PairLegacyJournalsLocked(std::string_view folder) {
  constexpr std::pair<const char*, const char*> kKinds[] = {{"wdd", ".wdb"}, {"jdd", ".jdb"}};
  // The moves under way and the whole folder are read only once a journal stands beside no
  // book, which is rare: the start-up walks every book folder.
  std::optional<std::vector<std::string>> under_way;
  int paired = 0;
  for (const auto& [journal_ext, book_ext] : kKinds) {
    std::optional<std::vector<DirEntry>> entries;
    for (const DirEntry& e : ListDir(folder, std::string("*.") + journal_ext)) {
      if (!IsPlainFile(e) || !IsSameText(ExtOf(e.name), journal_ext)) continue;
      const std::string base = BaseOf(e.name);
      if (FileExists(JoinPath(folder, base + book_ext))) continue;
      if (!under_way) under_way = NamesUnderWay(folder);
      bool planned = false;
      for (const std::string& n : *under_way) planned = planned || IsSameGbkTextFolded(n, e.name);
      if (planned) continue;
      if (!entries) entries = ListDir(folder, "*");
      const std::string kept = LegacyKeptBaseOf(folder, *entries, e);
      if (!kept.empty() &&
          RenameNoReplace(JoinPath(folder, e.name),
                          JoinPath(folder, kept + "." + std::string(kKeptJournalExt))))
        ++paired;
    }
  }
  return paired;
}

}  // namespace

int FinishBookMoves(std::string_view folder) {
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  return SettlePlansLocked(folder) + PairLegacyJournalsLocked(folder) +
         DropStaleMarkersLocked(folder);
}

bool JournalHasItsBook(std::string_view folder, std::string_view journal_name) {
  const std::string base = BaseOf(journal_name);
  const std::string ext = ExtOf(journal_name);
  const std::string book_ext = IsSameText(ext, "jdd") ? ".jdb" : ".wdb";
  // A kept book counts only while it stands without a kept journal: one that has its own is
  // no book of this journal.
  if (FileExists(JoinPath(folder, base + book_ext)) ||
      (FileExists(JoinPath(folder, base + "." + std::string(kKeptBookExt))) &&
       !FileExists(JoinPath(folder, base + "." + std::string(kKeptJournalExt)))) ||
      FileExists(UpgradeKeptFile(folder, base)))
    return true;
  for (const std::string& n : NamesUnderWay(folder))
    if (IsSameGbkTextFolded(n, journal_name)) return true;
  return false;
}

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
                             std::string_view journal_ext, const BookFileHold& hold,
                             const std::function<bool(const std::string& kept_file)>& of_kind) {
  static const std::string kFound = G("_找回");
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  SettlePlansLocked(folder, hold);
  int recovered = 0;
  for (const DirEntry& e : ListDir(folder, "*")) {
    const std::string base = BaseOf(e.name);
    // A book kept under a hidden name comes back under a name the lists show.
    const size_t shown_at = base.find_first_not_of(". ");
    if (e.is_dir || shown_at == std::string::npos || !IsSameText(ExtOf(e.name), kKeptBookExt) ||
        FileExists(PlanFile(folder, e.name)))
      continue;
    if (of_kind && !of_kind(JoinPath(folder, e.name))) continue;
    const std::string shown = base[0] == '.' ? base.substr(shown_at) : base;
    const std::string journal = base + "." + std::string(kKeptJournalExt);
    const bool has_journal = FileExists(JoinPath(folder, journal));
    // The first n free for the book and for a journal.
    for (int n = 1; n <= kMaxNameTries; ++n) {
      const std::string stem = shown + kFound + IntText(n) + ".";
      const std::string book_to = stem + std::string(book_ext);
      const std::string journal_to = stem + std::string(journal_ext);
      // A journal under the name, the book's own or not, is never taken up by another book.
      if (FileExists(JoinPath(folder, book_to)) || FileExists(JoinPath(folder, journal_to)))
        continue;
      // The journal first, then the book, by one plan: a book never stands under its new name
      // without the journal it was kept with. Under the new name no request opens the book, nor
      // makes one, before both have moved.
      const auto recover = [&] {
        // A marker left under the new name would mark the book brought back.
        if (!DropStaleDeleteMarkerLocked(JoinPath(folder, book_to))) return;
        std::vector<MoveStep> steps;
        if (has_journal) steps.push_back({std::string(kPlanJournal), journal, journal_to});
        steps.push_back({std::string(kPlanBook), e.name, book_to});
        if (RunMove(folder, e.name, steps)) ++recovered;
      };
      if (hold) {
        hold(JoinPath(folder, book_to), recover);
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

BookRename RenameBookFiles(std::string_view book_file, std::string_view new_file,
                           std::string_view journal_ext) {
  const size_t at = FindLastGbkOf(book_file, "\\/"), new_at = FindLastGbkOf(new_file, "\\/");
  if (at == std::string_view::npos || new_at == std::string_view::npos) return BookRename::kFailed;
  const std::string_view folder = book_file.substr(0, at);
  if (!IsSameGbkTextFolded(folder, new_file.substr(0, new_at))) return BookRename::kFailed;
  if (!FileExists(book_file)) return BookRename::kFailed;
  if (FileExists(new_file)) return BookRename::kNameTaken;
  const std::string book_from = StoredNamePart(book_file.substr(at + 1));
  const std::string book_to = StoredNamePart(new_file.substr(new_at + 1));
  const std::string journal_from = BaseOf(book_from) + std::string(journal_ext);
  const std::string journal_to = BaseOf(book_to) + std::string(journal_ext);
  // A journal under the new name belongs to no book that will stand there: the renamed book is
  // never paired with it. A marker left there would mark the renamed book.
  std::lock_guard<std::mutex> lock(BookFolderMutex());
  if (FileExists(JoinPath(folder, journal_to)) || !DropStaleDeleteMarkerLocked(new_file))
    return BookRename::kFailed;
  std::vector<MoveStep> steps;
  if (FileExists(JoinPath(folder, journal_from)))
    steps.push_back({std::string(kPlanJournal), journal_from, journal_to});
  steps.push_back({std::string(kPlanBook), book_from, book_to});
  return RunMove(folder, book_from, steps) ? BookRename::kRenamed : BookRename::kFailed;
}

}  // namespace qirn
