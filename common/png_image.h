// Writing RGB pictures as PNG files (8-bit RGB, no interlace), through libpng.
#pragma once
#include <string>
#include <string_view>

#include "common/jpeg_image.h"

namespace qirn {

// The PNG file's bytes; empty for an empty picture.
std::string EncodePng(const RgbImage& image);
// Writes the picture as a PNG file, replacing it whole; false when not written.
bool WritePngFile(const RgbImage& image, std::string_view file);

}  // namespace qirn
