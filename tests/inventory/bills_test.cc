// Bills: numbering, date order against the neighbours, changes rewriting the lines in place,
// the bill reply, lists and counts, and the save checks.
#include <gtest/gtest.h>

#include "tablestore/journal.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

const char* const kFields = "i_no\ti_num\ti_price\ti_total";

int Count(JxcTestBook& t, const char* table) { return t.book.TableCount(table); }

TEST(Bills, NumbersAndDateOrder) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  const std::string sale = G("销售出库单");
  EXPECT_EQ(t.Bill(G("进货入库单"), "2024-1-5", head, kFields, {"A001\t10\t5\t50"}), "BNo=1");
  EXPECT_EQ(t.Bill(sale, "2024-1-4", head, kFields, {"A001\t1\t5\t5"}).rfind(
                G("R=日期[2024-1-4]不能比上一张单据[进货入库单1]的日期["), 0),
            0u);
  EXPECT_EQ(t.Bill(sale, "2024-1-5", head, kFields, {"A001\t1\t5\t5"}, "XS0100"), "BNo=XS0100");
  EXPECT_EQ(t.Bill(sale, "2024-1-5", head, kFields, {"A001\t1\t5\t5"}, "XS0099"), "BNo=XS0099");
  // The next number follows the type's last bill and skips a number already taken.
  EXPECT_EQ(t.Bill(sale, "2024-1-6", head, kFields, {"A001\t1\t5\t5"}), "BNo=XS0101");
  EXPECT_EQ(t.Bill(sale, "2024-1-6", head, kFields, {"A001\t1\t5\t5"}), "BNo=XS0102");
  EXPECT_EQ(t.Bill(sale, "2024-1-6", head, kFields, {"A001\t1\t5\t5"}, "XS0100"), G("R=单据已存在"));
  EXPECT_EQ(t.Bill(sale, "2024-13-6", head, kFields, {"A001\t1\t5\t5"}), G("R=日期[2024-13-6]不对"));
  EXPECT_EQ(t.book.Bill_New_No("libio", "i_btype", sale, "i_bno"), "XS0103");
  EXPECT_EQ(t.book.get_bill_no(1, sale, "XS0101"), "XS0099");
  EXPECT_EQ(t.book.get_bill_num(sale), "4/4");
  EXPECT_EQ(t.book.get_bill_num(G("全部收款")), "0/0");
}

