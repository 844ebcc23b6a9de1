// The WeChat accounting pages over loopback HTTP: the page files with their parameter script,
// the book list, the operator choice and the owner's sign-in by ticket, the main and report
// pages, signing out, and the mark of a reply that a busy book turned away. Values from
// requests are escaped where they enter a script or the HTML, and no page carries an
// operator's password, nor leaves it in an address.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/move_hold.h"
#include "tests/server/loopback_server.h"

#include <atomic>
#include <thread>

namespace qirn {
namespace {

std::string Get(LoopbackServer& s, const std::string& target) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Get(target);
  return r ? r->body : "<no reply>";
}

// A form posted to a page (UTF-8 fields, as a browser posts them), the page's reply.
std::string PostPage(LoopbackServer& s, const std::string& target, const Form& form) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Post(target, FormBody(form, true), "application/x-www-form-urlencoded");
  return r ? r->body : "<no reply>";
}

// The address a signed-in page puts in its place, its script escapes read ("" when it is no
// such page).
std::string LeadsTo(const std::string& page) {
  const std::string lead = "location.replace(\"";
  const size_t at = page.find(lead);
  if (at == std::string::npos || page.find("main_init") != std::string::npos) return "";
  std::string out;
  for (size_t i = at + lead.size(); i < page.size() && page[i] != '"'; ++i) {
    if (page.compare(i, 2, "\\x") == 0 && i + 3 < page.size()) {
      out += static_cast<char>(std::stoi(page.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += page[i];
    }
  }
  return out;
}

// The value of `name="..."` in a page's script.
std::string ScriptValue(const std::string& page, const std::string& name) {
  const std::string key = "\n" + name + "=\"";
  const size_t at = page.find(key);
  if (at == std::string::npos) return "<none>";
  const size_t from = at + key.size();
  return page.substr(from, page.find('"', from) - from);
}

std::string WrongPage() {
  return HtmlHeadWx(G("错误提示")) + G("<p align=\"center\">操作员或密码不正确！</p>") +
         HtmlFoot() + "\r\n";
}

class WxPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
    ForceDirectories(s.File("wx"));
  }
  void Page(const std::string& name, const std::string& text) {
    WriteWholeFile(JoinPath(s.File("wx"), name), text);
  }
  LoopbackServer s;
};

TEST_F(WxPages, WorkPagesGetTheirParameterScript) {
  Page("wx_pz.htm", "PZPAGE\r\n");
  EXPECT_EQ(Get(s, "/WX_PZ?DBName=demo&x=1"),
            "PZPAGE\r\n<script type=\"text/javascript\">\r\nDBName=\"demo\";\r\nx=\"1\";\r\n"
            "server_ip=\"127.0.0.1\";\r\npz_init();\r\n\r\n" + LoadResText("wx_hide_option_menu") +
                "\r\n</script>\r\n");
  // A value cannot end its string or the script; a name that is no script name is left out.
  const std::string escaped =
      Get(s, "/wx_pz?DBName=demo&x=%22%3C/script%3E&a%3Balert(1)=2&%20y%20=3");
  EXPECT_NE(escaped.find("x=\"\\x22\\x3c/script\\x3e\";\r\n"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("y=\"3\";\r\n"), std::string::npos) << escaped;
  EXPECT_EQ(escaped.find("alert"), std::string::npos);
  Page("wx_new_book.htm", "NEW\r\n");
  EXPECT_EQ(Get(s, "/WX_new_book?id=u1"),
            "NEW\r\n<script type=\"text/javascript\">\r\nid=\"u1\";\r\n"
            "server_ip=\"127.0.0.1\";\r\nnew_book_init();\r\n</script>\r\n");
  const std::string account = Get(s, "/WX_account?DBName=demo");
  EXPECT_NE(account.find("account_proc();"), std::string::npos);
  EXPECT_NE(account.find(G("<title>帐簿</title>")), std::string::npos) << account;

  EXPECT_EQ(Get(s, "/wx_jxc_abc"), "/wx_jxc");
  EXPECT_EQ(Get(s, "/wx_js.js"), LoadResText("wx_js"));
  Page("wx_js.js", "JS");
  EXPECT_EQ(Get(s, "/wx_js.js"), "JS");
  Page("jquery.min.js", "JQ");
  EXPECT_EQ(Get(s, "/wx_jquery.js"), "JQ");
  // A page that reads nothing of its book comes while another client holds the book (its
  // own requests then ask again); a page drawn from the book answers empty, as busy books do.
  {
    ASSERT_FALSE(Get(s, "/WX_Opendata?DBName=demo").empty());  // the book is in the pool
    s.Settle();  // the background settler lets the book go first
    const int slot = s.books->fin_pool().Find(s.File("demo.wdb"), Now());
    ASSERT_GE(slot, 0);
    ASSERT_FALSE(s.books->fin_pool().book(slot).InUse.exchange(true));
    EXPECT_EQ(Get(s, "/WX_PZ?DBName=demo&x=1").rfind("PZPAGE", 0), 0u);
    EXPECT_NE(Get(s, "/WX_account?DBName=demo").find("account_proc();"), std::string::npos);
    EXPECT_EQ(Get(s, "/WX_Opendata?DBName=demo"), "");
    s.books->fin_pool().Release(slot);
  }
  // A page of a book that does not exist says so (below), and no book is made; a name that can
  // be no book's gets nothing.
  EXPECT_NE(Get(s, "/WX_PZ?DBName=ghost").find("book_gone"), std::string::npos);
  EXPECT_EQ(Get(s, "/WX_Opendata?DBName=..%2Fdemo"), "");
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));
  EXPECT_EQ(Get(s, "/WX_nothing?DBName=demo"), "");
}

