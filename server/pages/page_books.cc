// Holding the book of a page request: found (and waited for) in its pool, or opened from an
// existing file as the dispatchers open books.
#include "server/pages/page_books.h"

#include <chrono>
#include <type_traits>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "server/dispatch/command_cycle.h"
#include "server/http/book_busy.h"
#include "server/window/main_window.h"

namespace qirn {

const std::string kNoDatabase = G("找不到数据库");

namespace {

// Maps a book type to its pool at compile time. Only the two specialisations below are defined, so
// any other Book type fails to link.
template <class Book>
BookPool<Book>& PoolOf(BookService& s);
template <>
FinBookPool& PoolOf<TBaseData>(BookService& s) {
  return s.fin_pool();
}
template <>
JxcBookPool& PoolOf<TJxcData>(BookService& s) {
  return s.jxc_pool();
}

template <class Book>
std::string BookFileOf(BookService& s, const std::string& group, const std::string& book) {
  return PageBookFile(s, group, book, std::is_same_v<Book, TJxcData> ? ".jdb" : ".wdb");
}

}  // namespace

// Every name check runs before any folder lookup, so an unsafe name never reaches GroupFolders.
// The extension also picks the lookup: ".jdb" uses the jxc group path, any other extension the
// account path. An empty group is refused only on a public server.
std::string PageBookFile(BookService& s, std::string_view group, std::string_view book,
                         std::string_view ext) {
  if (book.empty() || !GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return "";
  if (s.window().public_server() && group.empty()) return "";
  const std::string folder =
      ext == ".jdb" ? s.folders().GetJxcGroupPath(group) : s.folders().GetGroupPath(group);
  if (folder.empty()) return "";
  return JoinPath(folder, std::string(book) + std::string(ext));
}

template <class Book>
HeldBook<Book> HeldBook<Book>::IfOpen(BookService& s, const std::string& group,
                                      const std::string& book) {
  const std::string file = BookFileOf<Book>(s, group, book);
  if (file.empty()) return {};
  BookPool<Book>& pool = PoolOf<Book>(s);
  int slot = -1;
  // AcquireWaiting waits for a running command at most until this deadline, or until the window's
  // Closing flag is set.
  const auto deadline = std::chrono::steady_clock::now() + s.open_wait();
  const auto take =
      pool.AcquireWaiting(group, book, file, false, deadline, s.window().Closing, slot);
  // Only a book that stayed busy is counted as busy; one that is not open returns empty without a
  // note.
  if (take == BookPool<Book>::Take::kBusy) NoteBookBusy();
  if (take != BookPool<Book>::Take::kTaken) return {};
  // The hold is built before the Closing check, so an early return still releases the slot through
  // the destructor.
  HeldBook held(&pool, slot);
  if (s.window().Closing.load()) return {};
  return held;
}

template <class Book>
HeldBook<Book> HeldBook<Book>::Opened(BookService& s, const std::string& group,
                                      const std::string& book) {
  const std::string file = BookFileOf<Book>(s, group, book);
  if (file.empty() || s.window().Closing.load()) return {};
  BookPool<Book>& pool = PoolOf<Book>(s);
  // A book not in the pool is opened only from a file that exists: a mistyped name makes none.
  if (pool.Find(file, Now()) < 0 && !BookFileStands(file)) return {};
  const int slot = TakeBook<Book>(s, group, book, file, Now(), nullptr);
  if (slot < 0) return {};
  return HeldBook(&pool, slot);
}

template <>
HeldFinBook HeldFinBook::TakenNow(BookService& s, const std::string& group,
                                  const std::string& book, const std::string& file,
                                  bool* no_slot) {
  if (s.window().Closing.load()) return {};
  int slot = -1;
  // Acquire does not wait: a book busy now gives an empty hold at once.
  auto take = s.fin_pool().Acquire(group, book, file, Now(), false, slot);
  if (take == FinBookPool::Take::kBusy) {
    NoteBookBusy();
    return {};
  }
  if (take == FinBookPool::Take::kNotOpen) {
    if (!BookFileStands(file)) return {};
    slot = s.OpenFinBook(group, book, file, true);
    if (slot == BookService::kBusySlot) return {};  // noted busy
    // Any other negative slot means no slot was free. `no_slot` is written without a null check,
    // so callers must pass a valid pointer.
    if (slot < 0) {
      *no_slot = true;
      return {};
    }
  }
  // Built before the Closing check, so the slot is released if the window is closing.
  HeldFinBook held(&s.fin_pool(), slot);
  if (s.window().Closing.load()) return {};
  held->LastUse.store(Now());
  return held;
}

// The member definitions live in this file, so only these two book types can be used. TakenNow
// exists only for the account book.
template class HeldBook<TBaseData>;
template class HeldBook<TJxcData>;

}  // namespace qirn
