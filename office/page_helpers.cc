// The office page helpers: escaping, viewers, file kinds, icons, free names and small sums.
#include "office/page_helpers.h"

#include <algorithm>
#include <cstdio>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/jpeg_image.h"
#include "common/numbers.h"

namespace qirn {
namespace {

// UniqueFileName tries the suffixes _1 through _10000 and gives "" once every one of them is
// taken.
constexpr int kMaxNameVariant = 10000;

// OfficePageHead emits these lines in order, each ending in CR LF. The meta line declares gb2312,
// which matches the code page 936 text that LoadTextFile produces.
const char* const kPageHead[] = {
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>",
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
    "maximum-scale=4.0, minimum-scale=1.0, user-scalable=1\"/>",
    "<style type=\"text/css\">",
    "</style>",
    "<title></title>",
    "</head>",
    "<body>",
};

// Splits "<base>.<ext>" at the last "." of the name's last part.
void SplitBaseExt(std::string_view file, std::string& base, std::string& ext, bool& has_dot) {
  // A dot counts only when it comes after the last "\" or "/". So "a.b\c" has no extension, and
  // "dir\x.tar.gz" splits into base "dir\x.tar" and ext "gz".
  size_t sep = FindLastGbkOf(file, "\\/");
  size_t dot = file.rfind('.');
  has_dot = dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
  base = std::string(has_dot ? file.substr(0, dot) : file);
  ext = has_dot ? std::string(file.substr(dot + 1)) : std::string();
}

// For base "dir\x", ext "txt" and n 2 this gives "dir\x_2.txt", or "dir\x_2" without a dot. A name
// ending in "." keeps that dot: "x_2.".
std::string Variant(const std::string& base, const std::string& ext, bool has_dot, int n) {
  std::string out = base + "_" + std::to_string(n);
  if (has_dot) out += "." + ext;
  return out;
}

}  // namespace

std::string OfficePageHead() {
  std::string out;
  for (const char* line : kPageHead) out += std::string(line) + "\r\n";
  return out;
}

std::string OfficePageFoot() { return "</body>\r\n</html>\r\n"; }

// Each line is escaped before it goes in, so markup inside the file shows as text on the page.
std::string TextFileToHtml(std::string_view file) {
  std::string out = OfficePageHead();
  for (const std::string& line : SplitLines(LoadTextFile(file))) {
    out += HtmlEscape(line) + "<br>\r\n";
  }
  return out + OfficePageFoot();
}

std::string LoadTextFile(std::string_view file) {
  std::string bytes = ReadWholeFile(file);
  // Plain ASCII also passes IsUtf8, so it goes through Utf8ToAnsi too.
  return IsUtf8(bytes) ? Utf8ToAnsi(bytes) : bytes;
}

// Lead bytes 0xC0-0xDF need one continuation byte and 0xE0-0xEF need two. Bytes of 0xF0 and above,
// or a stray continuation byte 0x80-0xBF in lead position, give false.
bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t follow;
    if (c < 0x80) {
      follow = 0;
    } else if (c >= 0xC0 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
    } else {
      return false;
    }
    // A sequence cut off at the end counts as valid. For example, "\xE4\xB8" as the last two bytes
    // returns true before any continuation byte is read.
    if (i + follow >= bytes.size() && follow > 0) return true;
    for (size_t k = 1; k <= follow; ++k) {
      unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      // Each continuation byte must lie in 0x80-0xBF. A GBK pair such as 0xC4 0xE3 fails here,
      // because 0xE3 is above 0xBF.
      if (t < 0x80 || t > 0xBF) return false;
    }
    i += follow + 1;
  }
  return true;
}

// Empty input returns "" without calling the converter.
std::string Utf8ToAnsi(std::string_view utf8) { return utf8.empty() ? "" : Utf8ToGbk(utf8); }

// Both "jpg" and "jpeg" map to "image/jpg". Kinds that are missing here, such as "bmp" (which does
// have an icon), fall back to application/octet-stream.
std::string MimeTypeOf(std::string_view ext) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {"jpg", "image/jpg"}, {"jpeg", "image/jpg"}, {"png", "image/png"},
      {"gif", "image/gif"}, {"tif", "image/tif"},  {"pdf", "application/pdf"},
  };
  for (const auto& t : kTypes) {
    if (IsSameText(ext, t.ext)) return t.type;
  }
  return "application/octet-stream";
}

