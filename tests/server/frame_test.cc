// The server's frame over real loopback HTTP: start-up lines and settings, ports that cannot
// be opened, the request conventions of ports 8008 and 8009, the orderly close, the status log
// and the single running copy.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/http/http_servers.h"
#include "server/window/main_window.h"
#include "server/window/reach_advice.h"
#include "server/window/status_log.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A window on free loopback ports in a temporary data root; no timer thread.
class Frame : public ::testing::Test {
 protected:
  // Both the data root and the program folder point at the one temp directory. Any file a test
  // writes there, such as a marker or the ini, is therefore seen by whichever of the two the
  // window reads.
  MainWindowOptions Options() {
    MainWindowOptions o = LoopbackOptions(dir_.path());
    o.program_dir = dir_.path();
    return o;
  }
  std::string Root() const { return dir_.path(); }
  // The settings file as the window last wrote it; tests compare it byte for byte after Close, so
  // key order and spelling matter.
  std::string Ini() const { return ReadWholeFile(JoinPath(dir_.path(), "qirnsrv.ini")); }
  // Everything the day's log file holds, as UTF-8.
  std::string DayLog(MainWindow& w) { return GbkToUtf8(ReadWholeFile(w.log().CurrentFileName())); }
  // Options ask for port 0, so the client must use the port the window actually bound in that
  // slot.
  static httplib::Client Client(MainWindow& w, int index) {
    return httplib::Client("127.0.0.1", w.BoundPort(index));
  }

  // One temporary directory per test, shared by Root(), Ini() and Options().
  TempDir dir_;
};

TEST_F(Frame, StartUpLogsItsLinesAndSettingsFollowTheRules) {
  // No developer marker: "bl_section=1" is not honoured; "bl_wdc=0" turns the record off.
  WriteWholeFile(JoinPath(Root(), "qirnsrv.ini"), "bl_section=1\r\nBL_WDC=0\r\nother=x\r\n");
  // Kept outside the first window's scope so the second start can prove the secret is reused, not
  // made again.
  std::string secret;
  {
    // The ini holds bl_section=1, which is ignored without a developer marker. BL_WDC=0 is in
    // capitals yet still turns the operation record off, so keys are matched without regard to
    // case.
    MainWindow w(Options());
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.public_server());
    EXPECT_FALSE(w.operation_record());
    EXPECT_TRUE(DirExists(JoinPath(Root(), "temp")));
    // The secret is made at the first start and must be at least 16 characters long.
    secret = w.tmp_pass_secret();
    EXPECT_GE(secret.size(), 16u);
    // Ports asked for as 0: the line names the ports the system gave.
    std::string ports;
    // Builds the comma-joined list in slot order 80, 8008, 8009, 8010. For example, bound ports
    // 40001..40004 give "40001,40002,40003,40004", which must appear verbatim in the start-up
    // line.
    for (int i : {kPort80, kPort8008, kPort8009, kPort8010}) {
      EXPECT_GT(w.BoundPort(i), 0);
      ports += (ports.empty() ? "" : ",") + std::to_string(w.BoundPort(i));
    }
    // Close comes before reading the log: the StatusLog tests below show lines are held in memory
    // until a flush, a day change or the 1001st line.
    w.Close();
    std::string log = DayLog(w);
    EXPECT_THAT(log, HasSubstr("计算机名:"));
    EXPECT_THAT(log, HasSubstr("端口" + ports + "\r\n"));
    EXPECT_THAT(log, HasSubstr("作为局域服务器IP:"));
    // Bound to the loopback address, as here, no other computer reaches it.
    EXPECT_THAT(log, HasSubstr("只在本机地址127.0.0.1上服务，其他电脑不能访问"));
    // "控制面板" must not appear in the log of a normal start.
    EXPECT_THAT(log, Not(HasSubstr("控制面板")));
    EXPECT_THAT(log, HasSubstr("关闭服务！\r\n"));
    // No jxc_path setting, so no inventory-folder line is logged.
    EXPECT_THAT(log, Not(HasSubstr("进销存目录")));
  }
  // On close the ini is rewritten. bl_section and the bl_wdc=0 line are dropped, other=x is kept,
  // and tmp_pass_secret and ver are added. The keys come out in alphabetical order.
  EXPECT_EQ(Ini(), "other=x\r\ntmp_pass_secret=" + secret + "\r\nver=135\r\n");

  // Developer mode honours public-server mode; another inventory folder is logged and kept.
  WriteWholeFile(JoinPath(Root(), "_server.txt"), "");
  // Appends three keys to the file as the first window rewrote it.
  WriteWholeFile(JoinPath(Root(), "qirnsrv.ini"),
                 Ini() + "bl_section=1\r\njxc_path=/srv/jxc\r\nClose_AutoBackup=1\r\n");
  {
    MainWindow w(Options());
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.developer_mode());
    EXPECT_TRUE(w.public_server());
    EXPECT_TRUE(w.operation_record());  // no bl_wdc line: stays on
    EXPECT_EQ(w.inventory_root(), "/srv/jxc");
    EXPECT_EQ(w.tmp_pass_secret(), secret);  // made once, kept
    w.Close();
    std::string log = DayLog(w);
    EXPECT_THAT(log, HasSubstr("进销存目录:/srv/jxc\r\n"));
    EXPECT_THAT(log, HasSubstr("已关闭自动备份\r\n"));
  }
  // Keys are sorted without regard to case (bl_section, bl_wdc, Close_AutoBackup, jxc_Path, other,
  // ...). jxc_path comes back spelled jxc_Path, and bl_wdc=1 is written although the input had no
  // bl_wdc line.
  EXPECT_EQ(Ini(), "bl_section=1\r\nbl_wdc=1\r\nClose_AutoBackup=1\r\njxc_Path=/srv/jxc\r\n"
                   "other=x\r\ntmp_pass_secret=" + secret + "\r\nver=135\r\n");
}

