// Careless and hostile connections over loopback: clients that send their request head a
// line at a time, bodies announced large and sent slowly, routes that run long, bodies over
// the caps of each kind, replies left unread past the reply budget, and how a request target
// and a HEAD request are read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/disk.h"
#include "server/http/http_servers.h"
#include "server/window/main_window.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"
#include "tests/test_support.h"

namespace qirn {
namespace {

using namespace std::chrono_literals;

constexpr char kForm[] = "application/x-www-form-urlencoded";

// Bytes the allocator holds in live blocks, all threads together.
size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The process's address space, in bytes.
size_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

MainWindowOptions QuickLimits(const std::string& root) {
  MainWindowOptions options = LoopbackOptions(root);
  options.connection_limits.head_ms = 600;
  options.connection_limits.body_pause_ms = 600;
  options.connection_limits.write_pause_ms = 600;
  return options;
}

TEST(SlowClients, HundredsOfDribblingHeadsStallNoPortAndAreCutOffAtTheDeadline) {
  TempDir dir;
  MainWindow w(QuickLimits(dir.path()));
  w.SetUploadRoutes([](const HttpRequest& q, HttpReply& r) { r.body = "up:" + q.path; });
  w.SetOfficeRoutes([](const HttpRequest& q, HttpReply& r) { r.body = "office:" + q.path; });
  ASSERT_TRUE(w.Start());
  constexpr int kPerPort = 250;
  std::vector<RawSocket> slow;
  for (int index : {kPort80, kPort8008, kPort8009, kPort8010}) {
    for (int i = 0; i < kPerPort; ++i) {
      slow.emplace_back(w.BoundPort(index));
      ASSERT_TRUE(slow.back().ok());
      slow.back().Send("GET /slow HTTP/1.1\r\nHo");
    }
  }
  // Every port still answers at once while they wait.
  const struct {
    int index;
    const char* path;
    const char* reply;
  } normal[] = {{kPort8008, "/echo-me", "/echo-me"},
                {kPort80, "/page", "office:/page"},
                {kPort8010, "/file", "up:/file"}};
  for (const auto& c : normal) {
    httplib::Client http("127.0.0.1", w.BoundPort(c.index));
    http.set_read_timeout(5, 0);
    auto r = http.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->body, c.reply);
  }
  httplib::Client gateway("127.0.0.1", w.BoundPort(kPort8009));
  gateway.set_read_timeout(5, 0);
  EXPECT_TRUE(gateway.Get("/nothing-here"));

