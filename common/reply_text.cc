// Large reply texts made once, counted as they are made (see reply_text.h).
#include "common/reply_text.h"

#include <utility>

namespace qirn {
namespace {

thread_local ReplyMemory* current_memory = nullptr;

}  // namespace

ReplyMemoryScope::ReplyMemoryScope(ReplyMemory* memory) : outer_(current_memory) {
  current_memory = memory;
}

ReplyMemoryScope::~ReplyMemoryScope() { current_memory = outer_; }

void CountReplyMemory(size_t bytes) {
  if (current_memory != nullptr && bytes > 0) current_memory->Made(bytes);
}

void ReplyText::Seal(bool force) {
  if (piece_.empty() || (!force && piece_.size() < kPiece)) return;
  CountReplyMemory(piece_.size());
  sealed_ += piece_.size();
  pieces_.push_back(std::move(piece_));
  piece_ = std::string();
  piece_.reserve(kPiece + kPiece / 4);
}

std::string ReplyText::Join() && {
  if (pieces_.empty()) {
    CountReplyMemory(piece_.size());
    return std::move(piece_);
  }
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
