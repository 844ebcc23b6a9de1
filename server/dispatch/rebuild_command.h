// The rebuild command: a book rebuilt from its journal into "<book>_修复_<Y>_<M>_<D>.wdb" beside
// it, at most once a day, never on a public server.
#pragma once
#include <string>

#include "server/dispatch/command_table.h"

namespace qirn::inline_cmd {

// DB_RestoreTo_B: "OK", "NO", or the refusals "不能在服务器上修复,...", "一天只能修复一次" and
// "wdd备份文件不存在".
std::string DbRestoreToB(CommandContext& c);

}  // namespace qirn::inline_cmd