  // A head that keeps coming a line at a time is cut off at its deadline all the same.
  RawSocket dribbler(w.BoundPort(kPort8008));
  ASSERT_TRUE(dribbler.Send("GET /dribble HTTP/1.1\r\n"));
  bool cut = false;
  for (int i = 0; i < 50 && !cut; ++i) {
    dribbler.Send("X-Line: more\r\n");
    dribbler.ReadUntilClosed(100ms, &cut);
  }
  EXPECT_TRUE(cut);
  bool closed = false;
  slow.front().ReadUntilClosed(5000ms, &closed);
  EXPECT_TRUE(closed);
  w.Close();
}

TEST(SlowClients, ABodyThatStopsComingIsDroppedAndNothingIsServed) {
  TempDir dir;
  MainWindow w(QuickLimits(dir.path()));
  int calls = 0;
  w.SetDesktopRoutes([&](const HttpRequest&, HttpReply& r) {
    ++calls;
    r.body = "served";
  });
  ASSERT_TRUE(w.Start());
  RawSocket s(w.BoundPort(kPort8008));
  ASSERT_TRUE(s.Send("POST /Proc HTTP/1.1\r\nHost: x\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nproc=a"));
  bool closed = false;
  const std::string got = s.ReadUntilClosed(5000ms, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");
  EXPECT_EQ(calls, 0);
  w.Close();
}

TEST(SlowClients, AClientThatStopsReadingItsReplyIsDroppedWhileOthersAreServed) {
  TempDir dir;
  MainWindowOptions options = QuickLimits(dir.path());
  options.connection_limits.write_pause_ms = 4000;
  MainWindow w(options);
  w.SetDesktopRoutes([](const HttpRequest& q, HttpReply& r) {
    r.body = q.path == "/big" ? std::string(size_t{64} << 20, 'b') : "small";
  });
  ASSERT_TRUE(w.Start());
  RawSocket stalled(w.BoundPort(kPort8008));
  ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Waits until the bytes queued on the stalled socket have stopped growing for `quiet`.
  auto wait_until_still = [&](std::chrono::milliseconds quiet) {
    int queued = -1;
    auto since = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
      std::this_thread::sleep_for(50ms);
      int now = 0;
      ::ioctl(stalled.fd(), FIONREAD, &now);
      if (now != queued || now == 0) since = std::chrono::steady_clock::now();
      queued = now;
      if (std::chrono::steady_clock::now() - since >= quiet) return;
    }
  };
  wait_until_still(300ms);  // the reply fills the buffers and its write waits
  // While that write waits, the port answers another client.
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  http.set_read_timeout(2, 0);
  auto r = http.Get("/other");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "small");
  wait_until_still(5000ms);  // past the write pause: the stalled client is dropped
  bool closed = false;
  const std::string got = stalled.ReadUntilClosed(5000ms, &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(got.size(), size_t{64} << 20);
  w.Close();
}

TEST(SlowClients, BodiesAnnouncedLargeHoldOnlyWhatHasArrived) {
  TempDir dir;
  MainWindow w(LoopbackOptions(dir.path()));
  w.SetDesktopRoutes([](const HttpRequest& q, HttpReply& r) { r.body = std::to_string(q.body.size()); });
  ASSERT_TRUE(w.Start());
  // Every event loop has served before the count starts (a thread's first use of the
  // allocator may set up an arena of its own).
  for (int i = 0; i < 64; ++i) {
    httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
    ASSERT_TRUE(http.Get("/warm"));
  }
  const size_t before = AddressSpace();
  constexpr int kSlow = 200;
  const std::string head = "POST /Proc HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(kForm) +
                           "\r\nContent-Length: 67000000\r\n\r\n";
  std::vector<RawSocket> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back(w.BoundPort(kPort8008));
    ASSERT_TRUE(slow.back().Send(head + "proc=a&"));
  }
  // Each has sent its head and a little of its body; it keeps sending a little.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(150ms);
    for (RawSocket& c : slow) c.Send("x=1&");
  }
  const size_t during = AddressSpace();
  // Reserved at their announced length they would take 12.5 GiB.
  EXPECT_LT(during, before + (size_t{1} << 30)) << before << " " << during;
  // A body sent whole is taken whole.
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  auto r = http.Post("/Proc", std::string(size_t{3} << 20, 'a'), kForm);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::to_string(size_t{3} << 20));
  w.Close();
}

// Routes that run long keep their threads, never the loop: with every connection of the port
// on one loop, others are answered while three routes wait.
TEST(SlowRoutes, RoutesThatRunLongLeaveTheirLoopServing) {
  TempDir dir;
  MainWindowOptions options = LoopbackOptions(dir.path());
  options.connection_limits.event_loops = 1;
  MainWindow w(options);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int waiting = 0;
  w.SetDesktopRoutes([&](const HttpRequest& q, HttpReply& r) {
    if (q.path == "/Proc") {
      std::unique_lock<std::mutex> lock(mu);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      r.body = "long";
    } else {
      r.body = "quick";
    }
  });
  ASSERT_TRUE(w.Start());
  std::vector<std::thread> long_ones;
  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) {
    long_ones.emplace_back([&] {
      httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
      auto r = http.Get("/Proc");
      if (r && r->body == "long") ++answered;
    });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return waiting == 3; }));
  }
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  http.set_read_timeout(5, 0);
  auto r = http.Get("/TEST");  // a route of the table too, run on the loop
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "quick");
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& t : long_ones) t.join();
  EXPECT_EQ(answered.load(), 3);
  w.Close();
}

