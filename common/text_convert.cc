// Byte widths and padding, byte replacements, tolerant number readers, flag texts
// and small checks. No cut here ever ends inside a double-byte character.
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "common/gbk_chars.h"

namespace qirn {

namespace {

// "…" and "√" in code page 936.
constexpr std::string_view kEllipsis = "\xA1\xAD";
// Both marks are two-byte characters, so CutWithEllipsis can give up to n + 2 bytes.
constexpr std::string_view kCheckMark = "\xA1\xCC";

inline bool IsLeadByte(char c) { return static_cast<unsigned char>(c) > 128; }

// Copies the text and passes every byte through map, second bytes of double-byte characters too;
// the length never changes.
std::string MapBytes(std::string_view text, char (*map)(char)) {
  std::string out(text);
  for (char& c : out) c = map(c);
  return out;
}

}  // namespace

// ---- Widths and padding ------------------------------------------------------------

std::string CutToByteWidth(std::string_view text, int n) {
  // A negative width acts as 0, so the loop below keeps nothing.
  if (n < 0) n = 0;
  const size_t limit = static_cast<size_t>(n);
  if (text.size() <= limit) return std::string(text);
  // Walk whole characters; a lead byte takes its pair with it.
  size_t w = 0;
  while (w < text.size()) {
    size_t step = IsLeadByte(text[w]) ? 2 : 1;
    // A pair that would cross the limit is left out whole. For "A" and one two-byte character with
    // n = 2, w reaches 1, the pair needs 1 + 2 = 3 bytes, and "A" is returned.
    if (w + step > limit) break;
    w += step;
  }
  return std::string(text.substr(0, w));
}

std::string PadRight(std::string_view text, int n) {
  if (n < 0) n = 0;
  std::string out = CutToByteWidth(text, n);
  // The cut result is never longer than n, so this count is never negative; for "A" and a pair
  // with n = 2 one space is added.
  out.append(static_cast<size_t>(n) - out.size(), ' ');
  return out;
}

std::string PadLeftWith(std::string_view filler, std::string_view text, int n) {
  if (n < 0) n = 0;
  if (text.size() >= static_cast<size_t>(n)) return CutToByteWidth(text, n);
  // The filler is repeated (n - length) times however long it is, so a filler of several bytes
  // gives more than n bytes and an empty one gives the text unpadded. With "0", "7" and 3 the
  // result is "007".
  std::string out = RepeatText(filler, n - static_cast<int>(text.size()));
  out += text;
  return out;
}

std::string RepeatText(std::string_view text, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string CutWithEllipsis(std::string_view text, int n) {
  // A width of 0 or less returns the text uncut and without the mark.
  if (n <= 0 || text.size() <= static_cast<size_t>(n)) return std::string(text);
  std::string out = CutToByteWidth(text, n);
  out += kEllipsis;
  return out;
}

// ---- Replacing characters ------------------------------------------------------------

std::string EscapeTabCrLf(std::string_view text) {
  return MapBytes(text, [](char c) -> char {
    return c == '\t' ? '\x04' : c == '\r' ? '\x05' : c == '\n' ? '\x06' : c;
  });
}

std::string UnescapeTabCrLf(std::string_view text) {
  return MapBytes(text, [](char c) -> char {
    return c == '\x04' ? '\t' : c == '\x05' ? '\r' : c == '\x06' ? '\n' : c;
  });
}

std::string SpacesToChar8(std::string_view text) { return ReplaceChar(text, ' ', '\x08'); }
std::string TabsToChar8(std::string_view text) { return ReplaceChar(text, '\t', '\x08'); }
std::string Char8ToTabs(std::string_view text) { return ReplaceChar(text, '\x08', '\t'); }
std::string BarToPlus(std::string_view text) { return ReplaceChar(text, '|', '+'); }
std::string SlashToBackslash(std::string_view text) { return ReplaceChar(text, '/', '\\'); }

std::string ReplaceChar(std::string_view text, char from, char to) {
  return ReplaceGbkChar(text, from, to);
}

std::string StripCommas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

std::string FileNameSafe(std::string_view text) {
  return ReplaceGbkChar(ReplaceGbkChar(ReplaceGbkChar(text, '.', '_'), '/', '_'), '\\', '_');
}

std::string FileNameSafeTail(std::string_view text) {
  size_t p = FindLastGbkOf(text, "/\\");
  if (p != std::string_view::npos) text = text.substr(p + 1);
  return ReplaceChar(text, '.', '_');
}

// ---- Tolerant number readers -----------------------------------------------------------

bool IsFloatText(std::string_view text) {
  // Digits before and after the dot are counted together, so ".5" and "5." pass but "." and "-" do
  // not; a leading "+" and any surrounding spaces fail.
  size_t i = 0, n = text.size();
  if (i < n && text[i] == '-') ++i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    // An exponent mark needs at least one digit after its optional sign: "1e" fails, "1e+3"
    // passes.
    if (exp_digits == 0) return false;
  }
  return i == n;
}

int32_t ToInt(std::string_view text) {
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && text[i] == '-') neg = true, ++i;
  // Empty text and a lone "-" give 0.
  if (i >= text.size()) return 0;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    // The 64-bit sum stops just above 2^32, beyond both 32-bit bounds, so a long run of digits
    // cannot overflow it before the range check.
    if (v > (int64_t{1} << 32)) return 0;
  }
  if (neg) v = -v;
  // -2147483648 passes this check; 2147483648 gives 0.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(v);
}

