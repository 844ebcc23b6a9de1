// TBaseTable::SaveCompact: writes a compacted copy of the whole book file - entries and
// definitions first, then the records of the chosen tables with their var chunks, and no
// free lists. The copy is a new file; an existing file is never overwritten. The copy is
// written unnamed and linked in whole, so a crash never leaves half a book under its name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "common/file_seam.h"
#include "tablestore/book_log.h"

namespace qirn {

namespace {

// Sequential writer of the new file with patches to bytes already written.
class CompactWriter {
 public:
  explicit CompactWriter(int fd) : fd_(fd) {}
  int32_t Pos() const {
    const int64_t pos = flushed_ + static_cast<int64_t>(buf_.size());
    if (pos > INT32_MAX) throw std::length_error("compacted book would pass 2 GB");
    return static_cast<int32_t>(pos);
  }
  void Append(const char* p, size_t n) {
    buf_.append(p, n);
    if (buf_.size() >= (size_t{1} << 20)) Flush();
  }
  void PatchInt(int64_t at, int32_t v) {
    if (at >= flushed_) {
      PutInt32(&buf_[static_cast<size_t>(at - flushed_)], v);
      return;
    }
    char b[4];
    PutInt32(b, v);
    WriteAt(at, b, 4);
  }
  void Patch(int64_t at, const char* p, size_t n) {
    if (at >= flushed_) {
      std::memcpy(&buf_[static_cast<size_t>(at - flushed_)], p, n);
      return;
    }
    WriteAt(at, p, n);
  }
  void Flush() {
    WriteAt(flushed_, buf_.data(), buf_.size());
    flushed_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
  }

 private:
  void WriteAt(int64_t at, const char* p, size_t n) {
    WriteAllAt(fd_, p, n, at, "write compacted book");
    CountFileWrite();
  }
  int fd_;
  int64_t flushed_ = 0;
  std::string buf_;
};

// An unnamed file in the folder of disk (a named one beside it where the file system has no
// unnamed files); `temp` gets the name of the latter.
int OpenUnnamed(const std::string& disk, std::string& temp) {
  temp.clear();
  int fd = Files().OpenUnnamed(FolderOfDiskPath(disk), 0666);
  if (fd >= 0) return fd;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    temp = disk + ".part" + std::to_string(::getpid()) + "_" + std::to_string(i);
    fd = Files().Open(temp, O_RDWR | O_CREAT | O_EXCL, 0666);
  }
  return fd;
}

// Gives the finished file its name once it is on the disk whole, and syncs the name; false
// when the name is taken (it is never replaced).
bool LinkFinished(int fd, const std::string& temp, const std::string& disk) {
  if (Files().Fsync(fd) != 0)
    throw std::system_error(errno, std::generic_category(), "sync compacted book");
  const int rc = temp.empty() ? Files().LinkUnnamed(fd, disk) : Files().Rename(temp, disk, true);
  if (rc != 0 && errno != EEXIST)
    throw std::system_error(errno, std::generic_category(), "name compacted book");
  CountFileWrite();
  if (rc == 0) SyncFolderOf(disk);
  return rc == 0;
}

bool Listed(std::string_view name, const std::vector<std::string>& tables) {
  if (tables.empty()) return true;
  for (const std::string& t : tables)
    if (IsSameText(Trim(t), name)) return true;
  return false;
}

}  // namespace

