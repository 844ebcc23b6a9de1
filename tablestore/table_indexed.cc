// TBaseTable's side of the in-memory indexes: building them from the chain, answering
// lookups, and the hooks that every change of a record or a key field runs. A hook that finds
// the entry other than the indexes last saw it drops them; they are built again when used.
#include <algorithm>
#include <cstring>

#include "tablestore/base_table.h"
#include "tablestore/table_index.h"

namespace qirn {

namespace {

// The entry bytes that tell a table's chain apart: first and last record, count and free
// list (stamp bytes 0..15), and the change counter (32..35). The directory links between
// them change when later tables are made.
bool SameChainBytes(const char* a, const char* b) {
  return std::memcmp(a, b, 16) == 0 && std::memcmp(a + 32, b + 32, 4) == 0;
}

void Drop(TableIndexes& s) {
  s.built = false;
  s.order.clear();
  s.top = 0;
  for (auto& index : s.indexes) index->Clear();
}

// Takes a record out of the group of its key; false when the key has no group.
bool TakeOut(TableIndexes& s, TableIndexes::Index& index, const IndexKey& key, int32_t rec) {
  TableIndexes::Group* g = index.Existing(key);
  if (g == nullptr) return false;
  s.Remove(*g, rec);
  index.DropIfEmpty(key);
  return true;
}

bool StartsWith(const IndexKey& key, const IndexKey& prefix, const IndexKeyLess& less) {
  if (key.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const IndexKey a{key[i]}, b{prefix[i]};
    IndexKeyLess one{{i < less.number.size() && less.number[i]}};
    if (one(a, b) || one(b, a)) return false;
  }
  return true;
}

}  // namespace

// ---- State ------------------------------------------------------------------------------

TableIndexes* TBaseTable::LockedIndexes(std::unique_lock<std::mutex>& lock) {
  if (!shared_ || indexes_ == nullptr) return nullptr;
  lock = std::unique_lock<std::mutex>(shared_->mutex);
  return indexes_;
}

bool TBaseTable::IndexesSawEntry(const TableIndexes& s) const {
  return SameChainBytes(s.stamp.data(), seen_entry_.data());
}

void TBaseTable::StampIndexes(TableIndexes& s) {
  std::memcpy(s.stamp.data(), &entry_.raw[32], s.stamp.size());
  seen_entry_ = s.stamp;
}

TableIndexes* TBaseTable::ReadyIndexes(std::unique_lock<std::mutex>& lock) {
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr) return nullptr;
  const char* now = db_->File().View(entry_.Self() + 32, s->stamp.size());
  if (now == nullptr) return nullptr;
  if (!s->built || !SameChainBytes(s->stamp.data(), now)) BuildIndexes(*s);
  return s;
}

IndexKey TBaseTable::RecordKey(const TableIndexes::Index& index, int32_t rec) {
  IndexKey key;
  key.reserve(index.def.size());
  std::string holder;
  for (size_t i = 0; i < index.def.size(); ++i) {
    const int at = index.field_at[i];
    key.push_back(IndexPartOfStored(at < 0 ? std::string_view() : FieldText(rec, at, holder),
                                    index.def[i].number));
  }
  return key;
}

// One walk of the chain labels every record in order and fills every index.
void TBaseTable::BuildIndexes(TableIndexes& s) {
  Drop(s);
  // The walk is this cursor's own, put back afterwards: walks read and never lock.
  const int32_t keep_current = current_;
  const int64_t keep_steps = steps_;
  const uint64_t gap = IndexLabelGap();
  for (bool ok = First(); ok; ok = Next()) {
    const int32_t rec = current_;
    if (!s.order.emplace(rec, s.top + gap).second) break;  // a chain that comes back
    s.top += gap;
    for (auto& index : s.indexes) index->GroupOf(RecordKey(*index, rec)).push_back(rec);
  }
  current_ = keep_current;
  steps_ = keep_steps;
  if (const char* now = db_->File().View(entry_.Self() + 32, s.stamp.size()))
    std::memcpy(s.stamp.data(), now, s.stamp.size());
  s.built = true;
}

