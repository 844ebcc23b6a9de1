// Books across power cuts, at the edges of their logs: a read that replies while the save it
// saw waits for its sync, a book moved, copied, renamed or sent before and after its first
// opening after a cut (and put in with its log while the server runs), another book put under
// the name of a book whose log the cut left, an upgrade cut between its renames, the start-up
// writing each log into its book for good, a command written in place, and copies made while
// a save waits for its sync. Each runs a server in this process on a simulated disk.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "server/operator/operator_menu.h"
#include "server/operator/tool_dialogs.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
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

// The number of rows of a table (the vouchers' heads, by default) in a closed book file; -1
// when it does not open. With `raw` the file is read as it stands, whatever log lies beside it.
int VouchersIn(const std::string& file, bool raw = false, const char* table = "Pzh") {
  const std::string disk = DiskPath(file);
  if (raw) MarkUnlogged(disk);
  int n = -1;
  {
    TBaseDB db;
    if (db.Open(file, "", "", "1")) {
      TBaseTable t(&db);
      n = 0;
      for (bool on = t.Open(table); on; on = t.Next()) ++n;
    }
  }
  if (raw) UnmarkUnlogged(disk);
  return n;
}

// A kind of book, as CreateBooks makes it: its n-th save (a voucher of book "B", a bill of
// book "J") and a read of how many saves it holds.
struct Kind {
  const char* name;
  const char* path;  // the route of its commands
  Form (*save)(int n);
  const char* saved;  // how a save's reply begins
  Form count;
  const char* table;  // where a save adds a row
};

const Kind kAccount = {
    "account book",
    "/Proc",
    [](int n) {
      Form f = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      for (const std::string& l : SplitLines(VoucherText("Add", 0, Numbered("v", n))))
        f.push_back({"txt", l});
      return f;
    },
    "OK=",
    {{"DBName", "B"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}},
    "Pzh"};

const Kind kInventory = {
    "inventory book",
    "/jxc_Proc",
    [](int n) {
      Form f = {{"DBName", "J"}, {"Proc", "save_bill"}};
      for (const std::string& l :
           {std::string("bill_action=Add"), std::string("bill_main_table=libio"),
            std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
            std::string("bill_no_field=i_bno"), "bill_name=" + BillName(false),
            std::string("bill_no="), std::string("main=i_date=2024-1-5"),
            "main=i_inlib=" + G(kStore), std::string("F=i_no\ti_num\ti_price\ti_total"),
            "V=" + GoodsOf(0, 1) + Numbered("\t1\t", n) + Numbered("\t", n)})
        f.push_back({"txt", l});
      return f;
    },
    "BNo=",
    {{"DBName", "J"}, {"Proc", "get_table_count"}, {"tablename", "libio"}},
    "libio"};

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
    BookFile::SetHeldPagesLimit(0);  // as large_command_kb set it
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
  // Each case its own data folder.
  void NewFolder() {
    root = JoinPath(dir.path(), Numbered("case", ++cases));
    ForceDirectories(root);
  }
  std::string Proc(const std::string& path, const Form& form) {
    Connection c(server->DesktopPort());
    std::string reply;
    c.Post(path, form, reply);
    return reply;
  }
  std::string Proc(const Form& form) { return Proc("/Proc", form); }
  // The n-th save of the kind's book (of the group, when given).
  std::string Save(const Kind& kind, int n, const std::string& group = "") {
    Form f = kind.save(n);
    if (!group.empty()) f.insert(f.begin(), {"GPName", group});
    return Proc(kind.path, f);
  }
  // Once the disk holds syncs: whether one waits now (a save in its sync), within 20 s.
  bool SyncWaits() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (disk.WaitingSyncs() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    return disk.WaitingSyncs() > 0;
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
  int cases = 0;
  SimulatedDisk disk;
  std::unique_ptr<LoopbackServer> server;
};

