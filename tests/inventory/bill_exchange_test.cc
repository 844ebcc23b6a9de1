// The bill exchange text: bills out of one book and into another, values holding tabs and
// line ends intact, a bill taken in twice replacing its lines, the limits and the refusals
// (a date that is no day among them).
#include <gtest/gtest.h>

#include "tablestore/journal.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

const char* const kFields = "i_no\ti_num\ti_price\ti_total";

// The text's bills, each with the head and detail table it was exported under.
struct Block {
  std::string head, detail, text;
};
std::vector<Block> Bills(const std::string& exported) {
  std::vector<Block> out;
  std::string head, detail, text;
  for (const std::string& l : SplitLines(exported)) {
    if (l.rfind("MainTable=", 0) == 0) head = l.substr(10);
    if (l.rfind("DetailTable=", 0) == 0) detail = l.substr(12);
    if (l.rfind("MV=", 0) == 0 || l.rfind("DF=", 0) == 0 || l.rfind("DV=", 0) == 0) text += l + "\r\n";
    if (l == "BillEnd") {
      out.push_back({head, detail, text});
      text.clear();
    }
  }
  return out;
}

// The rows of a table; a head's identity left out (each book gives its own).
std::vector<std::string> Rows(TJxcData& book, const char* table) {
  std::vector<std::string> rows;
  TBaseTable c(book.BookDb.get());
  if (!c.Open(table)) return rows;
  const int identity = c.FieldIndex(BillIdentityField(c));
  for (bool ok = c.First(); ok; ok = c.Next()) {
    rows.push_back(SetTabField(c.RecordAsRow(), identity, ""));
  }
  return rows;
}

