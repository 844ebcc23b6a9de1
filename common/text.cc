// Text helpers: the same-text comparison and orders, trimming, cutting at separators
// and multi-line texts; also the two per-thread values shared between callers.
#include "common/text.h"

#include <algorithm>

#include <cstdint>
#include <cstring>

#include "common/gbk_chars.h"

namespace qirn {

// thread_local: each thread has its own copy, so callers on different threads never see each
// other's values and need no lock.
thread_local std::string SharedMessageText;
thread_local char SortCutChar = 0;

namespace {

// Only a to z are folded, to upper case. Bytes 0x80 and above stay as they are, so the bytes of
// two-byte characters are compared exactly.
inline unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
// Every byte up to 32 is trimmed: space, tab, CR, LF and the other control bytes.
inline bool IsTrimByte(unsigned char c) { return c <= 32; }

// Position of the one-byte sep's last occurrence, or npos (also for longer or empty seps).
size_t LastOneByte(std::string_view sep, std::string_view text) {
  if (sep.size() != 1) return std::string_view::npos;
  return FindLastGbkChar(text, sep[0]);
}

}  // namespace

// ---- Comparison ------------------------------------------------------------------

bool IsSameText(std::string_view a, std::string_view b) {
  // Texts of different lengths are never the same, whatever their case.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool IsDiffText(std::string_view a, std::string_view b) { return !IsSameText(a, b); }

int FoldedCompare(std::string_view a, std::string_view b) {
  // Folded bytes are compared as unsigned values. When one text is a prefix of the other, the
  // shorter comes first: "ab" sorts before "ABC".
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The folded order is itself case-insensitive and agrees with itself on ASCII; using it for
// list order keeps sorted lists and their binary searches consistent with each other.
int ListOrderCompare(std::string_view a, std::string_view b) { return FoldedCompare(a, b); }

std::string FoldedText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return out;
}

bool HoldsText(std::string_view text, std::string_view part) {
  return FindGbkText(text, part) != std::string_view::npos;
}

// ---- Trimming --------------------------------------------------------------------

namespace {

// The end of text without its trailing trim bytes. Fixed-width fields end in runs of
// spaces, so whole words of spaces are passed over first.
size_t TrimmedEnd(const char* p, size_t e) {
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  // memcpy reads the 8 bytes at any alignment. A word holding anything but spaces ends the fast
  // pass, and the byte loop below handles tabs and the rest. For "ab" followed by 10 spaces: e =
  // 12, then 4, then 2.
  while (e >= 8) {
    uint64_t w;
    std::memcpy(&w, p + e - 8, 8);
    if (w != kSpaces) break;
    e -= 8;
  }
  while (e > 0 && IsTrimByte(p[e - 1])) --e;
  return e;
}

}  // namespace

std::string_view TrimmedView(std::string_view text) {
  const size_t e = TrimmedEnd(text.data(), text.size());
  size_t b = 0;
  while (b < e && IsTrimByte(text[b])) ++b;
  return text.substr(b, e - b);
}

// The trimmed stored text never begins or ends with a trim byte, so a value that does can
// only match an empty one; otherwise the value must stand right after the leading trim
// bytes, followed by trim bytes only.
bool IsSameTrimmedText(std::string_view stored, std::string_view value) {
  size_t b = 0;
  while (b < stored.size() && IsTrimByte(stored[b])) ++b;
  // An empty value matches only a stored text that is blank or empty.
  if (value.empty()) return b == stored.size();
  const size_t n = value.size();
  // b never exceeds stored.size(), so the subtraction cannot wrap.
  if (IsTrimByte(value.front()) || IsTrimByte(value.back()) || n > stored.size() - b)
    return false;
  const char* s = stored.data() + b;
  for (size_t i = 0; i < n; ++i)
    if (s[i] != value[i] && Fold(s[i]) != Fold(value[i])) return false;
  // After the value, only trim bytes may follow. For stored "  Ab \r" and value "aB": b = 2, n =
  // 2, and the trimmed end is 4, so they match.
  return TrimmedEnd(stored.data(), stored.size()) == b + n;
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

std::string TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && IsTrimByte(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  return std::string(text.substr(0, TrimmedEnd(text.data(), text.size())));
}

bool IsBlank(std::string_view text) {
  for (unsigned char c : text)
    if (!IsTrimByte(c)) return false;
  return true;
}

// ---- Cutting at separators ---------------------------------------------------------

std::string StrBefore(std::string_view sep, std::string_view text) {
  // With an empty or absent separator, the whole text is returned.
  if (sep.empty()) return std::string(text);
  size_t p = FindGbkText(text, sep);
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

std::string StrAfter(std::string_view sep, std::string_view text) {
  // With an empty or absent separator, the result is empty.
  if (sep.empty()) return std::string();
  size_t p = FindGbkText(text, sep);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p + sep.size()));
}

std::string StrBeforeSecond(std::string_view sep, std::string_view text) {
  size_t p = sep.empty() ? std::string_view::npos : FindGbkText(text, sep);
  // Without the separator, the result is the text with the separator appended: "a" with "," gives
  // "a,". For "a,b,c" the result is "a,b", and for "a,b" it is "a,b".
  if (p == std::string_view::npos) return std::string(text) + std::string(sep);
  std::string out(text.substr(0, p + sep.size()));
  out += StrBefore(sep, text.substr(p + sep.size()));
  return out;
}

std::string StrBeforeThird(std::string_view sep, std::string_view text) {
  // The two separators are always put back, even when they are absent: "a" with "," gives "a,,",
  // and "a,b,c,d" gives "a,b,c".
  std::string p1 = StrBefore(sep, text), r1 = StrAfter(sep, text);
  std::string p2 = StrBefore(sep, r1), r2 = StrAfter(sep, r1);
  std::string p3 = StrBefore(sep, r2);
  std::string s(sep);
  return p1 + s + p2 + s + p3;
}

std::string StrAfterThird(std::string_view sep, std::string_view text) {
  if (sep.empty()) return std::string();
  // "a,b,c,d" gives "d". With fewer than three separators the result is empty.
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    size_t p = FindGbkText(text, sep, pos);
    if (p == std::string_view::npos) return std::string();
    pos = p + sep.size();
  }
  return std::string(text.substr(pos));
}

std::string StrBeforeLast(std::string_view sep, std::string_view text) {
  // Only one-byte separators are searched. With any other separator, or none found, the whole text
  // is returned.
  size_t p = LastOneByte(sep, text);
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

std::string StrAfterLast(std::string_view sep, std::string_view text) {
  size_t p = LastOneByte(sep, text);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p + 1));
}

