// A page's change or delete of an inventory row, over loopback HTTP, acts only on the row the
// page read: a row deleted, given another key or twinned meanwhile is told gone whatever row
// holds its key now, also after the program started again; a row changed meanwhile is told
// changed; a refusal leaves no journal record; and the desktop's replies stay as they were.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "inventory/row_marks.h"
#include "tablestore/journal.h"
#include "test_support.h"
#include "tests/inventory/journal_rebuild.h"
#include "tests/server/loopback_server.h"
#include "tests/server/serving.h"

namespace qirn {
namespace {

const std::string kGone = G("R=单据不存在");
const std::string kChanged = G("R=单据已在别处修改");

// What a goods page holds of the row it opened: the row mark it read with the rows, and the
// row as it read it.
struct PageRow {
  std::string mark;
  std::vector<std::string> as_read;  // "field=value", GBK
};

// The page's read of the goods (get_table_Text asking for the row mark) and the row of `no`.
PageRow ReadAsPage(const std::string& grid, const std::string& no) {
  PageRow p;
  const TextList lines = SplitLines(grid);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return p;
  EXPECT_EQ(lines[0].rfind("row_mark=", 0), 0u) << lines[0];
  p.mark = lines[0].substr(9);
  std::vector<std::string> fields;
  bool data = false;
  for (const std::string& l : lines) {
    if (l.rfind("Field=", 0) == 0) fields = SplitStr("\t", l.substr(6));
    if (l == "__$begin_data$__") {
      data = true;
      continue;
    }
    if (!data || TabField(l, 0) != no) continue;
    for (size_t i = 0; i < fields.size(); ++i) p.as_read.push_back(fields[i] + "=" + TabField(l, i));
    break;
  }
  EXPECT_FALSE(p.as_read.empty()) << no;
  return p;
}

// The page's delete and change of goods `no` (its name changed), as the goods form sends them.
Form PageDelete(const PageRow& p, const std::string& no) {
  Form f = {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", no}, {"row_mark", p.mark}};
  for (const std::string& l : p.as_read) f.push_back({"row_as_read", l});
  return f;
}
Form PageChange(const PageRow& p, const std::string& no, const std::string& name) {
  Form f = {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"oldkeyvalue", no},
            {"txt", "i_no=" + no}, {"txt", "i_name=" + name}, {"row_mark", p.mark}};
  for (const std::string& l : p.as_read) f.push_back({"row_as_read", l});
  return f;
}

class StaleRows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started); }
  void NewBook(const std::string& book) {
    Form f = {{"DBName", book}};
    for (const char* l : {"op_name=张三", "op_pass=abc", "org=测试公司"}) f.push_back({"txt", G(l)});
    ASSERT_EQ(server.Desktop("/Jxc_NewDATA", f), "R=OK");
  }
  // A desktop command (8008) and the page's (8009) on a book.
  std::string Jxc(const std::string& book, const std::string& proc, Form form) {
    form.insert(form.begin(), {{"DBName", book}, {"Proc", proc}});
    return server.Desktop("/jxc_Proc", form);
  }
  std::string Page(const std::string& book, const std::string& proc, Form form) {
    form.insert(form.begin(), {{"DBName", book}, {"Proc", proc}});
    return server.Web("/wxjxc_proc", form);
  }
  // Goods `no` named by the line `name` (UTF-8), bought at 5.
  std::string AddGoods(const std::string& book, const std::string& no, const char* name,
                       const char* keyfield = "i_no") {
    return Jxc(book, "table_add", {{"tablename", "wareno"}, {"keyfield", keyfield},
                                   {"txt", "i_no=" + no}, {"txt", G(name)}, {"txt", "i_inprice=5"}});
  }
  std::string Goods(const std::string& book) {
    return Jxc(book, "get_table_list_one", {{"tablename", "wareno"}, {"keyfield", "i_name"}});
  }
  std::string Journal(const std::string& book) {
    server.Settle();
    return ReadWholeFile(server.File(book + ".jdd"));
  }

  LoopbackServer server;
};

