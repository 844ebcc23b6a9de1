// The hand-worked book of the summary and all-accounts tests:
//   accounts 1001 现金, 1002 银行存款 (100201 工行, 100202 建行), 2202 应付账款, 4001 实收资本;
//   period 1 opens 1001 借1000, 100201 借500, 100202 借300, 2202 贷400 (not balanced);
//   periods 2 and 3 open with the balances and year sums carried forward.
//   p1  转-1 (1-5)  收款  1001 j200 / 2202 d200
//       收-1 (1-8)  存现  100201 j300 / 1001 d300
//   p2  转-1 (2-3)  付款  2202 j100 / 100202 d100
//       转-2 (2-9)  提现  1001 j50 / 100201 d50
//   p3  付-1 (3-1)  大额付款  2202 j2000 / 100201 d2000
#pragma once
#include <string>
#include <tuple>
#include <vector>

#include "accountbook/voucher_test_book.h"

namespace qirn {

class SummaryBook : public VoucherTestBook {
 public:
  SummaryBook() : VoucherTestBook(3) {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.Clear();
    for (const auto& [code, name, full] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"1001", "现金", "现金"}, {"1002", "银行存款", ""},
             {"100201", "工行", "银行存款－工行"}, {"100202", "建行", "银行存款－建行"},
             {"2202", "应付账款", "应付账款"}, {"4001", "实收资本", "实收资本"}}) {
      t.AppendValues({std::string("I_KMNO=") + code, "I_KMNAME=" + G(name), "I_KM=" + G(full)});
    }
    // Period 1 is stored receipt first, so that table order and voucher order differ.
    Save("1", "1", {G("存现") + "\t100201\t300\t", "\t1001\t\t300"}, "2024-1-8");
    Save("0", "1", {G("收款") + "\t1001\t200\t", "\t2202\t\t200"}, "2024-1-5");
    Save("0", "2", {G("付款") + "\t2202\t100\t", "\t100202\t\t100"}, "2024-2-3");
    Save("0", "2", {G("提现") + "\t1001\t50\t", "\t100201\t\t50"}, "2024-2-9");
    Save("2", "3", {G("大额付款") + "\t2202\t2000\t", "\t100201\t\t2000"}, "2024-3-1");
    Opening(false);
    const std::string j = G("借"), d = G("贷");
    EXPECT_EQ(book.Rep_Bg_Save("2", "1001\t200\t300\t" + j + "\t900\r\n100201\t300\t0\t" + j +
                                        "\t800\r\n100202\t0\t0\t" + j + "\t300\r\n2202\t0\t200\t" +
                                        d + "\t600"),
              "1");
    EXPECT_EQ(book.Rep_Bg_Save("3", "1001\t250\t300\t" + j + "\t950\r\n100201\t300\t50\t" + j +
                                        "\t750\r\n100202\t0\t100\t" + j + "\t200\r\n2202\t100\t200\t" +
                                        d + "\t500"),
              "1");
  }

  // Period 1's opening rows; with capital, 4001 贷1400 balances them.
  void Opening(bool capital) {
    const std::string j = G("借"), d = G("贷");
    std::string text = "1001\t0\t0\t" + j + "\t1000\r\n100201\t0\t0\t" + j +
                       "\t500\r\n100202\t0\t0\t" + j + "\t300\r\n2202\t0\t0\t" + d + "\t400";
    if (capital) text += "\r\n4001\t0\t0\t" + d + "\t1400";
    EXPECT_EQ(book.Rep_Bg_Save("1", text), "1");
  }

  void Save(const char* type, const char* period, const std::vector<std::string>& rows,
            const char* date) {
    const std::string reply = book.SavePZ(type, period, AddText(rows, date));
    EXPECT_EQ(reply.rfind("OK=", 0), 0u) << reply;
  }

  std::string Date(const char* period, const char* type, const char* pzh = "1") {
    TBaseTable t(book.BookFile.get());
    t.Open("Pzh");
    return t.FindFirst3("I_PERIOD", period, "I_TYPE", type, "I_PZH", pzh) ? t.FieldValue("I_DATE")
                                                                          : "?";
  }
};

// The lines given in UTF-8, each converted and ended by CR LF.
inline std::string GbkLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += G(l) + "\r\n";
  return out;
}

}  // namespace qirn
