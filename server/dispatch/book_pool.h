// The book pools: slots of open books found by the file on disk they name (two names of one
// file share one slot), bound to a group and a book, freed a least recently used fifth at a
// time, and closed when idle. One mutex guards a pool's
// slots; a slot whose InUse flag is set is never closed, freed or re-bound by anyone else.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accountbook/base_data.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "inventory/jxc_data.h"
#include "server/dispatch/book_settler.h"
#include "server/dispatch/group_folders.h"

namespace qirn {

class MainWindow;

// A pool of `capacity` book objects. Book provides the slot fields InUse and Writing
// (atomic<bool>), LastUse (atomic<double>), GPName and DBName (written here, under the lock,
// only while the slot is free or held by the writer), CloseBook() and Refused() (its file was
// refused as damaged).
// A slot is "taken" while its InUse flag is set by the thread that runs work on it; the
// taking happens under the pool's lock, so finding, binding, freeing and closing never race.
template <class Book>
class BookPool {
 public:
  enum class Take { kNotOpen, kBusy, kTaken };
  struct ClosedBook {
    int slot = -1;
    std::string group, book, file;
  };

  explicit BookPool(int capacity) : capacity_(std::max(1, capacity)), slots_(capacity_) {}
  BookPool(const BookPool&) = delete;
  BookPool& operator=(const BookPool&) = delete;

  int capacity() const { return capacity_; }
  // Called on each book object when the pool makes it (before its first binding).
  void OnNewBook(std::function<void(Book&)> prepare) { prepare_ = std::move(prepare); }
  // Called on a taken book (and its slot) just before it is let go (it may not throw).
  void OnRelease(std::function<void(Book&, int)> let_go) { let_go_ = std::move(let_go); }
  int count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }
  // The book object of a slot (0 <= slot < count); it stays in its slot for the pool's life.
  Book& book(int slot) { return *slots_.at(slot).book; }

  // The slot bound to the file on disk that `file` names; its LastUse is stamped with `now`.
  // -1 when none.
  int Find(std::string_view file, DateTime now) {
    std::unique_lock<std::mutex> lock(mu_);
    return FoundLocked(lock, file, now);
  }

  // The key of a book file: its path on disk, each part matched to the entry that exists
  // (without regard to ASCII case); names that convert to one file name give one key.
  static std::string FileKey(std::string_view file) { return DiskPath(file); }

  // Find, then tell whether the found slot is busy (InUse set by a command); false when none
  // was found.
  bool FindBusy(std::string_view file, DateTime now) {
    std::unique_lock<std::mutex> lock(mu_);
    const int slot = FoundLocked(lock, file, now);
    return slot >= 0 && slots_[slot].book->InUse.load() && !slots_[slot].settling;
  }

  // Find, then take the found slot (InUse tested and set). kBusy leaves InUse as it was.
  Take FindAndTake(std::string_view file, DateTime now, int& slot) {
    std::unique_lock<std::mutex> lock(mu_);
    return LookUp(lock, file, now, slot, [&](int found) { return TakeLocked(found); },
                  [&](const std::string& key) {
                    slot = FindLocked(key, now, file);
                    return slot < 0 ? Take::kNotOpen : TakeLocked(slot);
                  });
  }

  // Takes the slot bound to `file` (stamping its LastUse); when there is none and `bind` is
  // set, binds (group, book, file) to a slot and takes it: a new slot while the pool is below
  // its capacity, else the first free slot, else the first slot freed by freeing the least
  // recently used fifth. kNotOpen with slot -1 when nothing was bound (an empty book name,
  // every slot busy, or bind not set). `bound_now` tells whether this call bound the slot,
  // `made_new` whether it made a new one. Finding and binding are one step under the lock,
  // so one file is never bound to two slots.
  Take Acquire(std::string_view group, std::string_view book_name, std::string_view file,
               DateTime now, bool bind, int& slot, bool* bound_now = nullptr,
               bool* made_new = nullptr) {
    if (bound_now) *bound_now = false;
    if (made_new) *made_new = false;
    std::unique_lock<std::mutex> lock(mu_);
    return LookUp(lock, file, now, slot, [&](int found) { return TakeLocked(found); },
                  [&](const std::string& key) {
                    return AcquireLocked(group, book_name, file, key, now, bind, slot,
                                         bound_now, made_new);
                  });
  }

