// `fun_proc`: the accounting dispatcher's cycle, the five commands that need no open book and
// the commands it completes itself. A busy book is refused at once; the book's flags are
// cleared after every command, also when it fails.
#include "server/fun_proc.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "server/book_pool.h"
#include "server/command_table.h"
#include "server/main_window.h"
#include "server/settings.h"
#include "server/status_log.h"

namespace qirn {
namespace {

const std::string& kNoBook() {
  static const std::string s = G("帐套不存在(");
  return s;
}
const std::string& kTmpPass() {
  static const std::string s = G("临时密码为:");
  return s;
}
const std::string& kRestartSent() {
  static const std::string s = G("已发送重新启动命令");
  return s;
}
const std::string& kDeleted() {
  static const std::string s = G("删除(");
  return s;
}
const std::string& kRenamed() {
  static const std::string s = G("重命名(");
  return s;
}
const std::string& kNameTaken() {
  static const std::string s = G("新名已存在");
  return s;
}
const std::string& kRenameFailed() {
  static const std::string s = G("重命名不成功");
  return s;
}
const std::string& kCannotChange() {
  static const std::string s = G("不能更改");
  return s;
}
const std::string& kModalDeleted() {
  static const std::string s = G("ok=模板已经删除！");
  return s;
}
const std::string& kModalMissing() {
  static const std::string s = G("ok=模板不存在！");
  return s;
}
const std::string& kMissing() {
  static const std::string s = G("不存在");
  return s;
}

std::string FieldOf(const std::vector<HttpField>& fields, std::string_view name) {
  for (const HttpField& f : fields) {
    if (SameTextAscii(f.name, name)) return f.value;
  }
  return "";
}

std::string LogTime() { return FormatDateByCode(100, Now()); }

// The file beside a book with another extension.
std::string BesideBook(const std::string& folder, const std::string& book, const char* ext) {
  return JoinPath(folder, book + ext);
}

// Releases the slot of a command when the command did not free it.
class SlotHold {
 public:
  SlotHold(FinBookPool& pool, int slot) : pool_(pool), slot_(slot) {}
  ~SlotHold() {
    if (slot_ >= 0 && !freed_) pool_.Release(slot_);
  }
  void MarkFreed() { freed_ = true; }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

