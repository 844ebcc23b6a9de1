// The stock posting engine: posting bill by bill gives the ledger a rebuild from the opening
// stock gives; the rules of the bill types; the failures and what they leave.
#include <gtest/gtest.h>

#include <random>

#include "common/numbers.h"
#include "tablestore/base_table.h"
#include "inventory/helpers.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

const char* const kFields = "i_no\ti_num\ti_price\ti_total\ti_unit";

TEST(StockPosting, IncrementalPostingMatchesTheRebuild) {
  const char* const kTypes[] = {"进货入库单", "退货单",     "销售出库单", "销售退货单",
                                "产成品入库单", "领料单",   "退料单",     "借出单",
                                "退还单",     "盘点盈亏单", "报损单",     "同价调拨单",
                                "变价调拨单"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    JxcTestBook t;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const goods[] = {"A", "B", "C", "D"};
    t.Goods("A", G("个"), G("箱"), "12", "3");
    t.Goods("B", G("个"), "", "", "2.5");
    t.Goods("C", G("kg"), "", "", "");
    t.Goods("D", G("个"), G("箱"), "6", "1");
    // Ten stores: a goods soon stands in more stores than posting keeps at hand with it.
    const std::string stores[] = {G("总仓"), G("分仓"), "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10"};
    ASSERT_EQ(t.book.table_add("bg", "", "i_no=A\r\ni_lib=" + stores[0] + "\r\ni_num=2\r\ni_unit=" +
                                             G("箱") + "\r\ni_price=36\r\ni_total=72\r\n"),
              "R=OK");
    ASSERT_EQ(t.book.table_add("bg", "", "i_no=B\r\ni_lib=" + stores[1] + "\r\ni_num=30\r\ni_price=2\r\ni_total=60\r\n"),
              "R=OK");
    if (seed % 2) {
      ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
    }
    ASSERT_EQ(t.book.rec_bg(), "R=OK");
    std::vector<std::pair<std::string, std::string>> saved;
    for (int b = 0; b < 80; ++b) {
      const std::string type = G(kTypes[pick(13)]);
      const int in = pick(10), out = (in + 1 + pick(9)) % 10;
      std::string head = "main=i_inlib=" + stores[in] + "\r\nmain=i_outlib=" + stores[out] + "\r\n";
      std::vector<std::string> lines;
      for (int l = 0, n = 1 + pick(3); l < n; ++l) {
        const int g = pick(4);
        const double qty = 1 + pick(15);
        const double price = pick(4) == 0 ? 0 : (1 + pick(2000)) / 100.0;
        const std::string unit = pick(4) == 0 ? G("箱") : "";
        const char* const batch = pick(3) == 0 ? (pick(2) ? "P1" : "P2") : "";
        lines.push_back(std::string(goods[g]) + "\t" + FloatText(qty) + "\t" + FloatText(price) + "\t" +
                        FloatText(RoundValue(qty * price)) + "\t" + unit + "\t" + batch);
      }
      const std::string date = "2024-2-" + std::to_string(1 + b / 4);
      const std::string reply = t.Bill(type, date, head, std::string(kFields) + "\ti_pno", lines);
      ASSERT_EQ(reply.rfind("BNo=", 0), 0u) << reply;
      saved.push_back({type, reply.substr(4)});
      if (pick(3) == 0) t.book.rec_bill();
      if (pick(10) == 0 && !saved.empty()) {
        const auto victim = saved[pick(static_cast<int>(saved.size()))];
        EXPECT_EQ(t.book.Delete_bill(victim.first, victim.second), "R=OK");
      }
    }
    const std::string incremental_reply = t.book.rec_bill();
    const std::vector<std::string> incremental = t.Ledger();
    EXPECT_EQ(t.book.rec_bg(), incremental_reply) << "seed " << seed;
    EXPECT_EQ(t.Ledger(), incremental) << "seed " << seed;
    if (seed % 2) {
      EXPECT_GT(incremental.size(), 40u) << "seed " << seed;
    }
  }
}

