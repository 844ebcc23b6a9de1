// The canvas over cairo: a picture surface for the screen, a PDF surface for the printer,
// fonts found through fontconfig. Shapes on the screen are drawn without smoothing, so that
// every line and frame keeps its exact colour; text is smoothed, except small text on the
// screen, whose strokes smoothing would only grey.
#include "common/canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/png_image.h"
#include "common/text.h"

namespace qirn {
namespace {

// Turns the font's angle, given in tenths of a degree, and the arc angles, given in degrees, into
// the radians cairo takes.
constexpr double kPi = 3.14159265358979323846;
// Screen text smaller than this many pixels a line (9 points at 96 dots an inch) is drawn
// without smoothing: its strokes are thinner than a pixel and would come out grey.
constexpr double kSmoothFromPixels = 12;

// The faces tried for each kind of font name, first installed wins: the faces of the kind
// itself, then faces of other kinds that still hold the Chinese characters. Bold text takes
// the first face of its own kind that has a bold face of its own, and only when none is
// installed the first face, made bold by fontconfig.
const char* const kSerif[] = {"AR PL UMing CN", "Noto Serif CJK SC", "Source Han Serif SC",
                              "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback"};
// Only the first face counts as the kind's own (own = 1 below). Bold kai text therefore takes AR
// PL UKai CN only when it has a bold face of its own, and otherwise the first installed face of
// the list, drawn at bold weight.
const char* const kKai[] = {"AR PL UKai CN", "AR PL UMing CN", "Noto Serif CJK SC",
                            "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback"};
const char* const kSans[] = {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                             "Source Han Sans SC", "Droid Sans Fallback"};

// faces[0] to faces[own - 1] are the faces of the kind itself, and only they are searched for a
// real bold face; faces[own] onward are fallbacks that still cover the Chinese characters.
struct FontKind {
  const char* name;  // UTF-8
  const char* const* faces;
  size_t count;
  size_t own;  // the first faces that are of the kind
};
// Fills the three list fields from one array, with the count taken from its size:
// QIRN_FACES(kSerif, 3) gives kSerif, 6, 3.
#define QIRN_FACES(list, own) list, std::size(list), own
// The names are UTF-8 because InstalledFamily turns the GBK font name into UTF-8 before comparing
// it with IsSameText.
const FontKind kFontKinds[] = {
    {"宋体", QIRN_FACES(kSerif, 3)},      {"新宋体", QIRN_FACES(kSerif, 3)},
    {"SimSun", QIRN_FACES(kSerif, 3)},    {"NSimSun", QIRN_FACES(kSerif, 3)},
    {"仿宋", QIRN_FACES(kSerif, 3)},      {"仿宋_GB2312", QIRN_FACES(kSerif, 3)},
    {"FangSong", QIRN_FACES(kSerif, 3)},  {"楷体", QIRN_FACES(kKai, 1)},
    {"楷体_GB2312", QIRN_FACES(kKai, 1)}, {"KaiTi", QIRN_FACES(kKai, 1)},
    {"隶书", QIRN_FACES(kKai, 1)},        {"黑体", QIRN_FACES(kSans, 4)},
    {"SimHei", QIRN_FACES(kSans, 4)},     {"微软雅黑", QIRN_FACES(kSans, 4)},
    {"Microsoft YaHei", QIRN_FACES(kSans, 4)}, {"幼圆", QIRN_FACES(kSans, 4)},
};
// A font name found in no kind above takes the sans faces, with the same four-face own part as 黑体.
const FontKind kDefaultKind = {"", QIRN_FACES(kSans, 4)};
#undef QIRN_FACES

// The installed families, and those of them with a bold face of their own; read once.
struct Installed {
  // bold holds each family that has at least one face of weight FC_WEIGHT_BOLD or heavier.
  std::set<std::string> families, bold;
};
const Installed& InstalledFonts() {
  // The function-local static is set up once, in a thread-safe way, by the lambda. The set lives
  // until the process ends, so fonts installed later are not seen.
  static const Installed* installed = [] {
    auto* out = new Installed();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, nullptr);
    // An empty pattern matches every installed font; the object set asks for its families and
    // weight only.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      // A face that gives no weight counts as regular, so it never enters the bold set.
      int weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight);
      FcChar8* family = nullptr;
      // A face may carry several family names, for example a localized name and an English one,
      // and each is recorded so that any of them matches the lists.
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        out->families.insert(reinterpret_cast<const char*>(family));
        if (weight >= FC_WEIGHT_BOLD) out->bold.insert(reinterpret_cast<const char*>(family));
      }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
  }();
  return *installed;
}

