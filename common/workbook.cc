// The in-memory workbook: sheets of cells, shared texts and interned cell styles.
// Saving is done by the BIFF8 writer (biff8_writer.cc).
#include "common/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "common/gbk_chars.h"
#include "common/text.h"

namespace qirn {
namespace {

std::string SheetNameFor(int n) { return "Sheet" + std::to_string(n); }

void CheckCell(int col, int row) {
  if (col < 0 || col >= kMaxSheetColumns || row < 0 || row >= kMaxSheetRows)
    throw WorkbookError("cell outside the sheet: column " + std::to_string(col) + ", row " +
                        std::to_string(row));
}

int64_t CellKey(int col, int row) { return static_cast<int64_t>(row) * kMaxSheetColumns + col; }

CellRange Normalised(const CellRange& r) {
  CellRange n{std::min(r.col1, r.col2), std::min(r.row1, r.row2), std::max(r.col1, r.col2),
              std::max(r.row1, r.row2)};
  CheckCell(n.col1, n.row1);
  CheckCell(n.col2, n.row2);
  return n;
}

void Apply(const CellFormat& f, CellStyle& s) {
  if (f.h_align) s.h_align = *f.h_align;
  if (f.v_align) s.v_align = *f.v_align;
  if (f.font_name) s.font_name = *f.font_name;
  if (f.font_size) s.font_size = *f.font_size;
  if (f.bold) s.bold = *f.bold;
  if (f.number_format) s.number_format = *f.number_format;
  if (f.wrap) s.wrap = *f.wrap;
  if (f.shrink) s.shrink = *f.shrink;
}

}  // namespace

std::string NumberFormatFor(int decimals, bool thousands) {
  if (thousands && decimals == 2) return std::string(kThousandsFormat);
  std::string f = thousands ? "#,##0" : "0";
  decimals = std::clamp(decimals, 0, 10);
  if (decimals > 0) f += "." + std::string(static_cast<size_t>(decimals), '0');
  return f;
}

PageSetup PageSetupForPage(int width, int height) {
  return PageSetup{.landscape = width > height, .fit_to_width = true};
}

// ---- Sheet ----------------------------------------------------------------------------

Sheet::Cell& Sheet::At(int col, int row) {
  CheckCell(col, row);
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(row + 1);
  auto& cells = rows_[row];
  if (static_cast<size_t>(col) >= cells.size()) {
    // A new row is made as wide as the sheet so far: one allocation for a row filled in order.
    if (cells.capacity() <= static_cast<size_t>(col)) cells.reserve(std::max(col, last_col_) + 1);
    cells.resize(col + 1);
  }
  last_col_ = std::max(last_col_, col);
  return cells[col];
}

const Sheet::Cell* Sheet::Find(int col, int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  const auto& cells = rows_[row];
  if (col < 0 || static_cast<size_t>(col) >= cells.size()) return nullptr;
  return &cells[col];
}

void Sheet::SetText(int col, int row, std::string_view text) {
  Cell& c = At(col, row);
  c.text = book_->InternText(text);
  c.kind = CellKind::kText;
}

void Sheet::SetNumber(int col, int row, double value) {
  if (!std::isfinite(value)) throw WorkbookError("a number the format cannot hold");
  Cell& c = At(col, row);
  c.number = value;
  c.kind = CellKind::kNumber;
}

void Sheet::ClearValue(int col, int row) {
  CheckCell(col, row);
  if (Find(col, row)) At(col, row).kind = CellKind::kEmpty;
}

CellKind Sheet::KindAt(int col, int row) const {
  const Cell* c = Find(col, row);
  return c ? c->kind : CellKind::kEmpty;
}

std::string Sheet::TextAt(int col, int row) const {
  const Cell* c = Find(col, row);
  return c && c->kind == CellKind::kText ? book_->texts_[c->text] : std::string();
}

double Sheet::NumberAt(int col, int row) const {
  const Cell* c = Find(col, row);
  return c && c->kind == CellKind::kNumber ? c->number : 0;
}

CellStyle Sheet::StyleAt(int col, int row) const {
  const Cell* c = Find(col, row);
  return book_->styles_[c ? c->style : 0];
}

void Sheet::SetColumnWidth(int col, int width) {
  CheckCell(col, 0);
  if (static_cast<size_t>(col) >= widths_.size()) widths_.resize(col + 1, -1);
  widths_[col] = std::clamp(width, 0, 65535);
}

int Sheet::ColumnWidth(int col) const {
  return col >= 0 && static_cast<size_t>(col) < widths_.size() ? widths_[col] : -1;
}

void Sheet::Format(int col, int row, const CellFormat& format) {
  Restyle(CellRange{col, row, col, row}, &format, 0, false);
}

void Sheet::Format(const CellRange& range, const CellFormat& format) {
  Restyle(range, &format, 0, false);
}

void Sheet::Merge(const CellRange& range) {
  CellRange r = Normalised(range);
  if (r.col1 == r.col2 && r.row1 == r.row2) return;
  auto meets = [](const CellRange& a, const CellRange& b) {
    return a.col1 <= b.col2 && b.col1 <= a.col2 && a.row1 <= b.row2 && b.row1 <= a.row2;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < merged_.size();) {
      const CellRange m = merged_[i];
      if (!meets(r, m)) {
        ++i;
        continue;
      }
      r = CellRange{std::min(r.col1, m.col1), std::min(r.row1, m.row1), std::max(r.col2, m.col2),
                    std::max(r.row2, m.row2)};
      merged_.erase(merged_.begin() + static_cast<std::ptrdiff_t>(i));
      grew = true;
    }
  }
  merged_.push_back(r);
}

