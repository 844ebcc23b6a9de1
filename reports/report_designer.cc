// The report designer's model without a screen: where a unit's edges and cells lie at the
// resolution it was drawn at, hit tests, selection, dragging edges, key moves, and the
// property panel's lines read and set (cell merges among them).
#include <algorithm>

#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/canvas_helpers.h"
#include "reports/report_model.h"

namespace qirn {

// The refusal text of the last grid merge request. Each TR_Grid::SetProperty clears it first, so a
// caller reads it right after that call; being thread_local, each thread sees only its own.
thread_local std::string DesignerMessage;

namespace {

// These values match the kinds HitRuledEdge returns for column lines and row lines.
constexpr int kVertical = 2, kHorizontal = 3;

// Their order must match the values array in TR_Label::GetPropertyText, which pairs the two by
// index.
const char* const kLabelKeys[] = {"Al", "Fn", "Sz", "FsB", "FsI", "FsU", "Cl", "BCl"};
const char* const kCellKeys[] = {"Tag", "Al", "Fn", "Sz", "St", "Z", "Head", "Comma", "Per", "RMB",
                                 "Dot", "Npt", "Lock", "Big", "Wan", "FsB", "FsI", "FsU", "Cl",
                                 "BCl"};

struct Merge {
  int col1, row1, col2, row2;
};
// The area a cell's "Mg=c1,r1,c2,r2" value names; false for none or "bmg".
bool MergeOf(std::string_view pairs, Merge& m) {
  const std::string mg = TabValueOf("Mg", pairs);
  if (mg.empty() || IsSameText(mg, "bmg")) return false;
  TextList v;
  SplitStr(",", mg, v);
  if (v.size() != 4) return false;
  m = {ToInt(v[0]), ToInt(v[1]), ToInt(v[2]), ToInt(v[3])};
  return true;
}

}  // namespace

// Every hit test, selection and drag converts through origin_x, origin_y and resolution, so the
// unit must be placed before any of them.
void TR_Unit::Place(int x, int y, int dpi) {
  origin_x = x;
  origin_y = y;
  resolution = dpi;
}

// ---- Text boxes ----

int TR_Label::HitTest(int x, int y) {
  const int x0 = origin_x + MmToDev(left, resolution), y0 = origin_y + MmToDev(top, resolution);
  const int x1 = x0 + MmToDev(width, resolution), y1 = y0 + MmToDev(height, resolution);
  // Both are reset first, so a point near no edge reports -1.
  hit_part = hit_kind = -1;
  const bool in_rows = y >= y0 - kEdgePixels && y <= y1 + kEdgePixels;
  const bool in_cols = x >= x0 - kEdgePixels && x <= x1 + kEdgePixels;
  // Vertical edges are tested before horizontal ones, so at a corner a side edge wins. In a box
  // narrower than the slack, where both sides are near, part 0 (the left side) wins.
  if (in_rows && (NearEdge(x, x0) || NearEdge(x, x1))) {
    hit_kind = kVertical;
    hit_part = NearEdge(x, x0) ? 0 : 1;
  } else if (in_cols && (NearEdge(y, y0) || NearEdge(y, y1))) {
    hit_kind = kHorizontal;
    hit_part = NearEdge(y, y0) ? 0 : 1;
  }
  return hit_kind;
}

bool TR_Label::SelectAt(int x, int y) {
  const int x0 = origin_x + MmToDev(left, resolution), y0 = origin_y + MmToDev(top, resolution);
  // The bounds are inclusive, so a point on the frame selects the box.
  selected = x >= x0 && x <= x0 + MmToDev(width, resolution) && y >= y0 &&
             y <= y0 + MmToDev(height, resolution);
  return selected;
}

void TR_Label::DragTo(int x, int y) {
  const int x0 = origin_x + MmToDev(left, resolution), y0 = origin_y + MmToDev(top, resolution);
  // Dragging the left or top edge moves the box and keeps its size. Dragging the right or bottom
  // edge resizes it from x0 or y0, never below one pixel.
  if (drag_kind == kVertical && drag_part == 0) left = DevToMm(x - origin_x, resolution);
  if (drag_kind == kVertical && drag_part == 1) width = DevToMmAtLeastOnePixel(x - x0, resolution);
  if (drag_kind == kHorizontal && drag_part == 0) top = DevToMm(y - origin_y, resolution);
  if (drag_kind == kHorizontal && drag_part == 1) height = DevToMmAtLeastOnePixel(y - y0, resolution);
}

// Keys 0 to 3 move the box by one tenth of a millimetre, and keys 10 to 13 shrink or grow it,
// never below 1. step is ignored here, and any other key does nothing.
void TR_Label::MoveByKey(int key, int /*step*/) {
  switch (key) {
    case 0: --top; break;
    case 1: ++top; break;
    case 2: --left; break;
    case 3: ++left; break;
    case 10: height = std::max(1, height - 1); break;
    case 11: ++height; break;
    case 12: width = std::max(1, width - 1); break;
    case 13: ++width; break;
  }
}

// Names outside this list are ignored. Npt is true only when StrIsOne accepts the value.
void TR_Label::SetProperty(std::string_view pair) {
  const std::string name(LineName(pair)), value(LineValue(pair));
  if (IsSameText(name, "txt")) txt = value;
  else if (IsSameText(name, "al")) align = value;
  else if (IsSameText(name, "FsB")) bold = value;
  else if (IsSameText(name, "FsI")) italic = value;
  else if (IsSameText(name, "FsU")) underline = value;
  else if (IsSameText(name, "Fn")) font_name = value;
  else if (IsSameText(name, "Sz")) font_size = ToInt(value);
  else if (IsSameText(name, "Cl")) color = ToInt(value);
  else if (IsSameText(name, "BCl")) fill = ToInt(value);
  else if (IsSameText(name, "Npt")) not_printed = StrIsOne(value);
}

std::string TR_Label::GetPropertyText() const {
  const std::string values[] = {align, font_name, IntText(font_size), bold, italic, underline,
                                IntText(color), IntText(fill)};
  // Lines are joined with CRLF, and the last line, cellname=-1, has none after it.
  std::string out = "Txt=" + G("标签") + "=" + txt + "\r\n";
  for (size_t i = 0; i < std::size(kLabelKeys); ++i)
    out += std::string(kLabelKeys[i]) + "=" + values[i] + "\r\n";
  return out + "cellname=-1";
}

// ---- Grids ----

namespace {

// The device positions of a grid's column lines (cols + 1) and row lines (rows + 1).
struct GridLines {
  std::vector<int> x, y;
};
// Widths are summed in tenths of a millimetre and each running total is converted once, so
// rounding does not build up across columns. col_widths must hold at least cols entries.
GridLines LinesOf(const TR_Grid& g) {
  GridLines l;
  int x = g.origin_x + MmToDev(g.left, g.resolution), y = g.origin_y + MmToDev(g.top, g.resolution);
  l.x.push_back(x);
  int mm = g.left;
  for (int c = 0; c < g.cols; ++c) {
    mm += g.col_widths[c];
    l.x.push_back(g.origin_x + MmToDev(mm, g.resolution));
  }
  l.y.push_back(y);
  mm = g.top;
  for (int r = 0; r < g.rows; ++r) {
    mm += r == 0 ? g.first_row_height : g.row_height;
    l.y.push_back(g.origin_y + MmToDev(mm, g.resolution));
  }
  return l;
}

}  // namespace

int TR_Grid::HitTest(int x, int y) {
  const GridLines l = LinesOf(*this);
  // Row lines: the top, below the first row, below the second when there is one.
  const EdgeHit hit = HitRuledEdge(l.x, l.y, rows >= 2 ? 3 : 2, x, y);
  hit_kind = hit.kind;
  hit_part = hit.part;
  return hit_kind;
}

bool TR_Grid::SelectAt(int x, int y) {
  const GridLines l = LinesOf(*this);
  // A point outside the grid clears the selection. The first point, or a point while nothing is
  // selected, sets the anchor corner; later points only move the second corner. For example,
  // points in cells (1,0) and then (3,0) select columns 1 to 3.
  const int c = BandOf(l.x, x), r = BandOf(l.y, y);
  if (c < 0 || r < 0) {
    selected = false;
    sel_col1 = sel_row1 = sel_col2 = sel_row2 = -1;
    return false;
  }
  if (sel_col1 < 0 || !selected) {
    sel_col1 = c;
    sel_row1 = r;
  }
  sel_col2 = c;
  sel_row2 = r;
  selected = true;
  return true;
}

void TR_Grid::DragTo(int x, int y) {
  const GridLines l = LinesOf(*this);
  if (drag_kind == kVertical) {
    if (drag_part == 0) {
      left = DevToMm(x - origin_x, resolution);
    } else if (drag_part >= 1 && drag_part <= cols) {
      // Line i is the right edge of column i - 1, so that column's width is measured from its left
      // line l.x[i - 1].
      col_widths[drag_part - 1] = DevToMmAtLeastOnePixel(x - l.x[static_cast<size_t>(drag_part - 1)], resolution);
    }
  } else if (drag_kind == kHorizontal) {
    if (drag_part == 0) top = DevToMm(y - origin_y, resolution);
    if (drag_part == 1) first_row_height = DevToMmAtLeastOnePixel(y - l.y[0], resolution);
    if (drag_part == 2) row_height = DevToMmAtLeastOnePixel(y - l.y[1], resolution);
  }
}

void TR_Grid::MoveByKey(int key, int step) {
  // The key resize changes first_row_height only when the selection lies wholly in row 0;
  // otherwise it changes row_height. The column width follows sel_col1.
  const bool first_row = sel_row1 == 0 && sel_row2 == 0;
  int& height = first_row ? first_row_height : row_height;
  const bool column = sel_col1 >= 0 && sel_col1 < cols;
  switch (key) {
    case 0: top -= step; break;
    case 1: top += step; break;
    case 2: left -= step; break;
    case 3: left += step; break;
    case 10: height = std::max(1, height - step); break;
    case 11: height += step; break;
    case 12: if (column) col_widths[sel_col1] = std::max(1, col_widths[sel_col1] - step); break;
    case 13: if (column) col_widths[sel_col1] += step; break;
  }
}

std::string TR_Grid::CellPairs(int col, int row) const {
  const std::string ref = CellName(col, row);
  for (const std::string& line : cell_lines)
    if (IsSameText(CellLineRef(line), ref)) return CellLinePairs(line);
  return "";
}

void TR_Grid::SetCellPair(int col, int row, std::string_view name, std::string_view value) {
  const std::string ref = CellName(col, row);
  for (std::string& line : cell_lines) {
    if (!IsSameText(CellLineRef(line), ref)) continue;
    line = ref + "=" + SetTabNameValue(name, value, CellLinePairs(line));
    return;
  }
  // A pair is added to a cell with no line only when its value is non-empty, so clearing an absent
  // pair leaves cell_lines unchanged.
  if (!value.empty()) cell_lines.push_back(ref + "=" + std::string(name) + "=" + std::string(value));
}

void TR_Grid::SetProperty(std::string_view pair) {
  DesignerMessage.clear();
  if (sel_col1 < 0 || sel_row1 < 0) return;
  // The corners are put in order because the second corner can lie left of or above the anchor.
  const int c1 = std::min(sel_col1, sel_col2), c2 = std::max(sel_col1, sel_col2);
  const int r1 = std::min(sel_row1, sel_row2), r2 = std::max(sel_row1, sel_row2);
  const std::string name(LineName(pair)), value(LineValue(pair));
  if (!IsSameText(name, "mg")) {
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) SetCellPair(c, r, name, value);
    return;
  }
  // A merge that the selection starts on is undone, every cell of its area.
  Merge m{};
  // Mg toggles: if the selection's anchor cell starts a merge, or is a "bmg" cell whose nearest
  // anchor to the left reaches it, Mg is cleared over that whole area.
  const std::string first = CellPairs(sel_col1, sel_row1);
  bool merged = MergeOf(first, m);
  if (!merged && IsSameText(TabValueOf("Mg", first), "bmg")) {
    for (int c = sel_col1 - 1; c >= 0 && !merged; --c) merged = MergeOf(CellPairs(c, sel_row1), m);
    merged = merged && sel_col1 <= m.col2;
  }
  if (merged) {
    for (int r = m.row1; r <= m.row2; ++r)
      for (int c = m.col1; c <= m.col2; ++c) SetCellPair(c, r, "Mg", "");
    return;
  }
  // Otherwise a new merge is refused when it spans rows or when any cell in the span already has
  // Mg; a single cell is left alone.
  if (r1 != r2) {
    DesignerMessage = G("不支持多行合并");
    return;
  }
  for (int c = c1; c <= c2; ++c) {
    if (!TabValueOf("Mg", CellPairs(c, r1)).empty()) {
      DesignerMessage = G("不支持重复合并");
      return;
    }
  }
  if (c1 == c2) return;
  // For columns 1 to 3 in row 2, cell (1,2) gets "1,2,3,2", and cells (2,2) and (3,2) get "bmg".
  SetCellPair(c1, r1, "Mg", IntText(c1) + "," + IntText(r1) + "," + IntText(c2) + "," + IntText(r2));
  for (int c = c1 + 1; c <= c2; ++c) SetCellPair(c, r1, "Mg", "bmg");
}

