// The four HTTP servers of the main window: 8008 (desktop client), 8009 (browser client and
// phone pages), 80 (office web site) and 8010 (uploads and static pages), each handing its
// requests, read after the shared conventions, to the main window's routes.
// Port 8008's routes for paths outside its route table (IsDesktopRoutePath) run on the
// connection's event loop and must never wait: the book routes answer them with the path.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_request.h"

namespace qirn {

class MainWindow;

// Port roles, in the order of the ports array.
enum ServerIndex { kPort80 = 0, kPort8008 = 1, kPort8009 = 2, kPort8010 = 3 };
inline constexpr int kPortRoles[4] = {80, 8008, 8009, 8010};

class HttpServers {
 public:
  // Ports in the order 80, 8008, 8009, 8010; a port 0 binds any free port.
  HttpServers(MainWindow& window, std::array<int, 4> ports = {80, 8008, 8009, 8010},
              std::string bind_address = "0.0.0.0", ConnectionLimits limits = {});
  ~HttpServers();
  HttpServers(const HttpServers&) = delete;
  HttpServers& operator=(const HttpServers&) = delete;

  // Opens 8008, 8009, 80 and 8010 in this order. A port that cannot be opened stops the rest;
  // 8008, 8009 and 80 log "不能正确打开端口<port>". True when all four are open.
  bool Open();
  // Closes 8010 (only when `with_8010`), then 8008, 8009 and 80, and logs "关闭服务！".
  void Stop(bool with_8010);
  // The bound port of a server (index as ServerIndex); 0 when it is not open.
  int BoundPort(int index) const;

  struct Server;       // one port: its listener, event loops and their threads
  struct ReplyBudget;  // the memory of replies waiting for their clients, for all four ports

 private:
  bool OpenOne(int index);
  void CloseOne(int index);

  MainWindow& window_;
  std::array<int, 4> ports_;
  std::string bind_address_;
  ConnectionLimits limits_;
  std::unique_ptr<ReplyBudget> budget_;  // outlives the servers
  std::array<std::unique_ptr<Server>, 4> servers_;
};

// How a request of each port is read: fields of a form body only when the lower-cased content
// type is exactly "application/x-www-form-urlencoded", body fields before query fields.
bool IsFormContentType(std::string_view content_type);
std::vector<HttpField> RequestFields(std::string_view content_type, std::string_view body,
                                     std::string_view query);

// The dispatch of each port's request (with the port's guard); used by the servers.
void HandleDesktopRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply);
void HandleGatewayRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply);
void HandleOfficeRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply);
void HandleUploadRequest(MainWindow& window, const HttpRequest& request, HttpReply& reply);

// True when port 8009 answers the path on the browser road ("/Web..." commands), whose
// replies carry the browser's content type and cross-origin headers.
bool IsBrowserTextPath(std::string_view path);
// Port 8009's route table (browser client, pictures, then the gateway's other routes).
void DispatchGateway(MainWindow& window, const HttpRequest& request, HttpReply& reply);
// The name of a file that a port 8009 path names in `folder`: browsers send it in UTF-8,
// older clients in code page 936. The name as it came when that file exists, else its UTF-8
// reading when the bytes read so (the one a new file is given), else the name as it came.
// Only looks: the caller checks the name it gets before any use.
std::string BrowserFileName(const std::string& folder, std::string_view name);
// The "/Web..." commands: a fixed route's handler, or `fun_proc`. The reply is not yet encoded.
std::string DispatchWeb(MainWindow& window, const HttpRequest& request);

}  // namespace qirn