// The start-up's advice on reaching the server from other computers: the ports as bound, let
// through in the terms of the firewall program installed here.
TEST(ReachAdvice, NamesThePortsInTheTermsOfThisSystemsFirewall) {
  // A non-default 18009 shows that the advice repeats the ports exactly as passed, in their given
  // order.
  const std::array<int, 4> ports = {8080, 8008, 18009, 8010};
  const std::string let = "其他电脑访问本服务器，要在防火墙中放行TCP端口8080,8008,18009,8010，只对可信的局域网开放";
  // Each case pairs a firewall kind and a source network with the exact second line expected.
  const struct {
    Firewall firewall;
    const char* network;
    const char* how;
  } cases[] = {
      {Firewall::kUfw, "192.168.1.0/24",
       "本机防火墙ufw: sudo ufw allow proto tcp from 192.168.1.0/24 to any port 8080,8008,18009,8010"},
      {Firewall::kUfw, "", "本机防火墙ufw: sudo ufw allow proto tcp to any port 8080,8008,18009,8010"},
      {Firewall::kFirewalld, "10.0.0.0/8",
       "本机防火墙firewalld: sudo firewall-cmd --permanent --add-port=8080/tcp --add-port=8008/tcp "
       "--add-port=18009/tcp --add-port=8010/tcp && sudo firewall-cmd --reload"},
      {Firewall::kNftables, "10.0.0.0/8",
       "本机防火墙nftables: sudo nft add rule inet filter input ip saddr 10.0.0.0/8 tcp dport "
       "{ 8080, 8008, 18009, 8010 } accept"},
      {Firewall::kIptables, "10.0.0.0/8",
       "本机防火墙iptables: sudo iptables -A INPUT -p tcp -s 10.0.0.0/8 -m multiport --dports "
       "8080,8008,18009,8010 -j ACCEPT"},
      {Firewall::kNone, "10.0.0.0/8",
       "本机没有防火墙程序（ufw、firewalld、nftables、iptables），不用在本机放行；"
       "云服务器还要在其安全组中放行这些端口"},
  };
  for (const auto& c : cases) {
    const TextList lines = ReachAdvice(ports, "0.0.0.0", c.firewall, c.network);
    ASSERT_EQ(lines.size(), 2u) << c.how;
    EXPECT_EQ(GbkToUtf8(lines[0]), let);
    EXPECT_EQ(GbkToUtf8(lines[1]), c.how);
  }
  // A loopback bind, given as a number or as "localhost", yields a single line and no firewall
  // command, even though a firewall and network are passed.
  for (const char* loopback : {"127.0.0.1", "localhost"}) {
    const TextList lines = ReachAdvice(ports, loopback, Firewall::kUfw, "10.0.0.0/8");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(GbkToUtf8(lines[0]), std::string("只在本机地址") + loopback +
                                       "上服务，其他电脑不能访问（要让局域网访问，启动时不用 "
                                       "--bind，或用 --bind 0.0.0.0）");
  }
}

