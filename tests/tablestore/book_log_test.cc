// The commit path of a book at the table store's level: a committed command's frame brings its
// bytes back into a book that lost them, a torn frame does not count, a command too large to
// hold is put back from the undo file, a damaged book is refused at its opening, a torn
// journal tail is cut, and the log follows a renamed book.
#include "tablestore/book_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/journal.h"
#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"
#include "test_support.h"
#include "tests/tablestore/small_book.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

// A book with one table of ten rows and a journal.
void MakeBook(const std::string& path, int rows = 10) { MakeSmallBook(path, rows); }

// One command: every row's note grows, the first row goes, a row comes, a journal record.
void Command(TBaseDB& db) {
  CommandScope scope(db);
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  ASSERT_TRUE(t.WriteJournal("Cmd", "p", "data"));
  for (bool on = t.First(); on; on = t.Next()) t.SetFieldValue("I_NOTE", std::string(300, 'x'));
  t.First();
  t.Delete();
  t.AppendValues({"I_NO=new"});
  t.WriteJournalSize();
  scope.Commit();
}

std::string JournalOf(const std::string& book) { return book.substr(0, book.size() - 3) + "wdd"; }

TEST(BookLog, AFrameBringsACommandBackIntoABookThatLostItAndATornFrameDoesNot) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path);
  const std::string book_before = ReadWholeFile(path), journal_before = ReadWholeFile(JournalOf(path));
  std::string book_after, journal_after, wal;
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    Command(db);
    book_after = ReadWholeFile(path);
    journal_after = ReadWholeFile(JournalOf(path));
    wal = ReadWholeFile(WalPathOf(path));  // the log as a power cut would find it
  }
  ASSERT_NE(book_after, book_before);
  ASSERT_FALSE(fs::exists(WalPathOf(path))) << "a closed book keeps no log";
  // The cut kept the frame but none of the book's or journal's own writes since the
  // checkpoint; or it tore the frame: its last bytes cut off with the log's end, or never
  // written within the room the log had made ahead (zeros there). A torn command never counted.
  const size_t frame_end = wal.find_last_not_of('\0') + 1;
  std::string unwritten_tail = wal;
  unwritten_tail.replace(frame_end - 5, 5, 5, '\0');
  const struct {
    const char* name;
    std::string wal;
    bool kept;
  } cases[] = {{"whole frame", wal, true},
               {"torn frame", wal.substr(0, frame_end - 5), false},
               {"torn frame within the log's room", unwritten_tail, false}};
  for (const auto& c : cases) {
    const std::string copy = dir.path() + "/" + c.name + ".wdb";
    ASSERT_TRUE(WriteWholeFile(copy, book_before));
    ASSERT_TRUE(WriteWholeFile(JournalOf(copy), journal_before));
    ASSERT_TRUE(WriteWholeFile(WalPathOf(copy), c.wal));
    {
      TBaseDB db;
      ASSERT_TRUE(db.Open(copy, "", "", "1")) << c.name << ": " << db.LastError();
      db.OpenJournal(copy);
    }
    EXPECT_TRUE(ReadWholeFile(copy) == (c.kept ? book_after : book_before)) << c.name;
    EXPECT_TRUE(ReadWholeFile(JournalOf(copy)) == (c.kept ? journal_after : journal_before))
        << c.name;
    EXPECT_FALSE(fs::exists(WalPathOf(copy))) << c.name;
  }
}