// Ordinary bills, each posted on its own, then the ledger rebuilt: the balance a posting reads
// back from the ledger and the one a rebuild carries in memory agree to the last digit (here the
// average price 14830.03887725 makes the last sale's total fall on a rounding edge).
TEST(StockPosting, EachBillPostedAloneGivesTheRebuildsBalances) {
  JxcTestBook t;
  t.Goods("A", "pc", "", "", "3");
  ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  const struct {
    bool in;
    const char* line;
  } bills[] = {{true, "A\t11\t59.36\t652.96"},  {true, "A\t6\t52.99\t317.94"},
               {true, "A\t48\t12.99\t623.52"},  {false, "A\t85\t34.09\t2897.65"},
               {true, "A\t8\t26.63\t213.04"},   {true, "A\t7\t11.51\t80.57"},
               {false, "A\t62\t3.68\t228.16"},  {false, "A\t20\t73.21\t1464.2"},
               {true, "A\t89\t95.77\t8523.53"}, {false, "A\t78\t57.18\t4460.04"},
               {true, "A\t63\t13.65\t859.95"},  {false, "A\t50\t84.95\t4247.5"}};
  const std::string store = "main=i_inlib=S\r\n";
  for (const auto& b : bills) {
    ASSERT_EQ(t.Bill(G(b.in ? "进货入库单" : "销售出库单"), "2024-1-1", store,
                     "i_no\ti_num\ti_price\ti_total", {b.line})
                  .rfind("BNo=", 0),
              0u);
    ASSERT_EQ(t.book.rec_bill(), "R=OK");
  }
  const std::vector<std::string> alone = t.Ledger();
  EXPECT_EQ(t.LedgerField(11, "i_btotal"), "-934292.4492667");
  ASSERT_EQ(t.book.rec_bg(), "R=OK");
  EXPECT_EQ(t.Ledger(), alone);
}

TEST(StockPosting, RulesOfUnitsTransfersAndFallbacks) {
  JxcTestBook t;
  t.Goods("A001", G("个"), G("箱"), "12", "3");
  const std::string store = "main=i_inlib=" + G("总仓") + "\r\n";
  // A big-unit line: quantity in small units, price per small unit, the unit as entered.
  EXPECT_EQ(t.Bill(G("进货入库单"), "2024-1-5", store, kFields, {"A001\t1\t120\t120\t" + G("箱")}), "BNo=1");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.LedgerField(0, "i_num"), "12");
  EXPECT_EQ(t.LedgerField(0, "i_price"), "10");
  EXPECT_EQ(t.LedgerField(0, "i_unit"), G("箱"));
  // A same-price transfer moves the average price with the goods.
  const std::string transfer = "main=i_inlib=" + G("分仓") + "\r\nmain=i_outlib=" + G("总仓") + "\r\n";
  EXPECT_EQ(t.Bill(G("同价调拨单"), "2024-1-6", transfer, kFields, {"A001\t2\t0\t0\t"}), "BNo=1");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.LedgerField(1, "i_smem"), G("同价调出"));
  EXPECT_EQ(t.LedgerField(1, "i_bnum"), "10");
  EXPECT_EQ(t.LedgerField(2, "i_smem"), G("同价调入"));
  EXPECT_EQ(t.LedgerField(2, "i_lib"), G("分仓"));
  EXPECT_EQ(t.LedgerField(2, "i_price"), "10");
  EXPECT_EQ(t.LedgerField(2, "i_btotal"), "20");
  // Refusals: the bill and every later one stay unposted.
  const struct {
    const char* type;
    std::string head;
    const char* line;
    const char* reply;
  } refusals[] = {
      {"同价调拨单", transfer, "A001\t0\t0\t0\t", "R=同价调拨单-2:A001数量不能小于零"},
      {"同价调拨单", store, "A001\t1\t0\t0\t", "R=同价调拨单-2:没有调出仓库"},
      {"领料单", "", "A001\t1\t0\t0\t", "R=领料单-1:没有仓库"},
      {"领料单", store, "A001\t99\t0\t0\t", "R=领料单-1:A001数量不够"},
  };
  for (const auto& r : refusals) {
    JxcTestBook u;
    u.Goods("A001", G("个"), G("箱"), "12", "3");
    ASSERT_EQ(u.Bill(G("进货入库单"), "2024-1-5", store, kFields, {"A001\t10\t5\t50\t"}), "BNo=1");
    if (std::string(r.type) == "同价调拨单") {
      ASSERT_EQ(u.Bill(G("同价调拨单"), "2024-1-5", transfer, kFields, {"A001\t1\t0\t0\t"}), "BNo=1");
    }
    ASSERT_EQ(u.Bill(G(r.type), "2024-1-6", r.head, kFields, {r.line}).rfind("BNo=", 0), 0u);
    ASSERT_EQ(u.Bill(G("进货入库单"), "2024-1-7", store, kFields, {"A001\t1\t5\t5\t"}), "BNo=2");
    EXPECT_EQ(u.book.rec_bill(), G(r.reply));
    const size_t posted = u.Ledger().size();
    EXPECT_EQ(u.book.get_no_rec_bills_Count("12"), "2") << r.reply;
    EXPECT_EQ(u.book.rec_bill(), G(r.reply));
    EXPECT_EQ(u.Ledger().size(), posted);
  }
  // A sale at an average price of 0 takes the purchase price for its balance.
  JxcTestBook v;
  v.Goods("B", G("个"), "", "", "4");
  ASSERT_EQ(v.Bill(G("进货入库单"), "2024-1-5", store, kFields, {"B\t10\t0\t0\t"}), "BNo=1");
  ASSERT_EQ(v.Bill(G("销售出库单"), "2024-1-6", store, kFields, {"B\t4\t9\t36\t"}), "BNo=1");
  EXPECT_EQ(v.book.rec_bill(), "R=OK");
  EXPECT_EQ(v.LedgerField(1, "i_bprice"), "4");
  EXPECT_EQ(v.LedgerField(1, "i_btotal"), "24");
}

