// Report units drawn: text boxes and grids cell by cell (fills, sides, fonts, merged cells,
// money columns, number forms, vertical text), their lines, charts of Al 10, 11 and 12, and
// the designer's marks; on the screen canvas and, without the selection marks, on a printer
// canvas.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "common/canvas.h"
#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/canvas_helpers.h"
#include "reports/report_model.h"

namespace qirn {
namespace {

const int kOrange = RgbColour(250, 150, 0), kMauve = RgbColour(220, 180, 220);
const int kMarkedInner = RgbColour(200, 210, 240), kMarkedOuter = RgbColour(120, 230, 190);
const int kErrorRed = RgbColour(250, 0, 0);
const int kRulerColour = RgbColour(180, 200, 240);
constexpr int kRed = 255;
constexpr int kMarginMm = 3;  // 0.3 mm
// What a chart's label keeps clear of the paper's edge, where a printer may not reach (5 mm).
constexpr int kPaperEdgeMm = 50;

int Margin(int dpi) { return std::max(1, MmToDev(kMarginMm, dpi)); }

bool Has(std::string_view pairs, std::string_view key) { return !TabValueOf(key, pairs).empty(); }
bool On(std::string_view pairs, std::string_view key) { return StrIsOne(TabValueOf(key, pairs)); }

// The number as a fixed text of n decimals (rounded after moving it 1e-9 away from zero).
std::string Fixed(double v, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(n, 0, 15), v + std::copysign(1e-9, v));
  std::string out = text;
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

// A numeric cell text in its display form: capitals (Big), or percent (Per) or ten-thousands
// (Wan), then decimals (Dot), thousands separators (Comma) and "￥" (RMB).
std::string NumberForm(std::string_view pairs, const std::string& text) {
  const std::string big = TabValueOf("Big", pairs);
  if (!big.empty()) return FormatByCapitalCode(big, text);
  double v = ToFloat(text);
  const bool percent = On(pairs, "Per");
  if (percent) {
    v = Round2(v * 100);
  } else if (On(pairs, "Wan")) {
    v /= 10000;
  }
  std::string out = Has(pairs, "Dot") ? Fixed(v, ToInt(TabValueOf("Dot", pairs))) : FloatText(v);
  if (On(pairs, "Comma")) out = FormatThousands(out);
  if (On(pairs, "RMB")) out.insert(0, G("￥"));
  if (percent) out += '%';
  return out;
}

// The cell's font: Fn ("宋体"), Sz (10), Cl (black unless colours are off), FsB, FsI, FsU.
Font CellFont(std::string_view pairs, bool colours) {
  Font f;
  f.name = TabValueOf("Fn", pairs);
  if (f.name.empty()) f.name = G("宋体");
  f.size = Has(pairs, "Sz") ? ToInt(TabValueOf("Sz", pairs)) : 10;
  if (f.size <= 0) f.size = 10;
  f.color = colours ? ToInt(TabValueOf("Cl", pairs)) : 0;
  f.bold = On(pairs, "FsB");
  f.italic = On(pairs, "FsI");
  f.underline = On(pairs, "FsU");
  return f;
}

// A fill colour that is set and not white.
bool FillOf(std::string_view pairs, int& colour) {
  if (!Has(pairs, "BCl")) return false;
  colour = ToInt(TabValueOf("BCl", pairs));
  return colour != kWhite;
}

int ChartColour(std::string_view pairs) {
  int colour = kRed;
  return FillOf(pairs, colour) ? colour : kRed;
}

// Pie labels: not made smaller than this, in points, where they fit the cell at it.
constexpr int kSmallestLabel = 7;

// A pie slice's label: its figure and its share ("(69.13%)").
struct PieLabel {
  std::string value, share;
};

// Labels into lines of at most `width`, two blanks between labels on a line. A label wider
// than the line stands alone, or, with `split`, takes two lines of its own, its share under
// its figure. `fits` turns false when a line is still wider than `width`.
TextList PackLabels(Canvas& c, const std::vector<PieLabel>& labels, int width, bool split,
                    bool& fits) {
  TextList lines;
  bool open = false;  // whether the last line may take another label
  for (const PieLabel& label : labels) {
    const std::string whole = label.value + label.share;
    if (split && c.TextWidth(whole) > width) {
      lines.push_back(label.value);
      lines.push_back(label.share);
      fits = fits && c.TextWidth(label.value) <= width && c.TextWidth(label.share) <= width;
      open = false;
      continue;
    }
    fits = fits && c.TextWidth(whole) <= width;
    if (open && c.TextWidth(lines.back() + "  " + whole) <= width) {
      lines.back() += "  " + whole;
    } else {
      lines.push_back(whole);
      open = true;
    }
  }
  return lines;
}

struct Merge {
  int col1 = 0, col2 = 0;
};
// The columns a merge owner's "Mg=c1,r1,c2,r2" covers; false for none or "bmg".
bool MergeOf(std::string_view pairs, Merge& m) {
  const std::string mg = TabValueOf("Mg", pairs);
  if (mg.empty() || IsSameText(mg, "bmg")) return false;
  const TextList v = SplitStr(",", mg);
  if (v.size() != 4) return false;
  m = {ToInt(v[0]), ToInt(v[2])};
  return m.col2 >= m.col1;
}

}  // namespace

// ---- Text boxes ----

void TR_Label::Draw(Canvas& c, int x0, int y0, int dpi, bool printing, bool colour) {
  const int x = x0 + MmToDev(left, dpi), y = y0 + MmToDev(top, dpi);
  const int w = MmToDev(width, dpi), h = MmToDev(height, dpi);
  if (fill != kWhite) {
    c.brush = {fill, false};
    c.FillRect(x, y, x + w, y + h);
  }
  if (!font_name.empty()) c.font.name = font_name;
  c.font.size = font_size > 0 ? font_size : 10;
  c.font.color = !printing || colour ? color : 0;
  c.font.bold = StrIsOne(bold);
  c.font.italic = StrIsOne(italic);
  c.font.underline = StrIsOne(underline);
  c.font.angle = 0;
  TextOutAligned(c, x, y, true, align, txt, Margin(dpi), h, w);
  if (!printing && selected) DrawFrame3(c, {x, y, x + w, y + h}, kOrange, kMauve);
}

void TR_Label::Paint(int x, int y, Canvas& canvas, int dpi) {
  Place(x, y, dpi);
  Draw(canvas, x, y, dpi, false, true);
}

void TR_Label::PrintTo(bool colour, int x, int y, Canvas& canvas, int dpi, int y2) {
  print_x = x;
  print_y = y;
  if (not_printed) return;
  if (y2 > 0 && y + MmToDev(top, dpi) >= y2) return;
  Draw(canvas, x, y, dpi, true, colour);
}

// ---- Grids ----

struct TR_Grid::Drawing {
  Canvas& c;
  int dpi;
  bool printing, colour;
  int y2;
  std::vector<int> xs, ys;  // column lines (cols + 1) and row lines (rows + 1)
  struct Cell {
    int col, row, last_col;
    std::string pairs;
  };
  std::vector<Cell> cells;
  std::map<std::pair<int, int>, size_t> at;  // (row, col) to its cell
  int line_w = 1;
  // Where a heading row's texts go when they would meet: a centred heading text's left edge
  // and top (by its cell), and the band the row's other texts share.
  struct Placed {
    int x, y, height;
  };
  std::map<size_t, Placed> heads;       // by cell index
  std::map<int, int> heading_band;      // by row: the height of its first line
  std::map<size_t, int> wrapped_width;  // by cell index: a heading text wrapped
  // What a chart's label keeps clear of: the lines drawn (each as the box its stroke takes),
  // the cells that show something (by cell index: a text, a fill, money columns, a chart),
  // and the labels of the charts drawn before.
  std::vector<Rect> rules;
  std::vector<std::pair<size_t, Rect>> shown;
  std::vector<Rect> chart_labels;
  // The room the grid's charts may write in beside the grid, from the page's units around it.
  int room_top = 0, room_bottom = 0;
};

namespace {

// The rows in which a "bmg" cell has no merge owner to its left: they are drawn without
// their merge marks, and their cell lines stay as they are.
std::set<int> BrokenMergeRows(const TR_Grid& g) {
  std::map<int, std::vector<std::pair<int, std::string>>> rows;
  for (const std::string& line : g.cell_lines) {
    const CellRef ref = ParseCellRef(CellLineRef(line));
    if (ref.col >= 0 && ref.row >= 0) rows[ref.row].push_back({ref.col, CellLinePairs(line)});
  }
  std::set<int> broken;
  for (const auto& [row, cells] : rows) {
    for (const auto& [col, pairs] : cells) {
      if (!IsSameText(TabValueOf("Mg", pairs), "bmg")) continue;
      bool owned = false;
      for (const auto& [other, other_pairs] : cells) {
        Merge m;
        owned = owned || (other < col && MergeOf(other_pairs, m) && m.col1 <= col && col <= m.col2);
      }
      if (!owned) broken.insert(row);
    }
  }
  return broken;
}

}  // namespace

// The text a cell shows: its txt (its tag in the tag view, "=" and its formula on the screen
// when it has no text); `formed`, a number in the cell's form and "" for a hidden zero.
std::string TR_Grid::ShownText(std::string_view pairs, bool printing, bool formed) const {
  std::string text = TabValueOf("txt", pairs);
  if (!printing && tag_view) {
    text = TabValueOf("tag", pairs);
  } else if (!printing && text.empty() && !formula_hidden && Has(pairs, "calc")) {
    text = TabValueOf("calc", pairs);
    text.insert(text.begin(), '=');
  }
  if (formed && !text.empty() && IsFloatText(Trim(text))) {
    if (!On(pairs, "Z") && ToFloat(text) == 0) return "";
    text = NumberForm(pairs, Trim(text));
  }
  return text;
}

// The heading rows (above the ruled table): a text centred across the grid ("Head") stays
// centred while the texts beside it leave room; else it moves aside, as near the centre as
// they let it; where they leave too little, it takes a line of its own under them, the row
// growing by a row's height, and a left text that would run into a text to its right wraps
// over lines of its own, the row growing again. The rows below move down with it, never past
// the lowest line the page leaves the grid: a row grows only by the room left there (the
// wrapped text shrinking to fit), and where that is less than a line, the centred text stays
// in its row as far right as the texts beside it let it, and the texts to its left wrap short
// of it, shrinking to the row's height.
void TR_Grid::LayoutHeadings(Drawing& d) {
  Canvas& c = d.c;
  const bool colours = !d.printing || d.colour;
  const int room = lowest_line < 0 ? std::numeric_limits<int>::max()
                                   : MmToDev(lowest_line, d.dpi) - MmToDev(Bottom(), d.dpi);
  struct Span {
    size_t cell;
    int col, left, right;
    bool head, wraps;
  };
  std::map<int, std::vector<Span>> rows_found;
  for (size_t i = 0; i < d.cells.size(); ++i) {
    const Drawing::Cell& cell = d.cells[i];
    const std::string& p = cell.pairs;
    if (cell.row >= noop || IsSameText(TabValueOf("Mg", p), "bmg")) continue;
    if (d.printing && On(p, "Npt")) continue;
    const std::string al = TabValueOf("Al", p);
    if (ToInt(al) >= 10 || al == "3" || al == "4") continue;
    const bool head = On(p, "Head");
    const std::string text = ShownText(p, d.printing, !head);
    if (text.empty()) continue;
    c.font = CellFont(p, colours);
    const int tw = c.TextWidth(text);
    const int x1 = d.xs[cell.col], x2 = d.xs[cell.last_col + 1];
    Span s{i, cell.col, x1, x2, head, false};
    if (s.head) {
      s.left = d.xs[0] + (d.xs[cols] - d.xs[0] - tw) / 2;
      s.right = s.left + tw;
    } else if (On(p, "VT")) {
    } else if (al == "1") {
      s.left = (x1 + x2 - tw) / 2;
      s.right = s.left + tw;
    } else if (al == "2") {
      s.right = x2 - cell_margin;
      s.left = s.right - tw;
    } else if (On(p, "St") || tw + 2 * cell_margin <= x2 - x1) {
      s.left = x1 + cell_margin;
      s.right = s.left + tw;
      s.wraps = On(p, "St");
    }
    rows_found[cell.row].push_back(s);
  }
  int moved = 0;  // how far this row and the rows below it move down
  for (int r = 0; r <= rows; ++r) {
    d.ys[r] += moved;
    const auto found = rows_found.find(r);
    if (r == rows || found == rows_found.end()) continue;
    const int y1 = d.ys[r], h = d.ys[r + 1] + moved - y1;
    int grown = 0;
    for (const Span& head : found->second) {
      if (!head.head) continue;
      const int tw = head.right - head.left;
      c.font = CellFont(d.cells[head.cell].pairs, colours);
      const int gap = c.TextWidth("8");
      int left = d.xs[0] - gap, right = d.xs[cols] + gap;
      for (const Span& s : found->second) {
        if (s.head) continue;
        if (s.col < head.col) left = std::max(left, s.right);
        if (s.col > head.col) right = std::min(right, s.left);
      }
      if (right - left - 2 * gap >= tw) {
        const int x = std::clamp(head.left, left + gap, right - gap - tw);
        if (x != head.left) d.heads[head.cell] = {x, y1, h};
        continue;
      }
      const int spare = room - moved;
      if (spare < h) {
        const int x = std::max(d.xs[0], right - gap - tw);
        d.heads[head.cell] = {x, y1, h};
        for (const Span& s : found->second) {
          if (s.head || s.col > head.col || s.right + gap <= x) continue;
          d.wrapped_width[s.cell] = std::max(0, x - gap - d.xs[d.cells[s.cell].col]);
        }
        continue;
      }
      // A left text that runs into the texts to its right wraps short of them.
      int band = h;
      for (const Span& s : found->second) {
        if (s.head || !s.wraps || s.col > head.col || s.right + gap <= right) continue;
        const Drawing::Cell& cell = d.cells[s.cell];
        const int width = right - gap - d.xs[cell.col];
        c.font = CellFont(cell.pairs, colours);
        TextList lines;
        WrapTextLines(c, width - 2 * cell_margin, ShownText(cell.pairs, d.printing, true), lines);
        const int need = static_cast<int>(lines.size()) * c.TextHeight(G("国")) + 2 * cell_margin;
        d.wrapped_width[s.cell] = width;
        band = std::max(band, need);
      }
      band = std::min(band, spare);
      d.heading_band[r] = band;
      d.heads[head.cell] = {head.left, y1 + band, h};
      grown = std::max(grown, band);
    }
    moved += grown;
  }
}

namespace {

// A chart value's label: the figure in the cell's form.
std::string ChartValueText(std::string_view pairs) {
  const std::string t = Trim(TabValueOf("txt", pairs));
  return IsFloatText(t) ? NumberForm(pairs, t) : t;
}

// Whether the segment from (ax, ay) to (bx, by) meets the box (edges inside).
bool SegmentMeetsBox(double ax, double ay, double bx, double by, const Rect& r) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {ax - r.left, r.right - ax, ay - r.top, r.bottom - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

bool BoxesMeet(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// A line chart: a point for each value, as high in its cell as the value is against the
// largest, a text's height kept free above the highest and below the lowest; the line through
// the points; and each value's label, which never touches the line, another label or a line
// of the grid:
// - beside its point inside one of the chart's cells, a margin from its lines (above it, below
//   it, or beside it above or below, whichever first is free), at its cell's size or smaller,
//   down to the pie labels' smallest size;
// - else at that smallest size (its cell's own when smaller), at the free place nearest its
//   point straight above or below it: inside the chart's cells, or outside them where nothing
//   is shown, within the grid's width and the room the page leaves it;
// - else, where that room has no such place, at the nearest place on the page clear of the
//   line and the other labels.
void TR_Grid::DrawLineChart(Drawing& d, const std::vector<size_t>& members, double largest) {
  Canvas& c = d.c;
  if (members.empty()) return;
  const bool colours = !d.printing || d.colour;
  const int pen = std::max(1, MmToDev(5, d.dpi));
  const int clear = pen + cell_margin;  // from the line's middle to a label
  struct Point {
    int x, y;
  };
  std::vector<Point> points;
  std::vector<Rect> insides;  // each chart cell within its lines and margins
  const int inset = cell_margin + d.line_w;
  for (size_t index : members) {
    const Drawing::Cell* m = &d.cells[index];
    c.font = CellFont(m->pairs, colours);
    const int x1 = d.xs[m->col], x2 = d.xs[m->last_col + 1];
    const int y1 = d.ys[m->row], y2 = d.ys[m->row + 1];
    const int th = c.TextHeight("8");
    const int reserve = cell_margin + th + clear;
    const int room = std::max(0, y2 - y1 - 2 * reserve);
    const double v = std::max(0.0, ToFloat(TabValueOf("txt", m->pairs)));
    const int y = y2 - reserve - (largest > 0 ? static_cast<int>(room * v / largest) : 0);
    points.push_back({(x1 + x2) / 2, y});
    insides.push_back({x1 + inset, y1 + inset, x2 - inset, y2 - inset});
  }
  auto inside_a_cell = [&](const Rect& box) {
    return std::any_of(insides.begin(), insides.end(), [&](const Rect& in) {
      return box.left >= in.left && box.right <= in.right && box.top >= in.top &&
             box.bottom <= in.bottom;
    });
  };
  // The box widened by the line's half width: the stroke may not touch it.
  auto off_the_line = [&](const Rect& box) {
    const Rect wide{box.left - pen / 2 - 1, box.top - pen / 2 - 1, box.right + pen / 2 + 1,
                    box.bottom + pen / 2 + 1};
    for (size_t k = 0; k + 1 < points.size(); ++k)
      if (SegmentMeetsBox(points[k].x, points[k].y, points[k + 1].x, points[k + 1].y, wide))
        return false;
    return true;
  };
  // Labels stand a figure's width apart at the least, so that none reads as part of another.
  std::vector<Rect> placed;
  int gap = 0;
  auto apart = [&](const Rect& box) {
    const Rect wide{box.left - gap, box.top - 1, box.right + gap, box.bottom + 1};
    auto meets = [&](const Rect& other) { return BoxesMeet(wide, other); };
    return std::none_of(placed.begin(), placed.end(), meets) &&
           std::none_of(d.chart_labels.begin(), d.chart_labels.end(), meets);
  };
  // A margin from the grid's lines, and off what its other cells show.
  auto off_the_grid = [&](const Rect& box) {
    const Rect wide{box.left - cell_margin, box.top - cell_margin, box.right + cell_margin,
                    box.bottom + cell_margin};
    for (const Rect& r : d.rules)
      if (BoxesMeet(wide, r)) return false;
    for (const auto& [index, r] : d.shown)
      if (BoxesMeet(box, r) && std::find(members.begin(), members.end(), index) == members.end())
        return false;
    return true;
  };
  // The places beside a point for a label tw by th, in the order they are tried.
  auto tries_for = [&](const Point& p, int tw, int th) {
    const int above = p.y - clear - th, below = p.y + clear;
    const int centred = p.x - tw / 2, after = p.x + clear, before = p.x - clear - tw;
    return std::array<Rect, 6>{
        Rect{centred, above, centred + tw, above + th},
        Rect{centred, below, centred + tw, below + th},
        Rect{after, above, after + tw, above + th},
        Rect{before, above, before + tw, above + th},
        Rect{after, below, after + tw, below + th},
        Rect{before, below, before + tw, below + th},
    };
  };
  // The free place nearest the point, straight above or below it (the label's width covers
  // the point's x), within the box `room`: a step of a quarter of a line at a time away from
  // it, and across it from the centre out.
  auto nearest_free = [&](const Point& p, int tw, int th, const Rect& room,
                          bool keep_off_the_grid) -> std::optional<Rect> {
    const int step = std::max(1, th / 4);
    for (int k = 0;; ++k) {
      const int above = p.y - clear - th - k * step, below = p.y + clear + k * step;
      const bool up = above >= room.top, down = below + th <= room.bottom;
      if (!up && !down) return std::nullopt;
      for (const int top : {above, below}) {
        if (!(top == above ? up : down)) continue;
        for (int j = 0; j * step <= tw; ++j) {
          for (const int side : {-1, 1}) {
            if (j == 0 && side > 0) continue;
            const Rect box{p.x - tw / 2 + side * j * step, top, p.x - tw / 2 + side * j * step + tw,
                           top + th};
            if (box.left > p.x || box.right < p.x || box.left < room.left || box.right > room.right)
              continue;
            if (off_the_line(box) && apart(box) && (!keep_off_the_grid || off_the_grid(box)))
              return box;
          }
        }
      }
    }
  };
  const Rect grid_room{d.xs[0], std::max(0, d.room_top), d.xs[cols],
                       std::min(c.height(), d.room_bottom)};
  const Rect page{0, 0, c.width(), c.height()};
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const std::string text = ChartValueText(d.cells[members[i]].pairs);
    const Font own = CellFont(d.cells[members[i]].pairs, colours);
    std::optional<Rect> chosen;
    Font chosen_font = own;
    for (Font f = own; !chosen && f.size > 0 && (f.size == own.size || f.size >= kSmallestLabel);
         --f.size) {
      c.font = f;
      gap = c.TextWidth("8");
      for (const Rect& box : tries_for(p, c.TextWidth(text), c.TextHeight("8"))) {
        if (!inside_a_cell(box) || !off_the_line(box) || !apart(box)) continue;
        chosen = box;
        chosen_font = f;
        break;
      }
    }
    if (!chosen) {
      chosen_font.size = std::min(own.size, kSmallestLabel);
      c.font = chosen_font;
      const int tw = c.TextWidth(text), th = c.TextHeight("8");
      gap = c.TextWidth("8");
      chosen = nearest_free(p, tw, th, grid_room, true);
      if (!chosen) chosen = nearest_free(p, tw, th, page, false);
      if (!chosen) chosen = tries_for(p, tw, th)[0];
    }
    placed.push_back(*chosen);
    c.font = chosen_font;
    c.TextOut(chosen->left, chosen->top, text);
  }
  d.chart_labels.insert(d.chart_labels.end(), placed.begin(), placed.end());
  std::vector<std::pair<int, int>> line;
  for (const Point& p : points) line.push_back({p.x, p.y});
  c.pen = {ChartColour(d.cells[members.front()].pairs), pen};
  c.Polyline(line);
}

void TR_Grid::Draw(Drawing& d) {
  Canvas& c = d.c;
  const int dpi = d.dpi;
  has_money = false;
  charts.clear();
  cell_margin = Margin(dpi);
  d.line_w = std::max(1, MmToDev(line_width, dpi));
  // A money cell's digit columns, counted over its columns' widths in tenths of a millimetre.
  auto digits_of = [&](const Drawing::Cell& cell) {
    int mm = 0;
    for (int k = cell.col; k <= cell.last_col; ++k) mm += col_widths[k];
    return DigitColumnsOf(digit_width, mm, dpi);
  };
  const bool colours = !d.printing || d.colour;
  const std::set<int> broken_merges = BrokenMergeRows(*this);
  // A line in the grid's pen, kept in the rules the charts' labels stay off.
  auto rule = [&](int x1, int y1, int x2, int y2) {
    c.Line(x1, y1, x2, y2);
    const int half = d.line_w / 2 + 1;
    d.rules.push_back(Rect{std::min(x1, x2) - half, std::min(y1, y2) - half,
                           std::max(x1, x2) + half + d.line_w, std::max(y1, y2) + half + d.line_w});
  };

  for (const std::string& line : cell_lines) {
    const CellRef ref = ParseCellRef(CellLineRef(line));
    if (ref.col < 0 || ref.row < 0 || ref.col >= cols || ref.row >= rows) continue;
    Drawing::Cell cell{ref.col, ref.row, ref.col, CellLinePairs(line)};
    if (broken_merges.count(ref.row)) cell.pairs = SetTabNameValue("Mg", "", cell.pairs);
    Merge m;
    if (MergeOf(cell.pairs, m)) cell.last_col = std::clamp(m.col2, ref.col, cols - 1);
    d.at[{ref.row, ref.col}] = d.cells.size();
    d.cells.push_back(std::move(cell));
  }
  if (noop > 0) LayoutHeadings(d);

  // The cells, in the order of their lines.
  for (size_t index = 0; index < d.cells.size(); ++index) {
    const Drawing::Cell& cell = d.cells[index];
    const std::string& p = cell.pairs;
    if (IsSameText(TabValueOf("Mg", p), "bmg")) continue;
    if (d.printing && On(p, "Npt")) continue;
    const int x1 = d.xs[cell.col], x2 = d.xs[cell.last_col + 1];
    const int y1 = d.ys[cell.row];
    const auto band = d.heading_band.find(cell.row);
    const int y2 = band == d.heading_band.end() ? d.ys[cell.row + 1] : y1 + band->second;
    if (d.y2 > 0 && y1 >= d.y2) continue;
    const int w = x2 - x1, h = y2 - y1;
    // A chart cell's colour is its chart's: its slices and bars stand on white.
    int fill = kWhite;
    const bool filled = ToInt(TabValueOf("Al", p)) < 10 && FillOf(p, fill);
    if (filled) {
      c.brush = {fill, false};
      c.FillRect(x1, y1, x2, y2);
    }
    c.pen = {line_color, d.line_w};
    if (On(p, "Box1")) rule(x1, y1, x1, y2);
    if (On(p, "Box2")) rule(x1, y1, x2, y1);
    if (On(p, "Box3")) rule(x2, y1, x2, y2);
    if (On(p, "Box4")) rule(x1, y2, x2, y2);
    c.font = CellFont(p, colours);

    std::string text = ShownText(p, d.printing, false);
    const std::string al = TabValueOf("Al", p);
    // What the cell shows, for the charts' labels to keep clear of: a heading centred across
    // the grid takes its row's width.
    if (filled || al == "3" || al == "4" || ToInt(al) >= 10 ||
        !ShownText(p, d.printing, true).empty()) {
      const bool across = cell.row < noop && On(p, "Head");
      d.shown.push_back({index, Rect{across ? d.xs[0] : x1, y1, across ? d.xs[cols] : x2, y2}});
    }
    if (ToInt(al) >= 10) {
      charts.push_back(IntZeroPad(cell.row, 6) + "\t" + IntZeroPad(ToInt(al), 4) + "\t" +
                       IntZeroPad(cell.col, 4));
      continue;
    }
    if (cell.row < noop && On(p, "Head")) {
      const auto placed = d.heads.find(index);
      if (placed == d.heads.end()) {
        DrawTextCentred(c, d.xs[0], y1, text, h, d.xs[cols] - d.xs[0]);
      } else {
        const Drawing::Placed& at = placed->second;
        c.TextOut(at.x, at.y + (at.height - c.TextHeight(text)) / 2, text);
      }
      continue;
    }
    if (al == "3") {
      has_money = true;
      DrawAmountInGrid(c, x1, y1, On(p, "RMB"), colours, text, digits_of(cell), h, w);
      continue;
    }
    if (al == "4") {
      has_money = true;
      DrawAmountGridHeader(c, x1, y1, text, thousands_color, dot_color, line_color, digits_of(cell),
                           h, w);
      continue;
    }
    text = ShownText(p, d.printing, true);  // a number in its form; a hidden zero draws nothing
    if (On(p, "VT")) {
      DrawVerticalText(c, x1, y1, al, text, cell_margin, h, w);
    } else if (d.wrapped_width.count(index)) {
      TextOutAligned(c, x1, y1, false, al, text, cell_margin, h, d.wrapped_width[index]);
    } else {
      TextOutAligned(c, x1, y1, On(p, "St"), al, text, cell_margin, h, w);
    }
  }

  // The lines: all of them when selected on the screen or when there are no rows outside the
  // table, else the ruled body; printing leaves out what the print flags say.
  const bool all = (!d.printing && selected) || (noop == 0 && noop_bottom == 0);
  const int first = all ? 0 : std::clamp(noop, 0, rows);
  const int last = all ? rows : std::clamp(rows - noop_bottom, first, rows);
  auto merged_over = [&](int row, int k) {
    for (const Drawing::Cell& cell : d.cells)
      if (cell.row == row && cell.col < k && k <= cell.last_col) return true;
    return false;
  };
  c.pen = {line_color, d.line_w};
  if (last > first) {
    for (int i = first; i <= last; ++i) {
      const bool outer = i == first || i == last;
      if (d.printing && (outer ? npt_frame : npt_rows)) continue;
      if (d.y2 > 0 && d.ys[i] >= d.y2) continue;
      rule(d.xs[0], d.ys[i], d.xs[cols] + (outer ? d.line_w : 0), d.ys[i]);
    }
    for (int k = 0; k <= cols; ++k) {
      const bool outer = k == 0 || k == cols;
      if (d.printing && (outer ? npt_frame : npt_cols)) continue;
      for (int r = first; r < last; ++r) {
        if (!outer && merged_over(r, k)) continue;
        if (d.y2 > 0 && d.ys[r] >= d.y2) continue;
        rule(d.xs[k], d.ys[r], d.xs[k], d.ys[r + 1]);
      }
    }
  }

  // The special cells: money columns' lines, then the charts.
  for (const Drawing::Cell& cell : d.cells) {
    if (TabValueOf("Al", cell.pairs) != "3" || (d.printing && On(cell.pairs, "Npt"))) continue;
    const int x1 = d.xs[cell.col], x2 = d.xs[cell.last_col + 1];
    if (d.y2 > 0 && d.ys[cell.row] >= d.y2) continue;
    DrawAmountGridLines(c, x1, d.ys[cell.row], thousands_color, dot_color, line_color,
                        digits_of(cell), d.ys[cell.row + 1] - d.ys[cell.row], x2 - x1);
  }
  std::sort(charts.begin(), charts.end());
  for (size_t i = 0; i < charts.size();) {
    const std::string group = StrBeforeLast("\t", charts[i]);
    std::vector<const Drawing::Cell*> members;
    std::vector<size_t> indices;
    for (; i < charts.size() && StrBeforeLast("\t", charts[i]) == group; ++i) {
      const int row = ToInt(TabField(charts[i], 0)), col = ToInt(TabField(charts[i], 2));
      indices.push_back(d.at.at({row, col}));
      members.push_back(&d.cells[indices.back()]);
    }
    const int code = ToInt(TabField(group, 1));
    double largest = 0, sum = 0;
    for (const auto* m : members) {
      const double v = ToFloat(TabValueOf("txt", m->pairs));
      largest = std::max(largest, v);
      sum += std::max(0.0, v);
    }
    if (code == 10) {
      DrawLineChart(d, indices, largest);
    } else if (code == 11) {
      for (const auto* m : members) {
        c.font = CellFont(m->pairs, colours);
        const int x1 = d.xs[m->col], x2 = d.xs[m->last_col + 1];
        const int y1 = d.ys[m->row], y2 = d.ys[m->row + 1];
        const int th = c.TextHeight("8");
        const int room = std::max(0, y2 - y1 - 2 * cell_margin - th);
        const double v = std::max(0.0, ToFloat(TabValueOf("txt", m->pairs)));
        const int top = y2 - cell_margin - (largest > 0 ? static_cast<int>(room * v / largest) : 0);
        const int quarter = (x2 - x1) / 4;
        DrawGradientBar(c, {x1 + quarter, top, x2 - quarter, y2 - cell_margin},
                        ChartColour(m->pairs), 1);
        DrawTextCentred(c, x1, top - th, ChartValueText(m->pairs), th, x2 - x1);
      }
    } else if (code == 12 && sum > 0) {
      const Drawing::Cell* first_cell = members.front();
      c.font = CellFont(first_cell->pairs, colours);
      const int x1 = d.xs[first_cell->col], x2 = d.xs[first_cell->last_col + 1];
      const int y1 = d.ys[first_cell->row], y2 = d.ys[first_cell->row + 1];
      // The labels under the pie, as many to a line as the cell's width holds, at the cell's
      // size, smaller while they would be wider than the cell or take more than half of it.
      // At 7 points a label still too wide puts its share on a line under its figure, and the
      // lines may take more of the cell; only where even so a line is too wide or the lines
      // are taller than the cell does the size go below 7. The pie takes the room above them.
      std::vector<PieLabel> labels;
      for (const auto* m : members) {
        const double v = std::max(0.0, ToFloat(TabValueOf("txt", m->pairs)));
        labels.push_back({ChartValueText(m->pairs), "(" + Fixed(Round2(100 * v / sum), 2) + "%)"});
      }
      const int room_w = x2 - x1 - 2 * cell_margin;
      TextList lines;
      int th = 0;
      for (;;) {
        const bool smallest = c.font.size <= kSmallestLabel;
        bool fits = true;
        lines = PackLabels(c, labels, room_w, smallest, fits);
        th = c.TextHeight("8");
        const int block = static_cast<int>(lines.size()) * th;
        if (c.font.size <= 1 ||
            (fits && block <= (smallest ? y2 - y1 - 2 * cell_margin : (y2 - y1) / 2)))
          break;
        --c.font.size;
      }
      // The labels a margin above the cell's foot; the pie with its raised edge (a twelfth of
      // its height below it) above them, a margin clear of the cell's top and two of the labels.
      const int block = static_cast<int>(lines.size()) * th;
      const int labels_top = y2 - cell_margin - block;
      const int room = labels_top - y1 - 3 * cell_margin;
      const int side = std::max(2, std::min(x2 - x1 - 2 * cell_margin, room * 12 / 13));
      const Rect box{(x1 + x2 - side) / 2, y1 + cell_margin, (x1 + x2 + side) / 2, y1 + cell_margin + side};
      const int depth = std::max(1, side / 12);
      double angle = 0;
      for (const auto* m : members) {
        const double sweep = 360 * std::max(0.0, ToFloat(TabValueOf("txt", m->pairs))) / sum;
        if (sweep > 0) DrawPieSlice(c, box, ChartColour(m->pairs), 0, angle, angle + sweep, 1, depth);
        angle += sweep;
      }
      for (size_t i = 0; i < lines.size(); ++i)
        DrawTextCentred(c, x1, labels_top + static_cast<int>(i) * th, lines[i], th, x2 - x1);
    }
  }
  auto cell_box = [&](int col, int row) -> Rect {
    int last = col;
    const auto it = d.at.find({row, col});
    if (it != d.at.end()) last = d.cells[it->second].last_col;
    return {d.xs[col], d.ys[row], d.xs[last + 1] + 1, d.ys[row + 1] + 1};
  };
  auto frame_named = [&](const TextList& names, int inner, int outer) {
    for (const std::string& name : names) {
      const CellRef ref = ParseCellRef(name);
      const int row = ref.row - first_row;
      if (ref.col < 0 || ref.col >= cols || row < 0 || row >= rows) continue;
      if (d.y2 > 0 && d.ys[row] >= d.y2) continue;
      DrawFrame3(c, cell_box(ref.col, row), inner, outer);
    }
  };
  // The selected cells' frame on the screen only, then the caller's marked cells and error
  // cells on the screen and on paper alike.
  if (!d.printing && selected && sel_col1 >= 0 && sel_row1 >= 0 && cols > 0 && rows > 0) {
    const int c1 = std::clamp(std::min(sel_col1, sel_col2), 0, cols - 1), c2 = std::clamp(std::max(sel_col1, sel_col2), 0, cols - 1);
    const int r1 = std::clamp(std::min(sel_row1, sel_row2), 0, rows - 1), r2 = std::clamp(std::max(sel_row1, sel_row2), 0, rows - 1);
    DrawFrame3(c, {d.xs[c1], d.ys[r1], d.xs[c2 + 1] + 1, d.ys[r2 + 1] + 1}, kOrange, kMauve);
  }
  frame_named(marked_cells, kMarkedInner, kMarkedOuter);
  frame_named(error_cells, kErrorRed, kErrorRed);
  if (d.printing) return;

  // The column letters and row numbers of a selected grid.
  if (selected) {
    c.font = Font{G("宋体"), 10, kRulerColour};
    const int th = c.TextHeight("A");
    for (int k = 0; k < cols; ++k)
      DrawTextCentred(c, d.xs[k], d.ys[0] - th - 2, ColumnLetters(k), th, d.xs[k + 1] - d.xs[k]);
    for (int r = 0; r < rows; ++r) {
      const std::string n = IntText(first_row + r + 1);
      DrawTextRight(c, d.xs[0] - 40, d.ys[r], true, n, 3, d.ys[r + 1] - d.ys[r], 40);
    }
  }
}

namespace {
void GridLines(const TR_Grid& g, int x0, int y0, int dpi, std::vector<int>& xs, std::vector<int>& ys) {
  int mm = g.left;
  xs.push_back(x0 + MmToDev(mm, dpi));
  for (int col = 0; col < g.cols; ++col) xs.push_back(x0 + MmToDev(mm += g.col_widths[col], dpi));
  mm = g.top;
  ys.push_back(y0 + MmToDev(mm, dpi));
  for (int r = 0; r < g.rows; ++r) ys.push_back(y0 + MmToDev(mm += r == 0 ? g.first_row_height : g.row_height, dpi));
}
}  // namespace

// The room the page leaves the grid's charts above and below it: up to the units around it,
// the page's printed part at the most.
void TR_Grid::ChartRoom(Drawing& d, int y) const {
  const int edge = MmToDev(kPaperEdgeMm, d.dpi);
  d.room_top = std::max(edge, highest_line >= 0 ? y + MmToDev(highest_line, d.dpi) : 0);
  d.room_bottom = std::min(d.c.height() - edge,
                           lowest_line >= 0 ? y + MmToDev(lowest_line, d.dpi) : d.c.height());
  if (d.y2 > 0) d.room_bottom = std::min(d.room_bottom, d.y2);
}

void TR_Grid::Paint(int x, int y, Canvas& canvas, int dpi) {
  Place(x, y, dpi);
  Drawing d{canvas, dpi, false, true, 0, {}, {}, {}, {}, 1, {}, {}, {}, {}, {}, {}};
  GridLines(*this, x, y, dpi, d.xs, d.ys);
  ChartRoom(d, y);
  Draw(d);
}

void TR_Grid::PrintTo(bool colour, int x, int y, Canvas& canvas, int dpi, int y2) {
  print_x = x;
  print_y = y;
  if (not_printed) return;
  Drawing d{canvas, dpi, true, colour, y2, {}, {}, {}, {}, 1, {}, {}, {}, {}, {}, {}};
  GridLines(*this, x, y, dpi, d.xs, d.ys);
  ChartRoom(d, y);
  Draw(d);
}

// ---- Pages ----

void TVReport::PaintPage(size_t page, Canvas& canvas, int x, int y) {
  if (page >= pages.size()) return;
  pages[page]->SetGridLimits(page_height);
  for (const auto& unit : pages[page]->units) unit->Paint(x, y, canvas, canvas.dpi());
}

int TVReport::PrintToPdf(const std::string& file, int dpi, bool colour) {
  if (pages.empty()) return 0;
  auto canvas = Canvas::Printer(file, MmToDev(page_width, dpi), MmToDev(page_height, dpi), dpi);
  if (!canvas) return 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) canvas->NewPage();
    pages[i]->SetGridLimits(page_height);
    for (const auto& unit : pages[i]->units) unit->PrintTo(colour, 0, 0, *canvas, dpi, 0);
  }
  const int written = canvas->pages();
  return canvas->Finish() ? written : 0;
}

}  // namespace qirn
