// The accounting keyword table of `fun_proc`: one row per client keyword with its W mark (the
// dispatcher sets Writing first), its J mark (the operation journals itself), the request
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
class TBaseData;

// What a command reads of its request: known before its book is taken.
struct CommandRequest {
  BookService& service;
  const std::vector<HttpField>& fields;
  std::string remote_ip;
  std::string group;         // GPName
  std::string book_name;     // DBName
  std::string group_folder;  // GetGroupPath(GPName)
  std::string book_file;     // "<group folder>\<DBName>.wdb"
  std::string proc;          // the keyword as sent

  MainWindow& window() const;
  // The first value of a field ("" when missing).
  std::string Field(std::string_view name) const;
  // Every value of a field, each followed by CR LF (a repeated field such as txt).
  std::string Values(std::string_view name) const;
};

// What one command sees: its request and the book it runs on (taken: InUse set).
struct CommandContext : CommandRequest {
  CommandContext(CommandRequest&& request, TBaseData& book, int slot, std::vector<std::string> args)
      : CommandRequest(std::move(request)), book(book), slot(slot), args(std::move(args)) {}

  TBaseData& book;
  int slot = -1;
  std::vector<std::string> args;  // the row's fields, read in order
  bool slot_freed = false;        // the command freed the slot: the dispatcher leaves it alone

  // Sets the book's Writing flag (the commands that decide it themselves).
  void MarkWriting();
};

using CommandOp = std::string (*)(CommandContext&);

struct AccountCommand {
  std::string_view keyword;
  bool writes;     // W: Writing is set before the operation runs
  bool journaled;  // J: the operation writes its journal record
  // The fields in the operation's order, ", " between them: a field name (its first value);
  // "txt" or "<name> (all values)" (every value, each followed by CR LF); "txt (first value)";
  // "<name> as an integer" / "<name> as a flag" (converted by the operation's argument type);
  // "group folder", "DBName"; a quoted path such as "<group folder>\<apzfile>.apz" whose
  // field parts must be safe names; 'the constant "1"'; "an empty seventh text"; "none";
  // "see above" (the operation reads its fields and sets Writing itself).
  std::string_view fields;
  CommandOp run;
};

// The whole table, in the order of its families.
std::span<const AccountCommand> AccountCommands();
// The row of a keyword (ASCII case ignored); nullptr when none.
const AccountCommand* FindAccountCommand(std::string_view keyword);
// Reads the row's fields from the request, in order. False when a field that becomes part of
// a file name is no safe name (the command is then refused with an empty reply).
bool ReadCommandFields(const AccountCommand& row, const CommandRequest& request,
                       std::vector<std::string>& args);

}  // namespace qirn
