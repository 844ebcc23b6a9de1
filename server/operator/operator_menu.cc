// The operator's menu items "功能1", "功能2" and "云办公" as a table of terminal commands.
#include "server/operator/operator_menu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/host_query.h"
#include "common/packed_file.h"
#include "common/qr_image.h"
#include "office/page_helpers.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/http/http_request.h"
#include "server/http/http_servers.h"
#include "server/operator/self_update.h"
#include "server/operator/speech.h"
#include "server/operator/start_page.h"
#include "server/operator/tool_dialogs.h"
#include "server/window/main_window.h"
#include "server/window/reach_advice.h"

namespace qirn {
namespace {

const std::string kNotPublic = G("不是公共服务器");
const std::string kNotPublicStats = G("非公共服务器");
const std::string kMissing = G("  不存在！");
const std::string kSample = G("示例.wdb");
const std::string kDeleted = G("删除:");
const std::string kBackupDone = G("备份完毕");
const std::string kNoUpdate = G("没有升级程序");
const std::string kProxyFound = G("发现代理服务：");
const std::string kProxyQuestion = G("),关闭吗？");
const std::string kClosed = G("关闭");
const std::string kNoOpenRecord = G("没有找到对应的打开记录");
const std::string kInUse = G("在用");
const std::string kNotInUse = G("没在用");

struct MenuContext {
  MainWindow& w;
  OperatorConsole& io;
  std::string arg;  // the rest of the typed line: the first input's answer

