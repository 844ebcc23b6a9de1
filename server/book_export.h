// The whole-book workbook export: the ledgers, statements, chart of accounts, opening
// balances and vouchers of one open account book, one section a sheet (or a block), saved
// as one .xls file for download.
#pragma once
#include <string>

#include "server/command_table.h"

namespace qirn {

class TBaseData;

// Writes the sections named one a line in `sections` (codes such as "XJRJ", "KM", "SY",
// "PZ"; any case; unknown codes skipped) with the options given as name=value lines, and
// saves the workbook at `path`. A ledger, chart or statement that cannot be made is left
// out (none made: one empty sheet). False, and no file, when the opening balances, the
// vouchers or the file fail.
bool BookToExcel(TBaseData& book, const std::string& path, const std::string& options,
                 const std::string& sections);

namespace inline_cmd {
// All_ToExcel: the workbook in the download folder; the reply is its file name, or empty
// when no file was written.
std::string AllToExcel(CommandContext& c);
}  // namespace inline_cmd

}  // namespace qirn