// A command that holds more than it may writes in place behind the undo file: a failure puts
// the book back, and an undo file left by a crash is put back at the next opening (as one left
// by an earlier build of the program is).
TEST(BookLog, ACommandWrittenInPlaceIsPutBackOnFailureAndAfterACrash) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 300);
  const std::string before = ReadWholeFile(path);
  BookFile::SetHeldPagesLimit(16 << 10);
  std::string undo_mid_way, book_mid_way;
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    EXPECT_THROW(
        {
          CommandScope scope(db);
          TBaseTable t(&db);
          ASSERT_TRUE(t.Open("t"));
          for (bool on = t.First(); on; on = t.Next()) t.SetFieldValue("I_NO", "changed");
          undo_mid_way = ReadWholeFile(UndoPathOf(path));
          book_mid_way = ReadWholeFile(path);
          throw std::runtime_error("the command fails");
        },
        std::runtime_error);
  }
  BookFile::SetHeldPagesLimit(0);
  EXPECT_EQ(ReadWholeFile(path), before);
  ASSERT_NE(book_mid_way, before) << "the pages went to the book in place";
  ASSERT_FALSE(undo_mid_way.empty());
  // The files as a crash mid-way left them.
  const std::string copy = dir.path() + "/crashed.wdb";
  ASSERT_TRUE(WriteWholeFile(copy, book_mid_way));
  ASSERT_TRUE(WriteWholeFile(UndoPathOf(copy), undo_mid_way));
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(copy, "", "", "1")) << db.LastError();
  }
  EXPECT_EQ(ReadWholeFile(copy), before);
  EXPECT_FALSE(fs::exists(UndoPathOf(copy)));
}

// A command thrown away (one that answers failure after it changed the book) leaves nothing in
// the book or its journal: from its own scope, from a scope inside it (the outer scope's end
// then keeps nothing either), and when it wrote in place behind the undo file.
TEST(BookLog, ACommandThrownAwayLeavesNothingBehind) {
  const struct {
    const char* name;
    bool inner;
    size_t held_limit;  // 0: the default
  } cases[] = {{"from its own scope", false, 0},
               {"from a scope inside it", true, 0},
               {"written in place", false, 16 << 10}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.path() + "/b.wdb";
    MakeBook(path, 300);
    const std::string book = ReadWholeFile(path), journal = ReadWholeFile(JournalOf(path));
    BookFile::SetHeldPagesLimit(c.held_limit);
    {
      TBaseDB db;
      ASSERT_TRUE(db.Open(path, "", "", "1"));
      db.OpenJournal(path);
      CommandScope scope(db);
      TBaseTable t(&db);
      ASSERT_TRUE(t.Open("t"));
      ASSERT_TRUE(t.WriteJournal("Cmd", "p", "data"));
      for (bool on = t.First(); on; on = t.Next()) t.SetFieldValue("I_NO", "changed");
      if (c.inner) {
        CommandScope inner(db);
        t.AppendValues({"I_NO=new"});
        inner.Rollback();
        t.AppendValues({"I_NO=after"});  // the command goes on, and is thrown away whole
        scope.Commit();
      } else {
        scope.Rollback();
      }
      TBaseTable read(&db);
      ASSERT_TRUE(read.Open("t"));
      int rows = 0;
      for (bool on = read.First(); on; on = read.Next()) {
        EXPECT_NE(read.FieldValue("I_NO"), "changed") << c.name;
        ++rows;
      }
      EXPECT_EQ(rows, 300) << c.name;
    }
    BookFile::SetHeldPagesLimit(0);
    EXPECT_EQ(ReadWholeFile(path), book) << c.name;
    EXPECT_EQ(ReadWholeFile(JournalOf(path)), journal) << c.name;
    EXPECT_FALSE(fs::exists(UndoPathOf(path))) << c.name;
  }
}

