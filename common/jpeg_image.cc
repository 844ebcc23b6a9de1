// JPEG decoding and encoding through libjpeg(-turbo); its errors end the call through the
// error manager's jump, so nothing with a destructor is made between setjmp and the library calls.
#include "common/jpeg_image.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstdio>

namespace qirn {
namespace {

// The standard error manager comes first, so the library's err pointer can be cast back to this
// whole struct to reach the jump buffer.
struct JumpErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Takes the place of the library's error exit, which would otherwise end the process; control
// returns with value 1 to the setjmp in the calling function.
void JumpOnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JumpErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Drops the warnings and traces the library would otherwise print.
void NoMessages(j_common_ptr) {}

// Larger pictures are refused rather than decoded (about 150 MB of pixels).
constexpr uint64_t kMaxPixels = 50'000'000;

}  // namespace

bool LooksLikeJpeg(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
         static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF;
}

bool DecodeJpeg(std::string_view bytes, RgbImage& out) {
  out = RgbImage();
  if (!LooksLikeJpeg(bytes)) return false;
  jpeg_decompress_struct info;
  JumpErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpOnError;
  errors.base.output_message = NoMessages;
  // setjmp gives 0 on the first pass; an error in any later libjpeg call resumes here with 1,
  // where the decoder is destroyed and the half-filled picture is dropped.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    out = RgbImage();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The size from the header is checked before any pixel memory is allocated; the product is taken
  // in 64 bits, so 65535 by 65535 (about 4.29e9) cannot wrap and is refused.
  if (static_cast<uint64_t>(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Grey and colour files alike then give three bytes a pixel, which matches the buffer sized
  // below.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  // Each scanline is read straight into its own row of out, since rows lie one after another at
  // width*3 bytes each.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.At(0, static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out.width > 0 && out.height > 0;
}

std::string EncodeJpeg(const RgbImage& image, int quality) {
  if (image.width <= 0 || image.height <= 0) return "";
  jpeg_compress_struct info;
  JumpErrorManager errors;
  // jpeg_mem_dest allocates this buffer and sets its size; the jump path frees it with free as
  // well.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpOnError;
  errors.base.output_message = NoMessages;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return "";
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are set after in_color_space, because jpeg_set_defaults chooses them from it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The library takes a non-const row pointer, but compression only reads the rows.
    JSAMPROW row = const_cast<uint8_t*>(image.At(0, static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The encoded bytes are copied out before the library's buffer is freed.
  std::string result(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return result;
}

RgbImage StretchRect(const RgbImage& src, int x, int y, int w, int h, int out_w, int out_h) {
  RgbImage out;
  out.width = out_w;
  out.height = out_h;
  out.pixels.resize(static_cast<size_t>(out_w) * out_h * 3);
  for (int oy = 0; oy < out_h; ++oy) {
    // Output row oy takes source rows from floor(oy*h/out_h) up to floor((oy+1)*h/out_h); with
    // h=10 and out_h=4, oy=1 covers rows y+2 to y+4.
    int y0 = y + static_cast<int>(static_cast<int64_t>(oy) * h / out_h);
    int y1 = y + static_cast<int>((static_cast<int64_t>(oy) + 1) * h / out_h);
    // When enlarging, a band can be empty (h=2, out_h=4, oy=0 gives 0 and 0), so it widens to the
    // single nearest source row.
    if (y1 <= y0) y1 = y0 + 1;
    for (int ox = 0; ox < out_w; ++ox) {
      int x0 = x + static_cast<int>(static_cast<int64_t>(ox) * w / out_w);
      int x1 = x + static_cast<int>((static_cast<int64_t>(ox) + 1) * w / out_w);
      if (x1 <= x0) x1 = x0 + 1;
      uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = src.At(sx, sy);
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      // The widening above makes n at least 1, so the division is defined; adding n/2 rounds the
      // mean to nearest, e.g. a sum of 7 over n=2 gives 4.
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
      uint8_t* q = out.At(ox, oy);
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace qirn
