// The structure check of a book file. Free lists are not looked at: the writers give up a free
// list whose head is not what it should be, by design, so a broken one costs space, not data.
#include "tablestore/book_check.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "common/cp936.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

class Checker {
 public:
  Checker(BookFile& file, bool full) : f_(file), full_(full), size_(file.Size()) {}

  std::string Run() {
    FileHeader h;
    if (size_ < kHeaderSize || !f_.Read(0, h.raw.data(), kHeaderSize)) return "";
    if (h.Version() != kVersionByte) return "";
    const int32_t count = h.TableCount();
    int32_t at = h.FirstEntry();
    if (count <= 0) return "";
    int32_t last_seen = kNoOffset;
    for (int32_t i = 0; i < count; ++i) {
      if (!Inside(at, kEntrySize))
        return Damage(G("表目录"), G("表项"), at);
      TableEntry e;
      f_.Read(at, e.raw.data(), kEntrySize);
      if (!Table(e)) return damage_;
      last_seen = at;
      if (i + 1 < count) {
        // Each entry is written after the one before it: a link back would loop.
        if (e.Next() <= at) return Damage(G("表目录"), G("表项"), e.Next());
        at = e.Next();
      }
    }
    if (last_seen != h.LastEntry()) return Damage(G("表目录"), G("末表项"), h.LastEntry());
    return "";
  }

 private:
  bool Inside(int64_t at, int64_t n) const { return at >= kHeaderSize && at + n <= size_; }

  std::string Damage(const std::string& where, const std::string& what, int64_t at) {
    damage_ = where + ": " + what + G("位置") + std::to_string(at) + G("超出文件(文件长") +
              std::to_string(size_) + ")";
    return damage_;
  }
  bool Fail(const std::string& where, const std::string& what, int64_t at) {
    Damage(where, what, at);
    return false;
  }

  // The table's field definitions, the first and last records, and when full every record.
  bool Table(const TableEntry& e) {
    const std::string name = G("表") + e.Name();
    const int32_t fields = std::min(e.FieldCount(), kMaxFields);
    if (fields > 0 && !Inside(e.FieldDefs(), static_cast<int64_t>(fields) * kFieldDefSize))
      return Fail(name, G("字段定义"), e.FieldDefs());
    const int32_t records = e.RecordCount();
    if (records <= 0) return true;
    int32_t data = 0;
    std::vector<int32_t> slots;  // places of the var fields in the record data
    for (int32_t i = 0; i < fields; ++i) {
      FieldDef d;
      f_.Read(e.FieldDefs() + static_cast<int64_t>(i) * kFieldDefSize, d.raw.data(), kFieldDefSize);
      if (d.Type() == kTypeVar) {
        slots.push_back(data);
        data += kVarSlotSize;
      } else {
        data += WidthAsRead(d.Width());
      }
    }
    if (!Record(name, e.FirstRecord(), G("首条记录"))) return false;
    if (!Record(name, e.LastRecord(), G("末条记录"))) return false;
    if (!full_) return true;
    // The chain from the first record to the last, as many as the entry counts.
    int32_t at = e.FirstRecord(), prev = kNoOffset;
    int64_t walked = 0;
    const int64_t most = size_ / kRecordHeadSize;
    while (at > 0) {
      if (!Record(name, at, G("记录链接"))) return false;
      const char* p = f_.View(at, kRecordHeadSize);
      RecordHead head;
      std::memcpy(head.raw.data(), p, kRecordHeadSize);
      if (head.Number() != e.Number() || head.Prev() != prev)
        return Fail(name, G("记录链接错乱,记录"), at);
      for (int32_t slot : slots) {
        if (slot + kVarSlotSize > head.Length()) break;
        const char* s = f_.View(static_cast<int64_t>(at) + kRecordHeadSize + slot, kVarSlotSize);
        if (s == nullptr) return Fail(name, G("变长字段"), at);
        const VarSlot v = DecodeVarSlot(s);
        if (v.chunk > 0 && (v.length < 0 || !Inside(v.chunk, v.length)))
          return Fail(name, G("变长字段的数据块"), v.chunk);
      }
      if (++walked > records || walked > most) return Fail(name, G("记录多于表中计数,记录"), at);
      prev = at;
      at = head.Next();
    }
    if (walked != records || prev != e.LastRecord())
      return Fail(name, G("记录链断开,最后记录"), prev);
    return true;
  }

  // A record head at `at` and its data lie wholly inside the file.
  bool Record(const std::string& name, int32_t at, const std::string& what) {
    if (!Inside(at, kRecordHeadSize)) return Fail(name, what, at);
    const char* p = f_.View(at, kRecordHeadSize);
    if (p == nullptr) return Fail(name, what, at);
    const int32_t length = GetInt32(p + 12);
    if (length < 0 || !Inside(at, static_cast<int64_t>(kRecordHeadSize) + length))
      return Fail(name, what, at);
    return true;
  }

  BookFile& f_;
  bool full_;
  int64_t size_;
  std::string damage_;
};

}  // namespace

std::string CheckBookStructure(BookFile& file, bool full) {
  if (!file.IsOpen()) return "";
  return Checker(file, full).Run();
}

}  // namespace qirn
