// GBK <-> UTF-8 through iconv, one converter pair per thread.
#include "common/cp936.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

#include "common/gbk_chars.h"

namespace qirn {
namespace {

class Converter {
 public:
  // `from_gbk`: a double-byte character the converter does not know is lost as one "?", so
  // that its second byte (which may be "\\" or "|") never stands as a character of its own.
  Converter(const char* to, const char* from, bool from_gbk)
      : cd_(iconv_open(to, from)), from_gbk_(from_gbk) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Run(std::string_view in) {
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
        if (out.size() - done < 1) out.resize(out.size() * 2);
        out[done++] = '?';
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
  iconv_t cd_;
  bool from_gbk_;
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

bool Utf8AsGbk(std::string_view utf8, std::string& gbk) {
  if (IsAscii(utf8)) return false;
  std::string converted = Utf8ToGbk(utf8);
  // A byte that is not UTF-8, or a character GBK lacks, does not come back the same.
  if (GbkToUtf8(converted) != utf8) return false;
  gbk = std::move(converted);
  return true;
}

}  // namespace qirn
