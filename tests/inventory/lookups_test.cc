// Money accounts, bills of materials and the look-ups around bills, with the last price of a
// goods also found in an earlier book of the group.
#include <gtest/gtest.h>

#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

// Field names of each detail row sent through t.Bill, in order: goods, quantity, price, total,
// unit. Every row below leaves the unit empty, hence its trailing tab.
const char* const kFields = "i_no\ti_num\ti_price\ti_total\ti_unit";

// The account grid lists the newest movement first, and i_l is the running balance: 100 after the
// income, then 100 - 30 = 70 after the spending.
TEST(Lookups, MoneyAccountLedgerAndItsUndo) {
  JxcTestBook t;
  const std::string cash = G("现金");
  // A movement and its undo answer empty when done.
  EXPECT_EQ(t.book.set_acc(cash, "i_j=100\r\ni_date=2024-1-5\r\ni_mem=" + G("收入") + "\r\n"), "");
  EXPECT_EQ(t.book.set_acc(cash, "i_d=30\r\ni_date=2024-1-6\r\n"), "");
  // A second account, so that the undos below can be seen to touch only the cash account.
  EXPECT_EQ(t.book.set_acc(G("银行"), "i_j=5\r\n"), "");
  EXPECT_EQ(t.book.get_acc(cash, 0, 10),
            "Width=100\t160\t80\t80\t80\r\nAlign=0\t0\t2\t2\t2\r\n" + G("Alias=日期\t摘要\t收入\t支出\t结余\r\n") +
                "Field=i_date\ti_mem\ti_j\ti_d\ti_l\r\n__$begin_data$__\r\n2024-1-6\t\t\t30\t70\r\n2024-1-5\t" +
                G("收入") + "\t100\t\t100\r\n");
  // Undoes the latest cash movement, the 30 spent, so only the income of 100 stays.
  EXPECT_EQ(t.book.del_acc(cash), "");
  // A count of 1 gives a single row, and cutting at the data marker drops the header lines.
  EXPECT_EQ(t.book.get_acc(cash, 0, 1).substr(t.book.get_acc(cash, 0, 1).find("__$begin_data$__")),
            "__$begin_data$__\r\n2024-1-5\t" + G("收入") + "\t100\t\t100\r\n");
  EXPECT_EQ(t.book.del_acc(cash), "");
  EXPECT_EQ(t.book.del_acc(cash), "");  // nothing left to undo
  // Both cash rows are gone and only the bank's row is left in the table.
  EXPECT_EQ(t.book.TableCount("acc"), 1);
  // The bank's movement was given no date or memo, so those columns stay empty and the balance
  // equals the one increase.
  EXPECT_EQ(t.book.get_acc(G("银行"), 0, 1)
                .substr(t.book.get_acc(G("银行"), 0, 1).find("__$begin_data$__")),
            "__$begin_data$__\r\n\t\t5\t\t5\r\n");
}

TEST(Lookups, BillOfMaterialsIsRewrittenInPlaceAndListsEachTextOnce) {
  JxcTestBook t;
  // Four rows for P1 that name a store field as well; two of them are A with quantity 1, in
  // different stores.
  const std::string four = "F=i_no\ti_num\ti_lib\r\nV=B\t2\tS1\r\nV=A\t1\tS1\r\nV=A\t1\tS2\r\nV=C\t5\tS1\r\n";
  EXPECT_EQ(t.book.save_Bom("P1", four), "R=OK");
  // A second product, so the rewrite of P1 can be seen to leave P2's row alone.
  EXPECT_EQ(t.book.save_Bom("P2", "F=i_no\ti_num\r\nV=Z\t9\r\n"), "R=OK");
  // Two rows of the same goods and quantity are listed once.
  EXPECT_EQ(t.book.get_Bom("P1"),
            "Field=i_no\ti_num\r\n__$begin_data$__\r\nA\t1\r\nB\t2\r\nC\t5\r\n");
  // A V line before the F line has no field names to go by and is skipped, so only D and E are
  // saved.
  EXPECT_EQ(t.book.save_Bom("P1", "V=ignored\t1\r\nF=i_no\ti_num\r\nV=D\t3\r\nV=E\t4\r\n"), "R=OK");
  EXPECT_EQ(t.book.get_Bom("P1"), "Field=i_no\ti_num\r\n__$begin_data$__\r\nD\t3\r\nE\t4\r\n");
  // P1 shrinks from four rows to two, plus P2's one: the rows beyond the new list are removed.
  EXPECT_EQ(t.book.TableCount("bom"), 3);
  // The rows keep their place and the fields not named: the first still in store S1.
  EXPECT_EQ(t.book.get_field_value("bom", "i_no", "D", "i_lib"), "S1");
}

