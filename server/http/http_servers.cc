// The four HTTP servers on Boost.Beast: opening and closing in order, the request conventions
// shared by all routes (fields, conversions) and the per-port guard.
//
// Each port reads and writes its connections on one event loop a core, a connection staying on
// the loop that accepted it, and the loop's thread makes the replies (see http_port.h for how a
// loop is kept going while one of its threads is in a long route). A slow client therefore
// holds a socket and a little memory, never a thread: a request head must arrive whole within
// its deadline, a body may pause only so long between two pieces (and is kept as it arrives,
// never reserved at its announced length), and a reply may wait only so long for the client to
// read it. Replies that wait for their clients share one memory budget.
#include "server/http/http_servers.h"

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <mutex>
#include <system_error>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "server/http/http_host.h"
#include "server/http/http_port.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kCantOpenPort = G("不能正确打开端口");
const std::string kServersStopped = G("关闭服务！");
constexpr int kListenQueue = 150;
constexpr int kMaxConnections = 20000;  // a port's open connections; more are closed at once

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

// Runs a port's dispatcher under its guard: a failure is logged with the prefix (when any)
// and the reply stays as the dispatcher left it.
// The reply waits until everything its route read of a book will survive a power cut; when
// that cannot be made so, it is not given (an empty reply, a file not sent).
template <typename Fn>
void Guarded(HttpHost& window, const char* prefix, HttpReply& reply, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ForgetOwedDurable();
    if (prefix != nullptr) window.Addmsg(std::string(prefix) + e.what());
    return;
  } catch (...) {
    // Not an ordinary failure: nothing to log, the reply stays as it is.
    ForgetOwedDurable();
    return;
  }
  try {
    WaitOwedDurable();
  } catch (const std::exception& e) {
    if (prefix != nullptr) window.Addmsg(std::string(prefix) + e.what());
    reply.body.clear();
    reply.file_path.clear();
    if (reply.after_sent) {
      auto after_sent = std::move(reply.after_sent);
      reply.after_sent = nullptr;
      after_sent(false);
    }
  }
}

}  // namespace

bool IsFormContentType(std::string_view content_type) {
  return IsSameText(content_type, "application/x-www-form-urlencoded");
}

std::vector<HttpField> RequestFields(std::string_view content_type, std::string_view body,
                                     std::string_view query) {
  std::vector<HttpField> fields;
  if (IsFormContentType(content_type)) fields = ParseFormFields(body);  // in memory or mapped
  std::vector<HttpField> from_query = ParseFormFields(query);
  fields.insert(fields.end(), std::make_move_iterator(from_query.begin()),
                std::make_move_iterator(from_query.end()));
  return fields;
}

void HandleDesktopRequest(HttpHost& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, nullptr, reply, [&] {
    if (window.desktop_routes()) {
      window.desktop_routes()(request, reply);
    } else {
      reply.body = request.path;  // an unknown path answers itself, as plain text
      reply.content_type = kPlainTextGbk;
    }
  });
}

void HandleGatewayRequest(HttpHost& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv2,", reply, [&] { DispatchGateway(window, request, reply); });
}

void HandleOfficeRequest(HttpHost& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv3,", reply, [&] {
    if (window.office_routes()) window.office_routes()(request, reply);
  });
}

void HandleUploadRequest(HttpHost& window, const HttpRequest& request, HttpReply& reply) {
  Guarded(window, "srv0,", reply, [&] {
    if (window.upload_routes()) window.upload_routes()(request, reply);
  });
}

// ---- the ports ----

void HttpServers::Server::Accept() {
  acceptor->async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    // Every connection waiting in the listen queue is taken at once, each given to the loop
    // with the fewest connections: two busy clients on one loop would wait for each other's
    // routes.
    for (int taken = 0; !ec && taken < kListenQueue; ++taken) {
      EventLoop& loop = QuietestLoop();
      tcp::socket peer(loop.io);
      acceptor->accept(peer, ec);
      if (ec) break;
      ++next_loop;  // ties go round
      if (connection_count.load() >= kMaxConnections) continue;  // closed as it goes
      StartConnection(std::move(peer), *this, loop);
    }
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      // Out of descriptors or memory: try again a little later rather than spin.
      accept_pause->expires_after(50ms);
      accept_pause->async_wait([this](boost::system::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    Accept();
  });
}

