// The dispatchers' one cycle around a keyword: the book's slot taken under its InUse flag,
// Writing and the journal scope of a changing command, and the flags cleared in every case;
// and the commands both dispatchers answer alike. A busy book is refused, never waited for.
#include "server/dispatch/command_cycle.h"

#include <optional>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "inventory/jxc_data.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/dispatch/move_hold.h"
#include "server/http/book_busy.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

const std::string kNoBook = G("帐套不存在(");
const std::string kDeleted = G("删除(");
const std::string kRenamed = G("重命名(");
const std::string kNameTaken = G("新名已存在");
const std::string kRenameFailed = G("重命名不成功");

// The commands that run on a book whose file was refused as damaged: they are the way back
// (a new book rebuilt from the journal) or take the book out of the way.
bool RunsOnDamagedBook(std::string_view keyword) {
  for (std::string_view k : {"DB_RestoreTo_B", "DeleteData", "Book_Rename"})
    if (IsSameText(keyword, k)) return true;
  return false;
}

// What the cycle needs of a kind of book.
template <class Book>
struct BookKind;

template <>
struct BookKind<TBaseData> {
  static constexpr const char* kDispatcher = "fun_proc";
  static constexpr const char* kBookExt = ".wdb";
  // A changing command refused before it runs answers as a refused voucher save does; one that
  // reads its own fields answers empty, as it does when it refuses them itself.
  static std::string Refused(bool own_fields) { return own_fields ? "" : "NO"; }
  static FinBookPool& Pool(BookService& s) { return s.fin_pool(); }
  static int Bind(BookService& s, const std::string& group, const std::string& book,
                  const std::string& file, bool* bound) {
    return s.OpenFinBook(group, book, file, false, bound);
  }
  // An accounting book is run on also when its file did not open: its operations answer so.
  // One whose file is gone since it was looked for (renamed or deleted meanwhile) is not.
  static bool Open(TBaseData& b, const std::string& file) {
    b.OpenBook(file);
    return b.BookFile->IsOpen() || b.Refused() || FileExists(file);
  }
  static TBaseDB* Store(TBaseData& b) { return b.BookFile.get(); }
  // The size text as `Book_Size` gives it, from the size the book file last showed: no system
  // call while the book is held.
  static std::string SizeText(TBaseData& b) {
    if (!b.BookFile->IsOpen()) return b.Book_Size();
    const int64_t size = b.BookFile->File().KnownSize();
    if (size < 1024) return std::to_string(size);
    if (size < 1024 * 1024) return std::to_string(size / 1024) + "K";
    if (size < 1024LL * 1024 * 1024) return std::to_string(size / (1024 * 1024)) + "M";
    return std::to_string(size / (1024LL * 1024 * 1024)) + "G";
  }
};

template <>
struct BookKind<TJxcData> {
  static constexpr const char* kDispatcher = "fun_jxc_proc";
  static constexpr const char* kBookExt = ".jdb";
  // A changing command refused before it runs answers with a status line.
  static std::string Refused(bool) { return TextLostReply(); }
  static JxcBookPool& Pool(BookService& s) { return s.jxc_pool(); }
  static int Bind(BookService& s, const std::string& group, const std::string& book,
                  const std::string& file, bool* bound) {
    return s.OpenJxcBook(group, book, file, false, bound);
  }
  // An inventory book that did not open stays out of the pool.
  static bool Open(TJxcData& b, const std::string& file) { return b.OpenBook(file) == "1"; }
  static TBaseDB* Store(TJxcData& b) { return b.BookDb.get(); }
  static std::string SizeText(TJxcData& b) { return b.BookSizeText(); }
};

}  // namespace

CommandStart StartCommand(MainWindow& w, const std::vector<HttpField>& fields) {
  CommandStart start{Now(), std::chrono::steady_clock::now(), w.debug_mode()};
  if (start.debug) w.Addmsg(MaskedFieldsText(fields));
  return start;
}

std::string CommandLogLine(DateTime now, std::string_view ip, std::string_view group,
                           std::string_view keyword) {
  std::string line = FormatDateByCode(100, now);
  line += '[';
  line += ip;
  line += ']';
  line += group;
  line += '-';
  line += keyword;
  line += ',';
  return line;
}

