// The undo file of a book: saving original bytes before a command overwrites them, emptying
// the file when the command ends, and putting the bytes back after a crash or a failed
// command. Layout (native byte order, the file never leaves this machine):
//   header: "QIRNUND1", salt u32, 0 u32, book length i64, journal length i64 (-1: none),
//           journal path length u32, journal path, crc32 of all before it
//   record: salt u32, offset i64, length u32, the original bytes, crc32 of all before it
// A record is written whole before the bytes it saves are overwritten; a torn or stale
// record (wrong salt or crc) ends the list, and nothing after it was overwritten. A command
// ends by overwriting the header's first bytes with zeros (cheaper than cutting the file;
// the file is cut when it has grown large): a file without the header holds no command.
#include "tablestore/undo_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <system_error>
#include <utility>

#include "tablestore/base_db.h"
#include "tablestore/book_file.h"
#include "tablestore/journal.h"
#include "tablestore/table_index.h"

namespace qirn {

namespace {

constexpr char kMagic[8] = {'Q', 'I', 'R', 'N', 'U', 'N', 'D', '1'};
// Original bytes are saved in whole blocks, each once. Small blocks keep a command that changes
// one field of many records (a renumbering) from saving every record whole.
constexpr int64_t kBlock = 64;
// Undo records held while a batch runs are written out once they pass this size: held, they
// only have to reach the file before the book bytes they protect, and writing them sooner is
// as safe.
constexpr size_t kHeldUndoLimit = size_t{1} << 20;
constexpr size_t kRecordHead = 4 + 8 + 4;

std::atomic<bool> g_sync{false};
std::atomic<bool> g_undo_enabled{true};
std::atomic<long> g_kill_after{0};
std::atomic<long> g_write_count{0};
std::atomic<int> g_kill_signal{SIGKILL};

[[noreturn]] void ThrowIo(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

template <class T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T Get(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Crc(const char* p, size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt part = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    c = crc32(c, reinterpret_cast<const Bytef*>(p), part);
    p += part;
    n -= part;
  }
  return static_cast<uint32_t>(c);
}

void PwriteAll(int fd, const char* p, size_t n, int64_t at, const char* what) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, n - done, at + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) ThrowIo(what);
    done += static_cast<size_t>(r);
  }
}

