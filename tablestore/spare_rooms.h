// Memory that commands let go, kept for the next ones: memory taken from the system afresh
// enters each of its pages again, a page fault each, and on some machines a fault costs more
// than the command's own work. Two kinds, each kept for the whole process:
// - large rooms: buffers that grow over many commands and are let go together (a book's held
//   tail, the frames and journal text its log holds until they are written in place), at most
//   kRoomsKept bytes of them;
// - page rooms: the held pages of a book's batch (a renumbering holds most pages of its
//   tables), at most kPageRoomsKept of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qirn {

constexpr size_t kRoomsKept = size_t{64} << 20;
// Rooms smaller than this are not worth keeping; larger ones are let go.
constexpr size_t kSmallestRoom = size_t{64} << 10;
constexpr size_t kLargestRoom = size_t{16} << 20;

// Empties `buffer` and gives it the largest room kept when that is larger than the one it has;
// its own room is kept in its stead.
void TakeRoom(std::string& buffer);
// The room of `buffer` is kept (when there is room for it); the buffer is left empty.
void KeepRoom(std::string& buffer);

constexpr size_t kPageRoomsKept = 16384;  // 64 MiB of 4 KiB pages
// A page's room of len bytes (len at most a page), its bytes to be overwritten by the caller.
std::string PageRoom(size_t len);
// The rooms of pages of page_size bytes are kept to be used again; the map is left empty.
void KeepPageRooms(std::map<int64_t, std::string>& pages, size_t page_size);

}  // namespace qirn
