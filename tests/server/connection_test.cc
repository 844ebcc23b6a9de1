// Careless and hostile connections over loopback: clients that send their request head a
// line at a time, bodies over the caps of each kind, and how a request target and a HEAD
// request are read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/disk.h"
#include "server/http_servers.h"
#include "server/main_window.h"
#include "tests/server/loopback_server.h"
#include "tests/test_support.h"

namespace qirn {
namespace {

using namespace std::chrono_literals;

// A raw client socket on a loopback port; closed when it goes.
class RawSocket {
 public:
  explicit RawSocket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool Send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything the server sends until it closes, or until `wait` passes without a byte.
  std::string ReadUntilClosed(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string out;
    if (closed != nullptr) *closed = false;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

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

// The form cap and the cap of other bodies, on an in-memory port and on the file port.
TEST(BodyCaps, EachKindOfBodyHasItsCapAndBeyondItTheRouteFails) {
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
    EXPECT_EQ(r->status, 200);
    const std::string expected = !c.taken ? "" : c.index == kPort8008 ? "/upload" : "OK";
    EXPECT_EQ(r->body, expected) << c.type << " " << c.size;
    if (c.index == kPort8010) EXPECT_EQ(upload_seen, c.taken ? c.size : 0);
  }
  // A client that waits for leave to send an over-cap body is answered at once.
  RawSocket s(w.BoundPort(kPort8010));
  ASSERT_TRUE(s.Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 9999999999\r\n"
                     "Expect: 100-continue\r\n\r\n"));
  bool closed = false;
  const std::string got = s.ReadUntilClosed(5000ms, &closed);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  EXPECT_EQ(got.find("100 Continue"), std::string::npos);
  EXPECT_NE(got.find("Content-Length: 0"), std::string::npos);
  EXPECT_TRUE(closed);
  w.Close();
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
