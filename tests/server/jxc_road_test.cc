// The inventory road over loopback HTTP: a new book, master data through the table commands,
// bills saved, posted and read back from the stock ledger, and the refusals on the way.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/loopback_server.h"
#include "server/window/status_log.h"
#include "tablestore/base_table.h"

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
                       const std::string& head = "libio", const std::string& action = "Add",
                       const std::optional<std::string>& as_read = std::nullopt) {
    Form f;
    for (std::string l : {"bill_action=" + action, "bill_main_table=" + head,
                          std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
                          std::string("bill_no_field=i_bno"), "bill_name=" + type, "bill_no=" + no,
                          "main=i_date=" + date, std::string("main=i_inlib=总仓"),
                          std::string("F=i_no\ti_num\ti_price\ti_total")}) {
      f.push_back({"txt", G(l)});
    }
    for (const std::string& l : lines) f.push_back({"txt", "V=" + G(l)});
    if (as_read) f.push_back({"bill_as_read", *as_read});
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

// The identity a read_bill reply gives in the head field `field` ("" when none).
std::string Identity(const std::string& bill, const std::string& field) {
  const std::string line = "main=" + field + "=";
  const size_t at = bill.find(line);
  if (at == std::string::npos) return "";
  const size_t from = at + line.size();
  return bill.substr(from, bill.find('\r', from) - from);
}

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

// A changed bill saved from a page that sends the bill as it read it is saved only while the
// bill still reads so; names looked up for the reader do not count.
TEST_F(JxcRoad, AChangedBillFromAPageIsHeldBackWhenChangedMeanwhile) {
  MasterData();
  const std::string sale = "销售出库单";
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t2\t8\t16"}), "BNo=1");
  auto read = [&] {
    return Jxc("read_bill", {{"mode", "0"}, {"billname", G(sale)}, {"billno", "1"}});
  };
  const std::string opened = read();
  // The goods renamed meanwhile: the bill is the same.
  ASSERT_EQ(Jxc("table_mod", {{"tablename", "wareno"},
                              {"keyfield", "i_no"},
                              {"oldkeyvalue", "A001"},
                              {"txt", "i_no=A001"},
                              {"txt", G("i_name=红苹果")}}),
            "R=OK");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t4\t8\t32"}, "1", "libio", "Mod", opened), "R=OK");
  // Changed by another client (the desktop sends no bill_as_read): held back, nothing written.
  const std::string fours = read();
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t3\t8\t24"}, "1", "libio", "Mod"), "R=OK");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t5\t8\t40"}, "1", "libio", "Mod", fours),
            G("R=单据已在别处修改"));
  EXPECT_EQ(Table("lib")[0]["i_num"], "3");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t5\t8\t40"}, "1", "libio", "Mod", read()), "R=OK");
  EXPECT_EQ(Table("lib")[0]["i_num"], "5");
  // Deleted meanwhile: told so; a new bill is saved as ever.
  const std::string fives = read();
  ASSERT_EQ(Jxc("Delete_bill", {{"billname", G(sale)}, {"billno", "1"}}), "R=OK");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t6\t8\t48"}, "1", "libio", "Mod", fives),
            G("R=单据不存在"));
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "lib"}}), "0");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t6\t8\t48"}, "", "libio", "Add", ""), "BNo=1");
  // Deleted and its number given again: the page's bill is gone, the other bill is no change
  // of it, even when it was changed again before the delete, and the other bill is kept.
  const std::string sixes = read();
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t7\t8\t56"}, "1", "libio", "Mod", sixes), "R=OK");
  ASSERT_EQ(Jxc("Delete_bill", {{"billname", G(sale)}, {"billno", "1"}}), "R=OK");
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t9\t8\t72"}, "", "libio", "Add", ""), "BNo=1");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t6\t8\t48"}, "1", "libio", "Mod", sixes),
            G("R=单据不存在"));
  // The book closed when idle and opened again knows it as well: the bill standing there is
  // of another identity, which the book keeps.
  server.books->jxc_pool().CloseAll();
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t6\t8\t48"}, "1", "libio", "Mod", sixes),
            G("R=单据不存在"));
  EXPECT_EQ(Table("lib")[0]["i_num"], "9");
  // The new bill changed meanwhile is a changed bill: a change keeps a bill's identity, which
  // no client sets.
  const std::string nines = read();
  ASSERT_EQ(Identity(nines, "i_auto").size(), 10u) << nines;
  EXPECT_NE(Identity(nines, "i_auto"), Identity(sixes, "i_auto"));
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t8\t8\t64"}, "1", "libio", "Mod", nines), "R=OK");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t1\t8\t8"}, "1", "libio", "Mod", nines),
            G("R=单据已在别处修改"));
  EXPECT_EQ(Table("lib")[0]["i_num"], "8");
  EXPECT_EQ(Identity(read(), "i_auto"), Identity(nines, "i_auto"));
}