// A save waits for its sync; a read meanwhile saw its voucher (or bill). The read's reply
// must wait for that sync too: the power goes before it, and the number it would have handed
// on does not exist after the cut. For either kind of book.
TEST_F(PowerCutEdges, AReadRepliesOnlyOnceWhatItReadWillSurviveACut) {
  for (const Kind* kind : {&kAccount, &kInventory}) {
    SCOPED_TRACE(kind->name);
    NewFolder();
    Start();
    {
      Connection c(server->DesktopPort());
      CreateBooks(c, 1);
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(Save(*kind, 1).rfind(kind->saved, 0), 0u);
    disk.HoldSyncs(true);  // a disk slow to sync: the next save waits in its sync
    std::thread save([&] { Save(*kind, 2); });
    if (!SyncWaits()) {
      disk.HoldSyncs(false);
      save.join();
      FAIL() << "the save never reached its sync";
    }
    struct Read {
      std::atomic<bool> replied{false};
      std::string value;
    } read;
    const int port = server->DesktopPort();
    std::thread reader([&] {
      httplib::Client c("127.0.0.1", port);
      // Asked until the book is free: the save may still hold it for a moment.
      for (int i = 0; i < 200 && !disk.IsCut(); ++i) {
        auto r = c.Post(kind->path, FormBody(kind->count), "application/x-www-form-urlencoded");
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
    const std::string after = Proc(kind->path, kind->count);
    EXPECT_EQ(after, "1");
    if (replied_before_cut) {
      EXPECT_LE(ToInt(shown), ToInt(after))
          << "a read handed on " << shown << ", which the cut took back";
    }
    server.reset();
  }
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
  // When the operation finds the book: before anything opened it since the start-up that
  // wrote its log in; after its first opening; or put in the data folder with its log while
  // the server runs (a book restored by hand), so that only the operation's own settle
  // writes the log in.
  enum When { kBeforeOpening, kAfterOpening, kPutInWhileServing };
  const char* const kWhen[] = {", before its first opening", ", after its first opening",
                               ", put in with its log while the server runs"};
  for (const When when : {kBeforeOpening, kAfterOpening, kPutInWhileServing}) {
    for (const auto& op : operations) {
      const bool move = std::string(op.name) == "moved with its organisation";
      if (move && when == kAfterOpening)
        continue;  // an organisation moves only with its books closed
      SCOPED_TRACE(op.name + std::string(kWhen[when]));
      NewFolder();
      BookCutAfterItsSaves("B");
      if (HasFatalFailure()) return;
      // The move takes a folder of books: the book goes there, journal and log with it.
      const std::string home = move ? JoinPath(root, "books") : root;
      const std::string away = JoinPath(root, "away");
      auto put_book = [&](const std::string& from, const std::string& to) {
        ForceDirectories(to);
        for (const char* f : {"B.wdb", "B.wdd", "B.wdb-wal"})
          ASSERT_TRUE(RenameNoReplace(JoinPath(from, f), JoinPath(to, f)));
      };
      if (when == kPutInWhileServing) {
        put_book(root, away);
      } else if (move) {
        put_book(root, home);
      }
      if (HasFatalFailure()) return;
      Start();
      if (when == kAfterOpening) {
        EXPECT_EQ(MaxPzh("B"), std::to_string(kVouchers));
      }
      if (when == kPutInWhileServing) put_book(away, home);
      if (HasFatalFailure()) return;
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
    // What the kill left: the old book under its upgrade's kept name, the new book beside.
    ASSERT_TRUE(WriteWholeFile(JoinPath(root, "cb.wdb_upgrade"),
                               whole ? book : book.substr(0, book.size() / 2)));
    ASSERT_TRUE(RenameNoReplace(JoinPath(root, "cb.wdb"), JoinPath(root, "cb._ub")));
    Start();
    EXPECT_EQ(MaxPzh("cb"), "3");
    server.reset();
    EXPECT_FALSE(FileExists(JoinPath(root, "cb.wdb_upgrade")));
    // Nothing of the upgrade is left to recover as a deleted book.
    for (const char* kept : {"cb._ub", "cb._db", "cb._dd"})
      EXPECT_FALSE(FileExists(JoinPath(root, kept))) << kept;
  }
}

// At start-up, before any port serves, the log a cut left is written into its book for good:
// the book file alone holds every acknowledged voucher then (for whatever reads it as a file),
// and the book and journal stay so across a second cut before anything opened the book.
TEST_F(PowerCutEdges, AStartUpWritesEveryLogIntoItsBookForGoodBeforeAnyPortServes) {
  BookCutAfterItsSaves("B");
  if (HasFatalFailure()) return;
  const std::string book = JoinPath(root, "B.wdb"), journal = JoinPath(root, "B.wdd");
  const size_t journal_cut = ReadWholeFile(journal).size();
  Start();
  EXPECT_FALSE(FileExists(book + "-wal"));
  EXPECT_EQ(VouchersIn(book, true), kVouchers) << "the book file once the ports serve";
  const std::string journal_started = ReadWholeFile(journal);
  ASSERT_GT(journal_started.size(), journal_cut)
      << "the cut kept the journal: nothing here is tested";
  CutThePower();
  EXPECT_EQ(VouchersIn(book, true), kVouchers) << "the book file after a second cut";
  EXPECT_TRUE(ReadWholeFile(journal) == journal_started) << "the journal after a second cut";
}

// A command too large to hold (at large_command_kb=4) writes the book and journal in place
// behind the undo file; its reply says done only once both are on the disk.
TEST_F(PowerCutEdges, ACommandWrittenInPlaceIsOnTheDiskWhenItsReplyComes) {
  ASSERT_TRUE(WriteWholeFile(JoinPath(root, "qirnsrv.ini"), "large_command_kb=4\r\n"));
  Start();
  {
    Connection c(server->DesktopPort());
    std::string reply;
    ASSERT_EQ(c.Post("/CreateDATA", CreateForm("B"), reply), Sent::kReplied);
  }
  Form save = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(save, "large", 50);
  ASSERT_EQ(Proc(save), "OK=1");
  ASSERT_TRUE(FileExists(JoinPath(root, "B.wdb-undo")))
      << "not written in place: nothing here is tested";
  CutThePower();
  Start();
  EXPECT_EQ(MaxPzh("B"), "1");
  server.reset();
  EXPECT_NE(ReadWholeFile(JoinPath(root, "B.wdd")).find("com=SavePZ"), std::string::npos)
      << "the journal lost the save";
}

// What copies a book's file itself (the daily backup of either kind of book, the operator's
// backup of every book, a download) while the reply of a save waits for a slow sync: the copy
// holds every save before it, and that one too, for it waits until what the book holds is
// durable and written into the file (copied without it, the file lacks even acknowledged saves).
TEST_F(PowerCutEdges, ACopyMadeWhileASaveWaitsForItsSyncHoldsEverySave) {
  const struct {
    const char* name;
    const Kind* kind;
    const char* group;  // the operator's backup takes the organisations' books
    // Makes the copy; the file (in the data folder) that holds it.
    std::string (*run)(PowerCutEdges& t);
  } operations[] = {
      {"daily backup", &kAccount, "",
       [](PowerCutEdges& t) {
         const std::string r = t.Proc({{"DBName", "B"}, {"proc", "AutoBakup"}});
         EXPECT_EQ(r.rfind("backup ok,", 0), 0u) << GbkToUtf8(r);
         return std::string("backup\\B_2024-05-06.wbk");
       }},
      {"daily backup of the inventory book", &kInventory, "",
       [](PowerCutEdges& t) {
         const std::string r = t.Proc("/jxc_Proc", {{"DBName", "J"}, {"Proc", "AutoBakup"}});
         EXPECT_EQ(r.rfind("backup ok,", 0), 0u) << GbkToUtf8(r);
         return std::string("backup\\J_2024-05-06.jbk");
       }},
      {"download", &kAccount, "",
       [](PowerCutEdges& t) {
         httplib::Client c("127.0.0.1", t.server->BrowserPort());
         auto r = c.Get("/download_book?gpname=&filename=B");
         EXPECT_TRUE(r && r->status == 200);
         WriteWholeFile(JoinPath(t.root, "sent.wdb"), r ? r->body : "");
         return std::string("sent.wdb");
       }},
      {"operator's backup of every book", &kAccount, "g",
       [](PowerCutEdges& t) {
         // The book service known to the operator's menu, as the program installs it.
         t.server->window->Install(
             std::shared_ptr<BookService>(t.server->books.get(), [](BookService*) {}));
         OperatorConsole console;
         console.ask = [](std::string_view) { return true; };
         EXPECT_TRUE(RunMenuCommand(*t.server->window, "backupall", console));
         const std::vector<DirEntry> made = ListDir(t.root, "userdata_*");
         return made.empty() ? std::string("(no backup)") : made[0].name + "\\g\\B.wdb";
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    NewFolder();
    const std::string group = op.group;
    // Organisations' folders are a public server's, which a developer's server may be.
    if (!group.empty()) {
      ASSERT_TRUE(WriteWholeFile(JoinPath(root, "_server.txt"), "vesk_id=7\r\n"));
    }
    Start();
    {
      Connection c(server->DesktopPort());
      std::string reply;
      if (group.empty()) {
        CreateBooks(c, 1);
      } else {
        server->window->SetPublicServer(true);
        ASSERT_EQ(c.Post("/CreateDATA", CreateForm("B", group), reply), Sent::kReplied);
        ASSERT_EQ(reply, "R=OK");
      }
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(Save(*op.kind, 1, group).rfind(op.kind->saved, 0), 0u);
    disk.HoldSyncs(true);
    std::thread save([&] { Save(*op.kind, 2, group); });
    if (!SyncWaits()) {
      disk.HoldSyncs(false);
      save.join();
      FAIL() << "the save never reached its sync";
    }
    std::string file;
    std::thread copy([&] { file = JoinPath(root, op.run(*this)); });
    std::this_thread::sleep_for(500ms);  // time for a copy that does not wait to be made
    disk.HoldSyncs(false);
    save.join();
    copy.join();
    server.reset();
    EXPECT_EQ(VouchersIn(file, true, op.kind->table), 2) << GbkToUtf8(file);
  }
}

}  // namespace
}  // namespace qirn