// Clients that connect one after another are spread over the loops, one a loop before any
// loop has two: two busy clients on one loop would wait for each other's routes.
TEST(SlowRoutes, ConnectionsGoToTheLoopWithTheFewest) {
  TempDir dir;
  MainWindowOptions options = LoopbackOptions(dir.path());
  options.connection_limits.event_loops = 4;
  MainWindow w(options);
  std::mutex mu;
  std::map<pid_t, int> served;  // the thread of each loop, and the requests it ran
  w.SetDesktopRoutes([&](const HttpRequest&, HttpReply& r) {
    std::lock_guard<std::mutex> lock(mu);
    ++served[::gettid()];
    r.body = "ok";
  });
  ASSERT_TRUE(w.Start());
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", w.BoundPort(kPort8008)));
    clients.back()->set_keep_alive(true);
    auto r = clients.back()->Get("/Proc");  // connects, and stays connected
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body, "ok");
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(served.size(), 4u);
  for (const auto& [thread, requests] : served) EXPECT_EQ(requests, 2) << thread;
  clients.clear();
  w.Close();
}

// A thread that left its loop after a long route is handed to the loop again when the next
// route keeps it: long routes one after another are run by the same few threads, never by a
// thread started for each.
TEST(SlowRoutes, LongRoutesOneAfterAnotherAreRunByTheSameFewThreads) {
  TempDir dir;
  MainWindowOptions options = LoopbackOptions(dir.path());
  options.connection_limits.event_loops = 1;
  MainWindow w(options);
  std::mutex mu;
  std::set<pid_t> runners;
  w.SetDesktopRoutes([&](const HttpRequest&, HttpReply& r) {
    {
      std::lock_guard<std::mutex> lock(mu);
      runners.insert(::gettid());
    }
    std::this_thread::sleep_for(20ms);  // past the grace after which the loop gets a thread
    r.body = "long";
  });
  ASSERT_TRUE(w.Start());
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  for (int i = 0; i < 30; ++i) {
    auto r = http.Get("/Proc");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body, "long");
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_LE(runners.size(), 4u);
  w.Close();
}

// Many clients ask for a large reply and read none of it: past the budget, the replies that have
// waited longest without progress are dropped, and a client that reads is served whole. The
// replies are made on several threads at once, in any order the machine's load gives them;
// a connection the budget drops is reset on its own loop a moment later, so the counts are
// taken once the resets have come.
TEST(ReplyMemory, UnreadLargeRepliesStayWithinTheBudget) {
  constexpr size_t kBudget = size_t{64} << 20;
  ConnectionLimits limits;
  limits.write_pause_ms = 120000;  // here only the budget ends a stalled reply
  limits.reply_budget_bytes = kBudget;
  LoopbackServer s(/*developer=*/false, /*pool=*/8, /*ini=*/"", limits);
  ASSERT_TRUE(s.started);
  // An empty voucher for each of 99,998 numbers below the one voucher numbered 99999: some
  // 31 MB. One book a client at a time, as a second request for a busy book is answered empty.
  constexpr int kBooks = 8;
  std::vector<std::string> forms;
  for (int b = 0; b < kBooks; ++b) {
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(Numbered("e", b))), "R=OK");
    ASSERT_EQ(s.Proc({{"DBName", Numbered("e", b)}, {"proc", "SavePZ"}, {"pztype", "0"},
                      {"period", "1"}, {"txt", "Mode=Insert"}, {"txt", "MV=i_pzh=99999"},
                      {"txt", "DF=i_mem"}, {"txt", "DV=far"}}),
              "OK=99999");
    forms.push_back(FormBody({{"DBName", Numbered("e", b)}, {"proc", "GetPZs"}, {"bgpzh", "1"},
                              {"edpzh", "99999"}, {"pztype", "0"}, {"period", "1"}}));
  }
  httplib::Client reader("127.0.0.1", s.DesktopPort());
  WaitPatiently(reader);
  auto read_whole = [&] {
    auto r = reader.Post("/Proc", forms[0], kForm);
    return r ? r->body.size() : 0;
  };
  const size_t reply = read_whole();
  ASSERT_GT(reply, size_t{30000000});
  const size_t before = HeapInUse();

  constexpr int kStalled = 40;
  std::vector<RawSocket> stalled;
  auto answered = [&](size_t from) {
    for (size_t i = from; i < stalled.size(); ++i) {
      if (!stalled[i].Ended() && stalled[i].Queued() == 0) return false;
    }
    return true;
  };
  for (int batch = 0; batch < kStalled / kBooks; ++batch) {
    const size_t from = stalled.size();
    for (const std::string& form : forms) {
      stalled.emplace_back(s.DesktopPort(), /*receive_buffer=*/4096);
      ASSERT_TRUE(stalled.back().Send("POST /Proc HTTP/1.1\r\nHost: x\r\nContent-Type: " +
                                      std::string(kForm) + "\r\nContent-Length: " +
                                      std::to_string(form.size()) + "\r\n\r\n" + form));
    }
    ASSERT_TRUE(WaitUntil([&] { return answered(from); }));
  }
  // What is left open holds whole replies, no more of them than the budget takes (and the
  // newest, which may pass it alone); the server holds no more than that.
  const std::string length = "Content-Length: " + std::to_string(reply) + "\r\n";
  auto open_count = [&] {
    return static_cast<int>(
        std::count_if(stalled.begin(), stalled.end(), [](const RawSocket& c) { return !c.Ended(); }));
  };
  auto check_open = [&] {
    for (const RawSocket& c : stalled) {
      if (!c.Ended()) EXPECT_NE(c.Peek().find(length), std::string::npos);
    }
  };
  const int fit = static_cast<int>(kBudget / reply);
  const size_t most = before + kBudget + reply + (size_t{16} << 20);
  EXPECT_TRUE(WaitUntil([&] { return open_count() <= fit + 1; })) << open_count();
  check_open();
  EXPECT_LE(HeapInUse(), most) << before;

  // A client that reads is served whole while the stalled ones hold the budget.
  EXPECT_EQ(read_whole(), reply);
  auto echo = reader.Get("/still-here");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, "/still-here");
  EXPECT_TRUE(WaitUntil([&] { return open_count() <= fit + 1; })) << open_count();
  check_open();
  EXPECT_LE(HeapInUse(), most);
}