  // Acquire, but a busy book is waited for until it is released, `deadline` passes or
  // `give_up` is set; kBusy only when the wait ended so. LastUse is stamped when the book is
  // taken.
  Take AcquireWaiting(std::string_view group, std::string_view book_name, std::string_view file,
                      bool bind, std::chrono::steady_clock::time_point deadline,
                      const std::atomic<bool>& give_up, int& slot, bool* bound_now = nullptr,
                      bool* made_new = nullptr) {
    std::unique_lock<std::mutex> lock(mu_);
    struct Counted {
      std::atomic<int>& n;
      explicit Counted(std::atomic<int>& count) : n(count) { ++n; }
      ~Counted() { --n; }
    } counted(waiters_);
    for (;;) {
      if (bound_now) *bound_now = false;
      if (made_new) *made_new = false;
      const DateTime stamp = Now();
      const Take take = LookUp(lock, file, stamp, slot, [&](int found) { return TakeLocked(found); },
                               [&](const std::string& key) {
                                 return AcquireLocked(group, book_name, file, key, stamp, bind,
                                                      slot, bound_now, made_new);
                               });
      const auto now = std::chrono::steady_clock::now();
      if (take != Take::kBusy || now >= deadline || give_up.load()) return take;
      // Releases notify; the re-check also covers a book whose own close cleared its flag.
      released_.wait_until(lock, std::min(deadline, now + kRecheck));
    }
  }

 private:
  // The slot bound to the file (LookUp's finding with no taking); -1 when none.
  int FoundLocked(std::unique_lock<std::mutex>& lock, std::string_view file, DateTime now) {
    int slot = -1;
    LookUp(lock, file, now, slot, [](int) { return Take::kTaken; },
           [&](const std::string& key) {
             slot = FindLocked(key, now, file);
             return slot < 0 ? Take::kNotOpen : Take::kTaken;
           });
    return slot;
  }

  // The lookup under every finding and taking: the slot a request's name of a file led to
  // before is `by_name(slot)`'s; else `by_key(key)` runs with the file's key, asked of the disk
  // (without the lock) only then. A slot held by the settler rather than by a command is
  // waited for, and looked up again: its work is short, and the book is idle to its clients.
  template <class ByName, class ByKey>
  Take LookUp(std::unique_lock<std::mutex>& lock, std::string_view file, DateTime now, int& slot,
              ByName by_name, ByKey by_key) {
    std::optional<std::string> key;
    for (;;) {
      Take take;
      slot = FindNamedLocked(file, now);
      if (slot >= 0) {
        take = by_name(slot);
      } else if (!key) {
        lock.unlock();
        key = FileKey(file);
        lock.lock();
        continue;
      } else {
        take = by_key(*key);
      }
      if (take != Take::kBusy || slot < 0 || !slots_[slot].settling) return take;
      ++waiters_;
      released_.wait(lock, [&] { return !slots_[slot].settling; });
      --waiters_;
    }
  }

  Take AcquireLocked(std::string_view group, std::string_view book_name, std::string_view file,
                     const std::string& key, DateTime now, bool bind, int& slot,
                     bool* bound_now, bool* made_new) {
    slot = FindLocked(key, now, file);
    if (slot >= 0) return TakeLocked(slot);
    if (!bind || book_name.empty()) return Take::kNotOpen;
    // A book the operator closed keeps its slot: it is opened again there.
    slot = ClosedSlotLocked(key);
    if (slot >= 0 && slots_[slot].book->InUse.exchange(true)) return Take::kBusy;
    if (slot >= 0) {
      SetNamesLocked(slot, group, book_name, file, key);
      RememberNameLocked(file, slot);
      if (bound_now) *bound_now = true;
      return Take::kTaken;
    }
    if (count_ < capacity_) {
      slot = count_;
      slots_[slot].book = std::make_unique<Book>();
      if (prepare_) prepare_(*slots_[slot].book);
      slots_[slot].book->InUse.store(true);
      ++count_;
      if (made_new) *made_new = true;
    } else {
      for (int i = 0; i < count_ && slot < 0; ++i) {
        if (slots_[i].book_name.empty() && !slots_[i].book->InUse.exchange(true)) slot = i;
      }
      if (slot < 0) slot = EvictLocked(/*keep_first_taken=*/true);
      if (slot < 0) {
        // A slot the settler holds is free in a moment: LookUp waits for it and tries again.
        for (int i = 0; i < count_; ++i) {
          if (slots_[i].settling) {
            slot = i;
            return Take::kBusy;
          }
        }
        return Take::kNotOpen;
      }
    }
    SetNamesLocked(slot, group, book_name, file, key);
    RememberNameLocked(file, slot);
    if (bound_now) *bound_now = true;
    return Take::kTaken;
  }

