// The drawing helpers' arithmetic that holds without a screen: device units from tenths of a
// millimetre, the digits of money columns, colour scaling and the mask of near-white pixels.
// Drawing on a canvas, and moving a window by dragging, belong to a screen this server has
// not got; fitting a JPEG into a box is common/picture_fit.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/jpeg_image.h"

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

}  // namespace qirn
