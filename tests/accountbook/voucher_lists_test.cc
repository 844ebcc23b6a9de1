// Voucher lists and search: the period list with its titles, the keyword search with each kind
// of match and its row limit, the chronological book with and without closing entries, and
// the bare rows with auxiliary names and foreign amounts.
#include <gtest/gtest.h>

#include "voucher_test_book.h"

namespace qirn {
namespace {

TEST(VoucherLists, PeriodListSortsTitlesFirst) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  const std::string head =
      "F=i_period\ti_type\ti_pzh\ti_date\ti_pz\ti_mem\ti_app\ti_make\ti_chk\t"
      "i_rec\r\n" +
      G("Head0=凭 证 列 表\r\nHead1=某公司\r\nHead2=\r\n"
        "Head3=2024年1月");
  // With no voucher saved yet, the list is only the field line and the four title lines, with no
  // row.
  EXPECT_EQ(d.Rep_Pz_List("0", "1", G("某公司"), G("2024年1月")), head);
  ASSERT_EQ(d.SavePZ("1", "1", AddText({"\t9001\t5\t", G("付房租") + "\t9002\t\t5"})), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"x\t9001\t5\t", "x\t9002\t\t5"})), "OK=1");
  const std::string list = d.Rep_Pz_List("0", "1", G("某公司"), G("2024年1月"));
  // The type-0 voucher comes first although the type-1 voucher was saved earlier. Numbers are
  // padded to five digits. The type-1 row shows the second line's memo, because its first line has
  // none.
  EXPECT_EQ(list, head + "\r\nV=1\t0\t00001\t2024-1-5\t" + G("转-1") + "\tx\t\tadmin\t\t\r\n" +
                      "V=1\t1\t00001\t2024-1-5\t" + G("收-1\t付房租") + "\t\tadmin\t\t");
  // With "1" as the first argument, the title column holds the bare number 1 instead of a title
  // such as 转-1.
  EXPECT_NE(d.Rep_Pz_List("1", "1", "", "").find("V=1\t0\t00001\t2024-1-5\t1\tx"),
            std::string::npos);
}

TEST(VoucherLists, SearchByCodeMemoInitialsAmountAndNumber) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(
      d.SavePZ("0", "1", AddText({G("付房租") + "\t9001\t95\t", G("付房租") + "\t9002\t\t95"})),
      "OK=1");
  const std::string head =
      G("als=i_period=期间,40\r\nals=i_type=凭证类型,60\r\nals=i_pzh=凭证号,60\r\n"
        "als=i_mem=摘要,250\r\nals=i_kmno=科目代码,120\r\nals=i_j=借方金额,80\r\n"
        "als=i_d=贷方金额,80\r\nals=i_tt=相似点,120\r\n\r\n"
        "DF=i_period\ti_type\ti_pzh\ti_mem\ti_kmno\ti_j\ti_d\ti_tt\r\n");
  const std::string row1 = "DV=1\t" + G("转") + "\t1\t" + G("付房租") + "\t9001\t95\t\t";
  const std::string row2 = "DV=1\t" + G("转") + "\t1\t" + G("付房租") + "\t9002\t\t95\t";
  // Each match names its kind in the last column. "fz" hits the memo's initials. "100" spans 90 to
  // 110, so 95 matches, while "-100" gives a range from -90 down to -110 and matches nothing.
  const struct {
    std::string keyword;
    std::string want;
  } cases[] = {
      {"9001", head + row1 + G("科目代码") + "\r\n"},
      {G("房租"), head + row1 + G("摘要内容") + "\r\n" + row2 + G("摘要内容") + "\r\n"},
      {"fz", head + row1 + G("摘要首字母") + "\r\n" + row2 + G("摘要首字母") + "\r\n"},
      {"100",
       head + row1 + G("借贷金额(90至110)") + "\r\n" + row2 + G("借贷金额(90至110)") + "\r\n"},
      {"-100", head},  // low lies above high
      // 9001 holds "1": the code match comes before the number.
      {"1", head + row1 + G("科目代码") + "\r\n" + row2 + G("凭证号") + "1\r\n"},
      {"777", head},
  };
  for (const auto& c : cases) EXPECT_EQ(d.Rep_Pz_Seek("0", c.keyword), c.want) << c.keyword;

  // The search stops after 1001 rows.
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Pz"));
    for (int i = 0; i < 1100; ++i) {
      // Every appended line has code 5555, so all 1,100 of them match the code search.
      ASSERT_TRUE(t.AppendValues({"I_TYPE=0", "I_PERIOD=1", "I_PZH=2", "I_KMNO=5555"}));
    }
  }
  const TextList lines = SplitLines(d.Rep_Pz_Seek("0", "5555"));
  // Ten head lines (eight column names, a blank and the field line), then the first 1001 matching
  // rows, then one closing row that marks more.
  ASSERT_EQ(lines.size(), 10u + 1001u + 1u);
  EXPECT_EQ(lines.back(), G("DV=\t\t\t更多..."));
}

