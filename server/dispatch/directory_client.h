// The maker's user directory, which knows the groups of a phone user and the server of each
// group. Its addresses and access codes are settings of qirnsrv.ini; without an address the
// directory answers nothing.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class MainWindow;

// The settings: the base address of the maker's web service ("/qirn/...", "/m/...") and of its
// user service ("/users/..."; the web service's when empty), the access codes of the changing
// calls, and the access constant of the choosers.
inline constexpr char kDirectoryUrlKey[] = "directory_url";
inline constexpr char kUsersUrlKey[] = "users_url";
inline constexpr char kDirectoryPassKey[] = "directory_pass";
inline constexpr char kDirectoryPassDefault[] = "73915862";
inline constexpr char kDirectoryGroupPassKey[] = "directory_group_pass";
inline constexpr char kDirectoryGroupPassDefault[] = "58317946";
inline constexpr char kLookPassKey[] = "look_pass";
inline constexpr char kLookPassDefault[] = "kqzwem3vt81oxplsbnca72dyr";

// The directory calls: each the answer body of one GET, "" on any failure. The field values
// go into the query percent-encoded, so a value cannot add a field of its own.
std::string DirIdAdd(MainWindow& w, const TextList& fields);
std::string DirIdDel(MainWindow& w, const TextList& fields);
std::string DirIdLook(MainWindow& w, const TextList& fields);
std::string DirIdDelGroup(MainWindow& w, const TextList& fields);
std::string DirGroupLook(MainWindow& w, const TextList& fields);
std::string DirUpdateName(MainWindow& w, const TextList& fields);
std::string DirGetNameIp(MainWindow& w, std::string_view id);
std::string DirIdExists(MainWindow& w, std::string_view id);
std::string DirGetMemberNo(MainWindow& w, std::string_view code);

}  // namespace qirn
