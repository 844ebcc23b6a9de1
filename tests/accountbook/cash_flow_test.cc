// Cash-flow tags: tagging one line and remembering its counter account, tagging a period by
// key, clearing and counting, the detail grid with counter accounts, the lines lacking their
// account's auxiliary data; the tag commands are journaled and replay.
#include <gtest/gtest.h>

#include "accountbook/cash_flow_items.h"
#include "accountbook/voucher_test_book.h"

namespace qirn {
namespace {

std::string Fields(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string TagOne(const char* sno, const char* memo = "1") {
  return Fields({"type=0", "pzh=1", "period=1", "KMNO=9001", std::string("sno=") + sno,
                 "flow=01", "okmno=9002", std::string("memo=") + memo, "jd=1"});
}

TEST(CashFlowItems, TagCountClearAndRemember) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(3))), "OK=1");  // 9001, 9002, 9001
  EXPECT_EQ(PZ_Update_Flow_Item(d, TagOne("0")), "NO");
  EXPECT_EQ(PZ_Update_Flow_Item(d, TagOne("3")), "NO");
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "0");
  EXPECT_EQ(PZ_Update_Flow_Item(d, TagOne("2")), "OK");  // the second 9001 line
  EXPECT_EQ(b.Journal().find("com=PZ_Update_Flow_Item") != std::string::npos, true);
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "1");
  EXPECT_EQ(get_km_flow(d), "9002-1=01\r\n");
  {
    TBaseTable t(d.BookFile.get());
    t.Open("Pz");
    std::vector<std::string> tags;
    for (; !t.Eof(); t.Next()) tags.push_back(t.FieldValue("I_ASSETNO"));
    EXPECT_EQ(tags, (std::vector<std::string>{"", "", "01"}));
  }
  // A second choice for the same counter account replaces the remembered item.
  EXPECT_EQ(PZ_Update_Flow_Item(
                d, Fields({"type=0", "pzh=1", "period=1", "kmno=9001", "sno=1", "flow=02",
                           "okmno=9002", "memo=1", "jd=1"})),
            "OK");
  EXPECT_EQ(get_km_flow(d), "9002-1=02\r\n");
  EXPECT_EQ(PZ_Clear_Flow_Items(d, "1"), "OK");
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "0");

  // A period by key: account, type, number to 8 places, count to 6.
  EXPECT_EQ(PZ_Update_Flow_Items(d, "1", "9001\t0\t00000001\t000002=03\r\n9002\t0\t1\t000001=04"),
            "OK");
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "1");
  // The replay runs the same workers.
  EXPECT_EQ(d.ExecJournalCommand("PZ_Clear_Flow_Items", "1", false, ""), "OK");
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "0");
  EXPECT_EQ(d.ExecJournalCommand("PZ_Update_Flow_Item", "", false, TagOne("1", "0")), "OK");
  EXPECT_EQ(PZ_Get_Flow_Items(d, "1"), "1");
}

TEST(CashFlowItems, DetailGridAndMissingAuxiliaryData) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"pay\t9001\t10\t", "\t9002\t\t10"})), "OK=1");
  const std::string f = "F=i_date\ti_mem\ti_type\ti_pzh\ti_km\ti_okm\ti_j\ti_d\ti_flow\r\n";
  EXPECT_EQ(Flow_Item_MX(d, "1"), f);

  TBaseTable t(d.BookFile.get());
  t.Open("Subject");
  ASSERT_TRUE(t.FindFirstValue("I_KMNO", "9001"));
  t.SetFieldValue("I_BLZC", "1");
  t.AppendValues({"I_KMNO=1122", "I_KM=" + G("应收账款"), "I_BLWL=1"});
  ASSERT_EQ(PZ_Update_Flow_Item(d, TagOne("1")), "OK");
  t.Open("Pzh");
  const std::string date = t.FieldValue("I_DATE");
  EXPECT_EQ(Flow_Item_MX(d, "1"),
            f + "V=" + date + "\tpay\t0\t1\t9001-" + G("测试A") + "\t9002-" + G("测试B") +
                "\t10\t\t01-" + G("销售商品收到的现金") + "\r\nV=\t" + G("合    计") +
                "\t\t\t\t\t10\t0\t\r\n");

  EXPECT_EQ(find_App_Not_in(d, "1", "0"), "");  // the tagged cash line lacks nothing
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"sale\t1122\t5\t", "\t9002\t\t5"})), "OK=2");
  EXPECT_EQ(find_App_Not_in(d, "1", "0"), G("转-2、1122-往来") + "\r\n");
  EXPECT_EQ(find_App_Not_in(d, "1", "1"), G("2、1122-往来") + "\r\n");
}

}  // namespace
}  // namespace qirn
