// The multi-column ledgers against hand-worked rows: analysis columns on the account's own
// side or net, the two-sided column positions, the default column and the column cap.
#include <gtest/gtest.h>

#include "accountbook/voucher_test_book.h"
#include "ledgers/multi_column_ledgers.h"
#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// 2221 应交税费 (credit side):  转-1  1001 j100 / 222101 d100;  转-2  222101 j30 / 1001 d30.
class TaxBook : public VoucherTestBook {
 public:
  // Only 2221 joins the chart; both vouchers post to 222101, whose lines the 2221 ledger takes in.
  // Voucher 1 credits it 100 and voucher 2 debits it 30, leaving a credit balance of 70.
  TaxBook() {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.AppendValues({"I_KMNO=2221", "I_KMNAME=" + G("应交税费"), "I_JD=" + G("贷")});
    EXPECT_EQ(book.SavePZ("0", "1", AddText({"m1\t1001\t100\t", "\t222101\t\t100"}, "2024-1-3")),
              "OK=1");
    EXPECT_EQ(book.SavePZ("0", "1", AddText({"m2\t222101\t30\t", "\t1001\t\t30"}, "2024-1-9")),
              "OK=2");
  }
  // Returns "?" when no head has that number, so a missing voucher shows up as a mismatch in the
  // expected rows.
  std::string Date(const char* pzh) {
    TBaseTable t(book.BookFile.get());
    t.Open("Pzh");
    return t.FindFirstValue("I_PZH", pzh) ? t.FieldValue("I_DATE") : "?";
  }
};

// Each definition line is a code and a caption, and each becomes an Item column, i_0 then i_1.
// With bl_left 1 a column counts only credits, the account's own side, so the 30 debit shows 0 and
// the total is 100. With 0 it nets, giving -30 and 70.
TEST(MultiColumnLedger, ColumnsOnTheOwnSideOrNet) {
  TaxBook b;
  const std::string d1 = b.Date("1"), d2 = b.Date("2");
  const std::string txt = G("222101\t进项税额\r\n222102\t销项税额\r\n");
  const struct {
    const char* bl_left;
    const char *cell2, *total, *year;
  } cases[] = {{"1", "0", "100", "100"}, {"0", "-30", "70", "70"}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        Rep_MX_DL(b.book, "0", c.bl_left, "1", "1", "2221", G("应交税费"), G("多栏账"), G("甲"),
                  G("乙"), txt),
        GbkLines({"Item=进项税额=i_0", "Item=销项税额=i_1",
                  "Filter_SUM=i_mem=al=1;FsB=1==合  计\ti_j\ti_d\ti_0\ti_1",
                  "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_d\ti_jd\ti_0\t"
                  "i_1\ti_l",
                  "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t0\t平\t0\t0",
                  "V=" + d1 + "\t\t1\t1\t转-1\t0\tm1\t0\t100\t贷\t100\t\t100",
                  "V=" + d2 + "\t\t1\t2\t转-2\t0\tm2\t30\t0\t贷\t" + c.cell2 + "\t\t70",
                  std::string("V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t30\t100\t贷\t") + c.total +
                      "\t0\t70",
                  std::string("V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t30\t100\t\t") + c.year + "\t0",
                  "Head_Title=贷方金额分析=7,8", "Km_Occur=1", "Head0=应交税费多栏账",
                  "Head1=甲", "Head3=科目:2221", "Head2=乙"}))
        << c.bl_left;
  }
  // Without definitions: one uncaptioned column that takes nothing.
  const std::string empty = Rep_MX_DL(b.book, "0", "1", "1", "1", "2221", "", "", "", "", "");
  EXPECT_EQ(empty.rfind("Item==i_0\r\n", 0), 0u) << empty;
  EXPECT_NE(empty.find(G("Head_Title=贷方金额分析=7\r\n")), std::string::npos);
}

// A definition's first digit picks its side: 1 places it after i_j, 0 after i_d. Two debit and
// three credit definitions give i_0 and i_1, then i_2 to i_4, so the title spans 3-5, 6-9 and
// 10-11.
TEST(MultiColumnLedger, TwoSidedPositionsAndTheColumnCap) {
  TaxBook b;
  const std::string five = G("1222101\t进项\r\n1222102\t转出\r\n0222103\t销项\r\n"
                             "0222104\t减免\r\n0222105\t未交\r\n");
  std::string reply = Rep_MX_DL_YJSJ(b.book, "0", "1", "1", "2221", "", "", "", "", five);
  EXPECT_NE(reply.find(G("Head_Title=借  方=3,4,5;贷  方=6,7,8,9;余  额=10,11\r\n")),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_0\ti_1\t"
                       "i_d\ti_2\ti_3\ti_4\ti_jd\ti_l\r\n"),
            std::string::npos);
  // The 222101 lines fall into the first debit column: +100 credit gives -100, then +30.
  EXPECT_NE(reply.find(G("al=1;Fsb=1==本期合计\t-70\t-70\t0\t0\t0\t0\t0\r\n")),
            std::string::npos)
      << reply;

  // A single debit definition leaves no credit columns: neither i_d nor a total item for it.
  reply = Rep_MX_DL_YJSJ(b.book, "0", "1", "1", "2221", "", "", "", "", "1222101\ta\r\n");
  EXPECT_NE(reply.find("\r\nF=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_0\t"
                       "i_jd\ti_l\r\n"),
            std::string::npos);
  EXPECT_EQ(reply.find(G("Item=合计=i_d")), std::string::npos);

  // The cap: as many columns as allowed are shown, one more is refused.
  std::string many;
  // Exactly kMaxLedgerColumns definitions give a normal reply, while one more gives only the
  // refusal. The two-sided ledger also refuses kMaxLedgerColumns + 1.
  for (size_t k = 0; k < kMaxLedgerColumns; ++k) many += "9" + std::to_string(k) + "\tc\r\n";
  EXPECT_EQ(Rep_MX_DL(b.book, "0", "0", "1", "1", "2221", "", "", "", "", many).rfind("Item=", 0),
            0u);
  const std::string refusal = G("R=多栏账的分析栏不能超过256栏");
  EXPECT_EQ(Rep_MX_DL(b.book, "0", "0", "1", "1", "2221", "", "", "", "", many + "99\tx"),
            refusal);
  std::string sided;
  for (size_t k = 0; k <= kMaxLedgerColumns; ++k) sided += "19" + std::to_string(k) + "\tc\r\n";
  EXPECT_EQ(Rep_MX_DL_YJSJ(b.book, "0", "1", "1", "2221", "", "", "", "", sided), refusal);
}

}  // namespace
}  // namespace qirn
