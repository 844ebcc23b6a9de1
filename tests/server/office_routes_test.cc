// Port 80 over real loopback HTTP: the login form and the session cookie, commands with and
// without a session, uploads of staff files and icons, file downloads and viewers, the
// manager's workbooks read back with xlrd, static files and the public-server refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/resources.h"
#include "common/url_coding.h"
#include "common/workbook.h"
#include "office/web_fun.h"
#include "server/routes/office_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class OfficeRoutes : public ::testing::Test {
 protected:
  void SetUp() override { Open(false); }
  void TearDown() override {
    window_->Close();
    ClearTestClock();
  }
  void Open(bool developer) {
    if (window_) window_->Close();
    if (developer) WriteWholeFile(JoinPath(dir_.path(), "_server.txt"), "");
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    web_ = InstallOfficeRoutes(*window_);
    ASSERT_TRUE(window_->Start());
  }
  httplib::Client Client() { return httplib::Client("127.0.0.1", window_->BoundPort(kPort80)); }
  httplib::Headers Cookie(const std::string& token) {
    return {{"Cookie", std::string(OfficeSessions::kCookieName) + "=" + token}};
  }
  // Logs in (GBK form, as the login page posts) and gives the session token.
  std::string LogIn(const std::string& utf8_name, const std::string& password = "") {
    auto r = Client().Post("/login", "username=" + Pct(G(utf8_name)) + "&password=" + Pct(password),
                           "application/x-www-form-urlencoded");
    if (!r) return "";
    std::string set = r->get_header_value("Set-Cookie");
    std::string prefix = std::string(OfficeSessions::kCookieName) + "=";
    if (set.rfind(prefix, 0) != 0) return "";
    return set.substr(prefix.size(), set.find(';') - prefix.size());
  }
  // An office command with UTF-8 text; the reply decoded to UTF-8.
  std::string Ajax(const std::string& command, const std::string& utf8_text,
                   const std::string& token) {
    auto r = Client().Post("/ajax_" + command, Cookie(token), Pct(utf8_text),
                           "application/x-www-form-urlencoded");
    return r ? GbkToUtf8(UrlDecodeUtf8(r->body)) : "<no reply>";
  }
  httplib::Result Get(const std::string& path, const std::string& token = "") {
    return Client().Get(path, Cookie(token));
  }
  httplib::Result Upload(const std::string& query, const std::string& body,
                         const std::string& token) {
    return Client().Post("/folder/_uploadfile_?" + query, Cookie(token), body,
                         "multipart/form-data; boundary=XyZ");
  }
  std::string OfficePath(const std::string& utf8) {
    std::string p = utf8;
    std::replace(p.begin(), p.end(), '/', '\\');
    return JoinPath(window_->office_folder(), G(p));
  }
  void Put(const std::string& utf8, const std::string& bytes) {
    const std::string path = OfficePath(utf8);
    ForceDirectories(StrBeforeLast("\\", path));
    WriteWholeFile(path, bytes);
  }
  std::string Log() {
    std::string all;
    for (const std::string& l : window_->log().Held()) all += GbkToUtf8(l) + "\n";
    return all;
  }

  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<TWebFun> web_;
};

