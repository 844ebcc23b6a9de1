// Durable saves through the server's HTTP path beside SQLite, in one run on one disk.
//
// Ours: the server in this process on free loopback ports (every reply sent only once its
// command will survive a power cut, the default), clients saving vouchers of 2 to 6 lines with
// SavePZ on port 8008, each over a connection of its own, a busy book's empty answer sent
// again at once as the desktop client does; a save counts when its "OK=" came back.
// SQLite: the same head and lines in one transaction (the next number read first), WAL with
// synchronous=FULL, a connection per thread.
// Cases: 1 thread on 1 book, 8 threads on 1 book, 8 threads on 8 books. Each figure is the
// median of --rounds=N runs (default 5) of --seconds=N (default 2), the sides in turn (which
// goes first alternating from round to round); each ratio is the median of the rounds' own
// ratios, as the disk's speed drifts from round to round. The one thread's case also measures its saves
// with sync_writes=0 and one 4 KiB write and fdatasync in the same folder (sampled before,
// between and after the saves), and sets the durable save's time beside the sum of those two:
// what durability costs beyond its sync; and the floor of a save, a request the server answers
// at once plus that fdatasync. Beside it, the same ratio for a bare loopback server that only
// writes a frame of a save's size to a log and syncs it for each request, over the same client:
// what the machine adds to a durable request whatever the server does. Each round's line also
// gives the longest single durable save of either: the disk now and then holds a request back
// for milliseconds or more, and a round with such a stall in one side's seconds stands apart.
// Then renumbering: SavePZ in mode Insert at number 1 of a period of --vouchers=N four-line
// vouchers (default 20,000), filled by as many saves over HTTP first (8 clients), beside SQLite
// moving the same heads and lines up and inserting in one durable transaction; medians of 5
// (each insert taken back after, not timed), in each of the rounds.
// Each figure is printed with its goal: (a) durable save time at most 1.15 x (unsynced save +
// fdatasync); (b) 8 threads on 1 book and on 8 books at least SQLite's saves a second; (c) 1
// thread at least 0.9 of SQLite's; (d) the renumbering Insert at most SQLite's time.
// The save cases' clients write each request in one send (--client=httplib: cpp-httplib's,
// which writes the head and the body apart).
// Usage: durable_save_bench [--seconds=N] [--rounds=N] [--vouchers=N] [--case=1|2|3|4]
//                           [--unsynced=1] [--sqlite=0] [--client=httplib]
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/sqlite_book.h"
#include "bench/voucher_book.h"
#include "tablestore/book_log.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"

namespace qirn {
namespace {

using namespace voucher_book;
using Clock = std::chrono::steady_clock;
constexpr char kForm[] = "application/x-www-form-urlencoded";

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The lines of the i-th saved voucher: 2 to 6, the last one the credit of the others.
std::vector<Line> SaveLines(int i) {
  const int n = 2 + i % 5;
  const std::string memo = G("报销差旅费") + std::to_string(i);
  std::vector<Line> lines;
  long cents = 0;
  auto money = [](long c) { return std::to_string(c / 100) + "." + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100); };
  for (int k = 0; k + 1 < n; ++k) {
    const long amount = (100 + (i + k) % 900) * 100 + 50;
    cents += amount;
    lines.push_back({memo, "6602", money(amount), ""});
  }
  lines.push_back({memo, "1001", "", money(cents)});
  return lines;
}

std::string SaveBody(const std::string& book, int i, const std::string& mode = "Add",
                     const std::string& number = "0", const std::vector<Line>& lines = {}) {
  Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  for (const std::string& line :
       {"Mode=" + mode, "MV=i_pzh=" + number, std::string("MV=i_date=2024-1-5"),
        std::string("MV=i_make=admin"), std::string("DF=i_mem\ti_kmno\ti_j\ti_d")})
    f.push_back({"txt", line});
  for (const Line& l : lines.empty() ? SaveLines(i) : lines)
    f.push_back({"txt", "DV=" + l.memo + "\t" + l.code + "\t" + l.debit + "\t" + l.credit});
  return FormBody(f);
}

// ---- Ours ------------------------------------------------------------------------------------

// An HTTP head in lower case, for finding its fields.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A client that writes each request whole in one send and reads its reply off the socket, as
// a desktop client's socket does: the server wakes once a request. (cpp-httplib writes the head
// and the body apart and polls around each: two wakes of the server a request.)
class LeanClient {
 public:
  explicit LeanClient(int port) : port_(port) {}

