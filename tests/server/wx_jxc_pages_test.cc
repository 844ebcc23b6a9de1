// The WeChat inventory pages over loopback HTTP: the client's files from the inventory web
// folder and nowhere else, the book list with its fixed-book rules and a new group's sample
// book, the operator choice and the main page of an inventory book.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

struct Got {
  int status = 0;
  std::string body;
};

Got Get(LoopbackServer& s, const std::string& target) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Get(target);
  return r ? Got{r->status, r->body} : Got{};
}

TEST(WxJxcPages, FilesOfTheClientComeFromItsFolderOrItsResources) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  const std::string folder = JoinPath(s.File("jxc"), "wx");
  ForceDirectories(folder);
  WriteWholeFile(JoinPath(folder, "wx_js.js"), "JS");
  WriteWholeFile(s.File("secret.css"), "SECRET");
  TempDir resources;
  WriteWholeFile(JoinPath(resources.path(), "wx_jquery"), "JQUERY");
  WriteWholeFile(JoinPath(resources.path(), "jxc_wx_css_css"), "CSS");
  WriteWholeFile(JoinPath(resources.path(), "jxc_logo_png"), "PNG");
  SetResourceFolder(resources.path());
  EXPECT_EQ(Get(s, "/jxc/wx/wx_js.js").body, "JS");
  EXPECT_EQ(Get(s, "/jxc/wx/wx_jquery.js").body, "JQUERY\r\n");
  EXPECT_EQ(Get(s, "/jxc/wx/wx_css.css").body, "CSS\r\n");
  // A missing picture is written into the folder from its resource first.
  EXPECT_EQ(Get(s, "/jxc/wx/logo.png").body, "PNG");
  EXPECT_EQ(ReadWholeFile(JoinPath(folder, "logo.png")), "PNG");
  SetResourceFolder("");
  // A picture of a Chinese name, asked for in UTF-8 as browsers do, or in code page 936.
  WriteWholeFile(JoinPath(folder, G("图.png")), "PIC");
  EXPECT_EQ(Get(s, "/jxc/wx/%E5%9B%BE.png").body, "PIC");
  EXPECT_EQ(Get(s, "/jxc/wx/%CD%BC.png").body, "PIC");
  for (const char* target :
       {"/jxc/wx/..%2F..%2Fsecret.css", "/jxc/wx/sub/..%2F..%2F..%2Fsecret.css"}) {
    EXPECT_EQ(Get(s, target).body, "") << target;
  }
  EXPECT_FALSE(DirExists(JoinPath(folder, "sub")));
  EXPECT_EQ(Get(s, "/WXJXC_Main").body, "");
  EXPECT_EQ(Get(s, "/jxc/wx/WX_nothing").body, "");
}

