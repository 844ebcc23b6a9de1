// The write-ahead log's file: its header, frames appended and synced, and frames read back.
#include "tablestore/wal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <vector>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/file_seam.h"
#include "tablestore/crc.h"

namespace qirn {
namespace {

constexpr char kMagic[8] = {'Q', 'I', 'R', 'N', 'W', 'A', 'L', '1'};
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderFixed = 44;  // up to the journal path
constexpr size_t kIdentityEntry = 16;  // offset i64, length u32, crc u32
// The mark of a log being written into its book, in the header's last bytes.
constexpr char kApplying[8] = {'A', 'P', 'P', 'L', 'Y', 'I', 'N', 'G'};
constexpr int64_t kApplyingAt = WalFile::kHeaderSize - static_cast<int64_t>(sizeof kApplying);
// The log grows by this much at a time, its new room written with zeros (and synced with the
// frame that needed it): the frames after it then overwrite blocks the file already holds, and
// their syncs have neither blocks to find nor a file length to record.
constexpr int64_t kGrowStep = int64_t{1} << 20;
constexpr int64_t kLargest = int64_t{32} << 20;

template <class T>
void Put(std::string& out, T v) {
  char b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
  out.append(b, sizeof b);
}
template <class T>
void PutAt(char* p, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
}
template <class T>
T Get(const char* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<T>(v);
}


uint32_t NewSalt(uint32_t old) {
  static thread_local std::mt19937 random{std::random_device{}()};
  uint32_t s;
  do {
    s = static_cast<uint32_t>(random());
  } while (s == 0 || s == old);
  return s;
}

[[noreturn]] void Raise(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::string WalPathOf(const std::string& book_disk_path) { return book_disk_path + "-wal"; }

// ---- Payloads ------------------------------------------------------------------------------

void WalPayload::Start(int64_t book_length, int64_t journal_at, std::string_view journal,
                       uint32_t range_count, size_t range_bytes) {
  out_.resize(begin_);
  // The text grows by doubling: payloads are kept one after another in it.
  const size_t need = begin_ + 24 + journal.size() + size_t{12} * range_count + range_bytes;
  if (out_.capacity() < need) out_.reserve(std::max(need, 2 * out_.capacity()));
  Put<int64_t>(out_, book_length);
  Put<int64_t>(out_, journal_at);
  Put<uint32_t>(out_, static_cast<uint32_t>(journal.size()));
  out_.append(journal);
  Put<uint32_t>(out_, range_count);
}

char* WalPayload::AddRange(int64_t offset, uint32_t n) {
  Put<int64_t>(out_, offset);
  Put<uint32_t>(out_, n);
  const size_t at = out_.size();
  out_.resize(at + n);
  return out_.data() + at;
}

bool WalFrame::Parse(std::string_view payload, WalFrame& f) {
  if (payload.size() < 24) return false;
  f.book_length = Get<int64_t>(payload.data());
  f.journal_at = Get<int64_t>(payload.data() + 8);
  const uint32_t jn = Get<uint32_t>(payload.data() + 16);
  if (jn > payload.size() - 20) return false;
  f.journal = payload.substr(20, jn);
  f.ranges = payload.substr(20 + jn);
  return true;
}

bool WalFrame::ForEachRange(const std::function<void(int64_t, std::string_view)>& visit) const {
  if (ranges.size() < 4) return false;
  const uint32_t count = Get<uint32_t>(ranges.data());
  size_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (ranges.size() - at < 12) return false;
    const int64_t offset = Get<int64_t>(ranges.data() + at);
    const uint32_t n = Get<uint32_t>(ranges.data() + at + 8);
    at += 12;
    if (ranges.size() - at < n || offset < 0) return false;
    visit(offset, ranges.substr(at, n));
    at += n;
  }
  return at == ranges.size();
}

// ---- Blocks --------------------------------------------------------------------------------

WalFile::Blocks::~Blocks() { Release(); }

void WalFile::Blocks::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void WalFile::Blocks::Reserve(size_t n) {
  if (n <= capacity_) return;
  size_t capacity = std::max(capacity_ * 2, 16 * kBlock);
  while (capacity < n) capacity *= 2;
  void* p = nullptr;
  if (::posix_memalign(&p, kBlock, capacity) != 0) throw std::bad_alloc();
  if (size_ > 0) std::memcpy(p, data_, size_);
  std::free(data_);
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
}

void WalFile::Blocks::Append(const void* bytes, size_t n) {
  if (n == 0) return;
  Reserve(size_ + n);
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

void WalFile::Blocks::Resize(size_t n) {
  if (n > size_) {
    Reserve(n);
    std::memset(data_ + size_, 0, n - size_);
  }
  size_ = n;
}

void WalFile::Blocks::KeepFrom(size_t from) {
  if (from >= size_) {
    size_ = 0;
    return;
  }
  if (from > 0) std::memmove(data_, data_ + from, size_ - from);
  size_ -= from;
}

// ---- The log -------------------------------------------------------------------------------

WalFile::~WalFile() { Close(); }

void WalFile::Close() {
  if (fd_ >= 0) Files().Close(fd_);
  if (direct_fd_ >= 0) Files().Close(direct_fd_);
  fd_ = direct_fd_ = -1;
  path_.clear();
  end_ = allocated_ = 0;
  pending_.Release();
  writing_.Release();  // no sync runs while the log closes
  pending_at_ = -1;
  written_to_ = 0;
  cached_writes_ = false;
}

// Frames go to the disk around the page cache where the system lets them: their sync then has
// only the disk's cache to flush, not the page cache's pages to write first, and where nothing
// went through the page cache since the last sync, the write itself is the sync. A test's
// simulated disk takes every write through the log's own descriptor.
void WalFile::OpenDirect() {
  direct_refused_ = false;
  if (direct_fd_ >= 0 || !Files().WritesAroundCache()) return;
  direct_fd_ = Files().Open(path_, O_RDWR | O_DIRECT, 0);  // -1: not here; fd_ writes all
}

bool WalFile::OpenExisting(const std::string& path) {
  Close();
  fd_ = Files().Open(path, O_RDWR, 0);
  if (fd_ < 0) {
    if (errno == ENOENT) return false;
    Raise("open write-ahead log");
  }
  path_ = path;
  allocated_ = Files().SizeOf(fd_);
  if (allocated_ < 0) Raise("write-ahead log");
  OpenDirect();  // a log found after a crash goes on serving its book once read back
  frames_at_ = end_ = kHeaderSize;
  version_ = 0;
  applying_ = false;
  identity_.clear();
  return true;
}

bool WalFile::ReadHeader(int64_t book_size, std::string& journal_name, int64_t& book_length) {
  if (fd_ < 0) return false;
  identity_.clear();
  std::string head(static_cast<size_t>(kHeaderSize), '\0');
  if (!ReadAllAt(fd_, head.data(), head.size(), 0, "read write-ahead log")) return false;
  const uint32_t version = Get<uint32_t>(head.data() + 8);
  const uint32_t path_len = Get<uint32_t>(head.data() + kHeaderFixed - 4);
  if (std::memcmp(head.data(), kMagic, sizeof kMagic) != 0 || (version != 1 && version != 2) ||
      path_len > head.size() - kHeaderFixed - 4)
    return false;
  size_t crc_at = kHeaderFixed + path_len;
  std::vector<std::pair<int64_t, uint32_t>> pages;  // (offset, length), crc checked below
  std::vector<uint32_t> page_crcs;
  if (version == 2) {
    if (crc_at + 4 > head.size() - sizeof kApplying) return false;
    const uint32_t count = Get<uint32_t>(head.data() + crc_at);
    if (count > kMaxIdentityPages ||
        crc_at + 4 + count * kIdentityEntry + 4 > head.size() - sizeof kApplying)
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      const char* e = head.data() + crc_at + 4 + i * kIdentityEntry;
      pages.emplace_back(Get<int64_t>(e), Get<uint32_t>(e + 8));
      page_crcs.push_back(Get<uint32_t>(e + 12));
    }
    crc_at += 4 + count * kIdentityEntry;
  }
  if (Get<uint32_t>(head.data() + crc_at) != Crc32(0, head.data(), crc_at)) return false;
  fits_book_ = Get<int64_t>(head.data() + 24) <= book_size;
  int64_t frames_at = kHeaderSize;
  if (version == 2) {
    frames_at = static_cast<int64_t>(Get<uint64_t>(head.data() + 16));
    // The identity's bytes follow the header; a torn one was being written when the log was
    // started afresh, and no frame of this header can follow it.
    int64_t at = kHeaderSize;
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto [offset, length] = pages[i];
      if (length > 4096 || offset < 0 || at + length > frames_at) return false;
      WalIdentityPage page{offset, std::string(length, '\0')};
      if (!ReadAllAt(fd_, page.bytes.data(), length, at, "read write-ahead log") ||
          Crc32(0, page.bytes.data(), length) != page_crcs[i])
        return false;
      at += length;
      identity_.push_back(std::move(page));
    }
    if (frames_at < at || frames_at > allocated_) return false;
  }
  version_ = static_cast<int>(version);
  applying_ = std::memcmp(head.data() + kApplyingAt, kApplying, sizeof kApplying) == 0;
  frames_at_ = end_ = frames_at;
  salt_ = Get<uint32_t>(head.data() + 12);
  chain_ = Get<uint32_t>(head.data() + crc_at);
  journal_name.assign(head.data() + kHeaderFixed, path_len);
  book_length = Get<int64_t>(head.data() + 24);
  return true;
}

void WalFile::ClearApplying() {
  if (fd_ < 0 || !applying_) return;
  static const char zeros[sizeof kApplying] = {};
  WriteAllAt(fd_, zeros, sizeof zeros, kApplyingAt, "mark write-ahead log");
  SyncData(fd_, "sync write-ahead log");
  applying_ = false;
}

void WalFile::MarkApplying() {
  if (fd_ < 0 || applying_) return;
  WriteAllAt(fd_, kApplying, sizeof kApplying, kApplyingAt, "mark write-ahead log");
  SyncData(fd_, "sync write-ahead log");
  applying_ = true;
}

void WalFile::ReadFrames(const std::function<bool(const WalFrame&)>& visit) {
  if (fd_ < 0) return;
  const uint32_t salt = salt_;
  uint32_t chain = chain_;
  int64_t at = frames_at_;
  std::string payload;
  for (uint32_t number = 0;; ++number) {
    char fh[kFrameHead];
    if (allocated_ - at < static_cast<int64_t>(kFrameHead) ||
        !ReadAllAt(fd_, fh, sizeof fh, at, "read write-ahead log"))
      break;
    const uint32_t n = Get<uint32_t>(fh + 8);
    if (Get<uint32_t>(fh) != salt || Get<uint32_t>(fh + 4) != number ||
        static_cast<int64_t>(n) > allocated_ - at - static_cast<int64_t>(kFrameHead) || n < 24)
      break;
    payload.resize(n);
    if (!ReadAllAt(fd_, payload.data(), n, at + static_cast<int64_t>(kFrameHead),
                   "read write-ahead log"))
      break;
    const uint32_t crc = Crc32(Crc32(chain, fh, 12), payload.data(), n);
    if (crc != Get<uint32_t>(fh + 12)) break;
    WalFrame f;
    if (!WalFrame::Parse(payload, f) || !visit(f)) break;
    chain = crc;
    at += static_cast<int64_t>(kFrameHead) + n;
  }
}

void WalFile::Reset(const std::string& path, int64_t book_length, int64_t journal_length,
                    const std::string& journal_path,
                    const std::vector<WalIdentityPage>& identity) {
  if (fd_ < 0 || path_ != path) {
    Close();
    fd_ = Files().Open(path, O_RDWR | O_CREAT, 0644);
    if (fd_ < 0) Raise("create write-ahead log");
    path_ = path;
    allocated_ = Files().SizeOf(fd_);
    if (allocated_ < 0) Raise("write-ahead log");
    // The log's name reaches the disk before any frame counts on it.
    SyncFolderOf(path);
    OpenDirect();
  }
  salt_ = NewSalt(salt_);
  const size_t pages = std::min(identity.size(), kMaxIdentityPages);
  size_t identity_bytes = 0;
  for (size_t i = 0; i < pages; ++i) identity_bytes += std::min<size_t>(identity[i].bytes.size(), 4096);
  const int64_t frames_at =
      (kHeaderSize + static_cast<int64_t>(identity_bytes) + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
  std::string head(kMagic, sizeof kMagic);
  Put<uint32_t>(head, kVersion);
  Put<uint32_t>(head, salt_);
  Put<uint64_t>(head, static_cast<uint64_t>(frames_at));
  Put<int64_t>(head, book_length);
  Put<int64_t>(head, journal_length);
  // A journal path too long for the header is left out: its frames' journal bytes then are
  // not written again after a crash (the torn journal tail is still cut at open).
  const size_t room = static_cast<size_t>(kHeaderSize) - sizeof kApplying - kHeaderFixed - 4 - 4 -
                      pages * kIdentityEntry;
  const bool fits = journal_path.size() <= room;
  Put<uint32_t>(head, static_cast<uint32_t>(fits ? journal_path.size() : 0));
  if (fits) head += journal_path;
  Put<uint32_t>(head, static_cast<uint32_t>(pages));
  for (size_t i = 0; i < pages; ++i) {
    const size_t n = std::min<size_t>(identity[i].bytes.size(), 4096);
    Put<int64_t>(head, identity[i].offset);
    Put<uint32_t>(head, static_cast<uint32_t>(n));
    Put<uint32_t>(head, Crc32(0, identity[i].bytes.data(), n));
  }
  chain_ = Crc32(0, head.data(), head.size());
  Put<uint32_t>(head, chain_);
  head.resize(static_cast<size_t>(kHeaderSize), '\0');
  for (size_t i = 0; i < pages; ++i)
    head.append(identity[i].bytes.data(), std::min<size_t>(identity[i].bytes.size(), 4096));
  head.resize(static_cast<size_t>(frames_at), '\0');
  // The header and identity in one write: a torn one never reads as whole (its crcs).
  WriteAllAt(fd_, head.data(), head.size(), 0, "write write-ahead log");
  if (allocated_ < frames_at) allocated_ = frames_at;
  // A log a large command made large goes back to its usual room.
  if (allocated_ > kLargest) {
    if (Files().Ftruncate(fd_, kGrowStep) != 0) Raise("cut write-ahead log");
    allocated_ = kGrowStep;
  }
  if (allocated_ < kGrowStep) WriteZerosTo(kGrowStep);
  // Whole blocks: the last frames' block is written whole.
  if (allocated_ % static_cast<int64_t>(Blocks::kBlock) != 0)
    WriteZerosTo((allocated_ / Blocks::kBlock + 1) * Blocks::kBlock);
  SyncData(fd_, "sync write-ahead log");
  cached_writes_ = false;
  next_number_ = 0;
  frames_at_ = end_ = frames_at;
  pending_.Clear();
  pending_at_ = written_to_ = frames_at;
  version_ = static_cast<int>(kVersion);
  applying_ = false;
  identity_.assign(identity.begin(), identity.begin() + static_cast<std::ptrdiff_t>(pages));
}

void WalFile::WriteZerosTo(int64_t end) {
  static const std::string zeros(size_t{256} << 10, '\0');
  while (allocated_ < end) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(zeros.size()), end - allocated_);
    cached_writes_ = true;
    WriteAllAt(fd_, zeros.data(), static_cast<size_t>(n), allocated_, "grow write-ahead log");
    allocated_ += n;
  }
}

