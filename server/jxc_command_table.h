// The inventory keyword table of `fun_jxc_proc`: one row per client keyword with its W mark
// (the dispatcher sets Writing first), its J mark (the operation journals itself), the request
// fields it reads in the operation's order, and the operation. A row without an operation is
// not wired yet and behaves as an unknown keyword.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http_request.h"

namespace qirn {

class BookService;
class MainWindow;
class TJxcData;

// What an inventory command reads of its request: known before its book is taken.
struct JxcRequest {
  BookService& service;
  const std::vector<HttpField>& fields;
  std::string remote_ip;
  std::string group;         // GPName
  std::string book_name;     // DBName (the fixed book for member_code2)
  std::string group_folder;  // GetJxcGroupPath(GPName)
  std::string book_file;     // "<group folder>\<DBName>.jdb"
  std::string proc;

  MainWindow& window() const;
  std::string Field(std::string_view name) const;   // first value, "" when missing
  std::string Values(std::string_view name) const;  // every value, each followed by CR LF
};

struct JxcContext : JxcRequest {
  JxcContext(JxcRequest&& request, TJxcData& book, int slot, std::vector<std::string> args)
      : JxcRequest(std::move(request)), book(book), slot(slot), args(std::move(args)) {}
  TJxcData& book;
  int slot = -1;
  std::vector<std::string> args;
  bool slot_freed = false;  // the command freed the slot: the dispatcher leaves it alone
  void MarkWriting();
};

using JxcOp = std::string (*)(JxcContext&);

struct JxcCommand {
  std::string_view keyword;
  bool writes;     // W
  bool journaled;  // J
  // Fields in the operation's order, ", " between them: a field name (its first value); "txt"
  // (every value, each followed by CR LF); "<name> as a number"; "group folder"; "book name";
  // "book file"; "template root"; "bill-template folder"; "backups kept"; "an empty prefix";
  // "none"; "see above" (the operation reads its fields and sets Writing itself).
  std::string_view fields;
  JxcOp run;
};

std::span<const JxcCommand> JxcCommands();
const JxcCommand* FindJxcCommand(std::string_view keyword);  // ASCII case ignored
// Reads the row's fields, in order. False when a name that becomes part of a path is unsafe.
bool ReadJxcFields(const JxcCommand& row, const JxcRequest& request, std::vector<std::string>& args);

// The template folder of a bill mode: the template root for an empty mode, else the root
// followed by "_" and the mode; "" for a mode that is not a number.
std::string BillSrcPath(const MainWindow& window, std::string_view mode);

namespace jxc_inline {
std::string AutoBakup(JxcContext& c);
std::string MemberCode2(JxcContext& c);
std::string RecFromBg(JxcContext& c);
std::string DeleteData(JxcContext& c);
}  // namespace jxc_inline

}  // namespace qirn
