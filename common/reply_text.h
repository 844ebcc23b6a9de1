// Large reply texts made once: written in pieces (each counted against the memory budget of
// the replies as it is allocated, common/reply_memory.h) and joined into their final buffer a
// piece at a time, each piece freed as soon as it is copied.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// Lets go of the memory pages that lie wholly in bytes [*released, upto) of `text`, bytes that
// are read no more (a text consumed from its start as it is turned into another); *released
// becomes the end of what was let go. Bytes let go read as zeros from then on.
void LetGoOfReadPages(std::string& text, size_t* released, size_t upto);

// A reply text written in pieces of about kPiece bytes: it never copies what it holds while it
// grows, and Join() makes the one buffer the reply goes out in.
class ReplyText {
 public:
  static constexpr size_t kPiece = size_t{1} << 20;

  // The piece being written; Seal() when it has grown to kPiece or more.
  std::string& Piece() { return piece_; }
  // Ends the piece when it has reached kPiece bytes (or at once with `force`).
  void Seal(bool force = false);
  void Append(std::string_view bytes) {
    piece_ += bytes;
    Seal();
  }
  size_t size() const { return sealed_ + piece_.size(); }
  // The whole text in one buffer of its exact size; the pieces go as they are copied.
  std::string Join() &&;

 private:
  std::vector<std::string> pieces_;
  std::string piece_;
  size_t sealed_ = 0;
};

}  // namespace qirn
