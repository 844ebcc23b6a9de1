// Buffers that grow over many commands and are let go together (a book's held tail, the
// frames and journal text its log holds until they are written in place) keep their room for
// the next ones: a buffer grown afresh enters each of its pages again, a page fault each, and
// on some machines a fault costs more than the command's own work. The rooms are kept for the
// whole process, at most kRoomsKept bytes of them.
#pragma once
#include <cstddef>
#include <string>

namespace qirn {

constexpr size_t kRoomsKept = size_t{64} << 20;
// Rooms smaller than this are not worth keeping; larger ones are let go.
constexpr size_t kSmallestRoom = size_t{64} << 10;
constexpr size_t kLargestRoom = size_t{16} << 20;

// Gives `buffer` (which must be empty) the largest room kept when that is larger than the one
// it has; its own room is kept in its stead.
void TakeRoom(std::string& buffer);
// The room of `buffer` is kept (when there is room for it); the buffer is left empty.
void KeepRoom(std::string& buffer);

}  // namespace qirn
