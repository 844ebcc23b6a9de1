// Port 80: the office web site's routes in their order, the uploads into a staff folder and
// the staff icon, the workbook and file downloads, the file viewers, the static files of the
// office pages and the hand-over of "/ajax_<command>" to the office module.
// Names from requests stay inside the office folder or the web root; every office action
// runs for the staff member of the request's session.
#include "server/routes/office_routes.h"

#include <algorithm>
#include <optional>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"
#include "server/operator/self_update.h"
#include "server/routes/gateway_routes.h"
#include "server/routes/upload_routes.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kOfficeWord = G("办公");
const std::string kUploadLog = G("办公/上传文件:");
const std::string kNoUpload = G("没有文件上传");
const std::string kNotMultipart = G("上传格式不对，enctype不是multipart/form-data");
const std::string kBadUpload = G("上传文件格式不对");
const std::string kFileExists = G("文件已存在");
const std::string kNotJpg = G("不是jpg格式文件(");
const std::string kBadFormat = G("文件格式不对");
const std::string kNoFolderDownload = G("不能下载文件夹");
const std::string kBusinessLost = G("摘要中有不能保存的字符，没有记上");
const std::string kStaffLost = G("单位名称、员工名称或密码里有不能保存的字符，没有保存");
const std::string kPasswordLost = G("密码里有不能保存的字符，没有修改");
const std::string kUploadPart = "_uploadfile_";
const std::string kIconStem = "__myico__";
constexpr int kIconSide = 56;

std::string PathAfterFirstSlash(std::string_view path) {
  size_t slash = path.find('/');
  return slash == std::string_view::npos ? std::string(path) : std::string(path.substr(slash + 1));
}

std::string LastPathPart(std::string_view text) {
  size_t sep = FindLastGbkOf(text, "\\/");
  return sep == std::string_view::npos ? std::string(text) : std::string(text.substr(sep + 1));
}

std::string LastPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(path) : std::string(path.substr(slash + 1));
}

// A name from a query, trimmed, as the server's text.
std::string QueryName(std::string_view value) { return QueryText(Trim(value)); }

void ServeDownload(HttpReply& reply, const std::string& full_name) {
  // The file name after the last "\" (a GBK trail byte may be 0x5C, so the name part is
  // taken from the disk path, whose separators are "/").
  reply.SetAttachment(Utf8ToGbk(LastPathPart(DiskPath(full_name))));
  reply.file_path = full_name;
}

void ServeForViewing(HttpReply& reply, const std::string& full_name, std::string_view ext) {
  reply.content_type = MimeTypeOf(ext);
  reply.file_path = full_name;
}

// The staff member of the request's session, while still on the staff; nothing without one.
std::optional<std::string> Caller(TWebFun& web, const HttpRequest& request) {
  const std::string token = OfficeSessions::TokenFromCookie(request.Header("Cookie"));
  std::optional<std::string> staff = web.sessions().Find(token);
  if (!staff) return std::nullopt;
  for (const StaffEntry& e : web.ReadStaffFile().staff) {
    if (IsSameText(e.name, *staff)) return staff;
  }
  web.sessions().Drop(token);  // taken off the staff file by hand
  return std::nullopt;
}

// A request that needs a login and has none: the page is told that its login has ended (the
// reply text stays as the command's refusal, empty), so that it never takes the empty reply
// for an empty hall or a message sent.
void SayLoginEnded(HttpReply& reply) { reply.AddHeader("X-Office-Session", "ended"); }

void LogOffice(MainWindow& window, const HttpRequest& request) {
  window.Addmsg("[" + request.remote_ip + "]" + kOfficeWord + request.path);
}

// ---- uploads ----

