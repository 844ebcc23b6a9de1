// Templates and notes, settings, operators, backups, fixed-book markers and the size summary.
#include <gtest/gtest.h>

#include "common/dates.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

TEST(BillTemplates, EditedCopiesStandardSetsAndModeFolders) {
  JxcTestBook t;
  const std::string root = JoinPath(t.dir.path(), "jxc\\bill_src");
  const std::string sale = G("销售出库单");
  // An edited copy stored by set_bill_src comes back as stored when def is "0". With def "1" the
  // standard template is given instead; it holds a Design section and is written out as <name>.txt
  // under the root folder.
  EXPECT_EQ(t.book.set_bill_src(sale, G("Main=日期=I_DATE,str,10")), "OK");
  EXPECT_EQ(t.book.get_bill_src(root, root, sale, "0", ""), G("Main=日期=I_DATE,str,10"));
  const std::string standard = t.book.get_bill_src(root, root, sale, "1", "");
  EXPECT_NE(standard.find("Design=Class=Paper"), std::string::npos);
  EXPECT_TRUE(FileExists(JoinPath(root, sale + ".txt")));
  // get_bill_main_detail keeps the Main and Detail parts of the template and drops its Design
  // part.
  const std::string lines = t.book.get_bill_main_detail(root, sale, "");
  EXPECT_NE(lines.find("Main="), std::string::npos);
  EXPECT_NE(lines.find("Detail="), std::string::npos);
  EXPECT_EQ(lines.find("Design="), std::string::npos);
  // Only the edited template is listed. del_bill_names answers "1" and empties the list, but
  // leaves base1's company name from the test book as it was.
  EXPECT_EQ(t.book.get_bill_names(), sale);
  EXPECT_EQ(t.book.del_bill_names(), "1");
  EXPECT_EQ(t.book.get_bill_names(), "");
  EXPECT_EQ(t.book.get_base1(G("单位名称")), G("测试公司"));
  // A mode folder is filled from its own set; a template that set lacks comes from the
  // default folder only as the standard template (def 1).
  const std::string mode2 = root + "_2";
  // With mode "2", the folder root_2 is filled from its own set, and that set's sale template
  // holds the field i_bdate.
  EXPECT_NE(t.book.get_bill_src(root, mode2, sale, "1", "2").find("i_bdate"), std::string::npos);
  EXPECT_TRUE(FileExists(JoinPath(mode2, sale + ".txt")));
  const std::string receipt = G("收款单");
  // The mode set has no receipt template, so def "1" gives the standard one and def "0" gives "".
  // An unknown name gives "", and so does a name that climbs out of the folder with "..\\".
  EXPECT_FALSE(t.book.get_bill_src(root, mode2, receipt, "1", "2").empty());
  EXPECT_EQ(t.book.get_bill_src(root, mode2, receipt, "0", "2"), "");
  EXPECT_EQ(t.book.get_bill_src(root, mode2, G("不存在"), "1", "2"), "");
  EXPECT_EQ(t.book.get_bill_src(root, root, "..\\x", "1", ""), "");
}

TEST(InventoryAdmin, SettingsAndOperators) {
  JxcTestBook t;
  // Four tprice lines are saved, then a save with only one. read_config keeps the four tprice
  // slots, fills the first with x and empties the rest, then adds show and the org_name set up by
  // the test book.
  ASSERT_EQ(t.book.save_config("tprice=a\r\ntprice=b\r\ntprice=c\r\ntprice=d\r\n"), "R=OK");
  ASSERT_EQ(t.book.save_config("tprice=x\r\nshow=1\r\n"), "R=OK");
  EXPECT_EQ(t.book.read_config(), "tprice=x\r\ntprice=\r\ntprice=\r\ntprice=\r\nshow=1\r\norg_name=" +
                                      G("测试公司") + "\r\n");
  ASSERT_EQ(t.book.set_config_table("KM_Fee=6601\r\n"), "R=OK");
  // A key saved by set_config_table comes out as the last line of get_km_config.
  EXPECT_EQ(SplitLines(t.book.get_km_config()).back(), "KM_Fee=6601");
  EXPECT_EQ(SplitLines(t.book.ReadConfigMap()).front(), G("应收帐款=KM_Recv=1122"));
  // R=1 is the right password, R=2 a wrong one, and R=0 a name that modi_pass confirms is no
  // operator.
  const struct {
    std::string name, pass, want;
  } supers[] = {{G("张三"), "ABC", "R=1"}, {G("张三"), "x", "R=2"}, {G("李四"), "abc", "R=0"}};
  for (const auto& s : supers) EXPECT_EQ(t.book.Op_Super(s.name, s.pass), s.want);
  EXPECT_EQ(t.book.modi_pass("", "n1"), G("R=操作员名称为空"));
  EXPECT_EQ(t.book.modi_pass(G("李四"), "n1"), G("R=没有找到操作员：李四"));
  EXPECT_EQ(t.book.modi_pass(G("张三"), "n1"), "R=OK");
  EXPECT_EQ(t.book.Op_Super(G("张三"), "n1"), "R=1");
  // Each operator line starts with the given tag, then holds the name, the changed password, a
  // power string of ten 1s and two empty fields.
  EXPECT_EQ(t.book.ReadOperators("OP="), "OP=" + G("张三") + "\tn1\t1111111111\t\t\r\n");
}

