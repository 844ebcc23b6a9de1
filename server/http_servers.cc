// The four HTTP servers on cpp-httplib: opening in order, the request conventions shared by
// all routes (fields, conversions), the per-port guard and the reply as the route left it.
#include "server/http_servers.h"

#include <httplib.h>
#include <malloc.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "server/main_window.h"

namespace qirn {
namespace {

const std::string kCantOpenPort = G("不能正确打开端口");
const std::string kServersStopped = G("关闭服务！");
constexpr int kListenQueue = 150;
constexpr std::chrono::milliseconds kStartPoll{1};
constexpr size_t kLargeBody = size_t{1} << 20;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string ContentTypeOfFile(std::string_view file) {
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : LowerAscii(file.substr(dot + 1));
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
    if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

// The multipart boundary of a content type ("" when none), without quotes.
std::string MultipartBoundary(std::string_view content_type) {
  const std::string lower = LowerAscii(content_type);
  size_t at = lower.find("boundary=");
  if (at == std::string::npos) return "";
  std::string_view b = content_type.substr(at + 9);
  b = b.substr(0, b.find(';'));
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return std::string(b);
}

// The Content-Length of a request (0 when none or not a number).
size_t AnnouncedLength(const httplib::Request& req) {
  const std::string text = req.get_header_value("Content-Length");
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  return text.empty() || end == nullptr || *end != '\0' ? 0 : static_cast<size_t>(n);
}

// Reads a request's body, at most `cap` bytes. False when the body is longer (the rest is
// read and dropped, so the connection stays usable) or could not be read. A multipart body
// comes back as the library parsed it: its parts joined again in the multipart form.
bool ReadBody(const httplib::Request& req, const httplib::ContentReader& content, size_t cap,
              std::string& body) {
  bool over = false;
  auto take = [&](const char* data, size_t n) {
    if (!over && body.size() + n > cap) {
      over = true;
      std::string().swap(body);
    }
    if (!over) body.append(data, n);
    return true;
  };
  // One allocation of the announced length (within the cap) rather than a run of doublings.
  const size_t announced = AnnouncedLength(req);
  if (announced > 0 && announced <= cap) body.reserve(announced);
  bool read = false;
  if (req.is_multipart_form_data()) {
    const std::string boundary = MultipartBoundary(req.get_header_value("Content-Type"));
    bool any_part = false;
    read = content(
        [&](const httplib::MultipartFormData& part) {
          std::string head = any_part ? "\r\n--" : "--";
          any_part = true;
          head += boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
          if (!part.filename.empty()) head += "; filename=\"" + part.filename + "\"";
          head += "\r\n";
          if (!part.content_type.empty()) head += "Content-Type: " + part.content_type + "\r\n";
          head += "\r\n";
          return take(head.data(), head.size());
        },
        take);
    const std::string tail = (any_part ? "\r\n--" : "--") + boundary + "--\r\n";
    take(tail.data(), tail.size());
  } else {
    read = content(take);
  }
  return read && !over;
}

// A body over the cap, or one that could not be read, is a failure of the port's handler:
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

HttpRequest ReadRequest(int role, const httplib::Request& req, std::string body) {
  HttpRequest r;
  r.port = role;
  r.method = req.method;
  r.path = req.path;
  r.remote_ip = req.remote_addr;
  r.host = req.get_header_value("Host");
  r.content_type = req.get_header_value("Content-Type");
  size_t q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  r.body = std::move(body);
  for (const auto& [name, value] : req.headers) r.headers.push_back({name, value});
  if (role == 8008 || role == 8009) {
    r.fields = RequestFields(r.content_type, r.body, r.query);
    if (role == 8009 || IsSameText(r.path, "/jxc_info")) ConvertFieldsFromUtf8(r.fields);
  } else {
    // Ports 80 and 8010 read their body themselves; the query's fields come as they are.
    r.fields = ParseFormFields(r.query);
  }
  return r;
}

void WriteReply(const HttpReply& reply, httplib::Response& res) {
  res.status = 200;
  for (const HttpField& h : reply.headers) res.set_header(h.name, h.value);
  if (!reply.file_path.empty()) {
    std::string data;
    if (!ReadWholeFile(reply.file_path, data)) {
      res.status = 404;  // a missing file is the library's answer, not a route's
      res.set_content("", "text/html");
      return;
    }
    std::string type =
        reply.content_type.empty() ? ContentTypeOfFile(reply.file_path) : reply.content_type;
    res.set_content(std::move(data), type);
    return;
  }
  res.set_content(reply.body, reply.content_type.empty() ? "text/html" : reply.content_type);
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

}  // namespace

bool IsFormContentType(std::string_view content_type) {
  return LowerAscii(content_type) == "application/x-www-form-urlencoded";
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

struct HttpServers::Server {
  httplib::Server http;
  std::thread thread;
  std::atomic<bool> done{false};
  int bound_port = 0;
};

HttpServers::HttpServers(MainWindow& window, std::array<int, 4> ports, std::string bind_address)
    : window_(window), ports_(ports), bind_address_(std::move(bind_address)) {}

HttpServers::~HttpServers() {
  for (int i = 0; i < 4; ++i) CloseOne(i);
}

bool HttpServers::OpenOne(int index) {
  if (servers_[index]) return true;
  auto server = std::make_unique<Server>();
  httplib::Server& http = server->http;
  const int role = kPortRoles[index];
  // Each connection holds a worker while it is open, as a thread per connection would.
  const size_t workers = (role == 8008 || role == 8009) ? 160 : 32;
  http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  http.set_keep_alive_max_count(1000);
  http.set_keep_alive_timeout(5);
  http.set_tcp_nodelay(true);
  // Only SO_REUSEADDR: a port another program holds must fail to open. The listening socket
  // is kept to widen its queue after binding.
  socket_t listen_socket = INVALID_SOCKET;
  http.set_socket_options([&listen_socket](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listen_socket = sock;
  });
  // Bodies are read by the handler itself, up to the cap of the settings file: the library's
  // own reading refuses form bodies over 8,192 bytes with an HTTP error.
  const size_t cap = window_.max_body_bytes();
  http.set_payload_max_length(cap);
  MainWindow& window = window_;
  auto serve = [&window, role](HttpRequest& request, httplib::Response& res) {
    HttpReply reply;
    switch (role) {
      case 8008: HandleDesktopRequest(window, request, reply); break;
      case 8009: HandleGatewayRequest(window, request, reply); break;
      case 80: HandleOfficeRequest(window, request, reply); break;
      default: HandleUploadRequest(window, request, reply); break;
    }
    WriteReply(reply, res);
  };
  auto without_body = [serve, role](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request = ReadRequest(role, req, req.body);
    serve(request, res);
  };
  auto with_body = [serve, &window, role, cap](const httplib::Request& req,
                                               httplib::Response& res,
                                               const httplib::ContentReader& content) {
    std::string body;
    const bool read = ReadBody(req, content, cap, body);
    const bool large = body.capacity() >= kLargeBody || AnnouncedLength(req) >= kLargeBody;
    {
      HttpRequest request = ReadRequest(role, req, read ? std::move(body) : std::string());
      if (read) {
        serve(request, res);
      } else {
        HttpReply reply;
        RefuseUnreadBody(window, request, cap, reply);
        WriteReply(reply, res);
      }
    }
    // After a large body the freed memory goes back to the system at once.
    if (large) ::malloc_trim(0);
  };
  const char* kAnyPath = R"([\s\S]*)";
  http.Get(kAnyPath, without_body);
  http.Options(kAnyPath, without_body);
  http.Post(kAnyPath, with_body);
  http.Put(kAnyPath, with_body);
  http.Delete(kAnyPath, with_body);
  http.Patch(kAnyPath, with_body);

  int port = ports_[index];
  if (port == 0) {
    port = http.bind_to_any_port(bind_address_);
    if (port <= 0) return false;
  } else if (!http.bind_to_port(bind_address_, port)) {
    return false;
  }
  if (listen_socket != INVALID_SOCKET) ::listen(listen_socket, kListenQueue);
  http.set_socket_options([](socket_t) {});  // drop the capture of this frame's local
  server->bound_port = port;
  Server* raw = server.get();
  server->thread = std::thread([raw] {
    raw->http.listen_after_bind();
    raw->done = true;
  });
  // Stop() only reaches a server that is already running.
  while (!raw->http.is_running() && !raw->done) std::this_thread::sleep_for(kStartPoll);
  servers_[index] = std::move(server);
  return true;
}

void HttpServers::CloseOne(int index) {
  if (!servers_[index]) return;
  servers_[index]->http.stop();
  if (servers_[index]->thread.joinable()) servers_[index]->thread.join();
  servers_[index].reset();
}

bool HttpServers::Open() {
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
