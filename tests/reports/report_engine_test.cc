// The report engine on small formats: reading and writing the format text, stacking grids
// into whole-report rows, calculation passes, and the client page, grid text, designer
// values, HTML table and workbook sheet made from a calculated report.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/workbook.h"
#include "reports/report_model.h"
#include "test_support.h"
#include "tests/common/xlrd_check.h"

namespace qirn {
namespace {

// Passes each line through G and ends it with CRLF, the line break every format text in these
// tests is written with.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += G(l) + "\r\n";
  return out;
}

// A profit statement of one grid: a title row above the table, captions, one figure.
std::string ProfitFormat(const char* b3 = "B3=calc=2*(5-2)\tDot=2") {
  // One grid of two columns and three rows: A1 is a title row marked Head=1, row 2 holds the
  // captions and row 3 a caption plus the caller's B3 line. The default B3 works out 2*(5-2) = 6
  // with two decimals, which the output tests below look for.
  return Lines({"Width=2100", "Height=2970", "NewPage",
                "Grid=L=100\tT=300\tW=300,600,\tNoop=1\tI_C=2\tI_R=3\t", "A1=txt=利润表\tHead=1",
                "A2=txt=项目\tAl=1", "B2=txt=金额\tAl=2", "A3=txt=营业收入", b3});
}

TEST(ReportFormat, SavesWhatItReadsInsideTheGrid) {
  TVReport r;
  r.LoadFromText("Width=2100\r\nHeight=2970\r\nNewPage\r\n"
                 "Grid=L=100\tT=300\tW=796,118,396,383,\tI_C=4\tI_R=25\r\n" +
                 G("A2=txt=项目\tAl=1") + "\r\nZ9=txt=x\r\nGridRows=0\r\n");
  auto grids = r.Grids();
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->rows, 25);
  // Both A2 and Z9 are held while loaded, though Z9 lies outside a four-column grid; the saved
  // text below keeps only A2.
  EXPECT_EQ(grids[0]->cell_lines.size(), 2u);  // kept while loaded
  // Four widths followed by "," leave index 4 at 0; index 5, past the list, reads 200 here.
  EXPECT_EQ(grids[0]->col_widths[4], 0);  // the list ends with ","
  EXPECT_EQ(grids[0]->col_widths[5], 200);
  const std::string saved = grids[0]->SaveToText();
  // The saved grid line names every key in a fixed order, defaults included (Noop=0, I_H=60, ...),
  // even those the input never gave.
  EXPECT_EQ(saved,
            "Grid=L=100\tT=300\tW=796,118,396,383,\tNoop=0\tNoopB=0\tI_C=4\tI_R=25\tI_H=60\t"
            "I_T_H=80\tCl=14600381\tSz=3\tNptE=0\tNptL=0\tNptV=0\tGrid_DotColor=1442047\t"
            "Grid_TColor=15990784\tGrid_Width=30\tOrd=0\t\r\n" +
                G("A2=txt=项目\tAl=1") + "\r\n");

  // A width list longer than the grid can hold, and a label written back.
  std::string widths;
  for (int i = 1; i <= 150; ++i) widths += std::to_string(i) + ",";
  r.LoadFromText("NewPage\r\nGrid=W=" + widths + "\tI_C=150\r\nLabel=Txt=" + G("标题") +
                 "\tFsB=1\r\n");
  grids = r.Grids();
  ASSERT_EQ(grids.size(), 1u);
  // 150 widths with I_C=150 still give 101 columns; index 100 holds 101 because the list counts up
  // from 1.
  EXPECT_EQ(grids[0]->cols, 101);
  EXPECT_EQ(grids[0]->col_widths[100], 101);
  // The label comes after the grid, so it is unit 1; its save writes default position, size and
  // style keys next to the FsB it was given.
  EXPECT_EQ(r.pages[0]->units[1]->SaveToText(),
            "Label=L=100\tT=100\tW=300\tH=80\tTxt=" + G("标题") +
                "\tFn=\tSz=10\tAl=0\tOrd=1\tCl=0\tBCl=16777215\tFsB=1\tFsI=\tFsU=\tNpt=0\t");
}

