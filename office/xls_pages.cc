// Workbooks of the office: the first sheet of an uploaded workbook shown as a page, tab rows
// written as a workbook, and the attendance and money-book workbooks.
#include <algorithm>

#include "common/disk.h"
#include "common/numbers.h"
#include "common/workbook.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"

namespace qirn {
namespace {
// This width is applied to every written column from 1 on. Column 0 keeps the workbook's default
// width.
constexpr int kSheetColumnWidth = 5000;
}  // namespace

void XlsToRows(std::string_view file, TextList& list) {
  // The list is cleared only after a sheet has actually been read, so a failure leaves the
  // caller's lines as they were.
  if (!FileExists(file)) return;
  SheetValues sheet;
  if (!ReadFirstSheet(file, sheet)) return;
  list.clear();
  // Every row with content, a sheet of one row or one column too.
  for (const auto& row : sheet.rows) {
    std::string line;
    for (size_t j = 0; j < row.size(); ++j) {
      // Empty cells still get their tab, so the fields of each line stay in their columns.
      if (j > 0) line += "\t";
      const ReadCell& cell = row[j];
      // A cell's text wins over its number. A numeric 0 writes nothing, so a zero shows as a blank
      // cell.
      if (!cell.text.empty()) {
        line += cell.text;
      } else if (cell.kind == CellKind::kNumber && cell.number != 0) {
        line += FloatText(cell.number);
      }
    }
    list.push_back(line);
  }
}

std::string XlsToHtml(std::string_view file) {
  TextList rows;
  XlsToRows(file, rows);
  std::string out = OfficePageHead() + "<table border=\"1\" style=\"border-collapse:collapse;\">\r\n";
  for (const std::string& row : rows) {
    out += "<tr>\r\n";
    TextList fields;
    SplitTabs(row, fields);
    // The number of cells in each table row comes from that line's own tab count.
    const int count = TabFieldCount(row);
    for (int j = 0; j < count; ++j) out += "<td>" + HtmlEscape(ListItem(fields, j)) + "</td>\r\n";
    out += "</tr>\r\n";
  }
  return out + "</table>\r\n" + OfficePageFoot();
}

void SaveRowsToXls(std::string_view rows, std::string_view file) {
  Workbook book;
  Sheet& sheet = book.LastSheet();
  int widest = 0;
  int i = 0;
  for (const std::string& line : SplitLines(rows)) {
    TextList fields;
    SplitTabs(line, fields);
    widest = std::max(widest, TabFieldCount(line));
    for (size_t j = 0; j < fields.size(); ++j) {
      // SetText takes the column first, then the row. Empty fields write no cell at all.
      if (!fields[j].empty()) sheet.SetText(static_cast<int>(j), i, fields[j]);
    }
    ++i;
  }
  for (int col = 1; col <= widest && col < kMaxSheetColumns; ++col) {
    sheet.SetColumnWidth(col, kSheetColumnWidth);
  }
  book.SaveAs(file);
}

std::string TWebFun::WriteSheet(const std::string& rows, std::string_view out_folder,
                                const std::string& first, const std::string& last) {
  // The lock is taken after the folder test. It is held through choosing the free name and saving,
  // so two writers under this lock cannot end up with the same name.
  if (!DirExists(out_folder)) throw std::runtime_error("no download folder");
  auto lock = LockFiles();
  // For example "2024-03-01_2024-03-31.xls", or "2024-03-01_2024-03-31_1.xls" if that name is
  // already taken.
  const std::string file = UniqueFileInFolder(out_folder, first + "_" + last + ".xls");
  if (file.empty()) throw std::runtime_error("no free workbook name");
  SaveRowsToXls(rows, file);
  return file;
}

std::string TWebFun::CardSheet(std::string_view params, std::string_view out_folder) {
  std::string first, last;
  // CardRows fills first and last with the range's dates, and these name the workbook.
  const std::string rows = CardRows(params, &first, &last);
  return WriteSheet(rows, out_folder, first, last);
}

std::string TWebFun::BusinessSheet(std::string_view params, std::string_view out_folder) {
  std::string first, last;
  const std::string rows = BusinessRows(params, &first, &last);
  return WriteSheet(rows, out_folder, first, last);
}

}  // namespace qirn
