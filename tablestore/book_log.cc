// The commit path of a book file: command scopes held in memory, one frame a command and one
// sync for the commands waiting on it, what durable commands left held until a checkpoint
// writes it in place, the undo file of commands too large to hold, and putting a book right
// when it is first opened.
#include "tablestore/book_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_seam.h"
#include "tablestore/base_db.h"
#include "tablestore/book_check.h"
#include "tablestore/book_file.h"
#include "tablestore/journal.h"
#include "tablestore/spare_rooms.h"

namespace qirn {

namespace {

// The log is started afresh once it passes this, or once the book file holds this much of
// durable commands in memory: what is held is written in place, the book and journal are
// synced, and later frames overwrite the log from its start. With group commit that is left
// to whoever next holds the book idle, unless a command finds it still not done with this many
// times as much piled up: then it is done there.
constexpr int64_t kCheckpointAt = int64_t{4} << 20;
constexpr size_t kHeldAtMost = size_t{2} << 20;
constexpr int kLeftAtMost = 4;

std::atomic<bool> g_sync{true};
std::atomic<long> g_kill_after{0};
std::atomic<long> g_write_count{0};
std::atomic<int> g_kill_signal{SIGKILL};

std::mutex g_unlogged_mutex;
std::set<std::string>& Unlogged() {
  static std::set<std::string> paths;
  return paths;
}

[[noreturn]] void Raise(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The book's own journal: its path with the extension's first letter and "dd" as extension.
std::string OwnJournalOf(const std::string& book) {
  const size_t slash = book.rfind('/');
  const size_t dot = book.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= book.size())
    return "";
  return book.substr(0, dot + 2) + "dd";
}

// The log names the book's own journal "*", so that a book copied or renamed with its log and
// journal is put right from its own journal; any other journal by its path.
std::string JournalNameInLog(const std::string& book, const std::string& journal) {
  return !journal.empty() && journal == OwnJournalOf(book) ? "*" : journal;
}

std::string JournalPathFromLog(const std::string& book, const std::string& named) {
  return named == "*" ? OwnJournalOf(book) : named;
}

// The pages that hold the book's header and table directory, as the book has them now: the
// identity a log keeps of the book it was started on.
std::vector<WalIdentityPage> IdentityPagesOf(int book, int64_t length) {
  constexpr int64_t kPage = 4096;
  std::set<int64_t> pages;
  if (length > 0) pages.insert(0);
  char head[kHeaderSize];
  if (length >= kHeaderSize && ReadAllAt(book, head, sizeof head, 0, "read book")) {
    int32_t at = GetInt32(head + kHeaderFirstEntryAt);
    const int32_t count = GetInt32(head + 20);
    char entry[kEntrySize];
    for (int32_t i = 0; i < count && at >= kHeaderSize && at + int64_t{kEntrySize} <= length &&
                        pages.size() < WalFile::kMaxIdentityPages - 1;
         ++i) {
      pages.insert(at / kPage);
      pages.insert((at + kEntrySize - 1) / kPage);
      if (!ReadAllAt(book, entry, sizeof entry, at, "read book")) break;
      const int32_t next = GetInt32(entry + kEntryNextAt);
      if (next < at + kEntrySize) break;  // entries only ever follow each other
      at = next;
    }
  }
  std::vector<WalIdentityPage> identity;
  for (const int64_t page : pages) {
    if (identity.size() >= WalFile::kMaxIdentityPages) break;
    const int64_t at = page * kPage;
    WalIdentityPage p{at, std::string(static_cast<size_t>(std::min(kPage, length - at)), '\0')};
    if (!ReadAllAt(book, p.bytes.data(), p.bytes.size(), at, "read book")) break;
    identity.push_back(std::move(p));
  }
  return identity;
}

// Whether the book is the one the log was started on. Every sector of its identity pages
// stands in the book as the identity has it or as one of the log's frames left it (the pages
// are written whole, each as some frame left it), and every byte of what the frames added
// past the book's length at the log's start is as one of them left it, or was never written
// (zeros, or past the file's end): the end of the book is written in pieces, so a sector
// there may hold a frame's bytes beside bytes not yet written. A crash may have let any of
// the frames' writes reach the disk, but nothing else writes there while the log lasts. A log
// of an earlier version keeps no identity and is not checked.
bool IdentityHolds(int book, WalFile& wal, int64_t start_length) {
  if (wal.Identity().empty()) return true;
  struct Region {
    int64_t at;
    size_t unit;             // the bytes that reach the disk together
    std::string state;       // as the log's start, then each frame in turn, left it
    std::string disk;        // the book's bytes there (zeros past its end)
    std::vector<bool> seen;  // each unit met in some state
    bool Matches(size_t u) const {
      return state.compare(u * unit, unit, disk, u * unit, unit) == 0;
    }
  };
  std::vector<Region> regions;
  for (const WalIdentityPage& id : wal.Identity()) {
    Region r{id.offset, 512, id.bytes, std::string(id.bytes.size(), '\0'), {}};
    if (!ReadAllAt(book, r.disk.data(), r.disk.size(), r.at, "read book")) return false;
    regions.push_back(std::move(r));
  }
  int64_t end = start_length;  // how far the frames reach
  wal.ReadFrames([&](const WalFrame& f) {
    end = std::max(end, f.book_length);
    return true;
  });
  const int64_t size = Files().SizeOf(book);
  if (end > start_length) {
    const auto n = static_cast<size_t>(end - start_length);
    Region r{start_length, 1, std::string(n, '\0'), std::string(n, '\0'), {}};
    const int64_t present = std::clamp<int64_t>(size - start_length, 0, end - start_length);
    if (present > 0 && !ReadAllAt(book, r.disk.data(), static_cast<size_t>(present), r.at, "read book"))
      return false;
    regions.push_back(std::move(r));
  }
  for (Region& r : regions) {
    r.seen.assign((r.disk.size() + r.unit - 1) / r.unit, false);
    for (size_t u = 0; u < r.seen.size(); ++u) r.seen[u] = r.Matches(u);
  }
  wal.ReadFrames([&](const WalFrame& f) {
    struct Touched {
      Region* r;
      size_t from, to;  // units
    };
    std::vector<Touched> touched;
    const bool ok = f.ForEachRange([&](int64_t at, std::string_view bytes) {
      const int64_t to_end = at + static_cast<int64_t>(bytes.size());
      for (Region& r : regions) {
        const int64_t from = std::max(at, r.at);
        const int64_t to = std::min(to_end, r.at + static_cast<int64_t>(r.state.size()));
        if (from >= to) continue;
        r.state.replace(static_cast<size_t>(from - r.at), static_cast<size_t>(to - from),
                        bytes.substr(static_cast<size_t>(from - at), static_cast<size_t>(to - from)));
        touched.push_back({&r, static_cast<size_t>(from - r.at) / r.unit,
                           (static_cast<size_t>(to - r.at) + r.unit - 1) / r.unit});
      }
    });
    // Checked once the whole frame is in: a unit stands as the frame left it.
    for (const Touched& t : touched)
      for (size_t u = t.from; u < t.to; ++u)
        if (!t.r->seen[u]) t.r->seen[u] = t.r->Matches(u);
    return ok;
  });
  for (const Region& r : regions)
    for (size_t u = 0; u < r.seen.size(); ++u)
      if (!r.seen[u]) return false;
  return true;
}

}  // namespace

void SetSyncWrites(bool on) { g_sync.store(on); }
bool SyncWrites() { return g_sync.load(std::memory_order_relaxed); }

void KillAfterFileWrites(long n, int signal) {
  g_write_count.store(0);
  g_kill_signal.store(signal);
  g_kill_after.store(n);
}

namespace {
std::atomic<void (*)()> g_wait_hook{nullptr};
}  // namespace

void SetLogWaitHook(void (*hook)()) { g_wait_hook.store(hook); }

void NoteLogWait() {
  if (auto* hook = g_wait_hook.load(std::memory_order_relaxed)) hook();
}

void CountFileWrite() {
  const long limit = g_kill_after.load(std::memory_order_relaxed);
  if (limit <= 0) return;
  if (g_write_count.fetch_add(1) + 1 < limit) return;
  const int signal = g_kill_signal.load();
  if (signal != SIGKILL) g_kill_after.store(0);
  ::raise(signal);
}

namespace {
// A function set by the server and called from any thread (a copy of it, outside the lock).
template <class Fn>
class SharedReporter {
 public:
  void Set(Fn fn) {
    std::lock_guard<std::mutex> lock(mu_);
    fn_ = std::move(fn);
  }
  template <class... Args>
  void Call(const Args&... args) {
    Fn fn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      fn = fn_;
    }
    if (fn) fn(args...);
  }

