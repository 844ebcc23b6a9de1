// Book settings and report formats: the named rows of Base1 and RepList, their journaled
// saves, the seed texts and the custom-report sections of the standard templates.
#include <gtest/gtest.h>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

// Fixture giving each test a fresh book with all tables created but empty, plus its own resource
// folder whose files take the place of the program's own texts of the same name.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = JoinPath(dir_.path(), "S.wdb");
    res_ = JoinPath(dir_.path(), "res");
    ASSERT_TRUE(ForceDirectories(res_));
    // The folder is set before the book is made and opened; TearDown sets it back to "" so the
    // choice does not carry into other tests.
    SetResourceFolder(res_);
    {
      // A separate TBaseData creates the file and its tables and closes it; only then does book_
      // open it, and OpenBook answers "1" on success.
      TBaseData maker;
      ASSERT_TRUE(maker.BookFile->Open(path_, "", "", "0"));
      TBaseData::CreateTables(*maker.BookFile);
      maker.CloseBook();
    }
    ASSERT_EQ(book_.OpenBook(path_), "1");
  }
  void TearDown() override { SetResourceFolder(""); }

  void PutResource(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(JoinPath(res_, name), text));
  }
  // Counts rows whose I_NAME equals the name; -1 when the table will not open, so a missing table
  // is told apart from zero rows.
  int RowsNamed(const char* table, const std::string& name) {
    TBaseTable t(book_.BookFile.get());
    if (!t.Open(table)) return -1;
    int n = 0;
    for (bool m = t.FindFirstValue("I_NAME", name); m; m = t.FindNextValue("I_NAME", name)) ++n;
    return n;
  }
  // Read whole each call, so a test can compare the journal before and after a save.
  std::string Journal() { return ReadWholeFile(book_.JournalPath()); }

  TempDir dir_;
  std::string path_, res_;
  TBaseData book_;
};

TEST_F(SettingsTest, ReportFormatsAreStoredWholeAndJournaled) {
  const std::string name = G("测试");
  EXPECT_EQ(book_.ReportFormat(G("从未保存")), "");
  // The byte 0x07 comes back as "+" both from ReportFormat and in the journal block, while
  // SelfReportFormat below keeps it as sent.
  EXPECT_EQ(book_.ReportFormat_Save(name, "a\x07" "b"), "OK");
  EXPECT_EQ(book_.ReportFormat(name), "a+b");
  EXPECT_NE(Journal().find("com=ReportFormat_Save\r\npara=" + name +
                           "\r\ndata=\r\na+b\r\ndata_end=(~~!!!~~)\r\ndbsize="),
            std::string::npos);
  // A second save under the same name replaces the note in place: Base1 still holds exactly one
  // row of that name.
  EXPECT_EQ(book_.ReportFormat_Save(name, "second"), "OK");
  EXPECT_EQ(book_.ReportFormat(name), "second");
  EXPECT_EQ(RowsNamed("Base1", name), 1);
  // Lookup trims spaces around the name, so " name " reaches the row saved as name.
  EXPECT_EQ(book_.ReadBase1Note(" " + name + " "), "second") << "names match trimmed";

  EXPECT_EQ(book_.SelfReportFormat(name), "");
  EXPECT_EQ(book_.SelfReportFormat_Save(name, "a\x07" "b"), "OK");
  EXPECT_EQ(book_.SelfReportFormat(name), "a\x07" "b");
  EXPECT_EQ(RowsNamed("RepList", name), 1);
  EXPECT_NE(Journal().find("com=SelfReportFormat_Save\r\npara=" + name), std::string::npos);

  // A name longer than the field still finds the row it was saved under.
  const std::string long_name(40, 'L');
  EXPECT_EQ(book_.ReportFormat_Save(long_name, "one"), "OK");
  EXPECT_EQ(book_.ReportFormat_Save(long_name, "two"), "OK");
  EXPECT_EQ(book_.ReportFormat(long_name), "two");
  // The stored name is cut to 30 characters, yet both saves and the read of the 40-character name
  // reach that one row.
  EXPECT_EQ(RowsNamed("Base1", std::string(30, 'L')), 1);
}

