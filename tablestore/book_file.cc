// The byte layout of a book file and the one open file that holds it: structure coding,
// field declarations, `sec` scrambling, reads bounded by the file's size, and chunk allocation.
// Nothing here writes outside the file's current end except where a new structure is placed.
#include "tablestore/book_file.h"

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/text.h"
#include "common/file_seam.h"
#include "tablestore/book_log.h"
#include "tablestore/spare_rooms.h"

namespace qirn {

namespace {

std::string NulTerminated(const char* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != '\0') ++n;
  return std::string(p, n);
}

// Length of the longest prefix of at most n bytes that does not end inside a double-byte
// character (the common cut; values that fit are not copied).
size_t CutLength(std::string_view text, size_t n) {
  if (text.size() <= n) return text.size();
  return CutToByteWidth(text, static_cast<int>(n)).size();
}

[[noreturn]] void ThrowIo(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads n bytes at offset; false when the file ends first.
bool PreadAll(int fd, char* dst, size_t n, int64_t offset) {
  return ReadAllAt(fd, dst, n, offset, "read book file");
}

}  // namespace

// ---- Structures ----------------------------------------------------------------------

FileHeader FreshHeader(int32_t word1, int32_t word2) {
  FileHeader h;
  h.raw[0] = static_cast<char>(kVersionByte);
  PutInt32(&h.raw[4], word1);
  PutInt32(&h.raw[8], word2);
  h.SetFirstEntry(kNoOffset);
  h.SetLastEntry(kNoOffset);
  h.SetTableCount(0);
  for (int at : {24, 36, 48}) {
    PutInt32(&h.raw[at], kNoOffset);
    PutInt32(&h.raw[at + 4], kNoOffset);
    PutInt32(&h.raw[at + 8], 0);
  }
  h.SetFreeChunk(kNoOffset);
  return h;
}

std::string TableEntry::Name() const { return NulTerminated(raw.data(), 24); }

std::string_view TableEntry::NameView() const {
  size_t n = 0;
  while (n < 24 && raw[n] != '\0') ++n;
  return std::string_view(raw.data(), n);
}

void TableEntry::SetName(std::string_view name) {
  std::memset(raw.data(), 0, 24);
  if (!name.empty()) std::memcpy(raw.data(), name.data(), name.size() < 23 ? name.size() : 23);
}

std::string FieldDef::Name() const { return NulTerminated(raw.data(), 21); }

FieldDef MakeFieldDef(std::string_view name, uint8_t type, int32_t width, bool key, bool sec,
                      uint8_t table_number) {
  FieldDef d;
  if (!name.empty()) std::memcpy(d.raw.data(), name.data(), name.size() < 20 ? name.size() : 20);
  d.raw[42] = static_cast<char>(type);
  PutInt32(&d.raw[44], width);
  d.raw[48] = key ? 1 : 0;
  d.raw[49] = sec ? 1 : 0;
  d.raw[50] = static_cast<char>(table_number);
  return d;
}

bool ParseFieldDeclaration(std::string_view line, std::string& name, uint8_t& type,
                           int32_t& width, bool& key, bool& sec) {
  std::string_view words[3];
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t e = i;
    while (e < line.size() && line[e] != ' ') ++e;
    words[count++] = line.substr(i, e - i);
    i = e;
  }
  if (count == 0 || words[0].empty()) return false;
  name = std::string(words[0]);
  std::string_view type_word = words[1];
  std::string_view paren;
  if (size_t open = type_word.find('('); open != std::string_view::npos) {
    paren = type_word.substr(open + 1);
    if (size_t close = paren.find(')'); close != std::string_view::npos)
      paren = paren.substr(0, close);
    type_word = type_word.substr(0, open);
  }
  const int32_t given = paren.empty() ? 0 : ToInt(Trim(paren));
  struct Known {
    std::string_view word;
    uint8_t code;
    int32_t width;
  };
  static constexpr Known kKnown[] = {
      {"num", kTypeNum, 20},   {"float", kTypeFloat, 16}, {"date", kTypeDate, 10},
      {"datetime", kTypeDateTime, 20}, {"var", kTypeVar, 16}, {"auto", kTypeAuto, 10},
  };
  type = kTypeText;
  width = 10;
  for (const Known& k : kKnown) {
    if (IsSameText(type_word, k.word)) {
      type = k.code;
      width = k.width;
      break;
    }
  }
  if (type != kTypeVar && given >= 1) width = given;
  key = IsSameText(words[2], "key");
  sec = IsSameText(words[2], "sec");
  return true;
}

