// Books across power cuts: a server in this process, on a simulated disk, serves the mixed
// load of the crash tests and, now and then, a long command (a year end into a next-year book,
// a rebuild from the journal, a carry-forward into a new inventory book, a daily backup) until
// the power is cut at a random moment. The disk comes back as a disk may after a power
// failure, a new server starts on the same folder, and then: every acknowledged command is
// there whole and nothing is half done, every table of every book reads to its end, a new
// book is whole or absent (there when its command was acknowledged), and the account book
// rebuilt from its journal is the book. Two more shards run the same at other settings: with
// a command's held pages limited to 4 KiB, so that most commands write in place behind the
// book's undo file; and with syncs given up ("sync_writes=0"), where commands may be lost but
// a book is either whole or refused as damaged at its opening, never taken as good.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "accountbook/base_data.h"
#include "book_rows.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/book_log.h"
#include "test_support.h"
#include "tests/server/mixed_load.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

using namespace mixed_load;

constexpr int kShards = 4;
constexpr int kCutsAShard = 55;
constexpr int kAcknowledgedBeforeACut = 3;  // in each round, before its cut
constexpr int kVoucherWorkers = 3;  // one period each of the account book "B"
constexpr int kBillWorkers = 2;     // two goods each of the inventory book "J"

// The settings a shard runs at: the shards up to kShards at the defaults, then one of each
// other kind.
enum class Settings { kDefault, kLargeCommands, kUnsynced };
Settings SettingsOf(int shard) {
  if (shard == kShards) return Settings::kLargeCommands;
  if (shard == kShards + 1) return Settings::kUnsynced;
  return Settings::kDefault;
}
const char* IniOf(Settings s) {
  switch (s) {
    case Settings::kLargeCommands:
      return "large_command_kb=4\r\n";
    case Settings::kUnsynced:
      return "sync_writes=0\r\n";
    default:
      return "";
  }
}

// ---- Long commands: each makes a new book ----

struct LongCommand {
  const char* name;
  const char* path;
  Form (*form)(int round);
  std::string (*made)(int round);  // the new book's file in the data folder (GBK)
  const char* done;                // how the reply of a command that did its work begins
  const char* like;                // the book whose tables the new one has
};

const LongCommand kLongCommands[] = {
    {"year end into a next-year book", "/Proc",
     [](int round) {
       Form f = {{"DBName", "B"}, {"proc", "Pass_To_Next_All"}, {"period", "3"}};
       for (const std::string& line :
            {std::string("blNextYear=1"), std::string("blYearPass=1"),
             Numbered("nextbook=N", round), std::string("Operator=admin"), std::string("yy=2025"),
             std::string("mm=1"), std::string("oldbook=B")})
         f.push_back({"txt", line});
       return f;
     },
     [](int round) { return Numbered("N", round) + ".wdb"; }, "r=1", "B.wdb"},
    {"rebuild from the journal", "/Proc",
     [](int) {
       return Form{{"DBName", "B"}, {"proc", "DB_RestoreTo_B"}};
     },
     [](int) { return G("B_修复_2024_5_6.wdb"); }, "OK", "B.wdb"},
    {"carry-forward into a new book", "/jxc_Proc",
     [](int round) {
       return Form{{"DBName", "J"},
                   {"Proc", "Out_book"},
                   {"newBook", Numbered("C", round)},
                   {"mode", "0"},
                   {"autoYSYF", "1"}};
     },
     [](int round) { return Numbered("C", round) + ".jdb"; }, "R=OK", "J.jdb"},
    {"daily backup of the account book", "/Proc",
     [](int) {
       return Form{{"DBName", "B"}, {"proc", "AutoBakup"}};
     },
     [](int) { return std::string("backup\\B_2024-05-06.wbk"); }, "backup ok,", "B.wdb"},
    {"daily backup of the inventory book", "/jxc_Proc",
     [](int) {
       return Form{{"DBName", "J"}, {"Proc", "AutoBakup"}};
     },
     [](int) { return std::string("backup\\J_2024-05-06.jbk"); }, "backup ok,", "J.jdb"},
};

// ---- Books read to their ends ----

// What is wrong with a book file read table by table: it does not open, or a table's chain
// of records ends before the record its entry names as the last, or holds another number of
// records than the entry counts. "" when every table reads to its end.
std::string Unreadable(const std::string& file) {
  TBaseDB db;
  if (!db.Open(file, "", "", "1")) return GbkToUtf8(file) + " does not open\n";
  std::string out;
  for (const TableEntry& entry : db.TableEntries()) {
    TBaseTable t(&db);
    const std::string name = entry.Name();
    if (!t.Open(name)) {
      out += GbkToUtf8(file) + ": table " + name + " does not open\n";
      continue;
    }
    int32_t count = 0, last = kNoOffset;
    for (bool on = t.First(); on; on = t.Next()) {
      t.RecordAsRow();  // every field, the var ones from their chunks
      ++count;
      last = t.RecordOffset();
    }
    if (count != entry.RecordCount() || (count > 0 && last != entry.LastRecord()))
      out += GbkToUtf8(file) + ": table " + name + " reads " + std::to_string(count) +
             " records to offset " + std::to_string(last) + "; its entry counts " +
             std::to_string(entry.RecordCount()) + " to offset " +
             std::to_string(entry.LastRecord()) + "\n";
  }
  return out;
}

