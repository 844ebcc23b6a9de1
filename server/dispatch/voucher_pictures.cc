// Voucher pictures: listing, size and deletion inside the group's picture folder.
#include "server/dispatch/voucher_pictures.h"

#include "accountbook/picture_files.h"
#include "common/book_files.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/group_folders.h"

namespace qirn {
namespace {

std::string PictureFolder(GroupFolders& folders, std::string_view group, std::string_view book) {
  // An empty folder tells the callers the group is refused: PzJpgDelete then deletes nothing.
  if (!GroupFolders::IsSafeGroup(group)) return "";
  return VoucherPictureFolder(folders.GetGroupPath(group), book);
}

}  // namespace

std::string PzJpgSize(GroupFolders& folders, std::string_view group) {
  if (!GroupFolders::IsSafeGroup(group)) return "size=0";
  const std::string root = folders.GetGroupPath(group);
  if (root.empty()) return "size=0";
  // The size covers the whole "jpg" tree of the group, all books together, not only the book of
  // the request.
  return "size=" + FloatText(FolderSizeMB(JoinPath(root, "jpg")));
}

std::string PictureBase(std::string_view file_name) {
  std::string name(file_name);
  // "p3_2.JPG" loses its extension here regardless of case, giving "p3_2", and then "p3" below.
  if (name.size() > 4 && IsSameText(name.substr(name.size() - 4), ".jpg")) {
    name.resize(name.size() - 4);
  }
  return StrBefore("_", name);
}

std::string PzJpgList(GroupFolders& folders, std::string_view group, std::string_view book,
                      std::string_view jpgname) {
  const std::string base = StrBefore(";", jpgname);
  std::string out;
  const std::string folder = PictureFolder(folders, group, book);
  const std::vector<std::string> names = VoucherPictureNames(folder, base);
  if (!names.empty()) {
    const std::string url = folders.GetJpgUrl(group, book);
    for (const std::string& name : names) {
      // CR LF goes only between picture lines; the size line always follows one more CR LF. With
      // no pictures the reply is "\r\nsize=…".
      if (!out.empty()) out += "\r\n";
      out += "file=__pzjpg__/" + url + "/" + name;
    }
  }
  return out + "\r\n" + PzJpgSize(folders, group);
}

std::string PzJpgDelete(GroupFolders& folders, std::string_view group, std::string_view book,
                        std::string_view file_name) {
  const std::string folder = PictureFolder(folders, group, book);
  // With an unsafe name or group nothing is deleted, but the list is still answered.
  if (!folder.empty() && IsSafeName(file_name)) {
    const std::string file = JoinPath(folder, file_name);
    // Gone for good before the list in the reply leaves it out.
    if (FileExists(file) && !DeleteFileAt(file, Durability::kSynced))
      throw FileError("voucher picture not deleted");
  }
  // The reply lists the pictures left for the voucher of the name that was asked to be deleted.
  return PzJpgList(folders, group, book, PictureBase(file_name));
}

namespace picture_cmd {

std::string GetPzJpgInfo(CommandContext& c) {
  return PzJpgSize(c.service.folders(), c.group);
}

std::string GetPzJpg(CommandContext& c) {
  return PzJpgList(c.service.folders(), c.group, c.book_name, c.Field("jpgname"));
}

std::string DelPzJpg(CommandContext& c) {
  return PzJpgDelete(c.service.folders(), c.group, c.book_name, c.Field("jpgname"));
}

}  // namespace picture_cmd

}  // namespace qirn
