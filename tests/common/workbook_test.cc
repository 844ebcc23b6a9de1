// The .xls writer, checked by reading its files back with libfreexl and with Python's xlrd
// (an independent reader of the format, as spreadsheet programs are).
#include "common/workbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"
#include "tests/support/pdf_words.h"

namespace qirn {
namespace {

std::string NumberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "N%.6f", v);
  return buf;
}

std::string LongText(const std::string& unit, size_t chars_wanted) {
  std::string s;
  while (s.size() < chars_wanted) s += unit;
  return s;
}

// Several sheets, more than 65,535 characters of shared text (with texts long enough to run
// over several records, split inside a double-byte run), a sheet of 5,000 rows that spans
// many sectors, merged areas, widths, alignments, fonts, lines and the money format.
TEST(Workbook, XlrdReadsEveryValueAndFormatWritten) {
  TempDir dir;
  const std::string xls = dir.path() + "/book.xls";
  Workbook book;
  Sheet& first = book.sheet(0);
  first.SetName(G("科目余额表"));
  first.SetText(0, 0, G("会  计  科  目"));
  first.Merge({0, 0, 3, 0});
  first.Format({0, 0, 3, 0}, CellFormat{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter,
                                         .font_name = G("黑体"), .font_size = 20, .bold = true});
  first.SetText(0, 1, G("科目代码"));
  first.SetText(1, 1, G("科目名称"));
  first.SetText(2, 1, G("期初余额"));
  first.SetColumnWidth(0, 3000);
  first.SetColumnWidth(1, 5500);
  first.SetColumnWidth(2, 3200);
  for (int r = 0; r < 5000; ++r) {
    first.SetText(0, r + 2, std::to_string(11000 + r));
    first.SetText(1, r + 2, G("科目名称第") + std::to_string(r) + G("号"));
    first.SetNumber(2, r + 2, r * 1.25 - 100);
    first.SetNumber(3, r + 2, r);
  }
  first.Format({2, 2, 2, 5001}, CellFormat{.h_align = HAlign::kRight,
                                           .number_format = std::string(kThousandsFormat)});
  first.DrawThinLines({0, 1, 3, 5001});

  Sheet& second = book.AddSheet(G("凭证"));
  const std::string long_cn = LongText(G("长文本汉字"), 30001);  // 15,000 characters or more
  const std::string long_ascii = LongText("abcdefghij", 20000);
  second.SetText(0, 0, long_cn);
  second.SetText(1, 0, long_ascii);
  second.SetText(0, 1, long_cn);  // shared: one text, two cells
  second.Merge({1, 1, 1, 3});
  second.Merge({1, 3, 1, 1});  // the same area again
  second.Merge({2, 4, 1, 3});  // overlapping: one area holding both
  second.SetNumber(2, 5, 3.14);
  second.SetText(3, 5, "");
  Sheet& third = book.AddSheet();  // unnamed: "Sheet3"
  third.SetNumber(0, 0, -0.5);
  book.AddSheet("a/b:c[1]*?");           // characters a tab name cannot hold
  book.AddSheet(G("凭证"));              // a name already taken
  book.AddSheet(std::string(40, 'x'));   // longer than a tab name can be
  book.SaveAs(xls);

  auto facts = XlrdDump(dir.path(), xls);
  EXPECT_EQ(facts["sheet"],
            (std::vector<std::string>{"sheet\t0\t科目余额表\t5002\t4", "sheet\t1\t凭证\t6\t4",
                                      "sheet\t2\tSheet3\t1\t1", "sheet\t3\ta_b_c_1___\t0\t0",
                                      "sheet\t4\t凭证(2)\t0\t0",
                                      "sheet\t5\t" + std::string(31, 'x') + "\t0\t0"}));
  EXPECT_EQ(facts["merge"], (std::vector<std::string>{"merge\t0\t0\t0\t0\t3",
                                                      "merge\t1\t1\t4\t1\t2"}));
  EXPECT_EQ(facts["width"], (std::vector<std::string>{"width\t0\t0\t3000", "width\t0\t1\t5500",
                                                      "width\t0\t2\t3200"}));

  // Expected cells, with their look: alignment, number format, font, left line.
  std::map<std::string, std::string> want;
  auto expect = [&](int s, int r, int c, const std::string& v, const std::string& look) {
    want["cell\t" + std::to_string(s) + "\t" + std::to_string(r) + "\t" + std::to_string(c) +
         "\t" + v] = look;
  };
  const std::string plain_lined = "0\t2\tGeneral\t宋体\t10\t400\t1";
  expect(0, 0, 0, "T会  计  科  目", "2\t1\tGeneral\t黑体\t20\t700\t0");
  expect(0, 1, 0, "T科目代码", plain_lined);
  expect(0, 1, 1, "T科目名称", plain_lined);
  expect(0, 1, 2, "T期初余额", plain_lined);
  for (int r = 0; r < 5000; ++r) {
    expect(0, r + 2, 0, std::string("T").append(std::to_string(11000 + r)), plain_lined);
    expect(0, r + 2, 1, std::string("T科目名称第").append(std::to_string(r)).append("号"),
           plain_lined);
    expect(0, r + 2, 2, NumberText(r * 1.25 - 100), "3\t2\t#,###.00\t宋体\t10\t400\t1");
    expect(0, r + 2, 3, NumberText(r), plain_lined);
  }
  const std::string plain = "0\t2\tGeneral\t宋体\t10\t400\t0";
  expect(1, 0, 0, "T" + GbkToUtf8(long_cn), plain);
  expect(1, 0, 1, "T" + long_ascii, plain);
  expect(1, 1, 0, "T" + GbkToUtf8(long_cn), plain);
  expect(1, 5, 2, NumberText(3.14), plain);
  expect(1, 5, 3, "T", plain);
  expect(2, 0, 0, NumberText(-0.5), plain);

  std::map<std::string, std::string> got;
  for (const std::string& line : facts["cell"]) {
    size_t cut = line.size();
    for (int k = 0; k < 7; ++k) cut = line.rfind('\t', cut - 1);
    got[line.substr(0, cut)] = line.substr(cut + 1);
  }
  EXPECT_EQ(got.size(), want.size());
  int shown = 0;
  for (const auto& [key, look] : want) {
    auto it = got.find(key);
    if (it == got.end()) {
      ADD_FAILURE() << "missing " << key.substr(0, 80);
    } else {
      EXPECT_EQ(it->second, look) << key.substr(0, 80);
    }
    if (::testing::Test::HasFailure() && ++shown > 5) break;
  }
}

