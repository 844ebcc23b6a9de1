// The CRC-32 (zlib's) that the book's own log and undo files check their records with.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace qirn {

// The CRC of n bytes at p, going on from `seed` (0 for a first block).
inline uint32_t Crc32(uint32_t seed, const char* p, size_t n) {
  uLong c = seed;
  while (n > 0) {
    const uInt part = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    c = crc32(c, reinterpret_cast<const Bytef*>(p), part);
    p += part;
    n -= part;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace qirn
