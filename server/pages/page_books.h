// The book a page request reads, held while the page is written: the pages read the book
// under its InUse flag as the dispatchers' commands do, so a page never reads half a change.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "server/dispatch/book_pool.h"

namespace qirn {

// The reply of a page or statement whose book is not there: "找不到数据库".
extern const std::string kNoDatabase;

// "<group folder>\<book><ext>" of a request's names, looked up without making any folder;
// "" when a name is unsafe, the book name is empty or (public server) the group is empty.
std::string PageBookFile(BookService& s, std::string_view group, std::string_view book,
                         std::string_view ext);

// A book of a pool held (InUse) for one page, statement or download; released when it goes
// (a slot bound only for the hold is freed again). The one way the pages and the routes above
// them hold a book; the factories differ only in how the book is taken.
template <class Book>
class HeldBook {
 public:
  HeldBook() = default;
  HeldBook(HeldBook&& other) noexcept
      : pool_(std::exchange(other.pool_, nullptr)), slot_(other.slot_), bound_(other.bound_) {}
  HeldBook& operator=(HeldBook&& other) noexcept {
    if (this != &other) {
      Let();
      pool_ = std::exchange(other.pool_, nullptr);
      slot_ = other.slot_;
      bound_ = other.bound_;
    }
    return *this;
  }
  ~HeldBook() { Let(); }

  // The book of the group (its file as PageBookFile finds it, ".wdb" or ".jdb" by the kind)
  // when it is open in its pool; a command running on it is waited for (at most the pool's
  // open wait). Empty when it is not open or stayed busy.
  static HeldBook IfOpen(BookService& s, const std::string& group, const std::string& book);
  // The book, bound and opened when it is not open and its file exists (a file is never made);
  // empty at once when a command runs on it, or while the window closes.
  static HeldBook Opened(BookService& s, const std::string& group, const std::string& book);
  // The book of `file` (its names already checked) taken at once, bound and opened when it is
  // not open and the file exists. Empty when a command runs on it, the file is missing, the
  // window closes or no slot is free (then `no_slot` is set). Account books only.
  static HeldBook TakenNow(BookService& s, const std::string& group, const std::string& book,
                           const std::string& file, bool* no_slot);
  explicit operator bool() const { return pool_ != nullptr; }
  Book& operator*() const { return pool_->book(slot_); }
  Book* operator->() const { return &pool_->book(slot_); }

 private:
  HeldBook(BookPool<Book>* pool, int slot, bool bound = false)
      : pool_(pool), slot_(slot), bound_(bound) {}
  void Let() {
    if (pool_ == nullptr) return;
    if (bound_) {
      pool_->FreeTaken(slot_);  // bound only for this hold: the slot is left as it was found
    } else {
      pool_->Release(slot_);
    }
    pool_ = nullptr;
  }
  BookPool<Book>* pool_ = nullptr;
  int slot_ = -1;
  bool bound_ = false;
};

using HeldFinBook = HeldBook<TBaseData>;
using HeldJxcBook = HeldBook<TJxcData>;

}  // namespace qirn
