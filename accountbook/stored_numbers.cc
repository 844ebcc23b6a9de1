// The reading of the amounts and quantities the voucher commands store: which fields of the
// voucher tables hold them, and each value as the number it reads or refused with its reason.
#include "accountbook/stored_numbers.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "accountbook/voucher_text.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"

namespace qirn {
namespace {

struct NumberField {
  const char* table;
  const char* field;
  const char* word;  // UTF-8; G() gives the book's text
};

// The voucher tables' amounts and quantities, each with the word its box carries on the pages.
constexpr NumberField kVoucherNumbers[] = {
    {"Pz", "I_J", "借方"},        {"Pz", "I_D", "贷方"},   {"Pz", "I_WB", "外币"},
    {"Pz", "I_X", "汇率"},        {"Pz", "I_NUM", "数量"}, {"Pz", "I_PRICE", "单价"},
    {"Pzh", "I_APP", "附件张数"},
};

// A line's field named in a refusal: "第<n>行的<word>".
const std::string kLineBefore = G("第"), kLineAfter = G("行的");

// A number text read as a finite number (a typed one of four hundred digits is none).
bool IsFinite(const std::string& number) {
  return number.empty() || std::isfinite(std::strtod(number.c_str(), nullptr));
}

// Splits "key=rest" at the first "="; false when the line has no "=".
bool SplitKey(std::string_view line, std::string_view& key, std::string_view& rest) {
  const size_t p = line.find('=');
  if (p == std::string_view::npos) return false;
  key = line.substr(0, p);
  rest = line.substr(p + 1);
  return true;
}

}  // namespace

std::string VoucherNumberWord(std::string_view table, std::string_view field) {
  for (const NumberField& f : kVoucherNumbers) {
    if (IsSameText(table, f.table) && IsSameText(field, f.field)) return G(f.word);
  }
  return "";
}

std::string NumberRefusal(std::string_view what, std::string_view text) {
  static const std::string before = G("不对：“"), after = G("”不是数字，没有保存");
  return "R=" + std::string(what) + before + std::string(TrimmedView(text)) + after;
}

bool ReadNumberToStore(std::string& value) {
  if (IsFloatText(value)) return IsFinite(value);
  std::string plain;
  if (!ReadTypedNumber(value, plain) || !IsFinite(plain)) return false;
  value = std::move(plain);
  return true;
}

std::string ReadVoucherHeadNumber(std::string_view field, std::string& value) {
  const std::string word = VoucherNumberWord("Pzh", field);
  if (word.empty() || ReadNumberToStore(value)) return "";
  return NumberRefusal(word, value);
}

namespace {

// One row's values of `table` (TAB-separated, in the order of `names`) read in place.
std::string ReadRowNumbers(std::string_view table, const std::vector<std::string>& names,
                           std::string& row, int line) {
  std::vector<std::string> values = SplitRow(row);
  bool changed = false;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const std::string word = VoucherNumberWord(table, names[i]);
    if (word.empty()) continue;
    const std::string typed = values[i];
    if (!ReadNumberToStore(values[i]))
      return NumberRefusal(kLineBefore + IntText(line) + kLineAfter + word, typed);
    changed = changed || values[i] != typed;
  }
  if (!changed) return "";
  row = values[0];
  for (size_t i = 1; i < values.size(); ++i) row += "\t" + values[i];
  return "";
}

// Reads a text line by line in place: `read(line, stored)` gives a refusal, or "" with `stored`
// set to the line as it is to be stored where it changed (left unset where it did not). Every
// other byte, line ends too, stays as it was.
template <class Read>
std::string ReadLinesInPlace(std::string& text, Read read) {
  std::string out;  // the text up to `done`, with the lines read so far
  size_t done = 0;
  bool changed = false;
  for (const std::string_view line : SplitLineViews(text)) {
    std::optional<std::string> stored;
    if (std::string refusal = read(line, stored); !refusal.empty()) return refusal;
    if (!stored) continue;
    const size_t at = static_cast<size_t>(line.data() - text.data());
    out.append(text, done, at - done);
    out += *stored;
    done = at + line.size();
    changed = true;
  }
  if (!changed) return "";
  out.append(text, done, std::string::npos);
  text = std::move(out);
  return "";
}

}  // namespace

std::string ReadVoucherLineNumbers(const std::vector<std::string>& names, std::string& row,
                                   int line) {
  return ReadRowNumbers("Pz", names, row, line);
}

std::string ReadVoucherGridNumbers(std::string_view table, std::string& grid) {
  const std::string_view t = TrimmedView(table);
  if (!IsSameText(t, "Pz") && !IsSameText(t, "Pzh")) return "";
  bool first = true;
  std::vector<std::string> names;
  int row_count = 0;
  return ReadLinesInPlace(grid, [&](std::string_view line, std::optional<std::string>& stored) {
    if (first) {
      first = false;
      names = SplitRow(line);
      for (std::string& n : names) n = Trim(n);
      return std::string();
    }
    if (line.empty()) return std::string();
    std::string row(line);
    std::string refusal = ReadRowNumbers(t, names, row, ++row_count);
    if (refusal.empty() && row != line) stored = std::move(row);
    return refusal;
  });
}

std::string ReadVoucherFieldNumber(std::string_view table, std::string_view field,
                                   std::string& value) {
  const std::string word = VoucherNumberWord(TrimmedView(table), TrimmedView(field));
  if (word.empty()) return "";
  const std::string typed = value;
  return ReadNumberToStore(value) ? "" : NumberRefusal(word, typed);
}

std::string ReadVoucherNumbers(std::string& text) {
  std::vector<std::string> names;
  int line_count = 0;
  return ReadLinesInPlace(text, [&](std::string_view line, std::optional<std::string>& stored) {
    std::string_view key, rest;
    if (!SplitKey(line, key, rest)) return std::string();
    if (IsSameText(key, "MV")) {
      const size_t p = rest.find('=');
      if (p == std::string_view::npos) return std::string();
      std::string value(rest.substr(p + 1));
      const std::string typed = value;
      std::string refusal = ReadVoucherHeadNumber(rest.substr(0, p), value);
      if (refusal.empty() && value != typed)
        stored = std::string(line.substr(0, line.size() - rest.size() + p + 1)) + value;
      return refusal;
    }
    if (IsSameText(key, "DF")) {
      names = SplitRow(rest);
    } else if (IsSameText(key, "DV")) {
      std::string row(rest);
      std::string refusal = ReadVoucherLineNumbers(names, row, ++line_count);
      if (refusal.empty() && row != rest)
        stored = std::string(line.substr(0, line.size() - rest.size())) + row;
      return refusal;
    }
    return std::string();
  });
}

}  // namespace qirn
