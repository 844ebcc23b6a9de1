// Painting the start page: tiles, shadowed lines through FreeType with a CJK font, the masked
// logo, and the PNG file the operator opens.
#include "server/start_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/png_image.h"
#include "common/resources.h"
#include "server/main_window.h"

namespace qirn {
namespace {

// kHintHome is the hint HintAt sets over the logo; kHintShort is the one MouseMoveAt sets.
const std::string kHintHome = G("云办公首页");
const std::string kHintShort = G("首页");
// The first laid line's top sits at y = 50; kFirstHeight is the gap an empty line adds when it
// comes before any drawn line.
constexpr int kFirstLineY = 50;
constexpr int kFirstHeight = 15;
// Used when a line's size part parses to zero or less.
constexpr int kDefaultSize = 16;

// Fonts holding the Chinese characters of the lines, first found wins; "start_page_font" in
// the environment names another.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

// One FreeType face for the process; calls are serialised.
struct Font {
  std::mutex mu;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool tried = false;

  // Only the first call tries anything: `tried` is set before the attempt, so a failed FreeType
  // start or no loadable face stays failed for the life of the process. The environment's font is
  // tried before the list, in order.
  bool Ready() {
    if (tried) return face != nullptr;
    tried = true;
    if (FT_Init_FreeType(&lib) != 0) return false;
    std::vector<std::string> files;
    if (const char* own = std::getenv("start_page_font")) files.push_back(own);
    for (const char* f : kFontFiles) files.push_back(f);
    for (const std::string& f : files) {
      if (FT_New_Face(lib, f.c_str(), 0, &face) == 0) return true;
      face = nullptr;
    }
    return false;
  }
};

Font& TheFont() {
  // Allocated and never freed, so the face stays usable even while statics are being destroyed at
  // exit.
  static Font* font = new Font();
  return *font;
}

// Font size in points to pixels on a 96-dpi screen.
int Pixels(int size) { return std::max(1, size * 96 / 72); }

// The GBK text goes to UTF-8, then each code point is read from its lead byte's length class,
// taking six bits from each following byte; bytes E4 B8 AD give n = 3 and 0x4E2D. A sequence cut
// short at the end keeps only the bits present.
std::u32string CodePoints(std::string_view gbk) {
  const std::string utf8 = GbkToUtf8(gbk);
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Measures, and with `target` draws in `colour` at (x, y) as the text's top-left corner.
TextExtent FontText(std::string_view text, int size, RgbImage* target = nullptr, int x = 0,
                    int y = 0, uint8_t colour = 0) {
  Font& font = TheFont();
  // The face and its glyph slot are shared, so the whole measure or draw holds the font's lock.
  std::lock_guard<std::mutex> lock(font.mu);
  // Size 16 gives 16 * 96 / 72 = 21 pixels after integer division.
  const int px = Pixels(size);
  if (!font.Ready() || FT_Set_Pixel_Sizes(font.face, 0, px) != 0) {
    // 10 bytes of text at 21 pixels reserve 105 by 21.
    return {static_cast<int>(text.size()) * px / 2, px};  // no font: room kept, nothing drawn
  }
  const FT_Size_Metrics& m = font.face->size->metrics;
  // FreeType metrics are 26.6 fixed point; shifting by 6 gives whole pixels. The ascent turns the
  // caller's top-left corner into a baseline.
  const int ascent = static_cast<int>(m.ascender >> 6);
  TextExtent extent{0, static_cast<int>(m.height >> 6)};
  int pen = x;
  for (char32_t cp : CodePoints(text)) {
    // Measuring loads metrics only; a character that fails to load adds no width.
    if (FT_Load_Char(font.face, cp, target != nullptr ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) {
      continue;
    }
    const FT_GlyphSlot g = font.face->glyph;
    if (target != nullptr) {
      const FT_Bitmap& b = g->bitmap;
      for (unsigned r = 0; r < b.rows; ++r) {
        for (unsigned col = 0; col < b.width; ++col) {
          const int tx = pen + g->bitmap_left + static_cast<int>(col);
          // Top plus ascent is the baseline; bitmap_top raises the glyph's first row above it.
          const int ty = y + ascent - g->bitmap_top + static_cast<int>(r);
          if (tx < 0 || ty < 0 || tx >= target->width || ty >= target->height) continue;
          const int alpha = b.buffer[r * b.pitch + col];
          uint8_t* p = target->At(tx, ty);
          // Coverage blends the pixel toward `colour`: alpha 255 paints it fully, 0 leaves it; a
          // channel of 200 under alpha 128 with colour 0 becomes 200 * 127 / 255 = 99.
          for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>((p[ch] * (255 - alpha) + colour * alpha) / 255);
        }
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  // Width is the summed advances; height is the face's line height, not that of the glyphs drawn.
  extent.width = pen - x;
  return extent;
}

// A plain tile when the window has no background picture.
RgbImage DefaultTile() {
  // Green rises with the row (90 to 121), blue with the column (150 to 181).
  RgbImage tile;
  tile.width = tile.height = 32;
  tile.pixels.resize(32 * 32 * 3);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = tile.At(x, y);
      p[0] = 40;
      p[1] = static_cast<uint8_t>(90 + y);
      p[2] = static_cast<uint8_t>(150 + x);
    }
  }
  return tile;
}

bool LoadJpegResource(std::string_view name, RgbImage& out) {
  std::string bytes;
  return LoadResBytes(name, bytes) && DecodeJpeg(bytes, out);
}

}  // namespace

StartPage::StartPage() : background_(DefaultTile()) {}

void StartPage::SetImages(RgbImage background, RgbImage logo) {
  // A picture with no size keeps the current tile, so Paint's modulo by the tile size never
  // divides by zero.
  if (background.width > 0 && background.height > 0) background_ = std::move(background);
  logo_ = std::move(logo);
  // Centred on the current width; Resize centres again, so either order works. Width 800 with a
  // 200-wide logo gives 300.
  logo_left_ = (width_ - logo_.width) / 2;
}

void StartPage::Resize(int w, int h) {
  // Sizes of zero or less are ignored and the old size stays.
  if (w <= 0 || h <= 0) return;
  width_ = w;
  height_ = h;
  logo_left_ = (w - logo_.width) / 2;
}

// Each line is "caption=size". A drawn line's top is the running y, which then grows by twice its
// height; an empty caption only adds the last drawn height. A first line of height 26 sits at 50
// and the next starts at 102.
std::vector<LaidLine> StartPage::LayoutLines(const TextMeasure& measure) const {
  std::vector<LaidLine> out;
  int y = kFirstLineY;
  int last_height = kFirstHeight;
  for (const std::string& line : lines_) {
    const std::string caption = StrBefore("=", line);
    int size = ToInt(StrAfter("=", line));
    if (size <= 0) size = kDefaultSize;
    if (caption.empty()) {
      y += last_height;
      continue;
    }
    // A given measure stands in for FreeType, so layout works without any font.
    const TextExtent e = measure ? measure(caption, size) : FontText(caption, size);
    // Centred; a caption wider than the page gets a negative x, and drawing clips it.
    out.push_back({caption, size, (width_ - e.width) / 2, y});
    last_height = e.height;
    y += 2 * e.height;
  }
  return out;
}

RgbImage StartPage::Paint() {
  RgbImage page;
  page.width = width_;
  page.height = height_;
  page.pixels.resize(static_cast<size_t>(width_) * height_ * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // The background is tiled by wrapping both coordinates.
      const uint8_t* src = background_.At(x % background_.width, y % background_.height);
      std::copy(src, src + 3, page.At(x, y));
    }
  }
  for (const LaidLine& l : LayoutLines()) {
    // Each line is drawn white, then black one pixel right and down over it.
    FontText(l.caption, l.size, &page, l.x, l.y, 255);
    FontText(l.caption, l.size, &page, l.x + 1, l.y + 1, 0);
  }
  // With a tolerance of 10 the floor is 240: a logo pixel whose three channels are all 240 or more
  // is left out.
  const int floor = 250 - kLogoMaskTolerance;
  for (int y = 0; y < logo_.height; ++y) {
    for (int x = 0; x < logo_.width; ++x) {
      const uint8_t* src = logo_.At(x, y);
      if (src[0] >= floor && src[1] >= floor && src[2] >= floor) continue;  // near white: masked
      const int px = logo_left_ + x, py = kLogoTop + y;
      if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
      std::copy(src, src + 3, page.At(px, py));
    }
  }
  return page;
}

// Bounds are inclusive, so a 200-wide logo at 300 answers for x from 300 through 500.
bool StartPage::OverLogo(int x, int y) const {
  return x >= logo_left_ && x <= logo_left_ + logo_.width && y >= kLogoTop &&
         y <= kLogoTop + logo_.height;
}

bool StartPage::HintAt(int x, int y) {
  if (!OverLogo(x, y)) return false;
  hint_ = kHintHome;
  return true;
}

bool StartPage::MouseMoveAt(int x, int y) {
  if (!OverLogo(x, y)) return false;
  selected_ = kHotSpotLogo;
  hint_ = kHintShort;
  return true;
}

// The IP line carries no "=size" part.
TextList StartPageLines(std::string_view local_ip) {
  return {G("Vesk云服务器=20"),
          G("内网IP:") + std::string(local_ip),
          G("财务、进销存共享=11"),
          G("局域网办公:浏览器输入内网IP=11"),
          G("广域网办公:浏览器输入云网IP=11"),
          G("手机办公:【Vesk网】公众号内点【我的-云办公】=11")};
}

bool WriteStartPage(MainWindow& window, int w, int h) {
  StartPage page;
  RgbImage background, logo;
  // Results are not checked: a picture with no size leaves the default tile, and a logo with no
  // size draws nothing.
  LoadJpegResource("start_bk", background);
  LoadJpegResource("start_logo", logo);
  page.SetImages(std::move(background), std::move(logo));
  page.Resize(w, h);
  page.SetLines(StartPageLines(window.local_ip()));
  return WritePngFile(page.Paint(), JoinPath(window.data_root(), "start_page.png"));
}

}  // namespace qirn
