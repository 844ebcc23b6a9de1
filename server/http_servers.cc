// The four HTTP servers on Boost.Beast: opening in order, the request conventions shared by
// all routes (fields, conversions), the per-port guard and the reply as the route left it.
//
// Connections are read and written by one event thread a port; the routes run on the port's
// workers. A slow client therefore holds a socket and a little memory, never a worker: a
// request head must arrive whole within its deadline, a body may pause only so long between
// two pieces, and a reply may wait only so long for the client to read it.
#include "server/http_servers.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/main_window.h"

namespace qirn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kCantOpenPort = G("不能正确打开端口");
const std::string kServersStopped = G("关闭服务！");
constexpr int kListenQueue = 150;
constexpr size_t kLargeBody = size_t{1} << 20;

// What a connection may cost (its waits are the port's ConnectionLimits).
constexpr uint32_t kMaxHead = 64 * 1024;
constexpr size_t kBodyPiece = 64 * 1024;
constexpr uint64_t kMaxDrained = uint64_t{4} << 30;  // bytes over the cap read and dropped
constexpr int kMaxRequestsPerConnection = 1000;
constexpr int kMaxConnections = 20000;  // a port's open connections; more are closed at once

std::string ContentTypeOfFile(std::string_view file) {
  const size_t dot = file.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : file.substr(dot + 1);
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {"htm", "text/html"},          {"html", "text/html"},         {"css", "text/css"},
      {"js", "application/javascript"}, {"txt", "text/plain"},      {"png", "image/png"},
      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"ico", "image/x-icon"},       {"svg", "image/svg+xml"},      {"json", "application/json"},
      {"pdf", "application/pdf"},    {"mp3", "audio/mpeg"},         {"wav", "audio/wav"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& t : kTypes) {
    if (IsSameText(ext, t.ext)) return t.type;
  }
  return "application/octet-stream";
}

// Beast's text views as the standard's.
std::string_view View(beast::string_view s) { return std::string_view(s.data(), s.size()); }
std::string Text(beast::string_view s) { return std::string(s.data(), s.size()); }

// Every port may hold thousands of connections: the soft limit of open files goes up to the
// hard one, once.
void RaiseOpenFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

// A header line the reply may carry: no line break may enter the reply head.
bool IsHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// A body over its cap, or one that could not be read, is a failure of the port's handler:
// the reply is empty, with the headers its browser route would have set; ports 8009, 80 and
// 8010 log it with their prefix.
void RefuseUnreadBody(MainWindow& window, const HttpRequest& request, size_t cap,
                      HttpReply& reply) {
  const char* prefix = nullptr;
  switch (request.port) {
    case 8009:
      prefix = "srv2,";
      if (IsBrowserTextPath(request.path)) reply.SetBrowserHeaders();
      break;
    case 80: prefix = "srv3,"; break;
    case 8010: prefix = "srv0,"; break;
    default: break;
  }
  if (prefix != nullptr) {
    window.Addmsg(std::string(prefix) + "request body not read (over " + std::to_string(cap) +
                  " bytes or malformed): " + request.path);
  }
}

// Runs a port's dispatcher under its guard: a failure is logged with the prefix (when any)
// and the reply stays as the dispatcher left it.
template <typename Fn>
void Guarded(MainWindow& window, const char* prefix, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (prefix != nullptr) window.Addmsg(std::string(prefix) + e.what());
  } catch (...) {
    // Not an ordinary failure: nothing to log, the reply stays as it is.
  }
}

// The workers of a port: threads are started as requests wait, up to `max`, and kept.
class Workers {
 public:
  explicit Workers(size_t max) : max_(max) {}
  ~Workers() { Stop(); }

  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < max_) {
      threads_.emplace_back([this] { Run(); });
    } else {
      cv_.notify_one();
    }
  }
  // Runs what is queued, then joins every thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Out of memory making a reply: the connection closes without one.
      }
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// A body kept on disk: an unnamed file in the spool folder (or the system's temporary folder).
int OpenSpoolFile(const std::string& folder) {
  if (!folder.empty()) {
    ForceDirectories(folder);
    const std::string disk = DiskPath(folder);
    int fd = ::open(disk.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = disk + "/body-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      ::unlink(name.c_str());
      return fd;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qirn-XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The spooled body mapped for the routes; the mapping ends with the last holder.
std::shared_ptr<const std::string_view> MapSpool(int fd, size_t size) {
  if (size == 0) return std::make_shared<const std::string_view>();
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  return std::shared_ptr<const std::string_view>(
      new std::string_view(static_cast<const char*>(p), size), [size](const std::string_view* v) {
        ::munmap(const_cast<char*>(v->data()), size);
        delete v;
      });
}

}  // namespace

bool IsFormContentType(std::string_view content_type) {
  return IsSameText(content_type, "application/x-www-form-urlencoded");
}

std::vector<HttpField> RequestFields(std::string_view content_type, std::string_view body,
                                     std::string_view query) {
  std::vector<HttpField> fields;
  if (IsFormContentType(content_type)) fields = ParseFormFields(body);
  std::vector<HttpField> from_query = ParseFormFields(query);
  fields.insert(fields.end(), std::make_move_iterator(from_query.begin()),
                std::make_move_iterator(from_query.end()));
  return fields;
}

void HandleDesktopRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, nullptr, [&] {
    if (window.desktop_routes()) {
      window.desktop_routes()(request, reply);
    } else {
      reply.body = request.path;  // an unknown path answers itself, as plain text
      reply.content_type = "text/plain";
    }
  });
}

void HandleGatewayRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv2,", [&] { DispatchGateway(window, request, reply); });
}

void HandleOfficeRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv3,", [&] {
    if (window.office_routes()) window.office_routes()(request, reply);
  });
}

void HandleUploadRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv0,", [&] {
    if (window.upload_routes()) window.upload_routes()(request, reply);
  });
}

// ---- one port ----

struct HttpServers::Server {
  Server(MainWindow& w, int r, size_t workers) : window(w), role(r), pool(workers) {}

  MainWindow& window;
  const int role;
  // Connections still queued in `io` are released when it goes: what they count on comes first.
  std::atomic<int> connections{0};
  asio::io_context io{1};
  asio::steady_timer accept_pause{io};
  tcp::acceptor acceptor{io};
  std::thread thread;
  Workers pool;
  int bound_port = 0;
  std::chrono::milliseconds head_deadline{0};
  std::chrono::milliseconds body_pause{0};
  std::chrono::milliseconds write_pause{0};
  size_t form_cap = 0;
  size_t other_cap = 0;
  std::string spool_folder;  // port 8010's bodies

  void Accept();
  // The reply of one request, made on a worker.
  void Serve(HttpRequest& request, HttpReply& reply) {
    switch (role) {
      case 8008: HandleDesktopRequest(window, request, reply); break;
      case 8009: HandleGatewayRequest(window, request, reply); break;
      case 80: HandleOfficeRequest(window, request, reply); break;
      default: HandleUploadRequest(window, request, reply); break;
    }
  }
};

namespace {

using Reply = http::response<http::string_body>;

// The reply as the route left it: status 200, its header lines, its text or file.
void MakeReply(const HttpReply& reply, Reply& res) {
  res.result(http::status::ok);
  for (const HttpField& h : reply.headers) {
    if (!h.name.empty() && IsHeaderText(h.name) && IsHeaderText(h.value)) {
      res.insert(h.name, h.value);
    }
  }
  std::string type = reply.content_type.empty() ? "text/html" : reply.content_type;
  if (!reply.file_path.empty()) {
    if (!ReadWholeFile(reply.file_path, res.body())) {
      res.result(http::status::not_found);  // a missing file is the server's answer, not a route's
      res.body().clear();
      type = "text/html";
    } else if (reply.content_type.empty()) {
      type = ContentTypeOfFile(reply.file_path);
    }
  } else {
    res.body() = reply.body;
  }
  if (IsHeaderText(type)) res.set(http::field::content_type, type);
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, HttpServers::Server& port)
      : stream_(std::move(socket)), port_(port), buffer_(kMaxHead) {
    ++port_.connections;
  }
  ~Connection() {
    if (spool_fd_ >= 0) ::close(spool_fd_);
    --port_.connections;
  }

