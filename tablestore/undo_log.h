// The undo file beside a book file ("<book file>-undo"): before a command changes bytes of the
// book in place, the original bytes of each range, the book's length and the journal's
// length go there; when the command ends it is emptied. A book opened with a non-empty undo
// file gets its original bytes back first, so a command is all or nothing across a crash.
// The book file's own format is never touched by any of this.
#pragma once
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qirn {

class BookFile;
class TBaseDB;

// The name of the undo file of a book file on disk.
std::string UndoPathOf(const std::string& book_disk_path);

// The power-loss setting: the undo file reaches the disk before the bytes it saves are
// overwritten, and the book and journal before the undo file is emptied (fsync). Off by
// default: a crash of the process is covered without it.
void SetSyncWrites(bool on);
bool SyncWrites();

// For measurements only: with false, command scopes keep no undo file (the cost of crash
// safety is the difference).
void SetUndoEnabled(bool on);

// Fault injection for crash tests: after the n-th write to a book, undo or journal file
// from now on (n > 0), the process kills itself with SIGKILL. 0 turns it off. Every write of
// the table store calls CountFileWrite once its bytes are written. With another signal
// (SIGSTOP: the process halts there until continued) the count ends once it is raised.
void KillAfterFileWrites(long n, int signal = SIGKILL);
void CountFileWrite();

// The undo state of one book file, shared by every object of this process that has it open.
class UndoLog {
 public:
  // The state of the file (device, inode) whose undo file is undo_path; made on first call.
  static std::shared_ptr<UndoLog> ForFile(uint64_t device, uint64_t inode,
                                          const std::string& undo_path);
  ~UndoLog();

  // Puts back the original bytes a non-empty undo file holds, cuts the book (when `trim`) and
  // the journal to their lengths before the unfinished command, then empties the undo file.
  // Nothing happens while a command of this process runs on the file. True when bytes were
  // put back.
  bool Recover(BookFile& file, bool trim);

  // Command scopes; nested scopes count once. The outermost End commits (empties the undo
  // file) or, when `failed`, rolls the book back to its state at the outermost Begin.
  void Begin(int journal_fd, const std::string& journal_disk_path);
  // True when the book was rolled back. `file` is the scope's book file (it may have been
  // closed or bound to another file by the command; then the book is reached by its path).
  bool End(BookFile& file, bool failed);
  bool Active();
  // Number of book writes so far (a scope compares it to see whether the book changed).
  uint64_t Writes();

  // Called by the book file before it writes n bytes at offset.
  void BeforeBookWrite(BookFile& file, int64_t offset, size_t n);
  // Before a journal append inside a command (journal_length: the journal's length now).
  void BeforeJournalAppend(BookFile& file, int64_t journal_length);
  // A command's journal record (written when the journal was journal_length long and the
  // book book_length long) waits here until the command first writes to the book, so that
  // it goes out right after the undo file's header, one write less. False (the caller writes
  // it) outside a command or when the undo file already has its header.
  bool DeferJournal(int journal_fd, int64_t journal_length, int64_t book_length,
                    std::string& record);  // moved from only when true
  // The record still waiting (moved out; empty when none) and the journal length it was
  // made at.
  std::string TakePendingJournal(int64_t& journal_length);

  // Objects of this process that have the file open (the book is cut back only when the
  // recovering object is the only one: others may hold a view of its end).
  void Bind() { std::lock_guard<std::mutex> lock(mutex_); ++bound_; }
  void Unbind();
  int BoundCount() { std::lock_guard<std::mutex> lock(mutex_); return bound_; }

  // The book's descriptor for the undo work: the file's own when it is still this book.
  int BookFd(BookFile& file, int& own_fd);

  // While a book file holds its writes (a batch), the records of the bytes it changes are
  // held too, and written before the book bytes they protect (WriteHeld): in one piece, or
  // sooner a megabyte at a time when they grow large. The header of a command still goes out
  // before its journal record; a write of an object that is not batching has its records
  // written at once, as ever.
  void WriteHeld();

 private:
  bool OpenUndoFile(bool create);
  void CloseUndoFileLocked();
  void EnsureRoomLocked(int64_t need);
  void SyncMappedLocked(int64_t from, int64_t to);
  std::string StartRecordLocked(int64_t book_length, int64_t journal_length);
  void FlushJournalLocked();
  void WriteUndoLocked(const std::string& bytes);
  void WriteHeldLocked();
  bool RecoverLocked(int book_fd, bool trim);
  void CommitLocked(int book_fd);
  void ResetCommandLocked();
  void CloseIfIdleLocked();
  void TakeNewNameLocked();

  std::mutex mutex_;
  uint64_t device_ = 0, inode_ = 0;
  std::string book_path_;
  std::string path_;
  std::string renamed_to_;  // the book's new path, taken when no command runs
  int fd_ = -1;
  char* map_ = nullptr;  // the undo file, mapped shared for writing (see EnsureRoomLocked)
  size_t map_len_ = 0;
  int bound_ = 0;
  int depth_ = 0;
  uint64_t writes_ = 0;
  // The current command: header written, undo file length, saved blocks.
  bool started_ = false;
  int64_t undo_size_ = 0;
  uint32_t salt_ = 0;
  int64_t book_length_ = 0;
  int journal_fd_ = -1;
  std::string journal_path_;
  std::vector<uint64_t> saved_;       // one bit per block of the original length
  std::vector<int64_t> saved_words_;  // words of saved_ that are not zero
  std::string held_;                   // records not yet written (see WriteHeld)
  std::string pending_journal_;        // a deferred record (see DeferJournal)
  int pending_fd_ = -1;
  int64_t pending_journal_length_ = 0;
  int64_t pending_book_length_ = 0;
};

// A command's scope on a book: the changes made while the outermost scope of the file lives
// are kept or rolled back together. A scope left by an exception rolls back.
class CommandScope {
 public:
  explicit CommandScope(TBaseDB& db);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
  // True when the book was written since this scope began.
  bool BookChanged();
  // Takes back the journal record that a command wrote at record_at (before its size line):
  // the command changed nothing.
  void DropJournalRecord(int64_t record_at);

 private:
  TBaseDB* db_ = nullptr;
  std::shared_ptr<UndoLog> log_;
  uint64_t writes_at_begin_ = 0;
  int exceptions_ = 0;
};

}  // namespace qirn