// Every kind of bill keeps an identity (a receipt in i_id, its head table having no i_auto), and
// a bill made before bills kept one is another bill than any that has one.
TEST_F(JxcRoad, EveryKindOfBillKeepsAnIdentityOfItsOwn) {
  MasterData();
  auto receipt = [&](const std::string& action, const std::string& no, const std::string& amount,
                     const std::optional<std::string>& as_read = std::nullopt) {
    Form f;
    for (const std::string l :
         {"bill_action=" + action, std::string("bill_main_table=wsio"),
          std::string("bill_detail_table=ws"), std::string("bill_name_field=i_btype"),
          std::string("bill_no_field=i_bno"), std::string("bill_name=收款单"), "bill_no=" + no,
          std::string("main=i_date=2024-1-6"), std::string("F=i_no\ti_g"), "V=C01\t" + amount})
      f.push_back({"txt", G(l)});
    if (as_read) f.push_back({"bill_as_read", *as_read});
    return Jxc("save_bill", f);
  };
  auto read = [&](const std::string& type) {
    return Jxc("read_bill", {{"mode", "0"}, {"billname", G(type)}, {"billno", "1"}});
  };
  ASSERT_EQ(receipt("Add", "", "80"), "BNo=1");
  const std::string first = read("收款单");
  ASSERT_EQ(Identity(first, "i_id").size(), 10u) << first;
  ASSERT_EQ(Jxc("Delete_bill", {{"billname", G("收款单")}, {"billno", "1"}}), "R=OK");
  ASSERT_EQ(receipt("Add", "", "70"), "BNo=1");
  EXPECT_EQ(receipt("Mod", "1", "90", first), G("R=单据不存在"));
  EXPECT_EQ(receipt("Mod", "1", "90", read("收款单")), "R=OK");
  EXPECT_EQ(Table("ws")[0]["i_g"], "90");

  // A bill of before (an earlier build wrote it without an identity; a head the table
  // commands make now gets one): changed meanwhile it is a changed bill; deleted and its number
  // given to a new bill, it is gone.
  const std::string sale = "销售出库单";
  server.Settle();
  server.books->jxc_pool().CloseAll();
  {
    TJxcData earlier;
    ASSERT_EQ(earlier.OpenBook(server.File("p1.jdb")), "1");
    TBaseTable t(earlier.BookDb.get());
    ASSERT_TRUE(t.Open("libio"));
    ASSERT_TRUE(t.AppendRow({"i_btype", "i_bno", "i_date"}, {G(sale), "1", "2024-1-6"}));
    ASSERT_TRUE(t.Open("lib"));
    ASSERT_TRUE(t.AppendRow({"i_btype", "i_bno", "i_no", "i_num", "i_price", "i_total"},
                            {G(sale), "1", "A001", "2", "8", "16"}));
  }
  const std::string before = read(sale);
  ASSERT_EQ(Identity(before, "i_auto"), "") << before;
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t3\t8\t24"}, "1", "libio", "Mod"), "R=OK");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t4\t8\t32"}, "1", "libio", "Mod", before),
            G("R=单据已在别处修改"));
  const std::string threes = read(sale);
  ASSERT_EQ(Jxc("Delete_bill", {{"billname", G(sale)}, {"billno", "1"}}), "R=OK");
  ASSERT_EQ(SaveBill(sale, "2024-1-6", {"A001\t5\t8\t40"}), "BNo=1");
  EXPECT_EQ(SaveBill(sale, "2024-1-6", {"A001\t4\t8\t32"}, "1", "libio", "Mod", threes),
            G("R=单据不存在"));
  EXPECT_EQ(Table("lib")[0]["i_num"], "5");
}