void WalFile::Append(std::string_view payload, bool defer) {
  if (fd_ < 0) throw std::logic_error("write-ahead log is not open");
  frame_.clear();
  Put<uint32_t>(frame_, salt_);
  Put<uint32_t>(frame_, next_number_);
  Put<uint32_t>(frame_, static_cast<uint32_t>(payload.size()));
  const uint32_t crc = Crc32(Crc32(chain_, frame_.data(), 12), payload.data(), payload.size());
  Put<uint32_t>(frame_, crc);
  const int64_t end = end_ + static_cast<int64_t>(kFrameHead + payload.size());
  // The file grows ahead of the frames in whole steps; the frame's own sync takes the new room
  // to the disk with it (a frame is only ever read back through its checksum).
  if (end > allocated_) WriteZerosTo((end + kGrowStep - 1) / kGrowStep * kGrowStep);
  if (defer && payload.size() <= kDeferAtMost) {
    LoadPending();
    const size_t before = pending_.size();
    try {
      pending_.Append(frame_.data(), frame_.size());
      pending_.Append(payload.data(), payload.size());
    } catch (...) {
      pending_.Resize(before);
      throw;
    }
  } else {
    WritePending();  // the frames held back go first
    cached_writes_ = true;
    if (payload.size() <= (size_t{64} << 10)) {
      frame_ += payload;
      WriteAllAt(fd_, frame_.data(), frame_.size(), end_, "write write-ahead log");
    } else {
      WriteAllAt(fd_, frame_.data(), frame_.size(), end_, "write write-ahead log");
      WriteAllAt(fd_, payload.data(), payload.size(), end_ + static_cast<int64_t>(kFrameHead),
                 "write write-ahead log");
    }
    written_to_ = end;
    pending_.Clear();
    pending_at_ = -1;
  }
  chain_ = crc;
  ++next_number_;
  end_ = end;
}