EventLoop& HttpServers::Server::QuietestLoop() {
  const size_t n = loops.size();
  EventLoop* best = loops[next_loop % n].get();
  for (size_t i = 1; i < n; ++i) {
    EventLoop* l = loops[(next_loop + i) % n].get();
    if (l->connections.load(std::memory_order_relaxed) <
        best->connections.load(std::memory_order_relaxed))
      best = l;
  }
  return *best;
}

HttpServers::HttpServers(HttpHost& window, std::array<int, 4> ports, std::string bind_address,
                         ConnectionLimits limits)
    : window_(window),
      ports_(ports),
      bind_address_(std::move(bind_address)),
      limits_(limits),
      budget_(std::make_unique<ReplyBudget>(limits.reply_budget_bytes)),
      bodies_(std::make_unique<BodyBudget>(limits.body_budget_bytes)) {}

HttpServers::~HttpServers() {
  for (int i = 0; i < 4; ++i) CloseOne(i);
}

bool HttpServers::OpenOne(int index) {
  if (servers_[index]) return true;
  const int role = kPortRoles[index];
  auto server = std::make_unique<Server>(window_, role, *budget_, *bodies_);
  server->head_deadline = std::chrono::milliseconds(limits_.head_ms);
  server->body_pause = std::chrono::milliseconds(limits_.body_pause_ms);
  server->write_pause = std::chrono::milliseconds(limits_.write_pause_ms);
  server->form_cap = window_.max_body_bytes();
  server->other_cap = window_.max_other_body_bytes();
  const std::string& root = window_.data_root();
  server->spool_folder = root.empty() ? "" : JoinPath(root, "tmp");
  const size_t loops = limits_.event_loops > 0 ? static_cast<size_t>(limits_.event_loops)
                                               : std::max(1u, std::thread::hardware_concurrency());
  for (size_t i = 0; i < loops; ++i) server->loops.push_back(std::make_unique<EventLoop>());
  // Threads in long routes, besides one a loop; a connection holds none while it is read or
  // written.
  server->most_threads = static_cast<int>(loops) + ((role == 8008 || role == 8009) ? 160 : 32);
  server->acceptor = std::make_unique<tcp::acceptor>(server->loops[0]->io);
  server->accept_pause = std::make_unique<asio::steady_timer>(server->loops[0]->io);

  boost::system::error_code ec;
  const auto address = asio::ip::make_address(bind_address_, ec);
  if (ec) return false;
  tcp::acceptor& acceptor = *server->acceptor;
  // Only SO_REUSEADDR: a port another program holds must fail to open.
  acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, static_cast<unsigned short>(ports_[index])), ec);
  if (!ec) acceptor.listen(kListenQueue, ec);
  if (!ec) acceptor.non_blocking(true, ec);  // the accepting step takes what is queued
  if (ec) return false;
  server->bound_port = acceptor.local_endpoint(ec).port();
  if (ec) return false;
  server->Accept();
  Server* raw = server.get();
  servers_[index] = std::move(server);  // closed as any other from here
  for (auto& loop : raw->loops) {
    if (!raw->AddRunner(*loop)) return false;
  }
  try {
    raw->keeper = std::thread([raw] { raw->Keep(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void HttpServers::CloseOne(int index) {
  if (!servers_[index]) return;
  // Routes already running finish before the books close; their replies are not sent.
  servers_[index]->Close();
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

size_t HttpServers::FormsWaiting() const { return bodies_->FormsWaiting(); }

int HttpServers::BoundPort(int index) const {
  if (index < 0 || index > 3 || !servers_[index]) return 0;
  return servers_[index]->bound_port;
}

}  // namespace qirn
