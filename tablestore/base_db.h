// TBaseDB: one open book file of the table store - opening and creating it, its header,
// its table directory, copying tables into another book, and the journal file it holds.
// Every change is written to the file at once; the held header is never written back whole.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/book_files.h"
#include "tablestore/book_file.h"
#include "tablestore/book_log.h"

namespace qirn {

class KeyWatch;
class SharedIndexes;
class TBaseTable;
class BookLog;
struct TableLayout;

// Progress of CopyTables: called with (0, maximum) at the start, (position, maximum) after
// each table is begun, and (-1, maximum) at the end (the display is hidden).
using CopyProgress = std::function<void(int position, int maximum)>;

// Puts right the files of a book that no command holds, before they are moved, copied,
// renamed or deleted (and at start-up, for every log found): the log and undo file beside it
// written into it, or set aside when they were not started on this book, and removed. A log
// beside no book is set aside. "" when the book is whole or missing; else the damage found
// (the book then keeps its log, and is refused at every opening). Quick when the book has
// neither file beside it, as a closed book has.
std::string SettleBookFiles(std::string_view path);
// The table names of a closed book file, in directory order, read without binding the file to
// anything (no log, no indexes, nothing written); empty when it is no book file.
std::vector<std::string> TableNamesOfFile(std::string_view path);
// The log and undo file of a book being deleted go with it.
void DeleteBookLogFiles(std::string_view path);
// The log and undo file that a damaged book keeps follow it to its new name (never replacing
// files there).
void MoveBookLogFiles(std::string_view from, std::string_view to);
// Renames a closed book file to `to` (a book file of its folder) with its journal and its log,
// as both renames of a book do: a book already under the new name is never replaced
// (kNameTaken); a journal standing alone there is set aside first (SetJournalAside), and the
// book file and its journal move by one plan (RenameBookFiles).
BookRename RenameBook(std::string_view from, std::string_view to);

class TBaseDB {
 public:
  TBaseDB();
  ~TBaseDB();  // closes the book file and the journal file
  TBaseDB(const TBaseDB&) = delete;
  TBaseDB& operator=(const TBaseDB&) = delete;

  // Opens (mode "0": open, or create when missing; "1": open only when it exists; "2": create
  // only when missing) the book file at a system path. True when the file is open and its
  // version byte is 5; a file of another version stays open (VersionMismatch tells). A book
  // that a crash left damaged is not opened: false, with the damage in LastError and
  // Damaged() true.
  // An object already bound to a file is closed first (book file and journal), then bound to
  // the new one; the modified number becomes 0.
  bool Open(std::string_view path, std::string_view version1, std::string_view version2,
            std::string_view mode);
  // Closes the book file and the journal file (CloseJournal). Safe when nothing is open.
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }  // the system path given to Open

  bool VersionMismatch() const;   // held header's version byte is not 5 (true when closed)
  std::string VersionText() const;  // "<word1>-<word2>", signed decimal; "" when closed

  // True when a table of that name exists (trimmed name, ASCII case ignored); the entry is
  // then held (FoundEntry) for TBaseTable::Open.
  bool FindTable(std::string_view name);
  const TableEntry& FoundEntry() const { return found_entry_; }
  // Table names in directory order, each trimmed and followed by CRLF.
  std::string TableNames();
  std::vector<std::string> TableNameList();  // the same names as a list
  std::vector<TableEntry> TableEntries();    // the entries in directory order

  // Creates a table from declaration lines "name Type(width) [key|sec]". False with
  // LastError "表:<name> 已存在" or "表名太长".
  bool CreateTable(std::string_view name, const std::vector<std::string>& declarations);

  // Copies the records of every table into the like-named tables of target, field by name.
  bool CopyTables(TBaseDB& target, const CopyProgress& progress = {});

  const std::string& LastError() const { return last_error_; }
  bool Damaged() const { return damaged_; }
  void SetLastError(std::string text) { last_error_ = std::move(text); }

  // Current size of the book file in bytes (0 when closed).
  int64_t FileSize();

