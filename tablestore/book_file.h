// The byte layout of a book file: header, table entries, field definitions, record heads,
// var slots, chunks and both free lists, and the one open file that holds them.
// Every write goes to the file at once (pwrite); reads see every write, ours and others'.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class BookLog;

// Structure sizes and fixed values of the format.
constexpr int32_t kHeaderSize = 268;
constexpr int32_t kEntrySize = 84;
constexpr int32_t kFieldDefSize = 60;
constexpr int32_t kRecordHeadSize = 20;
constexpr int32_t kVarSlotSize = 16;
constexpr int32_t kFreeChunkHeadSize = 16;
constexpr uint8_t kVersionByte = 5;
constexpr int32_t kDefaultVersion1 = 0x0A0B0C0D;
constexpr int32_t kDefaultVersion2 = 0x02030405;
constexpr int32_t kMinChunk = 50;
constexpr uint8_t kFreeChunkTag = 12;
constexpr int kMaxChunkWalk = 10000;
constexpr int kMaxFields = 200;
constexpr int32_t kMaxFieldWidth = 1000;
constexpr int32_t kSmallWidth = 12;      // a stored width below 1 counts as this
constexpr int32_t kMaxSecWidth = 252;
constexpr int kMaxTableName = 20;        // a table name has fewer characters than this
constexpr int32_t kNoOffset = -1;

// Type codes of field definitions.
constexpr uint8_t kTypeText = 0;
constexpr uint8_t kTypeNum = 1;
constexpr uint8_t kTypeFloat = 2;
constexpr uint8_t kTypeDate = 3;
constexpr uint8_t kTypeDateTime = 4;
constexpr uint8_t kTypeVar = 10;
constexpr uint8_t kTypeAuto = 11;

// Little-endian 32-bit integers inside byte areas.
inline int32_t GetInt32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
                              static_cast<uint32_t>(u[2]) << 16 |
                              static_cast<uint32_t>(u[3]) << 24);
}
inline void PutInt32(char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<char>(u & 0xff);
  p[1] = static_cast<char>((u >> 8) & 0xff);
  p[2] = static_cast<char>((u >> 16) & 0xff);
  p[3] = static_cast<char>((u >> 24) & 0xff);
}

// File header (268 bytes at offset 0). The raw bytes are kept so that bytes this system
// does not interpret survive a rewrite.
struct FileHeader {
  std::array<char, kHeaderSize> raw{};
  uint8_t Version() const { return static_cast<uint8_t>(raw[0]); }
  int32_t Word1() const { return GetInt32(&raw[4]); }
  int32_t Word2() const { return GetInt32(&raw[8]); }
  int32_t FirstEntry() const { return GetInt32(&raw[12]); }
  int32_t LastEntry() const { return GetInt32(&raw[16]); }
  int32_t TableCount() const { return GetInt32(&raw[20]); }
  int32_t FreeChunk() const { return GetInt32(&raw[60]); }
  void SetFirstEntry(int32_t v) { PutInt32(&raw[12], v); }
  void SetLastEntry(int32_t v) { PutInt32(&raw[16], v); }
  void SetTableCount(int32_t v) { PutInt32(&raw[20], v); }
  void SetFreeChunk(int32_t v) { PutInt32(&raw[60], v); }
};
// The header of a new file: version byte 5, the two version words, no tables, the reserved
// triples (-1, -1, 0), an empty free-chunk list, all else zero.
FileHeader FreshHeader(int32_t word1, int32_t word2);
// Header offsets of the fields written one at a time.
constexpr int32_t kHeaderFirstEntryAt = 12;
constexpr int32_t kHeaderFreeChunkAt = 60;