 private:
  std::mutex mu_;
  Fn fn_;
};
SharedReporter<BookDamageReporter> g_damage_reporter;
SharedReporter<BookLogAsideReporter> g_aside_reporter;
SharedReporter<JournalAsideReporter> g_journal_aside_reporter;
}  // namespace

void SetBookDamageReporter(BookDamageReporter reporter) { g_damage_reporter.Set(std::move(reporter)); }

void ReportBookDamage(const std::string& path, const std::string& damage) {
  g_damage_reporter.Call(path, damage);
}

void SetBookLogAsideReporter(BookLogAsideReporter reporter) {
  g_aside_reporter.Set(std::move(reporter));
}

void ReportBookLogAside(const std::string& book_disk_path, const std::string& aside_disk_path) {
  g_aside_reporter.Call(book_disk_path, aside_disk_path);
}

void SetJournalAsideReporter(JournalAsideReporter reporter) {
  g_journal_aside_reporter.Set(std::move(reporter));
}

void ReportJournalAside(const std::string& journal_disk_path, const std::string& aside_disk_path) {
  g_journal_aside_reporter.Call(journal_disk_path, aside_disk_path);
}

std::string SetLogAside(const std::string& disk_path) {
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = disk_path + ".aside" + (n == 1 ? std::string() : std::to_string(n));
    if (Files().Rename(disk_path, aside, true) == 0) {
      SyncFolderOf(disk_path);
      return aside;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

void MarkUnlogged(const std::string& disk_path) {
  std::lock_guard<std::mutex> lock(g_unlogged_mutex);
  Unlogged().insert(disk_path);
}

void UnmarkUnlogged(const std::string& disk_path) {
  std::lock_guard<std::mutex> lock(g_unlogged_mutex);
  Unlogged().erase(disk_path);
}

// ---- The registry --------------------------------------------------------------------------

std::shared_ptr<BookLog> BookLog::ForFile(uint64_t device, uint64_t inode,
                                          const std::string& book_disk_path) {
  {
    std::lock_guard<std::mutex> lock(g_unlogged_mutex);
    if (Unlogged().count(book_disk_path) != 0) return nullptr;
  }
  static std::mutex registry_mutex;
  static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<BookLog>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  std::weak_ptr<BookLog>& slot = registry[{device, inode}];
  std::shared_ptr<BookLog> log = slot.lock();
  if (!log) {
    log = std::make_shared<BookLog>();
    log->device_ = device;
    log->inode_ = inode;
    log->book_path_ = book_disk_path;
    slot = log;
  }
  Lock own(log->mutex_);
  if (log->book_path_ != book_disk_path) {
    Turn turn(*log, own);
    // The name may have been taken by another thread while this one waited for its turn.
    if (log->book_path_ != book_disk_path) {
      log->renamed_to_ = book_disk_path;
      log->TakeNewNameLocked(own);
    }
  }
  return log;
}

BookLog::~BookLog() {
  if (book_fd_ >= 0) Files().Close(book_fd_);
  if (journal_fd_ >= 0) Files().Close(journal_fd_);
}

// A renamed book leaves its log and undo file under the old name: both end clean there (what
// is held written in place and synced first), and the next command starts them under the new
// one.
void BookLog::TakeNewNameLocked(Lock& lock) {
  if (renamed_to_.empty() || depth_ > 0) return;
  if (held_file_ != nullptr) SettleLocked(lock);
  if (wal_.IsOpen()) {
    WaitNoSyncLocked(lock);
    const int64_t end = Position();
    SyncData(BookFd(), "sync book");
    if (JournalFdLocked() >= 0) SyncData(journal_fd_, "sync journal");
    synced_to_ = std::max(synced_to_.load(), end);  // all of the log is in the synced book
    wal_.Remove();
    LogEndedAt(end);
  }
  undo_.Remove(UndoPathOf(book_path_));
  wal_current_ = false;
  book_path_ = std::move(renamed_to_);
  renamed_to_.clear();
}

int BookLog::BookFd() {
  if (book_fd_ < 0) {
    book_fd_ = Files().Open(book_path_, O_RDWR, 0);
    if (book_fd_ < 0) Raise("open book file");
  }
  return book_fd_;
}

int BookLog::JournalFdLocked() {
  if (journal_fd_ < 0 && !journal_path_.empty()) {
    journal_fd_ = Files().Open(journal_path_, O_RDWR, 0);
    if (journal_fd_ < 0 && errno != ENOENT) Raise("open journal");
  }
  return journal_fd_;
}

// ---- Binding ---------------------------------------------------------------------------------

std::string BookLog::Bind(BookFile& file, bool group_commit) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (group_commit) group_commit_ = true;
  if (bound_++ > 0) {
    // Another object of the book reads its file: what the first holds of durable commands
    // goes in first (what a command running now holds is its own until it ends). A book a
    // failed write left unsure has durable commands only in its log: it is not read so.
    try {
      if (broken_) throw std::runtime_error("book left unsure by a failed write");
      SettleLocked(lock, /*apart=*/true);
    } catch (...) {
      --bound_;
      throw;
    }
    return "";
  }
  try {
    const std::string damage = PutRightLocked(file);
    if (!damage.empty()) --bound_;
    return damage;
  } catch (...) {
    --bound_;
    throw;
  }
}

// The log's frames are written into the book and journal again (a crash may have lost any of
// their bytes there), then a large command that did not finish is put back. A log is written
// only into the book it was started on: one that finds another book under its name (a book
// copied or uploaded in its place) is set aside, and the book is left as it stands. A book
// that had a log or an unfinished command was not closed in order: its structure is checked
// whole.
std::string BookLog::PutRightLocked(BookFile& file) {
  bool unclean = false;
  const int book = BookFd();
  const std::string wal_path = WalPathOf(book_path_);
  if (wal_.OpenExisting(wal_path)) {
    unclean = true;
    std::string journal_path;
    int journal = -1;
    int64_t committed = -1;  // the book's length after the last command that counted
    if (wal_.ReadHeader(Files().SizeOf(book), journal_path, committed)) {
      bool holds = wal_.FitsBook() && (wal_.Applying() || IdentityHolds(book, wal_, committed));
      // A large command cut short wrote in place behind its undo file (it starts on a log
      // with no frames): put back, the book stands as the log began.
      if (wal_.FitsBook() && !holds && UndoFile::Recover(UndoPathOf(book_path_), book, true)) {
        unclean = true;
        holds = IdentityHolds(book, wal_, committed);
      }
      if (!holds) {
        bool frames = false;
        wal_.ReadFrames([&](const WalFrame&) { return !(frames = true); });
        wal_.Close();
        if (frames) {
          const std::string aside = SetLogAside(wal_path);
          ReportBookLogAside(book_path_, aside);
        } else {
          Files().Unlink(wal_path);  // it holds no command: nothing of it is wanted
        }
        committed = -1;
      } else {
        journal_path = JournalPathFromLog(book_path_, journal_path);
        bool marked = false;
        wal_.ReadFrames([&](const WalFrame& f) {
          if (!marked) {
            wal_.MarkApplying();  // from here the book's pages may stand between two frames
            marked = true;
          }
          const bool ok = f.ForEachRange([&](int64_t at, std::string_view bytes) {
            WriteAllAt(book, bytes.data(), bytes.size(), at, "put back book");
          });
          if (!ok) return false;
          if (f.journal_at >= 0 && !journal_path.empty()) {
            if (journal < 0) journal = Files().Open(journal_path, O_RDWR, 0);
            if (journal >= 0)
              WriteAllAt(journal, f.journal.data(), f.journal.size(), f.journal_at, "put back journal");
          }
          committed = f.book_length;
          return true;
        });
      }
    }
    // What a command that never counted wrote past the end early is cut away.
    if (committed >= 0 && Files().SizeOf(book) > committed && Files().Ftruncate(book, committed) != 0)
      Raise("cut book");
    if (committed >= 0) SyncData(book, "sync book");
    if (journal >= 0) {
      SyncData(journal, "sync journal");
      Files().Close(journal);
    }
    // Written in whole: a log kept for a damaged book is checked against it again next time.
    if (wal_.IsOpen() && wal_.Applying()) wal_.ClearApplying();
  }
  if (UndoFile::Recover(UndoPathOf(book_path_), book, true)) unclean = true;
  file.Size();  // the file may have changed through another descriptor
  const std::string damage = CheckBookStructure(file, unclean);
  // A damaged book keeps its log, so that every open finds the damage again.
  if (damage.empty() && wal_.IsOpen()) wal_.Remove();
  wal_current_ = false;
  restarts_at_ += wal_.End() + 1;  // nothing waits on a place before this
  synced_to_ = Position();
  sync_failed_ = false;
  check_journal_tail_ = true;
  return damage;
}

void BookLog::Unbind() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (bound_ > 0) --bound_;
  if (bound_ > 0 || depth_ > 0) return;
  // The last object lets the book go: it is whole on the disk, and the log goes. A book a
  // failed write left unsure keeps its log and undo file for its next opening.
  WaitNoSyncLocked(lock);
  const int64_t end = Position();
  try {
    if (broken_ || held_file_ != nullptr) throw std::runtime_error("book left unsure");
    if (wal_.IsOpen() || unlogged_writes_.load()) {
      SyncData(BookFd(), "sync book");
      if (JournalFdLocked() >= 0) SyncData(journal_fd_, "sync journal");
      unlogged_writes_ = false;
    }
    synced_to_ = std::max(synced_to_.load(), end);  // all of the log is in the synced book
    wal_.Remove();
    undo_.Remove(UndoPathOf(book_path_));
  } catch (...) {
    // What is in the log is put back at the next open; until then a command whose frame was
    // not synced is not known to be on the disk. (No sync started since the wait above: the
    // lock is held throughout.)
    wal_.Close();
    if (synced_to_ < end) sync_failed_ = true;
  }
  LogEndedAt(end);
  broken_ = false;  // the next opening puts the book right from its files
  held_file_ = nullptr;
  ClearSealedLocked();
  group_commit_ = false;
  wal_current_ = false;
  if (book_fd_ >= 0) Files().Close(book_fd_);
  book_fd_ = -1;
  if (journal_fd_ >= 0) Files().Close(journal_fd_);
  journal_fd_ = -1;
  journal_path_.clear();
}