// Any reply is counted while its route makes it, by the room it takes: a reply waiting for a
// client that reads nothing is dropped as soon as another route's reply in the making needs the
// room, not only once that route is done.
TEST(ReplyMemory, AReplyIsCountedWhileItIsMade) {
  ConnectionLimits limits;
  limits.write_pause_ms = 120000;  // here only the budget ends a stalled reply
  limits.reply_budget_bytes = size_t{8} << 20;
  TempDir dir;
  MainWindowOptions options = LoopbackOptions(dir.path());
  options.connection_limits = limits;
  MainWindow w(options);
  std::unique_ptr<RawSocket> stalled;
  std::atomic<bool> dropped_while_making{false};
  w.SetDesktopRoutes([&](const HttpRequest& q, HttpReply& r) {
    if (q.path == "/waiting") {
      r.body.assign(size_t{5} << 20, 'w');
      return;
    }
    std::string text;  // grown as any route grows its reply
    for (int i = 0; i < 5 * 1024; ++i) text += std::string(1024, 'm');
    dropped_while_making = WaitUntil([&] { return stalled->Ended(); }, std::chrono::seconds(20));
    r.body = std::move(text);
  });
  ASSERT_TRUE(w.Start());
  stalled = std::make_unique<RawSocket>(w.BoundPort(kPort8008), /*receive_buffer=*/4096);
  ASSERT_TRUE(stalled->Send("GET /waiting HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return stalled->Queued() > 0; }));
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  WaitPatiently(http);  // the route waits for the stalled reply to be dropped
  auto made = http.Get("/making");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->body.size(), size_t{5} << 20);
  EXPECT_TRUE(dropped_while_making.load());
  w.Close();
}

// A large reply made in pieces, and its browser form encoded a stretch at a time, are the
// bytes the whole text gives.
TEST(ReplyMemory, ALargeBrowserReplyIsTheEncodingOfTheDesktopReply) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("t1")), "R=OK");
  Form save = {{"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(save, G("现金收入（张三）"));
  ASSERT_EQ(s.Proc(save), "OK=1");
  ASSERT_EQ(s.Proc({{"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"},
                    {"txt", "Mode=Insert"}, {"txt", "MV=i_pzh=5000"}, {"txt", "DF=i_mem\ti_kmno"},
                    {"txt", "DV=" + G("远处的凭证") + "\t1001"}}),
            "OK=5000");
  const Form run = {{"DBName", "t1"}, {"proc", "GetPZs"}, {"bgpzh", "1"}, {"edpzh", "5000"},
                    {"pztype", "0"}, {"period", "1"}};
  const std::string desktop = s.Proc(run);
  ASSERT_GT(desktop.size(), size_t{1} << 20);
  EXPECT_NE(desktop.find(G("远处的凭证")), std::string::npos);
  httplib::Client http("127.0.0.1", s.BrowserPort());
  auto r = http.Post("/web_proc", FormBody(run, true), kForm);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->body == UrlEncodeUtf8(desktop));
}

