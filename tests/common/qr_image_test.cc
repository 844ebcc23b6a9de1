// QR pictures: five pixels a module inside a ten-pixel white margin, the symbol's size chosen
// by the text, and no picture for a text no symbol can hold; the terminal text of a symbol,
// read back by zbarimg as the same link.
#include "common/qr_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/disk.h"
#include "test_support.h"

namespace qirn {
namespace {

bool White(const RgbImage& image, int x, int y) { return image.At(x, y)[0] == 255; }

TEST(QrImage, ModulesOfFivePixelsInsideAWhiteMargin) {
  RgbImage image;
  ASSERT_TRUE(MakeQrImage("hello", image));
  EXPECT_EQ(image.width, 125);  // 21 modules
  EXPECT_EQ(image.height, 125);
  for (int i = 0; i < 125; ++i) {
    for (int m = 0; m < 10; ++m) {
      EXPECT_TRUE(White(image, i, m) && White(image, m, i) && White(image, i, 124 - m) &&
                  White(image, 124 - m, i))
          << i << "," << m;
    }
  }
  // The finder pattern's corner module fills (10,10)..(14,14); the light ring follows it.
  for (int d = 0; d < 5; ++d) EXPECT_FALSE(White(image, 10 + d, 10 + d));
  EXPECT_TRUE(White(image, 15, 15));

  ASSERT_TRUE(MakeQrImage(std::string(250, 'q'), image));  // version 10: 57 modules
  EXPECT_EQ(image.width, 305);
  const std::string jpeg = QrCodeJpeg("hello");
  RgbImage decoded;
  ASSERT_TRUE(DecodeJpeg(jpeg, decoded));
  EXPECT_EQ(decoded.width, 125);

  EXPECT_FALSE(MakeQrImage("", image));
  EXPECT_FALSE(MakeQrImage(std::string(5000, 'q'), image));
  EXPECT_EQ(QrCodeJpeg(std::string(5000, 'q')), "");
}

// The terminal text read back into a picture: each module two blanks on a black or white
// background; four pixels a module, in a white margin.
RgbImage PictureOfTerminalText(const std::string& text, int* modules_across) {
  std::vector<std::vector<bool>> rows(1);  // dark modules
  bool dark = false;
  int half = 0;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, kQrTerminalDark.size(), kQrTerminalDark) == 0) {
      dark = true;
      i += kQrTerminalDark.size();
    } else if (text.compare(i, kQrTerminalLight.size(), kQrTerminalLight) == 0) {
      dark = false;
      i += kQrTerminalLight.size();
    } else if (text.compare(i, kQrTerminalReset.size(), kQrTerminalReset) == 0) {
      i += kQrTerminalReset.size();
    } else if (text[i] == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      EXPECT_EQ(text[i], ' ');
      if (++half % 2 == 0) rows.back().push_back(dark);
      ++i;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  const int n = static_cast<int>(rows.size());
  *modules_across = n;
  RgbImage image;
  image.width = image.height = 4 * n + 40;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * 3, 255);
  for (int y = 0; y < n; ++y) {
    EXPECT_EQ(static_cast<int>(rows[y].size()), n) << "row " << y;
    for (int x = 0; x < n && x < static_cast<int>(rows[y].size()); ++x) {
      if (!rows[y][x]) continue;
      for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) std::fill_n(image.At(20 + 4 * x + px, 20 + 4 * y + py), 3, 0);
    }
  }
  return image;
}

TEST(QrImage, TerminalTextReadsBackAsTheSameLink) {
  const std::string link = "http://192.0.2.2:8009/jxc/wx/wx_look_jxc?&mm=1&openid=1234&t=1&id=12345";
  const std::string text = QrCodeTerminalText(link);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_not_of(" \n\x1b[0147m"), std::string::npos);  // ASCII escapes only
  int n = 0;
  const RgbImage image = PictureOfTerminalText(text, &n);
  RgbImage symbol;
  ASSERT_TRUE(MakeQrImage(link, symbol));
  EXPECT_EQ(n, (symbol.width - 20) / 5 + 4);  // the symbol and two light modules each side
  // Every line ends back in the terminal's own colours.
  size_t pos = 0, lines = 0;
  for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1, ++lines)
    EXPECT_EQ(text.substr(end - kQrTerminalReset.size(), kQrTerminalReset.size()), kQrTerminalReset);
  EXPECT_EQ(lines, static_cast<size_t>(n));

  TempDir dir;
  const std::string file = dir.path() + "/code.jpg";
  ASSERT_TRUE(WriteWholeFile(file, EncodeJpeg(image, 95)));
  std::string out;
  FILE* pipe = ::popen(("zbarimg --quiet --raw '" + file + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[512];
  for (size_t k; (k = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, k);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  EXPECT_EQ(out, link);
  EXPECT_EQ(QrCodeTerminalText(""), "");
  EXPECT_EQ(QrCodeTerminalText(std::string(5000, 'q')), "");
}

}  // namespace
}  // namespace qirn
