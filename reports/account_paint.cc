// Ledger pages drawn: the title with its double underline, the sub-titles, the page box, the
// group and column captions (money units, month and day), the rows of one page and one
// column set with their styles, and the lines; on the designer's page box with its selection
// mark, or printed, one PDF page for each page of each column set.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/canvas.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"

namespace qirn {
namespace {

const int kOrange = RgbColour(250, 150, 0), kMauve = RgbColour(220, 180, 220);
constexpr int kMarginMm = 3;       // 0.3 mm inside a cell
constexpr int kUnderlineMm = 3;    // the title's lines: 0.3 mm thick,
constexpr int kUnderlineGapMm = 9; // the second 0.9 mm below the first
constexpr int kPageBoxMm = 250;    // the page box is 25 mm wide
constexpr int kTitleGapMm = 20;    // the title keeps 2 mm from the page box
constexpr int kSmallestTitle = 7;  // points
// The keys a value's style prefix ("FsB=1;Al=1==合计") may set over its column's.
const char* const kValueKeys[] = {"Fn", "Sz", "St", "Cl", "FsB", "FsI", "FsU", "Al"};

// A font from ";"-separated keys over its defaults.
Font KeysFont(std::string_view keys, const char* name, int size, bool colours) {
  Font f;
  f.name = SemicolonValueOf("Fn", keys);
  if (f.name.empty()) f.name = G(name);
  const std::string sz = SemicolonValueOf("Sz", keys);
  f.size = sz.empty() || ToInt(sz) <= 0 ? size : ToInt(sz);
  f.color = colours ? ToInt(SemicolonValueOf("Cl", keys)) : 0;
  f.bold = StrIsOne(SemicolonValueOf("FsB", keys));
  f.italic = StrIsOne(SemicolonValueOf("FsI", keys));
  f.underline = StrIsOne(SemicolonValueOf("FsU", keys));
  return f;
}

// A numeric value by the column's keys: hidden at 0 unless Z; Per (times 100, not rounded,
// with "%"), Dot, Comma, RMB. Left as it stands when no form key is set.
std::string LedgerNumber(std::string_view keys, const std::string& text) {
  const double v = ToFloat(text);
  if (v == 0 && !StrIsOne(SemicolonValueOf("Z", keys))) return "";
  const bool per = StrIsOne(SemicolonValueOf("Per", keys));
  const std::string dot = SemicolonValueOf("Dot", keys);
  const bool comma = StrIsOne(SemicolonValueOf("Comma", keys));
  const bool rmb = StrIsOne(SemicolonValueOf("RMB", keys));
  if (!per && dot.empty() && !comma && !rmb) return text;
  const double shown = per ? v * 100 : v;
  std::string out;
  if (dot.empty()) {
    out = FloatText(shown);
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(ToInt(dot), 0, 15),
                  shown + std::copysign(1e-9, shown));
    out = buf;
  }
  if (comma) out = FormatThousands(out);
  if (rmb) out.insert(0, G("￥"));
  if (per) out += '%';
  return out;
}

// The year, month and day of a date text ("2024-01-09", "2024/1/9").
bool DateParts(const std::string& text, std::string& year, std::string& month, std::string& day) {
  TextList parts;
  std::string t = text;
  std::replace(t.begin(), t.end(), '/', '-');
  SplitStr("-", t, parts);
  if (parts.size() < 3) return false;
  year = Trim(parts[0]);
  month = Trim(parts[1]);
  day = Trim(StrBefore(" ", parts[2]));
  return !year.empty();
}

struct Layout {
  int dpi;
  int left, right;                     // the section's edges
  // The right edge of the title, the sub-titles and the page box: the widest column set's, so
  // that a page of a narrower set (the last, of a few columns) keeps them where the others do.
  int head_right;
  std::vector<int> xs;                 // left edge and the right edge of each shown column
  int title_top, sub_top, cap_top, rows_top;
  int row_h;
  int margin;
};

}  // namespace

void TR_AccGrid::UseColumnSet(int k) {
  set_count = 0;
  if (!col_sets || col_sets->empty()) return;
  if (k < 0 || k >= static_cast<int>(col_sets->size())) k = 0;
  section = k;
  for (const std::string& n : SplitStr("\t", LineValue((*col_sets)[static_cast<size_t>(k)]))) {
    if (set_count < kMaxAccountColumns && !n.empty() && ToInt(n) < cols)
      set_cols[static_cast<size_t>(set_count++)] = ToInt(n);
  }
}

