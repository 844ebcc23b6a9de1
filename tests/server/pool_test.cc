// The accounting book pool: binding, freeing the least recently used fifth, the idle close,
// busy books left alone, one file never in two slots; and the group folders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "server/routes/desktop_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using Take = FinBookPool::Take;

std::string FileOf(int i) { return Numbered("D:\\books\\b", i) + ".wdb"; }

// Binds books 0..n-1 (released again) with LastUse 1000 - i: book n-1 is the oldest.
void Fill(FinBookPool& pool, int n) {
  for (int i = 0; i < n; ++i) {
    int slot = -1;
    ASSERT_EQ(pool.Acquire("g", Numbered("b", i), FileOf(i), 0, true, slot), Take::kTaken);
    ASSERT_EQ(slot, i);
    pool.book(slot).LastUse = 1000.0 - i;
    pool.Release(slot);
  }
}

bool IsBound(FinBookPool& pool, int i) { return pool.Find(FileOf(i), 2000) >= 0; }

TEST(BookPool, AFullPoolFreesItsLeastRecentlyUsedFifth) {
  FinBookPool pool(10);
  Fill(pool, 10);
  int slot = -1;
  bool bound = false, made_new = false;
  ASSERT_EQ(pool.Acquire("g", "x", "D:\\books\\x.wdb", 0, true, slot, &bound, &made_new),
            Take::kTaken);
  EXPECT_TRUE(bound);
  EXPECT_FALSE(made_new);
  EXPECT_EQ(slot, 9);  // the oldest book's slot
  EXPECT_EQ(pool.count(), 10);
  EXPECT_EQ(pool.book(9).DBName, "x");
  pool.Release(slot);
  EXPECT_FALSE(IsBound(pool, 9));
  EXPECT_FALSE(IsBound(pool, 8));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(IsBound(pool, i)) << i;
  EXPECT_EQ(pool.OpenFiles().size(), 9u);
  // The freed slot is taken next, before any other eviction.
  ASSERT_EQ(pool.Acquire("g", "y", "D:\\books\\y.wdb", 0, true, slot), Take::kTaken);
  EXPECT_EQ(slot, 8);
  pool.Release(slot);
}

TEST(BookPool, BusyBooksAreNeverClosedByEvictionOrIdleClose) {
  FinBookPool pool(5);
  Fill(pool, 5);
  int held = -1;
  ASSERT_EQ(pool.Acquire("g", "b4", FileOf(4), 1000 - 4, false, held), Take::kTaken);
  pool.book(held).LastUse = 1;  // the oldest, but busy

  int slot = -1;
  ASSERT_EQ(pool.Acquire("g", "x", "D:\\books\\x.wdb", 0, true, slot), Take::kTaken);
  EXPECT_EQ(slot, 3);  // the next oldest
  pool.Release(slot);
  EXPECT_TRUE(pool.book(held).InUse.load());
  EXPECT_EQ(pool.SlotNames(held).book, "b4");

  auto closed = pool.CloseIdle(2000, 0.042);
  EXPECT_EQ(closed.size(), 4u);  // every book but the busy one
  EXPECT_EQ(pool.SlotNames(held).file, FileOf(4));
  pool.Release(held);

  // With every slot busy nothing can be bound.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(pool.Acquire("g", "c", FileOf(20 + i), 0, true, slot), Take::kTaken);
  EXPECT_EQ(pool.Acquire("g", "d", "D:\\books\\d.wdb", 0, true, slot), Take::kNotOpen);
  EXPECT_EQ(slot, -1);
}

TEST(BookPool, FindsByFileWithoutCaseAndNeverBindsAFileTwice) {
  FinBookPool pool(4);
  int slot = -1, again = -1;
  bool bound = true;
  EXPECT_EQ(pool.Acquire("g", "a", "D:\\Books\\A.wdb", 5, false, slot), Take::kNotOpen);
  EXPECT_EQ(pool.Acquire("g", "", "D:\\Books\\A.wdb", 5, true, slot), Take::kNotOpen);
  ASSERT_EQ(pool.Acquire("g", "a", "D:\\Books\\A.wdb", 5, true, slot), Take::kTaken);
  EXPECT_EQ(pool.Acquire("G", "A", "d:\\books\\a.WDB", 7, true, again, &bound), Take::kBusy);
  EXPECT_EQ(again, slot);
  EXPECT_FALSE(bound);
  EXPECT_EQ(pool.book(slot).LastUse.load(), 7);  // finding stamps, also when refused
  pool.Release(slot);
  EXPECT_EQ(pool.Acquire("G", "A", "d:\\books\\a.WDB", 8, true, again, &bound), Take::kTaken);
  EXPECT_EQ(again, slot);
  EXPECT_FALSE(bound);
  EXPECT_EQ(pool.count(), 1);
  pool.Release(again);
}

