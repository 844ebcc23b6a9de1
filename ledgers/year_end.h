// Closing a period in one command (closing vouchers, then the carry-forward), and the
// next-year book: created as a copy of the master tables, or refreshed when it exists.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Replies of the period-end command (code page 936).
const std::string& TooManyPeriodsReply();  // "r=期间超过规定数量，选择"产生一个新的账套""
const std::string& NoBookNameReply();      // "r=没有输入账套名称！"
std::string NotAdministratorReply(const std::string& op);  // "r=操作员(<op>)不是对方账套管理员！"

// The command: journals (the settings without their password line), then runs the worker
// with an empty closing date. "r=1", one of the refusals, or "0" when the next-year book
// could not be made.
std::string Pass_To_Next_All(TBaseData& book, const std::string& period,
                             const std::string& folder, const std::string& settings);
// In a replay the next-year book is neither opened nor written, and what would have gone
// into it is not carried into this book either.
std::string DoPass_To_Next_All(TBaseData& book, const std::string& period,
                               const std::string& folder, const std::string& settings,
                               const std::string& closing_date, bool replay);

// A next-year book at `path` (a compacted copy of the master tables; every other table
// empty), opened as book.NextBookFile. Never replaces an existing file: "0" then, "1" when
// made. The command form closes the new book again.
std::string CreateNextBook(TBaseData& book, const std::string& path, const std::string& ver,
                           const std::string& verb);
std::string CreateFin_Pass(TBaseData& book, const std::string& path, const std::string& ver,
                           const std::string& verb);

void RegisterYearEndReplayHandlers();

}  // namespace qirn
