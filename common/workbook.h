// Excel workbooks: an in-memory workbook of sheets that is saved as an Excel 97-2003 file
// (BIFF8 inside an OLE2 compound file, written by our own writer), and the reader of a
// workbook's first sheet. Texts going in and coming out are code page 936; cells are
// addressed (column, row), both 0-based, as the report engines address them.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qirn {

// A workbook that cannot be built or saved: a cell outside the format's grid, a file that
// cannot be written.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format's grid: 65,536 rows by 256 columns a sheet.
inline constexpr int kMaxSheetRows = 65536;
inline constexpr int kMaxSheetColumns = 256;
// The money format of the reports.
inline constexpr std::string_view kThousandsFormat = "#,###.00";
// The number format of an amount with `decimals` places ("0.00"), with thousands
// separators when asked ("#,##0.00"); two places with separators give the money format.
std::string NumberFormatFor(int decimals, bool thousands);

// How a sheet prints: A4 portrait or landscape, and scaled so that its columns fit the
// width of one page, or of pages_wide pages side by side (as many pages down as it takes).
// The first repeat_columns columns are printed again at the left of every page, and the rows
// repeat_rows_first to repeat_rows_last (the caption rows; none while last is below first) at
// the top of every page. Each page is numbered at its foot ("第 1 页，共 3 页").
// key_columns are the columns that name a row (a code and a name): should the sheet need more
// pages side by side to print readably (FitForPrint), they are the ones repeated.
// A sheet FitForPrint cuts into pages side by side itself prints at a fixed scale instead
// (print_scale), and pages_wide tells how many pages it takes.
struct PageSetup {
  bool landscape = false;
  bool fit_to_width = false;
  int pages_wide = 1;
  int repeat_columns = 0;
  int repeat_rows_first = 0;
  int repeat_rows_last = -1;
  bool page_numbers = true;
  int key_columns = 0;
  bool operator==(const PageSetup&) const = default;
  bool RepeatsRows() const { return repeat_rows_last >= repeat_rows_first && repeat_rows_first >= 0; }
};
// A layout's page of `width` by `height` (tenths of a millimetre): landscape when wider than
// high, fitted to the width.
PageSetup PageSetupForPage(int width, int height);

// The font a cell has unless it is given another (name in code page 936: 宋体).
inline constexpr std::string_view kDefaultFontName = "\xcb\xce\xcc\xe5";
inline constexpr int kDefaultFontSize = 10;

enum class HAlign : uint8_t { kGeneral = 0, kLeft = 1, kCenter = 2, kRight = 3 };
enum class VAlign : uint8_t { kTop = 0, kCenter = 1, kBottom = 2 };

// Inclusive rectangle of cells; the corners may be given in any order.
struct CellRange {
  int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
};

// One formatting step: the fields that are set change, the others stay as they are.
struct CellFormat {
  std::optional<HAlign> h_align = std::nullopt;
  std::optional<VAlign> v_align = std::nullopt;
  std::optional<std::string> font_name = std::nullopt;  // code page 936
  std::optional<int> font_size = std::nullopt;  // points
  std::optional<bool> bold = std::nullopt;
  std::optional<std::string> number_format = std::nullopt;  // "" is the general format
  std::optional<bool> wrap = std::nullopt;
  std::optional<bool> shrink = std::nullopt;  // the text made smaller to fit its cell
};

// The look of a cell as the writer stores it. Line bits: 1 left, 2 right, 4 top, 8 bottom.
struct CellStyle {
  HAlign h_align = HAlign::kGeneral;
  VAlign v_align = VAlign::kBottom;
  bool bold = false;
  bool wrap = false;
  bool shrink = false;
  uint8_t thin_lines = 0;
  int font_size = kDefaultFontSize;
  std::string font_name = std::string(kDefaultFontName);
  std::string number_format;
  bool operator==(const CellStyle&) const = default;
};

enum class CellKind : uint8_t { kEmpty, kText, kNumber };

// A text of a heading row (code page 936): the column it stands in as laid out, and its look.
struct HeadingText {
  int col = 0;
  std::string text;
  CellFormat format;
};

class Workbook;

// One sheet of a workbook. Writing outside the grid throws WorkbookError.
class Sheet {
 public:
  const std::string& name() const { return name_; }
  // The name shown on the sheet's tab (code page 936). Characters the format forbids
  // (: \ / ? * [ ]) become "_", and the name is cut to 31 characters when saved.
  void SetName(std::string_view name) { name_ = std::string(name); }

  // A text longer than the format's 32,767 characters is saved cut to that length.
  void SetText(int col, int row, std::string_view text);
  // Infinities and NaN have no form in the file: WorkbookError.
  void SetNumber(int col, int row, double value);
  // Removes the value; the cell keeps its look.
  void ClearValue(int col, int row);

