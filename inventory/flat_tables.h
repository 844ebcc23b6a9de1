// Open-addressing tables for the look-ups posting makes for every bill line: a key and its
// value stand together in one slot of one array, so that a look-up mostly reads one or two
// cache lines of a small, dense table instead of chasing a bucket and a node.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fresh_memory.h"

namespace qirn {

// Texts, compared byte for byte as spelled, to values. A text of up to kInline bytes is kept in
// its slot; a longer one in a side store.
template <class V>
class SpelledTable {
 public:
  // The value entered for the text; nullptr when none.
  const V* Find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    const Slot& s = slots_[SlotOf(text, Hash(text))];
    return s.used ? &s.value : nullptr;
  }
  // Asks for the slot where a look-up of the text begins (a hint only).
  void Prefetch(std::string_view text) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(text) & (slots_.size() - 1)]);
  }
  // Enters the text with the value unless the text is there already.
  void Insert(std::string_view text, const V& value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& s = slots_[SlotOf(text, Hash(text))];
    if (s.used) return;
    Fill(s, text);
    s.value = value;
    ++count_;
  }
  void Clear() {
    slots_.clear();
    long_.clear();
    count_ = 0;
  }

 private:
  static constexpr size_t kInline = 16;
  struct Slot {
    bool used = false;
    uint32_t size = 0;
    uint32_t at = 0;  // a long text's place in long_
    char text[kInline] = {};
    V value{};
  };
  static uint64_t Hash(std::string_view t) {
    if (t.size() > kInline) return std::hash<std::string_view>{}(t);
    uint64_t w[2] = {0, 0};
    std::memcpy(w, t.data(), t.size());
    uint64_t h = (w[0] * 0x9E3779B97F4A7C15ull) ^ (w[1] * 0xC2B2AE3D27D4EB4Full) ^ t.size();
    return h ^ (h >> 31);
  }
  std::string_view TextOf(const Slot& s) const {
    return s.size <= kInline ? std::string_view(s.text, s.size) : std::string_view(long_).substr(s.at, s.size);
  }
  size_t SlotOf(std::string_view text, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (!s.used || (s.size == text.size() && TextOf(s) == text)) return at;
    }
  }
  void Fill(Slot& s, std::string_view text) {
    s.used = true;
    s.size = static_cast<uint32_t>(text.size());
    if (text.size() <= kInline) {
      std::memcpy(s.text, text.data(), text.size());
    } else {
      s.at = static_cast<uint32_t>(long_.size());
      long_.append(text);
    }
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    AssignEntered(slots_, old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (s.used) slots_[SlotOf(TextOf(s), Hash(TextOf(s)))] = s;
    }
  }
  std::vector<Slot> slots_;
  std::string long_;
  size_t count_ = 0;
};

// Keys (compared with ==, hashed by H) to values, entered as V{} when first asked for.
template <class K, class V, class H>
class FlatMap {
 public:
  V& At(const K& key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& s = slots_[SlotOf(key)];
    if (!s.used) {
      s.used = true;
      s.key = key;
      ++count_;
    }
    return s.value;
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    K key{};
    bool used = false;
    V value{};
  };
  size_t SlotOf(const K& key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = H{}(key) & mask;; at = (at + 1) & mask) {
      if (!slots_[at].used || slots_[at].key == key) return at;
    }
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    AssignEntered(slots_, old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (s.used) slots_[SlotOf(s.key)] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace qirn