// Without syncs: what is wrong with a book file that opens as whole; nothing when it is
// refused as damaged.
std::string UnsoundTakenAsGood(const std::string& file) {
  {
    TBaseDB db;
    if (!db.Open(file, "", "", "1"))
      return db.Damaged() ? "" : GbkToUtf8(file) + " does not open, and is not taken as damaged\n";
  }
  return Unreadable(file);
}

// Every book file in the data folder and its backup folder (books, new books, backups).
std::vector<std::string> BookFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const std::string& folder : {root, JoinPath(root, "backup")}) {
    for (const char* mask : {"*.wdb", "*.jdb", "*.wbk", "*.jbk"}) {
      for (const DirEntry& e : ListDir(folder, mask)) {
        if (!e.is_dir) files.push_back(JoinPath(folder, e.name));
      }
    }
  }
  return files;
}

// Removes a book file and the files beside it that carry its name (its journal and the files
// of its own), through the file seam, for good.
void RemoveBook(const std::string& file) {
  const std::string folder = ParentFolder(file);
  const std::string name = file.substr(folder.size() + 1);
  const std::string stem = name.substr(0, name.rfind('.'));
  for (const DirEntry& e : ListDir(folder)) {
    const bool own =
        e.name.rfind(name, 0) == 0 || e.name == stem + ".wdd" || e.name == stem + ".jdd";
    if (own && !e.is_dir) Files().Unlink(DiskPath(JoinPath(folder, e.name)));
  }
  Files().SyncFolder(DiskPath(folder));
}

// ---- The counts a shard reports ----

struct Tally {
  long cuts[3] = {};
  long long_commands = 0, long_acknowledged = 0;
  PowerOnCounts disk;
  void Add(PowerCut mode, const PowerOnCounts& c) {
    ++cuts[static_cast<int>(mode)];
    disk.unsynced_pages += c.unsynced_pages;
    disk.new_pages += c.new_pages;
    disk.torn_pages += c.torn_pages;
    disk.pending_entries += c.pending_entries;
    disk.kept_entries += c.kept_entries;
  }
};

const char* const kModeNames[] = {"dropped", "pages kept", "page torn"};

// A shard: the books in a folder of their own on a simulated disk, which is the file seam
// while the shard runs; the clock stands on one day (the day in the new books' names).
class PowerCutTest : public ::testing::TestWithParam<int> {
 protected:
  PowerCutTest() : disk(dir.path()) {
    SetFileSeam(&disk);
    SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  }
  void TearDown() override {
    SetFileSeam(nullptr);
    ClearTestClock();
    SetSyncWrites(true);
    BookFile::SetHeldPagesLimit(0);
  }

  TempDir dir;
  const std::string root = dir.path();
  SimulatedDisk disk;
};