TEST(VoucherLists, ChronologicalBookAndBareRows) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Currency"));
    ASSERT_TRUE(t.AppendValues({"I_NO=USD", "I_NAME=" + G("美元")}));
    ASSERT_TRUE(t.Open("Subject"));
    ASSERT_TRUE(t.FindFirstValue("I_KMNO", "9002"));
    // Account 9002 now carries the USD currency code, whose name 美元 shows up in the bare rows.
    t.SetFieldValue("I_WB", "USD");
  }
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"a\t9001\t7\t", "a\t9002\t\t7"}, "2024-1-9")), "OK=1");
  ASSERT_EQ(d.SavePZ("1", "2", AddText({"b\t9001\t3\t", "b\t9002\t\t3"}, "2024-2-2")), "OK=1");
  {
    // Closing entries carry a line number of -100 or less.
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Pz"));
    for (bool more = !t.Eof(); more; more = t.Next()) {
      // A line number of -100 turns every line of period 2 into a closing entry.
      if (t.FieldValue("I_PERIOD") == "2") t.SetFieldValue("I_SNO", "-100");
      if (t.FieldValue("I_KMNO") == "9002") {
        t.SetFieldValue("I_WB", "1.5");
        t.SetFieldValue("I_CLI", "C1");
      }
    }
  }
  const std::string all = d.Rep_Pz_List_Sno("0", "1", "2", "org", "range", "");
  const TextList lines = SplitLines(all);
  // Five head lines and four rows: the lines of both periods, closing entries included, when the
  // last argument is empty.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].rfind("F=i_period\ti_type\ti_pzh\ti_ord", 0), 0u);
  EXPECT_EQ(lines[1], G("Head0=会计分录序时簿"));
  EXPECT_EQ(lines[5], "V=001\t0\t00001\t00000000\t2024-1-9\t" + G("转-1") + "\ta\t9001\t" +
                          G("测试A") + "\t7\t");
  EXPECT_EQ(lines[8].rfind("V=002\t1\t00001\t00000003\t2024-2-2\t" + G("收-1"), 0), 0u);
  const std::string period_one = d.Rep_Pz_List_Sno("0", "", "1", "", "", "");
  EXPECT_EQ(SplitLines(period_one).size(), 7u);
  // A last argument of "1" leaves out period 2's closing lines, which leaves the same seven lines
  // as the period-1 list above.
  EXPECT_EQ(SplitLines(d.Rep_Pz_List_Sno("0", "1", "2", "", "", "1")).size(), 7u);

  // The bare rows have no head and no V= prefix, and the title pads the number to three digits.
  // The 9002 line adds client C1 with its name, the currency name and the foreign amount 1.5.
  EXPECT_EQ(d.Rep_Pz_List_SnoB("0", "1", "", ""),
            G("转-001\t2024-1-9\ta\t9001\t测试A\t7\t\t\t\t\t\t\t\t\t\t\t\r\n"
              "转-001\t2024-1-9\ta\t9002\t测试B\t\t7\tC1\t甲公司\t\t\t\t\t\t\t\t美元\t\t1.5\r\n"));
}

}  // namespace
}  // namespace qirn
