// The inventory reports over the desktop road: every report keyword reads its fields and
// answers on a book with a posted bill, and a report's reply comes back as the book gives it.
#include <gtest/gtest.h>

#include <map>

#include "common/resources.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/loopback_server.h"

namespace qirn {
namespace {

bool IsReportKeyword(std::string_view k) {
  return k.starts_with("Rep_") || k == "get_Desk" || k == "get_pno" || k == "get_no_info";
}

TEST(JxcReportRoute, EveryReportKeywordAnswers) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  auto jxc = [&](const std::string& proc, Form form) {
    form.insert(form.begin(), {{"DBName", "r"}, {"Proc", proc}});
    return s.Desktop("/jxc_Proc", form);
  };
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "r"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_EQ(jxc("table_add", {{"tablename", "wareno"},
                              {"keyfield", "i_no"},
                              {"txt", "i_no=A1"},
                              {"txt", "i_unit=pc"}}),
            "R=OK");
  Form bill;
  for (const char* l :
       {"bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib",
        "bill_name_field=i_btype", "bill_no_field=i_bno", "bill_no=1", "main=i_date=2024-3-5",
        "main=i_inlib=01", "F=i_no\ti_num\ti_price\ti_total", "V=A1\t10\t5\t50"}) {
    bill.push_back({"txt", l});
  }
  bill.insert(bill.begin() + 5, {"txt", G("bill_name=进货入库单")});
  ASSERT_EQ(jxc("save_bill", bill), "BNo=1");
  ASSERT_EQ(jxc("rec_bill", {}), "R=OK");

  // One value for every field a report takes.
  const std::map<std::string, std::string> values = {{"lib", "01"},
                                                     {"all", "1"},
                                                     {"bgdate", "2024-3-1"},
                                                     {"eddate", "2024-3-31"},
                                                     {"no", "A1"},
                                                     {"key", "a"},
                                                     {"mode", "in"},
                                                     {"clino", ""},
                                                     {"make", "E1"},
                                                     {"dept", ""},
                                                     {"cli", ""},
                                                     {"pro", "P1"},
                                                     {"proj", ""},
                                                     {"fproj", "x"},
                                                     {"blmake", "1"},
                                                     {"AutoYSYF", "1"},
                                                     {"op", "a"},
                                                     {"billname", G("进货入库单")},
                                                     {"bg", "0"},
                                                     {"count", "5"}};
  int reports = 0;
  for (const JxcCommand& row : JxcCommandTable().rows()) {
    if (!IsReportKeyword(row.keyword) || row.run == nullptr) continue;
    ++reports;
    Form form;
    for (const std::string& part : SplitStr(",", row.fields)) {
      const std::string name = StrBefore(" ", part);
      auto it = values.find(name);
      form.push_back({name, it == values.end() ? "" : it->second});
    }
    // An operation called with a field count of its own would throw: the reply is then empty.
    EXPECT_NE(jxc(std::string(row.keyword), form), "") << row.keyword;
  }
  EXPECT_GE(reports, 75);
  // The desk list as the desktop client reads it: the bills' heads alone. The phone pages ask
  // for each bill's amount too.
  const TextList desk =
      SplitLines(jxc("get_Desk", {{"billname", G("进货入库单")}, {"bg", "0"}, {"count", "5"}}));
  ASSERT_EQ(desk.size(), 4u);
  EXPECT_EQ(desk[0], G("Alias=单据号\t日期\t制单\t经办人\t备注"));
  EXPECT_EQ(desk[1], "Field=i_bno\ti_date\ti_op\ti_make\ti_mem");
  EXPECT_EQ(TabFieldCount(desk[3]), 5) << desk[3];
  const TextList amounts = SplitLines(jxc(
      "get_Desk", {{"billname", G("进货入库单")}, {"bg", "0"}, {"count", "5"}, {"amounts", "1"}}));
  ASSERT_EQ(amounts.size(), 4u);
  EXPECT_EQ(amounts[1], "Field=i_bno\ti_date\ti_op\ti_make\ti_mem\ti_total");
  EXPECT_EQ(amounts[3], desk[3] + "\t50");
  // The store filter and the period reach the report as sent.
  EXPECT_EQ(
      jxc("REP_LIB_IN",
          {{"lib", "01"}, {"all", "0"}, {"bgdate", "2024-3-1"}, {"eddate", "2024-3-31"}}),
      "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\t"
      "i_lefttotal\ti_dist\ti_taxt\r\n__$begin_data$__\r\nA1\t\t10\t50\t0\t0\t10\t50\t0\t0\r\n");
  // A lib keeps the stores whose names hold it.
  EXPECT_EQ(
      jxc("Rep_Lib_In", {{"lib", "1"}, {"all", "1"}}),
      "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\t"
      "i_lefttotal\ti_dist\ti_taxt\r\n__$begin_data$__\r\nA1\t\t10\t50\t0\t0\t10\t50\t0\t0\r\n");
  EXPECT_EQ(jxc("Rep_Lib_In", {{"lib", "001"}, {"all", "1"}}),
            "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\t"
            "i_lefttotal\ti_dist\ti_taxt\r\n__$begin_data$__\r\n");

