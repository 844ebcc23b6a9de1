// Running ledgers of an inventory book (members' points and stored value, money accounts): the
// rows of a key (a member's or an account's number) in table order, each holding the balance
// after it in I_L. A key's balance is its last row's; rows are appended or removed only at a
// key's end, never re-sorted or inserted before it. Also what makes a member's coupon usable.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseTable;

// The i_l of the key's last row, trimmed; "" when the key has no row.
std::string LedgerBalanceText(TBaseTable& t, std::string_view no);
// The key's rows newest first, each its fields joined by tabs (trimmed) and ended by CR LF:
// the first `skip` left out, then at most `count` (at least one).
std::string LedgerRowsNewestFirst(TBaseTable& t, std::string_view no, int skip, int count,
                                  std::span<const char* const> fields);
// The balance after a movement of name=value lines: each i_j line adds, each i_d line takes.
double BalanceAfter(double balance, const TextList& lines);
// Appends the key's movement: I_NO, then each name=value line sets its field (but I_NO and
// I_L), then I_L the balance given, rounded. False when no row could be appended.
bool AppendLedgerRow(TBaseTable& t, std::string_view no, const TextList& lines, double balance);
// A coupon (the current Juan record) can still be used: no use date, and a valid-until date
// not before today (a coupon without one never runs out).
bool IsUsableCoupon(TBaseTable& juan, std::string_view today);
// The grid header of a ledger list: "Width=", "Align=", "Alias=", "Field=" and
// "__$begin_data$__" lines (captions GBK).
std::string LedgerGridHeader(std::string_view width, std::string_view align,
                             std::string_view alias, std::string_view fields);

}  // namespace qirn
