// The operator's menu items and tools on real folders: the staff editor's checks, moving an
// organisation's data, idle folders, folder packs, the phone-test link and the public-server
// tools with their refusals.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/host_query.h"
#include "common/packed_file.h"
#include "common/qr_image.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/group_folders.h"
#include "server/operator/console_command.h"
#include "server/operator/operator_menu.h"
#include "server/operator/tool_dialogs.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

// The parent folder is taken from the disk form of the path, cut at its last '/', and made along
// with every folder above it before the write. Names written with backslashes therefore get their
// folders too. A failed write fails the test.
void Put(const std::string& file, const std::string& text = "x") {
  const std::string disk = DiskPath(file);
  ForceDirectories(Utf8ToGbk(disk.substr(0, disk.rfind('/'))));
  ASSERT_TRUE(WriteWholeFile(file, text));
}

// One good name is added first so the last refusal, a repeated name, has something to clash with.
// Each refused name is tried with password "1" and must return its message in place of the empty
// string that means accepted.
TEST(StaffEditor, ChecksNamesAndTheManagerBeforeSaving) {
  const struct {
    const char* name;
    const char* message;
  } refusals[] = {{"", "没有输入名称"},
                  {"财务", "限制名称"},
                  {"张三,", "名称中不能含有标点符号"},
                  {"a b", "名称中不能含有标点符号"},
                  {"张三", "名称已存在"}};
  StaffDraft draft;
  draft.org = G("公司");
  EXPECT_EQ(draft.Add(G("张三"), "pw"), "");
  for (const auto& r : refusals) EXPECT_EQ(draft.Add(G(r.name), "1"), G(r.message)) << r.name;

  TempDir dir;
  const std::string file = JoinPath(dir.path(), "user.txt");
  Put(file, "before");
  // A manager missing from the staff list makes Save refuse, and the file already on disk keeps
  // its old text, so the check comes before any write.
  draft.manager = G("李四");
  EXPECT_EQ(draft.Save(dir.path()), G("管理员不在员工表中！"));
  EXPECT_EQ(ReadWholeFile(file), "before");
  draft.manager = G("张三");
  EXPECT_EQ(draft.Save(dir.path()), "");
  // The saved file holds the org, each user as name=password, then the manager, each line ending
  // in CRLF.
  EXPECT_EQ(ReadWholeFile(file), G("org=公司\r\nuser=张三=pw\r\nmanager=张三\r\n"));
  // A draft with no staff at all is refused.
  EXPECT_EQ(StaffDraft().Save(dir.path()), G("没有员工！"));
}

// Each kind builds its link on port 8009 here. The inventory mobile kind adds mm=1 and openid=1234
// before t and id, and an empty IP gives the message in place of a link.
TEST(PhoneTest, LinksOfEachKind) {
  EXPECT_EQ(PhoneTestLink("jxcm", "10.0.0.2", "12345"),
            "http://10.0.0.2:8009/jxc/wx/wx_look_jxc?&mm=1&openid=1234&t=1&id=12345");
  EXPECT_EQ(PhoneTestLink("jxc", "10.0.0.2", "7"), "http://10.0.0.2:8009/jxc/wx/wx_look_jxc?&t=1&id=7");
  EXPECT_EQ(PhoneTestLink("fin", "10.0.0.2", "7"), "http://10.0.0.2:8009/wx_look?&t=1&id=7");
  EXPECT_EQ(PhoneTestLink("jxc", "", "7"), G("无法检测到本机IP"));
}

// Folders under userdata are judged by their files' dates. The one dated 400 days back is listed
// with its date in brackets after a tab; the one dated 300 days back is not. A folder with no
// files is listed by name alone, ahead of the old one.
TEST(IdleUsers, ListsFoldersUnusedForAYearAndEmptyOnes) {
  TempDir dir;
  const DateTime today = Today();
  const std::string userdata = JoinPath(dir.path(), "userdata");
  Put(JoinPath(userdata, "old\\a.wdb"));
  SetFileDateTime(JoinPath(userdata, "old\\a.wdb"), today - 400);
  Put(JoinPath(userdata, "recent\\a.wdb"));
  SetFileDateTime(JoinPath(userdata, "recent\\a.wdb"), today - 300);
  ForceDirectories(JoinPath(userdata, "empty"));
  TextList lines = FindIdleUsers(dir.path(), today);
  EXPECT_THAT(lines, ElementsAre("empty", "old\t[" + FormatDateByCode(0, today - 400) + "]"));

  // HalveList halves only a list long enough: ten lines become five, three stay three.
  TextList ten(10, "x"), three(3, "x");
  HalveList(ten);
  HalveList(three);
  EXPECT_EQ(ten.size(), 5u);
  EXPECT_EQ(three.size(), 3u);
}