// Two spellings of one book file on disk (separators, letter case of folder and file) find
// one slot: the pool keys its slots by the file the name resolves to.
TEST(BookPool, TwoNamesOfOneFileShareOneSlot) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(JoinPath(dir.path(), "Books")));
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "Books\\Ab.wdb"), "x"));
  FinBookPool pool(4);
  int slot = -1, again = -1;
  ASSERT_EQ(pool.Acquire("g", "Ab", dir.path() + "\\Books\\Ab.wdb", 5, true, slot), Take::kTaken);
  for (const std::string& other : {dir.path() + "/books/AB.WDB", dir.path() + "\\BOOKS/ab.wdb"}) {
    EXPECT_EQ(pool.Acquire("g", "ab", other, 6, true, again), Take::kBusy) << other;
    EXPECT_EQ(again, slot) << other;
  }
  EXPECT_EQ(pool.count(), 1);
  pool.Release(slot);
}

// A request's name of a book file leads straight to the slot it found before; once that slot
// is freed, bound to another book or renamed, the name leads there no more.
TEST(BookPool, NamesLeadToTheirSlotOnlyWhileItHoldsTheirBook) {
  FinBookPool pool(1);
  int slot = -1, again = -1;
  ASSERT_EQ(pool.Acquire("g", "a", "D:\\books\\a.wdb", 1, true, slot), Take::kTaken);
  pool.Release(slot);
  EXPECT_EQ(pool.Find("D:\\books\\A.WDB", 2), slot);  // a second spelling, through the key
  ASSERT_EQ(pool.FindAndTake("D:\\books\\a.wdb", 3, again), Take::kTaken);
  pool.FreeTaken(again);
  EXPECT_EQ(pool.Find("D:\\books\\a.wdb", 4), -1);
  EXPECT_EQ(pool.Find("D:\\books\\A.WDB", 4), -1);
  ASSERT_EQ(pool.Acquire("g", "b", "D:\\books\\b.wdb", 5, true, again), Take::kTaken);
  EXPECT_EQ(again, slot);  // the freed slot, bound anew
  EXPECT_EQ(pool.Find("D:\\books\\a.wdb", 6), -1);
  pool.RebindTaken(again, -1, "c", "D:\\books\\c.wdb");
  pool.Release(again);
  EXPECT_EQ(pool.Find("D:\\books\\b.wdb", 7), -1);
  EXPECT_EQ(pool.Find("D:\\books\\c.wdb", 7), again);
  EXPECT_EQ(pool.SlotNames(again).book, "c");
}

