// URL coding between the browser's UTF-8 and the system's code page 936, and the HTML page
// heads and foot of the pages the server builds. Escapes sent to a browser use lower-case hex.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/page_escape.h"

namespace qirn {

// Raised by UrlDecodeUtf8 on a "%" followed by fewer than two bytes; position() is the escape's.
class UrlDecodeError : public std::runtime_error {
 public:
  UrlDecodeError(size_t position, const std::string& message)
      : std::runtime_error(message), position_(position) {}
  size_t position() const { return position_; }

 private:
  size_t position_;
};

// The value of a hex digit (either case), or -1.
int HexValue(char c);

// The path of a request target as the routes see it: "%hh" is a byte, "%uhhhh" a character
// in UTF-8; "+" and malformed escapes stay as they are.
std::string UrlDecodePath(std::string_view text);

// The decoding of request fields, bytes only: "+" a space, "%hh" a byte; a "%" not followed by
// two hex digits stays as it is. No conversion.
std::string UrlDecodeBytes(std::string_view text);
// The same decoding appended to `out` (a long text decoded without a copy of its own).
void AppendUrlDecodedBytes(std::string& out, std::string_view text);
// The bytes as a query value, as they stand (no conversion): letters, digits and - . _ ~
// stay, every other byte becomes "%" and two lower-case hex digits.
std::string UrlEncodeBytes(std::string_view bytes);
// Form URL decoding ("+" a space, "%hh" a byte, "%%" a "%"), then UTF-8 to code page 936.
// Throws UrlDecodeError when the text ends inside an escape.
std::string UrlDecodeUtf8(std::string_view text);
// Tab, LF, CR, space, the double quote and # $ & ' * + , - . / : ; = ? are copied as they are;
// every run of other bytes is converted to UTF-8 and encoded: letters, digits and ! ( ) @ _
// stay, every other byte becomes "%" and two lower-case hex digits.
std::string UrlEncodeUtf8(std::string_view gbk_text);
// The same text encoded a stretch at a time into the reply's pieces (see reply_text.h): a
// large reply is encoded once into its final buffer and counted as it is made.
std::string UrlEncodeUtf8Reply(std::string_view gbk_text);
// The same for a text handed over whole: its memory is let go behind the encoding as it goes,
// so that a large text and its encoding are not held whole together.
std::string UrlEncodeUtf8Reply(std::string&& gbk_text);
// UTF-8 bytes as UTF-16 (a bad byte becomes U+FFFD); empty for an empty text.
std::u16string Utf8ToWide(std::string_view utf8);

// The page heads (title in GBK; the result is GBK) and the foot "</body></html>".
std::string HtmlHead(std::string_view title);
std::string HtmlHeadWx(std::string_view title);
std::string HtmlHeadWxDlg(std::string_view title);
std::string HtmlFoot();

}  // namespace qirn