void UploadRoute(MainWindow& window, TWebFun& web, const HttpRequest& request, HttpReply& reply) {
  const std::string up_name = QueryName(request.Field("up_name"));
  const std::string up_path = QueryName(request.Field("up_path"));
  const std::string up_file = QueryName(request.Field("up_file"));
  const bool icon = Trim(request.Field("ico")) == "1";
  std::optional<std::string> caller = Caller(web, request);
  if (!caller) {
    SayLoginEnded(reply);
    return;
  }
  if (!web.CanWrite(*caller, up_name, icon ? "" : up_path)) return;
  if (!up_file.empty() && !IsSafeName(up_file)) return;
  if (!icon) {
    const std::string folder = web.StaffPath(up_name, up_path);
    std::string result, sent;
    {
      auto lock = web.LockFiles();
      result = SaveUploadedFile(request, folder, false, up_file, &sent);
    }
    window.Addmsg(FormatDateByCode(100, Now()) + kUploadLog + result);
    const bool saved = !result.empty() && FileExists(result);
    // A file kept under another name than the one sent is told under which: "OK=<name>".
    const std::string kept = saved ? LastPathPart(result) : "";
    if (saved && up_file.empty() && GbkToUtf8(kept) != sent) {
      reply.body = UrlEncodeUtf8("OK=" + kept);
    } else {
      reply.body = saved ? "OK" : UrlEncodeUtf8(result);
    }
    return;
  }
  // The new icon is saved and checked under a name of its own; the old one goes only when
  // the new one is in place.
  const std::string folder = web.StaffPath(up_name, "");
  auto lock = web.LockFiles();
  const std::string saved = SaveUploadedFile(request, folder, true, kIconStem + "_new");
  const std::string ext = FileExists(saved) ? folder_walk::ExtOf(saved) : "";
  if (!IsSameText(ext, "jpg") && !IsSameText(ext, "jpeg")) {
    if (FileExists(saved)) DeleteFileAt(saved);
    reply.body = UrlEncodeUtf8(kNotJpg + ext + ")");
    return;
  }
  if (!CropJpegSquare(saved, kIconSide, kIconSide)) {
    DeleteFileAt(saved);
    reply.body = UrlEncodeUtf8(ext + kBadFormat);
    return;
  }
  for (const char* old : {"__myico__.png", "__myico__.jpg", "__myico__.jpeg"}) {
    DeleteFileAt(JoinPath(folder, old));
  }
  if (!RenameNoReplace(saved, JoinPath(folder, kIconStem + "." + ext))) {
    DeleteFileAt(saved);
    return;
  }
  reply.body = "OK";
}

// ---- files of a staff folder ----

// The full name of the file a download or viewing request names, when the caller may read it.
std::optional<std::string> RequestedFile(TWebFun& web, const std::string& caller,
                                         const std::string& params) {
  std::string file = QueryName(FieldOfText(params, "file"));
  const std::string name = QueryName(FieldOfText(params, "name"));
  std::string path = QueryName(FieldOfText(params, "path"));
  if (!TWebFun::SplitFileName(path, file, &path, &file) || !web.CanRead(caller, name, path)) {
    return std::nullopt;
  }
  return JoinPath(web.StaffPath(name, path), file);
}

void OpenFileRoute(TWebFun& web, const std::string& full_name, HttpReply& reply) {
  const std::string ext = folder_walk::ExtOf(full_name);
  if (IsSameText(ext, "txt")) {
    if (!FileExists(full_name)) throw std::runtime_error("open_file: no such file");
    reply.body = TextFileToHtml(full_name);
  } else if (IsSameText(ext, "xls")) {
    if (!FileExists(full_name)) throw std::runtime_error("open_file: no such file");
    reply.body = XlsToHtml(full_name);
  } else if (IsSameText(ext, "png") || IsSameText(ext, "jpg") || IsSameText(ext, "jpeg") ||
             IsSameText(ext, "pdf")) {
    ServeForViewing(reply, full_name, ext);
  } else {
    ServeDownload(reply, full_name);
    reply.content_type = MimeTypeOf(ext);
  }
}

// ---- static files ----

void StaticFile(TWebFun& web, const HttpRequest& request, HttpReply& reply) {
  const std::string name = Utf8ToGbk(PathAfterFirstSlash(request.path));
  const size_t ico = name.find("(ico)");
  if (ico != std::string::npos) {
    // "(ico)<staff>$__myico__.<ext>": a staff member's own icon, nothing else.
    const std::string rest = name.substr(ico + 5);
    const std::string staff = StrBefore("$", rest);
    const std::string file = StrAfter("$", rest);
    if (!IsSafeName(staff) || !IsSameText(StripExtension(file), kIconStem) || !IsSafeName(file)) {
      return;
    }
    reply.file_path = JoinPath(web.StaffPath(staff, ""), file);
    return;
  }
  if (!IsSafeRelativePath(name) || name.empty()) return;
  reply.file_path = JoinPath(web.web_root(), name);
  // A picture of the office pages that the web root lacks is written there from the program's
  // resource of that name first (the pages' icons are built into the program).
  const std::string ext = folder_walk::ExtOf(name);
  if (IsSafeName(name) && !IsSameText(ext, "html") && !IsSameText(ext, "htm") &&
      !FileExists(reply.file_path) && ResourceExists(name)) {
    ForceDirectories(web.web_root());
    PlaceResFile(name, reply.file_path);
  }
}

void ScriptOrStyle(TWebFun& web, const HttpRequest& request, HttpReply& reply) {
  const std::string name = PathAfterFirstSlash(request.path);
  if (!name.empty() && IsSafeRelativePath(name)) {
    const std::string file = JoinPath(web.web_root(), name);
    if (FileExists(file)) {
      reply.file_path = file;
      return;
    }
  }
  reply.body = IsSameText(name, "wx_jquery.js") ? LoadServedResText("wx_jquery")
                                                : LoadServedResText("office_" + FileNameSafeTail(name));
}

