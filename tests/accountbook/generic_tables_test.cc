// Commands on any table by name and on report formats: listings (passwords never listed),
// value replacement, the use test, clearing receipt and payment vouchers, table refresh,
// table and field tests, web layouts saved as formats, merged account settings, and a
// rebuild from the journal that ends with the same tables.
#include <gtest/gtest.h>

#include "accountbook/replay.h"
#include "tablestore/table_script.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

std::string TableRows(TBaseData& d, const char* table) {
  TBaseTable t(d.BookFile.get());
  std::string out;
  if (!t.Open(table)) return "<none>";
  for (; !t.Eof(); t.Next()) out += t.RecordAsRow() + "\n";
  return out;
}

TEST(GenericTables, ListingsTestsAndReplacements) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Mode"));
    for (const char* m : {"现金", "支票", "电汇"}) ASSERT_TRUE(t.AppendValues({"I_NAME=" + G(m)}));
    ASSERT_TRUE(t.Open("Memo"));
    for (const char* m : {"收款", "付款"}) ASSERT_TRUE(t.AppendValues({"I_MEM=" + G(m)}));
  }
  EXPECT_EQ(d.Get_Table_List("Mode"), G("F=I_NAME\r\nV=现金\r\nV=支票\r\nV=电汇\r\n"));
  EXPECT_EQ(d.Get_Table_List("mode"), d.Get_Table_List("Mode"));
  EXPECT_EQ(d.Get_Table_List("NoSuch"), "");
  EXPECT_EQ(d.Get_Table_List("Bg"), "");  // empty table
  EXPECT_EQ(d.Get_Table_List_by_Field("Mode", "i_name"), G("现金\r\n支票\r\n电汇\r\n"));
  // Passwords never leave the book through a listing.
  EXPECT_EQ(d.Get_Table_List("MyUser"), "F=I_NAME\tI_MIMA\tI_POWER\r\nV=admin\t\t1111111111\r\n");
  EXPECT_EQ(d.Get_Table_List_by_Field("MyUser", "I_MIMA"), "\r\n");
  EXPECT_NE(d.GetTables().find("Km_Flow\r\n"), std::string::npos);

  const struct {
    const char* table;
    const char* field;
    std::string value;
    const char* want;
  } used[] = {{"Subject", "I_KMNO", "9001", "1"},
              {"Subject", "i_kmno", "7777", "0"},
              {"Mode", "I_NAME", G("现金"), "1"},
              {"NoSuch", "I_KMNO", "9001", "0"},
              {"Subject", "NoSuch", "9001", "0"}};
  for (const auto& u : used) {
    EXPECT_EQ(d.PZ_App_Used(u.table, u.field, u.value), u.want) << u.table << u.field;
  }
  EXPECT_EQ(b.Journal().find("PZ_App_Used"), std::string::npos);  // a read writes nothing

  EXPECT_EQ(d.UpdateFieldV("Memo", "I_MEM", G("收款"), G("收入")), "1");
  EXPECT_EQ(d.Get_Table_List_by_Field("Memo", "I_MEM"), G("收入\r\n付款\r\n"));
  EXPECT_EQ(d.UpdateFieldV("NoSuch", "I_MEM", "a", "b"), "0");
  // Operators are not changed here, and a TAB could not be journaled: both refused.
  const std::string journal = b.Journal();
  EXPECT_EQ(d.UpdateFieldV("MyUser", "I_POWER", "1111111111", "0"), "0");
  EXPECT_EQ(d.UpdateFieldV("Memo", "I_MEM", G("付款"), "a\tb"), "0");
  EXPECT_EQ(b.Journal(), journal);

  EXPECT_EQ(d.TableExists("pzh"), "1");
  EXPECT_EQ(d.TableExists("NoSuch"), "0");
  EXPECT_EQ(d.FieldIdx("Pz", "I_TYPE"), "0");
  EXPECT_EQ(d.FieldIdx("Pz", "i_pzh"), "19");
  EXPECT_EQ(d.FieldIdx("Pz", "zz"), "-1");
  EXPECT_EQ(d.FieldIdx("NoSuch", "I_TYPE"), "-1");

  // Refresh: overwritten in place, surplus records deleted, missing ones appended.
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Dept"));
    for (int i = 2; i <= 5; ++i) ASSERT_TRUE(t.AppendValues({"I_NO=D" + std::to_string(i)}));
  }
  EXPECT_EQ(d.Table_Refresh("Dept", "I_NO\r\nX1\r\n\r\nX2\r\nX3\r\n"), "OK");
  EXPECT_EQ(TableRows(d, "Dept"), "X1\t" + G("财务部") + "\t\nX2\t\t\nX3\t\t\n");
  EXPECT_EQ(d.Table_Refresh("Mode", G("I_NAME\r\n现金\r\n转账\r\n")), "OK");
  EXPECT_EQ(d.Get_Table_List_by_Field("Mode", "I_NAME"), G("现金\r\n转账\r\n"));
  EXPECT_EQ(d.Table_Refresh("NoSuch", "I_NO\r\nA\r\n"), "");
  EXPECT_EQ(d.Table_Refresh("MyUser", "I_NAME\tI_POWER\r\nme\t1111111111\r\n"), "");
  EXPECT_EQ(d.ReadOperators(), "admin\tpw1\t1111111111\r\n");
}