void BookLog::SetJournal(int journal_fd, const std::string& journal_disk_path) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (journal_disk_path != journal_path_) {
    // The frames so far name the journal they were written for: it is written and synced first.
    if (wal_current_ || held_file_ != nullptr) CheckpointLocked(lock);
    wal_current_ = false;
    if (journal_fd_ >= 0) Files().Close(journal_fd_);
    journal_fd_ = -1;
    journal_path_ = journal_disk_path;
  }
  if (check_journal_tail_ && journal_fd >= 0 && depth_ == 0) {
    check_journal_tail_ = false;
    const int64_t size = Files().SizeOf(journal_fd);
    const int64_t whole = WholeJournalLength(journal_fd);
    if (whole < size) {
      if (Files().Ftruncate(journal_fd, whole) != 0) Raise("cut journal");
      SyncData(journal_fd, "sync journal");
    }
  }
}

// ---- Syncs and checkpoints -------------------------------------------------------------------

// The log ended at place `end` (removed, or closed for the next opening to put back). The
// places of later logs go on past it: a command sealed in this one may still be waiting on its
// place, and must never wait on one that no later log reaches.
void BookLog::LogEndedAt(int64_t end) { restarts_at_ = end + 1 - wal_.End(); }

// Waits until no thread is syncing the log (its descriptor and header may then change).
void BookLog::WaitNoSyncLocked(Lock& lock) {
  if (syncing_) NoteLogWait();
  synced_.wait(lock, [&] { return !syncing_; });
}

