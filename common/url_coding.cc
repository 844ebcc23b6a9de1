// URL decoding and encoding between UTF-8 and code page 936, and the HTML page heads.
#include "common/url_coding.h"

#include "common/cp936.h"
#include "common/reply_text.h"

namespace qirn {
// Each case is a contiguous ASCII range, so a digit's value is its offset from the start of the
// range, plus 10 for a letter; any other character gives -1, which every caller tests before using
// the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// These are the bytes that UrlEncodeUtf8 copies unencoded and at which it ends a run.
// EncodeInStretches cuts only at these same bytes, so the two must keep one set.
bool IsEncodeDelimiter(unsigned char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '#': case '$': case '&':
    case '\'': case '*': case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '=': case '?':
      return true;
    default:
      return false;
  }
}

// Inside an encoded run only letters, digits and ! ( ) @ _ survive. Every other byte, including
// each UTF-8 byte of a non-ASCII character, becomes a three-character escape.
bool StaysUnencoded(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '!' || c == '(' || c == ')' || c == '@' || c == '_';
}

// The bytes percent-encoded (lower-case hex) but those `stays` keeps.
template <class Stays>
void AppendPercentEncoded(std::string& out, std::string_view bytes, Stays stays) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    if (stays(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one: a space (0x20) gives "%20", and byte 0xE4
      // gives "%e4".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

void AppendEncodedRun(std::string& out, std::string_view gbk_run) {
  // The run is converted from code page 936 to UTF-8 before encoding, so the escapes stand for
  // UTF-8 bytes.
  AppendPercentEncoded(out, GbkToUtf8(gbk_run), StaysUnencoded);
}

// All three head variants share this start. The title is inserted as given, with no escaping.
std::string HeadStart(std::string_view title) {
  std::string s = "<html><head>\r\n";
  s += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>\r\n";
  s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
       "maximum-scale=4.0, minimum-scale=1.0, user-scalable=1\"/>\r\n";
  s += "<title>";
  s += title;
  s += "</title>\r\n";
  return s;
}

const char kHeadEnd[] = "</head><body>\r\n";

}  // namespace

std::string UrlDecodePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%u" escape needs six characters counted from i. One that is too short, or has a non-hex
    // digit, falls through to the two-digit test and, failing that too, is copied as it is.
    if (s[i] == '%' && i + 6 <= s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U')) {
      int v = 0;
      bool ok = true;
      for (size_t k = 2; ok && k < 6; ++k) {
        const int d = HexValue(s[i + k]);
        ok = d >= 0;
        // A bad digit adds -1 here, but ok is then false and v is thrown away.
        v = v * 16 + d;
      }
      if (ok) {
        // With four hex digits v is at most 0xFFFF, so one to three UTF-8 bytes always suffice:
        // "%u4E2D" gives 0xE4 0xB8 0xAD.
        if (v < 0x80) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        // Together with the loop's ++i, this skips all six characters of the escape.
        i += 5;
        continue;
      }
    }
    if (s[i] == '%' && i + 3 <= s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string UrlDecodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUrlDecodedBytes(out, text);
  return out;
}

void AppendUrlDecodedBytes(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only this decoder and UrlDecodeUtf8 turn "+" into a space; UrlDecodePath keeps it. A '%' in
    // one of the last two positions, or not followed by two hex digits, is copied as a plain byte.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
}

std::string UrlEncodeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendPercentEncoded(out, bytes, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  });
  return out;
}

std::string UrlDecodeUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%') {
      // "%%" is tested first and yields one '%'. So "%%41" decodes to "%41" rather than starting
      // an escape at the second '%'.
      if (i + 1 < text.size() && text[i + 1] == '%') {
        bytes += '%';
        ++i;
        continue;
      }
      // A '%' with fewer than two characters after it throws. A '%' followed by two characters
      // that are not hex digits is kept instead.
      if (i + 2 >= text.size()) {
        throw UrlDecodeError(i, "Invalid encoding at index " + std::to_string(i));
      }
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) {
        bytes += c;  // not an escape: kept as it is
        continue;
      }
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      bytes += c;
    }
  }
  // The conversion runs once over all the decoded bytes, so a character spread over several
  // escapes is whole before it is converted.
  return Utf8ToGbk(bytes);
}