TEST(GenericTables, ClearingReceiptAndPaymentVouchers) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(2))), "OK=1");
  ASSERT_EQ(d.SavePZ("2", "1", AddText(Rows(2))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  EXPECT_EQ(d.Clear_S_F_Pz(), "OK");
  EXPECT_EQ(d.MaxPZH("1", "1"), "0");
  EXPECT_EQ(d.MaxPZH("2", "1"), "0");
  EXPECT_EQ(d.MaxPZH("0", "1"), "1");
  EXPECT_EQ(b.Keys("Pz"), (std::vector<std::string>{"0/1/1", "0/1/1"}));
}

TEST(ReportFormats, WebLayoutsSettingsAndDeletes) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.ReportFormat_Save(G("损益表"), "old\r\n"), "OK");
  EXPECT_EQ(d.WebReportFormat_Save(G("损益表"), "", "100,80", "a|b\tc\r\nd\te\r\n"), "OK");
  const std::string format = d.ReportFormat(G("损益表"));
  EXPECT_EQ(format,
            "Width=2100\r\nHeight=2970\r\nNewPage\r\n"
            "Grid=L=129\tT=100\tNoop=2\tNoopB=0\tI_H=67\tI_T_H=130\tCl=14600381\tSz=3\tNptE=0\t"
            "NptL=0\tNptV=0\tGrid_DotColor=1442047\tGrid_TColor=15990784\tGrid_Width=30\tOrd=0\t"
            "I_C=2\tI_R=5\tW=300,240,\r\n" +
                G("A1=Txt=损益表\tHead=1\tSz=20\tFsB=1\r\n") +
                G("A2=calc=\"编制单位：\"+\"<单位>\"\t4\tSt=1\r\n") +
                "A3=a+b\r\nB3=c\r\nA4=d\r\nB4=e\r\n");
  EXPECT_EQ(d.ReportFormat(G("def_损益表")), "old\r\n");
  // A second layout leaves the kept default alone; a second name stores beside it.
  EXPECT_EQ(d.WebReportFormat_Save(G("损益表"), "", "50", "x\r\n"), "OK");
  EXPECT_EQ(d.ReportFormat(G("def_损益表")), "old\r\n");
  EXPECT_NE(d.ReportFormat(G("损益表")).find("A3=x\r\n"), std::string::npos);
  EXPECT_EQ(d.WebReportFormat_Save(G("损益表"), "B", "50", "y\x08z\r\n"), "OK");
  EXPECT_NE(d.ReportFormat("B").find("A3=y\tz\r\n"), std::string::npos);
  // A grid holds 101 columns: the widths and cells past them are not kept; a short row's
  // missing cells stay empty.
  std::string widths, row;
  for (int i = 1; i <= 103; ++i) widths += "10,", row += "v" + std::to_string(i) + "\t";
  EXPECT_EQ(d.WebReportFormat_Save("C", "", widths, row + "\r\nshort\r\n"), "OK");
  const std::string wide = d.ReportFormat("C");
  std::string kept_widths;
  for (int i = 1; i <= 101; ++i) kept_widths += "30,";
  EXPECT_NE(wide.find("\tI_C=101\tI_R=5\tW=" + kept_widths + "\r\n"), std::string::npos) << wide;
  EXPECT_NE(wide.find("\r\nCW3=v101\r\nA4=short\r\n"), std::string::npos) << wide;
  EXPECT_EQ(wide.find("v102"), std::string::npos) << wide;

  ASSERT_EQ(d.WriteKMBaseInfo("SYS_NumDot=2\r\nKM_Cash=1001\r\n"), "1");
  EXPECT_EQ(d.UpdateKmBaseInfo("SYS_NumDot=3\r\nNew=1\r\n"), "OK");
  EXPECT_EQ(d.ReadSubjectInfo(), "SYS_NumDot=3\r\nKM_Cash=1001\r\nNew=1\r\n");
  // One record for the merge: no second record inside it.
  EXPECT_EQ(b.Journal().find("com=WriteKMBaseInfo", b.Journal().find("com=UpdateKmBaseInfo")),
            std::string::npos);

  ASSERT_EQ(d.SelfReportFormat_Save("R1", "r1\r\n"), "OK");
  ASSERT_EQ(d.SelfReportFormat_Save("R2", "r2\r\n"), "OK");
  EXPECT_EQ(d.ReadSelfReports(), "R1\r\nR2\r\n");
  EXPECT_EQ(d.SelfReportDel("r1"), "1");
  EXPECT_EQ(d.SelfReportDel("r1"), "0");
  EXPECT_EQ(d.ReadSelfReports(), "R2\r\n");
  EXPECT_EQ(d.ReportDel("B"), "1");
  EXPECT_EQ(d.ReportDel("B"), "0");
  EXPECT_EQ(d.ReportFormat("B"), "");

  ASSERT_EQ(d.Table_Refresh("Mode", "I_NAME\r\nA\r\nB\r\n"), "OK");
  ASSERT_EQ(d.UpdateFieldV("Mode", "I_NAME", "a", "C"), "1");

  // Everything above was journaled: a rebuilt book holds the same formats and settings.
  TempDir dir;
  const std::string target = JoinPath(dir.path(), "R.wdb");
  MakeEmptyBook(target);
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(target), "1");
  RebuildFromJournal(b.Journal(), rebuilt);
  for (const char* table : {"Base1", "RepList", "Mode"}) {
    // The backup row tells each book's own journal starts: left out of the comparison.
    auto without_backup_row = [](const std::string& rows) {
      std::string out;
      for (const std::string& row : SplitLines(rows)) {
        if (row.rfind(G("自动备份信息"), 0) != 0) out += row + "\n";
      }
      return out;
    };
    const std::string want = without_backup_row(TableRows(d, table));
    EXPECT_NE(want, "") << table;
    EXPECT_EQ(without_backup_row(TableRows(rebuilt, table)), want) << table;
  }
}

}  // namespace
}  // namespace qirn