void BookLog::WaitDurable(int64_t at) {
  // Already on the disk: no wait for the lock, which a checkpoint holds while it syncs the book.
  if (SyncWrites() && synced_to_.load() >= at) return;
  Lock lock(mutex_);
  WaitDurableLocked(lock, at);
}

// The log on the disk up to `at`: one thread syncs all that was written by then, while the
// others wait for it (and the next command of the book runs meanwhile).
void BookLog::WaitDurableLocked(Lock& lock, int64_t at) {
  if (!SyncWrites()) {
    // Frames held back while syncs were on reach the file before anything that counts on them
    // (after a sync still running: its write may take the blocks they go to).
    WaitNoSyncLocked(lock);
    wal_.WritePending();
    return;
  }
  while (synced_to_ < at) {
    if (sync_failed_) throw std::runtime_error("the book's log could not be synced");
    // Places only grow, so this never holds; were it to, no sync would ever reach `at`.
    if (at > Position()) throw std::logic_error("a wait on a place the log has not reached");
    if (syncing_) {
      NoteLogWait();
      synced_.wait(lock);
      continue;
    }
    syncing_ = true;
    const int64_t target = Position();
    bool ok = true;
    WalFile::SyncJob job;
    try {
      job = wal_.TakeSync();  // all appended so far; the frames appended meanwhile wait
    } catch (...) {
      ok = false;
    }
    lock.unlock();
    try {
      if (ok) {
        job.Run();
        CountFileWrite();
      }
    } catch (...) {
      ok = false;
    }
    lock.lock();
    syncing_ = false;
    if (ok) {
      synced_to_ = std::max(synced_to_.load(), target);
    } else {
      // What was written after the last sync may or may not be on the disk: the book is
      // refused in this process, and its next opening puts it right from the log.
      sync_failed_ = true;
      broken_ = true;
    }
    synced_.notify_all();
  }
}