TEST_F(JxcRoad, MalformedBillsAreRefusedWhole) {
  MasterData();
  const struct {
    std::vector<std::string> lines;
    const char* date;  // none when null
    bool phone;        // saved by the phone pages' route (8009)
    const char* reply;
  } cases[] = {
      {{"A001\t10\t5\t50"}, nullptr, false, "R=没有日期字段"},
      {{"A001\t10\t5\t50", "A001\tabc\t5\t50"}, "2024-1-5", false, "R=i_num[abc]不是数字"},
      {{"A001\t10\t5\t50", "ZZZ\t1\t5\t5"}, "2024-1-5", false, "R=商品编号[ZZZ]不存在"},
      {{"A001\t10\t5\t50"}, "2026-2-30", false, "R=日期[2026-2-30]不对"},
      {{"A001\t10\t5\t50"}, "2026-2-30", true, "R=日期[2026-2-30]不对"},
      {{"A001\t10\t5\t50"}, "2025-4-31", true, "R=日期[2025-4-31]不对"},
  };
  for (const auto& c : cases) {
    Form f;
    for (const char* l : {"bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib",
                          "bill_name_field=i_btype", "bill_no_field=i_bno", "bill_name=进货入库单",
                          "bill_no=", "main=i_inlib=总仓", "F=i_no\ti_num\ti_price\ti_total"}) {
      f.push_back({"txt", G(l)});
    }
    if (c.date) f.push_back({"txt", std::string("main=i_date=") + c.date});
    for (const std::string& l : c.lines) f.push_back({"txt", "V=" + G(l)});
    SCOPED_TRACE(c.reply);
    if (c.phone) {
      f.insert(f.begin(), {{"DBName", "p1"}, {"Proc", "save_bill"}});
      EXPECT_EQ(server.Web("/wxjxc_proc", f), G(c.reply));
    } else {
      EXPECT_EQ(Jxc("save_bill", f), G(c.reply));
    }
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
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "myUser"}}), "1");
  EXPECT_EQ(Jxc("table_add", {{"tablename", "libinfo"}, {"txt", "i_no=A001"}}), "R=NO");
  // Operators' passwords do not leave through the generic reads.
  EXPECT_EQ(Jxc("get_table_Text", {{"tablename", "myUser"}}).find("abc"), std::string::npos);
  EXPECT_EQ(Jxc("Op_Super", {{"op_name", G("张三")}, {"op_pass", "ABC"}}), "R=1");
  // Unsafe template and book names.
  EXPECT_EQ(Jxc("get_bill_src", {{"name", "..\\..\\x"}, {"def", "1"}}), "");
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "..\\p1"}, {"Proc", "read_config"}}), "");
  EXPECT_EQ(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "..\\x"}}), "");
}

TEST_F(JxcRoad, DesktopLoginAndOperatorsKeptThroughTheTableCommands) {
  server.window->SetDebugMode(true);
  EXPECT_EQ(Add("myUser", "i_name", {"i_name=李四", "i_pass=Secret9", "i_power=0100000000", "i_lib=总仓"}),
            "R=OK");
  EXPECT_EQ(Add("myuser", "i_name", {"i_name=李四"}), G("R=李四 已存在"));
  EXPECT_EQ(Jxc("table_mod", {{"tablename", "myuser"}, {"keyfield", "i_name"}, {"oldkeyvalue", G("李四")},
                              {"txt", G("i_name=李四")}, {"txt", "i_pass=New7"}}),
            "R=OK");
  const TextList login = SplitLines(server.Desktop("/JXC_OPENDATA", {{"DBName", "p1"}}));
  ASSERT_EQ(login.size(), 5u);
  EXPECT_EQ(login[0], "R=OK");
  EXPECT_EQ(login[1].rfind("Ver=", 0), 0u);
  EXPECT_EQ(login[2], "Size=" + std::to_string(FileSizeOf(server.File("p1.jdb"))));
  EXPECT_EQ(login[3], G("OP=张三\tabc\t1111111111\t\t"));
  EXPECT_EQ(login[4], G("OP=李四\tNew7\t0100000000\t总仓\t"));
  EXPECT_NE(server.Log().find(G("]打开()p1")), std::string::npos);
  const std::string log = server.Log();
  const size_t idx = log.find("    jxc opendata  idx===");
  ASSERT_NE(idx, std::string::npos);
  EXPECT_EQ(log.substr(idx + 24, log.find('\n', idx) - idx - 24), "1,,p1");  // the book is open
  EXPECT_EQ(Jxc("Op_Super", {{"op_name", G("李四")}, {"op_pass", "new7"}}), "R=3");
  EXPECT_EQ(Jxc("table_del", {{"tablename", "myUser"}, {"keyfield", "i_name"}, {"keyvalue", G("李四")}}),
            "R=OK");
  EXPECT_EQ(Jxc("ReadOperators"), G("张三\tabc\t1111111111\t\t\r\n"));
  // Passwords never reach the status log, also in debug mode.
  EXPECT_EQ(server.Log().find("Secret9"), std::string::npos);
  EXPECT_EQ(server.Log().find("New7"), std::string::npos);
  // A missing book, or an unsafe name, opens nothing.
  EXPECT_EQ(server.Desktop("/JXC_OPENDATA", {{"DBName", "nope"}}), "");
  EXPECT_EQ(server.Desktop("/JXC_OPENDATA", {{"DBName", "..\\p1"}}), "");
}