void TBaseTable::BuildIndex(TableIndexes& s, TableIndexes::Index& index) {
  std::vector<std::pair<uint64_t, int32_t>> all;
  all.reserve(s.order.size());
  for (const auto& [rec, label] : s.order) all.emplace_back(label, rec);
  std::sort(all.begin(), all.end());
  for (const auto& [label, rec] : all) index.GroupOf(RecordKey(index, rec)).push_back(rec);
}

TableIndexes::Index& TBaseTable::EnsureIndex(TableIndexes& s, const IndexDef& def) {
  if (TableIndexes::Index* found = s.Find(def)) return *found;
  IndexKeyLess less;
  for (const IndexField& f : def) less.number.push_back(f.number);
  auto index = std::make_unique<TableIndexes::Index>(
      TableIndexes::Index{def, {}, std::map<IndexKey, TableIndexes::Group, IndexKeyLess>(less), {}});
  for (const IndexField& f : def) index->field_at.push_back(FieldIndex(f.name));
  if (s.built) BuildIndex(s, *index);
  s.indexes.push_back(std::move(index));
  return *s.indexes.back();
}

// ---- Lookups ----------------------------------------------------------------------------

IndexKey TBaseTable::KeyOf(const IndexDef& def, std::span<const std::string_view> values) {
  IndexKey key;
  for (size_t i = 0; i < values.size() && i < def.size(); ++i)
    key.push_back(IndexPartOf(values[i], def[i].number));
  return key;
}

std::vector<int32_t> TBaseTable::IndexedRecords(const IndexDef& def, const IndexKey& key) {
  std::vector<int32_t> out;
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = ReadyIndexes(lock);
  if (s == nullptr) return out;
  TableIndexes::Index& index = EnsureIndex(*s, def);
  if (key.size() == def.size()) {
    if (const TableIndexes::Group* g = index.Existing(key)) out = *g;
    return out;
  }
  size_t groups = 0;
  for (auto it = index.groups.lower_bound(key);
       it != index.groups.end() && StartsWith(it->first, key, index.groups.key_comp()); ++it) {
    out.insert(out.end(), it->second.begin(), it->second.end());
    ++groups;
  }
  if (groups > 1) {
    std::sort(out.begin(), out.end(),
              [&](int32_t a, int32_t b) { return s->order.at(a) < s->order.at(b); });
  }
  return out;
}

void TBaseTable::ScanIndex(
    const IndexDef& def, const IndexKey& from,
    const std::function<bool(const IndexKey&, const std::vector<int32_t>&)>& visit) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = ReadyIndexes(lock);
  if (s == nullptr) return;
  TableIndexes::Index& index = EnsureIndex(*s, def);
  for (auto it = index.groups.lower_bound(from); it != index.groups.end(); ++it) {
    if (!visit(it->first, it->second)) break;
  }
}