namespace {

// One drawn page of a ledger grid; `printing` leaves out what the print flags say.
class LedgerPage {
 public:
  LedgerPage(const TR_AccGrid& g, Canvas& c, int x, int y, int dpi, int page, bool printing,
             bool colour)
      : g_(g), c_(c), page_(page), printing_(printing), colours_(!printing || colour) {
    l_.dpi = dpi;
    l_.margin = std::max(1, MmToDev(kMarginMm, dpi));
    int mm = g.left;
    l_.xs.push_back(x + MmToDev(mm, dpi));
    for (int k = 0; k < g.set_count; ++k)
      l_.xs.push_back(x + MmToDev(mm += g.widths[static_cast<size_t>(g.set_cols[static_cast<size_t>(k)])], dpi));
    l_.left = l_.xs.front();
    l_.right = l_.xs.back();
    int widest = 0;
    for (int k = 0; g.col_sets && k < static_cast<int>(g.col_sets->size()); ++k) {
      int set_mm = 0;
      for (const std::string& n : SplitStr("\t", LineValue((*g.col_sets)[static_cast<size_t>(k)])))
        if (!n.empty() && ToInt(n) >= 0 && ToInt(n) < g.cols)
          set_mm += g.widths[static_cast<size_t>(ToInt(n))];
      widest = std::max(widest, set_mm);
    }
    l_.head_right = std::max(l_.right, x + MmToDev(g.left + widest, dpi));
    mm = g.top;
    l_.title_top = y + MmToDev(mm, dpi);
    l_.sub_top = y + MmToDev(mm += g.head0_height, dpi);
    l_.cap_top = y + MmToDev(mm += g.head1_height, dpi);
    l_.rows_top = y + MmToDev(mm += g.caption_height, dpi);
    l_.row_h = MmToDev(g.row_height, dpi);
    line_w_ = std::max(1, MmToDev(g.line_width, dpi));
    BuildLines();
  }

  const Layout& layout() const { return l_; }
  int RowTop(int r) const { return l_.rows_top + MmToDev(g_.row_height * r, l_.dpi); }

  void Draw() {
    if (!printing_ || !g_.npt_h0) Title();
    if (!printing_ || !g_.npt_h1) SubTitles();
    if (!printing_ || !g_.npt_pg) PageBox();
    Captions();
    Rows();
    Lines();
  }

 private:
  // A line of the page: a data row, or in salary-bar mode a line of names or values of one
  // group of columns of a record, or the empty line after a record.
  struct PageLine {
    int row = -1;    // index into the data
    int kind = 0;    // 0 data row, 1 names, 2 values, 3 empty
    int group = 0;
  };

  void BuildLines() {
    const int per = std::max(1, g_.rows_per_page);
    const int n = g_.RowCount();
    if (!g_.salary_bar) {
      for (int r = (page_ - 1) * per; r < std::min(n, page_ * per); ++r) lines_.push_back({r, 0, 0});
      return;
    }
    const int c = std::max(1, g_.set_count);
    const int groups = g_.cols / c + (g_.cols % c ? 1 : 0);
    const int k = std::max(1, groups * 2 + 1);
    const int records = std::max(1, per / k);
    for (int r = (page_ - 1) * records; r < std::min(n, page_ * records); ++r) {
      for (int gi = 0; gi < groups; ++gi) {
        lines_.push_back({r, 1, gi});
        lines_.push_back({r, 2, gi});
      }
      lines_.push_back({r, 3, 0});
    }
  }