template <class Book>
int TakeBook(BookService& s, const std::string& group, const std::string& book,
             const std::string& file, DateTime now, const char* idx_label, bool on_damaged) {
  using Kind = BookKind<Book>;
  MainWindow& w = s.window();
  auto& pool = Kind::Pool(s);
  int slot = -1;
  const auto take = pool.Acquire(group, book, file, now, false, slot);
  if (take == BookPool<Book>::Take::kBusy) {
    NoteBookBusy();
    return -1;
  }
  if (take == BookPool<Book>::Take::kNotOpen) {
    // No file under the name (renamed or deleted), or a book marked by the list's delete (on its
    // way out, answered as a missing one): the browser port says so to the page.
    if (!BookFileStands(file)) {
      if (!book.empty()) NoteBookGone();
      w.Addmsg(kNoBook + group + ")" + book);
      return -1;
    }
    bool bound = false;
    slot = Kind::Bind(s, group, book, file, &bound);
    if (idx_label != nullptr && (bound || slot == -1)) {
      w.Addmsg(std::string("    ") + idx_label + "  idx===" + std::to_string(slot) + "," + group +
               "," + book);
    }
    // A slot that another request bound and took since the book was looked for is busy:
    // Bind noted it, as the look-up notes a busy book.
    if (slot == BookService::kBusySlot) return -1;
    if (slot < 0) {
      if (!book.empty() && !BookFileStands(file)) NoteBookGone();  // gone since looked for
      return -1;
    }
    if (bound) {
      if (w.Closing.load()) {
        pool.FreeTaken(slot);
        return -1;
      }
      Book& b = pool.book(slot);
      b.LastUse.store(now);
      bool opened = false;
      try {
        opened = Kind::Open(b, file);
      } catch (...) {
        pool.FreeTaken(slot);
        throw;
      }
      if (!opened && !(on_damaged && b.Refused())) {
        pool.FreeTaken(slot);
        if (!book.empty() && !BookFileStands(file)) NoteBookGone();  // gone since looked for
        return -1;
      }
      if (b.Refused() && !on_damaged) {
        pool.FreeTaken(slot);
        return -1;
      }
    }
  }
  if (w.Closing.load()) {
    pool.Release(slot);
    return -1;
  }
  return slot;
}

template <class Context>
std::string RunCommand(const CommandTable<Context>& table, CommandRequest&& q,
                       const CommandStart& start, std::string reply) {
  using Book = typename Context::BookType;
  using Kind = BookKind<Book>;
  BookService& s = q.service;
  MainWindow& w = s.window();
  auto& pool = Kind::Pool(s);
  const std::vector<HttpField>& fields = q.fields;

  // A busy book is refused before more work is done for the request. Then, before the book is
  // taken: the keyword's row, its fields and the command's log line, so that the book is held
  // no longer than its command runs.
  if (pool.FindBusy(q.book_file, start.now)) {
    NoteBookBusy();
    return reply;
  }
  const CommandRow<Context>* row = table.Find(q.proc);
  // Text that lost characters in its conversion (each became "?") is never written into a
  // book: the changing command is refused, once its book is found, before anything is written.
  const bool text_lost =
      row != nullptr && row->run != nullptr && row->writes && AnyFieldLost(fields);
  std::vector<std::string> args;
  const bool runnable = row != nullptr && row->run != nullptr && table.ReadFields(*row, q, args);
  std::string line = CommandLogLine(start.now, q.remote_ip, q.group, q.proc);
  line.reserve(line.size() + 16);  // room for the size: no allocation while the book is held

  const int slot = TakeBook<Book>(s, q.group, q.book_name, q.book_file, start.now,
                                  Kind::kDispatcher, RunsOnDamagedBook(q.proc));
  if (slot < 0) return reply;
  typename BookPool<Book>::Hold hold(pool, slot);
  if (text_lost) return Kind::Refused(row->fields == kFieldsSeeAbove);
  Book& b = pool.book(slot);
  b.LastUse.store(start.now);
  line += Kind::SizeText(b);
  w.Addmsg(std::move(line));

  // The reply goes out only once the command will survive a power cut; the wait for that
  // comes after the book is let go, so that the next command on it runs meanwhile. What the
  // command left held goes into the book's files in the background (the pool's settler).
  CommandScope::Ticket durable;
  if (runnable) {
    Context c(std::move(q), b, slot, std::move(args));
    if (row->writes && row->fields != kFieldsSeeAbove) b.Writing.store(true);
    // A command whose book is gone frees its slot once its scope has ended, also when it
    // fails: the slot is never left bound to a book object that lost its file.
    struct FreeGone {
      Context& c;
      BookPool<Book>& pool;
      typename BookPool<Book>::Hold& hold;
      int slot;
      ~FreeGone() {
        if (!c.free_slot) return;
        c.free_slot = false;
        pool.FreeTaken(slot);
        hold.Freed();
      }
    } free_gone{c, pool, hold, slot};
    // A changing command is one scope on the book: all of it or nothing survives a crash.
    std::optional<CommandScope> scope;
    if (row->writes && Kind::Store(b) != nullptr) scope.emplace(*Kind::Store(b));
    reply = row->run(c);
    // A command not marked as changing the book that changed it all the same has that synced.
    if (scope) {
      durable = scope->Seal();
    } else if (TBaseDB* store = Kind::Store(b); store != nullptr && store->Log() &&
                                                 store->Log()->HasUnloggedWrites()) {
      store->Log()->Checkpoint();
    }
  }
  hold.Release();  // the flags are cleared by the hold, in every case
  durable.Wait();
  if (start.debug) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start.clock)
                  .count();
    w.Addmsg("    " + FieldValue(fields, "Proc") + " time:" + std::to_string(ms));
  }
  return reply;
}

