// The accounting dispatcher and the book routes end to end, over loopback HTTP: creating a
// book on port 8008, saving and reading vouchers through /Proc and /web_proc, refusals,
// safety of names from requests, book-free commands, and many clients at once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/fun_proc.h"
#include "server/routes/desktop_routes.h"
#include "server/window/status_log.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using Server = LoopbackServer;

int CountRows(const std::string& book_file, const char* table) {
  TBaseDB db;
  if (!db.Open(book_file, "", "", "1")) return -1;
  TBaseTable t(&db);
  return t.Open(table) ? t.RecordCount() : -1;
}

TEST(CommandTable, HoldsEveryKeywordOnce) {
  std::set<std::string> keys;
  int writes = 0;
  for (const AccountCommand& row : AccountCommands()) {
    std::string k(row.keyword);
    for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(keys.insert(k).second) << row.keyword;
    writes += row.writes;
  }
  // The desktop client's keywords.
  EXPECT_EQ(keys.size(), 239u);
  // 117 marked so, and four more that change the book: InsertWare, pz_cut_dot, Asset_dep_Save
  // and Rep_Asset_dep (it stores each asset's year depreciation and net value).
  EXPECT_EQ(writes, 121);
  ASSERT_NE(FindAccountCommand("savepz"), nullptr);
  EXPECT_TRUE(FindAccountCommand("savepz")->writes);
  for (const char* free_of_book :
       {"get_tmp_pass", "re_open_srv_at_once", "delete_book", "fetch_delete_book", "rename_book"}) {
    EXPECT_EQ(FindAccountCommand(free_of_book), nullptr) << free_of_book;
  }
}

