// The undo file beside a book file ("<book file>-undo"): the original bytes of what a command
// too large to hold in memory overwrote in place, with the book's and the journal's lengths
// before it. Its records reach the disk before the bytes they protect; it is emptied when the
// command is done. Opening a book with a non-empty undo file puts the book back first.
//
//   header: "QIRNUND1", salt u32, 0 u32, book length i64, journal length i64 (-1: none),
//           journal path length u32, journal path, crc32 of all before it
//   record: salt u32, offset i64, length u32, the original bytes, crc32 of all before it
// (native byte order: the file never leaves this machine). A torn or stale record ends the
// list, and nothing after it was overwritten. A command ends by overwriting the header's
// first bytes with zeros: a file without the header holds no command.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qirn {

// The name of the undo file of a book file on disk.
std::string UndoPathOf(const std::string& book_disk_path);

class UndoFile {
 public:
  UndoFile() = default;
  ~UndoFile();
  UndoFile(const UndoFile&) = delete;
  UndoFile& operator=(const UndoFile&) = delete;

  // Starts a command's list in the undo file at path (made when missing).
  void Start(const std::string& path, int64_t book_length, int64_t journal_length,
             const std::string& journal_disk_path);
  bool Started() const { return started_; }
  // Adds a record of original bytes (held until Sync).
  void Save(int64_t offset, std::string_view original);
  // Writes the records held and syncs them.
  void Sync();
  // Ends the command: the header cleared and synced (the file cut when it grew large).
  void Clear();
  // Closes the file, and removes the file at path when it holds no command.
  void Remove(const std::string& path);

  // Puts back the command a non-empty undo file at path holds: the original bytes, the book
  // cut (when `trim`) and the journal cut to their lengths before it; then empties the file.
  // True when bytes were put back. The book is reached through book_fd.
  static bool Recover(const std::string& path, int book_fd, bool trim);

 private:
  void Open(const std::string& path);
  void Close();
  int fd_ = -1;
  std::string path_;
  bool started_ = false;
  uint32_t salt_ = 0;
  int64_t size_ = 0;   // bytes written for the command
  std::string held_;   // records not yet written
};

}  // namespace qirn
