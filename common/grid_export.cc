// Grid text to workbook export: captions, groups, widths, alignments, numbers in the format
// of their decimals, and a page setup that prints the grid one page wide.
#include "common/grid_export.h"

#include <algorithm>
#include <mutex>

#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/workbook.h"

namespace qirn {
namespace {

constexpr std::string_view kStylePrefixEnd = "==";
const CellFormat kCentred{.h_align = HAlign::kCenter};
const CellFormat kRight{.h_align = HAlign::kRight};
const CellFormat kCentredBoth{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter};
// About as many characters (in 1/256) as a portrait A4 page prints across at 10 points.
constexpr int kPortraitPageWidth = 95 * 256;

std::string LineAt(const TextList& lines, size_t i) { return i < lines.size() ? lines[i] : ""; }

void CloseGroup(Sheet& sheet, const std::string& group, int first, int extra) {
  sheet.Merge({first, 0, first + extra, 0});
  sheet.Format({first, 0, first + extra, 0}, kCentred);
  sheet.SetText(first, 0, group);
}

}  // namespace

void ExportGridToXls(std::string_view captions, std::string_view groups, std::string_view rows,
                     std::string_view widths, std::string_view alignments,
                     std::string_view decimals, std::string_view with_captions,
                     std::string_view file) {
  Workbook book;
  Sheet& sheet = book.LastSheet();
  const TextList caps = SplitLines(captions);
  const TextList group_lines = SplitLines(groups);
  const TextList aligns = SplitLines(alignments);
  const TextList dots = SplitLines(decimals);
  const int columns = static_cast<int>(caps.size());
  const bool has_groups = !IsBlank(groups);
  const bool has_captions = with_captions == "1";

  const TextList width_lines = SplitLines(widths);
  int total_width = 0;
  for (size_t i = 0; i < width_lines.size(); ++i) {
    sheet.SetColumnWidth(static_cast<int>(i), ToInt(width_lines[i]) * 40);
    total_width += std::max(0, ToInt(width_lines[i])) * 40;
  }
  // Printed one page wide; a grid wider than a portrait A4 page holds is turned.
  sheet.SetPageSetup(PageSetup{.landscape = total_width > kPortraitPageWidth,
                               .fit_to_width = true});

  if (has_captions) {
    const int row = has_groups ? 1 : 0;
    for (int i = 0; i < columns; ++i) {
      if (caps[i].empty()) continue;
      sheet.SetText(i, row, caps[i]);
      sheet.Format(i, row, kCentred);
    }
  }

  if (has_groups) {
    std::string group;
    int first = 0, extra = 0;
    for (int i = 0; i < columns; ++i) {
      const std::string g = LineAt(group_lines, i);
      if (!g.empty() && g == group) {
        ++extra;
      } else if (!g.empty()) {
        if (!group.empty()) CloseGroup(sheet, group, first, extra);
        group = g;
        first = i;
        extra = 0;
      } else {
        if (!group.empty()) CloseGroup(sheet, group, first, extra);
        group.clear();
        // A column without a group has its caption over both caption rows.
        const std::string caption = sheet.TextAt(i, 1);
        sheet.ClearValue(i, 1);
        if (!caption.empty()) sheet.SetText(i, 0, caption);
        sheet.Merge({i, 0, i, 1});
        sheet.Format({i, 0, i, 1}, kCentredBoth);
      }
    }
    // The last group is written whatever its width: a one-column group keeps its caption.
    if (!group.empty()) CloseGroup(sheet, group, first, extra);
  }

  const int first_row = has_captions ? (has_groups ? 2 : 1) : 0;
  const TextList row_lines = SplitLines(rows);
  for (size_t r = 0; r < row_lines.size(); ++r) {
    const int row = first_row + static_cast<int>(r);
    for (int i = 0; i < columns; ++i) {
      std::string cell = TabField(row_lines[r], i);
      const size_t style_end = cell.find(kStylePrefixEnd);
      const std::string align = LineAt(aligns, i);
      if (style_end != std::string::npos) {
        cell.erase(0, style_end + kStylePrefixEnd.size());
        sheet.Format(i, row, kCentred);
      } else if (align == "1") {
        sheet.Format(i, row, kCentred);
      } else if (align == "2") {
        sheet.Format(i, row, kRight);
      }
      const std::string dot = LineAt(dots, i);
      if (!dot.empty()) {
        const double v = ToFloat(cell);
        if (v != 0) {
          sheet.SetNumber(i, row, SafeRoundTo(-ToInt(dot), v + 1e-11));
          sheet.Format(i, row, CellFormat{.number_format = NumberFormatFor(ToInt(dot), true)});
        }
      } else if (!cell.empty()) {
        sheet.SetText(i, row, cell);
      }
    }
  }
  book.SaveAs(file);
}

std::string NewDownloadWorkbookName(std::string_view folder) {
  static std::mutex mu;
  static std::string last;
  std::lock_guard<std::mutex> lock(mu);
  DateTime t = Now();
  std::string name = FloatText(t) + ".xls";
  // One step is about 9 microseconds: the smallest change the name's 15 digits show.
  while (name == last || FileExists(JoinPath(folder, name))) {
    t += 1e-10;
    name = FloatText(t) + ".xls";
  }
  last = name;
  return name;
}

}  // namespace qirn
