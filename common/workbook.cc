// The in-memory workbook: sheets of cells, shared texts and interned cell styles.
// Saving is done by the BIFF8 writer (biff8_writer.cc).
#include "common/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "common/text.h"

namespace qirn {
namespace {

std::string SheetNameFor(int n) { return "Sheet" + std::to_string(n); }

void CheckCell(int col, int row) {
  if (col < 0 || col >= kMaxSheetColumns || row < 0 || row >= kMaxSheetRows)
    throw WorkbookError("cell outside the sheet: column " + std::to_string(col) + ", row " +
                        std::to_string(row));
}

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

// How many characters of the default font a text takes: two for a double-byte character.
double TextUnits(std::string_view gbk, int font_size) {
  double units = 0;
  for (size_t i = 0; i < gbk.size();) {
    const bool wide = static_cast<unsigned char>(gbk[i]) >= 0x80 && i + 1 < gbk.size();
    units += wide ? 2 : 1;
    i += wide ? 2 : 1;
  }
  return units * std::max(1, font_size) / kDefaultFontSize;
}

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

void Sheet::FitForPrint() {
  // The merged areas by their first cell; the cells they cover are drawn by that one.
  std::unordered_map<int64_t, CellRange> area_of;
  std::unordered_map<int64_t, bool> covered;
  auto key = [](int col, int row) { return static_cast<int64_t>(row) * kMaxSheetColumns + col; };
  for (const CellRange& m : merged_) {
    area_of[key(m.col1, m.row1)] = m;
    for (int r = m.row1; r <= m.row2; ++r)
      for (int c = m.col1; c <= m.col2; ++c)
        if (r != m.row1 || c != m.col1) covered[key(c, r)] = true;
  }
  auto width_of = [&](int col) {
    const int w = ColumnWidth(col);
    return w < 0 ? kDefaultColumnWidth : w;
  };

  // Figures first: a column is widened to its widest figure, a character to spare.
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

  // Then texts: one wider than its cell wraps, and its row grows to hold the lines.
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
      if (c.kind != CellKind::kText) continue;
      int last_col = ci;
      if (auto it = area_of.find(key(ci, ri)); it != area_of.end()) {
        if (it->second.row2 != it->second.row1) continue;  // a caption over several rows
        last_col = it->second.col2;
      }
      int width = 0;
      for (int k = ci; k <= last_col; ++k) width += width_of(k);
      const double room = width / 256.0 - 1;
      const double units = TextUnits(book_->texts_[c.text], style.font_size);
      if (units <= room) continue;
      const int lines = room < 1 ? 1 : static_cast<int>(std::ceil(units / room));
      row_twips = std::max(row_twips, lines * style.font_size * kLineTwipsPerPoint);
      wrapped = true;
      wrap.push_back({ci, ri});
    }
    if (wrapped)
      SetRowHeight(static_cast<int>(row), std::max(RowHeight(static_cast<int>(row)), row_twips));
  }
  for (const Wrapped& w : wrap) Format(w.col, w.row, CellFormat{.wrap = true});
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
