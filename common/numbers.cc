// Number texts and money: the shortest number text, rounding of amounts (2 decimals) and
// quantities (7 decimals), display forms, code counting and amounts in Chinese capitals.
#include "common/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/cp936.h"
#include "common/gbk_chars.h"
#include "common/text.h"

namespace qirn {
namespace {

// Capital digit words "零".."玖" (GBK), built once.
const std::string& CapitalDigit(int d) {
  static const std::string* const kWords = [] {
    static std::string w[10] = {G("零"), G("壹"), G("贰"), G("叁"), G("肆"),
                                G("伍"), G("陆"), G("柒"), G("捌"), G("玖")};
    return w;
  }();
  return kWords[d];
}

// Unit words of the amount in capitals by position from the right ("." at position 2).
const std::string& CapitalUnit(int pos) {
  static const std::string* const kUnits = [] {
    static std::string u[15] = {G("分"), G("角"), "",      G("元"), G("拾"),
                                G("佰"), G("仟"), G("万"), G("拾"), G("佰"),
                                G("仟"), G("亿"), G("拾"), G("佰"), G("仟")};
    return u;
  }();
  return kUnits[pos];
}

// The double nearest to 10^d.
double Pow10Read(int d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "1e%d", d);
  return std::strtod(buf, nullptr);
}

double Pow10(int d) {
  // The powers that rounding meets, read once.
  constexpr int kMost = 30;
  static const std::array<double, 2 * kMost + 1> kNear = [] {
    std::array<double, 2 * kMost + 1> near{};
    for (int i = -kMost; i <= kMost; ++i) near[i + kMost] = Pow10Read(i);
    return near;
  }();
  return d >= -kMost && d <= kMost ? kNear[d + kMost] : Pow10Read(d);
}

}  // namespace

std::string IntText(int64_t n) { return std::to_string(n); }

std::string FloatText(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  // A whole number of at most 15 digits is its integer text ("%.15g" writes it so too).
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) return std::to_string(static_cast<int64_t>(x));
  // "%.15g", as to_chars writes it with that precision (without the locale and the printf).
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, ec == std::errc() ? end : buf);
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // "1.5e-07" -> "1.5E-7", "1e+20" -> "1E20".
  std::string mantissa = s.substr(0, e);
  size_t i = e + 1;
  bool neg_exp = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg_exp = s[i++] == '-';
  while (i + 1 < s.size() && s[i] == '0') ++i;
  return mantissa + "E" + (neg_exp ? "-" : "") + s.substr(i);
}

std::string FloatTextOrEmpty(double x) { return x == 0 ? std::string() : FloatText(x); }

double SafeRoundTo(int d, double x) {
  if (!std::isfinite(x)) return x;
  const double factor = Pow10(d);
  if (factor == 0 || std::isinf(factor)) return x;
  const long double q = static_cast<long double>(x) / static_cast<long double>(factor);
  // The rounded quotient must fit a 64-bit integer, as the rounding works on one.
  if (!(std::fabs(q) < 9.2233720368547758e18L)) return x;
  // Round-to-nearest: a half goes to the even one. rintl is nearbyintl but for the inexact
  // flag, which nothing reads, and is one instruction instead of a call.
  const long double r = std::rintl(q);
  return static_cast<double>(r * static_cast<long double>(factor));
}

double Round2(double x) { return SafeRoundTo(-2, x + 1e-11); }
double Round7(double x) { return SafeRoundTo(-7, x + 1e-11); }

std::string FormatDecimals(std::string_view text, int n) {
  if (!IsFloatText(text)) return std::string(text);
  const double v = SafeRoundTo(-n, ToFloat(text) + 1e-9);
  if (v == 0) return "";
  const std::string s = FloatText(v);
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return n < 1 ? s : s + "." + std::string(n, '0');
  if (n < 1) return s.substr(0, dot);
  std::string decimals = s.substr(dot + 1);
  if (static_cast<int>(decimals.size()) < n) decimals.append(n - decimals.size(), '0');
  return s.substr(0, dot) + "." + decimals.substr(0, n);
}

std::string FormatThousands(std::string_view text) {
  if (text.empty() || !IsFloatText(text)) return std::string(text);
  std::string_view body = text;
  std::string sign;
  // Only a leading "-" is the sign; the "-" of an exponent ("1E-5") stays where it is.
  if (text[0] == '-') {
    sign = "-";
    body = text.substr(1);
  }
  // The integer part's digits end at the "." or the exponent; the rest follows unchanged.
  const size_t end = body.find_first_of(".eE");
  std::string_view integer = body.substr(0, end);
  std::string out;
  for (size_t i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) out += ',';
    out += integer[i];
  }
  if (end != std::string_view::npos) out.append(body.substr(end));
  return sign + out;
}

