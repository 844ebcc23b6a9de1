// JPEG pictures in memory: decoding to RGB pixels, encoding back, and stretching a part of a
// picture onto a new size. Pictures are plain RGB (three bytes a pixel, rows top to bottom).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes

  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// True when the bytes begin as a JPEG file does (FF D8 FF).
bool LooksLikeJpeg(std::string_view bytes);
// Decodes a JPEG file's bytes (grey pictures come out as RGB); false when they are no JPEG
// or the picture has more than 50 million pixels.
bool DecodeJpeg(std::string_view bytes, RgbImage& out);
// Encodes the picture as a baseline JPEG; empty when the picture is empty.
std::string EncodeJpeg(const RgbImage& image, int quality = 75);
// The rectangle (x, y, w, h) of src stretched onto a new picture of out_w by out_h pixels; each
// new pixel is the mean of the source pixels it covers (nearest pixel when enlarging).
// The rectangle must lie inside src and every size must be above 0.
RgbImage StretchRect(const RgbImage& src, int x, int y, int w, int h, int out_w, int out_h);

}  // namespace qirn
