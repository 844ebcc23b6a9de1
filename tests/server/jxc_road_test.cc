// The inventory road over loopback HTTP: a new book, master data through the table commands,
// bills saved, posted and read back from the stock ledger, and the refusals on the way.
#include <gtest/gtest.h>

#include <map>

#include "common/numbers.h"
#include "inventory/helpers.h"
#include "server/jxc_command_table.h"
#include "server/loopback_server.h"

namespace qirn {
namespace {

using Row = std::map<std::string, std::string>;

class JxcRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started);
    Form f = {{"DBName", "p1"}};
    for (const char* l : {"op_name=张三", "op_pass=abc", "org=测试公司", "valmsg=1", "jfmsg=0"}) {
      f.push_back({"txt", G(l)});
    }
    ASSERT_EQ(server.Desktop("/Jxc_NewDATA", f), "R=OK");
  }

  std::string Jxc(const std::string& proc, Form form = {}) {
    form.insert(form.begin(), {"Proc", proc});
    form.insert(form.begin(), {"DBName", "p1"});
    return server.Desktop("/jxc_Proc", form);
  }
  std::string Add(const std::string& table, const std::string& key, const std::vector<std::string>& lines) {
    Form f = {{"tablename", table}, {"keyfield", key}};
    for (const std::string& l : lines) f.push_back({"txt", G(l)});
    return Jxc("table_add", f);
  }
  // A bill of one store with lines "goods\tqty\tprice\ttotal".
  std::string SaveBill(const std::string& type, const std::string& date,
                       const std::vector<std::string>& lines, const std::string& no = "",
                       const std::string& head = "libio", const std::string& action = "Add") {
    Form f;
    for (std::string l : {"bill_action=" + action, "bill_main_table=" + head,
                          std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
                          std::string("bill_no_field=i_bno"), "bill_name=" + type, "bill_no=" + no,
                          "main=i_date=" + date, std::string("main=i_inlib=总仓"),
                          std::string("F=i_no\ti_num\ti_price\ti_total")}) {
      f.push_back({"txt", G(l)});
    }
    for (const std::string& l : lines) f.push_back({"txt", "V=" + G(l)});
    return Jxc("save_bill", f);
  }
  // The rows of a table in table order, through /jxc_info.
  std::vector<Row> Table(const std::string& table) {
    httplib::Client c("127.0.0.1", server.DesktopPort());
    auto r = c.Post("/jxc_info", FormBody({{"DB", "p1"}, {"fun", "table_value"}, {"table", table}}, true),
                    "application/x-www-form-urlencoded");
    std::vector<Row> rows;
    if (!r) return rows;
    TextList lines = SplitLines(r->body);
    if (lines.empty()) return rows;
    TextList names = SplitStr("\t", lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
      Row row;
      for (size_t k = 0; k < names.size(); ++k) row[Lower(names[k])] = TabField(lines[i], static_cast<int>(k));
      rows.push_back(row);
    }
    return rows;
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  void MasterData() {
    ASSERT_EQ(Add("wareno", "i_no", {"i_no=A001", "i_name=苹果", "i_unit=个", "i_inprice=5"}), "R=OK");
    ASSERT_EQ(Add("libname", "i_lib", {"i_lib=总仓"}), "R=OK");
    ASSERT_EQ(Add("provider", "i_no", {"i_no=P01", "i_name=果园"}), "R=OK");
  }

  LoopbackServer server;
};

TEST_F(JxcRoad, PurchaseAndSalePostAtMovingAverageCost) {
  MasterData();
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-5", {"A001\t10\t5\t50"}), "BNo=1");
  EXPECT_EQ(SaveBill("销售出库单", "2024-1-6", {"A001\t4\t8\t32"}), "BNo=1");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  auto ledger = Table("libinfo");
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0]["i_smem"], G("进货入库"));
  EXPECT_EQ(ledger[0]["i_bnum"], "10");
  EXPECT_EQ(ledger[0]["i_bprice"], "5");
  EXPECT_EQ(ledger[0]["i_btotal"], "50");
  EXPECT_EQ(ledger[1]["i_smem"], G("销售出库"));
  EXPECT_EQ(ledger[1]["i_num"], "-4");
  EXPECT_EQ(ledger[1]["i_bnum"], "6");
  EXPECT_EQ(ledger[1]["i_bprice"], "5");
  EXPECT_EQ(ledger[1]["i_btotal"], "30");
  // The sale is costed at the average: 50 - 30.
  EXPECT_DOUBLE_EQ(ToFloat(ledger[0]["i_btotal"]) - ToFloat(ledger[1]["i_btotal"]), 20.0);
  // Nothing new: a second posting adds nothing.
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  EXPECT_EQ(Table("libinfo").size(), 2u);
  // A sale beyond the stock stops the posting with the sale's own text, then the setting
  // that allows negative stock lets it through.
  EXPECT_EQ(SaveBill("销售出库单", "2024-1-7", {"A001\t20\t8\t160"}), "BNo=2");
  EXPECT_EQ(Jxc("rec_bill"), G("R=销售出库单-2:A001[总仓]数量不够:6-20"));
  EXPECT_EQ(Table("libinfo").size(), 2u);
  EXPECT_EQ(Jxc("Bill_Chk_Lib_num", {{"txt", G("A001\t总仓=20")}}), G("R=A001\t总仓=20,库存(6)不够"));
  EXPECT_EQ(Jxc("set_config_table", {{"txt", "Allow_Lib_num_neg=1"}}), "R=OK");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  ledger = Table("libinfo");
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[2]["i_bnum"], "-14");
}

