// Voucher text reader and the key checks of the voucher commands.
#include "accountbook/voucher_text.h"

#include "accountbook/replay.h"
#include "common/text.h"

namespace qirn {
namespace {

// Splits "key=rest" at the first "="; false when the line has no "=".
bool SplitKey(std::string_view line, std::string_view& key, std::string_view& rest) {
  size_t p = line.find('=');
  if (p == std::string_view::npos) return false;
  key = line.substr(0, p);
  rest = line.substr(p + 1);
  return true;
}

}  // namespace

std::vector<std::string> SplitRow(std::string_view row) { return SplitJournalPara(row, '\t'); }

VoucherText ReadSavedVoucherText(std::string_view text) { return ReadVoucherText(Trim(text)); }

VoucherText ReadVoucherText(std::string_view text) {
  VoucherText v;
  std::string mode;
  bool has_mode = false, has_number = false;
  // Only the first fault is kept; later faults leave it unchanged, though reading goes on to the
  // end of the text.
  auto fail = [&v](VoucherTextFault f) {
    if (v.fault == VoucherTextFault::kNone) v.fault = f;
  };
  for (const std::string& line : SplitLines(text)) {
    std::string_view key, rest;
    if (!SplitKey(line, key, rest)) continue;  // no "=": not a voucher line
    if (IsSameText(key, "Mode")) {
      if (!has_number) {  // a mode after the number line changes nothing
        mode = std::string(rest);
        has_mode = true;
      }
    } else if (IsSameText(key, "MV")) {
      // The part after "MV=" is split again at its first "=": "MV=i_pzh=7" gives field "i_pzh" and
      // value "7", and a part with no "=" gives the whole part as field with an empty value.
      std::string_view field = rest, value;
      size_t p = rest.find('=');
      if (p != std::string_view::npos) {
        field = rest.substr(0, p);
        value = rest.substr(p + 1);
      }
      if (IsSameText(field, "i_pzh")) {
        // A second number line marks the fault yet still overwrites the number and mode read so
        // far.
        if (has_number) fail(VoucherTextFault::kSecondNumberLine);
        has_number = true;
        v.number = std::string(value);
        if (has_mode && IsSameText(mode, "Add")) {
          v.mode = VoucherMode::kAdd;
        } else if (has_mode && IsSameText(mode, "Update")) {
          v.mode = VoucherMode::kUpdate;
        } else if (has_mode && IsSameText(mode, "Insert")) {
          v.mode = VoucherMode::kInsert;
        } else {
          // The mode is judged only here, so a "Mode=" line must come before the number line to
          // count.
          fail(VoucherTextFault::kUnknownMode);
        }
      } else if (!has_number) {
        fail(VoucherTextFault::kHeadBeforeNumber);
      } else {
        v.head.push_back({std::string(field), std::string(value)});
      }
    } else if (IsSameText(key, "DF")) {
      v.field_lines.push_back(SplitRow(rest));
    } else if (IsSameText(key, "DV")) {
      if (!has_number) {
        fail(VoucherTextFault::kLineBeforeNumber);
      } else if (v.field_lines.empty()) {
        fail(VoucherTextFault::kLineWithoutFields);
      } else {
        // Each "DV=" line takes the latest "DF=" line's names: DF, DV, DF, DV gives names 0 then
        // 1.
        v.lines.push_back({static_cast<int>(v.field_lines.size()) - 1, std::string(rest)});
      }
    }
  }
  if (!has_number) fail(VoucherTextFault::kNoNumberLine);
  return v;
}

bool IsStorableVoucherType(std::string_view type) {
  if (type.size() > 10) return false;
  for (char c : type) {
    if (static_cast<unsigned char>(c) < 32 || c == ',') return false;
  }
  // An empty type passes; otherwise neither end may be a space.
  return type.empty() || (type.front() != ' ' && type.back() != ' ');
}

bool IsPlainPeriodNumber(std::string_view period) {
  // "0" and "012" both fail on the leading '0', and at most 9 digits keeps the value below 10^9.
  if (period.empty() || period.size() > 9 || period[0] == '0') return false;
  for (char c : period) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsOneLineText(std::string_view text) {
  // Only CR, LF and TAB are refused; a "," passes here, so callers that join type and period check
  // it themselves.
  return text.find_first_of("\r\n\t") == std::string_view::npos;
}

}  // namespace qirn
