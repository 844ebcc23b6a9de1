// Load benchmark of the server over loopback, beside nginx in the same run.
//
// The server runs in this process on free loopback ports with a fresh data folder and 8 books
// of --vouchers=N vouchers each (default 200). The load comes from Debian's `wrk`, a separate
// process, and each figure is also taken of Debian's `nginx` (started here with a temporary
// configuration: 8 workers, `return 200` of a 13-byte body, a free loopback port):
//   GET of an unknown path (the echo), 1, 32 and 1,000 connections;
//   POST of a 3-byte form to an unknown path, 1, 32 and 1,000 connections;
//   GetPZ of random vouchers, 8 connections, one book each (nginx answers the same POSTs).
// Each line gives both rates and their ratio (the goal: 0.5 or more). Without wrk these lines
// are skipped; without nginx they have no peer.
// Then SavePZ of four-line vouchers over the 8 books from 32 connections of this process (the
// connections of a book taking turns); the wrk echo and GetPZ just before and beside 1,000 slow
// connections on each of the four ports (each sending half a request line, then a header line
// every 3 seconds, and coming back when the server cuts it off; others should keep their
// rate); and resident memory before and after a burst of 50 MB bodies (8008 in memory, 8010
// on disk; once idle it should come back to within twice its size before the burst).
// Then the peak resident memory beside the two memory budgets, on each of the four ports: 40
// clients that each ask for a large reply and read none of it, against the reply budget (a
// GetPZs of 99,999 numbers, some 38 MB, on 8008 and in its browser form on 8009; the office's
// page after a login, made from a 38 MB main.html, on 80; a parameter page made from a 38 MB
// page file on 8010); and 16 clients that each post a 60 MB form at once, against the body
// budget. --memory runs only these.
// Each wrk figure is the median of --rounds=N runs (default 3) of --seconds=N (default 3), the
// server's and nginx's runs taken in turn.
// Usage: server_load_bench [--seconds=N] [--rounds=N] [--vouchers=N] [--slow=N (a port)]
//                          [--memory]
#include <arpa/inet.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/routes/office_routes.h"
#include "server/routes/upload_routes.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"

namespace qirn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBooks = 8;
constexpr char kForm[] = "application/x-www-form-urlencoded";

// The SavePZ form of a four-line voucher numbered n into book m<book>.
std::string SaveBody(int book, int n) {
  Form f = {{"DBName", Numbered("m", book)}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(f, Numbered("bench", n), 2);
  return FormBody(f);
}

// Resident memory of this process, in MiB.
double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Starts the peak resident memory of this process afresh; false when the system does not let
// it be reset.
bool ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool done = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && done;
}
// The peak resident memory since the last ResetPeak (VmHWM), in MiB.
double PeakMiB() {
  double kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    }
    std::fclose(f);
  }
  return kib / 1024;
}

// One port's two memory loads: a request whose reply is large, asked by clients that read
// none of it, and a form of 60 MB, posted by many clients at once.
struct PortLoad {
  int index;                // kPort8008, ...
  std::string what;         // what the large reply is
  std::string ask_path;     // the request of the large reply (a form of `ask(client)`)
  std::function<std::string(int)> ask;
  std::string post_path;    // the route the 60 MB forms go to
  std::string post_fields;  // the form's fields before the padding field
};

// The head of a form post of `length` bytes.
std::string PostHead(const std::string& path, size_t length, bool close) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(kForm) +
         (close ? "\r\nConnection: close" : "") + "\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// 40 clients ask for the port's large reply, 8 at a time, and read none of it; the resident
