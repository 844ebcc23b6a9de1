// The report layout engine: one report format as pages of text boxes and cell grids, read
// from and written to the format text, calculated with figures the caller supplies, and
// rendered as a client page, grid text, designer values, an HTML table or a workbook sheet.
// An engine never opens a book; one engine serves one request on one thread.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/cell_refs.h"
#include "common/text.h"
#include "reports/base_calc.h"

namespace qirn {

class Canvas;
class Workbook;

// The designer's last message ("不支持多行合并", "不支持重复合并"); one per thread.
extern thread_local std::string DesignerMessage;
inline constexpr int kMaxPageUnits = 100;
inline constexpr int kMaxReportPages = 101;

// A unit on a page: a text box or a cell grid.
class TR_Unit {
 public:
  virtual ~TR_Unit() = default;
  std::string kind;  // "LABEL", "GRID"
  bool not_printed = false;
  bool npt_frame = false, npt_rows = false, npt_cols = false;
  int order = -1;
  int noop = 0, noop_bottom = 0;
  int first_row = 0;  // first row in the whole report, set by LayoutGridRows
  int cols = -1, rows = -1;
  int left = 100, top = 100, width = 300, height = 80;

  bool IsGrid() const { return kind == "GRID"; }
  // A cell line passed to the unit; a text box keeps none.
  virtual void AddCellLine(std::string_view line) {}
  virtual void AddCellLineAt(std::string_view line, int row_offset) {}
  virtual std::string SaveToText() const = 0;
  virtual std::string GetInputTexts() const { return ""; }

  // ---- Designer (report_designer.cc) ----
  // Device units come from tenths of a millimetre at the resolution of the last drawing;
  // Place records where and at what resolution the unit was drawn, as drawing does.
  int origin_x = 0, origin_y = 0, resolution = 96;
  bool selected = false;
  // The part under the mouse and its kind (2 a vertical edge, 3 a horizontal edge; -1 none),
  // and the part being dragged.
  int hit_part = -1, hit_kind = -1, drag_part = -1, drag_kind = -1;
  void Place(int x, int y, int dpi);
  virtual int HitTest(int x, int y) = 0;  // 2, 3 or -1; keeps the part found
  int HitTestSelected(int x, int y) { return selected ? HitTest(x, y) : -1; }
  virtual bool SelectAt(int x, int y) = 0;
  void BeginDrag() {
    drag_part = hit_part;
    drag_kind = hit_kind;
  }
  void Deselect() { selected = false; }
  virtual void DragTo(int x, int y) = 0;
  // Keys 0/1 up and down, 2/3 left and right, 10/11 height, 12/13 width.
  virtual void MoveByKey(int key, int step) = 0;
  virtual void SetProperty(std::string_view pair) = 0;  // "name=value"
  virtual std::string GetPropertyText() const = 0;

  // ---- Drawing (report_paint.cc) ----
  // On the designer's canvas at origin (x, y) and dpi, with the selection marks.
  virtual void Paint(int x, int y, Canvas& canvas, int dpi) = 0;
  // On a printer canvas: no selection marks, nothing marked not printed, the grid lines the
  // print flags leave, font colours only in colour; nothing whose top lies at or below y2
  // (when above 0).
  virtual void PrintTo(bool colour, int x, int y, Canvas& canvas, int dpi, int y2) = 0;
  int print_x = 0, print_y = 0;  // the printer origin of the last printing
};

class TR_Label : public TR_Unit {
 public:
  TR_Label();
  std::string txt, align = "0", bold, italic, underline, font_name;
  int font_size = 10, color = 0, fill = 16777215;
  void SetFields(std::string_view fields);
  std::string SaveToText() const override;  // one "Label=" line without CR LF
  int HitTest(int x, int y) override;
  bool SelectAt(int x, int y) override;
  void DragTo(int x, int y) override;
  void MoveByKey(int key, int step) override;
  void SetProperty(std::string_view pair) override;
  std::string GetPropertyText() const override;
  void Paint(int x, int y, Canvas& canvas, int dpi) override;
  void PrintTo(bool colour, int x, int y, Canvas& canvas, int dpi, int y2) override;

 private:
  void Draw(Canvas& canvas, int x0, int y0, int dpi, bool printing, bool colour);
};

class TR_Grid : public TR_Unit {
 public:
  TR_Grid();
  TextList cell_lines;  // as read, in order
  int line_color = 14600381, dot_color = 1442047, thousands_color = 15990784;
  int digit_width = 30, line_width = 3;
  int col_widths[kMaxGridColumns];
  int first_row_height = 80, row_height = 60;

  void SetFields(std::string_view fields);
  void AddCellLine(std::string_view line) override;
  // Moves the references of the cell's formula that lie inside the grid down by row_offset.
  void AddCellLineAt(std::string_view line, int row_offset) override;
  // The "Grid=" line (CR LF ended) and the cell lines that lie inside the grid.
  std::string SaveToText() const override;
  // rows < 0 writes the grid's own row count.
  std::string GridLineText(bool with_noop, int rows) const;
  // The quoted figure names of the formulas, one CR LF line each.
  std::string GetCalcText() const;
  std::string GetInputTexts() const override;
  int Width() const;  // sum of the column widths

