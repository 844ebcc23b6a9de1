// Reports and ledgers drawn as a person sees them: the balance sheet of a book with figures
// (money columns with a negative amount, a merged title, chart rows, designer marks) on the
// screen canvas and printed to PDF, and one page of a detail ledger on the designer's page
// and printed; pixels, PDF pages, PDF text and the rendered PDF against the screen picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "accountbook/base_data.h"
#include "common/canvas.h"
#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/png_image.h"
#include "common/resources.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/report_items.h"
#include "ledgers/salary_sheets.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"
#include "reports/report_model.h"
#include "tablestore/base_table.h"
#include "test_support.h"
#include "tests/reports/ledger_check.h"
#include "tests/reports/paper_check.h"

namespace qirn {
namespace {

constexpr int kDpi = 96, kPrintDpi = 300;
// Printer pixels in points, and the rounding a box in points may show.
double Pt(int device) { return device * 72.0 / kPrintDpi; }
constexpr double kPtSlack = 0.3;

// A book of the enterprise template: openings and one month that ends in a loss of 2500.
class FiguresBook {
 public:
  explicit FiguresBook(const std::string& folder) {
    const std::string params = "ver=1\r\nverb=2\r\nOp_Name=admin\r\nOp_Pass=pw\r\nbg_year=2024\r\n"
                               "bg_mon=1\r\nOnePz=1\r\nUser=" + G("甲公司") + "\r\n";
    EXPECT_EQ(book.CreateBook(JoinPath(folder, "modal"), JoinPath(folder, "F.wdb"), params), "R=OK");
    const std::string j = G("借"), d = G("贷");
    EXPECT_EQ(book.Rep_Bg_Save("1", "1001\t0\t0\t" + j + "\t5000\r\n100201\t0\t0\t" + j +
                                        "\t200000\r\n1405\t0\t0\t" + j + "\t30000\r\n2202\t0\t0\t" +
                                        d + "\t35000\r\n4001\t0\t0\t" + d + "\t200000"),
              "1");
    Save("1", {"100201\t10000\t0", "6001\t0\t10000"}, 9);
    Save("2", {"6602\t12500\t0", "100201\t0\t12500"}, 12);
    Save("2", {"1001\t1000\t0", "100201\t0\t1000"}, 15);
    Save("0", {"6001\t10000\t0", "4103\t0\t10000"}, 28);
    Save("0", {"4103\t12500\t0", "6602\t0\t12500"}, 28);
  }

  void Save(const char* type, std::initializer_list<const char*> rows, int day) {
    std::string text = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=2024-1-" +
                       std::to_string(day) + "\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n";
    for (const char* r : rows) text += "DV=" + G("摘要") + std::to_string(day) + "\t" + r + "\r\n";
    EXPECT_EQ(book.SavePZ(type, "1", text).rfind("OK=", 0), 0u);
  }

  // The statement's format with its figures computed for period 1, for the firm named.
  void Calculate(TVReport& report, const char* firm = "甲公司") {
    const std::string list = book.GetPeriodList(1, 1);
    const std::string head = StrBefore("\t", list);
    ReportDataRequest r;
    r.flow_only_one = "1";
    r.auto_get_left = "0";
    r.new_ruler = "0";
    r.jibao = "0";
    r.only_bg = "0";
    r.cut_pztype = r.cut_pzh = "-1";
    r.cut_one_pz = "0";
    r.period = "1";
    r.year = StrBefore(",", head);
    r.mon = StrAfter(",", head);
    r.mons = "1";
    r.pe = StrAfter("\t", list);
    r.txt = report.GetCalcTexts();
    TextList values = SplitLines(GetReport_Data(book, r));
    values.push_back(G("<单位>=") + G(firm));
    for (const char* header : {"<期间>=2024 年 1 月", "<月末>=2024 年 1 月 31 日"})
      values.push_back(G(header));
    report.Calculate(values);
  }

  TBaseData book;
};

// The text of the PDF with every blank left out.
std::string PdfText(const std::string& pdf) {
  std::string text = CommandOutput("pdftotext -layout '" + DiskPath(pdf) + "' - 2>/dev/null"), out;
  for (char ch : text)
    if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\f') out += ch;
  return out;
}

std::string Utf8NoBlanks(const std::string& utf8) {
  std::string out;
  for (char ch : utf8)
    if (ch != ' ') out += ch;
  return out;
}

bool Is(const uint8_t* p, int colour) {
  return p[0] == (colour & 0xFF) && p[1] == ((colour >> 8) & 0xFF) && p[2] == ((colour >> 16) & 0xFF);
}
std::string Rgb(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
// Red ink, but not the decimal-point line of money columns (255, 0, 22) drawn without smoothing.
bool Reddish(const uint8_t* p) {
  return p[0] > 150 && p[1] < 110 && p[2] < 110 && !(p[0] == 255 && p[1] == 0 && p[2] == 22);
}
bool Dark(const uint8_t* p) { return p[0] + p[1] + p[2] < 300; }
// Any ink but the faint grey of smoothed edges and the layouts' light line colour.
bool Inked(const uint8_t* p) { return p[0] + p[1] + p[2] < 600; }
// Red ink as a smoothed small text shows it: its red well above its green and blue.
bool RedTinted(const uint8_t* p) {
  return p[0] > 150 && p[0] - p[1] > 60 && p[0] - p[2] > 60 &&
         !(p[0] == 255 && p[1] == 0 && p[2] == 22);
}

int CountIn(const RgbImage& img, const Rect& r, bool (*test)(const uint8_t*)) {
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(r.bottom, img.height); ++y)
    for (int x = std::max(0, r.left); x < std::min(r.right, img.width); ++x) n += test(img.At(x, y));
  return n;
}

// The device box of a grid cell drawn at the origin 0, 0.
Rect CellBox(const TR_Grid& g, int col, int row, int dpi, int last_col = -1) {
  if (last_col < 0) last_col = col;
  int x = g.left, y = g.top;
  for (int c = 0; c < col; ++c) x += g.col_widths[c];
  int x2 = x;
  for (int c = col; c <= last_col; ++c) x2 += g.col_widths[c];
  for (int r = 0; r < row; ++r) y += r == 0 ? g.first_row_height : g.row_height;
  const int y2 = y + (row == 0 ? g.first_row_height : g.row_height);
  return {MmToDev(x, dpi), MmToDev(y, dpi), MmToDev(x2, dpi), MmToDev(y2, dpi)};
}

// The balance sheet as the designer edits it: figures in money columns with their captions,
// the unit's line merged over four columns, a selected title box, and below the sheet a grid
// of charts and a merged, filled cell.
struct DrawnSheet {
  TVReport report;
  TR_Grid* sheet = nullptr;
  TR_Grid* charts = nullptr;
  TR_Label* label = nullptr;
  std::string negative;  // the cell holding a negative amount
  double negative_value = 0;