TEST_F(WxPages, BookListOfAGroup) {
  const std::string list = Get(s, "/WX_Ledger?GPName=&id=u1");
  EXPECT_EQ(list.rfind(HtmlHeadWxDlg(G("选择帐套")), 0), 0u);
  EXPECT_NE(list.find("<div class=\"book_item\" onclick=\"bookclick(this,'demo')\">demo</div>"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("user_no_click('u1')"), std::string::npos);
  EXPECT_NE(list.find("</body></html>\r\n<script"), std::string::npos);
  EXPECT_NE(list.find("\r\nbook_init();\r\n"), std::string::npos);
  EXPECT_EQ(ScriptValue(list, "gpname"), "u1");
  EXPECT_EQ(ScriptValue(list, "office"), "0");
  EXPECT_EQ(Get(s, "/WX_Ledger?GPName=x&id=u1").find("book_new_click"), std::string::npos);
  EXPECT_NE(Get(s, "/WX_Ledger?GPName=x&id=u1&office=1").find("book_new_click"), std::string::npos);
  // A request's value enters the HTML escaped, and the script as a script string.
  const std::string odd = Get(s, "/WX_Ledger?id=a'b%3Cc%3E");
  EXPECT_NE(odd.find("user_no_click('a\\x27b\\x3cc\\x3e')"), std::string::npos) << odd;
  EXPECT_EQ(odd.find("<c>"), std::string::npos);
  EXPECT_EQ(ScriptValue(odd, "id"), "a\\x27b\\x3cc\\x3e");
}

// The accounting and the inventory book list of one address list one group, the one a tap on a
// book opens (the user's own when the address names none), and offer 新建帐套 alike: to that
// group's owner, or to every visitor of the office's list. 添加用户 (inventory) needs a user.
TEST(WxBookLists, BothListsListTheGroupTheirTapsOpenAndOfferTheSameButtons) {
  LoopbackServer s(true, 8, "bl_section=1\r\n");  // a public server: a folder per group
  ASSERT_TRUE(s.started);
  WriteWholeFile(s.File("root_book.wdb"), "");  // a book of the data root's own folder
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("own_book", "u1")), "R=OK");
  ASSERT_EQ(
      s.Desktop("/Jxc_NewDATA", {{"GPName", "u1"}, {"DBName", "own_shop"}, {"txt", "op_name=a"}}),
      "R=OK");
  auto list = [&](bool jxc, const std::string& query) {
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Get((jxc ? "/jxc/wx/WX_Ledger_jxc?" : "/WX_Ledger?") + query);
    return r ? r->body : "<no reply>";
  };
  for (bool jxc : {false, true}) {
    const std::string own = list(jxc, "id=u1"), book = jxc ? "own_shop" : "own_book";
    EXPECT_NE(own.find("bookclick(this,'" + book + "')"), std::string::npos) << jxc << own;
    EXPECT_EQ(own.find("root_book"), std::string::npos) << jxc;
    EXPECT_EQ(ScriptValue(own, "gpname"), "u1") << jxc;
    const struct {
      const char* query;
      bool new_book, add_user;
    } cases[] = {
        {"id=u1", true, jxc},
        {"GPName=u1&id=u1", true, jxc},
        {"GPName=u2&id=u1", false, false},
        {"GPName=u2&id=u1&office=1", true, false},
        {"GPName=u1", false, false},
    };
    for (const auto& c : cases) {
      const std::string page = list(jxc, c.query);
      EXPECT_EQ(page.find("book_new_click") != std::string::npos, c.new_book) << jxc << c.query;
      EXPECT_EQ(page.find("add_user_click") != std::string::npos, c.add_user) << jxc << c.query;
    }
  }
}

