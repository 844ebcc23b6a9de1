// `fun_jxc_proc`: the inventory dispatcher's request, its book-file commands and the commands it
// completes itself; `/jxc_info`; new inventory books; template folder stamps; member codes.
// The keyword runs in the dispatchers' one cycle (command_cycle.cc).
#include "server/dispatch/fun_jxc_proc.h"

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/jxc_data.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_cycle.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/dispatch/move_hold.h"
#include "server/window/main_window.h"
#include "server/window/settings.h"
#include "server/window/status_log.h"

namespace qirn {
namespace {

const std::string kNoFixedBook = G("没有固定帐套");
const std::string kWrong = G("错误");
const std::string kCodeExpired = G("二维码已过期");
const std::string kTooManyLines = G("超过规定的单据数量，服务器上不允许重新记账");
const std::string kExists = G("R=文件已存在");
const std::string kExistsOpen = G("R=文件已存在..");
const std::string kCreateMark = G("]新建 (");
constexpr char kMemberCodes[] = "member_code2.txt";
constexpr char kFixedDb[] = "_fixed_db_.ini";
// The code of the member binding; kept in qirnsrv.ini, this is its first value.
constexpr char kMemberPassKey[] = "member_code2_pass";
constexpr char kMemberPassDefault[] = "15960482207";
constexpr int kPublicLibLimit = 2500;

}  // namespace

std::string FunJxcProc(BookService& s, std::string_view remote_ip,
                       const std::vector<HttpField>& fields) {
  MainWindow& w = s.window();
  std::string reply;

  // 1. The group and its folder; names from the request never leave their root.
  CommandRequest q = CommandRequest::Of(s, remote_ip, fields);
  if (!GroupFolders::IsSafeGroup(q.group)) return "";
  if (w.public_server() && q.group.empty()) return "";
  q.group_folder = s.folders().GetJxcGroupPath(q.group);
  if (q.group_folder.empty()) return "";

  // 2. The member binding runs on the group's fixed book; a temporary code needs no book.
  if (IsSameText(q.proc, "member_code2")) {
    q.book_name = FixedDbName(q.group_folder);
    if (q.book_name.empty()) return kNoFixedBook;
  } else if (IsSameText(q.proc, "member_code2_tmp")) {
    reply = NewMemberCode(q.group_folder);
    w.Addmsg("tmp=" + reply);
  }
  if (!q.book_name.empty() && !IsSafeName(q.book_name)) return reply;

  // 3. The book file; the debug log of the fields, passwords masked.
  q.book_file = s.folders().BookFileIn(q.group_folder, q.book_name, ".jdb");
  const CommandStart start = StartCommand(w, fields);

  // 4. and 5. The book-file commands, before any opening.
  if (IsSameText(q.proc, "delete_book")) return DeleteBookCommand<TJxcData>(q);
  if (IsSameText(q.proc, "rename_book")) {
    return RenameBookCommand<TJxcData>(q, FieldValue(fields, "newname"));
  }
  if (IsSameText(q.proc, "fetch_delete_book"))
    reply = RecoverBookFiles(q.group_folder, "jdb", "jdd", MoveHolder(s, q.group),
                             KeptBookOfKind("jdb"));
  if (q.book_file.empty()) return reply;

  // 6. to 10. The book taken (bound and opened when it is not in the pool; busy is refused at
  // once), the command logged and run, the book's flags cleared in every case.
  return RunCommand(JxcCommandTable(), std::move(q), start, std::move(reply));
}

// ---- Commands the dispatcher completes itself -----------------------------------------------

namespace jxc_inline {

std::string MemberCode2(JxcContext& c) {
  const std::string pass = c.window().settings().GetOr(kMemberPassKey, kMemberPassDefault);
  if (c.Field("pass") != pass) return kWrong;
  if (MemberCodeExpired(c.group_folder, c.Field("tmp"))) return kCodeExpired;
  c.MarkWriting();
  return c.book.BindOpenId(c.Field("no"), c.Field("openid"));
}

std::string RecFromBg(JxcContext& c) {
  c.MarkWriting();
  if (c.window().public_server() && c.book.TableCount("Lib") > kPublicLibLimit) return kTooManyLines;
  return c.book.rec_bg();
}

// The earlier books are read through this book's second file object: one that the server
// holds open is closed first, and a busy one is passed over, so that the read never meets a
// command running on that book.
std::string TracePrice(JxcContext& c) {
  const std::string& folder = c.args.at(0);
  std::string books;
  for (const std::string& line : SplitLines(c.args.at(4))) {
    const std::string name = Trim(line);
    if (name.empty() || !IsSafeName(name)) continue;
    if (!c.service.jxc_pool().CloseUnlessBusy(JoinPath(folder, name + ".jdb"), Now())) continue;
    books += name + "\r\n";
  }
  return c.book.trace_price(folder, c.args.at(1), c.args.at(2), c.args.at(3), books);
}

}  // namespace jxc_inline

// ---- /jxc_info ------------------------------------------------------------------------------

std::string JxcInfoRequest(BookService& s, std::string_view remote_ip,
                           const std::vector<HttpField>& fields) {
  MainWindow& w = s.window();
  const std::string group = FieldValue(fields, "GP");
  const std::string book = FieldValue(fields, "DB");
  const std::string fun = FieldValue(fields, "fun");
  if (!GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return "";
  if (w.public_server() && group.empty()) return "";
  const std::string folder = s.folders().GetJxcGroupPath(group);
  if (folder.empty()) return "";
  const std::string file = s.folders().BookFileIn(folder, book, ".jdb");
  if (file.empty()) return "";
  const DateTime now = Now();
  const int slot = TakeBook<TJxcData>(s, group, book, file, now, nullptr);
  if (slot < 0) return "";
  JxcBookPool::Hold hold(s.jxc_pool(), slot);
  TJxcData& b = s.jxc_pool().book(slot);
  b.LastUse.store(now);
  w.Addmsg(CommandLogLine(now, remote_ip, group, fun) + b.BookSizeText());
  auto f = [&](const char* name) { return FieldValue(fields, name); };
  if (IsSameText(fun, "Tables")) return b.GetTableNames();
  if (IsSameText(fun, "re_open_srv")) {
    w.RequestRestart(false);
    return "1";
  }
  if (IsSameText(fun, "get_log_by_jdd")) return b.get_log_by_jdd();
  if (IsSameText(fun, "get_log_mx_by_jdd")) return b.get_log_mx_by_jdd(f("str"));
  if (IsSameText(fun, "table_value")) return b.table_value(f("table"), f("bg"), f("count"), f("filter"));
  if (IsSameText(fun, "table_count")) return b.table_count(f("table"), f("filter"));
  if (IsSameText(fun, "record_value")) return b.record_value(f("table"), f("key"));
  if (IsSameText(fun, "field_value")) return b.field_value(f("table"), f("key"), f("field"));
  return "";
}

// ---- New inventory books --------------------------------------------------------------------

std::string NewJxcBook(BookService& s, std::string_view remote_ip,
                       const std::vector<HttpField>& fields) {
  MainWindow& w = s.window();
  const std::string book = FieldValue(fields, "DBName");
  const std::string group = FieldValue(fields, "GPName");
  if (w.public_server() && group.empty()) return "";
  w.Addmsg(FormatDateByCode(100, Now()) + "[" + std::string(remote_ip) + kCreateMark + group + ")" +
           book);
  if (w.debug_mode()) w.Addmsg(MaskedFieldsText(fields));
  if (book.empty() || !IsSafeNewBookName(book) || !GroupFolders::IsSafeGroup(group)) return "";
  const std::string file = s.folders().JxcBookFileName(group, book);
  if (file.empty()) return "";
  if (FileExists(file)) return kExists;
  // The firm's or the administrator's name would be stored with "?" for what it lost.
  if (AnyFieldLost(fields)) return TextLostReply();
  bool bound = false;
  const int slot = s.OpenJxcBook(group, book, file, false, &bound);
  if (slot < 0) return "";
  if (!bound) {
    s.jxc_pool().Release(slot);
    return kExistsOpen;
  }
  TJxcData& b = s.jxc_pool().book(slot);
  b.Writing.store(true);
  std::string reply;
  try {
    reply = b.NewBook(file, FieldLines(fields, "txt"));
  } catch (...) {
    s.jxc_pool().FreeTaken(slot);
    throw;
  }
  s.jxc_pool().FreeTaken(slot);
  s.RefreshOpenBooks();
  return reply;
}

// ---- Template folders -----------------------------------------------------------------------

void CheckBillSrcVersions(MainWindow& w) {
  if (w.developer_mode()) return;
  const int version = ToInt(MainWindow::kBillTemplateVersion);
  for (int mode = 0; mode <= MainWindow::kNumberedBillTemplateFolders; ++mode) {
    const std::string folder = BillSrcPath(w, mode == 0 ? "" : std::to_string(mode));
    const std::string stamp = JoinPath(folder, "_ver_.ini");
    if (FileExists(stamp) && ToInt(Trim(ReadWholeFile(stamp))) >= version) continue;
    if (DirExists(folder)) {
      DeleteTree(folder, false);
    } else {
      ForceDirectories(folder);
    }
    WriteWholeFile(stamp, MainWindow::kBillTemplateVersion);
  }
}

// ---- Fixed book and member codes ------------------------------------------------------------

std::string FixedDbName(std::string_view group_folder) {
  const std::string file = JoinPath(group_folder, kFixedDb);
  if (!FileExists(file)) return "";
  return Trim(ReadWholeFile(file));
}

std::string NewMemberCode(std::string_view group_folder) {
  const std::string code = FormatDateByCode(0, Now());
  ForceDirectories(group_folder);
  const std::string file = JoinPath(group_folder, kMemberCodes);
  TextList lines;
  LoadListFromFile(lines, file);
  for (const std::string& l : lines) {
    if (IsSameText(Trim(l), code)) return code;
  }
  lines.push_back(code);
  SaveText(JoinLines(lines), file);
  return code;
}

bool MemberCodeExpired(std::string_view group_folder, std::string_view code) {
  const std::string file = JoinPath(group_folder, kMemberCodes);
  TextList lines;
  if (!LoadListFromFile(lines, file)) return true;
  // Every code more than 3 days old goes, so that none of them is accepted any more.
  const std::string today = FormatDateByCode(0, Now());
  TextList kept;
  for (const std::string& l : lines) {
    if (!IsBlank(l) && DaysBetween(today, Trim(l)) > 3) continue;
    kept.push_back(l);
  }
  if (kept.size() != lines.size()) SaveText(JoinLines(kept), file);
  for (const std::string& l : kept) {
    if (!IsBlank(l) && IsSameText(Trim(l), code)) return false;
  }
  return true;
}

}  // namespace qirn
