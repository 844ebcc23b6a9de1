// Holding books still for code that reads their files as files.
#include "server/dispatch/copy_hold.h"

#include <chrono>
#include <utility>

#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/http/book_busy.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"

namespace qirn {
namespace {

TBaseDB* StoreOf(TBaseData& b) { return b.BookFile.get(); }
TBaseDB* StoreOf(TJxcData& b) { return b.BookDb.get(); }

template <class Book>
bool TakeForCopy(BookService& s, BookPool<Book>& pool, const std::string& group,
                 const std::string& book, const std::string& file, bool wait,
                 std::function<void()>& let_go, bool& was_open) {
  int slot = -1;
  bool bound = false;
  auto deadline = std::chrono::steady_clock::now();
  if (wait) deadline += s.open_wait();
  const auto take =
      pool.AcquireWaiting(group, book, file, true, deadline, s.window().Closing, slot, &bound);
  if (take == BookPool<Book>::Take::kBusy) NoteBookBusy();  // another request holds it
  if (take != BookPool<Book>::Take::kTaken) return false;
  std::function<void()> let = [&pool, slot, bound] {
    if (bound) {
      pool.FreeTaken(slot);  // bound only for this hold: the slot is left as it was found
    } else {
      pool.Release(slot);
    }
  };
  // The files are read as they are: what the book holds of durable commands goes in first (of
  // a book no object has open, what a crash left in its log).
  try {
    TBaseDB* store = StoreOf(pool.book(slot));
    if (store != nullptr && store->IsOpen()) {
      store->Settle();
    } else {
      SettleBookFiles(file);  // a book found damaged is named in the status log, and copied
    }
  } catch (...) {
    let();
    return false;
  }
  let_go = std::move(let);
  was_open = !bound;
  return true;
}

}  // namespace

CopyHold::CopyHold(CopyHold&& other) noexcept
    : let_go_(std::exchange(other.let_go_, nullptr)), was_open_(other.was_open_) {}

CopyHold& CopyHold::operator=(CopyHold&& other) noexcept {
  if (this != &other) {
    LetGo();
    let_go_ = std::exchange(other.let_go_, nullptr);
    was_open_ = other.was_open_;
  }
  return *this;
}

void CopyHold::LetGo() {
  if (let_go_) std::exchange(let_go_, nullptr)();
}

CopyHold CopyHold::Take(BookService& s, const std::string& group, const std::string& book,
                        const std::string& file, bool wait) {
  CopyHold hold;
  const std::string name = book.empty() ? folder_walk::BaseOf(StrAfterLast("\\", file)) : book;
  if (IsSameText(folder_walk::ExtOf(file), "jdb")) {
    TakeForCopy(s, s.jxc_pool(), group, name, file, wait, hold.let_go_, hold.was_open_);
  } else {
    TakeForCopy(s, s.fin_pool(), group, name, file, wait, hold.let_go_, hold.was_open_);
  }
  return hold;
}

bool HoldBooksInTree(BookService& s, const std::string& folder, std::vector<CopyHold>& holds,
                     bool* any_open) {
  if (any_open != nullptr) *any_open = false;
  bool all = true;
  folder_walk::WalkTree(folder, false, [&](const std::string& file, const std::string&,
                                           const DirEntry& e) {
    const std::string ext = folder_walk::ExtOf(e.name);
    if (!all || e.is_dir || !(IsSameText(ext, "wdb") || IsSameText(ext, "jdb"))) return;
    CopyHold hold = CopyHold::Take(s, "", "", file);
    if (!hold) {
      all = false;
      return;
    }
    if (any_open != nullptr && hold.was_open()) *any_open = true;
    holds.push_back(std::move(hold));
  });
  if (!all) holds.clear();
  return all;
}

}  // namespace qirn