TEST(StockPosting, AHeadRepeatedInLibioPostsItsLinesOnce) {
  JxcTestBook t;
  t.Goods("A001", G("个"), "", "", "3");
  const std::string store = "main=i_inlib=" + G("总仓") + "\r\n";
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", store, kFields, {"A001\t1\t5\t5\t", "A001\t1\t5\t5\t"})
                  .rfind("BNo=", 0),
              0u);
  }
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  // A second head of bill 31, written past the bill checks: its lines are posted once.
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-6", store, kFields, {"A001\t2\t5\t10\t"}), "BNo=31");
  ASSERT_EQ(t.book.table_add("libio", "", "i_btype=" + G("进货入库单") + "\r\ni_bno=31\r\ni_date=2024-1-6\r\ni_inlib=" +
                                              G("总仓") + "\r\n"),
            "R=OK");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");  // few bills after a long ledger: lines by the index
  EXPECT_EQ(t.Ledger().size(), 61u);
  EXPECT_EQ(t.LedgerField(60, "i_bnum"), "62");
  const std::vector<std::string> incremental = t.Ledger();
  EXPECT_EQ(t.book.rec_bg(), "R=OK");  // every bill: lines by the walk
  EXPECT_EQ(t.Ledger(), incremental);
}

// Books written straight into their tables, past the bill checks, their lines out of the order
// of their heads in every way: the rebuild posts what the same bills give with each bill's lines
// together in the order of its first head (lines without a head left out), over an empty ledger
// and over the ledger it wrote, failing where that book fails and nowhere else.
TEST(StockPosting, ARebuildTakesEachBillsLinesWhereverTheyStand) {
  const std::string in = G("进货入库单"), sale = G("销售出库单");
  const struct {
    char bill;
    const std::string& type;
    const char* no;
  } heads[] = {{'1', in, "1"}, {'2', sale, "2"}, {'3', in, "c3"}, {'4', in, "4"},
               {'5', in, "5"}, {'6', sale, "6"}};
  const struct {
    char id, bill;
    const char* no;  // as the line spells it
    const char* goods;
    const char* num;
    const char* price;
  } pool[] = {{'a', '1', "1", "A", "10", "5"},  {'b', '1', "1", "B", "4", "2"},
              {'g', '1', "1", "A", "1", "7"},   {'c', '2', "2", "A", "3", "9"},
              {'d', '2', "2", "B", "1", "3"},   {'e', '3', "c3", "A", "6", "6"},
              {'f', '3', "C3", "B", "2", "4"},  {'h', '4', "4", "B", "5", "1"},
              {'x', '9', "9", "A", "1", "1"},   {'p', '5', "5", "A", "10", "2"},
              {'q', '5', "5", "A", "10", "3"},  {'s', '6', "6", "A", "15", "4"}};
  // Each case: the heads in libio order, the lines in lib order, and the same bills' lines
  // in the order their heads take them.
  const struct {
    const char* what;
    const char* heads;
    const char* lines;
    const char* taken;
    const char* reply;
  } cases[] = {
      {"in step, a number in another case", "123", "abcdef", "abcdef", "R=OK"},
      {"a bill's lines in two runs", "123", "acbdef", "abcdef", "R=OK"},
      {"a bill's lines before an earlier bill's", "123", "cdabef", "abcdef", "R=OK"},
      {"a line long after its bill", "123", "bcdefa", "bacdef", "R=OK"},
      {"lines without a head, first, between and last", "123", "xabcxdefx", "abcdef", "R=OK"},
      {"lines without a head after the last bill's", "123", "abcdefx", "abcdef", "R=OK"},
      {"a head repeated", "1213", "abcdef", "abcdef", "R=OK"},
      {"a head repeated, its key's lines in two runs", "1213", "abcdgef", "abgcdef", "R=OK"},
      {"a head without lines", "1423", "abcdef", "abcdef", "R=OK"},
      {"a head whose lines stand after a later bill's", "1423", "abcdhef", "abhcdef", "R=OK"},
      {"a purchase's second line after the sale it covers", "56", "psq", "pqs", "R=OK"},
      {"a sale beyond the stock, its lines before the purchase's", "56", "sp", "ps",
       "R=销售出库单-6:A[S]数量不够:10-15"},
      {"a sale beyond the stock after a split bill", "126", "acbdsp", "abcds",
       "R=销售出库单-6:A[S]数量不够:7-15"},
  };
  auto write = [&](JxcTestBook& t, const char* head_order, const char* line_order) {
    t.Goods("A", "pc", "", "", "3");
    t.Goods("B", "pc", "", "", "2");
    TBaseTable c(t.book.BookDb.get());
    ASSERT_TRUE(c.Open("libio"));
    for (const char* b = head_order; *b != '\0'; ++b) {
      for (const auto& h : heads) {
        if (h.bill != *b) continue;
        ASSERT_TRUE(c.AppendRow({"i_btype", "i_bno", "i_date", "i_inlib"}, {h.type, h.no, "2024-3-1", "S"}));
      }
    }
    ASSERT_TRUE(c.Open("lib"));
    for (const char* l = line_order; *l != '\0'; ++l) {
      for (const auto& p : pool) {
        if (p.id != *l) continue;
        const std::string& type = p.bill == '2' || p.bill == '6' ? sale : in;
        const std::string total = FloatText(ToFloat(p.num) * ToFloat(p.price));
        ASSERT_TRUE(c.AppendRow({"i_btype", "i_bno", "i_no", "i_num", "i_price", "i_total"},
                                {type, p.no, p.goods, p.num, p.price, total}));
      }
    }
  };
  for (const auto& k : cases) {
    JxcTestBook expected, t;
    write(expected, k.heads, k.taken);
    write(t, k.heads, k.lines);
    EXPECT_EQ(expected.book.rec_bg(), G(k.reply)) << k.what;
    const std::vector<std::string> rows = expected.Ledger();
    EXPECT_FALSE(rows.empty()) << k.what;
    for (int round = 0; round < 2; ++round) {  // over an empty ledger, then over its own
      EXPECT_EQ(t.book.rec_bg(), G(k.reply)) << k.what;
      EXPECT_EQ(t.Ledger(), rows) << k.what;
    }
  }
}

