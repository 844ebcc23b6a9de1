// The client, department, goods and client-by-account summaries and the item detail ledgers
// against hand-worked figures: items without a name count in the totals only, a client's line
// under another account is named in ErrMsg, goods carry quantities and prices, a line without
// memo shows its voucher's.
#include <gtest/gtest.h>

#include "ledgers/aux_detail_ledgers.h"
#include "ledgers/aux_summaries.h"
#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// Clients: C1 甲公司 (account 1122) opens 借100, C2 (no master row) opens 贷40.
//   转-1  1122 d30 C1 / 9001 j30
//   转-2  2202 d50 C1 (another account than the client's) / 9001 j50
//   转-3  1122 j20 C2 / 9002 d20
//   转-4  1405 j50 W1 qty5 D1 / 9002 d50;  转-5  1405 d30 W1 qty2 / 9001 j30
//   转-6  1405 j10 W2 qty0 / 9002 d10
class AuxBook : public VoucherTestBook {
 public:
  AuxBook() {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.AppendValues({"I_KMNO=1122", "I_KMNAME=" + G("应收账款"), "I_KM=" + G("应收账款")});
    t.AppendValues({"I_KMNO=2202", "I_KMNAME=" + G("应付账款"), "I_KM=" + G("应付账款")});
    t.Open("Client");
    EXPECT_TRUE(t.FindFirstValue("I_NO", "C1"));
    t.SetFieldValue("I_KMNO", "1122");
    t.Open("Wl");
    t.AppendValues({"I_PERIOD=1", "I_NO=C1", "I_JD=" + G("借"), "I_L=100", "I_KMNO=1122"});
    t.AppendValues({"I_PERIOD=1", "I_NO=C2", "I_JD=" + G("贷"), "I_L=40"});
    t.Open("WareBg");
    t.AppendValues({"I_PERIOD=1", "I_NO=W1", "I_JD=" + G("借"), "I_L=100", "I_NUM=10"});
    t.Open("DeptBg");
    t.AppendValues({"I_PERIOD=1", "I_NO=D9", "I_JD=" + G("借"), "I_L=50"});
    // memo, account, debit, credit, client, goods, quantity, department
    for (const auto& rows : std::vector<std::vector<std::string>>{
             {"a\t1122\t\t30\tC1\t\t\t", "b\t9001\t30\t\t\t\t\t"},
             {"c\t2202\t\t50\tC1\t\t\t", "d\t9001\t50\t\t\t\t\t"},
             {"e\t1122\t20\t\tC2\t\t\t", "f\t9002\t\t20\t\t\t\t"},
             {"g\t1405\t50\t\t\tW1\t5\tD1", "h\t9002\t\t50\t\t\t\t"},
             {"i\t1405\t\t30\t\tW1\t2\t", "j\t9001\t30\t\t\t\t\t"},
             {"k\t1405\t10\t\t\tW2\t0\t", "l\t9002\t\t10\t\t\t\t"}}) {
      std::string text = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\n"
                         "DF=i_mem\ti_kmno\ti_j\ti_d\ti_cli\ti_wareno\ti_num\ti_deptno\r\n";
      for (const std::string& r : rows) text += "DV=" + r + "\r\n";
      EXPECT_EQ(book.SavePZ("0", "1", text).rfind("OK=", 0), 0u);
    }
  }
  std::string Date(const char* pzh) {
    TBaseTable t(book.BookFile.get());
    t.Open("Pzh");
    return t.FindFirstValue("I_PZH", pzh) ? t.FieldValue("I_DATE") : "?";
  }
};

