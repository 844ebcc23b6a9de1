// The OLE2 compound file writer (version 3, 512-byte sectors). Layout: header, the stream's
// sectors, one directory sector, the allocation-table sectors, then the index sectors that
// list allocation-table sectors beyond the 109 the header holds.
#include "common/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qirn {
namespace {

constexpr size_t kSector = 512;
constexpr size_t kMinStream = 4096;  // smaller streams would belong in the small-stream area
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kIndexSector = 0xFFFFFFFC;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr size_t kHeaderIndexSlots = 109;
constexpr size_t kIdsPerSector = kSector / 4;

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Append32(std::string& b, uint32_t v) {
  char c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  b.append(c, 4);
}

// One 128-byte directory entry.
void AppendEntry(std::string& b, std::u16string_view name, uint8_t type, uint32_t child,
                 uint32_t start, uint32_t size) {
  const size_t at = b.size();
  b.append(128, '\0');
  if (type == 0) {  // unused entry
    Put32(b, at + 68, kNoEntry);
    Put32(b, at + 72, kNoEntry);
    Put32(b, at + 76, kNoEntry);
    return;
  }
  for (size_t i = 0; i < name.size(); ++i) Put16(b, at + 2 * i, name[i]);
  Put16(b, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
  b[at + 66] = static_cast<char>(type);
  b[at + 67] = 1;  // black
  Put32(b, at + 68, kNoEntry);
  Put32(b, at + 72, kNoEntry);
  Put32(b, at + 76, child);
  Put32(b, at + 116, start);
  Put32(b, at + 120, size);
}

}  // namespace

namespace {

struct Layout {
  uint32_t stream_sectors = 0;
  uint32_t stream_bytes = 0;  // as the directory gives it: the padded size below 4,096
  uint32_t fat = 1;
  uint32_t index = 0;
  uint32_t dir_sector() const { return stream_sectors; }
  uint32_t first_fat() const { return stream_sectors + 1; }
  uint32_t first_index() const { return first_fat() + fat; }
};

Layout LayoutFor(size_t stream_size) {
  Layout l;
  const size_t padded = std::max(stream_size, kMinStream);
  l.stream_sectors = static_cast<uint32_t>((padded + kSector - 1) / kSector);
  l.stream_bytes = static_cast<uint32_t>(padded);
  // Each allocation-table sector maps 128 sectors, the tables' own included.
  for (;;) {
    const uint32_t total = l.stream_sectors + 1 + l.fat + l.index;
    const uint32_t fat = static_cast<uint32_t>((total + kIdsPerSector - 1) / kIdsPerSector);
    const uint32_t index =
        fat > kHeaderIndexSlots
            ? static_cast<uint32_t>((fat - kHeaderIndexSlots + kIdsPerSector - 2) /
                                    (kIdsPerSector - 1))
            : 0;
    if (fat == l.fat && index == l.index) break;
    l.fat = fat;
    l.index = index;
  }
  return l;
}

}  // namespace

std::string CompoundTail(size_t stream_size) {
  const Layout l = LayoutFor(stream_size);
  std::string file(size_t{l.stream_sectors} * kSector - stream_size, '\0');

  // Directory: the root, then the workbook stream as the root's only child.
  AppendEntry(file, u"Root Entry", 5, 1, kEndOfChain, 0);
  AppendEntry(file, u"Workbook", 2, kNoEntry, 0, l.stream_bytes);
  AppendEntry(file, u"", 0, 0, 0, 0);
  AppendEntry(file, u"", 0, 0, 0, 0);

  // Allocation table.
  const size_t fat_at = file.size();
  for (uint32_t s = 0; s < l.stream_sectors; ++s)
    Append32(file, s + 1 == l.stream_sectors ? kEndOfChain : s + 1);
  Append32(file, kEndOfChain);  // directory
  for (uint32_t s = 0; s < l.fat; ++s) Append32(file, kFatSector);
  for (uint32_t s = 0; s < l.index; ++s) Append32(file, kIndexSector);
  file.append(fat_at + l.fat * kSector - file.size(), '\xFF');

  // Index sectors for the allocation-table sectors past the header's 109.
  for (uint32_t s = 0; s < l.index; ++s) {
    for (uint32_t k = 0; k < kIdsPerSector - 1; ++k) {
      const uint64_t n = kHeaderIndexSlots + uint64_t{s} * (kIdsPerSector - 1) + k;
      Append32(file, n < l.fat ? l.first_fat() + static_cast<uint32_t>(n) : kFree);
    }
    Append32(file, s + 1 == l.index ? kEndOfChain : l.first_index() + s + 1);
  }
  return file;
}

std::string CompoundHeader(size_t stream_size) {
  const Layout l = LayoutFor(stream_size);
  std::string h(kCompoundHeaderSize, '\0');
  static const unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h.data(), kMagic, 8);
  Put16(h, 24, 0x003E);  // minor version
  Put16(h, 26, 0x0003);  // major version 3
  Put16(h, 28, 0xFFFE);  // little-endian
  Put16(h, 30, 9);       // 512-byte sectors
  Put16(h, 32, 6);       // 64-byte small sectors
  Put32(h, 44, l.fat);
  Put32(h, 48, l.dir_sector());
  Put32(h, 56, static_cast<uint32_t>(kMinStream));
  Put32(h, 60, kEndOfChain);  // no small-stream table
  Put32(h, 68, l.index ? l.first_index() : kEndOfChain);
  Put32(h, 72, l.index);
  for (uint32_t k = 0; k < kHeaderIndexSlots; ++k)
    Put32(h, 76 + 4 * k, k < l.fat ? l.first_fat() + k : kFree);
  return h;
}

}  // namespace qirn