  // POSTs a form; false when the connection failed (it is made anew on the next call).
  bool Post(const std::string& target, const std::string& body, std::string& reply) {
    if (!socket_ && !Connect()) return false;
    request_.clear();
    request_ += "POST ";
    request_ += target;
    request_ += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: ";
    request_ += kForm;
    request_ += "\r\nContent-Length: ";
    request_ += std::to_string(body.size());
    request_ += "\r\n\r\n";
    request_ += body;
    if (!socket_->Send(request_)) return Drop();
    // The head, then as much of the body as its length says.
    size_t head_end;
    while ((head_end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!Read()) return Drop();
    const std::string head = Lower(std::string_view(in_).substr(0, head_end));
    const size_t length_at = head.find("\r\ncontent-length:");
    if (length_at == std::string::npos) return Drop();  // every reply of these routes has one
    const size_t length = std::strtoul(head.c_str() + length_at + 17, nullptr, 10);
    while (in_.size() < head_end + 4 + length)
      if (!Read()) return Drop();
    reply.assign(in_, head_end + 4, length);
    in_.erase(0, head_end + 4 + length);
    if (head.find("connection: close") != std::string::npos) Drop();
    return true;
  }

 private:
  bool Connect() {
    socket_ = std::make_unique<RawSocket>(port_);
    if (!socket_->ok()) return Drop();
    const int one = 1;
    ::setsockopt(socket_->fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  bool Drop() {
    socket_.reset();
    in_.clear();
    return false;
  }
  bool Read() {
    char buf[16384];
    const ssize_t n = ::recv(socket_->fd(), buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int port_;
  std::unique_ptr<RawSocket> socket_;
  std::string request_, in_;
};

// Which client the save cases use: the lean one (default) or cpp-httplib (--client=httplib).
bool g_httplib_client = false;

// The longest single save of the last run of OurSaves or BareSaves, in seconds (its busy
// answers sent again counted in): a stall of the disk shows here.
std::atomic<double> g_longest_save{0};

void NoteSaveTime(double t) {
  double seen = g_longest_save.load();
  while (t > seen && !g_longest_save.compare_exchange_weak(seen, t)) {
  }
}

// Saves a second: `threads` clients for `seconds`, client t on book m<t % books>.
double OurSaves(LoopbackServer& s, int threads, int books, double seconds) {
  g_longest_save = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> saved{0}, failed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", s.DesktopPort());
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      const std::string book = Numbered("m", t % books);
      LeanClient lean(s.DesktopPort());
      std::string reply;
      // The reply's body, "" for none (a busy book's empty answer, or a failed connection).
      auto post = [&](const std::string& body) -> const std::string& {
        reply.clear();
        if (g_httplib_client) {
          if (auto r = c.Post("/Proc", body, kForm)) reply = std::move(r->body);
        } else {
          lean.Post("/Proc", body, reply);
        }
        return reply;
      };
      for (int i = t * 1000000; !stop.load(std::memory_order_relaxed); ++i) {
        const std::string body = SaveBody(book, i);
        const auto t0 = Clock::now();
        for (;;) {
          const std::string& r = post(body);
          if (!r.empty()) {
            (r.rfind("OK=", 0) == 0 ? saved : failed)++;
            NoteSaveTime(Since(t0));
            break;
          }
          if (stop.load(std::memory_order_relaxed)) break;
        }
      }
    });
  }
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& c : clients) c.join();
  if (failed.load() > 0) std::fprintf(stderr, "ours: %ld saves refused\n", failed.load());
  return static_cast<double>(saved.load()) / Since(t0);
}

// A bare server on loopback, for what the machine itself adds to a durable request: it reads
// each request (head and body), writes a frame of a save's size to a log and syncs it (with
// `sync`), and answers "OK=1". The log is written as ours is: a file of zeros made beforehand,
// each frame after the last, in whole 4 KiB blocks around the page cache where the system
// allows it, in one write that answers once the blocks are on the disk (RWF_DSYNC). Saves a
// second over one connection of the lean client.
double BareSaves(const std::string& dir, bool sync, double seconds) {
  constexpr size_t kFrame = 2116, kBlock = 4096;
  constexpr int64_t kLogSize = int64_t{4} << 20;
  const std::string path = JoinPath(dir, "bare.log");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  {
    const std::string zeros(static_cast<size_t>(kLogSize), '\0');
    if (::pwrite(fd, zeros.data(), zeros.size(), 0) != kLogSize || ::fsync(fd) != 0) {
      ::close(fd);
      return 0;
    }
  }
  int direct = ::open(path.c_str(), O_RDWR | O_DIRECT);
  void* room = nullptr;
  if (::posix_memalign(&room, kBlock, 4 * kBlock) != 0) room = nullptr;
  std::unique_ptr<char, decltype(&std::free)> blocks(static_cast<char*>(room), &std::free);
  if (blocks) std::memset(blocks.get(), 'f', 4 * kBlock);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || !blocks || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) ::close(listener);
    if (direct >= 0) ::close(direct);
    ::close(fd);
    return 0;
  }
  std::thread server([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    static const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nOK=1";
    std::string in;
    char buf[16384];
    int64_t end = 0;
    for (;;) {
      size_t head_end, length;
      for (;;) {
        head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          const size_t at = Lower(std::string_view(in).substr(0, head_end)).find("content-length:");
          length = at == std::string::npos ? 0 : std::strtoul(in.c_str() + at + 15, nullptr, 10);
          if (in.size() >= head_end + 4 + length) break;
        }
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) {
          ::close(c);
          return;
        }
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, head_end + 4 + length);
      if (sync) {
        if (end + static_cast<int64_t>(kFrame) > kLogSize) end = 0;
        const int64_t from = end / kBlock * kBlock;
        const int64_t to = (end + static_cast<int64_t>(kFrame) + kBlock - 1) / kBlock * kBlock;
        const size_t n = static_cast<size_t>(to - from);
        iovec v{blocks.get(), n};
        if (direct < 0 || ::pwritev2(direct, &v, 1, from, RWF_DSYNC) != static_cast<ssize_t>(n)) {
          if (::pwrite(fd, blocks.get(), n, from) != static_cast<ssize_t>(n) || ::fdatasync(fd) != 0)
            break;
        }
        end += static_cast<int64_t>(kFrame);
      }
      if (::write(c, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    }
    ::close(c);
  });
  long saved = 0;
  double took = 0;
  {
    LeanClient lean(ntohs(addr.sin_port));
    std::string answer;
    const std::string body = SaveBody("m0", 1);
    g_longest_save = 0;
    const auto t0 = Clock::now();
    for (auto t = t0; Since(t0) < seconds && lean.Post("/Proc", body, answer); t = Clock::now()) {
      NoteSaveTime(Since(t));
      ++saved;
    }
    took = Since(t0);
  }  // the connection closes: the server's loop ends
  server.join();
  ::close(listener);
  if (direct >= 0) ::close(direct);
  ::close(fd);
  ::unlink(path.c_str());
  return took > 0 ? static_cast<double>(saved) / took : 0;
}

