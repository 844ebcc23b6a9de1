// Voucher and book templates over loopback HTTP: saving and opening a voucher template,
// writing a book template and creating a new book from it, and names from requests that
// would leave the group folder.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

TEST(BookTemplates, VoucherTemplatesSaveOnceAndOpen) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b1")), "R=OK");
  const Form save = {{"DBName", "b1"}, {"proc", "SavePZModal"}, {"name", G("房租")},
                     {"TXT", "a"},     {"TXT", "b"}};
  EXPECT_EQ(s.Proc(save), G("模板[房租]已经保存"));
  EXPECT_EQ(s.Proc(save), G("模板[房租]已经存在"));
  EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", G("房租")}}), "a\r\nb\r\n");
  EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", G("无")}}), "");

  const auto before = ListDir(s.dir.path());
  for (const char* bad : {"../x", "a/b", "..", "/tmp/x", "..\\x"}) {
    EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "SavePZModal"}, {"name", bad}, {"TXT", "a"}}), "")
        << bad;
    EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", bad}}), "") << bad;
    EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "SaveBookModal"}, {"filename", bad},
                      {"TXT", "KM"}}),
              "")
        << bad;
  }
  EXPECT_EQ(ListDir(s.dir.path()).size(), before.size());
}

TEST(BookTemplates, ABookTemplateMakesANewBookWithTheSameChart) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b1")), "R=OK");
  ASSERT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "Table_Refresh"}, {"tabname", "Memo"},
                    {"TXT", "I_MEM"}}),
            "OK");
  const Form write = {{"DBName", "b1"}, {"proc", "SaveBookModal"}, {"filename", "t1"},
                      {"TXT", "KM"},    {"TXT", "zy"},             {"TXT", "zcb"}};
  EXPECT_EQ(s.Proc(write), "ok=t1.wmd");
  const std::string text = ReadWholeFile(s.File("t1.wmd"));
  EXPECT_EQ(text.rfind("Table=subject\r\nF=I_KMNO\t", 0), 0u);
  EXPECT_NE(text.find(G("Report=建帐信息\r\n")), std::string::npos);
  EXPECT_NE(text.find(G("Report=科目及基本信息\r\n")), std::string::npos);
  EXPECT_NE(text.find(G("Report=资产负债表\r\nWidth=2100\r\n")), std::string::npos);
  EXPECT_EQ(text.find("Table=memo"), std::string::npos);  // an empty table writes nothing
  // Every report ends on a line of its own.
  EXPECT_EQ(text.find("\r\nEndReport=1"), text.find("EndReport=1") - 2);
  EXPECT_EQ(s.Proc(write), G("err=模板已经存在！"));
  ForceDirectories(s.File("modal"));
  WriteWholeFile(JoinPath(s.File("modal"), "t2.wmd"), "");
  EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "SaveBookModal"}, {"filename", "t2"},
                    {"TXT", "KM"}}),
            G("err=模板已经存在！"));

  // A book created from the template has the first book's chart and balance sheet.
  Form create = CreateForm("c1");
  create.push_back({"txt", "modfile=t1"});
  ASSERT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  for (const char* table : {"Subject"}) {
    const std::string b1 = s.Proc({{"DBName", "b1"}, {"proc", "Get_Table_List"}, {"name", table}});
    EXPECT_GT(b1.size(), 1000u);
    EXPECT_EQ(s.Proc({{"DBName", "c1"}, {"proc", "Get_Table_List"}, {"name", table}}), b1);
  }
  EXPECT_EQ(s.Proc({{"DBName", "c1"}, {"proc", "ReportFormat"}, {"repname", G("资产负债表")}}),
            s.Proc({{"DBName", "b1"}, {"proc", "ReportFormat"}, {"repname", G("资产负债表")}}));
}

}  // namespace
}  // namespace qirn