bool TBaseTable::SaveCompact(std::string_view new_path, const std::vector<std::string>& tables) {
  if (db_ == nullptr || !db_->IsOpen()) return false;
  BookFile& src = db_->File();
  const std::string disk = DiskPath(new_path);
  if (FileExists(new_path)) return false;
  std::string temp;
  const int fd = OpenUnnamed(disk, temp);
  if (fd < 0) return false;
  bool named = false;
  try {
    CompactWriter out(fd);
    FileHeader header = db_->Header();
    out.Append(header.raw.data(), kHeaderSize);

    // Entries, each followed by its definitions.
    const std::vector<TableEntry> entries = db_->TableEntries();
    const int64_t file_size = src.Size();
    std::vector<int32_t> placed;
    int32_t prev = kNoOffset;
    for (size_t i = 0; i < entries.size(); ++i) {
      const TableEntry& old = entries[i];
      int64_t n = old.FieldCount() < 0 ? 0 : old.FieldCount();
      const int64_t room = old.FieldDefs() > 0 ? (file_size - old.FieldDefs()) / kFieldDefSize : 0;
      if (n > room) n = room < 0 ? 0 : room;  // only the definitions the file holds
      const int32_t at = out.Pos();
      TableEntry e = old;
      e.SetFieldDefs(at + kEntrySize);
      e.SetFieldCount(static_cast<int32_t>(n));
      e.SetFirstRecord(kNoOffset);
      e.SetLastRecord(kNoOffset);
      e.SetRecordCount(0);
      e.SetFreeRecord(kNoOffset);
      e.SetSelf(at);
      e.SetPrev(prev);
      e.SetNext(i + 1 < entries.size()
                    ? at + kEntrySize + static_cast<int32_t>(n) * kFieldDefSize
                    : kNoOffset);
      e.SetChanges(0);
      out.Append(e.raw.data(), kEntrySize);
      if (n > 0) {
        const char* defs = src.View(old.FieldDefs(), static_cast<size_t>(n) * kFieldDefSize);
        out.Append(defs, static_cast<size_t>(n) * kFieldDefSize);
      }
      placed.push_back(at);
      prev = at;
    }

    // Records in chain order, each followed by copies of its var chunks.
    TBaseTable walk(db_);
    std::string data;
    std::unordered_set<int32_t> visited;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!Listed(Trim(entries[i].Name()), tables)) continue;
      if (!walk.OpenEntry(entries[i], Trim(entries[i].Name()))) continue;
      int32_t first = kNoOffset, last = kNoOffset, count = 0;
      visited.clear();
      for (bool on = walk.First(); on; on = walk.Next()) {
        const int32_t rec = walk.current_;
        if (!visited.insert(rec).second) break;  // a chain that loops back: copied once
        const char* head = walk.HeadOf(rec);
        if (head == nullptr) break;
        RecordHead h;
        std::memcpy(h.raw.data(), head, kRecordHeadSize);
        const char* p = src.View(static_cast<int64_t>(rec) + kRecordHeadSize,
                                 static_cast<size_t>(walk.record_length_));
        if (p == nullptr) break;
        data.assign(p, static_cast<size_t>(walk.record_length_));
        const int32_t at = out.Pos();
        h.SetPrev(last);
        h.SetNext(kNoOffset);
        if (last > 0) out.PatchInt(last + kHeadNextAt, at);
        out.Append(h.raw.data(), kRecordHeadSize);
        out.Append(data.data(), data.size());
        // Chunks follow the data in field order; the slots are patched to point at them.
        for (const TableField& tf : walk.fields_) {
          if (tf.type != kTypeVar) continue;
          char* slot_bytes = &data[static_cast<size_t>(tf.place)];
          VarSlot slot = DecodeVarSlot(slot_bytes);
          if (slot.chunk <= 0) continue;
          const char* chunk = slot.chunk >= kHeaderSize && slot.capacity > 0
                                  ? src.View(slot.chunk, static_cast<size_t>(slot.capacity))
                                  : nullptr;
          if (chunk == nullptr) {
            slot.chunk = kNoOffset;  // a chunk outside the file: the value is lost already
          } else {
            slot.chunk = out.Pos();
            out.Append(chunk, static_cast<size_t>(slot.capacity));
          }
          // Only the offset changes; the other slot bytes stay as they are.
          char off[4];
          PutInt32(off, slot.chunk);
          out.Patch(static_cast<int64_t>(at) + kRecordHeadSize + tf.place, off, 4);
        }
        if (first <= 0) first = at;
        last = at;
        ++count;
      }
      // The copy's count is the number of records its chain holds.
      const int32_t e = placed[i];
      out.PatchInt(e + 32, first);
      out.PatchInt(e + 36, last);
      out.PatchInt(e + 40, count);
    }

    header.SetFirstEntry(placed.empty() ? kNoOffset : kHeaderSize);
    header.SetLastEntry(placed.empty() ? kNoOffset : placed.back());
    header.SetTableCount(static_cast<int32_t>(placed.size()));
    header.SetFreeChunk(kNoOffset);
    out.Patch(0, header.raw.data(), kHeaderSize);
    out.Flush();
    named = LinkFinished(fd, temp, disk);
  } catch (...) {
    Files().Close(fd);
    if (!temp.empty()) Files().Unlink(temp);
    throw;
  }
  Files().Close(fd);
  if (!named && !temp.empty()) Files().Unlink(temp);
  return named;
}

}  // namespace qirn
