// The whole-book workbook as LibreOffice prints it: a row is as tall as its texts need, a
// sub-title or a statement's firm prints on one line where its row has room, the ledgers are
// cut into pages so that a ledger's title stays with its table and each account's closing
// lines with the rows above them, and no text prints below 7 points. One book, exported
// whole and printed once, then its ledgers a sheet each, serves every check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/grid_export.h"
#include "common/text.h"
#include "tests/common/xlrd_check.h"
#include "tests/server/loopback_server.h"
#include "tests/support/pdf_words.h"

namespace qirn {
namespace {

const char* const kFirm = "北京华联精密机械制造股份有限公司第二分公司（原北京华联机床一厂）";
// A memo that needs two lines in the ledgers' memo column, and one of sixteen characters that
// prints on one line there.
const char* const kLongMemo = "收到北京中关村科技园区信息技术股份有限公司技术服务费";
const char* const kFullMemo = "收到华联精密公司一月份设备维修费";
// The cash vouchers added to the book's first sixteen vouchers so that the cash account's closing lines
// fall at the foot of its journal's and its ledger's first page.
constexpr int kMoreCashVouchers = 14;

using Word = PdfWordBox;
// The words of a page on one line, left to right.
struct Line {
  double top = 0, height = 0;
  std::vector<Word> words;
  bool Has(std::string_view text) const {
    return std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
  }
  std::string Text() const {
    std::string t;
    for (const Word& w : words) t += (t.empty() ? "" : " ") + w.text;
    return t;
  }
};
struct Page {
  std::vector<Word> words;
  std::vector<Line> lines;  // top to bottom
};

std::vector<Page> ReadPdf(const std::string& dir, const std::string& pdf) {
  std::vector<Page> pages;
  for (const auto& words : PdfWordPages(dir, pdf)) pages.push_back(Page{words, {}});
  // Words whose middles stand within a few points of each other share a line.
  for (Page& p : pages) {
    std::vector<Word> words = p.words;
    std::sort(words.begin(), words.end(),
              [](const Word& a, const Word& b) { return a.top + a.bottom < b.top + b.bottom; });
    for (const Word& w : words) {
      const double middle = (w.top + w.bottom) / 2;
      if (p.lines.empty() || middle - p.lines.back().top - p.lines.back().height / 2 > 3) {
        p.lines.push_back(Line{w.top, w.bottom - w.top, {}});
      }
      p.lines.back().words.push_back(w);
    }
    for (Line& l : p.lines)
      std::sort(l.words.begin(), l.words.end(),
                [](const Word& a, const Word& b) { return a.left < b.left; });
  }
  return pages;
}

using Facts = std::map<std::string, std::vector<std::string>>;

// The lines of a kind in the dump.
std::vector<std::string> FactLines(const Facts& facts, const char* kind) {
  return facts.count(kind) ? facts.at(kind) : std::vector<std::string>{};
}

// The pages of the three-column ledgers: from the first page up to the cash journal's.
std::vector<const Page*> LedgerPages(const std::vector<Page>& pages) {
  std::vector<const Page*> out;
  for (const Page& p : pages) {
    const bool journal = std::any_of(p.lines.begin(), p.lines.end(),
                                     [](const Line& l) { return l.Has("现金日记帐"); });
    if (journal) break;
    out.push_back(&p);
  }
  return out;
}

// The whole words of the printed workbook, counted.
std::map<std::string, int> WordCounts(const std::vector<Page>& pages) {
  std::map<std::string, int> n;
  for (const Page& p : pages)
    for (const Word& w : p.words) ++n[w.text];
  return n;
}

// A row is made taller only for a text that prints on more than one line: no text of a raised
// row prints whole on one line (a full date in its 10-character column, a memo of sixteen
// characters in the memo column), unless a spreadsheet with 宋体 itself, where a Chinese
// character is two widths of "0", needs a second line for it; and the memo that needs two
// lines gets them.
void ExpectRowsRaisedOnlyForASecondLine(const Facts& facts, const std::vector<Page>& pages) {
  std::map<std::string, std::string> text_at;  // "sheet\trow\tcol" -> text
  for (const std::string& c : FactLines(facts, "cell"))
    if (TabField(c, 4).rfind("T", 0) == 0)
      text_at[TabField(c, 1) + "\t" + TabField(c, 2) + "\t" + TabField(c, 3)] =
          TabField(c, 4).substr(1);
  std::map<std::string, bool> raised;  // "sheet\trow"
  for (const std::string& h : FactLines(facts, "height"))
    raised[TabField(h, 1) + "\t" + TabField(h, 2)] = true;
  std::map<std::string, double> width_of;  // "sheet\tcol" -> characters
  for (const std::string& w : FactLines(facts, "width"))
    width_of[TabField(w, 1) + "\t" + TabField(w, 2)] = std::stod(TabField(w, 3)) / 256.0;
  auto needs_two_lines_in_own_face = [&](const std::string& at, const std::string& text) {
    const std::string col = at.substr(0, at.find('\t')) + "\t" + at.substr(at.rfind('\t') + 1);
    return width_of.count(col) && static_cast<double>(G(text).size()) > width_of[col];
  };
  // Texts of the rows left one line high, and the wrapped texts of the raised rows.
  std::map<std::string, int> one_line;
  std::vector<std::string> wrapped;
  std::map<std::string, bool> is_wrapped;
  std::set<std::string> own_face_two_lines;
  for (const std::string& w : FactLines(facts, "wrap"))
    is_wrapped[TabField(w, 1) + "\t" + TabField(w, 2) + "\t" + TabField(w, 3)] = true;
  for (const auto& [at, text] : text_at) {
    const std::string row = at.substr(0, at.rfind('\t'));
    if (raised.count(row) && is_wrapped.count(at)) {
      wrapped.push_back(text);
      if (needs_two_lines_in_own_face(at, text)) own_face_two_lines.insert(text);
    } else {
      ++one_line[text];
    }
  }
  ASSERT_FALSE(wrapped.empty()) << "no row was raised at all";
  const std::map<std::string, int> printed = WordCounts(pages);
  int needless = 0;
  for (const std::string& text : wrapped) {
    if (text.find(' ') != std::string::npos) continue;  // printed as several words anyway
    if (own_face_two_lines.count(text)) continue;
    const auto it = printed.find(text);
    const int whole = it == printed.end() ? 0 : it->second;
    const int elsewhere = one_line.count(text) ? one_line[text] : 0;
    if (whole > elsewhere) {
      ++needless;
      if (needless <= 5)
        ADD_FAILURE() << "a row raised for \"" << text << "\", which prints on one line";
    }
  }
  EXPECT_EQ(needless, 0) << "of " << wrapped.size() << " raised texts";

  // Every date prints whole, and the long memo over two lines of one cell.
  EXPECT_GT(printed.count("2024-01-31") ? printed.at("2024-01-31") : 0, 0);
  EXPECT_GT(printed.count(kFullMemo) ? printed.at(kFullMemo) : 0, 0) << kFullMemo;
  int long_memo = 0;
  for (const Page& p : pages) {
    for (size_t i = 0; i + 1 < p.lines.size(); ++i) {
      for (const Word& first : p.lines[i].words) {
        for (const Word& second : p.lines[i + 1].words) {
          if (std::fabs(first.left - second.left) < 1 && first.text + second.text == kLongMemo)
            ++long_memo;
        }
      }
    }
  }
  // In the cash journal and in each three-column ledger it stands in.
  EXPECT_EQ(long_memo, static_cast<int>(std::count(wrapped.begin(), wrapped.end(), kLongMemo)));
  EXPECT_GE(long_memo, 3) << "the long memo is not printed on two lines of its cell";
}

// The firm's name, the period and the subject each print on one line, on every ledger sheet,
// every ledger of the three-column sheet, the chart and the balance sheet. The profit and cash
// flow statements are four columns of 77 widths of "0" in all: the name (58 widths as
// LibreOffice prints it, 74 in the sheet's own face) does not fit beside their period and
// unit, and takes two lines of its cell there, its row made tall enough for them.
void ExpectSubTitlesOnOneLine(const Facts& facts, const std::vector<Page>& pages) {
  std::map<std::string, std::string> sheet_name;
  for (const std::string& sh : FactLines(facts, "sheet"))
    sheet_name[TabField(sh, 1)] = TabField(sh, 2);
  // The sub-title rows: those that begin with the firm's name, a ledger's or the chart's, and
  // a statement's after its "编制单位：".
  const std::string statement_firm = "编制单位：" + std::string(kFirm);
  std::map<std::string, bool> subtitle_row;  // "sheet\trow"
  std::set<std::string> narrow_rows;         // the rows of the four-column statements
  for (const std::string& c : FactLines(facts, "cell")) {
    if (TabField(c, 3) != "0") continue;
    const std::string at = TabField(c, 1) + "\t" + TabField(c, 2);
    if (TabField(c, 4) == "T" + std::string(kFirm)) subtitle_row[at] = true;
    if (TabField(c, 4) != "T" + statement_firm) continue;
    subtitle_row[at] = true;
    const std::string& name = sheet_name[TabField(c, 1)];
    if (name == "损益表" || name == "现金流量表") narrow_rows.insert(at);
  }
  ASSERT_GE(subtitle_row.size(), 13u);
  EXPECT_EQ(narrow_rows.size(), 2u);
  std::map<std::string, int> subtitles;  // each text of those rows, counted
  for (const std::string& c : FactLines(facts, "cell"))
    if (subtitle_row.count(TabField(c, 1) + "\t" + TabField(c, 2)) && TabField(c, 4).size() > 1 &&
        TabField(c, 4)[0] == 'T')
      ++subtitles[TabField(c, 4).substr(1)];
  EXPECT_GE(subtitles.size(), 4u);
  subtitles[statement_firm] -= static_cast<int>(narrow_rows.size());
  // A text prints on one line when its words follow each other on one printed line.
  for (const auto& [text, count] : subtitles) {
    TextList words;
    for (const std::string& w : SplitStr(" ", text))
      if (!w.empty()) words.push_back(w);
    int printed = 0;
    for (const Page& p : pages)
      for (const Line& l : p.lines)
        for (size_t i = 0; i + words.size() <= l.words.size(); ++i) {
          size_t k = 0;
          while (k < words.size() && l.words[i + k].text == words[k]) ++k;
          printed += k == words.size();
        }
    EXPECT_GE(printed, count) << "\"" << text << "\" is broken over lines";
  }
  // In the four-column statements the name over two lines of its cell, no more.
  int two_lines = 0;
  for (const Page& p : pages)
    for (size_t i = 0; i + 1 < p.lines.size(); ++i)
      for (const Word& first : p.lines[i].words)
        for (const Word& second : p.lines[i + 1].words)
          two_lines +=
              std::fabs(first.left - second.left) < 1 && first.text + second.text == statement_firm;
  EXPECT_EQ(two_lines, static_cast<int>(narrow_rows.size()));
  // No other sub-title row is taller than one line.
  std::vector<std::string> raised;
  for (const std::string& h : FactLines(facts, "height")) {
    const std::string at = TabField(h, 1) + "\t" + TabField(h, 2);
    if (subtitle_row.count(at) && !narrow_rows.count(at)) raised.push_back(h);
  }
  EXPECT_EQ(raised, std::vector<std::string>{}) << "sub-title rows made taller";
}

// In the sheet of three-column ledgers every ledger's title stands on the page of its
// captions and first rows, and a page after the first begins, under the repeated captions,
// with a ledger's title or the rows of the ledger that goes on there, never with a ledger's
// closing line (本期合计, 本年累计) left from the page before. The sheet is printed at its own
// scale (a spreadsheet ignores the page breaks of a sheet fitted to the page), one page wide
// and cut at its page breaks and nowhere else.
void ExpectLedgerTitlesWithTheirTables(const Facts& facts, const std::vector<std::string>& setups,
                                       const std::vector<Page>& all) {
  const std::vector<const Page*> pages = LedgerPages(all);
  ASSERT_GE(pages.size(), 3u) << "the ledgers should run over several pages";
  ASSERT_FALSE(setups.empty());
  EXPECT_NE(setups[0].find("\tlandscape\tat "), std::string::npos) << setups[0];
  size_t breaks = 0;
  for (const std::string& b : FactLines(facts, "break")) breaks += TabField(b, 1) == "0";
  EXPECT_EQ(pages.size(), breaks + 1);
  auto is_title = [](const Line& l) {
    const std::string tail = "明细帐";
    return l.words.size() == 1 && l.words[0].text.size() > tail.size() &&
           l.words[0].text.compare(l.words[0].text.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto is_caption = [](const Line& l) { return l.Has("凭证号") && l.Has("摘要"); };
  auto is_total = [](const Line& l) { return l.Has("本期合计") || l.Has("本年累计"); };
  auto is_footer = [](const Line& l) { return l.Text().find("页，共") != std::string::npos; };
  int titles = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    std::vector<const Line*> lines;
    for (const Line& l : pages[k]->lines)
      if (!is_footer(l)) lines.push_back(&l);
    ASSERT_GE(lines.size(), 2u) << "page " << k + 1;
    if (k > 0) {
      EXPECT_TRUE(is_caption(*lines[0])) << "page " << k + 1 << " begins with " << lines[0]->Text();
      EXPECT_FALSE(is_total(*lines[1]))
          << "page " << k + 1 << " begins with a ledger's closing line " << lines[1]->Text();
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!is_title(*lines[i])) continue;
      ++titles;
      // Its sub-title, its captions, then at least one of its rows on the same page.
      size_t caption = i + 1;
      while (caption < lines.size() && !is_caption(*lines[caption]) && !is_title(*lines[caption]))
        ++caption;
      const bool kept = caption + 1 < lines.size() && is_caption(*lines[caption]) &&
                        !is_title(*lines[caption + 1]);
      EXPECT_TRUE(kept) << "page " << k + 1 << ": " << lines[i]->Text()
                        << " without its table below it";
    }
  }
  // Every ledger of the sheet is printed.
  int ledgers = 0;
  for (const std::string& c : FactLines(facts, "cell"))
    if (TabField(c, 1) == "0" && TabField(c, 3) == "0" && TabField(c, 4).size() > 9 &&
        TabField(c, 4).compare(TabField(c, 4).size() - 9, 9, "明细帐") == 0)
      ++ledgers;
  EXPECT_EQ(titles, ledgers);
  EXPECT_GE(ledgers, 12);
}

// A word that reads as an amount ("1,250.50", "-320.00") or a full date ("2024-01-31").
bool IsAmountOrDate(const std::string& w) {
  if (w.size() == 10 && w[4] == '-' && w[7] == '-') return true;
  const size_t point = w.rfind('.');
  if (point == std::string::npos || point + 3 != w.size() || point == 0) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '-';
  });
}

