// Cell references and the moving of formula references.
#include "common/cell_refs.h"

#include <gtest/gtest.h>

#include "common/cp936.h"

namespace qirn {
namespace {

TEST(CellRefs, NamesAndReadsReferences) {
  const struct {
    int col;
    const char* letters;
  } columns[] = {{0, "A"},    {25, "Z"}, {26, "AA"}, {51, "AZ"},
                 {52, "BA"},  {666, "YQ"}, {667, ""}, {-1, ""}};
  for (const auto& c : columns) EXPECT_EQ(ColumnLetters(c.col), c.letters) << c.col;
  EXPECT_EQ(CellName(27, 9), "AB10");
  EXPECT_EQ(CellName(0, 0), "A1");

  const struct {
    const char* ref;
    int col, row;
  } refs[] = {
      {"b7", 1, 6},  {"AB10", 27, 9}, {"ABC", -1, -1}, {"7", -1, 6},     {"abc12", 730, 11},
      {"ABCD1", -1, 0}, {"A1B", 0, -1}, {"", -1, -1},   {"Z65536", 25, 65535},
  };
  for (const auto& r : refs) {
    const CellRef got = ParseCellRef(r.ref);
    EXPECT_EQ(got.col, r.col) << r.ref;
    EXPECT_EQ(got.row, r.row) << r.ref;
  }

  const struct {
    const char* ref;
    int n;
    const char* out;
  } shifts[] = {{"b7", -2, "B5"}, {"ab10", 3, "AB13"}, {"C1", 0, "C1"}, {"7", 1, "8"}};
  for (const auto& s : shifts) EXPECT_EQ(ShiftCellRef(s.ref, s.n), s.out) << s.ref;
}

TEST(CellRefs, ShiftsReferencesAboveTheLimit) {
  const struct {
    int limit, n;
    const char* in;
    const char* out;
  } cases[] = {
      {10, 2, "A1+B12*2", "A3+B12*2"},          // B12's row 11 is not below 10
      {10, 2, "SUM(A1)", "SUM(A3)"},            // ")" ends a reference as it ends "("
      {10, 2, "A1-C9/D2%E3,F4;G5 H6", "A3-C11/D4%E5,F6;G7 H8"},
      {10, 1, "\"A1\"+<x>", "\"A2\"+<x>"},      // quotes end tokens
      {100, 5, "ABC7*2", "ABC12*2"},            // three letters keep their column
      {10, 2, "3.5*SUM+2", "3.5*SUM+2"},        // numbers and names stay
      {10, 2, "A1:B2", "A1:B2"},                // ranges are not formulas of the calculator
      {10, 2, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftFormulaRows(c.limit, c.n, c.in), c.out) << c.in;
  // Figures of the book written in quotes are no references.
  const std::string figure = G("\"6001.期末贷方\"+\"利润表.C18\"");
  EXPECT_EQ(ShiftFormulaRows(50, 3, figure), figure);
}

TEST(CellRefs, ListsQuotedDottedNames) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {G("\"表1.A1\"+2"), G("表1.A1\r\n")},
      {G("\"6001.期末贷方\" - \"<单位>\"*(\"1002.本期借方\")"),
       G("6001.期末贷方\r\n1002.本期借方\r\n")},
      {"A1.5+\"no dot\"+3.5", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormulaDotRefs(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qirn