  std::string Input(std::string_view prompt) {
    if (!arg.empty()) return Trim(std::exchange(arg, std::string()));
    return io.input ? Trim(io.input(prompt)) : "";
  }
  bool Ask(std::string_view question) { return io.ask && io.ask(question); }
  void Say(std::string_view text) {
    if (io.say) io.say(text);
  }
  bool Public() {
    if (w.public_server()) return true;
    Say(kNotPublic);
    return false;
  }
  std::string UserData() const { return JoinPath(w.data_root(), "userdata"); }
};

// A folder or file as the operator finds it on disk (the console takes code page 936 text).
std::string ShownPath(const std::string& path) { return Utf8ToGbk(DiskPath(path)); }

std::string MonthLogFolder(const std::string& root, DateTime now) {
  const DateTimeParts p = DecodeDateTime(now);
  return JoinPath(JoinPath(JoinPath(root, "log"), std::to_string(p.year)), std::to_string(p.month));
}

// ---- 功能1 ----

void Update(MenuContext& c) {
  SelfUpdate* updater = UpdaterOf(c.w);
  if (updater == nullptr) return c.Say(kNoUpdate);
  if (!c.Ask(updater->UpdateQuestion())) return;
  c.Say(updater->UpdateSelf(c.io.program_file));
}

void TogglePublic(MenuContext& c) {
  c.w.SetPublicServer(!c.w.public_server());
  c.Say(std::string(G("作为公共服务器: ")) + (c.w.public_server() ? "1" : "0"));
}

void ToggleAutoBackup(MenuContext& c) {
  c.w.SetCloseAutoBackup(!c.w.close_auto_backup());
  c.Say(std::string(G("关闭自动备份: ")) + (c.w.close_auto_backup() ? "1" : "0"));
}

// A port of the server as the operator's texts name it: the one bound.
std::string PortText(MenuContext& c, int index) { return std::to_string(c.w.ServicePort(index)); }

// "http://<address>:<port>" of one of the servers, at the address they listen on.
std::string ServerLink(MenuContext& c, int index) {
  return "http://" + LinkHost(c.w.local_ip()) + ":" + PortText(c, index);
}

// The address check. The proxy here is the server's environment ("http_proxy",
// "https_proxy"), which its downloads go through; on Yes it is dropped for this process.
void AddressCheck(MenuContext& c) {
  c.w.Addmsg(G("本机IP:") + c.w.local_ip() + G(",需要打开端口") + PortText(c, kPort8008) + "," +
             PortText(c, kPort8009) + "," + PortText(c, kPort8010));
  ProxySetting proxy = GetSystemProxy("http");
  if (proxy.port == 0) proxy = GetSystemProxy("https");
  if (proxy.port == 0) return;
  if (c.Ask(kProxyFound + proxy.host + "(" + std::to_string(proxy.port) + kProxyQuestion)) {
    ClearSystemProxy();
  }
}

// The two web tests name the server's own address: the environment's proxy is dropped first
// (without asking), so that what this process fetches does not go round through it.
void WebTestHow(MenuContext& c) {
  ClearSystemProxy();
  c.w.Addmsg(G("局域网测试，打开浏览器，输入网址："));
  c.w.Addmsg(ServerLink(c, kPort8008));
}

void FinWebTest(MenuContext& c) {
  ClearSystemProxy();
  c.Say(ServerLink(c, kPort8010) + "/look?t=1&id=");
}

void SpeechTestItem(MenuContext& c) {
  if (SpeechService* speech = SpeechOf(c.w)) speech->SpeechTest();
}

void TestOpenBook(MenuContext& c) {
  BookService* books = BooksOf(c.w);
  if (books == nullptr) return;
  c.Say(DoOpenDataOnly(*books, "", {{"dbname", "demo"}}));
}

// The user-number chooser: a number typed whole is taken; otherwise the numbers holding the
// text are listed (one alone is taken) and the operator types one of them.
std::string ChooseUserNumber(MenuContext& c) {
  const std::string typed = c.Input(G("用户号"));
  if (typed.empty() || (IsSafeName(typed) && DirExists(JoinPath(c.UserData(), typed)))) return typed;
  const TextList names = FindUserNumbers(c.w.data_root(), typed);
  if (names.size() == 1) return names[0];
  if (names.empty()) return typed;
  for (const std::string& name : names) c.Say(name);
  return c.Input(G("用户号"));
}

void FindUserNumberItem(MenuContext& c) {
  if (!c.Public()) return;
  const std::string typed = c.Input(G("查找用户号"));
  for (const std::string& name : FindUserNumbers(c.w.data_root(), typed)) c.Say(name);
}

// The phone pages' test: the link for the test code and its QR code drawn at the terminal,
// to be scanned by a phone on the same network.
void PhoneTest(MenuContext& c, std::string_view kind) {
  const std::string ip = c.w.local_ip();
  const int port = c.w.ServicePort(kPort8009);
  if (ip.empty()) return c.Say(PhoneTestLink(kind, ip, "", port));
  const std::string link = PhoneTestLink(kind, LinkHost(ip), c.Input(G("测试码")), port);
  c.Say(G("用微信扫一扫二维码"));
  c.Say(G("（注意：手机与本电脑必须是同一Wifi内）"));
  c.Say(link);
  std::string code = QrCodeTerminalText(link);
  if (!code.empty() && code.back() == '\n') code.pop_back();
  c.Say(code);
}

void OpenUserFolder(MenuContext& c) {
  if (!c.Public()) return;
  const std::string user = ChooseUserNumber(c);
  if (user.empty()) return;
  const std::string folder = JoinPath(c.UserData(), user);
  c.Say(IsSafeName(user) && DirExists(folder) ? ShownPath(folder) : folder + kMissing);
}

void BackupAllBooks(MenuContext& c) {
  if (!c.Public()) return;
  const std::string target =
      JoinPath(c.w.data_root(), "userdata_" + FormatDateByCode(110, Now()));
  if (!c.Ask(G("所有文件备份到") + target)) return;
  // Each book is held still while it is copied (what it holds of its commands, and what a
  // crash left in its log, goes into its file first); one that stays busy is named below.
  BookService* books = BooksOf(c.w);
  if (books == nullptr) SettleBooksInTree(c.UserData());
  TextList skipped;
  CopyBooksTree(c.UserData(), target, 20, skipped,
                [&](const std::string& book, const std::function<void()>& copy) {
                  if (books == nullptr) {
                    copy();
                    return true;
                  }
                  const CopyHold held = CopyHold::Take(*books, "", "", book);
                  if (held) copy();
                  return static_cast<bool>(held);
                });
  // The books left out are named in the log, so the backup's gaps are seen.
  for (const std::string& line : skipped) c.w.Addmsg(line);
  c.w.Addmsg(kBackupDone);
}

void StopServersItem(MenuContext& c) { c.w.StopServers(); }

// The status lines held so far are dropped: they never reach the day's log file.
void ClearHeldLog(MenuContext& c) { c.w.log().Clear(); }

// ---- 功能2 ----

// The usage of "/jxc_info" for another program's author, one text an item of "外部接口";
// "<IP>" stands for this computer's address, and 8008 is the port as bound.
const char* const kJxcInfoTables[] = {
    "格式  http://本机IP:8008/jxc_info?db=数据库名(不含扩展名)&fun=tables",
    "比如：获取所有的表名。",
    "    如果本机IP为:<IP>，数据库名：示例，命令如下：",
    "    http://<IP>:8008/jxc_info?db=示例&fun=tables",
    "返回格式：",
    "表1",
    "表2",
    "...",
    nullptr};
const char* const kJxcInfoTableValue[] = {
    "格式  http://本机IP:8008/jxc_info?db=数据库名(不含扩展名)&fun=table_value&table=表名&bg=开始行"
    "&count=获取多少行&filter=筛选关键字",
    "比如：取商品表的记录内容。",
    "    如果本机IP为:<IP>，数据库名：示例，",
    "    参数bg,开始行，可以不填，",
    "    参数count,获取多少行，可以不填，",
    "    参数filter,筛选关键字，可以不填，",
    "    商品编号表名为WareNo，命令如下：",
    "    http://<IP>:8008/jxc_info?db=示例&fun=table_value&table=wareno",
    "返回数据格式：",
    "第一行为字段名，字段名间以制表符隔开",
    "第二行以后为值，值间以制表符隔开",
    nullptr};
const char* const kJxcInfoTableCount[] = {
    "格式  http://本机IP:8008/jxc_info?db=数据库名(不含扩展名)&fun=table_count&table=表名",
    "比如：取商品表的记录数。",
    "    如果本机IP为:<IP>，数据库名：示例，",
    "    商品编号表名为WareNo，命令如下：",
    "    http://<IP>:8008/jxc_info?db=示例&fun=table_count&table=wareno",
    "返回记录数",
    nullptr};
const char* const kJxcInfoRecordValue[] = {
    "格式  http://本机:8008/jxc_info?db=数据库名(不含扩展名)&fun=record_value&table=表名&key=字段=值",
    "比如：取商品编号为1001的记录。",
    "    如果本机IP为:<IP>，数据库名：示例，",
    "    商品编号表名为WareNo，商品编号字段名为i_no，值为1001，命令如下：",
    "    http://<IP>:8008/jxc_info?db=示例&fun=record_value&table=wareno&key=i_no=1001",
    "返回数据格式：",
    "字段1=值1",
    "字段2=值2",
    "...",
    nullptr};
const char* const kJxcInfoFieldValue[] = {
    "格式  http://本机IP:8008/jxc_info?db=数据库名(不含扩展名)&fun=field_value&table=表名"
    "&key=字段=值&field=返回字段名",
    "比如：取商品编号为1001的名称。",
    "    如果本机IP为:<IP>，数据库名：示例，",
    "    商品编号表名为WareNo，商品编号字段名为i_no，值为1001，商品名称字段名为i_name，命令如下：",
    "    http://<IP>:8008/jxc_info?db=示例&fun=field_value&table=wareno&key=i_no=1001&field=i_name",
    "返回字段的值",
    nullptr};

void LogUsage(MenuContext& c, const char* const* lines) {
  for (; *lines != nullptr; ++lines) {
    std::string line = G(*lines);
    for (size_t at; (at = line.find("<IP>")) != std::string::npos;) {
      const bool in_link = at >= 2 && line.compare(at - 2, 2, "//") == 0;
      line.replace(at, 4, in_link ? LinkHost(c.w.local_ip()) : c.w.local_ip());
    }
    const size_t port = line.find(":8008/");
    if (port != std::string::npos) line.replace(port + 1, 4, PortText(c, kPort8008));
    c.w.Addmsg(line);
  }
}

void ChooseInventoryRoot(MenuContext& c) {
  std::string chosen = c.Input(G("进销存文件( *.jdb )"));
  if (chosen.empty()) return;
  if (!DirExists(chosen)) {
    if (!FileExists(chosen)) return c.Say(chosen + kMissing);
    chosen = ParentFolder(chosen);
  }
  c.w.SetInventoryRoot(chosen);
  c.w.Addmsg(G("进销存目录:") + c.w.inventory_root());
}

void CleanSampleUsers(MenuContext& c) {
  if (!c.Public() || !c.Ask(G("清除只有示例的用户号？"))) return;
  for (const std::string& name : RemoveSampleOnlyUsers(c.w.data_root())) c.w.Addmsg(kDeleted + name);
}

// The idle-organisation tool's list, kept between its words as the dialog keeps it: filled
// when the tool is opened ("idleusers"), then halved, thinned, moved or emptied line by line.
struct IdleUsersList {
  std::mutex mu;
  TextList lines;
  bool filled = false;
};

IdleUsersList& IdleListOf(MainWindow& w) {
  if (IdleUsersList* list = w.Service<IdleUsersList>()) return *list;
  return w.Install(std::make_shared<IdleUsersList>());
}

// The list numbered from 1, then its count (the dialog's count label).
void ShowIdleList(MenuContext& c, const TextList& lines) {
  for (size_t i = 0; i < lines.size(); ++i) c.Say(std::to_string(i + 1) + " " + lines[i]);
  c.Say(std::to_string(lines.size()));
}

// Runs `change` on the tool's list (filled first when the tool was not opened yet) and shows
// the list it leaves.
template <class Change>
void ChangeIdleList(MenuContext& c, Change change) {
  IdleUsersList& list = IdleListOf(c.w);
  std::lock_guard<std::mutex> lock(list.mu);
  if (!list.filled) list.lines = FindIdleUsers(c.w.data_root(), Today());
  list.filled = true;
  change(list.lines);
  ShowIdleList(c, list.lines);
}

// Opening the tool finds the folders anew.
void IdleUsers(MenuContext& c) {
  if (!c.Public()) return;
  IdleUsersList& list = IdleListOf(c.w);
  std::lock_guard<std::mutex> lock(list.mu);
  list.lines = FindIdleUsers(c.w.data_root(), Today());
  list.filled = true;
  ShowIdleList(c, list.lines);
}

void IdleUsersHalve(MenuContext& c) {
  if (!c.Public()) return;
  ChangeIdleList(c, [](TextList& lines) { HalveList(lines); });
}

// "删除": the lines of the numbers given (as the list was last shown) leave the list; their
// folders stay.
void IdleUsersDrop(MenuContext& c) {
  if (!c.Public()) return;
  const TextList numbers = SplitStr(" ", c.Input(G("序号")));
  ChangeIdleList(c, [&](TextList& lines) {
    std::vector<bool> drop(lines.size(), false);
    for (const std::string& n : numbers) {
      const int i = ToInt(n);
      if (i >= 1 && static_cast<size_t>(i) <= lines.size()) drop[i - 1] = true;
    }
    TextList kept;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!drop[i]) kept.push_back(lines[i]);
    }
    lines = std::move(kept);
  });
}

