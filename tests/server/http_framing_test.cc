// How the ports read a request's framing when it comes in pieces: a chunked body cut after its
// last chunk's line, chunk lines that go on past their size and extensions, Transfer-Encodings
// that do not end in chunked, and a seeded fuzz of heads and bodies cut at random points, sent
// piece by piece with small pauses, on every port. No request may stop the server; a body that
// cannot be read is answered 400 at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/http/http_servers.h"
#include "server/http/library_checks.h"
#include "server/window/main_window.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"
#include "tests/test_support.h"

namespace qirn {
namespace {

using namespace std::chrono_literals;

constexpr int kPorts[] = {kPort80, kPort8008, kPort8009, kPort8010};
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kBad = "HTTP/1.1 400 Bad Request\r\n";

// What the echo route answers for a body: its length and an FNV-1a hash of its bytes.
std::string EchoOf(std::string_view body) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(h));
  return "n=" + std::to_string(body.size()) + ";h=" + hash;
}

// A window whose four ports answer every path with the echo of the body they read.
class EchoServer {
 public:
  EchoServer() : window(LoopbackOptions(dir.path())) {
    const auto echo = [](const HttpRequest& q, HttpReply& r) { r.body = EchoOf(q.Body()); };
    window.SetDesktopRoutes(echo);
    window.SetGatewayFallback(echo);
    window.SetOfficeRoutes(echo);
    window.SetUploadRoutes(echo);
    started = window.Start();
  }
  ~EchoServer() { window.Close(); }
  int Port(int index) const { return window.BoundPort(index); }

  TempDir dir;
  MainWindow window;
  bool started = false;
};

// One reply as it came: its status line (with its CR LF) and its body.
struct Reply {
  std::string status;
  std::string body;
};

// Reads the replies of one connection in turn (head and Content-Length body).
class ReplyReader {
 public:
  explicit ReplyReader(RawSocket& s) : s_(s) {}

  // The next whole reply; none when the connection ends or `limit` passes first.
  std::optional<Reply> Next(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t head_end = got_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string head = got_.substr(0, head_end + 2);
        size_t length = 0;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
        if (got_.size() >= head_end + 4 + length) {
          Reply r{head.substr(0, head.find("\r\n") + 2), got_.substr(head_end + 4, length)};
          got_.erase(0, head_end + 4 + length);
          return r;
        }
      }
      if (closed_ || !Receive(end)) return std::nullopt;
    }
  }
  // True once the server has closed the connection (within `limit`); what came is kept.
  bool WaitClosed(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!closed_ && Receive(end)) {
    }
    return closed_;
  }
  // What came and was not read as a reply.
  const std::string& Rest() const { return got_; }

 private:
  bool Receive(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{s_.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(s_.fd(), buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return true;
    }
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }

  RawSocket& s_;
  std::string got_;
  bool closed_ = false;
};