// ---- workbooks ----

void SheetRoute(MainWindow& window, TWebFun& web, const std::optional<std::string>& caller,
                const std::string& params, bool card, HttpReply& reply) {
  if (!caller || !web.IsManager(*caller)) return;
  // The download folder is made when missing: a download must not fail for want of it.
  const std::string out_folder = JoinPath(JoinPath(window.data_root(), "Download"), "tmp");
  ForceDirectories(out_folder);
  ServeDownload(reply, card ? web.CardSheet(params, out_folder)
                            : web.BusinessSheet(params, out_folder));
}

}  // namespace

std::string ReadRequestParams(const HttpRequest& request) {
  std::string text;
  if (IsSameText(request.method, "post")) {
    // Every "&" part of the body, trimmed, its line breaks made CR LF, decoded and ended by
    // CR LF; then an empty line. Read in one walk: besides the body, only the text is held.
    const std::string_view body = request.Body();
    text.reserve(body.size() + 2);
    for (size_t start = 0; start <= body.size();) {
      size_t end = body.find('&', start);
      if (end == std::string_view::npos) end = body.size();
      const std::string_view part = TrimmedView(body.substr(start, end - start));
      size_t run = 0;
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '\r' && part[i] != '\n') continue;
        AppendUrlDecodedBytes(text, part.substr(run, i - run));
        text += "\r\n";
        if (part[i] == '\r' && i + 1 < part.size() && part[i + 1] == '\n') ++i;
        run = i + 1;
      }
      AppendUrlDecodedBytes(text, part.substr(run));
      text += "\r\n";
      start = end + 1;
    }
    text += "\r\n";
  }
  for (const HttpField& f : request.fields) text += f.name + "=" + f.value + "\r\n";
  // Trimmed in place.
  const std::string_view kept = TrimmedView(text);
  const size_t from = static_cast<size_t>(kept.data() - text.data());
  text.erase(from + kept.size());
  text.erase(0, from);
  return text;
}