  // The slot whose book the operator closed with its names kept, for the file of `key`; -1.
  int ClosedSlotLocked(const std::string& key) const {
    for (int i = 0; i < count_; ++i)
      if (slots_[i].closed && FoldEqual()(slots_[i].key, key)) return i;
    return -1;
  }

  Take TakeLocked(int slot) {
    return slots_[slot].book->InUse.exchange(true) ? Take::kBusy : Take::kTaken;
  }

 public:
  // Ends the work on a taken slot: clears Writing and InUse, and wakes any waiter. A book
  // whose file was refused as damaged is not kept: its slot is freed, so that every later
  // request finds it as a book that cannot be opened, never as an empty one.
  void Release(int slot) {
    Book& b = book(slot);
    if (b.Refused()) {
      FreeTaken(slot);
      return;
    }
    if (let_go_) let_go_(b, slot);
    b.Writing.store(false);
    b.InUse.store(false);
    // A waiter counts itself under the lock before it tests InUse: either it sees the flag
    // clear, or it is counted here and woken.
    if (waiters_.load() > 0) {
      std::lock_guard<std::mutex> lock(mu_);
      released_.notify_all();
    }
  }

  // The settler's hold of a book: a bound slot taken by its index (InUse tested and set) and
  // marked as the settler's, so that a request finding it waits rather than being refused;
  // kNotOpen when the slot is free. ReleaseSettled lets it go.
  Take TakeToSettle(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    if (slot < 0 || slot >= count_ || slots_[slot].book_name.empty() || slots_[slot].closed)
      return Take::kNotOpen;
    const Take take = TakeLocked(slot);
    if (take == Take::kTaken) slots_[slot].settling = true;
    return take;
  }
  void ReleaseSettled(int slot) {
    Book& b = book(slot);
    if (let_go_) let_go_(b, slot);
    std::lock_guard<std::mutex> lock(mu_);
    slots_[slot].settling = false;  // with InUse, under the lock: a waiter sees both clear
    b.InUse.store(false);
    released_.notify_all();
  }

  // Frees a taken slot (its names and file cleared) and closes its book, which clears InUse.
  // Done under the lock: the book's close clears InUse before it has closed its files, and
  // no binder may take the slot in between.
  void FreeTaken(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    SetNamesLocked(slot, "", "", "");
    CloseHeldLocked(slot);
  }

  // Holds a taken slot for a scope: it is released at the scope's end unless Freed says the
  // slot was freed meanwhile (its close cleared the flags). A slot of -1 holds nothing.
  class Hold {
   public:
    Hold(BookPool& pool, int slot) : pool_(pool), slot_(slot) {}
    ~Hold() { Release(); }
    void Freed() { slot_ = -1; }
    // Lets the book go now.
    void Release() {
      if (slot_ >= 0) pool_.Release(slot_);
      slot_ = -1;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    BookPool& pool_;
    int slot_;
  };

  // Closes the book bound to `file` (its slot freed), unless a command runs on it: a book is
  // never closed under its command. False when it is busy. A slot that kept the names of the
  // file's closed book lets them go too (the file is deleted or renamed).
  bool CloseUnlessBusy(std::string_view file, DateTime now) {
    int slot = -1;
    const Take take = FindAndTake(file, now, slot);
    if (take == Take::kBusy) return false;
    if (take == Take::kTaken) {
      FreeTaken(slot);
      return true;
    }
    const std::string key = FileKey(file);
    std::lock_guard<std::mutex> lock(mu_);
    slot = ClosedSlotLocked(key);
    if (slot >= 0 && !slots_[slot].book->InUse.load()) SetNamesLocked(slot, "", "", "");
    return true;
  }

