// `fun_proc`, the accounting command dispatcher: the nine-step cycle that finds and opens a
// book, runs one keyword on it under its InUse flag and hands back the reply; the commands
// that need no open book, and the commands the dispatcher completes itself.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"

namespace qirn {

class BookService;
struct CommandContext;

// Runs one accounting command; the reply text (GBK), empty when refused, unknown or failed.
// An operation's exception goes on to the caller after the book's flags were cleared.
std::string FunProc(BookService& service, std::string_view remote_ip,
                    const std::vector<HttpField>& fields);

// The request's fields as name=value lines for the debug log: password fields are masked,
// also where a repeated text field carries "Op_Pass=..." lines of its own.
std::string MaskedFieldsText(const std::vector<HttpField>& fields);

// The day's temporary access code: six digits made from the date and the server's secret.
std::string TempAccessCode(std::string_view secret, int year, int month, int day);

// Commands of the keyword table that the dispatcher completes itself.
namespace inline_cmd {
std::string BookRename(CommandContext& c);
std::string ListAPz(CommandContext& c);
std::string ReadPZModalFiles(CommandContext& c);
std::string DelPzModal(CommandContext& c);
std::string GetSysModifiedNum(CommandContext& c);
std::string SetSysModifiedNum(CommandContext& c);
std::string ReOpenSrv(CommandContext& c);
std::string SaveBookModal(CommandContext& c);  // book_template_cmd.cc
std::string PassToNextAll(CommandContext& c);  // period_end_cmd.cc
}  // namespace inline_cmd

}  // namespace qirn
