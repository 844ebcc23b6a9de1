// The staff folders: listing, new folders, deleting, pasting, renaming and printing, and the
// visitor lists that let colleagues in. A caller writes only in their own folder (and deletes
// only their own shared hall files); reading needs the owner's leave.
#include <algorithm>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "office/page_helpers.h"
#include "office/print_job.h"
#include "office/web_fun.h"

namespace qirn {
namespace {

// Names and messages that the commands below compare against or send back as replies. kHallName is
// the owner name that stands for the shared hall, not for a staff folder.
const std::string kHallName = G("大厅");
const std::string kNoAccess = G("不允许访问！");
const std::string kNotEmpty = G("非空文件夹");
const std::string kNoFolderPaste = G("不能粘贴文件夹");
const std::string kError = G("错误");
const std::string kFolderRenameFailed = G("文件夹重命名不成功");
const std::string kFileRenameFailed = G("文件重命名不成功");
const std::string kNoPrinter = G("没有关联的打印程序");
const std::string kPrintSent = G("已发送打印，如果没有打印成功，可能关联的程序不合适");
const std::string kBackTitle = G("回到上一级");
const std::string kDeleteTitle = G("直接删除(不提示)");
const std::string kDownloadTitle = G("下载");
const std::string kVisitorFile = "__visitor__.txt";

// True for the office's own bookkeeping files in a staff folder: the visitor list, the icon
// record, and an own icon with any extension. GetPath leaves these out of listings.
bool IsHiddenOfficeFile(std::string_view name) {
  return IsSameText(name, "__visitor__.txt") || IsSameText(name, "__ico__.txt") ||
         IsSameText(StripExtension(name), "__myico__");
}

}  // namespace

// ---- listing ----

std::string TWebFun::CmdGetPath(std::string_view caller, std::string_view text) {
  // The fields are caller, owner, subfolder and item width, in that order. The width is passed
  // through GetPath to FileItemHtml.
  std::vector<std::string> f = SplitCommandFields(text, 4);
  // Only a caller who names themself in the first field gets a listing; anyone else gets an empty
  // reply.
  if (!IsSameText(f[0], caller)) return "";
  return GetPath(caller, f[1], ToInt(f[3]), f[2]);
}

std::string TWebFun::GetPath(std::string_view staff, std::string_view owner, int width,
                             std::string_view sub) {
  // Reading rights come from CanRead: the owner, a visitor on the owner's list, or a path below
  // the hall's download area.
  if (!CanRead(staff, owner, sub)) return kNoAccess;
  const std::string folder = StaffPath(owner, sub);
  // Owners looking at their own folder get delete buttons; everyone else gets download buttons in
  // the same place.
  const bool deletable = IsSameText(staff, owner);
  std::vector<std::pair<bool, std::string>> entries;  // folder?, name
  std::vector<DirEntry> listed = ListDir(folder);
  // Inside an existing subfolder the list starts with ".", the way back up, so it takes index 0
  // and every real item moves down by one.
  if (!sub.empty() && DirExists(folder)) entries.push_back({true, "."});
  for (const DirEntry& e : listed) {
    if (e.is_dir) entries.push_back({true, e.name});
  }
  // Files follow all folders, each group in ListDir's order. The position in entries becomes the
  // index that the page's script uses for the item.
  for (const DirEntry& e : listed) {
    if (!e.is_dir && !IsHiddenOfficeFile(e.name)) entries.push_back({false, e.name});
  }
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    out += FileItemHtml(static_cast<int>(i), width, deletable, entries[i].first, entries[i].second);
  }
  return out;
}

std::string TWebFun::FileItemHtml(int i, int width, bool deletable, bool folder,
                                  std::string_view name) {
  // The index n ties together the ids file_noop_n, file_box_n and file_n and the click handlers,
  // so the page script finds an item by its position in GetPath's list.
  const std::string n = std::to_string(i);
  const std::string icon = folder ? "folder.png" : FileIconOf(folder_walk::ExtOf(name));
  const std::string back = name == "." ? " title=\"" + kBackTitle + "\" " : "";
  // The action button sits just right of the box: a width of 620 puts it at left:624px.
  const std::string left = std::to_string(width + 4);
  std::string action =
      deletable ? "<div class=\"file_del\" style=\"left:" + left + "px\" title=\"" +
                      kDeleteTitle + "\" onClick=\"del_file(" + n +
                      ")\"><img src=\"del.png\" height=\"24px\"></div>"
                : "<div class=\"file_del\" style=\"left:" + left + "px\" title=\"" +
                      kDownloadTitle + "\" onClick=\"down_file(" + n +
                      ")\"><img src=\"download.png\" height=\"24px\"></div>";
  // A single click only selects the item. A double click opens a folder with open_path and a file
  // with open_file.
  TextList lines = {
      "",
      "<div id=\"file_noop_" + n + "\" class=\"noop10\"></div>",
      "<div id=\"file_box_" + n + "\" class=\"file\" style=\"width:" + std::to_string(width) +
          "px;\" onClick=\"sel_file(" + n + ")\" onDblClick=\"" +
          (folder ? "open_path" : "open_file") + "(" + n + ")\">",
      "<div id=\"file_" + n + "\">" + HtmlEscape(name) + "</div>",
      "<div class=\"file_ico\"" + back + "><img src=\"" + icon + "\" height=\"24px\"></div>",
      action,
      "</div>",
  };
  return JoinLines(lines);
}

