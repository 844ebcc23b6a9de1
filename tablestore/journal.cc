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
#include "common/file_seam.h"
#include "tablestore/book_log.h"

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

bool SetJournalAside(std::string_view book_path) {
  if (FileExists(book_path)) return true;
  const std::string journal = JournalPathOf(book_path);
  if (!FileExists(journal)) return true;
  const std::string disk = DiskPath(journal);
  const std::string aside = SetLogAside(disk);
  ReportJournalAside(disk, aside);
  return !aside.empty();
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
  try {
    AppendAll(fd, text.data(), text.size(), "journal write");
  } catch (...) {
    const int rc = Files().Ftruncate(fd, size_before);
    (void)rc;  // the write's error is the one reported
    throw;
  }
  CountFileWrite();
}

bool AppendJournalText(TBaseDB& db, std::string_view text) {
  if (db.journal_fd < 0) return false;
  if (db.Log()) {
    db.Log()->AppendJournal(db.journal_fd, text);
  } else {
    AppendToJournal(db.journal_fd, text, db.JournalLength());
  }
  return true;
}

// ---- The journal's tail after a crash -------------------------------------------------

namespace {

constexpr std::string_view kDataEndLine = "data_end=(~~!!!~~)\r\n";
constexpr std::string_view kSnapshotEnd = "\r\nDB_Init_End\r\n";

class JournalReader {
 public:
  explicit JournalReader(int fd) : fd_(fd), size_(Files().SizeOf(fd)) {}
  int64_t size() const { return size_; }
  // Bytes [from, to) of the file (cut to its end).
  std::string Read(int64_t from, int64_t to) {
    to = std::min(to, size_);
    if (from >= to) return "";
    std::string out(static_cast<size_t>(to - from), '\0');
    if (!ReadAllAt(fd_, out.data(), out.size(), from, "read journal")) return "";
    return out;
  }
  // The last place before `before` where `line` starts a line; -1 when none.
  int64_t FindLastLine(std::string_view line, int64_t before) {
    constexpr int64_t kWindow = int64_t{1} << 20;
    const auto overlap = static_cast<int64_t>(line.size());
    for (int64_t to = before; to > 0;) {
      const int64_t from = std::max<int64_t>(0, to - kWindow);
      const std::string w = Read(from, std::min(to + overlap, before));
      for (size_t at = w.rfind(line); at != std::string::npos;
           at = at == 0 ? std::string::npos : w.rfind(line, at - 1)) {
        const int64_t pos = from + static_cast<int64_t>(at);
        if (pos >= before) continue;
        if (pos == 0 || (at > 0 ? w[at - 1] == '\n' : Read(pos - 1, pos) == "\n")) return pos;
      }
      to = from;
    }
    return -1;
  }

 private:
  int fd_;
  int64_t size_;
};

// Reads "dbsize=<digits>" then either ",time=<text>" (with_time) or nothing, then CR LF, from
// `at` in text: the place after the line; -1 when the text ends first; -2 when it differs.
int64_t SizeLine(std::string_view text, size_t at, bool with_time) {
  constexpr std::string_view kKey = "dbsize=";
  size_t i = at;
  for (char c : kKey) {
    if (i >= text.size()) return -1;
    if (text[i++] != c) return -2;
  }
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i >= text.size()) return -1;
  if (digits == 0) return -2;
  if (with_time) {
    constexpr std::string_view kTime = ",time=";
    for (char c : kTime) {
      if (i >= text.size()) return -1;
      if (text[i++] != c) return -2;
    }
    while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
    if (i >= text.size()) return -1;
  }
  if (text[i] == '\0') return -1;  // zeros a crash left: the line was being written
  if (text.substr(i, 2) == "\r\n") return static_cast<int64_t>(i + 2);
  return i + 1 >= text.size() && text[i] == '\r' ? -1 : -2;
}

// True when the bytes are what a crash leaves of the start of a record: "com=" and more (the
// last end-of-data line lies before them, so no record after it is whole), a beginning of
// "com=", or zeros.
bool TornRecordShape(std::string_view rest) {
  const size_t text = rest.find_last_not_of('\0');
  if (text == std::string_view::npos) return true;
  const std::string_view head = rest.substr(0, std::min<size_t>(4, text + 1));
  return std::string_view("com=").substr(0, head.size()) == head;
}