// The block the log ends in, read back, for the frames held back after it.
void WalFile::LoadPending() {
  if (pending_at_ >= 0) return;
  const int64_t at = end_ / static_cast<int64_t>(Blocks::kBlock) * static_cast<int64_t>(Blocks::kBlock);
  pending_.Resize(static_cast<size_t>(end_ - at));
  if (end_ > at && !ReadAllAt(fd_, pending_.data(), static_cast<size_t>(end_ - at), at,
                              "read write-ahead log")) {
    pending_.Clear();
    throw std::runtime_error("write-ahead log shorter than written");
  }
  pending_at_ = at;
  written_to_ = end_;
}

// Only the block that `end` falls in stays: the next write takes it again, whole.
void WalFile::KeepPendingFrom(int64_t end) {
  const int64_t at = end / static_cast<int64_t>(Blocks::kBlock) * static_cast<int64_t>(Blocks::kBlock);
  pending_.KeepFrom(static_cast<size_t>(at - pending_at_));
  pending_at_ = at;
}

void WalFile::WritePending() {
  if (pending_at_ < 0 || written_to_ >= end_) return;
  const size_t from = static_cast<size_t>(written_to_ - pending_at_);
  cached_writes_ = true;
  WriteAllAt(fd_, pending_.data() + from, static_cast<size_t>(end_ - written_to_), written_to_,
             "write write-ahead log");
  written_to_ = end_;
  KeepPendingFrom(end_);
}

