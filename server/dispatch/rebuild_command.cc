// The rebuild command of the accounting dispatcher.
#include "server/dispatch/rebuild_command.h"

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "server/window/main_window.h"

namespace qirn::inline_cmd {
namespace {

const std::string kRebuildMark = G("_修复_");

// "<Y>_<M>_<D>" as the rebuild names its day: digits, "_", digits, "_", digits.
bool IsRebuildDay(std::string_view text) {
  int parts = 1;
  bool digit = false;
  for (const char ch : text) {
    if (ch == '_' && digit) {
      ++parts;
      digit = false;
    } else if (ch >= '0' && ch <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return parts == 3 && digit;
}

// What rebuilds of this book killed part way on other days left beside it: books under the
// temporary name and staging places. None of them runs: a rebuild holds its book.
void ClearKilledRebuilds(const std::string& folder, const std::string& book) {
  const std::string prefix = book + kRebuildMark;
  for (const DirEntry& e : ListDir(folder, prefix + "*")) {
    if (e.name.size() <= prefix.size() || !IsSameText(e.name.substr(0, prefix.size()), prefix))
      continue;
    const size_t dot = e.name.find('.', prefix.size());
    if (dot == std::string::npos) continue;
    if (!IsRebuildDay(std::string_view(e.name).substr(prefix.size(), dot - prefix.size())))
      continue;
    const std::string target = JoinPath(folder, e.name.substr(0, dot) + ".wdb");
    const std::string path = JoinPath(folder, e.name);
    if (!e.is_dir && IsSameText(path, TBaseData::RebuildPartOf(target))) DeleteFileAt(path);
    if (e.is_dir && IsSameText(path, TBaseData::RebuildPlaceOf(target))) DeleteTree(path, true);
  }
}

}  // namespace

std::string DbRestoreToB(CommandContext& c) {
  c.MarkWriting();
  if (c.window().public_server()) {
    return G("不能在服务器上修复,请下载备份文件(扩展名为wdd)在自己电脑上修复！");
  }
  const std::string target = JoinPath(
      c.group_folder, c.book_name + kRebuildMark + FormatDateByCode(110, Now()) + ".wdb");
  if (FileExists(target)) return G("一天只能修复一次");
  const std::string journal = JoinPath(c.group_folder, c.book_name + ".wdd");
  if (!FileExists(journal)) return G("wdd备份文件不存在");
  ClearKilledRebuilds(c.group_folder, c.book_name);
  c.book.BookFile->Settle();  // the journal is read as text: what the book holds goes in first
  return OkNoText(c.book.DB_RestoreTo_B("", journal, true, nullptr, c.Field("verb"),
                                        c.Field("ver"), "", target));
}

}  // namespace qirn::inline_cmd