TEST(AuxDetailLedgers, ClientRunsFromEachPeriodsOpening) {
  AuxBook b;
  // Period 2: a client line without memo takes the later memo of its voucher.
  ASSERT_EQ(b.book.SavePZ("0", "2",
                          "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-2-5\r\nMV=i_make=admin\r\n"
                          "DF=i_mem\ti_kmno\ti_j\ti_d\ti_cli\r\nDV=\t1122\t\t5\tc1\r\n"
                          "DV=later\t9001\t5\t\t\r\n"),
            "OK=1");
  TBaseTable h(b.book.BookFile.get());
  h.Open("Pzh");
  ASSERT_TRUE(h.FindFirstValue("I_PERIOD", "2"));
  const std::string d2 = h.FieldValue("I_DATE");
  const std::string f = "F=i_date\tsys_sum\ti_mem\ti_kmno\ti_pz\ti_pzh\ti_type\ti_period\ti_j\t"
                        "i_jd\ti_l\ti_d";
  EXPECT_EQ(Rep_Client_Mx(b.book, "0", "1", "2", "C1", G("甲"), G("乙"), G("往来明细账")),
            GbkLines({f, "V=\t\t期初余额\t\t\t\t\t\t\t借\t100",
                      "V=" + b.Date("1") + "\t\ta\t1122\t转-1\t1\t0\t1\t\t借\t70\t30",
                      "V=" + b.Date("2") + "\t\tc\t2202\t转-2\t2\t0\t1\t\t借\t20\t50",
                      "V=\t\t期初余额\t\t\t\t\t\t\t平",
                      "V=" + d2 + "\t\tlater\t1122\t转-1\t1\t0\t2\t\t贷\t5\t5",
                      "V=\t1\tFsB=1;Al=1==合  计\t\t\t\t\t\t100\t\t\t85",
                      "Head0=往来明细账", "Head1=甲", "Head2=乙", "Head3=C1-甲公司"}));
  // An absurd last period: the run stops at the book's last period (2, where its last voucher
  // lies).
  const std::string long_run =
      Rep_Client_Mx(b.book, "0", "1", "2147483647", "C1", "", "", "");
  size_t openings = 0;
  for (size_t at = long_run.find(G("期初余额")); at != std::string::npos;
       at = long_run.find(G("期初余额"), at + 1)) {
    ++openings;
  }
  EXPECT_EQ(openings, 2u);
  // An empty run: the column line and the heads only.
  EXPECT_EQ(Rep_Dept_Mx(b.book, "0", "2", "1", "D1", "", ""),
            GbkLines({f, "Head0=部门明细账", "Head1=", "Head2=", "Head3=D1-财务部"}));
}

TEST(AuxDetailLedgers, GoodsWithQuantitiesAndPrices) {
  AuxBook b;
  const std::string f =
      "F=i_date\tsys_sum\ti_mem\ti_kmno\ti_pz\ti_pzh\ti_type\ti_period\ti_j_num\ti_j_pri\t"
      "i_j\ti_ed_num\ti_ed_pri\ti_ed_l\ti_d_num\ti_d_pri\ti_d";
  const std::string opening = "V=\t\tFsB=1;Al=1==期  初\t\t\t\t\t\t\t\t\t";
  EXPECT_EQ(Rep_Ware_Mx(b.book, "1", "1", "1", "W1", "", G("甲"), G("乙")),
            GbkLines({f, opening + "10\t10\t100",
                      "V=" + b.Date("4") + "\t\tg\t1405\t4\t4\t0\t1\t5\t10\t50\t15\t10\t150",
                      "V=" + b.Date("5") +
                          "\t\ti\t1405\t5\t5\t0\t1\t\t\t\t13\t9.230769\t120\t2\t15\t30",
                      "V=\t1\tFsB=1;Al=1==合  计\t\t\t\t\t\t5\t10\t50\t\t\t\t2\t15\t30",
                      "Head0=商 品 明 细 表", "Head1=甲", "Head2=乙", "Head3=W1-螺丝,"}));
  // No quantity: no unit prices.
  EXPECT_EQ(Rep_Ware_Mx(b.book, "0", "1", "1", "W2", G("材料"), "", ""),
            GbkLines({f, opening + "0\t\t0",
                      "V=" + b.Date("6") + "\t\tk\t1405\t转-6\t6\t0\t1\t0\t\t10\t0\t\t10",
                      "V=\t1\tFsB=1;Al=1==合  计\t\t\t\t\t\t0\t\t10\t\t\t\t0\t\t0",
                      "Head0=材料明细账", "Head1=", "Head2=", "Head3=W2-,"}));
}

