// The write-ahead log beside a book file ("<book file>-wal"): each command that changed the
// book leaves one frame here, holding the bytes it wrote to the book and to the journal, and
// the command counts as done once its frame is synced. The book and journal are written after
// that, in place and unsynced; a checkpoint syncs them and starts the log afresh. After a
// crash the frames since the last checkpoint are written into the book and journal again.
// The format is this program's own; the book and journal keep theirs.
//
//   header (4096 bytes at 0): "QIRNWAL1", version u32 (2), salt u32, where the frames start
//     u64, book length i64, journal length i64 (-1: none), journal path length u32, the
//     journal's path on disk, identity pages u32, each: offset i64, length u32, crc32 of its
//     bytes; then crc32 of all before it, zeros; the last 8 bytes "APPLYING" once the frames
//     are being written into the book (outside the crc). The lengths are those the checkpoint
//     synced: a book shorter than that is not the book the log was written for.
//   identity (at 4096): the bytes of the identity pages, one after another: the book's pages
//     that hold its header and table directory, as the checkpoint synced them. Every command
//     changes some of them, so another book (or another copy of this one) under the book's
//     name does not have them; a log is written into a book only when each of its sectors
//     there is as the identity has it, or as one of the log's frames left it.
//   Version 1 (left by an earlier program) has 0 where the frames start, no identity, and
//     frames at 4096.
//   frame: salt u32, number u32 (0 for the first after the header), payload length u32,
//     crc u32, payload. The crc runs over the frame's first 12 bytes and its payload, seeded
//     with the crc of the frame before it (the header's for the first): a torn frame, or one
//     left by an earlier run of the log, ends the list.
//   payload: book length after i64, journal offset i64 (-1: no journal bytes), journal bytes
//     u32 + bytes, ranges u32, then each range: offset i64, length u32, bytes.
// All numbers little-endian.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// The name of the write-ahead log of a book file on disk.
std::string WalPathOf(const std::string& book_disk_path);

// One frame as read back: its payload's parts, viewing the bytes read.
struct WalFrame {
  int64_t book_length = 0;
  int64_t journal_at = -1;
  std::string_view journal;
  // Calls visit(offset, bytes) for each range; false when the payload is malformed.
  bool ForEachRange(const std::function<void(int64_t, std::string_view)>& visit) const;
  std::string_view ranges;  // the encoded ranges (count first)
  // Reads a payload's parts (viewing it); false when it is malformed.
  static bool Parse(std::string_view payload, WalFrame& frame);
};

// A page of the book as the log's identity holds it.
struct WalIdentityPage {
  int64_t offset = 0;
  std::string bytes;
};

// Builds a frame's payload piece by piece, at the end of a text that keeps what it held.
class WalPayload {
 public:
  explicit WalPayload(std::string& out) : out_(out), begin_(out.size()) {}
  // range_bytes: the bytes of all the ranges to come, so that the payload is sized once.
  void Start(int64_t book_length, int64_t journal_at, std::string_view journal,
             uint32_t range_count, size_t range_bytes = 0);
  // Room for a range of n bytes; the caller copies the bytes there.
  char* AddRange(int64_t offset, uint32_t n);
  std::string_view bytes() const { return std::string_view(out_).substr(begin_); }
  // Takes the payload back out of the text.
  void Drop() { out_.resize(begin_); }

 private:
  std::string& out_;
  size_t begin_;
};

class WalFile {
 public:
  static constexpr int64_t kHeaderSize = 4096;
  static constexpr size_t kFrameHead = 16;

  WalFile() = default;
  ~WalFile();
  WalFile(const WalFile&) = delete;
  WalFile& operator=(const WalFile&) = delete;