// Each line names a folder before an optional tab and date. The '..' line is not moved and comes
// back in the returned list. The other folders are moved under userdata_bak with every file,
// nested pictures included, and the file-less one leaves userdata.
TEST(IdleUsers, MovingToTheBackupKeepsEveryFileAndRemovesOnlyFileLessFolders) {
  TempDir dir;
  const std::string userdata = JoinPath(dir.path(), "userdata");
  Put(JoinPath(userdata, "old\\a.wdb"), "A");
  Put(JoinPath(userdata, "old\\jpg\\B\\p.jpg"), "P");
  Put(JoinPath(userdata, "pics\\jpg\\p.jpg"), "Q");  // no file of its own, but pictures
  ForceDirectories(JoinPath(userdata, "empty\\sub"));
  const TextList left =
      MoveIdleUsers(dir.path(), {"old\t[2020-1-1]", "pics", "empty", "..\t[2020-1-1]"});
  EXPECT_THAT(left, ElementsAre("..\t[2020-1-1]"));
  EXPECT_FALSE(DirExists(JoinPath(userdata, "old")));
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "userdata_bak\\old\\a.wdb")), "A");
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "userdata_bak\\old\\jpg\\B\\p.jpg")), "P");
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "userdata_bak\\pics\\jpg\\p.jpg")), "Q");
  EXPECT_FALSE(DirExists(JoinPath(userdata, "empty")));

  // RemoveEmptyIdleUsers takes away only folders with no file at any depth. pics2 holds a picture
  // two levels down, so it is kept and returned.
  Put(JoinPath(userdata, "pics2\\jpg\\p.jpg"), "R");
  ForceDirectories(JoinPath(userdata, "bare"));
  EXPECT_THAT(RemoveEmptyIdleUsers(dir.path(), {"pics2", "bare"}), ElementsAre("pics2"));
  EXPECT_TRUE(FileExists(JoinPath(userdata, "pics2\\jpg\\p.jpg")));
  EXPECT_FALSE(DirExists(JoinPath(userdata, "bare")));
}

// Each pack asks once to confirm, and the second pack also asks to overwrite the .vsk written
// beside the folder, giving three asks. Unpacking returns 0 and yields only files matching the
// mask. A no gives an empty result.
TEST(PackFolderTool, PacksOnlyTheChosenTypeAfterAsking) {
  TempDir dir;
  const std::string folder = JoinPath(dir.path(), "data");
  Put(JoinPath(folder, "a.png"), "PNG");
  Put(JoinPath(folder, "b.png"), "PNG2");
  Put(JoinPath(folder, "c.txt"), "TXT");
  int asked = 0;
  auto yes = [&](std::string_view) { ++asked; return true; };
  EXPECT_EQ(PackFolderAsked(folder, "*.png", yes), G("打包完毕，文件： ") + folder + ".vsk");
  EXPECT_EQ(PackFolderAsked(folder, "*.png", yes), G("打包完毕，文件： ") + folder + ".vsk");
  EXPECT_EQ(asked, 3);  // the second time the overwrite is asked too
  const std::string out = JoinPath(dir.path(), "out");
  EXPECT_EQ(UnpackFolder(out, folder + ".vsk"), 0);
  EXPECT_EQ(ReadWholeFile(JoinPath(out, "a.png")), "PNG");
  EXPECT_EQ(ReadWholeFile(JoinPath(out, "b.png")), "PNG2");
  EXPECT_FALSE(FileExists(JoinPath(out, "c.txt")));
  EXPECT_EQ(PackFolderAsked(folder, "*.*", [](std::string_view) { return false; }), "");
}

