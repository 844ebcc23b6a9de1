// Accounting commands answered by the common library alone, without a book operation.
#pragma once
#include <string>

#include "server/dispatch/command_table.h"

namespace qirn::inline_cmd {

// ToExcel: the client's grid (title, title_h, txt, width, align, dot, bl_title) as a
// workbook in the download folder; the reply is the workbook's file name.
std::string ToExcel(CommandContext& c);

}  // namespace qirn::inline_cmd