// Damage a crash can leave when nothing was synced: links written in place reached the disk,
// the records they point to did not. The quick check at every opening sees a first or last
// record past the end; after an unclean end (a log left beside the book) every chain is
// walked. A whole book opens.
TEST(BookLog, ABookLeftDamagedIsRefusedAtItsOpening) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 40);
  const std::string whole = ReadWholeFile(path);
  TBaseDB probe;
  ASSERT_TRUE(probe.Open(path, "", "", "1"));
  ASSERT_TRUE(probe.FindTable("t"));
  const TableEntry entry = probe.FoundEntry();
  TBaseTable t(&probe);
  ASSERT_TRUE(t.Open("t"));
  t.First();
  for (int i = 0; i < 20; ++i) t.Next();
  const int64_t middle = t.RecordOffset();
  probe.Close();

  auto with_int = [&](int64_t at, int32_t value) {
    std::string bytes = whole;
    PutInt32(&bytes[static_cast<size_t>(at)], value);
    return bytes;
  };
  const int32_t past_end = static_cast<int32_t>(whole.size()) + 100;
  const struct {
    const char* name;
    std::string book;
    bool unclean;  // a log lies beside it
    bool refused;
  } cases[] = {
      {"whole", whole, false, false},
      {"whole after a crash", whole, true, false},
      {"last record past the end", with_int(entry.Self() + 36, past_end), false, true},
      {"a middle link past the end, after a crash", with_int(middle + kHeadNextAt, past_end), true, true},
      {"a middle link past the end, closed in order", with_int(middle + kHeadNextAt, past_end), false, false},
  };
  for (const auto& c : cases) {
    const std::string copy = dir.path() + "/" + std::to_string(&c - cases) + ".wdb";
    ASSERT_TRUE(WriteWholeFile(copy, c.book));
    if (c.unclean) {
      ASSERT_TRUE(WriteWholeFile(WalPathOf(copy), std::string(4096, '\0')));
    }
    TBaseDB db;
    EXPECT_EQ(db.Open(copy, "", "", "1"), !c.refused) << c.name;
    EXPECT_EQ(db.Damaged(), c.refused) << c.name;
    if (c.refused) {
      EXPECT_NE(db.LastError().find("t"), std::string::npos) << c.name;
      EXPECT_EQ(ReadWholeFile(copy), c.book) << c.name << ": a refused book is left as it is";
      EXPECT_TRUE(fs::exists(WalPathOf(copy)) || !c.unclean) << c.name;
    }
  }
}

TEST(BookLog, ATornJournalTailIsCutAtTheOpening) {
  const std::string snapshot = "Table=t\r\nF=I_NO\r\nV=1\r\n\r\nDB_Init_End\r\ndbsize=0,time=2024-1-1\r\n";
  const std::string record =
      "com=SavePZ\r\npara=0,1\r\ndata=\r\nMV=x\r\ndata_end=(~~!!!~~)\r\n"
      "dbsize=100,time=2024-1-2 3:4:5\r\ndbsize=180\r\n";
  const std::string whole = snapshot + record + record;
  const struct {
    const char* name;
    std::string journal;
    size_t kept;
  } cases[] = {
      {"whole", whole, whole.size()},
      {"snapshot alone", snapshot, snapshot.size()},
      {"empty", "", 0},
      {"size line cut", whole.substr(0, whole.size() - 3), snapshot.size() + record.size()},
      {"no size line", whole.substr(0, whole.size() - 12), snapshot.size() + record.size()},
      {"time line cut", whole.substr(0, whole.size() - 30), snapshot.size() + record.size()},
      {"data cut", whole.substr(0, whole.size() - 70), snapshot.size() + record.size()},
      {"first record cut", snapshot + record.substr(0, 20), snapshot.size()},
      {"next record begun", whole + "com=Sa", whole.size()},
      {"zeros after", whole + std::string(700, '\0'), whole.size()},
      {"lines written by hand", whole + "rem=checked\r\n", whole.size() + 13},
      {"an older record without its size line, then one cut",
       snapshot + record.substr(0, record.size() - 12) + record.substr(0, 30),
       snapshot.size() + record.size() - 12},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.path() + "/j.wdd";
    ASSERT_TRUE(WriteWholeFile(path, c.journal));
    const int fd = ::open(DiskPath(path).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WholeJournalLength(fd), static_cast<int64_t>(c.kept)) << c.name;
    ::close(fd);
  }
  // At the opening of a book, before anything is appended.
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path);
  const std::string journal = whole;
  ASSERT_TRUE(WriteWholeFile(JournalOf(path), journal + record.substr(0, 40)));
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    Command(db);
  }
  const std::string now = ReadWholeFile(JournalOf(path));
  EXPECT_EQ(now.substr(0, journal.size()), journal);
  EXPECT_EQ(now.substr(journal.size(), 8), "com=Cmd\r");
}