TEST_F(OfficeRoutes, LoginGivesAnHttpOnlySessionThatCommandsNeed) {
  auto form = Get("/");
  ASSERT_TRUE(form);
  EXPECT_THAT(GbkToUtf8(form->body), HasSubstr("<title>云办公登录</title>"));
  EXPECT_THAT(GbkToUtf8(Get("/index")->body), HasSubstr("action=\"login\""));
  EXPECT_TRUE(FileExists(OfficePath("user.txt")));
  Put("user.txt", G("user=员工一=SECRETPW\r\nuser=员工二=\r\n"));

  auto refused = Client().Post("/login", "username=" + Pct(G("员工一")) + "&password=wrong",
                               "application/x-www-form-urlencoded");
  EXPECT_EQ(GbkToUtf8(refused->body), "名称或密码不对");
  EXPECT_FALSE(refused->has_header("Set-Cookie"));

  auto ok = Client().Post("/login", "username=" + Pct(G("员工一")) + "&password=SECRETPW",
                          "application/x-www-form-urlencoded");
  const std::string set = ok->get_header_value("Set-Cookie");
  EXPECT_THAT(set, ::testing::MatchesRegex("qirn_office_session=[0-9a-f]{64}; Path=/; HttpOnly; "
                                           "SameSite=Strict"));
  EXPECT_THAT(GbkToUtf8(ok->body), HasSubstr("sys_operator=\"员工一\";"));
  EXPECT_THAT(ok->body, Not(HasSubstr("SECRETPW")));
  const std::string token = set.substr(20, 64);
  EXPECT_NE(LogIn("员工一", "SECRETPW"), token);  // every login a new random token

  EXPECT_THAT(Ajax("get_users", "员工一", token), HasSubstr("openemp('员工二')"));
  EXPECT_EQ(Ajax("get_users", "员工一", ""), "");
  EXPECT_EQ(Ajax("get_users", "员工一", std::string(64, 'a')), "");
  EXPECT_EQ(Ajax("get_users", "员工二", token), "");  // claims another staff member
  EXPECT_EQ(Ajax("nothing", "", token), "");
  EXPECT_THAT(Log(), HasSubstr("办公/login"));
  EXPECT_THAT(Log(), Not(HasSubstr("SECRETPW")));

  // A session ends after 30 idle minutes; use keeps it alive.
  SetFixedClockForTests(Now());
  AdvanceClockForTests(29.0 / 1440);
  EXPECT_THAT(Ajax("get_users", "员工一", token), HasSubstr("openemp"));
  AdvanceClockForTests(29.0 / 1440);
  EXPECT_THAT(Ajax("get_users", "员工一", token), HasSubstr("openemp"));
  AdvanceClockForTests(31.0 / 1440);
  EXPECT_EQ(Ajax("get_users", "员工一", token), "");

  // Taken off the staff file by hand: the session ends with the next request.
  const std::string two = LogIn("员工二");
  EXPECT_THAT(Ajax("get_users", "员工二", two), HasSubstr("openemp"));
  Put("user.txt", G("user=员工一=SECRETPW\r\n"));
  EXPECT_EQ(Ajax("get_users", "员工二", two), "");
}

// A command or an upload without a live login is told so in a header, apart from its (empty)
// reply, so that a page never takes it for an empty hall or a message sent.
TEST_F(OfficeRoutes, APageIsToldWhenItsLoginHasEnded) {
  Get("/");
  const std::string one = LogIn("员工一");
  auto live = Client().Post("/ajax_send_chat", Cookie(one), Pct("员工一=hi"),
                            "application/x-www-form-urlencoded");
  EXPECT_EQ(live->body, "");
  EXPECT_FALSE(live->has_header("X-Office-Session"));
  for (const std::string& token : {std::string(), std::string(64, 'a')}) {
    auto chat = Client().Post("/ajax_send_chat", Cookie(token), Pct("员工一=lost"),
                              "application/x-www-form-urlencoded");
    EXPECT_EQ(chat->body, "");
    EXPECT_EQ(chat->get_header_value("X-Office-Session"), "ended");
    auto up = Upload("up_name=" + Pct("员工一") + "&up_file=x", Multipart("a.txt", "t"), token);
    EXPECT_EQ(up->get_header_value("X-Office-Session"), "ended");
  }
  EXPECT_THAT(Ajax("get_chat", "员工一==600=620", one), HasSubstr(">hi"));
  EXPECT_THAT(Ajax("get_chat", "员工一==600=620", one), Not(HasSubstr("lost")));
}