TEST(Lookups, BillValuesStockLimitsAndPointOfSaleBills) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string sale = G("销售出库单"), store = G("总仓");
  const std::string head = "main=i_inlib=" + store + "\r\nmain=i_cli=C01\r\nmain=i_time=10:05\r\n";
  // Two detail rows whose totals make 50 + 100 = 150.
  ASSERT_EQ(t.Bill(sale, "2024-1-5", head, kFields, {"A001\t1\t50\t50\t", "A001\t2\t50\t100\t"}), "BNo=1");
  // The second bill carries i_s and i_g in its head.
  ASSERT_EQ(t.Bill(sale, "2024-1-5", head + "main=i_s=200\r\nmain=i_g=50\r\n", kFields, {"A001\t1\t5\t5\t"}),
            "BNo=2");
  // With no i_s in the head, the answer is the detail totals 50 + 100 = 150, with 0 after the "=".
  EXPECT_EQ(t.book.get_Bill_S_G(sale, "1"), "150=0");
  // Head values win over the detail total of 5.
  EXPECT_EQ(t.book.get_Bill_S_G(sale, "2"), "200=50");
  EXPECT_EQ(t.book.get_Bill_S_G(sale, "9"), "");
  EXPECT_EQ(t.book.get_Bill_cli_pro("i_cli", sale, "1"), "C01");
  EXPECT_EQ(t.book.get_Pos_bill(sale, "9"), "");
  // Head fields come in a fixed order, empty when the bill never set them. The detail line uses
  // its own field order, with unit and the last two columns empty.
  EXPECT_EQ(t.book.get_Pos_bill(sale, "1"),
            "main=i_btype=" + sale + "\r\nmain=i_bno=1\r\nmain=i_cli=C01\r\nmain=i_date=2024-1-5\r\n"
            "main=i_time=10:05\r\nmain=i_s=\r\nmain=i_g=\r\nmain=i_l=\r\nmain=i_mode=\r\n"
            "F=i_no\ti_unit\ti_num\ti_price\ti_total\ti_disp\ti_ot\r\nV=A001\t\t1\t50\t50\t\t\r\n"
            "V=A001\t\t2\t50\t100\t\t\r\n");
  // Posting is allowed to leave a negative quantity, so rec_bill can post the sales.
  ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  // An empty mode answers goods, store and quantity joined by commas.
  EXPECT_EQ(t.book.get_lib_hl_one("", "A001", store), "A001," + store + ",2");
  EXPECT_EQ(t.book.get_lib_hl_one("hl", "A001", G("分仓")), "");
  ASSERT_EQ(t.book.table_add("libhl", "", "i_no=A001\r\ni_lib=" + store + "\r\ni_lo=5\r\ni_hi=90\r\n"), "R=OK");
  // With a limits row present, "hl" adds the low and high limits after the quantity.
  EXPECT_EQ(t.book.get_lib_hl_one("hl", "A001", store), "A001," + store + ",2,5,90");
}

TEST(Lookups, LastPriceOfAPartnerAlsoFromAnEarlierBook) {
  JxcTestBook earlier;
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\nmain=i_pro=P01\r\n";
  earlier.Goods("A001");
  ASSERT_EQ(earlier.Bill(G("进货入库单"), "2023-5-1", head, kFields, {"A001\t10\t4\t40\t"}), "BNo=1");
  ASSERT_EQ(earlier.Bill(G("进货入库单"), "2023-6-1", head, kFields, {"A001\t10\t4.5\t45\t"}), "BNo=2");
  ASSERT_EQ(earlier.book.rec_bill(), "R=OK");
  // Closed before the copy, which puts the earlier book next to the new one under a year's name.
  earlier.book.CloseBook();
  ASSERT_TRUE(CopyFileTo(earlier.file, JoinPath(earlier.dir.path(), "2023.jdb"), true));
  TJxcData book;
  const std::string file = JoinPath(earlier.dir.path(), "2024.jdb");
  ASSERT_EQ(book.NewBook(file, "op_name=a\r\n"), "R=OK");
  // Only the new book is open; the earlier one is reached through the folder and the list of
  // names.
  ASSERT_EQ(book.OpenBook(file), "1");
  const std::string folder = earlier.dir.path();
  // An empty list of earlier books gives no price.
  EXPECT_EQ(book.trace_price(folder, "P01", "A001", "in", ""), "0");
  // Only the name 2023 is found there, once it is trimmed. The answer is the later of its two
  // prices, 4.5.
  EXPECT_EQ(book.trace_price(folder, "P01", "A001", "in", "nope\r\n\r\n 2023 \r\n"), "4.5");
  EXPECT_EQ(book.trace_price(folder, "P02", "A001", "in", "2023\r\n"), "0");
  // The earlier book holds purchases only, so a search in the other direction finds nothing.
  EXPECT_EQ(book.trace_price(folder, "P01", "A001", "out", "2023\r\n"), "0");
  // Without a partner no price is looked up.
  EXPECT_EQ(book.trace_price(folder, "", "A001", "in", "2023\r\n"), "0");
  // A name that leaves the group's folder is never opened.
  EXPECT_EQ(book.trace_price(JoinPath(folder, "sub"), "P01", "A001", "in", "..\\2023\r\n"), "0");
  // This book's own price comes first.
  ASSERT_EQ(book.table_add("wareno", "i_no", "i_no=A001\r\n"), "R=OK");
  ASSERT_EQ(book.save_bill("bill_action=Add\r\nbill_main_table=libio\r\nbill_detail_table=lib\r\n"
                           "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" + G("进货入库单") +
                           "\r\nmain=i_date=2024-1-2\r\n" + head + "F=" + kFields + "\r\nV=A001\t1\t6\t6\t\r\n"),
            "BNo=1");
  ASSERT_EQ(book.rec_bill(), "R=OK");
  // The partner and goods numbers match without regard to case.
  EXPECT_EQ(book.trace_price(folder, "p01", "a001", "in", "2023\r\n"), "6");
}

}  // namespace
}  // namespace qirn
