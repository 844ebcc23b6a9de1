// The accounting keyword table of `fun_proc`: one row per client keyword with its W mark (the
// dispatcher sets Writing first), its J mark (the operation journals itself), the request
// fields it reads in the operation's order, and the operation (rows as command_rows.h gives
// them). A row without an operation is not wired yet and behaves as an unknown keyword.
#pragma once
#include <span>
#include <string_view>

#include "server/dispatch/command_rows.h"

namespace qirn {

class TBaseData;

// What one accounting command sees: its request and the book it runs on (taken: InUse set).
struct CommandContext : BookContext<TBaseData, NumberText::kAsSent> {
  using BookContext::BookContext;
};

using CommandOp = std::string (*)(CommandContext&);
using AccountCommand = CommandRow<CommandContext>;

// The table, its rows' field descriptions parsed at its first use.
const CommandTable<CommandContext>& AccountCommandTable();
// The whole table, in the order of its families.
inline std::span<const AccountCommand> AccountCommands() { return AccountCommandTable().rows(); }
// The row of a keyword (ASCII case ignored); nullptr when none.
inline const AccountCommand* FindAccountCommand(std::string_view keyword) {
  return AccountCommandTable().Find(keyword);
}

}  // namespace qirn