TEST(Dispatcher, CreateSaveAndReadBackOverBothPorts) {
  Server s;
  ASSERT_TRUE(s.started);
  const Form create = CreateForm("t1");
  EXPECT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  EXPECT_EQ(s.Desktop("/CreateDATA", create), G("R=文件已存在"));
  EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", "t1"}}), "R=1");
  EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", "zz"}}), "R=0");

  // Saved right after creation, without the book being opened again.
  Form save = {
      {"GPName", ""}, {"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  Form desktop_save = save;
  AddVoucher(desktop_save, G("现金收入"));
  EXPECT_EQ(s.Proc(desktop_save), "OK=1");
  Form web_save = save;
  AddVoucher(web_save, G("网上收入"));
  httplib::Headers headers;
  EXPECT_EQ(s.Web("/web_proc", web_save, &headers), "OK=2");
  EXPECT_EQ(headers.find("Access-Control-Allow-Origin")->second, "*");

  const std::string first =
      s.Proc({{"DBName", "t1"}, {"proc", "GetPZ"}, {"pzh", "1"}, {"pztype", "0"}, {"period", "1"}});
  EXPECT_NE(first.find(G("现金收入")), std::string::npos) << first;
  const std::string second =
      s.Web("/web_proc",
            {{"DBName", "t1"}, {"proc", "GetPZ"}, {"pzh", "2"}, {"pztype", "0"}, {"period", "1"}});
  EXPECT_NE(second.find(G("网上收入")), std::string::npos) << second;
  EXPECT_EQ(s.Proc({{"DBName", "t1"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}), "2");

  // The status log holds the cycle's lines; the password of the creation text is not there.
  const std::string log = s.Log();
  EXPECT_NE(log.find(G("]新建 ()t1")), std::string::npos);
  EXPECT_NE(log.find("[127.0.0.1]-SavePZ,"), std::string::npos);
  EXPECT_NE(log.find("[127.0.0.1]-GetPZ,"), std::string::npos);
  EXPECT_EQ(log.find("SECRETPW"), std::string::npos);

  // The journal starts with the new book's snapshot, then both saves.
  s.Settle();  // the journal as it stands: what the book holds written in first
  const std::string journal = ReadWholeFile(s.File("t1.wdd"));
  const size_t init = journal.find("DB_Init_End\r\ndbsize=0,time=");
  ASSERT_NE(init, std::string::npos);
  const size_t save1 = journal.find("com=SavePZ\r\npara=0,1\r\n", init);
  ASSERT_NE(save1, std::string::npos);
  EXPECT_NE(journal.find("com=SavePZ", save1 + 1), std::string::npos);
  EXPECT_NE(journal.find(G("网上收入")), std::string::npos);

  s.window->Close();
  EXPECT_EQ(CountRows(s.File("t1.wdb"), "Pzh"), 2);
  EXPECT_EQ(CountRows(s.File("t1.wdb"), "Pz"), 4);
}

TEST(Dispatcher, BindsAnExistingBookAndRefusesWhatItMust) {
  Server s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("b2.wdb"), CreationText()), "R=OK");
  }
  // A book on disk but not in the pool is bound, opened and run in the same request.
  const std::string info = s.Proc({{"DBName", "b2"}, {"Proc", "ReadInfoAll"}});
  EXPECT_NE(info.find("R=OK"), std::string::npos);
  std::string log = s.Log();
  EXPECT_NE(log.find("    fun_proc  idx===0,,b2"), std::string::npos);
  EXPECT_NE(log.find("[127.0.0.1]-ReadInfoAll,"), std::string::npos);

  // An unknown keyword answers empty after the usual log line.
  EXPECT_EQ(s.Proc({{"DBName", "b2"}, {"Proc", "NoSuchCommand"}}), "");
  EXPECT_NE(s.Log().find("-NoSuchCommand,"), std::string::npos);

  // A missing book: logged, answered empty, no file made.
  EXPECT_EQ(s.Proc({{"GPName", ""}, {"DBName", "nosuch"}, {"Proc", "ReadBookInfo"}}), "");
  EXPECT_NE(s.Log().find(G("帐套不存在()nosuch")), std::string::npos);
  EXPECT_FALSE(FileExists(s.File("nosuch.wdb")));

  // A busy book is refused at once.
  int slot = -1;
  ASSERT_EQ(s.books->fin_pool().FindAndTake(s.File("b2.wdb"), Now(), slot),
            FinBookPool::Take::kTaken);
  EXPECT_EQ(s.Proc({{"DBName", "b2"}, {"Proc", "ReadInfoAll"}}), "");
  EXPECT_EQ(s.Proc({{"DBName", "b2"}, {"Proc", "delete_book"}}), "");
  EXPECT_EQ(s.Proc({{"DBName", "b2"}, {"Proc", "rename_book"}, {"newname", "b3"}}), "");
  EXPECT_TRUE(FileExists(s.File("b2.wdb")));
  EXPECT_FALSE(FileExists(s.File("b2.del")));
  s.books->fin_pool().Release(slot);

  // Names that would leave the data root are refused and touch nothing.
  const auto before = ListDir(s.dir.path());
  const struct {
    const char* field;
    const char* value;
  } unsafe[] = {{"DBName", "../x"}, {"DBName", "a/b"}, {"DBName", "..\\x"}, {"DBName", "/tmp/x"},
                {"DBName", "c:x"},  {"GPName", ".."},  {"GPName", "a/b"}};
  for (const auto& u : unsafe) {
    Form f = {{"DBName", "b2"}, {"Proc", "ReadInfoAll"}};
    if (std::string(u.field) == "DBName") {
      f[0].second = u.value;
    } else {
      f.push_back({"GPName", u.value});
    }
    EXPECT_EQ(s.Proc(f), "") << u.value;
    f[1].second = "delete_book";
    EXPECT_EQ(s.Proc(f), "") << u.value;
    Form c = {{u.field, u.value}};
    if (std::string(u.field) == "GPName") c.push_back({"DBName", "x"});
    EXPECT_EQ(s.Desktop("/CreateDATA", c), "") << u.value;
  }
  EXPECT_EQ(s.Proc({{"DBName", "b2"}, {"Proc", "rename_book"}, {"newname", "../evil"}}), "");
  EXPECT_EQ(
      s.Proc(
          {{"DBName", "b2"}, {"Proc", "Book_Rename"}, {"oldname", "other"}, {"newname", "evil"}}),
      "");
  EXPECT_EQ(ListDir(s.dir.path()).size(), before.size());
  EXPECT_FALSE(FileExists(JoinPath(s.dir.path(), "..\\x.wdb")));
  // "Book_Rename" takes only the name part of a file name: the book stays in its folder.
  EXPECT_NE(s.Proc({{"DBName", "b2"},
                    {"Proc", "Book_Rename"},
                    {"oldname", "b2"},
                    {"newname", "..\\..\\evil.wdb"}}),
            "");
  EXPECT_TRUE(FileExists(s.File("evil.wdb")));
  EXPECT_TRUE(FileExists(s.File("evil.wdd")));
  // The open book is found under its new name only.
  EXPECT_GE(s.books->fin_pool().Find(s.File("EVIL.wdb"), Now()), 0);
  EXPECT_EQ(s.books->fin_pool().Find(s.File("b2.wdb"), Now()), -1);
  EXPECT_FALSE(FileExists(JoinPath(s.dir.path(), "..\\evil.wdb")));
  EXPECT_FALSE(FileExists(JoinPath(s.dir.path(), "..\\..\\evil.wdb")));

  // Paths of port 8008.
  EXPECT_EQ(s.Desktop("/abc", {}), "/abc");
  // The echo is plain text, so that a path holding markup never runs as a page of ours.
  {
    httplib::Client c("127.0.0.1", s.DesktopPort());
    auto r = c.Get("/%3Cscript%3Ealert(1)%3C/script%3E");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "/<script>alert(1)</script>");
    EXPECT_EQ(r->get_header_value("Content-Type"), kPlainTextGbk);
  }
  EXPECT_EQ(s.Desktop("/test", {}), "Test_Return_OK\r\nResult=OK\r\n\r\n");
  EXPECT_EQ(s.Desktop("/jxc_Proc", {}), "");  // an inventory command without a book
}

