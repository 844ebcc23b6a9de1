// The book's named texts: settings, messages and standard report formats in Base1, custom
// report formats in RepList - their lookup, the commands that store them (journaled) and
// their replay handlers, and the custom-report sections of the standard templates.
#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/resources.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Replies of a save whose texts would forge journal lines (nothing is stored).
constexpr char kRefused[] = "NO";
constexpr char kNotWritten[] = "0";

// The name as the table can hold it: trimmed and cut to the I_NAME width, so that a name
// longer than the field finds the row it was saved under.
std::string StoredName(TBaseTable& t, const std::string& name) {
  const std::string trimmed = Trim(name);
  int i = t.FieldIndex("I_NAME");
  if (i < 0) return trimmed;
  return Trim(CutToByteWidth(trimmed, t.Fields()[i].width));
}

// The line's key: the text before its first "=" (the whole line without one).
std::string_view KeyOf(std::string_view line) { return line.substr(0, line.find('=')); }

}  // namespace

const std::string& CreateInfoRowName() {
  static const std::string s = G("建帐信息");
  return s;
}
const std::string& SubjectInfoRowName() {
  static const std::string s = G("科目及基本信息");
  return s;
}
const std::string& BackupInfoRowName() {
  static const std::string s = G("自动备份信息");
  return s;
}

std::vector<std::string> TBaseData::NotesOf(const char* table,
                                            const std::vector<std::string>& names) {
  std::vector<std::string> notes(names.size());
  TBaseTable& t = *own_cursor_;
  if (!t.Open(table)) return notes;
  std::vector<std::string> stored;
  for (const std::string& name : names) stored.push_back(StoredName(t, name));
  std::vector<bool> found(names.size(), false);
  size_t missing = names.size();
  const int name_at = t.FieldIndex("I_NAME"), note_at = t.FieldIndex("I_NOTE");
  // One walk; each name takes the first row of that name (compared as the finds compare).
  for (bool more = !t.Eof(); more && missing > 0; more = t.Next()) {
    const std::string row_name = t.FieldByIndex(name_at);
    for (size_t i = 0; i < names.size(); ++i) {
      if (found[i] || !IsSameText(TrimmedView(row_name), stored[i])) continue;
      found[i] = true;
      --missing;
      notes[i] = t.FieldByIndex(note_at);
    }
  }
  return notes;
}

void TBaseData::SetNote(const char* table, const std::string& name, const std::string& text) {
  TBaseTable& t = *own_cursor_;
  if (!t.Open(table)) return;
  const std::string stored = StoredName(t, name);
  if (!t.FindFirstValue("I_NAME", stored)) {
    if (!t.Append()) return;
    t.SetFieldValue("I_NAME", stored);
  }
  t.SetFieldValue("I_NOTE", text);
}

std::string TBaseData::ReadBase1Note(const std::string& name) {
  // The voucher moves are no setting or format of the clients.
  if (IsVoucherMovesRowName(name)) return "";
  return NotesOf("Base1", {name})[0];
}

std::string TBaseData::SelfReportFormat(const std::string& name) {
  return NotesOf("RepList", {name})[0];
}

std::string TBaseData::ReportFormat_Save(const std::string& repname, const std::string& text) {
  if (IsVoucherMovesRowName(repname)) return kRefused;
  std::string saved = text;
  for (char& c : saved) {
    if (c == '\x07') c = '+';
  }
  return Journaled("ReportFormat_Save", repname, saved, kRefused,
                   [&] { return DoReportFormat_Save(repname, saved); });
}

std::string TBaseData::DoReportFormat_Save(const std::string& repname, const std::string& text) {
  if (IsVoucherMovesRowName(repname)) return kRefused;
  SetNote("Base1", repname, text);
  return "OK";
}

std::string TBaseData::SelfReportFormat_Save(const std::string& repname, const std::string& text) {
  return Journaled("SelfReportFormat_Save", repname, text, kRefused,
                   [&] { return DoSelfReportFormat_Save(repname, text); });
}

std::string TBaseData::DoSelfReportFormat_Save(const std::string& repname,
                                               const std::string& text) {
  SetNote("RepList", repname, text);
  return "OK";
}

std::string TBaseData::WriteBaseInfo(const std::string& text) {
  return Journaled("WriteBaseInfo", "", text, kNotWritten, [&] { return DoWriteBaseInfo(text); });
}

std::string TBaseData::DoWriteBaseInfo(const std::string& text) {
  SetNote("Base1", CreateInfoRowName(), text);
  return "1";
}

std::string TBaseData::WriteKMBaseInfo(const std::string& text) {
  return Journaled("WriteKMBaseInfo", "", text, kNotWritten,
                   [&] { return DoWriteKMBaseInfo(text); });
}

std::string TBaseData::DoWriteKMBaseInfo(const std::string& text) {
  SetNote("Base1", SubjectInfoRowName(), text);
  return "1";
}

std::string TBaseData::Read_Modal_selfReport(const std::string& zz_2013) {
  const char* resource = StandardTemplate(zz_2013);
  std::string out;
  bool in_section = false;
  for (const std::string& line : SplitLines(LoadResText(resource))) {
    if (!in_section && IsSameText(KeyOf(line), "SelfReport")) in_section = true;
    if (!in_section) continue;
    out += line;
    out += "\r\n";
    if (IsSameText(KeyOf(line), "EndReport")) in_section = false;
  }
  return out;
}

void RegisterSettingsReplayHandlers() {
  RegisterReplayHandler("SelfReportFormat_Save", [](TBaseData& book, const JournalRecord& r) {
    return book.DoSelfReportFormat_Save(r.para, r.data);
  });
  RegisterReplayHandler("WriteKMBaseInfo", [](TBaseData& book, const JournalRecord& r) {
    return book.DoWriteKMBaseInfo(r.data);
  });
  // The rebuild stages these two and runs them after the walk; its staging handlers,
  // registered later, replace these direct ones.
  RegisterReplayHandler("ReportFormat_Save", [](TBaseData& book, const JournalRecord& r) {
    return book.DoReportFormat_Save(r.para, r.data);
  });
  RegisterReplayHandler("WriteBaseInfo", [](TBaseData& book, const JournalRecord& r) {
    return book.DoWriteBaseInfo(r.data);
  });
}

}  // namespace qirn
