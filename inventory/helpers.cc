// The inventory helpers: rounding, price captions, bill types, account keys and date texts.
#include "inventory/helpers.h"

#include <cmath>

#include "common/cp936.h"
#include "common/gbk_chars.h"
#include "common/numbers.h"
#include "common/text.h"

namespace qirn {

// The 1e-11 nudge is far below the 1e-7 step of the seventh decimal, so it only moves values lying
// within 1e-11 of a rounding boundary. A non-finite input, or a non-finite result from
// SafeRoundTo, becomes 0.
double RoundValue(double x) {
  if (!std::isfinite(x)) return 0;
  const double moved = x >= 0 ? x + 1e-11 : x - 1e-11;
  const double r = SafeRoundTo(-7, moved);
  return std::isfinite(r) ? r : 0;
}

namespace {
// The checks run in this order, so for n <= 0 even an infinite or NaN x comes back unchanged. Only
// for n >= 1 does a non-finite value become 0. With cap 12, n = 20 rounds to 12 decimals.
double RoundCapped(int n, double x, int cap) {
  if (n <= 0) return x;
  if (!std::isfinite(x)) return 0;
  if (n > cap) n = cap;
  const double moved = x >= 0 ? x + 1e-13 : x - 1e-13;
  const double r = SafeRoundTo(-n, moved);
  return std::isfinite(r) ? r : 0;
}
}  // namespace

double RoundDigits(int n, double x) { return RoundCapped(n, x, 12); }
double RoundDigits7(int n, double x) { return RoundCapped(n, x, 7); }

// The division can overflow even when b is not 0. For example, 1e300 / 1e-300 gives infinity,
// which returns 0. A finite quotient is cut to 8 decimals, so 1 / 3 gives 0.33333333.
double SafeDivide(double a, double b) {
  if (b == 0) return 0;
  const double q = a / b;
  if (!std::isfinite(q)) return 0;
  return RoundDigits(8, q);
}

// Any d below 10 other than 0 scales v, negative d included. With d = 8 and v = 50 the result is
// 40. With d = 10 or d = 0, v is returned as is.
double ApplyTenthsDiscount(double d, double v) { return d != 0 && d < 10 ? v * d / 10 : v; }

// Any mode other than "1", "2" and "3", including an empty one, is a per-cent raise. For example,
// mode "1", v = 10 and price = 200 give 200 - 20 = 180.
double AdjustPrice(std::string_view mode, double v, double price) {
  double r;
  if (mode == "1") {
    r = price - price * v / 100;
  } else if (mode == "2") {
    r = price + v;
  } else if (mode == "3") {
    r = price - v;
  } else {
    r = price + price * v / 100;
  }
  return RoundValue(r);
}

std::string PriceFieldName(std::string_view caption) {
  static const struct {
    std::string caption;
    const char* field;
  } kPrices[] = {
      {G("销售价"), "i_outprice"}, {G("进货价"), "i_inprice"},  {G("优惠价"), "i_outpri1"},
      {G("会员价1"), "i_outpri2"}, {G("会员价2"), "i_outpri3"}, {G("会员价3"), "i_outpri4"},
      {G("会员价4"), "i_outpri5"}, {G("会员价5"), "i_outpri6"},
  };
  // The captions are tried in table order and the first match wins.
  for (const auto& p : kPrices) {
    if (IsSameText(caption, p.caption)) return p.field;
  }
  return "";
}

bool IsStockBillType(std::string_view type) {
  // The list is built once, on the first call, and each look-up then scans all fifteen entries
  // with an exact comparison.
  static const std::vector<std::string> kTypes = [] {
    std::vector<std::string> v;
    for (const char* t : {"进货入库单", "退货单", "进货订货单", "销售出库单", "销售退货单",
                          "销售订货单", "产成品入库单", "领料单", "退料单", "同价调拨单",
                          "变价调拨单", "借出单", "退还单", "盘点盈亏单", "报损单"}) {
      v.push_back(G(t));
    }
    return v;
  }();
  for (const std::string& t : kTypes) {
    if (t == type) return true;
  }
  return false;
}

std::string BillTypeToMoveKind(std::string_view type) {
  // The last character: a double-byte pair when the text ends on one, else one byte.
  size_t i = 0, last = 0;
  while (i < type.size()) {
    last = i;
    // A byte of 0x81 or above counts as the lead of a two-byte pair only when another byte follows
    // it. For a four-byte text of two pairs, last goes 0, then 2, so bytes 0 to 1 are kept. A
    // single-byte text such as "X" leaves last at 0 and gives "". An empty text also gives "".
    i += static_cast<unsigned char>(type[i]) >= 0x81 && i + 1 < type.size() ? 2 : 1;
  }
  return std::string(type.substr(0, type.empty() ? 0 : last));
}

const std::vector<AccountKey>& AccountKeys() {
  // The AccountKey entries below hold string_views into these strings. This works because captions
  // is a function static built before keys, so it outlives them.
  static const std::vector<std::string> captions = [] {
    std::vector<std::string> v;
    for (const char* c : {"应收帐款", "应付帐款", "应交进项税", "应交销项税", "生产成本",
                          "流动资产损益", "销售成本", "销售收入", "其他业务收入", "其他业务支出",
                          "库存商品", "原材料", "收付款结算", "费用"}) {
      v.push_back(G(c));
    }
    return v;
  }();
  static const std::vector<AccountKey> keys = {
      {captions[0], "KM_Recv", "1122"},          {captions[1], "KM_Pay", "2202"},
      {captions[2], "KM_Tax_In", "2221001001"},  {captions[3], "KM_Tax_Out", "2221001002"},
      {captions[4], "KM_Cost", "4001"},          {captions[5], "KM_Loss", "1901001"},
      {captions[6], "KM_SaleCost", "5401"},      {captions[7], "KM_Sale", "5001"},
      {captions[8], "KM_RecvOther", "5051"},     {captions[9], "KM_PayOther", "5402"},
      {captions[10], "KM_Lib", "1405"},          {captions[11], "KM_Material", "1403"},
      {captions[12], "KM_Mode", "1002"},         {captions[13], "KM_Fee", "5602"},
  };
  return keys;
}

std::vector<std::string> FillAccountKeys() {
  std::vector<std::string> out;
  for (const AccountKey& k : AccountKeys()) out.push_back(std::string(k.caption) + "=" + std::string(k.key));
  return out;
}

std::string DefaultAccountCode(std::string_view key) {
  for (const AccountKey& k : AccountKeys()) {
    if (IsSameText(k.key, key)) return std::string(k.code);
  }
  return "";
}

bool IsTPriceName(std::string_view name) {
  const size_t u = name.find('_');
  // The u + 1 < size test rejects "tprice_" with nothing after the underscore. Only the first
  // underscore splits the name.
  if (u == std::string_view::npos) return false;
  return IsSameText(name.substr(0, u), "tprice") && IsDigits(name.substr(u + 1)) &&
         u + 1 < name.size();
}

bool IsTrueText(std::string_view text) { return text == "1" || IsSameText(text, "True"); }

std::string FindListSeparator(std::string_view text) {
  const size_t p = FindFirstGbkOf(text, "&,:;|");
  return p == std::string_view::npos ? "" : std::string(1, text[p]);
}

int FindSectionLine(std::string_view section, std::string_view field,
                    const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    // The section ends at the line's first '=' and the field at the next '='. For example,
    // "Goods=price=3" matches section "Goods" and field "price". A line "Goods=price" with no
    // second '=' never matches.
    const size_t a = l.find('=');
    if (a == std::string_view::npos || !IsSameText(l.substr(0, a), section)) continue;
    std::string_view rest = l.substr(a + 1);
    const size_t b = rest.find('=');
    if (b != std::string_view::npos && IsSameText(rest.substr(0, b), field)) return static_cast<int>(i);
  }
  return -1;
}