// Unlike OpenBooks, this fixture owns its own BookService. Developer mode comes from an empty
// _server.txt at the data root, written before the window is made. The console answers yes to
// every question unless a test replaces ask.
class Menu : public ::testing::Test {
 protected:
  void Open(bool developer) {
    if (developer) Put(JoinPath(dir_.path(), "_server.txt"), "");
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    books_ = std::make_unique<BookService>(*window_, 4);
    ASSERT_TRUE(window_->Start());
    console_.say = [this](std::string_view t) { said_.push_back(std::string(t)); };
    console_.ask = [](std::string_view) { return true; };
  }
  void TearDown() override {
    if (window_) window_->Close();
  }
  // The held status lines are joined one per line, so tests can match texts ending in a newline.
  std::string Log() {
    std::string all;
    for (const std::string& l : window_->log().Held()) all += l + "\n";
    return all;
  }
  std::string At(const std::string& rel) { return JoinPath(dir_.path(), rel); }

  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<BookService> books_;
  OperatorConsole console_;
  TextList said_;
};

// The address items name the ports the servers were bound to (free ones here), and name them
// still once the servers are stopped.
TEST_F(Menu, AddressItemsNameTheBoundPorts) {
  Open(false);
  const std::string ip = window_->local_ip();
  // Ports are read from the running window, not the defaults, since the loopback servers bind free
  // ports.
  auto port = [&](int index) { return std::to_string(window_->BoundPort(index)); };
  const std::string want_ip = G("本机IP:") + ip + G(",需要打开端口") + port(kPort8008) + "," +
                              port(kPort8009) + "," + port(kPort8010) + "\n";
  const std::string want_web = "http://" + ip + ":" + port(kPort8008) + "\n";
  const std::string want_fin = "http://" + ip + ":" + port(kPort8010) + "/look?t=1&id=";
  for (int round = 0; round < 2; ++round) {
    said_.clear();
    EXPECT_TRUE(RunMenuCommand(*window_, "ip", console_));
    EXPECT_TRUE(RunMenuCommand(*window_, "webtest", console_));
    EXPECT_TRUE(RunMenuCommand(*window_, "fintest", console_));
    EXPECT_THAT(Log(), HasSubstr(want_ip));
    EXPECT_THAT(Log(), HasSubstr(want_web));
    // fintest speaks its link to the console, ending at id= with no number, while ip and webtest
    // write only to the log.
    EXPECT_THAT(said_, ElementsAre(want_fin));
    window_->StopServers();
  }
  // No logged line ends in the default 8008, so every address shown used the bound port.
  EXPECT_THAT(Log(), Not(HasSubstr(":8008\n")));
}

// The two web tests drop the environment's proxy first, without asking, as the address check
// does on a yes.
TEST_F(Menu, WebTestsDropTheProxyFirst) {
  Open(false);
  console_.ask = [](std::string_view) { return false; };  // nothing may be asked
  for (const char* word : {"webtest", "fintest"}) {
    ::setenv("http_proxy", "http://proxy.example:3128", 1);
    ::setenv("HTTPS_PROXY", "proxy.example:3129", 1);
    // The proxy is set afresh each round so both words start alike; the assert proves it is read
    // from the environment before the word clears it.
    ASSERT_EQ(GetSystemProxy("http").port, 3128);
    EXPECT_TRUE(RunMenuCommand(*window_, word, console_));
    // Both the lower-case http and upper-case HTTPS variables are cleared.
    EXPECT_EQ(GetSystemProxy("http").port, 0) << word;
    EXPECT_EQ(GetSystemProxy("https").port, 0) << word;
  }
  ::unsetenv("http_proxy");
  ::unsetenv("HTTPS_PROXY");
}

TEST_F(Menu, PublicServerToolsRefuseOutsidePublicServerMode) {
  Open(false);
  // Each of these is a known word, so RunMenuCommand returns true, yet all it does is say the
  // refusal. An unknown or hidden developer word returns false instead.
  for (const char* item : {"userfolder", "backupall", "findbook x", "movedata"}) {
    said_.clear();
    EXPECT_TRUE(RunMenuCommand(*window_, item, console_)) << item;
    EXPECT_THAT(said_, ElementsAre(G("不是公共服务器"))) << item;
  }
  // Developer items are not there outside developer mode.
  EXPECT_FALSE(RunMenuCommand(*window_, "largebooks", console_));
  EXPECT_FALSE(RunMenuCommand(*window_, "nonsense", console_));
  EXPECT_THAT(MenuHelp(*window_), Not(HasSubstr("largebooks")));
}

