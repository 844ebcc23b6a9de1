// Port 8009's routes after the browser commands, and its downloads. A book is copied for its
// download while it is held, into a copy of that download's own; a book handed to a group is
// taken away only once it reached the client whole.
#include "server/routes/gateway_routes.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/grid_export.h"
#include "common/numbers.h"
#include "common/qr_image.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/page_tickets.h"
#include "server/http/book_busy.h"
#include "server/http/http_servers.h"
#include "server/operator/housekeeping.h"
#include "server/pages/page_books.h"
#include "server/pages/tagline_pages.h"
#include "server/pages/user_directory.h"
#include "server/pages/wx_jxc_pages.h"
#include "server/pages/wx_pages.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kNoFile = G("文件不存在");
const std::string kTooLarge = G("文件太大");
const std::string kDownload = G("下载");
const std::string kDownloadMissing = G("下载文件不存在");
constexpr double kLargestDownloadMb = 100;

// A field of a download request as the client sent it (not converted from UTF-8), URL-decoded
// once more and converted: the download links carry their names encoded. "" when malformed.
std::string DecodedField(const HttpRequest& q, std::string_view name) {
  const std::vector<HttpField> raw = RequestFields(q.content_type, q.Body(), q.query);
  try {
    return UrlDecodeUtf8(FieldValue(raw, name));
  } catch (const UrlDecodeError&) {
    return "";
  }
}

enum class Copied { kCopied, kBusy, kGone };

// A book marked by the list's delete is on its way out: neither it nor its journal is handed
// out. A journal whose book is not there at all is.
bool MarkedBook(const std::string& book_file) {
  return FileExists(book_file) && !BookFileStands(book_file);
}

// Copies a book's file (the book or its journal) to `copy` while no command runs on the book:
// its slot is taken, waiting for a command that runs, or bound for the copy when the book is
// not open. kBusy when the book could not be held, kGone when the file is no longer there or
// its book was marked by the list's delete while its command was waited for, or the copy was
// not made.
Copied CopyHeld(BookService& s, const std::string& group, const std::string& book,
                const std::string& book_file, const std::string& file, const std::string& copy) {
  const CopyHold held = CopyHold::Take(s, group, book, book_file);
  if (!held) return Copied::kBusy;
  // The copy lives for one reply: a power cut ends the download with it.
  return !MarkedBook(book_file) && CopyFileTo(file, copy, true, Durability::kUnsynced)
             ? Copied::kCopied
             : Copied::kGone;
}

// A new file in "<data root>\Download\tmp" for one download: its name is the time it was made
// (as the download clean-up reads it) and a number no other download of this run takes.
std::string DownloadCopyName(MainWindow& w, std::string_view ext) {
  static std::atomic<uint64_t> counter{0};
  char stem[64];
  std::snprintf(stem, sizeof stem, "%.6f%06llu", Now(),
                static_cast<unsigned long long>(++counter % 1000000));
  const std::string folder = JoinPath(w.data_root(), kDownloadTmpFolder);
  ForceDirectories(folder);
  return JoinPath(folder, std::string(stem) + "." + std::string(ext));
}

// "文件太大" when the file's size in MB, rounded to 2 decimals, is above 100.
bool TooLarge(const std::string& file) {
  return Round2(static_cast<double>(FileSizeOf(file)) / (1024.0 * 1024.0)) > kLargestDownloadMb;
}

void GetJpgPath(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.SetBrowserHeaders();
  r.body = UrlEncodeUtf8(s.folders().GetJpgUrl(q.Field("gpname"), q.Field("dbname")));
}

struct GatewayRoute {
  std::string_view path;
  void (*run)(BookService&, const HttpRequest&, HttpReply&);
};