TEST(Dispatcher, BookFreeCommands) {
  Server s;
  ASSERT_TRUE(s.started);
  const std::string pass = s.Proc({{"Proc", "get_tmp_pass"}});
  const std::string head = G("临时密码为:");
  ASSERT_EQ(pass.size(), head.size() + 6);
  EXPECT_EQ(pass.substr(0, head.size()), head);
  DateTimeParts d = DecodeDateTime(Now());
  EXPECT_EQ(pass.substr(head.size()),
            TempAccessCode(s.window->tmp_pass_secret(), d.year, d.month, d.day));
  EXPECT_EQ(s.Proc({{"Proc", "get_tmp_pass"}}), pass);
  EXPECT_EQ(s.Web("/web_proc", {{"proc", "get_tmp_pass"}}), pass);
  {
    httplib::Client web("127.0.0.1", s.BrowserPort());
    auto raw = web.Post("/web_proc", "proc=get_tmp_pass", "application/x-www-form-urlencoded");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->body,
              "%e4%b8%b4%e6%97%b6%e5%af%86%e7%a0%81%e4%b8%ba:" + pass.substr(head.size()));
  }
  // The code depends on the secret, not on the date alone.
  EXPECT_NE(TempAccessCode("one", 2024, 3, 7), TempAccessCode("two", 2024, 3, 7));
  EXPECT_NE(TempAccessCode("one", 2024, 3, 7), TempAccessCode("one", 2024, 3, 8));

  WriteWholeFile(s.File("a.wdb"), "A");
  WriteWholeFile(s.File("a.wdd"), "AJ");
  WriteWholeFile(s.File("b.wdb"), "B");
  WriteWholeFile(s.File("d.wdd"), "DJ");  // journals of no book: a rename sets them aside
  WriteWholeFile(s.File("e.wdd"), "EJ");
  const struct {
    Form form;
    std::string reply;
    std::string log;  // "" = no log line expected
  } cases[] = {
      {{{"Proc", "rename_book"}, {"DBName", "a"}, {"newname", "b"}}, G("新名已存在"), ""},
      {{{"Proc", "rename_book"}, {"DBName", "a"}, {"newname", "d"}}, "OK", G("重命名()a->d,OK")},
      {{{"Proc", "rename_book"}, {"DBName", "b"}, {"newname", "e"}}, "OK", G("重命名()b->e,OK")},
      {{{"Proc", "rename_book"}, {"DBName", "zz"}, {"newname", "y"}},
       G("重命名不成功"),
       G("重命名()zz->y,重命名不成功")},
      {{{"Proc", "delete_book"}, {"DBName", "d"}}, "OK", G("删除()d,OK")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.Proc(c.form), c.reply) << c.form[1].second;
    if (!c.log.empty()) {
      EXPECT_NE(s.Log().find(c.log), std::string::npos) << c.log;
    }
  }
  // A rename to a name already taken writes no line: not held, not in the day's file.
  s.window->log().Flush();
  const std::string logged = s.Log() + ReadWholeFile(StatusLog(s.root).CurrentFileName());
  EXPECT_NE(logged.find(G("重命名()a->d,OK")), std::string::npos);
  EXPECT_EQ(logged.find(G("新名已存在")), std::string::npos) << GbkToUtf8(logged);
  EXPECT_EQ(ReadWholeFile(s.File("e.wdb")), "B");
  EXPECT_FALSE(FileExists(s.File("e.wdd")));  // the book had no journal: none is paired with it
  EXPECT_EQ(ReadWholeFile(s.File("d.wdd.aside")), "DJ");
  EXPECT_EQ(ReadWholeFile(s.File("e.wdd.aside")), "EJ");
  // The delete keeps the book at once, with its journal and without its marker.
  EXPECT_EQ(ReadWholeFile(s.File("d._db")), "A");
  EXPECT_EQ(ReadWholeFile(s.File("d._dd")), "AJ");
  EXPECT_FALSE(FileExists(s.File("d.wdb")));
  EXPECT_FALSE(FileExists(s.File("d.del")));
  EXPECT_FALSE(FileExists(s.File("a.wdb")));

  EXPECT_EQ(s.Proc({{"Proc", "re_open_srv_at_once"}}), G("已发送重新启动命令"));
}

