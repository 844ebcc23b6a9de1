// A journal that no book under its name was started with: what a delete or a rename that a
// power cut stopped between the book and its journal leaves, met by the start-up and by the
// next book of the name; and a journal under the name of a book being made, at each way a new
// book is made. No new book goes on with such a journal: it is set aside (kept, never
// deleted), and the new book's journal starts with the new book's own snapshot. Each runs a
// server in this process on a simulated disk.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "book_rows.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/text.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/support/cutting_disk.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

// The records of the book that first had the name, and of the book made under it after.
constexpr char kOld[] = "OLDBOOK";
constexpr char kNew[] = "NEWBOOK";

// The simulated disk, its power cut once armed between a book's file call and its journal's
// (an unlink or a rename of either, in whichever order the command makes them): just before
// the second, once the disk wrote the folder's entries back as the first left them (a disk
// may write them back at any moment). The cut then finds one of the two done, the other not.
class CutBetweenBookAndJournal final : public CuttingDisk {
 public:
  explicit CutBetweenBookAndJournal(SimulatedDisk& disk) : CuttingDisk(disk, -1) {}
  // Book and journal as system paths; the cut comes once.
  void Arm(const std::string& book, const std::string& journal) {
    std::lock_guard<std::mutex> lock(mu_);
    book_ = DiskPath(book);
    journal_ = DiskPath(journal);
    book_done_ = journal_done_ = cut_ = false;
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mu_);
    book_.clear();
  }
  bool cut() {
    std::lock_guard<std::mutex> lock(mu_);
    return cut_;
  }
  int Unlink(const std::string& p) override {
    Watch(p);
    return CuttingDisk::Unlink(p);
  }
  int Rename(const std::string& a, const std::string& b, bool n) override {
    Watch(a);
    return CuttingDisk::Rename(a, b, n);
  }

 private:
  void Watch(const std::string& p) {
    std::lock_guard<std::mutex> lock(mu_);
    if (book_.empty() || cut_ || (p != book_ && p != journal_)) return;
    bool& mine = p == book_ ? book_done_ : journal_done_;
    const bool other = p == book_ ? journal_done_ : book_done_;
    if (!other) {
      mine = true;
      return;
    }
    disk_.SyncFolder(p.substr(0, p.rfind('/')));
    disk_.Cut();
    cut_ = true;
  }
  std::mutex mu_;
  std::string book_, journal_;
  bool book_done_ = false, journal_done_ = false, cut_ = false;
};

// A kind of book: how it is made, changed (the change carries the marker) and named on disk.
struct Kind {
  const char* name;
  const char* book_ext;
  const char* journal_ext;
  const char* route;    // of its commands
  const char* keyword;  // the field that names a command
  const char* creates;  // the route that makes a book
  Form (*create)(const std::string& book);
  Form (*change)(const std::string& book, const std::string& marker);
  const char* changed;  // how the reply of a change begins
};

Form JxcCreateForm(const std::string& book) {
  Form f = {{"DBName", book}};
  for (const char* l : {"op_name=admin", "op_pass=abc", "org=x"}) f.push_back({"txt", l});
  return f;
}

const Kind kAccount = {
    "account book",
    ".wdb",
    ".wdd",
    "/Proc",
    "proc",
    "/CreateDATA",
    [](const std::string& book) { return CreateForm(book); },
    [](const std::string& book, const std::string& marker) {
      Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      AddVoucher(f, marker);
      return f;
    },
    "OK="};
const Kind kInventory = {"inventory book",
                         ".jdb",
                         ".jdd",
                         "/jxc_Proc",
                         "Proc",
                         "/Jxc_NewDATA",
                         &JxcCreateForm,
                         [](const std::string& book, const std::string& marker) {
                           return Form{{"DBName", book},
                                       {"Proc", "table_add"},
                                       {"tablename", "wareno"},
                                       {"keyfield", "i_no"},
                                       {"txt", "i_no=" + marker}};
                         },
                         "R=OK"};

