// Ledgers and reports as they come out on paper: captions fitted to their boxes over grouped
// money columns, a value's own style keys, salary-bar pages that end on the page with their
// records numbered, chart fills, merges, marked and error cells, and the layout font names on
// their own faces. Each test leaves its PDF (and pictures) in the build folder for a person.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "common/canvas.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "reports/account_model.h"
#include "reports/canvas_helpers.h"
#include "reports/report_model.h"
#include "test_support.h"
#include "tests/reports/ledger_check.h"
#include "tests/reports/paper_check.h"

namespace qirn {
namespace {

constexpr int kDpi = 96, kPrintDpi = 300;
double Pt(int device) { return device * 72.0 / kPrintDpi; }

const std::string kBuildFolder = std::filesystem::current_path().string();

bool Is(const uint8_t* p, int colour) {
  return p[0] == (colour & 0xFF) && p[1] == ((colour >> 8) & 0xFF) && p[2] == ((colour >> 16) & 0xFF);
}
std::string Rgb(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
int CountIn(const RgbImage& img, const Rect& r, bool (*test)(const uint8_t*)) {
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(r.bottom, img.height); ++y)
    for (int x = std::max(0, r.left); x < std::min(r.right, img.width); ++x) n += test(img.At(x, y));
  return n;
}
bool Inked(const uint8_t* p) { return p[0] + p[1] + p[2] < 600; }
bool BlueInk(const uint8_t* p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; }
bool GreenInk(const uint8_t* p) { return p[1] > 150 && p[0] < 80 && p[2] < 80; }
bool NotWhite(const uint8_t* p) { return p[0] + p[1] + p[2] < 750; }

// The x edges (printer pixels) of the columns of a ledger's shown set.
std::vector<int> ColumnEdges(const TR_AccGrid& g, int dpi) {
  std::vector<int> xs{MmToDev(g.left, dpi)};
  int mm = g.left;
  for (int k = 0; k < g.set_count; ++k) xs.push_back(MmToDev(mm += g.widths[static_cast<size_t>(g.set_cols[static_cast<size_t>(k)])], dpi));
  return xs;
}

// A 12-column ledger with group captions over nine money columns: in the caption row of 8 mm
// each group caption has the upper half, each column caption the 2 mm above its units and
// the units the 2 mm below; every text keeps inside its own band, clear of the lines.
TEST(LedgerOnPaper, CaptionsFitTheirBoxesAndValuesKeepTheirColumnsForms) {
  std::string layout = G("Width=2969\r\nHeight=2100\r\nGrid=L=100\tT=150\tG_W=20\tI_R=21\tI_H=60\tI_T_H=80\t\r\n"
                         "Head0=100;Fn=黑体;Sz=20;H_L=20\r\nHead1=260;Fn=宋体;Sz=10\r\n"
                         "Head_Title=本期借方=3,4,5,6,7;本期贷方=8,9,10,11\r\n"
                         "Item=编号=i_no;160;\r\nItem=名称=i_name;300;\r\n"
                         "Item=数量=i_qty;260;Al=2;Dot=2;Comma=1\r\n");
  const char* const money[] = {"管理费用", "财务费用", "销售费用", "研发费用", "税金附加",
                               "营业成本", "其他业务", "投资收益", "营业外收"};
  std::string fields = "i_no\ti_name\ti_qty", row = "1\t" + G("甲") + "\t5";
  for (int i = 0; i < 9; ++i) {
    const std::string n = std::to_string(i);
    layout += G("Item=") + G(money[i]);
    layout += "=m" + n + ";200;Al=3;H=1\r\n";
    fields += "\tm" + n;
    (row += '\t') += std::to_string(100 * (i + 1));
  }
  TVAccount acc;
  acc.LoadLayout(layout);
  // A value's prefix sets its alignment and weight; its decimals and separators stay the
  // column's.
  acc.LoadData(G("Head0=多栏明细帐\r\nF=") + fields + "\r\nV=" + row + "\r\n" +
               G("V=\tFsB=1;Al=1==合计\tDot=0;Comma=0;Al=1==1234.5\r\n"));
  TR_AccGrid& g = acc.grid();
  ASSERT_EQ(g.cols, 12);
  ASSERT_EQ(g.SectionCount(), 1);
  const std::string pdf = JoinPath(kBuildFolder, "printed_grouped_ledger.pdf");
  ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi), 1);

