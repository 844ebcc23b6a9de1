// GBK <-> UTF-8 through iconv, one converter pair per thread.
#include "common/cp936.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

#include "common/gbk_chars.h"

namespace qirn {
namespace {

class Converter {
 public:
  // `from_gbk`: a double-byte character the converter does not know is lost as one "?", so
  // that its second byte (which may be "\\" or "|") never stands as a character of its own.
  // From UTF-8, what a whole character the target lacks becomes: "?" a byte (kBytes) or one
  // "&#<code point>;" (kRefs).
  enum class Lost { kBytes, kRefs };
  Converter(const char* to, const char* from, bool from_gbk, Lost lost = Lost::kBytes)
      : cd_(iconv_open(to, from)), from_gbk_(from_gbk), lost_(lost) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `lost`, when given, is set once any character or byte became "?".
  std::string Run(std::string_view in, bool* lost = nullptr) {
    std::string out;
    out.resize(in.size() * 2 + 8);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t done = 0;
    while (src_left > 0) {
      char* dst = out.data() + done;
      size_t dst_left = out.size() - done;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      done = out.size() - dst_left;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {  // EILSEQ or EINVAL: a bad or cut byte sequence
        uint32_t code = 0;
        const size_t whole =
            lost_ != Lost::kBytes ? Utf8CharAt(std::string_view(src, src_left), &code) : 0;
        if (whole > 0) {
          const std::string ref = "&#" + std::to_string(code) + ";";
          if (out.size() - done < ref.size()) out.resize(out.size() * 2 + ref.size());
          ref.copy(out.data() + done, ref.size());
          done += ref.size();
          src += whole;
          src_left -= whole;
          iconv(cd_, nullptr, nullptr, nullptr, nullptr);
          continue;
        }
        if (out.size() - done < 1) out.resize(out.size() * 2);
        out[done++] = '?';
        if (lost != nullptr) *lost = true;
        const size_t bad = from_gbk_ ? GbkCharSize(std::string_view(src, src_left), 0) : 1;
        src += bad;
        src_left -= bad;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(done);
    return out;
  }

 private:
  // The length of the well-formed UTF-8 character of two to four bytes at the start of s, and
  // its code point; 0 for anything else.
  static size_t Utf8CharAt(std::string_view s, uint32_t* code) {
    if (s.empty()) return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07;
    } else {
      return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
      if ((b(i) & 0xC0) != 0x80) return 0;
      cp = cp << 6 | (b(i) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *code = cp;
    return n;
  }

  iconv_t cd_;
  bool from_gbk_;
  Lost lost_;
};

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  thread_local Converter conv("UTF-8", "CP936", true);
  return conv.Run(gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("CP936", "UTF-8", false);
  return conv.Run(utf8);
}

std::string Utf8ToGbk(std::string_view utf8, bool& lost) {
  lost = false;
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("CP936", "UTF-8", false);
  std::string gbk = conv.Run(utf8, &lost);
  // A character the converter drops without a "?" (a tag character) is lost all the same.
  if (!lost && GbkToUtf8(gbk) != utf8) lost = true;
  return gbk;
}

std::string Utf8ToGbkKeepingRefs(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("CP936", "UTF-8", false, Converter::Lost::kRefs);
  return conv.Run(utf8);
}

bool Utf8AsGbk(std::string_view utf8, std::string& gbk) {
  if (IsAscii(utf8)) return false;
  std::string converted = Utf8ToGbk(utf8);
  // A byte that is not UTF-8, or a character GBK lacks, does not come back the same.
  if (GbkToUtf8(converted) != utf8) return false;
  gbk = std::move(converted);
  return true;
}

}  // namespace qirn
