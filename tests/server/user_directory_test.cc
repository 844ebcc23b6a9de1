// The user directory and the group choosers against a stub directory on loopback: the relays
// of the browser client's directory commands, the three choosers in each mode, and what they
// do when the directory cannot be reached.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "server/routes/upload_routes.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// A directory on a free loopback port: answers by path and the value of `id`, and keeps every
// request it got ("<path>?<name>=<value>&..." with the values decoded, names in byte order).
class StubDirectory {
 public:
  // Each GET is recorded as its path plus its decoded params. q.params is a std::multimap, so
  // names come out in byte order. The answer is looked up under "path?id", and an unset key gives
  // an empty body.
  StubDirectory() {
    server_.Get(".*", [this](const httplib::Request& q, httplib::Response& r) {
      std::string seen = q.path;
      std::string sep = "?";
      for (const auto& [name, value] : q.params) {
        seen += sep + name + "=" + value;
        sep = "&";
      }
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(seen);
      auto it = answers_.find(q.path + "?" + q.get_param_value("id"));
      r.set_content(it == answers_.end() ? "" : it->second, "text/plain");
    });
    // bind_to_any_port picks a free port before the listening thread starts, so Url() is valid as
    // soon as the constructor returns. The destructor stops the server before joining that thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StubDirectory() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Answers are keyed as "path?id". They are set while the directory is otherwise idle, before the
  // requests that read them.
  void Answer(const std::string& path, const std::string& id, const std::string& body) {
    answers_[path + "?" + id] = body;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Matches a recorded request only from its start, so a prefix check ignores any trailing params.
  bool Got(const std::string& prefix) {
    for (const std::string& r : Requests()) {
      if (r.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> answers_;
};

std::string Get(int port, const std::string& target) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get(target);
  return r ? r->body : "<no reply>";
}

class Directory : public ::testing::Test {
 protected:
  // stub is declared before s, so it is built first and its Url can go into the server's settings
  // as directory_url.
  Directory()
      : s(false, 8, "directory_url=" + stub.Url() + "\r\n", {},
          [](MainWindow& w, BookService& b) { InstallUploadRoutes(w, b.folders()); }) {}
  void SetUp() override {
    ASSERT_TRUE(s.started);
    // u1 belongs to G1 and G2, and the "other=x" line is not a group. G2's name lookup answers
    // empty, while G1 and u1 each answer "ip=name".
    stub.Answer("/qirn/id_look.php", "u1", "group=G1\r\nother=x\r\ngroup=G2");
    stub.Answer("/users/qirn_get_name_ip.php", "G1", G("10.0.0.2=甲公司"));
    stub.Answer("/users/qirn_get_name_ip.php", "G2", "");
    stub.Answer("/users/qirn_get_name_ip.php", "u1", G("10.0.0.9=我"));
  }
  std::string Wx(const std::string& target) { return Get(s.BrowserPort(), target); }
  StubDirectory stub;
  LoopbackServer s;
};

TEST_F(Directory, TheWeChatChooserListsTheGroupsThenTheUsersOwn) {
  const std::string page = Wx("/WX_Look?id=u1&t=1");
  EXPECT_EQ(page.rfind(HtmlHeadWxDlg(G("选择单位")), 0), 0u);
  const std::string ip = s.window->local_ip();
  EXPECT_NE(
      page.find(
          G("<div class=\"book_item\" onclick=\"group_click('u1','G1','10.0.0.2')\">"
            "甲公司(G1)</div>\r\n<div class=\"book_item\" onclick=\"group_click('u1','u1','") +
          ip + G("')\">我的(u1)</div>\r\n</body></html>")),
      std::string::npos)
      << GbkToUtf8(page);
  EXPECT_NE(page.find(G("gplist.add(\"10.0.0.2=甲公司\t(G1)\");\r\ngplist.add(\"") + ip +
                      G("=我的\t(u1)\");\r\nfunction group_click(id,gp,svr_ip)")),
            std::string::npos);
  EXPECT_TRUE(stub.Got("/qirn/id_look.php?id=u1&srv=1"));

  // Another mode needs the access constant.
  EXPECT_EQ(Wx("/WX_Look?id=u1&t=3&pass=wrong"), "");
  EXPECT_EQ(Wx("/WX_Look?id=&t=1"), "");
  const std::string three = Wx("/WX_Look?id=u1&t=3&pass=kqzwem3vt81oxplsbnca72dyr");
  EXPECT_NE(three.find("group_click('u1','u1','10.0.0.9')"), std::string::npos);

  // Office mode asks the directory nothing and shows the own group's books, office "1".
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  // Counts id_look requests, so the office-mode visit can be shown to add none.
  auto looks = [&] {
    int n = 0;
    for (const std::string& r : stub.Requests()) n += r.rfind("/qirn/id_look.php", 0) == 0;
    return n;
  };
  const int asked = looks();
  const std::string office = Wx("/WX_Look?id=u1&t=2&pass=any");
  EXPECT_EQ(looks(), asked);
  EXPECT_NE(office.find("bookclick(this,'demo')"), std::string::npos) << office;
  EXPECT_NE(office.find("book_new_click"), std::string::npos);
  EXPECT_NE(office.find("office=\"1\";"), std::string::npos);
}

TEST_F(Directory, TheInventoryAndWebChoosers) {
  // Each listed group gets an indexed delete button, while the own group has no look_group entry
  // and cannot be removed. The quote in openid reaches the script as \x22.
  const std::string page = Wx("/WX_Look_Jxc?id=u1&t=1&mm=1&openid=o%22x");
  EXPECT_NE(
      page.find(G("<div id=\"look_group_0\"class=\"book_item\"><div class=\"book_del_bn\" "
                  "onclick=\"group_del_click('0','u1','G1')\">删除</div><div class=\"book_open\" "
                  "onclick=\"group_click('u1','G1','10.0.0.2')\">甲公司(G1)</div></div>")),
      std::string::npos)
      << GbkToUtf8(page);
  EXPECT_EQ(page.find("look_group_1"), std::string::npos);  // the own group cannot be removed
  EXPECT_NE(
      page.find(G("<div class=\"book_item\" class=\"book_open\" onclick=\"group_click('u1','u1',")),
      std::string::npos);
  EXPECT_NE(page.find("mm=\"1\";office=\"0\";openid=\"o\\x22x\";url=\"http://\"+svr_ip+"
                      "\":8009/jxc/wx/wx_ledger_jxc?id=\"+id"),
            std::string::npos)
      << page;
  // The /jxc/wx/ prefixed path returns the identical page.
  EXPECT_EQ(Get(s.BrowserPort(), "/jxc/wx/WX_Look_Jxc?id=u1&t=1&mm=1&openid=o%22x"), page);

  // Port 8010's chooser: the page "look.htm" and the list for its script.
  ForceDirectories(s.File("web"));
  WriteWholeFile(JoinPath(s.File("web"), "look.htm"), "LOOK");
  const std::string look = Get(s.window->BoundPort(kPort8010), "/look?id=u1&t=1");
  EXPECT_EQ(look.rfind("LOOK\r\n<script type=\"text/javascript\">\r\nid=\"u1\";\r\n"
                       "server_ip=\"127.0.0.1\";\r\nlook=1;\r\ngplist=new Array();\r\n" +
                           G("gplist.add(\"10.0.0.2=甲公司\t(G1)\");\r\n"),
                       0),
            0u)
      << GbkToUtf8(look);
}

// Relayed values arrive whole: "a&pass=1#x" stays one group value, so it is recorded decoded
// within the group field. Each command then adds its own pass code and srv=1 as the command
// requires.
TEST_F(Directory, RelaysCarryTheirValuesWholeAndTheCodesFromTheSettings) {
  stub.Answer("/qirn/id_look.php", "u9", G("group=甲"));
  httplib::Headers headers;
  EXPECT_EQ(s.Web("/Web_id_look", {{"id", "u9"}}, &headers), G("group=甲"));
  EXPECT_TRUE(stub.Got("/qirn/id_look.php?id=u9&srv=1"));
  s.Web("/Web_id_add", {{"code", "c1"}, {"group", "a&pass=1#x"}, {"name", G("张三")}});
  EXPECT_TRUE(stub.Got("/qirn/id_add.php?code=c1&group=a&pass=1#x&name=" + G("张三") +
                       "&pass=73915862&srv=1"))
      << stub.Requests().back();
  s.Web("/Web_id_del_group", {{"id", "u9"}, {"gpname", "G1"}});
  EXPECT_TRUE(stub.Got("/qirn/id_del_group.php?gpname=G1&id=u9&pass=58317946"));
  s.Web("/Web_update_name", {{"id", "u9"}, {"name", "n"}});
  EXPECT_TRUE(stub.Got("/users/qirn_update_name.php?id=u9&name=n&pass=73915862"));
  // Surrounding spaces in the id are trimmed before relaying.
  s.Web("/web_id_exists", {{"id", " u9 "}});
  EXPECT_TRUE(stub.Got("/users/qirn_id_exists.php?id=u9"));
  for (const char* path : {"/Web_id_del", "/Web_group_look"}) s.Web(path, {{"id", "u9"}});
  // The inventory command get_member_no asks the web service for a temporary code's number.
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  // The stub answers get_no.php under an empty id, because this request carries only tmp.
  stub.Answer("/m/get_no.php", "", "no=42");
  EXPECT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "shop"}, {"Proc", "get_member_no"}, {"tmp", "c&d"}}),
            "no=42");
  EXPECT_TRUE(stub.Got("/m/get_no.php?tmp=c&d"));
  EXPECT_TRUE(stub.Got("/qirn/id_del.php?code=&group=&pass=73915862&srv=1"));
  EXPECT_TRUE(stub.Got("/qirn/group_look.php?id=u9&srv=1"));
}

TEST(DirectoryUnreachable, TheChooserGoesToTheOwnBookListOnTheServerReached) {
  // Codes of the settings stand for the built-in ones; no directory address is set.
  LoopbackServer s(false, 8, "look_pass=mine\r\n");
  ASSERT_TRUE(s.started);
  EXPECT_EQ(Get(s.BrowserPort(), "/WX_Look?id=u1&t=3&pass=kqzwem3vt81oxplsbnca72dyr"), "");
  const std::string page = Get(s.BrowserPort(), "/WX_Look?id=u1&t=3&pass=mine");
  EXPECT_NE(page.find("book_init();"), std::string::npos) << page;
  EXPECT_NE(page.find("server_ip=\"127.0.0.1\";"), std::string::npos);
  EXPECT_EQ(s.Web("/Web_id_look", {{"id", "u1"}}), "");
}

}  // namespace
}  // namespace qirn