  const std::vector<int> xs = ColumnEdges(g, kPrintDpi);
  const int cap_top = MmToDev(g.top + g.head0_height + g.head1_height, kPrintDpi);
  const int rows_top = MmToDev(g.top + g.head0_height + g.head1_height + g.caption_height, kPrintDpi);
  const int mid = cap_top + (rows_top - cap_top) / 2;
  const int units = rows_top - (rows_top - mid) / 2;  // the units' half of the lower half
  // The words' boxes (their font's line height) in their bands.
  std::map<std::string, PdfWord> found;
  for (const PdfWord& w : PdfWords(pdf)) found.emplace(w.text, w);
  for (const char* caption : money) {
    ASSERT_TRUE(found.count(caption)) << caption;
    const PdfWord& w = found[caption];
    EXPECT_GE(w.y1, Pt(mid)) << caption;
    EXPECT_LE(w.y2, Pt(units)) << caption;
  }
  for (const char* group : {"本期借方", "本期贷方"}) {
    ASSERT_TRUE(found.count(group)) << group;
    EXPECT_GE(found[group].y1, Pt(cap_top)) << group;
    EXPECT_LE(found[group].y2, Pt(mid)) << group;
  }
  // Their ink: no text on a line of the caption row or on a digit line, one unit in each
  // 2 mm digit column.
  const RgbImage page =
      RenderPdfPage(pdf, 1, 2 * kPrintDpi, JoinPath(kBuildFolder, "printed_grouped_ledger.png"));
  ExpectCaptionsInTheirBands(page, g, kPrintDpi, 2, 0, 0, 2, true, "grouped ledger");
  // The total row: its caption and its quantity centred in their columns, the quantity with
  // the column's two decimals and thousands separator.
  ASSERT_TRUE(found.count("合计"));
  EXPECT_NEAR(found["合计"].CentreX(), Pt((xs[1] + xs[2]) / 2), 1.0);
  ASSERT_TRUE(found.count("1,234.50")) << "the column's Dot and Comma";
  EXPECT_NEAR(found["1,234.50"].CentreX(), Pt((xs[2] + xs[3]) / 2), 1.0);
  EXPECT_FALSE(found.count("1235"));
}