TEST_F(Menu, UsageOfTheInventoryInterfaceAndStoppingTheServers) {
  Open(false);
  const std::string ip = window_->local_ip();
  const std::string desktop = std::to_string(window_->BoundPort(kPort8008));
  // Each inventory help word writes its usage text to the log, built from the local IP and the
  // bound desktop port.
  EXPECT_TRUE(RunMenuCommand(*window_, "jxcinfo_tables", console_));
  EXPECT_THAT(Log(), HasSubstr(G("格式  http://本机IP:") + desktop + "/jxc_info?db="));
  EXPECT_THAT(Log(), HasSubstr(G("    如果本机IP为:") + ip + G("，数据库名：示例，命令如下：\n    http://") +
                               ip + ":" + desktop +
                               G("/jxc_info?db=示例&fun=tables\n返回格式：\n表1\n表2\n...\n")));
  // A caption runs the same item as its word.
  EXPECT_TRUE(RunMenuCommand(*window_, G("获取字段"), console_));
  EXPECT_THAT(Log(), HasSubstr(G("&key=i_no=1001&field=i_name\n返回字段的值\n")));
  const struct {
    const char* item;
    const char* line;  // a line of its own text
  } items[] = {{"jxcinfo_table", "&fun=table_value&table=wareno"},
               {"jxcinfo_count", "&fun=table_count&table=wareno"},
               {"jxcinfo_record", "&fun=record_value&table=wareno&key=i_no=1001"}};
  for (const auto& i : items) {
    EXPECT_TRUE(RunMenuCommand(*window_, i.item, console_)) << i.item;
    EXPECT_THAT(Log(), HasSubstr(G(i.line))) << i.item;
  }
  EXPECT_THAT(MenuHelp(*window_), Not(HasSubstr("jxcinfo")));  // a hidden menu

  // At least 8009 is bound before stopping, so the zero ports after 关闭服务 come from the stop, not
  // from never binding.
  ASSERT_NE(window_->BoundPort(kPort8009), 0);
  EXPECT_TRUE(RunMenuCommand(*window_, G("关闭服务"), console_));
  EXPECT_THAT(Log(), HasSubstr(G("关闭服务！")));
  for (int port : {kPort80, kPort8008, kPort8009, kPort8010}) EXPECT_EQ(window_->BoundPort(port), 0);
}

