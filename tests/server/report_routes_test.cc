// The statement routes over loopback HTTP: "/ReportData" on port 8008, and the web
// statements, layout views and book list on port 8009. A book that does not exist is
// answered without being created.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// A profit statement of one grid whose title row lies above the table.
Form SaveFormat(const std::string& name) {
  // A saved format's name goes through G like every other text, and each layout line is sent as
  // its own txt field in order.
  Form form = {{"DBName", "demo"}, {"proc", "ReportFormat_Save"}, {"repname", G(name)}};
  // A page size, then one grid with column widths 300 and 600. A1 is the title cell marked Head=1,
  // A2 and B2 are headers with alignments, A3 is a label, and B3 is the formula 2*(5-2) shown with
  // two decimals.
  for (const char* line :
       {"Width=2100", "Height=2970", "NewPage",
        "Grid=L=100\tT=300\tW=300,600,\tNoop=1\tI_C=2\tI_R=3\t", "A1=txt=利润表\tHead=1",
        "A2=txt=项目\tAl=1", "B2=txt=金额\tAl=2", "A3=txt=营业收入", "B3=calc=2*(5-2)\tDot=2"}) {
    form.push_back({"txt", G(line)});
  }
  return form;
}

TEST(ReportRoutes, WebStatementsAndLayouts) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  // Two books, so that the book list further down has two names to give.
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("second")), "R=OK");
  // Two formats are saved, and only the first is asked for by name.
  ASSERT_EQ(s.Proc(SaveFormat("测试")), "OK");
  ASSERT_EQ(s.Proc(SaveFormat("损益表")), "OK");

  // The layout view sends F= column names, W= widths, and one V= line per table row. Cells are
  // split by tabs and a cell's properties by \b. The title row A1 lies above the table and is not
  // among the rows. B3 keeps its formula.
  const std::string design = "F=A\tB\r\nW=100\t200\r\nV=" + G("txt=项目\bAl=1\ttxt=金额\bAl=2") +
                             "\r\nV=" + G("txt=营业收入") + "\tcalc=2*(5-2)\bDot=2";
  // The computed statement keeps the grid but writes each cell as its properties, ==, then its
  // value. B3's 2*(5-2) becomes dot=2==6.
  const std::string figures = "F=A\tB\r\nW=100\t200\r\nV=" + G("al=1==项目\tal=2==金额") +
                              "\r\nV=" + G("营业收入") + "\tdot=2==6";
  // Every case starts from the root group and the demo book; with appends the case's own fields
  // after them.
  const Form book = {{"GPName", ""}, {"DbName", "demo"}};
  auto with = [&](Form extra) {
    Form f = book;
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  };
  // In these cases, repnameb is used when repname names no format, and the restore route answers
  // the same design. An empty book name gets a message. An unknown book, a book name with .., or a
  // group with .. gets an empty reply. The book list gives one v= line per book.
  const struct {
    const char* path;
    Form form;
    std::string reply;
  } cases[] = {
      {"/Web_report_design", with({{"repname", G("测试")}}), design},
      {"/Web_report_design", with({{"repname", "x"}, {"repnameb", G("测试")}}), design},
      {"/Web_report_design_restore", with({{"repname", G("测试")}}), design},
      {"/Web_report_lr", with({{"period", "1"}, {"months", "1"}, {"NewRuler", ""}}), figures},
      {"/Web_report_lr_nianbao", with({{"period", "1"}, {"months", "1"}}), figures},
      {"/web_report_LR", with({{"period", "1"}}), figures},
      {"/Web_report_zcfz", {{"GPName", ""}, {"DbName", ""}}, G("找不到数据库")},
      {"/Web_report_zcfz", {{"DbName", "ghost"}}, ""},
      {"/Web_report_zcfz", {{"DbName", "../demo"}}, ""},
      {"/Web_report_design", {{"DbName", "ghost"}, {"repname", G("测试")}}, ""},
      {"/Web_Ledger", {{"GPName", ""}}, "v=demo\r\nv=second\r\n"},
      {"/Web_Ledger", {{"GPName", "../x"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Web(c.path, c.form), c.reply) << c.path;
  // Asking about the book ghost must not create it; neither its .wdb nor its .wdd appears.
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));
  EXPECT_FALSE(FileExists(s.File("ghost.wdd")));

  // The book's own balance sheet: the template's format computed on its figures.
  ASSERT_EQ(s.Proc({{"DBName", "demo"}, {"proc", "Rep_Bg_Save"}, {"period", "1"},
                    {"txt", "1001\t0\t0\t" + G("借") + "\t700\t0\t0"},
                    {"txt", "4001\t0\t0\t" + G("贷") + "\t700\t0\t0"}}),
            "1");
  // The opening balances stored above are 700 debit on 1001 and 700 credit on 4001. The balance
  // sheet is computed from them with the template's format.
  const TextList sheet = SplitLines(s.Web("/Web_report_zcfz", with({{"period", "1"}})));
  ASSERT_GT(sheet.size(), 10u);
  // rfind at position 0 is a prefix test: the first line must begin with at least columns A, B and
  // C.
  EXPECT_EQ(sheet[0].rfind("F=A\tB\tC", 0), 0u);
  bool assets = false;
  // Whichever row carries the total-assets label must show ==700, the 1001 opening balance. The
  // row must also exist, as assets checks.
  for (const std::string& row : sheet) {
    if (row.find(G("资产总计")) != std::string::npos) {
      assets = true;
      EXPECT_NE(row.find("==700"), std::string::npos) << GbkToUtf8(row);
    }
  }
  EXPECT_TRUE(assets);
}