TEST(DesktopRoutes, BookManagement) {
  Server s;
  ASSERT_TRUE(s.started);
  const Form create = CreateForm("B");
  ASSERT_EQ(s.Desktop("/CreateDATA", create), "R=OK");

  const std::string info = s.Desktop("/OPENDATA", {{"DBName", "B"}});
  EXPECT_NE(info.find("PE=1=2024,1="), std::string::npos) << info;
  EXPECT_NE(s.Log().find("    opendata  idx===0,,B"), std::string::npos);
  EXPECT_EQ(s.Desktop("/OPENDATA", {{"DBName", "none"}}), "");
  EXPECT_FALSE(FileExists(s.File("none.wdb")));

  // Upgrades: the next free "<book>_新<n>"; a missing book is not created to be upgraded.
  const Form upgrade = {{"DBName", "B"}, {"ver", "1"}, {"verb", "2"}};
  EXPECT_EQ(s.Desktop("/CopytoNewData", upgrade), G("ok=B_新1"));
  EXPECT_EQ(s.Desktop("/CopytoNewData", upgrade), G("ok=B_新2"));
  EXPECT_TRUE(FileExists(s.File(G("B_新2.wdb"))));
  EXPECT_EQ(s.Desktop("/CopytoNewData", {{"DBName", "gone"}}), "");
  EXPECT_FALSE(FileExists(s.File("gone.wdb")));

  // Import: the administrator of the old book is checked; a refusal leaves no new file.
  Form import = {{"gpname", ""}, {"oldbook", "B"},     {"newbook", "N"},
                 {"ver", "1"},   {"verb", "2"},        {"bgyear", "2025"},
                 {"bgmon", "1"}, {"op_name", "admin"}, {"op_pass", "bad"}};
  EXPECT_EQ(s.Desktop("/CreateDATA_From", import), G("R=管理员不正确"));
  EXPECT_FALSE(FileExists(s.File("N.wdb")));
  import.back().second = "secretpw";
  EXPECT_NE(s.Desktop("/CreateDATA_From", import).find("PE=1=2025,1="), std::string::npos);
  EXPECT_EQ(s.Desktop("/CreateDATA_From", import), G("R=文件已存在"));
  EXPECT_EQ(s.Proc({{"DBName", "N"}, {"proc", "ReadPeriod"}}), "1=2025,1=\r\n");

  // User-state files and the developer marker values.
  EXPECT_EQ(s.Desktop("/chk_user_state", {{"id", "u1"}, {"tmpcode", "abc"}}), "abc");
  EXPECT_EQ(s.Desktop("/chk_user_state", {{"id", "u1"}, {"tmpcode", "xyz"}}), "abc");
  const std::string stamp = s.Desktop("/init_user_state", {{"id", "u1"}});
  EXPECT_EQ(s.Desktop("/chk_user_state", {{"id", "u1"}, {"tmpcode", "q"}}), stamp);
  EXPECT_EQ(s.Desktop("/chk_user_state", {{"id", "../u"}, {"tmpcode", "q"}}), "");
  WriteWholeFile(s.File("_server.txt"), "vesk_list=a\r\n vesk_list=b \r\nvesk_id=7\r\n");
  EXPECT_EQ(s.Desktop("/Get_vesk_server_list", {}), "a\r\nb");
  EXPECT_EQ(s.Desktop("/Get_vesk_server_id", {}), "7");

  // The client of the maker's services: a body, or "" on any failure.
  const std::string base = Numbered("http://127.0.0.1:", s.window->BoundPort(1));
  EXPECT_EQ(HttpGet(base + "/TEST"), "Test_Return_OK\r\nResult=OK\r\n\r\n");
  EXPECT_EQ(HttpGet("http://127.0.0.1:1/x"), "");
  EXPECT_EQ(HttpGet("not a url"), "");

  // Book lists and counts.
  EXPECT_EQ(s.Desktop("/GetBookCount", {}), "4");
  EXPECT_EQ(s.Desktop("/GetBookCount", {{"datatype", "jxc"}}), "0");
  const std::string names = s.Desktop("/GetBookNames", {});
  EXPECT_NE(names.find("B\r\n"), std::string::npos) << names;
  EXPECT_NE(names.find("N"), std::string::npos) << names;
}

