// Port 8008's route table: the path compared whole, first match; each row hands the request to
// the book management, the dispatchers or the statement routes below it.
#include "server/routes/desktop_routes.h"

#include <memory>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/fun_jxc_proc.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/move_hold.h"
#include "server/operator/housekeeping.h"
#include "server/operator/speech.h"
#include "server/routes/gateway_routes.h"
#include "server/routes/report_routes.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

// Start of the log line that BookNames writes after each listing; the caller's address, then
// "]path=" and the listed folder follow it.
const std::string kReadBooks = G("读取帐套[");

// The fixed answer of "/TEST": two CRLF-ended lines and a blank line to close it.
constexpr char kTestReply[] = "Test_Return_OK\r\nResult=OK\r\n\r\n";

// Short form of FieldValue over a request's fields, used for GPName, datatype and ext.
std::string F(const Fields& f, std::string_view name) { return FieldValue(f, name); }


// ---- Routes ----------------------------------------------------------------------------

using Route = void (*)(BookService&, const HttpRequest&, HttpReply&);

// The two test pages are the port's only pages, and carry nothing of the request.
void RootPage(BookService&, const HttpRequest&, HttpReply& r) {
  // DispatchService sets plain text before calling the route, so a route that sets its own content
  // type (as this HTML page does) overrides it.
  r.body = HtmlHead(G("网络测试")) + G("Vesk网络连接成功") + HtmlFoot();
  r.content_type = kHtmlGbk;
}
void TestRoute(BookService&, const HttpRequest&, HttpReply& r) { r.body = kTestReply; }
// Answers with only the window's computer name.
void TestName(BookService& s, const HttpRequest&, HttpReply& r) {
  r.body = s.window().computer_name();
}
void TestHtml(BookService&, const HttpRequest&, HttpReply& r) {
  r.body = HtmlHead(G("网页测试")) + G("这是一个网页测试页面:8008") + HtmlFoot();
  r.content_type = kHtmlGbk;
}
// The test pictures live in "<data root>\aa" (a test folder the operator makes).
void TestBmp(BookService& s, const HttpRequest&, HttpReply& r) {
  // The reply is the file at file_path, not text; the row's sets_text is false, so the debug view
  // never shows it.
  r.body.clear();
  r.file_path = JoinPath(JoinPath(s.window().data_root(), "aa"), "test.jpg");
  r.content_type = "image/jpeg";
}
void SaveBmp(BookService& s, const HttpRequest& q, HttpReply& r) {
  // With no "aa" folder nothing is written and the reply stays empty without an error; only a
  // failed write throws.
  r.body.clear();
  const std::string folder = JoinPath(s.window().data_root(), "aa");
  // A picture not on the disk fails the route (the port answers a failure empty, as always).
  if (DirExists(folder) && !WriteWholeFile(JoinPath(folder, "testsave.jpg"), q.Body()))
    throw FileError("testsave.jpg not written");
}
// These book routes only pass the caller's address and the fields to their Do... handler and
// return its text as the reply.
void OpenData(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoOpenData(s, q.remote_ip, q.fields);
}
void JxcOpenData(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoJxcOpenData(s, q.remote_ip, q.fields);
}
void CopyToNewData(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoCopyToNewData(s, q.remote_ip, q.fields);
}
void DbCopyTo(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoDbCopyTo(s, q.remote_ip, q.fields);
}
void CreateData(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoCreateData(s, q.remote_ip, q.fields);
}
void CreateDataFrom(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoCreateDataFrom(s, q.remote_ip, q.fields);
}
void BookExists(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = DoBookExists(s, q.fields);
}

