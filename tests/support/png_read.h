// A PNG read back through libpng, which checks its signature, chunks and CRCs.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "common/png_image.h"

namespace qirn {

inline RgbImage ReadPng(const std::string& png) {
  RgbImage img;
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
    ADD_FAILURE() << reader.message;
    return img;
  }
  reader.format = PNG_FORMAT_RGB;
  img.width = static_cast<int>(reader.width);
  img.height = static_cast<int>(reader.height);
  img.pixels.resize(PNG_IMAGE_SIZE(reader));
  EXPECT_TRUE(png_image_finish_read(&reader, nullptr, img.pixels.data(), 0, nullptr))
      << reader.message;
  return img;
}

}  // namespace qirn
