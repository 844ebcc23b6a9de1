// The account-book layout text (read and written), the ledger data laid into it, and the
// paging: rows per page, horizontal column sets by page width, and the salary-bar records.
#include <algorithm>

#include "common/cp936.h"
#include "common/numbers.h"
#include "reports/account_model.h"
#include "reports/unit_fields.h"

namespace qirn {
namespace {

// Units are numbered per engine; engines on other threads number their own.
thread_local int g_unit_serial = 0;

// The designer's sample ledger of a new grid.
const TextList& SampleRows() {
  // Built once and shared by every new grid. Debits 5000+2000+860 = 7860, credits
  // 320+1500+410+3000 = 5230, and 7860 - 5230 = 2630 is the closing balance. The total line starts
  // with a style text.
  static const TextList rows = {
      G("2011-12-22\t1\t收公司货款\t应收帐款\t5000\t\t5000"),
      G("2011-12-22\t2\t付办公用品\t管理费用\t\t320\t4680"),
      G("2011-12-23\t3\t提取现金\t银行存款\t2000\t\t6680"),
      G("2011-12-24\t4\t付差旅费\t管理费用\t\t1500\t5180"),
      G("2011-12-26\t5\t收零星货款\t主营业务收入\t860\t\t6040"),
      G("2011-12-27\t6\t付水电费\t管理费用\t\t410\t5630"),
      G("2011-12-28\t7\t存入银行\t银行存款\t\t3000\t2630"),
      G("FsB=1;Al=1==本月合计\t\t\t\t7860\t5230\t2630"),
  };
  return rows;
}

// The value of a "key;..." layout value split at its first ";": the height or width part,
// and the rest.
int LeadingNumber(std::string_view value, int fallback) {
  // A value whose first part is blank, as in ";Al=3", gives the fallback.
  const std::string lead = Trim(StrBefore(";", value));
  return lead.empty() ? fallback : ToInt(lead);
}

}  // namespace

// Each unit takes the next serial number of its thread. TVAccount's constructor resets the counter
// to 0.
TR_AccUnit::TR_AccUnit() : serial(g_unit_serial++) {}

TR_AccGrid::TR_AccGrid() {
  // Unused slots get width 200 and set column 0. The seven sample columns then fill slots 0 to 6
  // and leave cols at 7.
  widths.fill(200);
  set_cols.fill(0);
  static const struct { const char* item; int width; const char* style; } kSample[] = {
      {"日期=i_date", 200, "Al=20"},  {"凭证号=i_pzh", 200, ""},   {"摘要=i_mem", 500, ""},
      {"对方科目=i_okm", 400, ""},    {"借方金额=i_j", 200, "Al=3"}, {"贷方金额=i_d", 200, "Al=3"},
      {"余额=i_l", 200, "Al=3"},
  };
  for (const auto& s : kSample) {
    items[static_cast<size_t>(cols)] = G(s.item);
    widths[static_cast<size_t>(cols)] = s.width;
    styles[static_cast<size_t>(cols)] = s.style;
    ++cols;
  }
  field_line = "i_Date\ti_pzh\ti_mem\ti_okm\ti_j\ti_d\ti_l";
  // The grid does not own the data. It points at the shared sample until AttachRows points it at a
  // ledger's rows.
  data = &SampleRows();
  head2 = "2011-12-15";
  head3 = G("科目101");
}

std::string TR_AccGrid::StyleOf(int col, std::string_view key) const {
  if (col < 0 || col >= cols) return "";
  return SemicolonValueOf(key, styles[static_cast<size_t>(col)]);
}

// The column count restarts at 0 because the Item lines that follow bring the columns. Keys match
// without regard to case, and unknown keys, I_C among them, are skipped.
void TR_AccGrid::SetGridFields(std::string_view fields) {
  cols = 0;
  ForPairs(fields, [&](const std::string& k, const std::string& v) {
    if (IsSameText(k, "L")) left = ToInt(v);
    else if (IsSameText(k, "T")) top = ToInt(v);
    else if (IsSameText(k, "G_W")) digit_width = ToInt(v);
    else if (IsSameText(k, "Cl")) line_color = ToInt(v);
    else if (IsSameText(k, "Sz")) line_width = ToInt(v);
    else if (IsSameText(k, "I_H")) row_height = ToInt(v);
    else if (IsSameText(k, "I_T_H")) caption_height = ToInt(v);
    else if (IsSameText(k, "I_R")) rows = ToInt(v);
    else if (IsSameText(k, "NptE")) npt_e = StrIsOne(v);
    else if (IsSameText(k, "NptL")) npt_l = StrIsOne(v);
    else if (IsSameText(k, "NptV")) npt_v = StrIsOne(v);
    else if (IsSameText(k, "NptH0")) npt_h0 = StrIsOne(v);
    else if (IsSameText(k, "NptH1")) npt_h1 = StrIsOne(v);
    else if (IsSameText(k, "NptPg")) npt_pg = StrIsOne(v);
  });
  // I_R counts one line more than the data rows per page, so I_R=31 gives 30. If I_R is absent,
  // the previous rows value is used.
  rows_per_page = rows - 1;
}

// "Date=i_date;200;Al=20" gives item "Date=i_date", width 200 and style "Al=20". A blank width
// gives 200. Items beyond kMaxAccountColumns are dropped.
void TR_AccGrid::AddItem(std::string_view text) {
  if (cols >= kMaxAccountColumns) return;
  const size_t c = static_cast<size_t>(cols++);
  items[c] = StrBefore(";", text);
  const std::string rest = StrAfter(";", text);
  widths[c] = LeadingNumber(rest, 200);
  styles[c] = StrAfter(";", rest);
}

// A column added by data takes the layout's V_Item width and style.
void TR_AccGrid::AddDataItem(std::string_view item) {
  if (cols >= kMaxDataColumns) return;
  const size_t c = static_cast<size_t>(cols++);
  items[c] = std::string(item);
  widths[c] = added_width;
  styles[c] = added_style;
}

std::string TR_AccGrid::SaveToText() const {
  // A hidden grid writes no layout text at all.
  if (hidden) return "";
  std::string out = "Grid=";
  PutPair(out, "L", left);
  PutPair(out, "T", top);
  PutPair(out, "G_W", digit_width);
  PutPair(out, "I_C", cols);
  PutPair(out, "I_R", rows_per_page + 1);
  PutPair(out, "I_H", row_height);
  PutPair(out, "I_T_H", caption_height);
  PutPair(out, "Cl", line_color);
  PutPair(out, "Sz", line_width);
  PutPair(out, "NptE", FlagText(npt_e));
  PutPair(out, "NptL", FlagText(npt_l));
  PutPair(out, "NptV", FlagText(npt_v));
  PutPair(out, "NptH0", FlagText(npt_h0));
  PutPair(out, "NptH1", FlagText(npt_h1));
  PutPair(out, "NptPg", FlagText(npt_pg));
  out += "\r\n";
  // FixedCols is written only when it differs from 2.
  if (fixed_cols != 2) out += "FixedCols=" + IntText(fixed_cols) + "\r\n";
  out += "Head_Title=" + head_title + "\r\n";
  out += "Head0=" + IntText(head0_height) + ";" + head0_font + "\r\n";
  out += "Head1=" + IntText(head1_height) + ";" + head1_font + "\r\n";
  out += std::string("bl_Salary_Bar=") + FlagText(salary_bar) + "\r\n";
  // With fixed_items at 1 or more, only the layout's own columns get Item lines. With fixed_items
  // below 1 (as after a layout without V_Item or FixedCols), every column is written and no V_Item
  // follows.
  const int written = fixed_items >= 1 ? std::min(fixed_items, cols) : cols;
  for (int c = 0; c < written; ++c) {
    const size_t i = static_cast<size_t>(c);
    out += "Item=" + items[i] + ";" + IntText(widths[i]) + ";" + styles[i] + "\r\n";
  }
  if (fixed_items >= 1) {
    int sum = 0;
    for (int c = written; c < cols; ++c) sum += widths[static_cast<size_t>(c)];
    const int others = cols - written;
    // V_Item carries the average width of the added columns: widths 150 and 250 give 200. With no
    // added columns it carries added_width.
    out += "V_Item=" + IntText(others > 0 ? sum / others : added_width) + ";" + added_style + "\r\n";
  }
  return out;
}

// The first fixed_cols columns repeat in every set, and the other columns fill sets up to
// page_width. With left 50, two fixed columns of 200 and columns 2 to 6 of widths 500, 400, 200,
// 200, 200 on width 1200, the sets are "0=0\t1\t2", "1=0\t1\t3\t4" and "2=0\t1\t5\t6".
void TR_AccGrid::LayoutColumnSets() {
  TextList sets;
  const int fixed = std::clamp(fixed_cols, 0, cols);
  std::string fixed_part;
  int base = 2 * left;
  for (int c = 0; c < fixed; ++c) {
    fixed_part += IntText(c) + "\t";
    base += widths[static_cast<size_t>(c)];
  }
  std::string own;
  int running = base;
  auto close_set = [&] {
    std::string line = IntText(static_cast<int64_t>(sets.size())) + "=" + fixed_part + own;
    if (!line.empty() && line.back() == '\t') line.pop_back();
    sets.push_back(std::move(line));
    own.clear();
    running = base;
  };
  for (int c = fixed; c < cols; ++c) {
    const int w = widths[static_cast<size_t>(c)];
    // A set is closed only when it already holds a column, so a column wider than the page still
    // gets a set of its own.
    if (!own.empty() && running + w >= page_width) close_set();
    own += IntText(c) + "\t";
    running += w;
  }
  // A grid with no columns beyond the fixed ones still gets one set, so sets[0] exists below.
  if (!own.empty() || sets.empty()) close_set();

  if (salary_bar) {
    sets.resize(1);
    // Every column of the first set on one line: a record is that many lines of names and
    // of values, and an empty line.
    const int per_line = std::max(1, TabFieldCount(LineValue(sets[0])));
    const int groups = cols / per_line + (cols % per_line ? 1 : 0);
    salary_lines = groups * 2 + 1;
    CountPages();
  }
  // The shared column-set list is replaced only when the grid points at one. The grid's own
  // display always follows set 0.
  if (col_sets) *col_sets = sets;
  set_count = 0;
  for (const std::string& n : SplitStr("\t", LineValue(sets[0]))) {
    if (set_count < kMaxAccountColumns && !n.empty()) set_cols[static_cast<size_t>(set_count++)] = ToInt(n);
  }
}

void TR_AccGrid::CountPages() {
  const int n = RowCount();
  if (salary_bar) {
    const int k = std::max(1, salary_lines);
    // Whole records per page: a room of 2400 with row height 80 and 7 lines per record fits
    // 2400/560 = 4 records, or 28 lines.
    const int room = row_height > 0 ? RowRoom() / (k * row_height) : 1;
    salary_records = std::max(1, room);
    rows_per_page = k * salary_records;
    // Counts lines, not records. With 10 rows, 70 lines at 28 per page gives 3 pages.
    page_count = k * n / rows_per_page + ((k * n) % rows_per_page ? 1 : 0);
    return;
  }
  const int per = std::max(1, rows_per_page);
  // Rounds up: 25 rows at 10 per page give 3 pages.
  page_count = n / per + (n % per ? 1 : 0);
}

void TR_AccGrid::FitRowsToPage() {
  if (salary_bar || row_height <= 0) return;
  // Only shrinks rows_per_page to what fits the page, never grows it. Salary bars size their pages
  // in CountPages instead.
  rows_per_page = std::min(rows_per_page, std::max(1, RowRoom() / row_height));
}

TR_AccPage::TR_AccPage() : grid(std::make_unique<TR_AccGrid>()) {}

TVAccount::TVAccount() {
  g_unit_serial = 0;
  // Every page owns its own grid. All the grids share this object's column-set list through
  // LayoutGrids.
  for (auto& page : pages) page = std::make_unique<TR_AccPage>();
  col_sets = {"0=0\t1\t2\t3\t4", "1=0\t1\t2\t5\t6"};
  LayoutGrids();
}

void TVAccount::LayoutGrids() {
  for (auto& page : pages) page->grid->col_sets = &col_sets;
  // A row line carries a computed value only in the designer's report pages; an engine's
  // own rows carry none, so nothing else changes here.
}

void TVAccount::LoadLayout(std::string_view text) {
  // fixed_items -1 marks a layout that has neither V_Item nor FixedCols.
  for (auto& page : pages) {
    TR_AccGrid& g = *page->grid;
    // A layout brings all its columns: none of the previous ledger's (or the sample's) stay,
    // also when the layout has no "Grid" line.
    g.cols = 0;
    g.head_title.clear();
    g.fixed_items = -1;
    g.added_style.clear();
    g.salary_bar = false;
  }
  for (const std::string& line : SplitLines(text)) {
    const std::string key = Trim(LineName(line));
    const std::string_view value = LineValue(line);
    if (key.empty()) continue;
    // The page size is read once into this object and copied to each grid after the whole text has
    // been read.
    if (IsSameText(key, "Width")) {
      page_width = ToInt(value);
    } else if (IsSameText(key, "Height")) {
      page_height = ToInt(value);
    }
    // Every key is applied to the grid of every page, so all pages carry the same layout.
    for (auto& page : pages) {
      TR_AccGrid& g = *page->grid;
      if (IsSameText(key, "Grid")) {
        page->AddLedgerGrid(value);
      } else if (IsSameText(key, "Item")) {
        page->AddItem(value);
      } else if (IsSameText(key, "Head_Title")) {
        g.head_title = std::string(value);
      } else if (IsSameText(key, "bl_Salary_bar")) {
        g.salary_bar = StrIsOne(Trim(value));
      } else if (IsSameText(key, "V_Item")) {
        // V_Item and FixedCols both fix the column count reached so far. They must therefore
        // follow the Item lines of the layout's own columns.
        g.fixed_items = g.cols;
        g.added_width = LeadingNumber(value, 200);
        g.added_style = StrAfter(";", value);
      } else if (IsSameText(key, "FixedCols")) {
        g.fixed_items = g.cols;
        g.fixed_cols = ToInt(Trim(value));
      } else if (IsSameText(key, "Head0")) {
        g.head0_height = LeadingNumber(value, g.head0_height);
        g.head0_font = StrAfter(";", value);
      } else if (IsSameText(key, "Head1")) {
        g.head1_height = LeadingNumber(value, g.head1_height);
        g.head1_font = StrAfter(";", value);
      }
    }
  }
  for (auto& page : pages) {
    TR_AccGrid& g = *page->grid;
    g.page_width = page_width;
    g.page_height = page_height;
    g.FitRowsToPage();
    g.LayoutColumnSets();
    // Rows are detached and the row lines cleared, so the next LoadData attaches and lays out
    // afresh.
    g.rows_attached = false;
    g.row_lines.clear();
  }
}

void TVAccount::SetGridProperty(std::string_view name, std::string_view value) {
  for (auto& page : pages) {
    TR_AccGrid& g = *page->grid;
    if (name == "Head0") g.head0 = std::string(value);
    else if (name == "Head1") g.head1 = std::string(value);
    else if (name == "Head2") g.head2 = std::string(value);
    else if (name == "Head3") g.head3 = std::string(value);
    else if (name == "Item") g.AddDataItem(value);
    else if (name == "Head_Title") g.head_title = std::string(value);
    else if (name == "Fields") g.field_line = std::string(value);
    else if (name == "Canvas_Width") g.canvas_width = ToInt(value);
    else if (name == "Init" && g.fixed_items > 0) g.cols = std::min(g.cols, g.fixed_items);
  }
}

void TVAccount::LoadData(std::string_view text) {
  km_occur = false;
  rows.clear();
  filter_sum.clear();
  err_msg.clear();
  fdj.clear();
  // Added columns are dropped before this text's Item lines add new ones, so columns never pile up
  // across loads.
  SetGridProperty("Init", "1");
  // Each section of an export brings its own titles: one that this data does not give is
  // empty, never the previous ledger's (or the designer's sample).
  for (const char* title : {"Head0", "Head1", "Head2", "Head3"}) SetGridProperty(title, "");
  bool added = false, any_row = false;
  for (const std::string& line : SplitLines(text)) {
    const std::string_view key = LineName(line);
    const std::string_view value = LineValue(line);
    // Keys match exactly here, except Km_Occur and FDJ, which ignore case. A Km_Occur line can
    // only turn the flag on.
    if (key == "F") {
      SetGridProperty("Fields", value);
    } else if (key == "V") {
      rows.emplace_back(value);
      any_row = true;
    } else if (key == "Head0" || key == "Head1" || key == "Head2" || key == "Head3" ||
               key == "Head_Title") {
      SetGridProperty(key, value);
    } else if (key == "Item") {
      SetGridProperty("Item", value);
      added = true;
    } else if (key == "ErrMsg") {
      err_msg = std::string(value);
    } else if (key == "Filter_SUM") {
      filter_sum = std::string(value);
    } else if (IsSameText(key, "Km_Occur")) {
      if (StrIsOne(value)) km_occur = true;
    } else if (IsSameText(key, "FDJ")) {
      fdj = std::string(value);
    }
  }
  // Data without any V line still gets one empty row, so RowCount and the page count are never 0.
  if (!any_row) rows.emplace_back();
  const bool salary = AttachRows();
  // Column sets change only when this data added columns or the salary bar regroups them.
  if (added || salary) {
    for (auto& page : pages) page->grid->LayoutColumnSets();
  }
}

bool TVAccount::AttachRows() {
  for (auto& page : pages) {
    TR_AccGrid& g = *page->grid;
    g.data = &rows;
    g.rows_attached = false;
    g.selected = false;
  }
  int per = grid().rows_per_page;
  // Uses the first grid's rows per page, or 10 when it is below 1. 25 rows at 10 per page give 3
  // pages, and every grid gets that count.
  if (per < 1) per = 10;
  const int n = static_cast<int>(rows.size());
  page_count = n / per + (n % per ? 1 : 0);
  for (auto& page : pages) page->grid->page_count = page_count;
  return grid().salary_bar;
}

}  // namespace qirn