TEST_F(Menu, PhoneTestsPrintTheLinkAndItsCodeAndTheFinderListsNumbers) {
  Open(false);
  // Outside developer mode these words are unknown, so each returns false.
  for (const char* item : {"finphonetest", "jxcphonetest", "jxcmphonetest", "test1"})
    EXPECT_FALSE(RunMenuCommand(*window_, item, console_)) << item;  // developer items
  // Opening again, now with the flag file, brings the developer items in.
  Open(true);
  const std::string ip = window_->local_ip();
  EXPECT_TRUE(RunMenuCommand(*window_, "jxcmphonetest 12345", console_));
  // What is said depends on whether a local IP was found on this machine.
  if (ip.empty()) {
    EXPECT_THAT(said_, ElementsAre(G("无法检测到本机IP")));
  } else {
    // The expected link is built with the bound 8009 port passed in.
    const std::string link = PhoneTestLink("jxcm", ip, "12345", window_->BoundPort(kPort8009));
    std::string code = QrCodeTerminalText(link);
    // The code text's last character is removed, so the spoken code must lack it.
    code.pop_back();
    EXPECT_THAT(said_, ElementsAre(G("用微信扫一扫二维码"), G("（注意：手机与本电脑必须是同一Wifi内）"),
                                   link, code));
    EXPECT_THAT(link, HasSubstr("openid=1234&t=1&id=12345"));
  }
  said_.clear();
  EXPECT_TRUE(RunMenuCommand(*window_, G("测试"), console_));  // I_test1: nothing happens
  EXPECT_TRUE(said_.empty());
  EXPECT_THAT(MenuHelp(*window_), HasSubstr(G("财务手机版测试")));

  // The number finder lists the organisations whose number holds the text, exactly.
  window_->SetPublicServer(true);
  // '10' is matched as a part of the number, so 1001, 2101 and A10b are listed; .10 holds it too
  // yet is not listed.
  for (const char* n : {"1001", "2101", "3000", "A10b", ".10"}) Put(At(std::string("userdata\\") + n + "\\x"));
  said_.clear();
  EXPECT_TRUE(RunMenuCommand(*window_, "finduser 10", console_));
  EXPECT_THAT(said_, ElementsAre("1001", "2101", "A10b"));
  // 'a10' finds nothing, so case is kept; an empty text finds nothing either.
  EXPECT_THAT(FindUserNumbers(dir_.path(), "a10"), ElementsAre());
  EXPECT_THAT(FindUserNumbers(dir_.path(), ""), ElementsAre());
  // A letter is matched as a character, never as the second byte of one ("丄" is 0x81 0x41).
  Put(At("userdata\\" + G("丄") + "\\x"));
  EXPECT_THAT(FindUserNumbers(dir_.path(), "A"), ElementsAre("A10b"));
  // A part of a number chooses the one folder that holds it.
  said_.clear();
  // Only 3000 holds 300, so that folder's disk path is printed.
  EXPECT_TRUE(RunMenuCommand(*window_, "userfolder 300", console_));
  EXPECT_THAT(said_, ElementsAre(DiskPath(At("userdata\\3000"))));
}

TEST_F(Menu, HeldLogLinesAreDroppedWithoutReachingTheDayFile) {
  Open(false);
  // Without developer mode clearlog is not a known word.
  EXPECT_FALSE(RunMenuCommand(*window_, "clearlog", console_));  // a developer item
  Open(true);
  // Start-up lines are flushed first, so the held list holds only the lines added after.
  window_->log().Flush();  // what start-up logged goes to the file
  window_->Addmsg(G("丢弃的行"));
  // A line is added before each run, so both the word and its caption have a held line to drop.
  for (const std::string& item : {std::string("clearlog"), G("显示Addmsg()数据")}) {
    window_->Addmsg(G("丢弃的行"));
    EXPECT_TRUE(RunMenuCommand(*window_, item, console_)) << item;
    EXPECT_TRUE(window_->log().Held().empty()) << item;
  }
  // A line added after clearing reaches the day file once flushed; the dropped lines never do.
  window_->Addmsg(G("留下的行"));
  window_->log().Flush();
  const std::string file = ReadWholeFile(window_->log().CurrentFileName());
  EXPECT_THAT(file, HasSubstr(G("留下的行")));
  EXPECT_THAT(file, Not(HasSubstr(G("丢弃的行"))));
  EXPECT_THAT(MenuHelp(*window_), HasSubstr("clearlog  " + G("显示Addmsg()数据")));
}

TEST_F(Menu, SampleOnlyUsersAreRemovedAndLargeBooksListed) {
  Open(true);
  window_->SetPublicServer(true);
  Put(At(G("userdata\\u1\\示例.wdb")));
  Put(At(G("userdata\\u2\\示例.wdb")));
  Put(At("userdata\\u2\\mine.wdb"));
  const size_t before = window_->log().Held().size();
  EXPECT_TRUE(RunMenuCommand(*window_, G("查找大帐套"), console_));
  EXPECT_EQ(window_->log().Held().size(), before);  // no file over 30 MB
  // cleanusers removes u1, whose only book is the sample, and keeps u2, which has another book
  // besides it.
  EXPECT_TRUE(RunMenuCommand(*window_, "cleanusers", console_));
  EXPECT_FALSE(DirExists(At("userdata\\u1")));
  EXPECT_TRUE(FileExists(At(G("userdata\\u2\\示例.wdb"))));
  EXPECT_THAT(Log(), HasSubstr(G("删除:") + "u1"));
}

