// A new book that a long command writes (a rebuild, a next-year book, a carry-forward): made
// under a temporary name that no book list shows and given its own name only when whole, so
// that a command cut short by an error or a kill never leaves half a book under a book's name.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

class PartBook {
 public:
  // `file`: the book's own path (system text). The temporary one is the same path with
  // `part_ext` (".jdb_carry", ...) in place of its extension.
  PartBook(std::string file, std::string_view part_ext);
  // Unless placed, whatever stands under the temporary name is deleted: the book written
  // there must be closed first.
  ~PartBook();
  PartBook(const PartBook&) = delete;
  PartBook& operator=(const PartBook&) = delete;

  const std::string& file() const { return file_; }
  const std::string& part() const { return part_; }
  // The temporary name of a book `file` written with `part_ext`.
  static std::string PartPathOf(std::string_view file, std::string_view part_ext);

  // Deletes what an earlier command, killed part way, left under the temporary name (the book
  // and its undo file): the new book starts from nothing.
  void Clear();
  // Gives the whole (and closed) book its own name. A file already there is never replaced:
  // false then, and the part is deleted, as it is when the rename fails.
  bool Place();

 private:
  std::string file_, part_;
  bool placed_ = false;
};

}  // namespace qirn
