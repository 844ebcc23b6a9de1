// The undo file's records, written and synced through the file seam, and putting them back.
#include "tablestore/undo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_seam.h"
#include "tablestore/crc.h"

namespace qirn {
namespace {

// The header starts with these eight bytes, and HoldsCommand reads only them, so zeroing them
// (ClearHeader) marks the file as holding no command.
constexpr char kMagic[8] = {'Q', 'I', 'R', 'N', 'U', 'N', 'D', '1'};
// Record head: salt, book offset and data length. The data and a CRC over head and data follow, so
// a 10-byte record takes 16 + 10 + 4 = 30 bytes.
constexpr size_t kRecordHead = 4 + 8 + 4;
// Header before the journal path: magic, salt, a zero word, book length, journal length and path
// length. With a 5-byte path the header CRC sits at 41 and the first record at 45.
constexpr size_t kFixed = 8 + 4 + 4 + 8 + 8 + 4;
// A file that grew past this is cut when its command ends.
constexpr int64_t kKept = int64_t{1} << 20;

// Values go out and come back in host byte order; the memcpy in Get allows unaligned positions.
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

uint32_t Crc(const char* p, size_t n) { return Crc32(0, p, n); }

// errno is read when the throw happens, so Raise must come straight after the failing call.
[[noreturn]] void Raise(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool HoldsCommand(int fd) {
  char head[sizeof kMagic];
  return Files().Pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

// Only a file above kKept is cut to zero bytes. A smaller one keeps its stale bytes, and the
// zeroed magic alone says no command is pending.
void ClearHeader(int fd, int64_t size) {
  static const char zeros[sizeof kMagic] = {};
  WriteAllAt(fd, zeros, sizeof zeros, 0, "clear undo file");
  if (size > kKept && Files().Ftruncate(fd, 0) != 0) Raise("cut undo file");
  SyncData(fd, "sync undo file");
}

std::string ReadAll(int fd) {
  const int64_t size = Files().SizeOf(fd);
  if (size < 0) Raise("undo file");
  std::string out(static_cast<size_t>(size), '\0');
  size_t done = 0;
  // A zero-byte read ends the loop early, so a file that shrank yields only what was read.
  while (done < out.size()) {
    const ssize_t r = Files().Pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Raise("read undo file");
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  return out;
}

}  // namespace

std::string UndoPathOf(const std::string& book_disk_path) { return book_disk_path + "-undo"; }

UndoFile::~UndoFile() { Close(); }

void UndoFile::Close() {
  if (fd_ >= 0) Files().Close(fd_);
  fd_ = -1;
  path_.clear();
  started_ = false;
  held_.clear();
}

void UndoFile::Open(const std::string& path) {
  if (fd_ >= 0 && path_ == path) return;
  Close();
  fd_ = Files().Open(path, O_RDWR | O_CREAT, 0644);
  if (fd_ < 0) Raise("open undo file");
  path_ = path;
  SyncFolderOf(path);
}

void UndoFile::Start(const std::string& path, int64_t book_length, int64_t journal_length,
                     const std::string& journal_disk_path) {
  Open(path);
  // The |1 keeps the salt nonzero, so zero-filled bytes never pass a record's salt check.
  static thread_local std::mt19937 random{std::random_device{}()};
  salt_ = static_cast<uint32_t>(random()) | 1u;
  held_.clear();
  held_.append(kMagic, sizeof kMagic);
  Put<uint32_t>(held_, salt_);
  Put<uint32_t>(held_, 0);
  Put<int64_t>(held_, book_length);
  Put<int64_t>(held_, journal_length);
  Put<uint32_t>(held_, static_cast<uint32_t>(journal_disk_path.size()));
  held_ += journal_disk_path;
  // This CRC covers everything from the magic through the journal path.
  Put<uint32_t>(held_, Crc(held_.data(), held_.size()));
  // The next Sync writes at offset 0, over the previous command's header and records.
  size_ = 0;
  started_ = true;
}

// Records only gather in held_; nothing reaches the disk until Sync.
void UndoFile::Save(int64_t offset, std::string_view original) {
  const size_t at = held_.size();
  Put<uint32_t>(held_, salt_);
  Put<int64_t>(held_, offset);
  Put<uint32_t>(held_, static_cast<uint32_t>(original.size()));
  held_.append(original);
  Put<uint32_t>(held_, Crc(held_.data() + at, held_.size() - at));
}

void UndoFile::Sync() {
  if (fd_ < 0) return;
  if (!held_.empty()) {
    WriteAllAt(fd_, held_.data(), held_.size(), size_, "write undo file");
    size_ += static_cast<int64_t>(held_.size());
    held_.clear();
  }
  SyncData(fd_, "sync undo file");
}

void UndoFile::Clear() {
  // Passing size_ lets a file that grew past kKept be cut at the end of its command.
  if (fd_ < 0 || !started_) return;
  held_.clear();
  started_ = false;
  ClearHeader(fd_, size_);
  size_ = 0;
}

void UndoFile::Remove(const std::string& path) {
  Close();
  const int fd = Files().Open(path, O_RDONLY, 0);
  if (fd < 0) return;
  const bool holds = HoldsCommand(fd);
  Files().Close(fd);
  // A file whose header still holds a command is kept, so Recover can use it later.
  if (!holds) Files().Unlink(path);
}

bool UndoFile::Recover(const std::string& path, int book_fd, bool trim) {
  const int fd = Files().Open(path, O_RDWR, 0);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { Files().Close(fd); }
  } closer{fd};
  // With no magic there is nothing to put back, and the file is left untouched.
  if (!HoldsCommand(fd)) return false;
  const std::string undo = ReadAll(fd);
  bool valid = false;
  size_t at = 0;
  int64_t book_length = 0, journal_length = -1;
  std::string journal_path;
  uint32_t salt = 0;
  // The size check comes first, so the subtractions below cannot wrap.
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
      // The walk stops at the first record with another salt or a bad CRC. Leftover bytes from an
      // earlier command differ in salt unless two random draws happened to match.
      if (Get<uint32_t>(&undo[at]) != salt || len > undo.size() - at - kRecordHead - 4) break;
      if (Get<uint32_t>(&undo[at + kRecordHead + len]) != Crc(&undo[at], kRecordHead + len)) break;
      records.emplace_back(at, len);
      at += kRecordHead + len + 4;
    }
    // Records are applied newest first, so where ranges overlap the earliest saved bytes are
    // written last and win.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const int64_t offset = Get<int64_t>(&undo[it->first + 4]);
      WriteAllAt(book_fd, &undo[it->first + kRecordHead], it->second, offset, "restore book");
    }
    const int64_t size = Files().SizeOf(book_fd);
    // Growth past the recorded length is cut only when trim is set.
    if (trim && size > book_length && Files().Ftruncate(book_fd, book_length) != 0)
      Raise("restore book length");
    SyncData(book_fd, "sync book");
    if (journal_length >= 0 && !journal_path.empty()) {
      const int jfd = Files().Open(journal_path, O_WRONLY, 0);
      if (jfd >= 0) {
        Closer jclose{jfd};
        // The journal is only shortened back to its recorded length, never lengthened.
        if (Files().SizeOf(jfd) > journal_length) {
          if (Files().Ftruncate(jfd, journal_length) != 0) Raise("restore journal length");
          SyncData(jfd, "sync journal");
        }
      }
    }
  }
  // A header that is not whole means nothing was overwritten yet.
  ClearHeader(fd, kKept + 1);
  // Whether or not the header was valid, the header is cleared above and the file is cut to zero,
  // because kKept + 1 forces that.
  return valid;
}

}  // namespace qirn
