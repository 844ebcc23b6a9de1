// Load benchmark of the server over loopback: 32 client connections (each a thread with its
// own keep-alive connection) for a few seconds per case: (a) GetPZ of one voucher, (b) SavePZ
// of a four-line voucher, (c) the unknown-path echo of port 8008. Reads and saves are spread
// over 8 books, one book per connection group (connection c works on book c % 8); the
// connections of a group take turns, so that no request meets a busy book.
// Prints requests per second and latencies, and (a), (b) as ratios of (c).
// Then (a) and (c) again beside 1,000 slow connections on each of the four ports, each sending
// half a request line and then a header line every 3 seconds (and coming back when the
// server cuts it off): the normal connections should keep at least 80% of their rate.
// Last, resident memory before and after a burst of 50 MB bodies (8008 in memory, 8010 on
// disk): once idle it should come back to within twice its size before the burst.
// Usage: server_load_bench [--seconds=N (default 3; 20 for the full run)] [--connections=N]
//        [--slow=N (slow connections a port, default 1000)]
// The server runs in this process on free loopback ports with a fresh data folder. A request
// answered empty because its book was busy would be sent again (counted as busy-resent); a
// case counts completed requests, and a request's latency runs from its first try (its wait
// for its group's turn included) to its answer.
#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBooks = 8;