// Reading the first sheet gives what was written: texts (Chinese too), numbers, empty cells.
TEST(Workbook, FirstSheetReadsBackAsWritten) {
  TempDir dir;
  const std::string xls = JoinPath(dir.path(), G("报表.xls"));
  Workbook book;
  Sheet& s = book.sheet(0);
  s.SetName(G("第一"));
  const struct {
    int col, row;
    const char* text;  // nullptr: the number
    double number;
  } cells[] = {
      {0, 0, "名称", 0},    {1, 0, "Amount", 0}, {0, 1, "现金", 0},   {1, 1, nullptr, 1234.56},
      {0, 2, "银行存款", 0}, {1, 2, nullptr, -7},  {2, 3, nullptr, 1e20}, {1, 3, nullptr, 0.1},
  };
  for (const auto& c : cells) {
    if (c.text) s.SetText(c.col, c.row, G(c.text));
    else s.SetNumber(c.col, c.row, c.number);
  }
  s.Format(0, 5, CellFormat{.bold = true});  // a look without a value still counts as used
  s.EnsureUsedArea(4, 2);                     // as the report writers widen it
  book.AddSheet(G("第二")).SetText(0, 0, "other");
  book.SaveAs(xls);

  SheetValues read;
  ASSERT_TRUE(ReadFirstSheet(xls, read));
  EXPECT_EQ(read.name, G("第一"));
  ASSERT_EQ(read.rows.size(), 6u);
  ASSERT_EQ(read.ColumnCount(), 5);
  for (const auto& c : cells) {
    const ReadCell& got = read.rows[c.row][c.col];
    if (c.text) {
      EXPECT_EQ(got.kind, CellKind::kText) << c.col << "," << c.row;
      EXPECT_EQ(got.text, G(c.text));
    } else {
      EXPECT_EQ(got.kind, CellKind::kNumber) << c.col << "," << c.row;
      EXPECT_DOUBLE_EQ(got.number, c.number);
    }
  }
  EXPECT_EQ(read.rows[0][2].kind, CellKind::kEmpty);
  EXPECT_EQ(read.rows[5][0].kind, CellKind::kEmpty);
}

