// Reading and writing the report format text: page lines, "Label=" and "Grid=" unit lines
// with their fields, cell lines, and the stacking of grids into whole-report rows.
#include <algorithm>

#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/report_model.h"
#include "reports/unit_fields.h"

namespace qirn {
namespace {

// Built once on first call and shared; it is the text every new text box starts with until a "Txt"
// field replaces it.
const std::string& DefaultLabelText() { static const std::string s = G("标签"); return s; }

// A cell line counts only when its reference parses to a column below cols and a row below rows,
// both non-negative; for the default 6 by 20 grid, column index 6 or row index 20 is outside.
bool InsideGrid(const TR_Grid& g, std::string_view line) {
  const CellRef ref = ParseCellRef(CellLineRef(line));
  return ref.col >= 0 && ref.row >= 0 && ref.col < g.cols && ref.row < g.rows;
}

}  // namespace

std::string CellLineRef(std::string_view line) { return std::string(LineName(line)); }
std::string CellLinePairs(std::string_view line) { return std::string(LineValue(line)); }

// ---- Text boxes ----

TR_Label::TR_Label() {
  kind = "LABEL";
  txt = DefaultLabelText();
}

// Each pair assigns as it is read, so a repeated key keeps its last value. Keys that match none of
// these are ignored, and fields not given keep the constructor's defaults.
void TR_Label::SetFields(std::string_view fields) {
  ForPairs(fields, [&](const std::string& k, const std::string& v) {
    if (IsSameText(k, "L")) left = ToInt(v);
    else if (IsSameText(k, "T")) top = ToInt(v);
    else if (IsSameText(k, "W")) width = ToInt(v);
    else if (IsSameText(k, "H")) height = ToInt(v);
    else if (IsSameText(k, "Txt")) txt = v;
    else if (IsSameText(k, "Fn")) font_name = v;
    else if (IsSameText(k, "Sz")) font_size = ToInt(v);
    else if (IsSameText(k, "Al")) align = v;
    else if (IsSameText(k, "Ord")) order = ToInt(v);
    else if (IsSameText(k, "Cl")) color = ToInt(v);
    else if (IsSameText(k, "BCl")) fill = ToInt(v);
    else if (IsSameText(k, "FsB")) bold = v;
    else if (IsSameText(k, "FsI")) italic = v;
    else if (IsSameText(k, "FsU")) underline = v;
    else if (IsSameText(k, "Npt")) not_printed = StrIsOne(v);
  });
}

// Every field is written in the order SetFields reads them, with not_printed as "1" or "0" so
// StrIsOne restores it. The unit's kind is not written; the "Label=" prefix stands for it.
std::string TR_Label::SaveToText() const {
  std::string out = "Label=";
  PutPair(out, "L", left);
  PutPair(out, "T", top);
  PutPair(out, "W", width);
  PutPair(out, "H", height);
  PutPair(out, "Txt", txt);
  PutPair(out, "Fn", font_name);
  PutPair(out, "Sz", font_size);
  PutPair(out, "Al", align);
  PutPair(out, "Ord", order);
  PutPair(out, "Cl", color);
  PutPair(out, "BCl", fill);
  PutPair(out, "FsB", bold);
  PutPair(out, "FsI", italic);
  PutPair(out, "FsU", underline);
  PutPair(out, "Npt", not_printed ? "1" : "0");
  return out;
}

// ---- Grids ----

TR_Grid::TR_Grid() {
  kind = "GRID";
  left = 100;
  top = 300;
  cols = 6;
  rows = 20;
  // All kMaxGridColumns widths start at 200, so columns beyond a shorter saved "W" list still have
  // a width.
  std::fill(std::begin(col_widths), std::end(col_widths), 200);
}

void TR_Grid::SetFields(std::string_view fields) {
  ForPairs(fields, [&](const std::string& k, const std::string& v) {
    if (IsSameText(k, "L")) left = ToInt(v);
    else if (IsSameText(k, "T")) top = ToInt(v);
    else if (IsSameText(k, "W")) {
      // Widths are comma separated and fill columns from the left; items past kMaxGridColumns are
      // dropped, and columns the list does not reach keep their earlier widths.
      TextList widths;
      SplitStr(",", v, widths);
      for (size_t i = 0; i < widths.size() && i < kMaxGridColumns; ++i)
        col_widths[i] = ToInt(widths[i]);
    } else if (IsSameText(k, "Noop")) noop = ToInt(v);
    else if (IsSameText(k, "NoopB")) noop_bottom = ToInt(v);
    else if (IsSameText(k, "I_C")) cols = ToInt(v);
    else if (IsSameText(k, "I_R")) rows = ToInt(v);
    else if (IsSameText(k, "I_H")) row_height = ToInt(v);
    else if (IsSameText(k, "I_T_H")) first_row_height = ToInt(v);
    else if (IsSameText(k, "Cl")) line_color = ToInt(v);
    else if (IsSameText(k, "Sz")) line_width = ToInt(v);
    else if (IsSameText(k, "NptE")) npt_frame = StrIsOne(v);
    else if (IsSameText(k, "NptL")) npt_rows = StrIsOne(v);
    else if (IsSameText(k, "NptV")) npt_cols = StrIsOne(v);
    else if (IsSameText(k, "Grid_DotColor")) dot_color = ToInt(v);
    else if (IsSameText(k, "Grid_TColor")) thousands_color = ToInt(v);
    else if (IsSameText(k, "Grid_Width")) digit_width = ToInt(v);
    else if (IsSameText(k, "Ord")) order = ToInt(v);
  });
  // Every walk over a grid reads one width per column; rows and columns never count below 0.
  cols = std::clamp(cols, 0, kMaxGridColumns);
  rows = std::max(rows, 0);
}

void TR_Grid::AddCellLine(std::string_view line) { cell_lines.emplace_back(line); }

// A cell without a formula is stored as read. A cell with one keeps all its other pairs and has
// only its "calc" value replaced by the shifted formula. LoadFromText passes the rows of the grids
// loaded before this one as row_offset.
void TR_Grid::AddCellLineAt(std::string_view line, int row_offset) {
  const std::string pairs = CellLinePairs(line);
  const std::string calc = TabValueOf("calc", pairs);
  if (Trim(calc).empty()) {
    AddCellLine(line);
    return;
  }
  cell_lines.push_back(CellLineRef(line) + "=" +
                       SetTabNameValue("calc", ShiftFormulaRows(rows, row_offset, calc), pairs));
}

// Only the first cols widths are written, each followed by a comma: three columns of 200 give
// "200,200,200,". with_noop false leaves out both Noop fields, and a row_count of 0 or more is
// written in place of rows.
std::string TR_Grid::GridLineText(bool with_noop, int row_count) const {
  std::string out = "Grid=";
  PutPair(out, "L", left);
  PutPair(out, "T", top);
  std::string widths;
  for (int c = 0; c < cols; ++c) widths += IntText(col_widths[c]) + ",";
  PutPair(out, "W", widths);
  if (with_noop) {
    PutPair(out, "Noop", noop);
    PutPair(out, "NoopB", noop_bottom);
  }
  PutPair(out, "I_C", cols);
  PutPair(out, "I_R", row_count < 0 ? rows : row_count);
  PutPair(out, "I_H", row_height);
  PutPair(out, "I_T_H", first_row_height);
  PutPair(out, "Cl", line_color);
  PutPair(out, "Sz", line_width);
  PutPair(out, "NptE", npt_frame ? "1" : "0");
  PutPair(out, "NptL", npt_rows ? "1" : "0");
  PutPair(out, "NptV", npt_cols ? "1" : "0");
  PutPair(out, "Grid_DotColor", dot_color);
  PutPair(out, "Grid_TColor", thousands_color);
  PutPair(out, "Grid_Width", digit_width);
  PutPair(out, "Ord", order);
  out += "\r\n";
  return out;
}

// Lines outside the grid stay in cell_lines but are left out of the saved text, so cutting cols or
// rows drops those cells at the next save.
std::string TR_Grid::SaveToText() const {
  std::string out = GridLineText(true, -1);
  for (const std::string& line : cell_lines) {
    if (!InsideGrid(*this, line)) continue;
    out += line;
    out += "\r\n";
  }
  return out;
}

// No inside-grid check is made here, so formulas of cells beyond cols or rows are returned too.
std::string TR_Grid::GetCalcText() const {
  std::string out;
  for (const std::string& line : cell_lines) {
    const std::string calc = TabValueOf("calc", CellLinePairs(line));
    if (!calc.empty()) out += FormulaDotRefs(calc);
  }
  return out;
}

// Cells that are locked, have a Big value above 9 or have no text are skipped. The reference is
// passed to ShiftCellRef with first_row, which LayoutGridRows sets.
std::string TR_Grid::GetInputTexts() const {
  std::string out;
  for (const std::string& line : cell_lines) {
    if (!InsideGrid(*this, line)) continue;
    const std::string pairs = CellLinePairs(line);
    const std::string txt = TabValueOf("txt", pairs);
    if (StrIsOne(TabValueOf("Lock", pairs)) || ToInt(TabValueOf("Big", pairs)) > 9 || txt.empty())
      continue;
    out += ShiftCellRef(CellLineRef(line), first_row) + "=" + txt + "\r\n";
  }
  return out;
}

int TR_Grid::Width() const {
  int w = 0;
  for (int c = 0; c < cols; ++c) w += col_widths[c];
  return w;
}

// The first row uses first_row_height and each later row uses row_height. With top 300, first row
// 80, 20 rows of 60: 300 + 80 + 19 × 60 = 1520. With 0 rows the max keeps the result at top + 80.
int TR_Grid::Bottom() const { return top + first_row_height + std::max(0, rows - 1) * row_height; }

// ---- Pages ----

void TR_Page::AddLabel(std::string_view fields) {
  // Once the page holds kMaxPageUnits units, further labels are dropped without notice. An order
  // left at -1 becomes the unit's index, so units without "Ord" keep the order they were read in.
  if (units.size() >= kMaxPageUnits) return;
  auto label = std::make_unique<TR_Label>();
  label->SetFields(fields);
  if (label->order == -1) label->order = static_cast<int>(units.size());
  units.push_back(std::move(label));
}

void TR_Page::AddGrid(std::string_view fields) {
  if (units.size() >= kMaxPageUnits) return;
  auto grid = std::make_unique<TR_Grid>();
  grid->SetFields(fields);
  if (grid->order == -1) grid->order = static_cast<int>(units.size());
  units.push_back(std::move(grid));
}

// A grid may reach the page's foot, or the top of the first unit that stands below its last
// line and beside it across (a foot line, a signature).
void TR_Page::SetGridLimits(int height) {
  for (const auto& unit : units) {
    if (!unit->IsGrid()) continue;
    auto& g = static_cast<TR_Grid&>(*unit);
    const int bottom = g.Bottom(), left = g.left, right = g.left + g.Width();
    int lowest = height, highest = 0;
    for (const auto& other : units) {
      if (other.get() == unit.get()) continue;
      const bool grid = other->IsGrid();
      const int width = grid ? static_cast<const TR_Grid&>(*other).Width() : other->width;
      // Units that do not overlap the grid across are skipped; units that only touch at an edge do
      // not count. Grids measure with Width and Bottom, text boxes with width and top + height.
      if (other->left >= right || left >= other->left + width) continue;
      const int foot =
          grid ? static_cast<const TR_Grid&>(*other).Bottom() : other->top + other->height;
      // Units starting at or below the grid's last line lower the limit, and units ending at or
      // above its top raise it. A unit that overlaps the grid's height counts for neither. For
      // example, with bottom 1520 and text boxes at tops 1600 and 1800, lowest_line is 1600.
      if (other->top >= bottom) {
        lowest = std::min(lowest, other->top);
      } else if (foot <= g.top) {
        highest = std::max(highest, foot);
      }
    }
    g.lowest_line = lowest;
    g.highest_line = highest;
  }
}

void TR_Page::AddCellLine(std::string_view line) {
  // Cell lines go to the last unit added to the page; a text box ignores them, and a page without
  // units drops them.
  if (!units.empty()) units.back()->AddCellLine(line);
}

void TR_Page::AddCellLineAt(std::string_view line, int row_offset) {
  if (!units.empty()) units.back()->AddCellLineAt(line, row_offset);
}

// ---- The report ----

TVReport::TVReport() { pages.push_back(std::make_unique<TR_Page>()); }

std::vector<TR_Grid*> TVReport::Grids() const {
  // The pointers are owned by the pages and become invalid once pages or their units are removed.
  std::vector<TR_Grid*> grids;
  for (const auto& page : pages)
    for (const auto& unit : page->units)
      if (unit->IsGrid()) grids.push_back(static_cast<TR_Grid*>(unit.get()));
  return grids;
}

// Grids are stacked in Grids() order: grids of 20 and 15 rows get first rows 0 and 20, and 35 is
// returned.
int TVReport::LayoutGridRows() {
  int total = 0;
  for (TR_Grid* g : Grids()) {
    g->first_row = total;
    total += g->rows;
  }
  return total;
}

// Lines before the first "NewPage" have no page to land on and are skipped; a "NewPage"
// beyond the last page the report can hold leaves the rest on that last page.
void TVReport::LoadFromText(std::string_view text, bool append, bool shift_rows) {
  // Lock, report_type and out_excel are reset even when appending, and page settings are then read
  // only when not appending.
  if (!append) pages.clear();
  lock = false;
  report_type.clear();
  out_excel.clear();
  int grid_offset = 0;
  for (const std::string& line : SplitLines(text)) {
    const std::string key = Trim(LineName(line));
    const std::string_view value = LineValue(line);
    TR_Page* page = pages.empty() ? nullptr : pages.back().get();
    if (IsSameText(key, "Width")) {
      if (!append) page_width = ToInt(value);
    } else if (IsSameText(key, "Height")) {
      if (!append) page_height = ToInt(value);
    } else if (IsSameText(key, "out_excel")) {
      if (!append) out_excel = std::string(value);
    } else if (IsSameText(key, "report_type")) {
      if (!append) report_type = std::string(value);
    } else if (IsSameText(key, "NewPage")) {
      if (pages.size() < kMaxReportPages) pages.push_back(std::make_unique<TR_Page>());
    } else if (IsSameText(key, "Label")) {
      if (page) page->AddLabel(value);
    } else if (IsSameText(key, "Grid")) {
      // The offset is taken before the new grid is added, so it is the rows of every grid already
      // loaded, which is this grid's first row: after grids of 20 and 15 rows, 35.
      grid_offset = LayoutGridRows();
      if (page) page->AddGrid(value);
    } else if (IsSameText(key, "Lock")) {
      if (StrIsOne(value)) lock = true;
    } else if (IsSameText(key, "GridRows")) {
      // Only a positive count is applied, and it goes to the page's last unit whether that is a
      // grid or a text box.
      const int n = ToInt(value);
      if (n > 0 && page && !page->units.empty()) page->units.back()->rows = n;
    } else if (!Trim(line).empty() && page) {
      if (shift_rows) {
        page->AddCellLineAt(line, grid_offset);
      } else {
        page->AddCellLine(line);
      }
    }
  }
  // Run again so the last grid added also has its first row set.
  LayoutGridRows();
}

}  // namespace qirn