class LoneJournal : public ::testing::Test {
 public:
  LoneJournal() : disk(dir.path()), seam(disk) {
    SetFileSeam(&seam);
    SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  }
  void TearDown() override {
    server.reset();
    SetFileSeam(nullptr);
    ClearTestClock();
  }
  // A server on the folder, its start-up run as the program runs it.
  void Start() {
    server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{root});
    ASSERT_TRUE(server->started);
  }
  std::string File(const std::string& name) { return JoinPath(root, name); }
  // A book of the kind with `changes` changes, each carrying the marker and its number.
  void MakeBook(const Kind& kind, const std::string& book, const std::string& marker, int changes) {
    ASSERT_EQ(server->Desktop(kind.creates, kind.create(book)), "R=OK") << kind.name;
    for (int i = 1; i <= changes; ++i) {
      const std::string reply = server->Desktop(kind.route, kind.change(book, Numbered(marker, i)));
      ASSERT_TRUE(reply.starts_with(kind.changed)) << kind.name << ": " << GbkToUtf8(reply);
    }
  }

  TempDir dir;
  std::string root = dir.path();
  SimulatedDisk disk;
  CutBetweenBookAndJournal seam;
  std::unique_ptr<LoopbackServer> server;
};

// What is wrong with a new book's journal: it does not start with one snapshot of its own,
// or holds records of the marker's book.
std::string ForeignInJournal(const std::string& journal, const std::string& marker,
                             const std::string& own) {
  const std::string text = ReadWholeFile(journal);
  std::string wrong;
  int starts = 0;
  for (const std::string& line : SplitLines(text)) starts += IsSameText(line, "DB_Init_End");
  if (starts != 1) wrong += "it holds " + std::to_string(starts) + " snapshots; ";
  if (text.find(marker) != std::string::npos) wrong += "it holds records of " + marker + "; ";
  if (text.find(own) == std::string::npos) wrong += "it lacks the new book's change; ";
  return wrong;
}

// A delete or a rename of book "m" cut between its book's and its journal's file calls; the
// start-up after the power comes back; a new book "m" with one change. The new book's journal
// starts with its own snapshot and holds none of the old book's records; an account book
// rebuilt from it is the book. A journal the cut left alone is kept aside. When the cut left
// the old book under the name, the command (never acknowledged) is run again first, as its
// user would.
TEST_F(LoneJournal, ANewBookNeverGoesOnWithTheJournalACutLeftUnderItsName) {
  struct Command {
    const char* name;
    bool deletes;
    Form (*form)(const Kind& kind);
  };
  const Command kCommands[] = {
      {"delete", true,
       [](const Kind& kind) {
         return Form{{"DBName", "m"}, {kind.keyword, "DeleteData"}};
       }},
      {"rename", false,
       [](const Kind& kind) {
         if (&kind == &kAccount)
           return Form{
               {"DBName", "m"}, {"proc", "Book_Rename"}, {"oldname", "m"}, {"newname", "r"}};
         return Form{{"DBName", "m"}, {"Proc", "rename_book"}, {"newname", "r"}};
       }},
  };
  int cases = 0;
  for (const Kind* kind : {&kAccount, &kInventory}) {
    for (const Command& command : kCommands) {
      SCOPED_TRACE(std::string(kind->name) + ", " + command.name);
      root = JoinPath(dir.path(), Numbered("case", ++cases));
      ForceDirectories(root);
      const std::string book = File(std::string("m") + kind->book_ext);
      const std::string journal = File(std::string("m") + kind->journal_ext);
      Start();
      MakeBook(*kind, "m", kOld, 3);
      if (HasFatalFailure()) return;
      seam.Arm(book, journal);
      server->Desktop(kind->route, command.form(*kind));
      ASSERT_TRUE(seam.cut()) << "the command never came between the book and its journal";
      server.reset();
      std::mt19937_64 rng(1);
      disk.PowerOn(PowerCut::kDropUnsynced, rng);
      seam.Disarm();
      const bool lone = !FileExists(book) && FileExists(journal);
      // A delete takes the journal first: the book, still there, starts a new one.
      if (command.deletes) EXPECT_FALSE(lone) << "the delete left the journal alone";

      Start();
      if (lone) {
        EXPECT_FALSE(FileExists(journal)) << "the start-up left the lone journal in place";
        EXPECT_NE(ReadWholeFile(journal + ".aside").find(kOld), std::string::npos)
            << "the lone journal was not kept aside";
        EXPECT_NE(server->Log().find(G("[帐套日志]")), std::string::npos)
            << GbkToUtf8(server->Log());
      }
      if (FileExists(book)) {
        const std::string again = server->Desktop(kind->route, command.form(*kind));
        ASSERT_NE(again.find("OK"), std::string::npos) << GbkToUtf8(again);
        ASSERT_FALSE(FileExists(book));
      }
      MakeBook(*kind, "m", kNew, 1);
      if (HasFatalFailure()) return;
      const std::string rebuilt = File(G("m_修复_2024_5_6.wdb"));
      if (kind == &kAccount)
        EXPECT_EQ(server->Proc({{"DBName", "m"}, {"proc", "DB_RestoreTo_B"}}), "OK");
      server.reset();
      EXPECT_EQ(ForeignInJournal(journal, kOld, kNew), "");
      if (kind == &kAccount) {
        const BookRows rows = RowsOfBook(book), again = RowsOfBook(rebuilt);
        EXPECT_EQ(Differences(rows, again), "");
        EXPECT_EQ(rows.at("Pzh").size(), 1u);
      }
    }
  }
}

