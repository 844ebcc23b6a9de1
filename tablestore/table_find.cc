// TBaseTable finds, condition filters, deletes and updates by condition, and maxima.
// Every walk is bounded by the number of records the file could hold, so a chain that loops
// ends the walk instead of hanging it.
#include <string>

#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {

std::vector<TBaseTable::Condition> TBaseTable::Conditions(
    const std::vector<std::string>& lines) const {
  std::vector<Condition> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back({FieldIndex(LineName(line)), LineValue(line)});
  return out;
}

namespace {

inline unsigned char FoldByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

// A fixed field's stored bytes against a value (IsSameTrimmedText). Values are written from the
// field's first byte, so a first byte that is neither padding nor the value's first letter
// settles most compares of a scan at once.
inline bool SameTrimmed(const char* p, int32_t width, std::string_view value) {
  const auto first = static_cast<unsigned char>(p[0]);
  if (first > 32 && !value.empty() && FoldByte(p[0]) != FoldByte(value[0])) return false;
  return IsSameTrimmedText(std::string_view(p, static_cast<size_t>(width)), value);
}

}  // namespace

// The compare of finds and filters: the trimmed stored text against the value, ASCII case
// ignored; made on the file's bytes for plain fixed fields.
bool TBaseTable::FieldEquals(int32_t rec, int index, std::string_view value) {
  if (index < 0) return value.empty();
  const TableField& tf = fields_[static_cast<size_t>(index)];
  if (tf.type == kTypeVar || tf.sec) return IsSameText(TrimmedView(ReadField(rec, index)), value);
  const char* p = db_->File().View(static_cast<int64_t>(rec) + kRecordHeadSize + tf.place,
                                   static_cast<size_t>(tf.width));
  if (p == nullptr) return value.empty();
  return SameTrimmed(p, tf.width, value);
}

bool TBaseTable::Meets(int32_t rec, const std::vector<Condition>& conds, bool any) {
  if (rec <= 0) return false;
  const char* data = nullptr;  // the record's data, viewed once for its plain fixed fields
  for (const Condition& c : conds) {
    bool eq;
    const TableField* tf = c.index < 0 ? nullptr : &fields_[static_cast<size_t>(c.index)];
    if (tf == nullptr || tf->type == kTypeVar || tf->sec) {
      eq = FieldEquals(rec, c.index, c.value);
      data = nullptr;  // a read of a chunk may replace the view
    } else {
      if (data == nullptr)
        data = db_->File().View(static_cast<int64_t>(rec) + kRecordHeadSize,
                                static_cast<size_t>(record_length_));
      eq = data == nullptr ? c.value.empty() : SameTrimmed(data + tf->place, tf->width, c.value);
    }
    if (any && eq) return true;
    if (!any && !eq) return false;
  }
  return !any;
}

// A read-only walk along the chain from start, forward or backward: calls visit(rec) for
// each record of this table until it returns true, and gives that record (-1 when the walk
// ends first). A forward walk ends after the entry's last record; both end at a record of
// another table, at a link to the record itself, outside the file, or once the walk has
// taken more steps than the file could hold records.
template <typename Visit>
int32_t TBaseTable::Scan(int32_t start, bool forward, Visit visit) {
  BookFile& f = db_->File();
  const int32_t last = forward ? FileLast() : kNoOffset;
  const size_t span = static_cast<size_t>(kRecordHeadSize + record_length_);
  const int at = forward ? kHeadNextAt : kHeadPrevAt;
  int64_t steps = 0;
  for (int32_t rec = start; rec >= kHeaderSize && WithinWalk(++steps);) {
    const char* head = f.View(rec, span);
    if (head == nullptr || static_cast<uint8_t>(head[16]) != entry_.Number()) break;
    const int32_t link = GetInt32(head + at);
    if (visit(rec)) return rec;
    if ((forward && rec == last) || link == rec) break;
    rec = link;
  }
  return kNoOffset;
}

// From start along the chain (forward or backward), the first record that meets the
// conditions becomes current; none when the walk ends.
bool TBaseTable::Seek(int32_t start, bool forward, const std::vector<Condition>& conds,
                      bool any) {
  steps_ = 0;
  return MoveTo(Scan(start, forward, [&](int32_t rec) { return Meets(rec, conds, any); }));
}

bool TBaseTable::ValueExistsElsewhere(std::string_view f, std::string_view v) {
  const int index = FieldIndex(f);
  if (index < 0 || fields_[static_cast<size_t>(index)].type == kTypeVar) return false;
  return Scan(FileFirst(), true, [&](int32_t rec) {
           return rec != current_ && FieldEquals(rec, index, v);
         }) > 0;
}

int32_t TBaseTable::AfterCurrent() { return current_ > 0 ? NextOf(current_) : -1; }
int32_t TBaseTable::BeforeCurrent() { return current_ > 0 ? PriorOf(current_) : -1; }

