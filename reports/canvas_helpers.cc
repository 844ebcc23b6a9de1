// Device units, money digits, colours and the white mask.
#include "reports/canvas_helpers.h"

#include <cmath>
#include <cstdio>

namespace qirn {

// Converts tenths of a millimetre to device pixels at 254 tenths per inch. The product is widened
// to 64 bits so a times dpi cannot overflow int, and the division truncates toward zero: a = 100
// at 96 dpi gives 9600 / 254 = 37.
int MmToDev(int a, int dpi) { return static_cast<int>(int64_t{a} * dpi / 254); }

// The inverse conversion, which truncates too, so a round trip can lose a tenth: 37 pixels at 96
// dpi gives 9398 / 96 = 97, not 100.
int DevToMm(int a, int dpi) { return dpi < 1 ? 0 : static_cast<int>(int64_t{a} * 254 / dpi); }

// Band i is the half-open span from lines[i] up to lines[i + 1], so a point exactly on the last
// line, or a list with fewer than two lines, gives -1.
int BandOf(const std::vector<int>& lines, int point) {
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (point >= lines[i] && point < lines[i + 1]) return static_cast<int>(i);
  return -1;
}

EdgeHit HitRuledEdge(const std::vector<int>& columns, const std::vector<int>& rows,
                     size_t row_lines, int x, int y) {
  EdgeHit hit;
  if (columns.empty() || rows.empty()) return hit;
  // Column lines are tested first, so where a column line and a row line cross within the slack,
  // the column line wins.
  if (y >= rows.front() - kEdgePixels && y <= rows.back() + kEdgePixels) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!NearEdge(x, columns[i])) continue;
      return {2, static_cast<int>(i)};
    }
  }
  if (x >= columns.front() - kEdgePixels && x <= columns.back() + kEdgePixels) {
    // Only the first row_lines row lines are candidates, which lets the caller limit which row
    // edges can be grabbed.
    for (size_t i = 0; i < rows.size() && i < row_lines; ++i) {
      if (!NearEdge(y, rows[i])) continue;
      return {3, static_cast<int>(i)};
    }
  }
  return hit;
}

int DevToMmAtLeastOnePixel(int device, int dpi) {
  // A length below one pixel is taken as one; mm then rises until it maps back to a whole pixel.
  // At 96 dpi, DevToMm(1) is 2 but MmToDev(2) is 0, so the loop returns 3 (288 / 254 = 1).
  int mm = DevToMm(device < 1 ? 1 : device, dpi);
  while (MmToDev(mm, dpi) < 1) ++mm;
  return mm;
}

std::string AmountDigits(double value) {
  // Zero, NaN and infinity all give the empty string.
  if (value == 0 || !std::isfinite(value)) return "";
  char text[64];
  // The tiny addition lifts a magnitude that binary storage holds just under a rounding boundary
  // before %.2f rounds it. For 12.5 the text is "12.50", and dropping the point gives "1250".
  std::snprintf(text, sizeof text, "%.2f", std::fabs(value) + 0.000000001);
  std::string digits;
  for (const char* c = text; *c; ++c) {
    if (*c != '.') digits += *c;
  }
  return digits;
}

int RgbColour(int red, int green, int blue) { return red + green * 256 + blue * 65536; }

// Each channel is scaled and truncated on its own: pure red 255 at 50 percent becomes 127.
int ScaleColour(int colour, int percent) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  return RgbColour(r * percent / 100, g * percent / 100, b * percent / 100);
}

void MakeWhiteMask(RgbImage& picture, RgbImage& mask, int tolerance) {
  mask.width = picture.width;
  mask.height = picture.height;
  mask.pixels.assign(picture.pixels.size(), 0);
  // With tolerance 10 the floor is 240. The pixels are walked as RGB triples, and bytes left over
  // after the last whole triple are skipped.
  const int floor = 250 - tolerance;
  for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
    uint8_t* p = &picture.pixels[i];
    if (p[0] >= floor && p[1] >= floor && p[2] >= floor) {
      p[0] = p[1] = p[2] = 0;
      mask.pixels[i] = mask.pixels[i + 1] = mask.pixels[i + 2] = 255;
    }
  }
}

}  // namespace qirn