// A book the settler holds is idle to its clients: a request finding it waits for the settler
// to let it go instead of being refused as busy, and is not told it is busy.
TEST(BookPool, ARequestWaitsForTheSettlerRatherThanBeingRefused) {
  FinBookPool pool(2);
  int slot = -1;
  ASSERT_EQ(pool.Acquire("g", "a", FileOf(1), 1, true, slot), Take::kTaken);
  pool.Release(slot);
  ASSERT_EQ(pool.TakeToSettle(slot), Take::kTaken);
  EXPECT_EQ(pool.TakeToSettle(slot), Take::kBusy);
  EXPECT_FALSE(pool.FindBusy(FileOf(1), 2));
  std::atomic<bool> returned{false};
  Take take = Take::kNotOpen;
  int found = -1;
  std::thread request([&] {
    take = pool.Acquire("g", "a", FileOf(1), 3, true, found);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());  // still waiting, however long the settler takes
  pool.ReleaseSettled(slot);
  request.join();
  EXPECT_EQ(take, Take::kTaken);
  EXPECT_EQ(found, slot);
  EXPECT_TRUE(pool.FindBusy(FileOf(1), 4));  // a command's hold is busy
  EXPECT_EQ(pool.TakeToSettle(slot), Take::kBusy);
  pool.Release(found);
}

// Many threads take, bind and free books of a pool too small for them: a holder always finds
// its slot bound to its own file, and no file is ever bound to two slots.
TEST(BookPool, ConcurrentTakersKeepTheirSlots) {
  FinBookPool pool(6);
  std::atomic<int> wrong{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const int n = (i * 7 + t * 3) % 15;
        int slot = -1;
        if (pool.Acquire("g", Numbered("b", n), FileOf(n), i, true, slot) != Take::kTaken) continue;
        ++taken;
        if (pool.SlotNames(slot).file != FileOf(n)) ++wrong;
        if (pool.book(slot).DBName != Numbered("b", n)) ++wrong;
        if (i % 50 == 0) {
          pool.FreeTaken(slot);
        } else {
          pool.Release(slot);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(taken.load(), 0);
  auto files = pool.OpenFiles();
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());
}

struct IdleWindow {
  TempDir dir;
  MainWindow window{LoopbackOptions(dir.path())};
};

TEST(BookService, IdleBooksCloseAfterSixtyMinutesWithALogLine) {
  IdleWindow w;
  BookService s(w.window, 8);
  SetFixedClockForTests(EncodeDateTime(2024, 3, 7, 10, 0, 5));
  int a = s.OpenFinBook("g", "a", "D:\\g\\a.wdb", false);
  ASSERT_GE(a, 0);
  s.fin_pool().book(a).LastUse = Now();
  s.fin_pool().Release(a);
  AdvanceClockForTests(50.0 / 1440);
  int b = s.OpenFinBook("g", "b", "D:\\g\\b.wdb", false);
  s.fin_pool().book(b).LastUse = Now();
  s.fin_pool().Release(b);

  AdvanceClockForTests(11.0 / 1440);  // a: 61 minutes idle, b: 11
  EXPECT_EQ(s.CloseIdleBooks(), 1);
  const std::string line = FormatDateByCode(100, Now()) + G("[关闭](g)a");
  auto held = w.window.log().Held();
  EXPECT_EQ(held.back(), line);
  EXPECT_EQ(s.fin_pool().Find("D:\\g\\a.wdb", Now()), -1);
  EXPECT_GE(s.fin_pool().Find("D:\\g\\b.wdb", Now()), 0);
  ClearTestClock();
}

TEST(BookService, TheWindowsOwnServiceIsFoundAgain) {
  IdleWindow w;
  EXPECT_EQ(BooksOf(w.window), nullptr);
  BookService& s = InstallBookRoutes(w.window);
  EXPECT_EQ(BooksOf(w.window), &s);
  EXPECT_EQ(s.fin_pool().capacity(), 300);
}

TEST(GroupFolders, PublicServerFoldersFollowMovesAndStayInsideTheRoot) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "vesk_id=1\r\n");
  MainWindow w(LoopbackOptions(dir.path()));
  ASSERT_TRUE(w.Start());
  GroupFolders folders(w);
  EXPECT_EQ(folders.GetGroupPath("g1"), dir.path());  // not public yet
  w.SetPublicServer(true);

  const std::string f2 = JoinPath(dir.path(), "f2"), f3 = JoinPath(dir.path(), "f3");
  ForceDirectories(JoinPath(dir.path(), "userdata\\g1"));
  ForceDirectories(f2);
  ForceDirectories(f3);
  WriteWholeFile(JoinPath(dir.path(), "userdata\\g1\\move_path.txt"), f2 + "\r\n");
  WriteWholeFile(JoinPath(f2, "move_path.txt"), f3);
  EXPECT_EQ(folders.GetGroupPath("g1"), f3);
  EXPECT_EQ(folders.GetGroupPath("G1"), f3);

  // A chain back to a folder already seen ends at the last new folder.
  ForceDirectories(JoinPath(dir.path(), "userdata\\g2"));
  WriteWholeFile(JoinPath(dir.path(), "userdata\\g2\\move_path.txt"), f2);
  WriteWholeFile(JoinPath(f3, "move_path.txt"), JoinPath(dir.path(), "userdata\\g2"));
  EXPECT_EQ(folders.GetGroupPath("g2"), f3);

  // A new group's folder is made when its book file name is computed.
  EXPECT_EQ(folders.FinBookFileName("newgrp", "x"),
            JoinPath(dir.path(), "userdata\\newgrp\\x.wdb"));
  EXPECT_TRUE(DirExists(JoinPath(dir.path(), "userdata\\newgrp")));
  EXPECT_EQ(folders.GetGroupUrl("g1"), "userdata/g1");
  EXPECT_EQ(folders.GetJpgUrl("g1", "p.jpg"), "userdata/g1/jpg/p.jpg");

  for (const char* bad : {"..", "../x", "a\\b", "a/b", "c:", "/abs"}) {
    EXPECT_EQ(folders.GetGroupPath(bad), "") << bad;
    EXPECT_EQ(folders.FinBookFileName("g1", bad), "") << bad;
  }
  w.Close();
}

}  // namespace
}  // namespace qirn