  // The title centred over the heading's width with its double underline; where it would
  // meet the page box it moves left of it, and where even so it would, it is made smaller (to
  // 7 points at the least).
  void Title() {
    const bool boxed = !printing_ || !g_.npt_pg;
    const Rect box = boxed ? PageBoxRect() : Rect{};
    c_.font = KeysFont(g_.head0_font, "黑体", 20, colours_);
    const int limit = ToInt(SemicolonValueOf("H_L", g_.head0_font));
    const std::string title = limit > 0 ? CutWithEllipsis(g_.head0, limit * 2) : g_.head0;
    if (title.empty()) return;
    const int h = l_.sub_top - l_.title_top;
    const int thick = std::max(1, MmToDev(kUnderlineMm, l_.dpi));
    const int gap = MmToDev(kTitleGapMm, l_.dpi);
    int tw = 0, th = 0, ty = 0, right = l_.head_right;
    for (;;) {
      tw = c_.TextWidth(title);
      th = c_.TextHeight(title);
      ty = l_.title_top + (h - th) / 2;
      const int foot = ty + th + 1 + MmToDev(kUnderlineGapMm, l_.dpi) + thick;
      right = boxed && ty < box.bottom && foot > box.top ? box.left - gap : l_.head_right;
      if (tw <= right - l_.left || c_.font.size <= kSmallestTitle) break;
      --c_.font.size;
    }
    const int tx =
        std::max(l_.left, std::min(l_.left + (l_.head_right - l_.left - tw) / 2, right - tw));
    c_.TextOut(tx, ty, title);
    const int first = ty + th + 1;
    c_.brush = {c_.font.color, false};
    c_.FillRect(tx, first, tx + tw, first + thick);
    const int second = first + MmToDev(kUnderlineGapMm, l_.dpi);
    c_.FillRect(tx, second, tx + tw, second + thick);
  }

  // The firm at the left, the period centred, the subject or balance check at the right, a
  // character apart at the least: the period moves aside as far as it must, and where the
  // line leaves it too little room it takes a line of its own above them, when the band has
  // one.
  void SubTitles() {
    c_.font = KeysFont(g_.head1_font, "宋体", 10, colours_);
    const int th = c_.TextHeight("8");
    const int gap = c_.TextWidth(G("国"));
    const int y = l_.cap_top - th - l_.margin;
    const int w1 = g_.head1.empty() ? 0 : c_.TextWidth(g_.head1);
    const int w2 = g_.head2.empty() ? 0 : c_.TextWidth(g_.head2);
    const int w3 = g_.head3.empty() ? 0 : c_.TextWidth(g_.head3);
    if (w1 > 0) c_.TextOut(l_.left, y, g_.head1);
    const int used = w1 > 0 ? l_.left + w1 + gap : l_.left;
    int middle_end = used;
    if (w2 > 0) {
      const int centred = l_.left + (l_.head_right - l_.left - w2) / 2;
      const int last = (w3 > 0 ? l_.head_right - w3 - gap : l_.head_right) - w2;
      if (used <= last) {
        const int x = std::clamp(centred, used, last);
        c_.TextOut(x, y, g_.head2);
        middle_end = x + w2 + gap;
      } else if (y - th - l_.margin >= l_.sub_top) {
        c_.TextOut(std::max(l_.left, centred), y - th - l_.margin, g_.head2);
      } else {
        c_.TextOut(used, y, g_.head2);
        middle_end = used + w2 + gap;
      }
    }
    if (w3 > 0) c_.TextOut(std::max(middle_end, l_.head_right - w3), y, g_.head3);
  }

  // The page box at the right of the title's row: two lines of the sub-title font.
  Rect PageBoxRect() {
    c_.font = KeysFont(g_.head1_font, "宋体", 10, colours_);
    const int th = c_.TextHeight(G("第"));
    const int w = MmToDev(kPageBoxMm, l_.dpi);
    const int h = 2 * th + 3 * l_.margin;
    return {l_.head_right - w, l_.title_top + l_.margin, l_.head_right,
            l_.title_top + l_.margin + h};
  }

  void PageBox() {
    const int sections = g_.SectionCount();
    const std::string k = G("第 ") + IntText(sections * (page_ - 1) + g_.section + 1) + G(" 页");
    const std::string t = G("共 ") + IntText(sections * g_.page_count) + G(" 页");
    const Rect box = PageBoxRect();
    const int th = c_.TextHeight(k);
    const int w = box.Width();
    c_.brush.clear = true;
    c_.pen = {g_.line_color, line_w_};
    c_.RoundRect(box.left, box.top, box.right, box.bottom, 3 * l_.margin, 3 * l_.margin);
    c_.brush.clear = false;
    DrawTextCentred(c_, box.left, box.top + l_.margin, k, th, w);
    DrawTextCentred(c_, box.left, box.top + 2 * l_.margin + th, t, th, w);
  }

