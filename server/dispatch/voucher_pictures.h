// Voucher pictures of a group: "<group folder>\jpg\<book>\<base>.jpg", "<base>_1.jpg" up to
// "<base>_100.jpg", their links "__pzjpg__/<picture URL>/<name>.jpg", the picture folder's
// size, and the three accounting commands on them. Names from requests never leave the folder.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

class GroupFolders;
struct CommandContext;

// "size=<megabytes of the group's picture tree, 2 decimals>".
std::string PzJpgSize(GroupFolders& folders, std::string_view group);
// The "file=" line of each existing picture of the voucher named by `jpgname` (its text before
// the first ";"), then the size line; CR LF between lines. No picture lines for an empty or
// unsafe name or book.
std::string PzJpgList(GroupFolders& folders, std::string_view group, std::string_view book,
                      std::string_view jpgname);
// Deletes the picture file (a safe name only) and answers the list of its voucher: the base is
// the file name without ".jpg", before its first "_".
std::string PzJpgDelete(GroupFolders& folders, std::string_view group, std::string_view book,
                        std::string_view file_name);

// The voucher base of a picture file name ("p3_2.jpg" and "p3.jpg" both give "p3").
std::string PictureBase(std::string_view file_name);

namespace picture_cmd {
std::string GetPzJpgInfo(CommandContext& c);  // get_pz_jpg_info
std::string GetPzJpg(CommandContext& c);      // get_pz_jpg
std::string DelPzJpg(CommandContext& c);      // del_pz_jpg
}  // namespace picture_cmd

}  // namespace qirn