// "打开": the folder of the line of that number, printed (there is no shell to open it in), or
// "<folder>  不存在！".
void IdleUsersOpen(MenuContext& c) {
  if (!c.Public()) return;
  const int number = ToInt(c.Input(G("序号")));
  IdleUsersList& list = IdleListOf(c.w);
  std::string name;
  {
    std::lock_guard<std::mutex> lock(list.mu);
    if (number < 1 || static_cast<size_t>(number) > list.lines.size()) return;
    name = StrBefore("\t", list.lines[number - 1]);
  }
  const std::string folder = JoinPath(c.UserData(), name);
  c.Say(IsSafeName(name) && DirExists(folder) ? ShownPath(folder) : ShownPath(folder) + kMissing);
}

void IdleUsersMove(MenuContext& c) {
  if (!c.Public() || !c.Ask(G("移到userdata_bak文件夹吗？"))) return;
  ChangeIdleList(c, [&](TextList& lines) { lines = MoveIdleUsers(c.w.data_root(), lines, BooksOf(c.w)); });
}

void IdleUsersEmpty(MenuContext& c) {
  if (!c.Public() || !c.Ask(G("删除空的文件夹吗？"))) return;
  ChangeIdleList(c, [&](TextList& lines) { lines = RemoveEmptyIdleUsers(c.w.data_root(), lines); });
}

