// Running a console command for the operator's tools: "/bin/sh -c <command>" in a folder, its
// output and error output read through one pipe as they come, the process waited for.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// The command's output (standard output and error together, in the order written), converted
// to code page 936; "" when it cannot be started (a missing folder among others). The command
// reads nothing: its standard input is empty. The call returns when the command has ended.
std::string RunConsoleCommand(std::string_view command, std::string_view folder);

}  // namespace qirn