TEST_F(WxPages, OperatorChoiceMainPageAndTickets) {
  // Anyone but the group's owner gets the password dialog, which posts the password in a form
  // and carries the book list's values on to the main page.
  const std::string dialog = Get(s, "/WX_Opendata?GPName=g1&DBName=demo&id=u2&mm=1");
  EXPECT_NE(dialog.find("<option value =\"admin\">admin</option>"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("style.cssText=\"display:block\""), std::string::npos);
  EXPECT_EQ(dialog.find("open_main(\"admin\""), std::string::npos);
  EXPECT_NE(dialog.find("f.method=\"post\";f.acceptCharset=\"utf-8\";f.action=\"WX_main?\"+para;"),
            std::string::npos);
  EXPECT_NE(dialog.find("p.type=\"hidden\";p.name=\"pass\";p.value=pass;"), std::string::npos);
  EXPECT_NE(dialog.find("var id=\"u2\";\r\nvar office=\"\";\r\nvar mm=\"1\";"), std::string::npos);
  EXPECT_NE(dialog.find("para+=\"&mm=\"+encodeURIComponent(mm);"), std::string::npos);
  EXPECT_NE(s.Log().find(G("[手机或办公]")), std::string::npos);
  // With no id at all nobody is taken for the owner.
  EXPECT_NE(Get(s, "/WX_Opendata?DBName=demo").find("display:block"), std::string::npos);

  // The owner is signed in at once, with a ticket in place of the password.
  const std::string owner = Get(s, "/WX_Opendata?GPName=u1&DBName=demo&id=u1");
  EXPECT_EQ(owner.find("SECRETPW"), std::string::npos);
  const size_t call = owner.find("open_main(\"admin\",\"");
  ASSERT_NE(call, std::string::npos) << owner;
  const size_t from = call + std::string("open_main(\"admin\",\"").size();
  const std::string ticket = owner.substr(from, owner.find('"', from) - from);
  ASSERT_FALSE(ticket.empty());

  Page("wx_main.htm", "<html>\r\n<!--replace-->\r\n</html>\r\n");
  const std::string main = Get(s, "/WX_main?gpname=u1&dbname=demo&op=admin&pass=" + ticket);
  EXPECT_EQ(
      main.rfind(G("<html>\r\n<option value =\"1\">第1期:2024年1月</option>\r\n</html>\r\n"), 0),
      0u)
      << main;
  EXPECT_EQ(main.find("SECRETPW"), std::string::npos);
  EXPECT_NE(main.find("\r\nSYS_period=1;\r\n"), std::string::npos);
  EXPECT_EQ(ScriptValue(main, "sys_op_power"), "1111111111");
  EXPECT_EQ(ScriptValue(main, "SYS_KM_XJ"), "1001");
  // The book's options reach the page's script with the values a new book is given.
  for (const char* option : {"PUB_DefaultRecv", "PUB_DefaultMain", "Auto_WB_Col"}) {
    EXPECT_EQ(ScriptValue(main, option), "0") << option;
  }
  EXPECT_EQ(ScriptValue(main, "SYS_PZ_Lines"), "5");
  EXPECT_EQ(ScriptValue(main, "KMGrade0"), "4");
  EXPECT_NE(main.find("\r\nOnePZ=false;\r\n"), std::string::npos);
  EXPECT_NE(main.find("data_period_list.add(\"1=2024,1=\");"), std::string::npos);
  EXPECT_NE(main.find("main_init();"), std::string::npos);
  const std::string next = ScriptValue(main, "sys_op_pass");
  EXPECT_EQ(next, ticket);  // the address's live ticket stays the page's
  EXPECT_EQ(next.rfind('t', 0), 0u);
  EXPECT_NE(Get(s, "/WX_Main?gpname=u1&dbname=demo&op=admin&pass=" + next).find("main_init"),
            std::string::npos);
  // The typed password signs in too (letter case aside), posted or in an old address: the
  // answer puts the main page's address with a new ticket in its own place.
  const struct {
    std::string reply, address;
  } signed_in[] = {
      {Get(s, "/WX_Main?gpname=&dbname=demo&op=ADMIN&pass=secretpw"),
       "WX_main?gpname=&dbname=demo&op=ADMIN&pass=t"},
      {PostPage(s, "/WX_Main?gpname=&dbname=demo&op=ADMIN", {{"pass", "secretpw"}}),
       "WX_main?gpname=&dbname=demo&op=ADMIN&pass=t"},
      {PostPage(s, "/WX_Main?gpname=u1&dbname=demo&op=ADMIN", {{"pass", next}}),
       "WX_main?gpname=u1&dbname=demo&op=ADMIN&pass=t"},
  };
  for (const auto& [typed, prefix] : signed_in) {
    EXPECT_EQ(GbkToUtf8(typed).find("secretpw"), std::string::npos);
    EXPECT_EQ(typed.find("SECRETPW"), std::string::npos);
    const std::string address = LeadsTo(typed);
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << typed;
    EXPECT_EQ(address.find(next), std::string::npos);  // a posted ticket is not reused
    const std::string page = Get(s, "/" + address);
    EXPECT_NE(page.find("main_init"), std::string::npos);
    EXPECT_EQ(ScriptValue(page, "sys_op"), "ADMIN");
  }
  // Values of other scripts reach the address as UTF-8, escaped for the script.
  const std::string odd = PostPage(s, "/WX_Main?gpname=&dbname=demo&op=admin&id=%E7%94%B2%22",
                                   {{"pass", "secretpw"}});
  EXPECT_NE(LeadsTo(odd).find("&id=%e7%94%b2%22&pass=t"), std::string::npos) << odd;

  const std::string wrong = WrongPage();
  for (const std::string& target :
       {std::string("/WX_Main?GPName=&DBName=demo&op=admin&pass=wrong"),
        std::string("/WX_Main?GPName=&DBName=demo&op=nobody&pass=SECRETPW"),
        "/WX_Main?GPName=other&DBName=demo&op=admin&pass=" + ticket}) {
    EXPECT_EQ(Get(s, target), wrong) << target;
  }

  // The operator check of the pages' commands takes the ticket for its group, book and
  // operator alone.
  auto op_super = [&](const std::string& group, const std::string& op, const std::string& pass) {
    return s.Proc({{"GPName", group}, {"DBName", "demo"}, {"proc", "Op_Super"},
                   {"op_name", op}, {"op_pass", pass}});
  };
  EXPECT_EQ(op_super("u1", "admin", next), "R=1");
  EXPECT_EQ(op_super("u1", "ADMIN", next), "R=1");
  EXPECT_EQ(op_super("other", "admin", next), "R=0");
  EXPECT_EQ(op_super("u1", "admin", "t0123"), "R=0");
  EXPECT_EQ(op_super("u1", "admin", "SECRETPW"), "R=1");

  // Signing out ends the ticket: its address and its commands no longer let the operator in;
  // the ticket of another sign-in is not touched.
  const std::string other_address = LeadsTo(Get(s, "/WX_Main?gpname=u1&dbname=demo&op=admin&pass=secretpw"));
  const std::string other = other_address.substr(other_address.rfind("pass=") + 5);
  ASSERT_NE(other, next);
  EXPECT_EQ(Get(s, "/WX_Logout?gpname=u1&dbname=demo&op=nobody&pass=" + next), "OK");
  EXPECT_EQ(op_super("u1", "admin", next), "R=1");
  EXPECT_EQ(Get(s, "/WX_Logout?gpname=u1&dbname=demo&op=admin&pass=" + next), "OK");
  EXPECT_EQ(op_super("u1", "admin", next), "R=0");
  // Its address now says its operator signed out and leads back to the operator choice, as the
  // work pages' addresses do; a work page goes with it, to be opened again once signed in.
  for (const char* page : {"/WX_Main", "/WX_PZ", "/WX_bgnum"}) {
    const std::string ended =
        Get(s, std::string(page) + "?gpname=u1&dbname=demo&op=admin&period=1&pass=" + next);
    EXPECT_NE(ended.find("id=\"signin_ended\""), std::string::npos) << page << ended;
    EXPECT_NE(ended.find(G("你已退出登录")), std::string::npos) << ended;
    EXPECT_EQ(ended.find(G("重新启动")), std::string::npos) << ended;
    EXPECT_NE(ended.find("/WX_Opendata?GPName=u1\\x26DBName=demo\\x26op=admin\\x26"),
              std::string::npos)
        << ended;
    EXPECT_NE(ended.find("ended=out"), std::string::npos) << ended;
    const bool work = std::string(page) != "/WX_Main";
    EXPECT_EQ(ended.find("back=" + UrlEncodeBytes(std::string(page) +
                                                  "?gpname=u1&dbname=demo&op=admin&period=1")) !=
                  std::string::npos,
              work)
        << ended;
  }
  EXPECT_EQ(op_super("u1", "admin", other), "R=1");
  // A ticket of another sign-in that ended with a restart or its life is told so, not signed out.
  const std::string lost = "t" + std::string(64, '0');
  EXPECT_NE(Get(s, "/WX_PZ?gpname=u1&dbname=demo&op=admin&pass=" + lost).find(G("登录已经结束")),
            std::string::npos);
}

// The operator choice, where a password is typed, is kept by no browser: Back after a signing
// out asks the server again, whose page has an empty password box. Every road to it, both kinds.
TEST_F(WxPages, SignInPagesAreKeptByNoBrowser) {
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA",
                      {{"DBName", "demo"}, {"txt", "op_name=boss"}, {"txt", "op_pass=BOSSPW"}}),
            "R=OK");
  httplib::Client c("127.0.0.1", s.BrowserPort());
  for (const char* target : {"/WX_Opendata?DBName=demo&id=u2", "/WX_Opendata_jxc?DBName=demo&id=u2",
                             "/jxc/wx/WX_Opendata_jxc?DBName=demo&id=u2"}) {
    auto r = c.Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_NE(r->body.find("id=\"pass\""), std::string::npos) << target << r->body;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << target;
  }
}

