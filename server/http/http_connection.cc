// One connection of a port: its request head and body read as they arrive (a body kept in
// memory as it grows while the ports' body budget has room, else in a file, or nowhere past its
// cap), the route's reply made on the loop's thread, and the reply written as the client takes
// it. Every wait has a deadline, which the port's keeper enforces from outside; a connection
// never waits on a thread.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <optional>

#include "common/disk.h"
#include "common/reply_memory.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/http/http_host.h"
#include "server/http/http_port.h"
#include "server/http/library_checks.h"

namespace qirn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr size_t kLargeBody = size_t{1} << 20;
// How many times its size reading a body into fields holds besides the body: the fields on
// port 8008; on 8009 also their conversion from UTF-8; on 80 and 8010 the parameter text and
// the lines their routes read it as, and the values taken from those lines.
size_t FieldCopies(int role) { return role == 8008 ? 1 : role == 8009 ? 2 : 3; }
// What a connection may cost (its waits are the port's ConnectionLimits).
constexpr uint32_t kMaxHead = 64 * 1024;
constexpr size_t kSmallRead = 4 * 1024;   // the read buffer kept between requests
constexpr size_t kBodyPiece = 64 * 1024;  // the read buffer's most while a body streams in
// What a refused request may still send after its answer, read and dropped so that the close
// does not reset the answer away before the client reads it.
constexpr uint64_t kMaxDrained = uint64_t{64} << 20;
constexpr int kMaxRequestsPerConnection = 1000;
// A reply this large joins the budget's list of waiting replies before its first byte is sent.
constexpr size_t kLargeReply = 64 * 1024;

// The content type of a file served by its extension.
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

// A header line the reply may carry: no line break may enter the reply head.
bool IsHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// The chunk extensions of a chunk-size line, after its size and before its CR LF, as the
// parser reads them: *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ).
bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool IsChunkExtension(std::string_view ext) {
  size_t i = 0;
  const auto at = [&](size_t k) { return k < ext.size() ? ext[k] : '\r'; };  // the line's CR
  const auto skip_space = [&] {
    while (at(i) == ' ' || at(i) == '\t') ++i;
  };
  for (;;) {
    if (i == ext.size()) return true;
    skip_space();
    if (at(i) != ';') return false;
    ++i;
    skip_space();
    if (!IsTokenChar(at(i))) return false;
    while (IsTokenChar(at(i))) ++i;
    const size_t name_end = i;
    skip_space();
    if (at(i) == ';') continue;
    if (at(i) != '=') {
      if (i != name_end) return false;  // space after a name goes before ";" or "=" only
      continue;
    }
    ++i;
    skip_space();
    if (at(i) == '"') {
      for (++i; i < ext.size() && ext[i] != '"'; ++i) {
        if (ext[i] == '\\') ++i;
      }
      if (i >= ext.size()) return false;  // a quoted value goes on past the line
      ++i;
    } else {
      if (!IsTokenChar(at(i))) return false;
      while (IsTokenChar(at(i))) ++i;
    }
  }
}

// What the parser left waiting for more of a chunked body (the CR LF that ends the chunk
// before, a chunk line, a trailer so far), seen as a last chunk (a size of nought) and its
// trailer. The parser reads a last chunk's line only once its trailer has ended, and it must
// not be handed the line again before then (it takes the bytes that follow for that end).
// It reads a quoted extension value open at its line's end on into the chunk's data, waiting
// for a closing quote: a whole chunk line of any size whose extensions end open is refused.
enum class LastChunk {
  kNot,    // no whole last-chunk line: the parser judges the line itself once it is whole
  kBad,    // bytes that can be no chunk line, or no last chunk and trailer, whatever follows
  kOpen,   // a last chunk whose trailer has not ended yet
  kWhole,  // a last chunk and its trailer up to the empty line that ends it
};
LastChunk ReadLastChunk(std::string_view rest) {
  if (rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);
  const size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return LastChunk::kNot;  // the line is not whole yet
  const std::string_view line = rest.substr(0, eol);
  const size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
  const std::string_view size = line.substr(0, digits);
  if (size.empty()) return LastChunk::kNot;
  if (!IsChunkExtension(line.substr(size.size()))) return LastChunk::kBad;
  if (size.find_first_not_of('0') != std::string_view::npos) return LastChunk::kNot;
  if (rest.find("\r\n\r\n", eol) != std::string_view::npos) return LastChunk::kWhole;
  // The trailer's lines end in CR LF: a line feed alone, or a carriage return before
  // anything else, ends no line the parser would read.
  const std::string_view trailer = rest.substr(eol + 2);
  for (size_t i = 0; i < trailer.size(); ++i) {
    if (trailer[i] == '\n' && (i == 0 || trailer[i - 1] != '\r')) return LastChunk::kBad;
    if (trailer[i] == '\r' && i + 1 < trailer.size() && trailer[i + 1] != '\n') {
      return LastChunk::kBad;
    }
  }
  return LastChunk::kOpen;
}

