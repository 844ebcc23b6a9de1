// Whether the request being answered on this thread was turned away because its book was busy
// with another command. The dispatchers note it; the browser port marks such an empty reply
// with a header, so that a page asks again instead of taking the empty text for an answer.
#pragma once

namespace qirn {

// The header of a browser reply that was turned away by a busy book.
inline constexpr char kBookBusyHeader[] = "X-Book-Busy";

namespace book_busy_detail {
inline thread_local bool noted = false;
}  // namespace book_busy_detail

// Says that this thread's request found its book busy.
inline void NoteBookBusy() { book_busy_detail::noted = true; }
// Whether it was said since the last call; clears it.
inline bool TakeBookBusy() {
  const bool was = book_busy_detail::noted;
  book_busy_detail::noted = false;
  return was;
}

}  // namespace qirn
