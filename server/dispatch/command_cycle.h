// The cycle both dispatchers run a keyword in, once the book-free commands are done: a busy book
// refused at once, the book taken (bound and opened when it is not in its pool), the command
// logged, run under its flags and journal scope, and the flags cleared in every case.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "server/dispatch/command_rows.h"
#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

// A request's start as its dispatcher notes it: the time stamped on the book and written in
// the command's log line, the clock of the debug timing, and the debug mode.
struct CommandStart {
  DateTime now = 0;
  std::chrono::steady_clock::time_point clock;
  bool debug = false;
};

// Notes the start; in debug mode the request's fields go to the status log, passwords masked.
CommandStart StartCommand(MainWindow& window, const std::vector<HttpField>& fields);

// Takes the book (TBaseData or TJxcData) of `file` in its pool, binding and opening it when it
// is not there: a missing file, or one a marker of the list's delete stands beside (a book on
// its way out), is logged as "帐套不存在(<group>)<book>"; with an idx label the
// binding is logged as "    <label>  idx===<slot>,<group>,<book>". The slot, its InUse set;
// -1 when refused (missing, no slot, busy, not opened, or the window closing).
// A book whose file is refused as damaged is let go and -1 given, unless `on_damaged` (the
// commands that are the way back: rebuilding from the journal, renaming, deleting).
template <class Book>
int TakeBook(BookService& service, const std::string& group, const std::string& book,
             const std::string& file, DateTime now, const char* idx_label,
             bool on_damaged = false);

// "<time>[<remote IP>]<group>-<keyword>,": a command's log line, its book's size to follow.
std::string CommandLogLine(DateTime now, std::string_view ip, std::string_view group,
                           std::string_view keyword);

// Runs the request's keyword on its book: refused at once when the book is busy; the row and
// its fields read before the book is taken; the book taken as TakeBook does and its log line
// written with its size; for a row with an operation, Writing set first when marked W (unless
// the operation decides it), the operation run in one journal scope of the book, its reply
// taken; InUse and Writing cleared in every case, also when the operation throws (the
// exception goes on). A keyword without an operation leaves `reply` as it stands. In debug
// mode the request's time ends the log.
template <class Context>
std::string RunCommand(const CommandTable<Context>& table, CommandRequest&& request,
                       const CommandStart& start, std::string reply);

// ---- Commands both dispatchers answer alike ---------------------------------------------------

// "delete_book": the request's book held (refused, empty, while a command runs on it), closed,
// marked by "<book>.del" beside it and kept at once as the book lists keep a marked book (when
// the keep cannot be made, the marker stays for a listing, and the book is found as a missing
// one meanwhile); a missing book gets no marker. "OK", logged as "删除(<group>)<book>,OK".
template <class Book>
std::string DeleteBookCommand(const CommandRequest& request);
// "rename_book": the request's book held under its name and the new one (refused, empty,
// while a command runs on it), closed, and its file, journal and log renamed to `new_name` (a
// safe name) in their folder, a journal standing alone under the new name set aside first;
// "OK", "新名已存在" or "重命名不成功" (a missing or marked book), logged as
// "重命名(<group>)<book>-><new name>,<reply>" (a taken name is not logged).
template <class Book>
std::string RenameBookCommand(const CommandRequest& request, const std::string& new_name);

namespace book_cmd {
// "AutoBakup": nothing while "关闭自动备份" is ticked; else Writing set and the day's backup of
// the book made (10 kept), a non-empty reply also logged.
template <class Context>
std::string AutoBakup(Context& c);
// "DeleteData": Writing set; the book closed and its files deleted while its slot stays bound
// and taken (other requests find it busy), the slot freed once the command has ended.
template <class Context>
std::string DeleteData(Context& c);
}  // namespace book_cmd

}  // namespace qirn