// Table entry (84 bytes).
struct TableEntry {
  std::array<char, kEntrySize> raw{};
  std::string Name() const;  // up to the NUL, at most 24 bytes
  std::string_view NameView() const;  // the same bytes, not copied
  int32_t FieldDefs() const { return GetInt32(&raw[24]); }
  int32_t FieldCount() const { return GetInt32(&raw[28]); }
  int32_t FirstRecord() const { return GetInt32(&raw[32]); }
  int32_t LastRecord() const { return GetInt32(&raw[36]); }
  int32_t RecordCount() const { return GetInt32(&raw[40]); }
  int32_t FreeRecord() const { return GetInt32(&raw[44]); }
  int32_t Self() const { return GetInt32(&raw[48]); }
  int32_t Prev() const { return GetInt32(&raw[52]); }
  int32_t Next() const { return GetInt32(&raw[56]); }
  uint8_t Number() const { return static_cast<uint8_t>(raw[60]); }
  int32_t Changes() const { return GetInt32(&raw[64]); }
  void SetName(std::string_view name);
  void SetFieldDefs(int32_t v) { PutInt32(&raw[24], v); }
  void SetFieldCount(int32_t v) { PutInt32(&raw[28], v); }
  void SetFirstRecord(int32_t v) { PutInt32(&raw[32], v); }
  void SetLastRecord(int32_t v) { PutInt32(&raw[36], v); }
  void SetRecordCount(int32_t v) { PutInt32(&raw[40], v); }
  void SetFreeRecord(int32_t v) { PutInt32(&raw[44], v); }
  void SetSelf(int32_t v) { PutInt32(&raw[48], v); }
  void SetPrev(int32_t v) { PutInt32(&raw[52], v); }
  void SetNext(int32_t v) { PutInt32(&raw[56], v); }
  void SetNumber(uint8_t v) { raw[60] = static_cast<char>(v); }
  void SetChanges(int32_t v) { PutInt32(&raw[64], v); }
};
constexpr int32_t kEntrySelfAt = 48;
constexpr int32_t kEntryNextAt = 56;

// Field definition (60 bytes).
struct FieldDef {
  std::array<char, kFieldDefSize> raw{};
  std::string Name() const;  // up to the NUL, at most 21 bytes
  uint8_t Type() const { return static_cast<uint8_t>(raw[42]); }
  int32_t Width() const { return GetInt32(&raw[44]); }
  bool Key() const { return raw[48] == 1; }
  bool Sec() const { return raw[49] == 1; }
  uint8_t Number() const { return static_cast<uint8_t>(raw[50]); }
};
FieldDef MakeFieldDef(std::string_view name, uint8_t type, int32_t width, bool key, bool sec,
                      uint8_t table_number);

// Parses one declaration line "name Type(width) [key|sec]"; false when its first word is
// empty (the line is skipped).
bool ParseFieldDeclaration(std::string_view line, std::string& name, uint8_t& type,
                           int32_t& width, bool& key, bool& sec);

// The width a reader uses for a stored width (below 1: 12, above 1000: 1000).
inline int32_t WidthAsRead(int32_t stored) {
  return stored < 1 ? kSmallWidth : (stored > kMaxFieldWidth ? kMaxFieldWidth : stored);
}

// Record head (20 bytes).
struct RecordHead {
  std::array<char, kRecordHeadSize> raw{};
  int32_t Prev() const { return GetInt32(&raw[4]); }
  int32_t Next() const { return GetInt32(&raw[8]); }
  int32_t Length() const { return GetInt32(&raw[12]); }
  uint8_t Number() const { return static_cast<uint8_t>(raw[16]); }
  void SetPrev(int32_t v) { PutInt32(&raw[4], v); }
  void SetNext(int32_t v) { PutInt32(&raw[8], v); }
};
RecordHead MakeRecordHead(int32_t prev, int32_t next, int32_t length, uint8_t table_number);
constexpr int32_t kHeadPrevAt = 4;
constexpr int32_t kHeadNextAt = 8;

// Var slot (16 bytes inside the record data).
struct VarSlot {
  int32_t chunk = kNoOffset;
  int32_t capacity = 0;
  int32_t length = 0;
  uint8_t number = 0;
};
VarSlot DecodeVarSlot(const char* p);
void EncodeVarSlot(const VarSlot& slot, char* p);  // writes all 16 bytes

// The key byte of `sec` fields, one value for every book file.
constexpr uint8_t kSecKey = 0x5A;
// The stored bytes of a `sec` value in a field of that width (see book_file.cc).
void EncodeSec(std::string_view value, int32_t width, char* out);
std::string DecodeSec(const char* stored, int32_t width);

// A plain fixed field: cut to the width without splitting a double-byte character, padded
// with spaces.
void EncodeFixed(std::string_view value, int32_t width, char* out);