TEST(Dispatcher, DebugModeLogsFieldsWithoutPasswords) {
  Server s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("b.wdb"), CreationText()), "R=OK");
  }
  s.window->SetDebugMode(true);
  EXPECT_EQ(
      s.Proc(
          {{"DBName", "b"}, {"Proc", "Op_Super"}, {"op_name", "ADMIN"}, {"op_pass", "secretpw"}}),
      "R=1");
  EXPECT_EQ(
      s.Proc({{"DBName", "b"}, {"Proc", "Op_Super"}, {"op_name", "admin"}, {"op_pass", "nope"}}),
      "R=0");
  const Form create = CreateForm("n");
  EXPECT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  // The debug view shows replies with the operators' passwords masked.
  testing::internal::CaptureStderr();
  EXPECT_NE(s.Proc({{"DBName", "b"}, {"Proc", "ReadOperators"}}).find("SECRETPW"),
            std::string::npos);
  EXPECT_NE(s.Desktop("/OPENDATA", {{"DBName", "b"}}).find("SECRETPW"), std::string::npos);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("admin\t***\t1111111111"), std::string::npos) << shown;
  EXPECT_NE(shown.find("OP=admin\t***\t1111111111"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("SECRETPW"), std::string::npos);

  const std::string log = s.Log();
  EXPECT_NE(log.find("Proc=Op_Super"), std::string::npos);
  EXPECT_NE(log.find("    Op_Super time:"), std::string::npos);
  EXPECT_EQ(log.find("secretpw"), std::string::npos);
  EXPECT_EQ(log.find("SECRETPW"), std::string::npos);
}

TEST(Dispatcher, PublicServerKeepsGroupsInTheirFolders) {
  Server s(/*developer=*/true);
  ASSERT_TRUE(s.started);
  s.window->SetPublicServer(true);
  ASSERT_TRUE(s.window->public_server());
  EXPECT_EQ(s.Proc({{"GPName", ""}, {"DBName", "x"}, {"Proc", "ReadBookInfo"}}), "");
  EXPECT_EQ(s.Proc({{"GPName", "newgrp"}, {"DBName", "x"}, {"Proc", "ReadBookInfo"}}), "");
  EXPECT_TRUE(DirExists(s.File("userdata\\newgrp")));
  EXPECT_TRUE(ListDir(s.File("userdata\\newgrp")).empty());
  EXPECT_NE(s.Log().find(G("帐套不存在(newgrp)x")), std::string::npos);

  const Form create = CreateForm("a", "g1");
  EXPECT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  EXPECT_TRUE(FileExists(s.File("userdata\\g1\\a.wdb")));
  EXPECT_FALSE(FileExists(s.File("a.wdb")));
  EXPECT_EQ(s.Desktop("/BookExists", {{"GPName", "G1"}, {"DBName", "a"}}), "R=1");
  EXPECT_EQ(s.Desktop("/BookExists", {{"GPName", "g2"}, {"DBName", "a"}}), "R=0");
  EXPECT_EQ(s.Desktop("/GetBookNames", {{"GPName", "g1"}}), "a");
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");
  EXPECT_NE(s.Log().find(G("当前是公共服务器，没有读取到帐套[127.0.0.1]")), std::string::npos);

  // The day-user file lists each book file once, when it takes a new slot.
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("userdata\\g1\\b.wdb"), CreationText()), "R=OK");
  }
  for (const char* book : {"a", "a", "b"}) {
    EXPECT_NE(s.Proc({{"GPName", "g1"}, {"DBName", book}, {"Proc", "ReadPeriod"}}), "") << book;
  }
  std::string day_users = s.window->log().CurrentFileName();
  day_users.replace(day_users.size() - 4, 4, "_db.txt");
  const TextList lines = SplitLines(ReadWholeFile(day_users));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("1[") &&
              lines[0].ends_with("] " + s.File("userdata\\g1\\a.wdb")))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("2[") &&
              lines[1].ends_with("] " + s.File("userdata\\g1\\b.wdb")))
      << lines[1];
}

// The commands the dispatcher completes itself, on an existing book.
TEST(Dispatcher, CommandsItCompletesItself) {
  Server s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("b.wdb"), CreationText()), "R=OK");
  }
  for (const char* f : {"p1.apz", "t1.mod", "keep.mod"}) WriteWholeFile(s.File(f), "x");
  s.window->SetCloseAutoBackup(true);
  const struct {
    Form form;
    std::string reply;
    std::string log;  // "" = none expected
  } cases[] = {
      {{{"Proc", "AutoBakup"}}, "", ""},  // "关闭自动备份" ticked
      {{{"Proc", "ListAPz"}}, "p1", ""},
      {{{"Proc", "DelPzModal"}, {"filename", "t1"}}, G("ok=模板已经删除！"), ""},
      {{{"Proc", "DelPzModal"}, {"filename", "t1"}},
       G("ok=模板不存在！"),
       s.File("t1.mod") + G("不存在")},
      {{{"Proc", "DelPzModal"}, {"filename", "..\\keep"}}, "", ""},
      {{{"Proc", "ReadPZModalFiles"}}, "keep", ""},
      {{{"Proc", "re_open_srv"}}, "1", ""},
  };
  for (const auto& c : cases) {
    Form f = c.form;
    f.push_back({"DBName", "b"});
    EXPECT_EQ(s.Proc(f), c.reply) << c.form[0].second;
    if (!c.log.empty()) {
      EXPECT_NE(s.Log().find(c.log), std::string::npos) << c.log;
    }
  }
  EXPECT_FALSE(FileExists(s.File("t1.mod")));
  EXPECT_TRUE(FileExists(s.File("keep.mod")));
  // Commands that run on a book need one.
  EXPECT_EQ(s.Proc({{"DBName", "none"}, {"Proc", "re_open_srv"}}), "");
}

