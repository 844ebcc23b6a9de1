// A calculated report written into one sheet of a workbook: column widths, the title row of
// each grid merged, the ruled area lined, the cells as numbers (in the format of their
// decimals) or texts, and the page the format is laid out for.
#include <algorithm>
#include <map>

#include "common/cell_refs.h"
#include "common/workbook.h"
#include "reports/report_model.h"

namespace qirn {

// Each grid merges its own title row, and only when it has title rows, so the merged areas
// of stacked grids never cover one another's cells.
void TVReport::ExportToExcel(Workbook& workbook, std::string_view sheet_name,
                             bool add_sheet) const {
  if (add_sheet) workbook.AddSheet();
  Sheet& sheet = workbook.LastSheet();
  if (!sheet_name.empty()) sheet.SetName(sheet_name);
  sheet.SetPageSetup(PageSetupForPage(page_width, page_height));
  int last_col = 2, last_row = 2;
  std::vector<TR_Grid*> grids = Grids();
  // The first grid's caption row (the first of its ruled rows) heads every printed page.
  if (!grids.empty() && grids[0]->noop > 0 && grids[0]->rows > grids[0]->noop)
    sheet.SetPrintTitleRows(grids[0]->noop, grids[0]->noop);
  int r0 = 0;
  for (const TR_Grid* g : grids) {
    try {
      for (int c = 0; c < g->cols && c < kMaxSheetColumns; ++c)
        sheet.SetColumnWidth(c, g->col_widths[c] * 13);
      if (g->noop > 0 && g->cols > 1) {
        const CellRange title{0, r0, g->cols - 1, r0};
        sheet.Merge(title);
        sheet.Format(title, CellFormat{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter});
      }
      if (g->cols > 0 && g->rows > g->noop)
        sheet.DrawThinLines(CellRange{0, r0 + g->noop, g->cols - 1, r0 + g->rows - 1});
    } catch (const WorkbookError&) {
      // The look of the sheet is a nicety; the values below are what must be written.
    }
    // The texts of the heading rows below the title, written row by row once all are known.
    std::map<int, std::vector<HeadingText>> headings;
    for (const std::string& line : g->cell_lines) {
      const std::string pairs = CellLinePairs(line);
      const std::string txt = TabValueOf("txt", pairs);
      const CellRef ref = ParseCellRef(CellLineRef(line));
      const int row = r0 + ref.row;
      if (txt.empty() || ref.col < 0 || ref.row < 0 || row < 0) continue;
      CellFormat format;
      const std::string al = TabValueOf("Al", pairs), fn = TabValueOf("Fn", pairs);
      if (al == "1") format.h_align = HAlign::kCenter;
      if (al == "2") format.h_align = HAlign::kRight;
      if (!fn.empty()) format.font_name = fn;
      const int size = ToInt(TabValueOf("Sz", pairs));
      format.font_size = size > 0 ? size : 10;
      // A figure shows the decimals its cell asks for ("Dot"), with separators on "Comma".
      const std::string dot = TabValueOf("Dot", pairs);
      const bool comma = StrIsOne(TabValueOf("Comma", pairs));
      if (!dot.empty()) format.number_format = NumberFormatFor(ToInt(dot), comma);
      else if (comma) format.number_format = std::string(kThousandsFormat);
      // A text of a heading row (the firm, the period, the unit) spans the columns up to the
      // next text of its row; one centred over the whole sheet (the period) is centred there.
      if (ref.row > 0 && ref.row < g->noop && !IsFloatText(txt) && ref.col < g->cols &&
          g->cols <= kMaxSheetColumns) {
        if (StrIsOne(TabValueOf("Head", pairs))) format.h_align = HAlign::kCenter;
        headings[row].push_back(HeadingText{ref.col, txt, format});
        last_col = std::max(last_col, ref.col);
        last_row = std::max(last_row, row);
        continue;
      }
      sheet.Format(ref.col, row, format);
      if (IsFloatText(txt)) {
        const double v = ToFloat(txt);
        if (v == 0) continue;  // a zero leaves the cell empty
        sheet.SetNumber(ref.col, row, v);
      } else {
        sheet.SetText(ref.col, row, txt);
      }
      last_col = std::max(last_col, ref.col);
      last_row = std::max(last_row, row);
    }
    for (auto& [row, texts] : headings) sheet.WriteHeadingRow(row, std::move(texts), g->cols - 1);
    r0 += g->rows;
  }
  sheet.EnsureUsedArea(last_col, last_row);
}

}  // namespace qirn
