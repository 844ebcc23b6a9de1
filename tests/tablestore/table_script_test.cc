// Tests of the table-script loader: records from "Table=", "F=" and "V=" lines, format
// blocks into Base1 and RepList rows, replacing mode, line ends and lines it passes over.
#include "tablestore/table_script.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

using Rows = std::vector<std::string>;

class TableScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(JoinPath(dir_.path(), "b.wdb"), "", "", "0"));
    ASSERT_TRUE(db_.CreateTable("T", {"I_A String(10)", "I_B String(10)", "I_C String(10)"}));
    ASSERT_TRUE(db_.CreateTable("K", {"I_NAME String(12) key", "I_X String(10)"}));
    ASSERT_TRUE(db_.CreateTable("Base1", {"I_NAME String(30)", "I_NOTE Var"}));
    ASSERT_TRUE(db_.CreateTable("RepList", {"I_NAME String(50)", "I_NOTE Var"}));
  }

  // Every record of a table as its TAB-joined row, in chain order.
  std::vector<std::string> RowsOf(std::string_view table) {
    TBaseTable t(&db_);
    std::vector<std::string> rows;
    if (!t.Open(table)) return rows;
    for (bool ok = t.First(); ok; ok = t.Next()) rows.push_back(t.RecordAsRow());
    return rows;
  }

  // Writes a script file and loads it.
  void Load(std::string_view script, ScriptMode mode) {
    const std::string path = JoinPath(dir_.path(), "s.wmd");
    ASSERT_TRUE(WriteWholeFile(path, script));
    if (mode == ScriptMode::kAdd) {
      LoadScriptAdd(cursor_, path);
    } else {
      LoadScriptReplace(cursor_, path);
    }
  }

  TempDir dir_;
  TBaseDB db_;
  TBaseTable cursor_{&db_};
};

TEST_F(TableScriptTest, ValueLinesBecomeRecords) {
  const struct { const char* script; Rows rows; } cases[] = {
      // Missing values are blank, surplus values ignored, names and values trimmed.
      {"Table=T\r\nF=I_A\tI_B\tI_C\r\nV=1\t2\r\n", {"1\t2\t"}},
      {"Table=T\r\nF= I_c \tI_a\r\nV= x \t y\tz\r\n", {"y\t\tx"}},
      // CR alone ends a line too; LF is dropped wherever it stands; no final line end.
      {"table=T\rF=I_A\rV=1\r\nV=2\nx\rV=3", {"1\t\t", "2x\t\t", "3\t\t"}},
      // Keys ignore case; other lines, a missing table and unknown fields add nothing.
      {"Table=T\r\nrem=x\r\nF=I_A\tI_ZZ\r\nv=1\t9\r\nTable=Nope\r\nV=2\r\n", {"1\t\t"}},
      // LF-only line ends read as one line: the whole script is one "Table=" line.
      {"Table=T\nF=I_A\tI_B\tI_C\nV=1\t2\n", {}},
  };
  for (const auto& c : cases) {
    TBaseTable t(&db_);
    ASSERT_TRUE(t.Open("T"));
    t.Clear();
    Load(c.script, ScriptMode::kAdd);
    EXPECT_EQ(RowsOf("T"), c.rows) << c.script;
  }
}

TEST_F(TableScriptTest, RefusedKeyValueSkipsOnlyThatLine) {
  Load("Table=K\r\nF=I_NAME\tI_X\r\nV=abc\t1\r\nV=ABC\t2\r\nV=def\t3\r\n", ScriptMode::kAdd);
  EXPECT_EQ(RowsOf("K"), (Rows{"abc\t1", "def\t3"}));
}

TEST_F(TableScriptTest, ReplaceEmptiesEachNamedTableWhenMet) {
  Load("Table=T\r\nF=I_A\r\nV=old\r\nTable=K\r\nF=I_NAME\r\nV=k1\r\n", ScriptMode::kAdd);
  Load("Table=T\r\nF=I_A\r\nV=1\r\nTable=T\r\nF=I_A\r\nV=2", ScriptMode::kReplace);
  EXPECT_EQ(RowsOf("T"), (Rows{"2\t\t"}));
  EXPECT_EQ(RowsOf("K"), (Rows{"k1\t"}));  // not named: left alone
  Load("Table=T\r\nF=I_A\r\nV=3\r\n", ScriptMode::kAdd);
  EXPECT_EQ(RowsOf("T"), (Rows{"2\t\t", "3\t\t"}));
}

TEST_F(TableScriptTest, FormatBlocksBecomeNotesOfNamedRows) {
  const std::string name = G("建帐信息");
  Load("Width=0\r\nReport=" + name + "\r\nWidth=1\r\nx\r\nTable=T\r\nEndReport=1\r\nWidth=2\r\n" +
           "SelfReport=" + G("利润表") + "\r\na=b\r\nEndReport\r\n",
       ScriptMode::kAdd);
  EXPECT_EQ(RowsOf("Base1"), (Rows{name + "\tWidth=1\r\nx\r\nTable=T\r\n"}));
  EXPECT_EQ(RowsOf("RepList"), (Rows{G("利润表") + "\ta=b\r\n"}));
  EXPECT_TRUE(RowsOf("T").empty());  // "Table=T" inside the block is block text
  EXPECT_EQ(cursor_.TableName(), "RepList");  // the cursor stays on the last table used

  // A later block of the same name replaces the note of that row; no second row.
  Load("Report=" + name + "\r\nWidth=3\r\nEndReport=1\r\nReport=" + G("损益表") +
           "\r\nEndReport=1\r\n",
       ScriptMode::kAdd);
  EXPECT_EQ(RowsOf("Base1"), (Rows{name + "\tWidth=3\r\n", G("损益表") + "\t"}));
}

TEST_F(TableScriptTest, MissingFileRaises) {
  EXPECT_THROW(LoadScriptAdd(cursor_, JoinPath(dir_.path(), "none.wmd")), std::system_error);
}

// A snapshot writes a TAB, CR or LF inside a value as byte 4, 5 or 6; loading turns them back,
// also at either end of the value.
TEST_F(TableScriptTest, EscapedControlBytesComeBackAsTabCrLf) {
  ASSERT_TRUE(db_.CreateTable("M", {"I_NAME String(10)", "I_MEM Var"}));
  Load("Table=M\r\nF=I_NAME\tI_MEM\r\nV=a\t\x06x\x04y\x05\x06 \r\n", ScriptMode::kAdd);
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("M"));
  ASSERT_TRUE(t.First());
  EXPECT_EQ(t.FieldValue("I_MEM"), "\nx\ty\r\n");
}

}  // namespace
}  // namespace qirn