// A book renamed while it is open takes its log along from its next command: the old name's
// log ends clean, and closing the book leaves none.
TEST(BookLog, FollowsARenamedBook) {
  TempDir dir;
  const std::string a = dir.path() + "/a.wdb", b = dir.path() + "/b.wdb";
  MakeBook(a);
  TBaseDB db;
  ASSERT_TRUE(db.Open(a, "", "", "1"));
  Command(db);
  EXPECT_TRUE(fs::exists(WalPathOf(a)));
  ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);
  {
    TBaseDB other;
    ASSERT_TRUE(other.Open(b, "", "", "1"));
  }
  Command(db);
  EXPECT_TRUE(fs::exists(WalPathOf(b)));
  EXPECT_FALSE(fs::exists(WalPathOf(a)));
  db.Close();
  EXPECT_FALSE(fs::exists(WalPathOf(b)));
}

// The system's files, failing every call with EIO while `failing` is set (a disk that went);
// `before_sync`, when set, is called with the descriptor before each sync.
class FailingFiles final : public FileSeam {
 public:
  explicit FailingFiles(FileSeam& system) : sys_(system) {}
  std::atomic<bool> failing{false};
  std::function<void(int)> before_sync;
  int Open(const std::string& p, int f, mode_t m) override { return Fail() ? -1 : sys_.Open(p, f, m); }
  int OpenUnnamed(const std::string& d, mode_t m) override { return Fail() ? -1 : sys_.OpenUnnamed(d, m); }
  int Close(int fd) override { return sys_.Close(fd); }
  ssize_t Pread(int fd, void* b, size_t n, off_t at) override { return Fail() ? -1 : sys_.Pread(fd, b, n, at); }
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t at) override {
    return Fail() ? -1 : sys_.Pwrite(fd, b, n, at);
  }
  ssize_t Append(int fd, const void* b, size_t n) override { return Fail() ? -1 : sys_.Append(fd, b, n); }
  int Ftruncate(int fd, off_t n) override { return Fail() ? -1 : sys_.Ftruncate(fd, n); }
  int Fdatasync(int fd) override {
    if (before_sync) before_sync(fd);
    return Fail() ? -1 : sys_.Fdatasync(fd);
  }
  int Fsync(int fd) override {
    if (before_sync) before_sync(fd);
    return Fail() ? -1 : sys_.Fsync(fd);
  }
  int64_t SizeOf(int fd) override { return Fail() ? -1 : sys_.SizeOf(fd); }
  int Rename(const std::string& a, const std::string& b, bool n) override { return Fail() ? -1 : sys_.Rename(a, b, n); }
  int LinkUnnamed(int fd, const std::string& p) override { return Fail() ? -1 : sys_.LinkUnnamed(fd, p); }
  int Unlink(const std::string& p) override { return Fail() ? -1 : sys_.Unlink(p); }
  int Mkdir(const std::string& p, mode_t m) override { return Fail() ? -1 : sys_.Mkdir(p, m); }
  int Rmdir(const std::string& p) override { return Fail() ? -1 : sys_.Rmdir(p); }
  int SyncFolder(const std::string& d) override { return Fail() ? -1 : sys_.SyncFolder(d); }

 private:
  bool Fail() {
    if (!failing.load()) return false;
    errno = EIO;
    return true;
  }
  FileSeam& sys_;
};

// A command whose commit fails is answered as failed and leaves nothing behind, and the next
// command, once the disk answers again, is durable: it never rides on the failed one's state.
TEST(BookLog, AFailedCommitFailsItsCommandAndTheNextOneStandsOnItsOwn) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 3);
  FailingFiles files(Files());
  SetFileSeam(&files);
  // A row added in one command; the disk goes (and comes back) just before its commit.
  auto add = [&](TBaseDB& db, const char* no, bool disk_gone) {
    CommandScope scope(db);
    TBaseTable t(&db);
    if (!t.Open("t")) return false;
    t.AppendValues({std::string("I_NO=") + no});
    files.failing = disk_gone;
    try {
      scope.Commit();
    } catch (...) {
      files.failing = false;
      throw;
    }
    return true;
  };
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    ASSERT_TRUE(add(db, "first", false));
    EXPECT_THROW(add(db, "lost", true), std::exception);
    EXPECT_TRUE(add(db, "second", false));
    // The files as a crash now would leave them.
    for (const char* suffix : {".wdb", ".wdd", ".wdb-wal"}) {
      const std::string from = path.substr(0, path.size() - 4) + suffix;
      ASSERT_TRUE(WriteWholeFile(dir.path() + "/crash" + suffix, ReadWholeFile(from)));
    }
  }
  SetFileSeam(nullptr);
  std::vector<std::string> rows;
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(dir.path() + "/crash.wdb", "", "", "1"));
    TBaseTable t(&db);
    for (bool on = t.Open("t"); on; on = t.Next()) rows.push_back(Trim(t.FieldValue("I_NO")));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"0", "1", "2", "first", "second"}));
}

