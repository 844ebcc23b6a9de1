// The commit path of one book file, shared by every object of this process that has the file
// open: a command's scope holds its writes to the book and journal in memory; at its end they
// go to the write-ahead log as one frame, and one sync makes the command durable. The book and
// journal are written in place only after that. For the books of the server's pools the
// writes of durable commands stay held in memory, where the next commands read them, and are
// written in place at the next checkpoint: a command's reply waits for its sync after the book
// is let go, so that the next command runs meanwhile and one sync makes several durable (group
// commit). A command too large to hold writes in place behind an undo file instead. A
// checkpoint writes what is held, syncs the book and journal and starts the log afresh. The
// first object to open the book puts it right: the log's frames written again, an unfinished
// large command put back, a torn journal tail cut, and the book's structure checked. The book
// and journal formats are never touched by any of this.
#pragma once
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"

namespace qirn {

class BookFile;
class TBaseDB;

// Whether a command's reply waits for the sync that makes it survive a power cut (on unless
// the settings say sync_writes=0). Off, a cut can lose the last commands and damage a book;
// opening it then finds the damage and refuses it.
void SetSyncWrites(bool on);
bool SyncWrites();

// Fault injection for crash tests: after the n-th write of the table store from now on (n >
// 0; book, journal, log and undo files, renames), the process kills itself with SIGKILL.
// 0 turns it off. With another signal (SIGSTOP: the process halts there until continued)
// the count ends once it is raised.
void KillAfterFileWrites(long n, int signal = SIGKILL);
void CountFileWrite();
// For tests: called, with the log's lock held, each time a thread doing a book log's work
// starts to wait for another (for its turn at that work, or for a sync running to end).
// nullptr (as the process starts): nobody.
void SetLogWaitHook(void (*hook)());
void NoteLogWait();

// Who is told of a book refused at its opening as damaged: (the book's path as the system
// names it, the damage). One for the process (the server's status log); empty: nobody.
using BookDamageReporter = std::function<void(const std::string& path, const std::string& damage)>;
void SetBookDamageReporter(BookDamageReporter reporter);
void ReportBookDamage(const std::string& path, const std::string& damage);

// Who is told of a log set aside because it was not started on the book now under its name:
// (the book's path on disk, the name the log was kept under on disk, "" when it could not be
// moved). One for the process (the server's status log); empty: nobody.
using BookLogAsideReporter =
    std::function<void(const std::string& book_disk_path, const std::string& aside_disk_path)>;
void SetBookLogAsideReporter(BookLogAsideReporter reporter);
void ReportBookLogAside(const std::string& book_disk_path, const std::string& aside_disk_path);

// Who is told of a journal set aside because no book under its name was started with it (a
// journal a cut or a kill left alone, met at start-up or by a new book of its name): (the
// journal's path on disk, the name it was kept under on disk, "" when it could not be moved).
// One for the process (the server's status log); empty: nobody.
using JournalAsideReporter =
    std::function<void(const std::string& journal_disk_path, const std::string& aside_disk_path)>;
void SetJournalAsideReporter(JournalAsideReporter reporter);
void ReportJournalAside(const std::string& journal_disk_path, const std::string& aside_disk_path);

// Keeps a log (or undo file) that belongs to no book under its name as a file of its own
// ("<name>.aside", "<name>.aside2", ...) that no opening takes up; the name it took on disk,
// "" when it could not be moved.
std::string SetLogAside(const std::string& disk_path);

// A file being made under a temporary name (a rebuild, a next-year book, a copy) is written
// straight through and synced whole before it takes its name: it keeps no log.
void MarkUnlogged(const std::string& disk_path);
void UnmarkUnlogged(const std::string& disk_path);

class BookLog {
 public:
  // The log of the file (device, inode) at book_disk_path; made on first call. A renamed
  // file takes its log's name along when no command runs.
  static std::shared_ptr<BookLog> ForFile(uint64_t device, uint64_t inode,
                                          const std::string& book_disk_path);
  ~BookLog();

  // Binds an object that has the book open. The first binder puts the book right (see the
  // top of this file) and checks it: the text of the damage found, "" when whole. With
  // `group_commit` (the server's pools: one object a book, taken by one thread at a time)
  // the writes of durable commands stay held in that object between commands.
  std::string Bind(BookFile& file, bool group_commit);
  // The object lets the book go; the last one to go checkpoints and removes the log.
  void Unbind();

  // The journal the book writes to (its descriptor stays the caller's; -1: none). The first
  // journal bound after the book was put right has a torn last record cut first.
  void SetJournal(int journal_fd, const std::string& journal_disk_path);

