// The JPEG layer: a picture survives encoding and decoding, grey pictures come out as RGB,
// stretching averages what it covers, and damaged or oversized files are refused.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/picture_fit.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"

namespace qirn {
namespace {

RgbImage Filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

// A grey JPEG written straight through libjpeg.
std::string GreyJpeg(int w, int h, uint8_t level) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(w, level);
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

TEST(JpegImage, RoundTripGreyInputAndStretch) {
  RgbImage back;
  ASSERT_TRUE(DecodeJpeg(EncodeJpeg(Filled(30, 20, 200, 40, 40), 95), back));
  EXPECT_EQ(back.width, 30);
  EXPECT_EQ(back.height, 20);
  EXPECT_NEAR(back.At(15, 10)[0], 200, 8);
  EXPECT_NEAR(back.At(15, 10)[1], 40, 8);

  ASSERT_TRUE(DecodeJpeg(GreyJpeg(8, 8, 90), back));
  EXPECT_EQ(back.pixels.size(), 8u * 8 * 3);
  EXPECT_NEAR(back.At(3, 3)[0], 90, 3);
  EXPECT_EQ(back.At(3, 3)[0], back.At(3, 3)[2]);

  // Half black, half white, shrunk to one pixel: the mean grey.
  RgbImage halves = Filled(4, 2, 0, 0, 0);
  for (int x = 2; x < 4; ++x) {
    for (int y = 0; y < 2; ++y) halves.At(x, y)[0] = halves.At(x, y)[1] = halves.At(x, y)[2] = 255;
  }
  RgbImage one = StretchRect(halves, 0, 0, 4, 2, 1, 1);
  EXPECT_EQ(one.At(0, 0)[0], 128);
  RgbImage big = StretchRect(halves, 1, 0, 2, 1, 4, 2);  // enlarging repeats pixels
  EXPECT_EQ(big.At(0, 0)[0], 0);
  EXPECT_EQ(big.At(3, 1)[0], 255);
}

TEST(JpegImage, DamagedAndOversizedFilesAreRefused) {
  RgbImage out;
  const std::string good = EncodeJpeg(Filled(16, 16, 1, 2, 3));
  EXPECT_FALSE(DecodeJpeg("", out));
  EXPECT_FALSE(DecodeJpeg("\x89PNG\r\n", out));
  EXPECT_FALSE(DecodeJpeg(good.substr(0, 40), out));
  EXPECT_TRUE(out.pixels.empty());
  // The same file claiming 65535 by 65535 pixels in its frame header.
  std::string huge = good;
  const size_t sof = huge.find("\xff\xc0", 2);
  ASSERT_NE(sof, std::string::npos);
  for (size_t i = sof + 5; i < sof + 9; ++i) huge[i] = '\xff';
  EXPECT_FALSE(DecodeJpeg(huge, out));
  EXPECT_EQ(EncodeJpeg(RgbImage()), "");
}

// A fitted picture is a real JPEG (djpeg, libjpeg-turbo's own decoder, reads it) of the
// fitted size, written into a folder made for it; no target comes of a source that is no JPEG.
TEST(PictureFit, ResizedFileIsARealJpegInItsNewFolder) {
  TempDir dir;
  const std::string source = JoinPath(dir.path(), "big.jpg");
  ASSERT_TRUE(WriteWholeFile(source, EncodeJpeg(Filled(4000, 3000, 30, 120, 200))));
  const std::string target = JoinPath(dir.path(), "jpg\\B\\small.jpg");
  ASSERT_TRUE(ResizeJpegFile(source, target, 800, 800));
  int status = 0;
  const std::string pnm = RunCommand("djpeg '" + DiskPath(target) + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << "djpeg (libjpeg-turbo-progs) could not read the picture: " << pnm;
  EXPECT_EQ(pnm.substr(0, 11), "P6\n800 600\n");

  const std::string text = JoinPath(dir.path(), "note.jpg");
  ASSERT_TRUE(WriteWholeFile(text, "not a picture"));
  const std::string none = JoinPath(dir.path(), "none\\x.jpg");
  EXPECT_FALSE(ResizeJpegFile(text, none, 800, 800));
  EXPECT_FALSE(FileExists(none));
  EXPECT_FALSE(DirExists(JoinPath(dir.path(), "none")));
}

}  // namespace
}  // namespace qirn