// The sub-titles of each printed page: the firm's name, the period and the subject each read
// whole, a character apart at the least where they share a line (a reader takes texts closer
// than that for one word).
void ExpectSubTitlesApart(const std::vector<PdfWord>& words, const std::string& firm,
                          const std::vector<std::string>& others, int pages,
                          const std::string& what) {
  const double characters = static_cast<double>(
      std::count_if(firm.begin(), firm.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  for (int page = 1; page <= pages; ++page) {
    std::vector<const PdfWord*> found;
    double character = 0;
    for (const PdfWord& w : words) {
      if (w.page != page) continue;
      if (w.text == firm) character = (w.x2 - w.x1) / characters;
      if (w.text == firm || std::find(others.begin(), others.end(), w.text) != others.end())
        found.push_back(&w);
    }
    ASSERT_EQ(found.size(), others.size() + 1) << what << " page " << page;
    ASSERT_GT(character, 0);
    for (const PdfWord* a : found) {
      for (const PdfWord* b : found) {
        if (a == b || a->x1 > b->x1 || std::fabs(a->CentreY() - b->CentreY()) > 2) continue;
        EXPECT_GE(b->x1 - a->x2, character - 0.3)
            << what << " page " << page << ": \"" << a->text << "\" and \"" << b->text << "\"";
      }
    }
  }
}

// Every seed ledger layout printed with a row of figures: in each column set, each caption,
// group caption and money unit inside its own band of the caption row, clear of the lines,
// one unit in each 2 mm digit column; the rows on the page; the sub-titles of a firm of 32
// characters a character apart. The PDFs are left in build/printed_ledgers.
TEST(LedgerOnPaper, EverySeedLayoutKeepsItsCaptionsInTheirBandsAndSubTitlesApart) {
  const std::string firm = "北京华联精密机械制造股份有限公司第二分公司（原北京华联机床一厂）";
  const std::vector<std::string> others = {"2024年1月", "科目:1001现金"};
  const char* const layouts[] = {"acc_client",  "acc_dept",   "acc_dl_Emp", "acc_dl_dept",
                                 "acc_dl_proj", "acc_emp",    "acc_gather", "acc_km_left",
                                 "acc_mx",      "acc_mx_all", "acc_proj",   "acc_pz_list_sno",
                                 "acc_ware",    "acc_xj",     "acc_yh"};
  const std::string folder = JoinPath(kBuildFolder, "printed_ledgers");
  ASSERT_TRUE(ForceDirectories(folder));
  for (const char* name : layouts) {
    TVAccount acc;
    const std::string layout = LoadResText(name);
    ASSERT_FALSE(layout.empty()) << name;
    acc.LoadLayout(layout);
    TR_AccGrid& g = acc.grid();
    // One row: amounts in money columns, numbers right, a date, words elsewhere; a
    // multi-column ledger adds two columns of its own.
    std::string fields, row;
    for (int col = 0; col < g.cols; ++col) {
      const std::string al = g.StyleOf(col, "Al");
      fields += (col ? "\t" : "") + g.Field(col);
      row += col ? "\t" : "";
      row += al == "3" ? "1234567.89" : al == "20" ? "2024-01-09" : al == "2" ? "12.5" : G("摘要");
    }
    std::string data = G("Head0=明细帐\r\nHead1=") + G(firm) + "\r\nHead2=" + G(others[0]) +
                       "\r\nHead3=" + G(others[1]) + "\r\n";
    if (g.fixed_items > 0) {
      for (const char* added : {"管理费用=x1", "财务费用=x2"}) {
        data += G("Item=") + G(added) + "\r\n";
        fields += "\t" + std::string(LineValue(added));
        row += "\t88.8";
      }
    }
    acc.LoadData(data + "F=" + fields + "\r\nV=" + row + "\r\n");
    const std::string pdf = JoinPath(folder, std::string(name) + ".pdf");
    const int sections = g.SectionCount();
    ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi), sections) << name;
    ExpectSubTitlesApart(PdfWords(pdf), firm, others, sections, name);
    const int bottom =
        g.top + g.head0_height + g.head1_height + g.caption_height + g.rows_per_page * g.row_height;
    EXPECT_LE(bottom, acc.page_height) << name;
    // The caption row rendered at twice the printer's resolution, section by section.
    const int cap_top = MmToDev(g.top + g.head0_height + g.head1_height, kPrintDpi) * 2;
    const int height = MmToDev(g.caption_height, kPrintDpi) * 2 + 40;
    for (int s = 0; s < sections; ++s) {
      g.UseColumnSet(s);
      const RgbImage band =
          RenderPdfPage(pdf, s + 1, 2 * kPrintDpi,
                        JoinPath(folder, std::string(name) + "_" + std::to_string(s + 1) + ".png"),
                        cap_top - 20, height);
      ASSERT_GT(band.height, 0) << name;
      ExpectCaptionsInTheirBands(band, g, kPrintDpi, 2, 0, 20 - cap_top, 2, true,
                                 std::string(name) + " set " + std::to_string(s));
    }
  }
}