const GatewayRoute kRoutes[] = {
    {"/get_jpg_path", &GetJpgPath},
    {"/code2",
     [](BookService&, const HttpRequest& q, HttpReply& r) { QrCodeReply(q.Field("code"), r); }},
    {"/download_book",
     [](BookService& s, const HttpRequest& q, HttpReply& r) { DownloadBook(s, q, r, false); }},
    {"/download_book_bak",
     [](BookService& s, const HttpRequest& q, HttpReply& r) { DownloadBook(s, q, r, true); }},
    {"/download_book_to", &DownloadBookTo},
    {"/download_excel", &DownloadExcel},
    {"/upload_file", [](BookService&, const HttpRequest&, HttpReply&) {}},
};

}  // namespace

void QrCodeReply(std::string_view gbk_text, HttpReply& r) {
  std::string jpeg = QrCodeJpeg(GbkToUtf8(gbk_text));
  if (jpeg.empty()) return;
  r.content_type = "image/jpg";
  r.body = std::move(jpeg);
}

void DownloadBook(BookService& s, const HttpRequest& q, HttpReply& r, bool journal) {
  const std::string group = q.Field("gpname");
  const std::string name = DecodedField(q, "filename");
  std::string ext = journal ? "wdd" : q.Field("ext");
  if (ext.empty()) ext = "wdb";
  r.body = kNoFile;
  const bool inventory = !journal && IsSameText(ext, "jdb");
  // The book's folder is looked up, never made: a mistyped name leaves nothing behind. On a
  // public server every book belongs to a group: the data root's books are not handed out.
  const std::string book_file = PageBookFile(s, group, name, inventory ? ".jdb" : ".wdb");
  if (book_file.empty() || !IsSafeName(name + "." + ext)) return;
  const std::string file =
      journal ? book_file.substr(0, book_file.size() - 4) + ".wdd" : book_file;
  if (MarkedBook(book_file) || !FileExists(file)) return;
  if (!journal && TooLarge(file)) {  // a journal is handed out whatever its size
    r.body = kTooLarge;
    return;
  }
  // The copy handed out is this request's own, and goes once the reply holds it.
  const std::string copy = DownloadCopyName(s.window(), ext);
  const Copied made = CopyHeld(s, group, name, book_file, file, copy);
  if (made != Copied::kCopied) {
    DeleteFileAt(copy);
    if (made == Copied::kBusy) {
      r.body.clear();  // the book stayed busy: refused as the dispatchers refuse
      r.AddHeader(kBookBusyHeader, "1");
    }
    return;
  }
  r.body.clear();
  r.file_path = copy;
  r.SetAttachment(name + "." + ext);
  r.file_is_copy = true;
}

void DownloadBookTo(BookService& s, const HttpRequest& q, HttpReply& r) {
  MainWindow& w = s.window();
  const std::string group = q.Field("gpname");
  const std::string name = DecodedField(q, "filename");
  std::string ext = q.Field("ext");
  if (ext.empty()) ext = "wdb";
  r.body = kNoFile;
  if (!GroupFolders::IsSafeGroup(group) || !IsSafeName(name) || !IsSafeName(name + "." + ext)) {
    return;
  }
  const std::string to = JoinPath(JoinPath(w.data_root(), "upload"), "to");
  const std::string folder = group.empty() ? to : JoinPath(to, group);
  const std::string file = JoinPath(folder, name + "." + ext);
  // Handed out once: the waiting file leaves its place before it is sent, so that a request
  // made meanwhile finds none; it goes (for good) once the client has it whole, and comes back
  // when the send fails (unless a newer file of its name came meanwhile), or at the next
  // start-up when a kill or a power cut stopped the send.
  const std::string sending = HandOverSendingName(file);
  if (!FileExists(file) || !RenameNoReplace(file, sending)) {
    w.Addmsg("[" + group + "]" + kDownloadMissing + file);
    return;
  }
  w.Addmsg("[" + group + "]" + kDownload + file);
  r.body.clear();
  r.file_path = sending;
  r.SetAttachment(name + "." + ext);
  r.after_sent = [file, sending, folder, group](bool whole) {
    if (whole || !RenameNoReplace(sending, file))
      DeleteFileAt(sending, whole ? Durability::kSynced : Durability::kUnsynced);
    if (whole && !group.empty()) RemoveEmptyDir(folder);
  };
}

