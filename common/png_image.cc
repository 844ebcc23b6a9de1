// PNG encoding through libpng's simplified writing interface (8-bit RGB, no interlace).
#include "common/png_image.h"

#include <png.h>

#include "common/picture_fit.h"

namespace qirn {

std::string EncodePng(const RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) return "";
  if (image.pixels.size() < static_cast<size_t>(image.width) * image.height * 3) return "";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const png_int_32 stride = image.width * 3;
  // The first call measures, the second writes into a buffer of that size.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, nullptr)) {
    return "";
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride,
                                 nullptr)) {
    return "";
  }
  out.resize(size);
  return out;
}

bool WritePngFile(const RgbImage& image, std::string_view file) {
  const std::string bytes = EncodePng(image);
  return !bytes.empty() && ReplaceFileWhole(file, bytes);
}

}  // namespace qirn