TEST_P(PowerCutTest, EveryAcknowledgedCommandSurvivesCutsAtRandomMoments) {
  // Every random choice of the shard comes from its seed (QIRN_POWER_CUT_SEED repeats one).
  const char* given = std::getenv("QIRN_POWER_CUT_SEED");
  const unsigned seed =
      given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("QIRN_POWER_CUT_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  const Settings settings = SettingsOf(GetParam());
  const bool unsynced = settings == Settings::kUnsynced;
  if (settings != Settings::kDefault) ASSERT_TRUE(WriteWholeFile(JoinPath(root, "qirnsrv.ini"), IniOf(settings)));
  auto start = [&] {
    auto s = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{root});
    EXPECT_TRUE(s->started);
    return s;
  };

  auto new_load = [&] {
    return std::make_unique<MixedLoad>(static_cast<unsigned>(rng()), kVoucherWorkers, kBillWorkers);
  };
  std::unique_ptr<MixedLoad> load = new_load();
  long acknowledged = 0;  // by every load of the shard
  Tally tally;
  std::unique_ptr<LoopbackServer> server = start();
  {
    Connection c(server->DesktopPort());
    CreateBooks(c, kBillWorkers);
    if (HasFatalFailure()) return;
  }
  for (int round = 1; round <= kCutsAShard; ++round) {
    // The load, a long command now and then, and the cut at a random moment.
    std::atomic<bool> stop{false};
    const int port = server->DesktopPort();
    const long acknowledged_before = load->Acknowledged();
    load->Start(port, stop);
    const LongCommand* long_command =
        pick(2) == 0 ? &kLongCommands[pick(std::size(kLongCommands))] : nullptr;
    std::string long_reply;
    Sent long_sent = Sent::kNotRun;
    bool long_before_cut = false;  // its reply came while the power was on
    std::thread long_thread;
    if (long_command) {
      ++tally.long_commands;
      const int delay = pick(150);
      long_thread = std::thread([&, delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        Connection c(port);
        long_sent = c.Post(long_command->path, long_command->form(round), long_reply, &stop);
        long_before_cut = !stop.load();
      });
    }
    // A random moment, once a few commands of the round have been acknowledged (a busy machine
    // is slower, not a reason for a cut before any write).
    const auto at_the_latest = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + pick(300)));
    while (load->Acknowledged() < acknowledged_before + kAcknowledgedBeforeACut &&
           std::chrono::steady_clock::now() < at_the_latest)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    disk.Cut();
    server.reset();  // every call through the disk fails now: the old server can only fail
    const std::string failures = load->Join();
    if (long_thread.joinable()) long_thread.join();

    const auto mode = static_cast<PowerCut>(pick(3));
    const PowerOnCounts counts = disk.PowerOn(mode, rng);
    tally.Add(mode, counts);
    const bool long_done =
        long_sent == Sent::kReplied && long_reply.rfind(long_command->done, 0) == 0;
    tally.long_acknowledged += long_done;
    const std::string made = long_command ? JoinPath(root, long_command->made(round)) : "";
    SCOPED_TRACE("round " + std::to_string(round) + ", " + kModeNames[static_cast<int>(mode)] +
                 (long_command ? std::string(", during a ") + long_command->name +
                                     (long_done ? " (acknowledged)" : "")
                               : ""));
    ASSERT_EQ(failures, "");
    if (long_command && long_sent == Sent::kReplied && !long_done && long_before_cut)
      FAIL() << long_command->name << " answered " << GbkToUtf8(long_reply);

    if (unsynced) {
      // Commands may be lost: no book is checked against what was acknowledged, only that it
      // is whole or refused. Then the next round starts on new books.
      std::string wrong;
      for (const std::string& file : BookFiles(root)) wrong += UnsoundTakenAsGood(file);
      ASSERT_EQ(wrong, "");
      for (const std::string& file : BookFiles(root)) RemoveBook(file);
      acknowledged += load->Acknowledged();
      load = new_load();
      server = start();
      Connection c(server->DesktopPort());
      CreateBooks(c, kBillWorkers);
      if (HasFatalFailure()) return;
      continue;
    }
    // On the books as they came back, through a new server.
    server = start();
    {
      Connection c(server->DesktopPort());
      ASSERT_EQ(load->Check(c), "");
      load->CheckLedger(c, round);
    }
    server.reset();
    // The files themselves.
    std::string wrong;
    for (const std::string& file : BookFiles(root)) wrong += Unreadable(file);
    if (long_command) {
      if (long_done && !FileExists(made))
        wrong += long_command->name + std::string(" was acknowledged, its book is missing\n");
      if (FileExists(made)) {
        std::vector<std::string> tables, like;
        {
          TBaseDB db, source;
          if (db.Open(made, "", "", "1")) tables = db.TableNameList();
          if (source.Open(JoinPath(root, long_command->like), "", "", "1"))
            like = source.TableNameList();
        }
        if (tables != like)
          wrong += GbkToUtf8(made) + " holds " + std::to_string(tables.size()) + " tables, not " +
                   std::to_string(like.size()) + "\n";
        RemoveBook(made);
      }
    }
    ASSERT_EQ(wrong, "");
    // The account book rebuilt from its journal holds what the book holds.
    const std::string rebuilt = JoinPath(root, "R.wdb");
    {
      TBaseData r;
      ASSERT_TRUE(
          r.DB_RestoreTo_B("", JoinPath(root, "B.wdd"), false, nullptr, "", "", "", rebuilt));
    }
    ASSERT_EQ(Differences(RowsOfBook(JoinPath(root, "B.wdb")), RowsOfBook(rebuilt)), "");
    RemoveBook(rebuilt);
    server = start();
  }
  server.reset();
  acknowledged += load->Acknowledged();

  const long cuts = tally.cuts[0] + tally.cuts[1] + tally.cuts[2];
  std::cout << "power cuts: " << cuts << " (" << kModeNames[0] << " " << tally.cuts[0] << ", "
            << kModeNames[1] << " " << tally.cuts[1] << ", " << kModeNames[2] << " "
            << tally.cuts[2] << "); acknowledged commands: " << acknowledged
            << " and long ones " << tally.long_acknowledged << " of " << tally.long_commands
            << "; cut off: " << load->cut_off
            << ", of them there after the cut: " << load->cut_off_kept
            << "\nunsynced at the cuts: " << tally.disk.unsynced_pages << " pages ("
            << tally.disk.new_pages << " brought back newer, " << tally.disk.torn_pages
            << " torn), " << tally.disk.pending_entries << " names (" << tally.disk.kept_entries
            << " kept)\n";
  RecordProperty("cuts", static_cast<int>(cuts));
  RecordProperty("acknowledged", static_cast<int>(acknowledged));
  // The cuts fell among writes: many were acknowledged.
  EXPECT_GE(acknowledged, kAcknowledgedBeforeACut * kCutsAShard);
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerCutTest, ::testing::Range(0, kShards + 2));

}  // namespace
}  // namespace qirn