TEST(BillExchange, BillsTravelWholeIntoAnotherBook) {
  JxcTestBook from, to;
  from.Goods("A001");
  to.Goods("A001");
  const std::string memo = "one\ttwo\r\nthree";
  ASSERT_EQ(from.Bill(G("进货入库单"), "2024-1-5", "main=i_inlib=" + G("总仓") + "\r\n", kFields,
                      {"A001\t10\t5\t50", "A001\t2\t5\t10"}),
            "BNo=1");
  // The memo as a client may store it: with a tab and a line end.
  TBaseTable head(from.book.BookDb.get());
  ASSERT_TRUE(head.Open("libio") && head.First());
  ASSERT_TRUE(head.SetFieldValue("i_mem", memo));
  ASSERT_EQ(from.book.save_bill("bill_action=Add\r\nbill_main_table=wsio\r\nbill_detail_table=ws\r\n"
                                "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" +
                                G("收款单") + "\r\nmain=i_date=2024-1-6\r\nF=i_no\ti_g\r\nV=C01\t80\r\n"),
            "BNo=1");
  const std::string text = from.book.Out_Bill("1", "", "");
  EXPECT_EQ(text.rfind("MainTable=libio\r\nDetailTable=lib\r\nMV=I_BTYPE=" + G("进货入库单") + "\r\n", 0), 0u);
  EXPECT_NE(text.find("MV=I_MEM=one\x04two\x05\x06three\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 34), "MainTable=feeio\r\nDetailTable=fee\r\n");
  const std::vector<Block> bills = Bills(text);
  ASSERT_EQ(bills.size(), 2u);
  for (const Block& b : bills) EXPECT_EQ(to.book.In_Bill("0", b.head, b.detail, b.text), "R=OK") << b.head;
  EXPECT_EQ(Rows(to.book, "libio"), Rows(from.book, "libio"));
  EXPECT_EQ(Rows(to.book, "lib"), Rows(from.book, "lib"));
  EXPECT_EQ(Rows(to.book, "ws"), Rows(from.book, "ws"));
  // Refused: the same bill again with mode 0, a text without a number, a table not a bill's.
  EXPECT_EQ(to.book.In_Bill("0", "libio", "lib", bills[0].text), "R=NO");
  const std::string no_number = G("MV=i_btype=进货入库单\r\nDF=i_no\r\nDV=A001\r\n");
  EXPECT_EQ(to.book.In_Bill("0", "libio", "lib", no_number), "R=NO");
  EXPECT_EQ(to.book.In_Bill("0", "myUser", "lib", "MV=i_btype=x\r\nMV=i_bno=1\r\nMV=i_power=1111111111\r\n"),
            "R=NO");
  EXPECT_EQ(to.book.TableCount("myUser"), 1);
  // A date that is no day, before anything is written or recorded.
  to.book.BookDb->Settle();
  const std::string journal = ReadWholeFile(JournalPathOf(to.file));
  for (const char* date : {"2026-2-30", "2024-13-1", "2024-4-31"}) {
    const std::string text = G("MV=i_btype=进货入库单\r\nMV=i_bno=9\r\nMV=i_date=") + date +
                             "\r\nDF=i_no\ti_num\r\nDV=A001\t1\r\n";
    EXPECT_EQ(to.book.In_Bill("0", "libio", "lib", text), G("R=日期[") + date + G("]不对"));
  }
  EXPECT_EQ(to.book.get_bill_num(G("进货入库单")), "1/2");
  to.book.BookDb->Settle();
  EXPECT_EQ(ReadWholeFile(JournalPathOf(to.file)), journal);
  // Taken in again: the head rewritten, the lines replaced, not added to.
  EXPECT_EQ(to.book.In_Bill("1", "LIBIO", "Lib", bills[0].text), "R=OK");
  EXPECT_EQ(Rows(to.book, "libio"), Rows(from.book, "libio"));
  EXPECT_EQ(Rows(to.book, "lib"), Rows(from.book, "lib"));
  // It posts as any bill; taken in again after posting, it leaves the ledger to post again.
  ASSERT_EQ(to.book.rec_bill(), "R=OK");
  EXPECT_EQ(to.book.TableCount("libinfo"), 2);
  EXPECT_EQ(to.book.In_Bill("1", "libio", "lib", bills[0].text), "R=OK");
  EXPECT_EQ(to.book.TableCount("libinfo"), 0);
  ASSERT_EQ(to.book.rec_bill(), "R=OK");
  EXPECT_EQ(to.book.TableCount("libinfo"), 2);
  // A date in the other form the book's date fields take is a date; a bill taken in again keeps
  // its own date, so the text's date is not looked at.
  const std::string slashed =
      G("MV=i_btype=进货入库单\r\nMV=i_bno=9\r\nMV=i_date=2024/6/9\r\nDF=i_no\ti_num\r\nDV=A001\t1\r\n");
  EXPECT_EQ(to.book.In_Bill("0", "libio", "lib", slashed), "R=OK");
  std::string again = slashed;
  again.replace(again.find("2024/6/9"), 8, "2026-2-30");
  EXPECT_EQ(to.book.In_Bill("1", "libio", "lib", again), "R=OK");
}

TEST(BillExchange, DatesRangesAndLimits) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-2-5", head, kFields, {"A001\t1\t5\t5"}), "BNo=1");
  const std::string empty = "MainTable=libio\r\nDetailTable=lib\r\nMainTable=wsio\r\nDetailTable=ws\r\n"
                            "MainTable=wfio\r\nDetailTable=wf\r\nMainTable=feeio\r\nDetailTable=fee\r\n";
  EXPECT_EQ(t.book.Out_Bill("0", "2024-1-1", "2024-1-31"), empty);
  EXPECT_EQ(Bills(t.book.Out_Bill("0", "2024-2-5", "2024-2-5")).size(), 1u);
  // A new bill dated before the table's last bill comes after it, with its date.
  const std::string old = G("MV=i_btype=进货入库单\r\nMV=i_bno=7\r\nMV=i_date=2024-1-1\r\nDF=i_no\ti_num\r\n") +
                          "DV=A001\t3\r\n";
  EXPECT_EQ(t.book.In_Bill("0", "libio", "lib", old), "R=OK");
  EXPECT_EQ(t.book.get_field_value("libio", "i_bno", "7", "i_date"), "2024-2-5");
  // Lines left under the key of a deleted bill are used again, the surplus deleted.
  TBaseTable lib(t.book.BookDb.get());
  ASSERT_TRUE(lib.Open("lib"));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(lib.AppendRow({"i_btype", "i_bno", "i_no"}, {G("进货入库单"), "8", "OLD"}));
  }
  const std::string eight =
      G("MV=i_btype=进货入库单\r\nMV=i_bno=8\r\nMV=i_date=2024-2-6\r\nDF=i_no\ti_num\r\nDV=A001\t4\r\n");
  EXPECT_EQ(t.book.In_Bill("0", "libio", "lib", eight), "R=OK");
  EXPECT_EQ(t.book.get_bill_num(G("进货入库单")), "3/3");
  // 501 bills, or more than 3000 lines, are too many for one text.
  TBaseTable heads(t.book.BookDb.get());
  ASSERT_TRUE(heads.Open("libio"));
  for (int i = 0; i < 497; ++i) {
    ASSERT_TRUE(heads.AppendRow({"i_btype", "i_bno", "i_date"}, {G("借出单"), std::to_string(i), "2024-3-1"}));
  }
  EXPECT_EQ(Bills(t.book.Out_Bill("1", "", "")).size(), 500u);
  ASSERT_TRUE(heads.AppendRow({"i_btype", "i_bno", "i_date"}, {G("借出单"), "x", "2024-3-1"}));
  EXPECT_EQ(t.book.Out_Bill("1", "", ""), G("单据太多"));
  EXPECT_EQ(Bills(t.book.Out_Bill("0", "2024-2-1", "2024-2-28")).size(), 3u);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(lib.AppendRow({"i_btype", "i_bno", "i_no"}, {G("进货入库单"), "8", "A001"}));
  }
  EXPECT_EQ(t.book.Out_Bill("0", "2024-2-1", "2024-2-28"), G("单据太多"));
}

}  // namespace
}  // namespace qirn
