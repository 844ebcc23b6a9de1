// Voucher text: reading a voucher as the save receives it ("Mode=", "MV=", "DF=", "DV="
// lines) into a checked form, and the key checks shared by the voucher commands.
// Nothing here touches a book; the save writes only what this reader has accepted.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// Why a voucher text cannot be stored.
enum class VoucherTextFault {
  kNone,
  kNoNumberLine,        // no "MV=i_pzh=" line
  kSecondNumberLine,    // one voucher per text
  kUnknownMode,         // no mode, or not Add / Update / Insert, at the number line
  kHeadBeforeNumber,    // an "MV=" line before the number line
  kLineBeforeNumber,    // a "DV=" line before the number line
  kLineWithoutFields,   // a "DV=" line before any "DF=" line
};

enum class VoucherMode { kAdd, kUpdate, kInsert };

struct VoucherHeadValue {
  std::string field;
  std::string value;
};

struct VoucherLine {
  int names = 0;     // index into VoucherText::field_lines
  std::string row;   // the values, TAB-separated
};

// A voucher text as read, in text order.
struct VoucherText {
  VoucherTextFault fault = VoucherTextFault::kNone;
  VoucherMode mode = VoucherMode::kAdd;
  std::string number;                            // the number line's value
  std::vector<VoucherHeadValue> head;            // "MV=" lines after the number line
  std::vector<std::vector<std::string>> field_lines;  // each "DF=" line's names
  std::vector<VoucherLine> lines;                // "DV=" lines
};

// Reads a voucher text (lines at CR LF, CR or LF; keys compared as the same text).
VoucherText ReadVoucherText(std::string_view text);
// The one reading of a text given to the voucher save, shared by the save, the check of a
// page's change and the replay: trimmed first, as the replay hands the journaled text over.
VoucherText ReadSavedVoucherText(std::string_view text);

// The TAB-separated parts of a row, empty parts kept ("a\t" gives "a" and "").
std::vector<std::string> SplitRow(std::string_view row);

// A voucher type that is stored and matched as given: at most 10 bytes (the field's width),
// no control byte, no "," (the journal joins type and period with it), no space at either end.
bool IsStorableVoucherType(std::string_view type);
// A period number written as the book writes it: decimal digits without sign or leading zero.
bool IsPlainPeriodNumber(std::string_view period);
// True when the text holds no CR, LF or TAB (safe inside a journal para line).
bool IsOneLineText(std::string_view text);

}  // namespace qirn
