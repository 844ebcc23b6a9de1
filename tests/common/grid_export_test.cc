// A client's grid as a workbook, read back with xlrd (values, merges, widths, alignments).
#include "common/grid_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"

namespace qirn {
namespace {

// Each case is one ExportGridToXls call and what xlrd reads back. Lists inside a field are split
// by "\r\n" and row fields by tabs, and with_captions is "1" or "0". The aligns lines map onto
// xlrd's numbers shifted by one: in the third case, line "2" reads as 3 and line "1" as 2.
struct GridCase {
  const char* what;
  std::string captions, groups, rows, widths, aligns, decimals, with_captions;
  std::vector<std::string> merges;  // "merge\t0\t<r1>\t<r2>\t<c1>\t<c2>"
  // (row, col, value and horizontal alignment: "T<text>\t<align>" or "N<number>\t<align>")
  std::vector<std::tuple<int, int, std::string>> cells;
  // In every case this equals the size of cells, so any stray cell the export writes fails the
  // count.
  int cell_count;
};

// In the first case, group G spans columns 0 and 1, giving the merge at row 0, columns 0 to 1.
// Column C has no group, so its caption spans rows 0 to 1. Data starts at row 2. There "1==合计"
// shows only the text after "==", and 2.675 with two decimals becomes 2.68.
TEST(GridExport, WritesCaptionsGroupsAndRows) {
  const GridCase cases[] = {
      {"groups over two columns and a column without one",
       "A\r\nB\r\nC", "G\r\nG\r\n\r\n", G("1==合计\t2.675\tx"), "80\r\n80\r\n80", "", "\r\n2\r\n",
       "1",
       {"merge\t0\t0\t0\t0\t1", "merge\t0\t0\t1\t2\t2"},
       {{0, 0, "TG\t2"}, {0, 2, "TC\t2"}, {1, 0, "TA\t2"}, {1, 1, "TB\t2"},
        {2, 0, G("T合计\t2")}, {2, 1, "N2.680000\t0"}, {2, 2, "Tx\t0"}},
       7},
      {"a column without a group first, then a group closed at the end",
       "A\r\nB\r\nC", "\r\nG\r\nG", "", "", "", "", "1",
       {"merge\t0\t0\t0\t1\t2", "merge\t0\t0\t1\t0\t0"},
       {{0, 0, "TA\t2"}, {0, 1, "TG\t2"}, {1, 1, "TB\t2"}, {1, 2, "TC\t2"}},
       4},
      {"one-column groups keep their captions, the last one too",
       "A\r\nB", "G\r\nH", "1\t2", "", "2\r\n1", "", "1",
       {},
       {{0, 0, "TG\t2"}, {0, 1, "TH\t2"}, {1, 0, "TA\t2"}, {1, 1, "TB\t2"},
        {2, 0, "T1\t3"}, {2, 1, "T2\t2"}},
       6},
      {"no captions: rows from the top; numbers rounded, zeros left empty",
       "X", "", "0\r\n3.14159\r\n-2.675\r\nabc\r\n1e3", "", "2", "2", "0",
       {},
       {{1, 0, "N3.140000\t3"}, {2, 0, "N-2.670000\t3"}, {4, 0, "N1000.000000\t3"}},
       3},
      {"captions without groups: one caption row; fields past the captions are dropped",
       "A\r\nB", "", "a\tb\tc\r\n\r\nd", "", "", "", "1",
       {},
       {{0, 0, "TA\t2"}, {0, 1, "TB\t2"}, {1, 0, "Ta\t0"}, {1, 1, "Tb\t0"}, {3, 0, "Td\t0"}},
       5},
  };
  TempDir dir;
  for (const GridCase& c : cases) {
    const std::string file = dir.path() + "/grid.xls";
    ExportGridToXls(c.captions, c.groups, c.rows, c.widths, c.aligns, c.decimals,
                    c.with_captions, file);
    auto facts = XlrdDump(dir.path(), file);
    EXPECT_EQ(facts["merge"], c.merges) << c.what;
    EXPECT_EQ(facts["cell"].size(), static_cast<size_t>(c.cell_count)) << c.what;
    for (const auto& [row, col, want] : c.cells) {
      const std::string got = XlrdCell(facts, 0, row, col);
      // Only "T<value>\t<align>" is compared: the cut ends at the second tab, so later fields such
      // as the number format are ignored.
      EXPECT_EQ(got.substr(0, got.find('\t', got.find('\t') + 1)), GbkToUtf8(want))
          << c.what << " at row " << row << ", column " << col;
    }
  }

  // Widths: each line times 40.
  const std::string file = dir.path() + "/widths.xls";
  // Widths 80, 0 and 12 times 40 give 3200, 0 and 480; a zero width stays zero.
  ExportGridToXls("A\r\nB\r\nC", "", "", "80\r\n0\r\n12", "", "", "1", file);
  EXPECT_EQ(XlrdDump(dir.path(), file)["width"],
            (std::vector<std::string>{"width\t0\t0\t3200", "width\t0\t1\t0", "width\t0\t2\t480"}));
}

// Widths adding up to 200 print portrait and 900 landscape, both fitted one page wide ("1x0"). The
// decimals lines give column 1 the format "#,###.00" and column 2 "#,##0". The stored number is
// rounded as well: 1234.567 is kept as 1234.57.
TEST(GridExport, NumbersShowTheirDecimalsAndTheGridPrintsOnePageWide) {
  TempDir dir;
  const struct {
    const char* widths;
    const char* page;
  } cases[] = {{"80\r\n60\r\n60", "Sheet1\tportrait\t1x0"},
               {"300\r\n300\r\n300", "Sheet1\tlandscape\t1x0"}};
  for (const auto& c : cases) {
    const std::string file = dir.path() + "/grid.xls";
    ExportGridToXls("A\r\nB\r\nC", "", "x\t109230.2\t3\r\ny\t1234.567\t0", c.widths, "",
                    "\r\n2\r\n0", "1", file);
    auto facts = XlrdDump(dir.path(), file);
    EXPECT_EQ(XlrdCell(facts, 0, 1, 1).substr(0, 12), "N109230.2000");
    EXPECT_NE(XlrdCell(facts, 0, 1, 1).find("\t#,###.00\t"), std::string::npos);
    EXPECT_NE(XlrdCell(facts, 0, 2, 1).find("N1234.570000"), std::string::npos);
    EXPECT_NE(XlrdCell(facts, 0, 1, 2).find("\t#,##0\t"), std::string::npos);
    EXPECT_EQ(XlrdPageSetups(dir.path(), file), std::vector<std::string>{c.page}) << c.widths;
  }
}

// With the clock fixed, the name is the clock's number plus ".xls", and a second call at the same
// instant gets another name. When "45292.6.xls" already exists, the new name moves off it but
// stays within 1e-8 of the clock. ClearTestClock puts the real clock back for later tests.
TEST(GridExport, DownloadNamesAreDateTimeNumbersNeverReused) {
  TempDir dir;
  SetFixedClockForTests(45292.5);
  const std::string first = NewDownloadWorkbookName(dir.path());
  EXPECT_EQ(first, "45292.5.xls");
  const std::string second = NewDownloadWorkbookName(dir.path());
  EXPECT_NE(second, first);
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "45292.6.xls"), "taken"));
  SetFixedClockForTests(45292.6);
  const std::string third = NewDownloadWorkbookName(dir.path());
  EXPECT_NE(third, "45292.6.xls");
  EXPECT_NEAR(ToFloat(third.substr(0, third.size() - 4)), 45292.6, 1e-8);
  ClearTestClock();
}

}  // namespace
}  // namespace qirn