TEST(WxJxcPages, OperatorChoiceAndMainPage) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA",
                      {{"DBName", "shop"}, {"txt", "op_name=boss"}, {"txt", "op_pass=BOSSPW"}}),
            "R=OK");
  EXPECT_NE(Get(s, "/jxc/wx/WX_Main?DBName=shop&op=x&pass=y").body.find(G("操作员或密码不正确！")),
            std::string::npos);
  // A book that is not there says so, and none is made.
  EXPECT_NE(Get(s, "/jxc/wx/WX_Main?DBName=ghost&op=x&pass=y").body.find("id=\"book_gone\""),
            std::string::npos);
  EXPECT_FALSE(FileExists(s.File("ghost.jdb")));

  const std::string dialog = Get(s, "/jxc/wx/WX_Opendata_jxc?DBName=shop&id=u2&mm=1&fixed=x").body;
  EXPECT_NE(dialog.find("<option value =\"boss\">boss</option>"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("class=\"bn_login\""), std::string::npos);
  EXPECT_NE(dialog.find("var mm=1;\r\nvar id=\"u2\";\r\nvar openid=\"\";\r\nvar fixed=0;\r\n"),
            std::string::npos)
      << dialog;
  EXPECT_NE(dialog.find("para+=\"&fixed=\"+fixed;"), std::string::npos);
  // A typed password is posted to the inventory main page, named whole (the accounting pages
  // serve this page too).
  EXPECT_NE(dialog.find("f.method=\"post\";f.acceptCharset=\"utf-8\";f.action=\"/jxc/wx/WX_main?\""),
            std::string::npos);
  // The accounting pages' road to the same page opens the account book of that name first:
  // without one it answers empty, and makes none.
  EXPECT_EQ(Get(s, "/WX_Opendata_jxc?DBName=shop&id=u2&mm=1&fixed=x").body, "");
  EXPECT_FALSE(FileExists(s.File("shop.wdb")));
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("shop")), "R=OK");
  EXPECT_EQ(Get(s, "/WX_Opendata_jxc?DBName=shop&id=u2&mm=1&fixed=x").body, dialog);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("ghost")), "R=OK");
  EXPECT_NE(Get(s, "/WX_Opendata_jxc?DBName=ghost&id=u2").body.find("id=\"book_gone\""),
            std::string::npos);
  EXPECT_FALSE(FileExists(s.File("ghost.jdb")));
  // The owner goes in at once, with a ticket; the accounting pages reach the same page.
  const std::string owner = Get(s, "/jxc/wx/WX_Opendata_jxc?GPName=u1&DBName=shop&id=u1").body;
  const size_t call = owner.find("open_main(\"boss\",\"");
  ASSERT_NE(call, std::string::npos) << owner;
  EXPECT_EQ(owner.find("BOSSPW"), std::string::npos);
  const size_t from = call + std::string("open_main(\"boss\",\"").size();
  const std::string ticket = owner.substr(from, owner.find('"', from) - from);

  ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "shop"},
                                    {"Proc", "set_bill_src"},
                                    {"name", G("单位名称")},
                                    {"txt", G("甲<店>")}}),
            "OK");
  const std::string folder = JoinPath(s.File("jxc"), "wx");
  ForceDirectories(folder);
  WriteWholeFile(JoinPath(folder, "wx_main.htm"), "MAIN\n");
  WriteWholeFile(JoinPath(folder, "wx_main_m.htm"), "SMALL\n");
  const std::string main =
      Get(s, "/jxc/wx/WX_Main?GPName=u1&DBName=shop&op=boss&pass=" + ticket + "&openid=o1").body;
  EXPECT_EQ(main.rfind("MAIN\r\n<script type=\"text/javascript\">\r\ngpname=\"u1\";\r\n"
                       "dbname=\"shop\";\r\n",
                       0),
            0u)
      << main;
  EXPECT_EQ(main.find("BOSSPW"), std::string::npos);
  EXPECT_NE(main.find("sys_op_power=\"1"), std::string::npos);
  EXPECT_NE(main.find("openid=\"o1\";\r\nfixed=0;\r\n"), std::string::npos);
  // The firm's name is a script string, and HTML where the page puts it into its HTML.
  EXPECT_NE(main.find(G("org=\"甲\\x3c店\\x3e\";")), std::string::npos) << GbkToUtf8(main);
  EXPECT_NE(main.find(G("innerHTML=\"甲\\x26lt;店\\x26gt;\"")), std::string::npos);
  EXPECT_NE(main.find("document.getElementById(\"sys_op\").innerHTML=\"boss\"\r\nmain_init();"),
            std::string::npos);
  // The typed password leads on to the main page's address with a ticket in its place.
  const std::string signed_in =
      Get(s, "/jxc/wx/WX_Main?DBName=shop&op=BOSS&pass=bosspw&mm=1").body;
  EXPECT_EQ(signed_in.find("bosspw"), std::string::npos);
  const std::string lead = "location.replace(\"WX_main?DBName=shop\\x26op=BOSS\\x26mm=1\\x26pass=";
  const size_t at = signed_in.find(lead);
  ASSERT_NE(at, std::string::npos) << signed_in;
  const std::string small =
      Get(s, "/jxc/wx/WX_main?DBName=shop&op=BOSS&mm=1&pass=" +
                 signed_in.substr(at + lead.size(), signed_in.find('"', at + lead.size()) - at -
                                                        lead.size()))
          .body;
  EXPECT_EQ(small.rfind("SMALL\r\n", 0), 0u) << small;
  // An accounting ticket is no inventory ticket, nor one of another group.
  EXPECT_NE(Get(s, "/jxc/wx/WX_Main?GPName=u2&DBName=shop&op=boss&pass=" + ticket)
                .body.find(G("操作员或密码不正确！")),
            std::string::npos);
}