// Signed in again from a page whose sign-in had ended, the operator goes back to that page with
// a new ticket; `back` naming anything but a page of an operator leads to the main page.
TEST_F(WxPages, SigningInAgainOpensThePageThatWasOpen) {
  const struct {
    std::string back, prefix;
  } cases[] = {
      {"/WX_PZ?gpname=x&dbname=y&op=z&period=1&pzh=3&pass=told",
       "/WX_PZ?period=1&pzh=3&gpname=&dbname=demo&op=admin&pass=t"},
      {"/wx_bgnum?period=2", "/wx_bgnum?period=2&gpname=&dbname=demo&op=admin&pass=t"},
      {"/WX_Opendata?x=1", "WX_main?"},
      {"http://elsewhere/WX_PZ?x=1", "WX_main?"},
      {"//elsewhere/WX_PZ", "WX_main?"},
  };
  for (const auto& c : cases) {
    const std::string address = LeadsTo(
        PostPage(s, "/WX_Main?gpname=&dbname=demo&op=admin&back=" + (UrlEncodeBytes(c.back)),
                 {{"pass", "secretpw"}}));
    EXPECT_EQ(address.rfind(c.prefix, 0), 0u) << c.back << " " << address;
    EXPECT_EQ(GbkToUtf8(address).find("secretpw"), std::string::npos);
  }
}