// Rows of table t, in order.
std::vector<std::string> RowsOf(const std::string& path) {
  std::vector<std::string> rows;
  TBaseDB db;
  if (!db.Open(path, "", "", "1")) return {"(not opened)"};
  TBaseTable t(&db);
  for (bool on = t.Open("t"); on; on = t.Next()) rows.push_back(Trim(t.FieldValue("I_NO")));
  return rows;
}

// With group commit, a command's writes stay held after its frame is sealed, while the next
// command runs; a command thrown away after them leaves them be; the log alone brings them back
// after a crash; commands sealed by several threads are all durable once their waits end.
TEST(BookLog, GroupCommittedCommandsStayWholeAroundAThrownAwayOneAndAcrossACrash) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 2);
  auto crash_copy = [&](const std::string& name) {
    for (const char* suffix : {".wdb", ".wdd", ".wdb-wal"}) {
      const std::string from = path.substr(0, path.size() - 4) + suffix;
      if (!FileExists(from)) continue;
      ASSERT_TRUE(WriteWholeFile(dir.path() + "/" + name + suffix, ReadWholeFile(from)));
    }
  };
  std::vector<std::string> want = {"0", "1"};
  {
    TBaseDB db;
    db.SetGroupCommit(true);
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    std::mutex book;  // the pool's hold: one command on the book at a time
    auto add = [&](const std::string& no, bool thrown_away) {
      std::unique_lock<std::mutex> hold(book);
      CommandScope::Ticket ticket;
      try {
        CommandScope scope(db);
        TBaseTable t(&db);
        if (!t.Open("t")) return;
        t.AppendValues({"I_NO=" + no});
        if (thrown_away) throw std::runtime_error("thrown away");
        ticket = scope.Seal();
      } catch (const std::runtime_error&) {
      }
      hold.unlock();
      ticket.Wait();
    };
    add("a", false);
    add("x", true);
    add("b", false);
    want.insert(want.end(), {"a", "b"});
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, k] {
        for (int i = 0; i < 25; ++i) add(std::to_string(k) + "-" + std::to_string(i), false);
      });
    }
    for (auto& th : threads) th.join();
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 25; ++i) want.push_back(std::to_string(k) + "-" + std::to_string(i));
    crash_copy("crash");
    db.Settle();
    std::vector<std::string> rows;
    TBaseTable t(&db);
    for (bool on = t.Open("t"); on; on = t.Next()) rows.push_back(Trim(t.FieldValue("I_NO")));
    std::sort(rows.begin() + 4, rows.end());
    std::sort(want.begin() + 4, want.end());
    EXPECT_EQ(rows, want);
  }
  EXPECT_EQ(RowsOf(path).size(), want.size());
  std::vector<std::string> crashed = RowsOf(dir.path() + "/crash.wdb");
  ASSERT_GE(crashed.size(), 4u);
  std::sort(crashed.begin() + 4, crashed.end());
  EXPECT_EQ(crashed, want);
}

