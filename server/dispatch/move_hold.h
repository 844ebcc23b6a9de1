// A book's names held while its files are renamed, moved, deleted, kept or recovered: under
// each name the book's slot is taken (bound for the hold alone when no slot has it) and its
// files closed in it, so that every request on any of the names finds the book busy until the
// files stand under their new names, and none opens or makes a file meanwhile.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qirn {

class BookService;

class MoveHold {
 public:
  // With `tells_busy` a name that another request holds is noted for the request that asked
  // (NoteBookBusy): its reply is turned away. Without, it is not (a listing leaves such a book
  // for a later one and answers all the same).
  explicit MoveHold(bool tells_busy = true) : tells_busy_(tells_busy) {}
  MoveHold(const MoveHold&) = delete;
  MoveHold& operator=(const MoveHold&) = delete;
  ~MoveHold() { LetGo(); }

  // Holds the book of `file` (an account book ".wdb" or an inventory book ".jdb", by its
  // extension; `book` its name, "": the file's) under that name: its slot taken, Writing set
  // (the orderly close waits for the move), its files closed (what its commands left held and
  // what its log holds go into them, and the log goes) and, for a book no object had open,
  // what a crash left in its log written in. Without `wait` a busy book is refused at once,
  // with it a command running on it is waited for (at most the pool's open wait). False when
  // it stayed busy, no slot was free or the window closes; the names held before stay held.
  bool Add(BookService& s, const std::string& group, const std::string& book,
           const std::string& file, bool wait = false);
  // Every name let go: its slot freed and its line dropped from the list of open books, so
  // that the next request on it binds and opens the file that stands under it then.
  void LetGo();
  // The book of `slot` (of the pool of `file`'s kind, taken by this thread) now lies in `file`,
  // a name this hold holds, as `book`: in one step the name's own slot is let go and the
  // book's slot is found by that name only. False (nothing changed) when the name is not held.
  bool HandOver(int slot, const std::string& book, const std::string& file);

 private:
  // A name held: its book file, what lets its slot go, and HandOver's step.
  struct Held {
    std::string file;
    std::function<void()> free;
    std::function<void(int slot, const std::string& book)> rebind;
  };
  std::vector<Held> held_;
  bool tells_busy_ = true;
};

// A hold for the common book-file helpers (listings that keep deleted books, recovery): runs
// `move` while the book of the file is held as MoveHold holds it; false (not run) when busy.
std::function<bool(const std::string& file, const std::function<void()>& move)> MoveHolder(
    BookService& s, const std::string& group);

// For the recovery of kept books of one kind (`book_ext` "wdb" or "jdb"): whether a kept book
// file may be brought back as that kind. Both kinds keep their deleted books as "._db" and may
// share a folder; a kept file that holds the other kind's tables and not its own is left for
// the other kind's recovery. A file that tells neither is brought back, as before.
std::function<bool(const std::string& kept_file)> KeptBookOfKind(const std::string& book_ext);

}  // namespace qirn