// No page of a ledger sheet begins, under its title or its repeated captions, with an
// account's closing line: the first row of each page (the first line with an amount, a date
// or an account's opening) is never a 本期合计 or 本年累计. Returns the pages with such lines.
int ExpectNoPageBeginsWithClosingLines(const std::vector<Page>& pages, const std::string& what) {
  auto is_total = [](const Line& l) { return l.Has("本期合计") || l.Has("本年累计"); };
  int with_totals = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    for (const Line& l : pages[k].lines) {
      const bool row = l.Has("期初余额") || l.Has("上年结转") ||
                       std::any_of(l.words.begin(), l.words.end(),
                                   [](const Word& w) { return IsAmountOrDate(w.text); });
      if (!row) continue;
      EXPECT_FALSE(is_total(l)) << what << ": page " << k + 1 << " begins with " << l.Text();
      break;
    }
    with_totals += std::any_of(pages[k].lines.begin(), pages[k].lines.end(), is_total);
  }
  return with_totals;
}

// Whether a word stands between the side margins the sheets print with (three quarters of an
// inch) on a landscape A4 page. A merged cell's text runs on past its page's columns in the
// PDF, under a clip: a word beyond the margins is not on the paper.
bool BetweenTheMargins(const Word& w) {
  constexpr double kMargin = 54, kA4Long = 841.9;
  return w.left >= kMargin - 1 && w.right <= kA4Long - kMargin + 1;
}