TEST_F(JxcRoad, MovingAverageOfTwoPricesAndOfRepeatedGoodsInOneBill) {
  MasterData();
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-5", {"A001\t10\t5\t50"}), "BNo=1");
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-6", {"A001\t3\t7.3\t21.9"}), "BNo=2");
  EXPECT_EQ(SaveBill("销售出库单", "2024-1-7", {"A001\t4\t9\t36"}), "BNo=1");
  // The same goods twice in one bill: the second line starts from the first one's balance.
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-8", {"A001\t1\t6\t6", "A001\t2\t8\t16"}), "BNo=3");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  auto ledger = Table("libinfo");
  ASSERT_EQ(ledger.size(), 5u);
  const double avg = 71.9 / 13;
  EXPECT_EQ(ledger[1]["i_bnum"], "13");
  EXPECT_DOUBLE_EQ(RoundValue(ToFloat(ledger[1]["i_bprice"])), RoundValue(avg));
  EXPECT_EQ(ledger[2]["i_bnum"], "9");
  EXPECT_DOUBLE_EQ(RoundValue(ToFloat(ledger[2]["i_btotal"])), RoundValue(9 * SafeDivide(71.9, 13)));
  const double after_sale = ToFloat(ledger[2]["i_btotal"]);
  EXPECT_EQ(ledger[3]["i_bnum"], "10");
  EXPECT_EQ(ledger[4]["i_bnum"], "12");
  EXPECT_DOUBLE_EQ(ToFloat(ledger[4]["i_btotal"]), RoundValue(after_sale + 6 + 16));
  EXPECT_DOUBLE_EQ(ToFloat(ledger[4]["i_bprice"]), SafeDivide(RoundValue(after_sale + 22), 12));
}

TEST_F(JxcRoad, DeletedPostedBillLeavesTheLedgerBeforeItCouldPostAgain) {
  MasterData();
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-5", {"A001\t10\t5\t50"}), "BNo=1");
  EXPECT_EQ(SaveBill("进货入库单", "2024-1-6", {"A001\t10\t7\t70"}), "BNo=2");
  EXPECT_EQ(SaveBill("销售出库单", "2024-1-7", {"A001\t5\t9\t45"}), "BNo=1");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  EXPECT_EQ(Jxc("Delete_bill", {{"billname", G("进货入库单")}, {"billno", "2"}}), "R=OK");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  auto ledger = Table("libinfo");
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[1]["i_bnum"], "5");
  EXPECT_EQ(ledger[1]["i_btotal"], "25");
  // The last bill deleted behind the ledger's back (a plain table delete) is cut back too.
  EXPECT_EQ(Jxc("table_del", {{"tablename", "libio"}, {"keyfield", "i_btype"}, {"keyvalue", G("销售出库单")}}),
            "R=OK");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  EXPECT_EQ(Table("libinfo").size(), 1u);
  EXPECT_EQ(Jxc("rec_bg"), "R=OK");
  EXPECT_EQ(Table("libinfo").size(), 1u);
}

TEST_F(JxcRoad, MalformedBillsAreRefusedWhole) {
  MasterData();
  const struct {
    std::vector<std::string> lines;
    bool date;
    const char* reply;
  } cases[] = {
      {{"A001\t10\t5\t50"}, false, "R=没有日期字段"},
      {{"A001\t10\t5\t50", "A001\tabc\t5\t50"}, true, "R=i_num[abc]不是数字"},
      {{"A001\t10\t5\t50", "ZZZ\t1\t5\t5"}, true, "R=商品编号[ZZZ]不存在"},
  };
  for (const auto& c : cases) {
    Form f;
    for (const char* l : {"bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib",
                          "bill_name_field=i_btype", "bill_no_field=i_bno", "bill_name=进货入库单",
                          "bill_no=", "main=i_inlib=总仓", "F=i_no\ti_num\ti_price\ti_total"}) {
      f.push_back({"txt", G(l)});
    }
    if (c.date) f.push_back({"txt", "main=i_date=2024-1-5"});
    for (const std::string& l : c.lines) f.push_back({"txt", "V=" + G(l)});
    EXPECT_EQ(Jxc("save_bill", f), G(c.reply));
  }
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "libio"}}), "0");
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "lib"}}), "0");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "libinfo"}}), "0");
}

