// The quantity and foreign-currency ledgers against hand-worked rows: prices rounded to the
// requested decimals, fractional quantities that add up, foreign balances on their side.
#include <gtest/gtest.h>

#include "accountbook/voucher_test_book.h"
#include "ledgers/quantity_ledgers.h"
#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// 1403 原材料 (千克):  转-1  1403 j100 qty3;  转-2  1403 d40 qty1
// 1404:               转-3  1404 j10 qty0.5;  转-4  1404 j10 qty0.5
// 1002 (foreign):      转-5  1002 d700 wb100 rate7
class MeasureBook : public VoucherTestBook {
 public:
  MeasureBook() {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.AppendValues({"I_KMNO=1403", "I_KMNAME=" + G("原材料"), "I_UNIT=" + G("千克")});
    for (const char* row : {"a\t1403\t100\t\t3\t\t|\t9001\t\t100\t\t\t",
                            "b\t1403\t\t40\t1\t\t|\t9001\t40\t\t\t\t",
                            "c\t1404\t10\t\t0.5\t\t|\t9001\t\t10\t\t\t",
                            "d\t1404\t10\t\t0.5\t\t|\t9001\t\t10\t\t\t",
                            "e\t1002\t\t700\t\t100\t7|\t9001\t700\t\t\t\t"}) {
      std::string text = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\n"
                         "DF=i_mem\ti_kmno\ti_j\ti_d\ti_num\ti_wb\ti_x\r\n";
      for (const std::string& line : SplitStr("|", row)) text += "DV=" + line + "\r\n";
      EXPECT_EQ(book.SavePZ("0", "1", text).rfind("OK=", 0), 0u);
    }
  }
  std::string Date() {
    TBaseTable t(book.BookFile.get());
    t.Open("Pzh");
    return t.FieldValue("I_DATE");
  }
};

TEST(QuantityLedger, PricesToTheRequestedDecimals) {
  MeasureBook b;
  const std::string d = b.Date();
  EXPECT_EQ(Rep_MX_SL(b.book, "", "0", "1", "1", "1403", G("原材料"), G("数量金额明细账"),
                      G("甲"), G("乙")),
            GbkLines({"F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j_num\ti_j_pri\t"
                      "i_j\ti_d_num\ti_d_pri\ti_d\ti_l_num\ti_l_pri\ti_l\ti_unit",
                      "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t\t\t0\t\t\t0\t0\t\t0",
                      "V=" + d + "\t\t1\t1\t转-1\t0\ta\t3\t33\t100\t\t\t0\t3\t33\t100\t千克",
                      "V=" + d + "\t\t1\t2\t转-2\t0\tb\t\t\t0\t1\t40\t40\t2\t30\t60\t千克",
                      "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t3\t33\t100\t1\t40\t40\t2\t30\t60",
                      "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t3\t33\t100\t1\t40\t40\t2\t30\t60",
                      "Km_Occur=1", "Head0=原材料数量金额明细账", "Head1=甲", "Head3=科目:1403",
                      "Head2=乙"}));
  const TextList two = SplitLines(Rep_MX_SL(b.book, "2", "0", "1", "1", "1403", "", "", "", ""));
  ASSERT_GT(two.size(), 2u);
  EXPECT_EQ(TabField(two[2], 8), "33.33");
  EXPECT_EQ(TabField(two[2], 14), "33.33");

  // Two halves make one on hand, though each is shown rounded to a whole number.
  const TextList halves = SplitLines(Rep_MX_SL(b.book, "", "0", "1", "1", "1404", "", "", "", ""));
  ASSERT_GT(halves.size(), 3u);
  EXPECT_EQ(TabField(halves[2], 13), "0");
  EXPECT_EQ(TabField(halves[2], 14), "");
  EXPECT_EQ(TabField(halves[3], 13), "1");
  EXPECT_EQ(TabField(halves[3], 14), "20");
}

// The periods without lines write nothing, however far the request reaches: a voucher of a
// far period is found, and a request up to the largest period number ends.
TEST(QuantityLedger, ReachesFarPeriodsAndSkipsEmptyOnes) {
  MeasureBook b;
  EXPECT_EQ(b.book.SavePZ("0", "1500",
                          "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\n"
                          "DF=i_mem\ti_kmno\ti_j\ti_d\ti_num\r\nDV=far\t1403\t5\t\t1\r\n"
                          "DV=far\t9001\t\t5\t\r\n")
                .rfind("OK=", 0),
            0u);
  const std::string out =
      Rep_MX_SL(b.book, "", "0", "1", "2147483647", "1403", "", "", "", "");
  int totals = 0;
  bool far = false;
  for (const std::string& line : SplitLines(out)) {
    if (line.find(G("本期合计")) != std::string::npos) ++totals;
    if (TabField(line, 2) == "1500" && TabField(line, 6) == "far") far = true;
  }
  EXPECT_EQ(totals, 2);  // periods 1 and 1500
  EXPECT_TRUE(far);
}

// A credit balance: the line row keeps the running foreign amount's sign, the period total
// shows it on the credit side.
TEST(ForeignCurrencyLedger, ForeignBalanceOnItsSide) {
  MeasureBook b;
  const std::string d = b.Date();
  EXPECT_EQ(Rep_MX_WB(b.book, "1", "1", "1", "1002", G("银行"), G("外币账"), "", ""),
            GbkLines({"F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j_wb\ti_j_x\t"
                      "i_j\ti_d_wb\ti_d_x\ti_d\ti_jd\ti_l_wb\ti_l",
                      "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t\t0\t0\t\t0\t\t0\t0",
                      "V=" + d + "\t\t1\t5\t5\t0\te\t\t\t0\t100\t7\t700\t贷\t-100\t700",
                      "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t0\t\t0\t100\t\t700\t贷\t100\t700",
                      "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t0\t\t0\t100\t\t700",
                      "Km_Occur=1", "Head0=银行外币账", "Head1=", "Head3=科目:1002",
                      "Head2="}));
}

}  // namespace
}  // namespace qirn