  explicit DrawnSheet(FiguresBook& b) {
    std::string format = b.book.ReadBase1Note(G("资产负债表"));
    EXPECT_FALSE(format.empty());
    format += "\r\n" + G("Label=L=1300\tT=30\tW=600\tH=60\tTxt=设计中的报表\tSz=9\tCl=8421376\t") +
              "\r\nGrid=L=100\tT=2100\tW=400,80,235,235,400,80,235,235,\tI_C=8\tI_R=2\tI_H=250\t"
              "I_T_H=400\r\n" +
              G("A1=txt=120\tAl=11\tBCl=255\r\nB1=txt=60\tAl=11\tBCl=32768\r\nC1=txt=90\tAl=11\r\n"
                "D1=txt=30\tAl=11\tBCl=16711680\r\nE1=txt=30\tAl=12\tMg=4,0,5,0\r\nF1=Mg=bmg\r\n"
                "G1=txt=50\tAl=12\tBCl=65280\r\nH1=txt=20\tAl=12\tBCl=16711680\r\n"
                "A2=txt=合并单元格\tAl=1\tMg=0,1,3,1\tBCl=13168840\r\nB2=Mg=bmg\r\nC2=Mg=bmg\r\n"
                "D2=Mg=bmg\r\nE2=txt=3\tAl=10\r\nF2=txt=7\tAl=10\r\nG2=txt=4\tAl=10\r\nH2=txt="
                "9\tAl=10\r\n");
    report.LoadFromText(format);
    b.Calculate(report);
    const auto grids = report.Grids();
    EXPECT_EQ(grids.size(), 2u);
    sheet = grids[0];
    charts = grids[1];
    for (const auto& u : report.pages[0]->units)
      if (!u->IsGrid()) label = static_cast<TR_Label*>(u.get());
    // The figure columns become money columns under money captions.
    for (int col : {2, 3, 6, 7}) {
      sheet->sel_col1 = sheet->sel_col2 = col;
      sheet->sel_row1 = 3;
      sheet->sel_row2 = sheet->rows - 1;
      sheet->SetProperty("Al=3");
      sheet->SetCellProperty(CellName(col, 2), "Al=4");
    }
    // The unit's line merged over the first four columns.
    sheet->sel_col1 = 0, sheet->sel_col2 = 3, sheet->sel_row1 = sheet->sel_row2 = 1;
    sheet->SetProperty("mg=1");
    EXPECT_TRUE(DesignerMessage.empty());
    for (const std::string& line : sheet->cell_lines) {
      const std::string txt = TabValueOf("txt", CellLinePairs(line));
      if (IsFloatText(txt) && ToFloat(txt) < 0) {
        negative = CellLineRef(line);
        negative_value = ToFloat(txt);
      }
    }
    sheet->sel_col1 = sheet->sel_col2 = sheet->sel_row1 = sheet->sel_row2 = -1;
    sheet->error_cells = {"C5"};
    label->selected = true;
  }
};

const std::string kBuildFolder = std::filesystem::current_path().string();

// The clear rows between a pie and its labels in the pie's cell: from the lowest row of the
// pie's coloured ink (its raised edge) down to the first row of the labels' grey or black
// ink; -1 when there is no pie or no label below it.
int PieLabelGap(const RgbImage& img, const Rect& cell) {
  auto row_has = [&](int y, bool (*test)(const uint8_t*)) {
    for (int x = cell.left + 3; x < cell.right - 3; ++x)
      if (test(img.At(x, y))) return true;
    return false;
  };
  auto coloured = [](const uint8_t* p) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
  };
  int pie_foot = -1;
  for (int y = cell.top + 1; y < cell.bottom - 1; ++y)
    if (row_has(y, coloured)) pie_foot = y;
  if (pie_foot < 0) return -1;
  for (int y = pie_foot + 1; y < cell.bottom - 1; ++y)
    if (row_has(y, [](const uint8_t* p) { return TextInk(p); })) return y - pie_foot - 1;
  return -1;
}

// The money columns of a ledger's shown column set: their left and right edges (device pixels
// from the grid's origin) and their digit columns.
struct MoneyColumn {
  int left, right;
  DigitColumns digits;
  // The digit column (0 the column of 分) whose lines hold x; -1 outside them.
  int DigitAt(double x) const {
    for (int k = 0; k < digits.count; ++k)
      if (x > digits.LineLeftOf(right, k) && x < (k == 0 ? right : digits.LineLeftOf(right, k - 1)))
        return k;
    return -1;
  }
};
std::vector<MoneyColumn> MoneyColumns(const TR_AccGrid& g, int dpi) {
  std::vector<MoneyColumn> out;
  int x = g.left;
  for (int k = 0; k < g.set_count; ++k) {
    const int col = g.set_cols[static_cast<size_t>(k)], w = g.widths[static_cast<size_t>(col)];
    if (g.StyleOf(col, "Al") == "3")
      out.push_back({MmToDev(x, dpi), MmToDev(x + w, dpi), DigitColumnsOf(g.digit_width, w, dpi)});
    x += w;
  }
  return out;
}

TEST(DrawnStatement, TheBalanceSheetOnTheScreenAndOnPaper) {
  TempDir dir;
  FiguresBook b(dir.path());
  DrawnSheet s(b);
  TR_Grid& g = *s.sheet;
  ASSERT_FALSE(s.negative.empty()) << "the loss shows as a negative figure";
  const CellRef neg = ParseCellRef(s.negative);
  ASSERT_TRUE(neg.col == 2 || neg.col == 3 || neg.col == 6 || neg.col == 7) << s.negative;

  // The designer's canvas is the page; the sheet lies on it whole.
  ASSERT_LE(g.left + g.Width(), s.report.page_width);
  auto screen =
      Canvas::Screen(MmToDev(s.report.page_width, kDpi), MmToDev(s.report.page_height, kDpi), kDpi);
  s.report.PaintPage(0, *screen, 0, 0);
  const RgbImage img = screen->Picture();
  const std::string png = JoinPath(kBuildFolder, "drawn_balance_sheet.png");
  ASSERT_TRUE(screen->WritePng(png));
  EXPECT_TRUE(g.has_money);

  // The selected title box: mauve, orange, mauve from its edge inwards.
  const Rect lb{MmToDev(1300, kDpi), MmToDev(30, kDpi), MmToDev(1300, kDpi) + MmToDev(600, kDpi),
                MmToDev(30, kDpi) + MmToDev(60, kDpi)};
  const int ly = (lb.top + lb.bottom) / 2;
  EXPECT_TRUE(Is(img.At(lb.left, ly), RgbColour(220, 180, 220))) << Rgb(img.At(lb.left, ly));
  EXPECT_TRUE(Is(img.At(lb.left + 1, ly), RgbColour(250, 150, 0))) << Rgb(img.At(lb.left + 1, ly));
  EXPECT_TRUE(Is(img.At(lb.left + 2, ly), RgbColour(220, 180, 220)));
  EXPECT_TRUE(Is(img.At(lb.right - 2, lb.top + 5), RgbColour(250, 150, 0)));
  // The error cell's red triple frame.
  const Rect c5 = CellBox(g, 2, 4, kDpi);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Is(img.At(c5.left + i, (c5.top + c5.bottom) / 2), RgbColour(250, 0, 0))) << i;