TEST_F(StaleRows, TwinsDeletedByTwoStalePagesOneGoneOneLeft) {
  NewBook("t1");
  // The same goods entered twice (a door that checks no key).
  ASSERT_EQ(AddGoods("t1", "X09", "i_name=扳手", ""), "R=OK");
  ASSERT_EQ(AddGoods("t1", "X09", "i_name=扳手", ""), "R=OK");
  const std::string desktop = Jxc("t1", "get_table_Text", {{"tablename", "wareno"}});
  const std::string grid = Page("t1", "get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}});
  // The desktop's grid is as it was; the page's has the mark before it.
  EXPECT_EQ(desktop.find("row_mark"), std::string::npos);
  EXPECT_EQ(grid.substr(grid.find("\r\n") + 2), desktop);
  const PageRow first = ReadAsPage(grid, "X09"), second = first;
  EXPECT_EQ(Page("t1", "table_del", PageDelete(first, "X09")), "R=OK");
  EXPECT_EQ(Goods("t1"), G("扳手\r\n"));
  const std::string journal = Journal("t1");
  EXPECT_EQ(Page("t1", "table_del", PageDelete(second, "X09")), kGone);
  EXPECT_EQ(Page("t1", "table_mod", PageChange(second, "X09", G("扳手(大)"))), kGone);
  EXPECT_EQ(Goods("t1"), G("扳手\r\n"));
  EXPECT_EQ(Journal("t1"), journal);
  // A page that reads again acts on the one left; the desktop deletes as it always has.
  const PageRow now = ReadAsPage(Page("t1", "get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}}), "X09");
  EXPECT_EQ(Page("t1", "table_mod", PageChange(now, "X09", G("扳手(大)"))), "R=OK");
  EXPECT_EQ(Jxc("t1", "table_del", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "X09"}}),
            "R=OK");
  EXPECT_EQ(Goods("t1"), "");
}

// The goods form's change and delete after what happened elsewhere since the page read X09.
TEST_F(StaleRows, TheGoodsFormActsOnlyOnTheGoodsItRead) {
  const Form del_x09 = {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "X09"}};
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Form>> elsewhere;  // desktop commands
    const std::string& reply;                             // to the page's change and delete
  } cases[] = {
      {"deleted, the code given to other goods",
       {{"table_del", del_x09},
        {"table_add", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=X09"},
                       {"txt", G("i_name=螺丝刀")}}}},
       kGone},
      {"deleted, the same goods entered again",
       {{"table_del", del_x09},
        {"table_add", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=X09"},
                       {"txt", G("i_name=扳手")}, {"txt", "i_inprice=5"}}}},
       kGone},
      {"given another code, the same goods entered under the old",
       {{"table_mod", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"oldkeyvalue", "X09"},
                       {"txt", "i_no=X10"}}},
        {"table_add", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=X09"},
                       {"txt", G("i_name=扳手")}, {"txt", "i_inprice=5"}}}},
       kGone},
      {"the column rewritten without it, then entered again",
       {{"set_table_list_one", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "Y1"}}},
        {"table_add", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=X09"},
                       {"txt", G("i_name=扳手")}, {"txt", "i_inprice=5"}}}},
       kGone},
      {"its price changed",
       {{"table_mod", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"oldkeyvalue", "X09"},
                       {"txt", "i_inprice=6"}}}},
       kChanged},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string book = "g" + std::to_string(++n);
    NewBook(book);
    ASSERT_EQ(AddGoods(book, "Y1", "i_name=锤子"), "R=OK");
    ASSERT_EQ(AddGoods(book, "X09", "i_name=扳手"), "R=OK");
    const PageRow page =
        ReadAsPage(Page(book, "get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}}), "X09");
    for (const auto& [proc, form] : c.elsewhere) ASSERT_NE(Jxc(book, proc, form).find("OK"), std::string::npos) << proc;
    const std::string names = Goods(book), journal = Journal(book);
    EXPECT_EQ(Page(book, "table_mod", PageChange(page, "X09", G("扳手(大)"))), c.reply);
    EXPECT_EQ(Page(book, "table_del", PageDelete(page, "X09")), c.reply);
    EXPECT_EQ(Goods(book), names);
    EXPECT_EQ(Journal(book), journal);
  }
  // Nothing of X09 moved meanwhile (other goods deleted): the page's change goes in.
  NewBook("g9");
  ASSERT_EQ(AddGoods("g9", "Y1", "i_name=锤子"), "R=OK");
  ASSERT_EQ(AddGoods("g9", "X09", "i_name=扳手"), "R=OK");
  const PageRow page =
      ReadAsPage(Page("g9", "get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}}), "X09");
  ASSERT_EQ(Jxc("g9", "table_del", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "Y1"}}),
            "R=OK");
  EXPECT_EQ(Page("g9", "table_mod", PageChange(page, "X09", G("扳手(大)"))), "R=OK");
  EXPECT_EQ(Goods("g9"), G("扳手(大)\r\n"));
}