void DeleteBackupUsers(MenuContext& c) {
  const std::string bak = JoinPath(c.w.data_root(), "userdata_bak");
  if (!DirExists(bak) || !c.Ask(G("删除userdata_bak文件夹吗？"))) return;
  DeleteTree(bak, true);
}

void LargeBooks(MenuContext& c) {
  if (!c.Public()) return;
  TextList list;
  ListLargeFiles(c.UserData(), 30, list);
  for (const std::string& line : list) c.w.Addmsg(line);
}

void FindBook(MenuContext& c) {
  if (!c.Public()) return;
  const std::string name = c.Input(G("输入账套名"));
  if (name.empty()) return;
  TextList list;
  FindFilesByNamePart(c.UserData(), name, list);
  for (const std::string& line : list) c.w.Addmsg(line);
}

// Every journal goes: asked first, as the other removals are.
void DeleteAllJournals(MenuContext& c) {
  if (!c.Ask(G("删除所有wdd文件吗？"))) return;
  DeleteJournalsTree(c.UserData());
}

void DeleteAllWdc(MenuContext& c) { DeleteWdcTree(c.UserData()); }

void ToggleOperationRecord(MenuContext& c) {
  c.w.SetOperationRecord(!c.w.operation_record());
  c.Say(std::string(G("生成记录操作信息.wdc文件: ")) + (c.w.operation_record() ? "1" : "0"));
}

