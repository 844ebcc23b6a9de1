// QR codes of links as pictures: the symbol of a text at error-correction level L with the
// encoding mode chosen from the text, drawn five pixels a module inside a white margin of ten
// pixels, and delivered as a JPEG file's bytes.
#pragma once
#include <string>
#include <string_view>

#include "common/jpeg_image.h"

namespace qirn {

// The symbol's picture: (5·n + 20) pixels square for a symbol of n modules a side. False
// (the picture left empty) when the text cannot be encoded: empty, or too long for a symbol.
bool MakeQrImage(std::string_view utf8_text, RgbImage& out);
// The picture as JPEG bytes; "" when the text cannot be encoded.
std::string QrCodeJpeg(std::string_view utf8_text);

}  // namespace qirn