  void Start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ip_ = peer.address().to_string();
    ReadHead();
  }

 private:
  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    parser_->body_limit(std::numeric_limits<uint64_t>::max());
    body_.clear();
    over_ = false;
    received_ = 0;
    spooled_ = 0;
    if (spool_fd_ >= 0) {
      ::close(spool_fd_);
      spool_fd_ = -1;
    }
    stream_.expires_after(port_.head_deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->OnHead(ec);
                            });
  }

  void OnHead(beast::error_code ec) {
    if (ec) return Close();
    auto& req = parser_->get();
    const std::string_view type = View(req[http::field::content_type]);
    form_ = IsFormContentType(type);
    cap_ = form_ ? port_.form_cap : port_.other_cap;
    if (const auto length = parser_->content_length(); length && *length > cap_) over_ = true;
    if (parser_->is_done()) return Dispatch();
    if (!over_ && !form_ && port_.role == 8010) {
      spool_fd_ = OpenSpoolFile(port_.spool_folder);
      if (spool_fd_ < 0) over_ = true;
    }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // The client waits for leave to send its body: a body over the cap is answered at once.
      if (over_) return Dispatch(/*close_after=*/true);
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(port_.write_pause);
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](beast::error_code e, size_t) {
                          if (e) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (!piece_) piece_ = std::make_unique<char[]>(kBodyPiece);
    auto& body = parser_->get().body();
    body.data = piece_.get();
    body.size = kBodyPiece;
    stream_.expires_after(port_.body_pause);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            self->OnBody(ec);
                          });
  }

  void OnBody(beast::error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return Close();
    const size_t got = kBodyPiece - parser_->get().body().size;
    Take(piece_.get(), got);
    if (!parser_->is_done()) {
      if (received_ > cap_ + kMaxDrained) return Close();
      return ReadBody();
    }
    piece_.reset();
    Dispatch();
  }

  // Keeps a piece of the body: in memory, in the spool file, or nowhere once over the cap.
  void Take(const char* data, size_t n) {
    received_ += n;
    if (over_) return;
    if (received_ > cap_) {
      over_ = true;
      std::string().swap(body_);
      return;
    }
    if (spool_fd_ >= 0) {
      if (!WriteAll(spool_fd_, data, n)) over_ = true;
      spooled_ += n;
      return;
    }
    if (body_.empty()) {
      // One allocation of the announced length rather than a run of doublings.
      if (const auto length = parser_->content_length(); length && *length <= cap_) {
        body_.reserve(static_cast<size_t>(*length));
      }
    }
    body_.append(data, n);
  }

  HttpRequest MakeRequest() {
    auto& req = parser_->get();
    HttpRequest r;
    r.port = port_.role;
    r.method = Text(req.method_string());
    const std::string_view target = View(req.target());
    const size_t q = target.find('?');
    r.path = UrlDecodePath(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    r.remote_ip = remote_ip_;
    r.host = Text(req[http::field::host]);
    r.content_type = Text(req[http::field::content_type]);
    for (const auto& h : req) {
      r.headers.push_back({Text(h.name_string()), Text(h.value())});
    }
    if (!over_) {
      if (spool_fd_ >= 0) {
        r.spooled_body = MapSpool(spool_fd_, spooled_);
      } else {
        r.body = std::move(body_);
      }
    }
    std::string().swap(body_);
    if (port_.role == 8008 || port_.role == 8009) {
      r.fields = RequestFields(r.content_type, r.body, r.query);
      if (port_.role == 8009 || IsSameText(r.path, "/jxc_info")) ConvertFieldsFromUtf8(r.fields);
    } else {
      // Ports 80 and 8010 read their body themselves; the query's fields come as they are.
      r.fields = ParseFormFields(r.query);
    }
    return r;
  }

  // Hands the request to a worker; its reply comes back to this connection's thread.
  void Dispatch(bool close_after = false) {
    auto& req = parser_->get();
    const unsigned version = req.version();
    const bool head = req.method() == http::verb::head;
    const bool keep = !close_after && req.keep_alive() && ++served_ < kMaxRequestsPerConnection;
    const bool known = req.method() == http::verb::get || head ||
                       req.method() == http::verb::post || req.method() == http::verb::put ||
                       req.method() == http::verb::delete_ ||
                       req.method() == http::verb::patch || req.method() == http::verb::options;
    const bool unread = over_;
    const size_t cap = cap_;
    const bool large = received_ >= kLargeBody;
    auto request = std::make_shared<HttpRequest>(MakeRequest());
    if (spool_fd_ >= 0) {
      ::close(spool_fd_);  // the mapping holds the bytes from here
      spool_fd_ = -1;
    }
    parser_.reset();
    HttpServers::Server& port = port_;
    port_.pool.Post([self = shared_from_this(), &port, request, version, head, keep, known,
                     unread, cap, large]() mutable {
      auto res = std::make_shared<Reply>();
      std::function<void()> after_sent;
      if (!known) {
        res->result(http::status::bad_request);
      } else {
        HttpReply reply;
        if (unread) {
          RefuseUnreadBody(port.window, *request, cap, reply);
        } else {
          port.Serve(*request, reply);
        }
        MakeReply(reply, *res);
        if (!head) after_sent = std::move(reply.after_sent);
      }
      res->version(version);
      res->keep_alive(keep);
      res->prepare_payload();
      if (head) res->body().clear();  // the length stays that of the body not sent
      request.reset();
      // After a large body the freed memory goes back to the system at once.
      if (large) ::malloc_trim(0);
      asio::post(self->stream_.get_executor(),
                 [self, res, head, after_sent = std::move(after_sent)]() mutable {
                   self->Write(res, head, std::move(after_sent));
                 });
    });
  }

  void Write(std::shared_ptr<Reply> res, bool head, std::function<void()> after_sent = {}) {
    reply_ = std::move(res);
    after_sent_ = std::move(after_sent);
    serializer_.emplace(*reply_);
    if (head) {
      stream_.expires_after(port_.write_pause);
      http::async_write_header(stream_, *serializer_,
                               [self = shared_from_this()](beast::error_code ec, size_t) {
                                 self->OnWritten(ec);
                               });
      return;
    }
    WriteSome();
  }

  void WriteSome() {
    stream_.expires_after(port_.write_pause);
    http::async_write_some(stream_, *serializer_,
                           [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) return self->Close();
                             if (!self->serializer_->is_done()) return self->WriteSome();
                             self->OnWritten(ec);
                           });
  }

  void OnWritten(beast::error_code ec) {
    const bool keep = !ec && reply_->keep_alive();
    serializer_.reset();
    reply_.reset();
    if (auto done = std::exchange(after_sent_, nullptr); done && !ec) {
      try {
        done();
      } catch (...) {  // the reply is out; what follows it must not end the connection's thread
      }
    }
    if (!keep) return Close();
    ReadHead();
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  HttpServers::Server& port_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::unique_ptr<char[]> piece_;
  std::string body_;
  std::string remote_ip_;
  bool form_ = false;
  bool over_ = false;
  size_t cap_ = 0;
  uint64_t received_ = 0;
  int spool_fd_ = -1;
  size_t spooled_ = 0;
  int served_ = 0;
  std::shared_ptr<Reply> reply_;
  std::function<void()> after_sent_;  // the route's work once reply_ is written whole
  std::optional<http::response_serializer<http::string_body>> serializer_;
};

}  // namespace

