// The server's book service: the accounting pool bound to the window, binding with the
// day-user record, and the idle-book closer.
#include "server/dispatch/book_pool.h"

#include <thread>

#include "accountbook/replay.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/text.h"
#include "ledgers/ledger_replay.h"
#include "tablestore/base_db.h"
#include "tablestore/book_log.h"
#include "tablestore/journal.h"
#include "server/http/book_busy.h"
#include "server/window/main_window.h"

namespace qirn {

template class BookPool<TBaseData>;
template class BookPool<TJxcData>;

namespace {
const std::string kClosedMark = G("[关闭](");
const std::string kDamagedMark = G("[帐套损坏]");
const std::string kLogAsideMark = G("[帐套日志]");

// The status log's line for a book refused at its opening: the file, the damage, and how to
// get the book back (an account book from its journal, an inventory book from its backups).
std::string DamageLine(const std::string& path, const std::string& damage) {
  std::string line = FormatDateByCode(100, Now()) + kDamagedMark + path + G("：") + damage;
  if (path.size() >= 4 && IsSameText(std::string_view(path).substr(path.size() - 4), ".jdb")) {
    return line + G("。已拒绝打开，请用backup文件夹中的每日备份(.jbk)恢复。");
  }
  return line + G("。已拒绝打开，请用日志文件") + JournalPathOf(path) +
         G("修复帐套：客户端的“修复”从日志重建出新帐套“<帐套>_修复_<日期>”。");
}
// The status log's line for a write-ahead log found beside a book it was not started on (or
// beside no book): it was not written into the book, and where it was kept.
std::string LogAsideLine(const std::string& book_disk, const std::string& aside_disk) {
  std::string line = FormatDateByCode(100, Now()) + kLogAsideMark + FolderFromDisk(book_disk) +
                     G("：旁边的写前日志不属于这个帐套，没有写入帐套");
  if (aside_disk.empty()) return line + G("，也未能另存。");
  return line + G("，已另存为") + FolderFromDisk(aside_disk) + G("。");
}
// The status log's line for a journal found under the name of no book (or of a book being
// made): no book goes on with it, and where it was kept.
std::string JournalAsideLine(const std::string& journal_disk, const std::string& aside_disk) {
  std::string line = FormatDateByCode(100, Now()) + kLogAsideMark + FolderFromDisk(journal_disk) +
                     G("：旁边没有这个日志文件的帐套，同名的新帐套不接续它");
  if (aside_disk.empty()) return line + G("，也未能另存，同名的新帐套暂不能建立。");
  return line + G("，已另存为") + FolderFromDisk(aside_disk) + G("。");
}
}  // namespace

namespace {

TBaseDB* StoreOf(TBaseData& b) { return b.BookFile.get(); }
TBaseDB* StoreOf(TJxcData& b) { return b.BookDb.get(); }

BookSettler::Need NeedOf(TBaseDB* store) {
  if (store == nullptr) return BookSettler::Need::kNone;
  switch (store->Holding()) {
    case BookLog::Holding::kNothing: return BookSettler::Need::kNone;
    case BookLog::Holding::kWrites: return BookSettler::Need::kSettle;
    case BookLog::Holding::kCheckpointDue: return BookSettler::Need::kCheckpoint;
  }
  return BookSettler::Need::kNone;
}

// The settler's work on one pool's slot (see BookService::Settle).
template <class Book>
BookSettler::Need SettleSlot(BookPool<Book>& pool, int slot, BookSettler::Need need) {
  const auto take = pool.TakeToSettle(slot);
  if (take == BookPool<Book>::Take::kBusy) return need;  // tried again shortly
  if (take != BookPool<Book>::Take::kTaken) return BookSettler::Need::kNone;
  if (TBaseDB* store = StoreOf(pool.book(slot))) {
    store->CheckpointIfDue();
    store->SettleIfDurable();
  }
  pool.ReleaseSettled(slot);  // notes the book again when anything is still held
  // The release owes a reply the wait for what the book holds unsynced; the settler answers
  // no one, and what it owed would keep the book's log (and a deleted book's files) open.
  ForgetOwedDurable();
  return BookSettler::Need::kNone;
}

}  // namespace

BookService::BookService(MainWindow& window, int pool_capacity)
    : window_(window),
      folders_(window),
      fin_pool_(pool_capacity),
      jxc_pool_(pool_capacity),
      settler_([this](int key, BookSettler::Need need) { return Settle(key, need); }) {
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  // A slot's book is taken by one thread at a time: its commands commit in groups.
  fin_pool_.OnNewBook([](TBaseData& b) { b.BookFile->SetGroupCommit(true); });
  jxc_pool_.OnNewBook([](TJxcData& b) { b.BookDb->SetGroupCommit(true); });
  // A book let go holding what its commands wrote has it written into its files by the
  // settler: once the book is idle, so that the files stand as the replies said, and at once
  // when its log is due a checkpoint. A reply waits for what the command let it read to be
  // durable: what the book holds of commands whose frames are not yet synced (its thread owes
  // the wait; see OweDurable).
  fin_pool_.OnRelease([this](TBaseData& b, int slot) {
    settler_.Note(slot * 2, NeedOf(StoreOf(b)));
    if (b.BookFile) OweDurable(b.BookFile->Log());
  });
  jxc_pool_.OnRelease([this](TJxcData& b, int slot) {
    settler_.Note(slot * 2 + 1, NeedOf(StoreOf(b)));
    if (b.BookDb) OweDurable(b.BookDb->Log());
  });
  SetBookDamageReporter([this](const std::string& path, const std::string& damage) {
    window_.Addmsg(DamageLine(path, damage));
  });
  SetBookLogAsideReporter([this](const std::string& book, const std::string& aside) {
    window_.Addmsg(LogAsideLine(book, aside));
  });
  SetJournalAsideReporter([this](const std::string& journal, const std::string& aside) {
    window_.Addmsg(JournalAsideLine(journal, aside));
  });
}

BookService::~BookService() {
  SetBookDamageReporter(nullptr);
  SetBookLogAsideReporter(nullptr);
  SetJournalAsideReporter(nullptr);
}

namespace {

template <class Book>
void SettleEvery(BookPool<Book>& pool, std::chrono::steady_clock::time_point deadline) {
  for (int slot = 0; slot < pool.count(); ++slot) {
    for (;;) {
      const auto take = pool.TakeToSettle(slot);
      if (take == BookPool<Book>::Take::kBusy && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a command runs on it
        continue;
      }
      if (take != BookPool<Book>::Take::kTaken) break;
      try {
        if (TBaseDB* store = StoreOf(pool.book(slot))) store->Settle();
      } catch (...) {
        // The book is refused until it is opened again; its log puts it right then.
      }
      pool.ReleaseSettled(slot);
      break;
    }
  }
}

}  // namespace

void BookService::SettleBooks() {
  const auto deadline = std::chrono::steady_clock::now() + open_wait();
  SettleEvery(fin_pool_, deadline);
  SettleEvery(jxc_pool_, deadline);
}

void BookService::CloseBooks() {
  settler_.Stop();
  fin_pool_.CloseAll();
  jxc_pool_.CloseAll();
}

BookSettler::Need BookService::Settle(int key, BookSettler::Need need) {
  if (window_.Closing.load()) return BookSettler::Need::kNone;  // closing settles every book
  return key % 2 == 0 ? SettleSlot(fin_pool_, key / 2, need) : SettleSlot(jxc_pool_, key / 2, need);
}

int BookService::OpenFinBook(std::string_view group, std::string_view book, std::string_view file,
                             bool open, bool* bound_now) {
  bool bound = false, made_new = false;
  int slot = -1;
  auto take = fin_pool_.Acquire(group, book, file, Now(), true, slot, &bound, &made_new);
  return Taken(take, slot, bound, made_new, file, open, bound_now);
}

int BookService::OpenFinBookWaiting(std::string_view group, std::string_view book,
                                    std::string_view file, bool* bound_now) {
  bool bound = false, made_new = false;
  int slot = -1;
  const auto deadline = std::chrono::steady_clock::now() + open_wait();
  auto take = fin_pool_.AcquireWaiting(group, book, file, true, deadline, window_.Closing, slot,
                                       &bound, &made_new);
  return Taken(take, slot, bound, made_new, file, false, bound_now);
}

int BookService::Taken(FinBookPool::Take take, int slot, bool bound, bool made_new,
                       std::string_view file, bool open, bool* bound_now) {
  if (bound_now) *bound_now = bound;
  if (take == FinBookPool::Take::kBusy) {
    NoteBookBusy();
    return kBusySlot;
  }
  if (take != FinBookPool::Take::kTaken) return -1;
  if (made_new) window_.LogDayUser(file);
  if (open && bound) {
    try {
      fin_pool_.book(slot).OpenBook(std::string(file));
    } catch (...) {
      fin_pool_.FreeTaken(slot);  // a book that did not open stays out of the pool
      throw;
    }
    if (fin_pool_.book(slot).Refused()) {  // damaged: answered as a book that cannot be opened
      fin_pool_.FreeTaken(slot);
      return -1;
    }
  }
  // A new slot's book joins the window's list; a slot re-bound (perhaps freed for it) makes
  // the list anew.
  if (made_new) {
    window_.open_books().Add(std::string(file));
  } else if (bound) {
    RefreshOpenBooks();
  }
  return slot;
}

void BookService::RefreshOpenBooks() { window_.open_books().Rebuild(fin_pool_.OpenFiles()); }

int BookService::OpenJxcBook(std::string_view group, std::string_view book, std::string_view file,
                             bool open, bool* bound_now) {
  bool bound = false, made_new = false;
  int slot = -1;
  auto take = jxc_pool_.Acquire(group, book, file, Now(), true, slot, &bound, &made_new);
  if (bound_now) *bound_now = bound;
  if (take == JxcBookPool::Take::kBusy) {
    NoteBookBusy();
    return kBusySlot;
  }
  if (take != JxcBookPool::Take::kTaken) return -1;
  if (made_new) window_.LogDayUser(file);
  if (open && bound && jxc_pool_.book(slot).OpenBook(std::string(file)) != "1") {
    jxc_pool_.FreeTaken(slot);  // a book that did not open stays out of the pool
    return -1;
  }
  // An inventory book joins the window's list whenever it takes a slot, until the list is made
  // anew from the accounting books.
  if (bound) window_.open_books().Add(std::string(file));
  return slot;
}

int BookService::CloseIdleBooks() {
  auto closed = fin_pool_.CloseIdle(Now(), kIdleDays);
  for (const auto& c : closed) {
    window_.Addmsg(FormatDateByCode(100, Now()) + kClosedMark + c.group + ")" + c.book);
  }
  if (!closed.empty()) RefreshOpenBooks();
  return static_cast<int>(closed.size());
}

}  // namespace qirn