  // The shown column k's slot of a group caption, or -1.
  int GroupOf(int col, Rect* box) const {
    if (g_.head_title.empty()) return -1;
    int n = 0;
    for (const std::string& part : SplitStr(";", g_.head_title)) {
      const TextList listed = SplitStr(",", LineValue(part));
      bool in = false;
      for (const std::string& v : listed) in = in || (!Trim(v).empty() && ToInt(v) == col);
      if (in) {
        if (box) {
          int first = -1, last = -1;
          for (int k = 0; k < g_.set_count; ++k) {
            for (const std::string& v : listed) {
              if (Trim(v).empty() || ToInt(v) != g_.set_cols[static_cast<size_t>(k)]) continue;
              if (first < 0) first = k;
              last = k;
            }
          }
          if (first < 0) return -1;
          *box = {l_.xs[static_cast<size_t>(first)], l_.cap_top, l_.xs[static_cast<size_t>(last + 1)],
                  l_.cap_top + (l_.rows_top - l_.cap_top) / 2};
        }
        return n;
      }
      ++n;
    }
    return -1;
  }

  // The sub-title font, fitted to a caption's box between its lines and clear of them by a
  // pixel beyond each line's half width.
  void CaptionFont(std::string_view caption, int height, int width) {
    c_.font = KeysFont(g_.head1_font, "宋体", 10, colours_);
    const int clear = line_w_ / 2 + 1;
    FitFontToBox(c_, caption, height - 2 * clear, width - 2 * clear);
  }

  std::string FirstDate() const {
    for (const PageLine& line : lines_) {
      if (line.kind != 0) continue;
      for (int k = 0; k < g_.set_count; ++k) {
        const int col = g_.set_cols[static_cast<size_t>(k)];
        if (g_.StyleOf(col, "Al") != "20") continue;
        std::string y, m, d;
        if (DateParts(Value(line.row, col), y, m, d)) return y;
      }
    }
    return "";
  }

  void Captions() {
    const int mid = l_.cap_top + (l_.rows_top - l_.cap_top) / 2;
    // Group captions, each once over the shown columns it lists.
    if (!g_.head_title.empty()) {
      int n = 0;
      for (const std::string& part : SplitStr(";", g_.head_title)) {
        Rect box;
        int shown = -1;
        for (int k = 0; k < g_.set_count && shown < 0; ++k) {
          const int col = g_.set_cols[static_cast<size_t>(k)];
          if (GroupOf(col, &box) == n) shown = k;
        }
        ++n;
        if (shown < 0) continue;
        const std::string caption(LineName(part));
        CaptionFont(caption, box.Height(), box.Width());
        DrawTextLinesCentred(c_, box.left, box.top, caption, box.Height(), box.Width());
        if (!printing_ || !g_.npt_l) {
          c_.pen = {g_.line_color, line_w_};
          c_.Line(box.left, box.bottom, box.right, box.bottom);
        }
      }
    }
    const std::string year = FirstDate();
    for (int k = 0; k < g_.set_count; ++k) {
      const int col = g_.set_cols[static_cast<size_t>(k)];
      const int x1 = l_.xs[static_cast<size_t>(k)], x2 = l_.xs[static_cast<size_t>(k + 1)];
      int top = l_.cap_top;
      if (StrIsOne(g_.StyleOf(col, "H")) || GroupOf(col, nullptr) >= 0) top = mid;
      const int h = l_.rows_top - top, w = x2 - x1;
      c_.font = KeysFont(g_.head1_font, "宋体", 10, colours_);
      const std::string caption = g_.Caption(col);
      const std::string al = g_.StyleOf(col, "Al");
      if (al == "3") {
        DrawAmountGridHeader(c_, x1, top, caption, g_.thousands_color, g_.dot_color, g_.line_color,
                             Digits(col), h, w);
      } else if (al == "20") {
        const int half = top + h / 2, centre = (x1 + x2) / 2;
        const std::string above = year.empty() ? caption : year + G("年");
        CaptionFont(above, h / 2, w);
        DrawTextCentred(c_, x1, top, above, h / 2, w);
        CaptionFont(G("月"), top + h - half, centre - x1);
        DrawTextCentred(c_, x1, half, G("月"), top + h - half, centre - x1);
        CaptionFont(G("日"), top + h - half, x2 - centre);
        DrawTextCentred(c_, centre, half, G("日"), top + h - half, x2 - centre);
        c_.pen = {g_.line_color, 1};
        c_.Line(x1, half, x2, half);
      } else {
        CaptionFont(caption, h, w);
        DrawTextLinesCentred(c_, x1, top, caption, h, w);
      }
    }
  }

  // A money column's digit columns, counted in tenths of a millimetre.
  DigitColumns Digits(int col) const {
    return DigitColumnsOf(g_.digit_width, g_.widths[static_cast<size_t>(col)], l_.dpi);
  }

