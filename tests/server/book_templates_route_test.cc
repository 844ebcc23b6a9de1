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

// A voucher template is stored under its name from the request's TXT values. A second save of the
// same name is answered as existing and does not overwrite it. Opening gives back the TXT values,
// each ended by CRLF, or an empty answer for a name never saved.
TEST(BookTemplates, VoucherTemplatesSaveOnceAndOpen) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b1")), "R=OK");
  const Form save = {
      {"DBName", "b1"}, {"proc", "SavePZModal"}, {"name", G("房租")}, {"TXT", "a"}, {"TXT", "b"}};
  EXPECT_EQ(s.Proc(save), G("模板[房租]已经保存"));
  EXPECT_EQ(s.Proc(save), G("模板[房租]已经存在"));
  EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", G("房租")}}), "a\r\nb\r\n");
  EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", G("无")}}), "");

  // The listing taken before the refused names lets the test show that none of them created a file
  // or folder there.
  const auto before = ListDir(s.dir.path());
  // Each name climbs out with "..", holds a separator of either kind, or is absolute. All three
  // commands answer empty for every one of them.
  for (const char* bad : {"../x", "a/b", "..", "/tmp/x", "..\\x"}) {
    EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "SavePZModal"}, {"name", bad}, {"TXT", "a"}}), "")
        << bad;
    EXPECT_EQ(s.Proc({{"DBName", "b1"}, {"proc", "OpenPZModal"}, {"name", bad}}), "") << bad;
    EXPECT_EQ(
        s.Proc({{"DBName", "b1"}, {"proc", "SaveBookModal"}, {"filename", bad}, {"TXT", "KM"}}), "")
        << bad;
  }
  // An unchanged count means no refused request left anything in the server's folder.
  EXPECT_EQ(ListDir(s.dir.path()).size(), before.size());
}

