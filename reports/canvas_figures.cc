// Figures of the report engines: money columns with their digits, lines and unit captions,
// triple frames, tints, shadows, the designer's page box, gradient bars and pie slices.
#include <algorithm>

#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/canvas_helpers.h"

namespace qirn {
namespace {

constexpr int kRed = 255;
constexpr int kTextGapMm = 2;  // 0.2 mm between a digit or unit and the lines beside it

// The colour of money-column line k counted from the right: the decimal point, a thousands
// mark (up to line `last_mark`) or a plain line.
int AmountLineColour(int k, int last_mark, int thousands, int point, int plain) {
  if (k == 2) return point;
  if (k >= 5 && k <= last_mark && (k - 5) % 3 == 0) return thousands;
  return plain;
}

void AmountLines(Canvas& c, int x, int y, int last_mark, int thousands, int point, int plain,
                 const DigitColumns& digits, int height, int width) {
  const Pen saved = c.pen;
  c.pen.width = 1;
  for (int k = 1; k <= digits.count; ++k) {
    const int lx = digits.LineLeftOf(x + width, k - 1);
    if (lx <= x) break;
    c.pen.color = AmountLineColour(k, last_mark, thousands, point, plain);
    c.Line(lx, y, lx, y + height);
  }
  c.pen = saved;
}

// The clearance between a text and a line: 0.2 mm, at least a pixel.
int TextGap(const Canvas& c) { return std::max(1, MmToDev(kTextGapMm, c.dpi())); }

// The room a text has inside a digit column: between its one-pixel lines (the narrowest
// column, where the fraction is dropped), clear of each by the gap.
int DigitRoom(const Canvas& c, const DigitColumns& digits) {
  return static_cast<int>(digits.width) - 1 - 2 * TextGap(c);
}

// The font taken down a point at a time until the probe is no wider than the room and, when a
// height is given, no taller than it; size 7 and below only where a larger one does not fit.
void ShrinkToRoom(Canvas& c, std::string_view probe, int room, int height = 0) {
  while (c.font.size > 1 &&
         (c.TextWidth(probe) > room || (height > 0 && c.TextHeight(probe) > height)))
    --c.font.size;
}

// Draws the text centred between the line left of digit column k and the line right of it.
void TextInDigitColumn(Canvas& c, const DigitColumns& digits, int right, int k, int y, int height,
                       const std::string& text) {
  const int left_line = digits.LineLeftOf(right, k);
  const int right_line = k == 0 ? right : digits.LineLeftOf(right, k - 1);
  const int inside = right_line - left_line - 1;
  c.TextOut(left_line + 1 + (inside - c.TextWidth(text)) / 2, y + (height - c.TextHeight(text)) / 2,
            text);
}

}  // namespace

DigitColumns DigitColumnsOf(int digit_mm, int column_mm, int dpi) {
  if (digit_mm <= 0 || column_mm <= 0) return {};
  return {static_cast<double>(digit_mm) * dpi / 254, column_mm / digit_mm};
}

void DrawAmountInGrid(Canvas& c, int x, int y, bool currency_sign, bool red_negatives,
                      std::string_view text, const DigitColumns& columns, int height, int width) {
  const double value = ToFloat(text);
  const std::string digits = AmountDigits(value);
  if (digits.empty() || columns.width < 1) return;
  const Font saved = c.font;
  if (value < 0 && red_negatives) c.font.color = kRed;
  ShrinkToRoom(c, "8", DigitRoom(c, columns));
  const int right = x + width;
  int k = 0;
  for (size_t i = digits.size(); i-- > 0; ++k)
    TextInDigitColumn(c, columns, right, k, y, height, std::string(1, digits[i]));
  // The sign in the column left of the digits: red alone turns grey on a black-and-white
  // printer and is lost where the colours are off.
  if (value < 0) TextInDigitColumn(c, columns, right, k++, y, height, "-");
  if (currency_sign) TextInDigitColumn(c, columns, right, k, y, height, G("￥"));
  c.font = saved;
}

void DrawAmountGridLines(Canvas& c, int x, int y, int thousands_colour, int point_colour,
                         int line_colour, const DigitColumns& digits, int height, int width) {
  AmountLines(c, x, y, 23, thousands_colour, point_colour, line_colour, digits, height, width);
}

void DrawAmountGridHeader(Canvas& c, int x, int y, std::string_view caption, int thousands_colour,
                          int point_colour, int line_colour, const DigitColumns& digits, int height,
                          int width) {
  static const char* const kUnits[] = {"分", "角", "元", "十", "百", "千", "万", "十",
                                       "百", "千", "亿", "十", "百", "千", "万", "十"};
  if (digits.width < 1) return;
  const Font saved = c.font;
  const int gap = TextGap(c);
  int top = y, rows = height;
  if (!caption.empty()) {
    rows = height / 2;
    top = y + height - rows;
    // The caption between the top of the cell and its line, clear of both.
    FitFontToBox(c, caption, height - rows - 2 * gap - 1, width - 2 * gap);
    DrawTextCentred(c, x, y, caption, height - rows, width);
    c.font = saved;
    const Pen pen = c.pen;
    c.pen.width = 1;
    c.pen.color = line_colour;
    c.Line(x, top, x + width, top);
    c.pen = pen;
  }
  // Each unit inside its digit column and below the caption's line, clear of the lines.
  const std::string widest = G("百");
  ShrinkToRoom(c, widest, DigitRoom(c, digits), rows - 2 * gap - 1);
  const int columns = std::min<int>(digits.count, std::size(kUnits));
  for (int k = 0; k < columns; ++k) {
    if (digits.LineLeftOf(x + width, k) < x - 1) break;
    TextInDigitColumn(c, digits, x + width, k, top + 1, rows - 1, G(kUnits[k]));
  }
  c.font = saved;
  AmountLines(c, x, top, 17, thousands_colour, point_colour, line_colour, digits, rows, width);
}

void DrawFrame3(Canvas& c, const Rect& r, int colour1, int colour2) {
  c.FrameRect(r.left, r.top, r.right, r.bottom, colour2);
  c.FrameRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, colour1);
  c.FrameRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, colour2);
}