TEST(ReportFormat, PagesUnitsAndLimits) {
  TVReport r;
  std::string text = "Lock=2\r\nGrid=I_C=1\r\nNewPage\r\n";
  for (int i = 0; i < 101; ++i) text += "Label=Txt=x\r\n";
  text += "A1=txt=lost\r\n";
  r.LoadFromText(text);
  // Lock=2 and the Grid line both come before the first NewPage; the grid is dropped and the lock
  // stays off.
  ASSERT_EQ(r.pages.size(), 1u);  // nothing lands before the first page
  // 101 labels on one page leave 100 units, and the A1 line after them has no grid to join.
  EXPECT_EQ(r.pages[0]->units.size(), 100u);
  EXPECT_TRUE(r.Grids().empty());
  EXPECT_FALSE(r.lock);
  r.LoadFromText("Lock=1\r\n");
  EXPECT_TRUE(r.lock);
  // Loading again replaces the pages, so text holding only Lock=1 leaves none.
  EXPECT_TRUE(r.pages.empty());

  std::string many;
  for (int i = 0; i < 105; ++i) many += "NewPage\r\nGrid=I_C=1\tI_R=2\r\n";
  r.LoadFromText(many);
  // 105 pages are asked for and 101 are kept, while the layout row count asserted is 210, that is
  // 105 grids of 2 rows.
  EXPECT_EQ(r.pages.size(), 101u);
  EXPECT_EQ(r.LayoutGridRows(), 210);
}

TEST(ReportModel, GridsStackAcrossPagesAndFormulasNameWholeReportRows) {
  TVReport r;
  r.LoadFromText("Width=2100\r\nHeight=2970\r\nNewPage\r\nGrid=I_C=1\tI_R=3\r\nA1=txt=5\r\n"
                 "NewPage\r\nGrid=I_C=1\tI_R=2\r\nA1=calc=A1*2\r\n");
  // Rows stack across pages: 3 + 2 = 5, and the second grid starts at report row 3 (first_row 3).
  EXPECT_EQ(r.LayoutGridRows(), 5);
  EXPECT_EQ(r.Grids()[1]->first_row, 3);
  r.Calculate({});
  // The second grid's A1*2 reads report row 1, the first grid's 5, so page 1 shows 10. A non-empty
  // scale adds a Scale line, the last page gets only a previous button, and a page past the end
  // gives "".
  EXPECT_EQ(r.GetClientPage(1, "T", "0.7", "P"),
            "<Style=Report>\r\n<Title=T>\r\n<Scale=0.7>\r\n<Col=10>\r\n" +
                G("<Button=上一页=P(Page=0)R>\r\n<Button=关闭=Close()>\r\n"));
  EXPECT_EQ(r.GetClientPage(0, "T", "", "P"),
            "<Style=Report>\r\n<Title=T>\r\n<Col=5>\r\n" +
                G("<Button=下一页=P(Page=1)R>\r\n<Button=关闭=Close()>\r\n"));
  EXPECT_EQ(r.GetClientPage(2, "T", "", "P"), "");

  // Loading again replaces the pages; formulas of a shifted load follow their grid.
  r.LoadFromText("NewPage\r\nGrid=I_C=1\tI_R=2\r\nA1=txt=1\r\n");
  EXPECT_EQ(r.GetClientPage(1, "T", "", "P"), "");
  // With the third argument true, the second grid's A1 is rewritten to report row 3 because the
  // first grid takes rows 1-2, which gives A3+A4. Calculate then reads 4 from A3 and nothing from
  // the empty A4, leaving 4.
  r.LoadFromText("NewPage\r\nGrid=I_C=2\tI_R=2\r\nA1=txt=3\r\nNewPage\r\nGrid=I_C=2\tI_R=2\r\n"
                 "A1=txt=4\r\nB1=calc=A1+A4\r\n",
                 false, true);
  EXPECT_EQ(TabValueOf("calc", r.Grids()[1]->cell_lines[1].substr(3)), "A3+A4");
  r.Calculate({});
  EXPECT_EQ(TabValueOf("txt", r.Grids()[1]->cell_lines[1].substr(3)), "4");
}

TEST(ReportModel, OnePageWithTwoGridsPagesThroughBoth) {
  TVReport r;
  r.LoadFromText("NewPage\r\nGrid=I_C=1\tI_R=1\r\nA1=txt=a b\r\nGrid=I_C=1\tI_R=2\r\n"
                 "A1=txt=c\r\nA2=txt=0\r\n");
  const std::string first = r.GetClientPage(0, "T", "", "P");
  EXPECT_NE(first.find(G("<Button=下一页=P(Page=1)R>")), std::string::npos);
  // Two grids on one page become two client pages; the space in "a b" comes out as \b in the Col
  // line.
  EXPECT_NE(first.find("<Col=a\bb>"), std::string::npos);
  EXPECT_EQ(r.GetClientPage(1, "T", "", "P"),
            "<Style=Report>\r\n<Title=T>\r\n<Col=c>\r\n" +
                G("<Button=上一页=P(Page=0)R>\r\n<Button=关闭=Close()>\r\n"));
}

