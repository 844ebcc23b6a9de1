// Readers of row-set text: single "MV=" values, i_no=i_name pairs of the rows,
// flagged account lines, and the repair of "DV=" rows broken by a line break.
#include "common/rowset_text.h"

#include <set>

namespace qirn {

namespace {

// Compares only the name part of the line, through IsSameText, so "dv=..." and "DV=..." are both
// taken as row lines.
bool KeyIs(std::string_view line, std::string_view key) { return IsSameText(LineName(line), key); }

// ListOrderCompare folds ASCII letters, so two rows that differ only in letter case are equal
// under this order; a set using it keeps the first of them and drops the rest.
struct ListOrderLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return ListOrderCompare(a, b) < 0;
  }
};

}  // namespace

std::string DatasetMvDate(const TextList& lines) { return GetValueOfPair("MV=i_date", lines); }

std::string DatasetMvApp(const TextList& lines) { return GetValueOfPair("MV=i_app", lines); }

std::string DatasetNoNamePairs(std::string_view text) {
  TextList names;
  std::set<std::string, ListOrderLess> rows;  // sorted, no two equal in list order
  for (const auto& line : SplitLines(text)) {
    if (KeyIs(line, "DF")) SplitStr("\t", LineValue(line), names);
    else if (KeyIs(line, "DV")) rows.emplace(LineValue(line));
  }
  // If a column name is not in the DF line and its index comes back negative, TabField yields an
  // empty field, so that side of the pair is empty.
  const int no_col = IndexOfText("i_no", names);
  const int name_col = IndexOfText("i_name", names);
  std::string out;
  for (const auto& row : rows) {
    out += TabField(row, no_col);
    out += '=';
    out += TabField(row, name_col);
    out += "\r\n";
  }
  return out;
}

std::string FlaggedSubjectLines(const TextList& names, const TextList& rows,
                                std::string_view flag_field) {
  const int code_col = IndexOfText("i_kmno", names);
  const int name_col = IndexOfText("i_kmname", names);
  const int flag_col = IndexOfText(flag_field, names);
  std::string out;
  // Without the flag column no row can qualify, so the result is empty. A missing code or name
  // column only empties that field.
  if (flag_col < 0) return out;
  for (const auto& row : rows) {
    if (TabField(row, flag_col) != "1") continue;
    out += TabField(row, code_col);
    out += '\t';
    out += TabField(row, name_col);
    out += "\r\n";
  }
  return out;
}

std::string JoinBrokenDvLines(std::string_view text) {
  const TextList lines = SplitLines(text);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // Only the one following line is joined, with no separator in place of the break. For example,
    // "DV=a", "b", "c" becomes "DV=ab" and then "c" as its own line.
    if (KeyIs(lines[i], "DV") && i + 1 < lines.size() && !KeyIs(lines[i + 1], "DV")) {
      out += lines[i + 1];
      ++i;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace qirn