template <class Book>
std::string DeleteBookCommand(const CommandRequest& q) {
  if (q.book_name.empty()) return "";
  // The book is held still while it is kept at once: no command runs on it meanwhile, and none
  // finds it afterwards. A busy book is refused (the client asks again). The keep goes by its
  // plan, so a kill or a cut leaves the book kept or as it was. Only a keep that could not be
  // made leaves a marker, for a listing of this kind to keep the book later; every request
  // meanwhile finds it as a missing book. The marker marks this kind alone: the other kind's
  // book of the same name stays listed and whole. A missing book gets no marker.
  MoveHold hold;
  if (!hold.Add(q.service, q.group, q.book_name, q.book_file)) return "";
  const std::string base = StoredNamePart(q.book_name);
  if (FileExists(q.book_file) &&
      !KeepBookNow(q.group_folder, base, BookKind<Book>::kBookExt) &&
      !MarkBookDeleted(JoinPath(q.group_folder, base + BookKind<Book>::kBookExt))) {
    return "";  // neither kept nor marked: the delete did not happen, and is not told done
  }
  hold.LetGo();
  q.window().Addmsg(kDeleted + q.group + ")" + q.book_name + ",OK");
  return "OK";
}

template <class Book>
std::string RenameBookCommand(const CommandRequest& q, const std::string& new_name) {
  using Kind = BookKind<Book>;
  if (q.book_name.empty() || !IsSafeNewBookName(new_name)) return "";
  const std::string new_file = JoinPath(q.group_folder, new_name + Kind::kBookExt);
  // The book is held under both names for the whole rename: no request runs on it, opens it
  // or makes a file under either name until its files stand under the new one. A busy book is
  // refused (the client asks again).
  MoveHold hold;
  if (!hold.Add(q.service, q.group, q.book_name, q.book_file)) return "";
  // A name already taken ends the request without a log line.
  if (FileExists(new_file)) return kNameTaken;
  if (!hold.Add(q.service, q.group, new_name, new_file)) return "";
  // A marked book is renamed no more than a missing one. A journal standing alone under the
  // new name is set aside (kept), as the start-up sets one aside: the book never takes it up.
  const BookRename done =
      BookFileStands(q.book_file) ? RenameBook(q.book_file, new_file) : BookRename::kFailed;
  hold.LetGo();
  if (done == BookRename::kNameTaken) return kNameTaken;
  const std::string reply = done == BookRename::kRenamed ? "OK" : kRenameFailed;
  q.window().Addmsg(kRenamed + q.group + ")" + q.book_name + "->" + new_name + "," + reply);
  return reply;
}

namespace book_cmd {

template <class Context>
std::string AutoBakup(Context& c) {
  if (c.window().close_auto_backup()) return "";
  c.MarkWriting();
  std::string r = c.book.AutoBakup(c.group_folder, c.book_name, MainWindow::kBackupsKept);
  if (!r.empty()) c.window().Addmsg(r);
  return r;
}

// The book's slot stays bound to it and taken until its files are gone and the command has
// ended: every other request finds the book busy meanwhile, and none opens the file apart.
template <class Context>
std::string DeleteData(Context& c) {
  c.MarkWriting();
  c.free_slot = true;
  std::string reply = c.book.DeleteData(c.book_file);
  // A marker of the name left beside no book would mark the next book made under it.
  DropStaleDeleteMarker(c.book_file);
  c.window().open_books().Remove(c.book_file);
  return reply;
}

}  // namespace book_cmd

template int TakeBook<TBaseData>(BookService&, const std::string&, const std::string&,
                                 const std::string&, DateTime, const char*, bool);
template int TakeBook<TJxcData>(BookService&, const std::string&, const std::string&,
                                const std::string&, DateTime, const char*, bool);
template std::string RunCommand(const CommandTable<CommandContext>&, CommandRequest&&,
                                const CommandStart&, std::string);
template std::string RunCommand(const CommandTable<JxcContext>&, CommandRequest&&,
                                const CommandStart&, std::string);

template std::string DeleteBookCommand<TBaseData>(const CommandRequest&);
template std::string DeleteBookCommand<TJxcData>(const CommandRequest&);
template std::string RenameBookCommand<TBaseData>(const CommandRequest&, const std::string&);
template std::string RenameBookCommand<TJxcData>(const CommandRequest&, const std::string&);
template std::string book_cmd::AutoBakup(CommandContext&);
template std::string book_cmd::AutoBakup(JxcContext&);
template std::string book_cmd::DeleteData(CommandContext&);
template std::string book_cmd::DeleteData(JxcContext&);

}  // namespace qirn
