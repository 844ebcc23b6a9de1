// Text in report cells: aligned on one line, wrapped with a shrinking font, split at "|",
// written vertically, and fonts turned by an angle. Code page 936 text is walked by character.
#include <algorithm>

#include "reports/canvas_helpers.h"

namespace qirn {
namespace {

constexpr int kSmallestSize = 7;

// The length of the character at i: 2 for a lead byte above 128 with its trail byte.
size_t CharLength(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]) > 128 && i + 1 < text.size() ? 2 : 1;
}

// The start of the text's last character.
size_t LastCharAt(std::string_view text) {
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i += CharLength(text, i)) last = i;
  return last;
}

// Takes the font down a point at a time until `fits` holds or its size falls below 7.
template <typename Fits>
void ShrinkUntil(Canvas& c, Fits fits) {
  while (!fits() && c.font.size >= kSmallestSize) --c.font.size;
}

enum class Side { kLeft, kCentre, kRight };

// Where a wrapped block of n lines starts below the box's top: centred, but never above the
// margin. The drawing and the fit test below both take it from here, so a block is found to
// fit exactly when every one of its lines is drawn.
int BlockTop(int height, int margin, int lines, int line_height) {
  return std::max((height - lines * line_height) / 2, margin);
}

// Wraps the text, shrinking the font until the lines fit the height or the size falls below
// 7; the lines and the line height.
int WrapToFit(Canvas& c, std::string_view text, int margin, int height, int width, TextList& lines) {
  int line_height = 0;
  ShrinkUntil(c, [&] {
    lines.clear();
    WrapTextLines(c, width - 2 * margin, text, lines);
    line_height = std::max(1, c.TextHeight("\xB9\xFA"));  // "国"
    const int n = static_cast<int>(lines.size());
    return BlockTop(height, margin, n, line_height) + n * line_height <= height;
  });
  return line_height;
}

void DrawWrapped(Canvas& c, int x, int y, Side side, std::string_view text, int margin,
                 int height, int width) {
  const int size = c.font.size;
  TextList lines;
  const int lh = WrapToFit(c, text, margin, height, width, lines);
  const int top = BlockTop(height, margin, static_cast<int>(lines.size()), lh);
  size_t shown = 0;
  while (shown < lines.size() && top + static_cast<int>(shown + 1) * lh <= height) ++shown;
  if (side != Side::kRight && shown > 0 && shown < lines.size()) {
    // The left and centred forms mark the cut after the last line that fits, still inside
    // the box.
    std::string& last = lines[shown - 1];
    while (!last.empty() && c.TextWidth(last + "..") > width - 2 * margin) last.erase(LastCharAt(last));
    last += "..";
  }
  for (size_t i = 0; i < shown; ++i) {
    const int ly = y + top + static_cast<int>(i) * lh;
    const int tw = c.TextWidth(lines[i]);
    const int lx = side == Side::kRight    ? x + width - margin - tw
                   : side == Side::kCentre ? x + (width - tw) / 2
                                           : x + margin;
    c.TextOut(lx, ly, lines[i]);
  }
  c.font.size = size;
}

void DrawOneSide(Canvas& c, int x, int y, bool one_line, Side side, std::string_view text,
                 int margin, int height, int width) {
  if (text.empty()) return;
  const int tw = c.TextWidth(text);
  if (width >= tw + 2 * margin || one_line) {
    if (side == Side::kCentre) return DrawTextCentred(c, x, y, text, height, width);
    const int ty = y + (height - c.TextHeight(text)) / 2;
    c.TextOut(side == Side::kRight ? x + width - margin - tw : x + margin, ty, text);
    return;
  }
  DrawWrapped(c, x, y, side, text, margin, height, width);
}

}  // namespace

void TextOutAligned(Canvas& c, int x, int y, bool one_line, std::string_view code,
                    std::string_view text, int margin, int height, int width) {
  if (code == "1") DrawTextCentredFit(c, x, y, one_line, text, margin, height, width);
  else if (code == "2") DrawTextRight(c, x, y, one_line, text, margin, height, width);
  else DrawTextLeft(c, x, y, one_line, text, margin, height, width);
}

void DrawTextCentred(Canvas& c, int x, int y, std::string_view text, int height, int width) {
  if (text.empty()) return;
  c.TextOut(x + (width - c.TextWidth(text)) / 2, y + (height - c.TextHeight(text)) / 2, text);
}

void DrawTextLeft(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                  int height, int width) {
  DrawOneSide(c, x, y, one_line, Side::kLeft, text, margin, height, width);
}

void DrawTextCentredFit(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                        int height, int width) {
  DrawOneSide(c, x, y, one_line, Side::kCentre, text, margin, height, width);
}

void DrawTextRight(Canvas& c, int x, int y, bool one_line, std::string_view text, int margin,
                   int height, int width) {
  DrawOneSide(c, x, y, one_line, Side::kRight, text, margin, height, width);
}

void DrawTextLinesCentred(Canvas& c, int x, int y, std::string_view text, int height, int width) {
  const TextList lines = SplitStr("|", text);
  const int lh = c.TextHeight(text);
  const int block = static_cast<int>(lines.size()) * lh;
  int ly = y + (block > height ? 0 : (height - block) / 2);
  for (const std::string& line : lines) {
    if (!line.empty()) c.TextOut(x + (width - c.TextWidth(line)) / 2, ly, line);
    ly += lh;
  }
}

void FitFontToBox(Canvas& c, std::string_view text, int height, int width) {
  const TextList lines = SplitStr("|", text);
  auto fits = [&] {
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, c.TextWidth(line));
    return static_cast<int>(lines.size()) * c.TextHeight(text) <= height && widest <= width;
  };
  while (c.font.size > 1 && !fits()) --c.font.size;
}

void WrapTextLines(Canvas& c, int width, std::string_view text, TextList& lines) {
  if (IsBlank(text)) return;
  std::string line;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (ch == "\r") {
      lines.push_back(line);
      line.clear();
      continue;
    }
    if (ch == "\n") continue;
    std::string longer = line + std::string(ch);
    if (!line.empty() && c.TextWidth(longer) > width) {
      lines.push_back(line);
      longer = std::string(ch);
    }
    line = std::move(longer);
  }
  if (!line.empty()) lines.push_back(line);
}

void DrawVerticalText(Canvas& c, int x, int y, std::string_view code, std::string_view text,
                      int margin, int height, int width) {
  if (text.empty()) return;
  const Font upright = c.font;
  struct Glyph {
    std::string text;
    bool turned;
    int step;
  };
  std::vector<Glyph> glyphs;
  int total = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    Glyph g{std::string(text.substr(i, n)), n == 1, 0};
    i += n;
    g.step = g.turned ? c.TextWidth(g.text) : c.TextHeight(g.text);
    total += g.step;
    glyphs.push_back(std::move(g));
  }
  int gy = y + (height - total) / 2;
  const int th = c.TextHeight(text);
  for (const Glyph& g : glyphs) {
    if (g.turned) {
      // Turned clockwise, the character hangs left of its reference point.
      SetFontAngle(c, upright, -900);
      c.TextOut(x + (width + th) / 2, gy, g.text);
      c.font = upright;
    } else {
      c.TextOut(x + (width - c.TextWidth(g.text)) / 2, gy, g.text);
    }
    gy += g.step;
  }
}

void SetFontAngle(Canvas& c, const Font& font, int angle) {
  Font turned = font;
  const int styles = font.bold + font.italic + font.underline;
  if (styles > 1) turned.bold = turned.italic = turned.underline = false;
  turned.angle = angle;
  c.font = turned;
}

}  // namespace qirn