TEST(ReportCalculation, PassesOrderAndMutualReferences) {
  const struct {
    const char* name;
    std::string text;
    // Each case is checked in the order of the cell lines as written, not in cell order.
    std::vector<std::string> texts;  // txt of each cell line after calculation
  } cases[] = {
      {"a formula before the cell it reads waits one pass",
       "NewPage\r\nGrid=I_C=3\tI_R=1\r\nA1=calc=B1+1\r\nB1=calc=C1*2\r\nC1=txt=4\r\n",
       {"9", "8", "4"}},
      {"the same cells in the other order",
       "NewPage\r\nGrid=I_C=3\tI_R=1\r\nC1=txt=4\r\nB1=calc=C1*2\r\nA1=calc=B1+1\r\n",
       {"4", "8", "9"}},
      {"two cells that read each other keep their formulas",
       "NewPage\r\nGrid=I_C=2\tI_R=1\r\nA1=calc=B1\r\nB1=calc=A1\r\n", {"=B1", "=A1"}},
      {"a caption holding \"=\" stays a caption and reads as 0",
       "NewPage\r\nGrid=I_C=2\tI_R=1\r\nA1=txt=a=1\r\nB1=calc=A1+2\r\n", {"a=1", "2"}},
      {"an empty result removes the text",
       "NewPage\r\nGrid=I_C=1\tI_R=1\r\nA1=txt=old\tcalc=\"<none>\"\r\n", {""}},
  };
  // No figure values are passed, so only the cells' own texts and formulas feed the passes; in the
  // caption case A1 reads as 0, giving 0+2 = 2.
  for (const auto& c : cases) {
    TVReport r;
    r.LoadFromText(c.text);
    r.Calculate({});
    const auto& lines = r.Grids()[0]->cell_lines;
    ASSERT_EQ(lines.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(TabValueOf("txt", CellLinePairs(lines[i])), c.texts[i]) << c.name << " " << i;
  }
}

TEST(ReportOutputs, GridTextValuesAndFigureNames) {
  TVReport r;
  r.LoadFromText(ProfitFormat());
  EXPECT_EQ(r.GetCalcTexts(), "");
  // The title row (Head=1) is left out. Widths are a third of the format's (300,600 becomes
  // 100,200), and a cell's own keys are joined by \b.
  EXPECT_EQ(r.GetGridValues(),
            "F=A\tB\r\nW=100\t200\r\nV=" + G("txt=项目\bAl=1\ttxt=金额\bAl=2") + "\r\nV=" +
                G("txt=营业收入") + "\tcalc=2*(5-2)\bDot=2");
  r.Calculate({});
  EXPECT_EQ(r.GetGridText(), "F=A\tB\r\nW=100\t200\r\nV=" + G("al=1==项目\tal=2==金额") +
                                 "\r\nV=" + G("营业收入") + "\tdot=2==6");

  // Figure names of the formulas, duplicates kept; a wider later row names its columns.
  TVReport s;
  s.LoadFromText(Lines({"NewPage", "Grid=I_C=3\tI_R=3", "A1=txt=x",
                        "B2=calc=\"1001.期末余额\"+\"1002.期末余额\"-C3",
                        "C3=calc=\"1001.期末余额\"*3", "A3=txt=0\tFsB=1",
                        "B3=txt=y"}));
  // Names in quotes are listed in formula order, the repeated one twice.
  EXPECT_EQ(s.GetCalcTexts(), G("1001.期末余额\r\n1002.期末余额\r\n1001.期末余额\r\n"));
  // C3 = 2*3 = 6 and B2 = 2+3-6 = -1. A3's "0" prints empty, and row 3 is the widest, so it names
  // three columns at 200/3 = 66.
  s.Calculate({G("1001.期末余额=2"), G("1002.期末余额=3")});
  EXPECT_EQ(s.GetGridText(), "F=A\tB\tC\r\nW=66\t66\t66\r\nV=x\r\nV=\t-1\r\nV=\ty\t6");
}

TEST(ReportOutputs, HtmlTableEscapesTextsAndAlignsCells) {
  TVReport r;
  r.LoadFromText(Lines({"NewPage", "Grid=W=300,600,\tNoop=0\tI_C=2\tI_R=2",
                        "A1=txt=<b>&\"x\"\tAl=1", "B1=txt=0\tAl=2", "A2=calc=\"<单位>\"",
                        "B2=txt=7\tAl=2"}));
  r.Calculate({G("<单位>=<script>alert(1)</script>")});
  const std::string html = r.GetHtmlTable("<T>");
  // The figure value and the title must come out escaped; B1's 0 prints as an empty right-aligned
  // cell, and the table width is 900/3 = 300.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<T>"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;T&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<table width=\"300\" border=\"1\">\r\n<tr>\r\n"
                      "<td width=\"100\"align=\"center\">&lt;b&gt;&amp;&quot;x&quot;</td>\r\n"
                      "<td align=\"right\"></td>\r\n</tr>\r\n<tr>\r\n"
                      "<td width=\"100\">&lt;script&gt;alert(1)&lt;/script&gt;</td>\r\n"
                      "<td align=\"right\">7</td>\r\n</tr>\r\n</table>\r\n</body></html>"),
            std::string::npos)
      << html;
}

