// The bills of a posting by key (type and number) and where their lines lie in lib, kept
// compact: a rebuild holds no copy of every head or line.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

// A bill's key: its type, a tab and its number with the letters a to z folded.
void BillKey(std::string_view type, std::string_view no, std::string& key);

// Bills by key, the first bill of each key kept; the keys in one text, found through an open
// hash of their entries.
class BillKeys {
 public:
  // Enters the key for the bill; false when the key has a bill already.
  bool Add(std::string_view key, size_t bill) { return Add(key, bill, HashOf(key)); }
  bool Add(std::string_view key, size_t bill, uint32_t hash);
  // The hash of a key, its slot asked for ahead of an Add or Find (a hint only).
  uint32_t Prefetch(std::string_view key) const;
  static uint32_t HashOf(std::string_view key);
  // The bill of the key; SIZE_MAX when none.
  size_t Find(std::string_view key) const;
  // Room for about n keys of key_bytes in all, made before they are entered.
  void Reserve(size_t n, size_t key_bytes);

 private:
  std::string_view KeyOf(uint32_t entry) const;
  // The slot that holds the key of that hash, or an empty one.
  size_t SlotOf(std::string_view key, uint32_t hash) const;
  void Grow();
  std::string text_;
  std::vector<uint32_t> end_;  // where each entry's key ends (the next one's begins)
  std::vector<uint32_t> bill_;
  // Each slot: the key's hash in its high half, so that a probe reads the keys of its own
  // hash only, and the entry + 1 in the low one (0: empty).
  std::vector<uint64_t> slots_;
};

// The line records of each bill in the order they were added (lib order), gathered from
// (bill, record) pairs into one array.
class BillLines {
 public:
  void Reserve(int lines) { pairs_.reserve(static_cast<size_t>(lines > 0 ? lines : 0)); }
  void Add(size_t bill, int32_t rec) { pairs_.emplace_back(static_cast<uint32_t>(bill), rec); }
  void Group(size_t bills);  // after the last Add
  std::span<const int32_t> Of(size_t bill) const {
    return std::span<const int32_t>(recs_.data() + first_[bill], first_[bill + 1] - first_[bill]);
  }

 private:
  std::vector<std::pair<uint32_t, int32_t>> pairs_;
  std::vector<uint32_t> first_;
  std::vector<int32_t> recs_;
};

}  // namespace qirn