  // Designer: the selected cells (first and last column and row; -1 when none).
  int sel_col1 = -1, sel_row1 = -1, sel_col2 = -1, sel_row2 = -1;
  int HitTest(int x, int y) override;
  bool SelectAt(int x, int y) override;
  void DragTo(int x, int y) override;
  void MoveByKey(int key, int step) override;
  // On every selected cell; "mg" merges the selection or undoes the merge it starts on.
  void SetProperty(std::string_view pair) override;
  void SetCellProperty(std::string_view cell, std::string_view pair);
  std::string GetPropertyText() const override;
  // The pairs of a cell ("" when it has no line).
  std::string CellPairs(int col, int row) const;
  void SetCellPair(int col, int row, std::string_view name, std::string_view value);

  // ---- Drawing (report_paint.cc) ----
  bool tag_view = false;        // cells show their tag instead of their text
  bool formula_hidden = false;  // else a cell with a formula and no text shows "=" and it
  bool has_money = false;       // set while drawing money columns (Al "3" or "4")
  TextList charts;              // the chart cells found while drawing
  TextList error_cells, marked_cells;  // cell names the caller highlights
  int cell_margin = 0;          // pixels, 0.3 mm at the drawing's resolution
  // The lowest line the grid may reach on its page, in tenths of a millimetre from the page's
  // top (the page's foot, or the top of the first unit below the grid): rows pushed down by a
  // crowded heading go no lower. -1: no limit. Set by the report before each drawing.
  int lowest_line = -1;
  // The highest line the grid's charts may write at above it, in tenths of a millimetre from the
  // page's top (the foot of the lowest unit above the grid, else the page's top). -1: no limit.
  int highest_line = -1;
  // The grid's last line, in tenths of a millimetre from the page's top.
  int Bottom() const;
  void Paint(int x, int y, Canvas& canvas, int dpi) override;
  void PrintTo(bool colour, int x, int y, Canvas& canvas, int dpi, int y2) override;

 private:
  struct Drawing;
  void Draw(Drawing& d);
  void LayoutHeadings(Drawing& d);
  void ChartRoom(Drawing& d, int y) const;
  // The line chart of the cells (indices of the drawing's cells) whose largest value is given.
  void DrawLineChart(Drawing& d, const std::vector<size_t>& members, double largest);
  std::string ShownText(std::string_view pairs, bool printing, bool formed) const;
};

class TR_Page {
 public:
  std::vector<std::unique_ptr<TR_Unit>> units;
  void AddLabel(std::string_view fields);
  void AddGrid(std::string_view fields);
  void AddCellLine(std::string_view line);
  void AddCellLineAt(std::string_view line, int row_offset);
  // Gives each grid the lowest line it may reach on a page `height` high.
  void SetGridLimits(int height);
};

class TVReport {
 public:
  TVReport();

  bool lock = false;
  std::string report_type, out_excel;
  int page_width = 2100, page_height = 2970;
  std::vector<std::unique_ptr<TR_Page>> pages;
  TextList formulas;  // "name=value" and "name==formula" lines, by whole-report name
  int evaluated = 0;  // formulas evaluated in the last pass

  void ClearPages() { pages.clear(); }
  void LoadFromText(std::string_view text, bool append = false, bool shift_rows = false);
  // Gives every grid its first row in the whole report; the total rows.
  int LayoutGridRows();
  // Every grid, pages in order and units in order.
  std::vector<TR_Grid*> Grids() const;

  // ---- Calculation ----
  std::string GetCalcTexts() const;
  void Calculate(const TextList& values);
  void CollectFormulas();
  bool CalcPass();  // true when another pass is needed
  void StoreResults();

  // ---- Outputs ----
  std::string GetClientPage(int page, std::string_view title, std::string_view scale,
                            std::string_view target) const;
  std::string GetGridText() const;
  std::string GetGridValues() const;
  std::string GetHtmlTable(std::string_view title) const;
  void ExportToExcel(Workbook& workbook, std::string_view sheet_name, bool add_sheet) const;

  // ---- Drawing ----
  // Every unit of one page on the canvas at (x, y), as the designer shows it.
  void PaintPage(size_t page, Canvas& canvas, int x, int y);
  // Every page printed into a PDF file at dpi, one PDF page each; the pages written, or 0
  // when the file could not be made.
  int PrintToPdf(const std::string& file, int dpi, bool colour);

 private:
  TR_Grid* OutputGrid() const;
  TBaseCalc calc_;
};

// The reference of a cell line ("B12" of "B12=txt=..."), and its pairs.
std::string CellLineRef(std::string_view line);
std::string CellLinePairs(std::string_view line);

}  // namespace qirn
