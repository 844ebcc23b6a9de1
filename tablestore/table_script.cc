// The table-script loader: reads a script line by line and adds (or replaces) records and
// format rows through one cursor. Lines it does not understand are passed over.
#include "tablestore/table_script.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr std::string_view kReportTable = "Base1";      // "Report=" blocks
constexpr std::string_view kSelfReportTable = "RepList";  // "SelfReport=" blocks
constexpr std::string_view kNameField = "i_name";
constexpr std::string_view kNoteField = "i_note";

// Bytes 4, 5 and 6 stand for a TAB, CR or LF inside a value (snapshots write them so);
// they are kept through the trim and turned back.
bool IsTrimmedByte(char c) {
  return static_cast<unsigned char>(c) <= 32 && c != '\x04' && c != '\x05' && c != '\x06';
}

std::string TrimValue(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && IsTrimmedByte(v[b])) ++b;
  while (e > b && IsTrimmedByte(v[e - 1])) --e;
  return UnescapeTabCrLf(v.substr(b, e - b));
}

// Parts between TABs, each trimmed.
std::vector<std::string> SplitTrimmed(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t tab = text.find('\t', start);
    if (tab == std::string_view::npos) {
      parts.push_back(TrimValue(text.substr(start)));
      return parts;
    }
    parts.push_back(TrimValue(text.substr(start, tab - start)));
    start = tab + 1;
  }
}

class ScriptRunner {
 public:
  ScriptRunner(TBaseTable& cursor, ScriptMode mode) : cursor_(cursor), mode_(mode) {}

  void HandleLine(std::string_view line) {
    const size_t eq = line.find('=');
    const std::string_view key = eq == std::string_view::npos ? line : line.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);

    if (in_block_) {
      if (IsSameText(key, "EndReport")) {
        CloseBlock();
      } else {
        block_text_.append(line).append("\r\n");
      }
      return;
    }
    if (IsSameText(key, "Table")) {
      if (cursor_.Open(value) && mode_ == ScriptMode::kReplace) cursor_.Clear();
    } else if (IsSameText(key, "F")) {
      names_ = SplitTrimmed(value);
    } else if (IsSameText(key, "V")) {
      // A refused row (missing table, taken key value) adds nothing; the script goes on.
      cursor_.AppendRow(names_, SplitTrimmed(value));
    } else if (IsSameText(key, "Report")) {
      OpenBlock(kReportTable, value);
    } else if (IsSameText(key, "SelfReport")) {
      OpenBlock(kSelfReportTable, value);
    }
    // Any other line (an "EndReport" without a block among them) is passed over.
  }

 private:
  void OpenBlock(std::string_view table, std::string_view name) {
    in_block_ = true;
    block_table_ = table;
    block_name_.assign(name);
    block_text_.clear();
  }

  // The block's lines become the note of the row with the block's name (made when missing).
  void CloseBlock() {
    in_block_ = false;
    if (!cursor_.Open(block_table_)) return;
    if (!cursor_.FindFirstValue(kNameField, block_name_)) {
      if (!cursor_.Append()) return;
      cursor_.SetFieldValue(kNameField, block_name_);
    }
    cursor_.SetFieldValue(kNoteField, block_text_);
  }

  TBaseTable& cursor_;
  ScriptMode mode_;
  std::vector<std::string> names_;
  bool in_block_ = false;
  std::string_view block_table_;
  std::string block_name_;
  std::string block_text_;
};

void LoadScriptFile(TBaseTable& cursor, std::string_view path, ScriptMode mode) {
  std::string script;
  errno = 0;
  if (!ReadWholeFile(path, script)) {
    throw std::system_error(errno != 0 ? errno : ENOENT, std::generic_category(),
                            "table script " + std::string(path));
  }
  RunTableScript(cursor, script, mode);
}

}  // namespace

void RunTableScript(TBaseTable& cursor, std::string_view script, ScriptMode mode) {
  ScriptRunner runner(cursor, mode);
  std::string line;
  for (char c : script) {
    if (c == '\n') continue;
    if (c == '\r') {
      runner.HandleLine(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) runner.HandleLine(line);
}

void LoadScriptAdd(TBaseTable& cursor, std::string_view path) {
  LoadScriptFile(cursor, path, ScriptMode::kAdd);
}

void LoadScriptReplace(TBaseTable& cursor, std::string_view path) {
  LoadScriptFile(cursor, path, ScriptMode::kReplace);
}

}  // namespace qirn
