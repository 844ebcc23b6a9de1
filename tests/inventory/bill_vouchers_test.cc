// Vouchers from bills: the exact text of a purchase and a sale, the accounts it takes from
// the settings and the goods, and a month of every kind of bill, with tax, whose every voucher
// balances.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "common/numbers.h"
#include "inventory/helpers.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

// The detail columns are item number, quantity, price, line total and tax rate; an empty last
// column means no tax.
const char* const kFields = "i_no\ti_num\ti_price\ti_total\ti_tax";

// MoneyBill builds a save_bill Add text: the head and detail tables, the bill type, date and
// payment mode, one F line of field names and a V line for each row. It returns save_bill's reply,
// and callers check that the reply starts with "BNo=".
std::string MoneyBill(JxcTestBook& t, const char* type, const char* head, const char* detail,
                      const std::string& date, const std::string& mode, const std::string& fields,
                      const std::vector<std::string>& lines) {
  std::string txt = std::string("bill_action=Add\r\nbill_main_table=") + head + "\r\nbill_detail_table=" +
                    detail + "\r\nbill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" + G(type) +
                    "\r\nmain=i_date=" + date + "\r\nmain=i_mode=" + mode + "\r\nF=" + fields + "\r\n";
  for (const std::string& l : lines) txt += "V=" + l + "\r\n";
  return t.book.save_bill(txt);
}

struct Voucher {
  std::string head;
  TextList entries;
  // Amounts are kept in whole cents so that balance checks compare integers, not sums of doubles.
  int64_t debit = 0, credit = 0;  // in cents
};

std::vector<Voucher> ReadVouchers(const std::string& text) {
  std::vector<Voucher> out;
  auto amount = [](const std::string& l, const std::string& tag) -> int64_t {
    const size_t at = l.find(tag);
    if (at == std::string::npos) return 0;
    const size_t end = l.find('>', at);
    // The text between the tag and the next '>' is read as a number and rounded to cents:
    // "<…:12.34>" gives 1234. An entry without the tag gives 0.
    return std::llround(ToFloat(l.substr(at + tag.size(), end - at - tag.size())) * 100);
  };
  for (const std::string& l : SplitLines(text)) {
    // A voucher head line starts a new Voucher. Any entry line seen before the first head fails
    // the test and is skipped.
    if (l.rfind(G("<凭证:"), 0) == 0) {
      out.push_back({l});
      continue;
    }
    EXPECT_FALSE(out.empty()) << l;
    if (out.empty()) continue;
    out.back().entries.push_back(l);
    out.back().debit += amount(l, G("<输入借方:"));
    out.back().credit += amount(l, G("<输入贷方:"));
  }
  return out;
}

class BillVouchers : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Goods("A001");
    // Negative stock is allowed so that random sales, losses and issues on early days are not
    // refused for lack of goods.
    ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  }
  std::string Stock(const char* type, const std::string& date, const std::vector<std::string>& lines,
                    const std::string& extra = "") {
    // Both an in and an out warehouse are named, so the same head serves every kind of stock bill.
    return t.Bill(G(type), date, "main=i_inlib=" + G("总仓") + "\r\nmain=i_outlib=" + G("分仓") + "\r\n" + extra,
                  kFields, lines);
  }
  JxcTestBook t;
};

TEST_F(BillVouchers, APurchaseAndASaleWithTheirAccounts) {
  // Purchase: 10 at 5, so 50 is debited to stock (1405) and credited to payable (2202). Sale: 4 at
  // 8 gives revenue 32 (5001 against receivable 1122) and a cost of 4×5 = 20 (5401 against stock).
  ASSERT_EQ(Stock("进货入库单", "2024-1-5", {"A001\t10\t5\t50\t"}, "main=i_pro=P01\r\n"), "BNo=1");
  ASSERT_EQ(Stock("销售出库单", "2024-1-6", {"A001\t4\t8\t32\t"}), "BNo=1");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  auto expected = [](const std::string& lib) {
    return G("<凭证:转帐-进货入库>\r\n<摘要:进货入库><科目代码:") + lib + G("> <输入借方:50>\r\n") +
           G("<摘要:应付帐款><科目代码:2202> <输入贷方:50>\r\n<凭证:转帐-销售出库>\r\n") +
           G("<摘要:销售出库><科目代码:") + lib + G("> <输入贷方:20>\r\n") +
           G("<摘要:销售成本><科目代码:5401> <输入借方:20>\r\n<摘要:销售收入><科目代码:5001> <输入贷方:32>\r\n") +
           G("<摘要:应收帐款><科目代码:1122> <输入借方:32>");
  };
  EXPECT_EQ(t.book.fin_All("1", "", ""), expected("1405"));
  EXPECT_EQ(t.book.fin_All("0", "2024-1-1", "2024-1-31"), expected("1405"));
  EXPECT_EQ(t.book.fin_All("0", "2030-1-1", "2030-1-2"), "");
  // The KM_Lib setting replaces 1405, and a good's own i_kmno (140501) in turn replaces that
  // setting.
  ASSERT_EQ(t.book.set_config_table("KM_Lib=1406\r\n"), "R=OK");
  EXPECT_EQ(t.book.fin_All("1", "", ""), expected("1406"));
  ASSERT_EQ(t.book.table_mod("wareno", "i_no", "A001", "i_no=A001\r\ni_kmno=140501\r\n"), "R=OK");
  EXPECT_EQ(t.book.fin_All("1", "", ""), expected("140501"));
}

