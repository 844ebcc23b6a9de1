// Voucher templates ("<name>.mod", the client's text kept as it comes) and book templates
// ("<file>.wmd", a table script of chosen tables and report formats) in the group folder.
// Template names are single safe names: they never leave their folder.
#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// A section keyword: the tables (lower-case names as the script writes them) and then the
// reports it writes. "Self" writes every custom report instead.
struct TemplateSection {
  const char* keyword;
  const char* table;
  std::vector<const char*> reports;
};

const std::vector<TemplateSection>& Sections() {
  static const std::vector<TemplateSection> s = {
      {"Self", nullptr, {}},
      {"KM", "subject", {"建帐信息", "科目及基本信息"}},
      {"ZY", "memo", {}},
      {"Mode", "mode", {}},
      {"Dept", "dept", {}},
      {"Emp", "employee", {}},
      {"Proj", "projt", {}},
      {"Ware", "ware", {}},
      {"WL", "client", {}},
      {"GZ", "sitems", {"工资运算关系"}},
      {"ZC", "asset", {}},
      {"ZCB", nullptr, {"资产负债表"}},
      {"SYB", nullptr, {"损益表"}},
      {"LLB", nullptr, {"现金流量表"}},
      {"FPB", nullptr, {"利润分配表"}},
      {"BDB", nullptr, {"财务状况变动表"}},
  };
  return s;
}

// "Report=<name>" (or "SelfReport="), the note, "EndReport=1". The note always ends with a
// line end of its own, so that the end line is read as a line of its own.
std::string ReportSection(const char* kind, const std::string& name, const std::string& note) {
  std::string out = std::string(kind) + "=" + name + "\r\n" + note;
  if (!note.empty() && note.back() != '\n' && note.back() != '\r') out += "\r\n";
  return out + "EndReport=1\r\n";
}

// "Table=<name>", the field line and one row per record; nothing for an empty table. Values
// are written with TAB, CR and LF escaped, as the script reader restores them.
std::string TableSection(TBaseTable& t, const char* table) {
  if (!t.Open(table) || t.Eof()) return "";
  std::string out = std::string("Table=") + table + "\r\nF=" + t.FieldNamesRow() + "\r\n";
  for (bool more = true; more; more = t.Next()) out += "V=" + t.RecordAsEscapedRow() + "\r\n";
  return out;
}

}  // namespace

std::string TBaseData::SavePZModal(const std::string& folder, const std::string& name,
                                   const std::string& text) {
  if (!IsSafeName(name)) return "";
  const std::string file = JoinPath(folder, name + ".mod");
  if (FileExists(file)) return G("模板[") + name + G("]已经存在");
  if (!WriteWholeFile(file, text)) return "";
  return G("模板[") + name + G("]已经保存");
}

std::string TBaseData::OpenPZModal(const std::string& folder, const std::string& name) {
  if (!IsSafeName(name)) return "";
  std::string text;
  if (!ReadWholeFile(JoinPath(folder, name + ".mod"), text)) return "";
  return JoinLines(SplitLines(text));
}

bool TBaseData::SaveBookModal(const std::string& path, const std::string& sections) {
  TBaseTable& t = *CursorA;
  std::string out;
  for (const std::string& raw : SplitLines(sections)) {
    const std::string keyword = Trim(raw);
    if (keyword.empty()) continue;
    for (const TemplateSection& s : Sections()) {
      if (!IsSameText(keyword, s.keyword)) continue;
      if (s.table == nullptr && s.reports.empty()) {  // every custom report
        if (t.Open("RepList")) {
          for (bool more = !t.Eof(); more; more = t.Next()) {
            const std::string name = t.FieldValue("I_NAME");
            if (!name.empty()) out += ReportSection("SelfReport", name, t.FieldValue("I_NOTE"));
          }
        }
      }
      if (s.table != nullptr) out += TableSection(t, s.table);
      for (const char* report : s.reports) {
        const std::string name = G(report);
        out += ReportSection("Report", name, ReadBase1Note(name));
      }
    }
  }
  return WriteWholeFile(path, out);
}

}  // namespace qirn
