// The SaveBookModal command: a book template "<filename>.wmd" in the group folder, never over
// a template of that name there or in the data root's "modal" folder.
#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/fun_proc.h"
#include "server/window/main_window.h"

namespace qirn::inline_cmd {

std::string SaveBookModal(CommandContext& c) {
  c.MarkWriting();
  const std::string name = c.Field("filename");
  if (!IsSafeName(name)) return "";
  const std::string file_name = name + ".wmd";
  const std::string file = JoinPath(c.group_folder, file_name);
  if (FileExists(file) ||
      FileExists(JoinPath(JoinPath(c.window().data_root(), "modal"), file_name))) {
    return G("err=模板已经存在！");
  }
  // The reply names the file, not the server's folders.
  return c.book.SaveBookModal(file, c.Values("txt")) ? "ok=" + file_name : "";
}

}  // namespace qirn::inline_cmd
