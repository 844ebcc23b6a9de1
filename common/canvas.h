// The one drawing surface of the program, over cairo: pens, brushes, fonts, text, lines,
// rectangles, arcs and pies, and bitmaps with their copy modes. A screen canvas is a picture
// in memory (written as PNG); a printer canvas is a PDF file, one PDF page per printed page.
// Positions are device pixels; texts are code page 936; colours are red + green x 256 +
// blue x 65536, as the layouts keep them.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/jpeg_image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace qirn {

inline constexpr int kWhite = 16777215;

struct Pen {
  int color = 0;
  int width = 1;  // pixels; 0 draws as 1
};

struct Brush {
  int color = kWhite;
  bool clear = false;  // shapes are not filled
};

struct Font {
  std::string name;  // a layout's font name ("宋体", "黑体"...), mapped to an installed face
  int size = 10;     // points
  int color = 0;
  bool bold = false, italic = false, underline = false;
  int angle = 0;  // tenths of a degree, counter-clockwise
};

// How a bitmap meets what is under it: copied, OR-ed (lightens) or AND-ed (darkens).
enum class CopyMode { kCopy, kOr, kAnd };

// The installed font family that draws a layout's font name ("宋体" a Ming serif, "楷体" a
// Kai, "黑体" and unknown names a sans); every name maps to a face that holds the Chinese
// characters. Bold prefers a face of the same kind that has a bold of its own; without one
// the face is made bold by fontconfig.
std::string InstalledFamily(std::string_view font_name, bool bold = false);

class Canvas {
 public:
  // A picture of w by h pixels at dpi, filled white.
  static std::unique_ptr<Canvas> Screen(int w, int h, int dpi = 96);
  // A PDF file (a path of the file layer) of pages w by h device pixels at dpi (the printer's
  // resolution); nullptr when the file cannot be made.
  static std::unique_ptr<Canvas> Printer(const std::string& file, int w, int h, int dpi);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Pen pen;
  Brush brush;
  Font font;

  int dpi() const { return dpi_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool printer() const { return printer_; }

  // Text in the font, its top-left corner at (x, y) (turned about that corner by the font's
  // angle); the width of its advance and the height of the font (ascent and descent).
  void TextOut(int x, int y, std::string_view text);
  int TextWidth(std::string_view text);
  int TextHeight(std::string_view text);

  // Lines in the pen: from the current point to (x, y), which becomes the current point; the
  // end point itself is not drawn.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
  }
  void Polyline(const std::vector<std::pair<int, int>>& points);
  // Shapes within (x1, y1) .. (x2, y2), right and bottom edges outside: filled with the brush
  // unless it is clear, outlined with the pen.
  void Rectangle(int x1, int y1, int x2, int y2);
  void RoundRect(int x1, int y1, int x2, int y2, int corner_w, int corner_h);
  void Ellipse(int x1, int y1, int x2, int y2);
  // Of the ellipse in the box, between two angles in degrees (counter-clockwise from 3
  // o'clock): the arc in the pen, or the slice filled and outlined.
  void Arc(int x1, int y1, int x2, int y2, double start, double end);
  void Pie(int x1, int y1, int x2, int y2, double start, double end);
  // The box filled with the brush colour, no outline; a 1-pixel frame in a colour.
  void FillRect(int x1, int y1, int x2, int y2);
  void FrameRect(int x1, int y1, int x2, int y2, int color);
  // A solid colour or a picture combined with what lies under it.
  void CombineRect(int x1, int y1, int x2, int y2, int color, CopyMode mode);
  void DrawBitmap(const RgbImage& picture, int x, int y, CopyMode mode = CopyMode::kCopy);

  // Printer: ends the page; the next drawing goes on a new one. The pages so far.
  void NewPage();
  int pages() const { return pages_; }
  // Printer: ends the last page and closes the file; true when it was written.
  bool Finish();

  // Screen: the picture, and the picture written as a PNG file.
  RgbImage Picture() const;
  bool WritePng(const std::string& file) const;

 private:
  Canvas() = default;
  void Stroke(bool close_fill);
  void SetColor(int color);
  void UseFont();

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int width_ = 0, height_ = 0, dpi_ = 96;
  bool printer_ = false;
  int pages_ = 0;
  int at_x_ = 0, at_y_ = 0;
};

}  // namespace qirn