// The program serving a data folder, with book p1's commands and journal.
class Serving : public ServedFolder {
 public:
  using ServedFolder::ServedFolder;
  std::string Jxc(const std::string& proc, Form form) {
    form.insert(form.begin(), {{"DBName", "p1"}, {"Proc", proc}});
    return Post("/jxc_Proc", form);
  }
  // The journal of book p1 as /jxc_info reads it.
  std::string Journal() {
    return Post("/jxc_info", {{"DB", "p1"}, {"fun", "get_log_by_jdd"}}, true);
  }
};

TEST(StaleRowsAcrossRestarts, AStaleDeleteOrChangeAfterARestartFindsTheGoodsGone) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  const Form add_x09 = {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"txt", "i_no=X09"},
                        {"txt", G("i_name=扳手")}};
  PageRow page;
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    Form f = {{"DBName", "p1"}};
    for (const char* l : {"op_name=张三", "op_pass=abc", "org=测试公司"}) f.push_back({"txt", G(l)});
    ASSERT_EQ(s.Post("/Jxc_NewDATA", f), "R=OK");
    ASSERT_EQ(s.Jxc("table_add", add_x09), "R=OK");
    page = ReadAsPage(s.Jxc("get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}}), "X09");
    ASSERT_EQ(s.Jxc("table_del", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "X09"}}),
              "R=OK");
    ASSERT_TRUE(s.Close());
  }
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  {
    // A fresh process: the same goods entered again under the code read alike, and the page's
    // change and delete are told the goods they read are gone.
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Jxc("table_add", add_x09), "R=OK");
    const std::string journal = s.Journal();
    EXPECT_EQ(s.Jxc("table_mod", PageChange(page, "X09", G("扳手(大)"))), kGone);
    EXPECT_EQ(s.Jxc("table_del", PageDelete(page, "X09")), kGone);
    EXPECT_EQ(s.Journal(), journal);
    EXPECT_EQ(s.Jxc("get_table_list_one", {{"tablename", "wareno"}, {"keyfield", "i_name"}}),
              G("扳手\r\n"));
    // Read again, the goods standing now are deleted.
    const PageRow now =
        ReadAsPage(s.Jxc("get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}}), "X09");
    EXPECT_EQ(now.mark, "1");
    EXPECT_EQ(s.Jxc("table_del", PageDelete(now, "X09")), "R=OK");
    ASSERT_TRUE(s.Close());
  }
  // The book made again from its journal holds the marks the program wrote.
  TJxcData live;
  ASSERT_EQ(live.OpenBook(file), "1");
  EXPECT_EQ(RowMarkGeneration(*live.BookDb), 2);
  TempDir again;
  TJxcData rebuilt;
  ASSERT_TRUE(RebuildBookInto(file, again.path(), rebuilt));
  EXPECT_EQ(RowMarksText(rebuilt.BookDb.get()), RowMarksText(live.BookDb.get()));
}

}  // namespace
}  // namespace qirn
