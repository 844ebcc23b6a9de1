// A laid-out ledger written as one block of a workbook sheet: the merged title, sub-titles,
// group captions, captions, column formats, the data rows and their thin lines.
#include <algorithm>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/workbook.h"
#include "reports/account_model.h"

namespace qirn {
namespace {

// A cell value without its style prefix ("FsB=1;Al=1==本期合计" gives "本期合计").
std::string_view WithoutStylePrefix(std::string_view value) {
  const size_t p = value.find("==");
  return p == std::string_view::npos ? value : value.substr(p + 2);
}

// Whether a data row is an account's closing line: one whose values carry their own style
// (a journal's 本期合计 and 本年累计), or one that names a period's or the year's totals in any
// column (the general and detail ledgers' 本期合计 and 本年累计, written without a style).
bool IsClosingLine(const std::string& row) {
  static const std::string kClosingTexts[] = {G("本期合计"), G("本年累计")};
  if (row.find("==") != std::string::npos) return true;
  for (std::string_view rest = row; !rest.empty();) {
    const size_t tab = rest.find('\t');
    const std::string value = Trim(WithoutStylePrefix(rest.substr(0, tab)));
    for (const std::string& t : kClosingTexts)
      if (value == t) return true;
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  return false;
}

// A code such as "001" or "0102" reads as a number but is a text: its leading zero would be
// lost in a number cell.
bool HasLeadingZero(std::string_view text) {
  const std::string t = Trim(text);
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  return t.size() > i + 1 && t[i] == '0' && t[i + 1] >= '0' && t[i + 1] <= '9';
}

// Columns of codes (accounts, clients, projects, departments, employees, goods) hold texts
// even when a code reads as a number: "1001" is an account, not a thousand and one.
bool IsCodeField(std::string_view field) {
  if (IsSameText(field, "i_sno")) return false;
  return IsSameText(field, "i_kmno") || IsSameText(field, "i_no") ||
         (field.size() > 2 && IsSameText(field.substr(field.size() - 2), "no"));
}

// The font keys of a layout's Head0 or Head1 ("Fn=黑体;Sz=20"; keys in any case).
CellFormat FontOf(std::string_view keys, int default_size) {
  CellFormat f;
  const std::string fn = SemicolonValueOf("Fn", keys);
  if (!fn.empty()) f.font_name = fn;
  const int size = ToInt(SemicolonValueOf("Sz", keys));
  if (size > 0) f.font_size = size;
  else if (default_size > 0) f.font_size = default_size;
  return f;
}

}  // namespace

int TVAccount::ExportToExcel(Workbook& workbook, int start_row, bool add_sheet,
                             std::string_view sheet_name) const {
  const TR_AccGrid& g = grid();
  const int n = g.cols;
  const int r_count = static_cast<int>(rows.size());
  const int a = std::max(1, start_row);
  const int p = g.head_title.empty() ? 0 : 1;
  // A ledger that cannot fit the sheet is refused before anything of it is written.
  if (a + 1 + p + r_count >= kMaxSheetRows || n > kMaxSheetColumns) {
    throw WorkbookError("the ledger does not fit one sheet");
  }

  if (add_sheet) workbook.AddSheet();
  Sheet& sheet = workbook.LastSheet();
  sheet.SetName(sheet_name.empty() ? std::string_view(g.head0) : sheet_name);
  int last_col = 2, last_row = 2;
  auto text = [&](int col, int row, std::string_view value) {
    sheet.SetText(col, row, value);
    last_col = std::max(last_col, col);
    last_row = std::max(last_row, row);
  };

  // Title row: a heading row of one text centred over the ledger's columns.
  CellFormat title = FontOf(g.head0_font, 0);
  title.h_align = HAlign::kCenter;
  title.v_align = VAlign::kCenter;
  sheet.Format(CellRange{0, a - 1, std::max(0, n - 1), a - 1}, title);
  if (g.head0.empty()) {
    text(0, a - 1, g.head0);
    if (n > 1) sheet.Merge(CellRange{0, a - 1, n - 1, a - 1});
  } else {
    sheet.WriteHeadingRow(a - 1, {HeadingText{0, g.head0, title}}, std::max(0, n - 1));
  }

  // The widths of a ledger that starts the sheet; the ledgers below share them.
  if (a == 1) {
    for (int i = 0; i < n; ++i) {
      int width = g.widths[static_cast<size_t>(i)] * 13;
      // A column the data added (a multi-column ledger's subject) is named by the data: it
      // is made wide enough for its name (a code page 936 text is as wide as its bytes).
      if (g.fixed_items >= 0 && i >= g.fixed_items)
        width = std::max(width, static_cast<int>(g.Caption(i).size() + 1) * 256);
      sheet.SetColumnWidth(i, width);
    }
  }

  // Sub-title row: the firm at the left, the period in the middle, the subject or balance
  // check at the right. The firm and the period each spread over the empty cells to their
  // right, up to the next sub-title, and the period starts further right where a long firm's
  // name needs it, so that each prints on one line where the row has room.
  if (n > 0) sheet.Format(CellRange{0, a, n - 1, a}, FontOf(g.head1_font, 10));
  const int last_col_at = std::max(0, n - 1);
  // In a block of one or two columns two sub-titles would fall in one cell: they share it, in
  // their order, rather than the later one printing over the earlier.
  std::vector<HeadingText> subtitles;
  for (const HeadingText& t : {HeadingText{0, g.head1, {}}, HeadingText{n / 2, g.head2, {}},
                               HeadingText{last_col_at, g.head3, {.h_align = HAlign::kRight}}}) {
    if (!subtitles.empty() && subtitles.back().col == t.col) {
      std::string& shared = subtitles.back().text;
      if (!t.text.empty()) shared += (shared.empty() ? "" : "  ") + t.text;
      if (t.col == last_col_at) subtitles.back().format = t.format;
    } else {
      subtitles.push_back(t);
    }
  }
  for (const HeadingText& t : subtitles) {
    if (t.text.empty()) continue;
    last_col = std::max(last_col, t.col);
    last_row = std::max(last_row, a);
  }
  sheet.WriteHeadingRow(a, std::move(subtitles), last_col_at);

  // Group captions: each in the first column it lists, merged over the columns it lists
  // when they stand side by side (期初余额 over its 借方 and 贷方).
  if (p) {
    for (const std::string& part : SplitStr(";", g.head_title)) {
      if (part.empty()) continue;
      const std::string cols_text = std::string(LineValue(part));
      const int col = ToInt(StrBefore(",", cols_text));
      if (col < 0 || col >= kMaxAccountColumns) continue;
      text(col, a + 1, LineName(part));
      int last = col;
      bool side_by_side = true;
      for (const std::string& c : SplitStr(",", cols_text)) {
        if (Trim(c).empty()) continue;
        const int k = ToInt(c);
        if (k == col) continue;
        if (k != last + 1) side_by_side = false;
        last = k;
      }
      if (side_by_side && last > col && last < n) sheet.Merge(CellRange{col, a + 1, last, a + 1});
      sheet.Format(CellRange{col, a + 1, side_by_side && last < n ? last : col, a + 1},
                   CellFormat{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter});
    }
  }

  // Captions.
  const int caption_row = a + 1 + p;
  for (int i = 0; i < n; ++i) {
    text(i, caption_row, g.Caption(i));
    sheet.Format(i, caption_row, CellFormat{.h_align = HAlign::kCenter});
  }
  if (a == 1) {
    // Every printed page starts with the captions (the ledgers below share them).
    // Printed wider than a page, the columns every column set of the ledger repeats (a
    // code and a name) stand at the left of each page.
    PageSetup setup = PageSetupForPage(g.page_width, g.page_height);
    setup.key_columns = std::clamp(g.fixed_cols, 0, n);
    sheet.SetPageSetup(setup);
    sheet.SetPrintTitleRows(a + 1, caption_row);
  }

  // Column formats over the data rows.
  const int first = a + 2 + p;
  for (int i = 0; i < n && r_count > 0; ++i) {
    CellFormat f;
    const std::string al = g.StyleOf(i, "Al");
    if (al == "1") f.h_align = HAlign::kCenter;
    if (al == "2" || al == "3") f.h_align = HAlign::kRight;
    if (al == "3" || StrIsOne(g.StyleOf(i, "Comma"))) f.number_format = std::string(kThousandsFormat);
    const std::string fn = g.StyleOf(i, "Fn");
    if (!fn.empty()) f.font_name = fn;
    const int size = ToInt(g.StyleOf(i, "Sz"));
    f.font_size = size > 0 ? size : 10;
    sheet.Format(CellRange{i, first, i, first + r_count - 1}, f);
  }

  // Data.
  std::vector<int> at(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) at[static_cast<size_t>(i)] = TabFieldIndex(g.field_line, g.Field(i));
  for (int e = 0; e < r_count; ++e) {
    const std::string& row = rows[static_cast<size_t>(e)];
    for (int i = 0; i < n; ++i) {
      const int k = at[static_cast<size_t>(i)];
      if (k < 0) continue;
      const std::string value(WithoutStylePrefix(TabField(row, k)));
      if (value.empty()) continue;
      if (!IsFloatText(value) || IsCodeField(g.Field(i)) || HasLeadingZero(value)) {
        text(i, first + e, value);
      } else if (ToFloat(value) != 0) {
        sheet.SetNumber(i, first + e, ToFloat(value));
        last_col = std::max(last_col, i);
        last_row = std::max(last_row, first + e);
      }
    }
  }

  if (n > 0) sheet.DrawThinLines(CellRange{0, a + 1, n - 1, a + 1 + p + r_count});
  // The block prints as one piece: its title stays with its first rows, and each account's
  // closing lines with the rows above them.
  std::vector<int> totals;
  for (int e = 0; e < r_count; ++e)
    if (IsClosingLine(rows[static_cast<size_t>(e)])) totals.push_back(first + e);
  sheet.AddRowBlock(a - 1, first, first + r_count - 1, std::move(totals));
  sheet.EnsureUsedArea(last_col, last_row);
  return r_count + 3 + p;
}

}  // namespace qirn