TEST(ReportOutputs, WorkbookSheetOfTheCalculatedReport) {
  TempDir dir;
  const struct {
    const char* b3;
    // number says whether B3 should read back from the saved file as the number 6 or as an empty
    // cell.
    bool number;
  } cases[] = {{"B3=calc=2*(5-2)\tDot=2\tComma=1", true}, {"B3=txt=0\tComma=1", false}};
  for (const auto& c : cases) {
    TVReport r;
    r.LoadFromText(ProfitFormat(c.b3) + "NewPage\r\nGrid=W=90,80,\tNoop=1\tI_C=2\tI_R=2\r\n" +
                   G("A1=txt=第二表\r\nA2=txt=尾\tFn=黑体\tSz=12\r\n"));
    r.Calculate({});
    Workbook wb;
    r.ExportToExcel(wb, G("损益表"), false);
    ASSERT_EQ(wb.SheetCount(), 1);
    const Sheet& sheet = wb.sheet(0);
    // Both grids share one sheet; the second grid's 90 and 80 are applied last, times 13.
    EXPECT_EQ(sheet.ColumnWidth(0), 90 * 13);  // the later grid's widths win
    EXPECT_EQ(sheet.ColumnWidth(1), 80 * 13);
    ASSERT_EQ(sheet.merged().size(), 2u);  // each grid its own title row
    EXPECT_EQ(sheet.merged()[0].row1, 0);
    // The first grid's three rows put the second grid's title at row 3.
    EXPECT_EQ(sheet.merged()[1].row1, 3);
    // B3 (column 1, row 2) takes its format from Dot=2 and Comma=1.
    EXPECT_EQ(sheet.StyleAt(1, 2).number_format, "#,###.00");
    // Row 4 is the second grid's A2, with Sz=12.
    EXPECT_EQ(sheet.StyleAt(0, 4).font_size, 12);
    const std::string path = JoinPath(dir.path(), "r.xls");
    wb.SaveAs(path);
    SheetValues values;
    ASSERT_TRUE(ReadFirstSheet(path, values));
    EXPECT_EQ(values.name, G("损益表"));
    ASSERT_GE(values.rows.size(), 5u);
    EXPECT_EQ(values.rows[0][0].text, G("利润表"));
    EXPECT_EQ(values.rows[2][1].kind, c.number ? CellKind::kNumber : CellKind::kEmpty);
    EXPECT_EQ(values.rows[2][1].number, c.number ? 6 : 0);
    EXPECT_EQ(values.rows[3][0].text, G("第二表"));
    EXPECT_EQ(values.rows[4][0].text, G("尾"));
  }
}

// The sheet of the one-grid statement as an independent reader of the format sees it.
TEST(ReportOutputs, XlrdReadsTheStatementSheet) {
  TempDir dir;
  TVReport r;
  r.LoadFromText(ProfitFormat());
  r.Calculate({});
  Workbook wb;
  r.ExportToExcel(wb, G("损益表"), false);
  const std::string xls = dir.path() + "/s.xls";
  wb.SaveAs(xls);
  // Facts are grouped by kind; a width of 3900 is 300*13 and 7800 is 600*13, and the one merge is
  // the title row.
  auto facts = XlrdDump(dir.path(), xls);
  ASSERT_EQ(facts["sheet"].size(), 1u);
  EXPECT_EQ(facts["sheet"][0].rfind("sheet\t0\t损益表\t", 0), 0u) << facts["sheet"][0];
  EXPECT_EQ(facts["merge"], (std::vector<std::string>{"merge\t0\t0\t0\t0\t1"}));
  EXPECT_EQ(facts["width"], (std::vector<std::string>{"width\t0\t0\t3900", "width\t0\t1\t7800"}));
  bool six = false;
  for (const std::string& cell : facts["cell"]) {
    // Column 1 of row 2 is B3, and it must read back as the number 6.
    if (cell.rfind("cell\t0\t2\t1\t", 0) == 0) {
      six = true;
      EXPECT_EQ(cell.rfind("cell\t0\t2\t1\tN6.000000\t", 0), 0u) << cell;
    }
  }
  EXPECT_TRUE(six);
}

}  // namespace
}  // namespace qirn