// Developer mode depends only on which marker file the root holds; public-server mode follows it
// because bl_section=1 is honoured only in developer mode.
TEST_F(Frame, DeveloperModeFollowsTheMarkerFilesOfTheDataRoot) {
  const struct {
    const char* file;  // "" = none
    bool developer;
  } cases[] = {
      {"", false},
      {"_server.txt", true},
      {"srv_main.pas", true},
      {"SRV_MAIN.PAS", true},  // names on disk match without regard to case
      {"srv_main.cc", false},
      {"main_window.cc", false},
      {"srv_main", false},
  };
  // A fresh root for each case, so a marker from one case cannot leak into the next.
  for (const auto& c : cases) {
    TempDir root;
    // An empty name means the case runs with no marker file at all.
    if (*c.file != '\0') WriteWholeFile(JoinPath(root.path(), c.file), "");
    WriteWholeFile(JoinPath(root.path(), "qirnsrv.ini"), "bl_section=1\r\n");
    MainWindowOptions o = LoopbackOptions(root.path());
    o.program_dir = root.path();
    MainWindow w(o);
    ASSERT_TRUE(w.Start()) << c.file;
    EXPECT_EQ(w.developer_mode(), c.developer) << c.file;
    EXPECT_EQ(w.public_server(), c.developer) << c.file;
    w.Close();
  }
}

// Occupying the port given to slot 8009 must make Start fail and leave the later slots unopened.
TEST_F(Frame, APortThatCannotBeOpenedStopsTheRest) {
  // A listening socket on a system-chosen loopback port keeps that port taken; getsockname then
  // reads back which port it got.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  int taken = ntohs(addr.sin_port);

  MainWindowOptions o = Options();
  o.ports[kPort8009] = taken;
  MainWindow w(o);
  // Start reports failure, yet only the 8008 slot has a bound port; 80 and 8010 stay at 0.
  EXPECT_FALSE(w.Start());
  EXPECT_NE(w.BoundPort(kPort8008), 0);
  EXPECT_EQ(w.BoundPort(kPort80), 0);
  EXPECT_EQ(w.BoundPort(kPort8010), 0);
  w.Close();
  std::string log = DayLog(w);
  EXPECT_THAT(log, HasSubstr("不能正确打开端口" + std::to_string(taken) + "\r\n"));
  // The start-up lines, such as the computer name, are never logged when a port fails.
  EXPECT_THAT(log, Not(HasSubstr("计算机名:")));
  ::close(holder);
}

// Body fields are read only when the content type is exactly the form type, compared without case;
// any parameter such as charset, or another type, leaves only the query fields.
TEST_F(Frame, DesktopPortReadsFormBodiesOnlyForTheExactContentType) {
  MainWindow w(Options());
  // The route echoes three things: dbname, how many TXT fields there are, and name. This shows the
  // merge of query and body fields.
  w.SetDesktopRoutes([](const HttpRequest& r, HttpReply& reply) {
    reply.body = r.Field("dbname") + "|" + std::to_string(r.FieldAll("TXT").size()) + "|" +
                 r.Field("name");
  });
  ASSERT_TRUE(w.Start());
  auto c = Client(w, kPort8008);
  // First case: the body's DBName wins over the query's dbname, and the TXT count 3 is txt=1 and
  // TXT=2 from the body plus TXT=3 from the query. %C4%E3 is taken as raw bytes equal to G("你").
  const struct {
    const char* content_type;
    const char* body;
    std::string expect;
  } cases[] = {
      {"APPLICATION/X-WWW-FORM-URLENCODED", "DBName=demo&txt=1&TXT=2&name=%C4%E3",
       "demo|3|" + G("你")},
      {"application/x-www-form-urlencoded; charset=UTF-8", "DBName=demo&txt=1", "q|1|"},
      {"text/plain", "DBName=demo", "q|1|"},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/echo?dbname=q&TXT=3", k.body, k.content_type);
    ASSERT_TRUE(res) << k.content_type;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, k.expect) << k.content_type;
  }
  w.Close();
}