 private:
  FinBookPool& pool_;
  int slot_;
  bool freed_ = false;
};

// "delete_book" and "rename_book" close the book when it is open; a book on which a command
// runs is not closed under it: the request is refused (false) and may be sent again.
bool CloseForFileWork(BookService& s, const std::string& book_file) {
  int slot = -1;
  auto take = s.fin_pool().FindAndTake(book_file, Now(), slot);
  if (take == FinBookPool::Take::kBusy) return false;
  if (take == FinBookPool::Take::kTaken) s.fin_pool().FreeTaken(slot);
  return true;
}

std::string DeleteBook(BookService& s, const std::string& group, const std::string& book,
                       const std::string& folder, const std::string& book_file) {
  if (book.empty()) return "";
  if (!CloseForFileWork(s, book_file)) return "";
  SaveText(std::string(kDeleteMarkerText), BesideBook(folder, book, ".del"));
  s.window().Addmsg(kDeleted() + group + ")" + book + ",OK");
  return "OK";
}

std::string RenameBook(BookService& s, const std::string& group, const std::string& book,
                       const std::string& folder, const std::string& book_file,
                       const std::string& new_name) {
  if (book.empty() || !IsSafeName(new_name)) return "";
  if (!CloseForFileWork(s, book_file)) return "";
  const std::string new_file = BesideBook(folder, new_name, ".wdb");
  const std::string old_journal = BesideBook(folder, book, ".wdd");
  const std::string new_journal = BesideBook(folder, new_name, ".wdd");
  // A journal already under the new name belongs to another book: it is never replaced.
  if (FileExists(new_file) || FileExists(new_journal)) return kNameTaken();
  std::string reply = kRenameFailed();
  if (RenameNoReplace(book_file, new_file)) {
    if (!FileExists(old_journal) || RenameNoReplace(old_journal, new_journal)) {
      reply = "OK";
    } else {
      RenameNoReplace(new_file, book_file);  // the book keeps its journal, under its old name
    }
  }
  s.window().Addmsg(kRenamed() + group + ")" + book + "->" + new_name + "," + reply);
  return reply;
}

// The name part of a file name from a request: after its last separator, without ".wdb".
std::string BookNamePart(const std::string& name) {
  size_t p = name.find_last_of("\\/");
  std::string part = p == std::string::npos ? name : name.substr(p + 1);
  if (part.size() > 4 && IsSameText(part.substr(part.size() - 4), ".wdb")) {
    part.resize(part.size() - 4);
  }
  return part;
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
  const std::string book = FieldOf(fields, "DBName");
  const std::string group = FieldOf(fields, "GPName");
  if (!GroupFolders::IsSafeGroup(group) || (!book.empty() && !IsSafeName(book))) return "";
  if (w.public_server() && group.empty()) return "";
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return "";

  // 2. The book file and the command.
  const std::string book_file = s.folders().FinBookFileName(group, book);
  const std::string proc = FieldOf(fields, "Proc");
  const bool debug = w.debug_mode();
  const auto started = std::chrono::steady_clock::now();
  if (debug) w.Addmsg(MaskedFieldsText(fields));

  // 3. The book in the pool (its LastUse stamped).
  s.fin_pool().Find(book_file, Now());

  // 4. The commands that need no open book.
  if (IsSameText(proc, "get_tmp_pass")) {
    DateTimeParts d = DecodeDateTime(Now());
    return kTmpPass() + TempAccessCode(w.tmp_pass_secret(), d.year, d.month, d.day);
  }
  if (IsSameText(proc, "re_open_srv_at_once")) {
    w.RequestRestart(true);
    w.Addmsg(kRestartSent());
    return kRestartSent();
  }
  if (IsSameText(proc, "delete_book")) return DeleteBook(s, group, book, folder, book_file);
  if (IsSameText(proc, "fetch_delete_book")) reply = RecoverBookFiles(folder, "wdb", "wdd");
  if (IsSameText(proc, "rename_book")) {
    return RenameBook(s, group, book, folder, book_file, FieldOf(fields, "newname"));
  }

  // 5. and 6. Take the book, binding and opening it when it is not in the pool.
  int slot = -1;
  auto take = s.fin_pool().Acquire(group, book, book_file, Now(), false, slot);
  if (take == FinBookPool::Take::kNotOpen) {
    if (!FileExists(book_file)) {
      w.Addmsg(kNoBook() + group + ")" + book);
      return reply;
    }
    bool bound = false;
    slot = s.OpenFinBook(group, book, book_file, false, &bound);
    if (bound || slot == -1) {
      w.Addmsg("    fun_proc  idx===" + std::to_string(slot) + "," + group + "," + book);
    }
    if (slot < 0) return reply;
    if (bound) {
      if (w.Closing.load()) {
        s.fin_pool().FreeTaken(slot);
        return reply;
      }
      s.fin_pool().book(slot).LastUse.store(Now());
      try {
        s.fin_pool().book(slot).OpenBook(book_file);
      } catch (...) {
        s.fin_pool().FreeTaken(slot);
        throw;
      }
    }
  } else if (take == FinBookPool::Take::kBusy) {
    return reply;
  }
  SlotHold hold(s.fin_pool(), slot);
  TBaseData& b = s.fin_pool().book(slot);
  if (w.Closing.load()) return reply;

  // 7. The command line of the log.
  b.LastUse.store(Now());
  w.Addmsg(LogTime() + "[" + std::string(remote_ip) + "]" + group + "-" + proc + "," +
           b.Book_Size());

  // 8. The keyword.
  const AccountCommand* row = FindAccountCommand(proc);
  if (row != nullptr && row->run != nullptr) {
    CommandContext c{.service = s,
                     .book = b,
                     .slot = slot,
                     .fields = fields,
                     .remote_ip = std::string(remote_ip),
                     .group = group,
                     .book_name = book,
                     .group_folder = folder,
                     .book_file = book_file,
                     .proc = proc,
                     .args = {}};
    if (ReadCommandFields(*row, c)) {
      if (row->writes && row->fields != "see above") b.Writing.store(true);
      std::string out = row->run(c);
      if (c.slot_freed) hold.MarkFreed();
      reply = std::move(out);
    }
  }

  // 9. The flags are cleared by the hold, in every case.
  if (debug) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    w.Addmsg("    " + proc + " time:" + std::to_string(ms));
  }
  return reply;
}

// ---- Commands the dispatcher completes itself ----------------------------------------------

namespace inline_cmd {

std::string AutoBakup(CommandContext& c) {
  if (c.window().close_auto_backup()) return "";
  c.MarkWriting();
  std::string r = c.book.AutoBakup(c.group_folder, c.book_name, MainWindow::kBackupsKept);
  if (!r.empty()) c.window().Addmsg(r);
  return r;
}

std::string DeleteData(CommandContext& c) {
  c.MarkWriting();
  // Nobody finds the book any more; the slot stays held until the files are gone.
  c.service.fin_pool().UnbindTaken(c.slot);
  c.slot_freed = true;
  return c.book.DeleteData(c.book_file);
}

std::string BookRename(CommandContext& c) {
  // The book renamed is the one the request names, to a new name in its own folder.
  const std::string old_name = BookNamePart(c.Field("oldname"));
  const std::string new_name = BookNamePart(c.Field("newname"));
  if (!IsSameText(old_name, c.book_name) || !IsSafeName(new_name)) return "";
  const std::string new_file = JoinPath(c.group_folder, new_name + ".wdb");
  std::string reply = c.book.Book_Rename(c.book_file, new_file);
  if (IsSameText(c.book.BookFilePath, new_file)) {
    c.service.fin_pool().RekeyTaken(c.slot, new_file);
  } else {
    c.window().Addmsg(kCannotChange());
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
    DeleteFileAt(file);
    return kModalDeleted();
  }
  c.window().Addmsg(file + kMissing());
  return kModalMissing();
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