// The journal text of durable commands goes to the journal's end.
void BookLog::WriteSealedJournalLocked() {
  if (journal_sealed_.empty()) return;
  const int journal = JournalFdLocked();
  if (journal < 0) throw std::runtime_error("journal of held text is gone");
  const int64_t size = Files().SizeOf(journal);
  if (size < 0) Raise("journal");
  WriteAllAt(journal, journal_sealed_.data(), journal_sealed_.size(), size, "write journal");
  CountFileWrite();
}

// The book file's held writes and the journal text of durable commands go in place.
void BookLog::WriteHeldLocked(BookFile& file) {
  file.WriteHeld();
  WriteSealedJournalLocked();
  ClearSealedLocked();
}

void BookLog::ClearSealedLocked() {
  sealed_ends_.clear();
  KeepRoom(sealed_);
  KeepRoom(journal_sealed_);
}

void BookLog::Settle() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  // What was durable is only in the log: the files cannot be made to hold it in this process.
  if (broken_) throw std::runtime_error("book left unsure by a failed write");
  try {
    SettleLocked(lock);
  } catch (...) {
    // What was durable is in the log: the book is refused until its next opening puts it in.
    if (held_file_ != nullptr) AbandonHeldLocked();
    throw;
  }
}

void BookLog::SettleIfDurable() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ != 0 || held_file_ == nullptr || broken_) return;
  if (SyncWrites() && (syncing_ || synced_to_ < Position())) return;
  try {
    SettleLocked(lock);
  } catch (...) {
    if (held_file_ != nullptr) AbandonHeldLocked();
  }
}

bool BookLog::HasHeld() {
  Lock lock(mutex_);
  return held_file_ != nullptr && !broken_;
}

int64_t BookLog::UnsyncedPlace() {
  if (!SyncWrites()) return -1;
  Lock lock(mutex_);
  const int64_t at = Position();
  return synced_to_ < at ? at : -1;
}

namespace {
thread_local std::vector<std::pair<std::shared_ptr<BookLog>, int64_t>> t_owed;
}  // namespace

void OweDurable(const std::shared_ptr<BookLog>& log) {
  if (!log) return;
  const int64_t at = log->UnsyncedPlace();
  if (at < 0) return;
  for (auto& [owed, place] : t_owed) {
    if (owed == log) {
      place = std::max(place, at);
      return;
    }
  }
  t_owed.emplace_back(log, at);
}

void WaitOwedDurable() {
  std::vector<std::pair<std::shared_ptr<BookLog>, int64_t>> owed;
  owed.swap(t_owed);
  for (const auto& [log, at] : owed) log->WaitDurable(at);
}

void ForgetOwedDurable() { t_owed.clear(); }

BookLog::Holding BookLog::HoldingNow() {
  Lock lock(mutex_);
  if (held_file_ == nullptr || broken_) return Holding::kNothing;
  return checkpoint_due_.load() ? Holding::kCheckpointDue : Holding::kWrites;
}

void BookLog::CheckpointIfDue() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ != 0 || !checkpoint_due_.load() || broken_) return;
  try {
    CheckpointLocked(lock);
  } catch (...) {
    // What was durable is in the log: the book is refused until its next opening puts it in.
    if (held_file_ != nullptr) AbandonHeldLocked();
  }
}

// What durable commands left held is written in place, once they are on the disk, and the
// book file holds nothing of them any more. While a command runs, their frames are written in
// place instead and its batch goes on, holding its own writes over them. `apart`: for another
// object of the book, on another thread than the one holding the book (which may be reading
// through its file now): the frames are written in place, and the holding object's batch,
// never touched from here, goes on holding the same bytes until its holder settles it.
void BookLog::SettleLocked(Lock& lock, bool apart) {
  if (held_file_ == nullptr) return;
  if (broken_) throw std::runtime_error("book left unsure by a failed write");
  WaitDurableLocked(lock, Position());
  // The wait let the lock go; a sync that failed meanwhile leaves the book unsure.
  if (held_file_ == nullptr) return;
  if (broken_) throw std::runtime_error("book left unsure by a failed write");
  if (depth_ > 0 || apart) {
    WriteSealedInPlaceLocked();
    if (depth_ > 0) held_file_ = nullptr;  // the command's batch: it ends with the command
    return;
  }
  BookFile* file = held_file_;
  WriteHeldLocked(*file);
  held_file_ = nullptr;
  file->EndBatch();
}

