// Bills: numbering, dates, date order against the neighbours, changes rewriting the lines in
// place, the bill reply, lists and counts, the save checks, and the identities the book gives
// its bills.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "common/dates.h"
#include "tablestore/journal.h"
#include "tests/inventory/journal_rebuild.h"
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

// A day that does not exist is refused with its reason, in a new bill and in a change, before
// anything of the bill is written or recorded.
TEST(Bills, ADateThatIsNoDayIsRefusedBeforeAnythingIsWrittenOrRecorded) {
  JxcTestBook t;
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  const std::string in = G("进货入库单");
  ASSERT_EQ(t.Bill(in, "2024-1-5", head, kFields, {"A001\t1\t5\t5"}), "BNo=1");
  auto receipt = [&](const std::string& action, const std::string& no, const std::string& date) {
    return t.book.save_bill("bill_action=" + action +
                            "\r\nbill_main_table=wsio\r\nbill_detail_table=ws\r\n"
                            "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" +
                            G("收款单") + "\r\nbill_no=" + no + "\r\nmain=i_date=" + date +
                            "\r\nF=i_no\ti_g\r\nV=C01\t80\r\n");
  };
  ASSERT_EQ(receipt("Add", "", "2024-1-5"), "BNo=1");
  auto state = [&] {
    t.book.BookDb->Settle();
    std::string all = ReadWholeFile(JournalPathOf(t.file));
    for (const char* table : {"libio", "lib", "wsio", "ws", "config"}) {
      TBaseTable c(t.book.BookDb.get());
      if (!c.Open(table)) continue;
      for (bool ok = c.First(); ok; ok = c.Next()) all += c.RecordAsRow() + "\n";
    }
    return all;
  };
  const std::string before = state();
  for (const char* date : {"2026-2-30", "2025-2-29", "2024-4-31", "2024-13-1", "2024-0-10",
                           "2024-1-0", "2024-1-32", "2026-02-30 08:00:00"}) {
    SCOPED_TRACE(date);
    const std::string refused = G("R=日期[") + date + G("]不对");
    EXPECT_EQ(t.Bill(in, date, head, kFields, {"A001\t2\t5\t10"}), refused);
    EXPECT_EQ(t.Bill(in, date, head, kFields, {"A001\t2\t5\t10"}, "1", "Mod"), refused);
    EXPECT_EQ(receipt("Add", "", date), refused);
    EXPECT_EQ(receipt("Mod", "1", date), refused);
  }
  EXPECT_EQ(state(), before);
  // A leap day is a day.
  EXPECT_EQ(t.Bill(in, "2024-2-29", head, kFields, {"A001\t2\t5\t10"}), "BNo=2");
  EXPECT_NE(state(), before);
}

// ---- Identities ------------------------------------------------------------------------

// The five kinds of bill head, each with a line of its own kind.
struct BillKind {
  const char* head;
  const char* detail;
  const char* type;  // UTF-8
  const char* fields;
  const char* line;  // UTF-8
};
const BillKind kKinds[] = {
    {"libio", "lib", "进货入库单", "i_no\ti_num\ti_price\ti_total", "A001\t1\t5\t5"},
    {"ordio", "ord", "进货订货单", "i_no\ti_num\ti_price\ti_total", "A001\t1\t5\t5"},
    {"wsio", "ws", "收款单", "i_no\ti_g", "C01\t80"},
    {"wfio", "wf", "付款单", "i_no\ti_g", "P01\t80"},
    {"feeio", "fee", "进货费用单", "i_fproj\ti_total", "运费\t10"},
};

std::string SaveBill(TJxcData& book, const BillKind& k, const std::string& action,
                     const std::string& no, const std::string& date,
                     const std::string& more_head = "") {
  return book.save_bill("bill_action=" + action + "\r\nbill_main_table=" + k.head +
                        "\r\nbill_detail_table=" + k.detail +
                        "\r\nbill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" +
                        G(k.type) + "\r\nbill_no=" + no + "\r\nmain=i_date=" + date + "\r\n" +
                        more_head + "F=" + k.fields + "\r\nV=" + G(k.line) + "\r\n");
}

// The identity of a bill ("" when it has none, "<none>" when there is no such bill).
std::string IdentityOf(TJxcData& book, const BillKind& k, const std::string& no) {
  const auto all = BillIdentities(book.BookDb.get());
  const auto it = all.find(std::string(k.head) + " " + G(k.type) + " " + no);
  return it == all.end() ? "<none>" : it->second;
}

