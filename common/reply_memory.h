// The memory of the reply a thread is making, counted while it is made: while a counter is
// named for the thread, every block of kCountedBlock bytes or more that the thread allocates
// or frees through operator new and delete is told to it. The reply's text and what its
// making holds are thus counted as they grow, whatever code makes them.
#pragma once
#include <cstddef>

namespace qirn {

// Smaller blocks are not counted: a reply grows in blocks past this size, and counting stays
// off the many small allocations of ordinary work.
inline constexpr size_t kCountedBlock = size_t{64} << 10;

// What counts the memory of the reply the thread is making: the HTTP connection names one
// around its route. Made() is told the usable size of each counted block the thread allocates,
// Unmade() that of each one it frees (a block allocated before may be freed too).
class ReplyMemory {
 public:
  virtual ~ReplyMemory() = default;
  virtual void Made(size_t bytes) = 0;
  virtual void Unmade(size_t bytes) = 0;
};

// Names `memory` as the counter of the thread's reply while it lives; nests.
class ReplyMemoryScope {
 public:
  explicit ReplyMemoryScope(ReplyMemory* memory);
  ~ReplyMemoryScope();
  ReplyMemoryScope(const ReplyMemoryScope&) = delete;
  ReplyMemoryScope& operator=(const ReplyMemoryScope&) = delete;

 private:
  ReplyMemory* outer_;
};

}  // namespace qirn
