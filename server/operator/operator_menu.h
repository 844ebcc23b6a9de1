// The operator's menus as terminal commands of the headless main window: one row per menu
// item (a word to type and the item's caption), each run on the operator's thread. Questions,
// messages and input boxes go through the operator's console; public-server tools refuse
// with "不是公共服务器" outside public-server mode.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class MainWindow;

struct OperatorConsole {
  std::function<bool(std::string_view question)> ask;         // Yes / No
  std::function<void(std::string_view message)> say;          // a message box, or a report
  std::function<std::string(std::string_view prompt)> input;  // an input box or a chooser
  std::string program_file;  // the running program on disk (the update replaces it)
};

// Runs the menu item whose word or caption (UTF-8 or code page 936) is `command`, with the
// rest of the line as its first input when given. A caption that two items shown share names
// neither (their words do). False when no item has that name.
bool RunMenuCommand(MainWindow& window, std::string_view command, OperatorConsole& console);
// "<word>  <caption>" of each item shown in the window's mode, with "  (<note>)" where the item
// takes an input or needs a word of explanation, one a line (code page 936).
std::string MenuHelp(const MainWindow& window);

// ---- the tools behind the items (code page 936 texts; folders are system paths) ----
// "<n> <group> [<books>,<inventory books>] " for each group named in the day-user files, sorted.
TextList UserReport(const std::string& data_root, const TextList& day_user_files);
// The lines of the day logs of a year that hold the text, as "<month>-<day>=<line>", written
// to "<data root>\log\<year>\<text>.txt"; the year's log folder, or "" when none was found.
std::string ExtractUserLog(const std::string& data_root, int year, std::string_view text);
// Removes each user folder under "userdata" whose only file is "示例.wdb"; the names removed.
TextList RemoveSampleOnlyUsers(const std::string& data_root);

}  // namespace qirn