// ---- new folder and delete ----

std::string TWebFun::CmdCreateFolder(std::string_view caller, std::string_view text) {
  // The fields are owner, subfolder and an optional new folder name. With the name empty, the
  // subfolder path itself is made.
  std::vector<std::string> f = SplitCommandFields(text, 3);
  // Writing is allowed only in the caller's own folder, and a given folder name must pass
  // IsSafeName.
  if (!CanWrite(caller, f[0], f[1]) || (!f[2].empty() && !IsSafeName(f[2]))) return "";
  std::string path = StaffPath(f[0], f[1]);
  if (!f[2].empty()) path = JoinPath(path, f[2]);
  auto lock = LockFiles();
  // ForceDirectories also makes any missing parents. The reply is "OK" on success and ""
  // otherwise.
  return ForceDirectories(path) ? "OK" : "";
}

std::string TWebFun::CmdDeleteFile(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 3);
  const std::string& owner = f[0];
  const std::string& sub = f[1];
  const std::string& name = f[2];
  std::string path;
  if (IsSameText(owner, kHallName)) {
    // A shared hall file: "download" and "<sharer>\<file>", the sharer being the caller.
    const std::string sharer = StrBefore("\\", name);
    const std::string file = StrAfter("\\", name);
    if (!IsSameText(sub, "download") || !IsSameText(sharer, caller) || !IsSafeName(file)) {
      return "";
    }
    // For example, caller staff1 deleting "staff1\plan.doc" with subfolder "download" removes
    // <hall>\download\staff1\plan.doc.
    path = JoinPath(JoinPath(JoinPath(HallFolder(), "download"), sharer), file);
  } else {
    if (!CanWrite(caller, owner, sub) || !IsSafeName(name)) return "";
    path = JoinPath(StaffPath(owner, sub), name);
  }
  auto lock = LockFiles();
  // "OK" once the file or folder is gone from the disk for good.
  if (!DirExists(path)) return DeleteFileAt(path, Durability::kSynced) ? "OK" : "";
  // A folder with anything in it is left in place, and the reply is kNotEmpty instead of "OK".
  if (!ListDir(path).empty()) return kNotEmpty;
  return RemoveEmptyDir(path, Durability::kSynced) ? "OK" : "";
}

// ---- visitors ----

std::string TWebFun::GetVisitor(std::string_view owner, std::string_view visitor) {
  // StaffPath gives "" for an unsafe owner name, and then no one counts as a visitor.
  const std::string folder = StaffPath(owner, "");
  if (folder.empty()) return "0";
  std::string text;
  {
    auto lock = LockFiles();
    // A missing or unreadable list means no visitors. Only the read is locked; the scan works on
    // the copy.
    if (!ReadWholeFile(JoinPath(folder, kVisitorFile), text)) return "0";
  }
  for (const std::string& line : SplitLines(text)) {
    // Each line is matched on its text before "=", with IsSameText. "1" means the visitor is
    // listed.
    if (IsSameText(StrBefore("=", line), visitor)) return "1";
  }
  return "0";
}

std::string TWebFun::SetVisitor(std::string_view owner, std::string_view visitor,
                                std::string_view flag) {
  const std::string folder = StaffPath(owner, "");
  if (folder.empty()) return "";
  // The lock is held from the read to the write, so two changes to the same list cannot overwrite
  // each other.
  auto lock = LockFiles();
  const std::string file = JoinPath(folder, kVisitorFile);
  std::string text;
  const bool exists = ReadWholeFile(file, text);
  TextList lines = SplitLines(text);
  auto listed = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return IsSameText(StrBefore("=", l), visitor);
  });
  bool changed = false;
  // Flag "1" adds the visitor when absent. Any other flag removes the first matching line.
  if (flag == "1") {
    if (listed == lines.end()) {
      lines.push_back(std::string(visitor));
      changed = true;
    }
  } else if (listed != lines.end()) {
    lines.erase(listed);
    changed = true;
  }
  // When nothing changes, the file is left untouched and the flag is echoed, the same reply as
  // after a successful write.
  if (!changed) return std::string(flag);
  // The owner's folder may not exist yet when the list is first written.
  if (!exists) ForceDirectories(folder);
  // "" tells the caller that the write failed.
  if (!WriteWholeFile(file, JoinLines(lines))) return "";
  return std::string(flag);
}

