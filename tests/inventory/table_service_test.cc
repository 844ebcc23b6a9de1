// The generic table service: grid text, add / change / upsert / delete refusals, one-column
// lists that keep their rows' other fields, next codes, keys in use and the /jxc_info reads.
#include <gtest/gtest.h>

#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

TEST(TableService, GridTextOfAPresetAndOfAPlainTable) {
  JxcTestBook t;
  ASSERT_EQ(t.book.table_add("wareno", "i_no", G("i_no=B002\r\ni_name=梨\r\n")), "R=OK");
  ASSERT_EQ(t.book.table_add("wareno", "i_no", G("i_no=A001\r\ni_name=苹果\r\ni_outpri1=3\r\n")), "R=OK");
  const TextList grid = SplitLines(t.book.get_table_Text("WareNo"));
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(grid[0].rfind("Alias=" + G("编号\t名称\t类型\t规格\t对应科目\t"), 0), 0u);
  EXPECT_EQ(grid[1], "t_auto=2");
  EXPECT_EQ(grid[2].rfind("Field=i_no\ti_name\ti_type\ti_note\ti_kmno\t", 0), 0u);
  EXPECT_EQ(grid[3], "__$begin_data$__");
  EXPECT_EQ(grid[4].rfind("A001\t" + G("苹果") + "\t", 0), 0u);
  EXPECT_EQ(TabField(grid[4], 12), "3");  // 优惠价 is i_outpri1
  // Rows that differ only in letter case are both kept.
  ASSERT_EQ(t.book.table_add("dept", "", "i_dept=abc\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_add("dept", "", "i_dept=ABC\r\n"), "R=OK");
  EXPECT_EQ(SplitLines(t.book.get_table_Text("dept")).size(), 7u);
  EXPECT_NE(t.book.get_table_Text("client").find("hide=i_pass\r\n__$begin_data$__"), std::string::npos);
  EXPECT_EQ(SplitLines(t.book.get_table_Text("libname"))[1], "Field=i_lib\ti_sno");
}

TEST(TableService, ChangesAndTheirRefusals) {
  JxcTestBook t;
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {t.book.table_add("wareno", "i_no", "i_no=A001\r\n"), "R=OK"},
      {t.book.table_add("wareno", "i_no", "i_no=A002\r\n"), "R=OK"},
      {t.book.table_add("wareno", "i_no", "i_no=A001\r\n"), "R=A001 已存在"},
      {t.book.table_add("wareno", "i_no", "i_no=\r\n"), "R=关键字段值为空"},
      {t.book.table_add("wareno", "i_no", ""), "R=空"},
      {t.book.table_mod("wareno", "i_no", "A001", "i_no=A002\r\n"), "R=A002 已存在"},
      {t.book.table_mod("wareno", "i_no", "ZZZ", "i_no=ZZZ\r\n"), "R=ZZZ 不存在"},
      {t.book.table_mod("wareno", "", "A001", "i_no=A003\r\n"), "R=没有关键字段"},
      {t.book.table_mod("wareno", "i_no", "A001", "i_no=a001\r\ni_name=x\r\n"), "R=OK"},
      {t.book.table_del("wareno", "i_no", "ZZZ"), "R=不能删除"},
      {t.book.table_del("wareno", "i_no", "A002"), "R=OK"},
      {t.book.Table_New_No("wareno", "i_no"), "a002"},
      {t.book.Table_New_No("dept", "i_dept"), "1"},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=C1\r\ni_total=9\r\n"), "R=OK"},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=C1\r\n"), "R=OK"},
      {t.book.get_field_value("wsbg", "i_no", "C1", "i_total"), "9"},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=C1\r\ni_total=0\r\n"), "R=OK"},
      {t.book.get_table_count("wsbg"), "0"},
      {t.book.table_mod_add("bg", "i_no,i_lib", "i_no=A001\r\ni_num=3\r\n"), "R=没有完全写入"},
      {t.book.get_table_count("bg"), "0"},
      {t.book.key_used("wareno", "A001"), "R=NO"},
      {t.book.table_mod_add("bg", "i_no,i_lib", "i_no=A001\r\ni_lib=S\r\ni_num=3\r\n"), "R=OK"},
      {t.book.key_used("wareno", "a001"), "R=期初数已使用"},
      {t.book.key_used("lib", "s"), "R=期初数已使用"},
      {t.book.key_used("nothing", "s"), "R=NO"},
      {t.book.table_add("libinfo", "", "i_no=A001\r\n"), "R=NO"},
      {t.book.if_table_empty("libinfo"), "R=OK"},
      {t.book.FieldIdx("acc", "i_btype"), "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, G(c.want));
  EXPECT_EQ(t.book.get_field_value("wareno", "i_no", "A001", "i_no|i_name"), "a001-x");
}

// A key longer than its field would be cut as stored and name another row: every door refuses
// it with its reason, and leaves the rows as they were. One that fits is taken as stored.
TEST(TableService, KeysAreTakenAsTheTableStoresThem) {
  JxcTestBook t;
  const std::string code20 = "A" + std::string(18, '0') + "1";  // wareno.i_no keeps 20 bytes
  const std::string b22 = "B" + std::string(20, '0') + "1";
  const std::string client15 = "C" + std::string(13, '0') + "1";  // wsbg.i_no keeps 15
  const std::string dept40 = std::string(38, 'd') + G("部");      // dept.i_dept keeps 40
  const std::string op22 = G("张三张三张三张三张三张");           // myUser.i_name keeps 20
  ASSERT_EQ(t.book.table_add("wareno", "i_no", "i_no=" + code20 + "\r\ni_name=x\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_mod_add("wsbg", "i_no", "i_no=" + client15 + "\r\ni_total=9\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_table_list_one("dept", "i_dept", dept40), "OK");
  auto rows = [&] {
    return t.book.table_value("wareno", "", "", "") + t.book.table_value("wsbg", "", "", "") +
           t.book.table_value("dept", "", "", "") + t.book.table_value("myUser", "", "", "");
  };
  auto cut = [](const std::string& field, const std::string& given, int width,
                const std::string& stored) {
    return "R=" + field + "[" + given + "]" + G("超过") + std::to_string(width) +
           G("字节，存入会截成[") + stored + "]";
  };
  const std::string before = rows();
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      // A key whose cut is another row's key, or another key, or leading blanks pushing it past
      // the width.
      {t.book.table_add("wareno", "i_no", "i_no=" + code20 + "2\r\n"),
       cut("i_no", code20 + "2", 20, code20)},
      {t.book.table_add("wareno", "i_no", "i_no=   " + code20 + "\r\n"),
       cut("i_no", code20, 20, code20.substr(0, 17))},
      {t.book.table_mod("wareno", "i_no", code20, "i_no=" + b22 + "\r\n"),
       cut("i_no", b22, 20, b22.substr(0, 20))},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=" + client15 + "2\r\ni_total=5\r\n"),
       cut("i_no", client15 + "2", 15, client15)},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=" + client15 + "2\r\ni_total=0\r\n"),
       cut("i_no", client15 + "2", 15, client15)},
      {t.book.set_table_list_one("dept", "i_dept", dept40 + "\r\nx" + dept40),
       cut("i_dept", "x" + dept40, 40, "x" + std::string(38, 'd'))},  // never half a character
      {t.book.table_add("myUser", "i_name", "i_name=" + op22 + "\r\n"),
       cut("i_name", op22, 20, G("张三张三张三张三张三"))},
      // What the field keeps whole is taken as the field keeps it.
      {t.book.table_add("wareno", "i_no", "i_no=" + code20 + "   \r\n"),
       "R=" + code20 + G(" 已存在")},
      {t.book.table_mod_add("wsbg", "i_no", "i_no=" + client15 + " \r\n"), "R=OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(rows(), before);
}

// A project or note name its field would cut names another project or note: it is refused and
// nothing is stored under the cut name.
TEST(TableService, ProjectAndNoteNamesTheFieldWouldCutAreRefused) {
  JxcTestBook t;
  const std::string proj41 = std::string(41, 'p');  // bom.i_proj keeps 40
  const std::string note31 = std::string(31, 'n');  // base1.i_name keeps 30
  EXPECT_EQ(t.book.save_Bom(proj41, "F=i_no\ti_num\r\nV=A1\t2\r\n"),
            "R=i_proj[" + proj41 + "]" + G("超过40字节，存入会截成[") + proj41.substr(0, 40) + "]");
  EXPECT_EQ(t.book.table_value("bom", "", "", ""), "");
  EXPECT_EQ(t.book.set_base1(note31, "x"), "");
  EXPECT_EQ(t.book.set_base1(note31, "y"), "");
  EXPECT_EQ(t.book.get_base1(note31.substr(0, 30)), "");
  // Names the fields keep whole are taken.
  EXPECT_EQ(t.book.set_base1(note31.substr(0, 30), "x"), "1");
  EXPECT_EQ(t.book.save_Bom(proj41.substr(0, 40), "F=i_no\ti_num\r\nV=A1\t2\r\n"), "R=OK");
}

TEST(TableService, OneColumnListKeepsEachNameWithItsRow) {
  JxcTestBook t;
  for (const char* r : {"i_mode=cash\r\ni_kmno=1001\r\n", "i_mode=bank\r\ni_kmno=1002\r\n",
                        "i_mode=card\r\ni_kmno=1003\r\n"}) {
    ASSERT_EQ(t.book.table_add("mode", "i_mode", r), "R=OK");
  }
  EXPECT_EQ(t.book.set_table_list_one("mode", "i_mode", "cash\r\ncard\r\nnew\r\n"), "OK");
  EXPECT_EQ(t.book.get_table_list_one("mode", "i_mode"), "cash\r\ncard\r\nnew\r\n");
  EXPECT_EQ(t.book.get_field_value("mode", "i_mode", "card", "i_kmno"), "1003");
  EXPECT_EQ(t.book.get_field_value("mode", "i_mode", "new", "i_kmno"), "");
  EXPECT_EQ(t.book.set_table_list_one("mode", "i_mode", ""), "OK");
  EXPECT_EQ(t.book.get_table_count("mode"), "0");
}

TEST(TableService, InfoReadsPageFilterAndHidePasswords) {
  JxcTestBook t;
  for (int i = 1; i <= 12; ++i) {
    ASSERT_EQ(t.book.table_add("wareno", "", "i_no=A" + std::to_string(i) + "\r\ni_note=x\ty\r\n"), "R=OK");
  }
  const TextList page = SplitLines(t.book.table_value("wareno", "10", "5", ""));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(TabField(page[1], 0), "A11");
  EXPECT_EQ(TabField(page[1], 2), "x\x04y");
  EXPECT_EQ(t.book.table_count("wareno", "a1"), "4");
  EXPECT_EQ(t.book.table_count("wareno", ""), "12");
  ASSERT_EQ(t.book.table_add("wareno", "", G("i_no=X\r\ni_name=苹果\r\n")), "R=OK");
  EXPECT_EQ(t.book.table_count("wareno", "pg"), "1");  // the initials of 苹果
  EXPECT_EQ(t.book.field_value("wareno", "i_no=a12", "i_no"), "A12");
  EXPECT_EQ(t.book.record_value("myUser", G("i_name=张三")).find("abc"), std::string::npos);
  EXPECT_EQ(t.book.table_value("myUser", "", "", "").find("abc"), std::string::npos);
  EXPECT_EQ(t.book.table_value("..\\x", "", "", ""), "");
}

}  // namespace
}  // namespace qirn