  CellKind KindAt(int col, int row) const;
  // The text of a text cell; "" for any other.
  std::string TextAt(int col, int row) const;
  // The value of a number cell; 0 for any other.
  double NumberAt(int col, int row) const;
  CellStyle StyleAt(int col, int row) const;

  // Width in 1/256 of a character; a width below 0 counts as 0.
  void SetColumnWidth(int col, int width);
  int ColumnWidth(int col) const;  // -1 when not set (the sheet's default)

  void Format(int col, int row, const CellFormat& format);
  void Format(const CellRange& range, const CellFormat& format);
  // Joins the range into one merged area (an area of one cell is not recorded). Merged
  // areas never overlap: a range that meets existing areas takes them in, and the area
  // becomes the smallest rectangle holding them all.
  void Merge(const CellRange& range);
  const std::vector<CellRange>& merged() const { return merged_; }
  // Thin lines around the range and between all its cells.
  void DrawThinLines(const CellRange& range);

  void SetPageSetup(const PageSetup& setup) { page_ = setup; page_set_ = true; }
  const PageSetup& page_setup() const { return page_; }
  // The rows the sheet repeats at the top of every printed page (its caption rows).
  void SetPrintTitleRows(int first, int last) {
    page_.repeat_rows_first = first;
    page_.repeat_rows_last = last;
  }

  // A row's height in twips (1/20 point), kept as given when the file is opened; -1 (the
  // start) leaves it to the row's fonts.
  void SetRowHeight(int row, int twips);
  int RowHeight(int row) const;

  // Rows that print as one piece: a ledger of the sheet (alone or among several), from its
  // title row `first`, whose rows from `body` to `last` are its table below its title and
  // captions.
  // Its `totals` (closing lines such as 本期合计 and 本年累计) stay on the page of the row
  // above them.
  void AddRowBlock(int first, int body, int last, std::vector<int> totals = {});
  // The rows that begin a new page (manual page breaks, placed by FitForPrint), in order.
  const std::vector<int>& page_breaks() const { return page_breaks_; }
  // The columns that begin a new page side by side (placed by FitForPrint), in order.
  const std::vector<int>& column_breaks() const { return column_breaks_; }
  // The scale in per cent a sheet with page breaks prints at instead of being fitted to the
  // width (FitForPrint sets it); 0 while it prints as its page setup says.
  int print_scale() const { return print_scale_; }

  // Writes a heading row's texts (a statement's or ledger's firm, period and unit), the
  // columns set: each text merged over the empty columns up to the next text, the last one up
  // to last_col. Where a text is wider than its columns, the next text starts further right, a
  // column at a time, as long as it still fits what is left to it (made a little smaller, at
  // the most), so that a long firm's name prints on one line where the row has room. A text
  // a little too wide for its columns is made smaller to fit them (shrink), one much too wide
  // is left to FitForPrint to wrap.
  // The row is kept as written: should the sheet print several pages side by side, FitForPrint
  // writes it again over each page's columns.
  void WriteHeadingRow(int row, std::vector<HeadingText> texts, int last_col);

  // Makes the sheet readable on paper: every column at least as wide as the widest figure it
  // holds (no "###"), and every text that needs more than one line in its cell (or merged
  // area) wrapped unless it is shrunk to fit, its row made tall enough for the lines: a text is
  // measured as LibreOffice prints it and as a spreadsheet with the sheet's own face does, the
  // more lines of the two.
  // A sheet fitted to the width whose smallest text would print below 7 points prints over
  // as many pages side by side as it takes, its key columns repeated: one with column groups
  // (captions merged over the columns they head) or heading rows is cut into those pages by
  // the sheet itself, at a fixed scale and only at the edges of its groups, its heading rows
  // written over each page and repeated on every page with its captions.
  // A sheet of two or more row blocks, or of one with total lines, gets page breaks that keep
  // each block's title with its first rows and its total lines with the rows above them: a
  // page that cannot hold a block's head begins at the block's title; fitted to the width, it
  // then prints at a fixed scale instead (print_scale), so that every spreadsheet keeps its
  // breaks.
  void FitForPrint();

  // The last row and column that hold a value or a look; -1 on an empty sheet.
  int LastRow() const { return static_cast<int>(rows_.size()) - 1; }
  int LastCol() const { return last_col_; }
  // The used area the file states reaches at least this column and row.
  void EnsureUsedArea(int last_col, int last_row);