// The frames of what durable commands left held are written into the book in place and their
// journal text into the journal; the book file's batch is not touched. After their sync.
void BookLog::WriteSealedInPlaceLocked() {
  const int book = BookFd();
  ForEachSealed([&](std::string_view payload) {
    WalFrame f;
    if (!WalFrame::Parse(payload, f)) throw std::runtime_error("sealed frame unreadable");
    f.ForEachRange([&](int64_t at, std::string_view bytes) {
      WriteAllAt(book, bytes.data(), bytes.size(), at, "write book");
    });
    CountFileWrite();
  });
  WriteSealedJournalLocked();
  ClearSealedLocked();
}

void BookLog::Checkpoint() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ == 0) CheckpointLocked(lock);
}

// What is held is written in place, the book and journal reach the disk as they are, and the
// log starts afresh on them.
void BookLog::CheckpointLocked(Lock& lock) {
  SettleLocked(lock);
  WaitNoSyncLocked(lock);
  const int book = BookFd();
  SyncData(book, "sync book");
  int64_t journal_length = -1;
  if (JournalFdLocked() >= 0) {
    SyncData(journal_fd_, "sync journal");
    journal_length = Files().SizeOf(journal_fd_);
  }
  // A journal made since its folder was last synced gets its name on the disk here (the log's
  // own name is synced when Reset makes it).
  if (!journal_path_.empty() && !wal_.IsOpen()) SyncFolderOf(journal_path_);
  restarts_at_ += wal_.End();
  const int64_t book_length = Files().SizeOf(book);
  if (book_length < 0) Raise("book");
  wal_.Reset(WalPathOf(book_path_), book_length, journal_length,
             JournalNameInLog(book_path_, journal_path_), IdentityPagesOf(book, book_length));
  CountFileWrite();
  synced_to_ = Position();
  wal_current_ = true;
  unlogged_writes_ = false;
  checkpoint_due_ = false;
}

// ---- Commands --------------------------------------------------------------------------------

void BookLog::Begin(TBaseDB& db) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  BookFile& file = db.File();
  if (depth_ > 0) {
    if (owner_ != &file) throw std::logic_error("one book written by two objects in one command");
    ++depth_;
    return;
  }
  if (broken_) throw std::runtime_error("book left unsure by a failed write: open it again");
  thrown_away_ = false;  // told of an earlier command only
  TakeNewNameLocked(lock);
  // Another object of the book: what the held one holds is written in place first.
  if (held_file_ != nullptr && held_file_ != &file) SettleLocked(lock);
  // Changes written straight through since the last checkpoint are made durable first: the
  // log's frames count on the bytes under them.
  if (unlogged_writes_.load()) CheckpointLocked(lock);
  owner_ = &file;
  if (held_file_ == nullptr) file.BeginBatch();
  file.StartCommand();
  book_start_ = file.Size();
  command_journal_fd_ = db.journal_fd;
  journal_start_ = -1;
  if (db.journal_fd >= 0) {
    journal_start_ = Files().SizeOf(db.journal_fd);
    if (journal_start_ < 0) Raise("journal");
    journal_start_ += static_cast<int64_t>(journal_sealed_.size());
  }
  journal_held_.clear();
  in_place_ = false;
  depth_ = 1;
}

// The command's state ends; the batch goes on when it holds what durable commands left.
void BookLog::EndCommandLocked(BookFile& file) {
  owner_ = nullptr;
  depth_ = 0;
  throw_away_ = false;
  journal_held_.clear();
  command_journal_fd_ = -1;
  in_place_ = false;
  if (held_file_ != &file) file.EndBatch();
}

// What is held is thrown away without being written: what was durable is in the log, and the
// book's next opening writes it in place.
void BookLog::AbandonHeldLocked() {
  BookFile* file = held_file_ != nullptr ? held_file_ : owner_.load();
  held_file_ = nullptr;
  ClearSealedLocked();
  owner_ = nullptr;
  depth_ = 0;
  throw_away_ = false;
  journal_held_.clear();
  command_journal_fd_ = -1;
  in_place_ = false;
  broken_ = true;
  if (file != nullptr) file->AbandonBatch();
}

int64_t BookLog::Seal(TBaseDB& db) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ == 0) return -1;
  if (depth_ > 1) {
    --depth_;
    return -1;
  }
  return SealLocked(lock, *owner_);
}

void BookLog::FileClosing(BookFile& file) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (owner_ != &file && held_file_ != &file) return;
  try {
    int64_t at = -1;
    if (depth_ > 0 && owner_ == &file) at = SealLocked(lock, file);
    WaitDurableLocked(lock, at);
    if (held_file_ == &file) SettleLocked(lock);
  } catch (...) {
    closing_failed_ = true;
    AbandonHeldLocked();
    throw;
  }
}