// Signing out ends the session: the page left in the history is told its login has ended,
// while another staff member's session goes on.
TEST_F(OfficeRoutes, SigningOutEndsTheSession) {
  Get("/");
  const std::string one = LogIn("员工一"), two = LogIn("员工二");
  auto out = Client().Post("/logout", Cookie(one), "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->body, "OK");
  auto after = Client().Post("/ajax_get_users", Cookie(one), Pct("员工一"),
                             "application/x-www-form-urlencoded");
  EXPECT_EQ(after->get_header_value("X-Office-Session"), "ended");
  EXPECT_THAT(Ajax("get_users", "员工二", two), HasSubstr("openemp"));
  // Without a session there is nothing to end.
  EXPECT_EQ(Client().Post("/logout", "", "application/x-www-form-urlencoded")->body, "OK");
  // The login page, which a login's page is written into, is never kept for Back.
  EXPECT_EQ(Get("/")->get_header_value("Cache-Control"), "no-store");
  auto again = Client().Post(
      "/login", "username=" + Pct(G("员工二")) + "&password=", "application/x-www-form-urlencoded");
  EXPECT_THAT(GbkToUtf8(again->body), HasSubstr("sys_operator=\"员工二\";"));
  EXPECT_EQ(again->get_header_value("Cache-Control"), "no-store");
}

// A character code page 936 lacks (an emoji) is kept in the message file as a character
// reference and comes back as one, so the page shows it as typed; other text stays escaped.
TEST_F(OfficeRoutes, ChatKeepsWhatTheCodePageLacks) {
  Get("/");
  const std::string one = LogIn("员工一");
  EXPECT_EQ(Ajax("send_chat", "员工一=好\xF0\x9F\x98\x80 &#65; <b>&%\"'", one), "");
  const std::vector<DirEntry> files = ListDir(OfficePath("大厅"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(GbkToUtf8(ReadWholeFile(JoinPath(OfficePath("大厅"), files[0].name))),
            "内容=好&#128512; &#65; <b>&%\"'");
  EXPECT_THAT(Ajax("get_chat", "员工一==600=620", one),
              HasSubstr(">好&#128512; &amp;#65; &lt;b&gt;&amp;%&quot;&#39;\r\n"));
}

// A business entry whose memo holds a character code page 936 lacks is not kept (it would stand
// as "?"): the reply says so, no day file or hall line is written; the chat keeps such text.
TEST_F(OfficeRoutes, BusinessEntryThatWouldLoseCharactersIsRefused) {
  Get("/");
  const std::string one = LogIn("员工一");
  EXPECT_EQ(Ajax("my_business", "员工一=out=25\tmemo=快递\xF0\x9F\x98\x80", one),
            "摘要中有不能保存的字符，没有记上");
  EXPECT_FALSE(DirExists(JoinPath(OfficePath("大厅"), "business")));
  EXPECT_TRUE(ListDir(OfficePath("大厅")).empty());
  EXPECT_EQ(Ajax("send_chat", "员工一=快递\xF0\x9F\x98\x80", one), "");
  EXPECT_EQ(ListDir(OfficePath("大厅")).size(), 1u);
  EXPECT_EQ(Ajax("my_business", "员工一=out=25\tmemo=快递", one), "OK");
}

// The manager's staff file never takes an organisation, a name or a password that lost
// characters (each would stand as "?", a password nobody typed): the reply says so and the file
// stays as it was.
TEST_F(OfficeRoutes, StaffFileThatWouldLoseCharactersIsRefused) {
  Get("/");
  const std::string boss = LogIn("管理员");
  const std::string before = ReadWholeFile(OfficePath("user.txt"));
  for (const char* text : {"A公司\xF0\x9F\x98\x80;管理员=,员工一=;管理员;",
                           "A公司;管理员=\xF0\x9F\x98\x80,员工一=;管理员;",
                           "A公司;管理员=,小周\xF0\x9F\x98\x80=;管理员;"}) {
    EXPECT_EQ(Ajax("init_set_emp", text, boss),
              "单位名称、员工名称或密码里有不能保存的字符，没有保存")
        << text;
    EXPECT_EQ(ReadWholeFile(OfficePath("user.txt")), before) << text;
  }
  EXPECT_EQ(Ajax("init_set_emp", "A公司;管理员=,员工一=;管理员;", boss), "OK");
  // Nor does a staff member's own change of password.
  const std::string one = LogIn("员工一");
  const std::string staff = ReadWholeFile(OfficePath("user.txt"));
  EXPECT_EQ(Ajax("update_pass", "员工一=pw\xF0\x9F\x98\x80", one), "密码里有不能保存的字符，没有修改");
  EXPECT_EQ(ReadWholeFile(OfficePath("user.txt")), staff);
  EXPECT_EQ(Ajax("update_pass", "员工一=pw", one), "OK");
}

// "&" is a file name's own character; where a name must change, the reply says to what; a name
// no file here can hold is refused and leaves no file.
TEST_F(OfficeRoutes, UploadNamesKeepAmpersandsAndTellAChange) {
  Get("/");
  const std::string one = LogIn("员工一");
  const struct {
    const char* sent;
    const char* reply;
    const char* stored;  // nullptr: nothing stored
  } cases[] = {
      {"合同&预算+.txt", "OK", "合同&预算+.txt"},
      {"a=b,c.txt", "OK=a-b-c.txt", "a-b-c.txt"},
      {"q?:*.txt", "上传文件格式不对", nullptr},
      {"v2..final.txt", "上传文件格式不对", nullptr},
      {"笑\xF0\x9F\x98\x80.txt", "上传文件格式不对", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Upload("up_name=" + Pct("员工一"), Multipart(c.sent, c.sent), one);
    EXPECT_EQ(GbkToUtf8(UrlDecodeUtf8(r->body)), c.reply) << c.sent;
    if (c.stored != nullptr) {
      EXPECT_EQ(ReadWholeFile(OfficePath(std::string("员工一/") + c.stored)), c.sent) << c.sent;
    }
  }
  std::vector<std::string> names;
  for (const DirEntry& e : ListDir(OfficePath("员工一"))) {
    if (!e.name.starts_with("__")) names.push_back(GbkToUtf8(e.name));  // the icon's note aside
  }
  EXPECT_THAT(names, UnorderedElementsAre("合同&预算+.txt", "a-b-c.txt"));
}

TEST_F(OfficeRoutes, UploadsLandInTheCallersFolderOnly) {
  Get("/");
  const std::string me = LogIn("张三");
  ASSERT_TRUE(me.empty());  // not on the staff yet
  Put("user.txt", G("user=张三=\r\nuser=李四=\r\n"));
  const std::string zhang = LogIn("张三");
  ASSERT_FALSE(zhang.empty());
  const std::string bytes = std::string("B\0\r\n--Xy\xff", 9);
  auto r = Upload("up_name=" + Pct("张三") + "&up_file=report", Multipart("a.xls", bytes), zhang);
  EXPECT_EQ(r->body, "OK");
  EXPECT_EQ(ReadWholeFile(OfficePath("张三/report.xls")), bytes);
  r = Upload("up_name=" + Pct("张三") + "&up_file=report", Multipart("a.xls", "other"), zhang);
  EXPECT_EQ(GbkToUtf8(UrlDecodeUtf8(r->body)), "文件已存在");
  EXPECT_EQ(ReadWholeFile(OfficePath("张三/report.xls")), bytes);
  EXPECT_THAT(Log(), HasSubstr("办公/上传文件:文件已存在"));
  // A sent path keeps only its last part; a UTF-8 name is stored under its own name.
  Upload("up_name=" + Pct("张三") + "&up_path=docs", Multipart("..\\..\\报告.txt", "t"), zhang);
  EXPECT_EQ(ReadWholeFile(OfficePath("张三/docs/报告.txt")), "t");

  const struct {
    std::string query;
    std::string token;
  } refused[] = {
      {"up_name=" + Pct("李四") + "&up_file=x", zhang},
      {"up_name=" + Pct("张三") + "&up_file=x", ""},
      {"up_name=" + Pct("张三") + "&up_path=..&up_file=x", zhang},
      {"up_name=..&up_file=x", zhang},
      {"up_name=" + Pct("张三") + "&up_file=" + Pct("..\\x"), zhang},
  };
  for (const auto& c : refused) {
    EXPECT_NE(Upload(c.query, Multipart("a.txt", "evil"), c.token)->body, "OK") << c.query;
  }
  EXPECT_FALSE(FileExists(OfficePath("李四/x.txt")));
  EXPECT_FALSE(FileExists(OfficePath("x.txt")));
  EXPECT_FALSE(FileExists(JoinPath(dir_.path(), "x.txt")));

  // Icons: a PNG is refused and the old icon stays; a JPEG becomes a 56 by 56 square.
  Put("张三/__myico__.jpg", "old");
  r = Upload("up_name=" + Pct("张三") + "&ico=1", Multipart("me.png", "\x89PNG"), zhang);
  EXPECT_EQ(r->body, "%e4%b8%8d%e6%98%afjpg%e6%a0%bc%e5%bc%8f%e6%96%87%e4%bb%b6(png)");
  EXPECT_EQ(ReadWholeFile(OfficePath("张三/__myico__.jpg")), "old");
  r = Upload("up_name=" + Pct("张三") + "&ico=1", Multipart("me.jpg", "not a jpeg"), zhang);
  EXPECT_EQ(GbkToUtf8(UrlDecodeUtf8(r->body)), "jpg文件格式不对");
  EXPECT_EQ(ReadWholeFile(OfficePath("张三/__myico__.jpg")), "old");
  RgbImage picture;
  picture.width = 200;
  picture.height = 100;
  picture.pixels.assign(200 * 100 * 3, 128);
  r = Upload("up_name=" + Pct("张三") + "&ico=1", Multipart("me.JPEG", EncodeJpeg(picture)), zhang);
  EXPECT_EQ(r->body, "OK");
  EXPECT_FALSE(FileExists(OfficePath("张三/__myico__.jpg")));
  RgbImage icon;
  ASSERT_TRUE(DecodeJpeg(ReadWholeFile(OfficePath("张三/__myico__.JPEG")), icon));
  EXPECT_EQ(icon.width, 56);
  EXPECT_EQ(icon.height, 56);
  // The icon is served as a static picture; nothing else of a staff folder is.
  auto served = Get("/(ico)" + std::string("张三") + "$__myico__.JPEG");
  EXPECT_EQ(served->body, ReadWholeFile(OfficePath("张三/__myico__.JPEG")));
  EXPECT_EQ(Get("/(ico)" + std::string("张三") + "$report.xls.png")->body, "");
  EXPECT_EQ(Get("/(ico)" + std::string("张三") + "$..$..$user.txt.png")->body, "");
}

// A folder name sent in code page 936 or in UTF-8 names the same folder, whatever its second
// bytes: 誠, 錦 and 運 end in byte 0x5C.
TEST_F(OfficeRoutes, UploadsReachFoldersOfEitherSpelling) {
  Get("/");
  Put("user.txt", G("user=张三=\r\n"));
  const std::string zhang = LogIn("张三");
  ASSERT_FALSE(zhang.empty());
  int n = 0;
  for (const char* folder : {"誠", "錦", "運", "錦B"}) {
    for (const bool utf8 : {false, true}) {
      const std::string file = "f" + std::to_string(++n);
      const std::string path = utf8 ? std::string(folder) : G(folder);
      auto r = Upload("up_name=" + Pct("张三") + "&up_path=" + Pct(path) + "&up_file=" + file,
                      Multipart("a.txt", file), zhang);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->body, "OK") << folder << (utf8 ? " UTF-8" : " GBK");
      EXPECT_EQ(ReadWholeFile(OfficePath(std::string("张三/") + folder + "/" + file + ".txt")), file)
          << folder << (utf8 ? " UTF-8" : " GBK");
    }
  }
}

TEST_F(OfficeRoutes, DownloadsAndViewersNeedTheRightToRead) {
  Get("/");
  const std::string one = LogIn("员工一");
  const std::string two = LogIn("员工二");
  Put("员工一/sub/x.txt", "x");
  Put("员工一/a.PDF", "%PDF");
  Put("员工一/a.doc", "doc");
  Put("员工一/a.txt", "第一行\r\n<b>");
  {
    Workbook book;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) book.LastSheet().SetText(c, r, "v" + std::to_string(r * 3 + c));
    }
    book.SaveAs(OfficePath("员工一/t.xls"));
  }
  const std::string who = "name=" + Pct("员工一");
  EXPECT_EQ(GbkToUtf8(Get("/down_file?" + who + "&file=sub", one)->body), "不能下载文件夹");
  auto pdf = Get("/open_file?" + who + "&file=a.PDF", one);
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf->body, "%PDF");
  auto doc = Get("/open_file?" + who + "&file=a.doc", one);
  EXPECT_EQ(doc->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(doc->get_header_value("Content-Disposition"), "attachment; filename=\"a.doc\"");
  auto down = Get("/down_file?" + who + "&path=sub&file=x.txt", one);
  EXPECT_EQ(down->body, "x");
  EXPECT_EQ(down->get_header_value("Content-Disposition"), "attachment; filename=\"x.txt\"");
  const std::string page = GbkToUtf8(Get("/open_file?" + who + "&file=a.txt", one)->body);
  EXPECT_THAT(page, HasSubstr("charset=gb2312"));
  EXPECT_THAT(page, HasSubstr("第一行<br>\r\n&lt;b&gt;<br>"));
  const std::string table = Get("/open_file?" + who + "&file=t.xls", one)->body;
  size_t rows = 0, cells = 0;
  for (size_t at = table.find("<tr>"); at != std::string::npos; at = table.find("<tr>", at + 1)) ++rows;
  for (size_t at = table.find("<td>"); at != std::string::npos; at = table.find("<td>", at + 1)) ++cells;
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(cells, 9u);
  EXPECT_THAT(table, HasSubstr("<td>v8</td>"));

  // A colleague not let in, a caller without a session, and names that climb out get nothing.
  WriteWholeFile(JoinPath(dir_.path(), "qirnsrv.ini"), "secret=1");
  for (const std::string& q : {"/down_file?" + who + "&file=a.doc", "/open_file?" + who + "&file=a.txt",
                               std::string("/down_file?name=..&file=qirnsrv.ini"),
                               "/down_file?name=" + Pct("员工二") + "&path=..%5C..&file=qirnsrv.ini",
                               "/down_file?name=" + Pct("员工二") + "&file=..%5Cuser.txt"}) {
    auto r = Get(q, two);
    EXPECT_EQ(r->body, "") << q;
    EXPECT_FALSE(r->has_header("Content-Disposition")) << q;
  }
  EXPECT_EQ(Get("/down_file?" + who + "&file=a.doc")->body, "");
  Ajax("set_visitor", "员工一=员工二=1", one);
  EXPECT_EQ(Get("/down_file?" + who + "&file=a.doc", two)->body, "doc");

  // Files shared in the hall are named "<sharer>\<file>" and are everybody's to download;
  // the hall's day files are not.
  Put("大厅/download/员工一/h.txt", "shared");
  Put("大厅/card/2024-01-01.txt", "x=1");
  const std::string hall = "name=" + Pct("大厅");
  EXPECT_EQ(Get("/down_file?" + hall + "&path=download&file=" + Pct("员工一\\h.txt"), two)->body,
            "shared");
  EXPECT_EQ(Get("/down_file?" + hall + "&path=card&file=2024-01-01.txt", two)->body, "");
  EXPECT_EQ(Get("/down_file?" + hall + "&file=user.txt", two)->body, "");
}

TEST_F(OfficeRoutes, TheManagerDownloadsTheBooksAndNothingIsDeleted) {
  Get("/");
  const std::string manager = LogIn("管理员");
  const std::string one = LogIn("员工一");
  EXPECT_EQ(Ajax("my_business", "员工一=in=100\tmemo=a,b", one), "OK");
  EXPECT_EQ(Ajax("my_business", "员工一=out=25\tmemo=x", one), "OK");
  EXPECT_EQ(Ajax("my_card", "员工一", one), "OK");
  EXPECT_EQ(Ajax("my_card", "员工一", one), "");
  const std::string today = StrBefore(" ", DateTimeText(Now()));
  const std::string range = "/down_business?bgdate=" + today + "&eddate=" + today;

  EXPECT_EQ(Get(range, one)->body, "");  // only the manager
  EXPECT_EQ(Get(range)->body, "");
  auto first = Get(range, manager);
  EXPECT_EQ(first->get_header_value("Content-Disposition"),
            "attachment; filename=\"" + today + "_" + today + ".xls\"");
  const std::string saved =
      JoinPath(JoinPath(JoinPath(window_->data_root(), "Download"), "tmp"), today + "_" + today + ".xls");
  EXPECT_EQ(first->body, ReadWholeFile(saved));
  const std::string rows = XlrdRows(dir_.path(), DiskPath(saved));
  EXPECT_THAT(rows, ::testing::StartsWith("|" + today + "|合计\n"));
  EXPECT_THAT(rows, HasSubstr("\n员工一|100=a;b,-25=x|75\n"));
  EXPECT_THAT(Get(range, manager)->get_header_value("Content-Disposition"),
              HasSubstr(today + "_" + today + "_1.xls"));

  for (int d = 1; d <= 70; ++d) Put("大厅/card/2020-01-" + std::to_string(100 + d).substr(1) + ".txt", "x=1");
  auto card = Get("/down_card?bgdate=2020-1-1&eddate=" + today, manager);
  EXPECT_THAT(card->get_header_value("Content-Disposition"), HasSubstr("_" + today + ".xls"));
  EXPECT_EQ(ListDir(OfficePath("大厅/card")).size(), 71u);
  EXPECT_THAT(Ajax("get_chat", "管理员==600=620", manager), HasSubstr("down_card(30)"));
  EXPECT_THAT(Ajax("get_chat", "员工一==600=620", one), Not(HasSubstr("down_card(30)")));
}

TEST_F(OfficeRoutes, StaticFilesStayInTheWebRootAndPublicModeAnswersNo) {
  ForceDirectories(window_->web_root());
  WriteWholeFile(JoinPath(window_->web_root(), "main.html"), "<p>main</p>");
  WriteWholeFile(JoinPath(dir_.path(), "secret.html"), "secret");
  EXPECT_EQ(Get("/main.html")->body, "<p>main</p>");
  EXPECT_EQ(Get("/..%2fsecret.html")->body, "");
  EXPECT_EQ(Get("/favicon.ico")->body, "");
  TempDir resources;
  WriteWholeFile(JoinPath(resources.path(), "office_js_js"), "var office = 1;");
  SetResourceFolder(resources.path());
  EXPECT_EQ(Get("/js.js")->body, "var office = 1;\r\n");
  SetResourceFolder("");
  // A picture of the pages that the web root lacks comes from the program and stays there;
  // one the web root has is its own.
  std::string icon;
  ASSERT_TRUE(LoadResBytes("set.png", icon));
  EXPECT_EQ(Get("/set.png")->body, icon);
  EXPECT_TRUE(FileExists(JoinPath(window_->web_root(), "set.png")));
  WriteWholeFile(JoinPath(window_->web_root(), "del.png"), "own");
  EXPECT_EQ(Get("/del.png")->body, "own");
  EXPECT_EQ(Get("/no_such_picture.png")->status, 404);

  Open(true);
  window_->SetPublicServer(true);
  EXPECT_EQ(Get("/login")->body, "no!");
  EXPECT_EQ(Get("/ajax_get_chat")->body, "no!");
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// A script or style found neither in the web root nor among the resources is answered empty
// and logged by the resource name looked for.
TEST_F(OfficeRoutes, MissingScriptsAndStylesAreLogged) {
  const struct {
    const char* path;
    const char* logged;
  } cases[] = {{"/no_such_page.js", "[缺少资源]office_no_such_page_js"},
               {"/css/no_such_style.css", "[缺少资源]office_no_such_style_css"},
               // a name that would break the log line is logged on one line
               {"/a%0d%0a2026-1-1%20forged.js", "[缺少资源]office_a__2026-1-1 forged_js\n"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.path)->body, "") << c.path;
    EXPECT_THAT(Log(), HasSubstr(c.logged)) << c.path;
  }
}

TEST(OfficeUpload, TheMultipartReaderSavesExactlyThePartsBytes) {
  TempDir dir;
  const std::string folder = JoinPath(dir.path(), "up");
  auto request = [](std::string body, std::string type = "multipart/form-data; boundary=B") {
    HttpRequest r;
    r.method = "POST";
    r.content_type = std::move(type);
    r.body = std::move(body);
    return r;
  };
  const std::string head = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\n";
  const struct {
    std::string body;
    std::string type;
    std::string stem;
    std::string result;  // "<saved>" when the file is saved
    std::string name;
    std::string bytes;
  } cases[] = {
      {head + "abc\r\n--B--\r\n", "multipart/form-data; boundary=B", "", "<saved>", "a.txt", "abc"},
      {head + "a\r\nb", "multipart/form-data; boundary=B", "", "<saved>", "a.txt", "a\r\nb"},
      {head + "x\r\n--B--", "Multipart/Form-Data", "rep", "<saved>", "rep.txt", "x"},
      {"--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nnameless\r\n--B--",
       "multipart/form-data", "", "<saved>", ".dat", "nameless"},
      {"--B\r\ncontent-disposition : form-data; FILENAME='a&b,c=d.txt'\r\n\r\nq\r\n--B--",
       "multipart/form-data", "", "<saved>", "a&b-c-d.txt", "q"},
      {"--B\r\nContent-Disposition: form-data; filename=\"" + std::string("\xe6\x8a\xa5.txt") +
           "\"\r\n\r\nu\r\n--B--",
       "multipart/form-data", "", "<saved>", G("报.txt"), "u"},
      {head + "abc", "application/x-www-form-urlencoded", "", G("上传格式不对，enctype不是multipart/form-data"), "", ""},
      {"--B\r\n\r\n", "multipart/form-data", "", G("上传文件格式不对"), "", ""},
      {head, "multipart/form-data", "", "", "", ""},                         // nothing after the head
      {"--B\r\n" + std::string(10000, 'h') + "\r\n\r\nx", "multipart/form-data", "", "", "", ""},
      {"--B\r\nContent-Disposition: form-data; filename=\"..\"\r\n\r\nx", "multipart/form-data", "",
       G("上传文件格式不对"), "", ""},
  };
  for (const auto& c : cases) {
    HttpRequest r = request(c.body, c.type);
    const std::string result = SaveUploadedFile(r, folder, true, c.stem);
    if (c.result == "<saved>") {
      EXPECT_EQ(result, JoinPath(folder, c.name)) << c.body;
      EXPECT_EQ(ReadWholeFile(result), c.bytes) << c.body;
    } else {
      EXPECT_EQ(result, c.result) << c.body;
    }
  }
  HttpRequest get = request(head + "abc");
  get.method = "GET";
  EXPECT_EQ(SaveUploadedFile(get, folder, true, ""), G("没有文件上传"));
  HttpRequest again = request(head + "new\r\n--B--");
  EXPECT_EQ(SaveUploadedFile(again, folder, false, ""), G("文件已存在"));
  EXPECT_EQ(ReadWholeFile(JoinPath(folder, "a.txt")), "a\r\nb");  // the last case that saved it
}

TEST(OfficeParams, BodyPartsThenQueryFieldsAsLines) {
  HttpRequest r;
  r.method = "post";
  r.fields = {{"t", "0"}};
  // Each "&" part of the body trimmed, its line breaks made CR LF, then decoded.
  const struct {
    const char* body;
    const char* params;
  } cases[] = {
      {"username=%D4%B1+1&password=a%26b", "username=\xd4\xb1 1\r\npassword=a&b\r\n\r\nt=0"},
      {"a=1\r\n&b= 2 \n%4\r1&&c=%0d%0a", "a=1\r\nb= 2 \r\n%4\r\n1\r\n\r\nc=\r\n\r\n\r\nt=0"},
      {"x\r\r\ny%41&", "x\r\n\r\nyA\r\n\r\n\r\nt=0"},
      {"  %20a  &%2", "a\r\n%2\r\n\r\nt=0"},
      {"p=%4\n1+2\r\n\r\n", "p=%4\r\n1 2\r\n\r\nt=0"},
      {"", "t=0"},
  };
  for (const auto& c : cases) {
    r.body = c.body;
    EXPECT_EQ(ReadRequestParams(r), c.params) << c.body;
  }
  r.method = "GET";
  EXPECT_EQ(ReadRequestParams(r), "t=0");
}

}  // namespace
}  // namespace qirn
