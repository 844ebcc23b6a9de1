// QR pictures: five pixels a module inside a ten-pixel white margin, the symbol's size chosen
// by the text, and no picture for a text no symbol can hold.
#include "common/qr_image.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qirn