void Sheet::EnsureUsedArea(int last_col, int last_row) {
  CheckCell(std::max(last_col, 0), std::max(last_row, 0));
  min_last_col_ = std::max(min_last_col_, last_col);
  min_last_row_ = std::max(min_last_row_, last_row);
}

void Sheet::DrawThinLines(const CellRange& range) { Restyle(range, nullptr, 0, true); }

void Sheet::SetRowHeight(int row, int twips) {
  CheckCell(0, row);
  if (static_cast<size_t>(row) >= heights_.size()) heights_.resize(row + 1, -1);
  heights_[row] = twips < 0 ? -1 : std::clamp(twips, 1, 8190);
}

int Sheet::RowHeight(int row) const {
  return row >= 0 && static_cast<size_t>(row) < heights_.size() ? heights_[row] : -1;
}

namespace {

// The width of a column the sheet leaves at its default (8 characters).
constexpr int kDefaultColumnWidth = 8 * 256;
// One line of text in a row, in twips per point of its font (the writer's row heights).
constexpr int kLineTwipsPerPoint = 27;

// How many characters of the default font a figure takes: one a byte, scaled by the font
// size. Printed digits, separators and points are never wider, and a figure that does not
// fit its column prints as "###".
double TextUnits(std::string_view gbk, int font_size) {
  double units = 0;
  for (size_t i = 0; i < gbk.size();) {
    const bool wide = static_cast<unsigned char>(gbk[i]) >= 0x80 && i + 1 < gbk.size();
    units += wide ? 2 : 1;
    i += wide ? 2 : 1;
  }
  return units * std::max(1, font_size) / kDefaultFontSize;
}

// The widths LibreOffice prints the characters " " to "~" of the sheet's default font with,
// in hundredths of a column's width unit (the "0" of that font, which it counts a little
// narrower than it prints), rounded up: 宋体 is printed with a proportional Latin face
// (DejaVu Sans) and the Chinese face's own Latin letters (WenQuanYi Micro Hei) where those
// are wider; then the same in bold. Sixteen characters a line.
// clang-format off
constexpr uint8_t kLatinWidths[95] = {
    51,  64,  73,  133, 101, 150, 123, 44,  62,  62,  87,  133, 51,  57,  51,  59,
    101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 54,  54,  133, 133, 133, 84,
    158, 108, 109, 111, 122, 100, 91,  123, 119, 54,  47,  104, 88,  138, 118, 125,
    96,  125, 110, 101, 97,  116, 108, 156, 108, 97,  108, 62,  59,  62,  133, 79,
    91,  97,  101, 87,  101, 97,  56,  101, 100, 44,  44,  92,  44,  154, 100, 97,
    101, 101, 65,  83,  62,  100, 94,  129, 94,  94,  83,  101, 87,  101, 133};
constexpr uint8_t kLatinBoldWidths[95] = {
    55,  72,  83,  133, 110, 158, 138, 49,  73,  73,  87,  133, 60,  66,  60,  59,
    110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 64,  64,  133, 133, 133, 92,
    158, 122, 121, 116, 131, 108, 108, 130, 132, 59,  59,  123, 101, 157, 132, 134,
    116, 134, 122, 114, 108, 128, 122, 174, 122, 115, 115, 73,  59,  73,  133, 79,
    91,  107, 113, 94,  113, 107, 69,  113, 113, 55,  55,  105, 55,  165, 113, 109,
    113, 113, 78,  94,  76,  113, 103, 146, 102, 103, 92,  113, 87,  113, 133};
// clang-format on
// A double-byte character prints one em wide: 1.576 width units, rounded up.
constexpr double kWideCharUnits = 1.58;
// What a cell keeps clear at its two sides, in width units (LibreOffice needs about 0.7).
constexpr double kCellPaddingUnits = 0.85;

// How a sheet's 宋体 is printed: by LibreOffice here, with the faces above, or by a spreadsheet
// that has the face itself (Excel, WPS), every byte of it one width unit.
enum class Face { kSubstituted, kOwn };

// The printed width of one character (a byte, or a double-byte character from gbk[i]).
double CharUnits(std::string_view gbk, size_t i, bool bold, Face face) {
  const unsigned char c = static_cast<unsigned char>(gbk[i]);
  const bool wide = GbkCharSize(gbk, i) == 2;
  if (face == Face::kOwn) return wide ? 2 : 1;
  if (wide) return kWideCharUnits;
  if (c < 0x20 || c > 0x7E) return 1;
  return (bold ? kLatinBoldWidths : kLatinWidths)[c - 0x20] / 100.0;
}

// The lines a text takes in a cell whose room between its paddings is `room` width units,
// broken as a spreadsheet breaks it: after any double-byte character, at the spaces between
// Latin words, and inside a Latin word only when the word alone is wider than a line.
int PrintedLines(std::string_view gbk, double room, const CellStyle& style, Face face) {
  const double scale = static_cast<double>(std::max(1, style.font_size)) / kDefaultFontSize;
  int lines = 1;
  double line = 0;
  auto place = [&](double w) {
    if (line > 0 && line + w > room) {
      ++lines;
      line = 0;
    }
    line += w;
  };
  for (size_t i = 0; i < gbk.size();) {
    if (gbk[i] == ' ') {
      // A space counts only before a word on its line: where the line breaks it is dropped.
      line += CharUnits(gbk, i, style.bold, face) * scale;
      ++i;
      continue;
    }
    size_t end = i + GbkCharSize(gbk, i);
    if (static_cast<unsigned char>(gbk[i]) < 0x80)
      while (end < gbk.size() && gbk[end] != ' ' && static_cast<unsigned char>(gbk[end]) < 0x80)
        ++end;
    double word = 0;
    for (size_t k = i; k < end; k += GbkCharSize(gbk, k))
      word += CharUnits(gbk, k, style.bold, face) * scale;
    if (line > 0 && line + word > room && word <= room) {
      ++lines;
      line = 0;
    }
    if (line + word <= room) {
      line += word;
    } else {
      for (size_t k = i; k < end; k += GbkCharSize(gbk, k))
        place(CharUnits(gbk, k, style.bold, face) * scale);
    }
    i = end;
  }
  return lines;
}

// The width of a text on one line, in width units.
double PrintedUnits(std::string_view gbk, const CellStyle& style, Face face) {
  const double scale = static_cast<double>(std::max(1, style.font_size)) / kDefaultFontSize;
  double units = 0;
  for (size_t i = 0; i < gbk.size(); i += GbkCharSize(gbk, i))
    units += CharUnits(gbk, i, style.bold, face) * scale;
  return units;
}

// A heading text too wide for its cell by at most this share of the cell is made smaller to
// fit it (10 points down to 8), rather than wrapped.
constexpr double kMostShrink = 1.25;

// A figure as its number format shows it: "#,###.00" and "#,##0.00" with separators and two
// decimals, "0.000" with three; the general format with up to ten significant digits.
std::string ShownFigure(double v, std::string_view format) {
  char text[64];
  const size_t point = format.find('.');
  if (format.empty() || point == std::string_view::npos) {
    if (format.empty()) {
      std::snprintf(text, sizeof text, "%.10g", v);
      return text;
    }
    std::snprintf(text, sizeof text, "%.0f", v);
  } else {
    int decimals = 0;
    for (size_t i = point + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
      ++decimals;
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
  }
  std::string out = text;
  if (format.find(',') == std::string_view::npos) return out;
  const size_t digits_from = out[0] == '-' ? 1 : 0;
  size_t end = out.find('.');
  if (end == std::string::npos) end = out.size();
  for (size_t at = end; at > digits_from + 3; at -= 3) out.insert(at - 3, ",");
  return out;
}

}  // namespace

int Sheet::PrintedColumnWidth(int col) const {
  const int w = ColumnWidth(col);
  return w < 0 ? kDefaultColumnWidth : w;
}

int Sheet::PrintedLinesIn(std::string_view text, const CellStyle& style, int col1, int col2) const {
  int width = 0;
  for (int k = col1; k <= col2; ++k) width += PrintedColumnWidth(k);
  const double room = width / 256.0 - kCellPaddingUnits;
  if (room < 1) return 1;  // a cell too narrow for any line
  // A workbook is printed both ways, and a text may print on one line only under one of them.
  // A spreadsheet with the face itself fits the column's width in characters whole.
  return std::max(PrintedLines(text, room, style, Face::kSubstituted),
                  PrintedLines(text, width / 256.0, style, Face::kOwn));
}

double Sheet::PrintedShareOf(std::string_view text, const CellStyle& style, int col1,
                             int col2) const {
  int width = 0;
  for (int k = col1; k <= col2; ++k) width += PrintedColumnWidth(k);
  const double room = width / 256.0;
  return std::max(
      PrintedUnits(text, style, Face::kSubstituted) / std::max(room - kCellPaddingUnits, 0.1),
      PrintedUnits(text, style, Face::kOwn) / std::max(room, 0.1));
}

void Sheet::WriteHeadingRow(int row, std::vector<HeadingText> texts, int last_col) {
  std::erase_if(texts, [](const HeadingText& t) { return t.text.empty(); });
  std::stable_sort(texts.begin(), texts.end(),
                   [](const HeadingText& a, const HeadingText& b) { return a.col < b.col; });
  if (texts.empty()) return;
  CheckCell(std::max(0, last_col), row);
  std::erase_if(headings_, [&](const HeadingRow& h) { return h.row == row; });
  headings_.push_back(HeadingRow{row, texts, std::max(last_col, texts.back().col)});
  LayHeadingRow(row, std::move(texts), last_col, true);
}

void Sheet::LayHeadingRow(int row, std::vector<HeadingText> texts, int last_col, bool may_shrink) {
  const size_t n = texts.size();
  std::vector<CellStyle> looks(n);
  std::vector<int> ends(n);
  for (size_t i = 0; i < n; ++i) {
    looks[i] = StyleAt(texts[i].col, row);
    Apply(texts[i].format, looks[i]);
    // Up to the next text, or a value the row holds already.
    const int limit = i + 1 < n ? texts[i + 1].col - 1 : std::max(last_col, texts[i].col);
    ends[i] = texts[i].col;
    while (ends[i] < limit && KindAt(ends[i] + 1, row) == CellKind::kEmpty) ++ends[i];
  }
  auto share = [&](size_t i, int from, int to) {
    return PrintedShareOf(texts[i].text, looks[i], from, to);
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    HeadingText& next = texts[i + 1];
    if (ends[i] + 1 != next.col) continue;
    const double next_share =
        std::max(may_shrink ? kMostShrink : 1.0, share(i + 1, next.col, ends[i + 1]));
    while (share(i, texts[i].col, ends[i]) > 1 && next.col < ends[i + 1] &&
           share(i + 1, next.col + 1, ends[i + 1]) <= next_share) {
      ++ends[i];
      ++next.col;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const double s = share(i, texts[i].col, ends[i]);
    texts[i].format.shrink = may_shrink && s > 1 && s <= kMostShrink;
    SetText(texts[i].col, row, texts[i].text);
    Format(texts[i].col, row, texts[i].format);
    if (ends[i] > texts[i].col) Merge(CellRange{texts[i].col, row, ends[i], row});
  }
}

void Sheet::FitForPrint() {
  WidenForFigures();
  WrapLongTexts();
  KeepTextReadable();
  if (fixed_scale_ == 0) return;
  // Printed at a fixed scale, the heading rows were written again (over each page's columns
  // where several pages wide): their texts wrap where a page is too narrow for them, and the
  // rows are cut again.
  WrapLongTexts();
  PlacePageBreaks();
}

// The merged areas by their first cell, and the cells they cover (drawn by that one).
void Sheet::MergedCells(std::unordered_map<int64_t, CellRange>& area_of,
                        std::unordered_map<int64_t, bool>& covered) const {
  for (const CellRange& m : merged_) {
    area_of[CellKey(m.col1, m.row1)] = m;
    for (int r = m.row1; r <= m.row2; ++r)
      for (int c = m.col1; c <= m.col2; ++c)
        if (r != m.row1 || c != m.col1) covered[CellKey(c, r)] = true;
  }
}

// A column is widened to its widest figure, a character to spare.
void Sheet::WidenForFigures() {
  std::unordered_map<int64_t, CellRange> area_of;
  std::unordered_map<int64_t, bool> covered;
  MergedCells(area_of, covered);
  auto key = [](int col, int row) { return CellKey(col, row); };
  auto width_of = [&](int col) { return PrintedColumnWidth(col); };
  for (size_t row = 0; row < rows_.size(); ++row) {
    const auto& cells = rows_[row];
    for (size_t col = 0; col < cells.size(); ++col) {
      const Cell& c = cells[col];
      if (c.kind != CellKind::kNumber || covered.count(key(static_cast<int>(col), static_cast<int>(row))) ||
          area_of.count(key(static_cast<int>(col), static_cast<int>(row))))
        continue;
      const CellStyle& style = book_->styles_[c.style];
      const double units = TextUnits(ShownFigure(c.number, style.number_format), style.font_size);
      const int needed = static_cast<int>(std::ceil((units + 1.5) * 256));
      if (needed > width_of(static_cast<int>(col))) SetColumnWidth(static_cast<int>(col), needed);
    }
  }
}

// A text wider than its cell wraps, and its row grows to hold the lines.
void Sheet::WrapLongTexts() {
  std::unordered_map<int64_t, CellRange> area_of;
  std::unordered_map<int64_t, bool> covered;
  MergedCells(area_of, covered);
  auto key = [](int col, int row) { return CellKey(col, row); };
  struct Wrapped {
    int col, row;
  };
  std::vector<Wrapped> wrap;
  for (size_t row = 0; row < rows_.size(); ++row) {
    const auto& cells = rows_[row];
    int row_twips = 0;
    bool wrapped = false;
    for (size_t col = 0; col < cells.size(); ++col) {
      const Cell& c = cells[col];
      const int ci = static_cast<int>(col), ri = static_cast<int>(row);
      if (c.kind == CellKind::kEmpty || covered.count(key(ci, ri))) continue;
      const CellStyle& style = book_->styles_[c.style];
      row_twips = std::max(row_twips, style.font_size * kLineTwipsPerPoint);
      if (c.kind != CellKind::kText || style.shrink) continue;
      int last_col = ci;
      if (auto it = area_of.find(key(ci, ri)); it != area_of.end()) {
        if (it->second.row2 != it->second.row1) continue;  // a caption over several rows
        last_col = it->second.col2;
      }
      // Raised for whichever prints it on more lines.
      const int lines = PrintedLinesIn(book_->texts_[c.text], style, ci, last_col);
      if (lines < 2) continue;
      row_twips = std::max(row_twips, lines * style.font_size * kLineTwipsPerPoint);
      wrapped = true;
      wrap.push_back({ci, ri});
    }
    if (wrapped)
      SetRowHeight(static_cast<int>(row), std::max(RowHeight(static_cast<int>(row)), row_twips));
  }
  for (const Wrapped& w : wrap) Format(w.col, w.row, CellFormat{.wrap = true});
}

void Sheet::AddRowBlock(int first, int body, int last, std::vector<int> totals) {
  CheckCell(0, first);
  CheckCell(0, last);
  blocks_.push_back(
      RowBlock{first, std::max(first, body), std::max(first, last), std::move(totals)});
}

int Sheet::PrintedRowHeight(int row) const {
  const int given = RowHeight(row);
  if (given > 0) return given;
  int size = kDefaultFontSize;
  if (row >= 0 && static_cast<size_t>(row) < rows_.size())
    for (const Cell& c : rows_[static_cast<size_t>(row)])
      if (c.kind != CellKind::kEmpty || c.style)
        size = std::max(size, book_->styles_[c.style].font_size);
  return std::min(size * kLineTwipsPerPoint, 8190);
}

namespace {

// An A4 page in twips, and the margins a sheet that states none is printed with: an inch
// above and below, three quarters of an inch at the sides.
constexpr int kA4LongTwips = 16838, kA4ShortTwips = 11906;
constexpr int kTopBottomMarginTwips = 1440, kSideMarginTwips = 1080;
// The share of a page's height the breaks fill, so that no printer's own break comes first.
constexpr double kPageFill = 0.95;
// The narrowest "0" of the default font a printer gives (宋体 at 10 points: 5 points), in
// twips: a sheet fitted to the page's width is shrunk no less than with it.
constexpr int kNarrowestZeroTwips = 100;
// The widest: LibreOffice prints 宋体's Latin letters in DejaVu Sans, whose "0" at 10 points is
// 6.35 points wide, rounded up. A sheet printed at a fixed scale fits its page with it.
constexpr int kWidestZeroTwips = 130;
// DejaVu Sans's "0" at 10 points unrounded (6.35 points): the one a sheet fitted to the width
// is measured with when LibreOffice prints it.
constexpr int kFittedZeroTwips = 127;
// The smallest scale the format holds, in per cent.
constexpr int kSmallestScale = 10;
// The rows of a block's table that stay on the page of its title.
constexpr int kRowsWithTitle = 2;
// No text of a sheet is printed smaller than this, in points: it prints on as many pages side
// by side as that takes.
constexpr double kSmallestPrintedPoints = 7;

}  // namespace

double Sheet::SmallestPrintedSize(bool headings_unshrunk) const {
  auto key = [](size_t row, size_t col) {
    return static_cast<int64_t>(row) * kMaxSheetColumns + static_cast<int64_t>(col);
  };
  std::unordered_map<int64_t, int> last_col_of;  // merged areas of one row by their first cell
  for (const CellRange& m : merged_)
    if (m.row1 == m.row2) last_col_of[key(m.row1, m.col1)] = m.col2;
  std::unordered_set<int> heading_rows;
  for (const HeadingRow& h : headings_) heading_rows.insert(h.row);
  double smallest = kDefaultFontSize;
  bool any = false;
  for (size_t row = 0; row < rows_.size(); ++row) {
    const auto& cells = rows_[row];
    for (size_t col = 0; col < cells.size(); ++col) {
      const Cell& c = cells[col];
      if (c.kind == CellKind::kEmpty) continue;
      const CellStyle& style = book_->styles_[c.style];
      double size = std::max(1, style.font_size);
      if (c.kind == CellKind::kText && style.shrink &&
          !(headings_unshrunk && heading_rows.count(static_cast<int>(row)))) {
        const int first = static_cast<int>(col);
        const auto it = last_col_of.find(key(row, col));
        const int last = it == last_col_of.end() ? first : it->second;
        size /= std::max(1.0, PrintedShareOf(book_->texts_[c.text], style, first, last));
      }
      smallest = any ? std::min(smallest, size) : size;
      any = true;
    }
  }
  return smallest;
}

int Sheet::ScaleAcross(int pages, int zero_twips) const {
  const double paper = (page_.landscape ? kA4LongTwips : kA4ShortTwips) - 2 * kSideMarginTwips;
  const int repeat = std::clamp(page_.repeat_columns, 0, last_col_ + 1);
  double repeated = 0;
  for (int c = 0; c < repeat; ++c) repeated += PrintedColumnWidth(c) / 256.0;
  // The pages the columns take at a scale, each page filled with whole columns.
  auto pages_at = [&](int scale) {
    const double room = paper * 100 / scale / zero_twips;
    int count = 1;
    double used = 0, page_start = 0;
    for (int c = 0; c <= last_col_; ++c) {
      const double w = PrintedColumnWidth(c) / 256.0;
      if (used + w > room && used > page_start) {  // a page holds a column of its own at least
        ++count;
        used = page_start = c >= repeat ? repeated : 0;
      }
      used += w;
    }
    return count;
  };
  int scale = 100;
  while (scale > kSmallestScale && pages_at(scale) > pages) --scale;
  return scale;
}

// A sheet printed at a fixed scale prints at it; one fitted to the width at the scale the
// printer fits it at, which LibreOffice measures with DejaVu Sans's "0". A sheet that prints
// readably as it is set up keeps its setup. Else one with column groups or heading rows is cut
// into pages side by side by the sheet itself (LayOutAcross); one without (a list under its
// caption row) is fitted to as many pages side by side as it takes, its key columns repeated.
void Sheet::KeepTextReadable() {
  column_breaks_.clear();
  fixed_scale_ = 0;
  PlacePageBreaks();
  if (!page_set_ || !page_.fit_to_width || rows_.empty()) return;
  const PageSetup asked = page_;
  const double smallest = SmallestPrintedSize(false);
  auto readable = [&](int pages) {
    page_.pages_wide = pages;
    PlacePageBreaks();
    const int scale = print_scale_ > 0 ? print_scale_ : ScaleAcross(pages, kFittedZeroTwips);
    return smallest * scale >= kSmallestPrintedPoints * 100;
  };
  const bool cut_here = !ColumnGroups().empty() || !headings_.empty();
  if ((asked.pages_wide <= 1 || !cut_here) && readable(std::max(1, asked.pages_wide))) return;
  if (cut_here) {
    page_ = asked;
    LayOutAcross();
    return;
  }
  // Each page holds a column at the least: no more pages than columns. A text set below 7
  // points is below them at any width: no number of pages helps, and the sheet prints as set.
  if (smallest >= kSmallestPrintedPoints) {
    for (int pages = std::max(1, asked.pages_wide) + 1; pages <= last_col_ + 1; ++pages) {
      if (asked.repeat_columns == 0)
        page_.repeat_columns = std::clamp(asked.key_columns, 0, last_col_);
      if (readable(pages)) return;
    }
  }
  page_ = asked;
  PlacePageBreaks();
}

std::vector<CellRange> Sheet::ColumnGroups() const {
  std::vector<CellRange> groups;
  if (!page_.RepeatsRows()) return groups;
  for (const CellRange& m : merged_)
    if (m.col2 > m.col1 && m.row1 >= page_.repeat_rows_first && m.row2 <= page_.repeat_rows_last)
      groups.push_back(m);
  return groups;
}

Sheet::Across Sheet::PagesAcross(int scale, int key_columns) const {
  const double paper = (page_.landscape ? kA4LongTwips : kA4ShortTwips) - 2 * kSideMarginTwips;
  const double room = paper * 100 / scale / kWidestZeroTwips;
  auto units = [&](int from, int to) {
    double w = 0;
    for (int c = from; c <= to; ++c) w += PrintedColumnWidth(c) / 256.0;
    return w;
  };
  const double keys = units(0, key_columns - 1);
  const std::vector<CellRange> groups = ColumnGroups();
  Across a;
  double used = 0;
  bool empty = true;  // the page holds no column of its own yet
  auto next_page = [&](int col) {
    a.breaks.push_back(col);
    used = keys;
    empty = true;
  };
  for (int c = 0; c <= last_col_;) {
    // The columns that go together: a group and the groups it meets.
    int end = c;
    for (bool grew = true; grew;) {
      grew = false;
      for (const CellRange& g : groups) {
        if (g.col1 >= c && g.col1 <= end && g.col2 > end) {
          end = g.col2;
          grew = true;
        }
      }
    }
    const double w = units(c, end);
    // Columns that no page holds whole are cut from where the page has got to.
    if (!empty && used + w > room && keys + w <= room) next_page(c);
    if (used + w <= room || (empty && c == end)) {
      used += w;
      empty = false;
    } else {
      // Wider than a page: cut at its columns, a column a page at the least.
      for (int k = c; k <= end; ++k) {
        const double one = units(k, k);
        if (!empty && used + one > room) next_page(k);
        used += one;
        empty = false;
      }
    }
    c = end + 1;
  }
  return a;
}

// The sheet cut into pages side by side at a fixed scale: the largest at which its columns fit
// as few pages as its smallest text allows at 7 points (and no fewer than it asks for), each
// page breaking only at the edge of a column group (a caption merged over the columns it
// heads), unless the group alone is wider than a page. Every page after the first repeats the
// key columns; the heading rows (title and sub-titles) are written again over each page's own
// columns, and a sheet of one block repeats them above its captions, so that every page
// carries its title and period; a group cut over pages has its caption on each.
void Sheet::LayOutAcross() {
  const PageSetup asked = page_;
  const int keys = asked.repeat_columns > 0 ? std::clamp(asked.repeat_columns, 0, last_col_)
                                            : std::clamp(asked.key_columns, 0, last_col_);
  const double smallest = SmallestPrintedSize(true);
  const int least = std::clamp(
      static_cast<int>(std::ceil(kSmallestPrintedPoints * 100 / std::max(0.1, smallest) - 1e-9)),
      kSmallestScale, 100);
  const size_t pages =
      std::max<size_t>(std::max(1, asked.pages_wide), PagesAcross(least, keys).breaks.size() + 1);
  int scale = 100;
  while (scale > least && PagesAcross(scale, keys).breaks.size() + 1 > pages) --scale;
  column_breaks_ = PagesAcross(scale, keys).breaks;
  fixed_scale_ = scale;
  page_.pages_wide = static_cast<int>(column_breaks_.size()) + 1;
  if (!column_breaks_.empty()) {
    page_.repeat_columns = keys;
    SplitGroupCaptions();
  }
  // The scale was found for the heading texts at their full size: made smaller on top of it,
  // they could print below 7 points. They are laid again unshrunk, and wrap where too wide.
  RelayHeadings(keys);
  if (!column_breaks_.empty()) {
    if (blocks_.size() <= 1 && page_.RepeatsRows()) {
      int first = page_.repeat_rows_first;
      while (std::any_of(headings_.begin(), headings_.end(),
                         [&](const HeadingRow& h) { return h.row == first - 1; }))
        --first;
      page_.repeat_rows_first = first;
    }
  }
  PlacePageBreaks();
}

// Each group caption that the column breaks cut is merged over its columns on each page and
// written on each.
void Sheet::SplitGroupCaptions() {
  for (const CellRange& g : ColumnGroups()) {
    std::vector<int> starts{g.col1};
    for (int b : column_breaks_)
      if (b > g.col1 && b <= g.col2) starts.push_back(b);
    if (starts.size() < 2) continue;
    const Cell* anchor = Find(g.col1, g.row1);
    const std::string text = TextAt(g.col1, g.row1);
    const uint16_t style = anchor ? anchor->style : 0;
    std::erase_if(merged_, [&](const CellRange& m) {
      return m.col1 == g.col1 && m.row1 == g.row1 && m.col2 == g.col2 && m.row2 == g.row2;
    });
    for (size_t i = 0; i < starts.size(); ++i) {
      const int from = starts[i], to = i + 1 < starts.size() ? starts[i + 1] - 1 : g.col2;
      if (!text.empty()) SetText(from, g.row1, text);
      At(from, g.row1).style = style;
      if (to > from || g.row2 > g.row1) Merge(CellRange{from, g.row1, to, g.row2});
    }
  }
}

// Each heading row written again over each page's own columns (the key columns repeated at
// the left of every page hold none of it): its texts where they stand in the row, the first at
// the page's first column and the last at its last, never made smaller (a text too wide for
// a page wraps).
void Sheet::RelayHeadings(int keys) {
  std::vector<std::pair<int, int>> pages;  // each page's own columns
  int from = !column_breaks_.empty() && column_breaks_.front() > keys ? keys : 0;
  for (int b : column_breaks_) {
    pages.push_back({from, b - 1});
    from = b;
  }
  pages.push_back({from, last_col_});
  for (const HeadingRow& h : headings_) {
    for (int c = 0; c <= h.last_col; ++c)
      if (KindAt(c, h.row) != CellKind::kEmpty) ClearValue(c, h.row);
    std::erase_if(merged_, [&](const CellRange& m) { return m.row1 == h.row && m.row2 == h.row; });
    for (const auto& [first, last] : pages) {
      if (first > h.last_col) break;
      const int end = std::min(last, h.last_col);
      std::vector<HeadingText> texts;
      for (const HeadingText& t : h.texts) {
        const int col =
            h.last_col > 0 ? first + (t.col * (end - first) + h.last_col / 2) / h.last_col : first;
        if (!texts.empty() && texts.back().col >= col) {
          // Two texts in one column share it, in their order.
          texts.back().text += "  " + t.text;
          if (t.col == h.last_col) texts.back().format = t.format;
          continue;
        }
        texts.push_back(HeadingText{col, t.text, t.format});
      }
      LayHeadingRow(h.row, std::move(texts), end, false);
    }
  }
}

// Pages are cut where the printer would cut them, except that a page never begins inside a
// block's title, captions or first rows, nor at a total line: it begins earlier, at the last
// row of the block that may begin one (a total line takes the row above it along), or at the
// block's title, so that a block's head stays with its first rows and its totals with the rows
// they close, and no page begins with the last lines of the block before.
// A spreadsheet that fits a sheet to the page's width ignores the sheet's own page breaks, so a
// sheet fitted to the width that needs breaks is printed at a fixed scale instead: the largest
// whole per cent at which its columns fit the page's width in every printer's face, and the
// pages are counted at that scale. A sheet that fits on one page keeps being fitted.
void Sheet::PlacePageBreaks() {
  page_breaks_.clear();
  print_scale_ = fixed_scale_;
  // One block without total lines has nothing a printer's own breaks could part.
  const bool totals = std::any_of(blocks_.begin(), blocks_.end(),
                                  [](const RowBlock& b) { return !b.totals.empty(); });
  if (blocks_.empty() || (blocks_.size() < 2 && !totals) || !page_set_ || rows_.empty()) return;
  const int last = LastRow();
  const double height =
      ((page_.landscape ? kA4ShortTwips : kA4LongTwips) - 2 * kTopBottomMarginTwips) * kPageFill;
  // The sheet's width in units of "0", and the paper's width in twips.
  double units = 0;
  for (int c = 0; c <= last_col_; ++c) {
    const int w = ColumnWidth(c);
    units += (w < 0 ? kDefaultColumnWidth : w) / 256.0;
  }
  const double paper = ((page_.landscape ? kA4LongTwips : kA4ShortTwips) - 2 * kSideMarginTwips) *
                       std::max(1, page_.pages_wide);
  std::vector<char> may_begin(static_cast<size_t>(last) + 2, 1);
  std::vector<int> block_of(static_cast<size_t>(last) + 2, -1);
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const RowBlock& k = blocks_[b];
    for (int r = k.first; r <= std::min(k.last, last); ++r) {
      block_of[static_cast<size_t>(r)] = static_cast<int>(b);
      if (r > k.first && r < k.body + kRowsWithTitle) may_begin[static_cast<size_t>(r)] = 0;
    }
    for (int r : k.totals)
      if (r > k.first && r <= std::min(k.last, last)) may_begin[static_cast<size_t>(r)] = 0;
  }
  double repeated = 0;
  if (page_.RepeatsRows())
    for (int r = page_.repeat_rows_first; r <= page_.repeat_rows_last; ++r)
      repeated += PrintedRowHeight(r);

  // The breaks for a page holding `page` twips of the sheet's rows.
  auto place = [&](double page) {
    page_breaks_.clear();
    int top = 0;
    double room = page;
    for (;;) {
      double used = 0;
      int r = top;
      while (r <= last && used + PrintedRowHeight(r) <= room) used += PrintedRowHeight(r++);
      if (r > last) break;
      if (r == top) ++r;  // a row taller than the page
      int at = r;
      while (at > top && !may_begin[static_cast<size_t>(at)]) --at;
      if (at == top) {
        // No row to cut at: the page ends before the block that does not fit, if it can.
        const int b = block_of[static_cast<size_t>(r)];
        at = b >= 0 && blocks_[static_cast<size_t>(b)].first > top
                 ? blocks_[static_cast<size_t>(b)].first
                 : r;
      }
      page_breaks_.push_back(at);
      top = at;
      room = page - repeated;
    }
  };
  if (fixed_scale_ > 0) {
    place(height * 100 / fixed_scale_);
    return;
  }
  // Whether the sheet needs more than one page is judged at the largest scale it may be
  // fitted at.
  const double narrowest = units * kNarrowestZeroTwips;
  place(page_.fit_to_width && narrowest > paper ? height * narrowest / paper : height);
  if (page_breaks_.empty() || !page_.fit_to_width) return;
  print_scale_ = ScaleAcross(std::max(1, page_.pages_wide), kWidestZeroTwips);
  place(height * 100 / print_scale_);
}

// Every cell of the range gets the format and, with inner_lines, thin lines on all four
// sides (which together draw the outline and the inner lines). A style is interned once per
// distinct old style, so a large range costs one lookup per cell.
void Sheet::Restyle(const CellRange& range, const CellFormat* format, uint8_t add_lines,
                    bool inner_lines) {
  const CellRange r = Normalised(range);
  std::unordered_map<uint16_t, uint16_t> changed;
  for (int row = r.row1; row <= r.row2; ++row) {
    for (int col = r.col1; col <= r.col2; ++col) {
      Cell& c = At(col, row);
      auto it = changed.find(c.style);
      if (it == changed.end()) {
        CellStyle s = book_->styles_[c.style];
        if (format) Apply(*format, s);
        s.thin_lines |= add_lines;
        if (inner_lines) s.thin_lines = 15;
        it = changed.emplace(c.style, book_->InternStyle(s)).first;
      }
      c.style = it->second;
    }
  }
}

// ---- Workbook --------------------------------------------------------------------------

Workbook::Workbook() {
  styles_.push_back(CellStyle());
  AddSheet();
}

Sheet& Workbook::AddSheet(std::string_view name) {
  std::string n = name.empty() ? SheetNameFor(SheetCount() + 1) : std::string(name);
  sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(this, std::move(n))));
  return *sheets_.back();
}

uint32_t Workbook::InternText(std::string_view text) {
  auto it = text_index_.find(text);
  if (it != text_index_.end()) return it->second;
  const uint32_t id = static_cast<uint32_t>(texts_.size());
  texts_.emplace_back(text);
  text_index_.emplace(texts_.back(), id);
  return id;
}

uint16_t Workbook::InternStyle(const CellStyle& style) {
  for (size_t i = 0; i < styles_.size(); ++i)
    if (styles_[i] == style) return static_cast<uint16_t>(i);
  // The format holds about 4,000 cell formats; a workbook of more looks is refused.
  if (styles_.size() >= 4000) throw WorkbookError("too many cell styles");
  styles_.push_back(style);
  return static_cast<uint16_t>(styles_.size() - 1);
}

}  // namespace qirn
