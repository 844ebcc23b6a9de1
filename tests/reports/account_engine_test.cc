// The account-book print engine: paging by rows and by page width, columns added by ledger
// data, the layout writer, and ledgers written into workbook sheets as xlrd reads them.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/workbook.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"

namespace qirn {
namespace {

std::string Rows(int n, const std::string& row = "2024-1-1") {
  std::string out;
  for (int i = 0; i < n; ++i) out += "V=" + row + "\r\n";
  return out;
}

TEST(AccountEngine, PagesByRowsPerPage) {
  const struct {
    const char* grid;
    int rows;
    int pages;
  } cases[] = {
      {"Grid=L=100\tT=100\tI_R=31\t", 61, 3},
      {"Grid=L=100\tT=100\tI_R=31\t", 60, 2},
      {"Grid=L=100\tT=100\tI_R=1\t", 61, 7},  // no rows per page: pages of 10
      {"Grid=L=100\tT=100\tI_R=31\t", 0, 1},  // no rows: one empty row
  };
  for (const auto& c : cases) {
    TVAccount acc;
    acc.LoadLayout(std::string(c.grid) + "\r\n" + G("Item=日期=i_date;200;Al=20") + "\r\n");
    acc.LoadData("F=i_date\r\n" + Rows(c.rows));
    EXPECT_EQ(acc.page_count, c.pages) << c.grid << " " << c.rows;
    EXPECT_EQ(acc.grid(2).page_count, c.pages);
    EXPECT_EQ(acc.rows.size(), static_cast<size_t>(std::max(1, c.rows)));
  }
}

TEST(AccountEngine, DataItemsAddColumnsUntilTheNextData) {
  TVAccount acc;
  acc.LoadLayout(G("Item=科目=i_km;300;Al=0\r\nV_Item=238;Al=0;H=1\r\n"));
  ASSERT_EQ(acc.grid().cols, 1);
  acc.LoadData(G("F=i_km\tm1\tm2\r\nItem=一月=m1\r\nItem=二月=m2\r\nV=1001\t5\t6\r\n"));
  const TR_AccGrid& g = acc.grid(1);
  ASSERT_EQ(g.cols, 3);
  EXPECT_EQ(g.widths[1], 238);
  EXPECT_EQ(g.widths[2], 238);
  EXPECT_EQ(g.styles[2], "Al=0;H=1");
  EXPECT_EQ(g.Caption(1), G("一月"));
  acc.LoadData("F=i_km\r\nV=1001\r\n");
  EXPECT_EQ(acc.grid().cols, 1);
}

TEST(AccountEngine, ColumnSetsFollowThePageWidth) {
  TVAccount acc;
  // 2 x L = 200 and the fixed columns 300 + 300 leave room for two more below 1500.
  std::string layout = "Width=1500\r\nGrid=L=100\tT=100\tI_R=31\t\r\n";
  for (int i = 0; i < 8; ++i) layout += "Item=c" + std::to_string(i) + "=f;300;\r\n";
  acc.LoadLayout(layout);
  EXPECT_EQ(acc.col_sets, (TextList{"0=0\t1\t2\t3", "1=0\t1\t4\t5", "2=0\t1\t6\t7"}));
  EXPECT_EQ(acc.grid().set_count, 4);
  // Fixed columns wider than the page still form a set with one column of their own.
  acc.LoadLayout("Width=500\r\nFixedCols=0\r\nItem=a=f;600;\r\nItem=b=g;600;\r\n");
  EXPECT_EQ(acc.col_sets, (TextList{"0=0", "1=1"}));
}

TEST(AccountEngine, LayoutWriterAndFieldLine) {
  TVAccount acc;
  acc.LoadLayout(G("Grid=L=120\tT=90\tG_W=22\tI_R=26\tNptH1=1\t\r\nFixedCols=2\r\n"
                   "Head0=110;Fn=黑体;Sz=18\r\nItem=日期=i_date;200;Al=20\r\n"
                   "Item=摘要=i_mem;400;\r\nItem=借方=i_j;200;Al=3\r\n"));
  const std::string text = acc.grid().SaveToText();
  EXPECT_EQ(text.rfind("Grid=L=120\tT=90\tG_W=22\tI_C=3\tI_R=26\tI_H=60\tI_T_H=80\t", 0), 0u) << text;
  const std::string grid_line = text.substr(0, text.find("\r\n"));
  EXPECT_EQ(grid_line.back(), '\t');
  EXPECT_NE(grid_line.find("NptH1=1\tNptPg=0\t"), std::string::npos);
  EXPECT_EQ(text.find("FixedCols="), std::string::npos);
  EXPECT_NE(text.find("bl_Salary_Bar=0\r\n"), std::string::npos);
  EXPECT_NE(text.find(G("Head0=110;Fn=黑体;Sz=18\r\n")), std::string::npos);
  EXPECT_NE(text.find(G("Item=借方=i_j;200;Al=3\r\n")), std::string::npos);
  size_t items = 0;
  for (size_t p = text.find("Item="); p != std::string::npos; p = text.find("Item=", p + 1)) ++items;
  EXPECT_EQ(items, 3u);
  // The written layout reads back to the same layout.
  TVAccount again;
  again.LoadLayout(text);
  EXPECT_EQ(again.grid().SaveToText(), text);

  acc.LoadData("F=i_date\ti_mem\r\nV=a\tb\r\n");
  acc.LoadData("f=x\ty\r\nV=c\td\r\n");
  EXPECT_EQ(acc.grid().field_line, "i_date\ti_mem");
  acc.grid().hidden = true;
  EXPECT_EQ(acc.grid().SaveToText(), "");
}

TEST(AccountEngine, EachDataBringsItsOwnTitles) {
  TVAccount acc;
  EXPECT_EQ(acc.grid().head2, "2011-12-15");  // the designer's sample
  acc.LoadLayout(G("Item=日期=i_date;200;\r\n"));
  acc.LoadData(G("F=i_date\r\nHead0=总帐\r\nHead2=2024年1月\r\nV=x\r\n"));
  EXPECT_EQ(acc.grid().head2, G("2024年1月"));
  EXPECT_EQ(acc.grid().head3, "");
  acc.LoadData(G("F=i_date\r\nHead0=明细帐\r\nV=x\r\n"));
  EXPECT_EQ(acc.grid().head0, G("明细帐"));
  EXPECT_EQ(acc.grid().head2, "");
}

// The value of a cell as the dump gives it: "T<text>", "N<number>", or "" for none.
std::string ValueAt(const std::map<std::string, std::vector<std::string>>& facts, int r, int c) {
  const std::string cell = XlrdCell(facts, 0, r, c);
  return cell.substr(0, cell.find('\t'));
}

// The cash journal of the examples: four columns, five rows, one of them a total.
void LoadCashJournal(TVAccount& acc, bool groups) {
  std::string layout = G("Item=日期=i_date;200;\r\nItem=摘要=i_mem;400;\r\n"
                         "Item=借方=i_j;200;Al=3\r\nItem=科目=i_kmno;200;\r\n");
  if (groups) layout += G("Head_Title=期初=0,1\r\n");
  acc.LoadLayout(layout);
  acc.LoadData(G("F=i_date\ti_mem\ti_j\ti_kmno\r\nHead0=现金日记帐\r\nHead1=单位:甲\r\n"
                 "Head2=2024年1月\r\nHead3=第1页\r\n"
                 "V=2024-1-2\t期初\t100.5\t001\r\n"
                 "V=2024-1-3\t付款\t0\t1001\r\n"
                 "V=2024-1-4\t收款\t20\t1002\r\n"
                 "V=2024-1-5\t存款\t1e3\t100201\r\n"
                 "V=\tFsB=1;Al=1==本期合计\t1120.5\t\r\n"));
}

TEST(AccountExport, LaysOutOneLedgerAsXlrdReadsIt) {
  TempDir dir;
  Workbook book;
  TVAccount acc;
  LoadCashJournal(acc, false);
  EXPECT_EQ(acc.ExportToExcel(book, 1, false, ""), 8);
  const std::string xls = dir.path() + "/cash.xls";
  book.SaveAs(xls);
  auto facts = XlrdDump(dir.path(), xls);
  ASSERT_EQ(facts["sheet"].size(), 1u);
  EXPECT_EQ(facts["sheet"][0], "sheet\t0\t现金日记帐\t8\t4");
  // The title over every column; the firm's sub-title over the cells up to the period's.
  EXPECT_EQ(facts["merge"],
            (std::vector<std::string>{"merge\t0\t0\t0\t0\t3", "merge\t0\t1\t1\t0\t1"}));
  auto value = [&](int r, int c) { return ValueAt(facts, r, c); };
  EXPECT_EQ(value(0, 0), "T现金日记帐");
  EXPECT_EQ(value(1, 0), "T单位:甲");
  EXPECT_EQ(value(1, 2), "T2024年1月");
  EXPECT_EQ(value(1, 3), "T第1页");
  EXPECT_EQ(value(2, 1), "T摘要");
  EXPECT_EQ(value(3, 2), "N100.500000");
  EXPECT_EQ(value(3, 3), "T001");     // a code keeps its leading zero
  EXPECT_EQ(value(4, 2), "");         // a zero leaves the cell empty
  EXPECT_EQ(value(4, 3), "T1001");    // subject codes are texts
  EXPECT_EQ(value(6, 2), "N1000.000000");
  EXPECT_EQ(value(7, 1), "T本期合计");
  EXPECT_NE(XlrdCell(facts, 0, 3, 2).find("\t#,###.00\t"), std::string::npos);
  // Thin lines from the captions down; column widths of a ledger that starts the sheet.
  EXPECT_EQ(XlrdCell(facts, 0, 2, 0).back(), '1');
  EXPECT_NE(std::find(facts["width"].begin(), facts["width"].end(), "width\t0\t1\t5200"),
            facts["width"].end());
}

// A ledger of one or two columns: sub-titles that would fall in one cell share it, in order,
// and none prints over another.
TEST(AccountExport, SubTitlesOfANarrowLedgerShareTheirCell) {
  TempDir dir;
  const struct {
    const char* layout;
    std::vector<std::string> row;  // the sub-title row's cells
  } cases[] = {
      {"Item=日期=i_date;200;\r\nItem=摘要=i_mem;400;\r\n", {"T单位:甲", "T2024年1月  第1页"}},
      {"Item=摘要=i_mem;400;\r\n", {"T单位:甲  2024年1月  第1页"}},
  };
  for (const auto& c : cases) {
    Workbook book;
    TVAccount acc;
    acc.LoadLayout(G(c.layout));
    acc.LoadData(
        G("F=i_date\ti_mem\r\nHead0=现金日记帐\r\nHead1=单位:甲\r\n"
          "Head2=2024年1月\r\nHead3=第1页\r\nV=2024-1-2\t期初\r\n"));
    acc.ExportToExcel(book, 1, false, "");
    const std::string xls = dir.path() + "/narrow.xls";
    book.SaveAs(xls);
    auto facts = XlrdDump(dir.path(), xls);
    std::vector<std::string> row;
    for (int col = 0; col < static_cast<int>(c.row.size()); ++col)
      row.push_back(ValueAt(facts, 1, col));
    EXPECT_EQ(row, c.row) << c.layout;
  }
}

TEST(AccountExport, GroupCaptionsAndASecondLedgerBelow) {
  TempDir dir;
  Workbook book;
  TVAccount acc;
  LoadCashJournal(acc, true);
  const int used = acc.ExportToExcel(book, 1, false, "");
  EXPECT_EQ(used, 9);
  LoadCashJournal(acc, false);
  EXPECT_EQ(acc.ExportToExcel(book, 1 + used, false, "two"), 8);
  const std::string xls = dir.path() + "/two.xls";
  book.SaveAs(xls);
  auto facts = XlrdDump(dir.path(), xls);
  ASSERT_EQ(facts["sheet"].size(), 1u);
  EXPECT_EQ(facts["sheet"][0], "sheet\t0\ttwo\t17\t4");
  EXPECT_EQ(ValueAt(facts, 2, 0), "T期初");
  EXPECT_EQ(ValueAt(facts, 3, 0), "T日期");
  EXPECT_EQ(ValueAt(facts, 9, 0), "T现金日记帐");  // the second title row
  // The group caption spans the columns it lists.
  EXPECT_EQ(facts["merge"],
            (std::vector<std::string>{"merge\t0\t0\t0\t0\t3", "merge\t0\t1\t1\t0\t1",
                                      "merge\t0\t2\t2\t0\t1", "merge\t0\t9\t9\t0\t3",
                                      "merge\t0\t10\t10\t0\t1"}));
}

// Columns that the data adds are as wide as their names; the layout's own keep its widths.
TEST(AccountExport, AddedColumnsAreWideEnoughForTheirNames) {
  TVAccount acc;
  acc.LoadLayout(G("Item=科目=i_km;300;\r\nV_Item=100;Al=3;H=1\r\n"));
  acc.LoadData(G("F=i_km\tm1\tm2\r\nItem=管理费用－办公费=m1\r\nItem=房租=m2\r\nV=1001\t5\t6\r\n"));
  Workbook book;
  acc.ExportToExcel(book, 1, false, "");
  EXPECT_EQ(book.LastSheet().ColumnWidth(0), 3900);
  EXPECT_EQ(book.LastSheet().ColumnWidth(1), 17 * 256);
  EXPECT_EQ(book.LastSheet().ColumnWidth(2), 1300);
}

// A ledger whose block would pass the sheet's last row is refused before any of it is
// written: no sheet added, no cell touched; one that ends on the last row is written.
TEST(AccountExport, ABlockPastTheLastRowIsRefusedWhole) {
  TVAccount acc;
  LoadCashJournal(acc, true);  // 5 data rows under a group caption row: 9 rows in all
  Workbook book;
  ASSERT_EQ(acc.ExportToExcel(book, 1, false, "one"), 9);
  const int last = book.LastSheet().LastRow();
  for (bool add_sheet : {false, true}) {
    EXPECT_THROW(acc.ExportToExcel(book, kMaxSheetRows - 7, add_sheet, "two"), WorkbookError);
    EXPECT_EQ(book.SheetCount(), 1);
    EXPECT_EQ(book.LastSheet().name(), "one");
    EXPECT_EQ(book.LastSheet().LastRow(), last);
  }
  EXPECT_EQ(acc.ExportToExcel(book, kMaxSheetRows - 8, false, "one"), 9);
  EXPECT_EQ(book.LastSheet().LastRow(), kMaxSheetRows - 1);
}

// The program's own ledger layouts print as a person reads them: every caption and group
// caption fits the width it is given (a code page 936 text is as many characters wide as it
// has bytes), and a layout too wide for a portrait page is laid out landscape, 2969 wide.
TEST(AccountExport, AuthoredLayoutsFitTheirCaptionsAndPages) {
  for (const char* name : {"acc_gather", "acc_mx_all", "acc_km_left", "acc_xj", "acc_yh", "acc_mx",
                           "acc_pz_list_sno", "acc_client", "acc_ware", "acc_proj", "acc_dept",
                           "acc_emp", "acc_dl_proj", "acc_dl_dept", "acc_dl_Emp"}) {
    const std::string layout = LoadResText(name);
    ASSERT_FALSE(layout.empty()) << name;
    TVAccount acc;
    acc.LoadLayout(layout);
    const TR_AccGrid& g = acc.grid();
    int total = 0;
    for (int i = 0; i < g.cols; ++i) {
      const int width = g.widths[static_cast<size_t>(i)];
      total += width;
      EXPECT_GE(width * 13, (static_cast<int>(g.Caption(i).size()) + 1) * 256)
          << name << ": " << GbkToUtf8(g.Caption(i));
    }
    for (const std::string& part : SplitStr(";", g.head_title)) {
      if (part.empty()) continue;
      int room = 0;
      for (const std::string& c : SplitStr(",", std::string(LineValue(part))))
        room += g.widths[static_cast<size_t>(ToInt(c))];
      EXPECT_GE(room * 13, (static_cast<int>(LineName(part).size()) + 1) * 256)
          << name << ": " << GbkToUtf8(std::string(LineName(part)));
    }
    if (total + 2 * g.left > 2100) {
      EXPECT_EQ(acc.page_width, 2969) << name;
      EXPECT_EQ(acc.page_height, 2100) << name;
    }
  }
}

TEST(CanvasHelpers, UnitsDigitsAndColours) {
  EXPECT_EQ(MmToDev(2100, 96), 793);
  EXPECT_EQ(DevToMm(793, 96), 2098);
  EXPECT_EQ(DevToMm(793, 0), 0);
  const struct { double in; const char* out; } digits[] = {
      {0.05, "005"}, {12.5, "1250"}, {3, "300"}, {0, ""}, {-12.5, "1250"}, {1.005, "101"}};
  for (const auto& d : digits) EXPECT_EQ(AmountDigits(d.in), d.out) << d.in;
  EXPECT_EQ(ScaleColour(RgbColour(200, 100, 50), 50), RgbColour(100, 50, 25));
}

TEST(CanvasHelpers, WhiteMaskTakesOnlyNearWhitePixels) {
  RgbImage picture;
  picture.width = 2;
  picture.height = 1;
  picture.pixels = {250, 250, 250, 249, 255, 255};
  RgbImage mask;
  MakeWhiteMask(picture, mask, 0);
  EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{0, 0, 0, 249, 255, 255}));
  EXPECT_EQ(mask.width, 2);
  EXPECT_EQ(mask.pixels, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
  picture.pixels = {249, 255, 255, 10, 10, 10};
  MakeWhiteMask(picture, mask, 1);
  EXPECT_EQ(mask.pixels, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

}  // namespace
}  // namespace qirn