// The form cap and the cap of other bodies, on an in-memory port and on the file port.
TEST(BodyCaps, EachKindOfBodyHasItsCapAndBeyondItIsRefused) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), "max_body_mb=1\r\nmax_other_body_mb=2\r\n");
  MainWindow w(LoopbackOptions(dir.path()));
  size_t upload_seen = 0;
  w.SetUploadRoutes([&](const HttpRequest& q, HttpReply& r) {
    upload_seen = q.Body().size();
    r.body = "OK";
  });
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.max_other_body_bytes(), size_t{2} << 20);
  const size_t mib = size_t{1} << 20;
  const struct {
    int index;
    const char* type;
    size_t size;
    bool taken;
  } cases[] = {
      {kPort8008, "application/x-www-form-urlencoded", mib + 10, false},
      {kPort8008, "text/plain", mib + 10, true},  // over the form cap, within the other
      {kPort8008, "text/plain", 2 * mib + 10, false},
      {kPort8010, "application/octet-stream", 2 * mib - 10, true},
      {kPort8010, "application/octet-stream", 2 * mib + 10, false},
      {kPort8010, "application/x-www-form-urlencoded", mib + 10, false},
  };
  for (const auto& c : cases) {
    upload_seen = 0;
    httplib::Client http("127.0.0.1", w.BoundPort(c.index));
    auto r = http.Post("/upload", std::string(c.size, 'a'), c.type);
    ASSERT_TRUE(r) << c.type << " " << c.size;
    EXPECT_EQ(r->status, c.taken ? 200 : 413) << c.type << " " << c.size;
    const std::string expected = !c.taken ? "" : c.index == kPort8008 ? "/upload" : "OK";
    EXPECT_EQ(r->body, expected) << c.type << " " << c.size;
    if (c.index == kPort8010) {
      EXPECT_EQ(upload_seen, c.taken ? c.size : 0);
    }
  }
  // A client that waits for leave to send an over-cap body is answered at once.
  RawSocket s(w.BoundPort(kPort8010));
  ASSERT_TRUE(s.Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 9999999999\r\n"
                     "Expect: 100-continue\r\n\r\n"));
  bool closed = false;
  const std::string got = s.ReadUntilClosed(5000ms, &closed);
  EXPECT_EQ(got.rfind("HTTP/1.1 413", 0), 0u) << got;
  EXPECT_EQ(got.find("100 Continue"), std::string::npos);
  EXPECT_NE(got.find("Content-Length: 0"), std::string::npos);
  EXPECT_TRUE(closed);
  w.Close();
}

// Bodies share one budget of memory: a body that would take the bodies held past it is kept in
// an unnamed file under DIR/tmp, and its form fields are read from that file as they would be
// from memory. A large form is answered only with room for its fields as well: beside another
// large form being answered it waits in its file until that one ends (a small one does not
// wait), and one larger than the room is answered when it is alone.
TEST(BodyBudget, BodiesPastTheBudgetAreKeptInAFileAndTheirFieldsReadFromIt) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), "body_budget_mb=4\r\n");
  MainWindow w(LoopbackOptions(dir.path()));
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false, overlap = false;
  int large_running = 0;
  w.SetDesktopRoutes([&](const HttpRequest& q, HttpReply& r) {
    const bool large = q.Field("v").size() > (size_t{1} << 20);
    std::unique_lock<std::mutex> lock(mu);
    if (large && large_running++ > 0) overlap = true;
    // Where the body was kept, and the value as the fields give it.
    r.body = std::string(q.spooled_body ? "file:" : "memory:") + q.Field("v");
    if (q.Field("hold") == "1") {
      holding = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    if (large) --large_running;
  });
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.body_budget_bytes(), size_t{4} << 20);
  const std::string value = std::string(size_t{3} << 20, 'a') + G("中文") + "&=+";
  const std::string form = "p=1&v=" + Pct(value);
  auto post = [&](const std::string& body) {
    httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
    WaitPatiently(http);  // a held form waits for its release
    auto r = http.Post("/Proc", body, kForm);
    return r ? r->body : "<no reply>";
  };
  EXPECT_EQ(post("v=small"), "memory:small");
  EXPECT_TRUE(post(form) == "memory:" + value);  // alone it is answered from memory
  // While one large form is answered (held by its route), another waits in a file.
  std::thread first([&] { EXPECT_TRUE(post(form + "&hold=1") == "memory:" + value); });
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return holding; }));
  }
  std::string second_reply;
  std::thread second([&] { second_reply = post(form); });
  EXPECT_EQ(post("v=small"), "memory:small");
  EXPECT_TRUE(WaitUntil([&] { return w.FormsWaiting() == 1; }));
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();
  EXPECT_TRUE(second_reply == "file:" + value) << second_reply.substr(0, 40);
  EXPECT_FALSE(overlap);
  EXPECT_TRUE(post(form) == "memory:" + value);  // the room came back
  // Past the whole budget, alone: kept in a file, and answered.
  EXPECT_TRUE(post(form + "&x=" + std::string(size_t{2} << 20, 'b')) == "file:" + value);
  EXPECT_TRUE(DirExists(JoinPath(dir.path(), "tmp")));
  EXPECT_TRUE(ListDir(JoinPath(dir.path(), "tmp")).empty());  // the files have no names
  w.Close();
}

