// The accounting commands answered by the common library, over loopback HTTP.
#include <gtest/gtest.h>

#include <regex>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/workbook.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

TEST(LibraryCommands, ToExcelWritesTheGridForDownload) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("b.wdb"), CreationText()), "R=OK");
  }
  const Form grid = {{"DBName", "b"},  {"proc", "ToExcel"}, {"title", "A"},   {"title", G("金额")},
                     {"txt", "1\t2"},  {"txt", G("合计==小计\t3.456")},
                     {"width", "80"},  {"width", "80"},    {"align", ""},    {"align", ""},
                     {"dot", ""},      {"dot", "2"},       {"bl_title", "1"}};
  const std::string name = s.Proc(grid);
  EXPECT_TRUE(std::regex_match(name, std::regex("^[0-9]+\\.[0-9]+\\.xls$"))) << name;
  const std::string file = JoinPath(JoinPath(s.File("download"), "tmp"), name);
  SheetValues sheet;
  ASSERT_TRUE(ReadFirstSheet(file, sheet)) << file;
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.rows[0][0].text, "A");
  EXPECT_EQ(sheet.rows[0][1].text, G("金额"));
  EXPECT_EQ(sheet.rows[1][0].kind, CellKind::kText);
  EXPECT_EQ(sheet.rows[1][0].text, "1");
  EXPECT_EQ(sheet.rows[1][1].kind, CellKind::kNumber);
  EXPECT_EQ(sheet.rows[1][1].number, 2);
  EXPECT_EQ(sheet.rows[2][0].text, G("小计"));
  EXPECT_DOUBLE_EQ(sheet.rows[2][1].number, 3.46);

  // The browser client's road gives another name for the same grid, in the same folder.
  const std::string again = s.Web("/web_proc", grid);
  EXPECT_NE(again, name);
  EXPECT_TRUE(FileExists(JoinPath(JoinPath(s.File("Download"), "tmp"), again))) << again;

  // A workbook that cannot be written gives an empty reply and leaves the book free.
  LoopbackServer blocked;
  ASSERT_TRUE(blocked.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(blocked.File("modal"), blocked.File("b.wdb"), CreationText()), "R=OK");
  }
  ASSERT_TRUE(WriteWholeFile(blocked.File("Download"), "a file where the folder belongs"));
  EXPECT_EQ(blocked.Web("/web_proc", grid), "");
  EXPECT_NE(blocked.Log().find("srv2,"), std::string::npos) << blocked.Log();
  // The desktop road fails the same way: an empty reply, not the request's path.
  EXPECT_EQ(blocked.Proc(grid), "");
  EXPECT_EQ(blocked.Proc({{"DBName", "b"}, {"proc", "ListAPz"}}), "");
  EXPECT_NE(blocked.Proc({{"DBName", "b"}, {"proc", "get_sys_modified_num"}}), "");

  // Like every command on a book, it needs one.
  Form no_book = grid;
  no_book[0].second = "none";
  EXPECT_EQ(s.Proc(no_book), "");
}

// Kept deleted books come back under new names, once; the listings name the group's files.
TEST(LibraryCommands, RecoversDeletedBooksAndListsFiles) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("b.wdb"), CreationText()), "R=OK");
  }
  EXPECT_EQ(s.Proc({{"DBName", "b"}, {"proc", "ListAPz"}}), "");
  ASSERT_TRUE(WriteWholeFile(s.File("a._db"), "kept book"));
  ASSERT_TRUE(WriteWholeFile(s.File("a._dd"), "kept journal"));
  ASSERT_TRUE(WriteWholeFile(s.File("x.apz"), "vouchers"));
  ASSERT_TRUE(WriteWholeFile(s.File("z.mod"), "template"));

  EXPECT_EQ(s.Proc({{"DBName", "b"}, {"proc", "fetch_delete_book"}}), G("找回1个"));
  EXPECT_EQ(ReadWholeFile(s.File(G("a_找回1.wdb"))), "kept book");
  EXPECT_EQ(ReadWholeFile(s.File(G("a_找回1.wdd"))), "kept journal");
  EXPECT_EQ(s.Proc({{"DBName", "b"}, {"proc", "fetch_delete_book"}}), G("没有找回"));
  EXPECT_EQ(s.Proc({{"DBName", "b"}, {"proc", "ListAPz"}}), "x");
  EXPECT_EQ(s.Proc({{"DBName", "b"}, {"proc", "ReadPZModalFiles"}}), "z");
}

}  // namespace
}  // namespace qirn