// peak above what the process held before, and what is held once the budget has dropped the
// oldest, beside the reply budget. False when the load did not go through.
bool UnreadReplies(MainWindow& w, const PortLoad& load) {
  const int port = w.BoundPort(load.index);
  size_t reply = 0;
  {
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(300, 0);
    auto r = http.Post(load.ask_path, load.ask(0), kForm);
    reply = r ? r->body.size() : 0;
  }
  ::malloc_trim(0);
  const double base = ResidentMiB();
  ResetPeak();
  constexpr int kStalled = 40, kAtOnce = 8;
  std::vector<RawSocket> stalled;
  bool ok = reply > 0;
  for (int batch = 0; batch < kStalled / kAtOnce && ok; ++batch) {
    const size_t from = stalled.size();
    for (int c = 0; c < kAtOnce; ++c) {
      stalled.emplace_back(port, /*receive_buffer=*/4096);
      const std::string form = load.ask(c);
      ok = ok && stalled.back().Send(PostHead(load.ask_path, form.size(), false) + form);
    }
    ok = ok && WaitUntil(
                   [&] {
                     for (size_t i = from; i < stalled.size(); ++i) {
                       if (!stalled[i].Ended() && stalled[i].Queued() == 0) return false;
                     }
                     return true;
                   },
                   std::chrono::seconds(300));
  }
  const int fit = reply > 0 ? static_cast<int>(w.reply_budget_bytes() / reply) : 0;
  auto open = [&] {
    return static_cast<int>(std::count_if(stalled.begin(), stalled.end(),
                                          [](const RawSocket& c) { return !c.Ended(); }));
  };
  WaitUntil([&] { return open() <= fit + 1; }, std::chrono::seconds(60));
  const double peak = PeakMiB() - base, held = ResidentMiB() - base;
  std::printf("  port %-4d %-34s %5.1f MB each: peak %4.0f MiB, settled %4.0f MiB (%d left)\n",
              kPortRoles[load.index], load.what.c_str(), static_cast<double>(reply) / 1e6, peak,
              held, open());
  return ok;
}

// 16 clients post a 60 MB form each to the port, all at once; the resident peak above what
// the process held before. False when not every form was answered.
bool ManyLargeForms(MainWindow& w, const PortLoad& load, const std::string& pad) {
  constexpr int kPosters = 16;
  const int port = w.BoundPort(load.index);
  const std::string fields = load.post_fields + "&memo=";
  const std::string head = PostHead(load.post_path, fields.size() + pad.size(), true) + fields;
  ::malloc_trim(0);
  const double base = ResidentMiB();
  ResetPeak();
  std::atomic<int> answered{0};
  std::vector<std::thread> posters;
  for (int c = 0; c < kPosters; ++c) {
    posters.emplace_back([&] {
      RawSocket client(port, 1 << 20);
      if (!client.Send(head) || !client.Send(pad)) return;
      if (client.ReadUntilClosed(std::chrono::seconds(600)).rfind("HTTP/1.1 200", 0) == 0) {
        ++answered;
      }
    });
  }
  for (auto& t : posters) t.join();
  std::printf("  port %-4d %-34s peak %4.0f MiB (%d of %d answered)\n", kPortRoles[load.index],
              load.post_path.c_str(), PeakMiB() - base, answered.load(), kPosters);
  return answered.load() == kPosters;
}