std::string TWebFun::CmdGetVisitor(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 2);
  // Either the owner or the visitor in question may ask; anyone else is told "0".
  if (!IsSameText(f[0], caller) && !IsSameText(f[1], caller)) return "0";
  return GetVisitor(f[0], f[1]);
}

std::string TWebFun::CmdSetVisitor(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 3);
  // Owners manage only their own list. The visitor name must pass IsSafeName, and the flag is
  // passed on as it is.
  if (!CanWrite(caller, f[0], "") || !IsSafeName(f[1])) return "";
  return SetVisitor(f[0], f[1], f[2]);
}

// ---- paste, rename, print ----

std::string TWebFun::CmdPasteFile(std::string_view caller, std::string_view text) {
  // The parameters arrive as "name=value" lines and are read by LineParam.
  std::string copy_file = LineParam(text, "copy_file");
  const std::string copy_path = LineParam(text, "copy_path");
  std::string copy_subpath = LineParam(text, "copy_subpath");
  const std::string to_path = LineParam(text, "to_path");
  const std::string to_subpath = LineParam(text, "to_subpath");
  if (copy_path.empty() || to_path.empty()) return kError;
  // SplitFileName moves any folder part of copy_file into copy_subpath: "docs" with "old\a.txt"
  // becomes "docs\old" and "a.txt".
  if (!SplitFileName(copy_subpath, copy_file, &copy_subpath, &copy_file) ||
      !CanRead(caller, copy_path, copy_subpath)) {
    return kError;
  }
  std::string target;
  if (IsSameText(to_path, kHallName)) {
    // Sharing into the hall, under the sharer's own name.
    if (!IsSameText(copy_path, caller) || !IsSafeRelativePath(to_subpath)) return kError;
    target = JoinPath(JoinPath(HallFolder(), "download"), caller);
    if (!to_subpath.empty()) target = JoinPath(target, to_subpath);
  } else {
    if (!CanWrite(caller, to_path, to_subpath)) return kError;
    target = StaffPath(to_path, to_subpath);
  }
  const std::string source = JoinPath(StaffPath(copy_path, copy_subpath), copy_file);
  // Only files are copied; a folder is refused before the lock is taken.
  if (DirExists(source)) return kNoFolderPaste;
  auto lock = LockFiles();
  // The source is checked again under the lock, since it may have gone since the folder check.
  if (!FileExists(source)) return kError;
  ForceDirectories(target);
  // The copy goes under the name that UniqueFileInFolder returns for the target. An empty name or
  // a failed copy gives kError.
  const std::string copy = UniqueFileInFolder(target, copy_file);
  if (copy.empty() || !CopyFileTo(source, copy, true)) return kError;
  return "OK";
}

std::string TWebFun::CmdRenameFile(std::string_view caller, std::string_view text) {
  const std::string emp = LineParam(text, "emp");
  const std::string sub = LineParam(text, "emp_subpath");
  const std::string old_name = LineParam(text, "oldname");
  const std::string new_name = LineParam(text, "newname");
  if (emp.empty() || old_name.empty() || new_name.empty()) return kError;
  // Renaming happens only in the caller's own folder. Both names must pass IsSafeName and are
  // joined to the same folder.
  if (!CanWrite(caller, emp, sub) || !IsSafeName(old_name) || !IsSafeName(new_name)) {
    return kError;
  }
  const std::string folder = StaffPath(emp, sub);
  const std::string from = JoinPath(folder, old_name);
  const std::string to = JoinPath(folder, new_name);
  auto lock = LockFiles();
  // A folder is renamed with RenameFolder. Anything else must exist as a file before
  // RenameNoReplace is tried, and each kind has its own failure message.
  if (DirExists(from)) return RenameFolder(from, to) ? "OK" : kFolderRenameFailed;
  return FileExists(from) && RenameNoReplace(from, to) ? "OK" : kFileRenameFailed;
}

std::string TWebFun::CmdPrintFile(std::string_view caller, std::string_view text) {
  const std::string emp = LineParam(text, "emp");
  std::string sub = LineParam(text, "emp_subpath");
  std::string file = LineParam(text, "filename");
  if (emp.empty() || file.empty()) return kError;
  // Reading rights are enough for printing. The folder part of the file name is split off as in
  // CmdPasteFile.
  if (!SplitFileName(sub, file, &sub, &file) || !CanRead(caller, emp, sub)) return kError;
  // The server's print service takes the file for its default printer, or says there is no
  // printer or no filter for the file's kind; a file that is not there is not printed either.
  const std::string path = JoinPath(StaffPath(emp, sub), file);
  if (!FileExists(path)) return kNoPrinter;
  // The print service gets the disk form of the path and the file name converted by GbkToUtf8. A
  // result above zero counts as sent.
  return PrintOnDefaultPrinter(DiskPath(path), GbkToUtf8(file)) > 0 ? kPrintSent : kNoPrinter;
}

}  // namespace qirn
