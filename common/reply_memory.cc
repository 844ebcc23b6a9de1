// The memory of the reply a thread is making (see reply_memory.h): the program's operator new
// and delete, which tell the thread's counter of the large blocks they allocate and free.
// Outside a counter's scope they cost one read of a thread-local pointer.
#include "common/reply_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace qirn {
namespace {

thread_local ReplyMemory* current_memory = nullptr;
// Set while the counter is told: what it allocates itself is not counted (nor told again).
thread_local bool telling = false;

// Tells the thread's counter of a block allocated (`made`) or about to be freed.
void NoteBlock(void* block, bool made) noexcept {
  ReplyMemory* memory = current_memory;
  if (memory == nullptr || telling || block == nullptr) return;
  const size_t bytes = ::malloc_usable_size(block);
  if (bytes < kCountedBlock) return;
  telling = true;
  try {
    if (made) {
      memory->Made(bytes);
    } else {
      memory->Unmade(bytes);
    }
  } catch (...) {  // the count is not worth an allocation's failure
  }
  telling = false;
}

}  // namespace

ReplyMemoryScope::ReplyMemoryScope(ReplyMemory* memory) : outer_(current_memory) {
  current_memory = memory;
}

ReplyMemoryScope::~ReplyMemoryScope() { current_memory = outer_; }

}  // namespace qirn

void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) {
      qirn::NoteBlock(block, true);
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* block) noexcept {
  qirn::NoteBlock(block, false);
  std::free(block);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
