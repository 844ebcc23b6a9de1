// The journal writer: opening the journal beside a book file and appending its records.
// Each record goes to the end of the file in one write; a text that would forge a record
// (CR or LF in the command or parameters, an end-of-data line in the data) is refused.
#include "tablestore/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/dates.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/undo_log.h"

namespace qirn {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Nothing but spaces and control bytes.
bool OnlyBlankBytes(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

int64_t JournalSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "journal");
  return st.st_size;
}

// A journal append inside a command: the undo file first learns the journal's length.
void BeforeAppend(TBaseDB& db, int64_t journal_length) {
  if (db.Undo()) db.Undo()->BeforeJournalAppend(db.File(), journal_length);
}

}  // namespace

std::string JournalPathOf(std::string_view book_path) {
  const size_t sep = FindLastGbkOf(book_path, "\\/");
  const size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
  const size_t dot = book_path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start) {
    return std::string(book_path) + ".dd";
  }
  std::string_view ext = book_path.substr(dot + 1);
  // The first letter: a double-byte character counts as one.
  size_t letter = ext.empty() ? 0 : 1;
  if (!ext.empty() && static_cast<unsigned char>(ext[0]) >= 0x81 && ext.size() >= 2) letter = 2;
  std::string path(book_path.substr(0, dot + 1));
  path.append(ext.substr(0, letter));
  path.append("dd");
  return path;
}

bool JournalTextsSafe(std::string_view command, std::string_view params, std::string_view data) {
  if (HasLineBreak(command) || HasLineBreak(params)) return false;
  size_t start = 0;
  while (start <= data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = data.size();
    if (IsSameText(Trim(data.substr(start, end - start)), kJournalDataEnd)) return false;
    if (end == data.size()) break;
    // CR LF is one line end; a lone CR or LF is one too.
    start = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
  }
  return true;
}

std::string JournalRecordText(std::string_view command, std::string_view params,
                              std::string_view data, int64_t size_before,
                              std::string_view time) {
  std::string out;
  out.reserve(command.size() + params.size() + data.size() + 96);
  out.append("com=").append(command).append(kCrLf);
  out.append("para=").append(params).append(kCrLf);
  out.append("data=").append(kCrLf);
  if (!OnlyBlankBytes(data)) out.append(data).append(kCrLf);
  out.append(kJournalDataEnd).append(kCrLf);
  out.append("dbsize=").append(std::to_string(size_before));
  out.append(",time=").append(time).append(kCrLf);
  return out;
}

// Writes all of text at the end of the file (the descriptor is opened with O_APPEND).
// On failure the file is cut back to its size before the call and the error raised.
void AppendToJournal(int fd, std::string_view text, int64_t size_before) {
  if (text.empty()) return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      if (done > 0) {
        const int rc = ::ftruncate(fd, size_before);
        (void)rc;  // the write's error is the one reported
      }
      throw std::system_error(err, std::generic_category(), "journal write");
    }
    done += static_cast<size_t>(n);
  }
  CountFileWrite();
}

bool AppendJournalText(TBaseDB& db, std::string_view text) {
  if (db.journal_fd < 0) return false;
  const int64_t size = JournalSize(db.journal_fd);
  BeforeAppend(db, size);
  AppendToJournal(db.journal_fd, text, size);
  return true;
}

// ---- TBaseDB: the journal file it holds ------------------------------------------

bool TBaseDB::OpenJournal(std::string_view book_path) {
  if (journal_fd >= 0) return true;
  const std::string disk = DiskPath(JournalPathOf(book_path));
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(disk.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      journal_fd = fd;
      journal_disk_ = disk;
      return true;
    }
    if (errno != ENOENT) {
      throw std::system_error(errno, std::generic_category(), "journal open " + disk);
    }
    fd = ::open(disk.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      journal_fd = fd;
      journal_disk_ = disk;
      return false;  // created
    }
    if (errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "journal create " + disk);
    }
    // Made by someone else in between: open it as existing.
  }
  throw std::system_error(EEXIST, std::generic_category(), "journal open " + disk);
}

bool TBaseDB::JournalEmpty() const {
  if (journal_fd < 0) return false;
  struct stat st {};
  if (::fstat(journal_fd, &st) != 0) {
    throw std::system_error(errno, std::generic_category(), "journal");
  }
  return st.st_size == 0;
}

void TBaseDB::CloseJournal() {
  if (journal_fd >= 0) {
    ::close(journal_fd);
    journal_fd = -1;
  }
  journal_disk_.clear();
}

int64_t TBaseDB::JournalLength() const {
  struct stat st {};
  if (journal_fd < 0 || ::fstat(journal_fd, &st) != 0) return 0;
  return st.st_size;
}

void TBaseDB::CutJournal(int64_t length) {
  if (journal_fd < 0 || JournalLength() <= length) return;
  if (::ftruncate(journal_fd, length) != 0)
    throw std::system_error(errno, std::generic_category(), "journal cut");
  CountFileWrite();
}

// ---- TBaseTable: the records of a journaled command ---------------------------------

bool TBaseTable::WriteJournal(std::string_view command, std::string_view params,
                              std::string_view data) {
  // Refused whether or not a journal is open, so that a command behaves the same either way.
  if (!JournalTextsSafe(command, params, data)) return false;
  if (db_ == nullptr || db_->journal_fd < 0) return true;  // no journal: nothing to write
  const int64_t book_size = db_->FileSize();
  std::string record =
      JournalRecordText(command, params, data, book_size, FormatDateByCode(100, Now()));
  const int64_t size = JournalSize(db_->journal_fd);
  db_->journal_record_at = size;
  // Inside a command the record goes out with the command's first change of the book.
  if (db_->Undo() &&
      db_->Undo()->DeferJournal(db_->journal_fd, size, book_size, record))
    return true;
  BeforeAppend(*db_, size);
  AppendToJournal(db_->journal_fd, record, size);
  return true;
}

void TBaseTable::WriteJournalSize() {
  if (db_ == nullptr || db_->journal_fd < 0) return;
  std::string line = "dbsize=" + std::to_string(db_->FileSize());
  line.append(kCrLf);
  // A record still waiting (the command never changed the book) goes out with its size line.
  int64_t size = 0;
  std::string text = db_->Undo() ? db_->Undo()->TakePendingJournal(size) : std::string();
  if (text.empty()) {
    size = JournalSize(db_->journal_fd);
    BeforeAppend(*db_, size);
  }
  text += line;
  AppendToJournal(db_->journal_fd, text, size);
}

}  // namespace qirn