// Ports 80 and 8010 read a large form, or another body posted to them (but an upload's), as
// parameter lines: it is let in only with room for them, so that while one is answered another
// waits in its file, and each is answered whole.
TEST(BodyBudget, LargeBodiesOfTheOfficeAndUploadPortsWaitForRoomToBeRead) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), "body_budget_mb=8\r\n");
  MainWindow w(LoopbackOptions(dir.path()));
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false;
  int running = 0, most = 0;
  const auto route = [&](const HttpRequest& q, HttpReply& r) {
    std::unique_lock<std::mutex> lock(mu);
    most = std::max(most, ++running);
    r.body = std::to_string(q.Body().size());
    if (q.Field("hold") == "1") {
      holding = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    --running;
  };
  w.SetOfficeRoutes(route);
  w.SetUploadRoutes(route);
  ASSERT_TRUE(w.Start());
  const std::string body = "v=" + std::string(size_t{3} << 20, 'a');
  for (const int index : {kPort80, kPort8010}) {
    for (const char* type : {kForm, "text/plain"}) {
      holding = release = false;
      most = 0;
      auto post = [&](const std::string& path) {
        httplib::Client http("127.0.0.1", w.BoundPort(index));
        http.set_read_timeout(120, 0);
        auto r = http.Post(path, body, type);
        return r ? r->body : "<no reply>";
      };
      std::thread first([&] { EXPECT_EQ(post("/p?hold=1"), std::to_string(body.size())); });
      {
        std::unique_lock<std::mutex> lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return holding; }));
      }
      std::thread second([&] { EXPECT_EQ(post("/p"), std::to_string(body.size())); });
      EXPECT_TRUE(WaitUntil([&] { return w.FormsWaiting() == 1; }, std::chrono::seconds(30)))
          << index << " " << type;
      {
        std::lock_guard<std::mutex> lock(mu);
        release = true;
      }
      cv.notify_all();
      first.join();
      second.join();
      EXPECT_EQ(most, 1) << index << " " << type;
    }
  }
  w.Close();
}