TEST(AuxSummaries, ClientsAllAndOfOneAccount) {
  AuxBook b;
  const std::string f = "F=i_no\ti_name\ti_bg_jd\ti_bg_l\ti_j\ti_d\ti_jd\ti_l\ti_ed_jd\ti_ed_l\tsys_sum";
  const struct {
    const char* kmno;
    std::vector<std::string> rows;
  } cases[] = {
      {"--",
       {f, "V=C1\t甲公司\t借\t100\t0\t80\t贷\t80\t借\t20",
        "V=\tFsB=1;Al=1==合  计\t借\t60\t20\t80\t贷\t60\t平\t\t1", "Head0=往来汇总",
        "Head1=甲", "Head2=--", "Head3=乙", "ErrMsg="}},
      {"1122",
       {f, "V=C1\t甲公司\t借\t100\t0\t80\t贷\t80\t借\t20",
        "V=\tFsB=1;Al=1==合  计\t借\t100\t0\t80\t贷\t80\t借\t20\t1", "Head0=往来汇总",
        "Head1=甲", "Head2=1122", "Head3=乙", "ErrMsg=凭证号2科目1122(2202)不对应\t"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rep_Client(b.book, "1", "1", G("甲"), G("乙"), c.kmno, G("往来汇总"), "1"),
              GbkLines(c.rows))
        << c.kmno;
  }
  // A department without a master row: no row of its own, its opening in the totals.
  EXPECT_EQ(Rep_Dept(b.book, "1", "1", "", ""),
            GbkLines({f, "V=D1\t财务部\t平\t\t50\t0\t借\t50\t借\t50",
                      "V=\tFsB=1;Al=1==合  计\t借\t50\t50\t0\t借\t50\t借\t100\t1",
                      "Head0=部门汇总表", "Head1=", "Head2=", "Head3=", "ErrMsg="}));
}

TEST(AuxSummaries, GoodsWithQuantitiesAndPrices) {
  AuxBook b;
  const std::string f =
      "F=i_no\ti_name\ti_unit\ti_bg_num\ti_bg_pri\ti_bg_l\ti_j_num\ti_j_pri\ti_j\ti_d_num\t"
      "i_d_pri\ti_d\ti_ed_num\ti_ed_pri\ti_ed_l\tsys_sum";
  EXPECT_EQ(Rep_Ware(b.book, "1", "1", "", "", G("甲"), G("乙")),
            GbkLines({f, "V=W1\t螺丝\t\t10\t10\t100\t5\t10\t50\t2\t15\t30\t13\t9.2307692308\t120",
                      "V=W2\t\t\t0\t0\t0\t0\t0\t10\t0\t0\t0\t0\t0\t10",
                      "V=\tFsB=1;Al=1==合  计\t\t10\t10\t100\t5\t12\t60\t2\t15\t30\t13\t10\t130\t1",
                      "Head0=商 品 汇 总 表", "Head1=甲", "Head2=", "Head3=乙"}));
  // Goods of one account only: no ware carries 1405 as its account.
  EXPECT_EQ(Rep_Ware(b.book, "1", "1", "1405", G("材料"), "", ""),
            GbkLines({f, "V=\tFsB=1;Al=1==合  计\t\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t1",
                      "Head0=材料汇总表", "Head1=", "Head2=", "Head3="}));
}

TEST(AuxSummaries, ClientsByAccountColumns) {
  AuxBook b;
  EXPECT_EQ(Rep_dl_Client(b.book, "1", "1", G("甲"), G("乙"), "4", G("往来分科目")),
            GbkLines({"Item=借方=1122_j", "Item=贷方=1122_d", "Item=借方=2202_j",
                      "Item=贷方=2202_d", "",
                      "F=i_no\ti_name\ti_bg_jd\ti_bg_l\ti_ed_jd\ti_ed_l\t1122_j\t1122_d\t2202_j\t"
                      "2202_d",
                      "V=C1\t甲公司\t借\t100\t借\t20\t0\t30\t0\t50",
                      "V=C2\t\t贷\t40\t贷\t20\t20\t0",
                      "V=\tFsB=1;Al=1==合  计\t借\t60\t平\t\t20\t30\t0\t50\t1",
                      "Head0=往来分科目", "Head1=甲", "Head2=", "Head3=乙",
                      "Head_Title=期初=2,3;期末=4,5;应收账款=6,7;应付账款=8,9"}));
}

}  // namespace
}  // namespace qirn