// Group-committed frames wait for the sync that writes them in whole blocks; a command too
// large to wait (over a megabyte) is written at once, never into blocks that a running sync
// is writing. Small and large commands from several threads are all in the log after their
// waits, and all come back from it alone.
TEST(BookLog, SmallAndLargeCommandsOfSeveralThreadsAllComeBackFromTheLog) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 2);
  std::vector<std::string> want = {"0", "1"};
  {
    TBaseDB db;
    db.SetGroupCommit(true);
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    db.OpenJournal(path);
    std::mutex book;
    auto add = [&](const std::string& no, int rows) {
      std::unique_lock<std::mutex> hold(book);
      CommandScope::Ticket ticket;
      {
        CommandScope scope(db);
        TBaseTable t(&db);
        if (!t.Open("t")) return;
        for (int i = 0; i < rows; ++i)
          t.AppendValues({"I_NO=" + no, "I_NOTE=" + std::string(200, static_cast<char>('a' + i % 26))});
        ticket = scope.Seal();
      }
      hold.unlock();
      ticket.Wait();
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, k] {
        for (int i = 0; i < 12; ++i) add(std::to_string(k) + "-" + std::to_string(i), i % 6 == 5 ? 5000 : 1);
      });
    }
    for (auto& th : threads) th.join();
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 12; ++i)
        for (int r = 0; r < (i % 6 == 5 ? 5000 : 1); ++r) want.push_back(std::to_string(k) + "-" + std::to_string(i));
    // The files as a power cut now would leave them: the book as its last checkpoint wrote
    // it, the log with every frame since.
    for (const char* suffix : {".wdb", ".wdd", ".wdb-wal"}) {
      const std::string from = path.substr(0, path.size() - 4) + suffix;
      if (FileExists(from))
        ASSERT_TRUE(WriteWholeFile(dir.path() + "/crash" + suffix, ReadWholeFile(from)));
    }
    db.Settle();
  }
  std::vector<std::string> crashed = RowsOf(dir.path() + "/crash.wdb");
  std::sort(crashed.begin(), crashed.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(crashed.size(), want.size());
  EXPECT_TRUE(crashed == want);
}

// A command sealed and still waiting for its sync when its book is closed and opened again
// (as an opening reads a pooled book's information through the same file) is durable by then:
// its wait ends at once, and so does that of a command sealed before the book was renamed.
TEST(BookLog, AWaitOutlivesTheLogItWasSealedIn) {
  TempDir dir;
  const std::string a = dir.path() + "/a.wdb", b = dir.path() + "/b.wdb";
  MakeBook(a, 2);
  TBaseDB db;
  db.SetGroupCommit(true);
  ASSERT_TRUE(db.Open(a, "", "", "1"));
  db.OpenJournal(a);
  auto seal = [&](const std::string& no, int rows = 20) {
    CommandScope scope(db);
    TBaseTable t(&db);
    EXPECT_TRUE(t.Open("t"));
    for (int i = 0; i < rows; ++i) t.AppendValues({"I_NO=" + no, "I_NOTE=" + std::string(200, 'x')});
    return scope.Seal();
  };
  // Waits on another thread, so that a wait that never ends fails the case instead of hanging
  // it; more commands then carry the log past the place and end the wait.
  auto ends_at_once = [&](CommandScope::Ticket& ticket) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      ticket.Wait();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool ended = done.load();
    while (!done.load()) seal("unstick").Wait();
    waiter.join();
    return ended;
  };

  CommandScope::Ticket first = seal("first", 60);
  db.Close();
  ASSERT_TRUE(db.Open(a, "", "", "1"));
  db.OpenJournal(a);
  seal("small", 1).Wait();  // the new log's places start low again
  EXPECT_TRUE(ends_at_once(first));

  CommandScope::Ticket second = seal("second");
  second.Wait();
  CommandScope::Ticket third = seal("third");  // waited for under the new name
  ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);
  {
    TBaseDB other;
    ASSERT_TRUE(other.Open(b, "", "", "1"));
  }
  seal("after").Wait();
  EXPECT_TRUE(ends_at_once(third));
  db.Close();
  const std::vector<std::string> rows = RowsOf(b);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "first"), 60);
  for (const char* no : {"second", "third", "after"})
    EXPECT_EQ(std::count(rows.begin(), rows.end(), no), 20) << no;
}

// A book of two rows opened with group commit, as the pools open books.
void OpenGroupCommitted(TBaseDB& db, const std::string& path) {
  MakeBook(path, 2);
  db.SetGroupCommit(true);
  ASSERT_TRUE(db.Open(path, "", "", "1"));
  db.OpenJournal(path);
}