// Example for bold 宋体: the three serif faces are tried against the bold set first. If none of them
// has a bold face, the first installed of all six is taken. The generic "sans-serif" lets
// fontconfig choose when nothing listed is installed.
std::string FirstInstalled(const FontKind& kind, bool bold) {
  const Installed& fonts = InstalledFonts();
  if (bold) {
    for (size_t i = 0; i < kind.own; ++i)
      if (fonts.bold.count(kind.faces[i])) return kind.faces[i];
  }
  for (size_t i = 0; i < kind.count; ++i)
    if (fonts.families.count(kind.faces[i])) return kind.faces[i];
  return "sans-serif";
}

// Colours are kept as 0x00BBGGRR, with red in the low byte, while an RGB24 pixel is 0x00RRGGBB, so
// red and blue swap: 0x0000FF (red) becomes 0xFF0000.
uint32_t Xrgb(int color) {
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

// Pen offset that puts an odd-width line on pixel centres.
double Half(int width) { return width % 2 ? 0.5 : 0.0; }

}  // namespace

// The name is trimmed after conversion, so " 宋体 " matches 宋体; unknown names take the default kind.
std::string InstalledFamily(std::string_view font_name, bool bold) {
  const std::string name = Trim(GbkToUtf8(font_name));
  for (const FontKind& k : kFontKinds)
    if (IsSameText(name, k.name)) return FirstInstalled(k, bold);
  return FirstInstalled(kDefaultKind, bold);
}

// Sizes below 1 are raised to 1 so the surface can always be made. The surface starts painted
// white, and shapes are drawn without smoothing.
std::unique_ptr<Canvas> Canvas::Screen(int w, int h, int dpi) {
  std::unique_ptr<Canvas> c(new Canvas());
  c->width_ = std::max(1, w);
  c->height_ = std::max(1, h);
  c->dpi_ = dpi;
  c->surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c->width_, c->height_);
  c->cr_ = cairo_create(c->surface_);
  cairo_set_antialias(c->cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(c->cr_, 1, 1, 1);
  cairo_paint(c->cr_);
  c->pages_ = 1;
  return c;
}

