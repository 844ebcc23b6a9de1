// PNG encoding: signature, IHDR, one IDAT of the zlib-compressed rows (filter 0), IEND.
#include "common/png_image.h"

#include <zlib.h>

#include "common/picture_fit.h"

namespace qirn {
namespace {

void PutBe32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void Chunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBe32(out, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

std::string EncodePng(const RgbImage& image) {
  if (image.width <= 0 || image.height <= 0) return "";
  std::string raw;
  const size_t row = static_cast<size_t>(image.width) * 3;
  raw.reserve((row + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(image.At(0, y)), row);
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK) {
    return "";
  }
  packed.resize(packed_size);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string head;
  PutBe32(head, static_cast<uint32_t>(image.width));
  PutBe32(head, static_cast<uint32_t>(image.height));
  head += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(out, "IHDR", head);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", "");
  return out;
}

bool WritePngFile(const RgbImage& image, std::string_view file) {
  const std::string bytes = EncodePng(image);
  return !bytes.empty() && ReplaceFileWhole(file, bytes);
}

}  // namespace qirn
