// Small stateless helpers of the inventory book and its reports: rounding of quantities and
// prices, price captions, bill types, the account keys of the voucher maker and date texts.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"

namespace qirn {

// The rounding of every stored quantity, price, amount and balance: moved 1e-11 away from
// zero, then 7 decimals, an exact half to even. Any arithmetic error gives 0.
double RoundValue(double x);
// n >= 1: moved 1e-13 away from zero, then n decimals (n capped at 12); else x unchanged.
double RoundDigits(int n, double x);
double RoundDigits7(int n, double x);  // as RoundDigits with n capped at 7
// 0 when b is 0; else a / b to 8 decimals; 0 on any arithmetic error.
double SafeDivide(double a, double b);

// v * d / 10 when d is not 0 and below 10 (a discount in tenths), else v.
double ApplyTenthsDiscount(double d, double v);
// Mode "1" lowers by v per cent, "2" raises by v, "3" lowers by v, any other raises by v per
// cent; the result rounded by RoundValue.
double AdjustPrice(std::string_view mode, double v, double price);
// "销售价" -> i_outprice, "进货价" -> i_inprice, "优惠价" -> i_outpri1, "会员价1".."会员价5" ->
// i_outpri2..i_outpri6; "" for any other caption.
std::string PriceFieldName(std::string_view caption);

// The fifteen stock bill types (byte for byte).
bool IsStockBillType(std::string_view type);
// The movement kind the ledger stores: the type without its last (double-byte) character.
std::string BillTypeToMoveKind(std::string_view type);

// The fourteen account keys of the voucher maker: caption, key and default code, in order.
struct AccountKey {
  std::string_view caption;  // GBK
  std::string_view key;
  std::string_view code;
};
const std::vector<AccountKey>& AccountKeys();
// "<caption>=<key>" lines of the account keys, in order.
std::vector<std::string> FillAccountKeys();
std::string DefaultAccountCode(std::string_view key);  // "" for an unknown key

// "tprice_<digits>" (the prefix in any case).
bool IsTPriceName(std::string_view name);
bool IsTrueText(std::string_view text);  // "1", or "True" in any case
// The first of & , : ; | in the text, as a one-character text; "" when none.
std::string FindListSeparator(std::string_view text);
// Index of the first "<section>=<field>=..." line (case ignored); -1 when none.
int FindSectionLine(std::string_view section, std::string_view field,
                    const std::vector<std::string>& lines);
// One of the text's lines equals the word (case ignored); false for an empty word.
bool TextHasLine(std::string_view word, std::string_view text);

std::string DateToText(DateTime value);              // "<Y>-<M>-<D>" without leading zeros
std::string NormalizeDateText(std::string_view text);  // "2024-3-5 10:00" -> "2024-03-05"
// "全部" for the flag "1"; else the range written with its common parts left out.
std::string DateRangeText(std::string_view all, std::string_view start, std::string_view end);

// The rows of a period: every row when `all` is "1", else the rows whose date is not empty
// and lies from start through end, both included (whole days).
class DateRangeFilter {
 public:
  DateRangeFilter(std::string_view all, std::string_view start, std::string_view end);
  bool Takes(std::string_view date) const;

 private:
  bool all_;
  double start_, end_;
};

// The text's lines that are not blank.
std::vector<std::string> NonBlankLines(std::string_view text);

}  // namespace qirn
