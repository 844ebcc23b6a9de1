// Fresh memory entered together. The first touch of each page of fresh memory costs the
// process a fault, and on some machines (virtual ones above all) a fault costs many times what
// entering the same pages in one call does; a buffer about to be filled whole is entered first.
#pragma once
#include <cstddef>
#include <vector>

namespace qirn {

// Asks the system to enter the whole pages of the n bytes at p for writing now (a hint: where
// it cannot, the pages come in as they are first touched, as before).
void EnterPagesForWrite(void* p, size_t n);

// v as n copies of value, its room entered together before it is filled.
template <class T>
void AssignEntered(std::vector<T>& v, size_t n, const T& value) {
  v.clear();
  v.reserve(n);
  EnterPagesForWrite(v.data(), n * sizeof(T));
  v.assign(n, value);
}

}  // namespace qirn