std::string CleanUploadName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = GbkCharSize(text, i);
    if (n == 1 && (text[i] == ',' || text[i] == '=')) {
      out += '-';
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string SentDispositionName(std::string_view value) {
  for (const std::string& part : SplitStr(";", value)) {
    if (!IsSameText(Trim(StrBefore("=", part)), "filename")) continue;
    std::string name = Trim(StrAfter("=", part));
    if (!name.empty() && (name.front() == '"' || name.front() == '\'')) {
      name = name.size() >= 2 ? name.substr(1, name.size() - 2) : "";
    }
    // A browser may send the whole path of the file: only its last part is its name.
    return LastPathPart(name);
  }
  return "";
}

std::string DispositionFileName(std::string_view value) {
  const std::string sent = SentDispositionName(value);
  return sent.empty() ? "" : CleanUploadName(Utf8ToAnsi(sent));
}

std::string UploadFileName(std::string_view head) {
  std::string result;
  for (const std::string& raw : SplitLines(head)) {
    const std::string line = Trim(raw);
    if (!IsSameText(Trim(StrBefore(":", line)), "Content-Disposition")) continue;
    std::string name = DispositionFileName(Trim(StrAfter(":", line)));
    if (!name.empty()) result = name;
  }
  return result.empty() ? ".dat" : result;
}

std::string SentUploadName(std::string_view head) {
  std::string result;
  for (const std::string& raw : SplitLines(head)) {
    const std::string line = Trim(raw);
    if (!IsSameText(Trim(StrBefore(":", line)), "Content-Disposition")) continue;
    std::string name = SentDispositionName(Trim(StrAfter(":", line)));
    if (!name.empty()) result = name;
  }
  return result;
}

std::string SaveUploadedFile(const HttpRequest& request, std::string_view folder, bool overwrite,
                             std::string_view stem, std::string* sent) {
  const std::string_view body = request.Body();
  if (body.empty()) return "";
  if (!IsSameText(request.method, "post")) return kNoUpload;
  if (!IsSameText(Trim(StrBefore(";", request.content_type)), "multipart/form-data")) {
    return kNotMultipart;
  }
  if (body.size() <= 9) return kBadUpload;
  UploadPart part;
  if (!ReadUploadPart(body, part)) return "";
  if (sent != nullptr) *sent = part.sent_name;
  const std::string name = stem.empty()
                               ? part.file_name
                               : std::string(stem) + "." + folder_walk::ExtOf(Trim(part.file_name));
  if (!IsSafeName(name)) return kBadUpload;
  if (!ForceDirectories(folder)) return "";
  const std::string full = JoinPath(folder, name);
  if (FileExists(full) && !overwrite) return kFileExists;
  if (DirExists(full)) return kFileExists;
  if (!WriteWholeFile(full, part.content)) throw std::runtime_error("upload not written");
  return full;
}

void DispatchOffice(MainWindow& window, TWebFun& web, const HttpRequest& request,
                    HttpReply& reply) {
  if (window.public_server()) {
    reply.body = "no!";
    return;
  }
  const std::string& path = request.path;
  if (IsSameText(LastPart(path), kUploadPart)) {
    UploadRoute(window, web, request, reply);
    return;
  }
  const std::string params = ReadRequestParams(request);
  // Who sends the request (session and staff file), read only where a route needs it.
  if (IsSameText(path, "/sendjpg.php")) {
    reply.body = WebParamPage(window, nullptr, request.host, "sendjpg.php", params);
    return;
  }
  if (IsSameText(path, "/test_jpg")) {
    if (LoadResStream("img_bk_jpg", reply.body)) reply.content_type = "image/jpg";
    return;
  }
  if (IsSameText(path, "/code2")) {
    QrCodeReply(QueryText(FieldOfText(params, "code")), reply);
    return;
  }
  if (IsSameText(path, "/login")) {
    LogOffice(window, request);
    reply.KeepOutOfPageCache();
    LoginResult result = web.Login(params, request.host);
    if (!result.staff.empty()) {
      reply.AddHeader("Set-Cookie",
                      OfficeSessions::CookieHeader(web.sessions().Create(result.staff)));
    }
    reply.body = std::move(result.reply);
    return;
  }
  // Signing out ends the page's session: a page kept in the history (Back) then asks for a
  // login again instead of working on.
  if (IsSameText(path, "/logout")) {
    LogOffice(window, request);
    web.sessions().Drop(OfficeSessions::TokenFromCookie(request.Header("Cookie")));
    reply.SetBrowserHeaders();
    reply.body = "OK";
    return;
  }
  if (IsSameText(path, "/down_card") || IsSameText(path, "/down_business")) {
    SheetRoute(window, web, Caller(web, request), params, IsSameText(path, "/down_card"), reply);
    return;
  }
  if (IsSameText(path, "/down_file") || IsSameText(path, "/open_file")) {
    LogOffice(window, request);
    const std::optional<std::string> caller = Caller(web, request);
    if (!caller) return;
    std::optional<std::string> file = RequestedFile(web, *caller, params);
    if (!file) return;
    if (IsSameText(path, "/open_file")) {
      OpenFileRoute(web, *file, reply);
    } else if (DirExists(*file)) {
      reply.body = kNoFolderDownload;
    } else {
      ServeDownload(reply, *file);
    }
    return;
  }
  const std::string ext = folder_walk::ExtOf(LastPart(path));
  if (IsSameText(ext, "ico")) return;
  if (IsSameText(ext, "css") || IsSameText(ext, "js")) {
    ScriptOrStyle(web, request, reply);
    return;
  }
  for (const char* page : {"html", "htm", "png", "jpg", "jpeg"}) {
    if (IsSameText(ext, page)) {
      StaticFile(web, request, reply);
      // A missing page of the web root: the web-root package is fetched (when a site is set).
      if (!reply.file_path.empty() && !FileExists(reply.file_path)) {
        NoteMissingWebRootFile(window);
      }
      return;
    }
  }
  LogOffice(window, request);
  if (IsSameText(StrBefore("_", path), "/ajax")) {
    reply.SetBrowserHeaders();
    const std::optional<std::string> caller = Caller(web, request);
    if (!caller) {
      SayLoginEnded(reply);
      return;
    }
    // A chat message keeps what code page 936 lacks (an emoji) as character references.
    // A business entry, the staff file or a password whose text lost characters (each would
    // stand as "?") is not kept.
    const std::string command = StrAfter("_", path);
    bool lost = false;
    const std::string text =
        IsSameText(command, "send_chat") ? Utf8ToGbkKeepingRefs(params) : Utf8ToGbk(params, lost);
    if (lost && IsSameText(command, "my_business")) {
      reply.body = UrlEncodeUtf8(kBusinessLost);
      return;
    }
    if (lost && IsSameText(command, "init_set_emp")) {
      reply.body = UrlEncodeUtf8(kStaffLost);
      return;
    }
    if (lost && IsSameText(command, "update_pass")) {
      reply.body = UrlEncodeUtf8(kPasswordLost);
      return;
    }
    reply.body = web.Command(command, text, *caller);
    return;
  }
  reply.KeepOutOfPageCache();
  reply.body = web.LoginFormPage();
}

std::shared_ptr<TWebFun> InstallOfficeRoutes(MainWindow& window) {
  auto web = std::make_shared<TWebFun>();
  web->SetFolders(window.web_root(), window.office_folder());
  window.Own(web);
  TWebFun* raw = web.get();
  window.SetOfficeRoutes([&window, raw](const HttpRequest& q, HttpReply& r) {
    DispatchOffice(window, *raw, q, r);
  });
  return web;
}

}  // namespace qirn
