// The process's kept rooms: a list under a lock, the largest taken first.
#include "tablestore/spare_rooms.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qirn {
namespace {

struct Rooms {
  std::mutex mu;
  std::vector<std::string> kept;  // guarded by mu
  size_t bytes = 0;               // guarded by mu: the capacity of all kept
};

// Never destroyed: a book closed as the process ends still gives its rooms back.
Rooms& Kept() {
  static Rooms* rooms = new Rooms;
  return *rooms;
}

}  // namespace

void TakeRoom(std::string& buffer) {
  Rooms& rooms = Kept();
  std::string mine;
  mine.swap(buffer);
  mine.clear();
  {
    std::lock_guard<std::mutex> lock(rooms.mu);
    if (!rooms.kept.empty()) {
      auto largest = std::max_element(
          rooms.kept.begin(), rooms.kept.end(),
          [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
      if (largest->capacity() > mine.capacity()) {
        rooms.bytes -= largest->capacity();
        buffer.swap(*largest);
        rooms.kept.erase(largest);
      }
    }
  }
  if (buffer.capacity() > mine.capacity()) {
    KeepRoom(mine);
  } else {
    buffer.swap(mine);
  }
}

void KeepRoom(std::string& buffer) {
  std::string room;
  room.swap(buffer);
  const size_t capacity = room.capacity();
  if (capacity < kSmallestRoom || capacity > kLargestRoom) return;
  room.clear();
  Rooms& rooms = Kept();
  std::lock_guard<std::mutex> lock(rooms.mu);
  if (rooms.bytes + capacity > kRoomsKept) return;  // let go outside the lock, below
  rooms.bytes += capacity;
  rooms.kept.push_back(std::move(room));
}

}  // namespace qirn
