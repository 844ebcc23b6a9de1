// QR codes of links as pictures: the symbol of a text at error-correction level L with the
// encoding mode chosen from the text, drawn five pixels a module inside a white margin of ten
// pixels, and delivered as a JPEG file's bytes; or drawn as text for a colour terminal.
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

// The symbol as text for a colour terminal: one line a row of modules, each module two
// blanks on a black or white background (ANSI colour escapes, so it reads the same on a dark
// or a light terminal), inside a white margin of two modules, each line back to the
// terminal's colours at its end. Lines end in "\n"; "" when the text cannot be encoded.
std::string QrCodeTerminalText(std::string_view utf8_text);
inline constexpr std::string_view kQrTerminalDark = "\x1b[40m";
inline constexpr std::string_view kQrTerminalLight = "\x1b[47m";
inline constexpr std::string_view kQrTerminalReset = "\x1b[0m";

}  // namespace qirn