// A request's Transfer-Encoding frames its body only when its codings end in "chunked", named
// once, and the parser reads the body as chunked too. A body of any other coding has no end
// the server could find: its bytes must not be read as the next request (a proxy in front
// would frame them otherwise). True when the request has no Transfer-Encoding.
bool IsReadableTransferEncoding(const http::fields& fields, bool parser_chunked) {
  int chunked = 0;
  bool present = false, last_chunked = false;
  const auto range = fields.equal_range(http::field::transfer_encoding);
  for (auto it = range.first; it != range.second; ++it) {
    present = true;
    std::string_view rest = View(it->value());
    for (;;) {
      const size_t comma = rest.find(',');
      const std::string_view coding = TrimmedView(rest.substr(0, comma));
      if (!coding.empty()) {  // a list may hold empty elements
        last_chunked = IsSameText(coding, "chunked");
        if (last_chunked) ++chunked;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return !present || (last_chunked && chunked == 1 && parser_chunked);
}

// A body that was not read (over its cap, malformed, or not kept) is logged by ports 8009, 80
// and 8010 with their prefix.
void LogUnreadBody(HttpHost& window, int port, std::string_view path, size_t cap) {
  const char* prefix = port == 8009   ? "srv2,"
                       : port == 80   ? "srv3,"
                       : port == 8010 ? "srv0,"
                                      : nullptr;
  if (prefix != nullptr) {
    window.Addmsg(std::string(prefix) + "request body not read (over " + std::to_string(cap) +
                  " bytes or malformed): " + std::string(path));
  }
}

// A body that could not be kept is a failure of the port's handler: the reply is empty, with
// the headers its browser route would have set.
void RefuseUnreadBody(HttpHost& window, const HttpRequest& request, size_t cap,
                      HttpReply& reply) {
  if (request.port == 8009 && IsBrowserTextPath(request.path)) reply.SetBrowserHeaders();
  LogUnreadBody(window, request.port, request.path, cap);
}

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

// Lets go of the pages of a read-only file mapping up to a point, a megabyte or more at a time;
// a page read again comes back from the file.
std::function<void(size_t)> PagesLetGo(std::string_view mapped) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return [mapped, page, done = size_t{0}](size_t upto) mutable {
    const size_t end = upto / page * page;
    if (end < done + (size_t{1} << 20) && upto < mapped.size()) return;
    if (end > done) {
      ::madvise(const_cast<char*>(mapped.data()) + done, end - done, MADV_DONTNEED);
      done = end;
    }
  };
}

// A file to serve, mapped: its bytes are handed to the socket, never read here, so a file cut
// short while it is sent ends that reply alone. nullptr when it is missing or not a file.
std::shared_ptr<const std::string_view> MapFile(std::string_view path) {
  const std::string disk = DiskPath(path);
  const int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  std::shared_ptr<const std::string_view> mapped;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    mapped = MapSpool(fd, static_cast<size_t>(st.st_size));
  }
  ::close(fd);
  return mapped;
}

// What the connection must know of a request to answer it, taken before the request goes.
struct Exchange {
  unsigned version = 11;
  bool head = false;   // HEAD: the reply's head alone
  bool keep = false;   // the connection stays open after the reply
  bool known = false;  // a method the routes answer
  bool unread = false; // the body was over its cap or could not be kept
  bool large = false;  // a body of a megabyte or more
  size_t cap = 0;
};

// The route's work after its reply, run exactly once: told true when the reply went out
// whole, false when the reply ends any other way (its holder goes without having said so).
class AfterReply {
 public:
  AfterReply() = default;
  explicit AfterReply(std::function<void(bool)> work) : work_(std::move(work)) {}
  AfterReply(AfterReply&& o) noexcept : work_(std::exchange(o.work_, nullptr)) {}
  AfterReply& operator=(AfterReply&& o) noexcept {
    if (this != &o) {
      Run(false);
      work_ = std::exchange(o.work_, nullptr);
    }
    return *this;
  }
  ~AfterReply() { Run(false); }

  void Run(bool whole) noexcept {
    if (auto work = std::exchange(work_, nullptr)) {
      try {
        work(whole);
      } catch (...) {  // the reply is over; what follows it must not end the loop's thread
      }
    }
  }

 private:
  std::function<void(bool)> work_;
};

// A reply as it goes out: its head, then its text or a file's bytes.
struct OutReply {
  std::string head;
  std::string text;
  std::shared_ptr<const std::string_view> file;
  bool keep = false;
  // After the reply the connection reads and drops what the client still sends, so that its
  // close does not reset the reply away (a request refused before it was read whole).
  bool drain = false;
  size_t sent = 0;  // of head and body together
  AfterReply after_sent;  // the route's work once the reply is over

  std::string_view Body() const { return file ? *file : std::string_view(text); }
  size_t Total() const { return head.size() + Body().size(); }
  bool Done() const { return sent >= Total(); }
  std::array<asio::const_buffer, 2> Pending() const {
    const std::string_view body = Body();
    if (sent < head.size()) {
      return {asio::buffer(head.data() + sent, head.size() - sent),
              asio::buffer(body.data(), body.size())};
    }
    const size_t at = sent - head.size();
    return {asio::buffer(body.data() + at, body.size() - at), asio::const_buffer()};
  }
};

// Header lines the server writes itself; a route's own line of these names is not sent.
bool IsServerHeader(std::string_view name) {
  return IsSameText(name, "Content-Type") || IsSameText(name, "Content-Length") ||
         IsSameText(name, "Transfer-Encoding") || IsSameText(name, "Connection");
}

// The reply as the route left it: status 200, its header lines, its text or file. A request
// of an unknown method gets 400 and nothing else.
OutReply MakeReply(HttpReply&& reply, const Exchange& x) {
  OutReply out;
  out.keep = x.keep;
  const char* status = "200 OK";
  std::string type;
  std::string lines;
  if (!x.known) {
    status = "400 Bad Request";
  } else {
    for (const HttpField& h : reply.headers) {
      if (!h.name.empty() && IsHeaderText(h.name) && IsHeaderText(h.value) &&
          !IsServerHeader(h.name)) {
        lines += h.name + ": " + h.value + "\r\n";
      }
    }
    type = reply.content_type.empty() ? "text/html" : reply.content_type;
    if (!reply.file_path.empty()) {
      out.file = MapFile(reply.file_path);
      if (reply.file_is_copy) DeleteFileAt(reply.file_path);  // the mapping keeps its bytes
      if (!out.file) {
        status = "404 Not Found";  // a missing file is the server's answer, not a route's
        type = "text/html";
      } else if (reply.content_type.empty()) {
        type = ContentTypeOfFile(reply.file_path);
      }
    } else {
      out.text = std::move(reply.body);
      // The reply is counted by the room its buffer takes: room grown past the text goes.
      const size_t room = out.text.capacity(), size = out.text.size();
      if (room >= kLargeReply && room - size > size / 8) out.text.shrink_to_fit();
    }
  }
  const size_t length = out.Body().size();
  out.after_sent = AfterReply(std::move(reply.after_sent));
  if (x.head) {  // the length stays that of the body not sent
    out.file.reset();
    std::string().swap(out.text);
    out.after_sent.Run(false);
  }
  std::string& h = out.head;
  h.reserve(128 + lines.size() + type.size());
  h += x.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  h += status;
  h += "\r\n";
  h += lines;
  if (!type.empty() && IsHeaderText(type)) {
    h += "Content-Type: ";
    h += type;
    h += "\r\n";
  }
  if (x.version == 10 && x.keep) h += "Connection: keep-alive\r\n";
  if (x.version != 10 && !x.keep) h += "Connection: close\r\n";
  h += "Content-Length: ";
  h += std::to_string(length);
  h += "\r\n\r\n";
  return out;
}

// A request body that the parser hands on piece by piece to its connection, which keeps it in
// memory (grown as it arrives), in a file, or nowhere once it is over its cap.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Take(const char* data, size_t n) = 0;
};

