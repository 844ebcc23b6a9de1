// Stock values in the reports against the posting engine: a store's stock of a goods as at a
// date, in every report that shows one, is the balance the ledger holds for that goods and
// store (its batches' latest rows up to that date), whatever price each movement was made at.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory_reports/reports.h"
#include "tablestore/base_table.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

struct Stock {
  double quantity = 0, value = 0;
};
using Stocks = std::map<std::pair<std::string, std::string>, Stock>;  // goods, store (GBK)

// The engine's balances: per goods, store and batch the latest ledger row dated up to `upto`
// ("" the whole ledger; undated rows always count), summed over the batches.
Stocks EngineBalances(JxcTestBook& t, const std::string& upto = "") {
  std::map<std::string, std::pair<std::pair<std::string, std::string>, Stock>> latest;
  TBaseTable c(t.book.BookDb.get());
  if (c.Open("libinfo")) {
    for (bool ok = c.First(); ok; ok = c.Next()) {
      const std::string date = Trim(c.FieldValue("i_date"));
      if (!upto.empty() && !date.empty() && DaysBetween(upto, date) < 0) continue;
      const std::string no = Trim(c.FieldValue("i_no")), lib = Trim(c.FieldValue("i_lib"));
      latest[no + "\t" + lib + "\t" + Trim(c.FieldValue("i_pno"))] = {
          {no, lib},
          {ToFloat(Trim(c.FieldValue("i_bnum"))), ToFloat(Trim(c.FieldValue("i_btotal")))}};
    }
  }
  Stocks out;
  for (const auto& [key, at] : latest) {
    Stock& s = out[at.first];
    s.quantity += at.second.quantity;
    s.value += at.second.value;
  }
  for (auto& [key, s] : out) s = {RoundValue(s.quantity), RoundValue(s.value)};
  return out;
}

// The rows of a grid reply, each split at its tabs.
std::vector<std::vector<std::string>> Rows(const std::string& grid) {
  std::vector<std::vector<std::string>> rows;
  const size_t at = grid.find("__$begin_data$__\r\n");
  if (at == std::string::npos) return rows;
  for (const std::string& line : SplitLines(grid.substr(at + 18))) {
    if (!line.empty()) rows.push_back(SplitStr("\t", line));
  }
  return rows;
}

// The row of a goods (column 0), or none.
std::vector<std::string> RowOf(const std::string& grid, const std::string& goods) {
  for (auto& r : Rows(grid)) {
    if (r[0] == goods) return r;
  }
  return {};
}

double Num(const std::vector<std::string>& row, size_t i) {
  return i < row.size() ? ToFloat(row[i]) : 0;
}

// Every stock report's stock of each goods in each store (and over the stores), as at `ed`
// ("" the whole ledger), against the engine's balances.
void ExpectReportsGiveTheBalances(JxcTestBook& t, const std::vector<std::string>& goods,
                                  const std::vector<std::string>& stores, const std::string& ed,
                                  const std::string& why) {
  const Stocks engine = EngineBalances(t, ed);
  const std::string all = ed.empty() ? "1" : "0";
  std::map<std::string, Stock> per_goods;
  for (const std::string& lib : stores) {
    const std::string stock = Rep_Lib_All(t.book, lib, all, "", ed);
    const std::string sheet = Rep_Lib_All_PD(t.book, lib, all, "", ed);
    const std::string io = Rep_Lib_IO(t.book, lib, all, "2000-1-1", ed);
    const std::string limits = ed.empty() ? Rep_Lib_HL(t.book, lib, "1", "", "") : "";
    for (const std::string& g : goods) {
      const auto it = engine.find({g, lib});
      const Stock want = it == engine.end() ? Stock{} : it->second;
      per_goods[g].quantity += want.quantity;
      per_goods[g].value += want.value;
      const std::string at = why + " " + GbkToUtf8(g) + "@" + GbkToUtf8(lib);
      const auto row = RowOf(stock, g);
      EXPECT_NEAR(Num(row, 1), want.quantity, 1e-6) << "Rep_Lib_All " << at;
      EXPECT_NEAR(Num(row, 2), want.quantity == 0 ? 0 : want.value, 0.005) << "Rep_Lib_All " << at;
      EXPECT_NEAR(Num(RowOf(sheet, g), 2), want.value, 0.005) << "Rep_Lib_All_PD " << at;
      const auto io_row = RowOf(io, g);
      EXPECT_NEAR(Num(io_row, 8), want.quantity, 1e-6) << "Rep_Lib_IO " << at;
      EXPECT_NEAR(Num(io_row, 9), want.quantity == 0 ? 0 : want.value, 0.005)
          << "Rep_Lib_IO " << at;
      // The goods ledger's last running balance.
      const auto lines = Rows(Rep_Lib_MX(t.book, lib, g, all, "2000-1-1", ed));
      ASSERT_FALSE(lines.empty());
      EXPECT_NEAR(Num(lines.back(), 8), want.quantity, 1e-6) << "Rep_Lib_MX " << at;
      EXPECT_NEAR(Num(lines.back(), 9), want.value, 0.005) << "Rep_Lib_MX " << at;
      if (ed.empty()) {
        EXPECT_NEAR(Num(RowOf(limits, g), 2), want.value, 0.005) << "Rep_Lib_HL " << at;
        double quick = 0;
        for (const auto& r : Rows(Rep_Lib_Quick(t.book, g))) {
          if (r[0] == g && r[6] == lib) quick += Num(r, 5);
        }
        EXPECT_NEAR(quick, want.value, 0.005) << "Rep_Lib_Quick " << at;
      }
    }
  }
  // Over the stores: the per-store columns' report.
  const std::string columns = Rep_Lib_All_Libs(t.book, all, "", ed);
  for (const std::string& g : goods) {
    EXPECT_NEAR(Num(RowOf(columns, g), 5), per_goods[g].value, 0.005)
        << "Rep_Lib_All_Libs " << why << " " << GbkToUtf8(g);
  }
}

