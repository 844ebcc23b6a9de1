// Accounting commands answered by the common library alone. None writes a journal record.
#include "server/dispatch/library_commands.h"

#include "common/disk.h"
#include "common/grid_export.h"
#include "server/window/main_window.h"

namespace qirn::inline_cmd {

std::string ToExcel(CommandContext& c) {
  const std::string folder = JoinPath(c.window().data_root(), kDownloadTmpFolder);
  ForceDirectories(folder);
  const std::string name = NewDownloadWorkbookName(folder);
  ExportGridToXls(c.Values("title"), c.Values("title_h"), c.Values("txt"), c.Values("width"),
                  c.Values("align"), c.Values("dot"), c.Field("bl_title"),
                  JoinPath(folder, name));
  return name;
}

}  // namespace qirn::inline_cmd