// An identity as books were given them from the clock before they counted them: tenths of a
// second since 2020, `ahead` tenths ahead of the clock (a burst of saves left them so).
std::string ClockIdentity(long long ahead = 0) {
  const auto tenths = static_cast<long long>((Now() - EncodeDate(2020, 1, 1)) * 864000.0) + ahead;
  char text[24];
  std::snprintf(text, sizeof text, "%010lld", tenths);
  return text;
}

// A bill head written as an earlier build wrote it.
void AddOldHead(TBaseDB& db, const BillKind& k, const std::string& no,
                const std::string& identity) {
  TBaseTable h(&db);
  ASSERT_TRUE(h.Open(k.head) && h.Append());
  h.SetFieldValue("i_btype", G(k.type));
  h.SetFieldValue("i_bno", no);
  h.SetFieldValue("i_date", "2024-1-1");
  h.SetFieldValue(BillIdentityField(h), identity);
}

// Every bill is given an identity that no bill of its table has held: above the identities of
// bills written before (given from the clock, one an hour ahead of it and deleted before the
// book counted), above a deleted bill's, from the book whatever object or process opens it, and
// never one a client sends, in a new bill or in a change. The settings commands neither show
// nor move the book's count.
TEST(BillIdentity, EveryBillGetsOneNoBillOfItsTableHeld) {
  for (const BillKind& k : kKinds) {
    SCOPED_TRACE(k.head);
    const std::string old = ClockIdentity(), ahead = ClockIdentity(36000);
    JxcTestBook t([&](TBaseDB& db) {
      AddOldHead(db, k, "90", old);
      AddOldHead(db, k, "91", ahead);
    });
    t.Goods("A001");
    ASSERT_EQ(t.book.Delete_bill(G(k.type), "91"), "R=OK");
    ASSERT_EQ(SaveBill(t.book, k, "Add", "1", "2024-1-5"), "BNo=1");
    ASSERT_EQ(SaveBill(t.book, k, "Add", "2", "2024-1-5"), "BNo=2");
    const std::string first = IdentityOf(t.book, k, "1"), second = IdentityOf(t.book, k, "2");
    ASSERT_EQ(first.size(), 10u);
    EXPECT_GT(first, ahead);
    EXPECT_GT(second, first);
    // The newest deleted, and the count written back by the settings commands: its identity
    // is not given again.
    ASSERT_EQ(t.book.Delete_bill(G(k.type), "2"), "R=OK");
    const std::string counter = std::string("bill_auto_") + k.head;
    EXPECT_EQ(t.book.save_config(counter + "=" + first + "\r\n"), "R=OK");
    EXPECT_EQ(t.book.set_config_table("BILL_AUTO_" + std::string(k.head) + "=1\r\n"), "R=OK");
    EXPECT_EQ(t.book.read_config().find(counter), std::string::npos);
    // A client's own setting that merely begins like a count is kept and shown as any other.
    EXPECT_EQ(t.book.save_config(counter + "_p=1\r\n"), "R=OK");
    EXPECT_NE(t.book.read_config().find(counter + "_p=1"), std::string::npos);
    ASSERT_EQ(SaveBill(t.book, k, "Add", "3", "2024-1-5"), "BNo=3");
    const std::string third = IdentityOf(t.book, k, "3");
    EXPECT_GT(third, second);
    // A client's identity is not taken: not by a new bill, nor by a change of another.
    const std::string field = k.head == std::string("wsio") || k.head == std::string("wfio") ||
                                      k.head == std::string("feeio")
                                  ? "i_id"
                                  : "i_auto";
    ASSERT_EQ(SaveBill(t.book, k, "Add", "4", "2024-1-5", "main=" + field + "=" + first + "\r\n"),
              "BNo=4");
    const std::string fourth = IdentityOf(t.book, k, "4");
    EXPECT_GT(fourth, third);
    ASSERT_EQ(SaveBill(t.book, k, "Mod", "1", "2024-1-5", "main=" + field + "=" + third + "\r\n"),
              "R=OK");
    EXPECT_EQ(IdentityOf(t.book, k, "1"), first);
    // Opened again by another object (as by a new process): the count goes on from the book.
    t.book.CloseBook();
    TJxcData again;
    ASSERT_EQ(again.OpenBook(t.file), "1");
    ASSERT_EQ(SaveBill(again, k, "Add", "5", "2024-1-5"), "BNo=5");
    EXPECT_GT(IdentityOf(again, k, "5"), fourth);
    EXPECT_EQ(IdentityOf(again, k, "90"), old);
  }
}

