// Calculation of a loaded report and its text outputs: the tag-line client page, the grid
// text, the designer's grid values and the HTML table. Cell texts are escaped in HTML.
#include <algorithm>

#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/url_coding.h"
#include "reports/report_model.h"

namespace qirn {
namespace {

// A cell's text as the client page, grid text and HTML table show it: "0" is blank.
std::string ShownText(std::string_view pairs) {
  // A cell whose text is exactly "0" is shown empty; any other text is kept as it is.
  std::string txt = TabValueOf("txt", pairs);
  return txt == "0" ? std::string() : txt;
}

// The grid's rows below its title rows: each cell text put into its field, as the cell
// function makes it.
template <class CellText>
TextList PlaceCells(const TR_Grid& g, CellText cell_text) {
  // Cells outside the grid are skipped, and rows count from noop, so with noop 2 a cell in row 5
  // lands in list row 3.
  TextList rows;
  for (const std::string& line : g.cell_lines) {
    const CellRef ref = ParseCellRef(CellLineRef(line));
    if (ref.col < 0 || ref.row < 0 || ref.col >= g.cols || ref.row >= g.rows) continue;
    SetListTabField(rows, ref.col, ref.row - g.noop, cell_text(CellLinePairs(line)));
  }
  return rows;
}

int FieldCount(std::string_view row) {
  // An empty row has no fields; otherwise there is one more field than tabs, so "a\tb" counts 2.
  if (row.empty()) return 0;
  return static_cast<int>(std::count(row.begin(), row.end(), '\t')) + 1;
}

// "F=A\tB..." for as many columns as the widest row; "W=" the widths in screen units.
std::string GridHead(const TR_Grid& g, const TextList& rows) {
  // The letter line follows the widest placed row, while the width line follows cols. Widths are
  // divided by 3 with integer division, so 200 becomes 66.
  int fields = 0;
  for (const std::string& row : rows) fields = std::max(fields, FieldCount(row));
  std::string f = "F=", w = "W=";
  for (int c = 0; c < fields; ++c) {
    if (c) f += '\t';
    f += ColumnLetters(c);
  }
  for (int c = 0; c < g.cols; ++c) {
    if (c) w += '\t';
    w += IntText(g.col_widths[c] / 3);
  }
  return f + "\r\n" + w;
}

std::string GridLines(const TR_Grid& g, const TextList& rows) {
  // With no placed rows, no header is written either.
  if (rows.empty()) return "";
  std::string out = GridHead(g, rows);
  for (const std::string& row : rows) out += "\r\nV=" + row;
  return out;
}

}  // namespace

// ---- Calculation ----

std::string TVReport::GetCalcTexts() const {
  std::string out;
  for (const TR_Grid* g : Grids()) out += g->GetCalcText();
  return out;
}

void TVReport::CollectFormulas() {
  // LayoutGridRows runs first so first_row is current and names are whole-report names. With
  // first_row 20, a cell at row index 3 is named by CellName with row 23. Only negative references
  // are skipped here, not those past the grid's size. Cells with neither formula nor text give no
  // line.
  formulas.clear();
  LayoutGridRows();
  for (const TR_Grid* g : Grids()) {
    for (const std::string& line : g->cell_lines) {
      const CellRef ref = ParseCellRef(CellLineRef(line));
      if (ref.col < 0 || ref.row < 0) continue;
      const std::string name = CellName(ref.col, ref.row + g->first_row);
      const std::string pairs = CellLinePairs(line);
      const std::string formula = Trim(TabValueOf("calc", pairs));
      if (!formula.empty()) {
        formulas.push_back(name + "==" + formula);
      } else {
        const std::string txt = TabValueOf("txt", pairs);
        if (!txt.empty()) formulas.push_back(name + "=" + txt);
      }
    }
  }
}

// Only "name==formula" lines wait for a value; a cell text that itself holds "=" is a known
// value like any other text.
bool TVReport::CalcPass() {
  evaluated = 0;
  bool again = false;
  for (std::string& line : formulas) {
    const std::string_view value = LineValue(line);
    // A value of "=" alone is too short to hold a formula and is skipped.
    if (value.size() < 2 || value[0] != '=') continue;
    const std::string name(LineName(line));
    const std::string formula(value.substr(1));
    ++evaluated;
    calc_.CurrentName = name;
    const std::string result = calc_.Evaluate(formula);
    // An unresolved line stays "name==formula" for the next pass. A resolved line becomes
    // "name=result" in this same list, which calc_ reads as CellList.
    if (calc_.Unresolved) {
      again = true;
    } else {
      line = name + "=" + result;
    }
  }
  return again;
}

// Only cells with a formula are rewritten. The first line whose name matches by IsSameText
// supplies the text, so a formula still unresolved leaves its "=formula" value as the cell text.
void TVReport::StoreResults() {
  for (TR_Grid* g : Grids()) {
    for (std::string& line : g->cell_lines) {
      const std::string pairs = CellLinePairs(line);
      if (Trim(TabValueOf("calc", pairs)).empty()) continue;
      const CellRef ref = ParseCellRef(CellLineRef(line));
      if (ref.col < 0 || ref.row < 0) continue;
      const std::string name = CellName(ref.col, ref.row + g->first_row);
      std::string value;
      for (const std::string& f : formulas) {
        if (IsSameText(LineName(f), name)) {
          value = std::string(LineValue(f));
          break;
        }
      }
      line = CellLineRef(line) + "=" + SetTabNameValue("txt", value, pairs);
    }
  }
}

void TVReport::Calculate(const TextList& values) {
  CollectFormulas();
  calc_.CellList = &formulas;
  calc_.CallerList = &values;
  bool again = CalcPass();
  const int passes = evaluated;
  // Further passes are capped at the number of formulas the first pass evaluated, and they stop as
  // soon as a pass resolves everything.
  for (int i = 0; again && i < passes; ++i) again = CalcPass();
  StoreResults();
  // Both pointers are cleared so calc_ keeps no reference to the caller's values or to this list
  // after the call.
  calc_.CellList = nullptr;
  calc_.CallerList = nullptr;
}

// ---- Outputs ----

TR_Grid* TVReport::OutputGrid() const {
  if (pages.empty()) return nullptr;
  // Only grids on the first page are considered. A grid is scored as cols × cell lines in long to
  // keep the product from overflowing int. Ties keep the earlier grid, and grids without cell
  // lines are never chosen.
  TR_Grid* best = nullptr;
  long best_size = 0;
  for (const auto& unit : pages.front()->units) {
    if (!unit->IsGrid()) continue;
    auto* g = static_cast<TR_Grid*>(unit.get());
    const long size = static_cast<long>(g->cols) * static_cast<long>(g->cell_lines.size());
    if (!g->cell_lines.empty() && (best == nullptr || size > best_size)) {
      best = g;
      best_size = size;
    }
  }
  return best;
}

// The page number runs over the grids of the report, so the page buttons lead only to
// grids that exist.
std::string TVReport::GetClientPage(int page, std::string_view title, std::string_view scale,
                                    std::string_view target) const {
  const std::vector<TR_Grid*> grids = Grids();
  // An out-of-range page number returns an empty page, not an error page.
  if (page < 0 || page >= static_cast<int>(grids.size())) return "";
  const TR_Grid& g = *grids[page];
  TextList rows =
      PlaceCells(g, [](std::string_view pairs) { return SpacesToChar8(ShownText(pairs)); });
  std::string out = "<Style=Report>\r\n<Title=" + std::string(title) + ">\r\n";
  if (!scale.empty()) out += "<Scale=" + std::string(scale) + ">\r\n";
  if (!rows.empty()) {
    // The first placed row supplies the column headings, one for each of the cols columns; every
    // later row is written as a tab-led line.
    for (int c = 0; c < g.cols; ++c) out += "<Col=" + TabField(rows[0], c) + ">\r\n";
    for (size_t i = 1; i < rows.size(); ++i) out += "<\t" + rows[i] + ">\r\n";
  }
  if (page > 0)
    out += G("<Button=上一页=") + std::string(target) + "(Page=" + IntText(page - 1) + ")R>\r\n";
  if (page + 1 < static_cast<int>(grids.size()))
    out += G("<Button=下一页=") + std::string(target) + "(Page=" + IntText(page + 1) + ")R>\r\n";
  out += G("<Button=关闭=Close()>") + "\r\n";
  return out;
}

std::string TVReport::GetGridText() const {
  const TR_Grid* g = OutputGrid();
  if (!g) return "";
  const TextList rows = PlaceCells(*g, [](std::string_view pairs) {
    const std::string text = ShownText(pairs);
    TextList style;
    const std::string al = TabValueOf("Al", pairs), fsb = TabValueOf("FsB", pairs),
                      dot = TabValueOf("Dot", pairs);
    if (!al.empty()) style.push_back("al=" + al);
    if (!fsb.empty()) style.push_back("fsb=" + fsb);
    if (!dot.empty()) style.push_back("dot=" + dot);
    const std::string prefix = JoinNonEmpty(";", style);
    // Style pairs are joined by ";" ahead of "==": Al 2, FsB 1 and text "12" give
    // "al=2;fsb=1==12". An empty text stays empty even when styled.
    return prefix.empty() || text.empty() ? text : prefix + "==" + text;
  });
  return GridLines(*g, rows);
}

std::string TVReport::GetGridValues() const {
  const TR_Grid* g = OutputGrid();
  if (!g) return "";
  const TextList rows =
      PlaceCells(*g, [](std::string_view pairs) { return TabsToChar8(pairs); });
  return GridLines(*g, rows);
}

std::string TVReport::GetHtmlTable(std::string_view title) const {
  const TR_Grid* g = OutputGrid();
  std::string out = HtmlHeadWx(HtmlEscape(title));
  if (g) {
    int width = 0;
    for (int c = 0; c < g->cols; ++c) width += g->col_widths[c] / 3;
    out += "\r\n<table width=\"" + IntText(width) + "\" border=\"1\">";
    const TextList rows = PlaceCells(*g, [](std::string_view pairs) {
      // The byte 0x01 keeps the alignment and the text apart inside one field until each column
      // splits them again below.
      return TabValueOf("Al", pairs) + "\x01" + ShownText(pairs);
    });
    for (const std::string& row : rows) {
      out += "\r\n<tr>";
      for (int c = 0; c < g->cols; ++c) {
        const std::string field = TabField(row, c);
        const std::string al = StrBefore("\x01", field), text = StrAfter("\x01", field);
        out += "\r\n<td ";
        // Only the first column's cell carries a width, and alignment "1" centres while "2" aligns
        // right; any other value uses the table's default.
        if (c == 0) out += "width=\"" + IntText(g->col_widths[0] / 3) + "\"";
        if (al == "1") {
          out += "align=\"center\">";
        } else if (al == "2") {
          out += "align=\"right\">";
        } else {
          out += ">";
        }
        out += HtmlEscape(text) + "</td>";
      }
      out += "\r\n</tr>";
    }
    out += "\r\n</table>";
  }
  out += "\r\n" + HtmlFoot();
  return out;
}

}  // namespace qirn
