// The guards of a book's durable path, one case each where a cut, a refusing disk or two
// threads show what goes wrong without it: the log written around the page cache (its synced
// write, its header, a refused write, a frame written while a sync runs), two threads at the
// log's work, a book renamed while open and its log moved with it, straight writes beside the
// log, a log removed and found again, a settle of a book left unsure, a copy held still, and a
// command's reply from the dispatcher. Each on a simulated disk in this process.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/fun_proc.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tablestore/wal_file.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/support/cutting_disk.h"
#include "tests/support/simulated_disk.h"
#include "tests/tablestore/small_book.h"

namespace qirn {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, as long as a loaded machine may take; false when it never did.
bool Until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Threads of a book's log that started to wait for another, counted by the log's test hook.
std::atomic<int> g_log_waits{0};
void CountLogWait() { ++g_log_waits; }

// Rows of table t by number, in a book opened as the program opens it (its log put in).
std::map<std::string, int> RowsOf(const std::string& path) {
  std::map<std::string, int> rows;
  TBaseDB db;
  if (!db.Open(path, "", "", "1")) return {{"(not opened)", 1}};
  TBaseTable t(&db);
  for (bool on = t.Open("t"); on; on = t.Next()) ++rows[Trim(t.FieldValue("I_NO"))];
  return rows;
}

// The rows the book file alone holds, whatever log lies beside it.
std::map<std::string, int> RowsOfFileAlone(const std::string& path) {
  const std::string copy = path + ".alone.wdb";
  WriteWholeFile(copy, ReadWholeFile(path));
  std::map<std::string, int> rows = RowsOf(copy);
  DeleteFileAt(copy);
  return rows;
}

// One command on table t: `rows` rows numbered `no`, each with a note of `note` bytes; its
// ticket for the wait that makes it durable.
CommandScope::Ticket Seal(TBaseDB& db, const std::string& no, int rows = 1, size_t note = 1) {
  CommandScope scope(db);
  TBaseTable t(&db);
  EXPECT_TRUE(t.Open("t"));
  for (int i = 0; i < rows; ++i) t.AppendValues({"I_NO=" + no, "I_NOTE=" + std::string(note, 'n')});
  return scope.Seal();
}

// Large enough (over a megabyte) that its frame is written at once, not held for a sync.
constexpr int kLargeRows = 5000;
constexpr size_t kLargeNote = 200;

class BookLogGuards : public ::testing::Test {
 protected:
  void SetUp() override { SetLogWaitHook(&CountLogWait); }
  void TearDown() override {
    SetFileSeam(nullptr);
    SetLogWaitHook(nullptr);
    SetBookLogAsideReporter(nullptr);
  }
  // Book `name` of `rows` rows with its journal, then the disk under the folder.
  void MakeBookOnDisk(int rows = 2) {
    MakeSmallBook(path, rows);
    disk = std::make_unique<SimulatedDisk>(dir.path());
    SetFileSeam(disk.get());
  }
  // The book opened as the pools open it.
  void OpenGroupCommitted(TBaseDB& db, const std::string& file) {
    db.SetGroupCommit(true);
    ASSERT_TRUE(db.Open(file, "", "", "1")) << db.LastError();
    db.OpenJournal(file);
  }
  // Once nothing writes through the disk any more: it comes back with only what was synced.
  void PowerOn() {
    if (!disk->IsCut()) disk->Cut();
    std::mt19937_64 rng(1);
    disk->PowerOn(PowerCut::kDropUnsynced, rng);
    SetFileSeam(nullptr);
  }

  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  std::unique_ptr<SimulatedDisk> disk;
};

// ---- The log written around the page cache ----

// Where the system writes the log around the page cache, a frame's write that is its own sync
// carries the flag that makes it so, and the log's header (started afresh) is synced before
// any frame counts on it: acknowledged commands come back after a cut from the log alone.
// Where the system refuses such writes (a file system without them), the log writes through
// the page cache instead and its commands are as durable.
TEST_F(BookLogGuards, AcknowledgedCommandsOfALogWrittenAroundThePageCacheSurviveACut) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "writes around the cache refused" : "writes around the cache");
    MakeBookOnDisk();
    disk->WriteAroundCache(true);
    disk->RefuseDirectWrites(refused);
    {
      TBaseDB db;
      OpenGroupCommitted(db, path);
      for (const char* no : {"a", "b", "c"}) ASSERT_NO_THROW(Seal(db, no).Wait()) << no;
      disk->Cut();
    }
    PowerOn();
    ASSERT_EQ(RowsOfFileAlone(path), (std::map<std::string, int>{{"0", 1}, {"1", 1}}))
        << "the book file has the commands without its log: nothing here is tested";
    EXPECT_EQ(RowsOf(path),
              (std::map<std::string, int>{{"0", 1}, {"1", 1}, {"a", 1}, {"b", 1}, {"c", 1}}));
    DeleteFileAt(path);
    DeleteFileAt(WalPathOf(path));
  }
}