// Where the record whose end-of-data line starts at data_end ends: after its two size lines,
// or, for a record of an older writer that lacks the second and has another record after
// it, after its first. -1 when the record is cut short.
int64_t RecordEnd(JournalReader& r, int64_t data_end) {
  const int64_t after = data_end + static_cast<int64_t>(kDataEndLine.size());
  const std::string t = r.Read(after, after + 4096);
  const int64_t six = SizeLine(t, 0, true);
  if (six < 0) return -1;
  const int64_t seven = SizeLine(t, static_cast<size_t>(six), false);
  if (seven >= 0) return after + seven;
  if (seven == -2 && t.compare(static_cast<size_t>(six), 4, "com=") == 0) return after + six;
  return -1;
}

// The end of the snapshot at the journal's head ("DB_Init_End" and its size line) before
// `before`; -1 when there is none.
int64_t SnapshotEnd(JournalReader& r, int64_t before) {
  const int64_t at = r.FindLastLine(kSnapshotEnd.substr(2), before);
  if (at < 0) return -1;
  const int64_t after = at + static_cast<int64_t>(kSnapshotEnd.size()) - 2;
  const std::string t = r.Read(after, after + 4096);
  const int64_t line = SizeLine(t, 0, true);
  return line < 0 ? -1 : after + line;
}

}  // namespace

int64_t WholeJournalLength(int fd) {
  JournalReader r(fd);
  const int64_t size = r.size();
  if (size <= 0) return size < 0 ? 0 : size;
  const int64_t last = r.FindLastLine(kDataEndLine, size);
  int64_t whole = last >= 0 ? RecordEnd(r, last) : SnapshotEnd(r, size);
  if (last >= 0 && whole < 0) {
    // The last record is cut short: it goes back to where it began, after the record or the
    // snapshot before it.
    const int64_t before = r.FindLastLine(kDataEndLine, last);
    const int64_t start = before >= 0 ? RecordEnd(r, before) : SnapshotEnd(r, last);
    return start >= 0 && r.Read(start, start + 4) == "com=" ? start : size;
  }
  if (whole < 0 || whole >= size) return size;
  return TornRecordShape(r.Read(whole, size)) ? whole : size;
}

// ---- TBaseDB: the journal file it holds ------------------------------------------

bool TBaseDB::OpenJournal(std::string_view book_path) {
  if (journal_fd >= 0) return true;
  const std::string disk = DiskPath(JournalPathOf(book_path));
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = Files().Open(disk, O_RDWR | O_APPEND, 0);
    if (fd >= 0) {
      journal_fd = fd;
      journal_disk_ = disk;
      if (log_) log_->SetJournal(fd, disk);
      return true;
    }
    if (errno != ENOENT) {
      throw std::system_error(errno, std::generic_category(), "journal open " + disk);
    }
    fd = Files().Open(disk, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      journal_fd = fd;
      journal_disk_ = disk;
      // The new name reaches the disk with the book's next checkpoint (its folder synced).
      if (log_) log_->SetJournal(fd, disk);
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
  return JournalLength() == 0;
}

void TBaseDB::CloseJournal() {
  if (journal_fd >= 0) {
    Files().Close(journal_fd);
    journal_fd = -1;
  }
  journal_disk_.clear();
}

int64_t TBaseDB::JournalLength() const {
  if (journal_fd < 0) return 0;
  if (log_) return log_->JournalLength(journal_fd);
  const int64_t size = Files().SizeOf(journal_fd);
  if (size < 0) throw std::system_error(errno, std::generic_category(), "journal");
  return size;
}

void TBaseDB::CutJournal(int64_t length) {
  if (journal_fd < 0 || JournalLength() <= length) return;
  if (log_) {
    log_->CutJournal(journal_fd, length);
    return;
  }
  if (Files().Ftruncate(journal_fd, length) != 0)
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
  const std::string record =
      JournalRecordText(command, params, data, book_size, FormatDateByCode(100, Now()));
  db_->journal_record_at = db_->JournalLength();
  AppendJournalText(*db_, record);
  return true;
}

void TBaseTable::WriteJournalSize() {
  if (db_ == nullptr || db_->journal_fd < 0) return;
  std::string line = "dbsize=" + std::to_string(db_->FileSize());
  line.append(kCrLf);
  AppendJournalText(*db_, line);
}

}  // namespace qirn