void PackFolderItem(MenuContext& c) {
  const std::string folder = StripTrailingSlash(c.Input(G("文件夹")));
  if (folder.empty()) return;
  std::string mask = c.Input(G("文件类型 (*.*, *.png)"));
  if (mask.empty()) mask = "*.*";
  c.Say(PackFolderAsked(folder, mask, c.io.ask, BooksOf(c.w)));
}

void OpenLogFolder(MenuContext& c) { c.Say(ShownPath(MonthLogFolder(c.w.data_root(), Now()))); }

void ExtractUserLogItem(MenuContext& c) {
  if (!c.Public()) return;
  const std::string user = ChooseUserNumber(c);
  if (user.empty()) return;
  if (!IsSafeName(user) || !DirExists(JoinPath(c.UserData(), user))) {
    return c.Say(JoinPath(c.UserData(), user) + kMissing);
  }
  const int year = DecodeDateTime(Now()).year;
  for (int y : {year, year - 1}) {
    const std::string folder = ExtractUserLog(c.w.data_root(), y, user);
    if (!folder.empty()) c.Say(ShownPath(folder));
  }
}

void ShowReport(MenuContext& c, const TextList& files) {
  for (const std::string& line : UserReport(c.w.data_root(), files)) c.Say(line);
}

void DayUsers(MenuContext& c) {
  if (!c.w.public_server()) c.Say(kNotPublicStats);
  const DateTimeParts p = DecodeDateTime(Now());
  ShowReport(c, {JoinPath(MonthLogFolder(c.w.data_root(), Now()),
                          std::to_string(p.day) + "_db.txt")});
}

void MonthUsers(MenuContext& c) {
  if (!c.w.public_server()) c.Say(kNotPublicStats);
  TextList files;
  for (int day = 1; day <= 31; ++day) {
    files.push_back(
        JoinPath(MonthLogFolder(c.w.data_root(), Now()), std::to_string(day) + "_db.txt"));
  }
  ShowReport(c, files);
}

void ReportOfFile(MenuContext& c) {
  const std::string file = c.Input(G("选择日志文件"));
  if (!file.empty()) ShowReport(c, {FileExists(file) ? file : JoinPath(MonthLogFolder(c.w.data_root(), Now()), file)});
}

void MoveDataItem(MenuContext& c) {
  if (!c.Public()) return;
  const std::string user = c.Input(G("用户号"));
  const std::string target_root = c.Input(G("目的盘 (文件夹)"));
  if (user.empty() || target_root.empty()) return;
  BookService* books = BooksOf(c.w);
  c.Say(MoveGroupData(c.w, books != nullptr ? &books->folders() : nullptr, user, target_root));
}

// ---- 云办公 ----

void OfficeStaff(MenuContext& c) {
  const std::string org = c.Input(G("单位名称"));
  const std::string staff = c.Input(G("员工 (名称=密码，用;分开)"));
  const std::string manager = c.Input(G("管理员名称"));
  StaffDraft draft;
  draft.org = org;
  for (const std::string& entry : SplitStr(";", staff)) {
    if (entry.empty()) continue;
    const std::string message = draft.Add(StrBefore("=", entry), StrAfter("=", entry));
    if (!message.empty()) return c.Say(message);
  }
  draft.manager = manager;
  const std::string message = draft.Save(c.w.office_folder());
  if (!message.empty()) return c.Say(message);
  // The office's pictures come with its web root, fetched when they are not there yet.
  if (!FileExists(JoinPath(c.w.web_root(), "emp_20.png"))) {
    if (SelfUpdate* updater = UpdaterOf(c.w)) updater->DownloadWebRoot();
  }
  c.Say(G("已保存"));
  // The office's address, to be opened in a browser.
  const int port = c.w.ServicePort(kPort80);
  c.Say("http://" + LinkHost(c.w.local_ip()) + (port == 80 ? "" : ":" + std::to_string(port)));
}

void StartPageItem(MenuContext& c) {
  WriteStartPage(c.w);
  c.Say(ShownPath(JoinPath(c.w.data_root(), "start_page.png")));
}