struct SinkBody {
  struct value_type {
    BodySink* sink = nullptr;
  };
  class reader {
   public:
    // Made with the parser, before the connection names itself as the sink.
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      size_t n = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        body_.sink->Take(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

class Connection : public std::enable_shared_from_this<Connection>,
                   public PortConnection,
                   private BodySink,
                   private ReplyMemory {
 public:
  using Budget = HttpServers::ReplyBudget;
  using FieldRoom = HttpServers::BodyBudget::FieldRoom;

  Connection(tcp::socket socket, HttpServers::Server& port, EventLoop& loop)
      : socket_(std::move(socket)), port_(port), loop_(loop), buffer_(kMaxHead) {
    member_ = port_.Join(this);
    loop_.connections.fetch_add(1, std::memory_order_relaxed);
  }
  ~Connection() override {
    port_.Leave(member_);  // first: the keeper may look at this connection until then
    loop_.connections.fetch_sub(1, std::memory_order_relaxed);
    EndReply();
    FreeBody();
    if (spool_fd_ >= 0) ::close(spool_fd_);
  }

  void Start() {
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);  // a write made here never waits
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) remote_ip_ = peer.address().to_string();
    ReadHead();
  }

  void ExpireIfLate(int64_t now) override {
    int64_t due = deadline_.load();
    if (due == 0 || now < due || !deadline_.compare_exchange_strong(due, 0)) return;
    ShutDownFromOutside(/*reset=*/false);
  }