void HttpServers::Server::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or memory: try again a little later rather than spin.
      accept_pause.expires_after(50ms);
      accept_pause.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    {
      if (connections.load() >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Connection>(std::move(socket), *this)->Start();
      }
    }
    Accept();
  });
}

HttpServers::HttpServers(MainWindow& window, std::array<int, 4> ports, std::string bind_address,
                         ConnectionLimits limits)
    : window_(window), ports_(ports), bind_address_(std::move(bind_address)), limits_(limits) {}

HttpServers::~HttpServers() {
  for (int i = 0; i < 4; ++i) CloseOne(i);
}

bool HttpServers::OpenOne(int index) {
  if (servers_[index]) return true;
  const int role = kPortRoles[index];
  // Workers run the routes only; a connection holds none while it is read or written.
  const size_t workers = (role == 8008 || role == 8009) ? 160 : 32;
  auto server = std::make_unique<Server>(window_, role, workers);
  server->head_deadline = std::chrono::milliseconds(limits_.head_ms);
  server->body_pause = std::chrono::milliseconds(limits_.body_pause_ms);
  server->write_pause = std::chrono::milliseconds(limits_.write_pause_ms);
  server->form_cap = window_.max_body_bytes();
  server->other_cap = window_.max_other_body_bytes();
  const std::string& root = window_.data_root();
  server->spool_folder = root.empty() ? "" : JoinPath(root, "tmp");

  beast::error_code ec;
  const auto address = asio::ip::make_address(bind_address_, ec);
  if (ec) return false;
  tcp::acceptor& acceptor = server->acceptor;
  // Only SO_REUSEADDR: a port another program holds must fail to open.
  acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, static_cast<unsigned short>(ports_[index])), ec);
  if (!ec) acceptor.listen(kListenQueue, ec);
  if (ec) return false;
  server->bound_port = acceptor.local_endpoint(ec).port();
  if (ec) return false;
  server->Accept();
  Server* raw = server.get();
  server->thread = std::thread([raw] {
    for (;;) {
      try {
        raw->io.run();
        return;
      } catch (...) {
        // A failure inside one connection's step must not end the port.
      }
    }
  });
  servers_[index] = std::move(server);
  return true;
}

void HttpServers::CloseOne(int index) {
  if (!servers_[index]) return;
  Server& server = *servers_[index];
  asio::post(server.io, [&server] {
    beast::error_code ec;
    server.acceptor.close(ec);
  });
  server.io.stop();
  if (server.thread.joinable()) server.thread.join();
  // Routes already running finish before the books close; their replies are not sent.
  server.pool.Stop();
  servers_[index].reset();
}

bool HttpServers::Open() {
  RaiseOpenFileLimit();
  for (int index : {kPort8008, kPort8009, kPort80}) {
    if (!OpenOne(index)) {
      window_.Addmsg(kCantOpenPort + std::to_string(ports_[index]));
      return false;
    }
  }
  return OpenOne(kPort8010);
}

void HttpServers::Stop(bool with_8010) {
  if (with_8010) CloseOne(kPort8010);
  CloseOne(kPort8008);
  CloseOne(kPort8009);
  CloseOne(kPort80);
  window_.Addmsg(kServersStopped);
}

int HttpServers::BoundPort(int index) const {
  if (index < 0 || index > 3 || !servers_[index]) return 0;
  return servers_[index]->bound_port;
}

}  // namespace qirn
