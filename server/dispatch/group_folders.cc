// Group folders of the book pools: resolution with the "move_path.txt" chain and the cache,
// book file names and picture paths. Group and book names from requests never leave their root.
#include "server/dispatch/group_folders.h"

#include <set>

#include "common/disk.h"
#include "common/text.h"
#include "server/window/main_window.h"

namespace qirn {

namespace {

// Name of the note a group folder may hold; its whole trimmed text is taken, as written, as the
// next folder of the group.
constexpr const char* kMovePathFile = "move_path.txt";
constexpr int kMaxMoves = 64;  // a chain longer than this is taken as a loop

// Groups are one when their folders are one entry on disk.
std::string FoldKey(std::string_view text) { return FileNameKey(text); }

}  // namespace

GroupFolders::GroupFolders(MainWindow& window) : window_(window) {}

// Empty passes because an empty group stands for the root itself: Resolve returns the root for it
// in either mode.
bool GroupFolders::IsSafeGroup(std::string_view group) {
  return group.empty() || IsSafeName(group);
}

std::string GroupFolders::Resolve(std::string_view root, std::string_view group,
                                  bool public_server) {
  // Outside public-server mode the group name is not checked at all, so any group, safe or not,
  // gets the root.
  if (!public_server || group.empty()) return std::string(root);
  if (!IsSafeName(group)) return "";
  std::string folder = JoinPath(JoinPath(root, "userdata"), group);
  // Follow the moved-folder notes; a folder seen before ends the chain where it stands.
  std::set<std::string> seen{FoldKey(folder)};
  for (int i = 0; i < kMaxMoves; ++i) {
    std::string note = JoinPath(folder, kMovePathFile);
    if (!FileExists(note)) break;
    std::string next = Trim(ReadWholeFile(note));
    if (next.empty()) break;
    // Keys fold letter case, so a note naming a folder already seen ends the walk: A to B to A
    // yields B. A missing or empty note also ends it at the current folder, which need not exist.
    if (!seen.insert(FoldKey(next)).second) break;
    folder = next;
  }
  return folder;
}

std::string GroupFolders::GetGroupPath(std::string_view group) {
  const bool public_server = window_.public_server();
  // The mode prefix keeps the two modes apart, and the folded name makes "Shop1" and "shop1" share
  // one entry.
  const std::string key = (public_server ? "1:" : "0:") + FoldKey(group);
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
  }
  // The lock is not held while the notes are read, so two threads may resolve the same group;
  // emplace keeps whichever result was stored first.
  std::string folder = Resolve(window_.data_root(), group, public_server);
  // A refused name gives "" and is not cached, so it is checked again on each call.
  if (!folder.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    cache_.emplace(key, folder);
  }
  return folder;
}

std::string GroupFolders::GetJxcGroupPath(std::string_view group) {
  return Resolve(window_.inventory_root(), group, window_.public_server());
}

std::string GroupFolders::GetLinkedGroupPath(std::string_view group) {
  // Unlike GetGroupPath, an empty group gives "" here, not the data root.
  if (group.empty() || !IsSafeName(group)) return "";
  // In public-server mode the cached folder: the one the picture lists were made from.
  if (window_.public_server()) return GetGroupPath(group);
  return Resolve(window_.data_root(), group, true);
}

namespace {

// An empty book passes and gives a name of the extension alone, e.g. "<folder>\.wdb".
bool IsBookName(std::string_view book) { return book.empty() || IsSafeName(book); }

}  // namespace

void GroupFolders::EnsureFolder(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (made_.count(folder)) return;
  }
  // A failed creation is not recorded, so the next call tries again; BookFileIn still returns the
  // name.
  if (!ForceDirectories(folder)) return;
  std::lock_guard<std::mutex> lock(mu_);
  made_.insert(folder);
}

std::string GroupFolders::BookFileIn(const std::string& folder, std::string_view book,
                                     std::string_view ext) {
  if (folder.empty() || !IsBookName(book)) return "";
  EnsureFolder(folder);
  std::string name(book);
  name += ext;
  return JoinPath(folder, name);
}

std::string GroupFolders::FinBookFileName(std::string_view group, std::string_view book) {
  return BookFileIn(GetGroupPath(group), book, ".wdb");
}

std::string GroupFolders::JxcBookFileName(std::string_view group, std::string_view book) {
  return BookFileIn(GetJxcGroupPath(group), book, ".jdb");
}

std::string GroupFolders::GetGroupUrl(std::string_view group) const {
  // The link uses the group name as given, not the resolved folder, so a move along move_path.txt
  // leaves it unchanged.
  if (window_.public_server() && !group.empty()) return "userdata/" + std::string(group);
  return "";
}

std::string GroupFolders::GetJpgFile(std::string_view group, std::string_view file) {
  std::string folder = GetGroupPath(group);
  if (folder.empty()) return "";
  return JoinPath(JoinPath(folder, "jpg"), file);
}

std::string GroupFolders::GetJpgUrl(std::string_view group, std::string_view file) const {
  std::string url = GetGroupUrl(group);
  if (url.empty()) return "jpg/" + std::string(file);
  return url + "/jpg/" + std::string(file);
}

std::vector<std::string> GroupFolders::AllBookFolders(bool with_moved_from) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  auto add = [&](const std::string& folder) {
    // Keys fold the disk form of the path, so one folder reached by two spellings is listed once,
    // in first-found order; folders not on disk are skipped.
    if (!folder.empty() && DirExists(folder) && seen.insert(FoldKey(DiskPath(folder))).second)
      folders.push_back(folder);
  };
  for (const std::string& root : {window_.data_root(), window_.inventory_root()}) {
    add(root);
    const std::string userdata = JoinPath(root, "userdata");
    for (const DirEntry& e : ListDir(userdata)) {
      if (!e.is_dir || !IsSafeName(e.name)) continue;
      // Where the group has no move note, Resolve returns this same folder and the duplicate is
      // dropped.
      if (with_moved_from) add(JoinPath(userdata, e.name));
      add(Resolve(root, e.name, true));
    }
  }
  return folders;
}

void GroupFolders::ClearCache() {
  std::lock_guard<std::mutex> lock(mu_);
  cache_.clear();
  // Emptying made_ too makes the next BookFileIn check for its folder on disk and make it again.
  made_.clear();
}

}  // namespace qirn