TEST_F(JxcRoad, MembersThroughTheDispatcher) {
  ASSERT_EQ(Add("client", "i_no", {"i_no=C01", "i_name=王五", "i_grade=1"}), "R=OK");
  EXPECT_EQ(Jxc("set_JF", {{"no", "C01"}, {"txt", "i_j=480"}}), "R=OK");
  Form change = {{"no", "C01"}};
  for (const char* l : {"vv=50", "grade=1", "jf_num1=100", "jf_num2=500", "op=张三"}) change.push_back({"txt", G(l)});
  EXPECT_EQ(Jxc("client_JF", change), "R=OK");
  EXPECT_NE(Jxc("get_JF", {{"no", "C01"}, {"bg", "0"}, {"count", "10"}}).find(G("加积分,升级\t50\t\t530\t张三\r\n")),
            std::string::npos);
  EXPECT_EQ(Jxc("get_field_value", {{"tablename", "client"}, {"keyfield", "i_no"}, {"keyvalue", "C01"},
                                    {"field", "i_grade"}}),
            "2");
  EXPECT_EQ(Jxc("client_Val", {{"no", "C01"}, {"val", "100"}, {"btype", ""}, {"bno", ""}, {"op", G("张三")}}),
            "R=OK");
  // Stored value may go below zero; a free movement answers empty.
  EXPECT_EQ(Jxc("set_Val", {{"no", "C01"}, {"txt", "i_d=140"}}), "");
  EXPECT_EQ(Jxc("get_Val_Left", {{"no", "C01"}}), "-40");
  EXPECT_EQ(Jxc("set_Val", {{"no", "C01"}, {"txt", "i_j=100"}}), "");
  EXPECT_EQ(Jxc("get_JF_and_Val", {{"no", "C01"}}), "530=60");
  EXPECT_EQ(Jxc("get_Val_Left", {{"no", "C01"}}), "60");
  EXPECT_NE(Jxc("get_Val", {{"times", "1"}, {"no", "C01"}, {"bg", "0"}, {"count", "1"}}).find(G("余次数")),
            std::string::npos);
  EXPECT_EQ(Jxc("set_Juan", {{"no", "C01"}, {"txt", G("i_mem=十元券")}, {"txt", "i_todate=" + DateToText(Now())}}),
            "R=OK");
  EXPECT_NE(Jxc("get_Juan", {{"no", "C01"}, {"bg", "0"}, {"count", "5"}}).find(G("\t十元券\t")), std::string::npos);
  EXPECT_EQ(Jxc("Get_Val_Sum", {{"all", "1"}}), "main=i_date=" + G("全部") +
                                                    "\r\nF=i_no\ti_name\ti_total\r\nV=C01\t" +
                                                    G("王五") + "\t200\r\n");
  EXPECT_EQ(Jxc("Rep_JF_Val", {{"JF_Val", "1"}, {"Val_Times", ""}, {"all", "1"}}), G("加积分:530，减积分:0"));
  // The WeChat binding runs on the group's fixed book, with a code of the last days.
  WriteWholeFile(server.File("_fixed_db_.ini"), "p1\r\n");
  const std::string code = Jxc("member_code2_tmp");
  ASSERT_FALSE(code.empty());
  Form bind = {{"pass", "15960482207"}, {"tmp", code}, {"no", "C01"}, {"openid", "oX1"}};
  EXPECT_EQ(server.Desktop("/jxc_Proc", [&] { Form f = bind; f.insert(f.begin(), {"Proc", "member_code2"}); return f; }()),
            G("已替换原编号"));
  EXPECT_EQ(Jxc("get_openid", {{"no", "C01"}}), "oX1");
  bind[0].second = "wrong";
  bind.insert(bind.begin(), {"Proc", "member_code2"});
  EXPECT_EQ(server.Desktop("/jxc_Proc", bind), G("错误"));
}