RecordHead MakeRecordHead(int32_t prev, int32_t next, int32_t length, uint8_t table_number) {
  RecordHead h;
  h.SetPrev(prev);
  h.SetNext(next);
  PutInt32(&h.raw[12], length);
  h.raw[16] = static_cast<char>(table_number);
  return h;
}

VarSlot DecodeVarSlot(const char* p) {
  VarSlot s;
  s.chunk = GetInt32(p);
  s.capacity = GetInt32(p + 4);
  s.length = GetInt32(p + 8);
  s.number = static_cast<uint8_t>(p[12]);
  return s;
}

void EncodeVarSlot(const VarSlot& slot, char* p) {
  std::memset(p, 0, kVarSlotSize);
  PutInt32(p, slot.chunk);
  PutInt32(p + 4, slot.capacity);
  PutInt32(p + 8, slot.length);
  p[12] = static_cast<char>(slot.number);
}

// A `sec` value keeps at most width - 1 bytes (never half a double-byte character), then a
// zero byte and zero filler; every byte of the width is then XORed with the key byte.
void EncodeSec(std::string_view value, int32_t width, char* out) {
  if (width <= 0) return;
  const size_t n = CutLength(value, static_cast<size_t>(width - 1));
  std::memset(out, 0, static_cast<size_t>(width));
  if (n > 0) std::memcpy(out, value.data(), n);
  for (int32_t i = 0; i < width; ++i) out[i] = static_cast<char>(out[i] ^ kSecKey);
}