// A workbook large enough that its allocation table needs more sectors than the file header
// can list (over 7 MB) still reads back whole.
TEST(Workbook, LargeWorkbookReadsBackWhole) {
  TempDir dir;
  const std::string xls = dir.path() + "/large.xls";
  Workbook book;
  Sheet& s = book.sheet(0);
  const int rows = 60000, cols = 10;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) s.SetNumber(c, r, r * 0.5 + c);
  s.SetText(cols, rows - 1, G("末行"));
  book.AddSheet(G("第二")).SetText(1, 2, G("后一页"));  // placed after megabytes of the first
  book.SaveAs(xls);
  ASSERT_GT(FileSizeOf(xls), 109LL * 128 * 512);
  EXPECT_TRUE(book.ToBytes() == ReadWholeFile(xls));  // the streamed file and the bytes agree

  SheetValues read;
  ASSERT_TRUE(ReadFirstSheet(xls, read));
  ASSERT_EQ(read.rows.size(), static_cast<size_t>(rows));
  ASSERT_EQ(read.ColumnCount(), cols + 1);
  for (int r : {0, 1, 4095, 33333, rows - 1})
    for (int c = 0; c < cols; ++c) EXPECT_DOUBLE_EQ(read.rows[r][c].number, r * 0.5 + c);
  EXPECT_EQ(read.rows[rows - 1][cols].text, G("末行"));

  // xlrd checks the compound file's tables strictly.
  const std::string script = dir.path() + "/count.py";
  ASSERT_TRUE(WriteWholeFile(script,
                             "import sys, xlrd\n"
                             "book = xlrd.open_workbook(sys.argv[1])\n"
                             "sh = book.sheet_by_index(0)\n"
                             "print(sh.nrows, sh.ncols, sh.cell_value(59999, 9))\n"
                             "two = book.sheet_by_index(1)\n"
                             "print(two.name, two.cell_value(2, 1))\n"));
  int status = 0;
  const std::string said = RunCommand(kPython + " '" + script + "' '" + xls + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "60000 11 30008.5\n第二 后一页\n");
}

// How sheets print: the pages their columns are fitted to, and the columns each repeats at
// the left of every page, as the sheet's own Print_Titles (a sheet between them has none).
TEST(Workbook, PagesWideAndRepeatedColumnsOfEachSheet) {
  TempDir dir;
  const std::string xls = dir.path() + "/pages.xls";
  Workbook book;
  book.sheet(0).SetName("a");
  book.sheet(0).SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true, .pages_wide = 2,
                                       .repeat_columns = 1});
  book.AddSheet("b").SetPageSetup(PageSetup{.fit_to_width = true, .repeat_rows_first = 1,
                                            .repeat_rows_last = 2});
  book.AddSheet("c").SetPageSetup(PageSetup{.fit_to_width = true, .pages_wide = 3,
                                            .repeat_columns = 3});
  book.sheet(2).SetPrintTitleRows(4, 4);
  for (int i = 0; i < 3; ++i) book.sheet(i).SetText(5, 5, "x");
  book.SaveAs(xls);
  EXPECT_EQ(XlrdPageSetups(dir.path(), xls),
            (std::vector<std::string>{"a\tlandscape\t2x0", "b\tportrait\t1x0", "c\tportrait\t3x0"}));
  // Columns, caption rows, or both (two areas) printed again on every page.
  const auto facts = XlrdDump(dir.path(), xls);
  EXPECT_EQ(facts.at("name"), (std::vector<std::string>{"name\t0\tPrint_Titles\t0\t65535\t0\t0",
                                                        "name\t1\tPrint_Titles\t1\t2\t0\t255",
                                                        "name\t2\tPrint_Titles\t0\t65535\t0\t2",
                                                        "name\t2\tPrint_Titles\t4\t4\t0\t255"}));
  EXPECT_EQ(facts.at("sheet").size(), 3u);
  // Every page numbered at its foot.
  EXPECT_EQ(XlrdFooters(dir.path(), xls),
            (std::vector<std::string>{"a\t&C第 &P 页，共 &N 页", "b\t&C第 &P 页，共 &N 页",
                                      "c\t&C第 &P 页，共 &N 页"}));
}