// The words of a landscape page that stand between the margins run together, for texts that
// print spaced ("商 品 汇 总 表").
std::string PageText(const Page& p) {
  std::string t;
  for (const Line& l : p.lines)
    for (const Word& w : l.words)
      if (BetweenTheMargins(w)) t += w.text;
  return t;
}

// A landscape sheet printed several pages side by side (the pages that print `marker`): every page
// carries the title, the firm, the period and the key columns' captions, and no column group
// is cut: under each group caption on a page stand all of its columns (as many of each of its
// captions as there are groups), and a column's caption never stands without its group's.
void ExpectPagesAcrossCarryTheirHeads(const std::vector<Page>& pages, const std::string& marker,
                                      const std::vector<std::string>& heads,
                                      const std::vector<std::string>& groups,
                                      const std::vector<std::string>& grouped, size_t at_least) {
  size_t printed = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    const std::string text = PageText(pages[k]);
    if (text.find(marker) == std::string::npos) continue;
    ++printed;
    for (const std::string& h : heads)
      EXPECT_NE(text.find(h), std::string::npos) << "page " << k + 1 << " without " << h;
    const auto count = [&](const std::string& caption) {
      int n = 0;
      for (const Word& w : pages[k].words) n += w.text == caption && BetweenTheMargins(w);
      return n;
    };
    int captions = 0;
    for (const std::string& g : groups) captions += count(g);
    for (const std::string& c : grouped)
      EXPECT_EQ(count(c), captions)
          << "page " << k + 1 << ": " << c << " under " << captions << " group captions";
  }
  EXPECT_GE(printed, at_least) << marker;
}

