// `fun_proc`: the accounting dispatcher's request, the five commands that need no open book and
// the commands it completes itself; the keyword runs in the dispatchers' one cycle
// (command_cycle.cc), which refuses a busy book at once and clears its flags in every case.
#include "server/dispatch/fun_proc.h"

#include <cstdint>
#include <cstdio>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/numbers.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_cycle.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/move_hold.h"
#include "server/window/main_window.h"
#include "server/window/settings.h"
#include "server/window/status_log.h"

namespace qirn {
namespace {

const std::string kTmpPass = G("临时密码为:");
const std::string kRestartSent = G("已发送重新启动命令");
const std::string kCannotChange = G("不能更改");
const std::string kModalDeleted = G("ok=模板已经删除！");
const std::string kModalMissing = G("ok=模板不存在！");
const std::string kMissing = G("不存在");

// The name part of a file name from a request: after its last separator, without ".wdb".
std::string BookNamePart(const std::string& name) {
  size_t p = FindLastGbkOf(name, "\\/");
  std::string part = p == std::string::npos ? name : name.substr(p + 1);
  if (part.size() > 4 && IsSameText(part.substr(part.size() - 4), ".wdb")) {
    part.resize(part.size() - 4);
  }
  return part;
}

// The commands that need no open book, tested in this order.
enum class BookFree { kNone, kTmpPass, kRestart, kDelete, kFetchDeleted, kRename };

BookFree BookFreeCommandOf(std::string_view proc) {
  static constexpr struct {
    std::string_view keyword;
    BookFree command;
  } kBookFree[] = {{"get_tmp_pass", BookFree::kTmpPass},
                   {"re_open_srv_at_once", BookFree::kRestart},
                   {"delete_book", BookFree::kDelete},
                   {"fetch_delete_book", BookFree::kFetchDeleted},
                   {"rename_book", BookFree::kRename}};
  for (const auto& f : kBookFree) {
    if (IsSameText(proc, f.keyword)) return f.command;
  }
  return BookFree::kNone;
}

}  // namespace

std::string MaskedFieldsText(const std::vector<HttpField>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += MaskPasswordFields(fields[i].name + "=" + MaskPasswordFields(fields[i].value));
  }
  return out;
}

std::string TempAccessCode(std::string_view secret, int year, int month, int day) {
  // FNV-1a over the secret and the date, then a 64-bit finaliser; six decimal digits.
  char date[32];
  std::snprintf(date, sizeof date, "|%04d-%02d-%02d", year, month, day);
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  mix(secret);
  mix(date);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  char code[8];
  std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(h % 1000000));
  return code;
}

std::string FunProc(BookService& s, std::string_view remote_ip,
                    const std::vector<HttpField>& fields) {
  MainWindow& w = s.window();
  std::string reply;

  // 1. The group and the book; names from the request never leave their root.
  CommandRequest q = CommandRequest::Of(s, remote_ip, fields);
  if (!GroupFolders::IsSafeGroup(q.group) || (!q.book_name.empty() && !IsSafeName(q.book_name))) {
    return "";
  }
  if (w.public_server() && q.group.empty()) return "";
  q.group_folder = s.folders().GetGroupPath(q.group);
  if (q.group_folder.empty()) return "";

  // 2. The book file.
  q.book_file = s.folders().BookFileIn(q.group_folder, q.book_name, ".wdb");
  const CommandStart start = StartCommand(w, fields);
  const DateTime now = start.now;

  // 3. and 4. The commands that need no open book; the book's LastUse is stamped first.
  switch (BookFreeCommandOf(q.proc)) {
    case BookFree::kNone:
      break;
    case BookFree::kTmpPass: {
      s.fin_pool().Find(q.book_file, now);
      DateTimeParts d = DecodeDateTime(now);
      return kTmpPass + TempAccessCode(w.tmp_pass_secret(), d.year, d.month, d.day);
    }
    case BookFree::kRestart:
      s.fin_pool().Find(q.book_file, now);
      w.RequestRestart(true);
      w.Addmsg(kRestartSent);
      return kRestartSent;
    case BookFree::kDelete:
      return DeleteBookCommand<TBaseData>(q);
    case BookFree::kFetchDeleted:
      s.fin_pool().Find(q.book_file, now);
      reply = RecoverBookFiles(q.group_folder, "wdb", "wdd", MoveHolder(s, q.group),
                             KeptBookOfKind("wdb"));
      break;
    case BookFree::kRename:
      return RenameBookCommand<TBaseData>(q, FieldValue(fields, "newname"));
  }

  // 5. to 9. The book taken (bound and opened when it is not in the pool; busy is refused at
  // once), the command logged and run, the book's flags cleared in every case.
  return RunCommand(AccountCommandTable(), std::move(q), start, std::move(reply));
}

// ---- Commands the dispatcher completes itself ----------------------------------------------

namespace inline_cmd {

std::string BookRename(CommandContext& c) {
  // The book renamed is the one the request names, to a new name in its own folder.
  const std::string old_name = BookNamePart(c.Field("oldname"));
  const std::string new_name = BookNamePart(c.Field("newname"));
  if (!IsSameText(old_name, c.book_name) || !IsSafeNewBookName(new_name)) return "";
  const std::string new_file = JoinPath(c.group_folder, new_name + ".wdb");
  // The new name is held too, for the whole rename (as every move of a book's files holds its
  // names): no request opens the file under it, nor makes one there, before this book's slot
  // is found by it. A name another request holds (busy) cannot be taken: the rename fails as
  // any failed rename does, and that request's slot is left alone.
  MoveHold hold;
  const bool held = !FileExists(new_file) && hold.Add(c.service, c.group, new_name, new_file);
  const std::string reply = held ? c.book.Book_Rename(c.book_file, new_file)
                                 : c.book.ReadBookFileInfo(c.book_file, "", "1");
  if (held && IsSameText(c.book.BookFilePath, new_file)) {
    hold.HandOver(c.slot, new_name, new_file);
    c.window().open_books().Remove(c.book_file);
  } else {
    c.window().Addmsg(kCannotChange);
  }
  return reply;
}

std::string ListAPz(CommandContext& c) { return ListFiles(c.group_folder, "*.apz", false); }

std::string ReadPZModalFiles(CommandContext& c) {
  return ListFiles(c.group_folder, "*.mod", false);
}

std::string DelPzModal(CommandContext& c) {
  c.MarkWriting();
  const std::string name = c.Field("filename");
  if (!IsSafeName(name)) return "";
  const std::string file = JoinPath(c.group_folder, name + ".mod");
  if (FileExists(file)) {
    // Gone for good before the reply says so (an empty reply: the disk failed).
    return DeleteFileAt(file, Durability::kSynced) ? kModalDeleted : "";
  }
  c.window().Addmsg(file + kMissing);
  return kModalMissing;
}

std::string GetSysModifiedNum(CommandContext& c) {
  return IntText(ToInt(c.book.GetSysModifiedNum()));
}

std::string SetSysModifiedNum(CommandContext& c) {
  c.MarkWriting();
  return IntText(ToInt(c.book.SetSysModifiedNum(IntText(ToInt(c.Field("num"))))));
}

std::string ReOpenSrv(CommandContext& c) {
  c.window().RequestRestart(false);
  return "1";
}

}  // namespace inline_cmd
}  // namespace qirn