TEST_F(BillVouchers, AMonthOfEveryKindOfBillWithTaxBalances) {
  // Freight has its own account, 6601, but sundries have none; the two show up later as two
  // separate fee vouchers.
  ASSERT_EQ(t.book.table_add("mode", "i_mode", G("i_mode=现金\r\ni_kmno=1001\r\n")), "R=OK");
  ASSERT_EQ(t.book.table_add("feeitem", "i_fproj", G("i_fproj=运费\r\ni_kmno=6601\r\n")), "R=OK");
  ASSERT_EQ(t.book.table_add("feeitem", "i_fproj", G("i_fproj=杂费\r\n")), "R=OK");
  const char* const stock[] = {"进货入库单", "退货单", "销售出库单", "销售退货单", "产成品入库单",
                               "领料单", "退料单", "报损单", "盘点盈亏单"};
  // A fixed seed keeps the random month the same on every run. Each stock type is skipped on about
  // half the days. A stocktake may be -3, prices run from 0.01 to 9.99, and the tax is either 0.13
  // or none.
  std::mt19937 rng(11);
  for (int day = 1; day <= 28; ++day) {
    const std::string date = "2024-3-" + std::to_string(day);
    for (const char* type : stock) {
      if (rng() % 2) continue;
      const double qty = (std::string(type) == "盘点盈亏单" && rng() % 2) ? -3.0 : 1.0 + rng() % 9;
      const double price = (1 + rng() % 999) / 100.0;
      const std::string tax = rng() % 2 ? "0.13" : "";
      ASSERT_EQ(Stock(type, date, {"A001\t" + FloatText(qty) + "\t" + FloatText(price) + "\t" +
                                       FloatText(RoundValue(qty * price)) + "\t" + tax})
                    .rfind("BNo=", 0),
                0u);
    }
    const std::string cash = G("现金");
    const std::string amount = FloatText((1 + rng() % 99999) / 100.0);
    for (const char* type : {"收款单", "应收款单", "销售结算单"}) {
      // Receipt-side bills pay C01 the full amount with half of it in i_g.
      ASSERT_EQ(MoneyBill(t, type, "wsio", "ws", date, cash, "i_no\ti_s\ti_g\ti_obill",
                          {"C01\t" + amount + "\t" + FloatText(ToFloat(amount) / 2) + "\t"})
                    .rfind("BNo=", 0),
                0u);
    }
    for (const char* type : {"付款单", "应付款单", "进货结算单"}) {
      // Payment-side bills to P01 use cash only on odd days, and on days not divisible by 3 they
      // name purchase bill 1.
      ASSERT_EQ(MoneyBill(t, type, "wfio", "wf", date, day % 2 ? cash : "", "i_no\ti_s\ti_g\ti_obill",
                          {"P01\t" + amount + "\t" + amount + "\t" + (day % 3 ? G("进货入库单-1") : "")})
                    .rfind("BNo=", 0),
                0u);
    }
    ASSERT_EQ(MoneyBill(t, "进货费用单", "feeio", "fee", date, cash, "i_fproj\ti_total",
                        {G("运费\t") + amount, G("杂费\t1.5")})
                  .rfind("BNo=", 0),
              0u);
  }
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  const std::vector<Voucher> vouchers = ReadVouchers(t.book.fin_All("0", "2024-3-1", "2024-3-31"));
  std::map<std::string, int> kinds;
  for (const Voucher& v : vouchers) {
    ++kinds[v.head];
    // Every voucher has at least two entries and balances to the cent.
    EXPECT_GE(v.entries.size(), 2u) << v.head;
    EXPECT_EQ(v.debit, v.credit) << v.head << "\n" << JoinLines(v.entries);
  }
  for (const char* kind : {"销售出库", "销售退货", "进货入库", "进货退货", "产成品入库", "报损", "盘点",
                           "领料", "退料", "进货结算", "付款", "付收款", "销售结算", "收款", "费用"}) {
    EXPECT_GT(kinds[G("<凭证:转帐-") + G(kind) + ">"], 0) << kind;
  }
  EXPECT_EQ(kinds[G("<凭证:转帐-费用>")], 2);  // one per fee item's account
  const std::string text = t.book.fin_All("1", "", "");
  // The tax is booked, and the partner carries it with the amount.
  EXPECT_NE(text.find(G("<摘要:应交销项税><科目代码:2221001002> <输入贷方:")), std::string::npos);
  EXPECT_NE(text.find(G("<摘要:应交进项税><科目代码:2221001001> <输入借方:")), std::string::npos);
  EXPECT_NE(text.find(G("<摘要:费用><科目代码:6601> <输入借方:")), std::string::npos);
  EXPECT_NE(text.find(G("<摘要:费用><科目代码:5602> <输入借方:")), std::string::npos);
  EXPECT_NE(text.find(G("<摘要:付款><科目代码:1001> <输入贷方:")), std::string::npos);
}