// A sheet fitted to one page's width that would print its text below 7 points runs over more
// pages side by side, its key columns (a code and a name) repeated; one that is readable on
// one page, or that names no key columns, keeps its page setup's width.
TEST(Workbook, ASheetTooSmallToReadRunsOverMorePagesWide) {
  const struct {
    int columns;      // of 10 widths of "0"
    int font_size;
    int key_columns;
    int pages_wide;   // as fitted for print
    int repeat_columns;
  } cases[] = {
      {15, 10, 2, 1, 0},  // 150 widths fit a landscape page at 7.7 points
      {17, 10, 2, 2, 2},  // 170 widths: 6.8 points on one page
      {17, 12, 2, 1, 0},  // at 12 points the same columns print at 8.2
      {17, 10, 0, 2, 0},  // no key columns: wider all the same
      {40, 10, 3, 3, 3},  // 400 widths: three pages, the first three columns on each
      {70, 10, 2, 5, 2},  // 700 widths: five pages, however many that is
      {5, 6, 2, 1, 0},    // set below 7 points: no width helps, and it prints as set
      {30, 6, 2, 1, 0},
  };
  for (const auto& c : cases) {
    Workbook book;
    Sheet& s = book.sheet(0);
    PageSetup setup{.landscape = true, .fit_to_width = true};
    setup.key_columns = c.key_columns;
    s.SetPageSetup(setup);
    for (int k = 0; k < c.columns; ++k) {
      s.SetColumnWidth(k, 10 * 256);
      s.SetText(k, 0, "x");
    }
    s.Format(CellRange{0, 0, c.columns - 1, 0}, CellFormat{.font_size = c.font_size});
    s.FitForPrint();
    EXPECT_EQ(s.page_setup().pages_wide, c.pages_wide) << c.columns << " at " << c.font_size;
    EXPECT_EQ(s.page_setup().repeat_columns, c.repeat_columns) << c.columns;
  }
}

// A sheet that fits one page only at a smaller scale, under a heading a little too wide for
// its columns: the scale is chosen for the heading at its full size, so the heading is not
// made smaller on top of it (it would print below 7 points) but wraps.
TEST(Workbook, AHeadingOfASheetPrintedSmallerIsNotShrunkBelowReadable) {
  Workbook book;
  Sheet& s = book.sheet(0);
  s.SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true});
  for (int k = 0; k < 12; ++k) {
    s.SetColumnWidth(k, 12 * 256);
    for (int r = 1; r < 4; ++r) s.SetText(k, r, "x");
  }
  s.Format(CellRange{0, 1, 11, 3}, CellFormat{.font_size = 10});
  s.WriteHeadingRow(0, {{0, std::string(165, '0'), CellFormat{.font_size = 10}}}, 11);
  ASSERT_TRUE(s.StyleAt(0, 0).shrink);  // as written, the heading is made smaller to fit
  s.FitForPrint();
  EXPECT_TRUE(s.column_breaks().empty());
  EXPECT_GT(s.print_scale(), 0);
  EXPECT_LT(s.print_scale(), 100);
  EXPECT_FALSE(s.StyleAt(0, 0).shrink);
  EXPECT_TRUE(s.StyleAt(0, 0).wrap);
}

