// Books held still while code reads their files as files (copies, packs, moves): a command
// running on a book is waited for, what the book holds of durable commands (or what a crash
// left in its log) goes into its files, and no command runs on it until the hold goes.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qirn {

class BookService;

class CopyHold {
 public:
  CopyHold() = default;
  CopyHold(CopyHold&& other) noexcept;
  CopyHold& operator=(CopyHold&& other) noexcept;
  ~CopyHold() { LetGo(); }

  // The book of `file` (an account book ".wdb" or an inventory book ".jdb", by its extension;
  // `book` its name, "": the file's) held: its slot taken, waiting for a command that runs on it (at most the pool's open
  // wait), or bound for the hold alone when it is not open (never opened; the slot is freed
  // again when the hold goes), and its files settled. Empty when it stayed busy, no slot was
  // free, its files could not be settled or the window closes; a book that stayed busy is noted
  // for the request (NoteBookBusy). Without `wait` a busy book is refused at once.
  static CopyHold Take(BookService& s, const std::string& group, const std::string& book,
                       const std::string& file, bool wait = true);

  explicit operator bool() const { return static_cast<bool>(let_go_); }
  // The book was open in its pool before the hold (not bound for it).
  bool was_open() const { return was_open_; }
  void LetGo();

 private:
  std::function<void()> let_go_;
  bool was_open_ = false;
};

// Every book of a folder tree (its ".wdb" and ".jdb" files) held as CopyHold holds them. False
// when one of them could not be held (the others are let go again); `any_open` tells whether
// one was open in its pool before.
bool HoldBooksInTree(BookService& s, const std::string& folder, std::vector<CopyHold>& holds,
                     bool* any_open = nullptr);

}  // namespace qirn