WalFile::SyncJob WalFile::TakeSync() {
  SyncJob job;
  if (fd_ < 0) return job;
  job.log_ = this;
  job.fd_ = fd_;
  const bool cached = cached_writes_;
  cached_writes_ = false;  // the job's sync takes them
  if (pending_at_ >= 0 && written_to_ < end_) {
    const size_t n = static_cast<size_t>(end_ - pending_at_);
    writing_.Clear();
    writing_.Append(pending_.data(), n);
    if (direct_fd_ >= 0 && !direct_refused_.load()) {
      // Around the cache a write takes whole blocks: the last one is filled out with zeros
      // (nothing past the last frame counts). The frames before in the first block are
      // written again as they are.
      writing_.Resize((n + Blocks::kBlock - 1) / Blocks::kBlock * Blocks::kBlock);
      job.fd_ = direct_fd_;
    }
    job.length_ = writing_.size();
    job.at_ = pending_at_;
    // With nothing of the log left in the page cache, these blocks are all the sync owes the
    // disk: their write, made to answer once they are on it, is the sync.
    job.flush_all_ = job.fd_ == fd_ || cached;
    written_to_ = end_;
    KeepPendingFrom(end_);
  }
  return job;
}

void WalFile::SyncJob::Run() {
  if (log_ == nullptr) return;
  if (length_ > 0) {
    const char* bytes = log_->writing_.data();
    try {
      if (!flush_all_) {
        WriteAllAtSynced(fd_, bytes, length_, at_, "write write-ahead log");
        return;
      }
      WriteAllAt(fd_, bytes, length_, at_, "write write-ahead log");
    } catch (const std::system_error& e) {
      if (fd_ == log_->fd_ || e.code().value() != EINVAL) throw;
      // The system takes no writes around its cache here after all: the log's own
      // descriptor writes from now on.
      log_->direct_refused_ = true;
      WriteAllAt(log_->fd_, bytes, length_, at_, "write write-ahead log");
    }
  }
  SyncData(log_->fd_, "sync write-ahead log");
}

void WalFile::Remove() {
  if (fd_ < 0) return;
  static const char zeros[sizeof kMagic] = {};
  WriteAllAt(fd_, zeros, sizeof zeros, 0, "clear write-ahead log");
  SyncData(fd_, "sync write-ahead log");
  const std::string path = path_;
  Close();
  Files().Unlink(path);
}

}  // namespace qirn