void TintRect(Canvas& c, const Rect& r, int colour) {
  c.CombineRect(r.left, r.top, r.right, r.bottom, colour, CopyMode::kOr);
}

void ShadeRect(Canvas& c, const Rect& r, int colour) {
  c.CombineRect(r.left, r.top, r.right, r.bottom, colour, CopyMode::kAnd);
}

void DropShadow(Canvas& c, const Rect& box, int colour, int thickness) {
  const int t = thickness;
  ShadeRect(c, {box.right, box.top + t, box.right + t, box.bottom}, colour);
  ShadeRect(c, {box.left + t, box.bottom, box.right + t, box.bottom + t}, colour);
}

void DrawPageBox(Canvas& c, const Rect& box, int colour) {
  TintRect(c, box, colour);
  const int frames[] = {RgbColour(150, 150, 150), RgbColour(220, 180, 220), RgbColour(150, 150, 0)};
  for (int i = 0; i < 3; ++i)
    c.FrameRect(box.left + i, box.top + i, box.right - i, box.bottom - i, frames[i]);
  DropShadow(c, box, RgbColour(160, 160, 160), 5);
}

void DrawGradientBar(Canvas& c, const Rect& box, int colour, int pen_width) {
  if (box.Width() <= 0 || box.Height() <= 0) return;
  const Pen saved = c.pen;
  const int half = std::max(1, box.Width() / 2);
  const int step = 180 / half;
  const int mid = box.left + box.Width() / 2;
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  c.pen.width = 1;
  for (int i = 0; i <= half; ++i) {
    const int d = i * step;
    c.pen.color = RgbColour(std::max(0, r - d), std::max(0, g - d), std::max(0, b - d));
    if (mid - i >= box.left) c.Line(mid - i, box.top, mid - i, box.bottom);
    if (i > 0 && mid + i < box.right) c.Line(mid + i, box.top, mid + i, box.bottom);
  }
  const Brush brush = c.brush;
  c.brush.clear = true;
  c.pen.color = RgbColour(120, 120, 120);
  c.pen.width = std::max(1, pen_width);
  c.Rectangle(box.left, box.top, box.right, box.bottom);
  c.brush = brush;
  c.pen = saved;
}

void DrawPieSlice(Canvas& c, const Rect& box, int fill, int outline, double start_angle,
                  double end_angle, int pen_width, int depth) {
  const Pen pen = c.pen;
  const Brush brush = c.brush;
  c.brush = {fill, false};
  c.pen = {outline, std::max(1, pen_width)};
  c.Pie(box.left, box.top, box.right, box.bottom, start_angle, end_angle);
  // The part of the slice below the centre lies between 180 and 360 degrees.
  double from = start_angle, to = end_angle;
  while (from < 0) from += 360, to += 360;
  while (from >= 360) from -= 360, to -= 360;
  if (to < from) to += 360;
  const double lo = std::max(from, 180.0), hi = std::min(to, 360.0);
  if (hi > lo) {
    c.pen = {ScaleColour(fill, 50), 1};
    for (int k = 1; k <= depth; ++k) c.Arc(box.left, box.top + k, box.right, box.bottom + k, lo, hi);
  }
  c.pen = pen;
  c.brush = brush;
}

}  // namespace qirn