// The command's frame goes to the log (not yet synced) and what it holds stays held, read by
// the next commands, until a checkpoint writes it in place; without group commit the command
// waits for the sync and its writes go in place now. The log's offset to wait for, -1 when
// the command changed nothing.
int64_t BookLog::SealLocked(Lock& lock, BookFile& file) {
  if (throw_away_) {  // an inner scope threw the command away
    RollbackLocked(file);
    thrown_away_ = true;
    return -1;
  }
  int64_t at = -1;
  try {
    if (in_place_) {
      CommitInPlaceLocked(lock, file);
    } else {
      const auto ranges = file.HeldRanges();
      const bool journal_written = !journal_held_.empty();
      if (!ranges.empty() || journal_written) {
        if (!wal_current_) CheckpointLocked(lock);
        // A tail written out early is on the disk before the frame that names it.
        if (file.SpilledTail()) SyncData(BookFd(), "sync book");
        size_t range_bytes = 0;
        for (const auto& r : ranges) range_bytes += static_cast<size_t>(r.second);
        // The payload is built where it is kept, after the frames held before it.
        if (sealed_ends_.empty()) TakeRoom(sealed_);
        WalPayload payload(sealed_);
        try {
          payload.Start(file.Size(), journal_written ? journal_start_ : -1, journal_held_,
                        static_cast<uint32_t>(ranges.size()), range_bytes);
          for (const auto& [from, n] : ranges)
            file.CopyHeld(from, static_cast<size_t>(n), payload.AddRange(from, static_cast<uint32_t>(n)));
          // With group commit a durable command's frame waits in memory for the sync that its
          // reply waits for, which writes it with the others since. (A failed write of the log
          // then leaves the book unsure, as a failed sync does: later commands read it.) A
          // frame written at once waits for a sync still running: the sync's write of whole
          // blocks may take the place where the frame goes.
          const bool defer = SyncWrites() && group_commit_ &&
                             payload.bytes().size() <= WalFile::kDeferAtMost;
          if (!defer) WaitNoSyncLocked(lock);
          wal_.Append(payload.bytes(), defer);
        } catch (...) {
          payload.Drop();
          throw;
        }
        CountFileWrite();
        at = Position();
        sealed_ends_.push_back(sealed_.size());
        if (journal_written && journal_sealed_.empty()) TakeRoom(journal_sealed_);
        journal_sealed_ += journal_held_;
        held_file_ = &file;
      }
    }
  } catch (...) {
    // Not sealed: the command is thrown away, in memory and in place.
    RollbackLocked(file);
    throw;
  }
  EndCommandLocked(file);
  // Without group commit, or with far too much held, the held writes go in place now; with
  // group commit a checkpoint due is left to whoever next holds the book idle.
  if (held_file_ != nullptr) {
    const bool full = wal_.End() > kCheckpointAt || file.HeldBytes() > kHeldAtMost;
    // A checkpoint left undone while much more piled up (the book never idle) is done here.
    const bool overdue = checkpoint_due_.load() &&
                         (wal_.End() > kCheckpointAt * kLeftAtMost ||
                          file.HeldBytes() > kHeldAtMost * kLeftAtMost);
    if (group_commit_ && !overdue) {
      if (full) checkpoint_due_ = true;
    } else {
      try {
        if (full) {
          CheckpointLocked(lock);
        } else {
          SettleLocked(lock);
        }
      } catch (...) {
        // The command's frame was written; whether it reached the disk is its wait's to tell.
        if (!broken_) throw;
      }
    }
  }
  return at;
}

void BookLog::Rollback(TBaseDB& db) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ == 0) return;
  if (depth_ > 1) {
    --depth_;
    return;
  }
  RollbackLocked(*owner_);
}

bool BookLog::ThrowAway(TBaseDB& db) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ == 0) return false;
  if (depth_ > 1) {
    --depth_;
    throw_away_ = true;
    return false;
  }
  RollbackLocked(*owner_);
  return true;
}

// Never raises: the command's state ends here whatever fails. What durable commands left held
// is held again from their frames. A book whose bytes could not be put back is refused in this
// process until it is opened again (its undo file or log puts it right then).
void BookLog::RollbackLocked(BookFile& file) {
  try {
    if (in_place_) {
      // The original bytes come back from the undo file, and the book and journal lengths.
      UndoFile::Recover(UndoPathOf(book_path_), BookFd(), bound_ <= 1);
      undo_.Clear();
    } else if (file.SpilledTail() && bound_ <= 1) {
      // Bytes written out early past the end: nothing links to them, but the book is cut back,
      // for good: later commands' frames take that place, and no crash brings them back.
      if (Files().Ftruncate(BookFd(), book_start_) != 0) Raise("cut book");
      SyncData(BookFd(), "sync book");
    }
  } catch (...) {
    if (in_place_) broken_ = true;
  }
  file.DiscardHeld();
  if (held_file_ == &file) {
    int64_t length = 0;
    ForEachSealed([&](std::string_view payload) {
      WalFrame f;
      if (!WalFrame::Parse(payload, f)) return;
      f.ForEachRange([&](int64_t at, std::string_view bytes) { file.Rehold(at, bytes); });
      length = f.book_length;
    });
    file.HoldLength(length);
  }
  EndCommandLocked(file);
}

void BookLog::BeforeTailSpill() {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (!wal_current_ && held_file_ == nullptr) CheckpointLocked(lock);
}

void BookLog::SpillInPlace(BookFile& file) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  SpillInPlaceLocked(lock, file);
}