// Lists the group's books; fixed_first changes only the inventory listing, because the plain
// "*.wdb" branch never reads it.
void BookNames(BookService& s, const HttpRequest& q, HttpReply& r, bool fixed_first) {
  MainWindow& w = s.window();
  const std::string group = F(q.fields, "GPName");
  // A public server refuses an empty GPName, logging the caller and its fields through
  // MaskedFieldsText; other servers leave the group to IsSafeGroup.
  if (w.public_server() && group.empty()) {
    w.Addmsg(G("当前是公共服务器，没有读取到帐套[") + q.remote_ip + "]");
    w.Addmsg(G("取消作为公共服务器[点菜单-功能]"));
    w.Addmsg("----Para----");
    w.Addmsg(MaskedFieldsText(q.fields));
    w.Addmsg("------------");
    r.body.clear();
    return;
  }
  if (!GroupFolders::IsSafeGroup(group)) {
    r.body.clear();
    return;
  }
  std::string folder;
  // datatype "jxc" selects the inventory folder and "*.jdb" files; any other value, or none,
  // selects "*.wdb" files in the plain group folder.
  if (IsSameText(F(q.fields, "datatype"), "jxc")) {
    folder = s.folders().GetJxcGroupPath(group);
    r.body = fixed_first ? ListBooksFixedFirst(folder, "*.jdb", false, MoveHolder(s, group))
                         : ListBookFiles(folder, "*.jdb", false, MoveHolder(s, group));
  } else {
    folder = s.folders().GetGroupPath(group);
    r.body = ListBookFiles(folder, "*.wdb", false, MoveHolder(s, group));
  }
  // Logged after either branch, even when the list is empty.
  w.Addmsg(kReadBooks + q.remote_ip + "]path=" + folder);
}
void GetBookNames(BookService& s, const HttpRequest& q, HttpReply& r) { BookNames(s, q, r, false); }
void GetBookNamesFixed(BookService& s, const HttpRequest& q, HttpReply& r) {
  BookNames(s, q, r, true);
}

// Inventory books are counted in the group's inventory folder, where they lie.
void GetBookCount(BookService& s, const HttpRequest& q, HttpReply& r) {
  const std::string group = F(q.fields, "GPName");
  // Cleared first so that an unsafe group answers empty rather than a count.
  r.body.clear();
  if (!GroupFolders::IsSafeGroup(group)) return;
  if (IsSameText(F(q.fields, "datatype"), "jxc")) {
    r.body = std::to_string(CountFiles(s.folders().GetJxcGroupPath(group), "*.jdb"));
  } else {
    r.body = std::to_string(CountFiles(s.folders().GetGroupPath(group), "*.wdb"));
  }
}

// "<data root>\upload\<to|from>\<GPName>"; "" for an unsafe group.
std::string UploadFolder(BookService& s, const HttpRequest& q, const char* side) {
  const std::string group = F(q.fields, "GPName");
  if (!GroupFolders::IsSafeGroup(group)) return "";
  std::string folder = JoinPath(JoinPath(s.window().data_root(), "upload"), side);
  // An empty group names the side folder itself rather than a subfolder of it.
  return group.empty() ? folder : JoinPath(folder, group);
}

void DownLoadBooks(BookService& s, const HttpRequest& q, HttpReply& r, bool with_journal) {
  const std::string folder = UploadFolder(s, q, "to");
  r.body.clear();
  if (folder.empty()) return;
  const std::string ext = F(q.fields, "ext");
  // Example: no ext gives "wdb,wtt", and with the journal "wdb,wtt,wdd"; ext "jdb" gives
  // "jdb,jtt", and with the journal "jdb,jtt,jdd". Any non-empty ext takes the "jtt" and "jdd"
  // partners.
  std::string list = ext.empty() ? "wdb,wtt" : ext + ",jtt";
  if (with_journal) list += ext.empty() ? ",wdd" : ",jdd";
  r.body = ListFilesByExt(folder, list);
}
void GetDownLoadBooks(BookService& s, const HttpRequest& q, HttpReply& r) {
  DownLoadBooks(s, q, r, false);
}
void GetDownLoadBooksB(BookService& s, const HttpRequest& q, HttpReply& r) {
  DownLoadBooks(s, q, r, true);
}
void GetUpLoadBooks(BookService& s, const HttpRequest& q, HttpReply& r) {
  const std::string folder = UploadFolder(s, q, "from");
  // Counts every file in the "from" folder; an unsafe group answers empty, not "0".
  r.body = folder.empty() ? "" : std::to_string(CountFiles(folder, "*.*"));
}

void VeskServerId(BookService& s, const HttpRequest&, HttpReply& r) {
  // The id routes read one value and the list routes all values of their key through
  // ServerTxtValue(s).
  r.body = ServerTxtValue(s.window(), "vesk_id");
}
void VeskServerList(BookService& s, const HttpRequest&, HttpReply& r) {
  r.body = ServerTxtValues(s.window(), "vesk_list");
}
void JxcServerId(BookService& s, const HttpRequest&, HttpReply& r) {
  r.body = ServerTxtValue(s.window(), "jxc_id");
}
void JxcServerList(BookService& s, const HttpRequest&, HttpReply& r) {
  r.body = ServerTxtValues(s.window(), "jxc_list");
}
void InitUserStateRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  // The desktop routes pass false; the web routes in InstallBookRoutes pass true and put "state="
  // before the result.
  r.body = InitUserState(s, q.fields, false);
}
void ChkUserStateRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = ChkUserState(s, q.fields, false);
}
void ProcRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = FunProc(s, q.remote_ip, q.fields);
}