bool TBaseTable::FindFirstValue(std::string_view f, std::string_view v) {
  return Seek(FileFirst(), true, {{FieldIndex(f), v}}, false);
}
bool TBaseTable::FindNextValue(std::string_view f, std::string_view v) {
  return Seek(AfterCurrent(), true, {{FieldIndex(f), v}}, false);
}
bool TBaseTable::FindLastValue(std::string_view f, std::string_view v) {
  return Seek(FileLast(), false, {{FieldIndex(f), v}}, false);
}
bool TBaseTable::FindPriorValue(std::string_view f, std::string_view v) {
  return Seek(BeforeCurrent(), false, {{FieldIndex(f), v}}, false);
}

bool TBaseTable::FindFirst2(std::string_view fa, std::string_view va, std::string_view fb,
                            std::string_view vb) {
  return Seek(FileFirst(), true, {{FieldIndex(fa), va}, {FieldIndex(fb), vb}}, false);
}
bool TBaseTable::FindHere2(std::string_view fa, std::string_view va, std::string_view fb,
                           std::string_view vb) {
  return Seek(current_, true, {{FieldIndex(fa), va}, {FieldIndex(fb), vb}}, false);
}
bool TBaseTable::FindNext2(std::string_view fa, std::string_view va, std::string_view fb,
                           std::string_view vb) {
  return Seek(AfterCurrent(), true, {{FieldIndex(fa), va}, {FieldIndex(fb), vb}}, false);
}
bool TBaseTable::FindLast2(std::string_view fa, std::string_view va, std::string_view fb,
                           std::string_view vb) {
  return Seek(FileLast(), false, {{FieldIndex(fa), va}, {FieldIndex(fb), vb}}, false);
}
bool TBaseTable::FindPrior2(std::string_view fa, std::string_view va, std::string_view fb,
                            std::string_view vb) {
  return Seek(BeforeCurrent(), false, {{FieldIndex(fa), va}, {FieldIndex(fb), vb}}, false);
}

bool TBaseTable::FindFirst2Backward(std::string_view fa, std::string_view va, std::string_view fb,
                                    std::string_view vb) {
  const std::vector<Condition> conds = {{FieldIndex(fa), va}, {FieldIndex(fb), vb}};
  int32_t found = kNoOffset;
  Scan(FileLast(), false, [&](int32_t rec) {
    if (Meets(rec, conds, false)) found = rec;
    return false;
  });
  steps_ = 0;
  return MoveTo(found);
}

// Conditions from a caller: an index that names no field of the table counts as -1.
const std::vector<TBaseTable::Condition>& TBaseTable::Checked(
    const std::vector<Condition>& conds, std::vector<Condition>& copy) const {
  bool fine = true;
  for (const Condition& c : conds) fine = fine && c.index >= -1 && c.index < FieldCount();
  if (fine) return conds;
  copy = conds;
  for (Condition& c : copy) {
    if (c.index < 0 || c.index >= FieldCount()) c.index = -1;
  }
  return copy;
}

bool TBaseTable::FindFirstWhere(const std::vector<Condition>& conds) {
  std::vector<Condition> copy;
  return Seek(FileFirst(), true, Checked(conds, copy), false);
}
bool TBaseTable::FindNextWhere(const std::vector<Condition>& conds) {
  std::vector<Condition> copy;
  return Seek(AfterCurrent(), true, Checked(conds, copy), false);
}
bool TBaseTable::FindFirst3(std::string_view fa, std::string_view va, std::string_view fb,
                            std::string_view vb, std::string_view fc, std::string_view vc) {
  return Seek(FileFirst(), true,
              {{FieldIndex(fa), va}, {FieldIndex(fb), vb}, {FieldIndex(fc), vc}}, false);
}
bool TBaseTable::FindNext3(std::string_view fa, std::string_view va, std::string_view fb,
                           std::string_view vb, std::string_view fc, std::string_view vc) {
  return Seek(AfterCurrent(), true,
              {{FieldIndex(fa), va}, {FieldIndex(fb), vb}, {FieldIndex(fc), vc}}, false);
}
bool TBaseTable::FindLast3(std::string_view fa, std::string_view va, std::string_view fb,
                           std::string_view vb, std::string_view fc, std::string_view vc) {
  return Seek(FileLast(), false,
              {{FieldIndex(fa), va}, {FieldIndex(fb), vb}, {FieldIndex(fc), vc}}, false);
}

bool TBaseTable::SeekInRange(int32_t start, std::string_view f, int low, int high) {
  const int index = FieldIndex(f);
  std::string holder;
  steps_ = 0;
  return MoveTo(Scan(start, true, [&](int32_t rec) {
    const int v = ToInt(FieldText(rec, index, holder));
    return low <= v && v <= high;
  }));
}

bool TBaseTable::FindFirstInRange(std::string_view f, int low, int high) {
  return SeekInRange(FileFirst(), f, low, high);
}
bool TBaseTable::FindNextInRange(std::string_view f, int low, int high) {
  return SeekInRange(AfterCurrent(), f, low, high);
}