// The PDF page is measured in points. Scaling by 72/dpi lets callers draw in printer pixels: at
// 600 dpi, 4960 pixels become 595.2 points.
std::unique_ptr<Canvas> Canvas::Printer(const std::string& file, int w, int h, int dpi) {
  std::unique_ptr<Canvas> c(new Canvas());
  c->width_ = std::max(1, w);
  c->height_ = std::max(1, h);
  c->dpi_ = std::max(1, dpi);
  c->printer_ = true;
  const double scale = 72.0 / c->dpi_;
  c->surface_ = cairo_pdf_surface_create(DiskPath(file).c_str(), c->width_ * scale, c->height_ * scale);
  // Returning here destroys the canvas built so far, and its destructor releases the failed
  // surface.
  if (cairo_surface_status(c->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  c->cr_ = cairo_create(c->surface_);
  cairo_scale(c->cr_, scale, scale);
  c->pages_ = 1;
  return c;
}

// The context is destroyed before the surface it draws on; either may already be null after
// Finish.
Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// Same 0x00BBGGRR layout as Xrgb: the low byte is red.
void Canvas::SetColor(int color) {
  cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

// ---- Text ----

void Canvas::UseFont() {
  const std::string family = InstalledFamily(font.name, font.bold);
  cairo_select_font_face(cr_, family.c_str(),
                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // Points to pixels: 9 pt at 96 dpi is 12 pixels and is smoothed, while 8 pt gives 10.67 pixels
  // and is drawn crisp. On the printer, dpi_ matches the scale set in Printer, so the size comes
  // out right in points.
  const double pixels = std::max(1.0, font.size * dpi_ / 72.0);
  cairo_set_font_size(cr_, pixels);
  cairo_font_options_t* options = cairo_font_options_create();
  const bool crisp = !printer_ && pixels < kSmoothFromPixels;
  cairo_font_options_set_antialias(options, crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
}

// y is the top of the text, not its baseline. save and restore keep the font, the translation and
// the rotation from reaching later drawing.
void Canvas::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const std::string utf8 = GbkToUtf8(text);
  cairo_save(cr_);
  UseFont();
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  cairo_translate(cr_, x, y);
  // The angle is in tenths of a degree and counter-clockwise, while cairo turns clockwise in
  // y-down space, hence the minus: 900 makes the text run upward.
  if (font.angle != 0) cairo_rotate(cr_, -font.angle * kPi / 1800.0);
  SetColor(font.color);
  cairo_move_to(cr_, 0, std::round(fe.ascent));
  cairo_show_text(cr_, utf8.c_str());
  if (font.underline) {
    cairo_text_extents_t te;
    cairo_text_extents(cr_, utf8.c_str(), &te);
    // The underline is ascent/12 thick, rounded, and at least 1 pixel. It sits a third of the
    // descent below the baseline and spans the text's advance.
    const double thick = std::max(1.0, std::round(fe.ascent / 12));
    cairo_rectangle(cr_, 0, std::round(fe.ascent + fe.descent / 3), te.x_advance, thick);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

// Sets the font exactly as TextOut does, so the measured width matches the drawn text; the advance
// is rounded to the nearest pixel.
int Canvas::TextWidth(std::string_view text) {
  if (text.empty()) return 0;
  const std::string utf8 = GbkToUtf8(text);
  cairo_save(cr_);
  UseFont();
  cairo_text_extents_t te;
  cairo_text_extents(cr_, utf8.c_str(), &te);
  cairo_restore(cr_);
  return static_cast<int>(std::lround(te.x_advance));
}

// The text is ignored: the height is the font's ascent plus descent, each rounded on its own.
int Canvas::TextHeight(std::string_view) {
  cairo_save(cr_);
  UseFont();
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  cairo_restore(cr_);
  return static_cast<int>(std::lround(fe.ascent) + std::lround(fe.descent));
}

// ---- Lines and shapes ----

void Canvas::MoveTo(int x, int y) {
  // Only records the pen position for the next LineTo; nothing is drawn.
  at_x_ = x;
  at_y_ = y;
}

// Odd widths move the line half a pixel onto pixel centres: a 1-wide line from (0,5) to (10,5)
// runs at y 5.5 and fills row 5 exactly. Butt caps stop it at x 10 instead of half a width past
// it.
void Canvas::LineTo(int x, int y) {
  const int w = std::max(1, pen.width);
  const double o = Half(w);
  double x1 = at_x_, y1 = at_y_, x2 = x, y2 = y;
  if (y1 == y2) {
    y1 += o, y2 += o;
  } else if (x1 == x2) {
    x1 += o, x2 += o;
  } else {
    x1 += o, y1 += o, x2 += o, y2 += o;
  }
  cairo_new_path(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  SetColor(pen.color);
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  // The unshifted end point becomes the position for the next LineTo.
  at_x_ = x;
  at_y_ = y;
}

void Canvas::Polyline(const std::vector<std::pair<int, int>>& points) {
  // With fewer than two points nothing is drawn and the pen position stays as it was.
  if (points.size() < 2) return;
  const int w = std::max(1, pen.width);
  const double o = Half(w);
  cairo_new_path(cr_);
  // On the empty path the first line_to acts as a move_to, so no stray segment starts at the
  // origin.
  for (const auto& [x, y] : points) cairo_line_to(cr_, x + o, y + o);
  SetColor(pen.color);
  cairo_set_line_width(cr_, w);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr_);
  at_x_ = points.back().first;
  at_y_ = points.back().second;
}

// Fills the current path with the brush (unless clear or told not to) and outlines it with
// the pen.
void Canvas::Stroke(bool fill) {
  // fill_preserve keeps the path so that the outline below strokes the same shape.
  if (fill && !brush.clear) {
    SetColor(brush.color);
    cairo_fill_preserve(cr_);
  }
  SetColor(pen.color);
  cairo_set_line_width(cr_, std::max(1, pen.width));
  cairo_stroke(cr_);
}

// The fill covers whole pixels x1 to x2-1. The outline runs through the centres of the outermost
// pixels: (0,0,10,5) with pen 1 strokes 0.5,0.5 with size 9 by 4, covering columns 0 to 9 and rows
// 0 to 4.
void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  if (!brush.clear) {
    SetColor(brush.color);
    cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
    cairo_fill(cr_);
  }
  const double o = Half(std::max(1, pen.width));
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x1 + o, y1 + o, std::max(0, x2 - x1 - 1), std::max(0, y2 - y1 - 1));
  Stroke(false);
}

void Canvas::RoundRect(int x1, int y1, int x2, int y2, int corner_w, int corner_h) {
  if (x2 <= x1 || y2 <= y1) return;
  const double o = Half(std::max(1, pen.width));
  const double l = x1 + o, t = y1 + o, r = x2 - 1 + o, b = y2 - 1 + o;
  // The corners are quarter ellipses with half the corner sizes as radii, capped at half the box
  // so that opposite corners never cross.
  const double rx = std::min<double>(corner_w / 2.0, (r - l) / 2), ry = std::min<double>(corner_h / 2.0, (b - t) / 2);
  cairo_new_path(cr_);
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    // The floor of 0.01 keeps the scale matrix invertible when a corner size is 0, which gives
    // sharp corners.
    cairo_scale(cr_, std::max(rx, 0.01), std::max(ry, 0.01));
    cairo_arc(cr_, 0, 0, 1, from, from + kPi / 2);
    cairo_restore(cr_);
  };
  // Increasing angles turn clockwise in y-down space, so the corners are joined top-right,
  // bottom-right, bottom-left, then top-left.
  corner(r - rx, t + ry, -kPi / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, kPi / 2);
  corner(l + rx, t + ry, kPi);
  cairo_close_path(cr_);
  Stroke(true);
}

namespace {
// The path of an ellipse's arc in the box, counter-clockwise from start to end (degrees).
void ArcPath(cairo_t* cr, int x1, int y1, int x2, int y2, double start, double end, bool pie) {
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  // Radii of at least 0.5 keep the unit-circle scale from collapsing for an empty box.
  const double rx = std::max(0.5, (x2 - x1) / 2.0), ry = std::max(0.5, (y2 - y1) / 2.0);
  cairo_new_path(cr);
  // A pie starts at the centre and closes back to it, so the fill takes the wedge.
  if (pie) cairo_move_to(cr, cx, cy);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // The angles are negated and traced with arc_negative so that they run counter-clockwise on the
  // screen: 0 to 90 goes from the right point up to the top.
  cairo_arc_negative(cr, 0, 0, 1, -start * kPi / 180, -end * kPi / 180);
  cairo_restore(cr);
  if (pie) cairo_close_path(cr);
}
}  // namespace

void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  ArcPath(cr_, x1, y1, x2, y2, 0, 360, false);
  cairo_close_path(cr_);
  Stroke(true);
}

void Canvas::Arc(int x1, int y1, int x2, int y2, double start, double end) {
  // An end before the start wraps through 0: 300 to 30 becomes 300 to 390.
  if (end < start) end += 360;
  ArcPath(cr_, x1, y1, x2, y2, start, end, false);
  Stroke(false);
}

void Canvas::Pie(int x1, int y1, int x2, int y2, double start, double end) {
  if (end < start) end += 360;
  ArcPath(cr_, x1, y1, x2, y2, start, end, true);
  Stroke(true);
}

void Canvas::FillRect(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  SetColor(brush.color);
  cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
  cairo_fill(cr_);
}

void Canvas::FrameRect(int x1, int y1, int x2, int y2, int color) {
  if (x2 <= x1 || y2 <= y1) return;
  SetColor(color);
  cairo_rectangle(cr_, x1, y1, x2 - x1, 1);
  cairo_rectangle(cr_, x1, y2 - 1, x2 - x1, 1);
  cairo_rectangle(cr_, x1, y1, 1, y2 - y1);
  cairo_rectangle(cr_, x2 - 1, y1, 1, y2 - y1);
  cairo_fill(cr_);
}

// ---- Bitmaps ----

namespace {
// Only used on the printer, where lighten and darken stand in for OR and AND.
cairo_operator_t OperatorOf(CopyMode mode) {
  return mode == CopyMode::kOr ? CAIRO_OPERATOR_LIGHTEN
         : mode == CopyMode::kAnd ? CAIRO_OPERATOR_DARKEN
                                  : CAIRO_OPERATOR_SOURCE;
}
// The masks keep the unused top byte of an RGB24 pixel at zero; the copy mode takes the new colour
// as it is.
uint32_t Combine(uint32_t under, uint32_t over, CopyMode mode) {
  return mode == CopyMode::kOr ? (under | over) & 0xFFFFFF
         : mode == CopyMode::kAnd ? under & over & 0xFFFFFF
                                  : over;
}
}  // namespace

// On the screen the bytes are combined exactly; in a PDF, OR and AND become the lighten and
// darken blends, which give the same result over white and black.
void Canvas::CombineRect(int x1, int y1, int x2, int y2, int color, CopyMode mode) {
  // On the screen, only the part of the box that lies on the surface is changed.
  if (x2 <= x1 || y2 <= y1) return;
  if (printer_) {
    cairo_save(cr_);
    cairo_set_operator(cr_, OperatorOf(mode));
    SetColor(color);
    cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return;
  }
  // The surface is flushed before its bytes are touched and marked dirty after, so that cairo's
  // view of the pixels agrees with the bytes.
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const uint32_t over = Xrgb(color);
  for (int y = std::max(0, y1); y < std::min(y2, height_); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = std::max(0, x1); x < std::min(x2, width_); ++x) row[x] = Combine(row[x], over, mode);
  }
  cairo_surface_mark_dirty(surface_);
}

void Canvas::DrawBitmap(const RgbImage& picture, int x, int y, CopyMode mode) {
  if (picture.width <= 0 || picture.height <= 0) return;
  if (printer_) {
    // The picture goes into a temporary RGB24 surface: p[0], p[1] and p[2] become red, green and
    // blue.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int py = 0; py < picture.height; ++py) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(py) * stride);
      for (int px = 0; px < picture.width; ++px) {
        const uint8_t* p = picture.At(px, py);
        row[px] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_set_operator(cr_, OperatorOf(mode));
    cairo_set_source_surface(cr_, image, x, y);
    // The fill is limited to the picture's own rectangle, so only it is combined with the page.
    cairo_rectangle(cr_, x, y, picture.width, picture.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
    return;
  }
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // Rows and columns that fall off the surface are skipped one by one, so a picture may overhang
  // any edge.
  for (int py = 0; py < picture.height; ++py) {
    const int ty = y + py;
    if (ty < 0 || ty >= height_) continue;
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(ty) * stride);
    for (int px = 0; px < picture.width; ++px) {
      const int tx = x + px;
      if (tx < 0 || tx >= width_) continue;
      const uint8_t* p = picture.At(px, py);
      const uint32_t over = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      row[tx] = Combine(row[tx], over, mode);
    }
  }
  cairo_surface_mark_dirty(surface_);
}

// ---- Pages and files ----

void Canvas::NewPage() {
  // A screen canvas has its single page only; NewPage does nothing on it.
  if (!printer_) return;
  cairo_show_page(cr_);
  ++pages_;
}

// Writing the PDF needs the context destroyed and the surface finished. cr_ is null afterwards, so
// nothing may be drawn; a second call gives false.
bool Canvas::Finish() {
  if (!printer_ || !surface_) return false;
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  return ok;
}

// A printer canvas, or a finished one, gives an empty picture. Otherwise each 0x00RRGGBB pixel is
// unpacked into its R, G and B bytes.
RgbImage Canvas::Picture() const {
  RgbImage out;
  if (printer_ || !surface_) return out;
  cairo_surface_flush(surface_);
  out.width = width_;
  out.height = height_;
  out.pixels.resize(static_cast<size_t>(width_) * height_ * 3);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      uint8_t* p = out.At(x, y);
      p[0] = static_cast<uint8_t>(row[x] >> 16);
      p[1] = static_cast<uint8_t>(row[x] >> 8);
      p[2] = static_cast<uint8_t>(row[x]);
    }
  }
  return out;
}

bool Canvas::WritePng(const std::string& file) const { return WritePngFile(Picture(), file); }

}  // namespace qirn