TEST_F(Menu, UserStatisticsComeFromTheDayUserFiles) {
  Open(true);
  const DateTimeParts p = DecodeDateTime(Now());
  // The day file sits at log\year\month\day_db.txt for today, with no zero padding.
  const std::string day_file =
      At("log\\" + std::to_string(p.year) + "\\" + std::to_string(p.month) + "\\" +
         std::to_string(p.day) + "_db.txt");
  // The groups come from the day file, but the bracketed counts match the books on disk. g1 has
  // two .wdb files and no .jdb. g2's a.wdb is named but absent, so g2 counts 0 .wdb and 1 .jdb.
  // The first line is said because public-server mode is off.
  Put(day_file, "C:\\d\\userdata\\g2\\a.wdb\r\nC:\\d\\userdata\\g1\\b.wdb\r\nC:\\d\\userdata\\g2\\c.jdb\r\n");
  Put(At("userdata\\g1\\b.wdb"));
  Put(At("userdata\\g1\\c.wdb"));
  Put(At("userdata\\g2\\c.jdb"));
  EXPECT_TRUE(RunMenuCommand(*window_, "dayusers", console_));
  EXPECT_THAT(said_, ElementsAre(G("非公共服务器"), "1 g1 [2,0] ", "2 g2 [0,1] "));
}

// Lines holding the user text are gathered from each month's day logs into <user>.txt in the year
// folder, each line led by month-day=. A year with no logs gives an empty result, and so does a
// user text naming the parent folder.
TEST_F(Menu, OneUsersLogLinesAreExtracted) {
  TempDir dir;
  Put(JoinPath(dir.path(), "log\\2025\\3\\4.txt"), "a u77 b\r\nother\r\n");
  Put(JoinPath(dir.path(), "log\\2025\\11\\30.txt"), "u77 again\r\n");
  EXPECT_EQ(ExtractUserLog(dir.path(), 2025, "u77"), JoinPath(dir.path(), "log\\2025"));
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "log\\2025\\u77.txt")),
            "3-4=a u77 b\r\n11-30=u77 again\r\n");
  EXPECT_EQ(ExtractUserLog(dir.path(), 2024, "u77"), "");
  EXPECT_EQ(ExtractUserLog(dir.path(), 2025, "..\\x"), "");
}

// The idle-organisation tool keeps its list between its words: halved, thinned by line
// numbers, a line's folder printed, emptied folders removed; no word but those touches a
// folder.
TEST_F(Menu, TheIdleOrganisationListIsHalvedThinnedAndOpenedByItsWords) {
  Open(true);
  window_->SetPublicServer(true);
  // Ten empty folders, u11 to u20, give the tool ten lines.
  for (int i = 1; i <= 10; ++i) ForceDirectories(At(Numbered("userdata\\u", 10 + i)));
  auto word = [&](const std::string& line) {
    said_.clear();
    EXPECT_TRUE(RunMenuCommand(*window_, line, console_)) << line;
    return said_;
  };
  // The listing is numbered lines plus a closing count: ten folders give eleven lines.
  TextList listed = word("idleusers");
  ASSERT_EQ(listed.size(), 11u);
  EXPECT_EQ(listed.front(), "1 u11");
  EXPECT_EQ(listed.back(), "10");
  // Halving keeps the later half, u16 to u20, numbered again from 1.
  EXPECT_THAT(word(G("减一半")), ElementsAre("1 u16", "2 u17", "3 u18", "4 u19", "5 u20", "5"));
  // Lines go by their numbers in the list as it stands: 1 and 3 are u16 and u18, and 9 is past the
  // end and changes nothing.
  EXPECT_THAT(word("idledel 1 3 9"), ElementsAre("1 u17", "2 u19", "3 u20", "3"));
  EXPECT_TRUE(DirExists(At("userdata\\u16")));  // a line goes, its folder stays
  EXPECT_THAT(word("idlehalve"), ElementsAre("1 u17", "2 u19", "3 u20", "3"));  // 3 div 2 is 1
  // 打开 2 prints the folder of the second line, u19.
  EXPECT_THAT(word(G("打开") + " 2"), ElementsAre(Utf8ToGbk(DiskPath(At("userdata\\u19")))));
  RemoveEmptyDir(At("userdata\\u20"));
  EXPECT_THAT(word("idleopen 3"),
              ElementsAre(Utf8ToGbk(DiskPath(At("userdata\\u20"))) + G("  不存在！")));
  EXPECT_THAT(word("idleopen 4"), ElementsAre());
  // "删除空的" works on the list as it stands: u16 was taken off it and stays.
  EXPECT_THAT(word("idleempty"), ElementsAre("1 u20", "1"));
  EXPECT_FALSE(DirExists(At("userdata\\u17")));
  EXPECT_FALSE(DirExists(At("userdata\\u19")));
  EXPECT_TRUE(DirExists(At("userdata\\u16")));
  // Opening the tool again finds the folders anew.
  EXPECT_EQ(word("idleusers").size(), 8u);  // seven folders and the count

  // A caption that two items share names neither of them; their words do.
  for (const char* shared : {"删除", "打开文件夹"}) {
    // A shared caption finds no item, so RunMenuCommand returns false.
    EXPECT_FALSE(RunMenuCommand(*window_, G(shared), console_)) << shared;
  }
  // The help pairs each word with its caption, two spaces apart.
  const std::string help = MenuHelp(*window_);
  for (const char* row : {"idlehalve  减一半", "idledel  删除", "idleopen  打开", "refreshbooks  刷新",
                          "bookcount  数据库数量", "closebook  关闭数据库", "bookfolder  打开文件夹",
                          "bookinuse  是否在用", "bookdrop  删除"}) {
    EXPECT_THAT(help, HasSubstr(G(row))) << row;
  }
  // The status log is written to its file every 2 s: clearing drops only what is still held.
  EXPECT_THAT(help, HasSubstr("clearlog  " + G("显示Addmsg()数据") +
                              "  (drops only the held lines not yet written to the day's log "
                              "file (written every 2 s))"));
}