 private:
  friend class Workbook;
  friend class Biff8Writer;
  struct Cell {
    union {
      double number = 0;
      uint32_t text;  // index into the workbook's shared texts
    };
    uint16_t style = 0;  // index into the workbook's styles
    CellKind kind = CellKind::kEmpty;
  };
  explicit Sheet(Workbook* book, std::string name) : book_(book), name_(std::move(name)) {}
  Cell& At(int col, int row);  // grows the sheet
  const Cell* Find(int col, int row) const;
  void Restyle(const CellRange& range, const CellFormat* format, uint8_t add_lines,
               bool inner_lines);
  void PlacePageBreaks();
  // Places the page breaks, and widens the page setup to more pages side by side while the
  // smallest text is below 7 points at the scale the sheet prints at.
  void KeepTextReadable();
  // The parts of FitForPrint: figures' columns widened, long texts wrapped, and the sheet cut
  // into pages side by side at a fixed scale.
  void WidenForFigures();
  void WrapLongTexts();
  void LayOutAcross();
  void MergedCells(std::unordered_map<int64_t, CellRange>& area_of,
                   std::unordered_map<int64_t, bool>& covered) const;
  // The captions merged over two or more columns in the rows repeated on every page.
  std::vector<CellRange> ColumnGroups() const;
  // The columns that begin each page after the first at a scale, the key columns repeated on
  // each, a group kept whole on a page unless it is wider than one.
  struct Across {
    std::vector<int> breaks;
  };
  Across PagesAcross(int scale, int key_columns) const;
  void SplitGroupCaptions();
  void RelayHeadings(int key_columns);
  // A heading row's texts as written, over the columns up to last_col; may_shrink as for
  // WriteHeadingRow, else a text too wide is left to wrap.
  void LayHeadingRow(int row, std::vector<HeadingText> texts, int last_col, bool may_shrink);
  // The largest scale in per cent (at most 100) at which the columns fit `pages` pages side
  // by side, repeated columns counted on every page after the first, "0" being `zero_twips`
  // wide at full scale.
  int ScaleAcross(int pages, int zero_twips) const;
  // The smallest size in points any text or figure prints at, at full scale: a shrunk text
  // at the size it is shrunk to (a heading row's at its own with headings_unshrunk).
  double SmallestPrintedSize(bool headings_unshrunk) const;
  // The height a row prints with, in twips: its own, else one line of its largest font.
  int PrintedRowHeight(int row) const;
  // A column's width, the sheet's default when it has none of its own.
  int PrintedColumnWidth(int col) const;
  // The lines a text prints on in the columns col1 to col2 in the given look, the more of
  // LibreOffice's printing and a spreadsheet's with the sheet's own face.
  int PrintedLinesIn(std::string_view text, const CellStyle& style, int col1, int col2) const;
  // How many times its room a text takes on one line in the columns col1 to col2, the more of
  // the two printings: 1 or less where it fits.
  double PrintedShareOf(std::string_view text, const CellStyle& style, int col1, int col2) const;

  Workbook* book_;
  std::string name_;
  std::vector<std::vector<Cell>> rows_;
  int last_col_ = -1;
  std::vector<int> widths_;  // -1: default
  std::vector<int> heights_;  // twips; -1: from the row's fonts
  std::vector<CellRange> merged_;
  struct RowBlock {
    int first, body, last;
    std::vector<int> totals;
  };
  std::vector<RowBlock> blocks_;
  std::vector<int> page_breaks_;
  int print_scale_ = 0;
  std::vector<int> column_breaks_;
  int fixed_scale_ = 0;  // the scale of a sheet cut into pages side by side; 0 for none
  struct HeadingRow {
    int row;
    std::vector<HeadingText> texts;
    int last_col;
  };
  std::vector<HeadingRow> headings_;
  int min_last_col_ = -1, min_last_row_ = -1;
  PageSetup page_;
  bool page_set_ = false;  // a sheet never given one is saved without page records
};

// A workbook starts with one sheet named "Sheet1".
class Workbook {
 public:
  Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  Sheet& sheet(int i) { return *sheets_.at(i); }
  const Sheet& sheet(int i) const { return *sheets_.at(i); }
  Sheet& LastSheet() { return *sheets_.back(); }
  // Adds a sheet at the end; an empty name gives "Sheet<n>".
  Sheet& AddSheet(std::string_view name = {});

  // The whole .xls file.
  std::string ToBytes() const;
  // Writes the file (system path), replacing it; throws WorkbookError when it cannot.
  void SaveAs(std::string_view path) const;

 private:
  friend class Sheet;
  friend class Biff8Writer;
  uint32_t InternText(std::string_view text);
  uint16_t InternStyle(const CellStyle& style);

  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::deque<std::string> texts_;  // shared texts, code page 936
  std::unordered_map<std::string_view, uint32_t> text_index_;
  std::vector<CellStyle> styles_;  // styles_[0] is the default look
};

// ---- Reading ------------------------------------------------------------------------
struct ReadCell {
  CellKind kind = CellKind::kEmpty;
  std::string text;  // code page 936; dates and times read as text ("2024-01-31")
  double number = 0;
};

struct SheetValues {
  std::string name;                         // code page 936
  std::vector<std::vector<ReadCell>> rows;  // every row has the sheet's column count
  int ColumnCount() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
};

// Reads the first sheet of an .xls workbook (system path). False when the file is missing,
// is not a workbook or has no sheet.
bool ReadFirstSheet(std::string_view path, SheetValues& out);

}  // namespace qirn
