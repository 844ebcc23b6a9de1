// Table scripts: text that fills the tables of an open book through a cursor - "Table=",
// "F=" and "V=" lines for records, "Report=" / "SelfReport=" ... "EndReport" blocks for the
// format rows of Base1 and RepList. A script never stops on a bad line.
#pragma once
#include <string_view>

namespace qirn {

class TBaseTable;

enum class ScriptMode {
  kAdd,      // records are added to the named tables
  kReplace,  // each table is emptied when its "Table=" line is met
};

// Runs the script file at a system path. A missing or unreadable file raises
// std::system_error. The cursor is left on the last table used.
void LoadScriptAdd(TBaseTable& cursor, std::string_view path);
void LoadScriptReplace(TBaseTable& cursor, std::string_view path);

// Runs a script held in memory. Lines end at CR; LF bytes are dropped wherever they stand
// (so CR LF and CR read alike, and LF-only text reads as one line); an unfinished last line
// counts when it is not empty.
void RunTableScript(TBaseTable& cursor, std::string_view script, ScriptMode mode);

}  // namespace qirn
