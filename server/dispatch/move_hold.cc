// Holding a book under its names while its files move.
#include "server/dispatch/move_hold.h"

#include <chrono>

#include "common/folder_walk.h"
#include "common/record_memory.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"

namespace qirn {
namespace {

template <class Book>
bool HoldName(BookService& s, BookPool<Book>& pool, const std::string& group,
              const std::string& book, const std::string& file, bool wait,
              std::function<void()>& free) {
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
  if (take != Take::kTaken) return false;
  MainWindow& w = s.window();
  free = [&pool, &w, slot, file] {
    pool.FreeTaken(slot);
    w.open_books().Remove(file);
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
  std::function<void()> free;
  const bool held = IsSameText(folder_walk::ExtOf(file), "jdb")
                        ? HoldName(s, s.jxc_pool(), group, name, file, wait, free)
                        : HoldName(s, s.fin_pool(), group, name, file, wait, free);
  if (held) {
    free_.push_back(std::move(free));
    files_.push_back(file);
  }
  return held;
}

void MoveHold::LetGo() {
  // The names go in the order they were taken: a request waiting on the first finds the book
  // under its new name once it is let go.
  // What was remembered of the records of the books that stood under the names no longer
  // says what stands there.
  for (const std::string& file : files_) record_memory::ForgetBook(file);
  files_.clear();
  for (auto& free : free_) free();
  free_.clear();
}

std::function<bool(const std::string& file, const std::function<void()>& move)> MoveHolder(
    BookService& s, const std::string& group) {
  return [&s, group](const std::string& file, const std::function<void()>& move) {
    MoveHold hold;
    if (!hold.Add(s, group, "", file)) return false;
    move();
    return true;
  };
}

}  // namespace qirn