// A page of a book that is not in its group says so and leads to the group's book list; a page
// of a book that is there is not touched.
TEST_F(WxPages, PageOfABookThatIsGoneLeadsToTheBookList) {
  Page("wx_pz.htm", "PZPAGE\r\n");
  for (const char* page : {"/WX_Opendata", "/WX_Main", "/WX_PZ", "/WX_account", "/WX_report"}) {
    const std::string gone =
        Get(s, std::string(page) + "?GPName=&DBName=nosuch&id=u9&office=1&mm=0");
    EXPECT_NE(gone.find("id=\"book_gone\""), std::string::npos) << page << gone;
    EXPECT_NE(gone.find(G("帐套“nosuch”已不在")), std::string::npos) << gone;
    EXPECT_NE(gone.find("href=\"/WX_Ledger?GPName=&amp;id=u9&amp;office=1&amp;mm=0\""),
              std::string::npos)
        << gone;
  }
  EXPECT_EQ(Get(s, "/WX_PZ?DBName=demo").rfind("PZPAGE", 0), 0u);
  // The inventory pages lead to the inventory books.
  for (const char* page : {"/jxc/wx/WX_Opendata_jxc", "/jxc/wx/WX_Main"}) {
    const std::string gone = Get(s, std::string(page) + "?GPName=&DBName=nosuch&id=u9&office=1");
    EXPECT_NE(gone.find(G("帐套“nosuch”已不在")), std::string::npos) << page << gone;
    EXPECT_NE(gone.find("href=\"/jxc/wx/WX_Ledger_jxc?GPName=&amp;id=u9&amp;office=1\""),
              std::string::npos)
        << gone;
  }
}

