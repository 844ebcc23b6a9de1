// The window's list of open books: one line per book file, filled as books take pool slots and
// rebuilt from the accounting pool; the operator reads it, closes a listed book or drops a line
// (the book stays open). Safe from every thread.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class OpenBookList {
 public:
  // A book that took a slot: its file goes to the end of the list, unless a line names it.
  void Add(std::string file);
  // The list becomes these files (the accounting pool's bound slots, in slot order).
  void Rebuild(std::vector<std::string> files);
  // Removes the first line equal to the file without regard to ASCII case; false when none is.
  bool Remove(std::string_view file);
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A line as the list shows it: with the data root and "\userdata\" (public-server mode) or "\"
// (otherwise) cut from its front when it begins with them.
std::string ListedBookName(std::string_view file, std::string_view data_root, bool public_server);

}  // namespace qirn