bool TBaseTable::SetFieldOfGroup(const IndexDef& def, const IndexKey& key, int index,
                                 std::string_view value) {
  if (index < 0 || index >= FieldCount() || fields_[static_cast<size_t>(index)].key ||
      !RefreshEntry())
    return false;
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built || !IndexesSawEntry(*s)) return false;
  TableIndexes::Index* moving = s->Find(def);
  if (moving == nullptr) return false;
  const auto found = moving->exact.find(TableIndexes::ExactText(key));
  if (found == moving->exact.end() || found->second->second.empty()) return false;
  const auto at = found->second;
  for (const int32_t rec : at->second) {
    if (!InChain(rec)) return false;
  }
  std::vector<TableIndexes::Index*> others;  // other indexes that use the field
  for (auto& ix : s->indexes) {
    if (ix.get() != moving &&
        std::find(ix->field_at.begin(), ix->field_at.end(), index) != ix->field_at.end())
      others.push_back(ix.get());
  }
  // The group's node leaves the key order and comes back under its new key, next to where it
  // stood (a renumbering keeps the order of its groups): no search, no new node.
  const auto next = std::next(at);
  auto node = moving->groups.extract(at);
  moving->exact.erase(found);
  TableIndexes::Group& recs = node.mapped();
  try {
    bool kept = true;  // false once the other indexes had to be dropped
    for (TableIndexes::Index* ix : others) {
      for (const int32_t rec : recs) kept = kept && TakeOut(*s, *ix, RecordKey(*ix, rec), rec);
    }
    for (const int32_t rec : recs) {
      if (watch_ != nullptr && watch_->Listening() && WatchedField(index) &&
          TrimmedView(ReadField(rec, index)) != TrimmedView(value))
        TellKeyLeft(rec);
      WriteFieldBytes(rec, index, value);
    }
    if (!kept) {
      Drop(*s);
      return true;
    }
    const TableIndexes::Group written = others.empty() ? TableIndexes::Group() : recs;
    IndexKey new_key = RecordKey(*moving, recs.front());
    auto [slot, fresh] =
        moving->exact.try_emplace(TableIndexes::ExactText(new_key), moving->groups.end());
    if (!fresh) {
      for (const int32_t rec : recs) s->Place(slot->second->second, rec);
    } else {
      node.key() = std::move(new_key);
      slot->second = moving->groups.insert(next, std::move(node));
    }
    for (TableIndexes::Index* ix : others) {
      for (const int32_t rec : written) s->Place(ix->GroupOf(RecordKey(*ix, rec)), rec);
    }
  } catch (...) {
    Drop(*s);  // built again on its next use, from the file as it then is
    throw;
  }
  return true;
}

bool TBaseTable::LastIndexKey(const IndexDef& def, const IndexKey& prefix, IndexKey& out) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = ReadyIndexes(lock);
  if (s == nullptr) return false;
  TableIndexes::Index& index = EnsureIndex(*s, def);
  IndexKey upper = prefix;
  IndexPart top;
  top.top = true;
  upper.push_back(top);
  auto it = index.groups.lower_bound(upper);
  if (it == index.groups.begin()) return false;
  --it;
  if (!StartsWith(it->first, prefix, index.groups.key_comp())) return false;
  out = it->first;
  return true;
}

void TBaseTable::SortInTableOrder(std::vector<int32_t>& recs) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = ReadyIndexes(lock);
  if (s == nullptr) return;
  // Records without a label keep their order at the end.
  auto label_of = [s](int32_t r) {
    auto it = s->order.find(r);
    return it == s->order.end() ? UINT64_MAX : it->second;
  };
  // Records of one index group come in order already.
  uint64_t last = 0;
  bool in_order = true;
  for (size_t i = 0; i < recs.size() && in_order; ++i) {
    const uint64_t label = label_of(recs[i]);
    in_order = label >= last;
    last = label;
  }
  if (in_order) return;
  // Each record's label is looked up once more.
  std::vector<std::pair<uint64_t, int32_t>> labelled;
  labelled.reserve(recs.size());
  for (const int32_t r : recs) labelled.emplace_back(label_of(r), r);
  std::stable_sort(labelled.begin(), labelled.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < recs.size(); ++i) recs[i] = labelled[i].second;
}

bool TBaseTable::GoToRecord(int32_t rec) {
  steps_ = 0;
  return MoveTo(HeadOf(rec) != nullptr ? rec : -1);
}

// ---- Upkeep -----------------------------------------------------------------------------

void TBaseTable::IndexAdded(int32_t rec) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return;
  const char* head = HeadOf(rec);
  if (!IndexesSawEntry(*s) || head == nullptr || s->order.count(rec) > 0) {
    Drop(*s);
    return;
  }
  const int32_t prev = GetInt32(head + kHeadPrevAt);
  const int32_t next = GetInt32(head + kHeadNextAt);
  uint64_t label;
  if (next <= 0) {
    label = s->top + IndexLabelGap();
  } else {
    auto label_of = [&](int32_t r, uint64_t& out) {
      auto it = s->order.find(r);
      if (it == s->order.end()) return false;
      out = it->second;
      return true;
    };
    uint64_t lo = 0, hi = 0;
    if (!label_of(next, hi) || (prev > 0 && !label_of(prev, lo))) {
      Drop(*s);
      return;
    }
    if (hi - lo < 2) {
      s->Relabel();
      label_of(next, hi);
      if (prev > 0) label_of(prev, lo);
    }
    label = lo + (hi - lo) / 2;
  }
  s->order[rec] = label;
  if (label > s->top) s->top = label;
  for (auto& index : s->indexes) s->Place(index->GroupOf(RecordKey(*index, rec)), rec);
  StampIndexes(*s);
}

