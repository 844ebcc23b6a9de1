// The office module on a real office folder: login and the staff file, the hall chat, staff
// folders and visitors, the caller's rights on every command, staff settings, attendance and
// the money book, and concurrent writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"
#include "test_support.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a fresh temporary folder holding the office folder 办公 and a WebRoot, and a clock
// fixed at 2024-03-07 08:01:15, so file names built from the time are known. TearDown drops the
// fixed clock so that it does not carry over into other tests.
class Office : public ::testing::Test {
 protected:
  void SetUp() override {
    office_ = JoinPath(dir_.path(), G("办公"));
    web_.SetFolders(JoinPath(dir_.path(), "WebRoot"), office_);
    SetFixedClockForTests(EncodeDateTime(2024, 3, 7, 8, 1, 15));
  }
  void TearDown() override { ClearTestClock(); }

  // Runs a command (texts in UTF-8) as the caller and decodes the reply to UTF-8.
  std::string Run(const char* caller, const char* command, const std::string& text) {
    // Caller and text go in converted by G, and the reply is URL-decoded and turned back to UTF-8,
    // so expectations are written in UTF-8.
    return GbkToUtf8(UrlDecodeUtf8(web_.Command(command, G(text), G(caller))));
  }
  // Maps a UTF-8 path written with / to its converted path under the office folder, with
  // backslashes.
  std::string Office_(std::string utf8_path) {
    std::replace(utf8_path.begin(), utf8_path.end(), '/', '\\');
    return JoinPath(office_, G(utf8_path));
  }
  std::string Read(const std::string& utf8_path) { return GbkToUtf8(ReadWholeFile(Office_(utf8_path))); }
  void Write(const std::string& utf8_path, const std::string& utf8_text) {
    std::string path = Office_(utf8_path);
    // Parent folders are made first, so a test can write into a folder the office has not created
    // yet.
    ForceDirectories(StrBeforeLast("\\", path));
    WriteWholeFile(path, G(utf8_text));
  }
  // Moves the fixed clock to h:m:s on a day of March 2024; day 7 is the fixture's own day.
  void At(int h, int m, int s = 0, int day = 7) {
    SetFixedClockForTests(EncodeDateTime(2024, 3, day, h, m, s));
  }

  // Temporary root; files placed beside the office folder stand for files outside the office.
  TempDir dir_;
  std::string office_;
  TWebFun web_;
};

TEST_F(Office, LoginFormWritesTheDefaultStaffAndLoginChecksThem) {
  // Before the login form has been served there is no staff file, so login answers that the office
  // is not set up.
  EXPECT_EQ(web_.Login(G("username=a"), "h").reply, G("没有进行办公设置"));
  // Serving the form writes the default staff file checked below.
  const std::string form = GbkToUtf8(web_.LoginFormPage());
  EXPECT_THAT(form, HasSubstr("<title>云办公登录</title>"));
  EXPECT_THAT(form, HasSubstr("<form id=\"form1\" action=\"login\" method=\"POST\">"));
  for (const char* name : {"管理员", "员工一", "员工五"}) {
    EXPECT_THAT(form, HasSubstr(std::string(">") + name + "</option>"));
  }
  EXPECT_EQ(Read("user.txt"),
            "org=北京Vesk公司\r\nuser=管理员=\r\nuser=员工一=\r\nuser=员工二=\r\nuser=员工三=\r\n"
            "user=员工四=\r\nuser=员工五=\r\n");
  // The default file has no manager= line, yet ManagerName reports 管理员.
  EXPECT_EQ(GbkToUtf8(web_.ManagerName()), "管理员");
  // The page names the organisation; the name box and the list of names lie apart.
  EXPECT_THAT(form, HasSubstr(">北京Vesk公司</h3>"));
  EXPECT_THAT(form, Not(HasSubstr("position:absolute")));

  // A staff file with the org line last, an ASCII name and password, and a password of one
  // double-byte character. main.html has a block between delete markers, which the login page
  // drops.
  Write("user.txt", "user=Tom=Secret\r\nuser=员工一=\r\nuser=王五=丄\r\norg=<b>\"Org\r\n");
  ForceDirectories(web_.web_root());
  WriteWholeFile(JoinPath(web_.web_root(), "main.html"),
                 "<!-- delete begin -->\r\ntest values\r\n<!-- delete end -->\r\n  <div>main</div>\r\n");
  const struct {
    const char* params;
    const char* reply;  // "" = success
  } cases[] = {
      {"username=\r\npassword=x", "没有名称"},
      {"username=Tom\r\npassword=wrong", "名称或密码不对"},
      {"username=nobody\r\npassword=", "名称或密码不对"},
      // Names and passwords are matched without regard to the case of ASCII letters; a
      // double-byte character only by itself (丄 and 乤 differ in a second byte's case).
      {"username=tom\r\npassword=Secret", ""},
      {"username=Tom\r\npassword=sECRET", ""},
      {"username=王五\r\npassword=丄", ""},
      {"username=王五\r\npassword=乤", "名称或密码不对"},
      {"username=x\r\nusername=员工一\r\npassword=", ""},
  };
  // A failed login returns the message and no staff, while a successful one names the staff. The
  // repeated username key still logs in as 员工一.
  for (const auto& c : cases) {
    LoginResult r = web_.Login(G(c.params), "h");
    if (*c.reply) {
      EXPECT_EQ(GbkToUtf8(r.reply), c.reply) << c.params;
      EXPECT_EQ(r.staff, "") << c.params;
    } else {
      EXPECT_FALSE(r.staff.empty()) << c.params;
    }
  }
  // The host value holds a quote and angle brackets; the page writes it, and the org, with \x22,
  // \x3c and \x3e escapes inside the script strings.
  LoginResult tom = web_.Login("username=TOM\r\npassword=Secret", "host:80\"<x>");
  EXPECT_EQ(tom.staff, "Tom");  // the stored spelling names the session and the folder
  const std::string page = GbkToUtf8(tom.reply);
  EXPECT_EQ(page.rfind("<script type=\"text/javascript\">\r\nsys_operator=\"Tom\";\r\n"
                       "sys_operator_ico=\"emp_", 0), 0u);
  EXPECT_THAT(page, HasSubstr("sys_operator_pass=\"\";"));
  EXPECT_THAT(page, Not(HasSubstr("Secret")));
  EXPECT_THAT(page, HasSubstr("sys_org=\"\\x3cb\\x3e\\x22Org\";"));  // the org after the match
  EXPECT_THAT(page, HasSubstr("sys_host=\"host:80\\x22\\x3cx\\x3e\"\r\n"));
  // No amounts have been entered yet, so both lists show 100,200,300.
  EXPECT_THAT(page, HasSubstr("business_in=\"100,200,300\";\r\nbusiness_out=\"100,200,300\";"));
  // main.html follows the script directly, with the delete block gone and the leading spaces of
  // its line trimmed.
  EXPECT_THAT(page, HasSubstr("</script>\r\n<div>main</div>\r\n"));
  EXPECT_THAT(page, Not(HasSubstr("test values")));
  // The built-in icon drawn at the first login stays the staff member's.
  const std::string icon = Read("Tom/__ico__.txt");
  EXPECT_THAT(icon, ::testing::MatchesRegex("emp_[0-9]+\\.png"));
  EXPECT_THAT(GbkToUtf8(web_.Login("username=Tom\r\npassword=Secret", "h").reply),
              HasSubstr("sys_operator_ico=\"" + icon + "\";"));
  // An edited main page is what the next login gets.
  WriteWholeFile(JoinPath(web_.web_root(), "main.html"), "<div>edited</div>\r\n");
  const std::string edited = GbkToUtf8(web_.Login("username=Tom\r\npassword=Secret", "h").reply);
  EXPECT_THAT(edited, HasSubstr("</script>\r\n<div>edited</div>\r\n"));
  EXPECT_THAT(edited, Not(HasSubstr("main</div>")));
}