// Fourteen columns on an A4 page: a record is a line of names, a line of values and an empty
// line; the title, the sub-title and the caption row take their room before the records do.
TEST(LedgerOnPaper, SalaryBarPagesEndOnThePageAndNumberTheirRecords) {
  std::string layout = G("Width=2100\r\nHeight=2970\r\nGrid=L=100\tT=150\tI_R=31\tI_H=60\tI_T_H=80\t\r\n"
                         "Head0=100;Fn=黑体;Sz=16\r\nHead1=260;Fn=宋体;Sz=10\r\nbl_Salary_bar=1\r\n"
                         "Item=序号=no;130;Al=1234\r\nItem=姓名=name;130;\r\n");
  std::string fields = "no\tname";
  for (int i = 0; i < 12; ++i) {
    layout += G("Item=项目");
    layout += std::to_string(i + 1) + "=f" + std::to_string(i) + ";130;Al=2;Dot=2\r\n";
    fields += "\tf" + std::to_string(i);
  }
  std::string data = G("Head0=工资条\r\nF=") + fields + "\r\n";
  for (int r = 0; r < 30; ++r) {
    data += "V=x\t" + G("职员");
    data += std::to_string(r + 1);
    for (int i = 0; i < 12; ++i) (data += '\t') += std::to_string(1000 + r);
    data += "\r\n";
  }
  TVAccount acc;
  acc.LoadLayout(layout);
  acc.LoadData(data);
  TR_AccGrid& g = acc.grid();
  ASSERT_TRUE(g.salary_bar);
  ASSERT_EQ(g.salary_lines, 3);
  // (2970 - 150 - 100 - 260 - 80 - 60) div (3 x 60) = 12 records, 36 lines a page.
  EXPECT_EQ(g.rows_per_page, 36);
  EXPECT_EQ(g.page_count, 3);
  const int bottom_mm = g.top + g.head0_height + g.head1_height + g.caption_height + g.rows_per_page * g.row_height;
  EXPECT_LE(bottom_mm, acc.page_height);

  const std::string pdf = JoinPath(kBuildFolder, "printed_salary_bar.pdf");
  ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi), 3);
  const std::vector<int> xs = ColumnEdges(g, kPrintDpi);
  const double page_height = Pt(MmToDev(acc.page_height, kPrintDpi));
  std::map<int, std::set<int>> numbers;  // page: the record numbers shown
  std::set<std::string> names;
  for (const PdfWord& w : PdfWords(pdf)) {
    EXPECT_LE(w.y2, page_height) << w.text;
    const bool number = !w.text.empty() && std::all_of(w.text.begin(), w.text.end(), ::isdigit);
    if (w.CentreX() > Pt(xs[0]) && w.CentreX() < Pt(xs[1]) && number)
      numbers[w.page].insert(std::stoi(w.text));
    if (w.text.rfind("职员", 0) == 0) names.insert(w.text);
  }
  EXPECT_EQ(names.size(), 30u);
  std::set<int> first, second, third;
  for (int n = 1; n <= 12; ++n) first.insert(n);
  for (int n = 13; n <= 24; ++n) second.insert(n);
  for (int n = 25; n <= 30; ++n) third.insert(n);
  EXPECT_EQ(numbers[1], first);
  EXPECT_EQ(numbers[2], second);
  EXPECT_EQ(numbers[3], third);

  // The first page rendered: the grid's bottom line on the page, nothing below it.
  const RgbImage page = RenderPdfPage(pdf, 1, kDpi, JoinPath(kBuildFolder, "printed_salary_bar.png"));
  ASSERT_GT(page.height, 0);
  const int bottom = MmToDev(bottom_mm, kDpi), left = MmToDev(g.left, kDpi);
  const int right = MmToDev(g.left + 14 * 130, kDpi);
  EXPECT_GT(CountIn(page, {left, bottom - 1, right, bottom + 2}, NotWhite), (right - left) * 9 / 10);
  EXPECT_EQ(CountIn(page, {0, bottom + 3, page.width, page.height}, NotWhite), 0);
}

