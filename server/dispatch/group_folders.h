// Group folders: where a group's accounting and inventory books lie (the data root, or
// "userdata\<group>" in public-server mode, following "move_path.txt" redirections), the book
// file names built on them, and the picture folder and links of a group.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class MainWindow;

class GroupFolders {
 public:
  explicit GroupFolders(MainWindow& window);

  // The folder of the group's accounting books: in public-server mode with a non-empty group
  // "<data root>\userdata\<group>" and on along "move_path.txt" (a loop stops at the last new
  // folder); otherwise the data root. A result is cached per group (letter case ignored) and
  // per mode. "" for a group that is no safe name in public-server mode.
  std::string GetGroupPath(std::string_view group);
  // The same under the inventory root; not cached.
  std::string GetJxcGroupPath(std::string_view group);
  // The folder a picture link "userdata/<group>/..." names: the group's folder as public-server
  // mode finds it ("<data root>\userdata\<group>" and on along "move_path.txt"), whatever the
  // mode now, since the link may have been given before it changed. "" for a group that is
  // empty or no safe name.
  std::string GetLinkedGroupPath(std::string_view group);

  // "<group folder>\<book>.wdb" / ".jdb"; the folder is made when missing. "" when the group
  // folder is "" or the book is no safe name (an empty book name is let through).
  std::string FinBookFileName(std::string_view group, std::string_view book);
  std::string JxcBookFileName(std::string_view group, std::string_view book);
  // "<folder>\<book><ext>" of a group folder already resolved; the folder is made when
  // missing. "" when the folder is "" or the book is no safe name.
  std::string BookFileIn(const std::string& folder, std::string_view book, std::string_view ext);

  // "userdata/<group>" in public-server mode with a group, else "".
  std::string GetGroupUrl(std::string_view group) const;
  std::string GetJpgFile(std::string_view group, std::string_view file);  // "<folder>\jpg\<file>"
  std::string GetJpgUrl(std::string_view group, std::string_view file) const;

  // Every folder that may hold books, each once: the data root, the inventory root, and the
  // folder of each group under either root's "userdata" (followed as in public-server mode,
  // whatever the mode now: it may have been on when the books were written). With
  // `with_moved_from` also each group's own folder where "move_path.txt" leads away from it
  // (a move killed part way leaves books there).
  std::vector<std::string> AllBookFolders(bool with_moved_from = false);

  // Empties the cache (the data-move tool).
  void ClearCache();

  // A group name that may become a folder: empty, or a safe name.
  static bool IsSafeGroup(std::string_view group);

 private:
  std::string Resolve(std::string_view root, std::string_view group, bool public_server);

  // Makes the folder when missing; a folder made or seen once is not looked at again.
  void EnsureFolder(const std::string& folder);

  MainWindow& window_;
  std::mutex mu_;
  std::map<std::string, std::string> cache_;  // key: mode flag + lower-cased group
  std::set<std::string> made_;                // folders known to exist
};

}  // namespace qirn