TEST_F(Office, UserIconPrefersTheOwnPictureAndNeverLeavesTheOfficeFolder) {
  Write("张三/__myico__.png", "p");
  Write("张三/__myico__.jpg", "j");
  EXPECT_EQ(GbkToUtf8(web_.UserIcon(G("张三"))), "(ico)张三$__myico__.jpg");
  EXPECT_EQ(web_.UserIcon("..\\x"), "emp_1.png");
  EXPECT_FALSE(DirExists(JoinPath(dir_.path(), "x")));
}

TEST_F(Office, ChatKeepsEveryMessageAndPagesThroughTheHall) {
  // Serving the form writes the default staff file before any command runs.
  web_.LoginFormPage();
  EXPECT_EQ(Run("员工一", "send_chat", "员工一=你好"), "");
  EXPECT_EQ(Run("员工一", "send_chat", "员工一=<script>alert(1)</script>"), "");
  // Each message is a hall file named by sender and time, holding 内容=text; a second message in the
  // same second gets _1.
  EXPECT_EQ(Read("大厅/员工一[2024-03-07 08_01_15].txt"), "内容=你好");
  EXPECT_EQ(Read("大厅/员工一[2024-03-07 08_01_15_1].txt"), "内容=<script>alert(1)</script>");

  // get_chat's text is caller, start point (empty for the newest) and two sizes; 600 appears as
  // the bubble width.
  const std::string other = Run("员工二", "get_chat", "员工二==600=620");
  // The first page carries 员工设置, and a later page does not.
  EXPECT_THAT(other, HasSubstr("员工设置"));
  EXPECT_THAT(other, HasSubstr("<div class=\"dlgl\" style=\"width:600px;\">你好"));
  EXPECT_THAT(other, HasSubstr("<div class=\"dlgl_arrow\"></div>"));
  // Message text is HTML-escaped, so the script tag arrives as plain text.
  EXPECT_THAT(other, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(other, Not(HasSubstr("<script>")));
  EXPECT_LT(other.find("_1]"), other.find("08_01_15]</div>"));  // newest first
  const std::string own = Run("员工一", "get_chat", "员工一==600=620");
  // The caller's own messages use the dlgr classes.
  EXPECT_THAT(own, HasSubstr("<div class=\"dlgr_img\" style=\"left:622\">"));

  // 40 messages over the last week, one 8 days old, one non-text file.
  for (int i = 0; i < 40; ++i) {
    // Second i%60 runs 0..39 within minute 0, and the day cycles through March 1 to 7.
    At(9, i / 60, i % 60, 1 + i % 7);
    std::string text = "m";
    text += std::to_string(i);
    web_.SendChat(G("员工三"), text);
  }
  // A message dated February 28, eight days before March 7, and a file that is not a message.
  Write("大厅/员工三[2024-02-28 09_00_00].txt", "内容=old");
  Write("大厅/a.doc", "x");
  At(18, 0);
  // The first page shows 30 of the 42 messages and ends with a chat_more_ marker whose number
  // names a time row.
  const std::string first = Run("员工二", "get_chat", "员工二==600=620");
  int shown = 0;
  for (size_t at = first.find("dlg_time"); at != std::string::npos; at = first.find("dlg_time", at + 1)) ++shown;
  EXPECT_EQ(shown, 30);
  const size_t more = first.find("<div class=\"more\" id=\"chat_more_");
  ASSERT_NE(more, std::string::npos);
  // 10 is the length of "chat_more_", so digits starts at the number.
  const size_t digits = first.find("chat_more_", more) + 10;
  const std::string place = first.substr(digits, first.find('"', digits) - digits);
  const size_t time_at = first.find("<div id=\"chat_time_" + place + "\" class=\"dlg_time\">");
  ASSERT_NE(time_at, std::string::npos);
  const size_t name_at = first.find('>', time_at) + 1;
  // The time row's text is the sender, a space and the time; turning the first space into $ makes
  // the start point of the next page.
  std::string from = first.substr(name_at, first.find("</div>", name_at) - name_at);
  from[from.find(' ')] = '$';
  const std::string rest = Run("员工二", "get_chat", "员工二=" + from + "=600=620");
  shown = 0;
  for (size_t at = rest.find("dlg_time"); at != std::string::npos; at = rest.find("dlg_time", at + 1)) ++shown;
  EXPECT_EQ(shown, 12);  // 10 older of the 40 and the first two messages
  // Reading on to the oldest end drops the stale message and the stray file.
  EXPECT_FALSE(FileExists(Office_("大厅/员工三[2024-02-28 09_00_00].txt")));
  EXPECT_FALSE(FileExists(Office_("大厅/a.doc")));
  EXPECT_THAT(rest, Not(HasSubstr("员工设置")));
}

TEST_F(Office, FoldersVisitorsPasteAndRename) {
  web_.LoginFormPage();
  // Texts here are owner=subfolder=name, and an empty middle means the staff folder itself.
  EXPECT_EQ(Run("员工一", "create_new_folder", "员工一==docs"), "OK");
  // Until made a visitor, another staff member may not list the folder.
  EXPECT_EQ(Run("员工二", "get_path", "员工二=员工一==620"), "不允许访问！");
  // Adding a visitor writes their name as a line of __visitor__.txt and replies 1.
  EXPECT_EQ(Run("员工一", "set_visitor", "员工一=员工二=1"), "1");
  EXPECT_EQ(Read("员工一/__visitor__.txt"), "员工二\r\n");
  EXPECT_EQ(Run("员工二", "get_visitor", "员工一=员工二"), "1");
  // The own picture and the visitor file are kept out of listings, and file names are
  // HTML-escaped.
  Write("员工一/__myico__.png", "p");
  Write("员工一/a<b>.txt", "x");
  const std::string listing = Run("员工二", "get_path", "员工二=员工一==620");
  EXPECT_THAT(listing, HasSubstr("<div id=\"file_0\">docs</div>"));
  EXPECT_THAT(listing, HasSubstr("open_path(0)"));
  EXPECT_THAT(listing, HasSubstr("a&lt;b&gt;.txt"));
  EXPECT_THAT(listing, HasSubstr("down_file(1)"));  // a visitor downloads, never deletes
  EXPECT_THAT(listing, Not(HasSubstr("__myico__")));
  EXPECT_THAT(listing, Not(HasSubstr("__visitor__")));

  Write("员工一/docs/x.txt", "x");
  // Inside a subfolder the listing offers the way back up.
  EXPECT_THAT(Run("员工一", "get_path", "员工一=员工一=docs=620"),
              HasSubstr("title=\"回到上一级\" "));
  // A folder that still holds x.txt is not deleted.
  EXPECT_EQ(Run("员工一", "delete_file", "员工一==docs"), "非空文件夹");
  EXPECT_TRUE(DirExists(Office_("员工一/docs")));

  // Sharing into the hall: the copy goes to the sharer's hall folder under a free name.
  Write("大厅/download/员工一/x.txt", "old");
  // x.txt already exists in 员工一's hall download folder, so the copy is named x_1.txt.
  EXPECT_EQ(Run("员工一", "paste_file",
                "copy_file=x.txt\r\ncopy_path=员工一\r\ncopy_subpath=docs\r\nto_path=大厅\r\n"),
            "OK");
  EXPECT_EQ(Read("大厅/download/员工一/x_1.txt"), "x");
  EXPECT_EQ(Run("员工一", "paste_file",
                "copy_file=docs\r\ncopy_path=员工一\r\nto_path=员工一\r\nto_subpath=docs\r\n"),
            "不能粘贴文件夹");
  // A visitor copies into their own folder.
  EXPECT_EQ(Run("员工二", "paste_file",
                "copy_file=x.txt\r\ncopy_path=员工一\r\ncopy_subpath=docs\r\nto_path=员工二\r\n"),
            "OK");
  EXPECT_EQ(Read("员工二/x.txt"), "x");
  // Anybody copies a shared hall file into their own folder.
  EXPECT_EQ(Run("员工三", "paste_file",
                "copy_file=员工一\\x_1.txt\r\ncopy_path=大厅\r\ncopy_subpath=download\r\n"
                "to_path=员工三\r\n"),
            "OK");
  EXPECT_EQ(Read("员工三/x_1.txt"), "x");

  // Renames are given as emp, an optional emp_subpath, oldname and newname lines; a missing old
  // name fails.
  EXPECT_EQ(Run("员工一", "rename_file", "emp=员工一\r\noldname=docs\r\nnewname=papers\r\n"), "OK");
  EXPECT_EQ(Run("员工一", "rename_file",
                "emp=员工一\r\nemp_subpath=papers\r\noldname=none.txt\r\nnewname=y.txt\r\n"),
            "文件重命名不成功");
  // The second delete finds nothing and replies empty; once papers is empty it can go.
  EXPECT_EQ(Run("员工一", "delete_file", "员工一=papers=x.txt"), "OK");
  EXPECT_EQ(Run("员工一", "delete_file", "员工一=papers=x.txt"), "");  // nothing was deleted
  EXPECT_EQ(Run("员工一", "delete_file", "员工一==papers"), "OK");
  // Removing a name that is not listed still replies 0, and removing the last name leaves an empty
  // file.
  EXPECT_EQ(Run("员工一", "set_visitor", "员工一=员工三=0"), "0");
  EXPECT_EQ(Run("员工一", "set_visitor", "员工一=员工二=0"), "0");
  EXPECT_EQ(Read("员工一/__visitor__.txt"), "");
}

// qirnsrv.ini sits beside the office folder, outside it. An empty reply is a silent refusal;
// paste, rename and print reply 错误 instead.
TEST_F(Office, EveryCommandActsOnlyForItsCallerAndInsideTheOffice) {
  web_.LoginFormPage();
  Write("员工一/secret.txt", "s");
  WriteWholeFile(JoinPath(dir_.path(), "qirnsrv.ini"), "ini");
  // Each command tried by 员工二 on 员工一's behalf, or with names that climb out.
  const struct {
    const char* command;
    const char* text;
    const char* reply;
  } refused[] = {
      {"send_chat", "员工一=forged", ""},
      {"get_chat", "员工一==600=620", ""},
      {"get_path", "员工二=员工一==620", "不允许访问！"},
      {"get_path", "员工二=员工二=..\\..=620", "不允许访问！"},
      {"get_path", "员工二=大厅=card=620", "不允许访问！"},
      {"create_new_folder", "员工一==x", ""},
      {"create_new_folder", "..=..=x", ""},
      {"create_new_folder", "员工二=..\\..=x", ""},
      {"delete_file", "员工一==secret.txt", ""},
      {"delete_file", "..=..=qirnsrv.ini", ""},
      {"delete_file", "员工二=..=员工一\\secret.txt", ""},
      {"delete_file", "大厅=download=员工一\\x.txt", ""},
      {"set_visitor", "员工一=员工二=1", ""},
      {"get_visitor", "员工一=员工三", "0"},
      {"get_users", "员工一", ""},
      {"update_pass", "员工一=x", ""},
      {"set_ico", "员工一=emp_1.png", ""},
      {"my_card", "员工一", ""},
      {"my_business", "员工一=in=5", ""},
      {"init_get_emp", "", ""},
      {"init_set_emp", "X;员工二=;员工二", ""},
      {"paste_file", "copy_file=secret.txt\r\ncopy_path=员工一\r\nto_path=员工二", "错误"},
      {"paste_file", "copy_file=qirnsrv.ini\r\ncopy_path=..\r\nto_path=员工二", "错误"},
      {"paste_file", "copy_file=user.txt\r\ncopy_path=员工二\r\ncopy_subpath=..\r\nto_path=员工二",
       "错误"},
      {"rename_file", "emp=员工一\r\noldname=secret.txt\r\nnewname=y.txt", "错误"},
      {"rename_file", "emp=员工二\r\noldname=..\r\nnewname=y", "错误"},
      {"print_file", "emp=员工一\r\nfilename=secret.txt", "错误"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Run("员工二", c.command, c.text), c.reply) << c.command << " " << c.text;
  }
  // None of the refused commands changed, created or copied anything.
  EXPECT_EQ(Read("员工一/secret.txt"), "s");
  EXPECT_EQ(ReadWholeFile(JoinPath(dir_.path(), "qirnsrv.ini")), "ini");
  EXPECT_FALSE(DirExists(JoinPath(dir_.path(), "x")));
  EXPECT_FALSE(FileExists(Office_("员工二/secret.txt")));
  EXPECT_FALSE(FileExists(Office_("员工二/user.txt")));
  EXPECT_FALSE(FileExists(Office_("员工一/__visitor__.txt")));
  EXPECT_FALSE(DirExists(Office_("大厅/card")));
  EXPECT_THAT(Read("user.txt"), HasSubstr("user=员工一=\r\n"));
  // Without a caller nothing runs at all.
  EXPECT_EQ(web_.Command("get_users", G("员工一"), ""), "");
  // An unknown command gets an empty reply.
  EXPECT_EQ(Run("员工二", "no_such_command", "x"), "");
}

// A print service of the test's own: cupsd on a private socket with two queues, the default
// "keep", which keeps each job it is given as "<jobs>/job-<n>.prn", and "textonly", whose one
// filter takes plain text only. Nothing of the machine's own print service is used.
class PrivateCups {
 public:
  // The server binary and the folder of its helper programs, as placed by the cups-daemon package;
  // the private tree links to the helpers.
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kDaemons = "/usr/lib/cups/daemon";

  // Both must exist, otherwise the print test is skipped.
  static bool Installed() { return ::access(kCupsd, X_OK) == 0 && ::access(kDaemons, F_OK) == 0; }

  // Builds a whole CUPS tree in its own temporary folder: configuration, spool, cache, state, temp
  // and log folders, plus a bin holding the keep backend and a link to the helpers.
  PrivateCups() {
    const std::string root = dir_.path() + "/etc", bin = dir_.path() + "/bin";
    for (const std::string& d : {root + "/ppd", bin + "/backend", jobs, dir_.path() + "/spool",
                                 dir_.path() + "/cache", dir_.path() + "/state", dir_.path() + "/tmp",
                                 dir_.path() + "/log"})
      std::filesystem::create_directories(d);
    std::filesystem::create_directory_symlink(kDaemons, bin + "/daemon");
    // cupsd listens only on a socket file in the temporary folder and lets any client in.
    WriteWholeFile(root + "/cupsd.conf", "Listen " + socket + "\nLogLevel warn\n"
                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    // Every folder cupsd reads or writes points into the temporary tree.
    WriteWholeFile(root + "/cups-files.conf",
                   "ServerRoot " + root + "\nServerBin " + bin + "\nRequestRoot " + dir_.path() +
                   "/spool\nCacheDir " + dir_.path() + "/cache\nStateDir " + dir_.path() +
                   "/state\nTempDir " + dir_.path() + "/tmp\nErrorLog " + dir_.path() +
                   "/log/error_log\nAccessLog " + dir_.path() + "/log/access_log\nPageLog " +
                   dir_.path() + "/log/page_log\n");
    // keep is the default printer and textonly the other one; both hand their jobs to the keep
    // backend, writing into jobs.
    WriteWholeFile(root + "/printers.conf",
                   "<DefaultPrinter keep>\nDeviceURI keep:" + jobs + "\nState Idle\nAccepting Yes\n"
                   "</DefaultPrinter>\n<Printer textonly>\nDeviceURI keep:" + jobs +
                   "\nState Idle\nAccepting Yes\n</Printer>\n");
    // The one filter line takes only text/plain to raw output, so this queue has no way to print a
    // PNG.
    WriteWholeFile(root + "/ppd/textonly.ppd",
                   "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                   "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                   "*PCFileName: \"TEXTONLY.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Text)\"\n"
                   "*ModelName: \"Text\"\n*ShortNickName: \"Text\"\n*NickName: \"Text\"\n"
                   "*PSVersion: \"(3010.000) 0\"\n"
                   "*cupsFilter2: \"text/plain application/vnd.cups-raw 0 -\"\n"
                   "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n"
                   "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
                   "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n");
    const std::string backend = bin + "/backend/keep";
    // Called with no arguments the backend lists itself for device discovery. Otherwise it copies
    // the job file ($6), or standard input, to job-<id>.tmp and renames it to .prn, so Jobs never
    // reads a half-written job.
    WriteWholeFile(backend,
                   "#!/bin/sh\n"
                   "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Job keeper\"'; exit 0; }\n"
                   "dir=\"${DEVICE_URI#keep:}\"\n"
                   "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.tmp\" &&\n"
                   "  mv \"$dir/job-$1.tmp\" \"$dir/job-$1.prn\"\n");
    ::chmod(backend.c_str(), 0700);
    const std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ is the server itself and the destructor can stop
    // and reap it; -c and -s name the two configuration files.
    const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    // A failed spawn leaves pid_ at -1, so Running() is false.
    if (::posix_spawn(&pid_, kCupsd, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    // Waits up to 100 × 100 ms = 10 s for the socket to appear.
    for (int i = 0; i < 100 && pid_ > 0 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Stops the server and waits for it, so no cupsd outlives the test.
  ~PrivateCups() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return pid_ > 0 && std::filesystem::exists(socket); }
  std::string ErrorLog() const { return ReadWholeFile(dir_.path() + "/log/error_log"); }
  // The jobs kept so far, in the order of their numbers.
  std::vector<std::string> Jobs(size_t at_least) const {
    std::vector<std::string> out;
    for (int i = 0; i < 150; ++i) {
      out.clear();
      for (int n = 1; n < 100; ++n) {
        const std::string job = jobs + "/job-" + std::to_string(n) + ".prn";
        if (std::filesystem::exists(job)) out.push_back(ReadWholeFile(job));
      }
      if (out.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;

 public:
  // These members are declared after dir_, and members are initialised in declaration order
  // whatever their access, so dir_.path() is ready when they are built.
  const std::string socket = dir_.path() + "/cups.sock";
  const std::string jobs = dir_.path() + "/jobs";
};

TEST_F(Office, PrintingHandsTheFileToTheDefaultPrinterOfThePrintService) {
  if (!PrivateCups::Installed()) GTEST_SKIP() << "cupsd (cups-daemon) is not installed";
  web_.LoginFormPage();
  Write("员工一/报表.txt", "第一行\r\n");
  // Bytes that begin with the PNG signature followed by plain text.
  const std::string picture = "\x89PNG\r\n\x1a\n-- not text --";
  // Write converts its text, so it is used only to make the folder; the picture's bytes are then
  // written unconverted.
  Write("员工一/docs/图.png", "");
  WriteWholeFile(Office_("员工一/docs/图.png"), picture);
  PrivateCups cups;
  ASSERT_TRUE(cups.Running()) << cups.ErrorLog();
  // The print service's client reads where its server is once a thread: each try gets one.
  auto print = [&](const char* caller, const std::string& text) {
    std::string reply;
    std::thread([&] { reply = Run(caller, "print_file", text); }).join();
    return reply;
  };
  const std::string sent = "已发送打印，如果没有打印成功，可能关联的程序不合适";
  const std::string none = "没有关联的打印程序";
  ::setenv("CUPS_SERVER", cups.socket.c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  // With the client pointed at the private socket and no printer picked by a variable, the default
  // queue keep takes the jobs. A text file and a picture are both sent, a missing file gets the
  // no-program reply, and another staff member's folder gets 错误.
  EXPECT_EQ(print("员工一", "emp=员工一\r\nfilename=报表.txt"), sent);
  EXPECT_EQ(print("员工一", "emp=员工一\r\nemp_subpath=docs\r\nfilename=图.png"), sent);  // kept as it is
  EXPECT_EQ(print("员工一", "emp=员工一\r\nfilename=没有.txt"), none);
  EXPECT_EQ(print("员工二", "emp=员工一\r\nfilename=报表.txt"), "错误");  // not their folder
  // A printer whose filters take no picture: the service refuses the file's kind.
  ::setenv("PRINTER", "textonly", 1);
  // On textonly the picture is refused, while the text file still prints.
  EXPECT_EQ(print("员工一", "emp=员工一\r\nemp_subpath=docs\r\nfilename=图.png"), none);
  EXPECT_EQ(print("员工一", "emp=员工一\r\nfilename=报表.txt"), sent);
  ::unsetenv("PRINTER");
  // Three jobs in number order: the two text prints with the picture between them; the refused
  // picture left no job.
  const std::vector<std::string> jobs = cups.Jobs(3);
  EXPECT_EQ(jobs, (std::vector<std::string>{G("第一行\r\n"), picture, G("第一行\r\n")}))
      << cups.ErrorLog();
  // No print service at all.
  ::setenv("CUPS_SERVER", (cups.socket + ".none").c_str(), 1);
  // A socket where nothing listens gives the same reply as a file the service cannot print.
  EXPECT_EQ(print("员工一", "emp=员工一\r\nfilename=报表.txt"), none);
  ::unsetenv("CUPS_SERVER");
}

TEST_F(Office, StaffSettingsBelongToTheManager) {
  web_.LoginFormPage();
  // init_get_emp answers org;name=password,...;manager, with the manager part empty while user.txt
  // has no manager line.
  EXPECT_EQ(Run("管理员", "init_get_emp", ""), "北京Vesk公司;管理员=,员工一=,员工二=,员工三=,员工四=,员工五=;");
  EXPECT_EQ(Run("员工一", "update_pass", "员工一=new,pw"), "");    // would split the entry list
  EXPECT_EQ(Run("员工一", "update_pass", "员工一=a\r\nuser=evil=x"), "");  // a second line
  // A plain password is stored in that staff member's user line.
  EXPECT_EQ(Run("员工一", "update_pass", "员工一=pw1"), "OK");
  EXPECT_THAT(Read("user.txt"), HasSubstr("\r\nuser=员工一=pw1\r\n"));
  // A caller who is not on the staff changes nothing and gets an empty reply.
  EXPECT_THAT(GbkToUtf8(UrlDecodeUtf8(web_.Command("update_pass", G("无此人=x"), G("无此人")))), "");

  // A session for 員工二, who is left out of the new staff list below.
  const std::string sid = web_.sessions().Create(G("员工二"));
  // init_set_emp rewrites the whole staff file from org;entries;manager and adds a manager= line.
  EXPECT_EQ(Run("管理员", "init_set_emp", "A公司;甲=,乙=;甲"), "OK");
  EXPECT_EQ(Read("user.txt"), "org=A公司\r\nuser=甲=\r\nuser=乙=\r\nmanager=甲\r\n");
  EXPECT_FALSE(web_.sessions().Find(sid));  // who left the staff is logged out
  EXPECT_EQ(Run("甲", "init_get_emp", ""), "A公司;甲=,乙=;甲");
  // Only the manager may read the settings.
  EXPECT_EQ(Run("乙", "init_get_emp", ""), "");
  // A name of .., the hall's folder name, or a name holding a line break is refused, and the file
  // stays as it was.
  for (const char* bad : {"B;..=;甲", "B;大厅=;甲", "B;甲=a\nb;甲"}) {
    EXPECT_EQ(Run("甲", "init_set_emp", bad), "") << bad;
  }
  EXPECT_EQ(Read("user.txt"), "org=A公司\r\nuser=甲=\r\nuser=乙=\r\nmanager=甲\r\n");
}

TEST_F(Office, AttendancePunchesAndTheMoneyBook) {
  web_.LoginFormPage();
  const struct {
    int h, m;
    const char* reply;
  } punches[] = {{8, 1, "OK"}, {8, 4, ""}, {8, 7, "OK"}, {12, 0, "OK"}, {12, 3, ""}};
  // 8:04 and 12:03, each three minutes after the last kept punch, get an empty reply; 8:07, six
  // minutes after 8:01, is kept.
  for (const auto& p : punches) {
    At(p.h, p.m);
    EXPECT_EQ(Run("员工一", "my_card", "员工一"), p.reply) << p.h << ":" << p.m;
  }
  // Each day's punches go into a card file named by date, one line per staff member, and each kept
  // punch also posts a hall message.
  EXPECT_EQ(Read("大厅/card/2024-03-07.txt"), "员工一=08:01,08:07,12:00\r\n");
  EXPECT_EQ(Read("大厅/员工一[2024-03-07 08_01_00].txt"), "内容=员工一考勤打卡2024-03-07 08:01:00");
  // 23:59 on March 7 and 0:02 on March 8 fall on different days, so both are kept and the 8th's
  // file holds only 00:02.
  At(23, 59);
  EXPECT_EQ(Run("员工二", "my_card", "员工二"), "OK");
  At(0, 2, 0, 8);
  EXPECT_EQ(Run("员工二", "my_card", "员工二"), "OK");
  EXPECT_EQ(Read("大厅/card/2024-03-08.txt"), "员工二=00:02\r\n");

  // Entries are name=, then in=, out= and memo= fields separated by tabs; at least one amount
  // above zero is needed.
  At(9, 0);
  const struct {
    const char* text;
    const char* reply;
  } entries[] = {
      {"员工一=in=100\tmemo=a,b", "OK"},
      {"员工一=out=25\tmemo=x", "OK"},
      {"员工一=in=0\tout=5\tmemo=fee", "OK"},   // the expense is kept, not "0"
      {"员工一=in=7\tout=3\tmemo=both", "OK"},  // both are kept
      {"员工一=memo=y", "没有金额"},
      {"员工一=in=0\tout=0", "没有金额"},
      // An amount that is no number, or below zero, is refused with its reason.
      {"员工一=in=12OO\tmemo=r", "收入不是数字"},
      {"员工一=out=-50\tmemo=r", "支出不能是负数"},
      {"员工一=in=-5\tmemo=r", "收入不能是负数"},
  };
  for (const auto& e : entries) EXPECT_EQ(Run("员工一", "my_business", e.text), e.reply) << e.text;
  // One line per staff member per day, with income positive and expense negative, each followed by
  // its memo. The memo's comma becomes ; because commas separate entries, and the 7/3 entry yields
  // two items.
  EXPECT_EQ(Read("大厅/business/2024-03-07.txt"), "员工一=100=a;b,-25=x,-5=fee,7=both,-3=both\r\n");
  // The hall line of an entry tells its amounts and its memo.
  EXPECT_THAT(Read("大厅/员工一[2024-03-07 09_00_00].txt"),
              ::testing::StartsWith("内容=员工一业务2024-03-07 09:00:00：收入 100，a;b"));
  // Four kept entries in the same second give hall files with no suffix and then _1 to _3; the
  // fourth is the 7/3 entry.
  EXPECT_EQ(Read("大厅/员工一[2024-03-07 09_00_00_3].txt"),
            "内容=员工一业务2024-03-07 09:00:00：收入 7；支出 3，both");
  // Remembered amounts and memos come newest first, each only once; the zero income is not
  // remembered.
  EXPECT_EQ(GbkToUtf8(web_.BusinessList("in")), "7,100");
  EXPECT_EQ(GbkToUtf8(web_.BusinessList("out")), "3,5,25");
  EXPECT_EQ(GbkToUtf8(web_.BusinessList("item")), "both,fee,x,a;b");
  // With a limit of 10, the eleven new amounts push out 7, 100 and 1000.
  for (int i = 1; i <= 11; ++i) web_.RememberBusinessValue(std::to_string(i * 1000), "in", 10);
  EXPECT_EQ(GbkToUtf8(web_.BusinessList("in")), "11000,10000,9000,8000,7000,6000,5000,4000,3000,2000");

  At(9, 0, 0, 8);
  Run("员工二", "my_business", "员工二=in=10\tmemo=z");
  std::string first, last;
  // One column per day with records in the range, then a total; 员工一's is 100 - 25 - 5 + 7 - 3 =
  // 74. first and last receive the first and last of those days.
  EXPECT_EQ(GbkToUtf8(web_.BusinessRows(G("bgdate=2024-3-1\r\neddate=2024-3-31"), &first, &last)),
            "\t2024-03-07\t2024-03-08\t合计\r\n"
            "管理员\t\t\t0\r\n"
            "员工一\t100=a;b,-25=x,-5=fee,7=both,-3=both\t\t74\r\n"
            "员工二\t\t10=z\t10\r\n"
            "员工三\t\t\t0\r\n员工四\t\t\t0\r\n员工五\t\t\t0\r\n");
  EXPECT_EQ(first, "2024-03-07");
  EXPECT_EQ(last, "2024-03-08");
  EXPECT_EQ(GbkToUtf8(web_.CardRows(G("bgdate=2024-3-8\r\neddate=2024-3-8"), &first, &last)),
            "\t2024-03-08\t\r\n管理员\t\t\r\n员工一\t\t\r\n员工二\t00:02\t\r\n"
            "员工三\t\t\r\n员工四\t\t\r\n员工五\t\t\r\n");
  // An empty end takes no day; asking for a book deletes no day file.
  for (int d = 1; d <= 28; ++d) Write("大厅/card/2023-02-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + ".txt", "x=1");
  EXPECT_EQ(GbkToUtf8(web_.CardRows(G("bgdate=2023-1-1\r\neddate="), &first, &last)).substr(0, 3), "\t\r\n");
  // The 28 February 2023 files plus this test's two day files make 30.
  EXPECT_EQ(ListDir(Office_("大厅/card")).size(), 30u);

  // Amounts are read as typed: full-width digits and group commas.
  At(10, 0, 0, 20);
  // Full-width digits and point read as 88.5, and the group comma in 1,200 gives 1200, stored as
  // -1200 for an expense.
  EXPECT_EQ(Run("员工二", "my_business", "员工二=in=８８.５\tmemo=p"), "OK");
  EXPECT_EQ(Run("员工二", "my_business", "员工二=out=1,200\tmemo=q"), "OK");
  EXPECT_EQ(Read("大厅/business/2024-03-20.txt"), "员工二=88.5=p,-1200=q\r\n");
}

// The clock-in records of a range of days: the manager reads everyone's, the others their own.
TEST_F(Office, ClockInRecordsOfADayAndAMonth) {
  web_.LoginFormPage();
  Write("大厅/card/2024-03-06.txt", "员工一=08:01,17:30\r\n员工二=09:00\r\n");
  Write("大厅/card/2024-03-07.txt", "员工二=08:30\r\n员工一=08:02\r\n");
  Write("大厅/card/2024-04-01.txt", "员工一=08:00\r\n");
  // A file whose name is not a date is ignored.
  Write("大厅/card/notes.doc", "x");
  const struct {
    const char* caller;
    const char* range;
    const char* reply;
  } cases[] = {
      {"员工一", "2024-03-07=2024-03-07", "2024-03-07\t员工一\t08:02\r\n"},
      {"员工一", "2024-03-01=2024-03-31",
       "2024-03-06\t员工一\t08:01,17:30\r\n2024-03-07\t员工一\t08:02\r\n"},
      {"管理员", "2024-3-1=2024-3-31",
       "2024-03-06\t员工一\t08:01,17:30\r\n2024-03-06\t员工二\t09:00\r\n"
       "2024-03-07\t员工二\t08:30\r\n2024-03-07\t员工一\t08:02\r\n"},
      {"员工三", "2024-03-01=2024-04-30", ""},
      {"员工一", "2024-05-01=2024-05-31", ""},
      {"员工一", "=", ""},
  };
  // Staff see only their own rows in date order, while the manager sees every row in file order,
  // so 员工二 comes before 员工一 on the 7th. Dates without leading zeros are accepted, and an empty
  // range gives nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.caller, "get_card", std::string(c.caller) + "=" + c.range), c.reply)
        << c.caller << " " << c.range;
  }
  // Asking for another's records gives nothing.
  EXPECT_EQ(Run("员工一", "get_card", "员工二=2024-03-01=2024-03-31"), "");  // another's name
}

// A staff member renamed in the staff editor takes their folder, their shared hall files and
// their place in colleagues' visitor lists along; a rename onto a folder that holds files is
// refused and nothing is written.
TEST_F(Office, RenamingAStaffMemberMovesTheirFolder) {
  web_.LoginFormPage();
  Write("员工一/合同/a.txt", "a");
  Write("员工一/__visitor__.txt", "员工二\r\n");
  Write("员工二/__visitor__.txt", "员工一\r\n管理员\r\n");
  Write("大厅/download/员工一/h.txt", "h");
  // 赵六's folder holds only an icon file, so a rename onto it is allowed; 钱七's folder holds a real
  // file.
  Write("赵六/__ico__.txt", "emp_3.png");  // an icon look-up made it: no files of anybody's
  Write("钱七/old.txt", "files of somebody");
  // A session under the name about to be renamed away.
  const std::string sid = web_.sessions().Create(G("员工一"));

  // The fourth part, old=new, renames 员工一; onto 钱七 it is refused, and neither the staff file nor
  // the folder changes.
  EXPECT_EQ(Run("管理员", "init_set_emp", "北京Vesk公司;管理员=,钱七=,员工二=;管理员;员工一=钱七"),
            "员工“钱七”已经有自己的文件夹，不能把“员工一”改成这个名称");
  EXPECT_THAT(Read("user.txt"), HasSubstr("user=员工一="));
  EXPECT_EQ(Read("员工一/合同/a.txt"), "a");

  // Onto 赵六 the folder, 员工一's own visitor list and hall download folder all move, the lone icon
  // file is gone, and the name changes in 员工二's visitor list.
  EXPECT_EQ(Run("管理员", "init_set_emp", "北京Vesk公司;管理员=,赵六=pw,员工二=;管理员;员工一=赵六"),
            "OK");
  EXPECT_EQ(Read("user.txt"), "org=北京Vesk公司\r\nuser=管理员=\r\nuser=赵六=pw\r\nuser=员工二=\r\n"
                              "manager=管理员\r\n");
  EXPECT_EQ(Read("赵六/合同/a.txt"), "a");
  EXPECT_EQ(Read("赵六/__visitor__.txt"), "员工二\r\n");
  EXPECT_FALSE(FileExists(Office_("赵六/__ico__.txt")));
  EXPECT_FALSE(DirExists(Office_("员工一")));
  EXPECT_EQ(Read("大厅/download/赵六/h.txt"), "h");
  EXPECT_EQ(Read("员工二/__visitor__.txt"), "赵六\r\n管理员\r\n");
  EXPECT_FALSE(web_.sessions().Find(sid));  // the old name logs in no more
  EXPECT_EQ(Run("赵六", "get_path", "赵六=赵六==300").find("合同") != std::string::npos, true);
  // A rename the staff list does not bear out moves nothing.
  EXPECT_EQ(Run("管理员", "init_set_emp", "北京Vesk公司;管理员=,赵六=pw,员工二=;管理员;员工二=孙八"),
            "OK");
  EXPECT_TRUE(DirExists(Office_("员工二")));
  EXPECT_FALSE(DirExists(Office_("孙八")));
}

// 8 threads of 20 calls each. n = t*100 + i + 1 is unique per call, so every entry, message and
// visitor name differs. With the clock fixed, all hall files share one second and need distinct
// suffixes.
TEST_F(Office, ConcurrentWritersLoseNothing) {
  web_.LoginFormPage();
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(t * 100 + i + 1);
        web_.Command("my_business", G("员工一=in=") + n + "\tmemo=m" + n, G("员工一"));
        web_.Command("send_chat", G("员工二=") + n, G("员工二"));
        web_.Command("set_visitor", G("员工三=v") + n + "=1", G("员工三"));
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string day = Read("大厅/business/2024-03-07.txt");
  // All entries sit on one line of the day file joined by commas: 160 entries, 159 commas.
  EXPECT_EQ(std::count(day.begin(), day.end(), ',') + 1, kThreads * kEach);
  // Each v<n> is added once, giving 160 lines.
  EXPECT_EQ(SplitLines(Read("员工三/__visitor__.txt")).size(), size_t{kThreads * kEach});
  int messages = 0;
  // Only files are counted, and the hall's folders are skipped.
  for (const DirEntry& e : ListDir(Office_("大厅"))) messages += e.is_dir ? 0 : 1;
  EXPECT_EQ(messages, kThreads * kEach * 2);  // the chats and the money book's notices
}

}  // namespace
}  // namespace qirn
