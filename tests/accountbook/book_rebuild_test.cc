// The rebuild's staging place: which records are staged and how their files look, and the
// staged work running, in order, before the next record that is not staged; a rebuild
// killed part way that leaves no book under the rebuilt book's name.
#include <gtest/gtest.h>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "kill_points.h"
#include "test_support.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

TEST(RebuildStaging, VoucherRunsAndLastTextsWaitForTheNextOtherRecord) {
  VoucherTestBook b(3);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "3", AddText(Rows(2))), "OK=1");  // in the book before staging
  const std::string r = JoinPath(b.folder(), "R");
  d.StartStaging(r);
  auto save = [&](const std::string& memo) {
    return d.ExecJournalCommand("SavePZ", "0,3", true, AddText({memo + "\t9001\t5\t", "\t9002\t\t5"}));
  };
  EXPECT_EQ(save("a"), "");
  EXPECT_EQ(save("b"), "");
  EXPECT_EQ(save("c"), "");
  const std::string folder = JoinPath(r, "3\\0");
  EXPECT_TRUE(DirExists(folder));
  // Voucher 3 of the book is the second staged one: deleting it moves the third down (the
  // third is saved as number 3 below).
  EXPECT_EQ(d.ExecJournalCommand("DeletePZH_Noop", "3\t0\t3", true, ""), "");
  EXPECT_EQ(d.MaxPZH("0", "3"), "1");  // nothing has run yet

  // The count and the log of the staged changes stand in the place while the work runs.
  struct Probe : BookProgress {
    std::string folder, count, memo;
    void Step() override {
      if (count.empty()) count = ReadWholeFile(JoinPath(folder, "pzh.txt"));
      if (memo.empty()) memo = ReadWholeFile(JoinPath(folder, "memo.txt"));
    }
  } probe;
  probe.folder = folder;
  d.RunStagedWork(&probe);
  EXPECT_EQ(probe.count, "2");
  EXPECT_EQ(probe.memo, "Add,pzh=1\r\nAdd,pzh=2\r\nAdd,pzh=3\r\ndelpz,pzh=2,max=3\r\n");
  EXPECT_EQ(d.MaxPZH("0", "3"), "3");
  EXPECT_EQ(ListDir(r).size(), 0u);

  // Other work first runs what is staged; opening balances and formats keep their last text.
  EXPECT_EQ(save("d"), "");
  EXPECT_EQ(d.ExecJournalCommand("Rep_Bg_Save", "3", true, "9001\t0\t0\t" + G("借") + "\t1"), "");
  EXPECT_EQ(d.MaxPZH("0", "3"), "4");
  EXPECT_FALSE(DirExists(folder));
  EXPECT_EQ(d.ExecJournalCommand("Rep_Bg_Save", "3", true, "9001\t0\t0\t" + G("借") + "\t2"), "");
  EXPECT_EQ(ReadWholeFile(JoinPath(r, "3\\bg.txt")), "9001\t0\t0\t" + G("借") + "\t2");
  EXPECT_EQ(d.ExecJournalCommand("ReportFormat_Save", "Rx", true, "one"), "");
  EXPECT_EQ(d.ExecJournalCommand("ReportFormat_Save", "RX", true, "two"), "");
  EXPECT_EQ(ReadWholeFile(JoinPath(r, "report\\list.txt")), "0=Rx\r\n");
  EXPECT_EQ(ReadWholeFile(JoinPath(r, "report\\0.txt")), "two");
  EXPECT_EQ(d.Rep_Bg("3"), "9001\t0\t0\t" + G("借") + "\t2\t\t\r\n");
  EXPECT_EQ(d.ReportFormat("Rx"), "");
  // An update runs as it ran, after what is staged: it changes the voucher it names.
  EXPECT_EQ(d.ExecJournalCommand("SavePZ", "0,3", true,
                                 "Mode=Update\r\nMV=i_pzh=2\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n"
                                 "DV=u\t9001\t7\t\r\nDV=u\t9002\t\t7\r\n"),
            "OK=2");
  EXPECT_EQ(d.ReportFormat("Rx"), "two");
  EXPECT_NE(d.GetPZ("2", "0", "3").find("9001\tu\t7"), std::string::npos);
  EXPECT_NE(d.GetPZ("3", "0", "3").find("9001\tc\t5"), std::string::npos);
  EXPECT_NE(d.GetPZ("4", "0", "3").find("9001\td\t5"), std::string::npos);
  EXPECT_EQ(ListDir(r).size(), 0u);
}

// A rebuild killed at any point leaves no book under the rebuilt book's name (only a whole one
// ever takes it); the run that finishes holds the rows of a rebuild never killed, and leaves
// nothing else behind.
TEST(RebuildStaging, AKilledRebuildLeavesNoBookBehind) {
  VoucherTestBook b(3);
  TBaseData& d = b.book;
  for (int p = 1; p <= 3; ++p) {
    const std::string period = std::to_string(p);
    for (int n = 1; n <= 4; ++n)
      ASSERT_EQ(d.SavePZ(std::to_string(n % 2), period, AddText(Rows(1 + n))),
                "OK=" + std::to_string((n + 1) / 2));
    ASSERT_EQ(d.DeletePZH_Noop("1", "0", period), "1");
    ASSERT_EQ(d.Rep_Bg_Save(period, "9001\t0\t0\t" + G("借") + "\t" + period), "1");
  }
  ASSERT_EQ(d.PZ_Chk("2", "1", "1", "admin"), "1");
  d.CloseBook();
  TempDir ref;
  const std::string want_file = JoinPath(ref.path(), "W.wdb");
  {
    TBaseData r;
    ASSERT_TRUE(r.DB_RestoreTo_B("", b.journal_path(), true, nullptr, "", "", "", want_file));
  }
  const BookRows want = RowsOfBook(want_file);
  ASSERT_EQ(want.at("Pzh").size(), 9u);

  const std::string target = JoinPath(b.folder(), G("B_修复_2024_5_6.wdb"));
  auto rebuild = [&] {
    TBaseData r;
    return r.DB_RestoreTo_B("", b.journal_path(), true, nullptr, "", "", "", target);
  };
  // The new book's writes go out in a few large pieces: a kill after each of them, then kills
  // from outside at moments spread over the whole run.
  const long kills = KillAtEveryWrite(rebuild, [&](long k) {
    EXPECT_FALSE(FileExists(target)) << "k=" << k;
  });
  EXPECT_GT(kills, 0);
  // A kill from outside may also come after the rename: the book is then there, whole.
  const long timed_kills = KillAtSpreadTimes(
      rebuild,
      [&](long i) {
        if (FileExists(target)) EXPECT_EQ(RowsOfBook(target), want) << "i=" << i;
      },
      40, [&] { DeleteFileAt(target); });
  EXPECT_GT(timed_kills, 5);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(RowsOfBook(target), want);
  for (const DirEntry& e : ListDir(b.folder()))
    EXPECT_TRUE(e.name == "B.wdb" || e.name == "B.wdd" || e.name == "B.ddd" ||
                e.name == G("B_修复_2024_5_6.wdb"))
        << GbkToUtf8(e.name);
}

}  // namespace
}  // namespace qirn