  // Closes the book of a taken slot but keeps the slot bound to its names ("关闭数据库"):
  // the list of open books still shows it, no request finds it open, and the next one that
  // binds its file opens it again in this slot. The idle close and the freeing of a fifth
  // let the slot go as any other.
  void CloseKeepingNames(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& s = slots_[slot];
    auto it = by_file_.find(s.key);
    if (it != by_file_.end() && it->second == slot) by_file_.erase(it);
    for (auto n = by_name_.begin(); n != by_name_.end();) {
      n = n->second == slot ? by_name_.erase(n) : std::next(n);
    }
    s.closed = true;
    CloseHeldLocked(slot);
  }

  // Frees a taken slot's binding but keeps it taken: the caller closes the book itself, and
  // the slot becomes free for binding once its InUse flag is cleared.
  void UnbindTaken(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    SetNamesLocked(slot, "", "", "");
  }

  // A taken slot's book now lies in another file under another name (its rename), whose slot
  // `held` (-1: none) this thread bound and took for the rename alone: in one step the held
  // slot is freed and the book's slot is found by the new name only.
  void RebindTaken(int slot, int held, std::string_view book_name, std::string_view file) {
    const std::string key = FileKey(file);
    std::lock_guard<std::mutex> lock(mu_);
    if (held >= 0) {
      SetNamesLocked(held, "", "", "");
      CloseHeldLocked(held);
    }
    Slot& s = slots_.at(slot);
    SetNamesLocked(slot, std::string(s.group), book_name, file, key);
  }

  // Frees the least recently used fifth of the slots (busy slots are skipped and not
  // counted); the first freed index, -1 when none was freed.
  int EvictFifth() {
    std::lock_guard<std::mutex> lock(mu_);
    return EvictLocked(/*keep_first_taken=*/false);
  }

  // Closes the bound books whose LastUse lies more than max_idle_days before now; a busy book
  // is left alone. Gives the books closed.
  std::vector<ClosedBook> CloseIdle(DateTime now, double max_idle_days) {
    std::vector<ClosedBook> closed;
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < count_; ++i) {
      Slot& s = slots_[i];
      if (s.book_name.empty()) continue;
      if (!(s.book->LastUse.load() < now - max_idle_days)) continue;
      if (s.book->InUse.exchange(true)) continue;
      closed.push_back({i, s.group, s.book_name, s.file});
      SetNamesLocked(i, "", "", "");
      CloseHeldLocked(i);
    }
    return closed;
  }

