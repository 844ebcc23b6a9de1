// The bills of a posting by key and where their lines lie.
#include "inventory/bill_lines.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace qirn {

void BillKey(std::string_view type, std::string_view no, std::string& key) {
  key.assign(type);
  key += '\t';
  for (char c : no) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

uint32_t BillKeys::HashOf(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t BillKeys::Prefetch(std::string_view key) const {
  const uint32_t hash = HashOf(key);
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  return hash;
}

bool BillKeys::Add(std::string_view key, size_t bill, uint32_t hash) {
  if ((end_.size() + 1) * 2 > slots_.size()) Grow();
  uint64_t& slot = slots_[SlotOf(key, hash)];
  if (slot != 0) return false;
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

void BillKeys::Reserve(size_t n, size_t key_bytes) {
  text_.reserve(key_bytes);
  end_.reserve(n);
  bill_.reserve(n);
  size_t slots = 1024;
  while (slots < n * 2) slots *= 2;
  if (slots > slots_.size() && end_.empty()) slots_.assign(slots, 0);
}

std::string_view BillKeys::KeyOf(uint32_t entry) const {
  const uint32_t from = entry == 0 ? 0 : end_[entry - 1];
  return std::string_view(text_).substr(from, end_[entry] - from);
}

size_t BillKeys::SlotOf(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return at;
    if (slot >> 32 == hash && KeyOf(static_cast<uint32_t>(slot) - 1) == key) return at;
  }
}

void BillKeys::Grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(old.size() * 2, 1024), 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    size_t at = (slot >> 32) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;  // the keys are all different
    slots_[at] = slot;
  }
}

void BillLines::Group(size_t bills) {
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