// A command that its busy book turned away answers empty with a mark, so that a page asks
// again; a command that ran and answers empty has no mark. Both kinds of book.
// The chooser's pinyin tables come with its script from the ones the server searches by, after
// the built-in script or the folder's own copy alike.
TEST_F(WxPages, SubjectChooserScriptCarriesTheServersPinyinTables) {
  std::string level2;
  ASSERT_TRUE(LoadResBytes("py_level2", level2));
  const std::string tables = "var DLG_PY_FIRST = [[1601, \"A\"], [1637, \"B\"], [1833, \"C\"], ";
  const std::string script = Get(s, "/wx_dlg_subject.js");
  EXPECT_EQ(script.rfind(LoadResText("wx_dlg_subject") + tables, 0), 0u);
  EXPECT_NE(script.find("[5249, \"Z\"]];\r\nvar DLG_PY_LEVEL2 = \"" + level2 + "\";\r\n"),
            std::string::npos);
  Page("wx_dlg_subject.js", "OWN\r\n");
  EXPECT_EQ(Get(s, "/wx_dlg_subject.js").rfind("OWN\r\n" + tables, 0), 0u);
}

TEST(WxBusyBook, AnEmptyReplyOfABusyBookIsMarked) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  struct Case {
    std::string path;
    Form read;        // a command that answers
    Form empty;       // a command that runs and answers empty
    std::string file;
    bool jxc;
  };
  const Case cases[] = {
      {"/web_proc", {{"DBName", "demo"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}},
       {{"DBName", "demo"}, {"proc", "Rep_Bg"}, {"period", "1"}}, s.File("demo.wdb"), false},
      {"/wxjxc_proc", {{"DBName", "shop"}, {"proc", "Op_Super"}, {"op_name", "a"}},
       {{"DBName", "shop"}, {"proc", "no_such_command"}},
       s.books->folders().JxcBookFileName("", "shop"), true},
  };
  for (const Case& c : cases) {
    httplib::Headers h;
    ASSERT_NE(s.Web(c.path, c.read, &h), "") << c.path;
    EXPECT_EQ(h.count("X-Book-Busy"), 0u) << c.path;
    EXPECT_EQ(s.Web(c.path, c.empty, &h), "") << c.path;
    EXPECT_EQ(h.count("X-Book-Busy"), 0u) << c.path;
    int slot = -1;
    if (c.jxc) {
      ASSERT_EQ(s.books->jxc_pool().FindAndTake(c.file, Now(), slot), JxcBookPool::Take::kTaken);
    } else {
      ASSERT_EQ(s.books->fin_pool().FindAndTake(c.file, Now(), slot), FinBookPool::Take::kTaken);
    }
    for (const Form& f : {c.read, c.empty}) {
      EXPECT_EQ(s.Web(c.path, f, &h), "") << c.path;
      EXPECT_EQ(h.find("X-Book-Busy") == h.end() ? "" : h.find("X-Book-Busy")->second, "1") << c.path;
    }
    if (c.jxc) s.books->jxc_pool().Release(slot); else s.books->fin_pool().Release(slot);
    // The mark belongs to the request that was turned away, not to the next one.
    EXPECT_EQ(s.Web(c.path, c.empty, &h), "") << c.path;
    EXPECT_EQ(h.count("X-Book-Busy"), 0u) << c.path;
  }
}

