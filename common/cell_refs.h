// Spreadsheet cell references ("A1", "AB12") of the report layouts, and the moving of the
// references in a cell formula when rows are inserted above them. Columns and rows count
// from 0; texts are code page 936.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// The most columns a report layout's grid holds (one width each).
inline constexpr int kMaxGridColumns = 101;

// The letters of a column: 0 "A", 25 "Z", 26 "AA", up to 666 "YQ"; "" outside 0..666.
std::string ColumnLetters(int col);
// The letters of the column followed by row + 1 ("AB10" for 27, 9).
std::string CellName(int col, int row);

struct CellRef {
  int col = -1;
  int row = -1;
};
// Letters (any case, at most three) and a row number. No letters gives column -1; a reference
// of letters only, or whose row part is not a number, gives row -1 ("ABC" gives -1, -1).
CellRef ParseCellRef(std::string_view ref);
// The reference with its row number raised by n (n may be negative), letters in capitals.
std::string ShiftCellRef(std::string_view ref, int n);
// Every cell reference of the formula whose row lies below the limit, moved down by n rows.
// A reference ends at + - * / ( ) % , ; a double quote or a space; names, numbers, quoted
// texts and functions stay as they are.
std::string ShiftFormulaRows(int limit, int n, std::string_view formula);
// One line, ended by CR LF, for each token of the formula that is quoted and holds a "."
// (a figure such as "表1.A1"), without its quotes.
std::string FormulaDotRefs(std::string_view formula);

}  // namespace qirn