void SyncFd(int fd) {
  if (fd >= 0 && ::fdatasync(fd) != 0 && errno != EINVAL) ThrowIo("sync");
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// True when the file starts with a whole header's mark: a command may be in it.
bool HoldsCommand(int fd) {
  char head[sizeof kMagic];
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

// Marks the file as holding no command; cuts it when it has grown past `keep` bytes.
void ClearUndo(int fd, int64_t size, int64_t keep) {
  static const char zeros[sizeof kMagic] = {};
  PwriteAll(fd, zeros, sizeof zeros, 0, "clear undo file");
  if (size > keep && ::ftruncate(fd, 0) != 0) ThrowIo("cut undo file");
}

constexpr int64_t kUndoKept = int64_t{1} << 20;

std::string ReadAll(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowIo("undo file");
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t r = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ThrowIo("read undo file");
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  return out;
}

}  // namespace

std::string UndoPathOf(const std::string& book_disk_path) { return book_disk_path + "-undo"; }

void SetSyncWrites(bool on) { g_sync.store(on); }
bool SyncWrites() { return g_sync.load(std::memory_order_relaxed); }

void SetUndoEnabled(bool on) { g_undo_enabled.store(on); }

void KillAfterFileWrites(long n, int signal) {
  g_write_count.store(0);
  g_kill_signal.store(signal);
  g_kill_after.store(n);
}

void CountFileWrite() {
  const long limit = g_kill_after.load(std::memory_order_relaxed);
  if (limit <= 0) return;
  if (g_write_count.fetch_add(1) + 1 < limit) return;
  const int signal = g_kill_signal.load();
  if (signal != SIGKILL) g_kill_after.store(0);
  ::raise(signal);
}

// ---- The registry ------------------------------------------------------------------------

std::shared_ptr<UndoLog> UndoLog::ForFile(uint64_t device, uint64_t inode,
                                          const std::string& book_path) {
  static std::mutex registry_mutex;
  static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<UndoLog>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  std::weak_ptr<UndoLog>& slot = registry[{device, inode}];
  std::shared_ptr<UndoLog> log = slot.lock();
  if (!log) {
    log = std::make_shared<UndoLog>();
    log->device_ = device;
    log->inode_ = inode;
    slot = log;
  }
  std::lock_guard<std::mutex> own(log->mutex_);
  // A renamed book takes its undo file's name along, at once or when its command ends.
  if (log->book_path_ != book_path) {
    log->renamed_to_ = book_path;
    log->TakeNewNameLocked();
  }
  return log;
}

void UndoLog::TakeNewNameLocked() {
  if (renamed_to_.empty() || depth_ > 0 || started_) return;
  if (fd_ >= 0) {
    if (!HoldsCommand(fd_)) ::unlink(path_.c_str());
    CloseUndoFileLocked();
  }
  book_path_ = std::move(renamed_to_);
  renamed_to_.clear();
  path_ = UndoPathOf(book_path_);
}

UndoLog::~UndoLog() { CloseUndoFileLocked(); }

void UndoLog::CloseUndoFileLocked() {
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The undo file is written through a shared mapping: a record copied there is in the
// system's cache at once, before the book write that follows it, without a system call.
// Its room is reserved on disk first, so that a full disk is an error here and never a
// fault in the middle of a copy.
void UndoLog::EnsureRoomLocked(int64_t need) {
  if (map_ != nullptr && need <= static_cast<int64_t>(map_len_)) return;
  size_t len = map_len_ > 0 ? map_len_ : size_t{64} << 10;
  while (static_cast<int64_t>(len) < need) len *= 2;
  const int rc = ::posix_fallocate(fd_, 0, static_cast<off_t>(len));
  if (rc != 0) {
    errno = rc;
    ThrowIo("reserve undo file");
  }
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) ThrowIo("map undo file");
  map_ = static_cast<char*>(p);
  map_len_ = len;
}

// With the power-loss setting the bytes [from, to) of the mapping reach the disk now.
void UndoLog::SyncMappedLocked(int64_t from, int64_t to) {
  if (map_ == nullptr || !SyncWrites()) return;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t start = from / page * page;
  if (::msync(map_ + start, static_cast<size_t>(to - start), MS_SYNC) != 0) ThrowIo("sync undo file");
}

bool UndoLog::OpenUndoFile(bool create) {
  if (fd_ >= 0) return true;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ >= 0 || !create) return fd_ >= 0;
  if (errno != ENOENT) ThrowIo("open undo file");
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowIo("create undo file");
  if (SyncWrites()) SyncFolderOf(path_);
  return true;
}

void UndoLog::Unbind() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bound_ > 0) --bound_;
  CloseIfIdleLocked();
}

// With no object on the book and no command running, an empty undo file goes away; one that
// still holds a command (a rollback that failed) stays for the next open.
void UndoLog::CloseIfIdleLocked() {
  if (bound_ > 0 || depth_ > 0 || fd_ < 0) return;
  if (!HoldsCommand(fd_)) ::unlink(path_.c_str());
  CloseUndoFileLocked();
}

// ---- Commands ----------------------------------------------------------------------------

void UndoLog::Begin(int journal_fd, const std::string& journal_disk_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_++ > 0) return;
  journal_fd_ = journal_fd;
  journal_path_ = journal_fd >= 0 ? journal_disk_path : std::string();
}

bool UndoLog::Active() {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_ > 0;
}

uint64_t UndoLog::Writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