TEST_F(JxcRoad, MoneyAccountsAndLookUpsThroughTheDispatcher) {
  MasterData();
  EXPECT_EQ(Jxc("set_acc", {{"no", G("现金")}, {"txt", "i_j=100"}}), "");
  EXPECT_EQ(Jxc("set_acc", {{"no", G("现金")}, {"txt", "i_d=30"}}), "");
  EXPECT_EQ(Jxc("del_acc", {{"no", G("现金")}}), "");
  EXPECT_NE(Jxc("get_acc", {{"no", G("现金")}, {"bg", "0"}, {"count", "10"}}).find("__$begin_data$__\r\n\t\t100\t\t100\r\n"),
            std::string::npos);
  EXPECT_EQ(
      Jxc("save_Bom",
          {{"proj", "P1"}, {"txt", "F=i_no\ti_num"}, {"txt", "V=A001\t2"}, {"txt", "V=A001\t2"}}),
      "R=OK");
  EXPECT_EQ(Jxc("get_Bom", {{"proj", "P1"}}), "Field=i_no\ti_num\r\n__$begin_data$__\r\nA001\t2\r\n");
  Form purchase;
  for (std::string l : {"bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib", "bill_name_field=i_btype",
                        "bill_no_field=i_bno", "bill_name=进货入库单", "main=i_date=2024-1-5", "main=i_inlib=总仓",
                        "main=i_pro=P01", "F=i_no\ti_num\ti_price\ti_total", "V=A001\t10\t4.5\t45"}) {
    purchase.push_back({"txt", G(l)});
  }
  // The earlier book "2023", open in the pool while this book reads it.
  ASSERT_EQ(server.Desktop("/Jxc_NewDATA", {{"DBName", "2023"}, {"txt", "op_name=a"}}), "R=OK");
  auto in_2023 = [&](const std::string& proc, Form f) {
    f.insert(f.begin(), {"Proc", proc});
    f.insert(f.begin(), {"DBName", "2023"});
    return server.Desktop("/jxc_Proc", f);
  };
  ASSERT_EQ(in_2023("table_add", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=A001"}}), "R=OK");
  ASSERT_EQ(in_2023("save_bill", purchase), "BNo=1");
  ASSERT_EQ(in_2023("rec_bill", {}), "R=OK");
  const Form trace = {{"cli_no", "P01"}, {"no", "A001"}, {"mode", "in"}, {"txt", "2023"}, {"txt", "..\\2023"}};
  EXPECT_EQ(Jxc("trace_price", trace), "4.5");
  EXPECT_EQ(in_2023("get_table_count", {{"tablename", "libinfo"}}), "1");  // opened again at need
  EXPECT_EQ(Jxc("trace_price", {{"cli_no", "P01"}, {"no", "A001"}, {"mode", "in"}}), "0");
  EXPECT_EQ(SaveBill("销售出库单", "2024-1-6", {"A001\t1\t8\t8", "A001\t2\t8\t16"}), "BNo=1");
  EXPECT_EQ(Jxc("get_Bill_S_G", {{"BillName", G("销售出库单")}, {"BillNo", "1"}}), "24=0");
  EXPECT_EQ(Jxc("get_Bill_cli_pro", {{"cli_pro_field", "i_inlib"}, {"BillName", G("销售出库单")}, {"BillNo", "1"}}),
            G("总仓"));
  EXPECT_EQ(Jxc("get_Pos_bill", {{"btype", G("销售出库单")}, {"bno", "9"}}), "");
  EXPECT_NE(Jxc("get_Pos_bill", {{"btype", G("销售出库单")}, {"bno", "1"}}).find("V=A001\t\t2\t8\t16\t\t\r\n"),
            std::string::npos);
  EXPECT_EQ(Jxc("client_no_exists", {{"no", "NOPE"}}), "R=NO");
  EXPECT_EQ(Jxc("set_config_table", {{"txt", "Allow_Lib_num_neg=1"}}), "R=OK");
  EXPECT_EQ(Jxc("rec_bill"), "R=OK");
  EXPECT_EQ(Jxc("get_lib_hl_one", {{"mode", ""}, {"no", "A001"}, {"lib", G("总仓")}}), "A001," + G("总仓") + ",1");
}

TEST_F(JxcRoad, VouchersBillExchangeAndCarryForwardThroughTheDispatcher) {
  MasterData();
  ASSERT_EQ(SaveBill("进货入库单", "2024-1-5", {"A001\t10\t5\t50"}), "BNo=1");
  ASSERT_EQ(SaveBill("销售出库单", "2024-1-6", {"A001\t4\t8\t32"}), "BNo=1");
  ASSERT_EQ(Jxc("rec_bill"), "R=OK");
  const TextList vouchers = SplitLines(Jxc("fin_All", {{"all", "1"}}));
  ASSERT_EQ(vouchers.size(), 8u);
  EXPECT_EQ(vouchers[0], G("<凭证:转帐-进货入库>"));
  EXPECT_EQ(vouchers[7], G("<摘要:应收帐款><科目代码:1122> <输入借方:32>"));
  // One bill out, into another book.
  const std::string text = Jxc("Out_Bill", {{"all", "0"}, {"bgdate", "2024-1-5"}, {"eddate", "2024-1-5"}});
  Form into = {{"DBName", "p2"}, {"Proc", "In_Bill"}, {"mode", "0"}, {"maintable", "libio"}, {"detailtable", "lib"}};
  for (const std::string& l : SplitLines(text)) into.push_back({"txt", l});
  ASSERT_EQ(server.Desktop("/Jxc_NewDATA", {{"DBName", "p2"}}), "R=OK");
  EXPECT_EQ(server.Desktop("/jxc_Proc", into), "R=OK");
  EXPECT_EQ(server.Desktop("/jxc_Proc", into), "R=NO");
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "p2"}, {"Proc", "get_bill_num"}, {"btype", G("进货入库单")}}),
            "1/1");
  // The new book of the next year.
  EXPECT_EQ(Jxc("get_out_book"), "p1_1");
  const Form carry = {{"newBook", "p1_1"}, {"mode", "0"}, {"autoYSYF", "1"}};
  EXPECT_EQ(Jxc("Out_book", carry), "R=OK");
  EXPECT_EQ(Jxc("Out_book", carry), G("R=帐套文件已存在"));
  EXPECT_EQ(Jxc("Out_book", {{"newBook", "..\\x"}, {"mode", "0"}}), "");
  httplib::Client c("127.0.0.1", server.DesktopPort());
  auto r = c.Post("/jxc_info", FormBody({{"DB", "p1_1"}, {"fun", "table_value"}, {"table", "bg"}}, true),
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  const TextList bg = SplitLines(r->body);
  ASSERT_EQ(bg.size(), 2u);
  EXPECT_EQ(TabField(bg[1], 0), "A001");
  EXPECT_EQ(TabField(bg[1], 2), "6");
  EXPECT_EQ(Jxc("get_out_book"), "p1_2");
}