// The two memory loads on each of the four ports, each figure the resident peak above what the
// process held just before, beside the budget that bounds it. False when a load did not go
// through.
bool RunMemoryLoads(LoopbackServer& server) {
  MainWindow& w = *server.window;
  if (!ResetPeak()) std::printf("\n(the peak cannot be reset here: peaks are since the start)\n");
  // The large replies of the office and upload ports are pages made from large page files.
  std::string page;
  for (int i = 0; page.size() < size_t{38} * 1000 * 1000; ++i) {
    page += "<p>" + Numbered("line ", i) + std::string(90, 'x') + "</p>\r\n";
  }
  ForceDirectories(w.web_root());
  WriteWholeFile(JoinPath(w.web_root(), "main.html"), page);
  ForceDirectories(JoinPath(w.data_root(), "web"));
  WriteWholeFile(JoinPath(JoinPath(w.data_root(), "web"), "big.htm"), page);
  page = std::string();
  httplib::Client("127.0.0.1", w.BoundPort(kPort80)).Get("/");  // writes the staff file
  const std::string login = "username=" + Pct(G("管理员")) + "&password=";
  auto run = [](int book) {
    return FormBody({{"DBName", Numbered("m", book)}, {"proc", "GetPZs"}, {"bgpzh", "1"},
                     {"edpzh", "99999"}, {"pztype", "0"}, {"period", "1"}});
  };
  const PortLoad loads[] = {
      {kPort8008, "GetPZs of 99,999 numbers", "/Proc", run, "/Proc",
       "DBName=m0&proc=GetPZ&pzh=1&pztype=0&period=1"},
      {kPort8009, "GetPZs of 99,999 numbers (browser)", "/web_proc", run, "/web_proc",
       "DBName=m0&proc=GetPZ&pzh=1&pztype=0&period=1"},
      {kPort80, "login page of a 38 MB main.html", "/login", [&](int) { return login; },
       "/login", login},
      {kPort8010, "page of a 38 MB big.htm", "/big.htm", [](int) { return std::string("a=1"); },
       "/look", "id=u1"},
  };
  bool ok = true;
  std::printf("\n40 clients each asking a large reply and reading none; reply budget %.0f MiB:\n",
              static_cast<double>(w.reply_budget_bytes()) / (1 << 20));
  for (const PortLoad& load : loads) {
    ok = UnreadReplies(w, load) && ok;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("16 clients each posting a 60 MB form at once; body budget %.0f MiB:\n",
              static_cast<double>(w.body_budget_bytes()) / (1 << 20));
  const std::string pad(size_t{60} * 1000 * 1000, 'x');
  for (const PortLoad& load : loads) ok = ManyLargeForms(w, load, pad) && ok;
  return ok;
}

// The full name of a program on the PATH (or in the system folders); "" when none.
std::string FindProgram(const char* name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t colon = path.find(':', pos);
    if (colon == std::string::npos) colon = path.size();
    const std::string file = path.substr(pos, colon - pos) + "/" + name;
    if (colon > pos && ::access(file.c_str(), X_OK) == 0) return file;
    pos = colon + 1;
  }
  return "";
}

// A loopback port no one holds now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool Answers(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(0, 200000);
  return static_cast<bool>(c.Get("/"));
}

// nginx with 8 workers answering every request `return 200` of a 13-byte body; stopped when
// this goes.
class Nginx {
 public:
  Nginx(const std::string& program, const std::string& folder) {
    port_ = FreePort();
    const std::string conf = folder + "/nginx.conf";
    std::string text = "worker_processes 8;\nworker_rlimit_nofile 20000;\ndaemon off;\n";
    text += "pid " + folder + "/nginx.pid;\nerror_log " + folder + "/error.log;\n";
    text += "events { worker_connections 4096; }\nhttp {\n  access_log off;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      text += std::string("  ") + temp + "_temp_path " + folder + "/" + temp + ";\n";
    }
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n";
    text += "    location / { return 200 \"Hello, world!\"; }\n  }\n}\n";
    WriteWholeFile(conf, text);
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string error_log = folder + "/error.log";
      ::execl(program.c_str(), program.c_str(), "-p", folder.c_str(), "-c", conf.c_str(), "-e",
              error_log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 50 && pid_ > 0 && !Answers(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ <= 0 || !Answers(port_)) port_ = 0;
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  int port() const { return port_; }  // 0 when it did not start

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// What wrk tells of one run.
struct WrkFigure {
  double rate = 0;
  long errors = 0;  // socket errors and non-2xx replies
  long short_replies = -1;  // from the GetPZ script: replies too short to hold a voucher
};

long NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + label.size());
}

WrkFigure RunWrkOnce(const std::string& wrk, int port, int connections, double seconds,
                     const std::string& script, const std::string& args) {
  const int threads = std::min(connections, 8);
  std::string command = wrk + " -t" + std::to_string(threads) + " -c" +
                        std::to_string(connections) + " -d" +
                        std::to_string(static_cast<int>(seconds + 0.5)) + "s";
  if (!script.empty()) command += " -s " + script;
  command += " http://127.0.0.1:" + std::to_string(port) + "/nosuchpath";
  if (!args.empty()) command += " -- " + args;
  command += " 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  WrkFigure f;
  const size_t rate = out.find("Requests/sec:");
  if (rate != std::string::npos) f.rate = std::atof(out.c_str() + rate + 13);
  f.errors = NumberAfter(out, "Non-2xx or 3xx responses:");
  const size_t socket = out.find("Socket errors:");
  if (socket != std::string::npos) {
    const std::string line = out.substr(socket, out.find('\n', socket) - socket);
    for (const char* kind : {"connect ", "read ", "write ", "timeout "}) {
      f.errors += NumberAfter(line, kind);
    }
  }
  if (out.find("short replies:") != std::string::npos) {
    f.short_replies = NumberAfter(out, "short replies:");
  }
  return f;
}

