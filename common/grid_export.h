// A client's grid written as a one-sheet workbook: column captions under optional group
// captions, column widths, alignments, numeric columns rounded to their decimals, and the
// rows. Also the folder and names of the workbooks made for download.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// Where workbooks for download are written, under the data root. The file layer matches
// names without regard to case, so "download\tmp" names the same folder.
inline constexpr std::string_view kDownloadTmpFolder = "Download\\tmp";

// Each text but rows and with_captions holds one line per column (line i for column i):
// captions (their number is the sheet's column count), groups (empty for a column without a
// group; may be empty as a whole), widths (times 40 in 1/256 of a character), alignments
// ("1" centred, "2" right), decimals (empty: a text column; n: a number rounded to n
// decimals, 0 left empty). rows: one tab row per sheet row; a cell "<style>==<text>" is
// written as the text, centred. with_captions "1" writes the caption rows. The file is
// replaced; throws WorkbookError when it cannot be written.
void ExportGridToXls(std::string_view captions, std::string_view groups, std::string_view rows,
                     std::string_view widths, std::string_view alignments,
                     std::string_view decimals, std::string_view with_captions,
                     std::string_view file);

// A new name "<date-time number>.xls" for a workbook in the folder: the current date-time
// number (which the download clean-up reads back), moved on past any name already used in
// this run or taken in the folder.
std::string NewDownloadWorkbookName(std::string_view folder);

}  // namespace qirn
