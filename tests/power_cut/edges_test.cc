// Books across power cuts, at the edges of their logs: a read that replies while the save it
// saw waits for its sync, a book moved, copied, renamed or sent before and after its first
// opening after a cut, another book put under the name of a book whose log the cut left, an
// upgrade cut between its renames. Each runs a server in this process on a simulated disk.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "server/operator/tool_dialogs.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tablestore/wal_file.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/server/mixed_load.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

using namespace mixed_load;
using namespace std::chrono_literals;

constexpr int kVouchers = 5;

// The number of vouchers (heads) in a closed book file; -1 when it does not open. With `raw`
// the file is read as it stands, whatever log lies beside it.
int VouchersIn(const std::string& file, bool raw = false) {
  const std::string disk = DiskPath(file);
  if (raw) MarkUnlogged(disk);
  int n = -1;
  {
    TBaseDB db;
    if (db.Open(file, "", "", "1")) {
      TBaseTable t(&db);
      n = 0;
      for (bool on = t.Open("Pzh"); on; on = t.Next()) ++n;
    }
  }
  if (raw) UnmarkUnlogged(disk);
  return n;
}

class PowerCutEdges : public ::testing::Test {
 public:
  PowerCutEdges() : disk(dir.path()) {
    SetFileSeam(&disk);
    SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  }
  void TearDown() override {
    server.reset();
    SetFileSeam(nullptr);
    ClearTestClock();
  }

  void Start() {
    server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{root});
    ASSERT_TRUE(server->started);
  }
  // The power goes with the server running and comes back with only what was synced.
  void CutThePower() {
    disk.Cut();
    server.reset();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
  }
  std::string Proc(const Form& form) {
    Connection c(server->DesktopPort());
    std::string reply;
    c.Post("/Proc", form, reply);
    return reply;
  }
  std::string MaxPzh(const std::string& book) {
    return Proc({{"DBName", book}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}});
  }
  std::string SaveVoucher(const std::string& book, const std::string& memo) {
    Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    for (const std::string& l : SplitLines(VoucherText("Add", 0, memo))) f.push_back({"txt", l});
    return Proc(f);
  }
  // Book `name` with kVouchers vouchers, every one acknowledged, and a cut: the book file on
  // the disk lacks them, its log holds them.
  void BookCutAfterItsSaves(const std::string& name) {
    Start();
    Connection c(server->DesktopPort());
    std::string reply;
    ASSERT_EQ(c.Post("/CreateDATA", CreateForm(name), reply), Sent::kReplied);
    ASSERT_EQ(reply, "R=OK");
    for (int i = 1; i <= kVouchers; ++i)
      ASSERT_EQ(SaveVoucher(name, "v" + std::to_string(i)), "OK=" + std::to_string(i));
    CutThePower();
    ASSERT_TRUE(FileExists(JoinPath(root, name + ".wdb-wal"))) << "the cut left no log";
    ASSERT_LT(VouchersIn(JoinPath(root, name + ".wdb"), true), kVouchers)
        << "the book file has its vouchers without its log: nothing here is tested";
  }

  TempDir dir;
  std::string root = dir.path();
  SimulatedDisk disk;
  std::unique_ptr<LoopbackServer> server;
};

