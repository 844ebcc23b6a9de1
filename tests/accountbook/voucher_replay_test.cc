// Review and posting marks, and the replay of a real journal of voucher commands into a
// fresh book: both books must read back the same vouchers and marks.
#include <gtest/gtest.h>

#include "accountbook/replay.h"
#include "tablestore/table_script.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

// Reads the voucher of period "1" and returns the text after its "MV=<key>=" head line, where key
// is lowercase as GetPZ writes it; "?" means no such line, so a missing head is never taken for an
// empty mark.
std::string HeadValue(TBaseData& d, const std::string& number, const std::string& type,
                      const char* key) {
  const std::string key_line = std::string("MV=") + key + "=";
  // rfind with position 0 is a starts-with test: only a line beginning with the key matches.
  for (const std::string& line : SplitLines(d.GetPZ(number, type, "1")))
    if (line.rfind(key_line, 0) == 0) return line.substr(key_line.size());
  return "?";
}

// A check set, a record set, a check on period "99" that answers "1" yet changes nothing, then a
// clear with an empty value.
TEST(VoucherMarks, OneVoucherSetsAndClearsItsMark) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  EXPECT_EQ(d.PZ_Chk("1", "0", "1", G("张三")), "1");
  EXPECT_EQ(HeadValue(d, "1", "0", "i_chk"), G("张三"));
  EXPECT_EQ(d.PZ_Rec("1", "0", "1", "B"), "1");
  EXPECT_EQ(HeadValue(d, "1", "0", "i_rec"), "B");
  const std::string before = d.GetPZ("1", "0", "1");
  EXPECT_EQ(d.PZ_Chk("1", "0", "99", "X"), "1");  // no such voucher: nothing changes
  EXPECT_EQ(d.GetPZ("1", "0", "1"), before);
  EXPECT_EQ(d.PZ_Chk("1", "0", "1", ""), "1");
  EXPECT_EQ(HeadValue(d, "1", "0", "i_chk"), "");
  // The clear is journaled with its empty value as a fourth, empty para field after number, type
  // and period.
  EXPECT_NE(b.Journal().find("com=PZ_Chk\r\npara=1,0,1,\r\ndata=\r\n"), std::string::npos);
  // A value that would break the journal's para line is refused before anything happens.
  const std::string journal = b.Journal();
  EXPECT_EQ(d.PZ_Chk("1", "0", "1", "x\r\ncom=PZ_Rec"), "0");
  // The period "1,0" carries a comma and is refused the same way, although a comma inside a value
  // is accepted in the replay test below.
  EXPECT_EQ(d.PZ_Rec_All("1,0", "x"), "0");
  EXPECT_EQ(b.Journal(), journal);
  EXPECT_EQ(HeadValue(d, "1", "0", "i_chk"), "");
}

// Every mark's voucher is in period 1 except one saved in period 2, which must stay untouched.
TEST(VoucherMarks, PeriodFormsFillEmptyMarksAndClearOneSigner) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=2");
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "2", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.PZ_Rec("1", "0", "1", "B"), "1");
  // The period form fills only empty marks: voucher 1 of type 0 already had "B" and keeps it.
  EXPECT_EQ(d.PZ_Rec_All("1", "A"), "1");
  EXPECT_EQ(HeadValue(d, "1", "0", "i_rec"), "B");
  EXPECT_EQ(HeadValue(d, "2", "0", "i_rec"), "A");
  EXPECT_EQ(HeadValue(d, "1", "1", "i_rec"), "A");  // every type of the period
  // Clearing removes only the marks equal to the given signer, so "B" stays while every "A" is
  // emptied.
  EXPECT_EQ(d.PZ_Rec_All_Clear("1", "a"), "1");      // letters in any case
  EXPECT_EQ(HeadValue(d, "1", "0", "i_rec"), "B");
  EXPECT_EQ(HeadValue(d, "2", "0", "i_rec"), "");
  EXPECT_EQ(HeadValue(d, "1", "1", "i_rec"), "");

  EXPECT_EQ(d.PZ_Chk_All("1", G("王五")), "1");
  EXPECT_EQ(HeadValue(d, "2", "0", "i_chk"), G("王五"));
  EXPECT_EQ(d.PZ_Chk_All_Clear("1", G("王五")), "1");
  EXPECT_EQ(HeadValue(d, "2", "0", "i_chk"), "");
  EXPECT_EQ(d.GetPZ("1", "0", "2").find("MV=i_rec=A"), std::string::npos);  // period 2 untouched
  // The period-wide review is journaled, so that a rebuilt book has it too.
  EXPECT_NE(b.Journal().find("com=PZ_Chk_All\r\npara=1," + G("王五") + "\r\n"),
            std::string::npos);
}