// With group commit, a command that fills the log or the memory of its book leaves the
// checkpoint to whoever next holds the book with no command running, so that no reply waits
// for it; a checkpoint left undone while far more piles up is done by the command that finds
// it so. The book's file alone (as a cut leaves it without its log) shows when it happened.
TEST(BookLog, ACheckpointDueIsLeftToTheBooksNextIdleHolder) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  TBaseDB db;
  OpenGroupCommitted(db, path);
  if (HasFatalFailure()) return;
  auto command = [&] {
    CommandScope scope(db);
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("t"));
    for (int i = 0; i < 100; ++i) t.AppendValues({"I_NO=r", "I_NOTE=" + std::string(2000, 'x')});
    scope.Seal().Wait();
  };
  auto rows_in_file = [&] {
    const std::string copy = dir.path() + "/copy.wdb";
    EXPECT_TRUE(WriteWholeFile(copy, ReadWholeFile(path)));
    return RowsOf(copy).size();
  };
  size_t commands = 0;
  while (db.Holding() != BookLog::Holding::kCheckpointDue && commands < 100) {
    command();
    ++commands;
  }
  ASSERT_EQ(db.Holding(), BookLog::Holding::kCheckpointDue);
  EXPECT_GT(commands, 1u);
  EXPECT_EQ(rows_in_file(), 2u);  // all of it still held, durable in the log
  db.CheckpointIfDue();
  EXPECT_EQ(db.Holding(), BookLog::Holding::kNothing);
  const size_t written = 2 + commands * 100;
  EXPECT_EQ(rows_in_file(), written);

  size_t more = 0;
  do {
    command();
    ++more;
  } while (db.Holding() != BookLog::Holding::kNothing && more < 400);
  EXPECT_GT(more, commands);  // not at the first command past the mark
  EXPECT_LT(more, 400u);      // but once far more piled up
  EXPECT_EQ(rows_in_file(), written + more * 100);  // written in place by that command
}

// A reply whose command is on the disk already goes out while a checkpoint of its book syncs
// the book: its wait never queues behind the checkpoint.
TEST(BookLog, AWaitForASyncedCommandDoesNotQueueBehindACheckpoint) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  TBaseDB db;
  OpenGroupCommitted(db, path);
  if (HasFatalFailure()) return;
  auto seal = [&] {
    CommandScope scope(db);
    TBaseTable t(&db);
    EXPECT_TRUE(t.Open("t"));
    t.AppendValues({"I_NO=r"});
    return scope.Seal();
  };
  CommandScope::Ticket first = seal();
  seal().Wait();  // its sync takes the first command's frame with it
  // The checkpoint's sync of the book stops until the wait is over (or has given up on it).
  FailingFiles files(SystemFiles());
  std::promise<void> syncing_book, go_on;
  std::shared_future<void> gone_on = go_on.get_future().share();
  std::atomic<bool> stopped{false};
  files.before_sync = [&](int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)) != path || stopped.exchange(true)) return;
    syncing_book.set_value();
    gone_on.wait();
  };
  SetFileSeam(&files);
  std::thread checkpoint([&] { db.Log()->Checkpoint(); });
  syncing_book.get_future().wait();
  auto waited = std::async(std::launch::async, [&] { first.Wait(); });
  const bool answered = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  go_on.set_value();
  checkpoint.join();
  waited.get();
  SetFileSeam(nullptr);
  EXPECT_TRUE(answered) << "the wait queued behind the checkpoint's sync of the book";
  EXPECT_EQ(db.Holding(), BookLog::Holding::kNothing);
}

// A second object opened on a book whose first object holds durable commands' writes (a new
// book copied from an open one, a report read apart) reads the book as the commands left it.
TEST(BookLog, AnotherObjectOpenedOnTheBookReadsWhatItsCommandsWrote) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  TBaseDB db;
  OpenGroupCommitted(db, path);
  if (HasFatalFailure()) return;
  {
    CommandScope scope(db);
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("t"));
    t.AppendValues({"I_NO=new", "I_NOTE=n"});
    scope.Seal().Wait();
  }
  ASSERT_NE(db.Holding(), BookLog::Holding::kNothing) << "nothing held: nothing here is tested";
  TBaseDB other;
  ASSERT_TRUE(other.Open(path, "", "", "1"));
  TBaseTable t(&other);
  ASSERT_TRUE(t.Open("t"));
  int rows = 0;
  for (bool on = t.First(); on; on = t.Next()) ++rows;
  EXPECT_EQ(rows, 3);
}