std::string ZeroPad(std::string_view text, int w) {
  if (static_cast<int>(text.size()) >= w) return std::string(text);
  return std::string(w - text.size(), '0') + std::string(text);
}

std::string IntZeroPad(int64_t n, int w) { return ZeroPad(IntText(n), w); }

std::string IncCodeNumber(std::string_view code, int max) {
  size_t start = code.size();
  while (start > 0 && code[start - 1] >= '0' && code[start - 1] <= '9') --start;
  if (start == code.size()) return std::string(code) + "1";
  if (code.size() - start > 15) start = code.size() - 15;
  const std::string_view prefix = code.substr(0, start);
  const std::string_view number = code.substr(start);
  const std::string next = ZeroPad(FloatText(std::strtod(std::string(number).c_str(), nullptr) + 1),
                                   static_cast<int>(number.size()));
  std::string result = std::string(prefix) + next;
  if (max > 0 && static_cast<int>(result.size()) > max) return "1";
  return result;
}

std::string VoucherWord(bool flag, std::string_view type) {
  if (type == "1") return G("收");
  if (type == "2") return G("付");
  return flag ? G("记") : G("转");
}

std::string VoucherWordPrefix(bool flag, std::string_view type, std::string_view text) {
  static const std::string kIn = G("收-"), kOut = G("付-"), kTransfer = G("转-");
  if (type == "1") return kIn + std::string(text);
  if (type == "2") return kOut + std::string(text);
  return flag ? std::string(text) : kTransfer + std::string(text);
}

std::string AmountToChineseCapital(double x) {
  if (x == 0) return "";
  std::string s = FloatText(SafeRoundTo(-2, x + 1e-11));
  const size_t dot = s.find('.');
  if (dot == std::string::npos) s += ".00";
  else if (dot + 1 == s.size()) s += "00";
  else if (dot + 2 == s.size()) s += "0";

  static const std::string kFu = G("负"), kYuan = G("元"), kZero = G("零"), kWhole = G("整");
  static const std::string kWanYuan = G("万元"), kWanZero = G("万零"), kWan = G("万");
  static const std::string kYiYuan = G("亿元"), kYiZero = G("亿零"), kYi = G("亿");

  bool cents = false, zero = false, yuan = false, wan = false, yi = false;
  std::string result;
  const int len = static_cast<int>(s.size());
  for (int i = 0; i < len && i < 15; ++i) {
    const char c = s[len - 1 - i];
    if (i == 2) continue;  // the "."
    std::string word;
    if (c == '-') word = kFu;
    else if (c >= '0' && c <= '9') word = CapitalDigit(c - '0') + CapitalUnit(i);
    else word = CapitalUnit(i);
    const bool nonzero = c != '0';
    // Positions 4 to 7 and, once a group is written, the rest of its group.
    auto plain = [&](bool group_mark_at_end, bool& group_mark) {
      if (!yuan) {
        result = word + kYuan + result;
        yuan = true;
      } else if (zero) {
        result = word + kZero + result;
      } else {
        result = word + result;
      }
      zero = false;
      if (group_mark_at_end) group_mark = true;
    };
    // The first written digit of a wan or yi group carries the group word.
    auto group = [&](bool& group_mark, const std::string& with_yuan, const std::string& with_zero,
                     const std::string& alone) {
      if (!yuan) {
        result = word + with_yuan + result;
        yuan = true;
      } else if (zero) {
        result = word + with_zero + result;
      } else {
        result = word + alone + result;
      }
      group_mark = true;
      zero = false;
    };
    if (i == 0) {
      if (nonzero) {
        result = word;
        cents = true;
      }
    } else if (i == 1) {
      if (nonzero) result = word + result;
      else if (cents) result = kZero + result;
    } else if (i == 3) {
      if (nonzero) {
        result = word + result;
        yuan = true;
      } else {
        zero = true;
      }
    } else if (i >= 4 && i <= 7) {
      if (nonzero) plain(i == 7, wan);
      else zero = true;
    } else if (i >= 8 && i <= 10) {
      if (!nonzero) zero = true;
      else if (wan) plain(false, wan);
      else group(wan, kWanYuan, kWanZero, kWan);
    } else if (i == 11) {
      if (nonzero) plain(true, yi);
      else zero = true;
    } else {  // 12 to 14
      if (!nonzero) zero = true;
      else if (yi) plain(false, yi);
      else group(yi, kYiYuan, kYiZero, kYi);
    }
  }
  if (!cents) result += kWhole;
  return result;
}

std::string DigitsToCapital(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += CapitalDigit(c - '0');
  return out;
}