  // The negative amount in red, positive ones in black.
  const Rect nb = CellBox(g, neg.col, neg.row, kDpi);
  EXPECT_GT(CountIn(img, {nb.left + 2, nb.top + 2, nb.right - 2, nb.bottom - 1}, Reddish), 10);
  const Rect pos = CellBox(g, 2, 12, kDpi);  // 存货
  const Rect inside{pos.left + 4, pos.top + 4, pos.right - 4, pos.bottom - 3};
  EXPECT_EQ(CountIn(img, inside, Reddish), 0);
  EXPECT_GT(CountIn(img, inside, Dark), 10);

  // Money columns: from the right, the plain line, the decimal point, thousands marks; as many
  // digit columns as the column's width holds, up to the amounts' 亿.
  const DigitColumns dc = DigitColumnsOf(g.digit_width, g.col_widths[2], kDpi);
  EXPECT_EQ(dc.count, 11);
  const int my = (pos.top + pos.bottom) / 2;
  auto line = [&](int k) { return img.At(dc.LineLeftOf(pos.right, k - 1), my); };
  EXPECT_TRUE(Is(line(1), g.line_color)) << Rgb(line(1));
  EXPECT_TRUE(Is(line(2), g.dot_color)) << Rgb(line(2));
  EXPECT_TRUE(Is(line(5), g.thousands_color));
  EXPECT_TRUE(Is(line(8), g.thousands_color));
  EXPECT_TRUE(Is(line(3), g.line_color));

  // The merged, filled cell spans its four columns: no column line inside it.
  const TR_Grid& ch = *s.charts;
  const Rect merged = CellBox(ch, 0, 1, kDpi, 3);
  const int fy = merged.top + 5;
  for (int col = 1; col <= 3; ++col) {
    const int x = CellBox(ch, col, 1, kDpi).left;
    EXPECT_TRUE(Is(img.At(x, fy), 13168840)) << col << " " << Rgb(img.At(x, fy));
    EXPECT_TRUE(Is(img.At(x, CellBox(ch, col, 0, kDpi).top + 5), ch.line_color)) << col;
  }
  // Charts: bars, the pie and the line chart are drawn in their colours.
  const Rect bars = CellBox(ch, 0, 0, kDpi, 3);
  EXPECT_GT(CountIn(img, bars, Reddish), 50);
  EXPECT_GT(CountIn(img, bars, [](const uint8_t* p) { return p[2] > 150 && p[0] < 80; }), 50);
  const Rect pie = CellBox(ch, 4, 0, kDpi, 7);
  EXPECT_GT(CountIn(img, pie, [](const uint8_t* p) { return p[1] > 150 && p[0] < 80 && p[2] < 80; }), 50);
  EXPECT_GT(CountIn(img, CellBox(ch, 4, 1, kDpi, 7), Reddish), 20);
  EXPECT_EQ(ch.charts.size(), 11u);
  // The pie's labels ("50(50.00%)") stand clear of the pie and its raised edge.
  const Rect pie_cell = CellBox(ch, 4, 0, kDpi, 5);
  EXPECT_GE(PieLabelGap(img, pie_cell), 2);

  // Printed: one page, its texts, and the page rendered back looks like the screen.
  const std::string pdf = JoinPath(kBuildFolder, "printed_balance_sheet.pdf");
  ASSERT_EQ(s.report.PrintToPdf(pdf, kPrintDpi, true), 1);
  EXPECT_EQ(PdfPages(pdf), 1);
  const std::string text = PdfText(pdf);
  for (const char* want : {"资产负债表", "编制单位：甲公司", "货币资金", "负债和所有者权益", "合并单元格"})
    EXPECT_NE(text.find(Utf8NoBlanks(want)), std::string::npos) << want;
  EXPECT_EQ(text.find(Utf8NoBlanks("设计中的报表")) != std::string::npos, true);
  // The money captions fit the upper half of their cells, above the units "千" ... "分".
  const Rect head = CellBox(g, 2, 2, kPrintDpi);
  const double head_top = Pt(head.top), head_mid = Pt(head.bottom - head.Height() / 2);
  int captions = 0;
  for (const PdfWord& w : PdfWords(pdf)) {
    if (w.text.rfind("期末余", 0) != 0 && w.text.rfind("年初余", 0) != 0) continue;
    ++captions;
    EXPECT_GE(w.y1, head_top - kPtSlack) << w.text << " " << w.CentreX();
    EXPECT_LE(w.y2, head_mid + kPtSlack) << w.text << " " << w.CentreX();
  }
  EXPECT_EQ(captions, 4);  // both halves of the sheet on the page
  const RgbImage render =
      RenderPdfPage(pdf, 1, kDpi, JoinPath(kBuildFolder, "printed_balance_sheet.png"));
  ASSERT_NEAR(render.width, MmToDev(s.report.page_width, kDpi), 1);
  ASSERT_NEAR(render.height, img.height, 1);
  // Block by block (16 pixels square) over the sheet, ink where the screen has ink.
  int blocks = 0, agree = 0;
  const Rect area = {CellBox(g, 0, 2, kDpi).left, CellBox(g, 0, 2, kDpi).top,
                     MmToDev(s.report.page_width, kDpi) - 2, CellBox(g, 0, g.rows - 1, kDpi).bottom};
  for (int by = area.top; by + 16 <= area.bottom; by += 16) {
    for (int bx = area.left; bx + 16 <= area.right; bx += 16) {
      const Rect block{bx, by, bx + 16, by + 16};
      const bool a = CountIn(img, block, Inked) > 3, r = CountIn(render, block, Inked) > 3;
      ++blocks;
      agree += a == r;
    }
  }
  EXPECT_GT(agree, blocks * 9 / 10) << agree << " of " << blocks;
  EXPECT_GT(CountIn(render, {nb.left, nb.top, nb.right, nb.bottom}, RedTinted), 5);
  EXPECT_GE(PieLabelGap(render, pie_cell), 2);
  EXPECT_EQ(CountIn(render, inside, Reddish), 0);
  // No designer marks on paper.
  EXPECT_EQ(CountIn(render, {lb.left - 1, lb.top - 1, lb.right + 1, lb.bottom + 1},
                    [](const uint8_t* p) { return p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 60; }),
            0);

