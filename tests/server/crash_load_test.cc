// The crash promise under load: the qirnsrv program serves an account book and an inventory
// book to several client threads over loopback HTTP (the mixed load of mixed_load.h) and is
// killed with SIGKILL at a random moment, round after round. After each restart every
// acknowledged write is there whole, the one write a kill cut off is there whole or not at
// all, nothing else is there, and the stock ledger is the one rebuilt from the bills; at the
// end the account book rebuilt from its journal holds the same vouchers. Each restart first
// downloads both books before anything opened them: the copies hold what the books hold.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <random>
#include <thread>

#include "accountbook/base_data.h"
#include "common/disk.h"
#include "common/resources.h"
#include "test_support.h"
#include "tests/server/mixed_load.h"
#include "tests/server/program.h"

namespace qirn {
namespace {

using namespace mixed_load;

constexpr int kKills = 32;
constexpr int kVoucherWorkers = 3;  // one period each of the account book
constexpr int kBillWorkers = 2;     // two goods each of the inventory book

// A book as the browser port sends it, kept in `folder`; "" when it was not sent.
std::string Downloaded(int port, const std::string& name, const std::string& ext,
                       const std::string& folder, int round) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto r = c.Get("/download_book?gpname=&filename=" + name + "&ext=" + ext);
    if (!r || r->status != 200) return "";
    if (r->body.empty()) {  // the book was busy: asked again
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const std::string file =
        JoinPath(folder, name + "_" + std::to_string(round) + "_" + std::to_string(attempt) + "." + ext);
    return WriteWholeFile(file, r->body) ? file : "";
  }
  return "";
}

// The tables whose rows differ between two closed book files.
std::string TablesApart(const std::string& a, const std::string& b) {
  std::vector<std::string> tables;
  {
    TBaseDB db;
    if (!db.Open(a, "", "", "1")) return "the first does not open";
    tables = db.TableNameList();
  }
  std::string apart;
  for (const std::string& t : tables)
    if (SortedRows(a, t.c_str()) != SortedRows(b, t.c_str())) apart += t + " ";
  return apart;
}

TEST(CrashUnderLoad, EveryAcknowledgedWriteSurvivesKillsAtRandomMoments) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  TempDir dir, sent;
  int port = FreePort();
  int web_port = FreePort();
  // The program on the port, or on another free one when the port was taken meanwhile.
  auto start = [&]() -> std::unique_ptr<Program> {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string ports = "0," + std::to_string(port) + "," + std::to_string(web_port) + ",0";
      auto p = std::make_unique<Program>(program, dir.path(), ports);
      if (p->pid > 0 && p->WaitFor(" 8008=" + std::to_string(port) + " ", 1)) {
        p->DrainOutput();
        return p;
      }
      port = FreePort();
      web_port = FreePort();
    }
    return nullptr;
  };

  MixedLoad load(seed, kVoucherWorkers, kBillWorkers);
  for (int round = 0; round <= kKills; ++round) {
    const std::unique_ptr<Program> p = start();
    ASSERT_TRUE(p) << "round " << round;
    Connection c(port);
    if (round == 0) {
      CreateBooks(c, kBillWorkers);
      if (::testing::Test::HasFatalFailure()) return;
    } else {
      // Both books sent before anything opened them since the kill, and again once read.
      const std::string first_b = Downloaded(web_port, "B", "wdb", sent.path(), round);
      const std::string first_j = Downloaded(web_port, "J", "jdb", sent.path(), round);
      ASSERT_NE(first_b, "");
      ASSERT_NE(first_j, "");
      // What the books hold now: every acknowledged write, and the one cut off whole or not.
      ASSERT_EQ(load.Check(c), "") << "after kill " << round;
      const std::string then_b = Downloaded(web_port, "B", "wdb", sent.path(), round);
      const std::string then_j = Downloaded(web_port, "J", "jdb", sent.path(), round);
      EXPECT_EQ(TablesApart(first_b, then_b), "") << "the account book sent after kill " << round;
      EXPECT_EQ(TablesApart(first_j, then_j), "") << "the inventory book sent after kill " << round;
      load.CheckLedger(c, round);
      if (::testing::Test::HasFailure()) return;
    }
    if (round == kKills) {
      ::kill(p->pid, SIGTERM);
      const int status = p->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      break;
    }

    std::atomic<bool> stop{false};
    load.Start(port, stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
    ::kill(p->pid, SIGKILL);
    p->Wait();
    stop = true;
    ASSERT_EQ(load.Join(), "") << "round " << round;
  }
  // The journal went through the kills whole too: the account book rebuilt from it holds the
  // vouchers the book holds.
  const std::string book = JoinPath(dir.path(), "B.wdb");
  ASSERT_TRUE(FileExists(book));
  const std::string rebuilt = JoinPath(dir.path(), "R.wdb");
  {
    TBaseData r;
    ASSERT_TRUE(
        r.DB_RestoreTo_B("", JoinPath(dir.path(), "B.wdd"), true, nullptr, "", "", "", rebuilt));
  }
  EXPECT_FALSE(SortedRows(book, "Pzh").empty());
  for (const char* table : {"Pzh", "Pz"})
    EXPECT_EQ(SortedRows(rebuilt, table), SortedRows(book, table)) << table;

  // The kills fell among writes: many were acknowledged, and the books were checked whole.
  EXPECT_GT(load.Acknowledged(), 10 * kKills);
  RecordProperty("acknowledged", static_cast<int>(load.Acknowledged()));
  RecordProperty("cut_off", static_cast<int>(load.cut_off));
  RecordProperty("cut_off_and_kept", static_cast<int>(load.cut_off_kept));
}

}  // namespace
}  // namespace qirn