// A frame too large to hold back is written at once; a sync that runs meanwhile writes whole
// blocks around the page cache, the last one filled out with zeros where that frame begins.
// The frame waits for that sync, so that both commands come back after a cut.
TEST_F(BookLogGuards, AFrameWrittenAtOnceWaitsForASyncStillRunning) {
  MakeBookOnDisk();
  disk->WriteAroundCache(true);
  {
    TBaseDB db;
    OpenGroupCommitted(db, path);
    CommandScope::Ticket small = Seal(db, "small");  // held back for the sync its wait runs
    disk->HoldSyncs(true);
    std::thread syncer([&] { small.Wait(); });
    ASSERT_TRUE(Until([&] { return disk->WaitingSyncs() > 0; }));
    const int waits = g_log_waits.load();
    std::atomic<bool> sealed{false};
    std::thread large([&] {
      CommandScope::Ticket ticket = Seal(db, "large", kLargeRows, kLargeNote);
      sealed = true;
      ticket.Wait();
    });
    // It waits for the sync, or (wrongly) has its frame written while the sync is held.
    EXPECT_TRUE(Until([&] { return g_log_waits.load() > waits || sealed.load(); }));
    disk->HoldSyncs(false);
    syncer.join();
    large.join();
    disk->Cut();
  }
  PowerOn();
  EXPECT_EQ(RowsOf(path),
            (std::map<std::string, int>{{"0", 1}, {"1", 1}, {"small", 1}, {"large", kLargeRows}}));
}

// ---- Two threads at the log's work ----