TEST(Dispatcher, IdleTimerClosesBooks) {
  Server s;
  ASSERT_TRUE(s.started);
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(s.File("modal"), s.File("a.wdb"), CreationText()), "R=OK");
  }
  SetClockOffsetForTests(0);
  EXPECT_NE(s.Proc({{"DBName", "a"}, {"Proc", "ReadPeriod"}}), "");
  AdvanceClockForTests(61.0 / 1440);
  s.window->TickTimer(ServerTimer::kKillData);
  EXPECT_NE(s.Log().find(G("[关闭]()a")), std::string::npos);
  EXPECT_EQ(s.books->fin_pool().OpenFiles().size(), 0u);
  ClearTestClock();
}

// What saves leave held in their book goes into its files in the background once the book is
// idle: with no further request and the book still open, its journal comes to hold them all.
TEST(Dispatcher, AnIdleBooksFilesComeToHoldItsSavesWithoutAnotherRequest) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("t1")), "R=OK");
  for (int i = 1; i <= 3; ++i) {
    Form save = {{"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(save, Numbered("idle", i));
    ASSERT_EQ(s.Proc(save), Numbered("OK=", i));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadWholeFile(s.File("t1.wdd")).find("idle3") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string journal = ReadWholeFile(s.File("t1.wdd"));
  for (const char* memo : {"idle1", "idle2", "idle3"})
    EXPECT_NE(journal.find(memo), std::string::npos) << memo;
  EXPECT_EQ(s.books->fin_pool().OpenFiles().size(), 1u);  // still open
}

// A book name of bytes that are no code page 936 text ("%FF%FE") would reach the file of
// "??" under a name of its own, and "?" is what a conversion leaves of a lost character:
// neither names a book, and a "??" book an earlier server left stays as it is.
TEST(Dispatcher, ANameThatIsNoTextReachesNoBook) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("a")), "R=OK");
  ASSERT_TRUE(CopyFileTo(s.File("a.wdb"), s.File("??.wdb"), true));
  const std::string kept = ReadWholeFile(s.File("??.wdb"));
  const std::string bad = "\xFF\xFE";
  for (const std::string& name : {std::string("??"), bad}) {
    EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm(name)), "");
    Form f = {{"DBName", name}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(f, "v");
    EXPECT_EQ(s.Proc(f), "");
  }
  EXPECT_EQ(s.books->fin_pool().count(), 1);
  EXPECT_EQ(ReadWholeFile(s.File("??.wdb")), kept);
  EXPECT_FALSE(FileExists(s.File("??.wdd")));
}

// 16 clients each save 50 vouchers into 4 books at once (a busy book answers empty and the
// client sends again); then every voucher is read back and the files are whole.
TEST(Dispatcher, ManyClientsLoseNoVoucher) {
  Server s;
  ASSERT_TRUE(s.started);
  constexpr int kBooks = 4, kClients = 16, kEach = 50;
  for (int b = 0; b < kBooks; ++b) {
    const Form create = CreateForm(Numbered("m", b));
    ASSERT_EQ(s.Desktop("/CreateDATA", create), "R=OK");
  }
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client http("127.0.0.1", s.window->BoundPort(c % 2 ? 1 : 2));
      for (int i = 0; i < kEach; ++i) {
        Form f = {{"DBName", Numbered("m", (c + i) % kBooks)},
                  {"proc", "SavePZ"},
                  {"pztype", "0"},
                  {"period", "1"}};
        AddVoucher(f, Numbered(Numbered("c", c) + "-", i));
        const std::string body = FormBody(f, c % 2 == 0);
        const char* path = c % 2 ? "/Proc" : "/web_proc";
        std::string reply;
        for (int attempt = 0; attempt < 100000 && reply.empty(); ++attempt) {
          auto r = http.Post(path, body, "application/x-www-form-urlencoded");
          if (r) reply = r->body;
          if (reply.empty()) std::this_thread::yield();
        }
        if (reply.rfind("OK=", 0) != 0) ++failed;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0);

  std::set<std::string> memos;
  for (int b = 0; b < kBooks; ++b) {
    const std::string book = Numbered("m", b);
    ASSERT_EQ(s.Proc({{"DBName", book}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}),
              std::to_string(kClients * kEach / kBooks));
    const std::string all = s.Proc({{"DBName", book},
                                    {"proc", "GetPZs"},
                                    {"bgpzh", "1"},
                                    {"edpzh", "1000"},
                                    {"pztype", "0"},
                                    {"period", "1"}});
    for (const std::string& line : SplitLines(all)) {
      if (line.rfind("DV=", 0) != 0) continue;
      TextList parts;
      SplitTabs(line.substr(3), parts);
      for (const std::string& p : parts) memos.insert(p);
    }
  }
  int missing = 0;
  for (int c = 0; c < kClients; ++c) {
    for (int i = 0; i < kEach; ++i) {
      missing += memos.count(Numbered(Numbered("c", c) + "-", i)) ? 0 : 1;
    }
  }
  EXPECT_EQ(missing, 0);
  s.window->Close();
  for (int b = 0; b < kBooks; ++b) {
    const std::string file = s.File(Numbered("m", b) + ".wdb");
    EXPECT_EQ(CountRows(file, "Pzh"), kClients * kEach / kBooks);
    EXPECT_EQ(CountRows(file, "Pz"), 2 * kClients * kEach / kBooks);
  }
}

