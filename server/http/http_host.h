// What the HTTP servers need of the program that hosts them: the routes of each port, the body
// caps, the data root and the status log. The main window is the one host; the HTTP layer
// knows nothing above this interface.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/http/http_request.h"

namespace qirn {

// A route that fills the whole reply (ports 8008, 80, 8010 and the gateway's other routes).
using RouteHandler = std::function<void(const HttpRequest&, HttpReply&)>;
// A route that answers with a text (GBK); the caller encodes it for its client.
using TextHandler = std::function<std::string(const HttpRequest&)>;

class HttpHost {
 public:
  virtual ~HttpHost() = default;

  // Port 8008's route table; empty: the path itself is the reply.
  virtual const RouteHandler& desktop_routes() const = 0;
  // True when the path is one of port 8008's routes; a path that is not is answered at once
  // on the connection's event loop, so this must never say false for a route that may wait.
  virtual bool IsDesktopRoute(std::string_view path) const = 0;
  // The accounting dispatcher of the browser's "/Web..." commands.
  virtual const TextHandler& account_dispatcher() const = 0;
  // A fixed "/Web_..." route of port 8009 (path compared without regard to case); nullptr
  // when the path has none.
  virtual const TextHandler* FindWebRoute(std::string_view path) const = 0;
  virtual const RouteHandler& gateway_fallback() const = 0;  // port 8009's other routes
  virtual const RouteHandler& office_routes() const = 0;     // port 80
  virtual const RouteHandler& upload_routes() const = 0;     // port 8010

  // The largest form body a port takes, and the largest body of another type, in bytes.
  virtual size_t max_body_bytes() const = 0;
  virtual size_t max_other_body_bytes() const = 0;
  virtual const std::string& data_root() const = 0;
  virtual bool debug_mode() const = 0;
  // A status line, and in debug mode the debug view of a reply (passwords masked).
  virtual void Addmsg(std::string line) = 0;
  virtual void DebugShow(std::string_view text) = 0;
};

}  // namespace qirn
