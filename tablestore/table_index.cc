// The in-memory index structures: key order, group placement by order label, relabelling,
// and the process-wide registry of the files that have indexes.
#include "tablestore/table_index.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace qirn {

namespace {

// Labels of appended records are this far apart, so that records inserted between two of
// them can halve the room 32 times before the table is labelled again.
constexpr uint64_t kLabelGap = uint64_t{1} << 32;

}  // namespace

IndexPart IndexPartOf(std::string_view value, bool number) {
  IndexPart p;
  p.text = FoldedText(value);
  if (number) p.number = ToFloat(value);
  return p;
}

IndexPart IndexPartOfStored(std::string_view stored, bool number) {
  return IndexPartOf(TrimmedView(stored), number);
}

bool IndexKeyLess::operator()(const IndexKey& a, const IndexKey& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const IndexPart& x = a[i];
    const IndexPart& y = b[i];
    if (x.top != y.top) return y.top;
    if (i < number.size() && number[i] && x.number != y.number) return x.number < y.number;
    const int c = x.text.compare(y.text);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

std::string TableIndexes::ExactText(const IndexKey& key) {
  std::string out;
  for (const IndexPart& part : key) {
    out += part.text;
    out += '\x01';
  }
  return out;
}

TableIndexes::Group& TableIndexes::Index::GroupOf(const IndexKey& key) {
  std::string text = ExactText(key);
  auto it = exact.find(text);
  if (it != exact.end()) return it->second->second;
  auto made = groups.try_emplace(key).first;
  exact.emplace(std::move(text), made);
  return made->second;
}

TableIndexes::Group* TableIndexes::Index::Existing(const IndexKey& key) {
  auto it = exact.find(ExactText(key));
  return it == exact.end() ? nullptr : &it->second->second;
}

void TableIndexes::Index::DropIfEmpty(const IndexKey& key) {
  auto it = exact.find(ExactText(key));
  if (it == exact.end() || !it->second->second.empty()) return;
  groups.erase(it->second);
  exact.erase(it);
}

void TableIndexes::Index::Clear() {
  exact.clear();
  groups.clear();
}

TableIndexes::Index* TableIndexes::Find(const IndexDef& def) {
  for (auto& index : indexes) {
    if (index->def.size() != def.size()) continue;
    bool same = true;
    for (size_t i = 0; i < def.size() && same; ++i)
      same = index->def[i].number == def[i].number && IsSameText(index->def[i].name, def[i].name);
    if (same) return index.get();
  }
  return nullptr;
}

void TableIndexes::Place(Group& g, int32_t rec) {
  const uint64_t label = order.at(rec);
  // Appends come last in table order: the common case needs no search.
  if (g.empty() || order.at(g.back()) < label) {
    g.push_back(rec);
    return;
  }
  auto at = std::lower_bound(g.begin(), g.end(), label,
                             [&](int32_t r, uint64_t l) { return order.at(r) < l; });
  g.insert(at, rec);
}

void TableIndexes::Remove(Group& g, int32_t rec) {
  auto found = order.find(rec);
  if (found == order.end()) return;
  const uint64_t label = found->second;
  auto at = std::lower_bound(g.begin(), g.end(), label,
                             [&](int32_t r, uint64_t l) { return order.at(r) < l; });
  if (at != g.end() && *at == rec) g.erase(at);
}

void TableIndexes::Relabel() {
  std::vector<std::pair<uint64_t, int32_t>> all;
  all.reserve(order.size());
  for (const auto& [rec, label] : order) all.emplace_back(label, rec);
  std::sort(all.begin(), all.end());
  top = 0;
  for (const auto& [label, rec] : all) {
    top += kLabelGap;
    order[rec] = top;
  }
}

std::shared_ptr<SharedIndexes> SharedIndexes::ForFile(uint64_t device, uint64_t inode) {
  // The files that some object has open. An entry dies with the last object that holds it,
  // so an inode that the system gives to a new file never meets old indexes.
  static std::mutex registry_mutex;
  static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<SharedIndexes>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  std::weak_ptr<SharedIndexes>& slot = registry[{device, inode}];
  std::shared_ptr<SharedIndexes> shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<SharedIndexes>();
    slot = shared;
  }
  return shared;
}

uint64_t IndexLabelGap() { return kLabelGap; }

}  // namespace qirn
