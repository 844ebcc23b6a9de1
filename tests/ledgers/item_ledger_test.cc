// The project, department and employee column summaries and the cash-flow item ledger against
// hand-worked rows: columns per item kind, openings of the first period, the work list the
// employee summary leaves alone, exact item numbers.
#include <gtest/gtest.h>

#include "accountbook/voucher_test_book.h"
#include "ledgers/flow_ledger.h"
#include "ledgers/item_column_ledgers.h"
#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// 转-1  222101 d100 (P1, D1, E1, item 01) / 9001 j100 (item 010)
// 转-2  9002 j150... as credit: 9002 d150 (item 01) / 9001 j150;  P1 opens 借30 in period 1.
class ItemBook : public VoucherTestBook {
 public:
  ItemBook() {
    // Lines of a voucher are split at "|". The 9001 line of the first voucher carries item 010 and
    // not 01.
    for (const char* rows : {"a\t222101\t\t100\tP1\tD1\tE1\t01|b\t9001\t100\t\t\t\t\t010",
                             "c\t9002\t\t150\t\t\t\t01|\t9001\t150\t\t\t\t\t"}) {
      std::string text = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\n"
                         "DF=i_mem\ti_kmno\ti_j\ti_d\ti_projno\ti_deptno\ti_empno\ti_assetno\r\n";
      for (const std::string& line : SplitStr("|", rows)) text += "DV=" + line + "\r\n";
      EXPECT_EQ(book.SavePZ("0", "1", text).rfind("OK=", 0), 0u);
    }
    TBaseTable t(book.BookFile.get());
    t.Open("ProjBg");
    t.AppendValues({"I_PERIOD=1", "I_NO=P1", "I_JD=" + G("借"), "I_L=30"});
    // The period 2 opening of 999 counts only for a run starting in period 2.
    t.AppendValues({"I_PERIOD=2", "I_NO=P1", "I_JD=" + G("借"), "I_L=999"});
  }
};

TEST(ItemColumnLedgers, ProjectsCountEveryColumnOthersTheFirst) {
  ItemBook b;
  // No columns, an item without data.
  EXPECT_EQ(Rep_Proj_DL(b.book, "0", "1", "1", G("甲"), G("乙"), "", G("P9=项目九\r\n")),
            GbkLines({"Filter_SUM=i_name=al=1;FsB=1==合  计\ti_j\ti_d",
                      "F=i_no\tsys_sum\ti_name\ti_j\ti_d\ti_jd\ti_l", "V=P9\t\t项目九\t0\t0\t平",
                      "V=\t1\tFsB=1;Al=1==合    计\t0\t0\t平", "Head_Title=借方金额分析=6",
                      "Head0=项目多栏账", "Head1=甲", "Head3=", "Head2=乙"}));
  // Each line is an account and its name. They become the columns i_0 and i_1, headed by the Item
  // lines.
  const std::string km = G("2221\t应交税费\r\n222101\t进项\r\n");
  const std::string head = G("Item=应交税费=i_0\r\nItem=进项=i_1\r\n") +
                           GbkLines({"Filter_SUM=i_name=al=1;FsB=1==合  计\ti_j\ti_d\ti_0\ti_1",
                                     "F=i_no\tsys_sum\ti_name\ti_j\ti_d\ti_jd\ti_0\ti_1\ti_l"});
  // The 222101 credit of 100 counts as -100 in both the 2221 and the 222101 columns. P1's opening
  // debit of 30 less 100 leaves 70 in credit.
  EXPECT_EQ(Rep_Proj_DL(b.book, "0", "1", "1", "", "", km, G("P1=一号工程\r\n")),
            head + GbkLines({"V=P1\t\t一号工程\t0\t100\t贷\t-100\t-100\t70",
                             "V=\t1\tFsB=1;Al=1==合    计\t0\t100\t贷\t-100\t-100\t70",
                             "Head_Title=借方金额分析=6,7", "Head0=项目多栏账", "Head1=",
                             "Head3=", "Head2="}));
  // The employee summary must leave BalanceList as it is. The department one below empties it.
  b.book.BalanceList = {"kept"};
  // For employees the line counts in the first matching column only, so i_1 stays 0. With no
  // opening, 100 in credit.
  EXPECT_EQ(Rep_EMP_DL(b.book, "0", "1", "1", "", "", km, "e1"),
            head + GbkLines({"V=e1\t\t\t0\t100\t贷\t-100\t0\t100",
                             "V=\t1\tFsB=1;Al=1==合    计\t0\t100\t贷\t-100\t0\t100",
                             "Head_Title=借方金额分析=6,7", "Head0=员工多栏账", "Head1=",
                             "Head3=", "Head2="}));
  EXPECT_EQ(b.book.BalanceList, TextList{"kept"});
  const std::string dept = Rep_Dept_DL(b.book, "0", "1", "1", "", "", km, G("D1=财务部"));
  EXPECT_NE(dept.find(G("V=D1\t\t财务部\t0\t100\t贷\t-100\t0\t100\r\n")), std::string::npos);
  EXPECT_TRUE(b.book.BalanceList.empty());
  // Lines outside the run do not count.
  EXPECT_NE(Rep_Proj_DL(b.book, "0", "2", "2", "", "", "", "P1").find("V=P1\t\t\t0\t0\t" + G("借") +
                                                                       "\t999\r\n"),
            std::string::npos);
}

TEST(FlowLedger, LinesOfOneItemNumberExactly) {
  ItemBook b;
  const std::string f = "F=i_date\tsys_sum\ti_period\ti_pzh\ti_type\ti_mem\ti_pz\ti_km\ti_l";
  // An item with no lines gives a zero total, and Head3 has no name after 99.
  EXPECT_EQ(Rep_MX_Flow(b.book, "0", "1", "1", "99", G("甲"), G("乙")),
            GbkLines({f, "V=\t1\t\t\t\tal=1;fsb=1==合    计\t\t\t0", "Head0=现金流量科目明细表",
                      "Head1=甲", "Head3=99", "Head2=乙"}));
  TBaseTable t(b.book.BookFile.get());
  t.Open("Pzh");
  // Both vouchers are dated 2024-1-5, so the first Pzh row's date serves for both lines.
  const std::string date = t.FieldValue("I_DATE");
  // Only lines whose item is exactly 01 are listed, so the 010 line stays out: 100+150=250.
  EXPECT_EQ(Rep_MX_Flow(b.book, "0", "1", "1", "01", "", ""),
            GbkLines({f, "V=" + date + "\t\t1\t1\t0\ta\t转-1\t222101-\t100",
                      "V=" + date + "\t\t1\t2\t0\tc\t转-2\t9002-测试B\t150",
                      "V=\t1\t\t\t\tal=1;fsb=1==合    计\t\t\t250", "Head0=现金流量科目明细表",
                      "Head1=", "Head3=01销售商品收到的现金", "Head2="}));
}

}  // namespace
}  // namespace qirn
