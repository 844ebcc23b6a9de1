// Voucher checks of a period on a fixture of faulty vouchers: every message of the basic and
// the extended check, in order, for both voucher-word settings; a period without lines.
#include <gtest/gtest.h>

#include "voucher_test_book.h"

namespace qirn {
namespace {

// Appends a head (once per voucher) and one line with the given fields.
void Line(VoucherTestBook& b, const std::string& type, const std::string& number,
          const std::vector<std::string>& fields) {
  TBaseTable t(b.book.BookFile.get());
  ASSERT_TRUE(t.Open("Pzh"));
  if (!t.FindFirst3("I_TYPE", type, "I_PERIOD", "3", "I_PZH", number)) {
    ASSERT_TRUE(t.AppendValues(
        {"I_TYPE=" + type, "I_PERIOD=3", "I_PZH=" + number, "I_DATE=2024-3-1", "I_MAKE=admin"}));
  }
  ASSERT_TRUE(t.Open("Pz"));
  std::vector<std::string> values = {"I_TYPE=" + type, "I_PERIOD=3", "I_PZH=" + number};
  values.insert(values.end(), fields.begin(), fields.end());
  ASSERT_TRUE(t.AppendValues(values));
}

class VoucherChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    TBaseTable t(b.book.BookFile.get());
    ASSERT_TRUE(t.Open("Subject"));
    ASSERT_TRUE(t.AppendValues({"I_KMNO=9003", "I_KMNAME=" + G("上级")}));  // no full name
    ASSERT_TRUE(t.Open("Client"));
    ASSERT_TRUE(t.FindFirstValue("I_NO", "C1"));
    t.SetFieldValue("I_KMNO", "9002");
    ASSERT_TRUE(t.Open("Ware"));
    ASSERT_TRUE(t.FindFirstValue("I_NO", "W1"));
    t.SetFieldValue("I_KMNO", "9002");
    // Stored out of voucher order on purpose: the checks walk in voucher order.
    Line(b, "1", "1", {"I_KMNO=9001", "I_J=100"});
    Line(b, "0", "1", {"I_KMNO=9999", "I_J=10"});
    Line(b, "0", "1", {"I_KMNO=9001", "I_D=10"});
    Line(b, "0", "2", {"I_KMNO=9003", "I_J=5"});
    Line(b, "0", "2", {"I_KMNO=9001", "I_D=5"});
    Line(b, "1", "1", {"I_KMNO=9002", "I_D=99.99"});
    Line(b, "0", "3", {"I_KMNO=", "I_J=1"});
    Line(b, "0", "3", {"I_KMNO=9001", "I_D=1"});
    Line(b, "0", "4", {"I_KMNO=9001", "I_J=10.005", "I_CLI=C1", "I_WARENO=W1", "I_PROJNO=P1"});
    Line(b, "0", "4", {"I_KMNO=9002", "I_D=10.01"});
    Line(b, "2", "1", {"I_KMNO=9001", "I_J=5"});
    Line(b, "2", "1", {"I_KMNO=9002", "I_D=4"});
  }
  VoucherTestBook b{3};
};

std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += G(l) + "\r\n";
  return out;
}

TEST_F(VoucherChecks, BasicCheckReportsEveryFault) {
  EXPECT_EQ(b.book.CheckPZError("0", "3"),
            Lines({"转-1:科目9999 不存在", "转-2:科目9003 不是明细科目", "转-3:第1行,无效的空行",
                   "转-3:科目 不存在", "转-4:借方金额小数位多于2(10.005)",
                   "收-1:借贷不相等(100<>99.99)期间3,凭证类型1,凭证号1", "付-1:借贷不相等"}));
  // One voucher word: bare numbers, and a note after each receipt or payment voucher.
  EXPECT_EQ(
      b.book.CheckPZError("1", "3"),
      Lines({"1:科目9999 不存在", "2:科目9003 不是明细科目", "3:第1行,无效的空行", "3:科目 不存在",
             "4:借方金额小数位多于2(10.005)", "收-1:借贷不相等(100<>99.99)期间3,凭证类型1,凭证号1",
             "发现有收付凭证，请在账套信息窗口，按整理数据清除。", "付-1:借贷不相等",
             "发现有收付凭证，请在账套信息窗口，按整理数据清除。"}));
  EXPECT_EQ(b.book.CheckPZError("0", "2"), "");
  EXPECT_EQ(b.book.CheckPZErrorB("0", "2"), "");
}

TEST_F(VoucherChecks, ExtendedCheckAddsAuxiliaryItemsCustomersAndGoods) {
  EXPECT_EQ(b.book.CheckPZErrorB("0", "3"),
            Lines({"转-1:科目9999 不存在", "转-2:科目9003 不是明细科目", "转-3:第1行,无效的空行",
                   "转-3:科目 不存在", "转-4,科目9001:多余的辅助核算内容-往来",
                   "转-4,科目9001:多余的辅助核算内容-商品", "转-4,科目9001:多余的辅助核算内容-项目",
                   "收-1:借贷不相等(100<>99.99)期间3,凭证类型1,凭证号1", "付-1:借贷不相等",
                   "---------------------------", "多余的辅助核算内容造成原因：",
                   "  科目取消了辅助核算项，但凭证没有修改。", "改正办法：",
                   "  打开凭证，重新保存，自动去掉无效辅助核算内容。",
                   "转-4,科目[9001]借方金额小数位多于2(10.005)",
                   "转-4,科目[9001]与往来单位[C1]对应科目[9002]不一致",
                   "转-4,科目[9001]与商品[W1]对应科目[9002]不一致"}));
  // An account that keeps the item is no fault.
  TBaseTable t(b.book.BookFile.get());
  ASSERT_TRUE(t.Open("Subject"));
  ASSERT_TRUE(t.FindFirstValue("I_KMNO", "9001"));
  for (const char* flag : {"I_BLWL", "I_BLNUM", "I_BLPROJ"}) t.SetFieldValue(flag, "1");
  EXPECT_EQ(b.book.CheckPZErrorB("0", "3").find(G("多余的辅助核算内容")), std::string::npos);
}

}  // namespace
}  // namespace qirn
