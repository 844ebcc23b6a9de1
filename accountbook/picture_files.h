// Where a book's voucher pictures lie and which of a voucher's pictures exist: "<group
// folder>\jpg\<book>\<key>.jpg" and "<key>_1.jpg" up to "<key>_100.jpg".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

inline constexpr int kMostNumberedPictures = 100;

// "<group folder>\jpg\<book>"; "" when the book is no safe name.
std::string VoucherPictureFolder(std::string_view group_folder, std::string_view book);
// The names ("<key>.jpg", "<key>_<n>.jpg") of the key's pictures that exist in the folder,
// in order of n; none for an empty or unsafe key or folder.
std::vector<std::string> VoucherPictureNames(std::string_view folder, std::string_view key);

}  // namespace qirn