// Report cells: chart cells on white under their charts, a row whose merge lost
// its owner drawn unmerged while its cell lines stay as stored, and the marked and error
// cells framed on paper as on the screen.
TEST(ReportOnPaper, ChartFillsBrokenMergesAndMarkedCells) {
  const int blue = RgbColour(0, 0, 255), green = RgbColour(0, 255, 0);
  TVReport r;
  r.LoadFromText(G("Width=2100\r\nHeight=1300\r\nNewPage\r\n"
                   "Grid=L=100\tT=100\tW=400,400,400,400,\tI_C=4\tI_R=3\tI_H=300\tI_T_H=400\r\n"
                   "A1=txt=40\tAl=11\tBCl=16711680\r\nB1=txt=80\tAl=11\tBCl=16711680\r\n"
                   "C1=txt=3\tAl=12\tBCl=65280\tMg=2,0,3,0\r\nD1=Mg=bmg\r\n"
                   "A2=txt=左\tMg=0,1,1,1\r\nB2=Mg=bmg\r\nC2=Mg=bmg\r\nD2=txt=右\r\n"
                   "A3=txt=甲\r\nB3=txt=乙\r\n"));
  TR_Grid& g = *r.Grids()[0];
  g.error_cells = {"A3"};
  g.marked_cells = {"B3"};
  const TextList stored = g.cell_lines;
  auto screen = Canvas::Screen(MmToDev(r.page_width, kDpi), MmToDev(r.page_height, kDpi), kDpi);
  r.PaintPage(0, *screen, 0, 0);
  ASSERT_TRUE(screen->WritePng(JoinPath(kBuildFolder, "drawn_report_cells.png")));
  const std::string pdf = JoinPath(kBuildFolder, "printed_report_cells.pdf");
  ASSERT_EQ(r.PrintToPdf(pdf, kPrintDpi, true), 1);
  EXPECT_EQ(g.cell_lines, stored);

  // The screen, and the paper rendered at the printer's resolution.
  const RgbImage img = screen->Picture();
  const RgbImage paper = RenderPdfPage(pdf, 1, kPrintDpi, JoinPath(kBuildFolder, "printed_report_cells.png"));
  ASSERT_EQ(paper.width, MmToDev(r.page_width, kPrintDpi));
  const int row2 = 100 + 400, row3 = row2 + 300;
  for (const auto& [p, dpi] : {std::pair{&img, kDpi}, std::pair{&paper, kPrintDpi}}) {
    auto at = [dpi = dpi](int mm) { return MmToDev(mm, dpi); };
    auto pixel = [&](int x, int y) { return p->At(x, y); };
    // A colour within a few pixels right of an edge (the renderer widens frames of one pixel
    // on paper, so that the middle one of three may vanish under its neighbours).
    auto near = [&](int x, int y, int colour) {
      for (int dx = -1; dx <= 3; ++dx)
        if (Is(pixel(x + dx, y), colour)) return true;
      return false;
    };
    // The chart cells stand on white, their bars and slices in the charts' colours.
    EXPECT_TRUE(Is(pixel(at(100) + 4, at(100) + 4), kWhite)) << dpi << " " << Rgb(pixel(at(100) + 4, at(100) + 4));
    EXPECT_TRUE(Is(pixel(at(1700) - 4, at(100) + 4), kWhite)) << dpi;
    EXPECT_GT(CountIn(*p, {at(100), at(100), at(500), at(500)}, BlueInk), 20) << dpi;
    EXPECT_GT(CountIn(*p, {at(900), at(100), at(1700), at(500)}, GreenInk), 20) << dpi;
    // Row 2 unmerged: the line between its first two cells is drawn.
    EXPECT_TRUE(Is(pixel(at(500), at(row2 + 150)), g.line_color)) << dpi << " " << Rgb(pixel(at(500), at(row2 + 150)));
    // The error cell in red, the marked cell in its two colours.
    EXPECT_TRUE(near(at(100), at(row3 + 150), RgbColour(250, 0, 0))) << dpi;
    EXPECT_TRUE(near(at(500), at(row3 + 150), RgbColour(120, 230, 190))) << dpi;
    if (p == &img) {
      EXPECT_TRUE(near(at(500), at(row3 + 150), RgbColour(200, 210, 240)));
    }
  }
}