int UndoLog::BookFd(BookFile& file, int& own_fd) {
  own_fd = -1;
  uint64_t device = 0, inode = 0;
  if (file.Identity(device, inode) && device == device_ && inode == inode_)
    return file.Descriptor();
  own_fd = ::open(book_path_.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (own_fd >= 0 && (::fstat(own_fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
                      static_cast<uint64_t>(st.st_ino) != inode_)) {
    ::close(own_fd);
    own_fd = -1;
  }
  return own_fd;
}

bool UndoLog::End(BookFile& file, bool failed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ == 0 || --depth_ > 0) return false;
  bool rolled_back = false;
  if (started_ || !pending_journal_.empty()) {
    int own = -1;
    const int fd = BookFd(file, own);
    try {
      WriteHeldLocked();
      if (!failed) {
        CommitLocked(fd);
      } else if (fd >= 0) {
        rolled_back = RecoverLocked(fd, bound_ <= 1);
      }  // a book out of reach keeps its undo file for its next open
    } catch (...) {
      if (own >= 0) ::close(own);
      ResetCommandLocked();
      CloseIfIdleLocked();
      throw;
    }
    if (own >= 0) ::close(own);
    if (rolled_back && fd == file.Descriptor()) file.Size();
  }
  ResetCommandLocked();
  TakeNewNameLocked();
  CloseIfIdleLocked();
  return rolled_back;
}

void UndoLog::ResetCommandLocked() {
  started_ = false;
  held_.clear();
  pending_journal_.clear();
  pending_fd_ = -1;
  undo_size_ = 0;
  journal_fd_ = -1;
  journal_path_.clear();
  for (int64_t w : saved_words_) saved_[static_cast<size_t>(w)] = 0;
  saved_words_.clear();
}

// The book and journal reach the disk (with the power-loss setting) before the undo file is
// emptied: emptying it is the moment the command counts as done.
void UndoLog::CommitLocked(int book_fd) {
  FlushJournalLocked();
  if (!started_) return;
  if (SyncWrites()) {
    SyncFd(book_fd);
    SyncFd(journal_fd_);
  }
  if (map_ != nullptr && undo_size_ <= kUndoKept) {
    std::memset(map_, 0, sizeof kMagic);
    SyncMappedLocked(0, sizeof kMagic);
  } else {
    // A large command: the file goes back to its usual size.
    if (map_ != nullptr) ::munmap(map_, map_len_);
    map_ = nullptr;
    map_len_ = 0;
    ClearUndo(fd_, undo_size_, 0);
    if (SyncWrites()) SyncFd(fd_);
  }
  CountFileWrite();
}

// The header of the command's undo list; the caller writes it (with the first records).
std::string UndoLog::StartRecordLocked(int64_t book_length, int64_t journal_length) {
  OpenUndoFile(true);
  static thread_local std::mt19937 random{std::random_device{}()};
  salt_ = static_cast<uint32_t>(random()) | 1u;
  book_length_ = book_length;
  std::string head(kMagic, sizeof kMagic);
  Put<uint32_t>(head, salt_);
  Put<uint32_t>(head, 0);
  Put<int64_t>(head, book_length_);
  Put<int64_t>(head, journal_length);
  Put<uint32_t>(head, static_cast<uint32_t>(journal_path_.size()));
  head += journal_path_;
  Put<uint32_t>(head, Crc(head.data(), head.size()));
  undo_size_ = 0;
  const size_t blocks = static_cast<size_t>((book_length_ + kBlock - 1) / kBlock);
  const size_t words = (blocks + 63) / 64;
  if (saved_.size() < words) saved_.resize(words, 0);
  started_ = true;
  return head;
}

void UndoLog::FlushJournalLocked() {
  if (pending_journal_.empty()) return;
  WriteHeldLocked();  // the command's header reaches the undo file before its record the journal
  std::string text = std::move(pending_journal_);
  pending_journal_.clear();
  AppendToJournal(pending_fd_, text, pending_journal_length_);
}

bool UndoLog::DeferJournal(int journal_fd, int64_t journal_length, int64_t book_length,
                           std::string& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ == 0 || started_) return false;
  FlushJournalLocked();  // an earlier record of this command stays in front
  if (!pending_journal_.empty()) return false;
  pending_fd_ = journal_fd;
  pending_journal_length_ = journal_length;
  pending_book_length_ = book_length;
  pending_journal_ = std::move(record);
  return true;
}

std::string UndoLog::TakePendingJournal(int64_t& journal_length) {
  std::lock_guard<std::mutex> lock(mutex_);
  journal_length = pending_journal_length_;
  std::string text = std::move(pending_journal_);
  pending_journal_.clear();
  return text;
}