  // Closes every bound book that is not busy (shut-down).
  void CloseAll() {
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < count_; ++i) {
      if (slots_[i].book->InUse.exchange(true)) continue;
      SetNamesLocked(i, "", "", "");
      CloseHeldLocked(i);
    }
  }

  // True when some book has Writing set (the orderly close waits on it).
  bool AnyWriting() const {
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < count_; ++i) {
      if (slots_[i].book->Writing.load()) return true;
    }
    return false;
  }

  // The open-book list: the file of every bound slot, in slot order.
  std::vector<std::string> OpenFiles() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> files;
    for (int i = 0; i < count_; ++i) {
      if (!slots_[i].book_name.empty()) files.push_back(slots_[i].file);
    }
    return files;
  }

  // The names a slot is bound to ("" when free).
  ClosedBook SlotNames(int slot) const {
    std::lock_guard<std::mutex> lock(mu_);
    const Slot& s = slots_.at(slot);
    return {slot, s.group, s.book_name, s.file};
  }

  // The eviction key of a LastUse value: rounded to 6 decimals, times 1,000,000, as a number
  // padded on the left with "0" to 15 characters.
  static std::string EvictionKey(double last_use, int slot) {
    long long micro = static_cast<long long>(last_use * 1000000.0 + 0.5);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%015lld=%d", micro, slot);
    return buf;
  }

 private:
  struct Slot {
    std::unique_ptr<Book> book;
    std::string group, book_name, file;  // the binding; an empty book name is a free slot
    std::string key;                     // FileKey(file)
    bool settling = false;               // taken by the settler (TakeToSettle)
    bool closed = false;                 // its book closed with the names kept (CloseKeepingNames)
  };

  // The slot bound to the file of `key`; `name` (the file as a request named it) is
  // remembered for it, so that the next request naming it so finds it without asking the disk.
  int FindLocked(const std::string& key, DateTime now, std::string_view name) {
    auto it = by_file_.find(key);
    if (it == by_file_.end()) return -1;
    slots_[it->second].book->LastUse.store(now);
    RememberNameLocked(name, it->second);
    return it->second;
  }

  // The slot a request's name of a file led to before, while that slot stays bound; -1 when
  // the name is not known.
  int FindNamedLocked(std::string_view name, DateTime now) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return -1;
    slots_[it->second].book->LastUse.store(now);
    return it->second;
  }

  void RememberNameLocked(std::string_view name, int slot) {
    if (name.empty()) return;
    // Names are only a shortcut: too many (clients spelling names every way) start afresh.
    if (by_name_.size() >= static_cast<size_t>(capacity_) * 4) by_name_.clear();
    by_name_.emplace(std::string(name), slot);
  }

  // Binds a slot to names and a file (all empty: frees it), keeping the file index in step.
  void SetNamesLocked(int slot, std::string_view group, std::string_view book_name,
                      std::string_view file, std::string_view key = {}) {
    Slot& s = slots_[slot];
    s.closed = false;
    if (!s.book_name.empty()) {
      auto it = by_file_.find(s.key);
      if (it != by_file_.end() && it->second == slot) by_file_.erase(it);
      // The names that led to the slot lead nowhere now (binding a slot is rare: one pass).
      for (auto n = by_name_.begin(); n != by_name_.end();) {
        n = n->second == slot ? by_name_.erase(n) : std::next(n);
      }
    }
    if (!book_name.empty() && !file.empty()) by_file_.emplace(std::string(key), slot);
    s.group = std::string(group);
    s.book_name = std::string(book_name);
    s.file = std::string(file);
    s.key = std::string(key);
    s.book->GPName = s.group;
    s.book->DBName = s.book_name;
  }

  // Closes the book of a slot this thread holds (InUse set by the caller); InUse cleared.
  void CloseHeldLocked(int slot) {
    Book& b = *slots_[slot].book;
    b.CloseBook();
    b.Writing.store(false);
    b.InUse.store(false);
    released_.notify_all();
  }

  // How often a waiter looks again when no release woke it.
  static constexpr std::chrono::milliseconds kRecheck{50};

  // Frees count div 5 slots, least recently used first, skipping busy ones. With
  // keep_first_taken the first freed slot stays taken for the caller.
  int EvictLocked(bool keep_first_taken) {
    std::vector<std::string> keys;
    keys.reserve(count_);
    for (int i = 0; i < count_; ++i) {
      keys.push_back(EvictionKey(slots_[i].book->LastUse.load(), i));
    }
    std::sort(keys.begin(), keys.end());
    int first = -1;
    int freed = 0;
    const int wanted = count_ / 5;
    for (const std::string& key : keys) {
      if (freed >= std::max(wanted, 1)) break;
      int slot = std::stoi(key.substr(key.find('=') + 1));
      if (slots_[slot].book->InUse.exchange(true)) continue;
      SetNamesLocked(slot, "", "", "");
      Book& b = *slots_[slot].book;
      b.CloseBook();
      b.Writing.store(false);
      if (first < 0 && keep_first_taken) {
        b.InUse.store(true);  // CloseBook cleared it; the binder holds the slot
      } else {
        b.InUse.store(false);
      }
      if (first < 0) first = slot;
      ++freed;
    }
    return first;
  }

  const int capacity_;
  std::function<void(Book&)> prepare_;
  std::function<void(Book&, int)> let_go_;
  mutable std::mutex mu_;
  std::vector<Slot> slots_;  // capacity_ entries; 0..count_-1 hold a book
  int count_ = 0;
  std::condition_variable released_;  // a taken slot was released or closed
  std::atomic<int> waiters_{0};       // threads in AcquireWaiting
  // The bound slots by file key (ASCII case ignored); a file is bound to one slot at most.
  std::unordered_map<std::string, int, FoldHash, FoldEqual> by_file_;
  // The bound slots by the file names requests gave them, byte for byte (each found once
  // through its key): a book in the pool is found with no file-name lookup on the disk.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> by_name_;
};