// The Memo table is refreshed from a text holding only its field line, so the template is later
// expected to carry no Memo section.
TEST(BookTemplates, ABookTemplateMakesANewBookWithTheSameChart) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b1")), "R=OK");
  ASSERT_EQ(
      s.Proc({{"DBName", "b1"}, {"proc", "Table_Refresh"}, {"tabname", "Memo"}, {"TXT", "I_MEM"}}),
      "OK");
  const Form write = {{"DBName", "b1"},   {"proc", "SaveBookModal"},
                      {"filename", "t1"}, {"TXT", "KM"},
                      {"TXT", "zy"},      {"TXT", "zcb"}};
  // The reply names the written file: the requested filename with ".wmd" added.
  EXPECT_EQ(s.Proc(write), "ok=t1.wmd");
  const std::string text = ReadWholeFile(s.File("t1.wmd"));
  // The template opens on the subject table's section, whose field line starts with I_KMNO.
  EXPECT_EQ(text.rfind("Table=subject\r\nF=I_KMNO\t", 0), 0u);
  EXPECT_NE(text.find(G("Report=建帐信息\r\n")), std::string::npos);
  EXPECT_NE(text.find(G("Report=科目及基本信息\r\n")), std::string::npos);
  // The balance sheet's width follows on the line after its report name.
  EXPECT_NE(text.find(G("Report=资产负债表\r\nWidth=2100\r\n")), std::string::npos);
  EXPECT_EQ(text.find("Table=memo"), std::string::npos);  // an empty table writes nothing
  // Every report ends on a line of its own.
  EXPECT_EQ(text.find("\r\nEndReport=1"), text.find("EndReport=1") - 2);
  // A second write under the same name is refused. A hand-made "t2.wmd" inside the "modal"
  // subfolder also counts as existing, even when that file is empty.
  EXPECT_EQ(s.Proc(write), G("err=模板已经存在！"));
  ForceDirectories(s.File("modal"));
  WriteWholeFile(JoinPath(s.File("modal"), "t2.wmd"), "");
  EXPECT_EQ(
      s.Proc({{"DBName", "b1"}, {"proc", "SaveBookModal"}, {"filename", "t2"}, {"TXT", "KM"}}),
      G("err=模板已经存在！"));

  // A book created from the template has the first book's chart and balance sheet.
  Form create = CreateForm("c1");
  // The "modfile=t1" txt value makes creation take its chart and reports from the t1 template.
  create.push_back({"txt", "modfile=t1"});
  ASSERT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  for (const char* table : {"Subject"}) {
    const std::string b1 = s.Proc({{"DBName", "b1"}, {"proc", "Get_Table_List"}, {"name", table}});
    // Over 1000 bytes shows the compared list is a real chart, so two empty answers cannot pass as
    // equal.
    EXPECT_GT(b1.size(), 1000u);
    EXPECT_EQ(s.Proc({{"DBName", "c1"}, {"proc", "Get_Table_List"}, {"name", table}}), b1);
  }
  EXPECT_EQ(s.Proc({{"DBName", "c1"}, {"proc", "ReportFormat"}, {"repname", G("资产负债表")}}),
            s.Proc({{"DBName", "b1"}, {"proc", "ReportFormat"}, {"repname", G("资产负债表")}}));
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// The voucher tools and table commands read their request fields in the right order.
TEST(BookTools, KeywordsReadTheirFields) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b1")), "R=OK");
  // Two vouchers of type 1 and one of type 0 are saved, all with the same memo.
  for (const char* type : {"1", "1", "0"}) {
    Form save = {{"DBName", "b1"}, {"proc", "SavePZ"}, {"pztype", type}, {"period", "1"}};
    AddVoucher(save, G("付房租"));
    ASSERT_NE(s.Proc(save), "NO");
  }
  // Each call below names only its command and fields; DBName b1 is put in front of them.
  auto proc = [&](Form f) {
    f.insert(f.begin(), {"DBName", "b1"});
    return s.Proc(f);
  };
  // 1001 loses its full name: no longer a detail account, each of its lines is reported.
  EXPECT_EQ(proc({{"proc", "CheckPZError"}, {"SYS_OnePz", "0"}, {"period", "1"}}), "");
  ASSERT_EQ(proc({{"proc", "UpdateFieldV"},
                  {"tabname", "Subject"},
                  {"fieldname", "I_KM"},
                  {"oldv", G("库存现金")},
                  {"newv", ""}}),
            "1");
  EXPECT_NE(proc({{"proc", "CheckPZError"}, {"SYS_OnePz", "0"}, {"period", "1"}})
                .find(G("收-1:科目1001 不是明细科目\r\n")),
            std::string::npos);
  // One voucher word: the transfer voucher comes first, under its bare number.
  EXPECT_EQ(proc({{"proc", "CheckPZErrorB"}, {"SYS_OnePz", "1"}, {"period", "1"}})
                .rfind(G("1:科目1001 不是明细科目\r\n"), 0),
            0u);
  // Period 2 holds no vouchers, so the check finds nothing to report.
  EXPECT_EQ(proc({{"proc", "CheckPZError"}, {"SYS_OnePz", "0"}, {"period", "2"}}), "");
  // The org and range fields land in the first and third report heads, with the second head left
  // empty.
  EXPECT_NE(proc({{"proc", "Rep_Pz_List"},
                  {"OnePz", "0"},
                  {"period", "1"},
                  {"org", "ORG"},
                  {"range", "RANGE"}})
                .find("Head1=ORG\r\nHead2=\r\nHead3=RANGE"),
            std::string::npos);
  EXPECT_NE(
      proc({{"proc", "Rep_Pz_Seek"}, {"OnePz", "0"}, {"keyword", "fz"}}).find(G("摘要首字母")),
      std::string::npos);
  EXPECT_EQ(proc({{"proc", "find_Pzh_by_memo"}, {"head", "F"}, {"keyword", "ffz"}}),
            "1-0-1=" + G("付房租"));
  // One of the two type-1 vouchers is deleted, and maxpzh for type 1 then still answers "1".
  EXPECT_EQ(proc({{"proc", "pz_delete"},
                  {"period", "1"},
                  {"pztype", "1"},
                  {"bgpzh", "1"},
                  {"edpzh", "1"}}),
            "1");
  EXPECT_EQ(proc({{"proc", "maxpzh"}, {"pztype", "1"}, {"period", "1"}}), "1");
  EXPECT_EQ(proc({{"proc", "UpdateFieldV"},
                  {"tabname", "Mode"},
                  {"fieldname", "I_NAME"},
                  {"oldv", G("现金")},
                  {"newv", "X"}}),
            "1");
  // After the rename, the listing shows the new value first and the other Mode names after it,
  // each ended by CRLF.
  EXPECT_EQ(proc({{"proc", "Get_Table_List_by_Field"}, {"name", "Mode"}, {"field", "I_NAME"}}),
            "X\r\n" + G("支票\r\n电汇\r\n"));
  EXPECT_EQ(proc({{"proc", "FieldIdx"}, {"tabname", "Pz"}, {"field", "I_PERIOD"}}), "1");
  // The saved format is read back under the repnameb name, and its first cell holds the repname
  // text.
  EXPECT_EQ(proc({{"proc", "WebReportFormat_Save"},
                  {"repname", "R"},
                  {"repnameb", "S"},
                  {"width", "10"},
                  {"TXT", "v"}}),
            "OK");
  EXPECT_NE(proc({{"proc", "ReportFormat"}, {"repname", "S"}}).find("A1=Txt=R\t"),
            std::string::npos);
  // Account 1001 is used by the saved voucher lines, which is why the answer is "1".
  EXPECT_EQ(
      proc({{"proc", "PZ_App_Used"}, {"table", "Pz"}, {"field", "I_KMNO"}, {"value", "1001"}}),
      "1");
}

}  // namespace
}  // namespace qirn
