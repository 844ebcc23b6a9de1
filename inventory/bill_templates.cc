// Bill templates and base1 notes: the standard templates come from the program's template
// sets (folders "bill_src", "bill_src_<n>" of the resources), copied on demand into the
// inventory root's template folders; a book's edited copies live in its base1 table.
// Template and set names come from requests: they must be safe names and digits.
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/jxc_data.h"
#include "inventory/row_marks.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

bool IsReservedBase1Name(const std::string& name) {
  return IsSameText(name, G("单位名称")) || IsSameText(name, G("跟踪帐套")) ||
         IsSameText(name, "bill_titles");
}

// The set of standard templates of a mode: "bill_src", or "bill_src_<mode>".
std::string SetName(const std::string& bill_mode) {
  return bill_mode.empty() ? std::string("bill_src") : "bill_src_" + bill_mode;
}

bool IsTemplateFile(std::string_view name) {
  return name.size() > 4 && IsSameText(name.substr(name.size() - 4), ".txt");
}

// Copies the template set into the folder; files already there are kept.
void UnpackSet(const std::string& set, const std::string& folder) {
  const std::vector<std::string> names = ResourceSetNames(set);
  if (names.empty()) {
    ReportMissingResource(set);
    return;
  }
  ForceDirectories(folder);
  std::string bytes;
  for (const std::string& name : names) {
    const std::string file = JoinPath(folder, name);
    if (!IsTemplateFile(name) || FileExists(file)) continue;
    if (LoadResSetBytes(set, name, bytes)) WriteWholeFile(file, bytes);
  }
}

// The template file of the folder, unpacking the set first when it is missing; "" when it
// stays missing. found tells whether the file exists.
std::string TemplateIn(const std::string& folder, const std::string& name, const std::string& set,
                       bool* found) {
  const std::string file = JoinPath(folder, name + ".txt");
  if (!FileExists(file)) UnpackSet(set, folder);
  *found = FileExists(file);
  return *found ? ReadWholeFile(file) : "";
}

bool SafeMode(const std::string& mode) { return mode.empty() || IsDigits(mode); }

}  // namespace

std::string TJxcData::Base1Note(const std::string& name) {
  TBaseTable& c = *JournalCursor;
  if (c.Open("base1") && c.FindFirstValue("i_name", name)) return c.FieldValue("i_note");
  return "";
}

std::string TJxcData::get_bill_src(const std::string& root, const std::string& folder,
                                   const std::string& name, const std::string& def,
                                   const std::string& bill_mode) {
  if (!IsSafeName(name) || !SafeMode(bill_mode) || folder.empty()) return "";
  if (def != "1") {
    const std::string edited = Trim(Base1Note(name));
    if (!edited.empty()) return edited;
  }
  // The standard template of the mode's folder; only the standard template asked for as such
  // (def 1) falls back on the default folder.
  bool found = false;
  std::string text = TemplateIn(folder, name, SetName(bill_mode), &found);
  if (found || root.empty() || def != "1") return text;
  return TemplateIn(root, name, "bill_src", &found);
}

std::string TJxcData::get_bill_main_detail(const std::string& folder, const std::string& name,
                                           const std::string& bill_mode) {
  if (!IsSafeName(name) || !SafeMode(bill_mode) || folder.empty()) return "";
  bool found = false;
  const std::string text = TemplateIn(folder, name, SetName(bill_mode), &found);
  std::string out;
  for (const std::string& line : SplitLines(text)) {
    const std::string_view key = LineName(line);
    if (IsSameText(key, "Main") || IsSameText(key, "Detail")) out += line + "\r\n";
  }
  return out;
}

std::string TJxcData::set_bill_src(const std::string& name, const std::string& txt) {
  if (!JournalCursor->WriteJournal("set_bill_src", name, txt)) return "";
  TBaseTable& c = *Cursor;
  if (c.Open("base1")) {
    if (!c.FindFirstValue("i_name", name)) {
      c.Append();
      c.SetFieldValue("i_name", name);
    }
    c.SetFieldValue("i_note", txt);
  }
  JournalCursor->WriteJournalSize();
  return "OK";
}

std::string TJxcData::get_bill_names() {
  TBaseTable& c = *Cursor;
  TextList names;
  if (c.Open("base1")) {
    for (bool ok = c.First(); ok; ok = c.Next()) {
      const std::string n = Trim(c.FieldValue("i_name"));
      if (!IsReservedBase1Name(n)) names.push_back(n);
    }
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "\r\n" : "") + names[i];
  return out;
}

std::string TJxcData::del_bill_names() {
  if (!JournalCursor->WriteJournal("del_bill_names", "", "")) return "0";
  TBaseTable& c = *Cursor;
  int deleted = 0;
  RowMarkStep step("base1");
  if (c.Open("base1")) {
    for (bool ok = c.First(); ok;) {
      if (IsReservedBase1Name(Trim(c.FieldValue("i_name")))) {
        ok = c.Next();
        continue;
      }
      step.RowLeaves(c);
      if (!c.Delete()) break;
      ++deleted;
      ok = !c.Eof();
    }
  }
  step.Record(*BookDb);
  JournalCursor->WriteJournalSize();
  return std::to_string(deleted);
}

std::string TJxcData::get_base1(const std::string& name) { return Base1Note(name); }

std::string TJxcData::set_base1(const std::string& name, const std::string& txt) {
  TBaseTable& c = *Cursor;
  // A name the field would cut names another row: refused before the journal record.
  if (c.Open("base1") && !LongNameRefusal(c, "i_name", name).empty()) return "";
  if (!JournalCursor->WriteJournal("set_base1", name, txt)) return "";
  std::string reply = "0";
  if (c.Open("base1")) {
    if (!c.FindFirstValue("i_name", name)) {
      c.Append();
      c.SetFieldValue("i_name", name);
      reply = "1";
    }
    c.SetFieldValue("i_note", txt);
  }
  JournalCursor->WriteJournalSize();
  return reply;
}

}  // namespace qirn