TEST_F(BillVouchers, AStocktakeLossDebitsTheLossAccountWithAPositiveAmount) {
  ASSERT_EQ(Stock("进货入库单", "2024-1-5", {"A001\t10\t5\t50\t"}), "BNo=1");
  // A stocktake of -2 at 5 (-10) credits stock with 10 and debits 1901001 with a positive 10, not
  // a negative one.
  ASSERT_EQ(Stock("盘点盈亏单", "2024-1-6", {"A001\t-2\t5\t-10\t"}), "BNo=1");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  const std::string text = t.book.fin_All("0", "2024-1-6", "2024-1-6");
  EXPECT_EQ(text, G("<凭证:转帐-盘点>\r\n<摘要:盘点><科目代码:1405> <输入贷方:10>\r\n") +
                      G("<摘要:流动资产损益><科目代码:1901001> <输入借方:10>"));
}

// A bill whose sums round to 0.00 gives no voucher: not even a head without entries.
TEST_F(BillVouchers, ABillOfSumsThatRoundToNothingGivesNoVoucher) {
  const struct {
    const char* type;
    const char* date;
    const char* line;
  } stock[] = {
      {"进货入库单", "2024-1-5", "A001\t1\t0.004\t0.004\t"},
      {"销售出库单", "2024-1-6", "A001\t1\t0.004\t0.004\t"},
      {"产成品入库单", "2024-1-7", "A001\t1\t0.003\t0.003\t"},
      {"报损单", "2024-1-8", "A001\t1\t0.003\t0.003\t"},
      {"领料单", "2024-1-9", "A001\t1\t0.003\t0.003\t"},
  };
  for (const auto& c : stock)
    ASSERT_EQ(Stock(c.type, c.date, {c.line}).rfind("BNo=", 0), 0u) << c.type;
  ASSERT_EQ(MoneyBill(t, "收款单", "wsio", "ws", "2024-1-10", "", "i_no\ti_g", {"C01\t0.004"})
                .rfind("BNo=", 0),
            0u);
  ASSERT_EQ(MoneyBill(t, "进货费用单", "feeio", "fee", "2024-1-11", "", "i_fproj\ti_total",
                      {G("运费\t0.001")})
                .rfind("BNo=", 0),
            0u);
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  for (const auto& c : stock) EXPECT_EQ(t.book.fin_All("0", c.date, c.date), "") << c.type;
  EXPECT_EQ(t.book.fin_All("0", "2024-1-10", "2024-1-11"), "");
  // Beside a whole bill, only that bill's voucher.
  ASSERT_EQ(Stock("进货入库单", "2024-1-12", {"A001\t2\t5\t10\t"}).rfind("BNo=", 0), 0u);
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  const std::vector<Voucher> vouchers = ReadVouchers(t.book.fin_All("1", "", ""));
  ASSERT_EQ(vouchers.size(), 1u);
  EXPECT_EQ(vouchers[0].head, G("<凭证:转帐-进货入库>"));
  EXPECT_EQ(vouchers[0].debit, 1000);
}

}  // namespace
}  // namespace qirn