std::string ChequeDateWords(std::string_view text) {
  const bool digits_only = !text.empty() && text.size() <= 2 &&
                           text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits_only) return "";
  if (text.size() == 1) return text[0] == '0' ? "" : CapitalDigit(0) + CapitalDigit(text[0] - '0');
  if (text[0] == '0') return "";
  const int n = (text[0] - '0') * 10 + (text[1] - '0');
  if (n > 31) return "";
  static const std::string kTen = G("拾");
  const std::string tens = CapitalDigit(n / 10) + kTen;
  if (n % 10 == 0) return CapitalDigit(0) + tens;  // 10, 20, 30
  return tens + CapitalDigit(n % 10);
}

std::string ChequeAmountColumn(int col, double x) {
  const double v = Round2(x);
  if (!(v > 0)) return "";
  const std::string s = FloatText(v);
  const size_t dot = s.find('.');
  const std::string integer = s.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? "" : s.substr(dot + 1);
  const int len = static_cast<int>(integer.size());
  static const std::string kCircle = G("◎");
  if (col == len + 2) return kCircle;
  if (col > len + 2) return "";
  char digit = 0;
  if (col == 0) digit = decimals.size() >= 2 ? decimals[1] : 0;
  else if (col == 1) digit = decimals.size() >= 1 ? decimals[0] : 0;
  else if (col >= 2) digit = integer[len - col + 1];  // col 2 is the yuan digit
  if (digit < '0' || digit > '9') return CapitalDigit(0);
  return CapitalDigit(digit - '0');
}

std::string FormatByCapitalCode(std::string_view code, std::string_view text) {
  if (code.empty()) return std::string(text);
  if (code == "1") return AmountToChineseCapital(ToFloat(text));
  if (code == "2") return DigitsToCapital(text);
  if (code == "3") return ChequeDateWords(text);
  return ChequeAmountColumn(ToInt(code) - 10, ToFloat(text));
}

bool ReadTypedNumber(std::string_view typed, std::string& plain) {
  plain.clear();
  std::string text;  // as typed, full-width forms read as the ASCII ones
  for (size_t i = 0; i < typed.size();) {
    const size_t n = GbkCharSize(typed, i);
    const unsigned char lead = static_cast<unsigned char>(typed[i]);
    char c = typed[i];
    if (n == 2) {
      const unsigned char trail = static_cast<unsigned char>(typed[i + 1]);
      // Row A3 holds the full-width forms of ASCII, A1A1 the full-width space.
      if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
        c = static_cast<char>(trail - 0x80);
      } else if (lead == 0xA1 && trail == 0xA1) {
        c = ' ';
      } else {
        return false;
      }
    }
    i += n;
    text += c;
  }
  const std::string_view t = TrimmedView(text);
  if (t.empty()) return true;
  // A sign, the whole part, a point and the fraction. A comma or a space stands only between
  // groups of three digits of the whole part: "1,200" and "1 200" are 1200, "1,5" no number.
  // One kind of separator a number: "1,200 300" may be 1200300 or two numbers, and is neither.
  std::string out;
  size_t at = 0;
  if (t[0] == '-') out += '-';
  if (t[0] == '-' || t[0] == '+') ++at;
  size_t group = 0;  // digits since the last separator
  char separator = 0;  // the first separator, which every later one must repeat
  bool whole = false, fraction = false;
  for (; at < t.size() && t[at] != '.'; ++at) {
    const char c = t[at];
    if (c >= '0' && c <= '9') {
      out += c;
      ++group;
      whole = true;
    } else if ((c == ',' || c == ' ' || c == '\t') && group > 0 && group <= 3 &&
               (separator == 0 || (group == 3 && c == separator))) {
      separator = c;
      group = 0;
    } else {
      return false;
    }
  }
  if (separator != 0 && group != 3) return false;
  std::string decimals;
  if (at < t.size()) ++at;  // the point
  for (; at < t.size(); ++at) {
    if (t[at] < '0' || t[at] > '9') return false;
    decimals += t[at];
    fraction = true;
  }
  if (!whole && !fraction) return false;
  if (!whole) out += '0';
  if (fraction) out += "." + decimals;
  plain = std::move(out);
  return true;
}

bool ReadTypedAmount(std::string_view typed, double& amount) {
  std::string plain;
  amount = 0;
  if (!ReadTypedNumber(typed, plain)) return false;
  if (!plain.empty()) amount = std::strtod(plain.c_str(), nullptr);
  return true;
}

bool ReadNumberToStore(std::string& value) {
  // A typed one of four hundred digits reads as no finite number.
  auto finite = [](const std::string& number) {
    return number.empty() || std::isfinite(std::strtod(number.c_str(), nullptr));
  };
  if (IsFloatText(value)) return finite(value);
  std::string plain;
  if (!ReadTypedNumber(value, plain) || !finite(plain)) return false;
  value = std::move(plain);
  return true;
}

}  // namespace qirn