  // A sale of 2 × 11 at a discount of 9 tenths: an employee's goods show the list amount, 22,
  // and the discount, 2.2, apart; a client's show the total after the discount.
  Form sale;
  for (const char* l :
       {"bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib",
        "bill_name_field=i_btype", "bill_no_field=i_bno", "bill_no=1", "main=i_date=2024-3-6",
        "main=i_inlib=01", "main=i_make=E1", "main=i_cli=C1",
        "F=i_no\ti_num\ti_price\ti_disp\ti_total", "V=A1\t2\t11\t9\t19.8"}) {
    sale.push_back({"txt", l});
  }
  sale.insert(sale.begin() + 5, {"txt", G("bill_name=销售出库单")});
  ASSERT_EQ(jxc("save_bill", sale), "BNo=1");
  ASSERT_EQ(jxc("rec_bill", {}), "R=OK");
  const std::string goods_money =
      "Field=i_no\ti_unit\ti_num\ti_total\ti_dist\ti_taxt\r\n__$begin_data$__\r\n";
  EXPECT_EQ(
      jxc("Rep_Lib_Out_Employee_MX1", {{"make", "E1"}, {"lib", ""}, {"cli", ""}, {"all", "1"}}),
      goods_money + "A1\t\t2\t22\t2.2\t0\r\n");
  EXPECT_EQ(jxc("Rep_Lib_Out_Client_MX1", {{"cli", "C1"}, {"lib", ""}, {"all", "1"}}),
            "Field=i_no\ti_num\ti_total\ti_unit\ti_dist\ti_taxt\r\n__$begin_data$__\r\nA1\t2\t19."
            "8\t\t2.2\t0\r\n");
}

// Every report a client opens has its print template in each set: each names a keyword of the
// table, and the standard template is handed out as the bill forms are.
TEST(JxcReportRoute, EveryReportHasItsTemplate) {
  const struct {
    const char* set;
    size_t files;
  } sets[] = {{"bill_src", 110}, {"bill_src_1", 91}, {"bill_src_2", 91}, {"bill_src_3", 89}};
  for (const auto& c : sets) {
    const std::vector<std::string> names = ResourceSetNames(c.set);
    EXPECT_EQ(names.size(), c.files) << c.set;
    for (const std::string& name : names) {
      std::string text;
      ASSERT_TRUE(LoadResSetBytes(c.set, name, text));
      for (const std::string& line : SplitLines(text)) {
        if (!line.starts_with("Design=Class=Paper")) continue;
        const std::string proc = TabValueOf("Report_Proc", line);
        if (!proc.empty()) EXPECT_NE(JxcCommandTable().Find(proc), nullptr) << c.set << name;
      }
    }
  }
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "r"}, {"txt", "op_name=a"}}), "R=OK");
  auto src = [&](const std::string& name, const std::string& mode) {
    return s.Desktop("/jxc_Proc", {{"DBName", "r"},
                                   {"Proc", "get_bill_src"},
                                   {"name", G(name)},
                                   {"def", "1"},
                                   {"Bill_Mode", mode}});
  };
  EXPECT_NE(src("库存汇总表", "").find("Report_Proc=Rep_Lib_All\r\n"), std::string::npos);
  // Batches are columns of set 2 only; set 3 leaves the expiry report to the standard set.
  EXPECT_NE(src("库存明细表", "2").find("i_pno"), std::string::npos);
  EXPECT_EQ(src("库存明细表", "3").find("i_pno"), std::string::npos);
  EXPECT_EQ(src("保质物品统计表", "3"), src("保质物品统计表", ""));
}

}  // namespace
}  // namespace qirn