  // The name a pay slip gives a column over its value: its caption, or, where the layout
  // leaves the caption blank (the server's own slip layout names each column only by its
  // field, the salary item), the field's name.
  std::string SlipName(int col) const {
    const std::string caption = g_.Caption(col);
    return IsBlank(caption) ? g_.Field(col) : caption;
  }

  std::string Value(int row, int col) const {
    if (row < 0 || row >= g_.RowCount()) return "";
    return TabValueByHeader(g_.Field(col), g_.field_line, (*g_.data)[static_cast<size_t>(row)]);
  }

  void Cell(int k, int col, int line_index, const std::string& raw, bool names) {
    const int x1 = l_.xs[static_cast<size_t>(k)], x2 = l_.xs[static_cast<size_t>(k + 1)];
    const int y1 = RowTop(line_index), h = RowTop(line_index + 1) - y1, w = x2 - x1;
    std::string keys = g_.styles[static_cast<size_t>(col)];
    std::string text = raw;
    const size_t prefix = raw.find("==");
    if (prefix != std::string::npos) {
      // The value's own font and alignment keys override the column's; its number forms stay
      // the column's.
      for (const std::string& pair : SplitStr(";", raw.substr(0, prefix))) {
        const std::string_view key = LineName(pair);
        if (std::any_of(std::begin(kValueKeys), std::end(kValueKeys),
                        [&](const char* k) { return IsSameText(key, k); }))
          keys = SetSemicolonNameValue(key, LineValue(pair), keys);
      }
      text = raw.substr(prefix + 2);
    }
    c_.font = KeysFont(keys, "宋体", 10, colours_);
    if (names) {
      DrawTextCentredFit(c_, x1, y1, false, text, l_.margin, h, w);
      return;
    }
    const std::string al = SemicolonValueOf("Al", keys);
    const bool one_line = StrIsOne(SemicolonValueOf("St", keys));
    if (al == "1234" || IsSameText(g_.Field(col), "<sno>")) {
      // The running number of the row, or in salary-bar mode of the record.
      DrawTextCentred(c_, x1, y1, IntText(lines_[static_cast<size_t>(line_index)].row + 1), h, w);
    } else if (al == "3") {
      DrawAmountInGrid(c_, x1, y1, StrIsOne(SemicolonValueOf("RMB", keys)), colours_, text,
                       Digits(g_.set_cols[static_cast<size_t>(k)]), h, w);
    } else if (al == "20") {
      std::string y, m, d;
      if (DateParts(text, y, m, d)) {
        DrawTextCentred(c_, x1, y1, m, h, w / 2);
        DrawTextCentred(c_, x1 + w / 2, y1, d, h, w - w / 2);
      } else {
        TextOutAligned(c_, x1, y1, one_line, "1", text, l_.margin, h, w);
      }
    } else {
      if (!text.empty() && IsFloatText(text)) text = LedgerNumber(keys, text);
      TextOutAligned(c_, x1, y1, one_line, al, text, l_.margin, h, w);
    }
  }