  // ---- Commands ----
  // Scopes; nested ones count once. The outermost Begin makes `db`'s book file hold its
  // writes. The outermost Seal ends the command: its frame goes to the log, and the log's
  // offset it is durable at comes back (-1: nothing to make durable), for WaitDurable; a
  // failure raises and the command is thrown away. Rollback throws the command away.
  void Begin(TBaseDB& db);
  int64_t Seal(TBaseDB& db);
  // Waits until the log is synced to `at` (syncing it, with whoever else waits); raises when
  // the sync fails (the book is then refused in this process until it is opened again).
  void WaitDurable(int64_t at);
  void Rollback(TBaseDB& db);
  // Throws the running command away, as a command that answers failure must: at once from its
  // outermost scope; from a scope inside another, when the outermost one ends (its Seal then
  // keeps nothing of the command). True when thrown away now.
  bool ThrowAway(TBaseDB& db);
  // Whether the last command's Seal threw it away rather than kept it (and forgets it).
  bool TakeThrownAway() { return thrown_away_.exchange(false); }
  bool Active() const { return depth_.load(std::memory_order_relaxed) > 0; }
  // The book file is closed: a command still holding writes (one that closes or binds its
  // book anew) is committed and waited for, and what is held is written in place. When that
  // fails it raises, and what was not durable is thrown away (the command's scope then fails
  // when committed).
  void FileClosing(BookFile& file);
  // What is held of durable commands is written to the book and journal files (after waiting
  // for their sync): for code that reads those files themselves (copies, journal viewers).
  // Also within a command (its own writes stay held). Raises when the files cannot be made to
  // hold every durable command (a failed write left the book unsure): never returns with
  // less in them.
  void Settle();
  // Settle, when no command runs and all that is held is already durable; a failure leaves the
  // book refused until it is opened again. Never raises.
  void SettleIfDurable();
  // True while durable (or sealed) commands' writes are held and not yet in the files.
  bool HasHeld();
  // The place in the log up to which it holds frames not yet synced (what a reader of the book
  // could have seen); -1 when all of it is on the disk, or syncs are off.
  int64_t UnsyncedPlace();
  // What the book holds of sealed commands: nothing, writes to settle, or so much (of the log
  // or in memory) that a checkpoint is due. With group commit the commands themselves leave
  // the checkpoint to whoever holds the book next with no command running (never a reply's
  // path), unless far more piles up.
  enum class Holding { kNothing, kWrites, kCheckpointDue };
  Holding HoldingNow();
  // The checkpoint, when one is due and no command runs; a failure leaves the book refused
  // until it is opened again. Never raises. Called by the thread that holds the book.
  void CheckpointIfDue();
  // Writes to the book so far (a scope compares it to see whether the book changed).
  uint64_t Writes() const { return writes_.load(std::memory_order_relaxed); }

  // The journal as the running command sees it: its length, text appended (held until the
  // command's commit), and a cut back to a length (a record of a command that changed
  // nothing). Outside a command the text is written at once.
  int64_t JournalLength(int journal_fd);
  void AppendJournal(int journal_fd, std::string_view text);
  void CutJournal(int journal_fd, int64_t length);

  // ---- Called by the book file ----
  // Every write; one outside a command is written straight through (after what is held), and
  // the log syncs the book before it next counts on it.
  void NoteWrite(BookFile& file);
  // A command holds more than memory should: its held bytes go to the book in place, behind
  // the undo file, from now on to its end.
  void SpillInPlace(BookFile& file);
  // A command writes part of its tail out early: the log first records the book's length on
  // the disk, so that a crash cuts those bytes away again.
  void BeforeTailSpill();

  // Starts the log afresh now (what is held written, the book and journal synced first).
  void Checkpoint();
  // Whether the book or journal was written straight through since the last checkpoint.
  bool HasUnloggedWrites() const { return unlogged_writes_.load(); }
  // Whether a command's writes were thrown away when its book closed under it (and forgets it).
  bool TakeClosingFailure() { return closing_failed_.exchange(false); }

 private:
  using Lock = std::unique_lock<std::mutex>;
  // One thread at a time does the log's work, all but the waits for a sync (WaitDurable): the
  // waits inside that work let the lock go, and nothing it checked before a wait changes
  // meanwhile but what a sync changes (how far the log is synced, and a failed sync).
  class Turn {
   public:
    Turn(BookLog& log, Lock& lock) : log_(log) {
      if (log_.turn_taken_) NoteLogWait();
      log_.turn_free_.wait(lock, [&] { return !log_.turn_taken_; });
      log_.turn_taken_ = true;
    }
    ~Turn() {
      log_.turn_taken_ = false;
      log_.turn_free_.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    BookLog& log_;
  };
  void CheckpointLocked(Lock& lock);
  void WriteSealedInPlaceLocked();
  void WriteSealedJournalLocked();
  void SettleLocked(Lock& lock, bool apart = false);
  void WaitDurableLocked(Lock& lock, int64_t at);
  void WaitNoSyncLocked(Lock& lock);
  void LogEndedAt(int64_t end);
  void WriteHeldLocked(BookFile& file);
  int64_t SealLocked(Lock& lock, BookFile& file);
  void RollbackLocked(BookFile& file);
  void SpillInPlaceLocked(Lock& lock, BookFile& file);
  void CommitInPlaceLocked(Lock& lock, BookFile& file);
  void EndCommandLocked(BookFile& file);
  void AbandonHeldLocked();
  std::string PutRightLocked(BookFile& file);
  void TakeNewNameLocked(Lock& lock);
  int BookFd();
  int JournalFdLocked();