  // Printed in black and white, and in colour: the negative amount reads with its minus left
  // of its digits, a positive one without.
  for (const bool colour : {false, true}) {
    const std::string paper = JoinPath(
        kBuildFolder, colour ? "printed_balance_sheet.pdf" : "printed_balance_sheet_mono.pdf");
    if (!colour) ASSERT_EQ(s.report.PrintToPdf(paper, kPrintDpi, false), 1);
    const std::vector<PdfWord> words = PdfWords(paper);
    auto read_in = [&](int col, int row) {
      const Rect box = CellBox(g, col, row, kPrintDpi);
      std::vector<PdfWord> in;
      for (const PdfWord& w : words)
        if (w.CentreX() > Pt(box.left) && w.CentreX() < Pt(box.right) &&
            w.CentreY() > Pt(box.top) && w.CentreY() < Pt(box.bottom))
          in.push_back(w);
      std::sort(in.begin(), in.end(),
                [](const PdfWord& a, const PdfWord& b) { return a.x1 < b.x1; });
      std::string read;
      for (const PdfWord& w : in) read += w.text;
      return read;
    };
    EXPECT_EQ(read_in(neg.col, neg.row), "-" + AmountDigits(s.negative_value)) << colour;
    const std::string positive = read_in(2, 12);
    EXPECT_FALSE(positive.empty()) << colour;
    EXPECT_EQ(positive.find('-'), std::string::npos) << colour << " " << positive;
  }
}

// Every seed statement (the seed texts and the "Report=" and "SelfReport=" formats of the three
// book templates), computed with a book's figures and printed: each unit lies on its page, and
// so does each word printed. The PDFs are left in build/printed_statements.
// Every seed statement: the seed texts and the "Report=" and "SelfReport=" formats of the three
// book templates, each once, with a name for its PDF.
std::vector<std::pair<std::string, std::string>> SeedStatementFormats() {
  std::vector<std::pair<std::string, std::string>> formats;  // a name for its PDF, the text
  std::set<std::string> seen;
  auto add = [&](const std::string& name, const std::string& text) {
    if (text.find("NewPage") != std::string::npos && seen.insert(text).second)
      formats.push_back({name, text});
  };
  for (const std::string& res : TBaseData::SeedResources()) add(res, LoadResText(res));
  for (const char* zz : {"0", "1", "2"}) {
    const std::string tmpl = TBaseData::StandardTemplate(zz);
    std::string section;
    bool in = false;
    int n = 0;
    for (const std::string& line : SplitLines(LoadResText(tmpl))) {
      if (line.rfind("Report=", 0) == 0 || line.rfind("SelfReport=", 0) == 0) {
        in = true;
        section.clear();
      } else if (line == "EndReport=1") {
        if (in) add(tmpl + "_" + std::to_string(++n), section);
        in = false;
      } else if (in) {
        section += line + "\r\n";
      }
    }
  }
  return formats;
}

TEST(DrawnStatement, EverySeedStatementPrintsWholeOnItsPage) {
  TempDir dir;
  FiguresBook b(dir.path());
  const auto formats = SeedStatementFormats();
  ASSERT_GE(formats.size(), 15u);

  const std::string folder = JoinPath(kBuildFolder, "printed_statements");
  ASSERT_TRUE(ForceDirectories(folder));
  for (const auto& [name, text] : formats) {
    TVReport report;
    report.LoadFromText(text);
    b.Calculate(report);
    const int pw = report.page_width, ph = report.page_height;
    // Laid out: every grid and text box within its page.
    for (const auto& page : report.pages) {
      for (const auto& u : page->units) {
        int right = u->left + u->width, bottom = u->top + u->height;
        if (u->IsGrid()) {
          const auto& g = static_cast<const TR_Grid&>(*u);
          right = g.left + g.Width();
          bottom = g.top + g.first_row_height + (g.rows - 1) * g.row_height;
        }
        EXPECT_GE(u->left, 0) << name;
        EXPECT_GE(u->top, 0) << name;
        EXPECT_LE(right, pw) << name << ": the unit's right edge past the page's";
        EXPECT_LE(bottom, ph) << name << ": the unit's foot past the page's";
      }
    }
    // Printed: every word on its page.
    const std::string pdf = JoinPath(folder, name + ".pdf");
    ASSERT_EQ(report.PrintToPdf(pdf, kPrintDpi, true), static_cast<int>(report.pages.size()))
        << name;
    const double page_w = Pt(MmToDev(pw, kPrintDpi)), page_h = Pt(MmToDev(ph, kPrintDpi));
    int words = 0;
    for (const PdfWord& w : PdfWords(pdf)) {
      ++words;
      EXPECT_GE(w.x1, 0) << name << " " << w.text;
      EXPECT_GE(w.y1, 0) << name << " " << w.text;
      EXPECT_LE(w.x2, page_w) << name << " " << w.text;
      EXPECT_LE(w.y2, page_h) << name << " " << w.text;
    }
    EXPECT_GT(words, 10) << name;
    // Its heading says what it is for: the period (or the date at its end) and the unit.
    const std::string heading = PdfText(pdf);
    EXPECT_NE(heading.find(Utf8NoBlanks("2024年1月")), std::string::npos) << name;
    EXPECT_NE(heading.find(Utf8NoBlanks("单位：元")), std::string::npos) << name;
  }
}

