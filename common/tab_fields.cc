// Fields of tab rows (and of rows split at another one-byte separator): reading, counting,
// finding by a header row, and setting a field without losing any other field.
#include "common/gbk_chars.h"
#include "common/text.h"

namespace qirn {

namespace {

// Field n of text split at the byte sep (n >= 0).
std::string ByteField(char sep, std::string_view text, int n) {
  size_t start = 0;
  // Skips n separators. With too few, field n does not exist and reads as empty, like an empty
  // field: field 2 of "a,b" is "".
  for (int k = 0; k < n; ++k) {
    size_t p = FindGbkChar(text, sep, start);
    if (p == std::string_view::npos) return std::string();
    start = p + 1;
  }
  // The last field runs to the end of the text.
  size_t end = FindGbkChar(text, sep, start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

// Every field of a row, an empty last one included; an empty row has none.
TextList AllTabFields(std::string_view row) {
  TextList fields;
  // "a\t" gives two fields, "a" and "". Only a zero-length row gives none.
  if (row.empty()) return fields;
  size_t start = 0;
  for (;;) {
    size_t p = row.find('\t', start);
    if (p == std::string_view::npos) {
      fields.emplace_back(row.substr(start));
      return fields;
    }
    fields.emplace_back(row.substr(start, p - start));
    start = p + 1;
  }
}

std::string JoinTabs(const TextList& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    out += fields[i];
  }
  return out;
}

}  // namespace

std::string TabField(std::string_view row, int n) {
  // A negative index, such as that of a column not found, reads as an empty field.
  if (n < 0) return std::string();
  return ByteField('\t', row, n);
}

double TabFieldAsFloat(std::string_view row, int n) {
  // A negative index reads as 0.
  if (n < 0) return 0;
  return ToFloat(TabField(row, n));
}

std::string CommaField(std::string_view text, int n) { return SepField(",", text, n); }

std::string SepField(std::string_view sep, std::string_view text, int n) {
  if (n < 0) return std::string();
  // A separator that is not exactly one byte never splits, so the whole text is field 0 and no
  // other field exists.
  if (sep.size() != 1) return n == 0 ? std::string(text) : std::string();
  return ByteField(sep[0], text, n);
}

int TabFieldCount(std::string_view row) {
  // A blank row, tabs only included, counts 0. Otherwise every tab byte adds a field: "a\t\tb"
  // counts 3.
  if (IsBlank(row)) return 0;
  int tabs = 0;
  for (char c : row)
    if (c == '\t') ++tabs;
  return tabs + 1;
}

std::string TabFieldsFrom(std::string_view row, int n) {
  // n = 0 gives "", not the whole row. For "a\tb\tc" with n = 1, the result is "b\tc".
  if (n < 1) return std::string();
  size_t start = 0;
  for (int k = 0; k < n; ++k) {
    size_t p = row.find('\t', start);
    if (p == std::string_view::npos) return std::string();
    start = p + 1;
  }
  return std::string(row.substr(start));
}

int TabFieldIndex(std::string_view header, std::string_view name) {
  TextList fields;
  // A blank header has no fields, so every name is reported as not found.
  if (SplitTabs(header, fields) == 0) return -1;
  return IndexOfText(name, fields);
}

std::string TabValueByHeader(std::string_view name, std::string_view header, std::string_view row) {
  int i = TabFieldIndex(header, name);
  return i < 0 ? std::string() : TabField(row, i);
}

// Every separator starts a new part, so "a,,b" gives "a", "", "b", and "" gives one empty part.
std::vector<std::string> SplitKeepingEmpty(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The returned count includes an empty last field, but the list does not hold one: "a\t" returns 2
// with the list {"a"}.
int SplitTabs(std::string_view row, TextList& list) {
  list.clear();
  if (IsBlank(row)) return 0;
  int count = 1;
  size_t start = 0;
  for (;;) {
    size_t p = row.find('\t', start);
    if (p == std::string_view::npos) {
      if (start < row.size()) list.emplace_back(row.substr(start));
      return count;
    }
    list.emplace_back(row.substr(start, p - start));
    ++count;
    start = p + 1;
  }
}

std::string SetTabField(std::string_view row, int n, std::string_view value) {
  if (n < 0) return std::string(row);
  TextList fields = AllTabFields(row);
  // Missing fields are padded as empty ones: setting field 2 of "a" to "x" gives "a\t\tx". Fields
  // past n are kept.
  if (fields.size() <= static_cast<size_t>(n)) fields.resize(static_cast<size_t>(n) + 1);
  fields[n] = std::string(value);
  return JoinTabs(fields);
}

std::string SetTabFieldByName(std::string_view row, std::string_view header, std::string_view name,
                              std::string_view value) {
  int i = TabFieldIndex(header, name);
  return i < 0 ? std::string(row) : SetTabField(row, i, value);
}

void SetListTabField(TextList& list, int col, int n, std::string_view value) {
  if (col < 0 || n < 0) return;
  if (static_cast<size_t>(n) < list.size()) {
    list[n] = SetTabField(list[n], col, value);
    return;
  }
  // Setting an empty value past the end changes nothing. Otherwise the list is padded with empty
  // rows up to n: with 1 row and n = 3, rows 1 and 2 are "" and row 3 holds the value at col.
  if (value.empty()) return;
  list.resize(static_cast<size_t>(n));
  list.push_back(SetTabField("", col, value));
}

int IndexOfTabField(std::string_view text, int n, const TextList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSameText(TabField(list[i], n), text)) return static_cast<int>(i);
  return -1;
}

}  // namespace qirn