// Text that loses characters on its way from the pages' UTF-8 to code page 936 (an emoji would
// stand as "????") is never written into a book: the changing command answers its refusal and
// writes nothing, not even its journal record; reads with such a field still answer.
TEST(Dispatcher, TextTheBookCannotHoldIsRefusedAndNothingWritten) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("t1")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  // The body as a browser sends it: every value UTF-8, percent-encoded.
  auto post = [&](const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& f) {
    std::string body;
    for (const auto& [name, value] : f) body += (body.empty() ? "" : "&") + name + "=" + Pct(value);
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post(path, body, "application/x-www-form-urlencoded");
    return r ? UrlDecodeUtf8(r->body) : std::string("<no reply>");
  };
  const std::string emoji = "\xF0\x9F\x98\x80";
  auto voucher = [&](const std::string& memo) {
    std::vector<std::pair<std::string, std::string>> f = {
        {"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    for (const char* line : {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2024-1-5", "MV=i_make=admin",
                             "DF=i_mem\ti_kmno\ti_j\ti_d"}) {
      f.push_back({"txt", line});
    }
    f.push_back({"txt", "DV=" + memo + "\t100\t100\t"});
    f.push_back({"txt", "DV=" + memo + "\t200\t\t100"});
    return f;
  };
  EXPECT_EQ(post("/web_proc", voucher("\xE5\xA5\xBD" + emoji)), "NO");
  EXPECT_EQ(s.Proc({{"DBName", "t1"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}), "0");
  EXPECT_EQ(post("/web_proc", voucher("\xE5\xA5\xBD")), "OK=1");
  const std::string got = post("/web_proc", {{"DBName", "t1"},
                                             {"proc", "GetPZ"},
                                             {"pzh", "1"},
                                             {"pztype", "0"},
                                             {"period", "1"},
                                             {"note", emoji}});
  EXPECT_NE(got.find(G("好")), std::string::npos) << got;
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("t1.wdd"));
  const size_t first = journal.find("com=SavePZ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(journal.find("com=SavePZ", first + 1), std::string::npos);

  // The inventory pages' commands: a customer named with an emoji is not added.
  auto client = [&](const std::string& name) {
    return post("/wxjxc_proc", {{"DBName", "shop"},
                                {"proc", "table_add"},
                                {"tablename", "client"},
                                {"keyfield", "i_no"},
                                {"txt", "i_no=C1"},
                                {"txt", "i_name=" + name}});
  };
  EXPECT_EQ(client("\xE5\xA5\xBD" + emoji), G("R=文字中有帐套不能保存的字符，没有保存"));
  EXPECT_EQ(post("/wxjxc_proc",
                 {{"DBName", "shop"}, {"proc", "get_table_count"}, {"tablename", "client"}}),
            "0");
  EXPECT_EQ(client("\xE5\xA5\xBD"), "R=OK");
  EXPECT_EQ(post("/wxjxc_proc", {{"DBName", "shop"},
                                 {"proc", "get_field_value"},
                                 {"tablename", "client"},
                                 {"keyfield", "i_no"},
                                 {"keyvalue", "C1"},
                                 {"field", "i_name"},
                                 {"note", emoji}}),
            G("好"));
}