// Seconds a request takes that the server answers at once (a path outside port 8008's route
// table, which touches no book): the round trip of the save's client, the floor of a save.
double RoundTrip(LoopbackServer& s, int n = 2000) {
  LeanClient lean(s.DesktopPort());
  std::string reply;
  std::vector<double> times;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    if (!lean.Post("/no_such_route", "a=1", reply)) continue;
    times.push_back(Since(t0));
  }
  return times.empty() ? 0 : Median(times);
}

// ---- SQLite ----------------------------------------------------------------------------------

// One voucher's head and lines under `number`, as the server's saves write them.
void InsertVoucher(sqlite_book::VoucherInserts& v, const std::vector<Line>& lines, int64_t number) {
  v.Insert("0", "1", number, "2024-1-5", lines);
}

// A database of the voucher tables.
void MakeSqliteBook(const std::string& path) {
  sqlite_book::Sql sql(path);
  sqlite_book::MakeVoucherTables(sql);
}

double SqliteSaves(const std::string& dir, int threads, int books, double seconds) {
  for (int b = 0; b < books; ++b) MakeSqliteBook(JoinPath(dir, Numbered("s", b) + ".sqlite"));
  std::atomic<bool> stop{false};
  std::atomic<long> saved{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      sqlite_book::Sql sql(JoinPath(dir, Numbered("s", t % books) + ".sqlite"));
      sqlite3_stmt* next = sql.Prepare(
          "SELECT COALESCE(MAX(pzh), 0) + 1 FROM pzh WHERE type='0' AND period='1'");
      sqlite_book::VoucherInserts inserts(sql);
      for (int i = t * 1000000; !stop.load(std::memory_order_relaxed); ++i) {
        if (!sql.Exec("BEGIN IMMEDIATE")) continue;
        sqlite3_step(next);
        const int64_t number = sqlite3_column_int64(next, 0);
        sqlite3_reset(next);
        InsertVoucher(inserts, SaveLines(i), number);
        if (sql.Exec("COMMIT")) saved++;
      }
      sqlite3_finalize(next);
    });
  }
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& c : clients) c.join();
  return static_cast<double>(saved.load()) / Since(t0);
}