// Pies and their labels: seven slices in a 47 mm cell, whose labels keep 7 points on as many
// lines as they need under a smaller pie, and five in a 23.5 mm cell, where the widest label
// ("1,102,880.66(70.59%)") is wider than the cell at 7 points and puts its share on a line of
// its own. Every label stands inside the pie's cell, at 7 points or more.
TEST(ReportOnPaper, PieLabelsStayInTheirCellsAtSevenPointsOrMore) {
  const struct {
    const char* name;
    std::vector<int> widths;  // the pie's cell first, tenths of a millimetre
    int height;
    std::vector<const char*> values;
    const char* form;                // the cells' number form
    std::vector<std::string> shown;  // each label's figure as printed
  } pies[] = {
      {"seven",
       {470, 120, 120, 120, 120, 120, 120},
       400,
       {"1234567.89", "234567.8", "34567.1", "4567", "567.5", "67", "7.25"},
       "",
       {"1234567.89", "234567.8", "34567.1", "4567", "567.5", "67", "7.25"}},
      {"narrow",
       {235, 100, 100, 100, 100},
       300,
       {"1102880.66", "250000", "120000.5", "69412", "20000"},
       "\tDot=2\tComma=1",
       {"1,102,880.66", "250,000.00", "120,000.50", "69,412.00", "20,000.00"}},
  };
  for (const auto& pie : pies) {
    std::string format = "Width=2100\r\nHeight=1000\r\nNewPage\r\nGrid=L=100\tT=100\tW=";
    for (int w : pie.widths) format += std::to_string(w) + ",";
    format += "\tI_C=" + std::to_string(pie.widths.size()) +
              "\tI_R=1\tI_H=300\tI_T_H=" + std::to_string(pie.height) + "\r\n";
    for (size_t i = 0; i < pie.values.size(); ++i)
      format +=
          std::string(1, static_cast<char>('A' + i)) + "1=txt=" + pie.values[i] + "\tAl=12" +
          pie.form + "\tBCl=" +
          std::to_string(RgbColour(40 * static_cast<int>(i), 255 - 30 * static_cast<int>(i), 120)) +
          "\r\n";
    format += G("Label=L=100\tT=700\tW=800\tH=80\tTxt=七点\tFn=宋体\tSz=7\t\r\n");
    TVReport r;
    r.LoadFromText(format);
    const std::string pdf =
        JoinPath(kBuildFolder, std::string("printed_pie_labels_") + pie.name + ".pdf");
    ASSERT_EQ(r.PrintToPdf(pdf, kPrintDpi, true), 1) << pie.name;
    RenderPdfPage(pdf, 1, kPrintDpi,
                  JoinPath(kBuildFolder, std::string("printed_pie_labels_") + pie.name + ".png"));
    const std::vector<PdfWord> words = PdfWords(pdf);
    double seven = 0;  // the height of a word at 7 points, as the reader gives it
    for (const PdfWord& w : words)
      if (w.text == "七点") seven = w.y2 - w.y1;
    ASSERT_GT(seven, 0) << pie.name;
    const double left = Pt(MmToDev(100, kPrintDpi)),
                 right = Pt(MmToDev(100 + pie.widths[0], kPrintDpi));
    const double top = Pt(MmToDev(100, kPrintDpi)),
                 bottom = Pt(MmToDev(100 + pie.height, kPrintDpi));
    int shares = 0;
    std::set<double> lines;
    std::string read;
    for (const PdfWord& w : words) {
      if (w.text == "七点") continue;
      shares += w.text.find('%') != std::string::npos;
      lines.insert(std::round(w.y1));
      read += w.text + " ";
      EXPECT_GE(w.y2 - w.y1, seven - 0.05) << pie.name << " " << w.text;
      EXPECT_GE(w.x1, left) << pie.name << " " << w.text;
      EXPECT_LE(w.x2, right) << pie.name << " " << w.text;
      EXPECT_GE(w.y1, top) << pie.name << " " << w.text;
      EXPECT_LE(w.y2, bottom) << pie.name << " " << w.text;
    }
    EXPECT_EQ(shares, static_cast<int>(pie.values.size())) << pie.name << ": " << read;
    // Each figure whole, followed by its share on its line or standing alone over it.
    for (const std::string& figure : pie.shown) {
      const bool whole =
          read.find(" " + figure + "(") != std::string::npos || read.rfind(figure + "(", 0) == 0 ||
          read.find(" " + figure + " (") != std::string::npos || read.rfind(figure + " (", 0) == 0;
      EXPECT_TRUE(whole) << pie.name << ": " << figure << " in " << read;
    }
    EXPECT_GE(lines.size(), 2u) << pie.name;
    if (std::string(pie.name) == "narrow")
      EXPECT_NE(read.find(" (70.59%)"), std::string::npos)
          << "a share on a line of its own: " << read;
  }
}

