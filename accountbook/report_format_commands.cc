// Small commands around report formats and whole tables: deleting a standard or custom format,
// listing the custom ones, turning a browser grid into a stored format, merging keys into the
// account settings, replacing a table's rows, and the table and field tests.
#include "accountbook/base_data.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kGridLine[] =
    "Grid=L=129\tT=100\tNoop=2\tNoopB=0\tI_H=67\tI_T_H=130\tCl=14600381\tSz=3\tNptE=0\t"
    "NptL=0\tNptV=0\tGrid_DotColor=1442047\tGrid_TColor=15990784\tGrid_Width=30\tOrd=0";
const std::string kUnitCell = G("A2=calc=\"编制单位：\"+\"<单位>\"\t4\tSt=1");

// Deletes the first row named `name` (trimmed, case ignored); "1" when there was one.
std::string DeleteNamedRow(TBaseTable& t, const char* table, const std::string& name) {
  if (!t.Open(table)) return "0";
  if (!t.FindFirstValue("I_NAME", Trim(name))) return "0";
  return t.Delete() ? "1" : "0";
}

}  // namespace

std::string TBaseData::ReportDel(const std::string& repname) {
  return Journaled("ReportDel", repname, "", "0", [&] { return DoReportDel(repname); });
}

std::string TBaseData::DoReportDel(const std::string& repname) {
  // The voucher moves are no report: no such row to delete.
  if (IsVoucherMovesRowName(repname)) return "0";
  return DeleteNamedRow(*CursorA, "Base1", repname);
}

std::string TBaseData::SelfReportDel(const std::string& repname) {
  return Journaled("SelfReportDel", repname, "", "0", [&] { return DoSelfReportDel(repname); });
}

std::string TBaseData::DoSelfReportDel(const std::string& repname) {
  return DeleteNamedRow(*CursorA, "RepList", repname);
}

std::string TBaseData::ReadSelfReports() {
  TBaseTable& t = *CursorA;
  if (!t.Open("RepList")) return "";
  std::string out;
  for (bool more = !t.Eof(); more; more = t.Next()) out += t.FieldValue("I_NAME") + "\r\n";
  return out;
}

std::string TBaseData::WebReportFormat_Save(const std::string& repname, const std::string& repnameb,
                                            const std::string& width, const std::string& grid) {
  // The para joins the three names by TAB; texts that would break it are refused unrecorded.
  for (const std::string* s : {&repname, &repnameb, &width}) {
    if (s->find_first_of("\t\r\n") != std::string::npos) return "";
  }
  return Journaled("WebReportFormat_Save", repname + "\t" + repnameb + "\t" + width, grid, "",
                   [&] { return DoWebReportFormat_Save(repname, repnameb, width, grid); });
}

std::string TBaseData::DoWebReportFormat_Save(const std::string& repname,
                                              const std::string& repnameb, const std::string& width,
                                              const std::string& grid) {
  // A layout's grid holds at most kMaxGridColumns columns: widths and cells past them are
  // not kept.
  TextList widths;
  SplitStr(",", width, widths);
  if (widths.size() > kMaxGridColumns) widths.resize(kMaxGridColumns);
  const size_t columns = widths.size();
  std::string width_list;
  for (const std::string& w : widths) width_list += IntText(int64_t{ToInt(Trim(w))} * 3) + ",";
  const TextList rows = SplitLines(ReplaceChar(grid, '|', '+'));

  std::string text = "Width=2100\r\nHeight=2970\r\nNewPage\r\n";
  text += std::string(kGridLine) + "\tI_C=" + IntText(static_cast<int64_t>(columns)) +
          "\tI_R=" + IntText(static_cast<int64_t>(rows.size()) + 3) + "\tW=" + width_list + "\r\n";
  text += "A1=Txt=" + repname + "\tHead=1\tSz=20\tFsB=1\r\n";
  text += kUnitCell + "\r\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    // The row's fields in one walk (a TAB is never part of a double-byte character).
    const std::string_view row = rows[i];
    size_t start = 0;
    for (size_t j = 0; j < columns && start <= row.size(); ++j) {
      size_t end = row.find('\t', start);
      if (end == std::string_view::npos) end = row.size();
      const std::string_view value = row.substr(start, end - start);
      start = end + 1;
      if (value.empty()) continue;
      text += CellName(static_cast<int>(j), static_cast<int>(i) + 2) + "=" +
              ReplaceChar(std::string(value), '\x08', '\t') + "\r\n";
    }
  }

  // The first web layout of a report keeps the earlier format as "def_<name>".
  const std::string name = Trim(repnameb.empty() ? repname : repnameb);
  const std::string keep = "def_" + name;
  if (IsVoucherMovesRowName(name) || IsVoucherMovesRowName(keep)) return "";
  TBaseTable& t = *CursorA;
  if (!t.Open("Base1")) return "OK";
  if (!t.FindFirstValue("I_NAME", keep) && t.FindFirstValue("I_NAME", name)) {
    t.SetFieldValue("I_NAME", keep);
  }
  if (!t.FindFirstValue("I_NAME", name)) {
    if (!t.Append()) return "OK";
    t.SetFieldValue("I_NAME", name);
  }
  t.SetFieldValue("I_NOTE", text);
  return "OK";
}