// The addresses and the default gateway, as the help reads them from the system.
void FixedIpHelp(MenuContext& c) {
  for (const std::string& line : FixedIpLines(c.w.data_root())) c.Say(line);
}

// ---- the list of open books (its popup menu) ----

// The line of the open-book list the operator names: by the name as listed or as a whole
// file name; otherwise the one line whose listed name holds the text, or, when several do,
// one of them typed whole after they are shown. "" when none is named.
std::string ChooseListedBook(MenuContext& c) {
  const std::string typed = c.Input(G("数据库"));
  if (typed.empty()) return "";
  const TextList lines = c.w.open_books().Lines();
  for (const std::string& line : lines) {
    if (IsSameText(c.w.ListedBookName(line), typed) || IsSameText(line, typed)) return line;
  }
  TextList holding;
  for (const std::string& line : lines) {
    if (FindGbkText(c.w.ListedBookName(line), typed) != std::string_view::npos) {
      holding.push_back(line);
    }
  }
  if (holding.size() == 1) return holding[0];
  for (const std::string& line : holding) c.Say(c.w.ListedBookName(line));
  if (holding.empty()) return "";
  const std::string again = c.Input(G("数据库"));
  for (const std::string& line : holding) {
    if (IsSameText(c.w.ListedBookName(line), again) || IsSameText(line, again)) return line;
  }
  return "";
}

void ShowOpenBooks(MenuContext& c) {
  for (const std::string& line : c.w.open_books().Lines()) c.Say(c.w.ListedBookName(line));
}

// "刷新": the list made anew from the accounting pool, then shown.
void RefreshOpenBooks(MenuContext& c) {
  if (BookService* books = BooksOf(c.w)) books->RefreshOpenBooks();
  ShowOpenBooks(c);
}

void CountOpenBooks(MenuContext& c) { c.Say(std::to_string(c.w.open_books().Lines().size())); }

// Closes the pool's book of the file: at once, or when the command running on it ends (a book
// is never closed under its command). 1 closed, -1 none is open, 0 not closed (the server is
// closing, which closes it).
template <class Book>
int CloseListedBookIn(BookPool<Book>& pool, const std::string& file,
                      const std::atomic<bool>& closing) {
  for (;;) {
    int slot = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    switch (pool.AcquireWaiting("", "", file, /*bind=*/false, deadline, closing, slot)) {
      case BookPool<Book>::Take::kNotOpen:
        return -1;
      case BookPool<Book>::Take::kTaken:
        pool.CloseKeepingNames(slot);
        return 1;
      case BookPool<Book>::Take::kBusy:
        if (closing.load()) return 0;
        break;
    }
  }
}

// "关闭数据库": the listed book's slot is found in its pool by the file (an inventory book by
// its ".jdb") and the book closed; the slot keeps the book's names, so its line stays also
// when the list is made anew, until the idle close or a freeing of slots lets it go.
void CloseListedBook(MenuContext& c) {
  const std::string file = ChooseListedBook(c);
  if (file.empty()) return;
  BookService* books = BooksOf(c.w);
  if (books == nullptr) return c.Say(kNoOpenRecord);
  const int closed = IsSameText(StrAfterLast(".", file), "jdb")
                         ? CloseListedBookIn(books->jxc_pool(), file, c.w.Closing)
                         : CloseListedBookIn(books->fin_pool(), file, c.w.Closing);
  if (closed != 0) c.Say(closed > 0 ? kClosed : kNoOpenRecord);
}

// "打开文件夹": the listed book's folder, printed (there is no shell to open it in).
void ListedBookFolder(MenuContext& c) {
  const std::string file = ChooseListedBook(c);
  if (!file.empty()) c.Say(ShownPath(ParentFolder(file)));
}

// "是否在用": whether a process holds the listed book's file open, as the system's records of
// open files tell.
void ListedBookInUse(MenuContext& c) {
  const std::string file = ChooseListedBook(c);
  if (!file.empty()) c.Say(FileHeldOpen(file) ? kInUse : kNotInUse);
}

// "删除": the line leaves the list; the book stays open.
void DropListedBook(MenuContext& c) {
  const std::string file = ChooseListedBook(c);
  if (!file.empty()) c.w.open_books().Remove(file);
}

struct MenuItem {
  std::string_view word;
  const char* caption;  // UTF-8, as the menu shows it
  void (*run)(MenuContext&);
  bool developer_only = false;
  bool hidden = false;
  const char* note = nullptr;  // what `help` adds (the input the word takes, ...)
};

