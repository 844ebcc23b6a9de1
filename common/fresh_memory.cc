// Fresh memory entered together.
#include "common/fresh_memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qirn {

void EnterPagesForWrite(void* p, size_t n) {
#ifdef __linux__
  constexpr size_t kWorthACall = size_t{64} << 10;  // below it, a few faults cost no more
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 on
#endif
  if (p == nullptr || n < kWorthACall) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (at + page - 1) / page * page, to = (at + n) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace qirn
