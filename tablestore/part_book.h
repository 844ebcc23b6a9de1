// A new book that a long command writes (a rebuild, a next-year book, a carry-forward): made
// under a temporary name that no book list shows and given its own name only when whole, so
// that a command cut short by an error or a kill never leaves half a book under a book's name.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// The temporary extensions, one for each kind of new file. Nothing else is written under
// them: what stands under one while no command runs is what a command killed part way left.
namespace part_ext {
inline constexpr std::string_view kNewBook = ".wdb_new";
inline constexpr std::string_view kImport = ".wdb_import";
inline constexpr std::string_view kCopy = ".wdb_copy";        // an upgrade into a new file
inline constexpr std::string_view kUpgrade = ".wdb_upgrade";  // an upgrade in place
inline constexpr std::string_view kRebuild = ".wdb_rebuild";
inline constexpr std::string_view kNextYear = ".wdb_next";
inline constexpr std::string_view kBackup = ".wbk_part";
inline constexpr std::string_view kJxcNewBook = ".jdb_new";
inline constexpr std::string_view kCarry = ".jdb_carry";
inline constexpr std::string_view kJxcBackup = ".jbk_part";
}  // namespace part_ext

class PartBook {
 public:
  // `file`: the book's own path (system text). The temporary one is the same path with
  // `part_ext` (one of part_ext) in place of its extension; with `own_name` a mark of this
  // command's own comes before it ("<name>.<process>-<n><part_ext>"), for a new book that two
  // commands may name at once: neither then clears or names the other's part.
  PartBook(std::string file, std::string_view part_ext, bool own_name = false);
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
  // Makes the whole (and closed) book reach the disk under its temporary name: a command that
  // moves the old book away before the new one takes its name calls this first, so that a
  // whole new book stands while the name is empty. False when it cannot be synced.
  bool SyncWhole();
  // Gives the whole (and closed) book its own name. A file already there is never replaced:
  // false then, and the part is deleted, as it is when the rename fails. A new book (every
  // kind but an upgrade in place and the backups) takes up no journal standing under its name:
  // one is set aside first (SetJournalAside), and when it cannot be, the book is not placed;
  // nor a marker of the list's delete left under the name beside no book (it goes first).
  bool Place();

 private:
  std::string file_, part_;
  bool new_book_ = false;  // a book of its own, not the next file of a book that has a journal
  bool placed_ = false;
};

// Deletes the plain files of `folder` that stand under a temporary name, with their undo
// files: to be run only while no command runs (at start-up). The number deleted.
int DeleteLeftParts(std::string_view folder);

}  // namespace qirn