  void DropForBudget(uint64_t serial) override {
    if (serial_.load() == serial) ShutDownFromOutside(/*reset=*/true);
  }

 private:
  // The wait that starts now may last `limit`.
  void Due(std::chrono::milliseconds limit) { deadline_.store(Ticks() + TicksOf(limit)); }

  // From another thread: the step pending on the socket fails, and the connection closes on
  // its own thread (reset, when the rest of a reply would otherwise wait in the system for a
  // client that does not read).
  void ShutDownFromOutside(bool reset) {
    std::lock_guard<std::mutex> lock(socket_mu_);
    if (closed_) return;
    const int fd = socket_.native_handle();
    if (reset) {
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::shutdown(fd, SHUT_RDWR);
  }

  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    parser_->body_limit(std::numeric_limits<uint64_t>::max());
    parser_->get().body().sink = this;
    // A chunk that would take the body past its cap ends the reading at its size line.
    parser_->on_chunk_header(chunk_check_);
    stalled_ = false;
    last_chunk_ = false;
    FreeBody();
    field_room_.reset();
    over_ = false;
    too_large_ = false;
    received_ = 0;
    spooled_ = 0;
    if (spool_fd_ >= 0) {
      ::close(spool_fd_);
      spool_fd_ = -1;
    }
    // The room a large body needed goes back once it is read.
    if (buffer_.capacity() > kSmallRead && buffer_.size() <= kSmallRead) buffer_.shrink_to_fit();
    Due(port_.head_deadline);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->OnHead(ec);
                            });
  }

  void OnHead(beast::error_code ec) {
    deadline_.store(0);
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return RefuseHead("431 Request Header Fields Too Large");
    }
    // A length that is no length, or a Transfer-Encoding beside a length or given twice.
    if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding) {
      return RefuseHead("400 Bad Request");
    }
    if (ec) return Close();
    auto& req = parser_->get();
    if (!IsReadableTransferEncoding(req, parser_->chunked())) return RefuseHead("400 Bad Request");
    const std::string_view type = View(req[http::field::content_type]);
    form_ = IsFormContentType(type);
    cap_ = form_ ? port_.form_cap : port_.other_cap;
    // Ports 80 and 8010 read every body posted to them as parameter lines, but an upload's.
    read_as_fields_ = form_ || ((port_.role == 80 || port_.role == 8010) &&
                                req.method() == http::verb::post &&
                                !IsSameText(type.substr(0, 10), "multipart/"));
    announced_ = parser_->content_length();
    // A body announced over its cap is refused before any of it is read.
    if (announced_ && *announced_ > cap_) return RefuseBody(http::error::body_limit);
    if (parser_->is_done()) return Dispatch();
    // The body's reading takes in one go all the buffer holds (the head's reading took one
    // piece at a time).
    parser_->eager(true);
    if (!over_ && !form_ && port_.role == 8010) {
      spool_fd_ = OpenSpoolFile(port_.spool_folder);
      if (spool_fd_ < 0) over_ = true;
    }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // The client waits for leave to send its body: a body over the cap is answered at once.
      if (over_) return Dispatch(/*close_after=*/true);
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      Due(port_.write_pause);
      asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](beast::error_code e, size_t) {
                          self->deadline_.store(0);
                          if (e) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    // A body that came with its head is taken at once.
    ReadBody();
  }

  // A body over its cap (announced, a chunk's size, or the bytes that came) is answered 413 at
  // once, a body that cannot be read (a chunk line or trailer the parser refuses) 400; the
  // connection closes and nothing of the request reaches a route.
  void RefuseBody(beast::error_code ec) {
    const bool over = ec == http::error::body_limit;
    LogUnreadBody(port_.window, port_.role, View(parser_->get().target()), cap_);
    FreeBody();
    if (spool_fd_ >= 0) {
      ::close(spool_fd_);
      spool_fd_ = -1;
    }
    RefuseHead(over ? "413 Payload Too Large" : "400 Bad Request");
  }

  // A request head past kMaxHead is answered 431, one whose Content-Length is no length or
  // whose Transfer-Encoding frames no body the server can read 400, which a browser shows; the
  // connection closes and nothing of the request reaches a route.
  // A body refused at its head or on its way is answered the same way.
  void RefuseHead(std::string_view status) {
    parser_.reset();
    OutReply out;
    out.head = "HTTP/1.1 " + std::string(status) +
               "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    out.drain = true;
    Write(std::move(out));
  }

  // Reads and drops what the client still sends until it closes, within the head deadline and
  // a bound; then the connection closes.
  void Drain(uint64_t dropped = 0) {
    if (dropped == 0) {
      beast::error_code ec;
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      buffer_.consume(buffer_.size());
      Due(port_.head_deadline);
    }
    if (dropped > kMaxDrained) return Close();
    socket_.async_read_some(buffer_.prepare(kSmallRead),
                            [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
                              if (ec) {
                                self->deadline_.store(0);
                                return self->Close();
                              }
                              self->Drain(dropped + std::max<size_t>(n, 1));
                            });
  }

  // Reads the body. What the buffer holds goes to the parser first; the socket is read only
  // once the parser has taken all it can of that. Bytes the parser left waiting for more are
  // handed to it again only with more behind them: it keeps its place in them, and the same
  // bytes a second time would break its reading.
  void ReadBody() {
    if (buffer_.size() > 0 && !stalled_) return PutBody();
    const size_t held = buffer_.size();
    const size_t room =
        std::min(std::max(buffer_.capacity() - held, size_t{512}), buffer_.max_size() - held);
    // A chunk line or a trailer that fills the whole buffer cannot be read.
    if (room == 0) return RefuseBody(http::error::buffer_overflow);
    Due(port_.body_pause);
    socket_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->OnBody(ec, n);
                            });
  }

  void OnBody(beast::error_code ec, size_t n) {
    deadline_.store(0);
    if (ec) return Close();  // the client went, or stopped sending past the pause
    buffer_.commit(n);
    stalled_ = false;
    // A read that filled the buffer asks for a larger one, up to a piece; a client that sends
    // a few bytes at a time never grows it.
    const size_t room = buffer_.capacity();
    if (n >= room / 2 && room < kBodyPiece) buffer_.reserve(std::min(room * 2, kBodyPiece));
    PutBody();
  }

  // Hands the buffer to the parser until it is empty, the body is done or refused, or the
  // parser waits for more. A last chunk's line that goes on past its nought, or a trailer that
  // can end no line, is refused as soon as it has come rather than after a wait for an end
  // that would never make it readable.
  void PutBody() {
    while (buffer_.size() > 0) {
      if (last_chunk_) {
        const LastChunk seen = ReadLastChunk(BufferText());
        if (seen == LastChunk::kBad) return RefuseBody(http::error::bad_chunk_extension);
        if (seen != LastChunk::kWhole) {
          stalled_ = true;
          break;
        }
      }
      beast::error_code ec;
      size_t used = 0;
      try {
        used = parser_->put(buffer_.data(), ec);
      } catch (const LibraryCheckFailed& e) {
        // The parser found itself where it never should: this body cannot be read.
        port_.window.Addmsg(e.what());
        return RefuseBody(http::error::bad_chunk);
      }
      buffer_.consume(used);
      if (too_large_) return RefuseBody(http::error::body_limit);
      if (ec == http::error::need_more || (!ec && used == 0 && !parser_->is_done())) {
        stalled_ = true;
        if (parser_->chunked()) {
          const LastChunk seen = ReadLastChunk(BufferText());
          if (seen == LastChunk::kBad) return RefuseBody(http::error::bad_chunk_extension);
          last_chunk_ = seen != LastChunk::kNot;
        }
        break;
      }
      if (ec) return RefuseBody(ec);
      if (parser_->is_done()) return Dispatch();
    }
    ReadBody();
  }

  std::string_view BufferText() const {
    const auto data = buffer_.data();
    return std::string_view(static_cast<const char*>(data.data()), data.size());
  }

  // Keeps a piece of the body: in memory, in the spool file, or nowhere once over the cap.
  void Take(const char* data, size_t n) override {
    received_ += n;
    if (received_ > cap_) {
      if (!too_large_) FreeBody();
      over_ = too_large_ = true;
      return;
    }
    if (over_) return;
    if (spool_fd_ < 0) {
      // Grown as the bytes come, at most to the announced length: a body announced large and
      // sent slowly holds only what has arrived. Room the body budget cannot give sends the
      // body to a file.
      const size_t need = body_.size() + n;
      if (need <= body_.capacity()) return (void)body_.append(data, n);
      size_t want = std::max(need, body_.capacity() * 2);
      if (announced_ && *announced_ >= need) want = std::min<uint64_t>(want, *announced_);
      if (port_.bodies.TryHold(want - body_held_)) {
        body_.reserve(want);
        const size_t room = body_.capacity();
        if (room > want) port_.bodies.Hold(room - want);
        if (room < want) port_.bodies.Release(want - room);
        body_held_ = room;
        return (void)body_.append(data, n);
      }
      if (!SpillBody()) {
        over_ = true;
        FreeBody();
        return;
      }
    }
    if (!WriteAll(spool_fd_, data, n)) over_ = true;
    spooled_ += n;
  }

  // The body so far goes to a file in the spool folder, and the rest follows it there.
  bool SpillBody() {
    spool_fd_ = OpenSpoolFile(port_.spool_folder);
    if (spool_fd_ < 0) return false;
    const bool written = WriteAll(spool_fd_, body_.data(), body_.size());
    spooled_ = body_.size();
    FreeBody();
    return written;
  }

  // The body kept in memory goes, and its room in the body budget with it.
  void FreeBody() {
    std::string().swap(body_);
    if (body_held_ > 0) port_.bodies.Release(body_held_);
    body_held_ = 0;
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
    r.headers.reserve(static_cast<size_t>(std::distance(req.begin(), req.end())));
    for (const auto& h : req) {
      r.headers.push_back({Text(h.name_string()), Text(h.value())});
    }
    if (!over_) {
      if (spool_fd_ >= 0) {
        r.spooled_body = MapSpool(spool_fd_, spooled_);
      } else {
        r.body = std::move(body_);  // its room stays held until the request is done
      }
    }
    std::string().swap(body_);
    if (port_.role == 8008 || port_.role == 8009) {
      if (r.spooled_body && IsFormContentType(r.content_type)) {
        // A form kept in a file is read once through its mapping, whose pages are let go
        // behind the reading: the file's bytes are not held in memory besides the fields.
        r.fields = ParseFormFields(*r.spooled_body, PagesLetGo(*r.spooled_body));
        std::vector<HttpField> from_query = ParseFormFields(r.query);
        r.fields.insert(r.fields.end(), std::make_move_iterator(from_query.begin()),
                        std::make_move_iterator(from_query.end()));
      } else {
        r.fields = RequestFields(r.content_type, r.Body(), r.query);
      }
      if (port_.role == 8009 || IsSameText(r.path, "/jxc_info")) ConvertFieldsFromUtf8(r.fields);
    } else {
      // Ports 80 and 8010 read their body themselves; the query's fields come as they are.
      r.fields = ParseFormFields(r.query);
    }
    return r;
  }

  // Answers the request on this loop's thread (the loop's keeper sees to the other
  // connections of the loop while a route runs long).
  void Dispatch(bool close_after = false) {
    if (!close_after && !WaitForFieldRoom()) return;
    auto& req = parser_->get();
    Exchange x;
    x.version = req.version();
    x.head = req.method() == http::verb::head;
    x.keep = !close_after && req.keep_alive() && ++served_ < kMaxRequestsPerConnection;
    x.known = req.method() == http::verb::get || x.head || req.method() == http::verb::post ||
              req.method() == http::verb::put || req.method() == http::verb::delete_ ||
              req.method() == http::verb::patch || req.method() == http::verb::options;
    x.unread = over_;
    x.cap = cap_;
    x.large = received_ >= kLargeBody;
    HttpRequest request = MakeRequest();
    if (spool_fd_ >= 0) {
      ::close(spool_fd_);  // the mapping holds the bytes from here
      spool_fd_ = -1;
    }
    parser_.reset();
    HttpReply reply;
    if (!x.known) {
      // Answered 400 with nothing else.
    } else if (!x.unread && !x.large && port_.IsQuick(request)) {
      port_.Serve(request, reply);
    } else {
      port_.RunRoute(loop_, [&] {
        if (x.unread) {
          RefuseUnreadBody(port_.window, request, x.cap, reply);
        } else {
          // A large reply made in pieces is counted in the budget as it is made.
          ReplyMemoryScope counted(this);
          port_.Serve(request, reply);
        }
        request = HttpRequest();
        FreeBody();
        field_room_.reset();
        // After a large body the freed memory goes back to the system at once.
        if (x.large) ::malloc_trim(0);
      });
    }
    Write(MakeReply(std::move(reply), x));
  }

  // A large body that its route reads into fields is let in only with room in the body budget
  // for what reading it holds; false when it waits for that room (its body kept in a file
  // meanwhile), and Dispatch runs again on this loop once the room is given.
  bool WaitForFieldRoom() {
    if (field_room_ || over_ || !read_as_fields_ || received_ < kLargeBody) return true;
    field_room_ = port_.bodies.AdmitOrWait(
        &port_, received_ * FieldCopies(port_.role),
        [self = shared_from_this()](std::shared_ptr<FieldRoom> room) {
          asio::post(self->loop_.io, [self, room = std::move(room)]() mutable {
            self->field_room_ = std::move(room);
            self->Dispatch();
          });
        });
    if (field_room_) return true;
    // While it waits the body holds no memory; one that cannot go to a file waits as it is,
    // and one cut short on its way there is refused when let in.
    if (spool_fd_ < 0 && !SpillBody() && spool_fd_ >= 0) over_ = true;
    return false;
  }

  // The large blocks of the reply being made, counted in the budget as they are allocated
  // and freed; on this connection's thread only. What the route frees of blocks it did not
  // allocate gives back no more than was counted.
  void Made(size_t bytes) override {
    made_ += bytes;
    port_.budget.Hold(bytes);
  }
  void Unmade(size_t bytes) override {
    bytes = std::min(bytes, made_);
    made_ -= bytes;
    port_.budget.Release(bytes);
  }

  void Write(OutReply out) {
    out_.emplace(std::move(out));
    ++serial_;
    held_ = out_->text.capacity();
    // What was counted while the reply was made becomes the reply's own count.
    if (held_ > made_) {
      port_.budget.Hold(held_ - made_);
    } else if (made_ > held_) {
      port_.budget.Release(made_ - held_);
    }
    made_ = 0;
    if (held_ >= kLargeReply) ticket_ = port_.budget.Wait(weak_from_this(), serial_.load(), held_);
    // What the socket takes at once goes out now; only the rest waits for the client.
    beast::error_code ec;
    const size_t n = socket_.write_some(out_->Pending(), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return WriteSome();
    OnWrite(ec, n);
  }

  void WriteSome() {
    Due(port_.write_pause);
    socket_.async_write_some(out_->Pending(),
                             [self = shared_from_this()](beast::error_code ec, size_t n) {
                               self->OnWrite(ec, n);
                             });
  }

  void OnWrite(beast::error_code ec, size_t n) {
    deadline_.store(0);
    if (ec) return Close();
    out_->sent += n;
    if (!out_->Done()) {
      // The client has not taken the whole reply: it waits, and may be dropped past the budget.
      if (!ticket_ && held_ > 0) {
        ticket_ = port_.budget.Wait(weak_from_this(), serial_.load(), held_);
      } else if (ticket_) {
        port_.budget.Progress(*ticket_);
      }
      return WriteSome();
    }
    const bool keep = out_->keep;
    const bool drain = out_->drain;
    out_->after_sent.Run(true);
    EndReply();
    if (drain) return Drain();
    if (!keep) return Close();
    ReadHead();
  }

  void EndReply() {
    if (ticket_) port_.budget.Done(*ticket_);
    ticket_.reset();
    if (held_ > 0) port_.budget.Release(held_);
    held_ = 0;
    if (made_ > 0) port_.budget.Release(made_);
    made_ = 0;
    out_.reset();
  }

  void Close() {
    EndReply();
    field_room_.reset();
    std::lock_guard<std::mutex> lock(socket_mu_);
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  tcp::socket socket_;
  HttpServers::Server& port_;
  EventLoop& loop_;
  std::list<PortConnection*>::iterator member_;  // in the port's list
  std::mutex socket_mu_;  // the socket's closing, against a shutdown from outside
  bool closed_ = false;   // guarded by socket_mu_
  std::atomic<int64_t> deadline_{0};  // of the wait pending; 0 when none
  beast::flat_buffer buffer_;
  bool stalled_ = false;     // the parser waits for more than the buffer holds
  bool last_chunk_ = false;  // it waits in a chunked body's last chunk for its trailer's end
  std::optional<http::request_parser<SinkBody>> parser_;
  std::string body_;
  std::string remote_ip_;
  bool form_ = false;
  bool read_as_fields_ = false;  // the routes read the body into fields or parameter lines
  bool over_ = false;        // the body is not kept (too large, or it could not be)
  bool too_large_ = false;   // the body came past its cap
  std::function<void(uint64_t, beast::string_view, beast::error_code&)> chunk_check_ =
      [this](uint64_t size, beast::string_view, beast::error_code& ec) {
        if (size > cap_ || received_ + size > cap_) ec = http::error::body_limit;
      };
  size_t cap_ = 0;
  boost::optional<uint64_t> announced_;
  uint64_t received_ = 0;
  size_t body_held_ = 0;  // the body's room held in the body budget
  std::shared_ptr<FieldRoom> field_room_;  // the room of a large form's fields
  int spool_fd_ = -1;
  size_t spooled_ = 0;
  int served_ = 0;
  std::optional<OutReply> out_;
  std::atomic<uint64_t> serial_{0};  // the reply being written
  size_t held_ = 0;                  // its bytes counted in the budget
  size_t made_ = 0;                  // bytes counted while its route makes it
  std::optional<Budget::Ticket> ticket_;
};

}  // namespace

void StartConnection(tcp::socket socket, HttpServers::Server& port, EventLoop& loop) {
  auto connection = std::make_shared<Connection>(std::move(socket), port, loop);
  asio::post(loop.io, [connection] { connection->Start(); });
}

}  // namespace qirn
