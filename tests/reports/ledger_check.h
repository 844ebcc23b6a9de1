// The caption row of a ledger page as the drawing lays it out (the bands of the group
// captions, the column captions and the money units, and the money columns' digit lines) and
// the check that a picture of the page keeps every text inside its own band, clear of the
// lines around it, with one unit in each digit column.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reports/account_model.h"
#include "reports/canvas_helpers.h"
#include "tests/reports/paper_check.h"

namespace qirn {

// One shown column of the caption row, in device pixels of the drawing's resolution.
struct CaptionColumn {
  int col = 0;
  int left = 0, right = 0;
  std::vector<int> lines;  // the band lines top to bottom: the row's top, [the group's line],
                           // [the money caption's line], the first data row's top
  bool grouped = false;
  size_t caption_band = 0;  // the band of the column's own caption: lines[i] to lines[i + 1]
  DigitColumns digits;      // a money column's digit columns (count 0 otherwise)
  int UnitsTop() const { return lines[lines.size() - 2]; }
  int Bottom() const { return lines.back(); }
};

inline bool InGroup(const TR_AccGrid& g, int col) {
  for (const std::string& part : SplitStr(";", g.head_title))
    for (const std::string& v : SplitStr(",", LineValue(part)))
      if (!Trim(v).empty() && ToInt(v) == col) return true;
  return false;
}

inline std::vector<CaptionColumn> LedgerCaptionColumns(const TR_AccGrid& g, int dpi) {
  const int cap_top = MmToDev(g.top + g.head0_height + g.head1_height, dpi);
  const int rows_top = MmToDev(g.top + g.head0_height + g.head1_height + g.caption_height, dpi);
  const int mid = cap_top + (rows_top - cap_top) / 2;
  std::vector<CaptionColumn> out;
  int mm = g.left;
  for (int k = 0; k < g.set_count; ++k) {
    CaptionColumn c;
    c.col = g.set_cols[static_cast<size_t>(k)];
    const int w = g.widths[static_cast<size_t>(c.col)];
    c.left = MmToDev(mm, dpi);
    c.right = MmToDev(mm += w, dpi);
    c.grouped = StrIsOne(g.StyleOf(c.col, "H")) || InGroup(g, c.col);
    c.lines = {cap_top};
    const int top = c.grouped ? mid : cap_top;
    if (c.grouped) c.lines.push_back(mid);
    c.caption_band = c.lines.size() - 1;
    const int h = rows_top - top;
    const std::string al = g.StyleOf(c.col, "Al");
    if (al == "3") {
      // As many digit columns as fit the column's width in tenths of a millimetre, on the
      // screen as on paper, each where the layout puts it.
      c.digits = {static_cast<double>(g.digit_width) * dpi / 254, w / g.digit_width};
      if (!g.Caption(c.col).empty()) c.lines.push_back(top + h - h / 2);
    } else if (al == "20") {
      c.lines.push_back(top + h / 2);  // the year above, month and day below
    }
    c.lines.push_back(rows_top);
    out.push_back(c);
  }
  return out;
}

// The picture shows the page drawn at `dpi` scaled by `scale` (a PDF rendered at a multiple
// of its resolution) from the picture's (x0, y0). Every text of the caption row lies inside
// its band: no text ink within `clear` pixels of a band line (the line's own width around
// it), ink in each band that has a text, and in the units' band one unit in each digit
// column, centred in it, as many as the column counts (16 at the most), none past them. With
// `units_off_digit_lines` no unit meets a digit line either; on the screen, where a 2 mm
// digit column is a few pixels wide, a unit is a mark more than a letter and its hinted
// strokes may fill its column.
inline void ExpectCaptionsInTheirBands(const RgbImage& img, const TR_AccGrid& g, int dpi, int scale,
                                       int x0, int y0, int clear, bool units_off_digit_lines,
                                       const std::string& what) {
  const int line_w = std::max(1, MmToDev(g.line_width, dpi));
  auto X = [&](int x) { return x0 + x * scale; };
  auto Y = [&](int y) { return y0 + y * scale; };
  for (const CaptionColumn& c : LedgerCaptionColumns(g, dpi)) {
    const std::string at = what + " column " + std::to_string(c.col);
    // Inside the column, clear of its side lines.
    const int left = X(c.left + line_w) + clear, right = X(c.right - line_w) - clear;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const int y = c.lines[i];
      const TextInkFound on =
          TextInkIn(img, left, Y(y - line_w / 2) - clear, right, Y(y + line_w / 2 + 1) + clear);
      EXPECT_EQ(on.count, 0) << at << ": text on the line " << i << " of the caption row";
    }
    // The column's own caption in its band (above the units in a money column).
    if (!g.Caption(c.col).empty()) {
      EXPECT_GT(
          TextInkIn(img, left, Y(c.lines[c.caption_band]), right, Y(c.lines[c.caption_band + 1]))
              .count,
          0)
          << at << ": its caption";
    }
    if (c.digits.count == 0) continue;
    // The units: one in each digit column, none on a digit line.
    const int top = Y(c.UnitsTop()) + clear, bottom = Y(c.Bottom()) - clear;
    const int shown = std::min(c.digits.count, 16);
    int units = 0;
    for (int k = 0; k < shown; ++k) {
      const int line = c.digits.LineLeftOf(c.right, k);
      const int next = k == 0 ? c.right : c.digits.LineLeftOf(c.right, k - 1);
      if (units_off_digit_lines && line > c.left) {
        EXPECT_EQ(TextInkIn(img, X(line) - clear, top, X(line + 1) + clear, bottom).count, 0)
            << at << ": a unit on the line left of digit " << k;
      }
      // The unit's ink centred in its digit column, within a quarter of the column's width.
      const TextInkFound unit = TextInkIn(img, X(line + 1), top, X(next), bottom);
      if (unit.count == 0) continue;
      ++units;
      EXPECT_LE(std::abs(unit.CentreX() - (X(line + 1) + X(next)) / 2.0),
                scale * c.digits.width / 4)
          << at << ": the unit of digit " << k << " off its column's middle";
    }
    EXPECT_EQ(units, shown) << at << ": units in their digit columns";
    // Nothing left of the units' columns.
    const int last = c.digits.LineLeftOf(c.right, shown - 1);
    if (last > c.left + 1) {
      EXPECT_EQ(TextInkIn(img, X(c.left + line_w), top, X(last) - clear, bottom).count, 0)
          << at << ": units past the column's count";
    }
  }
}

}  // namespace qirn