// Every picture kind shares file_png.png, and any unlisted extension gets "file.png".
std::string FileIconOf(std::string_view ext) {
  static const struct {
    const char* ext;
    const char* icon;
  } kIcons[] = {
      {"png", "file_png.png"},   {"jpg", "file_png.png"},   {"jpeg", "file_png.png"},
      {"bmp", "file_png.png"},   {"gif", "file_png.png"},   {"tif", "file_png.png"},
      {"xls", "file_excel.png"}, {"doc", "file_word.png"},  {"pdf", "file_pdf.png"},
      {"rar", "file_rar.png"},   {"zip", "file_rar.png"},   {"mp4", "file_mp4.png"},
      {"avi", "file_mp4.png"},   {"mov", "file_mp4.png"},   {"mp3", "file_mp3.png"},
      {"wav", "file_mp3.png"},   {"txt", "file_txt.png"},
  };
  for (const auto& t : kIcons) {
    if (IsSameText(ext, t.ext)) return t.icon;
  }
  return "file.png";
}

bool CropJpegSquare(std::string_view file, int w, int h) {
  // A zero or negative size is refused before the file is read, so the file stays as it was.
  if (w <= 0 || h <= 0) return false;
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) return false;
  RgbImage picture;
  if (!DecodeJpeg(bytes, picture)) return false;
  // s is the shorter side, and the square is centred on the longer one. An 800x600 picture gives s
  // 600, taken from (100, 0) and stretched to w by h.
  const int s = std::min(picture.width, picture.height);
  RgbImage square = StretchRect(picture, (picture.width - s) / 2, (picture.height - s) / 2, s, s,
                                w, h);
  std::string encoded = EncodeJpeg(square);
  // The file is rewritten only when encoding produced bytes. Otherwise the result is false.
  return !encoded.empty() && WriteWholeFile(file, encoded);
}

bool RenameFolder(std::string_view from, std::string_view to) {
  // Fails at once when from is not an existing folder. Otherwise the result is whatever
  // RenameNoReplace gives.
  return DirExists(from) && RenameNoReplace(from, to);
}

std::string UniqueFileName(std::string_view file) {
  // A name counts as taken by a file or a folder alike. If "a.txt" and "a_1.txt" exist, the result
  // is "a_2.txt".
  if (!FileExists(file) && !DirExists(file)) return std::string(file);
  std::string base, ext;
  bool has_dot;
  SplitBaseExt(file, base, ext, has_dot);
  for (int n = 1; n <= kMaxNameVariant; ++n) {
    std::string candidate = Variant(base, ext, has_dot, n);
    if (!FileExists(candidate) && !DirExists(candidate)) return candidate;
  }
  return "";
}

std::string UniqueFileInFolder(std::string_view folder, std::string_view name) {
  return UniqueFileName(JoinPath(folder, name));
}

// Cells split at tabs and pieces split at ","; each piece adds the number before its "=".
// "12.5=taxi,3=tea\t4.5=lunch" sums to 20.
std::string SumTabValues(std::string_view text) {
  double sum = 0;
  for (const std::string& cell : SplitStr("\t", text)) {
    for (const std::string& piece : SplitStr(",", cell)) sum += ToFloat(StrBefore("=", piece));
  }
  return FloatText(Round7(sum));
}

bool DateInRange(std::string_view start, std::string_view date, std::string_view end) {
  // Missing parts count as 0. "2024-03-05" keys to 2024*366 + 3*31 + 5 = 740882, and "2024" alone
  // keys to 740784.
  auto key = [](std::string_view d) {
    std::string_view rest = d;
    size_t a = rest.find('-');
    int year = ToInt(rest.substr(0, a));
    int month = 0, day = 0;
    if (a != std::string_view::npos) {
      rest = rest.substr(a + 1);
      size_t b = rest.find('-');
      month = ToInt(rest.substr(0, b));
      if (b != std::string_view::npos) day = ToInt(rest.substr(b + 1));
    }
    // The year is widened to 64 bits before it is multiplied.
    return static_cast<int64_t>(year) * 366 + month * 31 + day;
  };
  const int64_t k = key(date);
  return key(start) <= k && k <= key(end);
}

int MinutesBetween(std::string_view a, std::string_view b) {
  // A time without a colon counts as whole hours, so "9" is 540 minutes.
  auto minutes = [](std::string_view t) {
    size_t colon = t.find(':');
    int h = ToInt(t.substr(0, colon));
    int m = colon == std::string_view::npos ? 0 : ToInt(t.substr(colon + 1));
    return h * 60 + m;
  };
  // "9:30" against "8:45" gives 570 - 525 = 45. The result is negative when a is earlier than b.
  return minutes(a) - minutes(b);
}

}  // namespace qirn