TEST_F(SettingsTest, BaseInfoReplacesTheWholeNote) {
  // After two writes ReadInfoAll holds a single IF= line, the second text, so each write drops the
  // whole earlier note.
  EXPECT_EQ(book_.WriteBaseInfo(G("User=甲\r\nMoneyCode=RMB\r\n")), "1");
  EXPECT_EQ(book_.WriteBaseInfo("MoneyCode=USD"), "1");
  const TextList lines = SplitLines(book_.ReadInfoAll());
  int if_lines = 0;
  for (const std::string& l : lines) {
    if (l.rfind("IF=", 0) == 0) {
      ++if_lines;
      EXPECT_EQ(l, "IF=MoneyCode=USD");
    }
  }
  EXPECT_EQ(if_lines, 1);
  // Each line of the account text shows up twice, first all lines as KMIF=, then all as KM=, e.g.
  // KMIF=KM_Cash=1001, KMIF=KM_Bank=1002, KM=KM_Cash=1001.
  EXPECT_EQ(book_.WriteKMBaseInfo("KM_Cash=1001\r\nKM_Bank=1002"), "1");
  const std::string info = book_.ReadInfoAll();
  EXPECT_NE(info.find("KMIF=KM_Cash=1001\r\nKMIF=KM_Bank=1002\r\nKM=KM_Cash=1001\r\n"
                      "KM=KM_Bank=1002\r\n"),
            std::string::npos);
  EXPECT_NE(Journal().find("com=WriteKMBaseInfo\r\npara=\r\ndata=\r\nKM_Cash=1001\r\n"),
            std::string::npos);
}

TEST_F(SettingsTest, TextsThatWouldForgeJournalLinesAreRefused) {
  ASSERT_EQ(book_.WriteBaseInfo("User=A"), "1");
  const std::string before = Journal();
  // The text carries the journal's data end marker and a new com= block; all four saves refuse it
  // with "0" or "NO", leaving the info, the format and the journal unchanged.
  const std::string forged = "x\r\ndata_end=(~~!!!~~)\r\ncom=Table_Refresh\r\npara=MyUser";
  EXPECT_EQ(book_.WriteBaseInfo(forged), "0");
  EXPECT_EQ(book_.WriteKMBaseInfo(forged), "0");
  EXPECT_EQ(book_.ReportFormat_Save("R", forged), "NO");
  EXPECT_EQ(book_.SelfReportFormat_Save("R", forged), "NO");
  EXPECT_EQ(book_.ReadBookCreateInfo(), "User=A");
  EXPECT_EQ(book_.ReportFormat("R"), "");
  EXPECT_EQ(Journal(), before);
}

TEST_F(SettingsTest, CustomReportSectionsOfTheTemplates) {
  // Template "0", and "" alike, answer only the SelfReport blocks of wmd_1, matched without regard
  // to case, dropping the Report block and stray lines such as V=ignored.
  PutResource("wmd_1", G("Table=Subject\r\nF=I_KMNO\r\nV=1001\r\nReport=资产负债表\r\nx\r\n"
                         "EndReport=1\r\nSelfReport=现金流量表\r\nWidth=3\r\nEndReport=1\r\n"
                         "V=ignored\r\nselfreport=利润表\r\nb\r\nendreport\r\n"));
  PutResource("wmd_s", G("Table=Subject\r\nReport=损益表\r\ny\r\nEndReport=1\r\n"));
  EXPECT_EQ(book_.Read_Modal_selfReport("0"),
            G("SelfReport=现金流量表\r\nWidth=3\r\nEndReport=1\r\nselfreport=利润表\r\nb\r\n"
              "endreport\r\n"));
  EXPECT_EQ(book_.Read_Modal_selfReport(""), book_.Read_Modal_selfReport("0"));
  EXPECT_EQ(book_.Read_Modal_selfReport("1"), "");
  // Not in the resource folder: the program's own template answers.
  EXPECT_NE(book_.Read_Modal_selfReport("2").find(G("SelfReport=业务活动表\r\n")),
            std::string::npos);
}

TEST_F(SettingsTest, SeedTextsLoadIntoTheirTables) {
  // Seed text keys: G= grades, F= tab-separated fields, V= rows; other keys, lower-case v=
  // included, are skipped, so FlowItem gets two rows.
  PutResource("d_flowitem_s", G("G=4\t3\t3\r\nF=I_NO\tI_NAME\t\r\nV=01\t销售商品\r\n"
                                "X=ignored\r\nV=02\t购买商品\r\nv=03\tlower-case key\r\n"));
  PutResource("d_sy_s", "format of sy\r\n");
  book_.LoadSeedTexts();
  TBaseTable t(book_.BookFile.get());
  ASSERT_TRUE(t.Open("FlowItem"));
  ASSERT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldValue("I_NO"), "01");
  EXPECT_EQ(t.FieldValue("I_NAME"), G("销售商品"));
  // The texts the resource folder lacks are the program's own.
  ASSERT_TRUE(t.Open("Subject"));
  // Subject has no file in the folder, so it gets the program's 186-row chart, while d_sy_s from
  // the folder becomes the 损益表 format.
  EXPECT_EQ(t.RecordCount(), 186);
  EXPECT_EQ(book_.ReportFormat(G("损益表")), "format of sy\r\n");
  EXPECT_EQ(RowsNamed("Base1", G("资产负债表")), 1);
  EXPECT_EQ(book_.ReportFormat(G("资产负债表")), LoadResText("d_zcfz_s"));
  EXPECT_EQ(RowsNamed("Base1", G("财务状况变动表")), 1);
}

}  // namespace
}  // namespace qirn