TEST(Bills, ChangesRewriteLinesInPlaceWithinTheirNeighbours) {
  JxcTestBook t;
  t.Goods("A001");
  t.Goods("B002");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  const std::string in = G("进货入库单");
  ASSERT_EQ(t.Bill(in, "2024-1-5", head, kFields, {"A001\t1\t5\t5", "A001\t2\t5\t10", "A001\t3\t5\t15"}), "BNo=1");
  ASSERT_EQ(t.Bill(in, "2024-1-8", head, kFields, {"B002\t1\t1\t1"}), "BNo=2");
  EXPECT_EQ(t.Bill(in, "2024-1-9", head, kFields, {"A001\t1\t5\t5"}, "1", "Mod"),
            G("R=日期[2024-1-9]不能比下一张单据[进货入库单2]的日期[2024-1-8]大"));
  EXPECT_EQ(t.Bill(in, "2024-1-6", head, kFields, {"A001\t7\t5\t35", "A001\t8\t5\t40"}, "1", "Mod"), "R=OK");
  EXPECT_EQ(Count(t, "lib"), 3);
  EXPECT_EQ(t.Bill(in, "2024-1-6", head, kFields,
                   {"A001\t1\t1\t1", "A001\t2\t1\t2", "A001\t3\t1\t3", "A001\t4\t1\t4", "A001\t5\t1\t5"},
                   "1", "Update"),
            "R=OK");
  EXPECT_EQ(Count(t, "lib"), 6);
  EXPECT_EQ(t.Bill(in, "2024-1-6", head, kFields, {"A001\t1\t1\t1"}, "9", "Mod"), G("R=单据不存在"));
  EXPECT_EQ(t.Bill(in, "2024-1-6", head, kFields, {"A001\t1\t1\t1"}, "1", "Other"), "");
  // The bill reply: head lines, the F= line with the goods columns, and the lines.
  ASSERT_EQ(t.book.table_mod("wareno", "i_no", "A001", G("i_no=A001\r\ni_name=苹果\r\ni_unitnum=2\r\n")), "R=OK");
  const TextList bill = SplitLines(t.book.read_bill("0", in, "1"));
  ASSERT_GE(bill.size(), 3u);
  EXPECT_EQ(bill[0], "main=I_BTYPE=" + in);
  EXPECT_EQ(bill[1], "main=i_bno=1");
  size_t f = 0;
  while (f < bill.size() && bill[f].rfind("F=", 0) != 0) ++f;
  ASSERT_LT(f, bill.size());
  EXPECT_NE(bill[f].find("\ti_jj_total\ti_name\ti_note\ti_ppno\ti_app\ti_made\ti_unitnum\ti_numb\ti_type"),
            std::string::npos);
  EXPECT_EQ(bill.size() - f - 1, 5u);
  EXPECT_NE(bill[f + 1].find(G("\t苹果\t")), std::string::npos);
  EXPECT_NE(bill[f + 1].find("\t2\t0.5\t"), std::string::npos);  // i_unitnum, big-unit quantity
  EXPECT_EQ(t.book.read_bill("2", in, "1"), "");
  EXPECT_EQ(SplitLines(t.book.read_bill("3", in, "1"))[1], "main=i_bno=2");
  // Delete: the head and every line go; an unknown bill answers the same.
  EXPECT_EQ(t.book.Delete_bill(in, "1"), "R=OK");
  EXPECT_EQ(Count(t, "lib"), 1);
  EXPECT_EQ(Count(t, "libio"), 1);
  EXPECT_EQ(t.book.Delete_bill(in, "999"), "R=OK");
  // A delete whose record cannot be written (a number that would break its line) is not made,
  // and is not answered as made.
  const std::string journal = ReadWholeFile(JournalPathOf(t.file));
  EXPECT_EQ(t.book.Delete_bill(in, "2\r\n"), "R=NO");
  EXPECT_EQ(Count(t, "libio"), 1);
  EXPECT_EQ(ReadWholeFile(JournalPathOf(t.file)), journal);
}

TEST(Bills, MoneyBillsSplitTheSettledBill) {
  JxcTestBook t;
  std::string txt =
      "bill_action=Add\r\nbill_main_table=wsio\r\nbill_detail_table=ws\r\nbill_name_field=i_btype\r\n"
      "bill_no_field=i_bno\r\nbill_name=" + G("收款单") + "\r\nbill_no=\r\nmain=i_date=2024-1-5\r\n"
      "F=i_no\ti_s\ti_obill\r\nV=C01\t100\t" + G("销售出库单-0012") + "\r\n";
  EXPECT_EQ(t.book.save_bill(txt), "BNo=1");
  TBaseTable c(t.book.BookDb.get());
  ASSERT_TRUE(c.Open("ws") && c.First());
  EXPECT_EQ(Trim(c.FieldValue("i_obtype")), G("销售出库单"));
  EXPECT_EQ(Trim(c.FieldValue("i_obno")), "0012");
  EXPECT_NE(t.book.read_bill("0", G("收款单"), "1").find("\t" + G("客户名称") + "\r\n"), std::string::npos);
  EXPECT_EQ(t.book.get_bill_num(G("全部收款")), "1/1");
  EXPECT_EQ(t.book.Delete_bill(G("收款单"), "1"), "R=OK");
  EXPECT_EQ(t.book.get_bill_num(G("全部收款")), "0/0");
}

