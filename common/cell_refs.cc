// Cell references and formula row shifting.
#include "common/cell_refs.h"

#include "common/numbers.h"
#include "common/text.h"

namespace qirn {
namespace {

constexpr int kColumnLimit = 667;  // two letters reach "YQ" for 666

// The leading letters (in capitals) and the rest of a reference. A text of letters only has
// neither part.
void SplitRef(std::string_view ref, std::string& letters, std::string& rest) {
  letters.clear();
  rest.clear();
  size_t i = 0;
  while (i < ref.size()) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    letters.push_back(c);
    ++i;
  }
  if (i == ref.size()) {
    letters.clear();
    return;
  }
  rest.assign(ref.substr(i));
}

bool EndsShiftToken(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '(': case ')': case '%': case ',':
    case '"': case ';': case ' ':
      return true;
    default:
      return false;
  }
}

bool EndsDotToken(char c) {
  switch (c) {
    case '+': case '(': case ')': case '-': case '*': case '/': case '%': case ',':
      return true;
    default:
      return false;
  }
}

// A reference keeps its own letters, so a three-letter column beyond "YQ" moves whole too.
void ShiftToken(std::string_view token, int limit, int n, std::string& out) {
  if (token.empty()) return;
  const CellRef ref = ParseCellRef(token);
  if (ref.col >= 0 && ref.row >= 0 && ref.row < limit) {
    std::string letters, rest;
    SplitRef(token, letters, rest);
    out += letters;
    out += IntText(int64_t{ref.row} + n + 1);
  } else {
    out += token;
  }
}

}  // namespace

std::string ColumnLetters(int col) {
  if (col < 0 || col >= kColumnLimit) return "";
  if (col < 26) return std::string(1, static_cast<char>('A' + col));
  return std::string{static_cast<char>('A' + col / 26 - 1), static_cast<char>('A' + col % 26)};
}

std::string CellName(int col, int row) { return ColumnLetters(col) + IntText(int64_t{row} + 1); }

CellRef ParseCellRef(std::string_view ref) {
  std::string letters, rest;
  SplitRef(ref, letters, rest);
  int value = 0;
  if (!letters.empty() && letters.size() <= 3)
    for (char c : letters) value = value * 26 + (c - 64);
  return CellRef{value - 1, ToInt(rest) - 1};
}

std::string ShiftCellRef(std::string_view ref, int n) {
  std::string letters, rest;
  SplitRef(ref, letters, rest);
  return letters + IntText(int64_t{ToInt(rest)} + n);
}

// Tokens end at the operators, brackets, separators, quotes and spaces; ")" ends a token as
// the formula calculator reads it, so "ABS(A1)" moves with its row like "A1+1".
std::string ShiftFormulaRows(int limit, int n, std::string_view formula) {
  std::string out;
  out.reserve(formula.size() + 8);
  size_t start = 0;
  for (size_t i = 0; i < formula.size(); ++i) {
    if (!EndsShiftToken(formula[i])) continue;
    ShiftToken(formula.substr(start, i - start), limit, n, out);
    out += formula[i];
    start = i + 1;
  }
  ShiftToken(formula.substr(start), limit, n, out);
  return out;
}

std::string FormulaDotRefs(std::string_view formula) {
  std::string out;
  auto handle = [&out](std::string_view token) {
    const std::string t = Trim(token);
    if (!StartsWithQuote(t)) return;
    const std::string name = Unquote(t);
    if (HasDot(name)) {
      out += name;
      out += "\r\n";
    }
  };
  size_t start = 0;
  for (size_t i = 0; i < formula.size(); ++i) {
    if (!EndsDotToken(formula[i])) continue;
    handle(formula.substr(start, i - start));
    start = i + 1;
  }
  handle(formula.substr(start));
  return out;
}

}  // namespace qirn
