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

const std::string& kCreateInfoRow() {
  static const std::string s = G("建帐信息");
  return s;
}
const std::string& kSubjectInfoRow() {
  static const std::string s = G("科目及基本信息");
  return s;
}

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

std::string TBaseData::NoteOf(const char* table, const std::string& name) {
  TBaseTable& t = *own_cursor_;
  if (!t.Open(table)) return "";
  if (!t.FindFirstValue("I_NAME", StoredName(t, name))) return "";
  return t.FieldValue("I_NOTE");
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

std::string TBaseData::ReadBase1Note(const std::string& name) { return NoteOf("Base1", name); }

std::string TBaseData::SelfReportFormat(const std::string& name) { return NoteOf("RepList", name); }

std::string TBaseData::ReportFormat_Save(const std::string& repname, const std::string& text) {
  std::string saved = text;
  for (char& c : saved) {
    if (c == '\x07') c = '+';
  }
  return Journaled("ReportFormat_Save", repname, saved, kRefused,
                   [&] { return DoReportFormat_Save(repname, saved); });
}

std::string TBaseData::DoReportFormat_Save(const std::string& repname, const std::string& text) {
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
  SetNote("Base1", kCreateInfoRow(), text);
  return "1";
}

std::string TBaseData::WriteKMBaseInfo(const std::string& text) {
  return Journaled("WriteKMBaseInfo", "", text, kNotWritten,
                   [&] { return DoWriteKMBaseInfo(text); });
}

std::string TBaseData::DoWriteKMBaseInfo(const std::string& text) {
  SetNote("Base1", kSubjectInfoRow(), text);
  return "1";
}

std::string TBaseData::Read_Modal_selfReport(const std::string& zz_2013) {
  const char* resource = zz_2013 == "1" ? "wmd_s" : zz_2013 == "2" ? "wmd_f" : "wmd_1";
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
