// The drawing helpers of the two report engines: device units from tenths of a millimetre,
// text in cells (aligned, wrapped, vertical, turned), money columns, frames, shadows, the
// designer's page box, gradient bars and pie slices, colour scaling and the mask of
// near-white pixels. Fitting a JPEG into a box is common/picture_fit.h; moving a window by
// dragging belongs to a screen this server has not got.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/canvas.h"
#include "common/jpeg_image.h"
#include "common/text.h"

namespace qirn {

// a x dpi div 254, and back: a x 254 div dpi (0 for a resolution below 1).
int MmToDev(int a, int dpi);
int DevToMm(int a, int dpi);

// The designers' geometry: an edge is hit within 3 pixels; the band (between two lines of a
// sorted list) a point lies in, -1 outside; a device length in tenths of a millimetre, never
// less than one pixel.
inline constexpr int kEdgePixels = 3;
inline bool NearEdge(int point, int edge) {
  return point >= edge - kEdgePixels && point <= edge + kEdgePixels;
}
int BandOf(const std::vector<int>& lines, int point);
// The edge of a ruled area under a point, from its column lines and row lines (sorted, device
// units): a column line (kind 2, its index) is found before a row line (kind 3) among the
// first row_lines of them; kind and part -1 for none.
struct EdgeHit {
  int kind = -1;
  int part = -1;
};
EdgeHit HitRuledEdge(const std::vector<int>& columns, const std::vector<int>& rows,
                     size_t row_lines, int x, int y);
int DevToMmAtLeastOnePixel(int device, int dpi);

// The digits of a money amount for its digit columns: the magnitude rounded to 2 decimals,
// without the point, the decimals padded to two (12.5 gives "1250", 0.05 "005"); "" for 0.
std::string AmountDigits(double value);

// A colour as the layouts keep it: red + green x 256 + blue x 65536.
int RgbColour(int red, int green, int blue);
// Each channel times percent div 100, rounded down.
int ScaleColour(int colour, int percent);

// The mask gets the picture's size, filled black; every pixel whose three channels are all at
// least 250 - tolerance turns black in the picture and white in the mask.
void MakeWhiteMask(RgbImage& picture, RgbImage& mask, int tolerance);

// ---- Drawing (device pixels) ----

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Text in a box at (x, y) of width by height: code "1" centred, "2" right, anything else left;
// each on one line when it fits or one_line is set, else wrapped and shrunk as below.
void TextOutAligned(Canvas& c, int x, int y, bool one_line, std::string_view code,
                    std::string_view text, int margin, int height, int width);
// One line centred both ways.
void DrawTextCentred(Canvas& c, int x, int y, std::string_view text, int height, int width);
// One line at the margin, centred vertically, when it fits or one_line is set; else wrapped,
// the font shrinking a point at a time (not below 7) until the lines fit the height, the
// block centred vertically but never above the margin. Left writes ".." after the last line
// that fits; right stops at the first that does not.
void DrawTextLeft(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                  int height, int width);
void DrawTextRight(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                   int height, int width);
// The same centred: one line centred both ways when it fits or one_line is set, else wrapped
// and shrunk, each line centred, ".." after the last line that fits.
void DrawTextCentredFit(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                        int height, int width);
// The text split at "|" into lines, each centred; the block centred vertically, from the top
// when taller than the box.
void DrawTextLinesCentred(Canvas& c, int x, int y, std::string_view text, int height, int width);
// The font taken down a point at a time until the text's lines (split at "|") fit a box of
// width by height: a caption fitted to its box, below size 7 too when only a smaller one fits
// (never below 1).
void FitFontToBox(Canvas& c, std::string_view text, int height, int width);
// The lines of a text for a width: a CR ends a line, a double-byte character stays whole, a
// character that would overflow starts a new line; a blank text gives none.
void WrapTextLines(Canvas& c, int width, std::string_view text, TextList& lines);
// The characters one under another, the block centred vertically, each centred in the width;
// single-byte characters turned by -90 degrees, double-byte ones upright.
void DrawVerticalText(Canvas& c, int x, int y, std::string_view code, std::string_view text,
                      int margin, int height, int width);
// The canvas gets the font turned by angle tenths of a degree; bold, italic or underline is
// kept only when it is the font's one style.
void SetFontAngle(Canvas& c, const Font& font, int angle);

// The digit columns of a money column: a digit's width in device pixels, its fraction kept so
// that lines far from the right edge stand where the layout puts them, and how many digits the
// column holds, counted in tenths of a millimetre so that the screen and paper show one count.
struct DigitColumns {
  double width = 0;
  int count = 0;
  // The x of the line left of digit k (0 the column of the last digit), from the right edge.
  int LineLeftOf(int right, int k) const {
    return right - static_cast<int>(std::lround((k + 1) * width));
  }
};
DigitColumns DigitColumnsOf(int digit_mm, int column_mm, int dpi);

// The amount's digits, right to left, one in each digit column; a negative amount as its
// magnitude with "-" in the next column to the left, all in red when red_negatives is set;
// "￥" left of them when asked and the amount is not 0. The font shrinks while "8" is wider than
// the room inside a column, clear of its lines on each side; below size 7 only when a digit cannot
// fit at 7, so no digit meets a line.
void DrawAmountInGrid(Canvas& c, int x, int y, bool currency_sign, bool red_negatives,
                      std::string_view text, const DigitColumns& digits, int height, int width);
// The columns' lines from the right: line 2 (the decimal point) in point_colour, lines 5, 8,
// ... 23 (thousands) in thousands_colour, the others in line_colour.
void DrawAmountGridLines(Canvas& c, int x, int y, int thousands_colour, int point_colour,
                         int line_colour, const DigitColumns& digits, int height, int width);
// The unit captions "分", "角", "元", "十" ... over the columns (at most 16), with their lines;
// a caption above them in the upper half, underlined. Each text is fitted to its own band,
// clear of the lines around it: the caption to the upper half, a unit to its digit column and
// the lower half, at the size that fits where even size 7 does not.
void DrawAmountGridHeader(Canvas& c, int x, int y, std::string_view caption, int thousands_colour,
                          int point_colour, int line_colour, const DigitColumns& digits, int height,
                          int width);

// Three nested 1-pixel frames: outer and inner in colour2, the middle one in colour1.
void DrawFrame3(Canvas& c, const Rect& r, int colour1, int colour2);
// A solid colour OR-ed onto the box (lightens), or AND-ed (darkens).
void TintRect(Canvas& c, const Rect& r, int colour);
void ShadeRect(Canvas& c, const Rect& r, int colour);
// Darkened strips of thickness pixels along the right side and the bottom, shifted by it.
void DropShadow(Canvas& c, const Rect& box, int colour, int thickness);
// The designer's page: tinted, framed three times, with a 5-pixel shadow.
void DrawPageBox(Canvas& c, const Rect& box, int colour);
// Vertical lines from the middle outwards, darker each step; a grey outline of pen_width.
void DrawGradientBar(Canvas& c, const Rect& box, int colour, int pen_width);
// A slice of the ellipse in the box between two angles (degrees), filled and outlined; when it
// reaches below the centre, depth arcs in the fill colour at 50 % below it give a raised edge.
void DrawPieSlice(Canvas& c, const Rect& box, int fill, int outline, double start_angle,
                  double end_angle, int pen_width, int depth);

}  // namespace qirn
