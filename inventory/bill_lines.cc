// The bills of a posting by key and where their lines lie.
#include "inventory/bill_lines.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "common/fresh_memory.h"

namespace qirn {

// Replaces key's contents; only the ASCII letters a to z of the number are raised by 32, so type
// "in" with number "ab-1" gives "in\tAB-1" and the type keeps its case.
void BillKey(std::string_view type, std::string_view no, std::string& key) {
  key.assign(type);
  key += '\t';
  for (char c : no) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

namespace {
// Folds the 64-bit library hash into the 32 bits a slot's high half can hold.
uint32_t HashOf(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}
}  // namespace

bool BillKeys::Add(std::string_view key, size_t bill) {
  // Keeps entries at most half the slots, so SlotOf's probe always meets an empty slot and ends;
  // the first Add on an empty table grows it to 1024 slots.
  if ((end_.size() + 1) * 2 > slots_.size()) Grow();
  const uint32_t hash = HashOf(key);
  uint64_t& slot = slots_[SlotOf(key, hash)];
  // A duplicate returns here before text_, end_ or bill_ change, so the first bill of a key stays.
  if (slot != 0) return false;
  // The low half holds the new entry's index plus one, so a slot holding 0 reads as empty.
  slot = static_cast<uint64_t>(hash) << 32 | (bill_.size() + 1);
  text_.append(key);
  end_.push_back(static_cast<uint32_t>(text_.size()));
  bill_.push_back(static_cast<uint32_t>(bill));
  return true;
}

size_t BillKeys::Find(std::string_view key) const {
  if (slots_.empty()) return SIZE_MAX;
  const uint64_t slot = slots_[SlotOf(key, HashOf(key))];
  return slot == 0 ? SIZE_MAX : bill_[static_cast<uint32_t>(slot) - 1];
}

std::string_view BillKeys::KeyOf(uint32_t entry) const {
  // Entries' keys lie back to back: with keys "A\t1" and "B\t22", end_ is {3, 7} and entry 1 is
  // text_[3, 7).
  const uint32_t from = entry == 0 ? 0 : end_[entry - 1];
  return std::string_view(text_).substr(from, end_[entry] - from);
}

size_t BillKeys::SlotOf(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return at;
    // The cheap hash test comes first, so KeyOf is read only for keys of the same 32-bit hash.
    if (slot >> 32 == hash && KeyOf(static_cast<uint32_t>(slot) - 1) == key) return at;
  }
}

void BillKeys::Grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  // Sizes stay powers of two (1024, then doubling), which the mask needs.
  slots_.assign(std::max<size_t>(old.size() * 2, 1024), 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    // Placed again from the hash stored in the slot, with no key compare.
    size_t at = (slot >> 32) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;  // the keys are all different
    slots_[at] = slot;
  }
}

uint64_t RunTakers::HashOf(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>{}(key);
  // 0 marks an empty slot, so a hash of 0 is taken as 1 and shares that run.
  return h != 0 ? h : 1;
}

void RunTakers::Reserve(size_t runs) {
  size_t slots = 1024;
  while (slots * 3 < runs * 4) slots *= 2;  // filled to three quarters at most
  if (slots > hashes_.size()) Grow(slots);
}

size_t RunTakers::SlotOf(uint64_t hash) const {
  const size_t mask = hashes_.size() - 1;
  size_t at = hash & mask;
  while (hashes_[at] != 0 && hashes_[at] != hash) at = (at + 1) & mask;
  return at;
}

bool RunTakers::Add(uint64_t hash, uint32_t taker) {
  // Keeps the count at three quarters of the slots at most.
  if ((count_ + 1) * 4 > hashes_.size() * 3) Grow(std::max<size_t>(hashes_.size() * 2, 1024));
  const size_t at = SlotOf(hash);
  if (hashes_[at] != 0) return false;
  hashes_[at] = hash;
  takers_[at] = taker;
  ++count_;
  return true;
}

uint32_t* RunTakers::Find(uint64_t hash) {
  if (hashes_.empty()) return nullptr;
  const size_t at = SlotOf(hash);
  return hashes_[at] != 0 ? &takers_[at] : nullptr;
}

void RunTakers::Grow(size_t slots) {
  std::vector<uint64_t> old_hashes;
  std::vector<uint32_t> old_takers;
  AssignEntered(old_hashes, slots, uint64_t{0});
  AssignEntered(old_takers, slots, kNone);
  // The fresh tables go in before the loop, so SlotOf probes the new size.
  old_hashes.swap(hashes_);
  old_takers.swap(takers_);
  for (size_t i = 0; i < old_hashes.size(); ++i) {
    if (old_hashes[i] == 0) continue;
    const size_t at = SlotOf(old_hashes[i]);
    hashes_[at] = old_hashes[i];
    takers_[at] = old_takers[i];
  }
}

void BillLines::Group(size_t bills) {
  // A counting sort: first_[b + 1] counts bill b's lines, then the running sum makes the starts.
  // Pairs (1,x), (0,y), (1,z) for 2 bills give first_ {0, 1, 3} and recs_ {y, x, z}; each bill's
  // lines keep their order, and every bill must be below bills.
  first_.assign(bills + 1, 0);
  for (const auto& [bill, rec] : pairs_) ++first_[bill + 1];
  for (size_t b = 0; b < bills; ++b) first_[b + 1] += first_[b];
  recs_.resize(pairs_.size());
  std::vector<uint32_t> at(first_.begin(), first_.end() - 1);
  for (const auto& [bill, rec] : pairs_) recs_[at[bill]++] = rec;
  pairs_.clear();
  pairs_.shrink_to_fit();
}

}  // namespace qirn