// A ledger too wide for one page, laid out as the ledgers are: a title row and a row of
// sub-titles (firm, period, subject) over all its columns, group captions merged over the
// columns they head, captions, and rows. Cut into pages side by side by the sheet itself, at a
// fixed scale at which every text prints at 7 points or more: each page begins at a group's
// edge (a group wider than a page is cut at its columns, its caption on every part), the key
// columns are repeated, and each page's own columns carry the title and the sub-titles again,
// the key columns none of them; the rows from the title to the captions head every page. As
// saved, xlrd reads the column breaks and the rows and columns repeated.
TEST(Workbook, ASheetCutIntoPagesSideBySideBreaksAtGroupEdgesUnderItsTitles) {
  const struct {
    const char* name;
    std::vector<int> groups;  // the columns each group caption heads, after the key columns
    int width;                // of each grouped column, in widths of "0"
  } cases[] = {
      {"four groups", {3, 3, 3, 3}, 12},
      {"one wide group", {40}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Workbook book;
    Sheet& s = book.sheet(0);
    s.SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true, .key_columns = 2});
    s.SetColumnWidth(0, 10 * 256);
    s.SetColumnWidth(1, 20 * 256);
    std::vector<std::pair<int, int>> groups;
    int col = 2;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      groups.push_back({col, col + c.groups[g] - 1});
      s.SetText(col, 2, G("期初") + std::to_string(g));
      s.Merge(CellRange{col, 2, col + c.groups[g] - 1, 2});
      for (int k = 0; k < c.groups[g]; ++k, ++col) {
        s.SetColumnWidth(col, c.width * 256);
        s.SetText(col, 3, G("金额"));
        s.SetNumber(col, 4, 1234.5);
      }
    }
    const int last = col - 1;
    s.SetText(0, 3, G("编号"));
    s.SetText(1, 3, G("名称"));
    s.SetText(0, 4, "W1");
    s.WriteHeadingRow(
        0, {HeadingText{0, G("商品汇总表"), {.h_align = HAlign::kCenter, .font_size = 20}}}, last);
    s.WriteHeadingRow(1,
                      {HeadingText{0, G("甲公司")}, HeadingText{last / 2, G("2024年1月")},
                       HeadingText{last, G("单位：元"), {.h_align = HAlign::kRight}}},
                      last);
    s.SetPrintTitleRows(2, 3);
    s.AddRowBlock(0, 4, 4);
    s.FitForPrint();

    const std::vector<int>& breaks = s.column_breaks();
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(s.page_setup().pages_wide, static_cast<int>(breaks.size()) + 1);
    EXPECT_EQ(s.page_setup().repeat_columns, 2);
    EXPECT_EQ(s.page_setup().repeat_rows_first, 0);
    EXPECT_EQ(s.page_setup().repeat_rows_last, 3);
    ASSERT_GT(s.print_scale(), 0);
    EXPECT_GE(10 * s.print_scale(), 700) << "the figures at 7 points or more";
    // Each page's own columns: the key columns at the left of every page hold no heading.
    std::vector<std::pair<int, int>> pages;
    int from = 2;
    for (int b : breaks) {
      pages.push_back({from, b - 1});
      from = b;
    }
    pages.push_back({from, last});
    for (int k : {0, 1})
      for (int row : {0, 1}) EXPECT_EQ(s.KindAt(k, row), CellKind::kEmpty) << k << " " << row;
    for (const auto& [first, end] : pages) {
      std::string title, subtitles;
      for (int k = first; k <= end; ++k) {
        title += s.TextAt(k, 0);
        subtitles += s.TextAt(k, 1);
      }
      EXPECT_EQ(title, G("商品汇总表")) << first;
      EXPECT_NE(subtitles.find(G("2024年1月")), std::string::npos) << first;
      EXPECT_NE(subtitles.find(G("甲公司")), std::string::npos) << first;
      // A group that begins on the page heads it; one that runs on from the page before has
      // its caption here too.
      for (const auto& [g1, g2] : groups) {
        if (g2 < first || g1 > end) continue;
        if (c.groups.size() > 1) {
          EXPECT_TRUE(g1 >= first && g2 <= end) << "group " << g1 << " cut at " << first;
        }
        EXPECT_NE(s.TextAt(std::max(g1, first), 2).find(G("期初")), std::string::npos) << first;
      }
    }
    // Every page holds what the paper's width holds at the scale, in the widest "0" a printer
    // gives (6.5 points at 10 points), beside the repeated key columns.
    for (size_t p = 0; p < pages.size(); ++p) {
      double units = 30;
      for (int k = pages[p].first; k <= pages[p].second; ++k) units += s.ColumnWidth(k) / 256.0;
      EXPECT_LE(units * 130 * s.print_scale() / 100, 16838 - 2 * 1080) << "page " << p + 1;
    }

    const std::string xls = dir.path() + "/across.xls";
    book.SaveAs(xls);
    EXPECT_EQ(
        XlrdPageSetups(dir.path(), xls),
        std::vector<std::string>{"Sheet1\tlandscape\tat " + std::to_string(s.print_scale()) + "%"});
    const auto facts = XlrdDump(dir.path(), xls);
    std::vector<std::string> saved;
    for (int b : breaks) saved.push_back("vbreak\t0\t" + std::to_string(b));
    EXPECT_EQ(facts.at("vbreak"), saved);
    EXPECT_EQ(facts.at("name"), (std::vector<std::string>{"name\t0\tPrint_Titles\t0\t65535\t0\t1",
                                                          "name\t0\tPrint_Titles\t0\t3\t0\t255"}));
  }
}