int32_t StrToIntSafe(std::string_view text) { return ToInt(text); }

double ToFloat(std::string_view text) {
  if (!IsFloatText(text)) return 0;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The full-length check rejects any leftover bytes; an exponent out of range, such as "1e999",
  // also gives 0.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

// ---- Flags, small checks ---------------------------------------------------------------

std::string FlagToStr(bool b) { return b ? "1" : "0"; }
std::string BoolTo01(bool b) { return FlagToStr(b); }
bool StrIsOne(std::string_view text) { return text == "1"; }
bool IsFlagOne(std::string_view text) { return StrIsOne(text); }

// Bits 1, 2 and 4 in argument order: ("1", "0", "1") gives 5.
int FlagsToBits(std::string_view a, std::string_view b, std::string_view c) {
  return (StrIsOne(a) ? 1 : 0) + (StrIsOne(b) ? 2 : 0) + (StrIsOne(c) ? 4 : 0);
}

// Here the first flag is the high bit: ("1", "0") gives 2 and ("0", "1") gives 1.
int TwoFlagsToBits(std::string_view a, std::string_view b) {
  return (StrIsOne(a) ? 2 : 0) + (StrIsOne(b) ? 1 : 0);
}

std::string CheckMark(std::string_view text) {
  return StrIsOne(text) ? std::string(kCheckMark) : std::string();
}

std::string OkNoText(bool b) { return b ? "OK" : "NO"; }
std::string FlagToBoolText(std::string_view text) { return StrIsOne(text) ? "true" : "false"; }
int MaxOf(int a, int b) { return a > b ? a : b; }

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsPlainName(std::string_view text) {
  // ".", "_", "!" and "|" are not in this set and so are allowed.
  constexpr std::string_view kBanned = " \"#$%&'()*+,-/:;<=>?@[]\\^`{}~";
  return FindFirstGbkOf(text, kBanned) == std::string_view::npos;
}

// Only the bytes and the dot count are checked; the length and value of each part are not.
bool IsIPv4Text(std::string_view text) {
  int dots = 0;
  for (char c : text) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

IntRect ParseRect(std::string_view text) {
  IntRect r;
  r.left = ToInt(CommaField(text, 0));
  r.top = ToInt(CommaField(text, 1));
  r.right = ToInt(CommaField(text, 2));
  r.bottom = ToInt(CommaField(text, 3));
  return r;
}

// Only crossed edges count as empty; a rectangle with left == right, such as all zeros, is not
// empty.
bool RectIsEmpty(const IntRect& rect) { return rect.right < rect.left || rect.bottom < rect.top; }

}  // namespace qirn
