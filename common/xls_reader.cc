// Reading the first sheet of an .xls workbook through libfreexl; texts come back in code
// page 936.
#include <freexl.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/workbook.h"

namespace qirn {
namespace {

// Owns the library handle for one workbook, so every early return of the reader closes it.
class FreexlHandle {
 public:
  ~FreexlHandle() {
    if (handle_) freexl_close(handle_);
  }
  // Hands freexl_open the slot to fill; the destructor closes whatever handle lands there.
  const void** out() { return &handle_; }
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

}  // namespace

// Clears out first, so a false return leaves an empty sheet; true means the first sheet's
// dimensions were read, even if single cells failed.
bool ReadFirstSheet(std::string_view path, SheetValues& out) {
  out = SheetValues();
  if (!FileExists(path)) return false;
  FreexlHandle xls;
  const int opened = freexl_open(DiskPath(path).c_str(), xls.out());
  if (opened != FREEXL_OK || !xls.get()) return false;
  unsigned int sheets = 0;
  if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    return false;
  const char* name = nullptr;
  // A missing sheet name is no failure: the name just stays empty.
  if (freexl_get_worksheet_name(xls.get(), 0, &name) == FREEXL_OK && name)
    out.name = Utf8ToGbk(name);
  if (freexl_select_active_worksheet(xls.get(), 0) != FREEXL_OK) return false;
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(xls.get(), &rows, &cols) != FREEXL_OK) return false;
  // Each cell starts as constructed, so a cell the library cannot read, or one of an unlisted
  // type, is left that way.
  out.rows.assign(rows, std::vector<ReadCell>(cols));
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(xls.get(), r, c, &v) != FREEXL_OK) continue;
      ReadCell& cell = out.rows[r][c];
      switch (v.type) {
        case FREEXL_CELL_INT:
          cell.kind = CellKind::kNumber;
          cell.number = v.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          cell.kind = CellKind::kNumber;
          cell.number = v.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        // Dates and times come from the library as text, so they are kept as text and converted
        // like other strings.
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          cell.kind = CellKind::kText;
          cell.text = Utf8ToGbk(v.value.text_value ? v.value.text_value : "");
          break;
        default:
          break;
      }
    }
  }
  return true;
}

}  // namespace qirn