const MenuItem kMenu[] = {
    // 功能1
    {"update", "升级", &Update},
    {"public", "作为公共服务器", &TogglePublic, true},
    {"autobackup", "关闭自动备份", &ToggleAutoBackup},
    {"ip", "IP", &AddressCheck},
    {"finphonetest", "财务手机版测试", [](MenuContext& c) { PhoneTest(c, "fin"); }, true},
    {"jxcphonetest", "进销存手机版测试", [](MenuContext& c) { PhoneTest(c, "jxc"); }, true},
    {"jxcmphonetest", "进销存会员手机版", [](MenuContext& c) { PhoneTest(c, "jxcm"); }, true},
    {"fintest", "财务网页版测试", &FinWebTest},
    {"webtest", "网页连通测试方法", &WebTestHow},
    {"speechtest", "语音测试", &SpeechTestItem},
    {"test1", "测试", [](MenuContext&) {}, true},  // an item kept for the developers; it does nothing
    {"opendemo", "测试打开帐套", &TestOpenBook, true},
    {"movedata", "迁移数据", &MoveDataItem},
    {"userfolder", "打开文件夹", &OpenUserFolder},
    {"backupall", "所有帐套备份", &BackupAllBooks},
    {"stopservers", "关闭服务", &StopServersItem},
    {"clearlog", "显示Addmsg()数据", &ClearHeldLog, true, false,
     "drops only the held lines not yet written to the day's log file (written every <n> s)"},
    // 功能2
    {"jxcroot", "选择进销存目录", &ChooseInventoryRoot},
    // 外部接口 (a hidden menu): the usage of "/jxc_info"
    {"jxcinfo_tables", "获取所有的表", [](MenuContext& c) { LogUsage(c, kJxcInfoTables); },
     false, true},
    {"jxcinfo_table", "获取指定表的内容", [](MenuContext& c) { LogUsage(c, kJxcInfoTableValue); },
     false, true},
    {"jxcinfo_count", "获取脂定表的记录数", [](MenuContext& c) { LogUsage(c, kJxcInfoTableCount); },
     false, true},
    {"jxcinfo_record", "获取记录", [](MenuContext& c) { LogUsage(c, kJxcInfoRecordValue); },
     false, true},
    {"jxcinfo_field", "获取字段", [](MenuContext& c) { LogUsage(c, kJxcInfoFieldValue); },
     false, true},
    {"cleanusers", "清除无效用户的数据", &CleanSampleUsers, true},
    {"idleusers", "查找长期未用的用户", &IdleUsers, true, false,
     "finds them and lists them numbered"},
    {"idlehalve", "减一半", &IdleUsersHalve, true, false, "drops the first half of the list"},
    {"idledel", "删除", &IdleUsersDrop, true, false,
     "<numbers>: drops those lines from the list (the folders stay)"},
    {"idleopen", "打开", &IdleUsersOpen, true, false, "<number>: prints that line's folder"},
    {"idlemove", "移走", &IdleUsersMove, true},
    {"idleempty", "删除空的", &IdleUsersEmpty, true},
    {"delbak", "删除备份", &DeleteBackupUsers, true},
    {"largebooks", "查找大帐套", &LargeBooks, true},
    {"findbook", "查找账套", &FindBook},
    {"finduser", "查找用户号", &FindUserNumberItem},
    {"deljournals", "删除所有wdd文件", &DeleteAllJournals, true, true},
    {"delwdc", "删除所有.wdc文件", &DeleteAllWdc, true},
    {"wdc", "生成记录操作信息.wdc文件", &ToggleOperationRecord},
    {"pack", "文件夹打包", &PackFolderItem},
    {"logfolder", "打开日志文件夹", &OpenLogFolder},
    {"userlog", "提取用户日志", &ExtractUserLogItem, true},
    {"dayusers", "日用户", &DayUsers, true},
    {"monthusers", "月用户", &MonthUsers, true},
    {"logusers", "选择日志文件", &ReportOfFile, true},
    // 云办公
    {"staff", "设置", &OfficeStaff},
    {"fixedip", "局域网如何设置固定IP", &FixedIpHelp},
    {"startpage", "首页", &StartPageItem},
    // the list of open books (已打开数据库列表); a book is named as the list shows it
    {"books", "已打开数据库列表", &ShowOpenBooks, false, false, "shows the list"},
    {"refreshbooks", "刷新", &RefreshOpenBooks, false, false, "makes the list anew and shows it"},
    {"bookcount", "数据库数量", &CountOpenBooks, false, false, "the number of books listed"},
    {"closebook", "关闭数据库", &CloseListedBook, false, false, "<book>: closes it"},
    {"bookfolder", "打开文件夹", &ListedBookFolder, false, false, "<book>: prints its folder"},
    {"bookinuse", "是否在用", &ListedBookInUse, false, false,
     "<book>: whether a process holds its file open"},
    {"bookdrop", "删除", &DropListedBook, false, false,
     "<book>: drops its line from the list (the book stays open)"},
};