bool TextHasLine(std::string_view word, std::string_view text) {
  if (word.empty()) return false;
  for (const std::string& l : SplitLines(text)) {
    if (IsSameText(l, word)) return true;
  }
  return false;
}

std::string DateToText(DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  // No padding is added, so 5 March 2024 gives "2024-3-5".
  return std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day);
}

std::string NormalizeDateText(std::string_view text) {
  // Anything from the first space on, such as a time, is dropped. A date with fewer than three
  // dash parts comes back as cut, and parts beyond the third are ignored.
  std::string_view d = text.substr(0, text.find(' '));
  const std::vector<std::string> parts = SplitStr("-", d);
  if (parts.size() < 3) return std::string(d);
  return parts[0] + "-" + ZeroPad(parts[1], 2) + "-" + ZeroPad(parts[2], 2);
}

namespace {
struct Ymd {
  int y = 0, m = 0, d = 0;
};
Ymd ReadYmd(std::string_view text) {
  std::string_view d = text.substr(0, text.find(' '));
  const std::vector<std::string> parts = SplitStr("-", d);
  Ymd r;
  // A missing part stays 0.
  if (parts.size() > 0) r.y = ToInt(parts[0]);
  if (parts.size() > 1) r.m = ToInt(parts[1]);
  if (parts.size() > 2) r.d = ToInt(parts[2]);
  return r;
}
std::string YmdText(const Ymd& v) {
  return std::to_string(v.y) + "-" + std::to_string(v.m) + "-" + std::to_string(v.d);
}
}  // namespace

std::string DateRangeText(std::string_view all, std::string_view start, std::string_view end) {
  if (all == "1") return G("全部");
  // This equality test compares the texts, so "2024-01-05" against "2024-1-5" falls through the
  // parsing steps below and ends at YmdText(a).
  if (start == end) return std::string(start);
  const Ymd a = ReadYmd(start), b = ReadYmd(end);
  const std::string to = G(" 至 ");
  if (a.y != b.y) return YmdText(a) + to + YmdText(b);
  // For example, 2024-1-5 to 2024-3-9 gives "2024-1-5", the separator, then "3-9". Within one
  // month only the end's day is written.
  if (a.m != b.m) return YmdText(a) + to + std::to_string(b.m) + "-" + std::to_string(b.d);
  if (a.d != b.d) return YmdText(a) + to + std::to_string(b.d);
  return YmdText(a);
}

namespace {
double DayOf(std::string_view text) {
  // The text is trimmed and cut before its first space. Flooring the parsed value drops any time
  // of day, so start and end compare as whole days.
  return std::floor(ParseDateText(StrBefore(" ", TrimmedView(text))));
}
}  // namespace

DateRangeFilter::DateRangeFilter(std::string_view all, std::string_view start,
                                 std::string_view end)
    : all_(all == "1"), start_(all_ ? 0 : DayOf(start)), end_(all_ ? 0 : DayOf(end)) {}

bool DateRangeFilter::Takes(std::string_view date) const {
  if (all_) return true;
  // Outside the all-rows case a blank date is never taken, whatever the period.
  if (IsBlank(date)) return false;
  const double d = DayOf(date);
  return d >= start_ && d <= end_;
}

std::vector<std::string> NonBlankLines(std::string_view text) {
  std::vector<std::string> out;
  // Each non-blank line is moved out of the split result rather than copied.
  for (std::string& l : SplitLines(text)) {
    if (!IsBlank(l)) out.push_back(std::move(l));
  }
  return out;
}

}  // namespace qirn