void TBaseTable::IndexRemoving(int32_t rec) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return;
  if (!IndexesSawEntry(*s) || s->order.count(rec) == 0) {
    Drop(*s);
    return;
  }
  for (auto& index : s->indexes) TakeOut(*s, *index, RecordKey(*index, rec), rec);
  s->order.erase(rec);
}

void TBaseTable::IndexRemoved(bool clean) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return;
  if (clean)
    StampIndexes(*s);
  else
    Drop(*s);
}

void TBaseTable::IndexCleared() {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return;
  const bool saw = IndexesSawEntry(*s);
  Drop(*s);
  if (!saw) return;
  s->built = true;  // an empty table, known
  StampIndexes(*s);
}

bool TBaseTable::IndexUsesField(int index) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return false;
  for (const auto& ix : s->indexes) {
    if (std::find(ix->field_at.begin(), ix->field_at.end(), index) != ix->field_at.end())
      return true;
  }
  return false;
}

// Before a key field's write (after = false) the record leaves the groups of the indexes that
// use the field; after it, it joins the groups of its new key.
void TBaseTable::IndexRekey(int32_t rec, int index, bool after) {
  std::unique_lock<std::mutex> lock;
  TableIndexes* s = LockedIndexes(lock);
  if (s == nullptr || !s->built) return;
  if (!IndexesSawEntry(*s) || s->order.count(rec) == 0) {
    Drop(*s);
    return;
  }
  for (auto& ix : s->indexes) {
    if (std::find(ix->field_at.begin(), ix->field_at.end(), index) == ix->field_at.end())
      continue;
    const IndexKey key = RecordKey(*ix, rec);
    if (after) {
      s->Place(ix->GroupOf(key), rec);
    } else if (!TakeOut(*s, *ix, key, rec)) {
      Drop(*s);
      return;
    }
  }
}

// The entry's last record no longer ends the chain when a delete was cut short: a record
// before it has next link -1, or the last record itself was unlinked from its neighbour.
// Appends must link after the chain's true end, or every record they add is lost. The true
// end is where a forward walk ends; its links and the entry are mended to say so.
bool TBaseTable::RepairLast() {
  const int32_t first = entry_.FirstRecord();
  const int32_t last = entry_.LastRecord();
  if (first <= 0) return false;
  const char* lp = HeadOf(last);
  if (lp != nullptr && GetInt32(lp + kHeadNextAt) <= 0 && InChain(last)) return false;
  int32_t before = kNoOffset, end = first, count = 1;
  for (int64_t steps = 1; WithinWalk(steps) && end != last; ++steps) {
    const char* p = HeadOf(end);
    if (p == nullptr) break;
    const int32_t next = GetInt32(p + kHeadNextAt);
    if (next <= 0 || next == end || HeadOf(next) == nullptr) break;
    before = end;
    end = next;
    ++count;
  }
  const char* p = HeadOf(end);
  if (p == nullptr) return false;
  BookFile& f = db_->File();
  if (GetInt32(p + kHeadNextAt) != kNoOffset) f.WriteInt(end + kHeadNextAt, kNoOffset);
  if (end != first && GetInt32(HeadOf(end) + kHeadPrevAt) != before)
    f.WriteInt(end + kHeadPrevAt, before);
  entry_.SetLastRecord(end);
  entry_.SetRecordCount(count);
  WriteEntry();
  return true;
}

}  // namespace qirn