// The fixed-address help gives each interface's addresses and the default gateway as the
// routing table has it.
TEST_F(Menu, FixedAddressHelpNamesTheDefaultGateway) {
  Open(false);
  EXPECT_TRUE(RunMenuCommand(*window_, "fixedip", console_));
  // The expected gateways come from the same routing table read straight from the system, so the
  // check holds on any machine. Every spoken line must carry one of the three labels.
  std::ifstream table("/proc/net/route");
  std::ostringstream text;
  text << table.rdbuf();
  TextList gateways;
  for (const std::string& line : said_) {
    if (line.rfind(G("默认网关:"), 0) == 0) gateways.push_back(line.substr(G("默认网关:").size()));
  }
  TextList want;
  for (const DefaultRoute& r : DefaultRoutesOfRouteTable(text.str())) want.push_back(r.gateway);
  EXPECT_THAT(gateways, UnorderedElementsAreArray(want));
  for (const std::string& line : said_) {
    const bool known = line.rfind(G("IPv4 地址:"), 0) == 0 || line.rfind(G("子网掩码:"), 0) == 0 ||
                       line.rfind(G("默认网关:"), 0) == 0;
    EXPECT_TRUE(known) << line;
  }
}

TEST(DefaultRoutes, AreReadFromTheRouteCommandAndTheRoutingTable) {
  const std::string ip_route =
      "default via 192.168.1.1 dev eth0 proto dhcp src 192.168.1.20 metric 100\n"
      "default dev ppp0 scope link\n"
      "default via fe80::1 dev eth1\n"
      "10.0.0.0/8 via 10.0.0.1 dev eth2\n"
      "default via 10.1.1.254 dev wlan0\n";
  const std::vector<DefaultRoute> from_ip = DefaultRoutesOfIpRoute(ip_route);
  ASSERT_EQ(from_ip.size(), 2u);
  EXPECT_EQ(from_ip[0].device, "eth0");
  EXPECT_EQ(from_ip[0].gateway, "192.168.1.1");
  EXPECT_EQ(from_ip[1].device, "wlan0");
  EXPECT_EQ(from_ip[1].gateway, "10.1.1.254");
  // The shell's error text, when the ip command is missing, yields no routes.
  EXPECT_TRUE(DefaultRoutesOfIpRoute("sh: 1: ip: not found\n").empty());

  // Only the first eth0 row is kept, its gateway read as 192.168.1.1. The second eth0 row has a
  // non-zero destination, and the ppp0 row has a zero gateway.
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0   \n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0   \n"
      "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0   \n";
  const std::vector<DefaultRoute> from_table = DefaultRoutesOfRouteTable(table);
  ASSERT_EQ(from_table.size(), 1u);
  EXPECT_EQ(from_table[0].device, "eth0");
  EXPECT_EQ(from_table[0].gateway, "192.168.1.1");
}