  // Opens the log of a book, if there is one; false when there is none. Raises on I/O errors.
  bool OpenExisting(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads the header: false when it is not whole. Gives the book's length at the checkpoint and
  // the journal's name as the log keeps it; the identity pages and the mark of frames being
  // written in are read with it, and whether the book (now book_size long) is as long as the
  // checkpoint left it (FitsBook: a shorter one is not the book the log was written for).
  bool ReadHeader(int64_t book_size, std::string& journal_name, int64_t& book_length);
  bool FitsBook() const { return fits_book_; }
  // After ReadHeader: the book's identity pages (none in a version 1 log).
  const std::vector<WalIdentityPage>& Identity() const { return identity_; }
  int Version() const { return version_; }
  // After ReadHeader: the frames were being written into the book when it last ended (so the
  // book's pages may stand between two frames' states: its identity was checked then).
  bool Applying() const { return applying_; }
  // Marks the log as being written into its book, on the disk before any of it is.
  void MarkApplying();
  // The frames are in the book, which is synced: the mark goes.
  void ClearApplying();
  // After ReadHeader: calls visit for each valid frame, in order, while it gives true.
  void ReadFrames(const std::function<bool(const WalFrame&)>& visit);

  // Starts the log afresh: creates it when it is not open (and syncs its folder), writes a
  // header with a new salt and the lengths of a book whose bytes are all on the disk now,
  // and syncs it. Earlier frames no longer count.
  void Reset(const std::string& path, int64_t book_length, int64_t journal_length,
             const std::string& journal_path, const std::vector<WalIdentityPage>& identity);
  // The most identity pages a header names.
  static constexpr size_t kMaxIdentityPages = 64;
  // Appends a frame of this payload after the last one (not synced). With `defer` (the caller
  // syncs the log before anyone relies on the frame) a frame that is not large stays in memory
  // until the next sync writes it, with every frame since the last one, around the page cache
  // where the system allows it: one write of whole blocks and a flush of the disk's cache.
  // Otherwise it is written now (a process that ends later leaves it to the system).
  void Append(std::string_view payload, bool defer = false);
  // Frames held back by Append are written now (not synced).
  void WritePending();
  // The largest frame Append holds back.
  static constexpr size_t kDeferAtMost = size_t{1} << 20;
  // A sync of the log as far as it is appended: taken by the one thread that syncs, while no
  // frame is being appended (under the caller's lock), and run after that lock is let go;
  // frames appended meanwhile wait for the next sync. Only one runs at a time; while one runs
  // frames are only held back (none written at once, nor by WritePending), and the log is
  // neither closed nor started afresh.
  class SyncJob {
   public:
    // Raises when the write or the sync fails.
    void Run();

   private:
    friend class WalFile;
    WalFile* log_ = nullptr;
    int fd_ = -1;  // the descriptor its bytes go through
    bool flush_all_ = true;  // bytes written through the log's own descriptor wait for it too
    size_t length_ = 0;
    int64_t at_ = 0;
  };
  SyncJob TakeSync();
  // Bytes written so far, header included.
  int64_t End() const { return end_; }
  // Whether a frame was written since the log was started afresh (or read back).
  bool HasFrames() const { return fd_ >= 0 && end_ > frames_at_; }

  // Marks the log as holding nothing (its header cleared and synced) and removes it: the
  // book it served is whole on the disk.
  void Remove();
  void Close();

 private:
  void WriteZerosTo(int64_t end);
  void OpenDirect();
  void LoadPending();
  void KeepPendingFrom(int64_t end);
  // Bytes aligned to the blocks of the disk, as writes around the page cache need them.
  class Blocks {
   public:
    static constexpr size_t kBlock = 4096;
    Blocks() = default;
    ~Blocks();
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    char* data() const { return data_; }
    size_t size() const { return size_; }
    void Append(const void* bytes, size_t n);
    void Resize(size_t n);  // new bytes are zeros
    void KeepFrom(size_t from);  // the bytes from `from` on move to the start
    void Clear() { size_ = 0; }
    void Release();  // gives the room back

   private:
    void Reserve(size_t n);
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  int fd_ = -1;
  int direct_fd_ = -1;         // the log opened to write around the page cache (-1: none)
  std::atomic<bool> direct_refused_{false};  // the system refused a write around the cache
  Blocks pending_;             // the log's bytes from pending_at_ (a block's start) to end_
  int64_t pending_at_ = -1;    // -1: not read yet (the next deferred frame reads it)
  int64_t written_to_ = 0;     // the frames below this were handed to a write
  Blocks writing_;             // the bytes of the sync that runs now
  bool cached_writes_ = false;  // bytes went through fd_ (the page cache) since the last sync
  std::string path_;
  uint32_t salt_ = 0;
  uint32_t next_number_ = 0;
  uint32_t chain_ = 0;     // crc of the last frame written (or of the header)
  int64_t end_ = 0;        // where the next frame goes
  int64_t allocated_ = 0;  // the file's length: frames below it overwrite written blocks
  int64_t frames_at_ = kHeaderSize;  // where the first frame goes
  int version_ = 0;
  bool applying_ = false;
  bool fits_book_ = false;
  std::vector<WalIdentityPage> identity_;
  std::string frame_;      // the frame being written (its room is kept)
};

}  // namespace qirn