// The speech routes, when the window speaks (else the path is answered as unknown).
void SpeechRow(BookService& s, const HttpRequest& q, HttpReply& r) { SpeechRoute(s.window(), q, r); }
void JxcProcRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = FunJxcProc(s, q.remote_ip, q.fields);
}
void JxcInfoRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = JxcInfoRequest(s, q.remote_ip, q.fields);
}
void JxcNewDataRoute(BookService& s, const HttpRequest& q, HttpReply& r) {
  r.body = NewJxcBook(s, q.remote_ip, q.fields);
}

// One row of the port's table: a path, the handler that fills the reply, and whether its body is
// text the debug view may show.
struct DesktopRoute {
  std::string_view path;
  Route run;              // nullptr: not built here yet; the path is answered as unknown
  bool sets_text = true;  // false: the route serves a stream or file, no text
};

// The routes of port 8008, in the order they are compared.
const DesktopRoute kDesktopRoutes[] = {
    {"/", &RootPage},
    {"/TEST", &TestRoute},
    {"/TEST_NAME", &TestName},
    {"/testhtml", &TestHtml},
    {"/TESTBMP", &TestBmp, false},
    {"/SAVEBMP", &SaveBmp, false},
    {"/OPENDATA", &OpenData},
    {"/JXC_OPENDATA", &JxcOpenData},
    {"/CopytoNewData", &CopyToNewData},
    {"/DB_CopyTo", &DbCopyTo},
    {"/CreateDATA", &CreateData},
    {"/Jxc_NewDATA", &JxcNewDataRoute},
    {"/CreateDATA_From", &CreateDataFrom},
    {"/BookExists", &BookExists},
    {"/GetBookNames", &GetBookNames},
    {"/GetBookNames_Fixed", &GetBookNamesFixed},
    {"/GetBookCount", &GetBookCount},
    {"/Get_DownLoad_Books", &GetDownLoadBooks},
    {"/Get_DownLoad_Books_B", &GetDownLoadBooksB},
    {"/Get_UpLoad_Books", &GetUpLoadBooks},
    {"/Get_vesk_server_id", &VeskServerId},
    {"/Get_vesk_server_list", &VeskServerList},
    {"/Get_jxc_server_id", &JxcServerId},
    {"/Get_jxc_server_list", &JxcServerList},
    {"/init_user_state", &InitUserStateRoute},
    {"/chk_user_state", &ChkUserStateRoute},
    {"/Proc", &ProcRoute},
    {"/jxc_Proc", &JxcProcRoute},
    {"/jxc_info", &JxcInfoRoute},
    {"/ReportData", &ReportDataRoute},
    {"/mySpeak", &SpeechRow},
    {"/chk_mySpeak", &SpeechRow},
    {"/del_mySpeak", &SpeechRow},
    {"/get_mySpeak", &SpeechRow, false},
};

// A reply as the debug view shows it: the password column of operator lines ("OP=" lines of
// the book information, every line of "ReadOperators") is masked.
std::string ReplyForDebug(const HttpRequest& q, const std::string& text) {
  // The whole reply is operator lines only for a "/Proc" or "/jxc_Proc" call whose Proc field is
  // ReadOperators.
  const bool operators =
      (IsSameText(q.path, "/Proc") || IsSameText(q.path, "/jxc_Proc")) &&
      IsSameText(q.Field("Proc"), "ReadOperators");
  // Without operator lines the text comes back untouched; otherwise each line is rebuilt with a
  // CRLF after it, the last line included.
  if (!operators && text.find("OP=") == std::string::npos) return text;
  std::string out;
  for (const std::string& line : SplitLines(text)) {
    // A line counts as an operator line when it starts with "OP=" (case as written).
    const bool op_line = operators || line.rfind("OP=", 0) == 0;
    // Lines with one tab field are kept as they are; e.g. "OP=ann<TAB>secret<TAB>1" becomes
    // "OP=ann<TAB>***<TAB>1".
    out += op_line && TabFieldCount(line) > 1 ? SetTabField(line, 1, "***") : line;
    out += "\r\n";
  }
  return out;
}