// ---- Conditions ------------------------------------------------------------------------

bool TBaseTable::MatchesAll(const std::vector<std::string>& conditions) {
  return current_ > 0 && Meets(current_, Conditions(conditions), false);
}
bool TBaseTable::MatchesAny(const std::vector<std::string>& conditions) {
  return current_ > 0 && Meets(current_, Conditions(conditions), true);
}
bool TBaseTable::FilterFirst(const std::vector<std::string>& conditions) {
  return Seek(FileFirst(), true, Conditions(conditions), false);
}
bool TBaseTable::FilterNext(const std::vector<std::string>& conditions) {
  return Seek(AfterCurrent(), true, Conditions(conditions), false);
}
bool TBaseTable::FilterPrior(const std::vector<std::string>& conditions) {
  return Seek(BeforeCurrent(), false, Conditions(conditions), false);
}
bool TBaseTable::FilterAnyFirst(const std::vector<std::string>& conditions) {
  return Seek(FileFirst(), true, Conditions(conditions), true);
}
bool TBaseTable::FilterAnyNext(const std::vector<std::string>& conditions) {
  return Seek(AfterCurrent(), true, Conditions(conditions), true);
}

// From the current record on, deletes every record meeting the conditions (all of them when
// conds is empty and any is false); stops when a delete is refused.
bool TBaseTable::DeleteFromHere(const std::vector<Condition>& conds) {
  if (current_ <= 0) return false;
  if (!EntryValid()) return false;  // the table changed under this cursor: nothing deleted
  for (int64_t i = 1; WithinWalk(i) && current_ > 0; ++i) {
    if (Meets(current_, conds, false)) {
      if (!CurrentWritable() || !DeleteCurrent()) break;
    } else {
      MoveTo(NextOf(current_));
    }
  }
  return true;
}

bool TBaseTable::DeleteMatching(const std::vector<std::string>& conditions) {
  if (!First()) return false;
  return DeleteFromHere(Conditions(conditions));
}
bool TBaseTable::DeleteMatchingFromHere(const std::vector<std::string>& conditions) {
  return DeleteFromHere(Conditions(conditions));
}
bool TBaseTable::DeleteWhereFromHere(std::string_view f, std::string_view v) {
  return DeleteFromHere({{FieldIndex(f), v}});
}
bool TBaseTable::DeleteWhere2FromHere(std::string_view fa, std::string_view va,
                                      std::string_view fb, std::string_view vb) {
  return DeleteFromHere({{FieldIndex(fa), va}, {FieldIndex(fb), vb}});
}
bool TBaseTable::DeleteAllFromHere() { return DeleteFromHere({}); }

// ---- Maxima and updates ---------------------------------------------------------------------

// The largest value of field f, read by read, over the records from the first that meet
// all the conditions; 0 when none does.
template <typename Number>
Number TBaseTable::MaxWhere(std::string_view f, const std::vector<std::string>& conditions,
                            Number (*read)(std::string_view)) {
  const std::vector<Condition> conds = Conditions(conditions);
  const int index = FieldIndex(f);
  bool any = false;
  Number best = 0;
  std::string holder;
  Scan(FileFirst(), true, [&](int32_t rec) {
    if (Meets(rec, conds, false)) {
      const Number v = read(FieldText(rec, index, holder));
      if (!any || v > best) best = v;
      any = true;
    }
    return false;
  });
  return best;
}

double TBaseTable::MaxFloatWhere(std::string_view f, const std::vector<std::string>& conditions) {
  return MaxWhere<double>(f, conditions, &ToFloat);
}

int TBaseTable::MaxIntWhere(std::string_view f, const std::vector<std::string>& conditions) {
  return MaxWhere<int32_t>(f, conditions, &ToInt);
}

int TBaseTable::UpdateWhere(std::string_view field, std::string_view value,
                            std::string_view where_field, std::string_view where_value) {
  if (!EntryValid()) return 0;
  const std::vector<Condition> conds = {{FieldIndex(where_field), where_value}};
  const int index = FieldIndex(field);
  int changed = 0;
  int64_t steps = 0;
  for (bool found = Seek(FileFirst(), true, conds, false); found && WithinWalk(++steps);
       found = Seek(AfterCurrent(), true, conds, false))
    if (SetByIndex(index, field, value)) ++changed;
  return changed;
}

int TBaseTable::UpdateMatching(const std::vector<std::string>& values,
                               const std::vector<std::string>& conditions) {
  if (!EntryValid()) return 0;
  const std::vector<Condition> conds = Conditions(conditions);
  int changed = 0;
  int64_t steps = 0;
  for (bool found = Seek(FileFirst(), true, conds, false); found && WithinWalk(++steps);
       found = Seek(AfterCurrent(), true, conds, false))
    if (SetFromList(values) > 0) ++changed;
  return changed;
}

}  // namespace qirn
