// The book management behind port 8008's routes. Every name taken from a request
// is checked before it becomes a path; a book is worked on only while its InUse flag is held.
#include "server/dispatch/book_management.h"

#include <httplib.h>

#include <chrono>
#include <memory>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/fun_jxc_proc.h"
#include "server/dispatch/fun_proc.h"
#include "server/window/main_window.h"
#include "server/window/settings.h"
#include "server/window/status_log.h"
#include "tablestore/base_db.h"
#include "tablestore/part_book.h"

namespace qirn {
namespace {

const std::string kExists = G("R=文件已存在");
const std::string kExistsOpen = G("R=文件已存在..");
const std::string kOpenMark = G("]打开(");
const std::string kUpgradeMark = G("]升级 ");
const std::string kCreateMark = G("]新建 (");
const std::string kImportMark = G(" 导入 ");

constexpr char kServerTxt[] = "_server.txt";

std::string F(const Fields& f, std::string_view name) { return FieldValue(f, name); }
std::string Values(const Fields& f, std::string_view name) { return FieldLines(f, name); }

std::string LogTime() { return FormatDateByCode(100, Now()); }

// The debug log of a route's fields, passwords masked.
void LogFieldsInDebug(MainWindow& w, const Fields& f) {
  if (w.debug_mode()) w.Addmsg(MaskedFieldsText(f));
}

// The book file of a request's group and book; "" when a name is unsafe or the book empty.
std::string BookFileOf(BookService& s, std::string_view group, std::string_view book) {
  if (book.empty() || !GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return "";
  return s.folders().FinBookFileName(group, book);
}

// The file of a book about to be made: as BookFileOf, and "" for a name no book list shows.
std::string NewBookFileOf(BookService& s, std::string_view group, std::string_view book) {
  return IsSafeNewBookName(book) ? BookFileOf(s, group, book) : "";
}

// Takes the book of an existing file (binding it without opening when it is not in the pool),
// logging "<label>idx===<slot>,<group>,<book>" with the slot found before binding. With
// `wait` a busy book is waited for (the pool's open wait). A slot index, or -1 (missing file,
// no slot, busy or closing).
int TakeExistingBook(BookService& s, const std::string& label, const std::string& group,
                     const std::string& book, const std::string& file, bool* bound_now,
                     bool wait = false) {
  int found = s.fin_pool().Find(file, Now());
  s.window().Addmsg(label + "idx===" + std::to_string(found) + "," + group + "," + book);
  if (found < 0 && !BookFileStands(file)) return -1;
  int slot = wait ? s.OpenFinBookWaiting(group, book, file, bound_now)
                  : s.OpenFinBook(group, book, file, false, bound_now);
  if (slot < 0) return -1;
  // The command waited for may have deleted or renamed the book.
  if (wait && *bound_now && !BookFileStands(file)) {
    s.fin_pool().FreeTaken(slot);
    return -1;
  }
  if (s.window().Closing.load()) {
    if (*bound_now) {
      s.fin_pool().FreeTaken(slot);
    } else {
      s.fin_pool().Release(slot);
    }
    return -1;
  }
  s.fin_pool().book(slot).LastUse.store(Now());
  return slot;
}

// Binds a slot, not opened, for a book about to be made, and makes it with `make` under the
// slot's flags; the slot stays bound only when `made` finds the book made. Empty when no slot
// could be had; "R=文件已存在.." when another request bound the book in the meantime.
template <class Make, class Made>
std::string MakeBookInNewSlot(BookService& s, const std::string& group, const std::string& book,
                              const std::string& file, Make make, Made made) {
  bool bound = false;
  int slot = s.OpenFinBook(group, book, file, false, &bound);
  if (slot < 0) return "";
  if (!bound) {
    s.fin_pool().Release(slot);
    return kExistsOpen;
  }
  TBaseData& b = s.fin_pool().book(slot);
  b.LastUse.store(Now());
  b.Writing.store(true);
  std::string reply;
  try {
    reply = make(b);
  } catch (...) {
    s.fin_pool().FreeTaken(slot);
    throw;
  }
  if (made(reply)) {
    s.fin_pool().Release(slot);
  } else {
    s.fin_pool().FreeTaken(slot);
  }
  return reply;
}

std::string UserStateFile(BookService& s, const Fields& f, bool browser) {
  const std::string id = F(f, "id");
  const std::string group = F(f, "GPName");
  if (!IsSafeName(id) || !GroupFolders::IsSafeGroup(group)) return "";
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return "";
  return JoinPath(folder, (browser ? "user_state_i_" : "user_state_") + id + ".txt");
}

}  // namespace

BookService* BooksOf(MainWindow& window) { return window.Service<BookService>(); }

// ---- Book management ------------------------------------------------------------------------

namespace {

// The start of the two opening routes: the public-server refusal, the "打开" log line and the
// book taken (bound without opening when it is not in the pool; with `wait` a busy book is
// waited for). -1 when refused.
int TakeBookToOpen(BookService& s, std::string_view ip, const Fields& f, const std::string& label,
                   std::string& file, bool wait) {
  MainWindow& w = s.window();
  const std::string group = F(f, "GPName"), book = F(f, "DBName");
  if (w.public_server() && group.empty()) return -1;
  w.Addmsg(LogTime() + "[" + std::string(ip) + kOpenMark + group + ")" + book);
  file = BookFileOf(s, group, book);
  if (file.empty()) return -1;
  bool bound = false;
  return TakeExistingBook(s, label, group, book, file, &bound, wait);
}

}  // namespace

// Opening for the desktop client is never refused only because a command runs on the book:
// it waits its turn, then reads the book's information while it holds the book.
std::string DoOpenData(BookService& s, std::string_view ip, const Fields& f) {
  std::string file;
  const int slot = TakeBookToOpen(s, ip, f, "    opendata  ", file, /*wait=*/true);
  if (slot < 0) return "";
  FinBookPool::Hold held(s.fin_pool(), slot);
  return s.fin_pool().book(slot).ReadBookFileInfo(file, "", "1");
}

std::string DoOpenDataOnly(BookService& s, std::string_view ip, const Fields& f) {
  std::string file;
  const int slot = TakeBookToOpen(s, ip, f, "   OpenData_only ", file, /*wait=*/false);
  if (slot < 0) return "";
  std::string reply;
  {
    FinBookPool::Hold held(s.fin_pool(), slot);
    reply = s.fin_pool().book(slot).OpenBook(file);
  }
  s.window().Addmsg("   size===" + std::to_string(FileSizeOf(file)));
  return reply;
}

// The desktop inventory login: the book taken (bound when it is not in the pool; a busy book
// is refused), opened and its operator lines given. A book that does not open is not kept.
std::string DoJxcOpenData(BookService& s, std::string_view ip, const Fields& f) {
  MainWindow& w = s.window();
  const std::string group = F(f, "GPName"), book = F(f, "DBName");
  if (w.public_server() && group.empty()) return "";
  w.Addmsg(LogTime() + "[" + std::string(ip) + kOpenMark + group + ")" + book);
  if (book.empty() || !GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return "";
  const std::string file = s.folders().JxcBookFileName(group, book);
  if (file.empty()) return "";
  const int found = s.jxc_pool().Find(file, Now());
  w.Addmsg("    jxc opendata  idx===" + std::to_string(found) + "," + group + "," + book);
  if (found < 0 && !BookFileStands(file)) return "";
  bool bound = false;
  const int slot = s.OpenJxcBook(group, book, file, false, &bound);
  if (slot < 0) return "";
  if (w.Closing.load()) {
    if (bound) {
      s.jxc_pool().FreeTaken(slot);
    } else {
      s.jxc_pool().Release(slot);
    }
    return "";
  }
  TJxcData& b = s.jxc_pool().book(slot);
  b.LastUse.store(Now());
  std::string reply;
  try {
    reply = b.LoginInfo(file);
  } catch (...) {
    s.jxc_pool().FreeTaken(slot);
    throw;
  }
  if (reply.empty()) {
    s.jxc_pool().FreeTaken(slot);
  } else {
    s.jxc_pool().Release(slot);
  }
  return reply;
}

namespace {

// Upgrades the held book in place: into a fresh file beside it, which then takes the book's
// place. The old file waits under its upgrade's kept name until then, and goes once the new
// one has the name for good (an upgrade deletes no book: nothing of it is left to recover);
// the journal goes on with the book, whose rows are unchanged. The book is opened again on
// its file, also when the upgrade fails.
bool UpgradeInPlace(TBaseData& b, const std::string& folder, const std::string& book,
                    const std::string& file, const std::string& ver, const std::string& verb) {
  // Written under a temporary name that no book list shows; one left by an upgrade that did not
  // finish is written anew.
  PartBook fresh(file, part_ext::kUpgrade);
  fresh.Clear();
  if (!b.BookFile->IsOpen() || !IsSameText(b.BookFilePath, file)) b.OpenBook(file);
  if (!b.UpgradeBook(fresh.part(), ver, nullptr, verb)) return false;
  b.BookFile->Close();  // the flags stay held; CloseBook would clear them
  b.ClearDateCache();
  // The new book is whole on the disk before the old one leaves the name: a kill between the
  // two leaves a book that the start-up puts in its place.
  if (!fresh.SyncWhole()) {
    b.OpenBook(file);
    return false;
  }
  bool done = false;
  if (KeepBookForUpgrade(folder, book, "wdb")) {
    const std::string kept = UpgradeKeptFile(folder, book);
    done = fresh.Place();
    if (done) {
      DeleteFilesForGood({kept});
    } else {
      RenameNoReplace(kept, file);
    }
  }
  b.OpenBook(file);
  return done;
}

// The two upgrades: the book is found or bound and opened, then upgraded under its flags.
std::string Upgrade(BookService& s, std::string_view ip, const Fields& f, bool into_new_file) {
  MainWindow& w = s.window();
  const std::string group = F(f, "GPName"), book = F(f, "DBName");
  w.Addmsg(LogTime() + "[" + std::string(ip) + kUpgradeMark + book);
  LogFieldsInDebug(w, f);
  const std::string file = BookFileOf(s, group, book);
  // Upgrading a book that does not exist would create an empty one first.
  if (file.empty() || !BookFileStands(file)) return "";
  int slot = s.OpenFinBook(group, book, file, true);
  if (slot < 0) return "";
  FinBookPool::Hold held(s.fin_pool(), slot);
  if (w.Closing.load()) return "";
  TBaseData& b = s.fin_pool().book(slot);
  b.Writing.store(true);
  if (into_new_file) return b.UpgradeBookFile(file, F(f, "ver"), F(f, "verb"));
  const std::string folder = s.folders().GetGroupPath(group);
  return UpgradeInPlace(b, folder, book, file, F(f, "ver"), F(f, "verb")) ? "ok" : "no";
}

}  // namespace

std::string DoDbCopyTo(BookService& s, std::string_view ip, const Fields& f) {
  return Upgrade(s, ip, f, false);
}

std::string DoCopyToNewData(BookService& s, std::string_view ip, const Fields& f) {
  return Upgrade(s, ip, f, true);
}

std::string DoCreateData(BookService& s, std::string_view ip, const Fields& f) {
  MainWindow& w = s.window();
  const std::string group = F(f, "GPName"), book = F(f, "DBName");
  if (w.public_server() && group.empty()) return "";
  w.Addmsg(LogTime() + "[" + std::string(ip) + kCreateMark + group + ")" + book);
  LogFieldsInDebug(w, f);
  const std::string file = NewBookFileOf(s, group, book);
  if (file.empty()) return "";
  if (FileExists(file)) return kExists;
  if (s.fin_pool().Find(file, Now()) >= 0) return kExistsOpen;
  // The firm's or the administrator's name would be stored with "?" for what it lost.
  if (AnyFieldLost(f)) return TextLostReply();
  const std::string modal = JoinPath(s.folders().GetGroupPath(group), "modal");
  return MakeBookInNewSlot(
      s, group, book, file,
      [&](TBaseData& b) { return b.CreateBook(modal, file, Values(f, "txt")); },
      [](const std::string& reply) { return reply == "R=OK"; });
}

std::string DoCreateDataFrom(BookService& s, std::string_view ip, const Fields& f) {
  MainWindow& w = s.window();
  const std::string group = F(f, "gpname");
  const std::string old_book = F(f, "oldbook"), new_book = F(f, "newbook");
  w.Addmsg(LogTime() + "[" + std::string(ip) + "]" + group + "-" + old_book + kImportMark +
           new_book);
  LogFieldsInDebug(w, f);
  if (w.public_server() && group.empty()) return "";
  const std::string old_file = BookFileOf(s, group, old_book);
  const std::string new_file = NewBookFileOf(s, group, new_book);
  if (old_file.empty() || new_file.empty()) return "";
  if (FileExists(new_file)) return kExists;
  if (s.fin_pool().Find(new_file, Now()) >= 0) return kExistsOpen;

  // The old book is read while no command runs on it and no request opens it (a busy one is
  // refused at once), with every command answered so far in its files.
  const CopyHold old_held = CopyHold::Take(s, group, old_book, old_file, /*wait=*/false);
  if (!old_held) return "";

  return MakeBookInNewSlot(
      s, group, new_book, new_file,
      [&](TBaseData& b) {
        return b.ImportBook(old_file, new_file, F(f, "verb"), F(f, "ver"), F(f, "bgmon"),
                            F(f, "bgyear"), F(f, "onepz"), F(f, "op_pass"), F(f, "op_name"),
                            F(f, "uname"));
      },
      [&](const std::string&) { return FileExists(new_file); });
}

std::string DoBookExists(BookService& s, const Fields& f) {
  return BookFileExists(s, F(f, "GPName"), F(f, "DBName"));
}

std::string BookFileExists(BookService& s, std::string_view group, std::string_view book) {
  if (book.empty() || !GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return "R=0";
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return "R=0";
  // A book marked by the list's delete is on its way out: answered as a missing one.
  const std::string name(book);
  return BookFileStands(JoinPath(folder, name + ".wdb")) ||
                 BookFileStands(JoinPath(folder, name + ".wdk"))
             ? "R=1"
             : "R=0";
}

std::string OpenDataByName(BookService& s, std::string_view group, std::string_view book) {
  const std::string g(group), b(book);
  const std::string file = BookFileOf(s, g, b);
  if (file.empty()) return "";
  bool bound = false;
  int slot = TakeExistingBook(s, "    opendata_byname  ", g, b, file, &bound);
  if (slot < 0) return "";
  FinBookPool::Hold held(s.fin_pool(), slot);
  return s.fin_pool().book(slot).ReadBookFileInfo(file, "", "1");
}

std::string InitUserState(BookService& s, const Fields& f, bool browser) {
  const std::string file = UserStateFile(s, f, browser);
  if (file.empty()) return "";
  const std::string stamp = TimeStamp(Now());
  // A state not on the disk is never answered as kept: the request fails (an empty reply).
  if (!WriteWholeFile(file, stamp)) throw FileError("user state not written");
  return stamp;
}

std::string ChkUserState(BookService& s, const Fields& f, bool browser) {
  const std::string file = UserStateFile(s, f, browser);
  if (file.empty()) return "";
  std::string text = Trim(ReadWholeFile(file));
  if (!text.empty()) return text;
  const std::string code = F(f, "tmpcode");
  if (!WriteWholeFile(file, code)) throw FileError("user state not written");
  return code;
}

namespace {

TextList ServerTxtLines(const MainWindow& w) {
  TextList lines;
  for (const std::string& line : SplitLines(ReadWholeFile(JoinPath(w.data_root(), kServerTxt)))) {
    std::string t = Trim(line);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

}  // namespace

std::string ServerTxtValue(const MainWindow& w, std::string_view name) {
  for (const std::string& line : ServerTxtLines(w)) {
    if (IsSameText(LineName(line), name) && line.find('=') != std::string::npos) {
      return std::string(LineValue(line));
    }
  }
  return "";
}

std::string ServerTxtValues(const MainWindow& w, std::string_view name) {
  std::string out;
  for (const std::string& line : ServerTxtLines(w)) {
    if (!IsSameText(LineName(line), name) || line.find('=') == std::string::npos) continue;
    if (!out.empty()) out += "\r\n";
    out += LineValue(line);
  }
  return out;
}

std::string HttpGet(std::string_view url) {
  try {
    const std::string u(url);
    size_t scheme = u.find("://");
    if (scheme == std::string::npos || u.compare(0, scheme, "http") != 0) return "";
    size_t slash = u.find('/', scheme + 3);
    const std::string host = u.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : u.substr(slash);
    httplib::Client client(host);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(3, 0);
    auto res = client.Get(path);
    if (!res || res->status != 200) return "";
    return res->body;
  } catch (...) {
    return "";
  }
}

}  // namespace qirn