const DesktopRoute* FindDesktopRoute(std::string_view path) {
  for (const DesktopRoute& route : kDesktopRoutes) {
    // The first row whose path matches ends the search; a matching row with no handler yields
    // nullptr, so a later row with the same path is never reached.
    if (IsSameText(route.path, path)) return route.run != nullptr ? &route : nullptr;
  }
  return nullptr;
}

}  // namespace

// Given to the window through SetDesktopRoutePaths, so a path counts as this port's only when its
// row has a handler.
bool IsDesktopRoutePath(std::string_view path) { return FindDesktopRoute(path) != nullptr; }

void DispatchService(BookService& s, const HttpRequest& request, HttpReply& reply) {
  // Every text of this port is plain text in code page 936: the desktop clients read the
  // bytes, and a browser led to a reply that echoes a request value never runs it.
  reply.content_type = kPlainTextGbk;
  const DesktopRoute* route = FindDesktopRoute(request.path);
  if (route == nullptr) {
    // An unknown path gets its own path back as plain text, with no route run and no debug view.
    reply.body = request.path;  // an unknown path answers itself
    return;
  }
  // A route that fails (throws) answers empty, as every port's failures do.
  route->run(s, request, reply);
  // Runs only after the route returns, and only for text rows in debug mode, so a failed route or
  // a file reply is never shown.
  if (route->sets_text && s.window().debug_mode()) {
    s.window().DebugShow(ReplyForDebug(request, reply.body));
  }
}

void InstallBookRoutes(MainWindow& window, BookService& s) {
  // Every hook here captures the service (and some the window) by reference, so both must stay
  // alive as long as the window can call these hooks.
  window.SetDesktopRoutes([&s](const HttpRequest& q, HttpReply& r) { DispatchService(s, q, r); });
  window.SetDesktopRoutePaths(&IsDesktopRoutePath);
  // Used to run the plain accounting procedures outside the route table.
  window.SetAccountDispatcher(
      [&s](const HttpRequest& q) { return FunProc(s, q.remote_ip, q.fields); });
  window.SetWebRoute("/Web_OpenData", [&s](const HttpRequest& q) {
    return DoOpenDataOnly(s, q.remote_ip, q.fields);
  });
  window.SetWebRoute("/Web_CreateDATA",
                     [&s](const HttpRequest& q) { return DoCreateData(s, q.remote_ip, q.fields); });
  window.SetWebRoute("/Web_init_user_state", [&s](const HttpRequest& q) {
    // The web forms of the state routes answer "state=" followed by the result of the call with
    // its third argument set to true.
    return "state=" + InitUserState(s, q.fields, true);
  });
  window.SetWebRoute("/Web_chk_user_state", [&s](const HttpRequest& q) {
    return "state=" + ChkUserState(s, q.fields, true);
  });
  window.SetWebRoute("/wxjxc_proc",
                     [&s](const HttpRequest& q) { return FunJxcProc(s, q.remote_ip, q.fields); });
  window.SetWebRoute("/wxjxc_newData",
                     [&s](const HttpRequest& q) { return NewJxcBook(s, q.remote_ip, q.fields); });
  window.SetBillTemplateCheck([&window] { CheckBillSrcVersions(window); });
  window.SetStartupCleanup([&s, &window] {
    ReplayBookLogs(s.folders());  // first: a log is written into its book before it is swept
    // Killed command files are cleared only after the logs are replayed, and hand-overs are put
    // back last.
    ClearKilledCommandFiles(s.folders());
    PutBackHandOvers(window.data_root());
  });
  // Report and gateway routes are set up with the same window and service once the book routes are
  // in place.
  InstallReportRoutes(window, s);
  InstallGatewayRoutes(window, s);
  // Lets the window ask whether books are in use, and have them closed at shutdown and idle ones
  // closed on the kKillData timer.
  window.SetBooksBusy([&s] { return s.BooksBusy(); });
  window.SetShutdownWork([&s] { s.CloseBooks(); });
  window.SetTimerWork(ServerTimer::kKillData, [&s] { s.CloseIdleBooks(); });
}

BookService& InstallBookRoutes(MainWindow& window) {
  // The service is created with the window's pool capacity, and the reference Install returns is
  // the one every hook above is bound to.
  BookService& s =
      window.Install(std::make_shared<BookService>(window, MainWindow::kPoolCapacity));
  InstallBookRoutes(window, s);
  return s;
}

}  // namespace qirn