TEST(InventoryAdmin, DailyBackupsArePrunedButUserCopiesStay) {
  JxcTestBook t;
  const std::string folder = t.dir.path();
  const std::string backups = JoinPath(folder, "backup");
  ForceDirectories(backups);
  // Eleven daily copies, from 2020-01-01 to 2020-01-11, fill the folder past the count of 10 that
  // is kept.
  for (int d = 1; d <= 11; ++d) {
    WriteWholeFile(JoinPath(backups, "b_2020-01-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + ".jbk"), "x");
  }
  WriteWholeFile(JoinPath(backups, "b_2020-01-05_old.jbk"), "mine");
  WriteWholeFile(JoinPath(backups, "b_2009-01-05.jbk"), "old");
  // What a copy cut short left under its temporary name is no copy of the day.
  WriteWholeFile(JoinPath(backups, "b_2024-03-07.jbk_part"), "half");
  // The fixed clock makes today's copy b_2024-03-07.jbk. The left-over _part file is removed and a
  // whole copy takes its place. A second call on the same day does nothing and answers "".
  SetFixedClockForTests(EncodeDateTime(2024, 3, 7, 10, 0, 0));
  const std::string reply = t.book.AutoBakup(folder, "b", 10);
  EXPECT_EQ(reply, "backup ok," + JoinPath(backups, "b_2024-03-07.jbk"));
  EXPECT_FALSE(FileExists(JoinPath(backups, "b_2024-03-07.jbk_part")));
  EXPECT_NE(ReadWholeFile(JoinPath(backups, "b_2024-03-07.jbk")), "half");
  EXPECT_EQ(t.book.AutoBakup(folder, "b", 10), "");
  ClearTestClock();
  EXPECT_TRUE(FileExists(JoinPath(backups, "b_2024-03-07.jbk")));
  // Only the two earliest 2020 copies are pruned; the suffixed copy and the 2009 copy stay.
  EXPECT_FALSE(FileExists(JoinPath(backups, "b_2020-01-01.jbk")));
  EXPECT_FALSE(FileExists(JoinPath(backups, "b_2020-01-02.jbk")));
  EXPECT_TRUE(FileExists(JoinPath(backups, "b_2020-01-03.jbk")));
  EXPECT_TRUE(FileExists(JoinPath(backups, "b_2020-01-05_old.jbk")));
  EXPECT_TRUE(FileExists(JoinPath(backups, "b_2009-01-05.jbk")));
  // Called twice with the same arguments, set_fixed_book first sets the marker and then cancels
  // it.
  EXPECT_EQ(t.book.set_fixed_book(folder, "b", "X"), G("R=已设置固定帐套"));
  EXPECT_EQ(t.book.get_FixedBook(folder), "b\tX");
  EXPECT_EQ(t.book.set_fixed_book(folder, "b", "X"), G("R=已取消固定帐套"));
  EXPECT_EQ(t.book.set_fixed_db(folder, "b", "1"), "1");
  EXPECT_EQ(Trim(ReadWholeFile(JoinPath(folder, "_fixed_db_.ini"))), "b");
}

TEST(InventoryAdmin, SizeSummaryAndStoreCleanUp) {
  JxcTestBook t;
  const TextList info = SplitLines(t.book.DB_Info());
  ASSERT_EQ(info.size(), 23u);
  EXPECT_EQ(info[0], G("商品编号：0"));
  EXPECT_EQ(info[8], G("进销存单据：0/0"));
  EXPECT_EQ(info[20], G("其他：2"));  // the base1 and myuser rows of a new book
  // Three bg rows for item A, one in each of S1, S2 and S3.
  for (const char* lib : {"S1", "S2", "S3"}) {
    ASSERT_EQ(t.book.table_add("bg", "", std::string("i_no=A\r\ni_num=1\r\ni_lib=") + lib + "\r\n"), "R=OK");
  }
  // Given S2 as the only lib, bg_chk_lib names the others, S1 and S3, and one row is left. A
  // second call then finds nothing else and answers R=OK.
  EXPECT_EQ(t.book.bg_chk_lib("S2\r\n"), "S1\r\nS3\r\n");
  EXPECT_EQ(t.book.get_table_count("bg"), "1");
  EXPECT_EQ(t.book.bg_chk_lib("S2\r\n"), "R=OK");
  EXPECT_EQ(t.book.allow_bg_modified(), "R=OK");
}

}  // namespace
}  // namespace qirn
