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
  bool Add(std::string_view key, size_t bill);
  // The bill of the key; SIZE_MAX when none.
  size_t Find(std::string_view key) const;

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

// The runs of lines met by a walk in step with the heads, each known by its key's 64-bit hash
// alone, with the head that took it. Two keys of one hash read as one key: a walk then takes
// the book for out of step and groups the lines by their full keys instead, so a clash costs
// time, never a wrong ledger. Kept small, as a rebuild enters a run for every bill.
class RunTakers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;  // a run no head has taken yet
  static uint64_t HashOf(std::string_view key);  // never 0
  void Reserve(size_t runs);
  // Asks for the slot where the hash is looked for (a hint only).
  void Prefetch(uint64_t hash) const {
    if (!hashes_.empty()) __builtin_prefetch(&hashes_[hash & (hashes_.size() - 1)]);
  }
  // Enters a run of the hash taken by taker (kNone: none yet); false when the hash has one.
  bool Add(uint64_t hash, uint32_t taker);
  // The taker of the hash's run, to read or set; nullptr when the hash has none.
  uint32_t* Find(uint64_t hash);

 private:
  size_t SlotOf(uint64_t hash) const;
  void Grow(size_t slots);
  std::vector<uint64_t> hashes_;  // 0: an empty slot
  std::vector<uint32_t> takers_;
  size_t count_ = 0;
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