void UndoLog::WriteUndoLocked(const std::string& bytes) {
  WriteHeldLocked();  // what was held goes first
  const int64_t end = undo_size_ + static_cast<int64_t>(bytes.size());
  EnsureRoomLocked(end);
  std::memcpy(map_ + undo_size_, bytes.data(), bytes.size());
  SyncMappedLocked(undo_size_, end);
  CountFileWrite();
  undo_size_ = end;
}

void UndoLog::WriteHeldLocked() {
  if (held_.empty()) return;
  const int64_t end = undo_size_ + static_cast<int64_t>(held_.size());
  EnsureRoomLocked(end);
  std::memcpy(map_ + undo_size_, held_.data(), held_.size());
  SyncMappedLocked(undo_size_, end);
  CountFileWrite();
  undo_size_ = end;
  held_.clear();  // its room serves the command's next records
}

void UndoLog::WriteHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteHeldLocked();
}

void UndoLog::BeforeJournalAppend(BookFile& file, int64_t journal_length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ == 0 || started_) return;
  FlushJournalLocked();
  WriteUndoLocked(StartRecordLocked(file.Size(), journal_length));
}

void UndoLog::BeforeBookWrite(BookFile& file, int64_t offset, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ == 0) return;
  ++writes_;
  // Within a batch the records go straight to the held ones (no copy of their own).
  const bool hold = file.Batching();
  std::string own;
  std::string& rec = hold ? held_ : own;
  const bool first = !started_;
  if (first) {
    int64_t journal_length = -1;
    if (!pending_journal_.empty()) {
      journal_length = pending_journal_length_;
    } else if (journal_fd_ >= 0) {
      struct stat st {};
      if (::fstat(journal_fd_, &st) != 0) ThrowIo("journal");
      journal_length = st.st_size;
    }
    rec += StartRecordLocked(pending_journal_.empty() ? file.Size() : pending_book_length_,
                             journal_length);
  }
  int64_t end = offset + static_cast<int64_t>(n);
  if (end > book_length_) end = book_length_;
  int64_t run_start = -1;
  auto flush = [&](int64_t from, int64_t to) {
    if (to > book_length_) to = book_length_;
    const size_t len = static_cast<size_t>(to - from);
    const char* p = file.View(from, len);
    if (p == nullptr) throw std::runtime_error("undo: book bytes unreadable");
    const size_t at = rec.size();
    Put<uint32_t>(rec, salt_);
    Put<int64_t>(rec, from);
    Put<uint32_t>(rec, static_cast<uint32_t>(len));
    rec.append(p, len);
    Put<uint32_t>(rec, Crc(rec.data() + at, rec.size() - at));
  };
  for (int64_t b = offset < 0 ? 0 : offset / kBlock; offset >= 0 && b * kBlock < end; ++b) {
    uint64_t& word = saved_[static_cast<size_t>(b / 64)];
    const uint64_t bit = uint64_t{1} << (b % 64);
    if (word & bit) {
      if (run_start >= 0) flush(run_start, b * kBlock);
      run_start = -1;
      continue;
    }
    if (word == 0) saved_words_.push_back(b / 64);
    word |= bit;
    if (run_start < 0) run_start = b * kBlock;
  }
  if (run_start >= 0) flush(run_start, ((end + kBlock - 1) / kBlock) * kBlock);
  if (!hold) {
    if (!own.empty()) WriteUndoLocked(own);
  } else if (held_.size() >= kHeldUndoLimit) {
    WriteHeldLocked();
  }
  // The command's record follows the header and precedes its first change of the book.
  if (first) FlushJournalLocked();
}

// ---- Putting the bytes back --------------------------------------------------------------

bool UndoLog::Recover(BookFile& file, bool trim) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ > 0) return false;
  if (!OpenUndoFile(false)) return false;
  const bool put_back = RecoverLocked(file.Descriptor(), trim);
  file.Size();
  return put_back;
}