// Bytes as a test's message shows them: line ends and other controls escaped, a long text
// cut in its middle (where a request's body lies; its head and last lines are kept).
std::string Shown(std::string_view bytes) {
  if (bytes.size() > 400) {
    return Shown(bytes.substr(0, 150)) + "..." + Shown(bytes.substr(bytes.size() - 250));
  }
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const std::string kChunkedHead =
    "POST /Proc HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

// An empty chunked body whose last-chunk line came in the head's write, and the rest a moment
// later (in one piece or more): the parser used to be handed the same bytes twice, or its last
// chunk again before its end, and stop the whole process on a check of its own. Each request
// is answered alone, and every port goes on.
TEST(ChunkedFraming, ABodyCutAfterItsLastChunkLineIsAnsweredAlone) {
  EchoServer server;
  ASSERT_TRUE(server.started);
  const struct {
    std::vector<std::string> pieces;  // after the head, which comes with the first
    const std::string& status;
    const char* body;
  } cases[] = {
      {{"0\r\n", "\r\n"}, kOk, ""},
      {{"0\r\n\r", "\n"}, kOk, ""},
      {{"0\r\n", "\r", "\n"}, kOk, ""},
      {{"3\r\nabc\r\n0\r\n", "\r\n"}, kOk, "abc"},
      {{"3\r\nabc\r\n0\r\n", "\r", "\n"}, kOk, "abc"},
      {{"0\r\nX-T: 1\r\n", "\r\n"}, kOk, ""},
      {{"0;\r\n", "\r\n"}, kBad, ""},
      {{"0\r\n\n", "\r\n"}, kBad, ""},
      {{"0z\r\n", "\r\n"}, kBad, ""},
  };
  struct Open {
    RawSocket socket;
    int index;
    size_t c;
  };
  std::vector<Open> open;
  for (int index : kPorts) {
    for (size_t c = 0; c < std::size(cases); ++c) {
      open.push_back({RawSocket(server.Port(index)), index, c});
      ASSERT_TRUE(open.back().socket.Send(kChunkedHead + cases[c].pieces[0]));
    }
  }
  for (size_t piece = 1; piece < 3; ++piece) {
    std::this_thread::sleep_for(300ms);
    for (Open& o : open) {
      // A refused request may find its connection closed.
      if (piece < cases[o.c].pieces.size()) o.socket.Send(cases[o.c].pieces[piece]);
    }
  }
  for (Open& o : open) {
    const auto& c = cases[o.c];
    std::string sent;
    for (const std::string& p : c.pieces) sent += p + " | ";
    const std::string label = std::to_string(kPortRoles[o.index]) + " " + Shown(sent);
    ReplyReader reader(o.socket);
    const std::optional<Reply> reply = reader.Next(10s);
    ASSERT_TRUE(reply) << label << ": " << Shown(reader.Rest());
    EXPECT_EQ(reply->status, c.status) << label;
    if (c.status == kOk) {
      EXPECT_EQ(reply->body, EchoOf(c.body)) << label;
    } else {
      EXPECT_TRUE(reader.WaitClosed(10s)) << label;
    }
  }
  for (int index : kPorts) {
    httplib::Client http("127.0.0.1", server.Port(index));
    auto r = http.Post("/p", "x=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << index;
    EXPECT_EQ(r->body, EchoOf("x=1")) << index;
  }
}

// Bodies that come a byte at a time, chunked (with extensions and a trailer) or with their
// length, are read whole on every port.
TEST(ChunkedFraming, ABodySentAByteAtATimeIsReadWhole) {
  EchoServer server;
  ASSERT_TRUE(server.started);
  const struct {
    std::string request;
    const char* body;
  } cases[] = {
      {kChunkedHead + "3;e=1\r\nabc\r\n0;end\r\nX-T: 1\r\n\r\n", "abc"},
      {kChunkedHead + "0\r\n\r\n", ""},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", "abcde"},
  };
  for (int index : kPorts) {
    for (const auto& c : cases) {
      const std::string label = std::to_string(kPortRoles[index]) + " " + Shown(c.request);
      RawSocket s(server.Port(index));
      for (char b : c.request) {
        ASSERT_TRUE(s.Send(std::string(1, b))) << label;
        std::this_thread::sleep_for(1ms);
      }
      ReplyReader reader(s);
      const std::optional<Reply> reply = reader.Next(10s);
      ASSERT_TRUE(reply) << label << ": " << Shown(reader.Rest());
      EXPECT_EQ(reply->status, kOk) << label;
      EXPECT_EQ(reply->body, EchoOf(c.body)) << label;
    }
  }
}

// A last-chunk line is "0" (or more noughts), then its extensions, then CR LF. One that goes
// on otherwise can never be read, nor can a chunk line of any size whose quoted extension
// value does not end on the line (the parser read on into the chunk for its closing quote);
// they are answered 400 at once rather than after the body's pause (30 s) with no answer at
// all, and the forms that are read still are.
TEST(ChunkedFraming, AChunkLineThatGoesOnIsRefusedAtOnce) {
  EchoServer server;
  ASSERT_TRUE(server.started);
  const struct {
    const char* body;
    const std::string& status;
  } cases[] = {
      {"0x10\r\nabc\r\n", kBad},
      {"00x\r\n", kBad},
      {"0 \r\n", kBad},
      {"3\r\nabc\r\n0-\r\n", kBad},
      {"0;a \r\n", kBad},
      {"0;a=\"open\r\n", kBad},
      {"0;=v\r\n", kBad},
      {"0\r\nX-T: 1\nX-U: 2\r\n", kBad},
      {"000\r\n\r\n", kOk},
      {"0;a=b;c=\"d \\\" e\"\r\n\r\n", kOk},
      {"0 ;a ; b = c\r\n\r\n", kOk},
      {"3\r\nabc\r\n0;x\r\nX-T: 1\r\n\r\n", kOk},
      {"3;a=\"open\r\n", kBad},
      {"3;a=\"open\r\nabc\r\n0\r\n\r\n", kBad},
      {"3;q=\"x\\\"\r\nabc\r\n0\r\n\r\n", kBad},
      {"3;q=\"x;\\\"y\" ;b\r\nabc\r\n0\r\n\r\n", kOk},
  };
  for (int index : kPorts) {
    for (const auto& c : cases) {
      const std::string label = std::to_string(kPortRoles[index]) + " " + Shown(c.body);
      RawSocket s(server.Port(index));
      ASSERT_TRUE(s.Send(kChunkedHead + c.body));
      ReplyReader reader(s);
      const std::optional<Reply> reply = reader.Next(10s);
      ASSERT_TRUE(reply) << label << ": " << Shown(reader.Rest());
      EXPECT_EQ(reply->status, c.status) << label;
      if (c.status == kOk) {
        const bool abc = std::string_view(c.body).find("abc") != std::string_view::npos;
        EXPECT_EQ(reply->body, EchoOf(abc ? "abc" : "")) << label;
      } else {
        EXPECT_TRUE(reader.WaitClosed(10s)) << label;
      }
    }
  }
}

// A body is chunked when the request's Transfer-Encoding ends in "chunked", named once, in any
// letter case and spacing. Any other coding, or one beside a Content-Length, frames no body
// the server can find: the request is answered 400 at its head and its connection closes,
// and a request hidden in its body is not answered (it was taken as bodiless, and what
// followed answered as the next request).
TEST(ChunkedFraming, ATransferEncodingNotEndingInChunkedIsRefused) {
  EchoServer server;
  ASSERT_TRUE(server.started);
  const std::string body = "3\r\nabc\r\n0\r\n\r\nGET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
  const struct {
    const char* framing;
    bool chunked;
  } cases[] = {
      {"Transfer-Encoding: chunked\r\n", true},
      {"transfer-encoding: CHUNKED\r\n", true},
      {"Transfer-Encoding:   Chunked \t\r\n", true},
      {"Transfer-Encoding: gzip\r\n", false},
      {"Transfer-Encoding: chunked, gzip\r\n", false},
      {"Transfer-Encoding: chunked, chunked\r\n", false},
      {"Transfer-Encoding: chunked;q=1\r\n", false},
      {"Transfer-Encoding: identity\r\n", false},
      {"Transfer-Encoding: \r\n", false},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", false},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", false},
      {"Transfer-Encoding: gzip\r\nContent-Length: 15\r\n", false},
      {"Content-Length: 15\r\nTransfer-Encoding: chunked\r\n", false},
      {"Transfer-Encoding: chunked\r\nContent-Length: 15\r\n", false},
  };
  for (int index : kPorts) {
    for (const auto& c : cases) {
      const std::string label = std::to_string(kPortRoles[index]) + " " + Shown(c.framing);
      RawSocket s(server.Port(index));
      ASSERT_TRUE(
          s.Send("POST /p HTTP/1.1\r\nHost: x\r\n" + std::string(c.framing) + "\r\n" + body));
      ReplyReader reader(s);
      const std::optional<Reply> reply = reader.Next(10s);
      ASSERT_TRUE(reply) << label << ": " << Shown(reader.Rest());
      if (c.chunked) {
        EXPECT_EQ(reply->status, kOk) << label;
        EXPECT_EQ(reply->body, EchoOf("abc")) << label;
        const std::optional<Reply> hidden = reader.Next(10s);  // the next request, in turn
        ASSERT_TRUE(hidden) << label;
        EXPECT_EQ(hidden->status, kOk) << label;
      } else {
        EXPECT_EQ(reply->status, kBad) << label;
        EXPECT_TRUE(reader.WaitClosed(10s)) << label;
        EXPECT_EQ(Shown(reader.Rest()), "") << label;
      }
    }
  }
}

// A check inside Boost that fails throws (and the connection that reached it is refused)
// rather than aborting the process, while the program's own assert()s stay as they are. The
// parser's own example: its last chunk handed again before its trailer's end.
TEST(LibraryChecks, AFailedCheckInsideBoostThrowsRatherThanAborts) {
  namespace http = boost::beast::http;
  http::request_parser<http::string_body> parser;
  boost::beast::error_code ec;
  const std::string head = "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_EQ(parser.put(boost::asio::buffer(head), ec), head.size());
  ASSERT_FALSE(ec);
  const std::string cut = "0\r\n";
  EXPECT_EQ(parser.put(boost::asio::buffer(cut), ec), 0u);
  EXPECT_EQ(ec, http::error::need_more);
  const std::string again = "0\r\n\r";
  EXPECT_THROW(parser.put(boost::asio::buffer(again), ec), LibraryCheckFailed);
}

// ---- the framing fuzz ----

// One request of the fuzz: its bytes, and what the echo answers when it is read whole.
struct FuzzRequest {
  std::string bytes;
  std::string echo;
};

class FramingFuzzer {
 public:
  explicit FramingFuzzer(uint64_t seed) : rng_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool OneIn(size_t n) { return Below(n) == 0; }

  std::string Body() {
    size_t n = OneIn(5) ? 0 : OneIn(8) ? 1000 + Below(80000) : Below(300);
    std::string body(n, '\0');
    const bool any_byte = OneIn(3);
    for (char& c : body) {
      c = any_byte ? static_cast<char>(Below(256)) : "abc=&%0123456789xyz\r\n"[Below(21)];
    }
    return body;
  }

  std::string Head(std::string_view framing) {
    static const char* kTypes[] = {"Content-Type: application/x-www-form-urlencoded\r\n",
                                   "Content-Type: application/octet-stream\r\n", ""};
    std::string head = OneIn(2) ? "POST /Proc HTTP/1.1\r\n" : "POST /echo?a=1 HTTP/1.1\r\n";
    head += "Host: x\r\n";
    head += kTypes[Below(3)];
    if (OneIn(4)) head += "X-Filler: " + std::string(Below(3000), 'f') + "\r\n";
    head += framing;
    head += "\r\n";
    return head;
  }

  std::string SizeLine(size_t size) {
    char hex[32];
    std::snprintf(hex, sizeof hex, OneIn(2) ? "%zx" : "%zX", size);
    std::string line = (OneIn(6) ? std::string(1 + Below(3), '0') : "") + hex;
    static const char* kExtensions[] = {
        ";a=b", ";x", ";q=\"v w\"", " ;a", ";a;b=c", ";q=\"\"", ";q=\"a;b\\\"c\\\\\" ;d"};
    if (OneIn(5)) line += kExtensions[Below(std::size(kExtensions))];
    return line + "\r\n";
  }

  // A well-formed request, chunked or with its length.
  FuzzRequest Whole() {
    const std::string body = Body();
    FuzzRequest r{"", EchoOf(body)};
    if (OneIn(2)) {
      r.bytes = Head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
      return r;
    }
    static const char* kChunked[] = {
        "Transfer-Encoding: chunked\r\n", "transfer-encoding: Chunked\r\n",
        "TRANSFER-ENCODING:CHUNKED\r\n", "Transfer-Encoding:  chunked \t\r\n"};
    r.bytes = Head(kChunked[Below(std::size(kChunked))]);
    for (size_t at = 0; at < body.size();) {
      const size_t n = std::min(body.size() - at, 1 + Below(OneIn(4) ? 20000 : 64));
      r.bytes += SizeLine(n) + body.substr(at, n) + "\r\n";
      at += n;
    }
    r.bytes += OneIn(4) ? "000" : "0";
    if (OneIn(5)) r.bytes += ";end=1";
    r.bytes += "\r\n";
    if (OneIn(5)) r.bytes += "X-Trailer: t\r\n";
    r.bytes += "\r\n";
    return r;
  }

  // A chunked request with one line or ending that cannot be read, or a request whose
  // Transfer-Encoding frames no body the server can read; answered 400, and nothing more.
  std::string Malformed() {
    static const char* kBadLines[] = {"zz",
                                      "0x10",
                                      "00x",
                                      "0 ",
                                      "-1",
                                      "1 2",
                                      "0;",
                                      "0;=a",
                                      "5;a b",
                                      "0z",
                                      "0\n",
                                      "g",
                                      " 5",
                                      "0;a=\"b",
                                      "3;a=\"open",
                                      "5;q=\"x\\\"",
                                      "1;a;b=\"c\" ;d=\"e"};
    static const char* kBadCodings[] = {
        "Transfer-Encoding: gzip\r\n",
        "Transfer-Encoding: chunked, gzip\r\n",
        "Transfer-Encoding: Chunked , chunked\r\n",
        "Transfer-Encoding: identity\r\n",
        "Transfer-Encoding: \r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
        "Transfer-Encoding: gzip\r\nContent-Length: 12\r\n",
        "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n",
    };
    const std::string body = Body() + "tail";
    const bool bad_coding = OneIn(4);
    std::string out = Head(bad_coding ? kBadCodings[Below(std::size(kBadCodings))]
                                      : "Transfer-Encoding: chunked\r\n");
    const size_t good = Below(3);
    size_t at = 0;
    for (size_t i = 0; i < good && at < body.size(); ++i) {
      const size_t n = std::min(body.size() - at, 1 + Below(40));
      out += SizeLine(n) + body.substr(at, n) + "\r\n";
      at += n;
    }
    if (bad_coding) {  // a whole chunked body, and a request hidden after it
      return out + "0\r\n\r\nPOST /hidden HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    }
    switch (Below(3)) {
      case 0:  // a chunk-size line that is none
        out += std::string(kBadLines[Below(std::size(kBadLines))]) + "\r\nabc\r\n0\r\n\r\n";
        break;
      case 1: {  // a chunk not ended by CR LF
        const size_t n = 1 + Below(10);
        out += SizeLine(n) + std::string(n, 'd') + "XY0\r\n\r\n";
        break;
      }
      default:  // a trailer line ended by a line feed alone
        out += "0\r\nX-T: 1\nX-U: 2\r\n\r\n";
        break;
    }
    return out;
  }

  // Where the bytes are cut into pieces: a few random points, and often one among the last
  // bytes, where a body's last lines end, or each of them (they come a byte at a time).
  std::vector<size_t> Cuts(size_t size) {
    std::vector<size_t> cuts;
    const size_t points = Below(5);
    for (size_t i = 0; i < points; ++i) cuts.push_back(1 + Below(size - 1));
    if (OneIn(2) && size > 8) cuts.push_back(size - 1 - Below(7));
    if (OneIn(6)) {
      for (size_t i = 1 + Below(std::min<size_t>(size, 12)); i > 0; --i) cuts.push_back(size - i);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
  }

  std::chrono::milliseconds Pause() {
    return std::chrono::milliseconds(OneIn(3) ? 0 : OneIn(8) ? 20 + Below(30) : 1 + Below(5));
  }

 private:
  std::mt19937_64 rng_;
};

// What one client of the fuzz found wrong, with the case that showed it.
struct FuzzTally {
  std::atomic<int> whole{0}, malformed{0}, cut{0};
  std::mutex mu;
  std::vector<std::string> faults;  // guarded by mu
  void Fault(std::string text) {
    std::lock_guard<std::mutex> lock(mu);
    if (faults.size() < 10) faults.push_back(std::move(text));
  }
};

// Sends `bytes` in the pieces `cuts` marks, pausing between them; false when the server took
// no more (it may answer and close before the rest).
bool SendInPieces(RawSocket& s, std::string_view bytes, const std::vector<size_t>& cuts,
                  FramingFuzzer& fuzz) {
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from || cut >= bytes.size()) continue;
    if (!s.Send(bytes.substr(from, cut - from))) return false;
    std::this_thread::sleep_for(fuzz.Pause());
    from = cut;
  }
  return s.Send(bytes.substr(from));
}

void FuzzCase(const EchoServer& server, int index, FramingFuzzer& fuzz, FuzzTally& tally) {
  RawSocket s(server.Port(index));
  if (!s.ok()) return tally.Fault("port " + std::to_string(kPortRoles[index]) + " refused");
  ReplyReader reader(s);
  const std::string port = std::to_string(kPortRoles[index]) + ": ";
  switch (fuzz.Below(4)) {
    case 0:
    case 1: {  // one or two whole requests, one after the other on the connection
      std::vector<FuzzRequest> requests = {fuzz.Whole()};
      if (fuzz.OneIn(3)) requests.push_back(fuzz.Whole());
      std::string bytes;
      for (const FuzzRequest& r : requests) bytes += r.bytes;
      SendInPieces(s, bytes, fuzz.Cuts(bytes.size()), fuzz);
      for (const FuzzRequest& r : requests) {
        const std::optional<Reply> reply = reader.Next(20s);
        if (!reply || reply->status != kOk || reply->body != r.echo) {
          return tally.Fault(port + "whole request answered " +
                             (reply ? Shown(reply->status + reply->body) : "nothing") +
                             " rather than " + r.echo + ": " + Shown(bytes));
        }
      }
      ++tally.whole;
      return;
    }
    case 2: {  // a body that cannot be read
      const std::string bytes = fuzz.Malformed();
      SendInPieces(s, bytes, fuzz.Cuts(bytes.size()), fuzz);
      const std::optional<Reply> reply = reader.Next(20s);
      if (!reply || reply->status != kBad || !reader.WaitClosed(20s) || !reader.Rest().empty()) {
        return tally.Fault(port + "malformed body answered " +
                           (reply ? Shown(reply->status + reader.Rest()) : "nothing") + ": " +
                           Shown(bytes));
      }
      ++tally.malformed;
      return;
    }
    default: {  // a request cut off at a random point, the client sending no more
      const FuzzRequest r = fuzz.Whole();
      const size_t cut = 1 + fuzz.Below(r.bytes.size() - 1);
      const std::string bytes = r.bytes.substr(0, cut);
      SendInPieces(s, bytes, fuzz.Cuts(bytes.size()), fuzz);
      ::shutdown(s.fd(), SHUT_WR);
      if (!reader.WaitClosed(20s) ||
          (!reader.Rest().empty() && reader.Rest().rfind("HTTP/1.1 ", 0) != 0)) {
        return tally.Fault(port + "cut request left " + Shown(reader.Rest()) + ": " +
                           Shown(bytes));
      }
      ++tally.cut;
      return;
    }
  }
}

// The framing fuzz, seeded (QIRN_FUZZ_SEED repeats a run) and bounded in time
// (QIRN_FUZZ_SECONDS, 6 by default): clients send fuzzed requests to every port at once. Whole
// requests are echoed exactly, unreadable bodies answered 400, cut ones closed; afterwards
// every port still answers.
TEST(HttpFraming, AFuzzOfCutAndMalformedFramingStopsNoPort) {
  EchoServer server;
  ASSERT_TRUE(server.started);
  const char* seed_text = std::getenv("QIRN_FUZZ_SEED");
  const uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10)
                                             : std::random_device()();
  const char* seconds_text = std::getenv("QIRN_FUZZ_SECONDS");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 6;
  std::cout << "framing fuzz seed: " << seed << " (QIRN_FUZZ_SEED=" << seed << " repeats it)"
            << std::endl;
  RecordProperty("seed", std::to_string(seed));

  FuzzTally tally;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      FramingFuzzer fuzz(seed + static_cast<uint64_t>(t));
      for (int n = t; std::chrono::steady_clock::now() < end; ++n) {
        FuzzCase(server, kPorts[n % 4], fuzz, tally);
      }
    });
  }
  for (std::thread& c : clients) c.join();
  std::cout << "framing fuzz: " << tally.whole << " whole, " << tally.malformed << " malformed, "
            << tally.cut << " cut" << std::endl;
  for (const std::string& f : tally.faults) ADD_FAILURE() << "seed " << seed << ", " << f;
  EXPECT_GT(tally.whole + tally.malformed + tally.cut, 40);

  for (int index : kPorts) {
    ASSERT_GT(server.Port(index), 0) << kPortRoles[index];
    httplib::Client http("127.0.0.1", server.Port(index));
    auto r = http.Post("/after", "x=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << kPortRoles[index];
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, EchoOf("x=1")) << kPortRoles[index];
  }
}

}  // namespace
}  // namespace qirn