void DownloadExcel(BookService& s, const HttpRequest& q, HttpReply& r) {
  const std::string name = DecodedField(q, "filename");
  const std::string shown = DecodedField(q, "alsname");
  if (!IsSafeName(name)) return;
  r.AddHeader("Content-Disposition",
              "attachment; filename=\"" + ReplaceChar(GbkToUtf8(shown), '"', '_') + "\"");
  r.file_path = JoinPath(JoinPath(s.window().data_root(), kDownloadTmpFolder), name);
}

std::string ReadBookModal(BookService& s, const std::vector<HttpField>& f) {
  const std::string group = FieldValue(f, "GPName");
  if (!GroupFolders::IsSafeGroup(group)) return "";
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return "";
  const std::string modal = JoinPath(s.window().data_root(), "modal");
  std::string reply = Trim(ListFiles(folder, "*.wmd", false));
  if (!IsSameText(DiskPath(folder), DiskPath(modal))) {
    const std::string more = Trim(ListFiles(modal, "*.wmd", false));
    if (!reply.empty() && !more.empty()) reply += "\r\n";
    reply += more;
  }
  return reply;
}

// A page turned away by its busy book answers empty at once, marked so; a browser that asked
// for it as a page (GET) is told to ask again in a second, as its user would by reloading it.
// One whose book file went meanwhile is marked as gone (its next asking gets the gone page).
void AskAgainWhenBusy(const HttpRequest& q, HttpReply& r) {
  const bool busy = TakeBookBusy(), gone = TakeBookGone();
  if (!r.body.empty() || !r.file_path.empty()) return;
  if (busy) {
    r.AddHeader(kBookBusyHeader, "1");
    if (IsSameText(q.method, "GET")) r.AddHeader("Refresh", "1");
  } else if (gone) {
    r.AddHeader(kBookGoneHeader, "1");
  }
}

void DispatchGatewayRoutes(BookService& s, const HttpRequest& q, HttpReply& r) {
  const std::string& path = q.path;
  if (IsSameText(StrBeforeThird("/", path), "/jxc/wx")) {
    ClearBookNotes();
    WxJxcRequest(s, q, StrAfterThird("/", path), r);
    if (IsSameText(StrAfterThird("/", path), "WX_Opendata_jxc")) r.KeepOutOfPageCache();
    return AskAgainWhenBusy(q, r);
  }
  const std::string prefix = StrBefore("_", path);
  if (IsSameText(prefix, "/WX")) {
    ClearBookNotes();
    r.body = WxRequest(s, q);
    // The operator choice, where a password is typed, is never kept by the browser: Back after
    // a sign-out asks the server again and gets the page with an empty password box.
    if (IsSameText(path, "/WX_Opendata") || IsSameText(path, "/WX_Opendata_jxc")) {
      r.KeepOutOfPageCache();
    }
    return AskAgainWhenBusy(q, r);
  }
  if (IsSameText(prefix, "/WXJXC")) return WxJxcRequest(s, q, path, r);
  for (const GatewayRoute& route : kRoutes) {
    if (IsSameText(path, route.path)) return route.run(s, q, r);
  }
  r.body = DispatchPhonePages(s, q.remote_ip, path, q.fields);
  // A tag-line page carries book text as it stands, for a client that reads its bytes: a
  // browser led to one keeps it from running anything and from reading it as another type.
  r.AddHeader("Content-Security-Policy", "sandbox");
  r.AddHeader("X-Content-Type-Options", "nosniff");
}

void InstallGatewayRoutes(MainWindow& window, BookService& s) {
  TicketsOf(window);
  InstallDirectoryRoutes(window);
  window.SetGatewayFallback(
      [&s](const HttpRequest& q, HttpReply& r) { DispatchGatewayRoutes(s, q, r); });
  window.SetWebRoute("/Web_ReadBookModal",
                     [&s](const HttpRequest& q) { return ReadBookModal(s, q.fields); });
}

}  // namespace qirn