using FinBookPool = BookPool<TBaseData>;
using JxcBookPool = BookPool<TJxcData>;

// The books of the server: the accounting and inventory pools and the group folders, bound to
// the window.
class BookService {
 public:
  // Idle accounting books close after this many days (60.48 minutes).
  static constexpr double kIdleDays = 0.042;

  explicit BookService(MainWindow& window, int pool_capacity = 300);
  ~BookService();
  BookService(const BookService&) = delete;
  BookService& operator=(const BookService&) = delete;

  MainWindow& window() { return window_; }
  GroupFolders& folders() { return folders_; }
  FinBookPool& fin_pool() { return fin_pool_; }
  JxcBookPool& jxc_pool() { return jxc_pool_; }

  // Takes the accounting book's slot, binding it when it is not in the pool
  // (`TForm1.OpenFinBook`); a new slot is recorded in the day-user file. With open a book
  // bound now is opened at once. The slot index, -1 when no slot could be had, kBusySlot when
  // the book is busy (noted for the request: NoteBookBusy). `bound_now`: this call bound it.
  // The caller releases the slot.
  static constexpr int kBusySlot = -2;
  int OpenFinBook(std::string_view group, std::string_view book, std::string_view file, bool open,
                  bool* bound_now = nullptr);
  // The same over the inventory pool (`TForm1.OpenJxcBook`); a new slot also enters the log.
  int OpenJxcBook(std::string_view group, std::string_view book, std::string_view file, bool open,
                  bool* bound_now = nullptr);
  // OpenFinBook without opening, but a busy book is waited for (at most the open wait); a
  // request that only reads the book then runs after the command working on it.
  int OpenFinBookWaiting(std::string_view group, std::string_view book, std::string_view file,
                         bool* bound_now = nullptr);
  // How long a request may wait for a busy book: the time a client gives one request.
  static constexpr std::chrono::milliseconds kDefaultOpenWait{30000};
  std::chrono::milliseconds open_wait() const { return open_wait_.load(); }
  void set_open_wait(std::chrono::milliseconds wait) { open_wait_.store(wait); }
  // The idle-book closer's tick: logs "<time>[关闭](<group>)<book>" per book closed.
  int CloseIdleBooks();
  // True while any open book has Writing set.
  bool BooksBusy() const { return fin_pool_.AnyWriting() || jxc_pool_.AnyWriting(); }
  // The window's list of open books made anew: the accounting books bound to slots. Inventory
  // books enter it as they take slots, and leave it here.
  void RefreshOpenBooks();
  // Writes what the books of the pools hold of their commands into their files now (each
  // book taken as a command takes it, one that runs waited for, at most the open wait):
  // before their files are read as they stand.
  void SettleBooks();
  // The orderly close's end: the settler stops and every book of the pools is closed (its
  // files whole, its log gone).
  void CloseBooks();

 private:
  // After Acquire: records a new slot in the day-user file and opens a book bound now.
  int Taken(FinBookPool::Take take, int slot, bool bound, bool made_new, std::string_view file,
            bool open, bool* bound_now);

  // The settler's work on a book it noted (key: slot * 2, plus 1 for the inventory pool).
  BookSettler::Need Settle(int key, BookSettler::Need need);

  MainWindow& window_;
  GroupFolders folders_;
  FinBookPool fin_pool_;
  JxcBookPool jxc_pool_;
  std::atomic<std::chrono::milliseconds> open_wait_{kDefaultOpenWait};
  // Last: it stops, and lets go of any book it holds, before the pools go.
  BookSettler settler_;
};

}  // namespace qirn