bool Shown(const MenuItem& item, const MainWindow& window) {
  return !item.developer_only || window.developer_mode();
}

}  // namespace

bool RunMenuCommand(MainWindow& window, std::string_view line, OperatorConsole& console) {
  const std::string text = Trim(line);
  const std::string command = StrBefore(" ", text);
  const std::string rest = Trim(StrAfter(" ", text));
  auto by_caption = [&](const MenuItem& item) {
    return command == item.caption || command == G(item.caption);
  };
  // A caption that two items share ("删除", "打开文件夹") names neither: their words do.
  int captioned = 0;
  for (const MenuItem& item : kMenu) captioned += Shown(item, window) && by_caption(item);
  for (const MenuItem& item : kMenu) {
    if (!Shown(item, window)) continue;
    if (!IsSameText(command, item.word) && !(captioned == 1 && by_caption(item))) continue;
    MenuContext c{window, console, rest};
    item.run(c);
    return true;
  }
  return false;
}

std::string MenuHelp(const MainWindow& window) {
  std::string out;
  for (const MenuItem& item : kMenu) {
    if (item.hidden || !Shown(item, window)) continue;
    out += std::string(item.word) + "  " + G(item.caption);
    if (item.note != nullptr) {
      std::string note = item.note;
      const size_t n = note.find("<n>");
      if (n != std::string::npos) note.replace(n, 3, std::to_string(window.log_flush_seconds()));
      out += "  (" + note + ")";
    }
    out += "\r\n";
  }
  return out;
}

TextList UserReport(const std::string& data_root, const TextList& day_user_files) {
  std::set<std::string> groups;
  for (const std::string& file : day_user_files) {
    if (!FileExists(file)) continue;
    for (const std::string& line : SplitLines(LoadText(file))) {
      const std::string group = StrAfterLast("\\", StrBeforeLast("\\", line));
      if (!group.empty()) groups.insert(group);
    }
  }
  TextList sorted(groups.begin(), groups.end());
  SortByTextOrder(sorted);
  TextList out;
  int n = 0;
  for (const std::string& g : sorted) {
    const std::string folder = JoinPath(JoinPath(data_root, "userdata"), g);
    const bool safe = IsSafeName(g);
    out.push_back(std::to_string(++n) + " " + g + " [" +
                  std::to_string(safe ? CountFiles(folder, "*.wdb") : 0) + "," +
                  std::to_string(safe ? CountFiles(folder, "*.jdb") : 0) + "] ");
  }
  return out;
}

std::string ExtractUserLog(const std::string& data_root, int year, std::string_view text) {
  if (!IsSafeName(text)) return "";
  const std::string year_folder = JoinPath(JoinPath(data_root, "log"), std::to_string(year));
  TextList kept;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= 31; ++day) {
      const std::string file = JoinPath(JoinPath(year_folder, std::to_string(month)),
                                        std::to_string(day) + ".txt");
      if (!FileExists(file)) continue;
      for (const std::string& line : SplitLines(LoadText(file))) {
        if (line.find(text) != std::string::npos) {
          kept.push_back(std::to_string(month) + "-" + std::to_string(day) + "=" + line);
        }
      }
    }
  }
  if (kept.empty()) return "";
  SaveText(JoinLines(kept), JoinPath(year_folder, std::string(text) + ".txt"));
  return year_folder;
}

TextList RemoveSampleOnlyUsers(const std::string& data_root) {
  TextList removed;
  const std::string userdata = JoinPath(data_root, "userdata");
  for (const DirEntry& e : ListDir(userdata)) {
    if (!e.is_dir) continue;
    const std::string folder = JoinPath(userdata, e.name);
    const std::vector<DirEntry> inside = ListDir(folder);
    if (inside.size() != 1 || inside[0].is_dir || !IsSameText(inside[0].name, kSample)) continue;
    if (DeleteFileAt(JoinPath(folder, inside[0].name)) && RemoveEmptyDir(folder)) {
      removed.push_back(e.name);
    }
  }
  return removed;
}

}  // namespace qirn