TEST(WxJxcPages, BookListFixedBooksAndANewGroup) {
  LoopbackServer s(true, 8, "bl_section=1\r\n");
  ASSERT_TRUE(s.started);
  WriteWholeFile(s.File(G("进销存示例.jdb")), "SAMPLE");
  const std::string fresh = Get(s, "/jxc/wx/WX_Ledger_jxc?id=u9&GPName=u9").body;
  const std::string group = JoinPath(s.File("userdata"), "u9");
  EXPECT_EQ(ReadWholeFile(JoinPath(group, G("示例.jdb"))), "SAMPLE");
  EXPECT_NE(s.Log().find(G("[进销存新人")), std::string::npos);
  EXPECT_NE(fresh.find("fixed=0;\r\n"), std::string::npos);
  EXPECT_NE(fresh.find("book_init();"), std::string::npos);
  EXPECT_NE(fresh.find(G("bookclick(this,'示例')")), std::string::npos) << GbkToUtf8(fresh);
  EXPECT_NE(fresh.find("add_user_click('u9')"), std::string::npos);
  EXPECT_NE(fresh.find("class=\"vesk_logo\""), std::string::npos);
  // An address with the user alone is that user's own list; one that names nobody offers no
  // user to add.
  const std::string own = Get(s, "/jxc/wx/WX_Ledger_jxc?id=u9").body;
  EXPECT_NE(own.find(G("bookclick(this,'示例')")), std::string::npos);
  EXPECT_NE(own.find("add_user_click('u9')"), std::string::npos);
  EXPECT_EQ(Get(s, "/jxc/wx/WX_Ledger_jxc").body.find("add_user_click"), std::string::npos);

  // The group's one fixed book is opened at once; the page has no body.
  WriteWholeFile(JoinPath(group, "_fixed_db_.ini"), " demo \r\n");
  WriteWholeFile(JoinPath(group, "demo.jdb"), "");
  const std::string fixed = Get(s, "/jxc/wx/WX_Ledger_jxc?id=u9&GPName=u9&mm=1").body;
  // The page's own pictures, scripts and style sheet wherever it is reached (also at the root).
  std::string head = HtmlHeadWxDlg(G("选择帐套"));
  head.insert(head.find("<head>") + 6, "\r\n<base href=\"/jxc/wx/\">");
  EXPECT_NE(fixed.find(head + "</body></html>\r\n<script"), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("fixed=1;\r\n"), std::string::npos);
  EXPECT_NE(fixed.find("opendata(\"demo\");"), std::string::npos);
  // A fixed book that is gone for the moment is not fixed, and its setting is kept.
  DeleteFileAt(JoinPath(group, "demo.jdb"));
  const std::string without = Get(s, "/jxc/wx/WX_Ledger_jxc?id=u9&GPName=u9&mm=1").body;
  EXPECT_NE(without.find("fixed=0;\r\n"), std::string::npos);
  EXPECT_NE(without.find("class=\"vesk_logo_m\""), std::string::npos);
  EXPECT_TRUE(FileExists(JoinPath(group, "_fixed_db_.ini")));

  // The first book of "_fixeddb_.ini" is the only one listed, and the owner gets no buttons.
  WriteWholeFile(JoinPath(group, "_fixeddb_.ini"), G("示例\t1"));
  const std::string first = Get(s, "/jxc/wx/WX_Ledger_jxc?id=u9&GPName=u9").body;
  EXPECT_NE(first.find(G("bookclick(this,'示例')")), std::string::npos);
  EXPECT_EQ(first.find("add_user_click"), std::string::npos);
  EXPECT_EQ(first.find("book_new_click"), std::string::npos);
  // A name that is no safe name makes no folder.
  EXPECT_EQ(Get(s, "/jxc/wx/WX_Ledger_jxc?id=..&GPName=..").body.find("bookclick"),
            std::string::npos);
  EXPECT_FALSE(FileExists(s.File(G("userdata/示例.jdb"))));
}

}  // namespace
}  // namespace qirn