// Made for paper: a column as wide as its widest figure in its format, a text wider than its
// cell (or merged area) wrapped and its row made tall enough for the lines; what fits stays.
TEST(Workbook, FitForPrintWidensFiguresAndWrapsLongTexts) {
  TempDir dir;
  const std::string xls = dir.path() + "/fit.xls";
  Workbook book;
  Sheet& s = book.sheet(0);
  s.SetColumnWidth(0, 3000);
  s.SetColumnWidth(1, 2000);
  s.SetNumber(0, 0, 15655128.69);  // "15,655,128.69": 13 characters
  s.Format(0, 0, CellFormat{.number_format = std::string(kThousandsFormat)});
  s.SetNumber(1, 0, 12.5);  // "12.50" fits
  s.Format(1, 0, CellFormat{.number_format = std::string(kThousandsFormat)});
  // 14 Chinese characters in a column of 7.8: four a line as LibreOffice prints them here (1.57
  // widths of "0" each), three where the sheet is printed with 宋体 itself (two widths each).
  s.SetText(1, 1, G("收到中关村科技园区技术服务费"));
  s.SetText(0, 2, G("现金流量表项目名称"));  // merged over both columns: fits
  s.Merge(CellRange{0, 2, 1, 2});
  s.SetText(0, 3, "short");
  // A full date in a column of 10.16 characters prints on one line.
  s.SetColumnWidth(2, 2600);
  s.SetText(2, 4, "2024-01-31");
  book.sheet(0).FitForPrint();
  book.SaveAs(xls);
  const auto facts = XlrdDump(dir.path(), xls);
  EXPECT_EQ(facts.at("width"), (std::vector<std::string>{"width\t0\t0\t3712", "width\t0\t1\t2000",
                                                         "width\t0\t2\t2600"}));
  EXPECT_EQ(facts.at("wrap"), std::vector<std::string>{"wrap\t0\t1\t1"});
  // Five lines of 10 points: the more of the two.
  EXPECT_EQ(facts.at("height"), std::vector<std::string>{"height\t0\t1\t1350"});
}