  // The listener told of every record of its tables that leaves its key (tablestore/key_watch.h),
  // through whatever cursor on this object; none when null. It outlives the object or is
  // taken away first.
  void SetKeyWatch(KeyWatch* watch) { key_watch_ = watch; }
  KeyWatch* key_watch() const { return key_watch_; }

  // The modified number: 0 after Open, raised by every Append, Delete and whole-table Clear.
  int32_t ModifiedNum() const { return modified_num_; }
  void SetModifiedNum(int32_t n) { modified_num_ = n; }
  void RaiseModified() { ++modified_num_; }

  // The header as it is in the file now (read through; zeros when closed).
  FileHeader Header();

  // The byte layer of the open book file, for cursors.
  BookFile& File() { return file_; }
  // The layout of a table whose count definitions (at defs_at, read into defs) and number
  // are these: one that a cursor on this file read before from the same bytes, or a new one
  // (then kept for the next cursor).
  std::shared_ptr<const TableLayout> LayoutFor(const char* defs, int32_t defs_at, int32_t count,
                                               uint8_t number);

  // The in-memory indexes of the open file, shared with every object that has it open
  // (nullptr when closed).
  const std::shared_ptr<SharedIndexes>& Indexes() const { return indexes_; }
  // Forgets every index of the file (after its bytes were put back by a rollback).
  void DropIndexes();
  // The commit path of the open file (nullptr when closed, or for a file being made under a
  // temporary name); see book_log.h.
  const std::shared_ptr<BookLog>& Log() const { return log_; }
  // The open file keeps no log from now on: for a file that this object alone writes and
  // that is thrown away whole when any command on it fails (a rebuild's new book).
  void DropLog();
  // For an object that alone writes its books, each taken by one thread at a time (a slot of
  // the server's pools): commands on it commit in groups (see book_log.h). Set before Open.
  void SetGroupCommit(bool on) { group_commit_ = on; }
  // What durable commands left held is written to the book and journal files: before code
  // reads those files themselves (a copy of the book, the journal read as text).
  void Settle();
  // Settle, only when nothing is left to wait for; never raises.
  void SettleIfDurable();
  // What the book holds of its commands, and the checkpoint when one is due (see book_log.h).
  BookLog::Holding Holding() const;
  void CheckpointIfDue();

  // Journal file beside the book (defined in journal.cc). OpenJournal returns false exactly
  // when it created the journal; JournalEmpty is true when it is open and 0 bytes long.
  bool OpenJournal(std::string_view book_path);
  bool JournalEmpty() const;
  void CloseJournal();
  int journal_fd = -1;  // the open journal file, -1 when none
  int64_t journal_record_at = 0;  // the journal's length before the last record written
  const std::string& JournalDiskPath() const { return journal_disk_; }
  int64_t JournalLength() const;  // 0 when no journal is open
  // Cuts the journal back to length (a record of a command that changed nothing).
  void CutJournal(int64_t length);

 private:
  // Binds the file's shared indexes and log; the log's first binder puts the book right and
  // checks it: "" when whole, else the damage found.
  std::string BindIndexes(const std::string& disk_path);
  bool WalkEntries(const std::function<bool(const TableEntry&)>& visit);
  bool FindRemembered(std::string_view name);
  void Remember(std::string_view name, int32_t at);

  // Tables found before: the name as asked and the entry's offset, with the header's
  // directory fields (first entry, last entry, table count) as they were then. A hit is
  // used only while those fields are unchanged and the entry still stands in the directory.
  struct Found {
    std::string name;
    int32_t at = 0;
  };
  std::vector<Found> found_;
  std::vector<std::shared_ptr<const TableLayout>> layouts_;
  char found_dir_[12] = {};

  BookFile file_;
  std::shared_ptr<SharedIndexes> indexes_;
  std::shared_ptr<BookLog> log_;
  std::string journal_disk_;
  FileHeader header_;  // as read at Open (version words and byte)
  std::string path_;
  std::string last_error_;
  TableEntry found_entry_;
  int32_t modified_num_ = 0;
  KeyWatch* key_watch_ = nullptr;
  bool damaged_ = false;
  bool group_commit_ = false;
};

}  // namespace qirn