// Identities written by other means than the book's count are counted too: in a book whose
// count is gone (its config row removed), and in a head written into the table whole (a table
// copied from another book), which the generic table commands cannot do.
TEST(BillIdentity, IdentitiesTheCountDidNotGiveAreCountedToo) {
  const BillKind& k = kKinds[0];
  JxcTestBook t([&](TBaseDB& db) { AddOldHead(db, k, "90", "5000000007"); });
  t.Goods("A001");
  ASSERT_EQ(SaveBill(t.book, k, "Add", "1", "2024-1-5"), "BNo=1");
  EXPECT_EQ(IdentityOf(t.book, k, "1"), "5000000008");
  TBaseTable h(t.book.BookDb.get());
  ASSERT_TRUE(h.Open("libio") && h.AppendRow({"i_btype", "i_bno", "i_date", "i_auto"},
                                             {G("进货入库单"), "77", "2024-1-5", "9000000000"}));
  ASSERT_EQ(SaveBill(t.book, k, "Add", "2", "2024-1-5"), "BNo=2");
  EXPECT_EQ(IdentityOf(t.book, k, "2"), "9000000001");
}

// The journal gives the book back with every bill's identity as it was: the book's count is in
// the snapshot that opens the journal, and each command that gave an identity gives it again.
TEST(BillIdentity, ABookRebuiltFromItsJournalGivesEveryBillTheIdentityItHad) {
  const BillKind& stock = kKinds[0];
  const BillKind& receipt = kKinds[2];
  JxcTestBook t([&](TBaseDB& db) {
    AddOldHead(db, stock, "90", ClockIdentity(36000));
    AddOldHead(db, receipt, "90", ClockIdentity(36000));
  });
  t.Goods("A001");
  for (const char* no : {"1", "2", "3"})
    ASSERT_EQ(SaveBill(t.book, stock, "Add", no, "2024-1-5"), std::string("BNo=") + no);
  ASSERT_EQ(SaveBill(t.book, receipt, "Add", "1", "2024-1-5"), "BNo=1");
  const std::string deleted = IdentityOf(t.book, stock, "3");
  ASSERT_EQ(t.book.Delete_bill(G(stock.type), "3"), "R=OK");
  ASSERT_EQ(SaveBill(t.book, stock, "Mod", "1", "2024-1-5",
                     "main=i_auto=" + IdentityOf(t.book, stock, "2") + "\r\n"),
            "R=OK");
  // A bill taken in from another book, then taken in again.
  const std::string taken =
      G("MV=i_btype=进货入库单\r\nMV=i_bno=X1\r\nMV=i_date=2024-1-6\r\nMV=i_auto=") +
      IdentityOf(t.book, stock, "1") + "\r\nDF=i_no\ti_num\r\nDV=A001\t2\r\n";
  ASSERT_EQ(t.book.In_Bill("0", "libio", "lib", taken), "R=OK");
  const std::string x1 = IdentityOf(t.book, stock, "X1");
  EXPECT_GT(x1, deleted);
  ASSERT_EQ(t.book.In_Bill("1", "libio", "lib", taken), "R=OK");
  EXPECT_EQ(IdentityOf(t.book, stock, "X1"), x1);
  ASSERT_EQ(SaveBill(t.book, stock, "Add", "4", "2024-1-7"), "BNo=4");
  ASSERT_EQ(SaveBill(t.book, receipt, "Add", "2", "2024-1-7"), "BNo=2");
  ASSERT_EQ(t.book.Delete_bill(G(receipt.type), "2"), "R=OK");
  const auto live = BillIdentities(t.book.BookDb.get());
  ASSERT_EQ(live.size(), 7u);
  std::set<std::string> distinct;  // within each table
  for (const auto& [bill, identity] : live) distinct.insert(StrBefore(" ", bill) + identity);
  EXPECT_EQ(distinct.size(), live.size());

  t.book.BookDb->Settle();
  JxcTestBook rebuilt;
  ASSERT_TRUE(RebuildFromJournal(ReadWholeFile(JournalPathOf(t.file)), rebuilt.book));
  EXPECT_EQ(BillIdentities(rebuilt.book.BookDb.get()), live);
  // And the next bill of each is given the same identity.
  for (const BillKind* k : {&stock, &receipt}) {
    ASSERT_EQ(SaveBill(t.book, *k, "Add", "8", "2024-1-8"), "BNo=8");
    ASSERT_EQ(SaveBill(rebuilt.book, *k, "Add", "8", "2024-1-8"), "BNo=8");
    EXPECT_EQ(IdentityOf(rebuilt.book, *k, "8"), IdentityOf(t.book, *k, "8"));
  }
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