// One thread's command waits within its seal for a sync to end (its frame is written at once);
// another object of the book begins a command meanwhile. It waits for its turn at the log's
// work, and both commands are durable; never does it find the first one's command running.
TEST_F(BookLogGuards, TwoThreadsNeverDoTheLogsWorkAtOnce) {
  MakeBookOnDisk();
  {
    TBaseDB db, other;
    OpenGroupCommitted(db, path);
    ASSERT_TRUE(other.Open(path, "", "", "1"));
    CommandScope::Ticket small = Seal(db, "small");
    disk->HoldSyncs(true);
    std::thread syncer([&] { small.Wait(); });
    ASSERT_TRUE(Until([&] { return disk->WaitingSyncs() > 0; }));
    int waits = g_log_waits.load();
    std::thread large([&] { Seal(db, "large", kLargeRows, kLargeNote).Wait(); });
    ASSERT_TRUE(Until([&] { return g_log_waits.load() > waits; })) << "the seal never waited";
    waits = g_log_waits.load();
    std::atomic<bool> done{false};
    std::string failure;
    std::thread second([&] {
      try {
        Seal(other, "other").Wait();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    EXPECT_TRUE(Until([&] { return g_log_waits.load() > waits || done.load(); }));
    disk->HoldSyncs(false);
    syncer.join();
    large.join();
    second.join();
    EXPECT_EQ(failure, "");
    disk->Cut();
  }
  PowerOn();
  EXPECT_EQ(RowsOf(path),
            (std::map<std::string, int>{
                {"0", 1}, {"1", 1}, {"small", 1}, {"large", kLargeRows}, {"other", 1}}));
}

// ---- Renames ----

// A book renamed while it is open: the next object opened under the new name takes the log
// along, the old one ending with what it held written into the book, synced before the log
// goes. A cut right after keeps every acknowledged command.
TEST_F(BookLogGuards, ABookRenamedWhileOpenKeepsItsCommandsAcrossACut) {
  MakeBookOnDisk();
  const std::string renamed = dir.path() + "/r.wdb";
  {
    TBaseDB db;
    OpenGroupCommitted(db, path);
    Seal(db, "x").Wait();
    Seal(db, "y").Wait();
    ASSERT_EQ(Files().Rename(path, renamed, true), 0);
    ASSERT_EQ(Files().SyncFolder(dir.path()), 0);
    {
      TBaseDB other;
      ASSERT_TRUE(other.Open(renamed, "", "", "1"));
    }
    disk->Cut();
  }
  PowerOn();
  EXPECT_EQ(RowsOf(renamed), (std::map<std::string, int>{{"0", 1}, {"1", 1}, {"x", 1}, {"y", 1}}));
}

// A book whose log a cut left is renamed, into its own folder or another: the log takes the
// new name with it for good (both folders synced), so that a cut right after finds it beside
// the book and none under the old name.
TEST(BookLogGuardsMove, ALogMovedWithItsBookIsThereAfterACut) {
  for (const char* folder : {"", "moved"}) {
    SCOPED_TRACE(*folder ? "into another folder" : "in its folder");
    TempDir dir;
    const std::string from = dir.path() + "/b.wdb";
    const std::string to_folder = *folder ? dir.path() + "/" + folder : dir.path();
    const std::string to = to_folder + "/c.wdb";
    MakeSmallBook(from, 2);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(ForceDirectories(to_folder));
    SimulatedDisk disk(dir.path());
    SetFileSeam(&disk);
    std::mt19937_64 rng(1);
    {
      TBaseDB db;
      db.SetGroupCommit(true);
      ASSERT_TRUE(db.Open(from, "", "", "1"));
      db.OpenJournal(from);
      Seal(db, "x").Wait();
      disk.Cut();
    }
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    ASSERT_TRUE(FileExists(WalPathOf(from))) << "the cut left no log";
    ASSERT_TRUE(RenameNoReplace(from, to));
    ASSERT_TRUE(RenameNoReplace(from.substr(0, from.size() - 3) + "wdd",
                                to.substr(0, to.size() - 3) + "wdd"));
    MoveBookLogFiles(from, to);
    disk.Cut();
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    SetFileSeam(nullptr);
    EXPECT_TRUE(FileExists(WalPathOf(to)));
    EXPECT_FALSE(FileExists(WalPathOf(from)));
    EXPECT_EQ(RowsOf(to), (std::map<std::string, int>{{"0", 1}, {"1", 1}, {"x", 1}}));
  }
}

// ---- Straight writes beside the log ----

// A write outside any command, while the log holds commands, may change the pages the log
// knows its book by: the commands go into the book and the log starts afresh first. The disk
// writing the book back at any moment after, a cut never sets the log aside as another book's.
TEST_F(BookLogGuards, AStraightWriteNeverLeavesTheLogToBeSetAside) {
  MakeBookOnDisk();
  std::vector<std::string> aside;
  SetBookLogAsideReporter([&](const std::string&, const std::string& at) { aside.push_back(at); });
  {
    TBaseDB db;
    OpenGroupCommitted(db, path);
    Seal(db, "x").Wait();
    {
      TBaseTable t(&db);
      ASSERT_TRUE(t.Open("t"));
      t.AppendValues({"I_NO=s"});
    }
    // The system writes the book's pages back, as it may whenever it likes.
    const int fd = Files().Open(path, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Files().Fdatasync(fd), 0);
    Files().Close(fd);
    disk->Cut();
  }
  PowerOn();
  EXPECT_EQ(RowsOf(path), (std::map<std::string, int>{{"0", 1}, {"1", 1}, {"x", 1}, {"s", 1}}));
  EXPECT_TRUE(aside.empty()) << aside[0];
}

// A cutting disk that knows the descriptors open on one file.
class WatchingDisk : public CuttingDisk {
 public:
  WatchingDisk(SimulatedDisk& disk, std::string file)
      : CuttingDisk(disk, 0), file_(std::move(file)) {}

 protected:
  bool WatchedLocked(int fd) const { return fds_.count(fd) > 0; }
  std::mutex mu_;

 private:
  void Opened(const std::string& p, int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (p == file_) fds_.insert(fd);
  }
  void Closing(int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    fds_.erase(fd);
  }
  const std::string file_;
  std::set<int> fds_;
};

// The power cut right after the book's log is next synced, from when it is armed.
class CutAfterLogSync final : public WatchingDisk {
 public:
  CutAfterLogSync(SimulatedDisk& disk, std::string log) : WatchingDisk(disk, std::move(log)) {}
  void Arm() { armed_ = true; }
  int Fdatasync(int fd) override {
    const int rc = CuttingDisk::Fdatasync(fd);
    std::lock_guard<std::mutex> lock(mu_);
    if (armed_ && rc == 0 && WatchedLocked(fd)) disk_.Cut();
    return rc;
  }

 private:
  std::atomic<bool> armed_{false};
};

// A command after writes outside any command counts on the bytes they wrote: they reach the
// disk before its frame does. Cut right after the log's next sync, the book is whole, and
// holds them wherever it holds the command.
TEST_F(BookLogGuards, ACommandAfterStraightWritesNeverReachesTheDiskWithoutThem) {
  MakeSmallBook(path, 2);
  disk = std::make_unique<SimulatedDisk>(dir.path());
  CutAfterLogSync seam(*disk, WalPathOf(path));
  SetFileSeam(&seam);
  bool acknowledged = false;
  {
    TBaseDB db;
    OpenGroupCommitted(db, path);
    Seal(db, "x").Wait();
    {
      TBaseTable t(&db);
      ASSERT_TRUE(t.Open("t"));
      t.AppendValues({"I_NO=s"});
    }
    seam.Arm();
    try {
      Seal(db, "y").Wait();
      acknowledged = true;
    } catch (const std::exception&) {
      // the power went under it
    }
  }
  PowerOn();
  using Rows = std::map<std::string, int>;
  const Rows without{{"0", 1}, {"1", 1}, {"x", 1}};
  Rows with_s = without;
  with_s["s"] = 1;
  Rows with_y = with_s;
  with_y["y"] = 1;
  const Rows rows = RowsOf(path);
  EXPECT_TRUE(rows == with_y || (!acknowledged && (rows == with_s || rows == without)))
      << "rows after the cut: " << ::testing::PrintToString(rows);
}

// ---- A log removed ----

// A book closed in order has its log cleared for good before the log's name goes (the name's
// removal is not synced): a cut that brings the name back after later writes to the book
// outside any log brings no command of it back over them, nor finds a log to set aside.
TEST_F(BookLogGuards, ALogRemovedStaysClearedThoughItsNameComesBack) {
  MakeBookOnDisk(20);
  std::vector<std::string> aside;
  SetBookLogAsideReporter([&](const std::string&, const std::string& at) { aside.push_back(at); });
  {
    TBaseDB db;
    OpenGroupCommitted(db, path);
    CommandScope scope(db);
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("t"));
    ASSERT_TRUE(t.FindFirstValue("I_NO", "5"));
    ASSERT_TRUE(t.SetFieldValue("I_NO", "x"));
    scope.Seal().Wait();
  }
  ASSERT_FALSE(FileExists(WalPathOf(path)));
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("t"));
    ASSERT_TRUE(t.FindFirstValue("I_NO", "x"));
    ASSERT_TRUE(t.SetFieldValue("I_NO", "z"));
  }
  PowerOn();
  const std::map<std::string, int> rows = RowsOf(path);
  EXPECT_EQ(rows.count("z"), 1u);
  EXPECT_EQ(rows.count("x"), 0u);
  EXPECT_TRUE(aside.empty()) << "a log removed was found again and set aside: " << aside[0];
}