std::string DecodeSec(const char* stored, int32_t width) {
  std::string out;
  for (int32_t i = 0; i < width; ++i) {
    const char c = static_cast<char>(stored[i] ^ kSecKey);
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

void EncodeFixed(std::string_view value, int32_t width, char* out) {
  if (width <= 0) return;
  const size_t n = CutLength(value, static_cast<size_t>(width));
  if (n > 0) std::memcpy(out, value.data(), n);
  std::memset(out + n, ' ', static_cast<size_t>(width) - n);
}

// ---- The open file ---------------------------------------------------------------------

BookFile::~BookFile() { Close(); }

bool BookFile::OpenExisting(const std::string& disk_path) {
  Close();
  struct stat st;
  if (::stat(disk_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & S_IWUSR) == 0) ::chmod(disk_path.c_str(), st.st_mode | S_IWUSR);
  fd_ = Files().Open(disk_path, O_RDWR, 0);
  if (fd_ < 0) return false;
  size_ = 0;
  Size();
  Remap(size_);
  return true;
}

bool BookFile::CreateNew(const std::string& disk_path) {
  Close();
  fd_ = Files().Open(disk_path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd_ < 0) return false;
  size_ = 0;
  Remap(0);
  return true;
}

void BookFile::Close() {
  if (batch_depth_ > 0) {
    batch_depth_ = 0;
    try {
      WriteHeld();
    } catch (...) {
      // The file is going; what could not be written is lost with the command's failure.
    }
  }
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
  if (fd_ >= 0) Files().Close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool BookFile::Identity(uint64_t& device, uint64_t& inode) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t BookFile::Size() {
  if (batch_depth_ > 0) return size_;  // the batch owns the file's end
  return SizeOnDisk();
}

int64_t BookFile::SizeOnDisk() {
  if (fd_ < 0) return 0;
  const int64_t size = Files().SizeOf(fd_);
  if (size < 0) ThrowIo("fstat book file");
  size_ = size;
  return size_;
}

// Maps the file read-only and shared, reserving room to grow: pages past the end become
// readable once another write extends the file, so our own and other processes' writes are
// always seen. Without a mapping, reads fall back to pread.
bool BookFile::Remap(int64_t need) {
  size_t want = kMapReach;
  while (static_cast<int64_t>(want) < need && want < (size_t{1} << 33)) want <<= 1;
  if (map_ != nullptr && want <= map_len_) return true;
  if (map_ != nullptr) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
  void* p = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return false;
  map_ = static_cast<char*>(p);
  map_len_ = want;
  // What the file held is entered by the page faults of its reads (entering it all here
  // would read a whole book from disk at its opening); what is appended from now on is in
  // memory already and is entered a step at a time (Populate).
  populated_ = size_;
  return true;
}

// Enters the pages appended since the last call into the mapping in one call, instead of a
// page fault at the first read of each (the writers read back what they just appended). Only
// a hint: failures are ignored.
void BookFile::Populate() {
#ifdef MADV_POPULATE_READ
  if (map_ == nullptr || size_ <= populated_) return;
  const int64_t page = 4096;
  const int64_t from = populated_ / page * page;
  const int64_t to = std::min<int64_t>(size_, static_cast<int64_t>(map_len_));
  if (to > from) ::madvise(map_ + from, static_cast<size_t>(to - from), MADV_POPULATE_READ);
#endif
  populated_ = size_;
}

const char* BookFile::ViewSlow(int64_t offset, size_t n) {
  if (fd_ < 0 || offset < 0 || n > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (batch_depth_ > 0) return ViewHeld(offset, n);
  const int64_t end = offset + static_cast<int64_t>(n);
  if (end > size_ && end > Size()) return nullptr;
  // The mapping grows with the file, so that the fast path of View serves the whole file.
  const int64_t reach = end > size_ ? end : size_;
  if (static_cast<uint64_t>(reach) > map_len_) Remap(reach);
  if (map_ != nullptr && static_cast<uint64_t>(end) <= map_len_) return map_ + offset;
  tmp_.resize(n);
  return PreadAll(fd_, tmp_.data(), n, offset) ? tmp_.data() : nullptr;
}

bool BookFile::Read(int64_t offset, void* dst, size_t n) {
  const char* p = View(offset, n);
  if (p == nullptr) return false;
  std::memcpy(dst, p, n);
  return true;
}

bool BookFile::ReadUnmapped(int64_t offset, char* dst, size_t n) {
  if (fd_ < 0 || offset < 0 || n > static_cast<size_t>(INT32_MAX)) return false;
  const int64_t end = offset + static_cast<int64_t>(n);
  if (batch_depth_ == 0) {
    if (end > size_ && end > Size()) return false;
    return PreadAll(fd_, dst, n, offset);
  }
  if (end > size_) return false;
  const int64_t on_disk = std::min(end, disk_size_);
  if (offset < on_disk && !PreadAll(fd_, dst, static_cast<size_t>(on_disk - offset), offset))
    return false;
  // A held page covers its page up to disk_size_.
  for (auto it = held_.lower_bound(offset / kHeldPage * kHeldPage);
       it != held_.end() && it->first < on_disk; ++it) {
    const int64_t from = std::max(offset, it->first);
    const int64_t to = std::min(on_disk, it->first + static_cast<int64_t>(it->second.size()));
    if (to > from)
      std::memcpy(dst + (from - offset), it->second.data() + (from - it->first),
                  static_cast<size_t>(to - from));
  }
  if (end > disk_size_) {
    const int64_t from = std::max(offset, disk_size_);
    const size_t at = static_cast<size_t>(from - disk_size_);
    const size_t len = static_cast<size_t>(end - from);
    if (at + len > tail_.size()) return false;
    std::memcpy(dst + (from - offset), tail_.data() + at, len);
  }
  return true;
}

bool BookFile::ReadInt(int64_t offset, int32_t& value) {
  const char* p = View(offset, 4);
  if (p == nullptr) return false;
  value = GetInt32(p);
  return true;
}

void BookFile::Write(int64_t offset, const void* src, size_t n) {
  if (fd_ < 0) throw std::logic_error("book file is not open");
  if (log_ != nullptr) log_->NoteWrite(*this);
  if (batch_depth_ > 0) {
    HoldWrite(offset, static_cast<const char*>(src), n);
    return;
  }
  WriteOut(offset, static_cast<const char*>(src), n);
  if (offset + static_cast<int64_t>(n) > size_) {
    size_ = offset + static_cast<int64_t>(n);
    if (size_ - populated_ >= kPopulateStep) Populate();
  }
}

void BookFile::WriteOut(int64_t offset, const char* s, size_t n) {
  WriteAllAt(fd_, s, n, offset, "write book file");
  CountFileWrite();
}

// Held pages in file order, each run of adjacent pages in one write.
void BookFile::WritePages(const std::map<int64_t, std::string>& pages) {
  std::string run;  // a kept room once a run forms: a checkpoint's runs take no fresh memory
  bool roomed = false;
  int64_t run_at = 0;
  const std::string* single = nullptr;  // a run of one page goes out from its own copy
  auto flush = [&] {
    if (single != nullptr) {
      WriteOut(run_at, single->data(), single->size());
    } else if (!run.empty()) {
      WriteOut(run_at, run.data(), run.size());
    }
    single = nullptr;
    run.clear();
  };
  int64_t run_end = -1;
  for (const auto& [page, bytes] : pages) {
    if (page != run_end || run.size() >= (size_t{2} << 20)) {
      flush();
      run_at = page;
      single = &bytes;
    } else {
      if (single != nullptr) {
        if (!roomed) TakeRoom(run);
        roomed = true;
        run.assign(*single);
      }
      single = nullptr;
      run += bytes;
    }
    run_end = page + static_cast<int64_t>(bytes.size());
  }
  flush();
  KeepRoom(run);
}

// ---- Batches -------------------------------------------------------------------------------

namespace {
std::atomic<size_t> g_held_pages_limit{0};
}  // namespace

void BookFile::SetHeldPagesLimit(size_t bytes) { g_held_pages_limit.store(bytes); }

size_t BookFile::HeldPagesLimit() {
  const size_t set = g_held_pages_limit.load(std::memory_order_relaxed);
  return set != 0 ? set : kHeldPagesLimit;
}

void BookFile::BeginBatch() {
  if (fd_ < 0) return;
  if (batch_depth_ > 0) {
    ++batch_depth_;
    return;
  }
  disk_size_ = SizeOnDisk();
  command_start_ = disk_size_;
  spilled_tail_ = false;
  held_bytes_ = 0;
  written_.clear();
  batch_depth_ = 1;
  // The tail grows as it is written: most batches (a voucher) append a few hundred bytes, and
  // a reservation of the spill size would be a mapping made and unmade for every command. The
  // room an earlier batch grew is taken again, its pages already entered; a book whose batch
  // goes on over many durable commands grows its tail over all of them.
  TakeRoom(tail_);
}

void BookFile::EndBatch() {
  if (batch_depth_ == 0 || --batch_depth_ > 0) return;
  WriteHeld();
}

// The held page that starts at `page` (below the size on disk), read from the file first.
std::string& BookFile::HeldPage(int64_t page) {
  if (std::string* held = HeldAt(page)) return *held;
  const size_t len = static_cast<size_t>(std::min(kHeldPage, disk_size_ - page));
  std::string bytes = PageRoom(len);
  if (map_ != nullptr && static_cast<uint64_t>(page) + len <= map_len_) {
    std::memcpy(bytes.data(), map_ + page, len);
  } else if (!PreadAll(fd_, bytes.data(), len, page)) {
    throw std::runtime_error("book file shorter than held");
  }
  const auto at = static_cast<size_t>(page / kHeldPage);
  if (held_at_.size() <= at) held_at_.resize(at + 1, nullptr);
  std::string& held = held_.emplace(page, std::move(bytes)).first->second;
  held_at_[at] = &held;
  held_bytes_ += len;
  return held;
}

void BookFile::HoldWrite(int64_t offset, const char* s, size_t n, bool may_spill) {
  const int64_t end = offset + static_cast<int64_t>(n);
  if (offset < command_start_) {
    const int64_t to = std::min(end, command_start_);
    // Writes of one record come in a row: the range before grows where it can.
    if (!written_.empty() && written_.back().second == offset) {
      written_.back().second = to;
    } else {
      written_.emplace_back(offset, to);
    }
  }
  for (int64_t at = offset; at < std::min(end, disk_size_);) {
    const int64_t page = at / kHeldPage * kHeldPage;
    std::string& bytes = HeldPage(page);
    const int64_t stop = std::min({end, disk_size_, page + kHeldPage});
    std::memcpy(bytes.data() + (at - page), s + (at - offset), static_cast<size_t>(stop - at));
    at = stop;
  }
  if (end > disk_size_) {
    const int64_t from = std::max(offset, disk_size_);
    const size_t at = static_cast<size_t>(from - disk_size_);
    const size_t len = static_cast<size_t>(end - from);
    if (at == tail_.size()) {
      tail_.append(s + (from - offset), len);
    } else {
      if (tail_.size() < at + len) tail_.resize(at + len, '\0');  // a gap reads as zeros, as a hole
      std::memcpy(tail_.data() + at, s + (from - offset), len);
    }
  }
  if (end > size_) size_ = end;
  if (may_spill && (tail_.size() >= kSpillAt || held_bytes_ >= HeldPagesLimit())) Spill();
}

// A batch grown large. Within a command of a logged book the tail goes out early (nothing on
// the disk links to it until the held pages are written) and the held pages stay, unless they
// passed their limit: then the log writes them in place behind its undo file. Elsewhere the
// held pages and most of the tail go out.
void BookFile::Spill() {
  if (log_ != nullptr && log_->Active()) {
    if (held_bytes_ >= HeldPagesLimit()) {
      log_->SpillInPlace(*this);
    } else {
      SpillTail();
    }
    return;
  }
  const size_t keep = static_cast<size_t>(kHeldPage) * 16;
  if (tail_.size() <= keep) return;
  const size_t out = tail_.size() - keep;
  WritePages(held_);
  ClearHeld();  // a page that ended at the old end would be short of the new one
  WriteOut(disk_size_, tail_.data(), out);
  tail_.erase(0, out);
  disk_size_ += static_cast<int64_t>(out);
  if (static_cast<uint64_t>(disk_size_) > map_len_) Remap(disk_size_);
}

// Writes out the tail but its last part (where the next writes mostly land); held pages stay.
// The held page that ended at the old end takes the tail's bytes that now follow it on its
// page, so that it stays whole.
void BookFile::SpillTail() {
  const size_t keep = static_cast<size_t>(kHeldPage) * 16;
  if (tail_.size() <= keep) return;
  const size_t out = tail_.size() - keep;
  if (log_ != nullptr) log_->BeforeTailSpill();
  const int64_t old_end = disk_size_;
  const int64_t page = old_end / kHeldPage * kHeldPage;
  if (old_end % kHeldPage != 0) {
    if (std::string* held = HeldAt(page)) {
      const size_t more = static_cast<size_t>(std::min<int64_t>(
          page + kHeldPage - old_end, static_cast<int64_t>(out)));
      held->append(tail_.data(), more);
      held_bytes_ += more;
    }
  }
  WriteOut(disk_size_, tail_.data(), out);
  tail_.erase(0, out);
  disk_size_ += static_cast<int64_t>(out);
  spilled_tail_ = true;
  if (static_cast<uint64_t>(disk_size_) > map_len_) Remap(disk_size_);
}

std::map<int64_t, std::string> BookFile::TakeHeld() {
  for (const auto& [page, bytes] : held_) held_at_[static_cast<size_t>(page / kHeldPage)] = nullptr;
  std::map<int64_t, std::string> pages;
  pages.swap(held_);
  held_bytes_ = 0;
  return pages;
}

void BookFile::ClearHeld() {
  std::map<int64_t, std::string> pages = TakeHeld();
  KeepPageRooms(pages, kHeldPage);
}

// Bytes of the file as this object has them within a batch: held pages, the held tail, and
// the file itself for the rest.
const char* BookFile::ViewHeld(int64_t offset, size_t n) {
  const int64_t end = offset + static_cast<int64_t>(n);
  if (end > size_) return nullptr;
  if (offset >= disk_size_) return tail_.data() + (offset - disk_size_);
  const int64_t first_page = offset / kHeldPage * kHeldPage;
  bool any_held = false;
  for (int64_t page = first_page; page < std::min(end, disk_size_) && !any_held;
       page += kHeldPage) {
    any_held = Held(page);
  }
  if (!any_held && end <= disk_size_ && map_ != nullptr && static_cast<uint64_t>(end) <= map_len_)
    return map_ + offset;
  if (end <= first_page + kHeldPage && end <= disk_size_) {
    if (std::string* held = HeldAt(first_page)) return held->data() + (offset - first_page);
  }
  std::string out(n, '\0');
  for (int64_t at = offset; at < end;) {
    char* dst = out.data() + (at - offset);
    if (at >= disk_size_) {
      std::memcpy(dst, tail_.data() + (at - disk_size_), static_cast<size_t>(end - at));
      break;
    }
    const int64_t page = at / kHeldPage * kHeldPage;
    const int64_t stop = std::min({end, disk_size_, page + kHeldPage});
    const size_t len = static_cast<size_t>(stop - at);
    if (const std::string* held = HeldAt(page)) {
      std::memcpy(dst, held->data() + (at - page), len);
    } else if (map_ != nullptr && static_cast<uint64_t>(stop) <= map_len_) {
      std::memcpy(dst, map_ + at, len);
    } else if (!PreadAll(fd_, dst, len, at)) {
      throw std::runtime_error("book file shorter than held");
    }
    at = stop;
  }
  tmp_ = std::move(out);
  return tmp_.data();
}

// Writes out what the batch held: the changed pages in file order, then the tail in one write.
void BookFile::WriteHeld() {
  std::map<int64_t, std::string> pages = TakeHeld();
  std::string tail;
  tail.swap(tail_);
  written_.clear();
  try {
    WritePages(pages);
    KeepPageRooms(pages, kHeldPage);
    if (!tail.empty()) WriteOut(disk_size_, tail.data(), tail.size());
  } catch (...) {
    // The command fails and is put back; until then reads see the file as it is.
    try {
      SizeOnDisk();
    } catch (...) {
    }
    disk_size_ = size_;
    throw;
  }
  disk_size_ = size_;
  if (static_cast<uint64_t>(size_) > map_len_) Remap(size_);
  // What commands append is read back by the next ones: entered into the mapping a step at
  // a time, as straight writes are.
  if (size_ - populated_ >= kPopulateStep) Populate();
  tail.clear();
  if (batch_depth_ > 0) {
    tail_.swap(tail);  // the batch goes on in the same room
  } else {
    KeepRoom(tail);
  }
}

void BookFile::StartCommand() {
  command_start_ = size_;
  written_.clear();
  spilled_tail_ = false;
}

std::vector<std::pair<int64_t, int64_t>> BookFile::HeldRanges() {
  // The command's writes, overlapping and adjacent ones merged, in place.
  std::sort(written_.begin(), written_.end());
  size_t kept = 0;
  for (size_t i = 0; i < written_.size(); ++i) {
    const auto [from, to] = written_[i];
    if (to <= from) continue;
    if (kept > 0 && from <= written_[kept - 1].second) {
      written_[kept - 1].second = std::max(written_[kept - 1].second, to);
    } else {
      written_[kept++] = {from, to};
    }
  }
  written_.resize(kept);
  std::vector<std::pair<int64_t, int64_t>> out;
  out.reserve(kept + 1);
  for (const auto& [from, to] : written_) out.emplace_back(from, to - from);
  if (size_ > command_start_) out.emplace_back(command_start_, size_ - command_start_);
  return out;
}

void BookFile::CopyHeld(int64_t offset, size_t n, char* dst) {
  const char* p = batch_depth_ > 0 ? ViewHeld(offset, n) : View(offset, n);
  if (p == nullptr) throw std::runtime_error("held bytes outside the book file");
  std::memcpy(dst, p, n);
}

std::vector<std::pair<int64_t, int64_t>> BookFile::HeldPages() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  out.reserve(held_.size());
  for (const auto& [page, bytes] : held_) out.emplace_back(page, static_cast<int64_t>(bytes.size()));
  return out;
}

void BookFile::DiscardHeld() {
  ClearHeld();
  tail_.clear();
  written_.clear();
  held_bytes_ = 0;
  spilled_tail_ = false;
  try {
    disk_size_ = SizeOnDisk();
  } catch (...) {
    size_ = disk_size_;  // as far as it is known; the caller takes the book for unsure
  }
  command_start_ = disk_size_;
}

void BookFile::Rehold(int64_t offset, std::string_view bytes) {
  if (batch_depth_ == 0 || bytes.empty()) return;
  HoldWrite(offset, bytes.data(), bytes.size(), false);
}

void BookFile::HoldLength(int64_t length) {
  if (batch_depth_ == 0 || length <= size_) return;
  if (length > disk_size_) tail_.resize(static_cast<size_t>(length - disk_size_), '\0');
  size_ = length;
}

void BookFile::AbandonBatch() {
  if (batch_depth_ == 0) return;
  DiscardHeld();
  KeepRoom(tail_);
  batch_depth_ = 0;
}

void BookFile::WriteInt(int64_t offset, int32_t value) {
  char b[4];
  PutInt32(b, value);
  Write(offset, b, 4);
}

int32_t BookFile::EndFor(size_t n) {
  const int64_t end = Size();
  if (end + static_cast<int64_t>(n) > INT32_MAX)
    throw std::length_error("book file would pass 2 GB");
  return static_cast<int32_t>(end);
}

// Best fit from the free-chunk list: the smallest surplus wins, the first of equals; a
// surplus of 50 or more is split off and freed. A walk that reads 10000 chunks gives the
// list up. A link that leaves the file ends the walk; nothing is written past the end.
int32_t BookFile::AllocateChunk(int32_t n, int32_t& capacity) {
  const int64_t need64 = static_cast<int64_t>(n) + 2;
  const int32_t need =
      need64 < kMinChunk ? kMinChunk : static_cast<int32_t>(need64 > INT32_MAX ? INT32_MAX : need64);
  int32_t first = kNoOffset;
  ReadInt(kHeaderFreeChunkAt, first);
  int32_t best = kNoOffset, best_before = kNoOffset, best_next = kNoOffset, best_size = 0;
  int64_t best_surplus = -1;
  int32_t before = kNoOffset;
  int count = 0;
  bool gave_up = false;
  // A link into the header is damage and ends the list like -1 does.
  for (int32_t at = first; at >= kHeaderSize;) {
    const char* p = View(at, kFreeChunkHeadSize);
    if (p == nullptr) break;
    if (++count >= kMaxChunkWalk) {
      WriteInt(kHeaderFreeChunkAt, kNoOffset);
      gave_up = true;
      break;
    }
    const int32_t next = GetInt32(p + 4);
    const int32_t size = GetInt32(p + 8);
    const bool tagged = static_cast<uint8_t>(p[12]) == kFreeChunkTag;
    if (tagged && at >= kHeaderSize && size >= need && at + static_cast<int64_t>(size) <= size_) {
      const int64_t surplus = static_cast<int64_t>(size) - need;
      if (best_surplus < 0 || surplus < best_surplus) {
        best = at;
        best_before = before;
        best_next = next;
        best_size = size;
        best_surplus = surplus;
      }
    }
    before = at;
    at = next;
  }
  if (!gave_up && best > 0) {
    if (best_before > 0)
      WriteInt(best_before + 4, best_next);
    else
      WriteInt(kHeaderFreeChunkAt, best_next);
    if (best_next >= kHeaderSize &&
        best_next + static_cast<int64_t>(kFreeChunkHeadSize) <= Size())
      WriteInt(best_next, best_before);
    if (best_surplus >= kMinChunk) {
      FreeChunk(best + need, static_cast<int32_t>(best_surplus));
      capacity = need;
    } else {
      capacity = best_size;
    }
    return best;
  }
  const int64_t cap = static_cast<int64_t>(n) + kMinChunk;
  if (cap > INT32_MAX) throw std::length_error("value too long for a book file");
  capacity = static_cast<int32_t>(cap);
  return EndFor(static_cast<size_t>(cap));
}

void BookFile::FreeChunk(int32_t offset, int32_t size) {
  if (offset <= 0 || size <= 0) return;
  // A slot that points outside the file, into the header or at less than a chunk head is
  // damaged: its chunk is left alone rather than overwritten.
  if (offset < kHeaderSize || size < kFreeChunkHeadSize ||
      offset + static_cast<int64_t>(size) > Size())
    return;
  int32_t first = kNoOffset;
  ReadInt(kHeaderFreeChunkAt, first);
  if (first == offset) return;  // already the first free chunk
  if (first >= kHeaderSize) {
    const char* p = View(first, kFreeChunkHeadSize);
    if (p != nullptr && static_cast<uint8_t>(p[12]) == kFreeChunkTag) WriteInt(first, offset);
  }
  char head[kFreeChunkHeadSize] = {};
  PutInt32(head, kNoOffset);
  PutInt32(head + 4, first);
  PutInt32(head + 8, size);
  head[12] = static_cast<char>(kFreeChunkTag);
  Write(offset, head, sizeof head);
  WriteInt(kHeaderFreeChunkAt, offset);
}

}  // namespace qirn