void TR_Grid::SetCellProperty(std::string_view cell, std::string_view pair) {
  const CellRef ref = ParseCellRef(cell);
  if (ref.col < 0 || ref.row < 0) return;
  // The selection is narrowed to the one cell for SetProperty and then restored. A Mg pair here
  // can therefore only undo a merge, never start one.
  const int saved[] = {sel_col1, sel_row1, sel_col2, sel_row2};
  sel_col1 = sel_col2 = ref.col;
  sel_row1 = sel_row2 = ref.row;
  SetProperty(pair);
  sel_col1 = saved[0];
  sel_row1 = saved[1];
  sel_col2 = saved[2];
  sel_row2 = saved[3];
}

std::string TR_Grid::GetPropertyText() const {
  if (sel_col1 < 0 || sel_row1 < 0) return "";
  // The Txt and Calc lines name the cell with its row shifted by first_row, while cellname uses
  // the selection's own row.
  const std::string whole = CellName(sel_col1, sel_row1 + first_row);
  const std::string pairs = CellPairs(sel_col1, sel_row1);
  // Rows before noop count as title rows, and only those report Head.
  const bool title_row = sel_row1 < noop;
  std::string out = "Txt=" + whole + "=" + TabValueOf("txt", pairs) + "\r\n" +
                    "cellname=" + CellName(sel_col1, sel_row1);
  // A cell with no pairs reports only Txt and cellname, plus an empty Head line in a title row.
  if (pairs.empty()) return title_row ? out + "\r\nHead=" : out;
  out += "\r\nCalc=" + whole + "=" + TabValueOf("calc", pairs);
  for (const char* key : kCellKeys) {
    if (std::string_view(key) == "Head" && !title_row) continue;
    out += std::string("\r\n") + key + "=" + TabValueOf(key, pairs);
  }
  return out;
}

}  // namespace qirn
