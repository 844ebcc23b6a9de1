// Reading back what the drawing tests print and paint: a command's output, the pages of a PDF,
// its words with their boxes in points (pdftotext -bbox), a PDF page rendered to a picture
// (pdftoppm), PNG files read into pictures, and text ink in a picture: whether texts keep
// clear of the lines around them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/disk.h"
#include "common/jpeg_image.h"
#include "tests/support/png_read.h"

namespace qirn {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline int PdfPages(const std::string& pdf) {
  const std::string info = CommandOutput("pdfinfo '" + DiskPath(pdf) + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// A word of a PDF page (UTF-8) and its box in points from the page's top-left corner.
struct PdfWord {
  int page = 0;  // 1-based
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
  double CentreX() const { return (x1 + x2) / 2; }
  double CentreY() const { return (y1 + y2) / 2; }
};

inline std::vector<PdfWord> PdfWords(const std::string& pdf) {
  const std::string html = CommandOutput("pdftotext -bbox '" + DiskPath(pdf) + "' - 2>/dev/null");
  std::vector<PdfWord> words;
  int page = 0;
  auto number = [&](size_t from, const char* key) {
    const size_t at = html.find(key, from);
    return at == std::string::npos ? 0.0 : std::atof(html.c_str() + at + std::string(key).size());
  };
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0) {
      ++page;
    } else if (html.compare(at, 6, "<word ") == 0) {
      const size_t open_end = html.find('>', at), close = html.find("</word>", at);
      if (open_end == std::string::npos || close == std::string::npos) break;
      PdfWord w{page, number(at, "xMin=\""), number(at, "yMin=\""), number(at, "xMax=\""),
                number(at, "yMax=\""), html.substr(open_end + 1, close - open_end - 1)};
      words.push_back(std::move(w));
      at = close;
    }
  }
  return words;
}

inline RgbImage ReadPngFile(const std::string& file) { return ReadPng(ReadWholeFile(file)); }

// Page `page` of the PDF rendered at dpi into `png` (a path of the file layer) and read back;
// shapes without smoothing, as the screen canvas draws them, text smoothed.
// With a band height above 0 only the rows from band_top (pixels at dpi) down that far.
inline RgbImage RenderPdfPage(const std::string& pdf, int page, int dpi, const std::string& png,
                              int band_top = 0, int band_height = 0) {
  std::string base = DiskPath(png);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  const std::string p = std::to_string(page);
  const std::string band =
      band_height > 0 ? " -y " + std::to_string(band_top) + " -H " + std::to_string(band_height)
                      : "";
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -aaVector no -png -f " + p +
                              " -l " + p + band + " -singlefile '" + DiskPath(pdf) + "' '" + base +
                              "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadPngFile(base + ".png");
}

// Text ink: black, or the grey of a smoothed text's edge; never the colour of a line (the
// layouts' light blue-grey, the money columns' blue and red), which is drawn unsmoothed.
inline bool TextInk(const uint8_t* p) {
  const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
  return hi < 170 && hi - lo < 40;
}

// The pixels of text ink in the box (left and top inside, right and bottom outside) of a
// picture, and the darkest of them (the sum of its channels; 765 when there is none).
struct TextInkFound {
  int count = 0;
  int darkest = 765;
  double x_sum = 0;
  double CentreX() const { return count ? x_sum / count : 0; }
};
inline TextInkFound TextInkIn(const RgbImage& img, int left, int top, int right, int bottom) {
  TextInkFound found;
  for (int y = std::max(0, top); y < std::min(bottom, img.height); ++y) {
    for (int x = std::max(0, left); x < std::min(right, img.width); ++x) {
      const uint8_t* p = img.At(x, y);
      if (!TextInk(p)) continue;
      ++found.count;
      found.x_sum += x + 0.5;
      found.darkest = std::min(found.darkest, p[0] + p[1] + p[2]);
    }
  }
  return found;
}

}  // namespace qirn