TEST(Bills, SaveChecksAndPriceChange) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", head, kFields, {"A001\t1\t5\t5"}), "BNo=" + std::to_string(i + 1));
  }
  EXPECT_EQ(t.book.Pos_Chk_Save(), G("R=太多未处理的记帐错误"));
  EXPECT_EQ(t.book.get_no_rec_bills_Count("5"), "6");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.book.Pos_Chk_Save(), "R=OK");
  EXPECT_EQ(t.book.Bill_Chk_Save(G("进货入库单"), "12"), "R=OK");
  // A change reaches back over 20 heads at most, the bill's own head counted.
  for (int i = 12; i < 22; ++i) {
    ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", head, kFields, {"A001\t1\t5\t5"}), "BNo=" + std::to_string(i + 1));
  }
  EXPECT_EQ(t.book.Bill_Chk_Save(G("进货入库单"), "3"), "R=OK");
  EXPECT_EQ(t.book.Bill_Chk_Save(G("进货入库单"), "2"), G("R=超过最后20张单据，不能修改"));
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.book.Bill_Chk_Lib_num("A001\t" + G("总仓") + "=12\r\nB\t" + G("总仓") + "=1\r\n"),
            "R=B\t" + G("总仓") + "=1," + G("库存(0)不够"));
  const TextList list = SplitLines(t.book.Bill_Find_text(G("进货入库单"), "", 1, 2));
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[4], G("进货入库单") + "\t21\t2024-1-5");
  ASSERT_EQ(t.book.table_mod("wareno", "i_no", "A001", "i_no=A001\r\ni_outprice=50\r\n"), "R=OK");
  EXPECT_EQ(t.book.Adjuse_Price("1", "10", "", G("销售价")), "1");
  EXPECT_EQ(t.book.get_field_value("wareno", "i_no", "A001", "i_outprice"), "45");
}

// A refused save, whatever its refusal, leaves the journal and the bills as they were: no
// record of it is left for anything that reads the journal. A save done leaves its record.
TEST(Bills, ARefusedSaveLeavesNoJournalRecord) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  const std::string in = G("进货入库单");
  ASSERT_EQ(t.Bill(in, "2024-1-5", head, kFields, {"A001\t1\t5\t5"}), "BNo=1");
  const struct {
    const char* name;
    std::string date;
    std::string line, no, action;
    std::string reply;
  } cases[] = {
      {"a number taken", "2024-1-6", "A001\t1\t5\t5", "1", "Add", G("R=单据已存在")},
      {"a date that is none", "2024-13-6", "A001\t1\t5\t5", "", "Add", G("R=日期[2024-13-6]不对")},
      {"no date", "", "A001\t1\t5\t5", "", "Add", G("R=没有日期字段")},
      {"a date before the last bill's", "2024-1-4", "A001\t1\t5\t5", "", "Add",
       G("R=日期[2024-1-4]不能比上一张单据[进货入库单1]的日期[2024-1-5]小")},
      {"goods the book lacks", "2024-1-6", "B999\t1\t5\t5", "", "Add", G("R=商品编号[B999]不存在")},
      {"a quantity that is no number", "2024-1-6", "A001\tx\t5\t5", "", "Add",
       G("R=i_num[x]不是数字")},
      {"a change of a bill not there", "2024-1-6", "A001\t1\t5\t5", "9", "Mod", G("R=单据不存在")},
      {"an action of no meaning", "2024-1-6", "A001\t1\t5\t5", "1", "Other", ""},
  };
  for (const auto& c : cases) {
    const std::string journal = ReadWholeFile(JournalPathOf(t.file));
    EXPECT_EQ(t.Bill(in, c.date, head, kFields, {c.line}, c.no, c.action), c.reply) << c.name;
    EXPECT_EQ(ReadWholeFile(JournalPathOf(t.file)), journal) << c.name;
    EXPECT_EQ(Count(t, "libio"), 1) << c.name;
    EXPECT_EQ(Count(t, "lib"), 1) << c.name;
  }
  const std::string journal = ReadWholeFile(JournalPathOf(t.file));
  EXPECT_EQ(t.Bill(in, "2024-1-6", head, kFields, {"A001\t2\t5\t10"}, "1", "Mod"), "R=OK");
  EXPECT_EQ(ReadWholeFile(JournalPathOf(t.file)).find(journal), 0u);
  EXPECT_NE(ReadWholeFile(JournalPathOf(t.file)), journal);
}

}  // namespace
}  // namespace qirn