std::string UrlEncodeUtf8(std::string_view gbk_text) {
  std::string out;
  out.reserve(gbk_text.size() * 2);
  size_t run_start = 0;
  for (size_t i = 0; i < gbk_text.size(); ++i) {
    unsigned char c = gbk_text[i];
    // A lead byte in the last position has no pair, so it is tested alone like any other byte.
    if (c >= 0x81 && i + 1 < gbk_text.size()) {
      ++i;  // the second byte of a pair is never a delimiter
      continue;
    }
    if (IsEncodeDelimiter(c)) {
      // The run before the delimiter is empty when two delimiters are adjacent, and then adds
      // nothing.
      AppendEncodedRun(out, gbk_text.substr(run_start, i - run_start));
      out += static_cast<char>(c);
      run_start = i + 1;
    }
  }
  // This is the tail after the last delimiter, or the whole text when there is none.
  AppendEncodedRun(out, gbk_text.substr(run_start));
  return out;
}

namespace {

// Encodes in stretches into the reply's pieces; `read(n)` is told the first n bytes are done.
template <class Read>
std::string EncodeInStretches(std::string_view gbk_text, Read read) {
  // A text that fits one piece is encoded in a single call, without a ReplyText.
  if (gbk_text.size() <= ReplyText::kPiece) return UrlEncodeUtf8(gbk_text);
  // Cut only just after a delimiter, where UrlEncodeUtf8 itself ends a run: the stretches'
  // encodings joined are the encoding of the whole.
  ReplyText text;
  size_t start = 0;
  for (size_t i = 0; i < gbk_text.size(); ++i) {
    const unsigned char c = gbk_text[i];
    if (c >= 0x81 && i + 1 < gbk_text.size()) {
      ++i;
      continue;
    }
    // A stretch is cut only once it holds at least half a piece, so a piece is not made for each
    // short run between delimiters.
    if (IsEncodeDelimiter(c) && i + 1 - start >= ReplyText::kPiece / 2) {
      text.Append(UrlEncodeUtf8(gbk_text.substr(start, i + 1 - start)));
      start = i + 1;
      // read receives the count of input bytes already encoded. Since start only grows, the calls
      // come in increasing order.
      read(start);
    }
  }
  text.Append(UrlEncodeUtf8(gbk_text.substr(start)));
  return std::move(text).Join();
}

}  // namespace

std::string UrlEncodeUtf8Reply(std::string_view gbk_text) {
  return EncodeInStretches(gbk_text, [](size_t) {});
}

std::string UrlEncodeUtf8Reply(std::string&& gbk_text) {
  size_t released = 0;
  std::string out = EncodeInStretches(
      gbk_text, [&](size_t done) { LetGoOfReadPages(gbk_text, &released, done); });
  // Swapping with an empty string frees the buffer itself, which clear() would keep.
  std::string().swap(gbk_text);
  return out;
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // When the continuation bytes would run past the end, the result is U+FFFD and decoding
    // resumes at the next byte.
    if (i + extra >= s.size()) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = s[i + k];
      // A byte not of the form 10xxxxxx ends the sequence. Only the lead byte is consumed, so this
      // byte is read again as a possible start.
      if ((d & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    // A code point above 0xFFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D, then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// kHeadEnd closes the head and opens the body, which HtmlFoot then closes.
std::string HtmlHead(std::string_view title) { return HeadStart(title) + kHeadEnd; }

std::string HtmlHeadWx(std::string_view title) {
  return HeadStart(title) + "<link rel=\"stylesheet\" href=\"wx_css.css?t=3\" />\r\n" +
         "<script src=\"wx_js.js?t=9\"></script>\r\n" + kHeadEnd;
}

std::string HtmlHeadWxDlg(std::string_view title) {
  return HeadStart(title) + "<link rel=\"stylesheet\" href=\"wx_css.css?t=3\" />\r\n" +
         "<script src=\"wx_js.js?t=9\"></script>\r\n" +
         "<script src=\"wx_dlg_info.js?t=2\"></script>\r\n" +
         "<script src=\"wx_jquery.js?t=1\"></script>\r\n" + kHeadEnd;
}

std::string HtmlFoot() { return "</body></html>"; }

}  // namespace qirn
