// The period-end command as the dispatcher runs it: a next-year book is held under its name
// for the whole command, closed in its slot, so that no second file object ever writes into
// it and no request opens it meanwhile; a busy one refuses the command.
#include <string>

#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "ledgers/year_end.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/move_hold.h"

namespace qirn::inline_cmd {

std::string PassToNextAll(CommandContext& c) {
  const std::string& period = c.args.at(0);
  const std::string& folder = c.args.at(1);
  const std::string& settings = c.args.at(2);
  const TextList lines = SplitLines(settings);
  const std::string name = Trim(GetValueOf("nextbook", lines));
  MoveHold next_book;
  if (Trim(GetValueOf("blNextYear", lines)) == "1" && IsSafeNewBookName(name)) {
    const std::string file = JoinPath(folder, name + ".wdb");
    if (!next_book.Add(c.service, c.group, name, file)) return "0";
  }
  return Pass_To_Next_All(c.book, period, folder, settings);
}

}  // namespace qirn::inline_cmd