// The firm's line ("编制单位：...") read top down, left to right, from where it starts: the
// words at or below it that begin no further right; "" when the page has none.
std::string FirmLineRead(const std::vector<PdfWord>& words) {
  std::string read;
  for (const PdfWord& a : words) {
    if (a.text.rfind("编制单位", 0) != 0) continue;
    for (const PdfWord& w : words)
      if (w.page == a.page && w.y1 >= a.y1 - kPtSlack && w.x1 <= a.x1 + kPtSlack + 1)
        read += w.text;
  }
  return read;
}

// No word printed over another on its page.
void ExpectNoWordOverAnother(const std::vector<PdfWord>& words, const std::string& what) {
  for (size_t i = 0; i < words.size(); ++i) {
    const PdfWord& a = words[i];
    for (size_t j = i + 1; j < words.size(); ++j) {
      const PdfWord& c = words[j];
      if (a.page != c.page) continue;
      const double across = std::min(a.x2, c.x2) - std::max(a.x1, c.x1);
      const double down = std::min(a.y2, c.y2) - std::max(a.y1, c.y1);
      EXPECT_FALSE(across > kPtSlack && down > kPtSlack)
          << what << ": \"" << a.text << "\" over \"" << c.text << "\"";
    }
  }
}

// Every seed statement printed for a firm of a long name: in each heading (the rows above a
// grid's ruled table and whatever stands above them) no word overprints another, and the
// firm's whole line and the period read as they are. A statement whose table fills its page
// down to a foot line takes no more room for its heading than the page has left: its last
// row and the foot print where they were laid out, the heading fitting in what room there is.
TEST(DrawnStatement, HeadingsStayReadableWithALongFirmName) {
  TempDir dir;
  FiguresBook b(dir.path());
  // A name that leaves the period room beside it in every statement, and one that does not.
  const char* const firms[] = {"北京华联精密机械制造股份有限公司",
                               "北京华联精密机械制造股份有限公司第二分公司（原北京华联机床一厂）"};
  const std::string folder = JoinPath(kBuildFolder, "printed_long_firm");
  ASSERT_TRUE(ForceDirectories(folder));
  for (size_t f = 0; f < std::size(firms); ++f) {
    const std::string firm = std::string("编制单位：") + firms[f];
    int headings = 0;
    for (const auto& [name, text] : SeedStatementFormats()) {
      TVReport report;
      report.LoadFromText(text);
      b.Calculate(report, firms[f]);
      // The foot of each page's heading: below the title rows of its grids, with room for a
      // heading row grown by a line of its own and by the firm's wrapped lines.
      std::map<int, double> heading_foot;
      for (size_t p = 0; p < report.pages.size(); ++p) {
        for (const auto& u : report.pages[p]->units) {
          if (!u->IsGrid() || u->noop < 1) continue;
          const auto& g = static_cast<const TR_Grid&>(*u);
          const int mm = g.top + g.first_row_height + (g.noop + 2) * g.row_height;
          double& foot = heading_foot[static_cast<int>(p) + 1];
          foot = std::max(foot, Pt(MmToDev(mm, kPrintDpi)));
        }
      }
      const std::string pdf = JoinPath(folder, name + "_" + std::to_string(f) + ".pdf");
      ASSERT_GE(report.PrintToPdf(pdf, kPrintDpi, true), 1) << name;
      std::vector<PdfWord> words;
      for (const PdfWord& w : PdfWords(pdf)) {
        const auto foot = heading_foot.find(w.page);
        if (foot != heading_foot.end() && w.y2 <= foot->second + kPtSlack) words.push_back(w);
      }
      ExpectNoWordOverAnother(words, name + " " + std::to_string(f));
      headings += FirmLineRead(words).rfind(firm, 0) == 0;
      EXPECT_NE(PdfText(pdf).find(Utf8NoBlanks("2024年1月")), std::string::npos) << name;
    }
    EXPECT_GE(headings, 15) << firms[f] << ": statements whose heading names the firm whole";
  }

  // The profit statement's table made 44 rows long, to 276 mm down its A4 page, its last row
  // marked, and a foot line right below the table, a row's height below it, and 10 mm below:
  // the rows move down no further than the foot line's top.
  const std::string firm = std::string("编制单位：") + firms[1];
  std::string full = LoadResText("d_sy_s.txt");
  const size_t rows_at = full.find("I_R=16\t");
  ASSERT_NE(rows_at, std::string::npos);
  full.replace(rows_at, 6, "I_R=44");
  full += G("A44=txt=本页末行") + "\r\n";
  const int table_foot = 100 + 80 + 43 * 60;
  for (const int gap : {0, 60, 100}) {
    const std::string what = "foot line " + std::to_string(gap / 10) + " mm below the table";
    TVReport report;
    report.LoadFromText(full + "Label=L=100\tT=" + std::to_string(table_foot + gap) +
                        "\tW=1520\tH=60\tTxt=" + G("单位负责人：张三") + "\r\n");
    b.Calculate(report, firms[1]);
    const std::string pdf = JoinPath(folder, "full_page_" + std::to_string(gap) + ".pdf");
    ASSERT_EQ(report.PrintToPdf(pdf, kPrintDpi, true), 1) << what;
    const std::vector<PdfWord> words = PdfWords(pdf);
    const double foot_top = Pt(MmToDev(table_foot + gap, kPrintDpi));
    const double page_foot = Pt(MmToDev(report.page_height, kPrintDpi));
    int last_rows = 0, feet = 0;
    for (const PdfWord& w : words) {
      if (w.text == "本页末行") {
        ++last_rows;
        EXPECT_LE(w.y2, foot_top + kPtSlack) << what;
      }
      if (w.text.rfind("单位负责人", 0) == 0) {
        ++feet;
        EXPECT_GE(w.y1, foot_top - kPtSlack) << what;
        EXPECT_LE(w.y2, page_foot) << what;
      }
    }
    EXPECT_EQ(last_rows, 1) << what;
    EXPECT_EQ(feet, 1) << what;
    ExpectNoWordOverAnother(words, what);
    EXPECT_EQ(FirmLineRead(words).rfind(firm, 0), 0u) << what << ": " << FirmLineRead(words);
    EXPECT_NE(PdfText(pdf).find(Utf8NoBlanks("2024年1月")), std::string::npos) << what;
  }
}