// ---- The disk -------------------------------------------------------------------------------

// Seconds each of `n` 4 KiB writes and fdatasyncs took in `dir`, overwriting a page of a file
// whose blocks are already there, as a log frame does.
std::vector<double> SyncTimes(const std::string& dir, int n) {
  const std::string path = JoinPath(dir, "sync_probe");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<double> times;
  if (fd < 0) return times;
  std::string page(4096, 'x');
  if (::pwrite(fd, page.data(), page.size(), 0) == 4096 && ::fsync(fd) == 0) {
    for (int i = 0; i < n; ++i) {
      page[i % page.size()] = static_cast<char>('a' + i % 26);
      const auto t0 = Clock::now();
      if (::pwrite(fd, page.data(), page.size(), 0) != 4096 || ::fdatasync(fd) != 0) break;
      times.push_back(Since(t0));
    }
  }
  ::close(fd);
  ::unlink(path.c_str());
  return times;
}

// ---- Renumbering -----------------------------------------------------------------------------

constexpr int kRenumberRounds = 5;
constexpr int kFillClients = 8;

double OurRenumber(int vouchers, const std::string& ini) {
  LoopbackServer s(false, 8, ini);
  const std::string book = "r";
  MakeBook(s.File(book + ".wdb"), 1);
  // The period is filled as clients fill it: saves over HTTP, each durable before its reply.
  std::atomic<int> next{0};
  std::atomic<long> refused{0};
  std::vector<std::thread> fill;
  for (int t = 0; t < kFillClients; ++t) {
    fill.emplace_back([&] {
      httplib::Client c("127.0.0.1", s.DesktopPort());
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      for (int i = next++; i < vouchers; i = next++) {
        const std::string body = SaveBody(book, i, "Add", "0", VoucherLines(i));
        for (;;) {
          auto r = c.Post("/Proc", body, kForm);
          if (r && !r->body.empty()) {
            if (r->body.rfind("OK=", 0) != 0) refused++;
            break;
          }
        }
      }
    });
  }
  for (auto& t : fill) t.join();
  if (refused.load() > 0) std::fprintf(stderr, "renumbering: %ld saves refused\n", refused.load());
  httplib::Client c("127.0.0.1", s.DesktopPort());
  c.set_read_timeout(600);
  c.set_tcp_nodelay(true);
  const std::string insert = SaveBody(book, vouchers, "Insert", "1", VoucherLines(vouchers));
  Form remove = {{"DBName", book}, {"proc", "DeletePZH_Noop"}, {"pzh", "1"}, {"pztype", "0"},
                 {"period", "1"}};
  std::vector<double> times;
  for (int r = 0; r < kRenumberRounds; ++r) {
    const auto t0 = Clock::now();
    auto reply = c.Post("/Proc", insert, kForm);
    times.push_back(Since(t0));
    if (!reply || reply->body != "OK=1")
      std::fprintf(stderr, "renumbering went wrong: %s\n", reply ? reply->body.c_str() : "no reply");
    c.Post("/Proc", FormBody(remove), kForm);
  }
  return Median(times);
}

double SqliteRenumber(const std::string& dir, int vouchers) {
  const std::string path = JoinPath(dir, "r.sqlite");
  MakeSqliteBook(path);
  sqlite_book::Sql sql(path);
  sqlite_book::VoucherInserts inserts(sql);
  sql.Exec("BEGIN");
  for (int i = 0; i < vouchers; ++i) InsertVoucher(inserts, VoucherLines(i), i + 1);
  sql.Exec("COMMIT");
  std::vector<double> times;
  for (int r = 0; r < kRenumberRounds; ++r) {
    const auto t0 = Clock::now();
    sql.Exec("BEGIN");
    sql.Exec("UPDATE pzh SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=1");
    sql.Exec("UPDATE pz SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=1");
    InsertVoucher(inserts, VoucherLines(vouchers), 1);
    sql.Exec("COMMIT");
    times.push_back(Since(t0));
    sql.Exec("BEGIN");
    sql.Exec("DELETE FROM pzh WHERE type='0' AND period='1' AND pzh=1");
    sql.Exec("DELETE FROM pz WHERE type='0' AND period='1' AND pzh=1");
    sql.Exec("UPDATE pzh SET pzh=pzh-1 WHERE type='0' AND period='1' AND pzh>1");
    sql.Exec("UPDATE pz SET pzh=pzh-1 WHERE type='0' AND period='1' AND pzh>1");
    sql.Exec("COMMIT");
  }
  return Median(times);
}