// A console command runs through the shell in the folder given; its output and error output
// come back together, in order, however long, once it has ended; it reads nothing and is handed
// none of the caller's files.
TEST(ConsoleCommand, RunsInTheFolderAndGivesItsWholeOutput) {
  TempDir dir;
  const std::string folder = JoinPath(dir.path(), G("账套"));
  ASSERT_TRUE(ForceDirectories(folder));
  // The test process holds this file open, so the /proc/self/fd case shows the command is not
  // handed it.
  const int held = ::open(DiskPath(JoinPath(dir.path(), "held")).c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  // The cases show that error output is merged in order and that the command runs in the folder.
  // cat gets no input and ends at once, exit 3 keeps the output, and 300000 bytes come back whole.
  // The late write shows the call waits for the end.
  const struct {
    std::string command;
    std::string output;
  } cases[] = {
      {"echo one; echo two >&2; echo three", "one\ntwo\nthree\n"},
      {"pwd", Utf8ToGbk(DiskPath(folder)) + "\n"},
      {"cat; echo end", "end\n"},
      {"echo " + G("凭证") + "; exit 3", G("凭证") + "\n"},
      {"test -e /proc/self/fd/" + std::to_string(held) + " && echo held || echo not", "not\n"},
      {"head -c 300000 /dev/zero | tr '\\0' x", std::string(300000, 'x')},
      {"sleep 0.2; echo done > late.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunConsoleCommand(c.command, folder), c.output) << c.command;
  }
  EXPECT_TRUE(FileExists(JoinPath(folder, "late.txt")));
  // A folder that does not exist gives empty output.
  EXPECT_EQ(RunConsoleCommand("echo x", JoinPath(dir.path(), "missing")), "");
  ::close(held);
}

TEST_F(Menu, MovingAnOrganisationCopiesEverythingThenPointsAtTheNewPlace) {
  Open(true);
  window_->SetPublicServer(true);
  Put(At("userdata\\1001\\a.wdb"), "A");
  Put(At("userdata\\1001\\jpg\\B1\\p.jpg"), "P");
  TempDir disk;
  // The target disk already holds a 2002 folder. Moving 2002 first fails for want of a source.
  // Once the source exists, the move is refused for the existing target and leaves the source as
  // it was.
  Put(JoinPath(disk.path(), "qirn\\userdata\\2002\\x"), "");
  GroupFolders& folders = books_->folders();
  EXPECT_THAT(MoveGroupData(*window_, &folders, "2002", disk.path()), HasSubstr(G("不存在")));
  Put(At("userdata\\2002\\b.wdb"), "B");
  EXPECT_EQ(MoveGroupData(*window_, &folders, "2002", disk.path()), G("目的盘已存在数据"));
  EXPECT_EQ(ReadWholeFile(At("userdata\\2002\\b.wdb")), "B");

  // Before the move the group path is the local folder.
  EXPECT_EQ(folders.GetGroupPath("1001"), At("userdata\\1001"));
  // Two files are counted: the book and the picture nested in jpg\B1.
  EXPECT_EQ(MoveGroupData(*window_, &folders, "1001", disk.path()), G("已迁移2个文件"));
  const std::string target = JoinPath(disk.path(), "qirn\\userdata\\1001");
  EXPECT_EQ(ReadWholeFile(JoinPath(target, "a.wdb")), "A");
  EXPECT_EQ(ReadWholeFile(JoinPath(target, "jpg\\B1\\p.jpg")), "P");
  // The old folder keeps move_path.txt naming the target and loses the moved files, and the group
  // path now points at the target.
  EXPECT_EQ(Trim(ReadWholeFile(At("userdata\\1001\\move_path.txt"))), target);
  EXPECT_FALSE(FileExists(At("userdata\\1001\\a.wdb")));
  EXPECT_EQ(folders.GetGroupPath("1001"), target);
}

}  // namespace
}  // namespace qirn