// Pay slips as the server lays them out (its own slip layout, whose captions are blank) from
// its salary sheet: each record's line of names shows the items over their values, and a
// value too wide for its column wraps inside it.
TEST(DrawnSalary, PaySlipsNameTheirItemsAndKeepLongValuesInTheirColumns) {
  TempDir dir;
  FiguresBook b(dir.path());
  const char* const items[] = {"员工编号", "姓名", "部门", "岗位", "基本工资", "养老保险", "医疗保险"};
  std::string list;
  for (size_t i = 0; i < std::size(items); ++i)
    list += std::to_string(i) + "=" + G(items[i]) + "=0=1\r\n";
  ASSERT_EQ(Set_S_Items(b.book, list), "R=OK");
  {
    TBaseTable t(b.book.BookFile.get());
    ASSERT_TRUE(t.Open("Base1"));
    t.AppendValues({"I_NAME=sal1",
                    "I_NOTE=" + G("F=员工编号\t岗位\t基本工资\t养老保险\t医疗保险\r\n"
                                  "V=E1\t总经理办公室（北京总部）\t8000\t640\t160\r\n"
                                  "V=E2\t会计\t5000\t400\t100\r\n")});
  }
  TVAccount acc;
  acc.LoadLayout(Acc_Salary_Bar(b.book));
  acc.LoadData(Rep_Salary_Table(b.book, "1", "0", G("甲公司"), G("2024年1月")));
  TR_AccGrid& g = acc.grid();
  ASSERT_TRUE(g.salary_bar);
  ASSERT_EQ(g.cols, 7);
  const std::string pdf = JoinPath(kBuildFolder, "printed_pay_slips.pdf");
  ASSERT_GE(acc.PrintToPdf(pdf, kPrintDpi), 1);
  RenderPdfPage(pdf, 1, kPrintDpi, JoinPath(kBuildFolder, "printed_pay_slips.png"));
  const std::vector<PdfWord> words = PdfWords(pdf);
  // Every item named once a slip, in its own column.
  auto column = [&](int k) {
    return std::pair{Pt(MmToDev(g.left + 214 * k, kPrintDpi)), Pt(MmToDev(g.left + 214 * (k + 1), kPrintDpi))};
  };
  for (int k = 0; k < 7; ++k) {
    int named = 0;
    for (const PdfWord& w : words) {
      if (w.text != items[k]) continue;
      ++named;
      EXPECT_GE(w.x1, column(k).first) << items[k];
      EXPECT_LE(w.x2, column(k).second) << items[k];
    }
    EXPECT_EQ(named, 2) << items[k];
  }
  // The long post in its column, whole, over two lines.
  std::string post;
  std::set<long> lines;
  for (const PdfWord& w : words) {
    if (w.CentreX() < column(3).first || w.CentreX() > column(3).second) continue;
    if (w.text == items[3] || w.text == "会计") continue;
    post += w.text;
    lines.insert(std::lround(w.y1));
    EXPECT_GE(w.x1, column(3).first) << w.text;
    EXPECT_LE(w.x2, column(3).second) << w.text;
  }
  EXPECT_EQ(post, "总经理办公室（北京总部）");
  EXPECT_EQ(lines.size(), 2u);
}

// The server's salary sheet and department summary printed for 30 employees, each of a
// department of its own: every name and every department stands on some page, inside it.
TEST(DrawnSalary, EverySalaryRowPrintsOnThePaper) {
  TempDir dir;
  FiguresBook b(dir.path());
  ASSERT_EQ(
      Set_S_Items(b.book, G("0=员工编号=0=1\r\n1=姓名=0=1\r\n2=部门=0=1\r\n3=基本工资=0=1\r\n")),
      "R=OK");
  std::string sheet = G("F=员工编号\t基本工资\r\n");
  std::vector<std::string> names, depts;
  {
    TBaseTable t(b.book.BookFile.get());
    ASSERT_TRUE(t.Open("Employee"));
    for (int i = 1; i <= 30; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      names.push_back("职员" + n);
      depts.push_back("部门" + n);
      t.AppendValues({"I_NO=E" + n, "I_NAME=" + G(names.back()), "I_DEPT=" + G(depts.back())});
      sheet += "V=E" + n + "\t" + std::to_string(4000 + i) + "\r\n";
    }
    ASSERT_TRUE(t.Open("Base1"));
    t.AppendValues({"I_NAME=sal1", "I_NOTE=" + sheet});
  }
  const struct {
    const char* name;
    std::string layout, data;
    const std::vector<std::string>& wanted;
  } sheets[] = {
      {"salary_table", Acc_Salary_Table(b.book),
       Rep_Salary_Table(b.book, "1", "1", G("甲公司"), G("2024年1月")), names},
      {"salary_all", Acc_Salary_All(b.book),
       Rep_Salary_All(b.book, "1", "1", G("甲公司"), G("2024年1月")), depts},
  };
  for (const auto& s : sheets) {
    TVAccount acc;
    acc.LoadLayout(s.layout);
    acc.LoadData(s.data);
    const std::string pdf = JoinPath(kBuildFolder, std::string("printed_") + s.name + ".pdf");
    ASSERT_GE(acc.PrintToPdf(pdf, kPrintDpi), 1) << s.name;
    const double page_h = Pt(MmToDev(acc.page_height, kPrintDpi));
    const std::vector<PdfWord> words = PdfWords(pdf);
    for (const std::string& want : s.wanted) {
      bool on_paper = false;
      for (const PdfWord& w : words)
        on_paper = on_paper || (w.text == want && w.y1 >= 0 && w.y2 <= page_h);
      EXPECT_TRUE(on_paper) << s.name << ": " << want;
    }
    // The total row too, and each page's table ends on its paper.
    bool total = false;
    for (const PdfWord& w : words) total = total || (w.text == "合计" && w.y2 <= page_h);
    EXPECT_TRUE(total) << s.name;
    const TR_AccGrid& g = acc.grid();
    EXPECT_LE(
        g.top + g.head0_height + g.head1_height + g.caption_height + g.rows_per_page * g.row_height,
        acc.page_height)
        << s.name;
  }
}