// ---- Copies ----

// A page cache write of the book stops here, once armed, until let go: the book's in-place
// writes held still while a copy is read.
class PausingDisk final : public WatchingDisk {
 public:
  PausingDisk(SimulatedDisk& disk, std::string book) : WatchingDisk(disk, std::move(book)) {}
  void Arm() { armed_ = true; }
  bool Paused() const { return paused_.load(); }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = false;
    cv_.notify_all();
  }

 private:
  void Written(int fd) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (!armed_ || !WatchedLocked(fd)) return;
    paused_ = true;
    cv_.wait(lock, [&] { return !armed_; });
  }
  std::condition_variable cv_;
  bool armed_ = false;
  std::atomic<bool> paused_{false};
};

// A book held still for a copy: a save asked for meanwhile does not run on it, and nothing is
// written into its file (what a save left held goes in behind the copy's back once the book is
// free) until the hold goes. The copy read then is the book as the hold found it.
TEST(BookLogGuardsCopy, ABookHeldForACopyStaysAsTheHoldFoundIt) {
  TempDir dir;
  SimulatedDisk disk(dir.path());
  const std::string book = dir.path() + "/B.wdb";
  PausingDisk seam(disk, book);
  SetFileSeam(&seam);
  {
    LoopbackServer server(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(server.started);
    ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
    auto save = [&](const std::string& memo) {
      Form f = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      AddVoucher(f, memo);
      return server.Proc(f);
    };
    ASSERT_EQ(save("v1"), "OK=1");
    CopyHold hold = CopyHold::Take(*server.books, "", "B", server.File("B.wdb"));
    ASSERT_TRUE(hold);
    const std::string before = ReadWholeFile(book);
    seam.Arm();
    std::atomic<bool> replied{false};
    std::string reply;
    std::thread saver([&] {
      reply = save("v2");
      replied = true;
    });
    // Refused as busy; or (wrongly) saved, and then written into the file while it is copied.
    EXPECT_TRUE(Until([&] { return replied.load() || seam.Paused(); }));
    if (reply.rfind("OK", 0) == 0) Until([&] { return seam.Paused(); });
    const std::string copy = ReadWholeFile(book);
    seam.LetGo();
    hold.LetGo();
    saver.join();
    EXPECT_TRUE(copy == before) << "the save's reply: " << reply;
  }
  SetFileSeam(nullptr);
}

// ---- Replies ----

// The dispatcher answers a save only once it will survive a cut: with the log's sync held
// back, no reply comes until the sync is done, and a cut right after the reply keeps the save.
TEST(BookLogGuardsReply, ASaveIsAnsweredByTheDispatcherOnlyOnceItWillSurviveACut) {
  TempDir dir;
  SimulatedDisk disk(dir.path());
  SetFileSeam(&disk);
  auto server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(server->started);
  ASSERT_EQ(server->Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  auto save = [](const std::string& memo) {
    Form f = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(f, memo);
    std::vector<HttpField> fields;
    for (const auto& [name, value] : f) fields.push_back({name, value});
    return fields;
  };
  disk.HoldSyncs(true);
  std::atomic<bool> replied{false};
  std::string reply;
  std::thread saver([&] {
    reply = FunProc(*server->books, "127.0.0.1", save("v1"));
    ForgetOwedDurable();  // not a request's thread: what a read owes is not waited for here
    replied = true;
  });
  EXPECT_TRUE(Until([&] { return replied.load() || disk.WaitingSyncs() > 0; }));
  if (replied.load()) disk.Cut();  // answered while the sync is held: the power goes at once
  disk.HoldSyncs(false);
  saver.join();
  disk.Cut();
  server.reset();
  std::mt19937_64 rng(1);
  disk.PowerOn(PowerCut::kDropUnsynced, rng);
  server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(server->started);
  EXPECT_EQ(reply, "OK=1");
  EXPECT_EQ(server->Proc({{"DBName", "B"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}),
            "1");
  server.reset();
  SetFileSeam(nullptr);
}

}  // namespace
}  // namespace qirn
