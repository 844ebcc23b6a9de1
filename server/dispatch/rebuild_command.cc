// The rebuild command of the accounting dispatcher.
#include "server/dispatch/rebuild_command.h"

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "server/window/main_window.h"

namespace qirn::inline_cmd {

std::string DbRestoreToB(CommandContext& c) {
  c.MarkWriting();
  if (c.window().public_server()) {
    return G("不能在服务器上修复,请下载备份文件(扩展名为wdd)在自己电脑上修复！");
  }
  const std::string target = JoinPath(
      c.group_folder, c.book_name + G("_修复_") + FormatDateByCode(110, Now()) + ".wdb");
  if (FileExists(target)) return G("一天只能修复一次");
  const std::string journal = JoinPath(c.group_folder, c.book_name + ".wdd");
  if (!FileExists(journal)) return G("wdd备份文件不存在");
  return OkNoText(c.book.DB_RestoreTo_B("", journal, true, nullptr, c.Field("verb"),
                                        c.Field("ver"), "", target));
}

}  // namespace qirn::inline_cmd
