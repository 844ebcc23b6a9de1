// The account-book designer's model without a screen: where the rows and the columns of the
// shown column set lie on a page, hit tests, selection, dragging edges and sizes, and the
// property panel's lines of the selected column or title row.
#include <algorithm>

#include "common/numbers.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"

namespace qirn {
namespace {

// drag_kind and hit kinds use 2 for a vertical edge and 3 for a horizontal edge. sel_row is
// negative for the three header bands and counts data rows from 0.
constexpr int kVertical = 2, kHorizontal = 3;
constexpr int kTitleRow = -3, kSubTitleRow = -2, kCaptionRow = -1;

// GetPropertyText writes one line per key, in this order.
const char* const kStyleKeys[] = {"Al",  "Fn",  "Sz",  "St",  "Z",   "Comma", "Per", "RMB",
                                  "Dot", "Npt", "FsB", "FsI", "FsU", "Cl",    "H_L"};

// Device coordinates of the ruled lines of one page of the shown column set.
struct PageLines {
  std::vector<int> x;  // left edge, then the right edge of each column of the set
  std::vector<int> y;  // top, below the title, the sub-title, the captions, each data row
};

// Each edge converts the running layout total, not each single width, so rounding never piles up
// from column to column. With rows_per_page 10, y holds 14 lines and x holds set_count + 1.
PageLines LinesOf(const TR_AccGrid& g) {
  PageLines l;
  int mm = g.left;
  l.x.push_back(g.origin_x + MmToDev(mm, g.resolution));
  for (int k = 0; k < g.set_count; ++k) {
    mm += g.widths[static_cast<size_t>(g.set_cols[static_cast<size_t>(k)])];
    l.x.push_back(g.origin_x + MmToDev(mm, g.resolution));
  }
  mm = g.top;
  l.y.push_back(g.origin_y + MmToDev(mm, g.resolution));
  for (int h : {g.head0_height, g.head1_height, g.caption_height}) {
    mm += h;
    l.y.push_back(g.origin_y + MmToDev(mm, g.resolution));
  }
  // At least one data row is ruled even when rows_per_page is 0 or less.
  for (int r = 0; r < std::max(1, g.rows_per_page); ++r) {
    mm += g.row_height;
    l.y.push_back(g.origin_y + MmToDev(mm, g.resolution));
  }
  return l;
}

}  // namespace

void TR_AccGrid::Place(int x, int y, int dpi) {
  origin_x = x;
  origin_y = y;
  resolution = dpi;
}

int TR_AccGrid::HitTest(int x, int y) {
  const PageLines l = LinesOf(*this);
  // Row lines: the top, below the title, the sub-title, the captions and the first data row.
  const EdgeHit hit = HitRuledEdge(l.x, l.y, 5, x, y);
  hit_kind = hit.kind;
  hit_part = hit.part;
  return hit_kind;
}

bool TR_AccGrid::SelectAt(int x, int y) {
  const PageLines l = LinesOf(*this);
  const int band = BandOf(l.y, y);
  const int k = BandOf(l.x, x);
  // The title and sub-title bands (0 and 1) span the whole width, so they select even outside
  // every column. Caption and data bands need a column slot.
  selected = band >= 0 && (band <= 1 || k >= 0);
  if (!selected) return false;
  sel_row = band - 3;  // bands: title, sub-title, captions, then the data rows
  // Band 0 gives sel_row -3 and band 3 gives data row 0. Slot 3 of set_cols {0,1,2,5,6} selects
  // column 5.
  sel_col = band <= 1 ? -1 : set_cols[static_cast<size_t>(k)];
  return true;
}

void TR_AccGrid::DragTo(int x, int y) {
  const PageLines l = LinesOf(*this);
  // Vertical part 0 moves the left margin. Part p sets the width of set slot p-1, measured from
  // that slot's left line, and then the column sets are laid out again, because wider columns
  // change what fits on a page.
  if (drag_kind == kVertical) {
    if (drag_part == 0) {
      left = DevToMm(x - origin_x, resolution);
    } else if (drag_part >= 1 && drag_part <= set_count) {
      const size_t col = static_cast<size_t>(set_cols[static_cast<size_t>(drag_part - 1)]);
      widths[col] = DevToMmAtLeastOnePixel(x - l.x[static_cast<size_t>(drag_part - 1)], resolution);
      LayoutColumnSets();
    }
    return;
  }
  if (drag_kind != kHorizontal) return;
  // The size is measured from the line above the dragged one. Parts 1 to 3 are the three header
  // heights, part 4 is the row height, and other parts change nothing.
  const int size = DevToMmAtLeastOnePixel(y - l.y[static_cast<size_t>(std::max(0, drag_part - 1))], resolution);
  switch (drag_part) {
    case 0: top = DevToMm(y - origin_y, resolution); break;
    case 1: head0_height = size; break;
    case 2: head1_height = size; break;
    case 3: caption_height = size; break;
    case 4:
      row_height = size;
      // A room of 2400 with row height 80 gives 30 rows per page. rows is one more, as SaveToText
      // writes I_R.
      rows_per_page = std::clamp(RowRoom() / row_height, 2, 1000);
      rows = rows_per_page + 1;
      break;
  }
}

// pair is "name=value" and is put into the column's semicolon style. Columns outside 0..cols-1 are
// ignored.
void TR_AccGrid::SetRowCell(int col, std::string_view pair) {
  const std::string name(LineName(pair)), value(LineValue(pair));
  if (col < 0 || col >= cols) return;
  // The columns a data text adds share one style.
  if (fixed_items > 0 && col >= fixed_items) {
    added_style = SetSemicolonNameValue(name, value, added_style);
    for (int c = fixed_items; c < cols; ++c) styles[static_cast<size_t>(c)] = added_style;
    return;
  }
  styles[static_cast<size_t>(col)] = SetSemicolonNameValue(name, value, styles[static_cast<size_t>(col)]);
}

// Title and sub-title set their fonts. The caption and the data rows all set the style of the
// selected column.
void TR_AccGrid::SetCellText(std::string_view pair) {
  const std::string name(LineName(pair)), value(LineValue(pair));
  if (sel_row == kTitleRow) head0_font = SetSemicolonNameValue(name, value, head0_font);
  else if (sel_row == kSubTitleRow) head1_font = SetSemicolonNameValue(name, value, head1_font);
  else SetRowCell(sel_col, pair);
}

// Builds one tab row in field_line's order, taking each field's value from the given lines through
// GetValueOf.
std::string TR_AccGrid::SetRowValues(std::string_view lines) const {
  const TextList values = SplitLines(lines);
  TextList fields;
  SplitTabs(field_line, fields);
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) row += '\t';
    row += GetValueOf(fields[i], values);
  }
  return row;
}

