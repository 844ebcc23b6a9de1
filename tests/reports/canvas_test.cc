// The cell-drawing helpers on a screen canvas (wrapping, shrinking, vertical text, money
// digits, bars and pie edges), and a small grid's designer marks on the screen against what
// its print flags leave on paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "common/canvas.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"
#include "reports/report_model.h"
#include "test_support.h"
#include "tests/reports/paper_check.h"
#include "tests/support/pdf_words.h"

namespace qirn {
namespace {

struct Ink {
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// The pixels in the box that are not white, and their bounds.
Ink InkIn(const RgbImage& img, const Rect& r, bool (*test)(const uint8_t*) = nullptr) {
  Ink ink;
  for (int y = std::max(0, r.top); y < std::min(r.bottom, img.height); ++y) {
    for (int x = std::max(0, r.left); x < std::min(r.right, img.width); ++x) {
      const uint8_t* p = img.At(x, y);
      if (test ? !test(p) : (p[0] == 255 && p[1] == 255 && p[2] == 255)) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}
const Rect kAll{0, 0, 1 << 20, 1 << 20};

std::string Rgb(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
bool Is(const uint8_t* p, int colour) {
  return p[0] == (colour & 0xFF) && p[1] == ((colour >> 8) & 0xFF) && p[2] == ((colour >> 16) & 0xFF);
}

TEST(CellText, WrapsShrinksAndStandsUp) {
  auto c = Canvas::Screen(400, 300);
  c->font.name = G("宋体");
  c->font.size = 10;
  const int two = c->TextWidth(G("国国"));
  const struct {
    const char* text;
    int width;
    std::vector<const char*> lines;
  } cases[] = {
      {"ab\r\ncd", 200, {"ab", "cd"}},
      {"   ", 200, {}},
      {"国国国国国", two, {"国国", "国国", "国"}},
      {"a国国b", two, {"a国", "国b"}},
  };
  for (const auto& k : cases) {
    TextList lines;
    WrapTextLines(*c, k.width, G(k.text), lines);
    ASSERT_EQ(lines.size(), k.lines.size()) << k.text;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], G(k.lines[i])) << k.text;
  }

  // Too long for its box: wrapped and shrunk inside it, the font given back; one line
  // when asked even though it overflows.
  const std::string long_text = G("这是一段很长的摘要文字需要折行显示在单元格里面");
  DrawTextLeft(*c, 20, 20, false, long_text, 2, 40, 100);
  EXPECT_EQ(c->font.size, 10);
  const Ink wrapped = InkIn(c->Picture(), kAll);
  EXPECT_GT(wrapped.count, 50);
  EXPECT_GE(wrapped.left, 20);
  EXPECT_LE(wrapped.right, 120);
  EXPECT_GE(wrapped.top, 20);
  EXPECT_LE(wrapped.bottom, 60);
  EXPECT_GT(wrapped.bottom - wrapped.top, c->TextHeight("8"));  // more than one line

  auto one = Canvas::Screen(400, 100);
  one->font.size = 10;
  DrawTextRight(*one, 250, 10, false, "12,345.00", 3, 30, 120);
  const Ink right = InkIn(one->Picture(), kAll);
  EXPECT_NEAR(right.right, 250 + 120 - 3, 2);
  DrawTextLeft(*one, 10, 50, true, long_text, 2, 30, 60);
  EXPECT_GT(InkIn(one->Picture(), {72, 50, 400, 80}).count, 50);  // runs past its box

  // Vertical: a column of characters centred in the box; latin letters turned.
  auto v = Canvas::Screen(100, 300);
  v->font.size = 10;
  DrawVerticalText(*v, 20, 10, "0", G("合计AB"), 2, 280, 40);
  const Ink column = InkIn(v->Picture(), kAll);
  EXPECT_GT(column.bottom - column.top, 3 * (column.right - column.left));
  EXPECT_NEAR((column.left + column.right) / 2, 40, 4);
  EXPECT_NEAR((column.top + column.bottom) / 2, 150, 6);

  Font f;
  f.bold = f.italic = true;
  SetFontAngle(*v, f, -900);
  EXPECT_FALSE(v->font.bold || v->font.italic);
  EXPECT_EQ(v->font.angle, -900);
  f.italic = false;
  SetFontAngle(*v, f, 450);
  EXPECT_TRUE(v->font.bold);
}

TEST(CellFigures, MoneyDigitsBarsAndPies) {
  auto c = Canvas::Screen(400, 200);
  c->font.size = 9;
  // Zero with the currency sign draws nothing; -12.5 is 1250 in red in the last four
  // columns, its minus in red in the fifth.
  DrawAmountInGrid(*c, 0, 0, true, true, "0", {12, 20}, 20, 240);
  EXPECT_EQ(InkIn(c->Picture(), kAll).count, 0);
  DrawAmountInGrid(*c, 0, 0, false, true, "-12.5", {12, 20}, 20, 240);
  const auto red = [](const uint8_t* p) { return p[0] > 150 && p[1] < 120 && p[2] < 120; };
  const Ink digits = InkIn(c->Picture(), kAll, red);
  EXPECT_GT(digits.count, 20);
  EXPECT_GE(digits.left, 240 - 5 * 12);
  EXPECT_LT(digits.left, 240 - 4 * 12) << "the minus left of the digits";
  EXPECT_EQ(c->font.color, 0);
  // The currency sign left of the amount, and of its minus; without red the minus is black.
  const struct {
    const char* value;
    int sign_column;  // counted from the right, 0 the column of 分
  } signs[] = {{"8", 3}, {"-8", 4}};
  int y = 30;
  for (const auto& s : signs) {
    DrawAmountInGrid(*c, 0, y, true, false, s.value, {12, 20}, 20, 240);
    const Ink ink = InkIn(c->Picture(), {0, y, 240, y + 20});
    EXPECT_GE(ink.left, 240 - (s.sign_column + 1) * 12) << s.value;
    EXPECT_LT(ink.left, 240 - s.sign_column * 12) << s.value;
    EXPECT_EQ(InkIn(c->Picture(), {0, y, 240, y + 20}, red).count, 0) << s.value;
    y += 30;
  }
  const Ink minus = InkIn(c->Picture(), {240 - 4 * 12 + 1, 60, 240 - 3 * 12, 80});
  EXPECT_GT(minus.count, 2) << "the minus of -8 in black";

  // A gradient bar: its colour in the middle, darker outwards, a grey outline.
  auto g = Canvas::Screen(200, 200);
  DrawGradientBar(*g, {20, 20, 80, 180}, RgbColour(200, 100, 250), 1);
  const RgbImage bar = g->Picture();
  EXPECT_TRUE(Is(bar.At(50, 100), RgbColour(200, 100, 250))) << Rgb(bar.At(50, 100));
  EXPECT_LT(bar.At(25, 100)[0], bar.At(45, 100)[0]);
  EXPECT_TRUE(Is(bar.At(20, 100), RgbColour(120, 120, 120)));
  // A pie slice reaching below its centre has a raised edge in half its colour beneath.
  DrawPieSlice(*g, {100, 20, 180, 100}, RgbColour(0, 200, 0), 0, 180, 360, 1, 4);
  const RgbImage pie = g->Picture();
  EXPECT_TRUE(Is(pie.At(140, 80), RgbColour(0, 200, 0)));
  EXPECT_TRUE(Is(pie.At(140, 102), RgbColour(0, 100, 0))) << Rgb(pie.At(140, 102));
  EXPECT_TRUE(Is(pie.At(140, 40), RgbColour(255, 255, 255)));  // the upper half is not in it
}

TEST(GridMarks, TheDesignerSeesWhatPaperLeavesOut) {
  TVReport r;
  r.LoadFromText(G("Width=1000\r\nHeight=600\r\nNewPage\r\n"
                   "Grid=L=100\tT=100\tW=300,300,300,\tI_C=3\tI_R=3\tI_H=100\tI_T_H=100\tSz=3\tNptV=1\r\n"
                   "A1=txt=项目\tAl=1\r\nB1=txt=金额\tAl=1\tNpt=1\r\nA2=txt=现金\r\n"
                   "B2=txt=1234.5\tAl=2\tDot=2\tComma=1\tCl=255\r\n"
                   "Label=L=100\tT=20\tW=300\tH=60\tTxt=草稿\tNpt=1\r\n"));
  TR_Grid& g = *r.Grids()[0];
  g.selected = true;
  g.sel_col1 = g.sel_col2 = 1;
  g.sel_row1 = g.sel_row2 = 1;
  auto screen = Canvas::Screen(MmToDev(1000, 96), MmToDev(600, 96));
  r.PaintPage(0, *screen, 0, 0);
  const RgbImage img = screen->Picture();
  const int x1 = MmToDev(400, 96), y1 = MmToDev(200, 96), x2 = MmToDev(700, 96);
  EXPECT_TRUE(Is(img.At(x1, y1 + 10), RgbColour(220, 180, 220))) << Rgb(img.At(x1, y1 + 10));
  EXPECT_TRUE(Is(img.At(x1 + 1, y1 + 10), RgbColour(250, 150, 0)));
  EXPECT_TRUE(Is(img.At(x2 - 1 + 1, y1 + 10), RgbColour(220, 180, 220)));
  // Column letters above the grid, in the ruler's pale blue; the inner column line shows.
  const auto pale = [](const uint8_t* p) { return p[2] > 200 && p[0] < 235 && p[0] > 120 && p[1] > 150; };
  EXPECT_GT(InkIn(img, {MmToDev(100, 96), 0, MmToDev(1000, 96), MmToDev(100, 96) - 1}, pale).count, 10);
  EXPECT_TRUE(Is(img.At(x1, MmToDev(350, 96)), g.line_color));
  // The figure in its form and colour.
  EXPECT_GT(InkIn(img, {x1, y1, x2, MmToDev(300, 96)},
                  [](const uint8_t* p) { return p[0] > 150 && p[1] < 120 && p[2] < 120; }).count, 10);

  TempDir dir;
  const std::string pdf = JoinPath(dir.path(), "g.pdf");
  ASSERT_EQ(r.PrintToPdf(pdf, 300, false), 1);
  const RgbImage paper = RenderPdfPage(pdf, 1, 96, JoinPath(dir.path(), "g.png"));
  ASSERT_GT(paper.width, 0);
  const auto ink = [](const uint8_t* p) { return p[0] + p[1] + p[2] < 700; };
  // No marks, no inner column line, no label or cell marked not printed, no colour.
  EXPECT_EQ(InkIn(paper, {0, 0, paper.width, MmToDev(95, 96)}, ink).count, 0);
  EXPECT_EQ(InkIn(paper, {x1 - 2, MmToDev(330, 96), x1 + 3, MmToDev(370, 96)}, ink).count, 0);
  EXPECT_EQ(InkIn(paper, {x1 + 3, MmToDev(105, 96), x2 - 3, MmToDev(195, 96)}, ink).count, 0);
  EXPECT_GT(InkIn(paper, {MmToDev(105, 96), MmToDev(105, 96), x1 - 3, MmToDev(195, 96)}, ink).count, 10);
  const Ink figure = InkIn(paper, {x1 + 3, y1 + 3, x2 - 3, MmToDev(297, 96)}, ink);
  EXPECT_GT(figure.count, 10);
  EXPECT_EQ(InkIn(paper, {x1 + 3, y1 + 3, x2 - 3, MmToDev(297, 96)},
                  [](const uint8_t* p) { return p[0] > p[1] + 60; }).count, 0);
  // The outer frame is printed.
  EXPECT_GT(InkIn(paper, {MmToDev(100, 96) - 2, MmToDev(150, 96), MmToDev(100, 96) + 3, MmToDev(160, 96)}, ink).count, 3);
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

TEST(LedgerPrint, SalaryBarRecordsRepeatTheirNames) {
  TVAccount acc;
  acc.LoadLayout(G("Width=2100\r\nHeight=1480\r\nGrid=L=100\tT=100\tI_R=31\tI_H=60\tI_T_H=80\r\n"
                   "Head0=100;Fn=黑体;Sz=16\r\nbl_Salary_bar=1\r\nItem=姓名=name;300;\r\n"
                   "Item=基本工资=base;300;Al=2;Dot=2\r\nItem=奖金=bonus;300;Al=2;Dot=2;Comma=1\r\n"));
  acc.LoadData(G("Head0=工资条\r\nF=name\tbase\tbonus\r\nV=张三\t3000\t1200.5\r\n"
                 "V=李四\t3200\t0\r\nV=王五\t2800\t15000\r\n"));
  ASSERT_TRUE(acc.grid().salary_bar);
  TempDir dir;
  const std::string pdf = JoinPath(dir.path(), "s.pdf");
  ASSERT_EQ(acc.PrintToPdf(pdf, 200), 1);
  const std::string text = CommandOutput("pdftotext '" + DiskPath(pdf) + "' - 2>/dev/null");
  size_t names = 0;
  for (size_t at = 0; (at = text.find("基本工资", at)) != std::string::npos; ++at) ++names;
  EXPECT_EQ(names, 4u) << text;  // the caption row and one line of names for each record
  for (const char* want : {"工资条", "张三", "李四", "王五", "3000.00", "15,000.00", "1,200.50"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// A line chart printed: each value's label ("39,500", "28,600.00") stands clear of the line
// through the points, whichever way the line runs on either side of it, inside one of the
// chart's cells clear of its lines, and clear of the other labels.
TEST(LineChart, LabelsStandClearOfTheLine) {
  TVReport r;
  r.LoadFromText(
      "Width=2100\r\nHeight=1480\r\nNewPage\r\nGrid=L=100\tT=100\tW=250,250,250,250,250,250,\t"
      "I_C=6\tI_R=1\tI_H=500\tI_T_H=500\r\n"
      "A1=txt=39500\tAl=10\tComma=1\r\nB1=txt=28600\tAl=10\tComma=1\tDot=2\r\n"
      "C1=txt=45000\tAl=10\tComma=1\r\nD1=txt=12000\tAl=10\tComma=1\tDot=2\r\n"
      "E1=txt=30000\tAl=10\tComma=1\r\nF1=txt=41000\tAl=10\tComma=1\tDot=2\r\n");
  TempDir dir;
  const std::string pdf = JoinPath(dir.path(), "line.pdf");
  ASSERT_EQ(r.PrintToPdf(pdf, 300, true), 1);
  constexpr int kDpi = 300;
  const RgbImage paper = RenderPdfPage(pdf, 1, kDpi, JoinPath(dir.path(), "line.png"));
  ASSERT_GT(paper.width, 0);
  const auto line_red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 90 && p[2] < 90; };
  const Rect grid{MmToDev(100, kDpi), MmToDev(100, kDpi), MmToDev(1600, kDpi), MmToDev(600, kDpi)};
  EXPECT_GT(InkIn(paper, grid, line_red).count, 500) << "the line is drawn";
  std::vector<Rect> labels;
  for (const PdfWord& w : PdfWords(pdf)) {
    const Rect box{static_cast<int>(w.x1 * kDpi / 72), static_cast<int>(w.y1 * kDpi / 72),
                   static_cast<int>(std::ceil(w.x2 * kDpi / 72)),
                   static_cast<int>(std::ceil(w.y2 * kDpi / 72))};
    EXPECT_EQ(InkIn(paper, box, line_red).count, 0) << w.text << " under the line";
    EXPECT_GE(box.left, grid.left) << w.text;
    EXPECT_LE(box.right, grid.right) << w.text;
    EXPECT_GE(box.top, grid.top) << w.text;
    EXPECT_LE(box.bottom, grid.bottom) << w.text;
    // No cell line runs through it: it stands within one cell, off its lines.
    for (int k = 0; k <= 6; ++k) {
      const int x = MmToDev(100 + 250 * k, kDpi);
      EXPECT_FALSE(box.left <= x + 2 && x - 2 <= box.right) << w.text << " across cell line " << k;
    }
    for (int y : {grid.top, grid.bottom})
      EXPECT_FALSE(box.top <= y + 2 && y - 2 <= box.bottom) << w.text << " across a row line";
    for (const Rect& other : labels)
      EXPECT_FALSE(box.left < other.right && other.left < box.right && box.top < other.bottom &&
                   other.top < box.bottom)
          << w.text << " over another label";
    labels.push_back(box);
  }
  EXPECT_EQ(labels.size(), 6u);
}

// Labels that find no free place beside their points, each chart under a row of month names
// and over a row of notes: 12-point figures in low cells around a line that runs steeply up
// and down, and nine- and ten-digit figures wider than their 15 mm cells. Every label prints
// whole at 7 points or more, off the line and off every line of the grid, clear of the other
// labels and of the grid's texts, on the page.
TEST(LineChart, LabelsWithNoRoomBesideTheirPointsStayOffEveryLine) {
  const struct {
    const char* name;
    int width, height, size;  // each chart cell (tenths of a millimetre); points
    std::vector<const char*> values, shown;
  } charts[] = {
      {"steep",
       250,
       250,
       12,
       {"98765432.10", "49000000", "990000.99", "50000000.5", "97000000", "48000000"},
       {"98,765,432.10", "49,000,000.00", "990,000.99", "50,000,000.50", "97,000,000.00",
        "48,000,000.00"}},
      {"narrow",
       150,
       300,
       10,
       {"123456789", "987654321.5", "555555555", "100000000", "1999999999.99", "246813579"},
       {"123,456,789.00", "987,654,321.50", "555,555,555.00", "100,000,000.00",
        "1,999,999,999.99", "246,813,579.00"}},
  };
  constexpr int kDpi = 300;
  const char* const months[] = {"一月", "二月", "三月", "四月", "五月", "六月"};
  for (const auto& chart : charts) {
    SCOPED_TRACE(chart.name);
    std::string format = "Width=2100\r\nHeight=1480\r\nNewPage\r\nGrid=L=100\tT=100\tW=";
    for (int k = 0; k < 6; ++k) format += std::to_string(chart.width) + ",";
    format += "\tI_C=6\tI_R=3\tI_H=" + std::to_string(chart.height) + "\tI_T_H=60\r\n";
    for (int k = 0; k < 6; ++k) {
      const std::string col(1, static_cast<char>('A' + k));
      format += col + "1=txt=" + G(months[k]) + "\tAl=1\r\n";
      format += col + "2=txt=" + chart.values[static_cast<size_t>(k)] + "\tAl=10\tComma=1\tDot=2\tSz=" +
                std::to_string(chart.size) + "\r\n";
      format += col + "3=txt=" + G("注") + "\tAl=1\r\n";
    }
    TVReport r;
    r.LoadFromText(format);
    const TR_Grid& g = *r.Grids()[0];
    TempDir dir;
    const std::string pdf = JoinPath(dir.path(), "line.pdf");
    ASSERT_EQ(r.PrintToPdf(pdf, kDpi, true), 1);
    const RgbImage paper = RenderPdfPage(pdf, 1, kDpi, JoinPath(dir.path(), "line.png"));
    ASSERT_GT(paper.width, 0);
    // Kept in the build folder for a person to look at.
    const std::string keep = JoinPath(std::filesystem::current_path().string(),
                                      std::string("printed_line_labels_") + chart.name);
    CopyFileTo(pdf, keep + ".pdf", false);
    CopyFileTo(JoinPath(dir.path(), "line.png"), keep + ".png", false);

    const auto line_red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 90 && p[2] < 90; };
    constexpr int kRuleColour = 14600381;  // the grid's lines, as the layout leaves them
    ASSERT_EQ(g.line_color, kRuleColour);
    const auto rule = [](const uint8_t* p) { return Is(p, kRuleColour); };
    std::vector<Rect> boxes;  // every word's, labels and texts
    std::set<std::string> figures;
    for (const PdfWord& w : PdfWords(pdf)) {
      const Rect box{static_cast<int>(w.x1 * kDpi / 72), static_cast<int>(w.y1 * kDpi / 72),
                     static_cast<int>(std::ceil(w.x2 * kDpi / 72)),
                     static_cast<int>(std::ceil(w.y2 * kDpi / 72))};
      for (const Rect& other : boxes)
        EXPECT_FALSE(box.left < other.right && other.left < box.right && box.top < other.bottom &&
                     other.top < box.bottom)
            << w.text << " over another text";
      boxes.push_back(box);
      if (std::find(chart.shown.begin(), chart.shown.end(), w.text) == chart.shown.end()) continue;
      figures.insert(w.text);
      EXPECT_EQ(InkIn(paper, box, line_red).count, 0) << w.text << " on the chart's line";
      EXPECT_EQ(InkIn(paper, box, rule).count, 0) << w.text << " across a line of the grid";
      EXPECT_GE(box.left, 0) << w.text;
      EXPECT_LE(box.right, paper.width) << w.text;
    }
    EXPECT_EQ(figures.size(), chart.shown.size()) << "each figure printed whole";
    for (const PdfTextRun& run : PdfTextSizes(dir.path(), DiskPath(pdf)))
      EXPECT_GE(run.size, 6.95) << run.text;
  }
}

}  // namespace
}  // namespace qirn