// The other routes of the pages' port that store text refuse it as the commands above do, once
// they have found their book and before they write: a new book's firm or administrator named
// with an emoji ("明达😀商贸" would be stored and shown as "明达????商贸"), a bill the tag-line
// client sends with one. A command on a missing book keeps that book's own answer.
TEST(Dispatcher, EveryPageRouteThatStoresTextRefusesWhatTheBookCannotHold) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("t1")), "R=OK");
  ASSERT_EQ(s.Proc({{"DBName", "t1"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}), "0");
  auto post = [&](const std::string& path, const Form& f) {
    std::string body;
    for (const auto& [name, value] : f) body += (body.empty() ? "" : "&") + name + "=" + Pct(value);
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post(path, body, "application/x-www-form-urlencoded");
    return r ? r->body : std::string("<no reply>");
  };
  const std::string firm = "\xE6\x98\x8E\xE8\xBE\xBE\xF0\x9F\x98\x80\xE5\x95\x86\xE8\xB4\xB8";
  const std::string clerk = "\xE5\xB0\x8F\xE7\x8E\x8B\xF0\x9F\x98\x80";  // 小王😀
  auto book = [](const std::string& name, std::vector<std::string> lines) {
    Form f = {{"GPName", ""}, {"DBName", name}};
    for (const std::string& line : lines) f.push_back({"txt", line});
    return f;
  };
  auto bill = [&](const char* type, const std::string& db, Form more) {
    Form f = {{"BillType", type}, {"Username", "u"}, {"DBName", db}, {"Period", "1"}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  const Form voucher_lines = {{"MV", "i_date=2024-1-9"},
                              {"DF", "i_mem\ti_kmno\ti_j\ti_d"},
                              {"DV", clerk + "\t1001\t100\t"},
                              {"DV", "b\t2001\t\t100"}};
  const Form cashier_lines = {{"MV", "i_date=2024-1-3"},
                              {"MV", "i_type=1001"},
                              {"DF", "i_mem\ti_j"},
                              {"DV", clerk + "\t10"}};
  const std::string lost = UrlEncodeUtf8(G("R=文字中有帐套不能保存的字符，没有保存"));
  const Form entries = {{"DBName", "t1"}, {"proc", "Get_Table_List"}, {"name", "Cn"}};
  const std::string entries_before = s.Proc(entries);
  s.Settle();
  const std::string journal_before = ReadWholeFile(s.File("t1.wdd"));
  const struct {
    const char* path;
    Form form;
    std::string reply;
  } cases[] = {
      {"/Web_CreateDATA", book("n1", {"ver=1", "verb=2", "Op_Name=admin", "bg_year=2024",
                                      "bg_mon=1", "User=" + firm}), lost},
      {"/Web_CreateDATA", book("n1", {"ver=1", "verb=2", "Op_Name=" + clerk, "bg_year=2024",
                                      "bg_mon=1"}), lost},
      {"/wxjxc_newData", book("n2", {"op_name=a", "org=" + firm}), lost},
      {"/wxjxc_newData", book("n2", {"op_name=" + clerk}), lost},
      {"/Send_Bill", bill("\xE8\xAE\xB0\xE5\xB8\x90\xE5\x87\xAD\xE8\xAF\x81", "t1", voucher_lines),
       G("R=文字中有帐套不能保存的字符，没有保存")},  // 记帐凭证
      {"/Send_Bill", bill("\xE5\x87\xBA\xE7\xBA\xB3\xE6\x94\xB6\xE6\xAC\xBE", "t1", cashier_lines),
       G("R=文字中有帐套不能保存的字符，没有保存")},  // 出纳收款
      // A missing book: its own answer, as for text the book can hold.
      {"/web_proc", {{"DBName", "ghost"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"},
                     {"txt", "Mode=Add"}, {"txt", "MV=i_pzh=0"}, {"txt", "MV=i_make=" + clerk}},
       ""},
      {"/wxjxc_proc", {{"DBName", "ghost"}, {"proc", "table_add"}, {"tablename", "client"},
                       {"keyfield", "i_no"}, {"txt", "i_no=C1"}, {"txt", "i_name=" + clerk}},
       ""},
      {"/Send_Bill", bill("\xE8\xAE\xB0\xE5\xB8\x90\xE5\x87\xAD\xE8\xAF\x81", "ghost", voucher_lines),
       G("找不到数据库")},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.path, c.form), c.reply) << c.path;
  EXPECT_FALSE(FileExists(s.File("n1.wdb")));
  EXPECT_FALSE(FileExists(s.File("n2.jdb")));
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));
  EXPECT_EQ(s.Proc({{"DBName", "t1"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}), "0");
  EXPECT_EQ(s.Proc(entries), entries_before);
  s.Settle();
  EXPECT_EQ(ReadWholeFile(s.File("t1.wdd")), journal_before);
}

}  // namespace
}  // namespace qirn