// A journal stands under the name of a book about to be made (one a cut left alone while the
// server runs, or put there by hand): each way of making a new book sets it aside before the
// book takes the name, and the new book's journal is its own.
TEST_F(LoneJournal, EveryWayOfMakingABookSetsAsideAJournalUnderItsName) {
  struct Way {
    const char* name;
    const Kind* kind;
    const char* made;  // the new book's name (UTF-8)
    const char* route;
    Form form;
    const char* done;  // what the reply holds
  };
  const std::string kLone = "LONEJOURNAL";
  Form year_end = {{"DBName", "old"}, {"proc", "Pass_To_Next_All"}, {"period", "1"}};
  for (const char* line : {"blNextYear=1", "blYearPass=1", "nextbook=n5", "Operator=admin",
                           "yy=2025", "mm=1", "oldbook=old"})
    year_end.push_back({"txt", line});
  const Way kWays[] = {
      {"new account book", &kAccount, "n1", "/CreateDATA", CreateForm("n1"), "R=OK"},
      {"book made from an old one",
       &kAccount,
       "n2",
       "/CreateDATA_From",
       {{"oldbook", "old"},
        {"newbook", "n2"},
        {"bgyear", "2025"},
        {"bgmon", "1"},
        {"op_name", "admin"},
        {"op_pass", "SECRETPW"}},
       "R=OK"},
      {"copy into a new book", &kAccount, "old_新1", "/CopytoNewData", {{"DBName", "old"}}, "ok="},
      {"rebuild from the journal",
       &kAccount,
       "old_修复_2024_5_6",
       "/Proc",
       {{"DBName", "old"}, {"proc", "DB_RestoreTo_B"}},
       "OK"},
      {"next-year book", &kAccount, "n5", "/Proc", year_end, "r=1"},
      {"new inventory book", &kInventory, "n6", "/Jxc_NewDATA", JxcCreateForm("n6"), "R=OK"},
      {"carry-forward into a new inventory book",
       &kInventory,
       "n7",
       "/jxc_Proc",
       {{"DBName", "oldj"},
        {"Proc", "Out_book"},
        {"newBook", "n7"},
        {"mode", "0"},
        {"autoYSYF", "1"}},
       "R=OK"},
  };
  Start();
  MakeBook(kAccount, "old", kOld, 2);
  MakeBook(kInventory, "oldj", kOld, 2);
  MakeBook(kAccount, "lone", kLone, 2);
  MakeBook(kInventory, "lonej", kLone, 2);
  if (HasFatalFailure()) return;
  server->Settle();
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const Kind& kind = *way.kind;
    const std::string made = Utf8ToGbk(way.made);
    const std::string journal = File(made + kind.journal_ext);
    const std::string lone =
        File(std::string(&kind == &kAccount ? "lone" : "lonej") + kind.journal_ext);
    ASSERT_TRUE(CopyFileTo(lone, journal, true));
    const std::string reply = server->Desktop(way.route, way.form);
    EXPECT_NE(reply.find(way.done), std::string::npos) << GbkToUtf8(reply);
    ASSERT_TRUE(FileExists(File(made + kind.book_ext)));
    EXPECT_NE(ReadWholeFile(journal + ".aside").find(kLone), std::string::npos)
        << "the journal under the name was not kept aside";
    // The new book opened and changed through the server: its journal starts with it.
    const std::string changed = server->Desktop(kind.route, kind.change(made, kNew));
    EXPECT_TRUE(changed.starts_with(kind.changed)) << GbkToUtf8(changed);
    server->Settle();
    EXPECT_EQ(ForeignInJournal(journal, kLone, kNew), "");
  }
  EXPECT_NE(server->Log().find(G("旁边没有这个日志文件的帐套")), std::string::npos);
}

}  // namespace
}  // namespace qirn
