// Small helpers shared by the folder and book-file code: name parts, what counts as a plain
// file, and which folders a tree walk enters (never a symbolic link).
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace qirn::folder_walk {

inline constexpr int64_t kBytesPerMB = 1048576;

// The text after the last "." of a name; "" when it has none.
inline std::string ExtOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// The name before its last "."; the whole name when it has none.
inline std::string BaseOf(std::string_view name) {
  return std::string(name.substr(0, name.rfind('.')));
}

// A listed file: neither a folder nor hidden (a name beginning with ".").
inline bool IsPlainFile(const DirEntry& e) {
  return !e.is_dir && !e.name.empty() && e.name[0] != '.';
}

inline bool IsSymbolicLink(std::string_view path) {
  struct stat st;
  return ::lstat(DiskPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether a walk goes into this entry of folder: a real folder (never a link), and with
// every_folder false only one whose name does not begin with ".".
inline bool EntersFolder(std::string_view folder, const DirEntry& e, bool every_folder) {
  if (!e.is_dir || (!every_folder && !e.name.empty() && e.name[0] == '.')) return false;
  return !IsSymbolicLink(JoinPath(folder, e.name));
}

// Depth first over the tree below folder: visit(path, sub, entry) for every entry that the
// walk does not enter (files, links, and with every_folder false the folders beginning with
// "."); sub is the entry's folder below the root ("" at the root, else "a\b").
template <typename Visit>
void WalkTree(const std::string& folder, bool every_folder, const Visit& visit,
              const std::string& sub = std::string()) {
  for (const DirEntry& e : ListDir(folder, "*")) {
    const std::string path = JoinPath(folder, e.name);
    if (EntersFolder(folder, e, every_folder))
      WalkTree(path, every_folder, visit, JoinPath(sub, e.name));
    else
      visit(path, sub, e);
  }
}

}  // namespace qirn::folder_walk