// While a move holds a book (a rename refused because its new name is taken holds it so), every
// request of the pages that it turns away answers empty with the busy mark, whichever door it
// came by: a command's own look-up, its binding, the book's own moves, the opening, the
// statements. Once the hold goes the book answers again.
TEST(WxBusyBook, EveryDoorAHeldBookTurnsAwaySaysSo) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(save, "HELD");
  const struct {
    const char* path;
    Form form;
  } kDoors[] = {
      {"/web_proc", save},
      {"/web_proc", {{"DBName", "demo"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}},
      {"/wxjxc_proc",
       {{"DBName", "shop"}, {"proc", "table_add"}, {"tablename", "wareno"}, {"keyfield", "i_no"},
        {"txt", "i_no=HELD"}, {"txt", "i_unit=pc"}}},
      {"/web_proc", {{"DBName", "demo"}, {"proc", "rename_book"}, {"newname", "other"}}},
      {"/wxjxc_proc", {{"DBName", "shop"}, {"proc", "rename_book"}, {"newname", "other"}}},
      {"/web_proc", {{"DBName", "demo"}, {"proc", "delete_book"}}},
      {"/wxjxc_proc", {{"DBName", "shop"}, {"proc", "delete_book"}}},
      {"/Web_OpenData", {{"DBName", "demo"}}},
      {"/Web_report_zcfz", {{"DBName", "demo"}, {"period", "1"}}},
  };
  auto busy = [](const httplib::Headers& h) {
    auto it = h.find("X-Book-Busy");
    return it == h.end() ? std::string("<none>") : it->second;
  };
  httplib::Headers h;
  const std::string shop_file = s.books->folders().JxcBookFileName("", "shop");
  for (bool open : {true, false}) {
    // Open in the pool (the hold finds its slot) or closed (the hold binds one).
    if (open) {
      ASSERT_NE(s.Web("/web_proc", kDoors[1].form), "");
      ASSERT_NE(s.Web("/wxjxc_proc", {{"DBName", "shop"}, {"proc", "Op_Super"}, {"op_name", "a"}}),
                "");
    } else {
      ASSERT_TRUE(s.books->fin_pool().CloseUnlessBusy(s.File("demo.wdb"), Now()));
      ASSERT_TRUE(s.books->jxc_pool().CloseUnlessBusy(shop_file, Now()));
    }
    {
      MoveHold hold;
      ASSERT_TRUE(hold.Add(*s.books, "", "demo", s.File("demo.wdb")));
      ASSERT_TRUE(hold.Add(*s.books, "", "shop", shop_file));
      for (const auto& d : kDoors) {
        SCOPED_TRACE(std::string(d.path) + " " + d.form.back().second + (open ? " open" : ""));
        EXPECT_EQ(s.Web(d.path, d.form, &h), "");
        EXPECT_EQ(busy(h), "1");
      }
    }
    EXPECT_TRUE(FileExists(s.File("demo.wdb")));
    EXPECT_EQ(s.Web("/web_proc", save, &h), open ? "OK=1" : "OK=2");
    EXPECT_EQ(busy(h), "<none>");
  }
}