// A client deletes or changes a posted bill, then sends rec_bill_del and rec_bill: the ledger
// comes out as a rebuild of the bills gives it, the cut made by the delete or change itself
// and the client's own cut agreeing.
TEST(StockPosting, ClientSequenceAfterDeletingOrChangingAPostedBill) {
  JxcTestBook t;
  t.Goods("A001", G("个"), "", "", "3");
  const std::string store = "main=i_inlib=" + G("总仓") + "\r\n";
  const std::string in = G("进货入库单"), sale = G("销售出库单");
  ASSERT_EQ(t.Bill(in, "2024-1-5", store, kFields, {"A001\t10\t5\t50\t"}), "BNo=1");
  ASSERT_EQ(t.Bill(in, "2024-1-6", store, kFields, {"A001\t10\t7\t70\t"}), "BNo=2");
  ASSERT_EQ(t.Bill(sale, "2024-1-7", store, kFields, {"A001\t5\t9\t45\t"}), "BNo=1");
  ASSERT_EQ(t.Bill(in, "2024-1-8", store, kFields, {"A001\t4\t6\t24\t"}), "BNo=3");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  auto rebuilt = [&] {
    const std::vector<std::string> now = t.Ledger();
    EXPECT_EQ(t.book.rec_bg(), "R=OK");
    const std::vector<std::string> all = t.Ledger();
    return std::make_pair(now, all);
  };
  EXPECT_EQ(t.book.Delete_bill(in, "2"), "R=OK");
  const std::vector<std::string> after_delete = t.Ledger();
  EXPECT_EQ(t.book.rec_bill_del(in, "2"), "R=OK");
  EXPECT_EQ(t.Ledger(), after_delete);
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  auto [posted, all] = rebuilt();
  EXPECT_EQ(posted, all);
  EXPECT_EQ(all.size(), 3u);
  ASSERT_EQ(t.Bill(sale, "2024-1-7", store, kFields, {"A001\t8\t9\t72\t"}, "1", "Mod"), "R=OK");
  EXPECT_EQ(t.book.rec_bill_del(sale, "1"), "R=OK");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  std::tie(posted, all) = rebuilt();
  EXPECT_EQ(posted, all);
  EXPECT_EQ(t.LedgerField(1, "i_bnum"), "2");
  EXPECT_EQ(t.LedgerField(2, "i_bnum"), "6");
}