TEST_F(JxcRoad, StandardTemplatesComeFromTheProgramAndAMissingSetIsLogged) {
  const std::string standard = Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}});
  EXPECT_NE(standard.find(G("Design=Class=Title\tText=销售出库单")), std::string::npos);
  EXPECT_NE(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "1"}}),
            "");
  // A template the mode's set lacks: only the standard one asked for as such (def 1) comes
  // from the default folder.
  EXPECT_NE(Jxc("get_bill_src", {{"name", G("付款单")}, {"def", "1"}, {"Bill_Mode", "1"}}), "");
  EXPECT_EQ(Jxc("get_bill_src", {{"name", G("付款单")}, {"def", "0"}, {"Bill_Mode", "1"}}), "");
  // A mode the program has no set for falls back on the standard set, and says so in the log.
  EXPECT_EQ(Jxc("get_bill_src", {{"name", G("销售出库单")}, {"def", "1"}, {"Bill_Mode", "9"}}),
            standard);
  EXPECT_NE(server.Log().find(G("[缺少资源]bill_src_9")), std::string::npos);
}

// The vouchers an inventory book makes of its bills are read by an account book's voucher
// import, and each arrives balanced.
TEST_F(JxcRoad, VouchersMadeFromBillsImportIntoAnAccountBook) {
  MasterData();
  ASSERT_EQ(SaveBill("进货入库单", "2024-1-5", {"A001\t10\t5\t50"}), "BNo=1");
  ASSERT_EQ(SaveBill("销售出库单", "2024-1-6", {"A001\t4\t8\t32"}), "BNo=1");
  ASSERT_EQ(Jxc("rec_bill"), "R=OK");
  const std::string text = Jxc("fin_All", {{"all", "1"}});
  ASSERT_NE(text, "");
  ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("acc")), "R=OK");
  ASSERT_TRUE(WriteWholeFile(server.File("bills.apz"), text));
  EXPECT_EQ(server.Proc({{"DBName", "acc"}, {"proc", "InPz"}, {"period", "1"},
                         {"operator", "admin"}, {"apzfile", "bills"}}),
            G("期间1[admin]导入2张凭证:1-2"));
  for (const char* no : {"1", "2"}) {
    const TextList lines = SplitLines(
        server.Proc({{"DBName", "acc"}, {"proc", "GetPZ"}, {"pzh", no}, {"pztype", "0"}, {"period", "1"}}));
    TextList names;
    double debit = 0, credit = 0;
    int entries = 0;
    for (const std::string& l : lines) {
      if (l.rfind("DF=", 0) == 0) names = SplitStr("\t", l.substr(3));
      if (l.rfind("DV=", 0) != 0) continue;
      const TextList values = SplitStr("\t", l.substr(3));
      for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
        if (Lower(names[k]) == "i_j") debit += ToFloat(values[k]);
        if (Lower(names[k]) == "i_d") credit += ToFloat(values[k]);
      }
      ++entries;
    }
    EXPECT_GE(entries, 2) << no;
    EXPECT_GT(debit, 0) << no;
    EXPECT_DOUBLE_EQ(debit, credit) << no;
  }
}