// Renames refused because their new name is taken hold the book for a moment each, over and
// over, while pages save on both kinds of book: every empty reply a saver gets is marked busy
// (a book bound by the rename between the saver's look-up and its binding included).
TEST(WxBusyBook, SavesBesideRefusedRenamesAreAnsweredOrMarkedBusy) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  for (const char* book : {"demo", "taken"})
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
  for (const char* book : {"shop", "taken"})
    ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=a"}}), "R=OK");
  constexpr int kRounds = 150;
  std::atomic<int> unmarked{0}, saved{0};
  std::vector<std::thread> threads;
  for (const char* path : {"/Proc", "/jxc_Proc"}) {
    const std::string book = std::string(path) == "/Proc" ? "demo" : "shop";
    threads.emplace_back([&s, path, book] {
      const char* proc = std::string(path) == "/Proc" ? "proc" : "Proc";
      for (int i = 0; i < kRounds; ++i)  // refused, or turned away by a saver holding the book
        EXPECT_NE(s.Desktop(path, {{"DBName", book}, {proc, "rename_book"}, {"newname", "taken"}}),
                  "OK");
    });
  }
  for (int saver = 0; saver < 4; ++saver) {
    threads.emplace_back([&s, &unmarked, &saved, saver] {
      for (int i = 0; i < kRounds; ++i) {
        Form f;
        std::string path;
        if (saver % 2 == 0) {
          path = "/web_proc";
          f = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
          AddVoucher(f, "S" + std::to_string(saver));
        } else {
          path = "/wxjxc_proc";
          f = {{"DBName", "shop"}, {"proc", "table_add"}, {"tablename", "wareno"},
               {"keyfield", "i_no"}, {"txt", "i_no=G" + std::to_string(saver * 1000 + i)},
               {"txt", "i_unit=pc"}};
        }
        httplib::Headers h;
        const std::string reply = s.Web(path, f, &h);
        if (!reply.empty()) {
          ++saved;
        } else if (h.find("X-Book-Busy") == h.end() || h.find("X-Book-Busy")->second != "1") {
          ++unmarked;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unmarked.load(), 0);
  EXPECT_GT(saved.load(), 0);
}

// A command on a name whose book went away (renamed or deleted from the desktop) answers empty,
// marked so, on both command routes the pages use; the book under its new name answers on, and
// an empty answer of a command that ran, or of a busy book, is not taken for a gone book.
TEST(WxGoneBook, AnEmptyReplyOfABookNoLongerUnderItsNameIsMarked) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  // How the book went: renamed, its files deleted, or kept by the book list's delete.
  enum How { kRenamed, kDeleted, kListDeleted };
  struct Case {
    const char* what;
    std::string web_path, desktop_path;
    bool jxc;
    How how;
  };
  const Case cases[] = {
      {"account book renamed", "/web_proc", "/Proc", false, kRenamed},
      {"account book deleted", "/web_proc", "/Proc", false, kDeleted},
      {"account book deleted from the list", "/web_proc", "/Proc", false, kListDeleted},
      {"inventory book renamed", "/wxjxc_proc", "/jxc_Proc", true, kRenamed},
      {"inventory book deleted", "/wxjxc_proc", "/jxc_Proc", true, kDeleted},
      {"inventory book deleted from the list", "/wxjxc_proc", "/jxc_Proc", true, kListDeleted},
  };
  auto header = [](const httplib::Headers& h, const char* name) {
    auto it = h.find(name);
    return it == h.end() ? std::string("<none>") : it->second;
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string book = "b" + std::to_string(++n), moved = book + "x";
    if (c.jxc) {
      ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=a"}}), "R=OK");
    } else {
      ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
    }
    auto read = [&](const std::string& name) {
      return c.jxc ? Form{{"DBName", name}, {"proc", "Op_Super"}, {"op_name", "a"}}
                   : Form{{"DBName", name}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}};
    };
    httplib::Headers h;
    ASSERT_NE(s.Web(c.web_path, read(book), &h), "") << c.what;  // open in the pool now
    EXPECT_EQ(header(h, "X-Book-Gone"), "<none>") << c.what;
    // A command that runs and answers empty is no gone book.
    EXPECT_EQ(s.Web(c.web_path, {{"DBName", book}, {"proc", "no_such_command"}}, &h), "");
    EXPECT_EQ(header(h, "X-Book-Gone"), "<none>") << c.what;
    if (c.how == kRenamed) {
      ASSERT_EQ(s.Desktop(c.desktop_path,
                          {{"DBName", book}, {"proc", "rename_book"}, {"newname", moved}}),
                "OK")
          << c.what;
    } else {
      const char* proc = c.how == kDeleted ? "DeleteData" : "delete_book";
      ASSERT_NE(s.Desktop(c.desktop_path, {{"DBName", book}, {"proc", proc}}), "") << c.what;
    }
    for (const Form& f : {read(book), Form{{"DBName", book}, {"proc", "no_such_command"}}}) {
      EXPECT_EQ(s.Web(c.web_path, f, &h), "") << c.what;
      EXPECT_EQ(header(h, "X-Book-Gone"), "1") << c.what;
      EXPECT_EQ(header(h, "X-Book-Busy"), "<none>") << c.what;
    }
    // The mark belongs to the request that named the gone book.
    if (c.how == kRenamed) {
      EXPECT_NE(s.Web(c.web_path, read(moved), &h), "") << c.what;
      EXPECT_EQ(header(h, "X-Book-Gone"), "<none>") << c.what;
    }
  }
  // A busy book is said busy, never gone.
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("held")), "R=OK");
  ASSERT_NE(s.Web("/web_proc", {{"DBName", "held"}, {"proc", "MaxPZH"}, {"pztype", "0"}}), "");
  int slot = -1;
  ASSERT_EQ(s.books->fin_pool().FindAndTake(s.File("held.wdb"), Now(), slot),
            FinBookPool::Take::kTaken);
  httplib::Headers h;
  EXPECT_EQ(s.Web("/web_proc", {{"DBName", "held"}, {"proc", "MaxPZH"}, {"pztype", "0"}}, &h), "");
  EXPECT_EQ(header(h, "X-Book-Busy"), "1");
  EXPECT_EQ(header(h, "X-Book-Gone"), "<none>");
  s.books->fin_pool().Release(slot);
}

TEST_F(WxPages, ReportPage) {
  ASSERT_EQ(s.Proc(IncomeFormatForm("demo")),
            "OK");
  const std::string report = Get(s, "/WX_report?DBName=demo&repname=LR&period=1");
  EXPECT_NE(report.find(G("利润表")), std::string::npos) << report;
  EXPECT_NE(report.find(G("营业收入")), std::string::npos);
  EXPECT_NE(report.find("\r\n<script type=\"text/javascript\">\r\n\r\n" +
                        LoadResText("wx_hide_option_menu") + "\r\n</script>\r\n"),
            std::string::npos);
  EXPECT_EQ(Get(s, "/WX_report?DBName=demo&repname=zzz"), "");
}

}  // namespace
}  // namespace qirn
