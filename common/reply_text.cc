// Large reply texts made once, in pieces (see reply_text.h).
#include "common/reply_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace qirn {

void LetGoOfReadPages(std::string& text, size_t* released, size_t upto) {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t base = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t from = (base + *released + page - 1) / page * page;
  const uintptr_t to = (base + std::min(upto, text.size())) / page * page;
  if (to <= from) return;
  // The pages lie inside the string's own block: the allocator keeps nothing there while the
  // block is in use, and takes them back as fresh pages when it is freed.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  *released = to - base;
}

void ReplyText::Seal(bool force) {
  if (piece_.empty() || (!force && piece_.size() < kPiece)) return;
  sealed_ += piece_.size();
  pieces_.push_back(std::move(piece_));
  piece_ = std::string();
}

std::string ReplyText::Join() && {
  if (pieces_.empty()) return std::move(piece_);
  Seal(/*force=*/true);
  if (pieces_.size() == 1) return std::move(pieces_.front());
  // The buffer is only reserved: its pages come into memory as the pieces are copied in, and
  // each piece is freed once copied, so the text is never held twice.
  std::string out;
  out.reserve(sealed_);
  for (std::string& p : pieces_) {
    out += p;
    std::string().swap(p);
  }
  pieces_.clear();
  return out;
}

}  // namespace qirn