TEST_F(JxcRoad, NamesFromRequestsStayInTheirPlace) {
  MasterData();
  // A save request that names the operator table writes nothing there.
  Form f;
  for (const char* l : {"bill_action=Add", "bill_main_table=myUser", "bill_detail_table=lib",
                        "bill_name_field=i_name", "bill_no_field=i_pass", "bill_name=hacker",
                        "bill_no=x", "main=i_date=2024-1-5", "main=i_power=1111111111"}) {
    f.push_back({"txt", l});
  }
  EXPECT_EQ(Jxc("save_bill", f), G("R=单据表不对"));
  EXPECT_EQ(Jxc("table_add", {{"tablename", "myUser"}, {"keyfield", "i_name"}, {"txt", "i_name=x"}}), "R=NO");
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "myUser"}}), "1");
  // Operators' passwords do not leave through the generic reads.
  EXPECT_EQ(Jxc("get_table_Text", {{"tablename", "myUser"}}).find("abc"), std::string::npos);
  EXPECT_EQ(Jxc("Op_Super", {{"op_name", G("张三")}, {"op_pass", "ABC"}}), "R=1");
  // Unsafe template and book names.
  EXPECT_EQ(Jxc("get_bill_src", {{"name", "..\\..\\x"}, {"def", "1"}}), "");
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "..\\p1"}, {"Proc", "read_config"}}), "");
  EXPECT_EQ(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "..\\x"}}), "");
}

TEST_F(JxcRoad, StandardTemplatesComeFromTheProgramAndAMissingSetIsLogged) {
  const std::string standard = Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}});
  EXPECT_NE(standard.find(G("Design=Class=Title\tText=销售出库单")), std::string::npos);
  EXPECT_NE(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "1"}}),
            "");
  // A mode the program has no set for falls back on the standard set, and says so in the log.
  EXPECT_EQ(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "9"}}),
            standard);
  EXPECT_NE(server.Log().find(G("[缺少资源]bill_src_9")), std::string::npos);
}

TEST_F(JxcRoad, BookSettingsJournalAndKeywords) {
  EXPECT_EQ(server.Desktop("/Jxc_NewDATA", {{"DBName", "p1"}}), G("R=文件已存在"));
  EXPECT_EQ(Jxc("read_config"), G("valmsg=1\r\norg_name=测试公司\r\n"));
  const std::string km = Jxc("get_km_config");
  EXPECT_EQ(SplitLines(km).size(), 14u);
  EXPECT_EQ(SplitLines(km).front(), "KM_Recv=1122");
  EXPECT_EQ(SplitLines(km).back(), "KM_Fee=5602");
  // The journal starts with the snapshot, without the ledger.
  const std::string journal = ReadWholeFile(server.File("p1.jdd"));
  EXPECT_NE(journal.find("Table=BASE1\r\n"), std::string::npos);
  EXPECT_NE(journal.find(G("V=张三\tabc\t1111111111\t\t")), std::string::npos);
  EXPECT_NE(journal.find("\r\nDB_Init_End\r\ndbsize=0,time="), std::string::npos);
  EXPECT_EQ(journal.find("LIBINFO"), std::string::npos);
  EXPECT_EQ(Jxc("set_base1", {{"basename", "a"}, {"txt", "1"}}), "1");
  EXPECT_EQ(Jxc("set_base1", {{"basename", "a"}, {"txt", "2"}}), "0");
  httplib::Client c("127.0.0.1", server.DesktopPort());
  auto r = c.Get("/jxc_info?DB=p1&fun=get_log_by_jdd");
  ASSERT_TRUE(r);
  const TextList log = SplitLines(r->body);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("]\tset_base1\t(a)\t"), std::string::npos);
  // Keywords fold case; a keyword not built yet behaves as an unknown one.
  EXPECT_EQ(Jxc("OP_SUPER", {{"op_name", G("李四")}}), "R=0");
  for (const JxcCommand& row : JxcCommandTable().rows()) {
    if (row.run != nullptr) continue;
    EXPECT_EQ(Jxc(std::string(row.keyword)), "") << row.keyword;
    break;
  }
  EXPECT_EQ(Jxc("no_such_keyword"), "");
  EXPECT_EQ(server.Web("/wxjxc_proc", {{"DBName", "p1"}, {"Proc", "get_base1"}, {"basename", "a"}}), "2\r\n");
}

TEST_F(JxcRoad, RenameAndDeleteBooks) {
  WriteWholeFile(server.File("t.jdb"), "x");
  WriteWholeFile(server.File("v.jdd"), "another book's journal");
  EXPECT_EQ(Jxc("read_config").empty(), false);  // p1 is open in the pool
  // Neither a book nor a journal under the new name is ever replaced.
  for (const char* taken : {"t", "v"}) {
    EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "p1"}, {"Proc", "rename_book"}, {"newname", taken}}),
              G("新名已存在"))
        << taken;
  }
  EXPECT_EQ(ReadWholeFile(server.File("v.jdd")), "another book's journal");
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "p1"}, {"Proc", "rename_book"}, {"newname", "u"}}), "OK");
  EXPECT_TRUE(FileExists(server.File("u.jdb")));
  EXPECT_TRUE(FileExists(server.File("u.jdd")));
  EXPECT_FALSE(FileExists(server.File("p1.jdb")));
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "u"}, {"Proc", "Op_Super"}, {"op_name", G("张三")},
                                         {"op_pass", "abc"}}),
            "R=1");
}

}  // namespace
}  // namespace qirn
