// Voucher pictures of a book: the picture folder, the listing of a voucher's pictures, and
// the three picture commands, which carry the bytes as hexadecimal text. Names from
// requests are single safe names: a picture never leaves its folder. Nothing is journaled:
// pictures are not part of the book file.
#include "accountbook/picture_files.h"

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/disk.h"
#include "common/picture_fit.h"
#include "common/text.h"
#include "common/url_coding.h"

namespace qirn {

std::string VoucherPictureFolder(std::string_view group_folder, std::string_view book) {
  if (group_folder.empty() || !IsSafeName(book)) return "";
  return JoinPath(JoinPath(group_folder, "jpg"), book);
}

std::vector<std::string> VoucherPictureNames(std::string_view folder, std::string_view key) {
  std::vector<std::string> names;
  if (folder.empty() || !IsSafeName(key)) return names;
  for (int n = 0; n <= kMostNumberedPictures; ++n) {
    std::string name(key);
    if (n > 0) name += "_" + std::to_string(n);
    name += ".jpg";
    if (FileExists(JoinPath(folder, name))) names.push_back(std::move(name));
  }
  return names;
}

std::string TBaseData::PzGetJPG_files(const std::string& group_folder, const std::string& book,
                                      const std::string& key_text) {
  std::string out;
  const std::string folder = VoucherPictureFolder(group_folder, book);
  for (const std::string& name : VoucherPictureNames(folder, StrBefore(";", key_text))) {
    out += name;
    out += "\r\n";
  }
  return out;
}

std::string TBaseData::PzPutJPG(const std::string& group_folder, const std::string& book,
                                const std::string& hex, const std::string& file_name) {
  const std::string folder = VoucherPictureFolder(group_folder, book);
  if (folder.empty() || !IsSafeName(file_name)) return "";
  // Two digits a byte; a pair that is no hex number is the byte 255, a last single digit
  // is dropped.
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    bytes += static_cast<char>(hi < 0 || lo < 0 ? 255 : hi * 16 + lo);
  }
  if (!ForceDirectories(folder)) return "";
  const std::string file = JoinPath(folder, file_name);
  if (DirExists(file)) return "";
  // The old picture is replaced only by the whole new one.
  return ReplaceFileWhole(file, bytes) ? "OK" : "";
}

std::string TBaseData::PzGetJPG(const std::string& group_folder, const std::string& book,
                                const std::string& file_name) {
  const std::string folder = VoucherPictureFolder(group_folder, book);
  if (folder.empty() || !IsSafeName(file_name)) return "ERR";
  const std::string file = JoinPath(folder, file_name);
  if (!FileExists(file)) return "ERR";
  return FileToHex(file);
}

}  // namespace qirn
