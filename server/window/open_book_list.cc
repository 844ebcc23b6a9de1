// The window's list of open books.
#include "server/window/open_book_list.h"

#include <utility>

#include "common/disk.h"
#include "common/text.h"

namespace qirn {

// A linear scan under the lock, so a file already listed in any ASCII case leaves the list
// unchanged, keeping its first spelling and place.
void OpenBookList::Add(std::string file) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& line : lines_) {
    if (IsSameText(line, file)) return;
  }
  lines_.push_back(std::move(file));
}

void OpenBookList::Rebuild(std::vector<std::string> files) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces the list whole, without the duplicate check that Add makes.
  lines_ = std::move(files);
}

bool OpenBookList::Remove(std::string_view file) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (IsSameText(*it, file)) {
      // Stops at the first match, so any later equal lines (which Rebuild can bring in) stay.
      lines_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> OpenBookList::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, so callers read it without holding mu_.
  return lines_;
}

std::string ListedBookName(std::string_view file, std::string_view data_root, bool public_server) {
  // The folder with its separator, joined as the book files' names are.
  const std::string folder =
      public_server ? JoinPath(data_root, "userdata") : std::string(data_root);
  // Joining a one-character name and then dropping that character leaves the folder followed by
  // the separator JoinPath puts between parts.
  std::string prefix = JoinPath(folder, "x");
  prefix.pop_back();
  // The size check comes first so that substr never runs short; a file outside that folder is
  // returned whole.
  if (file.size() >= prefix.size() && IsSameText(file.substr(0, prefix.size()), prefix)) {
    return std::string(file.substr(prefix.size()));
  }
  return std::string(file);
}

}  // namespace qirn