// The department summary printed: of fifteen salary items, seven a page beside the department
// and the last page holding one; of two items, one page narrower than its title and the page
// box side by side. On every page the title stands clear of the page box, inside the table's
// left margin, in the same place and at the same size as on the first page.
TEST(DrawnSalary, ASummaryOfFewColumnsKeepsItsTitleClearOfThePageBox) {
  const struct {
    int items, pages, last_columns;
  } cases[] = {{15, 3, 2}, {2, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items");
    TempDir dir;
    FiguresBook b(dir.path());
    std::string items = G("0=员工编号=0=1\r\n1=姓名=0=1\r\n2=部门=0=1\r\n");
    std::string sheet = G("F=员工编号");
    for (int i = 1; i <= c.items; ++i) {
      items += std::to_string(i + 2) + "=" + G("工资项") + std::to_string(i) + "=1=1\r\n";
      sheet += "\t" + G("工资项") + std::to_string(i);
    }
    ASSERT_EQ(Set_S_Items(b.book, items), "R=OK");
    sheet += "\r\n";
    {
      TBaseTable t(b.book.BookFile.get());
      ASSERT_TRUE(t.Open("Employee"));
      for (const char* e : {"E1", "E2"}) {
        t.AppendValues({std::string("I_NO=") + e, "I_NAME=" + G("职员") + e,
                        "I_DEPT=" + G(e[1] == '1' ? "财务部" : "销售部")});
        sheet += std::string("V=") + e;
        for (int i = 1; i <= c.items; ++i) sheet += "\t" + std::to_string(1000 * i);
        sheet += "\r\n";
      }
      ASSERT_TRUE(t.Open("Base1"));
      t.AppendValues({"I_NAME=sal1", "I_NOTE=" + sheet});
    }
    TVAccount acc;
    acc.LoadLayout(Acc_Salary_All(b.book));
    acc.LoadData(Rep_Salary_All(b.book, "1", "1", G("甲公司"), G("2024年1月")));
    TR_AccGrid& g = acc.grid();
    ASSERT_EQ(g.SectionCount(), c.pages);
    g.UseColumnSet(c.pages - 1);
    ASSERT_EQ(g.set_count, c.last_columns);
    g.UseColumnSet(0);
    const std::string stem = "printed_salary_summary_" + std::to_string(c.items);
    const std::string pdf = JoinPath(kBuildFolder, stem + ".pdf");
    ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi), c.pages);

    const double band = Pt(MmToDev(g.top + g.head0_height, kPrintDpi));  // the title row's foot
    struct Box {
      double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
      void Add(const PdfWord& w) {
        left = std::min(left, w.x1), top = std::min(top, w.y1);
        right = std::max(right, w.x2), bottom = std::max(bottom, w.y2);
      }
    };
    std::map<int, Box> titles, page_boxes;
    const std::set<std::string> title_words{"工", "资", "汇", "总", "表"};
    for (const PdfWord& w : PdfWords(pdf)) {
      if (w.y2 > band + kPtSlack) continue;
      if (title_words.count(w.text)) titles[w.page].Add(w);
      if (w.text == "第" || w.text == "共" || w.text == "页" || std::isdigit(w.text[0]))
        page_boxes[w.page].Add(w);
    }
    ASSERT_EQ(titles.size(), static_cast<size_t>(c.pages));
    ASSERT_EQ(page_boxes.size(), static_cast<size_t>(c.pages));
    for (int page = 1; page <= c.pages; ++page) {
      const Box& t = titles[page];
      const Box& k = page_boxes[page];
      EXPECT_FALSE(t.left < k.right && k.left < t.right && t.top < k.bottom && k.top < t.bottom)
          << "page " << page << ": the page box over the title";
      EXPECT_GE(t.left, Pt(MmToDev(g.left, kPrintDpi)) - kPtSlack) << "page " << page;
      EXPECT_NEAR(t.left, titles[1].left, kPtSlack) << "page " << page;
      EXPECT_NEAR(t.right, titles[1].right, kPtSlack) << "page " << page;
      // No line of the page box's frame through the title.
      const RgbImage img = RenderPdfPage(
          pdf, page, kPrintDpi, JoinPath(kBuildFolder, stem + "_" + std::to_string(page) + ".png"));
      const auto at = [](double pt) { return static_cast<int>(pt * kPrintDpi / 72); };
      int framed = 0;
      for (int y = at(t.top); y < at(t.bottom); ++y)
        for (int x = at(t.left); x < at(t.right); ++x) framed += Is(img.At(x, y), g.line_color);
      EXPECT_EQ(framed, 0) << "page " << page;
    }
  }
}