// The SavePZ form of a four-line voucher numbered n into book m<book>.
std::string SaveBody(int book, int n) {
  Form f = {{"DBName", Numbered("m", book)}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(f, Numbered("bench", n), 2);
  return FormBody(f);
}

struct Result {
  const char* name = "";
  double seconds = 0;
  long done = 0;
  long retries = 0;
  long errors = 0;
  std::vector<double> latency_ms;  // sorted
  double rate() const { return seconds > 0 ? done / seconds : 0; }
  double pct(double p) const {
    if (latency_ms.empty()) return 0;
    size_t i = std::min(latency_ms.size() - 1, static_cast<size_t>(p * latency_ms.size()));
    return latency_ms[i];
  }
};

// Resident memory of this process, in MiB.
double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Slow clients on some ports: each sends half a request line, then a header line every
// 3 seconds; one the server cut off comes back at its next turn.
class SlowClients {
 public:
  SlowClients(std::vector<int> ports, int per_port) : ports_(std::move(ports)) {
    for (int port : ports_) {
      for (int i = 0; i < per_port; ++i) sockets_.push_back({port, Open(port)});
    }
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        for (auto& [port, fd] : sockets_) {
          if (fd < 0 || ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) != 11) {
            if (fd >= 0) ::close(fd);
            fd = Open(port);
            ++reopened_;
          }
        }
        for (int i = 0; i < 30 && !stop_.load(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (auto& [port, fd] : sockets_) {
      if (fd >= 0) ::close(fd);
    }
  }
  size_t open() const {
    return static_cast<size_t>(std::count_if(sockets_.begin(), sockets_.end(),
                                             [](const auto& s) { return s.second >= 0; }));
  }
  long reopened() const { return reopened_.load(); }

 private:
  static int Open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char kHalf[] = "GET /slow HTTP/1.1\r\nHo";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, kHalf, sizeof kHalf - 1, MSG_NOSIGNAL) < 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::vector<int> ports_;
  std::vector<std::pair<int, int>> sockets_;  // port, descriptor
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reopened_{0};
};

// One case: each connection sends `request(conn, n)` until the time is up.
template <class Send>
Result RunCase(const char* name, int connections, double seconds, Send send) {
  std::vector<std::vector<double>> lat(connections);
  std::atomic<long> done{0}, retries{0}, errors{0};
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      for (int n = 0; Clock::now() < stop; ++n) {
        const auto t0 = Clock::now();
        int r = send(c, n);  // 0 done, 1 busy (sent again), 2 error
        while (r == 1 && Clock::now() < stop) {
          ++retries;
          r = send(c, n);
        }
        if (r == 0) {
          ++done;
          lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } else if (r == 2) {
          ++errors;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  Result res;
  res.name = name;
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  res.done = done;
  res.retries = retries;
  res.errors = errors;
  for (auto& v : lat) res.latency_ms.insert(res.latency_ms.end(), v.begin(), v.end());
  std::sort(res.latency_ms.begin(), res.latency_ms.end());
  return res;
}

int Main(int argc, char** argv) {
  double seconds = 3;
  int connections = 32;
  int slow_per_port = 1000;
  std::string only;  // --case=a, b or c runs that case alone (for profiling)
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--case=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    if (std::strncmp(argv[i], "--connections=", 14) == 0) connections = std::atoi(argv[i] + 14);
    if (std::strncmp(argv[i], "--slow=", 7) == 0) slow_per_port = std::atoi(argv[i] + 7);
  }

  int rc = 0;
  {
    LoopbackServer server(/*developer=*/false, /*pool=*/300);
    if (!server.started) {
      std::fprintf(stderr, "server did not start\n");
      return 1;
    }
    const int port = server.DesktopPort();
    std::vector<std::string> get_bodies;  // case (a) of each book: its voucher 1
    for (int b = 0; b < kBooks; ++b) {
      const std::string book = Numbered("m", b);
      if (server.Desktop("/CreateDATA", CreateForm(book)) != "R=OK") {
        std::fprintf(stderr, "book m%d not created\n", b);
        return 1;
      }
      Form first = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      AddVoucher(first, "bench0", 2);
      if (server.Proc(first) != "OK=1") return 1;
      get_bodies.push_back(FormBody(
          {{"DBName", book}, {"proc", "GetPZ"}, {"pzh", "1"}, {"pztype", "0"}, {"period", "1"}}));
    }
    // The connections of one book's group take turns.
    std::array<std::mutex, kBooks> turn;

    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int c = 0; c < connections; ++c) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
      clients.back()->set_keep_alive(true);
      clients.back()->set_tcp_nodelay(true);  // a form post is written in two parts
    }

    const double skip = 0;
    auto secs = [&](const char* c) { return only.empty() || only == c ? seconds : skip; };
    Result echo = RunCase("(c) unknown-path echo", connections, secs("c"), [&](int c, int) {
      auto r = clients[c]->Get("/nosuchpath");
      return r && r->body == "/nosuchpath" ? 0 : 2;
    });
    Result read = RunCase("(a) GetPZ over 8 books", connections, secs("a"), [&](int c, int) {
      std::lock_guard<std::mutex> mine(turn[c % kBooks]);
      auto r =
          clients[c]->Post("/Proc", get_bodies[c % kBooks], "application/x-www-form-urlencoded");
      if (!r) return 2;
      if (r->body.empty()) return 1;
      return r->body.find("bench0") != std::string::npos ? 0 : 2;
    });
    Result save = RunCase("(b) SavePZ over 8 books", connections, secs("b"), [&](int c, int n) {
      const std::string body = SaveBody(c % kBooks, n);
      std::lock_guard<std::mutex> mine(turn[c % kBooks]);
      auto r = clients[c]->Post("/Proc", body, "application/x-www-form-urlencoded");
      if (!r) return 2;
      if (r->body.empty()) return 1;
      return r->body.rfind("OK=", 0) == 0 ? 0 : 2;
    });

    std::printf("%d connections, %.1f s a case\n", connections, seconds);
    std::printf("%-28s %12s %10s %10s %10s %10s\n", "case", "req/s", "p50 ms", "p99 ms",
                "busy-resent", "errors");
    for (const Result* r : {&read, &save, &echo}) {
      std::printf("%-28s %12.0f %10.3f %10.3f %10ld %10ld\n", r->name, r->rate(), r->pct(0.50),
                  r->pct(0.99), r->retries, r->errors);
    }
    const double ceiling = echo.rate();
    std::printf("reads/echo (a)/(c) = %.2f   saves/echo (b)/(c) = %.2f\n",
                ceiling > 0 ? read.rate() / ceiling : 0, ceiling > 0 ? save.rate() / ceiling : 0);
    if (read.errors + save.errors + echo.errors > 0) rc = 2;

    // Beside slow connections on every port.
    if (only.empty() && slow_per_port > 0) {
      std::vector<int> ports;
      for (int index : {kPort80, kPort8008, kPort8009, kPort8010}) {
        ports.push_back(server.window->BoundPort(index));
      }
      SlowClients slow(ports, slow_per_port);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const size_t held = slow.open();
      Result slow_echo = RunCase("(c) echo beside slow", connections, seconds, [&](int c, int) {
        auto r = clients[c]->Get("/nosuchpath");
        return r && r->body == "/nosuchpath" ? 0 : 2;
      });
      Result slow_read = RunCase("(a) GetPZ beside slow", connections, seconds, [&](int c, int) {
        std::lock_guard<std::mutex> mine(turn[c % kBooks]);
        auto r = clients[c]->Post("/Proc", get_bodies[c % kBooks],
                                  "application/x-www-form-urlencoded");
        if (!r) return 2;
        if (r->body.empty()) return 1;
        return r->body.find("bench0") != std::string::npos ? 0 : 2;
      });
      std::printf("\n%zu slow connections held (%d a port), %ld cut off and opened again\n", held,
                  slow_per_port, slow.reopened());
      for (const Result* r : {&slow_read, &slow_echo}) {
        std::printf("%-28s %12.0f %10.3f %10.3f %10ld %10ld\n", r->name, r->rate(), r->pct(0.50),
                    r->pct(0.99), r->retries, r->errors);
      }
      std::printf("beside slow / alone: reads %.2f, echo %.2f\n",
                  read.rate() > 0 ? slow_read.rate() / read.rate() : 0,
                  echo.rate() > 0 ? slow_echo.rate() / echo.rate() : 0);
      if (slow_read.errors + slow_echo.errors > 0) rc = 2;
    }

    // A burst of large bodies, then idle.
    if (only.empty()) {
      ::malloc_trim(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double before = ResidentMiB();
      double peak = before;
      std::atomic<bool> sampling{true};
      std::thread sampler([&] {
        while (sampling.load()) {
          peak = std::max(peak, ResidentMiB());
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      {
        const std::string big(50u << 20, 'x');
        std::vector<std::thread> burst;
        for (int t = 0; t < 8; ++t) {
          burst.emplace_back([&, t] {
            const int port = server.window->BoundPort(t % 2 == 0 ? kPort8008 : kPort8010);
            httplib::Client http("127.0.0.1", port);
            for (int i = 0; i < 4; ++i) http.Post("/burst", big, "text/plain");
          });
        }
        for (auto& t : burst) t.join();
      }
      ::malloc_trim(0);  // the clients' side of this process
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      sampling = false;
      sampler.join();
      const double after = ResidentMiB();
      std::printf("\nresident MiB: before the burst %.0f, peak %.0f, idle after %.0f (%.2f times)\n",
                  before, peak, after, before > 0 ? after / before : 0);
    }
    clients.clear();
  }
  return rc;
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) { return qirn::Main(argc, argv); }