// One wrk load, `rounds` times over each port given (taken in turn, so that both meet the
// machine as it is); the median round of each, with the errors of all rounds.
std::vector<WrkFigure> RunWrk(const std::string& wrk, const std::vector<int>& ports,
                              int connections, double seconds, int rounds,
                              const std::string& script = "", const std::string& args = "") {
  std::vector<std::vector<WrkFigure>> runs(ports.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < ports.size(); ++i) {
      runs[i].push_back(RunWrkOnce(wrk, ports[i], connections, seconds, script, args));
    }
  }
  std::vector<WrkFigure> medians;
  for (auto& figures : runs) {
    WrkFigure total;
    for (const WrkFigure& f : figures) {
      total.errors += f.errors;
      if (f.short_replies >= 0) total.short_replies = std::max(0L, total.short_replies) + f.short_replies;
    }
    std::sort(figures.begin(), figures.end(),
              [](const WrkFigure& a, const WrkFigure& b) { return a.rate < b.rate; });
    total.rate = figures.empty() ? 0 : figures[figures.size() / 2].rate;
    medians.push_back(total);
  }
  return medians;
}

// The wrk scripts: a 3-byte form post, and GetPZ of random vouchers with each thread (one
// connection) on its own book m<thread>; replies too short to hold a voucher are counted.
void WriteScripts(const std::string& folder) {
  WriteWholeFile(folder + "/post.lua",
                 "wrk.method = \"POST\"\nwrk.body = \"a=1\"\n"
                 "wrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n");
  WriteWholeFile(folder + "/getpz.lua",
                 "local made = 0\nlocal threads = {}\n"
                 "function setup(thread)\n"
                 "  thread:set(\"book\", \"m\" .. made)\n"
                 "  made = made + 1\n"
                 "  table.insert(threads, thread)\nend\n"
                 "function init(args)\n"
                 "  vouchers = tonumber(args[1]) or 100\n  short = 0\n"
                 "  math.randomseed(os.time() * 100 + tonumber(string.sub(book, 2)))\nend\n"
                 "function request()\n"
                 "  local body = \"DBName=\" .. book .. \"&proc=GetPZ&pzh=\" .. "
                 "math.random(1, vouchers) .. \"&pztype=0&period=1\"\n"
                 "  return wrk.format(\"POST\", \"/Proc\", {[\"Content-Type\"] = "
                 "\"application/x-www-form-urlencoded\"}, body)\nend\n"
                 "function response(status, headers, body)\n"
                 "  if #body < 20 then short = short + 1 end\nend\n"
                 "function done(summary, latency, requests)\n"
                 "  local n = 0\n"
                 "  for _, t in ipairs(threads) do n = n + t:get(\"short\") end\n"
                 "  io.write(\"short replies: \" .. n .. \"\\n\")\nend\n");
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

struct Result {
  double seconds = 0;
  long done = 0;
  long retries = 0;
  long errors = 0;
  double rate() const { return seconds > 0 ? done / seconds : 0; }
};

// A case of in-process clients: each connection sends `request(conn, n)` until the time is up.
template <class Send>
Result RunCase(int connections, double seconds, Send send) {
  std::atomic<long> done{0}, retries{0}, errors{0};
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      for (int n = 0; Clock::now() < stop; ++n) {
        int r = send(c, n);  // 0 done, 1 busy (sent again), 2 error
        while (r == 1 && Clock::now() < stop) {
          ++retries;
          r = send(c, n);
        }
        if (r == 0) ++done;
        if (r == 2) ++errors;
      }
    });
  }
  for (auto& t : threads) t.join();
  Result res;
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  res.done = done;
  res.retries = retries;
  res.errors = errors;
  return res;
}