// The registry is filled first; a command the live book journals without a handler would fail the
// ASSERT.
TEST(VoucherReplay, ARebuiltBookReadsBackTheSameVouchersAndMarks) {
  InitReplayRegistry();
  for (const char* command : {"SavePZ", "InsertPZH_Noop", "DeletePZH_Noop", "PZ_Chk", "PZ_Rec",
                              "PZ_Chk_All", "PZ_Rec_All", "PZ_Chk_All_Clear", "PZ_Rec_All_Clear",
                              "PZ_Main_CN"})
    ASSERT_TRUE(FindReplayHandler(command)) << command;

  VoucherTestBook live(2);
  TBaseData& d = live.book;
  const std::string memo = G("购入材料，款未付");
  ASSERT_EQ(d.SavePZ("0", "1", AddText({memo + "\t9001\t100\t", memo + "\t9002\t\t100"})), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(5), "2024-1-7")), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2), "2024-1-8")), "OK=3");
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(3))), "OK=1");
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "2", AddText(Rows(2))), "OK=1");
  // Stray blanks before the text, a blank credit and a trailing blank line must be saved, and
  // replayed, the same way.
  ASSERT_EQ(d.SavePZ("0", "2", " \t" + AddText(Rows(1)) + "DV=last\t9001\t \t\r\n \r\n"), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1",
                     "Mode=Update\r\nMV=i_pzh=2\r\nDF=i_mem\ti_kmno\ti_j\r\nDV=short\t9001\t5\r\n"),
            "OK=2");
  // Inserting at 2 moves the vouchers at 2 and 3 up to 3 and 4, so the delete of 4 below takes the
  // old voucher 3.
  ASSERT_EQ(d.SavePZ("0", "1",
                     "Mode=Insert\r\nMV=i_pzh=2\r\nMV=i_make=ins\r\nDF=i_mem\ti_kmno\r\n"
                     "DV=inserted\t9002\r\n"),
            "OK=2");
  // Both saves are refused with "NO"; whatever they leave in the journal, the rebuilt book must
  // still match.
  ASSERT_EQ(d.SavePZ("0", "1", "Mode=Delete\r\nMV=i_pzh=1\r\n"), "NO");
  ASSERT_EQ(d.SavePZ("0", "", AddText(Rows(1))), "NO");
  ASSERT_EQ(d.DeletePZH_Noop("4", "0", "1"), "1");
  // The no-op insert answers "" for type 1, and the save in Insert mode that follows still lands
  // at number 1.
  ASSERT_EQ(d.InsertPZH_Noop("1", "1", "1"), "");
  ASSERT_EQ(d.SavePZ("1", "1", "Mode=Insert\r\nMV=i_pzh=1\r\nDF=i_mem\r\nDV=inserted first\r\n"),
            "OK=1");
  ASSERT_EQ(d.PZ_Chk("1", "0", "1", G("张三")), "1");
  ASSERT_EQ(d.PZ_Rec("1", "0", "1", "A"), "1");
  ASSERT_EQ(d.PZ_Rec_All("1", "a,b"), "1");  // a comma inside the value
  ASSERT_EQ(d.PZ_Chk_All("1", G("王五")), "1");
  ASSERT_EQ(d.PZ_Chk_All_Clear("1", G("张三")), "1");
  ASSERT_EQ(d.PZ_Rec_All_Clear("1", "A"), "1");
  ASSERT_EQ(d.PZ_Chk_All("2", "C"), "1");
  // "PZ_Main_CN" records come from other software; journal one by hand.
  for (const char* para : {"1,0,2,1,out", "1,1,1,0,manage"}) {
    // Each record goes as a journaled command does: written, applied, then its size written.
    // Traced through the checks below, "1,0,2,1,out" sets i_out of voucher 2, type 0, period 1,
    // and "1,1,1,0,manage" sets i_manage of voucher 1, type 1.
    ASSERT_TRUE(d.JournalCursor->WriteJournal("PZ_Main_CN", para, ""));
    auto a = SplitJournalPara(para, ',');
    d.DoPZ_Main_CN(a[0], a[1], a[2], a[3], a[4]);
    d.JournalCursor->WriteJournalSize();
  }
  EXPECT_EQ(HeadValue(d, "2", "0", "i_out"), "out");
  EXPECT_EQ(HeadValue(d, "1", "1", "i_manage"), "manage");
  EXPECT_EQ(HeadValue(d, "2", "0", "i_rec"), "a,b");

  // The target is created empty with the book's tables, closed, then opened as a book before the
  // journal is replayed into it.
  TempDir dir;
  const std::string target_path = JoinPath(dir.path(), "R.wdb");
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(target_path, "", "", "0"));
    TBaseData::CreateTables(db);
    db.Close();
  }
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(target_path), "1");
  RebuildFromJournal(live.Journal(), rebuilt);

  for (const char* type : {"0", "1"}) {
    for (const char* period : {"1", "2"}) {
      SCOPED_TRACE(std::string(type) + "/" + period);
      const std::string want = d.GetPZs("1", "100", type, period);
      // Only type 1 in period 2 has no lines, so every other comparison checks real vouchers.
      EXPECT_EQ(want.find("DV=") == std::string::npos,
                std::string(type) == "1" && std::string(period) == "2");
      EXPECT_EQ(rebuilt.GetPZs("1", "100", type, period), want);
    }
  }
  // The stored rows are compared record by record in table order as well, beyond what the read
  // form shows.
  TBaseTable a(d.BookFile.get()), r(rebuilt.BookFile.get());
  for (const char* table : {"Pzh", "Pz"}) {
    ASSERT_TRUE(a.Open(table));
    ASSERT_TRUE(r.Open(table));
    std::string rows_a, rows_r;
    for (; !a.Eof(); a.Next()) rows_a += a.RecordAsRow() + "\n";
    for (; !r.Eof(); r.Next()) rows_r += r.RecordAsRow() + "\n";
    EXPECT_EQ(rows_r, rows_a) << table;
  }
}

}  // namespace
}  // namespace qirn