// The reach of a book file's reading map: all that 32-bit offsets reach, reserved at once, so
// that the map never moves as the file grows (mapping again would drop every page the reads
// had entered, and each would fault again).
constexpr size_t kMapReach = size_t{1} << 31;

// The one open book file: a descriptor for writes and a shared read-only mapping for reads
// (pread when the mapping is unavailable). Links are checked against the file's size.
class BookFile {
 public:
  BookFile() = default;
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  bool OpenExisting(const std::string& disk_path);  // false when it cannot be opened
  bool CreateNew(const std::string& disk_path);     // false when it exists or cannot be made
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The commit path of the file, told of every write (nullptr: none, the file being made
  // under a temporary name).
  void SetLog(BookLog* log) { log_ = log; }
  BookLog* Log() const { return log_; }
  // The open file's device and inode (false when closed): one file, however it was named.
  bool Identity(uint64_t& device, uint64_t& inode) const;

  int64_t Size();  // the file's current size (asks the system)
  int64_t KnownSize() const { return size_; }  // the size as last seen or written
  // Reads n bytes at offset; false (nothing read) when any of them lies outside the file.
  bool Read(int64_t offset, void* dst, size_t n);
  bool ReadInt(int64_t offset, int32_t& value);
  // A pointer to n bytes of the file at offset, valid until the next call on this object;
  // nullptr when they lie outside the file. Bytes inside the size last seen are read straight
  // from the mapping; anything else asks the system for the file's size first.
  const char* View(int64_t offset, size_t n) {
    if (batch_depth_ == 0) {
      if (offset >= 0 && offset <= size_ && n <= static_cast<uint64_t>(size_ - offset) &&
          static_cast<uint64_t>(size_) <= map_len_)
        return map_ + offset;
    } else if (offset >= 0 && n >= 1 && n <= kHeldPage &&
               offset + static_cast<int64_t>(n) <= disk_size_ &&
               static_cast<uint64_t>(offset) + n <= map_len_ && !Held(offset) &&
               !Held(offset + static_cast<int64_t>(n) - 1)) {
      return map_ + offset;  // within a batch, bytes on the file's pages that it holds no copy of
    }
    return ViewSlow(offset, n);
  }
  // Copies n bytes at offset into dst, the bytes View gives, but by pread (within a batch
  // overlaid with the pages and tail it holds), never through the mapping: the first read of
  // a page through a mapping can cost more than a copy of it. false when any byte lies outside
  // the file.
  bool ReadUnmapped(int64_t offset, char* dst, size_t n);
  // Writes at offset; raises std::system_error on an I/O failure.
  void Write(int64_t offset, const void* src, size_t n);
  void WriteInt(int64_t offset, int32_t value);
  // The offset at which a structure of n bytes written at the end would start; raises
  // std::length_error when the file would pass the reach of 32-bit offsets.
  int32_t EndFor(size_t n);

  // Allocates a chunk for a value of n bytes (best fit from the free-chunk list, or the end
  // of the file); sets capacity. The chunk's bytes are the caller's to write.
  int32_t AllocateChunk(int32_t n, int32_t& capacity);
  void FreeChunk(int32_t offset, int32_t size);

  // A batch holds this object's writes in memory (the pages they change and what they add
  // past the end) and writes them out together when it ends; nested batches count once.
  // Reads through this object see the held bytes; other objects see them once written.
  // A command's scope is a batch: its log makes the held bytes durable before they are
  // written out. A batch grown large writes its tail out early (nothing on the disk links to
  // it yet), and its held pages through the log's undo file. EndBatch raises on an I/O
  // failure.
  void BeginBatch();
  void EndBatch();
  bool Batching() const { return batch_depth_ > 0; }

  // ---- For the commit path ----
  // A command begins within the batch (which may hold what commands before it left): what it
  // changes is tracked from here.
  void StartCommand();
  // Whether the command wrote part of the tail out early (those bytes are not held).
  bool SpilledTail() const { return spilled_tail_; }
  // The ranges the command changed, merged and in file order, as (offset, length): its writes
  // below the length the file had when it began, then all it added past that.
  std::vector<std::pair<int64_t, int64_t>> HeldRanges();
  // Copies n bytes at offset as the batch has them.
  void CopyHeld(int64_t offset, size_t n, char* dst);
  // The held pages below the length on disk: (offset, length) of each, in file order.
  std::vector<std::pair<int64_t, int64_t>> HeldPages() const;
  // Forgets what the batch holds (the command is thrown away); the file is as on disk. Never
  // raises.
  void DiscardHeld();
  // Holds bytes again after DiscardHeld (what earlier commands left, from their frames);
  // HoldLength: the file's length they left.
  void Rehold(int64_t offset, std::string_view bytes);
  void HoldLength(int64_t length);
  // Ends every batch without writing what it holds (it is thrown away).
  void AbandonBatch();
  // Held bytes (pages and tail).
  size_t HeldBytes() const { return held_bytes_ + tail_.size(); }
  // Writes the held pages and tail out (after the log has made that safe); the batch goes on.
  void WriteHeld();
  // The bytes of held pages past which a command writes in place behind the undo file (256
  // MiB; tests set less). 0 restores the default.
  static void SetHeldPagesLimit(size_t bytes);

 private:
  int64_t SizeOnDisk();  // asks the system, whatever a batch holds
  const char* ViewSlow(int64_t offset, size_t n);
  const char* ViewHeld(int64_t offset, size_t n);
  void HoldWrite(int64_t offset, const char* src, size_t n, bool may_spill = true);
  std::string& HeldPage(int64_t page);
  void WriteOut(int64_t offset, const char* src, size_t n);
  void WritePages(const std::map<int64_t, std::string>& pages);
  void Spill();
  void SpillTail();
  static constexpr int64_t kHeldPage = 4096;
  static constexpr size_t kSpillAt = size_t{4} << 20;
  // Pages held past this go to the book in place, behind the undo file.
  static constexpr size_t kHeldPagesLimit = size_t{256} << 20;
  static size_t HeldPagesLimit();
  // The held copy of the page of the byte at pos; nullptr when that page is not held.
  std::string* HeldAt(int64_t pos) const {
    const auto page = static_cast<uint64_t>(pos / kHeldPage);
    return page < held_at_.size() ? held_at_[page] : nullptr;
  }
  bool Held(int64_t pos) const { return HeldAt(pos) != nullptr; }
  std::map<int64_t, std::string> TakeHeld();  // held_ handed over, held_at_ emptied with it
  void ClearHeld();
  int batch_depth_ = 0;
  int64_t disk_size_ = 0;                // within a batch: the file's size on disk
  std::map<int64_t, std::string> held_;  // within a batch: changed pages below disk_size_
  std::vector<std::string*> held_at_;    // by page number: its copy in held_, or nullptr
  std::string tail_;                     // within a batch: the bytes past disk_size_
  size_t held_bytes_ = 0;                // within a batch: the bytes of held_
  int64_t command_start_ = 0;            // the file's length when the command began
  bool spilled_tail_ = false;            // part of the tail was written out early
  std::vector<std::pair<int64_t, int64_t>> written_;  // the command's writes below command_start_
  bool Remap(int64_t need);
  void Populate();
  // The growth after which newly written pages are entered into the mapping together.
  static constexpr int64_t kPopulateStep = int64_t{1} << 20;
  int64_t populated_ = 0;  // the mapping holds the file's pages up to here
  int fd_ = -1;
  BookLog* log_ = nullptr;
  char* map_ = nullptr;
  size_t map_len_ = 0;   // reserved length of the mapping (0 when there is none)
  int64_t size_ = 0;     // file size as last seen
  std::string tmp_;      // pread fallback buffer for View
};

// A batch for the life of a scope, which must end inside the command that writes it: Commit
// writes the held bytes out and raises on failure; a scope left by an exception writes out
// what it can (the command's undo then puts the book back).
class BookFileBatch {
 public:
  explicit BookFileBatch(BookFile* file) : file_(file) {
    if (file_ != nullptr) file_->BeginBatch();
  }
  ~BookFileBatch() {
    if (file_ == nullptr) return;
    try {
      file_->EndBatch();
    } catch (...) {
    }
  }
  BookFileBatch(const BookFileBatch&) = delete;
  BookFileBatch& operator=(const BookFileBatch&) = delete;
  void Commit() {
    BookFile* f = file_;
    file_ = nullptr;
    if (f != nullptr) f->EndBatch();
  }

 private:
  BookFile* file_;
};

}  // namespace qirn