TEST_F(JxcRoad, BookSettingsJournalAndKeywords) {
  EXPECT_EQ(server.Desktop("/Jxc_NewDATA", {{"DBName", "p1"}}), G("R=文件已存在"));
  EXPECT_EQ(Jxc("read_config"), G("valmsg=1\r\norg_name=测试公司\r\n"));
  const std::string km = Jxc("get_km_config");
  EXPECT_EQ(SplitLines(km).size(), 14u);
  EXPECT_EQ(SplitLines(km).front(), "KM_Recv=1122");
  EXPECT_EQ(SplitLines(km).back(), "KM_Fee=5602");
  // The journal starts with the snapshot, without the ledger.
  server.Settle();  // the journal as it stands: what the book holds written in first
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
  // A book under the new name is never replaced; a journal of no book there is.
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "p1"}, {"Proc", "rename_book"}, {"newname", "t"}}),
            G("新名已存在"));
  EXPECT_EQ(ReadWholeFile(server.File("t.jdb")), "x");
  // ... and writes no log line.
  server.window->log().Flush();
  EXPECT_EQ((server.Log() + ReadWholeFile(StatusLog(server.root).CurrentFileName())).find(G("新名已存在")),
            std::string::npos);
  const std::string journal = ReadWholeFile(server.File("p1.jdd"));
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "p1"}, {"Proc", "rename_book"}, {"newname", "v"}}), "OK");
  EXPECT_EQ(ReadWholeFile(server.File("v.jdd")), journal);
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "v"}, {"Proc", "rename_book"}, {"newname", "u"}}), "OK");
  EXPECT_TRUE(FileExists(server.File("u.jdb")));
  EXPECT_TRUE(FileExists(server.File("u.jdd")));
  EXPECT_FALSE(FileExists(server.File("p1.jdb")));
  EXPECT_FALSE(FileExists(server.File("v.jdb")));
  EXPECT_EQ(server.Desktop("/jxc_Proc", {{"DBName", "u"}, {"Proc", "Op_Super"}, {"op_name", G("张三")},
                                         {"op_pass", "abc"}}),
            "R=1");
}

}  // namespace
}  // namespace qirn