bool UndoLog::RecoverLocked(int book_fd, bool trim) {
  if (!HoldsCommand(fd_)) return false;
  const std::string undo = ReadAll(fd_);
  bool valid = false;
  size_t at = 0;
  int64_t book_length = 0, journal_length = -1;
  std::string journal_path;
  uint32_t salt = 0;
  constexpr size_t kFixed = 8 + 4 + 4 + 8 + 8 + 4;
  if (undo.size() >= kFixed + 4 && std::memcmp(undo.data(), kMagic, sizeof kMagic) == 0) {
    const uint32_t path_len = Get<uint32_t>(&undo[kFixed - 4]);
    if (path_len <= undo.size() - kFixed - 4 &&
        Get<uint32_t>(&undo[kFixed + path_len]) == Crc(undo.data(), kFixed + path_len)) {
      salt = Get<uint32_t>(&undo[8]);
      book_length = Get<int64_t>(&undo[16]);
      journal_length = Get<int64_t>(&undo[24]);
      journal_path.assign(&undo[kFixed], path_len);
      at = kFixed + path_len + 4;
      valid = true;
    }
  }
  if (valid) {
    // The records, newest first: each range was saved once, so the order matters only for
    // damage we cannot see.
    std::vector<std::pair<size_t, size_t>> records;  // (offset in undo, length)
    while (undo.size() - at >= kRecordHead + 4) {
      const uint32_t len = Get<uint32_t>(&undo[at + 12]);
      if (Get<uint32_t>(&undo[at]) != salt || len > undo.size() - at - kRecordHead - 4) break;
      if (Get<uint32_t>(&undo[at + kRecordHead + len]) != Crc(&undo[at], kRecordHead + len)) break;
      records.emplace_back(at, len);
      at += kRecordHead + len + 4;
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const int64_t offset = Get<int64_t>(&undo[it->first + 4]);
      PwriteAll(book_fd, &undo[it->first + kRecordHead], it->second, offset, "restore book");
    }
    struct stat st {};
    if (trim && ::fstat(book_fd, &st) == 0 && st.st_size > book_length &&
        ::ftruncate(book_fd, book_length) != 0)
      ThrowIo("restore book length");
    SyncFd(book_fd);
    if (journal_length >= 0 && !journal_path.empty()) {
      const int jfd = ::open(journal_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (jfd >= 0) {
        if (::fstat(jfd, &st) == 0 && st.st_size > journal_length) {
          if (::ftruncate(jfd, journal_length) != 0) {
            ::close(jfd);
            ThrowIo("restore journal length");
          }
          SyncFd(jfd);
        }
        ::close(jfd);
      }
    }
  }
  // A header that is not whole means nothing was overwritten yet.
  if (map_ != nullptr) ::munmap(map_, map_len_);  // the file is cut: no mapping past its end
  map_ = nullptr;
  map_len_ = 0;
  ClearUndo(fd_, 0, -1);
  SyncFd(fd_);
  return valid;
}

// ---- Scopes ------------------------------------------------------------------------------

CommandScope::CommandScope(TBaseDB& db) : exceptions_(std::uncaught_exceptions()) {
  if (!db.IsOpen() || !db.Undo() || !g_undo_enabled.load(std::memory_order_relaxed)) return;
  db_ = &db;
  log_ = db.Undo();
  log_->Begin(db.journal_fd, db.JournalDiskPath());
  writes_at_begin_ = log_->Writes();
}

CommandScope::~CommandScope() {
  if (!log_) return;
  const bool failed = std::uncaught_exceptions() > exceptions_;
  try {
    db_->File().WriteHeldNow();  // a batch that outlives the command has its bytes out first
    if (log_->End(db_->File(), failed)) db_->DropIndexes();
  } catch (...) {
    // The undo file keeps the command; the next open of the book puts it back.
  }
}

bool CommandScope::BookChanged() { return log_ && log_->Writes() != writes_at_begin_; }

void CommandScope::DropJournalRecord(int64_t record_at) {
  int64_t unused = 0;
  if (log_ && !log_->TakePendingJournal(unused).empty()) return;  // never written
  if (db_ != nullptr) db_->CutJournal(record_at);
}

}  // namespace qirn
