// The in-memory workbook: sheets of cells, shared texts and interned cell styles.
// Saving is done by the BIFF8 writer (biff8_writer.cc).
#include "common/workbook.h"

#include <algorithm>
#include <cmath>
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