// A command that reads its book's files itself (a copy, a journal read as text) settles them
// first: every command sealed before it is in the files, its own writes stay its own, kept or
// thrown away with it, and a copy taken then is a whole book.
TEST(BookLog, ASettleWithinACommandPutsEveryEarlierCommandInTheFiles) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "the reading command kept" : "the reading command thrown away");
    TempDir dir;
    const std::string path = dir.path() + "/b.wdb", copy = dir.path() + "/c.wdb";
    TBaseDB db;
    OpenGroupCommitted(db, path);
    if (HasFatalFailure()) return;
    db.OpenJournal(path);
    for (const char* no : {"a", "b"}) {
      CommandScope scope(db);
      TBaseTable t(&db);
      ASSERT_TRUE(t.Open("t"));
      ASSERT_TRUE(t.WriteJournal("Add", no, no));
      t.AppendValues({std::string("I_NO=") + no, "I_NOTE=n"});
      t.WriteJournalSize();
      scope.Seal().Wait();
    }
    ASSERT_NE(db.Holding(), BookLog::Holding::kNothing) << "nothing held: nothing here is tested";
    const size_t journal_before = ReadWholeFile(JournalOf(path)).size();
    try {
      CommandScope scope(db);
      TBaseTable t(&db);
      ASSERT_TRUE(t.Open("t"));
      t.AppendValues({"I_NO=before", "I_NOTE=n"});  // its own write, held through the settle
      db.Settle();
      ASSERT_TRUE(WriteWholeFile(copy, ReadWholeFile(path)));
      EXPECT_GT(ReadWholeFile(JournalOf(path)).size(), journal_before) << "journal not settled";
      t.AppendValues({"I_NO=after", "I_NOTE=n"});
      if (!kept) throw std::runtime_error("thrown away");
      scope.Commit();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(RowsOf(copy), (std::vector<std::string>{"0", "1", "a", "b"}));
    std::vector<std::string> want = {"0", "1", "a", "b"};
    if (kept) want.insert(want.end(), {"before", "after"});
    db.Settle();
    EXPECT_EQ(RowsOf(path), want);
    db.Close();
    EXPECT_EQ(RowsOf(path), want);
  }
}

// A book whose log a failed sync left unsure holds acknowledged commands that only its log
// holds: a settle of it (a copy's, a backup's) raises rather than leave its files without them.
TEST(BookLog, ASettleOfABookAFailedSyncLeftUnsureRaisesRatherThanLeaveItsFilesShort) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  TBaseDB db;
  OpenGroupCommitted(db, path);
  if (HasFatalFailure()) return;
  FailingFiles files(SystemFiles());
  SetFileSeam(&files);
  auto seal = [&](const char* no) {
    CommandScope scope(db);
    TBaseTable t(&db);
    EXPECT_TRUE(t.Open("t"));
    t.AppendValues({std::string("I_NO=") + no, "I_NOTE=n"});
    return scope.Seal();
  };
  seal("a").Wait();
  ASSERT_NE(db.Holding(), BookLog::Holding::kNothing) << "nothing held: nothing here is tested";
  CommandScope::Ticket lost = seal("lost");
  files.failing = true;
  EXPECT_THROW(lost.Wait(), std::exception);
  files.failing = false;
  bool raised = false;
  try {
    db.Settle();
  } catch (const std::exception&) {
    raised = true;
  }
  const std::string copy = dir.path() + "/copy.wdb";
  ASSERT_TRUE(WriteWholeFile(copy, ReadWholeFile(path)));
  SetFileSeam(nullptr);
  const std::vector<std::string> rows = RowsOf(copy);
  EXPECT_TRUE(raised || std::count(rows.begin(), rows.end(), "a") == 1)
      << "the settle returned with the book's file lacking an acknowledged command";
}

}  // namespace
}  // namespace qirn