std::string StrBeforeChar(char ch, std::string_view text) {
  size_t p = FindGbkChar(text, ch);
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

std::string StripExtension(std::string_view text) { return StrBeforeLast(".", text); }

std::string StrBeforeParen(std::string_view text) { return StrBeforeChar('(', text); }

std::string StrInParens(std::string_view text) {
  // Uses the first '(' and the first ')': "f(a(b))" gives "a(b". A ')' before the '(' gives "".
  size_t open = text.find('('), close = text.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close)
    return std::string();
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string DashPart1(std::string_view text) { return StrBeforeChar('-', text); }

std::string DashPart2(std::string_view text) {
  // "a-b-c" gives "b". Without a dash, the result is empty.
  size_t p = text.find('-');
  if (p == std::string_view::npos) return std::string();
  return StrBeforeChar('-', text.substr(p + 1));
}

std::string DashPart3(std::string_view text) {
  size_t p = text.find('-');
  if (p == std::string_view::npos) return std::string();
  // The rest after the second dash, further dashes included: "a-b-c-d" gives "c-d".
  size_t q = text.find('-', p + 1);
  if (q == std::string_view::npos) return std::string();
  return std::string(text.substr(q + 1));
}

std::string StripTrailingSlash(std::string_view text) {
  // Removes at most one trailing backslash. A forward slash is kept.
  if (EndsWithGbkChar(text, '\\')) text.remove_suffix(1);
  return std::string(text);
}

std::string Unquote(std::string_view text) {
  std::string t = Trim(text);
  // One pair of quotes is removed after trimming, and the inside is not trimmed again: "\" a \""
  // gives " a ".
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

bool StartsWithQuote(std::string_view text) {
  std::string t = TrimLeft(text);
  return !t.empty() && t[0] == '"';
}

bool HasDot(std::string_view text) { return text.find('.') != std::string_view::npos; }

bool IsTag(std::string_view text) {
  return !text.empty() && text.front() == '<' && text.back() == '>';
}

// ---- Multi-line texts --------------------------------------------------------------

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    // CR LF, a lone CR or a lone LF each end one line. Empty lines between breaks are kept, but a
    // final break adds no empty line: "a\r\n\nb\n" gives "a", "", "b".
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TextList SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitLineViews(text);
  return TextList(views.begin(), views.end());
}

std::string JoinLines(const TextList& lines) {
  size_t total = 0;
  // Each line takes its size plus 2 for its CR LF, so the buffer is reserved exactly once.
  for (const auto& l : lines) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string AppendLine(std::string_view text, std::string_view line) {
  std::string out;
  out.reserve(text.size() + line.size() + 2);
  // The text is taken as is. If it does not end in a line break, the line runs on from its last
  // line: AppendLine("a", "b") gives "ab\r\n".
  out += text;
  out += line;
  out += "\r\n";
  return out;
}

}  // namespace qirn