  void Rows() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const PageLine& line = lines_[i];
      if (line.kind == 3) continue;
      const int index = static_cast<int>(i);
      if (line.kind == 0) {
        for (int k = 0; k < g_.set_count; ++k) {
          const int col = g_.set_cols[static_cast<size_t>(k)];
          Cell(k, col, index, Value(line.row, col), false);
        }
        continue;
      }
      // Salary bar: the group's columns laid into the slots of the first set.
      for (int k = 0; k < g_.set_count; ++k) {
        const int col = line.group * g_.set_count + k;
        if (col >= g_.cols) break;
        Cell(k, col, index, line.kind == 1 ? SlipName(col) : Value(line.row, col), line.kind == 1);
      }
    }
  }

  void Lines() {
    const int rows = std::max(1, g_.rows_per_page);
    const int bottom = RowTop(rows);
    const int mid = l_.cap_top + (l_.rows_top - l_.cap_top) / 2;
    c_.pen = {g_.line_color, line_w_};
    const bool frame = !printing_ || !g_.npt_e, inner_rows = !printing_ || !g_.npt_l,
               inner_cols = !printing_ || !g_.npt_v;
    if (frame) {
      c_.Line(l_.left, l_.cap_top, l_.right + line_w_, l_.cap_top);
      c_.Line(l_.left, bottom, l_.right + line_w_, bottom);
      c_.Line(l_.left, l_.cap_top, l_.left, bottom);
      c_.Line(l_.right, l_.cap_top, l_.right, bottom);
    }
    if (inner_rows) {
      for (int r = 0; r < rows; ++r) c_.Line(l_.left, RowTop(r), l_.right, RowTop(r));
    }
    if (inner_cols) {
      for (int k = 1; k < g_.set_count; ++k) {
        const int x = l_.xs[static_cast<size_t>(k)];
        const int a = g_.set_cols[static_cast<size_t>(k - 1)], b = g_.set_cols[static_cast<size_t>(k)];
        const int ga = GroupOf(a, nullptr), gb = GroupOf(b, nullptr);
        c_.Line(x, ga >= 0 && ga == gb ? mid : l_.cap_top, x, bottom);
      }
    }
    // Money columns and the month and day halves through the rows.
    for (int k = 0; k < g_.set_count; ++k) {
      const int col = g_.set_cols[static_cast<size_t>(k)];
      const int x1 = l_.xs[static_cast<size_t>(k)], x2 = l_.xs[static_cast<size_t>(k + 1)];
      const std::string al = g_.StyleOf(col, "Al");
      if (al == "3") {
        DrawAmountGridLines(c_, x1, l_.rows_top, g_.thousands_color, g_.dot_color, g_.line_color,
                            Digits(col), bottom - l_.rows_top, x2 - x1);
      } else if (al == "20") {
        c_.pen = {g_.line_color, 1};
        const int centre = (x1 + x2) / 2;
        c_.Line(centre, l_.rows_top - (l_.rows_top - l_.cap_top) / 2 + 1, centre, bottom);
        c_.pen = {g_.line_color, line_w_};
      }
    }
  }

  const TR_AccGrid& g_;
  Canvas& c_;
  int page_;
  bool printing_, colours_;
  Layout l_;
  int line_w_ = 1;
  std::vector<PageLine> lines_;
};

}  // namespace

void TR_AccGrid::Paint(int x, int y, Canvas& canvas, int dpi) {
  Place(x, y, dpi);
  if (hidden) return;
  if (set_count == 0) UseColumnSet(section);
  const Rect box{x, y, x + MmToDev(page_width, dpi), y + MmToDev(page_height, dpi)};
  DrawPageBox(canvas, box, kWhite);
  LedgerPage p(*this, canvas, x, y, dpi, std::max(1, page), false, true);
  p.Draw();
  if (!selected) return;
  const Layout& l = p.layout();
  Rect mark{l.left, l.title_top, l.right + 1, l.sub_top + 1};
  if (sel_row == -2) mark = {l.left, l.sub_top, l.right + 1, l.cap_top + 1};
  if (sel_row >= -1) {
    int k = 0;
    while (k < set_count && set_cols[static_cast<size_t>(k)] != sel_col) ++k;
    if (k == set_count) return;
    const int top = sel_row == -1 ? l.cap_top : p.RowTop(sel_row);
    const int bottom = sel_row == -1 ? l.rows_top : p.RowTop(sel_row + 1);
    mark = {l.xs[static_cast<size_t>(k)], top, l.xs[static_cast<size_t>(k + 1)] + 1, bottom + 1};
  }
  DrawFrame3(canvas, mark, kOrange, kMauve);
}

void TR_AccGrid::PrintPage(int x, int y, Canvas& canvas, int dpi, int page_number, bool colour) {
  print_x = x;
  print_y = y;
  if (hidden || page_number < 1 || page_number > page_count) return;
  if (set_count == 0) UseColumnSet(section);
  LedgerPage(*this, canvas, x, y, dpi, page_number, true, colour).Draw();
}

int TVAccount::PrintToPdf(const std::string& file, int dpi, bool colour) {
  TR_AccGrid& g = grid();
  auto canvas = Canvas::Printer(file, MmToDev(page_width, dpi), MmToDev(page_height, dpi), dpi);
  if (!canvas) return 0;
  const int sections = g.SectionCount(), shown = g.section;
  bool first = true;
  for (int p = 1; p <= std::max(1, g.page_count); ++p) {
    for (int s = 0; s < sections; ++s) {
      if (!first) canvas->NewPage();
      first = false;
      g.UseColumnSet(s);
      g.PrintPage(0, 0, *canvas, dpi, p, colour);
    }
  }
  g.UseColumnSet(shown);
  const int written = canvas->pages();
  return canvas->Finish() ? written : 0;
}

}  // namespace qirn
