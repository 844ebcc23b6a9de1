// Rows of a table read straight from their records' bytes.
#include "inventory/record_rows.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "tablestore/book_file.h"

namespace qirn {

std::string_view StoredText(const char* p, size_t width) {
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  size_t e = width;
  bool found = false;  // a byte other than a space ends at e
#ifdef __SSE2__
  // Sixteen bytes a step while that many are left.
  const __m128i spaces = _mm_set1_epi8(' ');
  for (; e >= 16; e -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + e - 16));
    const auto others = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, spaces))) & 0xffffu;
    if (others != 0) {
      e = e - 16 + (32 - static_cast<size_t>(__builtin_clz(others)));
      found = true;
      break;
    }
  }
#endif
  while (!found && e > 0 && width >= 8) {
    // The word that ends at e, or the field's first word once fewer than 8 bytes are left
    // (its bytes from e on are spaces already).
    const size_t from = e >= 8 ? e - 8 : 0;
    uint64_t x;
    std::memcpy(&x, p + from, 8);
    x ^= kSpaces;
    if (x != 0) {
      e = from + 8 - static_cast<size_t>(__builtin_clzll(x)) / 8;  // its last bytes are spaces
      break;
    }
    e = from;
  }
  while (e > 0 && static_cast<unsigned char>(p[e - 1]) <= 32) --e;
  size_t b = 0;
  while (b < e && static_cast<unsigned char>(p[b]) <= 32) ++b;
  return std::string_view(p + b, e - b);
}

std::string_view PaddedFieldText(const char* p, size_t width) {
#ifdef __SSE2__
  // A bit for each byte above 32 (as a signed byte above 32, or negative from 128).
  const __m128i blank = _mm_set1_epi8(32), zero = _mm_setzero_si128();
  uint64_t kept = 0;
  for (size_t at = 0; at < width; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i k = _mm_or_si128(_mm_cmpgt_epi8(v, blank), _mm_cmplt_epi8(v, zero));
    kept |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(k)) & 0xffffu) << at;
  }
  if (width < 64) kept &= (uint64_t{1} << width) - 1;
  if (kept == 0) return std::string_view(p, 0);
  const auto b = static_cast<size_t>(__builtin_ctzll(kept));
  const auto e = static_cast<size_t>(64 - __builtin_clzll(kept));
  return std::string_view(p + b, e - b);
#else
  return StoredText(p, width);
#endif
}

void PrefetchRecord(TBaseTable& t, int32_t rec) {
  if (rec <= 0 || t.Layout() == nullptr) return;
  const size_t span = static_cast<size_t>(kRecordHeadSize + t.Layout()->record_length);
  const char* p = t.db()->File().View(rec, span);
  if (p == nullptr) return;
  for (size_t at = 0; at < span; at += 64) __builtin_prefetch(p + at);
}

void ChainAhead::Ask() {
  const int32_t current = t_.RecordOffset();
  if (current != expected_) {  // the first record, or one the records before did not lead to
    ahead_ = current;
    for (int i = 0; i < distance_ && ahead_ > 0; ++i) ahead_ = NextLink(ahead_);
  } else if (ahead_ > 0) {
    ahead_ = NextLink(ahead_);
  }
  PrefetchRecord(t_, ahead_);
  expected_ = NextLink(current);
}

int32_t ChainAhead::NextLink(int32_t rec) {
  const char* p = rec > 0 ? t_.db()->File().View(rec, kRecordHeadSize) : nullptr;
  return p != nullptr ? GetInt32(p + kHeadNextAt) : -1;
}

FieldSet::FieldSet(TBaseTable& c, const char* const* names, int n) {
  for (int i = 0; i < n; ++i) {
    const int index = c.FieldIndex(names[i]);
    idx.push_back(index);
    const TableField* f =
        index >= 0 && index < c.FieldCount() ? &c.Fields()[static_cast<size_t>(index)] : nullptr;
    plain = plain && (f == nullptr || (f->type != kTypeVar && !f->sec));
    place.push_back(f != nullptr ? f->place : -1);
    width.push_back(f != nullptr ? f->width : 0);
    if (f == nullptr) continue;
    if (from == to) {
      from = f->place;
      to = f->place + f->width;
    }
    from = std::min(from, f->place);
    to = std::max(to, f->place + f->width);
  }
}

}  // namespace qirn