TEST(ReportRoutes, ReportDataAnswersTheCalculatorsCommands) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  // Account 1001 gets an opening debit balance of 1200 in period 1, which GetKmJD and
  // GetReport_Data then read.
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("a")), "R=OK");
  ASSERT_EQ(s.Proc({{"DBName", "a"}, {"proc", "Rep_Bg_Save"}, {"period", "1"},
                    {"txt", "1001\t0\t0\t" + G("借") + "\t1200\t0\t0"}}),
            "1");
  // The log is taken before the calls, so the comparison after them shows that the calculator's
  // commands write nothing to it.
  const std::string log_before = s.Log();
  // The command name matches whatever its letter case. An unknown account gives nil. An unknown
  // command, an unknown book and an empty book name give an empty reply. GetReport_Data answers
  // each txt item as item=value, and an item it cannot read gets a marker in place of a number.
  const struct {
    Form form;
    std::string reply;
  } cases[] = {
      {{{"DBName", "a"}, {"Proc", "GetKmJD"}, {"kmno", "1001"}}, G("借")},
      {{{"DBName", "a"}, {"Proc", "getkmjd"}, {"kmno", "9999"}}, "nil"},
      {{{"DBName", "a"}, {"Proc", "Nope"}}, ""},
      {{{"DBName", "a"}, {"Proc", "GetReportData_XJ"}, {"period", "1"}, {"xjno", "1"}}, ""},
      {{{"DBName", "a"},
        {"Proc", "GetReport_Data"},
        {"txt", G("1001.期末余额")},
        {"txt", G("1001.余额")},
        {"txt", "1001"},
        {"period", "1"},
        {"cut_pztype", "-1"},
        {"FlowOnlyOne", "1"}},
       G("1001.期末余额=1200\r\n1001.余额=不认识\r\n\r\n")},
      {{{"DBName", "a"}, {"Proc", "GetReport_Data"}, {"txt", G("1001.期末余额")}, {"period", "1"}},
       G("1001.期末余额=1200\r\n--损益--=0\r\n")},
      {{{"DBName", "ghost"}, {"Proc", "GetKmJD"}, {"kmno", "1001"}}, ""},
      {{{"DBName", ""}, {"Proc", "GetKmJD"}, {"kmno", "1001"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Desktop("/ReportData", c.form), c.reply);
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));
  EXPECT_EQ(s.Log(), log_before);  // nothing logged
  // Each direct request sums the vouchers as they are now, not as an earlier request saw them.
  const Form item = {{"DBName", "a"}, {"Proc", "GetReportData_XJ"}, {"period", "1"}, {"xjno", "01"}};
  const Form year = {{"DBName", "a"}, {"Proc", "GetReportData_XJ_Year"}, {"year", "0"},
                     {"xjno", "01"}, {"txt", "i_period=1"}};
  for (const char* amount : {"30", "50"}) {
    ASSERT_EQ(s.Proc({{"DBName", "a"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"},
                      {"txt", std::string("Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\n"
                                          "MV=i_make=admin\r\nDF=i_kmno\ti_j\ti_d\ti_assetno\r\n"
                                          "DV=1001\t") + amount + "\t\t01\r\n"}})
                  .rfind("OK=", 0),
              0u);
    // A running sum: 30 after the first voucher, then 30 + 50 = 80 after the second, on both the
    // period and the year query.
    const std::string expected = std::string(amount) == "30" ? "30" : "80";
    EXPECT_EQ(s.Desktop("/ReportData", item), expected);
    EXPECT_EQ(s.Desktop("/ReportData", year), expected);
  }
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

TEST(ReportRoutes, APublicServerServesOnlyTheBooksOfAGroup) {
  // The server's tests get the first argument true here, and the next line checks that this makes
  // the window a public server.
  LoopbackServer s(true, 8, "bl_section=1\r\n");
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(s.window->public_server());
  // The book a is created inside group g1's folder.
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("a", "g1")), "R=OK");
  // An empty a.wdb written straight into the data root must not be served under the empty group
  // name.
  WriteWholeFile(s.File("a.wdb"), "");  // a file in the data root is no group's book
  const Form kmjd = {{"Proc", "GetKmJD"}, {"kmno", "1001"}};
  auto form = [&](const char* group) {
    Form f = {{"GPName", group}, {"DBName", "a"}};
    f.insert(f.end(), kmjd.begin(), kmjd.end());
    return f;
  };
  EXPECT_EQ(s.Desktop("/ReportData", form("g1")), G("借"));
  // With no group named, the answer is empty even though a file a.wdb lies in the root.
  EXPECT_EQ(s.Desktop("/ReportData", form("")), "");
  EXPECT_EQ(s.Web("/Web_Ledger", {{"GPName", "g1"}}), "v=a\r\n");
  EXPECT_EQ(s.Web("/Web_Ledger", {{"GPName", ""}}), "");
  EXPECT_EQ(s.Web("/Web_report_zcfz", {{"GPName", ""}, {"DbName", "a"}}), "");
}

}  // namespace
}  // namespace qirn