// A route that throws still answers 200 with whatever it put in the reply, and the exception text
// never reaches the log.
TEST_F(Frame, DesktopFailuresAnswerWhatWasSetAndLogNothing) {
  MainWindow w(Options());
  w.SetDesktopRoutes([&](const HttpRequest& r, HttpReply& reply) {
    if (IsSameText(r.path, "/jxc_info")) {  // the one desktop route with UTF-8 fields
      reply.body = r.Field("name");
      return;
    }
    // The body is set before the throw, so the client sees "partial".
    reply.body = "partial";
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(w.Start());
  auto c = Client(w, kPort8008);
  auto res = c.Get("/Proc?a=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "partial");  // the reply as the route left it
  // The path is matched without case. Its UTF-8 percent field comes out as the same bytes G("你")
  // gives, unlike the raw-byte fields of other desktop routes.
  res = c.Post("/JXC_INFO", "name=%E4%BD%A0", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, G("你"));
  w.Close();
  EXPECT_THAT(DayLog(w), Not(HasSubstr("boom")));
}

// Port 8009 sends "/Web..." paths to the dispatcher or to plugged-in fixed routes, and
// percent-encodes the reply.
TEST_F(Frame, BrowserRoadReachesTheAccountingDispatcherAndEncodesItsReply) {
  MainWindow w(Options());
  std::atomic<int> dispatched{0};
  // Counts each call. "fail" throws, "ok" answers plainly, and any other value returns the
  // caller's IP, DBName and a Chinese phrase, so the reply encoding can be seen.
  w.SetAccountDispatcher([&](const HttpRequest& r) -> std::string {
    ++dispatched;
    if (r.Field("proc") == "fail") throw std::runtime_error("boom");
    if (r.Field("proc") == "ok") return "R=OK";
    return r.remote_ip + "," + r.Field("DBName") + "," + G("临时密码为:") + "123456";
  });
  w.SetWebRoute("/Web_OpenData", [](const HttpRequest&) { return std::string("opened"); });
  ASSERT_TRUE(w.Start());
  auto c = Client(w, kPort8009);

  // The reply is percent-encoded as UTF-8 with lowercase hex, and ASCII such as commas, the colon
  // and digits is left as is. The DBName value therefore reached the dispatcher decoded and came
  // back re-encoded.
  auto res = c.Post("/web_proc", "DBName=%E7%8E%B0%E9%87%91", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Method"), "*");
  EXPECT_EQ(res->body, "127.0.0.1,%e7%8e%b0%e9%87%91,%e4%b8%b4%e6%97%b6%e5%af%86%e7%a0%81%e4%b8%ba:123456");

  // Each path with the body it must yield; all answer 200, including the failure and the unknown
  // route.
  const struct {
    const char* path;
    const char* body;
  } cases[] = {
      {"/WEB_PROC?proc=ok", "R=OK"},                     // any letter case, query fields
      {"/Web_anything?proc=ok", "R=OK"},                 // not a fixed path: an accounting command
      {"/Web?proc=ok", "R=OK"},                          // no "_": the whole path is the prefix
      {"/web_opendata", "opened"},                       // a fixed route plugged in
      {"/Web_Ajax_Test", "Ajax%e6%b5%8b%e8%af%95%e8%bf%94%e5%9b%9e"},
      {"/Web_CreateDATA?proc=ok", ""},                   // fixed, not plugged in: empty
      {"/web_proc?proc=fail", ""},                       // a failure answers empty
      {"/Webx?proc=ok", ""},                             // not "/Web": the gateway's other routes
  };
  for (const auto& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 200) << k.path;
    EXPECT_EQ(r->body, k.body) << k.path;
  }
  // Five calls: the POST, /WEB_PROC, /Web_anything, /Web and the failing /web_proc. Fixed routes,
  // the unplugged one and /Webx never reach the dispatcher.
  EXPECT_EQ(dispatched.load(), 5);
  // /testhtml answers an HtmlHead page in the code-page-936 encoding, compared here after
  // conversion to UTF-8.
  res = c.Get("/testhtml");
  ASSERT_TRUE(res);
  EXPECT_EQ(GbkToUtf8(res->body), GbkToUtf8(HtmlHead(G("网页测试"))) +
                                      "这是一个网页测试页面:8009</body></html>");
  w.Close();
  // Unlike the desktop port, a failure here is logged as "srv2," followed by the message.
  EXPECT_THAT(DayLog(w), HasSubstr("srv2,boom\r\n"));
}

// A picture name is served even though it starts with "Web_", and it is copied from the resource
// folder into the root's img folder.
TEST_F(Frame, PicturesComeBeforeTheWebRoadAndAreWrittenFromResources) {
  std::string res_folder = JoinPath(Root(), "res");
  ForceDirectories(res_folder);
  WriteWholeFile(JoinPath(res_folder, "Web_logo.png"), "PNGDATA");
  // The resource folder is process-wide, so it is reset to "" at the end.
  SetResourceFolder(res_folder);
  MainWindow w(Options());
  bool dispatched = false;
  w.SetAccountDispatcher([&](const HttpRequest&) {
    dispatched = true;
    return std::string("x");
  });
  ASSERT_TRUE(w.Start());
  auto c = Client(w, kPort8009);
  // The Content-Type comes from the .png extension, and the dispatcher is never called.
  auto res = c.Get("/Web_logo.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "PNGDATA");
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_TRUE(FileExists(JoinPath(JoinPath(Root(), "img"), "Web_logo.png")));
  EXPECT_FALSE(dispatched);
  w.Close();
  SetResourceFolder("");
}

// A picture with a Chinese name is found whether the name comes percent-encoded in UTF-8, as
// browsers send it, or in code page 936.
TEST_F(Frame, PicturesWithChineseNamesAreFoundInEitherEncoding) {
  // The names on disk are written in code page 936 bytes via G.
  const std::string img = JoinPath(Root(), "img");
  ForceDirectories(img);
  ASSERT_TRUE(WriteWholeFile(JoinPath(img, G("产品图.png")), "PIC"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(img, G("誠.jpg")), "JPG"));
  MainWindow w(Options());
  ASSERT_TRUE(w.Start());
  auto c = Client(w, kPort8009);
  // Percent-encodes every byte of 0x80 or above in uppercase hex and leaves ASCII alone. For
  // example, byte 0xE4 becomes "%E4" and ".png" stays ".png".
  auto encoded = [](const std::string& bytes) {
    std::string out;
    char hex[4];
    for (unsigned char b : bytes) {
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(hex);
    }
    return out;
  };
  // Each picture is asked for once by its UTF-8 name and once by its code-page-936 name.
  const struct {
    std::string name;  // as sent, before percent-encoding
    const char* body;
  } cases[] = {
      {"产品图.png", "PIC"}, {G("产品图.png"), "PIC"}, {"誠.jpg", "JPG"}, {G("誠.jpg"), "JPG"}};
  for (const auto& k : cases) {
    auto res = c.Get("/" + encoded(k.name));
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->body, k.body) << k.name;
  }
  // Nothing new was written beside the two pictures.
  EXPECT_EQ(CountFiles(img, "*"), 2);
  w.Close();
}

TEST_F(Frame, CloseWaitsForWritingBooksAndASecondRequestDoesNotRestartTheWait) {
  MainWindowOptions o = Options();
  // Bounds the wait for busy books to 300 ms, so a book that never clears still lets Close finish.
  o.close_wait_ms = 300;
  MainWindow w(o);
  std::atomic<int> polls{0};
  // A book that never stops writing, and a close request on every poll of the wait: if a
  // second request started the wait again, the close would never end.
  w.SetBooksBusy([&] {
    // Closing is already set when books are first polled. Each poll sends a further close request,
    // which must not restart the 300 ms wait.
    ++polls;
    EXPECT_TRUE(w.Closing.load());
    w.RequestClose();
    return true;
  });
  ASSERT_TRUE(w.Start());
  w.Close();
  // The books were polled repeatedly, not just once.
  EXPECT_GE(polls.load(), 2);
  // The ports are released and the close line and ini are written even when the wait ran out.
  EXPECT_EQ(w.BoundPort(kPort8008), 0);
  EXPECT_THAT(DayLog(w), HasSubstr("关闭服务！\r\n"));
  EXPECT_THAT(Ini(), HasSubstr("ver=135\r\n"));

  // A book that clears its flag lets the close go at once.
  MainWindow w2(Options());
  // Busy answers true twice, then false on the third poll (3→2→1→0). Ending at 0 shows Close stops
  // polling at the first false.
  std::atomic<int> left{3};
  w2.SetBooksBusy([&] { return --left > 0; });
  ASSERT_TRUE(w2.Start());
  w2.Close();
  EXPECT_EQ(left.load(), 0);
}

// ---- status log ----

std::tm At(int y, int mo, int d, int h, int mi, int s) {
  // Sets only the date and time fields; the rest of the tm stays zero.
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(StatusLog, LinesGoToTheFileOfTheirOwnDay) {
  TempDir t;
  std::tm now = At(2024, 3, 7, 23, 59, 0);
  // The clock reads now by reference, so changing now moves the log to another day.
  StatusLog log(t.path(), [&] { return now; });
  log.Add("a");
  log.Add(G("乙"));
  // Crossing midnight writes day 7's held lines to 7.txt and holds "c" for the new day. The path
  // uses month and day without leading zeros.
  now = At(2024, 3, 8, 0, 0, 1);
  log.Add("c");
  std::string day7 = JoinPath(t.path(), "log\\2024\\3\\7.txt");
  std::string day8 = JoinPath(t.path(), "log\\2024\\3\\8.txt");
  EXPECT_EQ(ReadWholeFile(day7), "a\r\n" + G("乙") + "\r\n");
  EXPECT_FALSE(FileExists(day8));
  EXPECT_EQ(log.Held(), std::vector<std::string>{"c"});
  log.Flush();
  EXPECT_EQ(ReadWholeFile(day8), "c\r\n");
  log.Flush();  // nothing held: the day file stays as it is
  EXPECT_EQ(ReadWholeFile(day8), "c\r\n");
}

TEST(StatusLog, TheThousandAndFirstLineWritesTheHeldOnes) {
  TempDir t;
  StatusLog log(t.path(), [] { return At(2024, 12, 31, 10, 0, 5); });
  // A thousand lines are held in memory without creating the day file.
  for (int i = 0; i < 1000; ++i) log.Add(std::to_string(i));
  std::string file = JoinPath(t.path(), "log\\2024\\12\\31.txt");
  EXPECT_FALSE(FileExists(file));
  // The 1001st line writes the 1000 held ones, then is held itself.
  log.Add("last");
  std::string text = ReadWholeFile(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
  EXPECT_TRUE(text.starts_with("0\r\n1\r\n"));
  EXPECT_TRUE(text.ends_with("999\r\n"));
  EXPECT_EQ(log.Held(), std::vector<std::string>{"last"});
}

TEST(StatusLog, TheEchoGetsEveryLineInOrder) {
  TempDir t;
  std::vector<std::string> echoed;  // touched by the echo thread until the log is gone
  {
    StatusLog log(t.path(), [] { return At(2024, 3, 7, 9, 0, 1); });
    // The echo runs on its own thread. Leaving the scope waits for it, so echoed holds all 1500
    // lines afterwards, even though they cross the 1000-line write.
    log.SetEcho([&](const std::string& line) { echoed.push_back(line); });
    for (int i = 0; i < 1500; ++i) log.Add(std::to_string(i));
  }
  ASSERT_EQ(echoed.size(), 1500u);
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(echoed[i], std::to_string(i));
}

TEST(StatusLog, DayUserFileListsEachBookOncePerDayInPublicMode) {
  TempDir t;
  StatusLog log(t.path(), [] { return At(2024, 3, 7, 9, 5, 0); });
  std::string file = JoinPath(t.path(), "log\\2024\\3\\7_db.txt");
  // Outside public mode nothing is written.
  log.LogDayUser("/d/a.wdb", false);
  EXPECT_FALSE(FileExists(file));
  log.LogDayUser("/d/a.wdb", true);
  // Differs from a.wdb only in case, so it is not listed again. Each line is a running count, then
  // [hour:minute] without padding, then the path.
  log.LogDayUser("/d/A.WDB", true);
  log.LogDayUser("/d/b.wdb", true);
  EXPECT_EQ(ReadWholeFile(file), "1[9:5] /d/a.wdb\r\n2[9:5] /d/b.wdb\r\n");
}

TEST(StatusLog, TimesAndPasswordMasks) {
  // Fields are not zero-padded; an exact midnight drops the time part, while one second past keeps
  // it.
  EXPECT_EQ(LogTimeText(At(2024, 3, 7, 10, 0, 5)), "2024-3-7 10:0:5");
  EXPECT_EQ(LogTimeText(At(2024, 3, 7, 0, 0, 0)), "2024-3-7");
  EXPECT_EQ(LogTimeText(At(2024, 3, 7, 0, 0, 1)), "2024-3-7 0:0:1");
  // Values of pass, newpass, oldpass, pwd, mima and op_pass keys are masked whatever their case,
  // whether the separator is CRLF or "&". An empty value stays empty.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"proc=Login\r\nop=a\r\nop_pass=secret\r\nDBName=x",
       "proc=Login\r\nop=a\r\nop_pass=***\r\nDBName=x"},
      {"PASS=1&newpass=2&OldPass=3&pwd=4&mima=5&user=u",
       "PASS=***&newpass=***&OldPass=***&pwd=***&mima=***&user=u"},
      {"pass=", "pass="},
      {"plain text line", "plain text line"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswordFields(c.in), c.out) << c.in;
}

// ---- the program itself ----

int FreePort() {
  // Binds port 0 on loopback to learn a port the system hands out, then frees it for the program
  // to take.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(s);
  return port;
}

// In the child, argv[0] is the program path followed by args; exit code 127 means execv itself
// failed.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

TEST(Program, ASecondCopyEndsAtOnceAndSigtermClosesInOrder) {
  std::string program = ProgramFolder() + "/qirnsrv";
  // Skipped rather than failed when the program binary is not beside the tests.
  if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "qirnsrv not built beside the tests";
  TempDir t;
  // p8008 goes second in --ports, the 8008 slot, matching the slot order of the start-up port
  // line.
  int p8008 = FreePort();
  std::string ports = std::to_string(FreePort()) + "," + std::to_string(p8008) + "," +
                      std::to_string(FreePort()) + "," + std::to_string(FreePort());
  std::vector<std::string> args = {"--data", t.path(), "--ports", ports, "--bind", "127.0.0.1",
                                   "--quiet"};
  pid_t first = Spawn(program, args);
  // If an ASSERT returns early, the first copy is killed and reaped so no server outlives the
  // test.
  struct KillOnFailure {
    pid_t pid;
    ~KillOnFailure() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } guard{first};
  httplib::Client c("127.0.0.1", p8008);
  bool up = false;
  // Up to 200 tries 25 ms apart, about five seconds, for the first copy to start answering.
  for (int i = 0; i < 200 && !up; ++i) {
    auto res = c.Get("/no_such_path");  // an unknown path is answered with itself
    up = res && res->body == "/no_such_path";
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(up);

  // The second copy, given the same arguments, must exit with status 0 at once while the first
  // keeps serving.
  pid_t second = Spawn(program, args);
  int status = -1;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(c.Get("/TEST"));  // the first copy still serves

  ::kill(first, SIGTERM);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  // Already reaped, so the guard must not kill or wait again.
  guard.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A StatusLog on the same root with the default clock gives today's file name for reading back
  // what the program wrote.
  StatusLog log(t.path());
  std::string day = GbkToUtf8(ReadWholeFile(log.CurrentFileName()));
  EXPECT_THAT(day, HasSubstr("端口" + ports + "\r\n"));
  EXPECT_THAT(day, HasSubstr("关闭服务！\r\n"));
  EXPECT_THAT(ReadWholeFile(JoinPath(t.path(), "qirnsrv.ini")), HasSubstr("ver=135\r\n"));
}

}  // namespace
}  // namespace qirn