  std::mutex mutex_;
  std::condition_variable synced_;  // the log was synced further, or a sync ended
  bool turn_taken_ = false;
  std::condition_variable turn_free_;
  uint64_t device_ = 0, inode_ = 0;
  std::string book_path_;
  std::string renamed_to_;  // the book's new path, taken when no command runs
  int bound_ = 0;
  bool group_commit_ = false;
  int book_fd_ = -1;  // the log's own descriptor of the book (syncs, putting right)
  // The journal: the caller's descriptor, and the path, for putting right and for syncs.
  int journal_fd_ = -1;
  std::string journal_path_;
  bool check_journal_tail_ = false;
  WalFile wal_;
  bool wal_current_ = false;  // the log's header names the book and journal as they are now
  std::atomic<bool> unlogged_writes_{false};  // written straight through since the checkpoint
  std::atomic<uint64_t> writes_{0};
  UndoFile undo_;

  // What durable (or sealed) commands left held: the book file holding it, the frames' payloads
  // (to hold it again when a later command is thrown away), the journal text not yet written.
  // The payloads lie one after another in sealed_, each ending where sealed_ends_ says; the
  // rooms of both texts are kept for the next commands once what they hold is in place.
  BookFile* held_file_ = nullptr;
  std::string sealed_;
  std::vector<size_t> sealed_ends_;
  std::string journal_sealed_;
  template <class Visit>
  void ForEachSealed(Visit visit) const {
    size_t from = 0;
    for (size_t end : sealed_ends_) {
      visit(std::string_view(sealed_).substr(from, end - from));
      from = end;
    }
  }
  void ClearSealedLocked();
  // Places in the log count on across its restarts (a checkpoint adds the length it had) and
  // across its ends (LogEndedAt): they only ever grow.
  int64_t Position() const { return restarts_at_ + wal_.End(); }
  int64_t restarts_at_ = 0;
  std::atomic<int64_t> synced_to_{0};  // the log is on the disk up to here (a Position; written
                                       // under the lock, only ever growing)
  bool syncing_ = false;    // a thread is syncing it now
  bool sync_failed_ = false;
  std::atomic<bool> checkpoint_due_{false};  // a sealed command left the log or memory full

  // The running command.
  std::atomic<int> depth_{0};
  std::atomic<BookFile*> owner_{nullptr};  // the book file holding the command's writes
  int64_t book_start_ = 0;     // the book's length when the command began
  int64_t journal_start_ = 0;  // the journal's length when the command began (-1: none)
  int command_journal_fd_ = -1;
  std::string journal_held_;   // journal text the command appended
  bool in_place_ = false;      // the command writes in place behind the undo file
  bool throw_away_ = false;    // an inner scope threw the command away: its end keeps nothing
  std::atomic<bool> thrown_away_{false};  // the last Seal threw its command away
  std::atomic<bool> closing_failed_{false};  // FileClosing could not commit what it held
  bool broken_ = false;  // a failed write left the book unsure in this process
};

// What a reply has read. A thread that lets a book go while its log holds frames not yet synced
// owes its reply the wait for them: a reply goes out only once everything it could have read
// will survive a power cut (a read never hands on a voucher number that a cut takes back). The
// wait is the sync the writers share, so it costs nothing when none is running. The request
// handler waits for what its thread owes before it answers (WaitOwedDurable raises when a sync
// fails: the reply is then not given), and forgets it when the request failed anyway.
void OweDurable(const std::shared_ptr<BookLog>& log);
void WaitOwedDurable();
void ForgetOwedDurable();

// A command's scope on a book: the changes made while the outermost scope of the file lives
// are kept together or thrown away together. Commit ends it kept and waits until it is durable
// (raising when it cannot be made so); Seal ends it kept and leaves the wait to the ticket it
// gives, for after the book is let go; Rollback ends it thrown away. A scope left without any
// of them is thrown away when an exception leaves it and kept (and waited for) otherwise.
class CommandScope {
 public:
  // Waits for a sealed command to be durable.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(std::shared_ptr<BookLog> log, int64_t at) : log_(std::move(log)), at_(at) {}
    void Wait() {
      if (log_ && at_ >= 0) log_->WaitDurable(at_);
      log_.reset();
    }

   private:
    std::shared_ptr<BookLog> log_;
    int64_t at_ = -1;
  };

  explicit CommandScope(TBaseDB& db);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
  void Commit() { Seal().Wait(); }
  Ticket Seal();
  // Ends the scope thrown away: the command leaves nothing in the book or its journal (for a
  // command that answers failure after it changed something). Inside another scope, the whole
  // command is thrown away when the outermost scope ends.
  void Rollback();
  // True when the book was written since this scope began.
  bool BookChanged();

 private:
  TBaseDB* db_ = nullptr;
  std::shared_ptr<BookLog> log_;
  uint64_t writes_at_begin_ = 0;
  int exceptions_ = 0;
};

}  // namespace qirn