// Heading rows (a firm, a period, a subject or unit) as the ledgers' and statements' columns
// lay them out: a long name takes the columns of the period to its right while the period
// still fits what is left to it, and is made a little smaller where it is a little too wide
// for the columns it can have; a name much too wide wraps, its row made taller; a value the
// row holds already ends the merge before it.
TEST(Workbook, HeadingRowsGiveALongNameTheRoomTheRowHas) {
  const std::string firm = "北京华联精密机械制造股份有限公司第二分公司（原北京华联机床一厂）";
  const std::string short_firm = "北京华联精密机械制造股份有限公司";
  const CellFormat right{.h_align = HAlign::kRight};
  const std::vector<int> ledger = {2600, 2080, 7280, 3900, 3900, 1820, 3900};
  const struct {
    const char* name;
    std::vector<int> widths;
    std::vector<HeadingText> texts;
    std::vector<std::string> merges, cells;  // as xlrd reads them
    bool shrink, wrap;
  } cases[] = {
      {"long",
       ledger,
       {{0, G(firm), {}}, {3, G("2024 年 1 月"), {}}, {6, G("科目:1001"), right}},
       {"merge\t0\t1\t1\t0\t3", "merge\t0\t1\t1\t4\t5"},
       {"0\tT" + firm, "4\tT2024 年 1 月", "6\tT科目:1001"},
       true,
       false},
      {"short",
       ledger,
       {{0, G(short_firm), {}}, {3, G("2024 年 1 月"), {}}, {6, G("科目:1001"), right}},
       {"merge\t1\t1\t1\t0\t2", "merge\t1\t1\t1\t3\t5"},
       {"0\tT" + short_firm, "3\tT2024 年 1 月", "6\tT科目:1001"},
       false,
       false},
      {"no room",
       {9100, 1300, 4680, 4680},
       {{0, G("编制单位：" + firm), {}}, {2, G("2024 年 1 月"), {}}, {3, G("单位：元"), right}},
       {"merge\t2\t1\t1\t0\t1"},
       {"0\tT编制单位：" + firm, "2\tT2024 年 1 月", "3\tT单位：元"},
       false,
       true},
  };
  TempDir dir;
  const std::string xls = dir.path() + "/headings.xls";
  Workbook book;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Sheet& s = i == 0 ? book.sheet(0) : book.AddSheet();
    for (size_t c = 0; c < cases[i].widths.size(); ++c)
      s.SetColumnWidth(static_cast<int>(c), cases[i].widths[c]);
    s.WriteHeadingRow(1, cases[i].texts, static_cast<int>(cases[i].widths.size()) - 1);
    s.FitForPrint();
  }
  // A value already in the row: the text to its left stops short of it.
  Sheet& held = book.AddSheet();
  held.SetNumber(2, 0, 5);
  held.WriteHeadingRow(0, {{0, G(firm), {}}}, 5);
  book.SaveAs(xls);

  const auto facts = XlrdDump(dir.path(), xls);
  auto of = [&](const char* kind, size_t sheet) {
    std::vector<std::string> out;
    const std::string key = std::string(kind) + "\t" + std::to_string(sheet) + "\t";
    if (facts.count(kind))
      for (const std::string& f : facts.at(kind))
        if (f.rfind(key, 0) == 0) out.push_back(f);
    return out;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::vector<std::string> merges;
    for (const std::string& m : c.merges) {
      // The sheet's number in place of the case's own.
      const size_t at = m.find('\t') + 1;
      merges.push_back(m.substr(0, at) + std::to_string(i) + m.substr(m.find('\t', at)));
    }
    EXPECT_EQ(of("merge", i), merges) << c.name;
    std::vector<std::string> cells;
    for (const std::string& cell : of("cell", i))
      if (TabField(cell, 2) == "1") cells.push_back(TabField(cell, 3) + "\t" + TabField(cell, 4));
    EXPECT_EQ(cells, c.cells) << c.name;
    EXPECT_EQ(of("shrink", i).size(), c.shrink ? 1u : 0u) << c.name;
    EXPECT_EQ(of("wrap", i).size(), c.wrap ? 1u : 0u) << c.name;
    EXPECT_EQ(of("height", i).size(), c.wrap ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(
      of("merge", std::size(cases)),
      std::vector<std::string>{"merge\t" + std::to_string(std::size(cases)) + "\t0\t0\t0\t1"});
}

// Ledgers one below another in a landscape sheet too wide for its page, whose captions repeat
// on every page: a page begins at a ledger's title or inside its entries, never in its head or
// first two entries nor with its total lines, and no page holds more than it can. A spreadsheet
// ignores the page breaks of a sheet fitted to the page's width, so the sheet is saved at a fixed
// scale instead, at which its widest row still fits the page's width in the widest "0" a printer
// gives; a sheet whose ledgers fit on one page stays fitted to the width.
TEST(Workbook, PageBreaksKeepEachTitleWithItsFirstRows) {
  TempDir dir;
  const std::string xls = dir.path() + "/breaks.xls";
  Workbook book;
  Sheet& s = book.sheet(0);
  s.SetName("ledgers");
  s.SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true});
  s.SetPrintTitleRows(2, 2);
  for (int c = 0; c < 12; ++c) s.SetColumnWidth(c, 12 * 256);  // 144 widths of "0" in all
  struct Block {
    int first, body, last;
  };
  std::vector<Block> blocks;
  int row = 0;
  for (int k = 0; k < 12; ++k) {
    const int rows = 4 + k % 5;  // 2 to 6 entries a ledger, then its two total lines
    s.SetText(0, row, "title");
    s.Format(0, row, CellFormat{.font_size = 20});
    s.SetText(0, row + 1, "firm");
    s.SetText(0, row + 2, "caption");
    s.SetText(11, row + 2, "balance");
    for (int r = 0; r < rows; ++r) s.SetText(0, row + 3 + r, r < rows - 2 ? "entry" : "total");
    s.AddRowBlock(row, row + 3, row + 2 + rows, {row + 1 + rows, row + 2 + rows});
    blocks.push_back({row, row + 3, row + 2 + rows});
    row += 3 + rows;
  }
  Sheet& fits = book.AddSheet("short");
  fits.SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true});
  for (int k = 0; k < 2; ++k) {
    for (int r = 0; r < 5; ++r) fits.SetText(0, k * 5 + r, "entry");
    fits.AddRowBlock(k * 5, k * 5 + 3, k * 5 + 4);
  }
  s.FitForPrint();
  fits.FitForPrint();

  // 144 widths of DejaVu Sans's "0" (6.35 points at 10 points) fit the 733.9 points between
  // the side margins only when shrunk.
  const int scale = s.print_scale();
  EXPECT_GT(scale, 50);
  EXPECT_LT(scale, 100);
  EXPECT_LE(144 * 6.35 * scale / 100, (16838 - 2 * 1080) / 20.0) << scale;
  const std::vector<int>& breaks = s.page_breaks();
  ASSERT_GE(breaks.size(), 2u);
  // A landscape A4 page holds 451.3 points between margins of an inch: rows of 10 points
  // (13.5 points high) as many as fit at the scale.
  const int page_rows = static_cast<int>((11906 - 2 * 1440) * 100.0 / scale / 270);
  // A page begins at a ledger's title or inside its entries: never in its head or first two
  // entries, nor at a total line.
  int top = 0;
  for (int at : breaks) {
    for (const Block& b : blocks) {
      EXPECT_FALSE(at > b.first && at < b.body + 2) << "a page begins at row " << at;
      EXPECT_FALSE(at >= b.last - 1 && at <= b.last) << "a page begins with a total, row " << at;
    }
    EXPECT_LE(at - top, page_rows) << at;
    EXPECT_GT(at, top);
    top = at;
  }
  EXPECT_LT(row - top, page_rows + 1);
  EXPECT_TRUE(fits.page_breaks().empty());
  EXPECT_EQ(fits.print_scale(), 0);

  // As saved: the fixed scale with the fit-to-page option off, and the breaks.
  book.SaveAs(xls);
  EXPECT_EQ(XlrdPageSetups(dir.path(), xls),
            (std::vector<std::string>{"ledgers\tlandscape\tat " + std::to_string(scale) + "%",
                                      "short\tlandscape\t1x0"}));
  std::vector<std::string> saved;
  for (int at : breaks) saved.push_back("break\t0\t" + std::to_string(at));
  EXPECT_EQ(XlrdDump(dir.path(), xls).at("break"), saved);

  // Printed by LibreOffice (when installed): the ledgers one page wide, a page for each break
  // and no more, then the short sheet's page.
  int status = 0;
  RunCommand("command -v soffice && command -v pdftotext", &status);
  if (status != 0) return;
  const std::string pdf = PrintedByLibreOffice(xls, dir.path() + "/print", "printed_breaks");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(PdfWordPages(dir.path(), DiskPath(pdf)).size(), breaks.size() + 2);

  // A sheet of one ledger without total lines is left to the printer; one whose accounts each
  // close with two total lines (a general ledger's 本期合计 and 本年累计) is cut so that no
  // page begins with them.
  Workbook one;
  for (int k = 0; k < 2; ++k) {
    Sheet& sheet = k == 0 ? one.sheet(0) : one.AddSheet();
    sheet.SetPageSetup(PageSetup{.landscape = true});
    std::vector<int> totals;
    for (int r = 0; r < 200; ++r) {
      const bool total = k == 1 && r >= 3 && (r - 3) % 7 >= 5;  // five lines, then two totals
      sheet.SetText(0, r, total ? "total" : "entry");
      if (total) totals.push_back(r);
    }
    sheet.AddRowBlock(0, 3, 199, totals);
    sheet.FitForPrint();
    if (k == 0) {
      EXPECT_TRUE(sheet.page_breaks().empty());
      continue;
    }
    ASSERT_GE(sheet.page_breaks().size(), 3u);
    for (int at : sheet.page_breaks())
      EXPECT_EQ(std::count(totals.begin(), totals.end(), at), 0) << "a page begins at total " << at;
  }
}

