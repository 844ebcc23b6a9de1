// The inventory keyword table of `fun_jxc_proc`: one row per client keyword with its W mark
// (the dispatcher sets Writing first), its J mark (the operation journals itself), the request
// fields it reads in the operation's order, and the operation (rows as command_rows.h gives
// them). A row without an operation is not wired yet and behaves as an unknown keyword.
#pragma once
#include <string>

#include "server/dispatch/command_rows.h"

namespace qirn {

class TJxcData;

// What one inventory command sees: its request and the book it runs on (taken: InUse set).
struct JxcContext : BookContext<TJxcData, NumberText::kTrimmed> {
  using BookContext::BookContext;
};

using JxcOp = std::string (*)(JxcContext&);
using JxcCommand = CommandRow<JxcContext>;

// The table, its rows' field descriptions parsed at its first use.
const CommandTable<JxcContext>& JxcCommandTable();

namespace jxc_inline {
std::string MemberCode2(JxcContext& c);
std::string RecFromBg(JxcContext& c);
std::string TracePrice(JxcContext& c);
}  // namespace jxc_inline

}  // namespace qirn
