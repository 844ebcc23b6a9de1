// The account-book print engine: a ledger layout (its columns, titles and paging) read from
// and written to the account-book layout text, the ledger data of a book's report laid into
// it, the horizontal column sets and page counts, and the ledger written into a workbook
// sheet. One engine serves one export on one thread; it never opens a book.
#pragma once
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "reports/canvas_helpers.h"

namespace qirn {

class Canvas;
class Workbook;

inline constexpr int kMaxAccountColumns = 101;  // columns one layout holds
inline constexpr int kMaxDataColumns = 100;     // data "Item" lines add columns up to this

// A unit of a ledger page. Only the ledger grid exists; the base keeps the position, the
// print flags, the row counts and the designer's selection.
class TR_AccUnit {
 public:
  TR_AccUnit();
  virtual ~TR_AccUnit() = default;

  int serial = 0;  // the unit's number, counted per engine
  bool npt_e = false, npt_l = false, npt_v = false;  // frame, row and column lines not printed
  std::string kind = "GRID";
  int canvas_width = 1224;
  bool hidden = false;    // nothing is drawn or saved while set
  bool selected = false;
  int cols = 0;           // columns of the layout (I_C)
  int rows = 31;          // I_R: rows per page plus 1 for the caption row
  int rows_per_page = 30;
  int left = 100, top = 100;  // L, T (tenths of a millimetre)
  int resolution = 96;
  int origin_x = 0, origin_y = 0;  // where the designer drew the unit last (device units)
  int print_x = 0, print_y = 0;    // where the unit was printed last

  // Designer state: the part under the mouse (-1 none) and its kind (2 vertical edge,
  // 3 horizontal edge), the part being dragged, and the selected cell (column, row; row -1
  // is the caption row, -2 the sub-title row, -3 the title row).
  int hit_part = -1, hit_kind = -1, drag_part = -1, drag_kind = -1;
  int sel_col = -1, sel_row = -1;

  // The layout lines of the unit; "" while hidden.
  virtual std::string SaveToText() const { return ""; }

  // The designer's selection (account_designer.cc). A unit that holds no cells answers as
  // one with nothing under the mouse and nothing selected.
  virtual int HitTest(int x, int y) { return -1; }
  // The hit test of a selected unit; -1 while it is not selected.
  int HitTestSelected(int x, int y) { return selected ? HitTest(x, y) : -1; }
  void BeginDrag() {
    drag_part = hit_part;
    drag_kind = hit_kind;
  }
  void Deselect() { selected = false; }
  virtual int SelectedRowIndex() const { return -1; }
  // Where the selected cell was drawn last (device units); empty when none is shown.
  virtual Rect SelectedCellRect() const { return {}; }
};

class TR_AccGrid : public TR_AccUnit {
 public:
  TR_AccGrid();

  bool npt_h0 = false, npt_h1 = false, npt_pg = false;  // title, sub-title, page box
  int salary_lines = 1, salary_records = 1;  // lines per record, records per page
  int head0_height = 100, head1_height = 260;
  std::string head0_font, head1_font;  // ";"-separated font keys of the layout's Head0, Head1
  std::string head_title;              // group captions
  std::string field_line;              // the data's tab-separated field names
  std::string head0, head1, head2, head3;  // the data's title and sub-titles
  bool salary_bar = false;
  bool rows_attached = false;
  TextList* col_sets = nullptr;    // the engine's column sets
  const TextList* data = nullptr;  // the engine's rows
  TextList charts;
  TextList row_lines;  // the rows of the current page
  int line_color = 14600381, dot_color = 1442047, thousands_color = 15990784;
  int page = 1, page_count = 1;
  int digit_width = 20;  // G_W
  int line_width = 3;    // Sz

  // Per column: widths, style texts and "caption=field" items.
  std::array<int, kMaxAccountColumns> widths;
  std::array<std::string, kMaxAccountColumns> styles;
  std::array<std::string, kMaxAccountColumns> items;
  // The columns of the set being shown, and their count.
  std::array<int, kMaxAccountColumns> set_cols;
  int set_count = 0;
  int fixed_items = -1;      // columns the layout fixed before "V_Item" or "FixedCols"; -1 none
  int added_width = 200;     // width and style of the columns a data text adds
  std::string added_style;
  int page_width = 2100, page_height = 2970;
  int fixed_cols = 2;        // leading columns repeated in every column set
  int cell_margin = 10;
  int caption_height = 80;   // I_T_H
  int row_height = 60;       // I_H

  // ---- Layout text ----
  void SetGridFields(std::string_view fields);  // a "Grid=" line (empties the columns)
  void AddItem(std::string_view text);          // "caption=field;width;style"
  void AddDataItem(std::string_view item);      // "caption=field" with the added width and style
  std::string SaveToText() const override;