// Texts too wide for their cells wrap inside them, in each form: the type goes down to 7
// points before a line is dropped, so a name that fits whole at 7 points prints whole, and no
// word leaves its cell.
TEST(ReportOnPaper, WrappedTextsShrinkToSevenPointsAndStayInTheirCells) {
  const struct {
    const char* align;
    const char* text;
    int width, height, size;  // tenths of a millimetre, points
  } cases[] = {
      {"0", "应交税费－应交增值税－进项税额", 400, 60, 8},
      {"2", "应交税费－应交增值税－进项税额", 400, 60, 8},
      {"1", "应交税费－应交增值税－进项税额", 400, 60, 8},
      {"1", "总经理办公室（北京总部）", 214, 92, 10},
      {"1", "总经理办公室（北京总部）", 214, 60, 10},
  };
  const std::string pdf = JoinPath(kBuildFolder, "printed_wrapped_texts.pdf");
  auto paper = Canvas::Printer(pdf, MmToDev(2100, kPrintDpi), MmToDev(1200, kPrintDpi), kPrintDpi);
  ASSERT_TRUE(paper);
  const int margin = MmToDev(3, kPrintDpi);
  std::vector<Rect> boxes;
  int y = 100;
  for (const auto& c : cases) {
    const Rect box{MmToDev(100, kPrintDpi), MmToDev(y, kPrintDpi), MmToDev(100 + c.width, kPrintDpi),
                   MmToDev(y + c.height, kPrintDpi)};
    boxes.push_back(box);
    paper->font = Font{G("宋体"), c.size};
    paper->pen = {RgbColour(189, 200, 222), 1};
    paper->brush.clear = true;
    paper->Rectangle(box.left, box.top, box.right, box.bottom);
    TextOutAligned(*paper, box.left, box.top, false, c.align, G(c.text), margin, box.Height(), box.Width());
    y += c.height + 100;
  }
  ASSERT_TRUE(paper->Finish());
  RenderPdfPage(pdf, 1, kPrintDpi, JoinPath(kBuildFolder, "printed_wrapped_texts.png"));
  const std::vector<PdfWord> words = PdfWords(pdf);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Rect& b = boxes[i];
    std::string shown;
    for (const PdfWord& w : words) {
      if (w.CentreY() < Pt(b.top) || w.CentreY() > Pt(b.bottom)) continue;
      shown += w.text;
      EXPECT_GE(w.x1, Pt(b.left)) << i << " " << w.text;
      EXPECT_LE(w.x2, Pt(b.right)) << i << " " << w.text;
      EXPECT_GE(w.y1, Pt(b.top) - 0.5) << i << " " << w.text;
      EXPECT_LE(w.y2, Pt(b.bottom) + 0.5) << i << " " << w.text;
    }
    EXPECT_EQ(shown, cases[i].text) << i << " (align " << cases[i].align << ")";
  }
}

// 商品汇总表 prints its unit prices with two decimals and thousands separators, and, printed in
// black and white, a negative closing amount with its minus left of its digits: red alone
// would leave it reading as the positive amount.
TEST(LedgerOnPaper, GoodsSummaryPricesAndSignsReadAsHeld) {
  TVAccount acc;
  acc.LoadLayout(LoadResText("acc_ware"));
  acc.LoadData(
      G("Head0=商品汇总表\r\nF=i_no\ti_name\ti_unit\ti_bg_num\ti_bg_pri\ti_bg_l\t"
        "i_j_num\ti_j_pri\ti_j\ti_ed_l\r\nV=W1\t手套\t双\t17\t27.1588235294\t461.7\t"
        "3\t1234.5\t3703.5\t780000\r\nV=W2\t钳子\t把\t\t\t\t\t\t\t-180000\r\n"
        "V=\tFsB=1;Al=1==合计\t\t\t\t\t\t\t\t600000\r\n"));
  TR_AccGrid& g = acc.grid();
  const std::string pdf = JoinPath(kBuildFolder, "printed_goods_summary.pdf");
  ASSERT_EQ(acc.PrintToPdf(pdf, kPrintDpi, false), g.SectionCount());
  const std::vector<PdfWord> found = PdfWords(pdf);
  std::set<std::string> words;
  for (const PdfWord& w : found) words.insert(w.text);
  EXPECT_TRUE(words.count("27.16"));
  EXPECT_TRUE(words.count("1,234.50"));
  EXPECT_FALSE(words.count("27.1588235294"));
  // The closing amounts, row by row, as their digit columns read.
  std::vector<std::string> closing;
  for (int s = 0; s < g.SectionCount(); ++s) {
    g.UseColumnSet(s);
    const std::vector<int> xs = ColumnEdges(g, kPrintDpi);
    for (int k = 0; k < g.set_count; ++k) {
      if (g.Field(g.set_cols[static_cast<size_t>(k)]) != "i_ed_l") continue;
      for (int r = 0; r < 3; ++r) {
        const int top =
            g.top + g.head0_height + g.head1_height + g.caption_height + r * g.row_height;
        const double y1 = Pt(MmToDev(top, kPrintDpi)),
                     y2 = Pt(MmToDev(top + g.row_height, kPrintDpi));
        std::vector<PdfWord> in;
        for (const PdfWord& w : found)
          if (w.page == s + 1 && w.CentreX() > Pt(xs[k]) && w.CentreX() < Pt(xs[k + 1]) &&
              w.CentreY() > y1 && w.CentreY() < y2)
            in.push_back(w);
        std::sort(in.begin(), in.end(),
                  [](const PdfWord& a, const PdfWord& b) { return a.x1 < b.x1; });
        std::string read;
        for (const PdfWord& w : in) read += w.text;
        closing.push_back(read);
      }
    }
  }
  g.UseColumnSet(0);
  EXPECT_EQ(closing, (std::vector<std::string>{"78000000", "-18000000", "60000000"}));
}