TEST(StockPosting, OpeningEntriesAndLedgerCuts) {
  JxcTestBook t;
  t.Goods("A001", G("个"), "", "", "3");
  const std::string store = "main=i_inlib=" + G("总仓") + "\r\n";
  EXPECT_EQ(t.book.rec_bg_one(""), G("R=空"));
  EXPECT_EQ(t.book.rec_bg_one("i_no=A001\r\n"), G("R=编号或仓库为空"));
  const std::string entry = "i_no=A001\r\ni_lib=" + G("总仓") + "\r\ni_num=5\r\ni_price=2\r\ni_total=10\r\n";
  EXPECT_EQ(t.book.rec_bg_one(entry), "R=OK");
  EXPECT_EQ(t.Ledger().size(), 1u);
  ASSERT_EQ(t.Bill(G("销售出库单"), "2024-1-6", store, kFields, {"A001\t2\t9\t18\t"}), "BNo=1");
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.LedgerField(1, "i_bnum"), "3");
  // An entry without a quantity deletes nothing; a quantity of 0 removes the goods' rows.
  EXPECT_EQ(t.book.rec_bg_one("i_no=A001\r\ni_lib=" + G("总仓") + "\r\n"), "");
  EXPECT_EQ(t.Ledger().size(), 2u);
  EXPECT_EQ(t.book.rec_bill_del(G("销售出库单"), "1"), "R=OK");
  EXPECT_EQ(t.Ledger().size(), 1u);
  EXPECT_EQ(t.book.rec_bill(), "R=OK");
  EXPECT_EQ(t.Ledger().size(), 2u);
  EXPECT_EQ(t.book.rec_del_bill(), "R=OK");
  EXPECT_EQ(t.Ledger().size(), 2u);
  EXPECT_EQ(t.book.rec_bg_one("i_no=A001\r\ni_lib=" + G("总仓") + "\r\ni_num=0\r\n"), "");
  EXPECT_EQ(t.Ledger().size(), 0u);
}

}  // namespace
}  // namespace qirn