int TR_AccGrid::SelectedRowIndex() const {
  if (!selected || sel_row < 0) return -1;
  // Page 2 with 30 rows per page and sel_row 4 gives 34. An index beyond RowCount gives -1.
  const int index = (page - 1) * std::max(1, rows_per_page) + sel_row;
  return index < RowCount() ? index : -1;
}

Rect TR_AccGrid::SelectedCellRect() const {
  if (!selected || sel_row < kTitleRow) return {};
  const PageLines l = LinesOf(*this);
  // band is sel_row + 3, the index of the band's top line in y. The band's bottom line must also
  // exist.
  const size_t band = static_cast<size_t>(sel_row - kTitleRow);
  if (band + 1 >= l.y.size()) return {};
  if (sel_row < kCaptionRow) return {l.x.front(), l.y[band], l.x.back(), l.y[band + 1]};
  for (int k = 0; k < set_count; ++k) {
    if (set_cols[static_cast<size_t>(k)] != sel_col) continue;
    return {l.x[static_cast<size_t>(k)], l.y[band], l.x[static_cast<size_t>(k) + 1], l.y[band + 1]};
  }
  return {};  // the selected column is not in the shown column set
}

std::string TR_AccGrid::SelectedItemText() const {
  return sel_col >= 0 && sel_col < cols ? Caption(sel_col) : "";
}

std::string TR_AccGrid::GetSelectedField() const {
  return sel_col >= 0 && sel_col < cols ? Field(sel_col) : "";
}

void TR_AccGrid::SetSelectedField(std::string_view field) {
  if (sel_col < 0 || sel_col >= cols) return;
  // items hold "caption=field", and only the field part is replaced.
  items[static_cast<size_t>(sel_col)] = Caption(sel_col) + "=" + std::string(field);
}

std::string TR_AccGrid::SelectedItemValue() const {
  const int row = SelectedRowIndex();
  if (row < 0) return "";
  // Looks up the selected column's field in field_line and reads that column from the selected
  // data row.
  return TabValueByHeader(GetSelectedField(), field_line, (*data)[static_cast<size_t>(row)]);
}

std::string TR_AccGrid::GetPropertyText() const {
  // The title rows show their fonts. Caption and data rows show the selected column's style, and a
  // row with no valid column shows empty values.
  const std::string keys = sel_row == kTitleRow      ? head0_font
                           : sel_row == kSubTitleRow ? head1_font
                           : sel_col >= 0 && sel_col < cols ? styles[static_cast<size_t>(sel_col)]
                                                            : std::string();
  std::string out = "Sel_Col=" + IntText(sel_col) + "\r\nSel_Row=" + IntText(sel_row) +
                    "\r\nSel_Page=" + IntText(page);
  for (const char* key : kStyleKeys) out += std::string("\r\n") + key + "=" + SemicolonValueOf(key, keys);
  return out;
}

}  // namespace qirn