int Flag(int argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  return fallback;
}

// Each round's figures side by side: the disk's speed drifts from one second to the next, so
// that a ratio is taken within each round (both sides measured within seconds of each other),
// and the median of those stands for the run.
struct Figures {
  std::vector<double> ours, lite;
  double Ours() const { return Median(ours); }
  double Lite() const { return Median(lite); }
  double Ratio() const {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < lite.size(); ++i) r.push_back(ours[i] / lite[i]);
    return Median(r);
  }
};

const char* Met(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  using namespace qirn;
  // As the program sets its allocator: large blocks mapped on their own, few arenas.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_ARENA_MAX, 8);
  const double seconds = Flag(argc, argv, "--seconds", 2);
  const int rounds = std::max(1, Flag(argc, argv, "--rounds", 5));
  const int vouchers = Flag(argc, argv, "--vouchers", 20000);
  // --unsynced=1: the same without the sync of each command (sync_writes=0), to see its cost.
  // A server is told so by its settings file, as a user tells it (the program's start-up reads
  // the file and sets the syncs from it).
  const bool synced = Flag(argc, argv, "--unsynced", 0) == 0;
  const std::string unsynced_ini = "sync_writes=0\r\n";
  const std::string ini = synced ? "" : unsynced_ini;
  // --sqlite=0: our durable saves alone (for strace or perf).
  const bool sqlite = Flag(argc, argv, "--sqlite", 1) != 0;
  // --client=httplib: the save cases' clients are cpp-httplib's (two sends a request).
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--client=httplib") == 0) g_httplib_client = true;
  const struct {
    const char* name;
    int threads, books;
    const char* goal;
    double floor;
  } cases[] = {{"1 thread, 1 book", 1, 1, "(c)", 0.9},
               {"8 threads, 1 book", 8, 1, "(b)", 1.0},
               {"8 threads, 8 books", 8, 8, "(b)", 1.0}};
  const int only = Flag(argc, argv, "--case", 0);  // 1, 2 or 3: that case alone; 4: the renumbering alone
  for (const auto& c : cases) {
    if (only != 0 && &c - cases + 1 != only) continue;
    const bool one = c.threads == 1 && synced && sqlite;
    Figures saves;
    std::vector<double> unsynced, sync, sync_median, trip, cost, cost_median, bare, bare_unsynced,
        bare_cost;
    // The disk's sync time drifts within a run: it is sampled before, between and after the
    // saves of the round, and the sides take turns at going first. The saves' figures are
    // means (a count over a time, slow ones and all), and so is the sync's that (a) sets beside
    // them; the ratio against the sync's median is printed too.
    std::vector<double> round_sync;
    auto probe_disk = [&] {
      TempFolder dir;
      const std::vector<double> times = SyncTimes(dir.path, 300);
      round_sync.insert(round_sync.end(), times.begin(), times.end());
    };
    for (int r = 0; r < rounds; ++r) {
      auto lite = [&] {
        if (!sqlite) return;
        TempFolder dir;
        saves.lite.push_back(SqliteSaves(dir.path, c.threads, c.books, seconds));
      };
      if (r % 2 == 1) lite();
      round_sync.clear();
      double longest = 0, bare_longest = 0;
      if (one) probe_disk();
      {
        LoopbackServer s(false, 8, ini);
        for (int b = 0; b < c.books; ++b) MakeBook(s.File(Numbered("m", b) + ".wdb"), 1);
        saves.ours.push_back(OurSaves(s, c.threads, c.books, seconds));
        longest = g_longest_save.load();
      }
      if (one) {
        {
          TempFolder dir;
          bare.push_back(BareSaves(dir.path, true, seconds));
          bare_longest = g_longest_save.load();
        }
        probe_disk();
        {
          LoopbackServer s(false, 8, unsynced_ini);
          MakeBook(s.File("m0.wdb"), 1);
          unsynced.push_back(OurSaves(s, 1, 1, seconds));
          trip.push_back(RoundTrip(s));
        }
        {
          TempFolder dir;
          bare_unsynced.push_back(BareSaves(dir.path, false, seconds));
        }
        probe_disk();
        sync.push_back(Mean(round_sync));
        sync_median.push_back(Median(round_sync));
        cost.push_back((1 / saves.ours.back()) / (1 / unsynced.back() + sync.back()));
        cost_median.push_back((1 / saves.ours.back()) / (1 / unsynced.back() + sync_median.back()));
        bare_cost.push_back((1 / bare.back()) / (1 / bare_unsynced.back() + sync.back()));
        std::fprintf(stderr,
                     "  round %d: durable %.0f us, sync_writes=0 %.0f us, fdatasync mean %.0f us, "
                     "median %.0f us: (a) %.2f (%.2f); bare server %.0f / %.0f us: %.2f; longest "
                     "durable save %.1f ms, the bare server's %.1f ms\n",
                     r + 1, 1e6 / saves.ours.back(), 1e6 / unsynced.back(), 1e6 * sync.back(),
                     1e6 * sync_median.back(), cost.back(), cost_median.back(), 1e6 / bare.back(),
                     1e6 / bare_unsynced.back(), bare_cost.back(), 1e3 * longest,
                     1e3 * bare_longest);
      }
      if (r % 2 == 0) lite();
    }
    if (one) {
      const double durable = 1e6 / saves.Ours(), unsynced_us = 1e6 / Median(unsynced),
                   disk = 1e6 * Median(sync), disk_median = 1e6 * Median(sync_median),
                   ratio = Median(cost);
      const double floor_us = 1e6 * Median(trip) + disk_median;
      std::printf("floor: round trip %.0f us + 4 KiB fdatasync %.0f us (median) = %.0f us (%.0f "
                  "saves/s)\n",
                  1e6 * Median(trip), disk_median, floor_us, 1e6 / floor_us);
      std::printf("one thread: durable save %.0f us, sync_writes=0 save %.0f us, 4 KiB fdatasync "
                  "%.0f us (mean)\n  (a) durable / (sync_writes=0 + fdatasync) %.2f   goal <= 1.15  "
                  "%s\n      (against the fdatasync's median: %.2f)\n",
                  durable, unsynced_us, disk, ratio, Met(ratio <= 1.15), Median(cost_median));
      std::printf("  a bare loopback server doing only a log write and sync a request: %.0f us, "
                  "without them %.0f us:\n      the same ratio for it %.2f (what the machine adds)\n",
                  1e6 / Median(bare), 1e6 / Median(bare_unsynced), Median(bare_cost));
    }
    if (sqlite) {
      const double o = saves.Ours(), l = saves.Lite(), ratio = saves.Ratio();
      std::printf("durable saves, %-18s ours %7.0f/s  sqlite FULL %7.0f/s\n  %s ours/sqlite %.2f   "
                  "goal >= %.2f  %s\n",
                  c.name, o, l, c.goal, ratio, c.floor, Met(ratio >= c.floor));
    } else {
      std::printf("durable saves, %-18s ours %7.0f/s\n", c.name, saves.Ours());
    }
    std::fflush(stdout);
  }
  if (vouchers > 0 && (only == 0 || only == 4)) {
    Figures renumber;
    for (int r = 0; r < rounds; ++r) {
      auto lite = [&] {
        if (!sqlite) return;
        TempFolder dir;
        renumber.lite.push_back(SqliteRenumber(dir.path, vouchers));
      };
      if (r % 2 == 1) lite();
      renumber.ours.push_back(OurRenumber(vouchers, ini));
      if (r % 2 == 0) lite();
    }
    if (sqlite) {
      const double o = renumber.Ours(), l = renumber.Lite(), ratio = renumber.Ratio();
      std::printf("renumbering: insert at 1 of %d vouchers saved over HTTP  ours %.3f s  sqlite FULL "
                  "%.3f s\n  (d) ours/sqlite %.2f   goal <= 1.00  %s\n",
                  vouchers, o, l, ratio, Met(ratio <= 1.0));
    } else {
      std::printf("renumbering: insert at 1 of %d vouchers saved over HTTP  ours %.3f s\n",
                  vouchers, renumber.Ours());
    }
  }
  return 0;
}
