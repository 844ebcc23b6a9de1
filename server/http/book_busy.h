// Whether the request being answered on this thread was turned away because its book was busy
// with another command, or because its book file is not there (renamed or deleted). The
// dispatchers note it; the browser port marks such an empty reply with a header, so that a page
// asks again, or says the book is gone, instead of taking the empty text for an answer.
#pragma once

namespace qirn {

// The header of a browser reply that was turned away by a busy book.
inline constexpr char kBookBusyHeader[] = "X-Book-Busy";
// The header of a browser reply whose book is no longer under the name the request gave.
inline constexpr char kBookGoneHeader[] = "X-Book-Gone";

namespace book_busy_detail {
inline thread_local bool noted = false;
inline thread_local bool gone = false;
}  // namespace book_busy_detail

// Says that this thread's request found its book busy.
inline void NoteBookBusy() { book_busy_detail::noted = true; }
// Whether it was said since the last call; clears it.
inline bool TakeBookBusy() {
  const bool was = book_busy_detail::noted;
  book_busy_detail::noted = false;
  return was;
}

// Says that this thread's request named a book whose file is not there.
inline void NoteBookGone() { book_busy_detail::gone = true; }
// Whether it was said since the last call; clears it.
inline bool TakeBookGone() {
  const bool was = book_busy_detail::gone;
  book_busy_detail::gone = false;
  return was;
}

// Forgets both notes: a request starts with neither.
inline void ClearBookNotes() {
  TakeBookBusy();
  TakeBookGone();
}

}  // namespace qirn
