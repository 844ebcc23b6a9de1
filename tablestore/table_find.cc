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

bool TBaseTable::Meets(int32_t rec, const std::vector<Condition>& conds, bool any) {
  if (rec <= 0) return false;
  for (const Condition& c : conds) {
    const bool eq = FieldEquals(rec, c.index, c.value);
    if (any && eq) return true;
    if (!any && !eq) return false;
  }
  return !any;
}

// From start along the chain (forward or backward), the first record that meets the
// conditions becomes current; none when the walk ends.
bool TBaseTable::Seek(int32_t start, bool forward, const std::vector<Condition>& conds,
                      bool any) {
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (int32_t rec = start; RecordFits(rec) && steps < limit; ++steps) {
    if (Meets(rec, conds, any)) {
      steps_ = 0;
      return MoveTo(rec);
    }
    rec = forward ? NextOf(rec) : PriorOf(rec);
  }
  return MoveTo(-1);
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
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  int32_t found = -1;
  for (int32_t rec = FileLast(); RecordFits(rec) && steps < limit; rec = PriorOf(rec), ++steps)
    if (Meets(rec, conds, false)) found = rec;
  steps_ = 0;
  return MoveTo(found);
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
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (int32_t rec = start; RecordFits(rec) && steps < limit; rec = NextOf(rec), ++steps) {
    const int v = ToInt(ReadField(rec, index));
    if (low <= v && v <= high) {
      steps_ = 0;
      return MoveTo(rec);
    }
  }
  return MoveTo(-1);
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
  const int64_t limit = WalkLimit();
  for (int64_t i = 0; i < limit && current_ > 0; ++i) {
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

double TBaseTable::MaxFloatWhere(std::string_view f, const std::vector<std::string>& conditions) {
  const std::vector<Condition> conds = Conditions(conditions);
  const int index = FieldIndex(f);
  bool any = false;
  double best = 0;
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (int32_t rec = FileFirst(); RecordFits(rec) && steps < limit; rec = NextOf(rec), ++steps) {
    if (!Meets(rec, conds, false)) continue;
    const double v = ToFloat(ReadField(rec, index));
    if (!any || v > best) best = v;
    any = true;
  }
  return best;
}

int TBaseTable::MaxIntWhere(std::string_view f, const std::vector<std::string>& conditions) {
  const std::vector<Condition> conds = Conditions(conditions);
  const int index = FieldIndex(f);
  bool any = false;
  int best = 0;
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (int32_t rec = FileFirst(); RecordFits(rec) && steps < limit; rec = NextOf(rec), ++steps) {
    if (!Meets(rec, conds, false)) continue;
    const int v = ToInt(ReadField(rec, index));
    if (!any || v > best) best = v;
    any = true;
  }
  return best;
}

int TBaseTable::UpdateWhere(std::string_view field, std::string_view value,
                            std::string_view where_field, std::string_view where_value) {
  if (!EntryValid()) return 0;
  const std::vector<Condition> conds = {{FieldIndex(where_field), where_value}};
  const int index = FieldIndex(field);
  int changed = 0;
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (bool found = Seek(FileFirst(), true, conds, false); found && steps < limit;
       found = Seek(AfterCurrent(), true, conds, false), ++steps)
    if (SetByIndex(index, field, value)) ++changed;
  return changed;
}

int TBaseTable::UpdateMatching(const std::vector<std::string>& values,
                               const std::vector<std::string>& conditions) {
  if (!EntryValid()) return 0;
  const std::vector<Condition> conds = Conditions(conditions);
  int changed = 0;
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (bool found = Seek(FileFirst(), true, conds, false); found && steps < limit;
       found = Seek(AfterCurrent(), true, conds, false), ++steps)
    if (SetFromList(values) > 0) ++changed;
  return changed;
}

}  // namespace qirn
