// The process's kept rooms: lists under a lock, the largest large room taken first.
#include "tablestore/spare_rooms.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qirn {
namespace {

struct Rooms {
  std::mutex mu;
  std::vector<std::string> kept;   // guarded by mu
  size_t bytes = 0;                // guarded by mu: the capacity of all kept
  std::vector<std::string> pages;  // guarded by mu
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

std::string PageRoom(size_t len) {
  std::string room;
  {
    Rooms& rooms = Kept();
    std::lock_guard<std::mutex> lock(rooms.mu);
    if (!rooms.pages.empty()) {
      room = std::move(rooms.pages.back());
      rooms.pages.pop_back();
    }
  }
  room.resize(len);
  return room;
}

void KeepPageRooms(std::map<int64_t, std::string>& pages, size_t page_size) {
  {
    Rooms& rooms = Kept();
    std::lock_guard<std::mutex> lock(rooms.mu);
    for (auto& [at, bytes] : pages) {
      if (rooms.pages.size() >= kPageRoomsKept) break;
      if (bytes.capacity() < page_size || bytes.capacity() > 2 * page_size) continue;
      bytes.clear();
      rooms.pages.push_back(std::move(bytes));
    }
  }
  pages.clear();  // the rooms not kept go here, outside the lock
}

}  // namespace qirn
