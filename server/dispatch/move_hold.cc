// Holding a book under its names while its files move.
#include "server/dispatch/move_hold.h"

#include <chrono>

#include "common/folder_walk.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/http/book_busy.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"

namespace qirn {
namespace {

template <class Book>
bool HoldName(BookService& s, BookPool<Book>& pool, const std::string& group,
              const std::string& book, const std::string& file, bool wait, bool tells_busy,
              std::function<void()>& free,
              std::function<void(int slot, const std::string& book)>& rebind) {
  using Take = typename BookPool<Book>::Take;
  int slot = -1;
  Take take;
  if (wait) {
    take = pool.AcquireWaiting(group, book, file, true,
                               std::chrono::steady_clock::now() + s.open_wait(), s.window().Closing,
                               slot);
  } else {
    take = pool.Acquire(group, book, file, Now(), true, slot);
  }
  if (take == Take::kBusy && tells_busy) NoteBookBusy();
  if (take != Take::kTaken) return false;
  MainWindow& w = s.window();
  free = [&pool, &w, slot, file] {
    pool.FreeTaken(slot);
    w.open_books().Remove(file);
  };
  rebind = [&pool, slot, file](int book_slot, const std::string& name) {
    pool.RebindTaken(book_slot, slot, name, file);
  };
  if (w.Closing.load()) {
    std::exchange(free, nullptr)();
    return false;
  }
  Book& b = pool.book(slot);
  b.Writing.store(true);
  try {
    // The last object on the files lets them go whole: the log is written in and goes.
    b.CloseFiles();
    SettleBookFiles(file);  // a book that no object had open: what a crash left in its log
  } catch (...) {
    std::exchange(free, nullptr)();
    throw;
  }
  return true;
}

}  // namespace

bool MoveHold::Add(BookService& s, const std::string& group, const std::string& book,
                   const std::string& file, bool wait) {
  const std::string name = book.empty() ? folder_walk::BaseOf(StrAfterLast("\\", file)) : book;
  Held held{file, {}, {}};
  const bool taken =
      IsSameText(folder_walk::ExtOf(file), "jdb")
          ? HoldName(s, s.jxc_pool(), group, name, file, wait, tells_busy_, held.free,
                     held.rebind)
          : HoldName(s, s.fin_pool(), group, name, file, wait, tells_busy_, held.free,
                     held.rebind);
  if (taken) held_.push_back(std::move(held));
  return taken;
}

void MoveHold::LetGo() {
  // The names go in the order they were taken: a request waiting on the first finds the book
  // under its new name once it is let go.
  for (Held& h : held_) h.free();
  held_.clear();
}

bool MoveHold::HandOver(int slot, const std::string& book, const std::string& file) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (!IsSameText(it->file, file)) continue;
    it->rebind(slot, book);
    held_.erase(it);
    return true;
  }
  return false;
}

std::function<bool(const std::string& file, const std::function<void()>& move)> MoveHolder(
    BookService& s, const std::string& group) {
  return [&s, group](const std::string& file, const std::function<void()>& move) {
    MoveHold hold(/*tells_busy=*/false);
    if (!hold.Add(s, group, "", file)) return false;
    move();
    return true;
  };
}

std::function<bool(const std::string& kept_file)> KeptBookOfKind(const std::string& book_ext) {
  // A table only an account book has, and one only an inventory book has.
  static constexpr std::string_view kAccountTable = "Pzh", kInventoryTable = "libio";
  const bool inventory = IsSameText(book_ext, "jdb");
  return [inventory](const std::string& kept_file) {
    bool account = false, stock = false;
    for (const std::string& name : TableNamesOfFile(kept_file)) {
      account = account || IsSameText(name, kAccountTable);
      stock = stock || IsSameText(name, kInventoryTable);
    }
    return inventory ? !(account && !stock) : !(stock && !account);
  };
}

}  // namespace qirn
