// The designers' model without a screen: edges hit and dragged at the resolution a unit was
// drawn at, cell selection and merges with their messages, and the property panel's lines of
// report units and of the account-book grid.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "reports/account_model.h"
#include "reports/report_model.h"

namespace qirn {
namespace {

// At 254 dots per inch a device unit is a tenth of a millimetre.
constexpr int kDpi = 254;

TEST(ReportDesigner, LabelEdgesAndProperties) {
  TR_Label label;  // L 100, T 100, W 300, H 80
  const std::string panel = label.GetPropertyText();
  EXPECT_EQ(panel.rfind(G("Txt=标签=标签\r\n"), 0), 0u) << panel;
  EXPECT_EQ(panel.substr(panel.size() - 11), "cellname=-1");
  label.Place(0, 0, kDpi);
  EXPECT_EQ(label.HitTest(102, 150), 2);
  EXPECT_EQ(label.hit_part, 0);
  EXPECT_EQ(label.HitTest(250, 181), 3);
  EXPECT_EQ(label.hit_part, 1);
  EXPECT_EQ(label.HitTest(250, 150), -1);
  label.HitTest(400, 150);  // the right edge
  label.BeginDrag();
  label.DragTo(450, 150);
  EXPECT_EQ(label.width, 350);
  label.DragTo(10, 150);  // never narrower than a pixel
  EXPECT_EQ(label.width, 1);
  EXPECT_FALSE(label.SelectAt(50, 50));
  EXPECT_TRUE(label.SelectAt(101, 150));
  EXPECT_EQ(label.HitTestSelected(101, 150), 2);
  label.SetProperty("txt=abc");
  label.SetProperty("Sz=14");
  label.MoveByKey(3, 9);  // a label moves by 1
  EXPECT_EQ(label.left, 101);
  EXPECT_NE(label.GetPropertyText().find(G("Txt=标签=abc\r\nAl=0\r\nFn=\r\nSz=14\r\n")),
            std::string::npos);
}

TEST(ReportDesigner, GridCellsMergeOnlyWithinARowAndOnce) {
  TR_Grid g;  // L 100, T 300, 6 columns of 200, first row 80, rows of 60
  g.noop = 1;
  g.cell_lines = {"A1=txt=Title\tHead=1", "A2=txt=x\tAl=2\tcalc=B2+1"};
  g.first_row = 4;  // the grid's rows in the whole report start at 5
  g.Place(0, 0, kDpi);
  EXPECT_EQ(g.HitTest(301, 350), 2);  // the line left of column 1
  g.BeginDrag();
  g.DragTo(350, 350);
  EXPECT_EQ(g.col_widths[0], 250);
  EXPECT_EQ(g.HitTest(400, 380), 3);  // below the first row
  EXPECT_EQ(g.hit_part, 1);
  g.BeginDrag();
  g.DragTo(400, 400);
  EXPECT_EQ(g.first_row_height, 100);

  auto select = [&](int c1, int r1, int c2, int r2) {
    g.Deselect();
    auto at = [&](int c, int r) {
      // A point inside the cell: the columns after the first are 200 wide, rows 60 high.
      const int x = c == 0 ? 120 : 350 + 200 * (c - 1) + 10;
      const int y = r == 0 ? 310 : 400 + 60 * (r - 1) + 10;
      EXPECT_TRUE(g.SelectAt(x, y));
    };
    at(c1, r1);
    at(c2, r2);
  };
  select(0, 1, 0, 2);
  g.SetProperty("mg=1");
  EXPECT_EQ(DesignerMessage, G("不支持多行合并"));
  select(0, 1, 1, 1);
  g.SetProperty("mg=1");
  EXPECT_EQ(DesignerMessage, "");
  EXPECT_EQ(TabValueOf("Mg", g.CellPairs(0, 1)), "0,1,1,1");
  EXPECT_EQ(TabValueOf("Mg", g.CellPairs(1, 1)), "bmg");
  select(0, 1, 2, 1);  // starts on the merged area: the merge is undone
  g.SetProperty("mg=1");
  EXPECT_EQ(TabValueOf("Mg", g.CellPairs(0, 1)), "");
  EXPECT_EQ(TabValueOf("Mg", g.CellPairs(1, 1)), "");
  select(1, 1, 2, 1);
  g.SetProperty("mg=1");
  select(0, 1, 2, 1);
  g.SetProperty("mg=1");
  EXPECT_EQ(DesignerMessage, G("不支持重复合并"));
  EXPECT_EQ(TabValueOf("Mg", g.CellPairs(0, 1)), "");

  select(0, 1, 1, 2);
  g.SetProperty("Al=1");
  EXPECT_EQ(TabValueOf("Al", g.CellPairs(1, 2)), "1");
  g.SetProperty("Al=");  // an empty value removes the pair
  EXPECT_EQ(g.CellPairs(0, 1).find("Al="), std::string::npos);
  g.SetCellProperty("C3", "Sz=12");
  EXPECT_EQ(TabValueOf("Sz", g.CellPairs(2, 2)), "12");

  select(0, 1, 0, 1);
  const std::string cell = g.GetPropertyText();
  EXPECT_EQ(cell.rfind("Txt=A6=x\r\ncellname=A2\r\nCalc=A6=B2+1\r\nTag=\r\nAl=", 0), 0u) << cell;
  EXPECT_EQ(cell.find("Head="), std::string::npos);
  select(0, 0, 0, 0);
  EXPECT_NE(g.GetPropertyText().find("\r\nHead=1\r\n"), std::string::npos);
  select(4, 3, 4, 3);  // no line: the text, the cell name
  EXPECT_EQ(g.GetPropertyText(), "Txt=E8=\r\ncellname=E4");
  g.MoveByKey(13, 5);
  EXPECT_EQ(g.col_widths[4], 205);
  g.MoveByKey(1, 5);
  EXPECT_EQ(g.top, 305);
}

TEST(AccountDesigner, SelectDragAndStyleTheShownColumns) {
  TVAccount acc;
  acc.LoadLayout(G("Grid=L=100\tT=100\tI_R=11\t\r\nHead0=100;Fn=黑体\r\nHead1=260;\r\n"
                   "Item=日期=i_date;200;Al=20\r\nItem=摘要=i_mem;300;\r\nV_Item=250;Al=3\r\n"));
  acc.LoadData(G("F=i_date\ti_mem\ti_a\ti_b\r\nItem=甲=i_a\r\nItem=乙=i_b\r\n"
                 "V=2024-1-1\t开户\t5\t6\r\nV=2024-1-2\t存款\t7\t8\r\n"));
  TR_AccGrid& g = acc.grid();
  g.Place(0, 0, kDpi);
  // Rows: title 100-200, sub-title 200-460, captions 460-540, data from 540 by 60.
  ASSERT_TRUE(g.SelectAt(150, 610));
  EXPECT_EQ(g.sel_col, 0);
  EXPECT_EQ(g.sel_row, 1);
  EXPECT_EQ(g.SelectedRowIndex(), 1);
  EXPECT_EQ(g.SelectedItemText(), G("日期"));
  EXPECT_EQ(g.SelectedItemValue(), "2024-1-2");
  EXPECT_EQ(g.GetPropertyText().rfind("Sel_Col=0\r\nSel_Row=1\r\nSel_Page=1\r\nAl=20\r\nFn=\r\n", 0), 0u);
  g.SetCellText("Al=1");
  EXPECT_EQ(g.styles[0], "Al=1");
  ASSERT_TRUE(g.SelectAt(700, 560));  // an added column: all of them change
  EXPECT_EQ(g.sel_col, 2);
  g.SetCellText("Dot=2");
  EXPECT_EQ(g.styles[3], "Al=3;Dot=2");
  ASSERT_TRUE(g.SelectAt(150, 150));  // the title row: its font keys
  EXPECT_EQ(g.sel_row, -3);
  g.SetCellText("Sz=18");
  EXPECT_EQ(g.head0_font, G("Fn=黑体;Sz=18"));
  EXPECT_NE(g.GetPropertyText().find("\r\nSz=18\r\n"), std::string::npos);
  EXPECT_FALSE(g.SelectAt(50, 600));

  EXPECT_EQ(g.HitTest(301, 600), 2);  // right of the first column
  g.BeginDrag();
  g.DragTo(350, 600);
  EXPECT_EQ(g.widths[0], 250);
  EXPECT_EQ(g.HitTest(400, 601), 3);  // below the first data row
  g.BeginDrag();
  g.DragTo(400, 620);
  EXPECT_EQ(g.row_height, 80);
  // The rows fit below the title (100), the sub-title (260) and the captions, a row free.
  EXPECT_EQ(g.rows_per_page, (2970 - 100 - 100 - 260 - 80 - 80) / 80);
  EXPECT_EQ(g.SetRowValues("i_mem=a\r\ni_date=d\r\n"), "d\ta\t\t");
  ASSERT_TRUE(g.SelectAt(400, 500));  // the second column's caption
  EXPECT_EQ(g.sel_row, -1);
  g.SetSelectedField("i_x");
  EXPECT_EQ(g.items[1], G("摘要=i_x"));
}

// The selection as the designer reads it through the unit: the data row it stands for, the
// cell's rectangle where it was drawn, and the edges hit only while the grid is selected.
TEST(AccountDesigner, SelectedCellRowAndEdgesThroughTheUnit) {
  TVAccount acc;
  // A page 100 mm wide: the columns 0, 1, 2 form the first set, 0, 1, 3 the second.
  acc.LoadLayout(G("Width=1000\r\nGrid=L=100\tT=100\tI_R=11\t\r\nHead0=100;\r\nHead1=260;\r\n"
                   "Item=日期=i_date;200;Al=20\r\nItem=摘要=i_mem;300;\r\nV_Item=250;Al=3\r\n"));
  acc.LoadData(G("F=i_date\ti_mem\ti_a\ti_b\r\nItem=甲=i_a\r\nItem=乙=i_b\r\n"
                 "V=2024-1-1\t开户\t5\t6\r\nV=2024-1-2\t存款\t7\t8\r\n"));
  TR_AccGrid& g = acc.grid();
  ASSERT_EQ(acc.col_sets.size(), 2u);
  g.UseColumnSet(0);
  g.Place(0, 0, kDpi);
  TR_AccUnit& unit = g;
  EXPECT_EQ(unit.HitTestSelected(301, 600), -1);  // nothing selected yet
  EXPECT_EQ(unit.SelectedCellRect().Width(), 0);

  // Columns: 100-300, 300-600, 600-850; rows: title 100-200, sub-title 200-460, captions
  // 460-540, data from 540 by 60.
  const struct {
    int x, y;
    int row_index;
    Rect rect;
  } cases[] = {
      {150, 610, 1, {100, 600, 300, 660}},   // the second data row
      {700, 560, 0, {600, 540, 850, 600}},   // an added column
      {400, 700, -1, {300, 660, 600, 720}},  // a row of the page below the data
      {400, 500, -1, {300, 460, 600, 540}},  // the caption row
      {400, 150, -1, {100, 100, 850, 200}},  // the title row, over every shown column
      {400, 300, -1, {100, 200, 850, 460}},  // the sub-title row
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(g.SelectAt(c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(unit.SelectedRowIndex(), c.row_index) << c.x << "," << c.y;
    const Rect r = unit.SelectedCellRect();
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
        << c.x << "," << c.y;
  }
  EXPECT_EQ(unit.HitTestSelected(301, 600), 2);  // right of the first column
  EXPECT_EQ(unit.HitTestSelected(400, 601), 3);  // below the first data row

  // A column that the shown set leaves out has no place on the page.
  ASSERT_TRUE(g.SelectAt(700, 560));
  g.UseColumnSet(1);
  EXPECT_EQ(unit.SelectedCellRect().Width(), 0);
  g.UseColumnSet(0);
  EXPECT_EQ(unit.SelectedCellRect().left, 600);
  unit.Deselect();
  EXPECT_EQ(unit.HitTestSelected(301, 600), -1);
  EXPECT_EQ(unit.SelectedRowIndex(), -1);
  EXPECT_EQ(unit.SelectedCellRect().Width(), 0);
}

}  // namespace
}  // namespace qirn
