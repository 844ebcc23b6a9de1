// Port 8009's route table: the browser client's "/Web..." commands (fixed routes, then the
// accounting dispatcher), pictures, the test page; the gateway's other routes are plugged in.
#include <string>
#include <string_view>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/http/book_busy.h"
#include "server/http/http_host.h"
#include "server/http/http_servers.h"
#include "server/http/password_mask.h"

namespace qirn {
namespace {

// The fixed "/Web..." paths; every other "/Web..." path is an accounting command.
constexpr std::string_view kFixedWebPaths[] = {
    "/Web_Ledger",           "/Web_Ajax_Test",           "/Web_init_user_state",
    "/Web_chk_user_state",   "/Web_OpenData",            "/Web_CreateDATA",
    "/web_id_exists",        "/Web_ReadBookModal",       "/Web_report_design",
    "/Web_report_design_restore", "/Web_report_zcfz",    "/Web_report_zcfz_jibao",
    "/Web_report_zcfz_nianbao", "/Web_report_lr",        "/Web_report_lr_jibao",
    "/Web_report_lr_nianbao", "/Web_report_xjll",        "/Web_report_lrfp",
    "/Web_report_cwzk",      "/Web_report_cwfx",         "/Web_id_add",
    "/Web_id_del",           "/Web_id_look",             "/Web_id_del_group",
    "/Web_group_look",       "/Web_update_name",
};

std::string_view PrefixBeforeUnderscore(std::string_view path) {
  size_t u = path.find('_');
  return u == std::string_view::npos ? path : path.substr(0, u);
}

std::string_view Extension(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

// The path's first three "/"-separated parts joined by "/" ("/jxc/wx" for /jxc/wx/main.htm).
std::string_view Head(std::string_view path) {
  size_t slashes = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && ++slashes == 3) return path.substr(0, i);
  }
  return path;
}

// The picture's file under "<data root>\img"; written from the resources when missing.
std::string GetImageFile(HttpHost& window, std::string_view path) {
  size_t slash = path.find('/');
  const std::string_view sent = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string folder = JoinPath(window.data_root(), "img");
  const std::string name = BrowserFileName(folder, sent);
  if (!IsSafeName(name)) return "";
  std::string file = JoinPath(folder, name);
  if (!FileExists(file)) {
    ForceDirectories(folder);
    size_t dot = name.rfind('.');
    PlaceResFile(name.substr(0, dot), file);
  }
  return file;
}

// An empty reply of a request that its busy book turned away says so in a header, and so does
// one whose book file is gone (renamed or deleted): the pages ask again, or say the book is no
// longer under its name, while an empty answer of a command that ran stands as it is.
void MarkBusy(const std::string& text, HttpReply& reply) {
  const bool busy = TakeBookBusy(), gone = TakeBookGone();
  if (!text.empty()) return;
  if (busy) {
    reply.AddHeader(kBookBusyHeader, "1");
  } else if (gone) {
    reply.AddHeader(kBookGoneHeader, "1");
  }
}

}  // namespace

std::string BrowserFileName(const std::string& folder, std::string_view name) {
  std::string as_gbk;
  if (!Utf8AsGbk(name, as_gbk) || FileExists(JoinPath(folder, std::string(name)))) {
    return std::string(name);
  }
  return as_gbk;
}

namespace {
bool IsInventoryPagePath(std::string_view path) {
  return IsSameText(path, "/wxjxc_proc") || IsSameText(path, "/wxjxc_newData");
}
}  // namespace

bool IsBrowserTextPath(std::string_view path) {
  if (IsSameText(Head(path), "/jxc/wx")) return false;
  std::string_view ext = Extension(path);
  if (IsSameText(ext, "png") || IsSameText(ext, "jpg")) return false;
  return IsSameText(PrefixBeforeUnderscore(path), "/Web") || IsInventoryPagePath(path);
}

std::string DispatchWeb(HttpHost& window, const HttpRequest& request) {
  if (const TextHandler* route = window.FindWebRoute(request.path)) return (*route)(request);
  for (std::string_view fixed : kFixedWebPaths) {
    if (!IsSameText(request.path, fixed)) continue;
    if (fixed == "/Web_Ajax_Test") return G("Ajax测试返回");
    return "";  // a fixed route not built in this server answers empty
  }
  if (window.account_dispatcher()) return window.account_dispatcher()(request);
  return "";
}

void DispatchGateway(HttpHost& window, const HttpRequest& request, HttpReply& reply) {
  const std::string& path = request.path;
  if (window.debug_mode()) window.Addmsg(MaskPasswordFields(request.FieldsText()));
  if (IsSameText(Head(path), "/jxc/wx")) {
    if (window.gateway_fallback()) window.gateway_fallback()(request, reply);
    return;
  }
  std::string_view ext = Extension(path);
  if (IsSameText(ext, "png") || IsSameText(ext, "jpg")) {
    reply.file_path = GetImageFile(window, path);
    return;
  }
  if (IsSameText(PrefixBeforeUnderscore(path), "/Web")) {
    reply.SetBrowserHeaders();
    ClearBookNotes();
    std::string text = DispatchWeb(window, request);
    if (window.debug_mode()) window.DebugShow(text);
    MarkBusy(text, reply);
    reply.body = UrlEncodeUtf8Reply(std::move(text));
    return;
  }
  // The inventory commands of the phone and browser pages: a browser reply, URL-encoded.
  if (IsInventoryPagePath(path)) {
    if (const TextHandler* route = window.FindWebRoute(path)) {
      reply.SetBrowserHeaders();
      ClearBookNotes();
      std::string text = (*route)(request);
      MarkBusy(text, reply);
      reply.body = UrlEncodeUtf8Reply(std::move(text));
      return;
    }
  }
  if (IsSameText(path, "/favicon.ico")) return;
  if (IsSameText(path, "/testhtml")) {
    reply.body = HtmlHead(G("网页测试")) + G("这是一个网页测试页面:8009") + HtmlFoot();
    return;
  }
  if (window.gateway_fallback()) window.gateway_fallback()(request, reply);
}

}  // namespace qirn