  // ---- Paging ----
  // The column sets of this grid into the shared list; in salary-bar mode the record lines
  // and the page count follow.
  void LayoutColumnSets();
  void CountPages();
  // Rows a page: as many as the layout gives, never more than the paper holds below the
  // headings, a row's height kept free at its foot as the pay slips keep it.
  void FitRowsToPage();
  // The height a page has for its rows: below the top, the title, the sub-title and the
  // caption row, one row's height kept free at the foot.
  int RowRoom() const {
    return page_height - top - head0_height - head1_height - caption_height - row_height;
  }
  int RowCount() const { return data ? static_cast<int>(data->size()) : 0; }

  // ---- Designer (account_designer.cc): one page of one column set, drawn at the origin and
  // resolution Place records: the title row (sel_row -3), the sub-title row (-2), the caption
  // row (-1) and the data rows of the page (0 on). Vertical edges: 0 the left one, k + 1 the
  // one right of the set's k-th column; horizontal: 0 the top, then the lines below the title,
  // the sub-title, the caption row and the first data row.
  void Place(int x, int y, int dpi);
  int HitTest(int x, int y) override;  // 2, 3 or -1; keeps the part found
  bool SelectAt(int x, int y);
  void DragTo(int x, int y);
  // One style key of the selected column (of every added column when it is one of them), or
  // of the title or sub-title font keys when one of those rows is selected.
  void SetCellText(std::string_view pair);
  void SetRowCell(int col, std::string_view pair);
  // A data row from name=value lines, in the order of the field line.
  std::string SetRowValues(std::string_view lines) const;
  int SelectedRowIndex() const override;  // the selected data row in all the data; -1 for none
  // The selected cell on the page: its column (among the shown ones) and row, or the whole
  // width of the title or sub-title row.
  Rect SelectedCellRect() const override;
  std::string SelectedItemText() const;  // the selected column's caption
  std::string GetSelectedField() const;
  void SetSelectedField(std::string_view field);
  std::string SelectedItemValue() const;  // the selected cell's value in the data
  std::string GetPropertyText() const;

  // ---- Drawing (account_paint.cc): the page `page` (1-based) of the column set `section`.
  int section = 0;
  int SectionCount() const { return col_sets ? std::max<int>(1, col_sets->size()) : 1; }
  void UseColumnSet(int k);  // the set's columns become the shown ones (set 0 when absent)
  // The current page on the designer's page box at origin (x, y), with the selection mark.
  void Paint(int x, int y, Canvas& canvas, int dpi);
  // A printed page: the titles, the page box, the captions, the rows and the lines the print
  // flags leave; font colours only in colour. Nothing for a page above the page count.
  void PrintPage(int x, int y, Canvas& canvas, int dpi, int page_number, bool colour = true);

  std::string Caption(int col) const { return std::string(LineName(items[col])); }
  std::string Field(int col) const { return std::string(LineValue(items[col])); }
  // The style key of a column ("" when absent).
  std::string StyleOf(int col, std::string_view key) const;
};

class TR_AccPage {
 public:
  TR_AccPage();
  std::unique_ptr<TR_AccGrid> grid;
  void AddLedgerGrid(std::string_view fields) { grid->SetGridFields(fields); }
  void AddItem(std::string_view text) { grid->AddItem(text); }
};

class TVAccount {
 public:
  TVAccount();

  bool km_occur = false;  // the ledger has entries ("Km_Occur=1")
  std::string err_msg, fdj, filter_sum;
  TextList col_sets;  // "<n>=" the fixed and the set's column numbers, tab-separated
  TextList values;
  TextList rows;      // tab-separated data rows
  std::array<std::unique_ptr<TR_AccPage>, 3> pages;
  int page_count = 10;
  int page_width = 2100, page_height = 2970;

  TR_AccGrid& grid(int page = 0) { return *pages[static_cast<size_t>(page)]->grid; }
  const TR_AccGrid& grid(int page = 0) const { return *pages[static_cast<size_t>(page)]->grid; }

  // Reads an account-book layout into every grid (see account_layout.cc).
  void LoadLayout(std::string_view text);
  // Reads the ledger data of a book's report: fields, rows, titles, added columns.
  void LoadData(std::string_view text);
  // "Head0".."Head3", "Item", "Init", "Head_Title", "Fields", "Canvas_Width" on every grid.
  void SetGridProperty(std::string_view name, std::string_view value);
  // Gives every grid the rows and counts the pages; the salary-bar flag.
  bool AttachRows();
  void LayoutGrids();

  // Writes the ledger into the workbook from start_row (the sub-title row, at least 1; the
  // title goes one row above); the rows used from the title row down.
  int ExportToExcel(Workbook& workbook, int start_row, bool add_sheet,
                    std::string_view sheet_name) const;

  // Every page of every column set printed into a PDF file at dpi, one PDF page each; the
  // pages written, 0 when the file could not be made.
  int PrintToPdf(const std::string& file, int dpi, bool colour = true);
};

}  // namespace qirn