// The layout font names on faces of their own kind: 宋体 a Ming serif, 楷体 a Kai, 黑体 a sans.
TEST(LayoutFaces, EachNameHasItsOwnFace) {
  const struct {
    const char* name;
    const char* family;
  } cases[] = {
      {"宋体", "AR PL UMing CN"}, {"SimSun", "AR PL UMing CN"}, {"仿宋", "AR PL UMing CN"},
      {"楷体", "AR PL UKai CN"},  {"KaiTi", "AR PL UKai CN"},   {"黑体", "WenQuanYi Micro Hei"},
      {"微软雅黑", "WenQuanYi Micro Hei"}, {"Arial", "WenQuanYi Micro Hei"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstalledFamily(G(c.name)), c.family) << c.name;
  // Bold keeps to its kind: a serif with a bold of its own, else the Ming face made bold.
  const std::set<std::string> serifs{"AR PL UMing CN", "Noto Serif CJK SC", "Source Han Serif SC"};
  EXPECT_TRUE(serifs.count(InstalledFamily(G("宋体"), true))) << InstalledFamily(G("宋体"), true);

  // The same line in each face, on the screen and on paper.
  const char* const names[] = {"宋体", "楷体", "黑体"};
  const std::string line = G("会计凭证明细帐 12,345.67");
  auto screen = Canvas::Screen(500, 200, kDpi);
  const std::string pdf = JoinPath(kBuildFolder, "layout_faces.pdf");
  auto paper = Canvas::Printer(pdf, 500, 200, kDpi);
  ASSERT_TRUE(paper);
  for (Canvas* c : {screen.get(), paper.get()}) {
    for (int i = 0; i < 3; ++i) {
      c->font = Font{G(names[i]), 16};
      c->TextOut(10, 10 + 45 * i, line);
    }
    c->font = Font{G("宋体"), 16, 0, true};
    c->TextOut(10, 145, line);
  }
  ASSERT_TRUE(screen->WritePng(JoinPath(kBuildFolder, "layout_faces.png")));
  ASSERT_TRUE(paper->Finish());
  // Each face draws the line with its own pixels.
  const RgbImage img = screen->Picture();
  auto differ = [&](int a, int b) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 500; ++x) n += Inked(img.At(x, 10 + 45 * a + y)) != Inked(img.At(x, 10 + 45 * b + y));
    return n;
  };
  EXPECT_GT(differ(0, 1), 300);
  EXPECT_GT(differ(0, 2), 300);
  EXPECT_GT(differ(1, 2), 300);
  EXPECT_GT(CountIn(img, {0, 145, 500, 185}, Inked), CountIn(img, {0, 10, 500, 50}, Inked));  // bold
  const std::string fonts = CommandOutput("pdffonts '" + DiskPath(pdf) + "' 2>/dev/null");
  for (const char* embedded : {"UMing", "UKai", "WenQuanYi"})
    EXPECT_NE(fonts.find(embedded), std::string::npos) << embedded << "\n" << fonts;
}

}  // namespace
}  // namespace qirn