// A save waits for its sync; a read meanwhile saw its voucher. The read's reply must wait for
// that sync too: the power goes before it, and the voucher number it would have handed on
// does not exist after the cut.
TEST_F(PowerCutEdges, AReadRepliesOnlyOnceWhatItReadWillSurviveACut) {
  Start();
  {
    Connection c(server->DesktopPort());
    std::string reply;
    ASSERT_EQ(c.Post("/CreateDATA", CreateForm("B"), reply), Sent::kReplied);
  }
  ASSERT_EQ(SaveVoucher("B", "first"), "OK=1");
  disk.HoldSyncs(true);  // a disk slow to sync: the next save waits in its sync
  const int port = server->DesktopPort();
  std::thread save([&] {
    httplib::Client c("127.0.0.1", port);
    Form f = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    for (const std::string& l : SplitLines(VoucherText("Add", 0, "second"))) f.push_back({"txt", l});
    c.Post("/Proc", FormBody(f), "application/x-www-form-urlencoded");
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (disk.WaitingSyncs() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_GT(disk.WaitingSyncs(), 0) << "the save never reached its sync";
  struct Read {
    std::atomic<bool> replied{false};
    std::string value;
  } read;
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", port);
    // Asked until the book is free: the save may still hold it for a moment.
    for (int i = 0; i < 200 && !disk.IsCut(); ++i) {
      auto r = c.Post("/Proc",
                      FormBody({{"DBName", "B"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}),
                      "application/x-www-form-urlencoded");
      if (r && !r->body.empty() && !disk.IsCut()) {
        read.value = r->body;
        read.replied = true;
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(600ms);
  const bool replied_before_cut = read.replied.load();
  const std::string shown = read.value;
  disk.Cut();
  server.reset();
  save.join();
  reader.join();
  std::mt19937_64 rng(1);
  disk.PowerOn(PowerCut::kDropUnsynced, rng);
  Start();
  const std::string after = MaxPzh("B");
  EXPECT_EQ(after, "1");
  if (replied_before_cut)
    EXPECT_LE(ToInt(shown), ToInt(after)) << "a read handed on voucher " << shown
                                          << ", which the cut took back";
}

// After a cut, a book is renamed, sent, backed up or moved, before anything opened it again or
// after: every acknowledged voucher goes with it, and no log is left behind under the old name.
TEST_F(PowerCutEdges, ABookKeepsItsVouchersWhenMovedCopiedOrSentAfterACut) {
  const struct {
    const char* name;
    // Does the operation; the file that then holds the book (in the data folder).
    std::string (*run)(PowerCutEdges& t);
  } operations[] = {
      {"renamed",
       [](PowerCutEdges& t) {
         EXPECT_EQ(t.Proc({{"DBName", "B"}, {"proc", "rename_book"}, {"newname", "C"}}), "OK");
         return std::string("C.wdb");
       }},
      {"sent",
       [](PowerCutEdges& t) {
         httplib::Client c("127.0.0.1", t.server->BrowserPort());
         auto r = c.Get("/download_book?gpname=&filename=B");
         EXPECT_TRUE(r && r->status == 200);
         const std::string copy = JoinPath(t.root, "sent.wdb");
         WriteWholeFile(copy, r ? r->body : "");
         return std::string("sent.wdb");
       }},
      {"backed up",
       [](PowerCutEdges& t) {
         const std::string r = t.Proc({{"DBName", "B"}, {"proc", "AutoBakup"}});
         EXPECT_EQ(r.rfind("backup ok,", 0), 0u) << GbkToUtf8(r);
         return std::string("backup\\B_2024-05-06.wbk");
       }},
      {"moved with its organisation",
       [](PowerCutEdges& t) {
         const std::string target = JoinPath(t.root, "other_disk");
         ForceDirectories(target);
         MoveFolderChecked(t.root + "\\books", target);
         return std::string("other_disk\\B.wdb");
       }},
  };
  int cases = 0;
  for (const bool opened_first : {false, true}) {
    for (const auto& op : operations) {
      const bool move = std::string(op.name) == "moved with its organisation";
      if (move && opened_first) continue;  // an organisation moves only with its books closed
      SCOPED_TRACE(std::string(op.name) + (opened_first ? ", after its first opening"
                                                        : ", before its first opening"));
      root = JoinPath(dir.path(), "case" + std::to_string(++cases));  // each its own data folder
      ForceDirectories(root);
      BookCutAfterItsSaves("B");
      if (HasFatalFailure()) return;
      if (move) {
        // The move takes a folder of books: the book goes there, journal and log with it.
        ForceDirectories(JoinPath(root, "books"));
        for (const char* f : {"B.wdb", "B.wdd", "B.wdb-wal"})
          ASSERT_TRUE(RenameNoReplace(JoinPath(root, f), JoinPath(root, std::string("books\\") + f)));
      }
      Start();
      if (opened_first) {
        EXPECT_EQ(MaxPzh("B"), std::to_string(kVouchers));
      }
      const std::string file = JoinPath(root, op.run(*this));
      server.reset();
      EXPECT_FALSE(FileExists(file + "-wal")) << "a book copied or moved whole keeps no log";
      EXPECT_EQ(VouchersIn(file, true), kVouchers) << GbkToUtf8(file);
      EXPECT_FALSE(FileExists(JoinPath(root, "B.wdb-wal")));
    }
  }
}

// Another book comes to stand under the name while the cut's log is still beside it (copied
// in by hand, restored from a backup): the log is not written into it but set aside, and the
// status log says so.
TEST_F(PowerCutEdges, AnotherBookUnderTheNameIsNeverWrittenWithTheOldLog) {
  Start();
  {
    Connection c(server->DesktopPort());
    std::string reply;
    ASSERT_EQ(c.Post("/CreateDATA", CreateForm("D"), reply), Sent::kReplied);
  }
  ASSERT_EQ(SaveVoucher("D", "d1"), "OK=1");
  ASSERT_EQ(SaveVoucher("D", "d2"), "OK=2");
  server.reset();
  BookCutAfterItsSaves("B");
  if (HasFatalFailure()) return;
  // D, a whole book of two vouchers, takes B's place (with its journal).
  for (const char* ext : {".wdb", ".wdd"}) {
    ASSERT_TRUE(DeleteFileAt(JoinPath(root, std::string("B") + ext)));
    ASSERT_TRUE(CopyFileTo(JoinPath(root, std::string("D") + ext), JoinPath(root, std::string("B") + ext), true));
  }
  Start();
  EXPECT_EQ(MaxPzh("B"), "2");
  EXPECT_NE(server->Log().find(G("[帐套日志]")), std::string::npos) << GbkToUtf8(server->Log());
  server.reset();
  EXPECT_EQ(VouchersIn(JoinPath(root, "B.wdb")), 2);
  EXPECT_FALSE(FileExists(JoinPath(root, "B.wdb-wal")));
  EXPECT_TRUE(FileExists(JoinPath(root, "B.wdb-wal.aside")));
}

// An upgrade in place moves the old book to its kept name once the new one is whole, then
// names the new one. Cut between the two, the start-up puts a book back under the name: the
// new one when it is whole, else the old one.
TEST_F(PowerCutEdges, AnUpgradeCutBetweenItsRenamesLeavesABookUnderItsName) {
  Start();
  {
    Connection c(server->DesktopPort());
    std::string reply;
    ASSERT_EQ(c.Post("/CreateDATA", CreateForm("cb"), reply), Sent::kReplied);
  }
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(SaveVoucher("cb", "v" + std::to_string(i)), "OK=" + std::to_string(i));
  server.reset();
  const std::string book = ReadWholeFile(JoinPath(root, "cb.wdb"));
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "the new book whole" : "the new book cut short");
    // What the kill left: the old book and a copy of its journal kept, the new book beside.
    ASSERT_TRUE(WriteWholeFile(JoinPath(root, "cb.wdb_upgrade"),
                               whole ? book : book.substr(0, book.size() / 2)));
    ASSERT_TRUE(RenameNoReplace(JoinPath(root, "cb.wdb"), JoinPath(root, "cb._db")));
    ASSERT_TRUE(CopyFileTo(JoinPath(root, "cb.wdd"), JoinPath(root, "cb._dd"), true));
    Start();
    EXPECT_EQ(MaxPzh("cb"), "3");
    server.reset();
    EXPECT_FALSE(FileExists(JoinPath(root, "cb.wdb_upgrade")));
    EXPECT_EQ(FileExists(JoinPath(root, "cb._db")), whole) << "the old book kept as deleted";
    DeleteFileAt(JoinPath(root, "cb._db"));
    DeleteFileAt(JoinPath(root, "cb._dd"));
  }
}

}  // namespace
}  // namespace qirn