std::string TBaseData::UpdateKmBaseInfo(const std::string& text) {
  return Journaled("UpdateKmBaseInfo", "", text, "", [&] { return DoUpdateKmBaseInfo(text); });
}

std::string TBaseData::DoUpdateKmBaseInfo(const std::string& text) {
  // The merged note is stored by the settings worker itself: the record of this command is
  // the one a rebuild needs, so no second record is written inside it.
  TextList stored = SplitLines(ReadSubjectInfo());
  for (const std::string& line : SplitLines(text)) {
    const std::string_view key = std::string_view(line).substr(0, line.find('='));
    bool replaced = false;
    for (std::string& old : stored) {
      if (IsSameText(std::string_view(old).substr(0, old.find('=')), key)) {
        old = line;
        replaced = true;
        break;
      }
    }
    if (!replaced) stored.push_back(line);
  }
  std::string merged;
  for (const std::string& line : stored) merged += line + "\r\n";
  DoWriteKMBaseInfo(merged);
  return "OK";
}

std::string TBaseData::Table_Refresh(const std::string& table, const std::string& text) {
  // The operator table (names, passwords, rights) is never replaced wholesale.
  if (IsSameText(Trim(table), "MyUser")) return "";
  // The rows are stored as sent: an impossible date or period month is refused before any, and
  // an amount, quantity or price is stored as the number it reads or refused.
  if (std::string refusal = DateGridRefusal(BookFile.get(), table, text); !refusal.empty())
    return refusal;
  std::string rows = text;
  if (std::string refusal = ReadGridNumbers(BookFile.get(), table, rows); !refusal.empty())
    return refusal;
  return Journaled("Table_Refresh", table, rows, "", [&] { return DoTable_Refresh(table, rows); });
}

std::string TBaseData::DoTable_Refresh(const std::string& table, const std::string& text) {
  if (IsSameText(Trim(table), "MyUser")) return "";
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(table))) return "";
  // A voucher table written over by place: recorded as every voucher taken from its number.
  OwnVoucherMoves own(*this);
  if (IsSameText(Trim(table), "Pz") || IsSameText(Trim(table), "Pzh"))
    RecordVoucherMoves({VoucherMove::All()});
  const TextList lines = SplitLines(text);
  TextList names;
  if (!lines.empty()) SplitTabs(lines[0], names);
  for (std::string& n : names) n = Trim(n);
  // The row of the voucher moves stays as it is: passed over by the walk, kept from the
  // deletion of the rest, and no line of the text is written as it.
  int name_at = -1;
  for (size_t f = 0; f < names.size(); ++f) {
    if (IsSameText(names[f], "I_NAME")) name_at = static_cast<int>(f);
  }
  auto pass_moves_row = [&] {
    while (OnVoucherMovesRow(t)) {
      if (!t.Next()) t.GoPastEnd();
    }
  };
  pass_moves_row();
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (name_at >= 0 && IsSameText(Trim(table), "Base1") &&
        IsVoucherMovesRowName(TabField(lines[i], name_at)))
      continue;
    if (t.Eof() && !t.Append()) break;
    for (size_t f = 0; f < names.size(); ++f) {
      if (!names[f].empty()) t.SetFieldValue(names[f], TabField(lines[i], static_cast<int>(f)));
    }
    if (!t.Next()) t.GoPastEnd();
    pass_moves_row();
  }
  while (!t.Eof()) {
    if (OnVoucherMovesRow(t)) {
      pass_moves_row();
    } else if (IsSameText(Trim(table), "Base1")) {
      if (!t.Delete()) break;
    } else {
      t.DeleteAllFromHere();
      break;
    }
  }
  if (IsSameText(Trim(table), "Pz") || IsSameText(Trim(table), "Pzh")) ClearDateCache();
  return "OK";
}

std::string TBaseData::TableExists(const std::string& table) {
  return BookFile->FindTable(Trim(table)) ? "1" : "0";
}

std::string TBaseData::FieldIdx(const std::string& table, const std::string& field) {
  TBaseTable& t = *CursorA;
  if (!t.Open(Trim(table))) return "-1";
  return IntText(t.FieldIndex(Trim(field)));
}

}  // namespace qirn