TEST(DrawnLedger, ADetailLedgerPageOnTheDesignerPageAndPrinted) {
  TempDir dir;
  FiguresBook b(dir.path());
  TVAccount acc;
  std::string layout = b.book.ReadBase1Note("acc_mx");
  if (IsBlank(layout)) layout = LoadResText("acc_mx");
  acc.LoadLayout(layout);
  ASSERT_EQ(acc.grid().cols, 7);
  acc.LoadData(Rep_MX(b.book, "1", "1", "1", "1002", G("银行存款"), G("明细帐"), "1", "1",
                      G("甲公司"), G("2024年1月")));
  TR_AccGrid& g = acc.grid();
  ASSERT_GE(acc.rows.size(), 4u);
  ASSERT_EQ(acc.page_count, 1);

  // The printed page.
  const std::string pdf = JoinPath(kBuildFolder, "printed_ledger_page.pdf");
  ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi), g.SectionCount());
  EXPECT_EQ(PdfPages(pdf), g.SectionCount());
  const std::string text = PdfText(pdf);
  for (const char* want : {"第1页", "共1页", "摘要", "借方金额", "借或贷", "甲公司", "摘要12"})
    EXPECT_NE(text.find(Utf8NoBlanks(want)), std::string::npos) << want;
  EXPECT_NE(text.find(GbkToUtf8(g.head0).substr(0, 6)), std::string::npos) << GbkToUtf8(g.head0);

  // Money on paper: one digit in each digit column, 0.1 mm or more clear of the column's
  // lines, the last digit in the column of 分; the 12500 credited reads 1250000.
  const auto money = MoneyColumns(g, kPrintDpi);  // debit, credit, balance
  ASSERT_EQ(money.size(), 3u);
  const double clear = 72 / 254.0;
  const double paper_rows = Pt(MmToDev(g.top + g.head0_height + g.head1_height + g.caption_height, kPrintDpi));
  std::map<std::pair<size_t, long>, std::vector<std::pair<int, char>>> amounts;
  for (const PdfWord& w : PdfWords(pdf)) {
    if (w.page != 1 || w.y1 < paper_rows || w.text.size() != 1 || !std::isdigit(w.text[0])) continue;
    for (size_t m = 0; m < money.size(); ++m) {
      const MoneyColumn& mc = money[m];
      if (w.CentreX() <= Pt(mc.left) || w.CentreX() >= Pt(mc.right)) continue;
      const int j = mc.DigitAt(w.CentreX() * kPrintDpi / 72);  // 0: the column of 分
      ASSERT_GE(j, 0) << m << " " << w.text << " " << w.CentreX();
      const double line_right = Pt(j == 0 ? mc.right : mc.digits.LineLeftOf(mc.right, j - 1));
      EXPECT_GE(w.x1, Pt(mc.digits.LineLeftOf(mc.right, j)) + clear)
          << m << " " << w.text << " " << w.y1;
      EXPECT_LE(w.x2, line_right - clear) << m << " " << w.text << " " << w.y1;
      amounts[{m, std::lround(w.CentreY())}].push_back({j, w.text[0]});
    }
  }
  ASSERT_GE(amounts.size(), acc.rows.size());
  bool credited = false;
  for (auto& [at, digits] : amounts) {
    std::sort(digits.begin(), digits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string shown;
    for (size_t i = 0; i < digits.size(); ++i) {
      EXPECT_EQ(digits[i].first, static_cast<int>(digits.size() - 1 - i)) << at.first << " " << at.second;
      shown += digits[i].second;
    }
    credited = credited || (at.first == 1 && shown == "1250000");
  }
  EXPECT_TRUE(credited);
  // The caption row on paper: each caption and unit inside its band, clear of the lines, one
  // unit in each 2 mm digit column.
  const RgbImage paper =
      RenderPdfPage(pdf, 1, 2 * kPrintDpi, JoinPath(kBuildFolder, "printed_ledger_page.png"));
  ExpectCaptionsInTheirBands(paper, g, kPrintDpi, 2, 0, 0, 2, true, "paper");

  // On the designer's page box, the caption of the debit column selected.
  auto screen = Canvas::Screen(MmToDev(acc.page_width, kDpi) + 20, MmToDev(acc.page_height, kDpi) + 20, kDpi);
  g.selected = true;
  g.sel_col = 3;
  g.sel_row = -1;
  g.Paint(5, 5, *screen, kDpi);
  const RgbImage img = screen->Picture();
  ASSERT_TRUE(screen->WritePng(JoinPath(kBuildFolder, "drawn_ledger_page.png")));
  const int pw = MmToDev(acc.page_width, kDpi), ph = MmToDev(acc.page_height, kDpi);
  EXPECT_TRUE(Is(img.At(5, 200), RgbColour(150, 150, 150))) << Rgb(img.At(5, 200));
  EXPECT_TRUE(Is(img.At(6, 200), RgbColour(220, 180, 220)));
  EXPECT_TRUE(Is(img.At(7, 200), RgbColour(150, 150, 0)));
  EXPECT_TRUE(Is(img.At(5 + pw + 2, 200), RgbColour(160, 160, 160))) << Rgb(img.At(5 + pw + 2, 200));
  EXPECT_TRUE(Is(img.At(5 + pw + 2, 8), RgbColour(255, 255, 255)));  // the shadow starts lower
  EXPECT_TRUE(Is(img.At(300, 5 + ph + 2), RgbColour(160, 160, 160)));
  // The selected caption's frame and the money columns of the debit column below it.
  int x = g.left;
  for (int k = 0; k < 3; ++k) x += g.widths[static_cast<size_t>(g.set_cols[static_cast<size_t>(k)])];
  const int x1 = 5 + MmToDev(x, kDpi), x2 = 5 + MmToDev(x + g.widths[static_cast<size_t>(g.set_cols[3])], kDpi);
  const int cap = 5 + MmToDev(g.top + g.head0_height + g.head1_height, kDpi);
  const int rows_top = 5 + MmToDev(g.top + g.head0_height + g.head1_height + g.caption_height, kDpi);
  EXPECT_TRUE(Is(img.At(x1 + 1, cap + 10), RgbColour(250, 150, 0))) << Rgb(img.At(x1 + 1, cap + 10));
  const DigitColumns dc =
      DigitColumnsOf(g.digit_width, g.widths[static_cast<size_t>(g.set_cols[3])], kDpi);
  const int ry = rows_top + MmToDev(g.row_height * 5, kDpi) + 5;
  EXPECT_TRUE(Is(img.At(dc.LineLeftOf(x2, 1), ry), g.dot_color))
      << Rgb(img.At(dc.LineLeftOf(x2, 1), ry));
  EXPECT_TRUE(Is(img.At(dc.LineLeftOf(x2, 4), ry), g.thousands_color));
  // The caption row on the screen as on paper: the same count of units, each in its band.
  ExpectCaptionsInTheirBands(img, g, kDpi, 1, 5, 5, 1, false, "screen");
  // Money on the screen: black digits, none touching a line of its digit column.
  int digits_seen = 0;
  for (const MoneyColumn& mc : MoneyColumns(g, kDpi)) {
    for (size_t r = 0; r < acc.rows.size(); ++r) {
      const int top = rows_top + MmToDev(g.row_height * static_cast<int>(r), kDpi);
      const int bottom = rows_top + MmToDev(g.row_height * static_cast<int>(r + 1), kDpi);
      for (int k = 0; k < mc.digits.count; ++k) {
        const int line = 5 + mc.digits.LineLeftOf(mc.right, k);
        const int next = 5 + (k == 0 ? mc.right : mc.digits.LineLeftOf(mc.right, k - 1));
        const TextInkFound digit = TextInkIn(img, line + 1, top + 2, next, bottom - 1);
        if (digit.count == 0) continue;
        ++digits_seen;
        EXPECT_LE(digit.darkest, 60) << "a grey digit, row " << r << " column " << k;
        EXPECT_EQ(TextInkIn(img, line + 1, top + 2, line + 2, bottom - 1).count +
                      TextInkIn(img, next - 1, top + 2, next, bottom - 1).count,
                  0)
            << "a digit against its lines, row " << r << " column " << k;
      }
    }
  }
  EXPECT_GE(digits_seen, 20);
}

}  // namespace
}  // namespace qirn