// A transfer at a new price out of one store and a lending returned: the stock reports valued
// the transfer out at its new price (890 left in 总仓) and the transfer in at the average
// after it (323.13 in 门市), where the ledger holds 900 and 330.
TEST(StockBalances, ATransferAtANewPriceAndALendingReturned) {
  JxcTestBook t;
  const std::string main = G("总仓"), shop = G("门市");
  t.Goods("W02", G("件"), "", "", "20");
  const std::string kFields = "i_no\ti_num\ti_price\ti_total\ti_unit";
  ASSERT_EQ(t.Bill(G("进货入库单"), "2026-3-2", "main=i_inlib=" + main + "\r\n", kFields,
                   {G("W02\t50\t20\t1000\t件")}),
            "BNo=1");
  ASSERT_EQ(t.Bill(G("进货入库单"), "2026-3-2", "main=i_inlib=" + shop + "\r\n", kFields,
                   {G("W02\t11\t20\t220\t件")}),
            "BNo=2");
  ASSERT_EQ(t.Bill(G("变价调拨单"), "2026-3-5",
                   "main=i_inlib=" + shop + "\r\nmain=i_outlib=" + main + "\r\n", kFields,
                   {G("W02\t5\t22\t110\t件")}),
            "BNo=1");
  ASSERT_EQ(t.Bill(G("借出单"), "2026-3-6", "main=i_inlib=" + shop + "\r\n", kFields,
                   {G("W02\t3\t25\t75\t件")}),
            "BNo=1");
  ASSERT_EQ(t.Bill(G("退还单"), "2026-3-9", "main=i_inlib=" + shop + "\r\n", kFields,
                   {G("W02\t3\t25\t75\t件")}),
            "BNo=1");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");

  const Stocks engine = EngineBalances(t);
  ASSERT_NEAR(engine.at({"W02", main}).value, 900, 1e-9);
  ASSERT_NEAR(engine.at({"W02", shop}).value, 330, 1e-9);
  EXPECT_EQ(GbkToUtf8(Rep_Lib_All(t.book, main, "1", "", "")),
            "Field=i_no\ti_num\ti_total\ti_unit\r\n__$begin_data$__\r\nW02\t45\t900\t件\r\n");
  EXPECT_EQ(GbkToUtf8(Rep_Lib_All(t.book, shop, "1", "", "")),
            "Field=i_no\ti_num\ti_total\ti_unit\r\n__$begin_data$__\r\nW02\t16\t330\t件\r\n");
  std::vector<std::string> quick;
  for (const auto& r : Rows(Rep_Lib_Quick(t.book, "W02"))) {
    quick.push_back(r[3] + " " + r[4] + " " + r[5] + " " + GbkToUtf8(r[6]));
  }
  EXPECT_EQ(quick, (std::vector<std::string>{"16 20.625 330 门市", "45 20 900 总仓"}));
  // The goods ledger of 门市: the transfer in at what it brought, the lending at its cost.
  EXPECT_EQ(GbkToUtf8(Rep_Lib_MX(t.book, shop, "W02", "0", "2026-3-3", "2026-3-31")),
            "Field=i_smem\ti_btype\ti_bno\ti_date\ti_innum\ti_intotal\ti_outnum\ti_outtotal\t"
            "i_leftnum\ti_lefttotal\ti_calcnum\ti_pno\ti_bdate\r\n__$begin_data$__\r\n"
            "期初\t\t\t\t\t\t\t\t11\t220\r\n"
            "变价调入\t变价调拨单\t1\t2026-3-5\t5\t110\t\t\t16\t330\t\t\t\r\n"
            "借出\t借出单\t1\t2026-3-6\t\t\t3\t61.875\t13\t268.125\t\t\t\r\n"
            "退还\t退还单\t1\t2026-3-9\t3\t61.875\t\t\t16\t330\t\t\t\r\n");
  const std::vector<std::string> goods = {"W02"}, stores = {main, shop};
  ExpectReportsGiveTheBalances(t, goods, stores, "", "whole ledger");
  for (const char* ed : {"2026-3-1", "2026-3-2", "2026-3-5", "2026-3-6", "2026-3-31"}) {
    ExpectReportsGiveTheBalances(t, goods, stores, ed, ed);
  }
}

