// The crash promise under load: the qirnsrv program serves an account book and an inventory
// book to several client threads over loopback HTTP (the mixed load of mixed_load.h) and is
// killed with SIGKILL at a random moment, round after round. After each restart every
// acknowledged write is there whole, the one write a kill cut off is there whole or not at
// all, nothing else is there, and the stock ledger is the one rebuilt from the bills; at the
// end the account book rebuilt from its journal holds the same vouchers.
#include <gtest/gtest.h>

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

TEST(CrashUnderLoad, EveryAcknowledgedWriteSurvivesKillsAtRandomMoments) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  TempDir dir;
  int port = FreePort();
  // The program on the port, or on another free one when the port was taken meanwhile.
  auto start = [&]() -> std::unique_ptr<Program> {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string ports = "0," + std::to_string(port) + ",0,0";
      auto p = std::make_unique<Program>(program, dir.path(), ports);
      if (p->pid > 0 && p->WaitFor(" 8008=" + std::to_string(port) + " ", 1)) {
        p->DrainOutput();
        return p;
      }
      port = FreePort();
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
      // What the books hold now: every acknowledged write, and the one cut off whole or not.
      ASSERT_EQ(load.Check(c), "") << "after kill " << round;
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
