// QR pictures through libqrencode; the JPEG through common/jpeg_image.
#include "common/qr_image.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace qirn {
namespace {

constexpr int kModulePixels = 5;
constexpr int kMargin = 10;
constexpr int kJpegQuality = 90;

using Code = std::unique_ptr<QRcode, void (*)(QRcode*)>;

// The symbol of the text; null when it cannot be encoded.
Code Encode(std::string_view utf8_text) {
  // The encoder reads a C string: a text holding a zero byte is not encoded in part.
  if (utf8_text.empty() || utf8_text.find('\0') != std::string_view::npos)
    return Code(nullptr, &QRcode_free);
  const std::string text(utf8_text);
  return Code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
}

constexpr int kTerminalMargin = 2;  // modules

}  // namespace

bool MakeQrImage(std::string_view utf8_text, RgbImage& out) {
  out = RgbImage();
  const Code code = Encode(utf8_text);
  if (!code) return false;
  const int n = code->width;
  out.width = out.height = kModulePixels * n + 2 * kMargin;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 255);
  for (int my = 0; my < n; ++my) {
    for (int mx = 0; mx < n; ++mx) {
      if ((code->data[my * n + mx] & 1) == 0) continue;  // a light module
      for (int y = 0; y < kModulePixels; ++y) {
        uint8_t* row = out.At(kMargin + mx * kModulePixels, kMargin + my * kModulePixels + y);
        std::fill(row, row + 3 * kModulePixels, 0);
      }
    }
  }
  return true;
}

std::string QrCodeTerminalText(std::string_view utf8_text) {
  const Code code = Encode(utf8_text);
  if (!code) return "";
  const int n = code->width, side = n + 2 * kTerminalMargin;
  auto dark = [&](int x, int y) {
    x -= kTerminalMargin;
    y -= kTerminalMargin;
    return x >= 0 && y >= 0 && x < n && y < n && (code->data[y * n + x] & 1) != 0;
  };
  std::string out;
  for (int y = 0; y < side; ++y) {
    int colour = -1;
    for (int x = 0; x < side; ++x) {
      const int now = dark(x, y) ? 1 : 0;
      if (now != colour) out += now ? kQrTerminalDark : kQrTerminalLight;
      colour = now;
      out += "  ";
    }
    out += kQrTerminalReset;
    out += '\n';
  }
  return out;
}

std::string QrCodeJpeg(std::string_view utf8_text) {
  RgbImage image;
  if (!MakeQrImage(utf8_text, image)) return "";
  return EncodeJpeg(image, kJpegQuality);
}

}  // namespace qirn