// Books of every stock bill kind at random prices, units and batches, with opening stock:
// every report gives the engine's balance of each goods and store, as at each day and over the
// whole ledger.
TEST(StockBalances, EveryReportGivesTheEnginesBalanceOnRandomBooks) {
  const char* const kTypes[] = {"进货入库单", "退货单", "销售出库单", "销售退货单", "产成品入库单",
                                "领料单",     "退料单", "借出单",     "退还单",     "盘点盈亏单",
                                "报损单",     "同价调拨单", "变价调拨单"};
  const std::vector<std::string> goods = {"A", "B", "C"};
  const std::vector<std::string> stores = {G("总仓"), G("门市"), "S3"};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    JxcTestBook t;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    t.Goods("A", G("个"), G("箱"), "12", "3");
    t.Goods("B", G("个"), "", "", "2.5");
    t.Goods("C", G("kg"), "", "", "");
    ASSERT_EQ(t.book.table_add("bg", "", "i_no=A\r\ni_lib=" + stores[0] + "\r\ni_num=2\r\ni_unit=" +
                                             G("箱") + "\r\ni_price=36.5\r\ni_total=73\r\n"),
              "R=OK");
    ASSERT_EQ(t.book.table_add("bg", "", "i_no=B\r\ni_lib=" + stores[1] +
                                             "\r\ni_num=30\r\ni_price=2.1\r\ni_total=63\r\n"),
              "R=OK");
    ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
    ASSERT_EQ(t.book.rec_bg(), "R=OK");
    for (int b = 0; b < 60; ++b) {
      const std::string type = G(kTypes[pick(13)]);
      const int in = pick(3), out = (in + 1 + pick(2)) % 3;
      const std::string head =
          "main=i_inlib=" + stores[in] + "\r\nmain=i_outlib=" + stores[out] + "\r\n";
      std::vector<std::string> lines;
      for (int l = 0, n = 1 + pick(3); l < n; ++l) {
        const double qty = 1 + pick(15);
        const double price = pick(4) == 0 ? 0 : (1 + pick(2000)) / 100.0;
        const std::string unit = pick(4) == 0 ? G("箱") : "";
        const char* const batch = pick(4) == 0 ? "P1" : "";
        lines.push_back(goods[pick(3)] + "\t" + FloatText(qty) + "\t" + FloatText(price) + "\t" +
                        FloatText(RoundValue(qty * price)) + "\t" + unit + "\t" + batch);
      }
      const std::string date = "2024-2-" + std::to_string(1 + b / 3);
      ASSERT_EQ(t.Bill(type, date, head, "i_no\ti_num\ti_price\ti_total\ti_unit\ti_pno", lines)
                    .rfind("BNo=", 0),
                0u);
      if (pick(4) == 0) {
        ASSERT_EQ(t.book.rec_bill(), "R=OK");
      }
    }
    ASSERT_EQ(t.book.rec_bill(), "R=OK");
    const std::string why = "seed " + std::to_string(seed);
    ExpectReportsGiveTheBalances(t, goods, stores, "", why);
    for (const char* ed : {"2024-1-31", "2024-2-3", "2024-2-11", "2024-2-20"}) {
      ExpectReportsGiveTheBalances(t, goods, stores, ed, why + " " + ed);
    }
  }
}

}  // namespace
}  // namespace qirn
