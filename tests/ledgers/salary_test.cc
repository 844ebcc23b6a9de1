// Salary items round trip, the sheets with names and by department, and the print layouts.
#include <gtest/gtest.h>

#include "accountbook/voucher_test_book.h"
#include "ledgers/salary_sheets.h"

namespace qirn {
namespace {

// Each UTF-8 line is converted to GBK and ended with CRLF, the last one too.
std::string Lines(const std::vector<std::string>& utf8) {
  std::string out;
  for (const std::string& l : utf8) out += G(l) + "\r\n";
  return out;
}

// Setting the items a second time replaces the first set: only two rows remain, and Get_S_Items
// returns them with no trailing CRLF.
TEST(SalarySheets, ItemsAndLayouts) {
  VoucherTestBook b;
  EXPECT_EQ(Set_S_Items(b.book, Lines({"a=员工编号=0=1", "b=姓名=0=1", "c=部门=0=1",
                                       "d=基本工资=1=1", "e=备注=0=0"})),
            "R=OK");
  EXPECT_EQ(Set_S_Items(b.book, Lines({"0000=基本工资=1=1", "0001=姓名=0=1"})), "R=OK");
  EXPECT_EQ(Get_S_Items(b.book), G("0000=基本工资=1=1\r\n0001=姓名=0=1"));
  EXPECT_EQ(b.Count("SITEMS"), 2);
  EXPECT_NE(b.Journal().find("com=Set_S_Items"), std::string::npos);

  // This page, grid and heading prefix is shared by all three layouts below.
  const std::string top =
      "Width=2100\r\nHeight=2970\r\nGrid=L=95\tT=300\tI_C=8\tI_R=27\tI_H=92\tI_T_H=140\t"
      "Cl=14600381\tSz=1\tNptE=0\tNptL=0\tNptV=0\tNptH0=0\tNptH1=0\tNptPg=0\r\nFixedCols=1\r\n" +
      Lines({"Head0=100;Fn=方正魏碑简体;Sz=24", "Head1=235;Sz=10;Al=1"});
  // The summary layout lists 部门 and then only 基本工资, whose third field is 1, while the sheet layout
  // lists both items in their saved order.
  EXPECT_EQ(Acc_Salary_All(b.book),
            top + Lines({"Item=部门=部门;214;Al=1", "Item=基本工资=基本工资;214;Al=1"}));
  EXPECT_EQ(Acc_Salary_Table(b.book),
            top + Lines({"Item=基本工资=基本工资;214;Al=1", "Item=姓名=姓名;214;Al=1"}));
  EXPECT_EQ(SplitLines(Acc_Salary_Bar(b.book)).back(), G("Item= =姓名;214;Al=1"));
}

TEST(SalarySheets, SheetWithNamesAndByDepartment) {
  VoucherTestBook b;  // employee E1 张三 exists without a department
  {
    TBaseTable t(b.book.BookFile.get());
    t.Open("Employee");
    t.AppendValues({"I_NO=E2", "I_NAME=" + G("李四"), "I_DEPT=" + G("财务部")});
  }
  // No sheet is found for the "7" request, so the sheet is empty, yet the summary still writes its
  // header lines.
  EXPECT_EQ(Rep_Salary_Table(b.book, "7", "1", G("甲"), G("乙")), "");
  EXPECT_EQ(Rep_Salary_All(b.book, "7", "1", G("甲"), G("乙")),
            Lines({"F=部门\t", "Head0=工 资 汇 总 表", "Head1=甲", "Head2=", "Head3=乙"}));

  {
    TBaseTable t(b.book.BookFile.get());
    t.Open("Base1");
    // A sheet is a Base1 note of F and V lines keyed by 员工编号. The "1" requests below read this
    // record.
    t.AppendValues({"I_NAME=sal1", "I_NOTE=" + Lines({"F=员工编号\t基本工资\t奖金",
                                                     "V=E9\t100\t0.1", "V=E2\t200\t0.2",
                                                     "V=E1\t50\tx"})});
  }
  // Name and department are looked up by 员工编号: E9 is unknown and gets blanks, and E1 has no
  // department. The totals row adds 100 + 200 + 50 = 350 and 0.1 + 0.2 = 0.3, and x adds nothing.
  EXPECT_EQ(Rep_Salary_Table(b.book, "1", "1", "", ""),
            Lines({"F=员工编号\t基本工资\t奖金\t姓名\t部门", "V=E9\t100\t0.1\t\t",
                   "V=E2\t200\t0.2\t李四\t财务部", "V=E1\t50\tx\t张三\t",
                   "V=Fsb=1;Al=1==合计\t350\t0.3", "Head0=工 资 表", "Head1=", "Head2=",
                   "Head3="}));
  // Rows are grouped by department: E9 and E1 share the blank one, so 100 + 50 = 150 and 0.1.
  EXPECT_EQ(Rep_Salary_All(b.book, "1", "0", "", ""),
            Lines({"F=部门\t基本工资\t奖金", "V=\t150\t0.1", "V=财务部\t200\t0.2",
                   "Head0=工 资 汇 总 表", "Head1=", "Head2=", "Head3="}));
}

}  // namespace
}  // namespace qirn