// The command's held pages go to the book in place from now on, each after its original
// bytes are in the undo file on the disk. The first time, what durable commands left held is
// written in place from their frames and the book is checkpointed, so that the undo file
// puts back a state that is on the disk.
void BookLog::SpillInPlaceLocked(Lock& lock, BookFile& file) {
  if (!in_place_) {
    // The command's batch goes on, its held pages over the new bytes.
    if (held_file_ != nullptr) SettleLocked(lock);
    CheckpointLocked(lock);
    undo_.Start(UndoPathOf(book_path_), book_start_, journal_start_, journal_path_);
    in_place_ = true;
  }
  const int book = BookFd();
  std::string original;
  for (const auto& [page, n] : file.HeldPages()) {
    if (page >= book_start_) continue;  // the command's own bytes: cut away when put back
    const int64_t len = std::min<int64_t>(n, book_start_ - page);
    original.resize(static_cast<size_t>(len));
    if (!ReadAllAt(book, original.data(), original.size(), page, "read book"))
      throw std::runtime_error("book file shorter than held");
    undo_.Save(page, original);
  }
  undo_.Sync();
  CountFileWrite();
  file.WriteHeld();
}

// A large command ends: its last pages go out behind the undo file, the book and journal
// reach the disk and the log starts afresh on them, and only then is the undo file emptied.
void BookLog::CommitInPlaceLocked(Lock& lock, BookFile& file) {
  SpillInPlaceLocked(lock, file);
  if (command_journal_fd_ >= 0 && !journal_held_.empty())
    AppendToJournal(command_journal_fd_, journal_held_, journal_start_);
  CheckpointLocked(lock);
  undo_.Clear();
  CountFileWrite();
}

// ---- The journal within a command ------------------------------------------------------------

int64_t BookLog::JournalLength(int journal_fd) {
  Lock lock(mutex_);
  if (depth_ > 0 && journal_fd == command_journal_fd_)
    return journal_start_ + static_cast<int64_t>(journal_held_.size());
  const int64_t size = Files().SizeOf(journal_fd);
  if (size < 0) Raise("journal");
  return size + static_cast<int64_t>(journal_sealed_.size());
}

void BookLog::AppendJournal(int journal_fd, std::string_view text) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ > 0 && journal_fd == command_journal_fd_) {
    journal_held_.append(text);
    return;
  }
  SettleLocked(lock);
  const int64_t size = Files().SizeOf(journal_fd);
  if (size < 0) Raise("journal");
  AppendToJournal(journal_fd, text, size);
  unlogged_writes_ = true;
}

void BookLog::CutJournal(int journal_fd, int64_t length) {
  Lock lock(mutex_);
  Turn turn(*this, lock);
  if (depth_ > 0 && journal_fd == command_journal_fd_ && length >= journal_start_) {
    journal_held_.resize(std::min(journal_held_.size(), static_cast<size_t>(length - journal_start_)));
    return;
  }
  SettleLocked(lock);
  if (Files().Ftruncate(journal_fd, length) != 0) Raise("journal cut");
  CountFileWrite();
  unlogged_writes_ = true;
}

// ---- Writes ----------------------------------------------------------------------------------

void BookLog::NoteWrite(BookFile& file) {
  writes_.fetch_add(1, std::memory_order_relaxed);
  if (depth_.load(std::memory_order_relaxed) == 0) {
    // Straight through, after what durable commands left held is in place. A straight write
    // may change the pages the log knows its book by: when the log holds commands, they go
    // into the book and the log starts afresh first, so that none is ever set aside as
    // another book's.
    Lock lock(mutex_);
    Turn turn(*this, lock);
    if (depth_ == 0) {
      if (wal_.HasFrames()) {
        CheckpointLocked(lock);
      } else if (held_file_ != nullptr) {
        SettleLocked(lock);
      }
      unlogged_writes_.store(true, std::memory_order_relaxed);
      return;
    }
  }
  if (owner_.load(std::memory_order_relaxed) != &file)
    throw std::logic_error("one book written by two objects in one command");
}

// ---- Scopes ----------------------------------------------------------------------------------

CommandScope::CommandScope(TBaseDB& db) : exceptions_(std::uncaught_exceptions()) {
  if (!db.IsOpen() || !db.Log()) return;
  db_ = &db;
  log_ = db.Log();
  log_->Begin(db);
  writes_at_begin_ = log_->Writes();
}

CommandScope::Ticket CommandScope::Seal() {
  if (!log_) return {};
  std::shared_ptr<BookLog> log = std::move(log_);
  int64_t at = -1;
  try {
    at = log->Seal(*db_);
    if (log->TakeClosingFailure())
      throw std::runtime_error("a command's writes could not be made durable when its book closed");
  } catch (...) {
    db_->DropIndexes();  // the book's bytes are as before the command
    throw;
  }
  if (log->TakeThrownAway()) {  // an inner scope threw the command away
    db_->DropIndexes();
    return {};
  }
  // A command that closed its book and opened it again wrote the rest straight through: that
  // too is on the disk before the command counts as done.
  const std::shared_ptr<BookLog>& now = db_->Log();
  if (now && !now->Active() && now->HasUnloggedWrites()) now->Checkpoint();
  return Ticket(std::move(log), at);
}

CommandScope::~CommandScope() {
  if (!log_) return;
  const bool failed = std::uncaught_exceptions() > exceptions_;
  try {
    if (failed) {
      log_->Rollback(*db_);
      db_->DropIndexes();
    } else {
      Commit();
    }
  } catch (...) {
    db_->DropIndexes();
  }
}

void CommandScope::Rollback() {
  if (!log_) return;
  std::shared_ptr<BookLog> log = std::move(log_);
  if (log->ThrowAway(*db_)) db_->DropIndexes();  // the book's bytes are as before the command
}

bool CommandScope::BookChanged() { return log_ && log_->Writes() != writes_at_begin_; }

}  // namespace qirn