void PrintPair(const char* name, const WrkFigure& ours, const std::optional<WrkFigure>& peer) {
  std::printf("%-58s %12.0f", name, ours.rate);
  if (peer) {
    std::printf(" %12.0f %7.2f", peer->rate, peer->rate > 0 ? ours.rate / peer->rate : 0);
  } else {
    std::printf(" %12s %7s", "-", "-");
  }
  std::printf(" %8ld", ours.errors);
  if (ours.short_replies >= 0) std::printf("  (short replies %ld)", ours.short_replies);
  std::printf("\n");
}

int Main(int argc, char** argv) {
  double seconds = 3;
  int rounds = 3;
  int vouchers = 200;
  int slow_per_port = 1000;
  bool memory_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--vouchers=", 11) == 0) vouchers = std::atoi(argv[i] + 11);
    if (std::strncmp(argv[i], "--slow=", 7) == 0) slow_per_port = std::atoi(argv[i] + 7);
    if (std::strcmp(argv[i], "--memory") == 0) memory_only = true;
  }
  // As the program sets its allocator: large blocks mapped on their own, few arenas.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_ARENA_MAX, 8);
  ::signal(SIGPIPE, SIG_IGN);

  int rc = 0;
  LoopbackServer server(/*developer=*/false, /*pool=*/300, /*ini=*/"", ConnectionLimits{},
                        [](MainWindow& window, BookService& books) {
                          InstallOfficeRoutes(window);
                          InstallUploadRoutes(window, books.folders());
                        });
  if (!server.started) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  const int port = server.DesktopPort();
  std::vector<std::string> get_bodies;  // each book's voucher 1
  {
    httplib::Client http("127.0.0.1", port);
    for (int b = 0; b < kBooks; ++b) {
      const std::string book = Numbered("m", b);
      if (server.Desktop("/CreateDATA", CreateForm(book)) != "R=OK") {
        std::fprintf(stderr, "book m%d not created\n", b);
        return 1;
      }
      for (int n = 0; n < vouchers; ++n) {
        auto r = http.Post("/Proc", SaveBody(b, n), kForm);
        if (!r || r->body.rfind("OK=", 0) != 0) {
          std::fprintf(stderr, "voucher %d of m%d not saved\n", n, b);
          return 1;
        }
      }
      get_bodies.push_back(FormBody(
          {{"DBName", book}, {"proc", "GetPZ"}, {"pzh", "1"}, {"pztype", "0"}, {"period", "1"}}));
    }
  }

  if (memory_only) return RunMemoryLoads(server) ? 0 : 2;

  TempDir scratch;
  WriteScripts(scratch.path());
  const std::string post_lua = scratch.path() + "/post.lua";
  const std::string getpz_lua = scratch.path() + "/getpz.lua";
  const std::string wrk = FindProgram("wrk");
  const std::string nginx_program = FindProgram("nginx");
  if (wrk.empty()) {
    std::printf("wrk is not installed: the figures beside nginx are skipped\n");
  } else {
    std::unique_ptr<Nginx> nginx;
    if (!nginx_program.empty()) nginx = std::make_unique<Nginx>(nginx_program, scratch.path());
    const int peer = nginx ? nginx->port() : 0;
    if (peer == 0) std::printf("nginx is not installed or did not start: no peer figures\n");
    std::printf("wrk, the median of %d rounds of %.0f s, %d vouchers a book\n", rounds, seconds,
                vouchers);
    std::printf("%-58s %12s %12s %7s %8s\n", "figure (requests/s)", "qirnsrv", "nginx", "ratio",
                "errors");
    std::vector<int> ports = {port};
    if (peer != 0) ports.push_back(peer);
    // The books' writes reach the disk and both servers take a first load before the count.
    ::sync();
    RunWrk(wrk, ports, 32, 1, 1);
    auto pair = [&](const char* name, int connections, const std::string& script,
                    const std::string& args = "") {
      const std::vector<WrkFigure> f =
          RunWrk(wrk, ports, connections, seconds, rounds, script, args);
      PrintPair(name, f[0], f.size() > 1 ? std::optional<WrkFigure>(f[1]) : std::nullopt);
      if (f[0].errors > 0 || f[0].short_replies > 0) rc = 2;
    };
    pair("GET of an unknown path (the echo), 1 connection", 1, "");
    pair("the same, 32 connections", 32, "");
    pair("the same, 1,000 connections", 1000, "");
    pair("POST of a 3-byte form to an unknown path, 1 connection", 1, post_lua);
    pair("the same, 32 connections", 32, post_lua);
    pair("the same, 1,000 connections", 1000, post_lua);
    pair("GetPZ of random vouchers, 8 connections, one book each", 8, getpz_lua,
         std::to_string(vouchers));
  }

  // The in-process clients: one keep-alive connection a thread.
  constexpr int kConnections = 32;
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_keep_alive(true);
    clients.back()->set_tcp_nodelay(true);  // a form post is written in two parts
  }
  std::array<std::mutex, kBooks> turn;  // the connections of one book take turns
  const Result save = RunCase(kConnections, seconds, [&](int c, int n) {
    const std::string body = SaveBody(c % kBooks, vouchers + n);
    std::lock_guard<std::mutex> mine(turn[c % kBooks]);
    auto r = clients[c]->Post("/Proc", body, kForm);
    if (!r) return 2;
    if (r->body.empty()) return 1;
    return r->body.rfind("OK=", 0) == 0 ? 0 : 2;
  });
  std::printf("\nSavePZ of four-line vouchers over 8 books, 32 in-process connections: %.0f/s "
              "(busy-resent %ld, errors %ld)\n",
              save.rate(), save.retries, save.errors);
  if (save.errors > 0) rc = 2;

  // Beside slow connections on every port.
  if (slow_per_port > 0) {
    std::vector<int> ports;
    for (int index : {kPort80, kPort8008, kPort8009, kPort8010}) {
      ports.push_back(server.window->BoundPort(index));
    }
    const std::string books = std::to_string(vouchers);
    std::optional<WrkFigure> echo_alone, read_alone;
    if (!wrk.empty()) {
      echo_alone = RunWrk(wrk, {port}, 32, seconds, rounds)[0];
      read_alone = RunWrk(wrk, {port}, 8, seconds, rounds, getpz_lua, books)[0];
    }
    SlowClients slow(ports, slow_per_port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t held = slow.open();
    std::printf("\n%zu slow connections held (%d a port)\n", held, slow_per_port);
    if (!wrk.empty()) {
      const WrkFigure echo = RunWrk(wrk, {port}, 32, seconds, rounds)[0];
      const WrkFigure read = RunWrk(wrk, {port}, 8, seconds, rounds, getpz_lua, books)[0];
      std::printf("echo, 32 connections: %.0f/s beside them, %.0f/s alone just before (%.2f)\n",
                  echo.rate, echo_alone->rate,
                  echo_alone->rate > 0 ? echo.rate / echo_alone->rate : 0);
      std::printf("GetPZ, 8 connections: %.0f/s beside them, %.0f/s alone just before (%.2f)\n",
                  read.rate, read_alone->rate,
                  read_alone->rate > 0 ? read.rate / read_alone->rate : 0);
      if (echo.errors + read.errors > 0 || read.short_replies > 0) rc = 2;
    } else {
      const Result read = RunCase(kConnections, seconds, [&](int c, int) {
        std::lock_guard<std::mutex> mine(turn[c % kBooks]);
        auto r = clients[c]->Post("/Proc", get_bodies[c % kBooks], kForm);
        if (!r) return 2;
        if (r->body.empty()) return 1;
        return r->body.find("MV=i_pzh=1") != std::string::npos ? 0 : 2;
      });
      std::printf("GetPZ, 32 in-process connections, beside slow: %.0f/s\n", read.rate());
      if (read.errors > 0) rc = 2;
    }
    std::printf("slow connections cut off and opened again meanwhile: %ld\n", slow.reopened());
  }

  // A burst of large bodies, then idle.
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
        const int to = server.window->BoundPort(t % 2 == 0 ? kPort8008 : kPort8010);
        httplib::Client http("127.0.0.1", to);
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
  clients.clear();
  if (!RunMemoryLoads(server)) rc = 2;
  return rc;
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) { return qirn::Main(argc, argv); }