TEST(Workbook, RefusesCellsOutsideTheGridAndUnreadableFiles) {
  Workbook book;
  Sheet& s = book.sheet(0);
  EXPECT_THROW(s.SetText(0, kMaxSheetRows, "x"), WorkbookError);
  EXPECT_THROW(s.SetNumber(kMaxSheetColumns, 0, 1), WorkbookError);
  EXPECT_THROW(s.SetNumber(-1, 0, 1), WorkbookError);
  EXPECT_THROW(s.SetNumber(0, 0, 1.0 / 0.0), WorkbookError);
  EXPECT_THROW(s.Merge({0, 0, 0, kMaxSheetRows}), WorkbookError);
  s.SetNumber(kMaxSheetColumns - 1, kMaxSheetRows - 1, 1);  // the last cell is fine

  TempDir dir;
  const std::string not_xls = dir.path() + "/plain.xls";
  ASSERT_TRUE(WriteWholeFile(not_xls, "name\tvalue\r\n"));
  SheetValues read;
  EXPECT_FALSE(ReadFirstSheet(not_xls, read));
  EXPECT_FALSE(ReadFirstSheet(dir.path() + "/missing.xls", read));
  EXPECT_THROW(book.SaveAs(dir.path() + "/no/such/folder/x.xls"), WorkbookError);
}

}  // namespace
}  // namespace qirn