// Many large forms at once: each is answered whole, one after another as room comes.
TEST(BodyBudget, ManyLargeFormsAtOnceAreAllAnsweredWhole) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), "body_budget_mb=8\r\n");
  MainWindow w(LoopbackOptions(dir.path()));
  std::atomic<int> running{0}, most{0};
  w.SetDesktopRoutes([&](const HttpRequest& q, HttpReply& r) {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    r.body = q.Field("n") + ":" + std::to_string(q.Field("v").size());
    --running;
  });
  ASSERT_TRUE(w.Start());
  constexpr int kClients = 12;
  const std::string value(size_t{3} << 20, 'v');
  std::vector<std::thread> clients;
  std::atomic<int> whole{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client http("127.0.0.1", w.BoundPort(c % 2 == 0 ? kPort8008 : kPort8009));
      http.set_read_timeout(300, 0);
      auto r = http.Post(c % 2 == 0 ? "/Proc" : "/nothing", "n=" + std::to_string(c) + "&v=" + value,
                         kForm);
      if (c % 2 == 1) {
        if (r && r->status == 200) ++whole;  // port 8009 answers a path it lacks, after reading
      } else if (r && r->body == std::to_string(c) + ":" + std::to_string(value.size())) {
        ++whole;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(whole.load(), kClients);
  // 8 MiB holds one 3 MiB form with its fields beside another: never more than two at a time.
  EXPECT_LE(most.load(), 2);
  w.Close();
}

// A long form read in stretches (as a body kept in a file is) gives the fields the whole text
// gives, whatever escape falls across a stretch's end; what it tells as read only grows.
TEST(BodyBudget, AFormReadInStretchesGivesTheFieldsOfTheWholeText) {
  const size_t mib = size_t{1} << 20;
  std::vector<std::string> texts;
  for (const char* edge : {"%41", "%4", "%", "%%41", "%%%", "+%zz", "%4G%41"}) {
    for (size_t shift = 1; shift <= 6; ++shift) {  // the edge across the first stretch's end
      texts.push_back("a=1&v=" + std::string(mib - shift, 'x') + edge + std::string(mib, 'y') +
                      edge + "&w&=z&" + edge);
    }
  }
  texts.push_back(std::string(3 * mib, '%'));
  texts.push_back("");
  for (const std::string& text : texts) {
    size_t last = 0;
    bool grows = true;
    const auto fields = ParseFormFields(text, [&](size_t n) {
      grows = grows && n >= last && n <= text.size();
      last = n;
    });
    const auto whole = ParseFormFields(text);
    ASSERT_EQ(fields.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(fields[i].name, whole[i].name);
      EXPECT_TRUE(fields[i].value == whole[i].value) << text.substr(0, 16) << " field " << i;
    }
    EXPECT_TRUE(grows);
    EXPECT_EQ(last, text.size());
  }
}

// Through the real dispatchers: a voucher saved by a form kept in a file is the voucher sent,
// on the desktop port and on the browser port (whose fields come in UTF-8).
TEST(BodyBudget, AVoucherSavedFromAFormKeptInAFileIsWhole) {
  LoopbackServer s(/*developer=*/false, /*pool=*/8, "body_budget_mb=1\r\n");
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("t1")), "R=OK");
  const std::string pad(size_t{2} << 20, 'p');  // a field no command reads
  Form desktop = {{"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}, {"pad", pad}};
  AddVoucher(desktop, G("现金收入"));
  EXPECT_EQ(s.Proc(desktop), "OK=1");
  Form web = {{"DBName", "t1"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}, {"pad", pad}};
  AddVoucher(web, G("网上收入"));
  EXPECT_EQ(s.Web("/web_proc", web), "OK=2");
  for (const auto& [n, memo] : {std::pair<const char*, std::string>{"1", G("现金收入")},
                                {"2", G("网上收入")}}) {
    const std::string read = s.Proc(
        {{"DBName", "t1"}, {"proc", "GetPZ"}, {"pzh", n}, {"pztype", "0"}, {"period", "1"}});
    EXPECT_NE(read.find("DV=\t1001\t" + memo + "\t100\t"), std::string::npos) << read;
  }
}

TEST(RequestTargets, ThePathIsDecodedAsTheRoutesExpectAndHeadSendsNoBody) {
  TempDir dir;
  MainWindow w(LoopbackOptions(dir.path()));
  ASSERT_TRUE(w.Start());
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  const struct {
    const char* target;
    std::string path;
  } cases[] = {
      {"/a%20b", "/a b"},
      {"/%D6%D0", "/\xD6\xD0"},          // bytes as they stand
      {"/%u4E2D", "/\xE4\xB8\xAD"},      // a %u escape comes out in UTF-8
      {"/a+b", "/a+b"},                  // a plus stays in a path
      {"/%zz%4", "/%zz%4"},              // malformed escapes stay
      {"/p?x=%20", "/p"},                // the query is not the path
  };
  for (const auto& c : cases) {
    RawSocket s(w.BoundPort(kPort8008));
    ASSERT_TRUE(s.Send(std::string("GET ") + c.target + " HTTP/1.0\r\n\r\n"));
    const std::string got = s.ReadUntilClosed(5000ms);
    const size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << c.target;
    EXPECT_EQ(got.substr(body + 4), c.path) << c.target;
    EXPECT_NE(got.find("Content-Type: text/plain"), std::string::npos);
  }
  RawSocket s(w.BoundPort(kPort8008));
  ASSERT_TRUE(s.Send("HEAD /four HTTP/1.0\r\n\r\n"));
  const std::string got = s.ReadUntilClosed(5000ms);
  EXPECT_NE(got.find("Content-Length: 5"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "");
  w.Close();
}

// A request head past 64 KiB is answered 431 on every port, one whose Content-Length is no
// length 400, a body over its cap 413 at once (announced, or by a chunk's size), a chunk size
// that is no number 400; the connection closes and nothing of the request reaches a route. A
// head just within the limit is served.
TEST(RequestTargets, AHeadPastTheLimitABadLengthOrABodyOverTheCapIsRefusedOnEveryPort) {
  TempDir dir;
  MainWindow w(LoopbackOptions(dir.path()));
  int served = 0;
  w.SetUploadRoutes([&](const HttpRequest&, HttpReply& r) { ++served, r.body = "up"; });
  w.SetOfficeRoutes([&](const HttpRequest&, HttpReply& r) { ++served, r.body = "office"; });
  ASSERT_TRUE(w.Start());
  const std::string filler(70 * 1024, 'a');
  const std::string too_large = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
  const std::string bad = "HTTP/1.1 400 Bad Request\r\n";
  const std::string over = "HTTP/1.1 413 Payload Too Large\r\n";
  const std::string chunked = "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    std::string head;
    const std::string& status;
  } cases[] = {
      {"GET /p?x=" + filler + " HTTP/1.1\r\nHost: x\r\n\r\n", too_large},
      {"GET /p HTTP/1.1\r\nHost: x\r\nX-Fill: " + filler + "\r\n\r\n", too_large},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\nabcde", bad},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 0x10\r\n\r\nabcde", bad},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 6\r\n\r\nabcde", bad},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551616\r\n\r\nabcde",
       bad},
      // Nothing of these bodies is sent: the answer must not wait for it.
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 2147483647\r\n\r\n", over},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 2147483647\r\n\r\nx=1",
       over},
      {chunked + "7fffffff\r\n", over},
      {chunked + "5\r\nabcde\r\n7fffffff\r\nabc", over},
      {chunked + "ffffffffffffffffff\r\n", bad},
      {chunked + "zz\r\nabc", bad},
  };
  for (int index : {kPort80, kPort8008, kPort8009, kPort8010}) {
    for (const auto& c : cases) {
      RawSocket s(w.BoundPort(index));
      ASSERT_TRUE(s.Send(c.head));
      bool closed = false;
      const std::string got = s.ReadUntilClosed(5000ms, &closed);
      const std::string label = std::to_string(index) + " " + c.head.substr(0, 60);
      EXPECT_EQ(got.rfind(c.status, 0), 0u) << label << ": " << got.substr(0, 80);
      EXPECT_NE(got.find("Content-Length: 0\r\n"), std::string::npos) << label;
      EXPECT_TRUE(closed) << label;
    }
    httplib::Client http("127.0.0.1", w.BoundPort(index));
    httplib::Headers near_limit = {{"X-Fill", std::string(60 * 1024, 'a')}};
    auto r = http.Get("/p", near_limit);
    ASSERT_TRUE(r) << index;
    EXPECT_EQ(r->status, 200) << index;
  }
  EXPECT_EQ(served, 2);
  w.Close();
}

TEST(RequestTargets, AReplyHeaderWithALineBreakIsNotSent) {
  TempDir dir;
  MainWindow w(LoopbackOptions(dir.path()));
  w.SetDesktopRoutes([](const HttpRequest&, HttpReply& r) {
    r.AddHeader("X-Good", "1");
    r.AddHeader("X-Bad", "1\r\nSet-Cookie: stolen=1");
    r.body = "b";
  });
  ASSERT_TRUE(w.Start());
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8008));
  auto r = http.Get("/x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("X-Good"), "1");
  EXPECT_FALSE(r->has_header("X-Bad"));
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  w.Close();
}

}  // namespace
}  // namespace qirn