// Every text of the printed book at 7 points or more.
void ExpectNoTextBelow7Points(const std::string& dir, const std::string& pdf) {
  const std::vector<PdfTextRun> runs = PdfTextSizes(dir, pdf);
  ASSERT_FALSE(runs.empty());
  int small = 0;
  for (const PdfTextRun& r : runs) {
    if (r.size >= 6.95) continue;
    if (++small <= 5)
      ADD_FAILURE() << "page " << r.page << ": \"" << r.text << "\" at " << r.size << " pt";
  }
  EXPECT_EQ(small, 0) << "text runs below 7 points";
}

// A book of one month with entries on fifteen first-level subjects, every date written in
// full ("2024-01-31"), a firm name of 32 characters, cash in 26 of its vouchers (the cash
// account's closing lines at the foot of a page) and a goods item: its three-column ledgers, cash
// journal, general ledger, chart, detail ledger, balance table, vouchers, statements and
// fifteen-column goods summary exported into one workbook and printed once by LibreOffice,
// then read four ways; then its ledgers again with each three-column ledger on a sheet of its
// own, printed and read for their closing lines.
TEST(PrintedWorkbook, RowsSubTitlesAndPagesReadAsPrinted) {
  int status = 0;
  RunCommand("command -v soffice && command -v pdftotext", &status);
  if (status != 0) GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
  LoopbackServer s;
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  int day = 31;  // the 31st, the 21st, the 11th, the 1st, the 31st...
  auto save = [&](const std::string& memo, const char* debit, const char* credit,
                  const char* amount) {
    const std::string date = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    day = day > 10 ? day - 10 : 31;
    Form f = {{"DBName", "B"},
              {"proc", "SavePZ"},
              {"pztype", "0"},
              {"period", "1"},
              {"txt", "Mode=Add"},
              {"txt", "MV=i_pzh=0"},
              {"txt", "MV=i_date=" + date},
              {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
              {"txt", "DV=" + G(memo) + "\t" + debit + "\t" + amount + "\t"},
              {"txt", "DV=" + G(memo) + "\t" + credit + "\t\t" + amount}};
    const std::string reply = s.Proc(f);
    EXPECT_EQ(reply.rfind("OK=", 0), 0u) << memo << " " << debit << " " << credit << ": " << reply;
  };
  save("投资款", "1001", "4001", "500000");
  save(kLongMemo, "1001", "6001", "38000");
  save(kFullMemo, "6602", "1001", "1250.5");
  save("采购原材料", "1403", "2202", "23000");
  save("购入设备", "1601", "1001", "56000");
  save("预付货款", "1123", "1001", "8000");
  save("赊销商品", "1122", "6001", "45200");
  save("结转成本", "6401", "1405", "31000");
  save("商品入库", "1405", "1403", "23000");
  save("支付利息", "6603", "1001", "320");
  save("备用金", "1221", "1001", "2000");
  save("其他业务", "1001", "6051", "1500");
  save("罚款支出", "6711", "1001", "200");
  save("收回货款", "1001", "1122", "20000");
  save("支付货款", "2202", "1001", "10000");
  save("零星收入", "1001", "6051", "300");
  // Cash taken in until the cash account's lines fill its journal's first page: its
  // 本期合计 and 本年累计 come at the page's foot.
  for (int i = 0; i < kMoreCashVouchers; ++i) save("零售收款", "1001", "6001", "100");
  // A goods item with an opening: the goods summary's fifteen columns.
  Form ware = {{"DBName", "B"}, {"proc", "InsertWare"}, {"txt", "i_no=W1"},
               {"txt", "i_name=" + G("精密轴承")}, {"txt", "i_unit=" + G("套")},
               {"txt", "i_kmno=1405"}, {"txt", "i_bgnum=120"}, {"txt", "i_bgprice=85.5"},
               {"txt", "i_period=1"}};
  ASSERT_EQ(s.Proc(ware), "OK");

  // The workbook of the sections, with the options given besides the book's own.
  auto export_book = [&](std::vector<const char*> codes, std::vector<std::string> more) {
    Form f = {{"DBName", "B"}, {"proc", "All_ToExcel"}};
    for (const char* code : codes) f.push_back({"txt", code});
    std::vector<std::string> options{
        "period=1", "bg_period_str=2024,1=2024,1", "SYS_months=1", "period_count=1",
        "org=" + G(kFirm), "op=" + G("张三"), "jibao=0", "kmlen=4", "onepz=1", "cut_pztype=-1",
        "cut_pzh=-1", "cut_one_pz=0", "SYS_KM_XJ=1001", "SYS_KM_YHCK=1002", "mx_all_period=1",
        "bgperiod=1", "range=" + G("2024年1月"), "SYS_NewRuler=1"};
    options.insert(options.end(), more.begin(), more.end());
    for (const std::string& o : options) f.push_back({"para", o});
    const std::string name = s.Proc(f);
    EXPECT_FALSE(name.empty());
    return name.empty() ? std::string()
                        : DiskPath(JoinPath(s.File(std::string(kDownloadTmpFolder)), name));
  };
  const std::string xls = export_book(
      {"KM", "XJRJ", "ZZ", "Kmno", "MX_ALL", "KMYE", "PZ", "ZCFZ", "SY", "XJLL", "Ware"}, {});
  ASSERT_FALSE(xls.empty());
  const Facts facts = XlrdDump(s.dir.path(), xls);

  const std::string printed = PrintedByLibreOffice(xls, s.dir.path() + "/print", "printed_ledgers");
  ASSERT_FALSE(printed.empty());
  const std::vector<Page> pages = ReadPdf(s.dir.path(), DiskPath(printed));
  ASSERT_FALSE(pages.empty());
  {
    SCOPED_TRACE("closing lines");
    EXPECT_GE(ExpectNoPageBeginsWithClosingLines(pages, "the whole book"), 3);
  }
  {
    SCOPED_TRACE("text sizes");
    ExpectNoTextBelow7Points(s.dir.path(), DiskPath(printed));
  }
  {
    SCOPED_TRACE("rows");
    ExpectRowsRaisedOnlyForASecondLine(facts, pages);
  }
  {
    SCOPED_TRACE("sub-titles");
    ExpectSubTitlesOnOneLine(facts, pages);
  }
  {
    SCOPED_TRACE("page breaks");
    ExpectLedgerTitlesWithTheirTables(facts, XlrdPageSetups(s.dir.path(), xls), pages);
  }
  {
    SCOPED_TRACE("the goods summary, two pages wide");
    ExpectPagesAcrossCarryTheirHeads(
        pages, "精密轴承", {"商品汇总表", kFirm, "2024年1月", "编号名称"},
        {"期初", "本期收入", "本期发出", "期末"}, {"数量", "单价", "金额"}, 2);
  }

  // The ledgers once more, each subject's three-column ledger on a sheet of its own.
  const std::string own = export_book({"KM", "XJRJ", "ZZ", "MX_ALL"}, {"km_page=1"});
  ASSERT_FALSE(own.empty());
  const std::string own_printed =
      PrintedByLibreOffice(own, s.dir.path() + "/print_own", "printed_own_ledgers");
  ASSERT_FALSE(own_printed.empty());
  {
    SCOPED_TRACE("closing lines, a ledger a sheet");
    EXPECT_GE(ExpectNoPageBeginsWithClosingLines(ReadPdf(s.dir.path(), DiskPath(own_printed)),
                                                 "a ledger a sheet"),
              3);
  }
}

// A project ledger of 32 subjects flagged for projects, each a column under one group caption
// (借方金额分析) far wider than a page: printed as many pages wide as its 7 points take, every
// page with the title, the period, the code and name columns and the group caption over its
// part of the group, and every subject's column printed once.
TEST(PrintedWorkbook, AWideProjectLedgerPrintsAt7PointsOrMoreOnEveryPage) {
  int status = 0;
  RunCommand("command -v soffice && command -v pdftotext", &status);
  if (status != 0) GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
  LoopbackServer s;
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  auto run = [&](const std::string& proc, Form fields) {
    fields.insert(fields.begin(), {{"DBName", "B"}, {"proc", proc}});
    return s.Proc(fields);
  };
  std::vector<std::string> names;
  for (int i = 40; i < 72; ++i) {
    const std::string code = "6602" + std::to_string(i);
    names.push_back("研发项目支出" + std::to_string(i));
    ASSERT_EQ(run("InsertSubject", {{"txt", "i_kmno=" + code},
                                    {"txt", "i_kmname=" + G(names.back())},
                                    {"txt", "i_km=" + G("管理费用－" + names.back())},
                                    {"txt", "i_jd=" + G("借")}}),
              "OK")
        << code;
    ASSERT_EQ(run("update_Subject_one", {{"kmno", code}, {"vv", "I_BLPROJ=1"}}), "OK") << code;
  }
  ASSERT_EQ(run("InsertProj", {{"txt", "i_no=P1"}, {"txt", "i_name=" + G("一号工程")}}), "OK");
  const std::string saved =
      run("SavePZ", {{"pztype", "0"},
                     {"period", "1"},
                     {"txt", "Mode=Add"},
                     {"txt", "MV=i_pzh=0"},
                     {"txt", "MV=i_date=2024-01-09"},
                     {"txt", "MV=i_make=admin"},
                     {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d\ti_projno"},
                     {"txt", "DV=" + G("研发领料") + "\t660240\t1234.56\t\tP1"},
                     {"txt", "DV=" + G("研发领料") + "\t1001\t\t1234.56\t"}});
  ASSERT_EQ(saved.rfind("OK=", 0), 0u) << saved;
  Form f = {{"DBName", "B"}, {"proc", "All_ToExcel"}, {"txt", "Proj_DL"}};
  for (const std::string& o :
       {std::string("period=1"), std::string("bg_period_str=2024,1=2024,1"),
        std::string("SYS_months=1"), std::string("period_count=1"), "org=" + G(kFirm),
        std::string("kmlen=4"), std::string("onepz=1"), "range=" + G("2024年1月")})
    f.push_back({"para", o});
  const std::string name = s.Proc(f);
  ASSERT_FALSE(name.empty());
  const std::string xls = DiskPath(JoinPath(s.File(std::string(kDownloadTmpFolder)), name));
  const std::string printed =
      PrintedByLibreOffice(xls, s.dir.path() + "/print", "printed_project_ledger");
  ASSERT_FALSE(printed.empty());
  {
    SCOPED_TRACE("text sizes");
    ExpectNoTextBelow7Points(s.dir.path(), DiskPath(printed));
  }
  const std::vector<Page> pages = ReadPdf(s.dir.path(), DiskPath(printed));
  ASSERT_GE(pages.size(), 3u);
  ExpectPagesAcrossCarryTheirHeads(pages, "一号工程",
                                   {"项目多栏账", kFirm, "2024年1月", "编号名称", "借方金额分析"},
                                   {}, {}, pages.size());
  std::map<std::string, int> columns;
  for (const Page& p : pages)
    for (const Word& w : p.words) ++columns[w.text];
  for (const std::string& subject : names)
    EXPECT_EQ(columns[subject], 1) << subject << " printed once";
}

}  // namespace
}  // namespace qirn
