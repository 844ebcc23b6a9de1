// One- and two-field finds through the table store's in-memory index.
#include "inventory/record_finds.h"

#include <string>

#include "tablestore/base_table.h"

namespace qirn {

// Empty when the table is not open or lacks the field; otherwise the one-field index answers with
// the key built from v.
std::vector<int32_t> RecordsOf1(TBaseTable& t, std::string_view f, std::string_view v) {
  if (!t.HasTable() || t.FieldIndex(f) < 0) return {};
  const IndexDef def = {{std::string(f), false}};
  const std::string_view values[] = {v};
  return t.IndexedRecords(def, TBaseTable::KeyOf(def, values));
}

std::vector<int32_t> RecordsOf2(TBaseTable& t, std::string_view fa, std::string_view va,
                                std::string_view fb, std::string_view vb) {
  // Either field missing gives no records, rather than a find on the other field alone.
  if (!t.HasTable() || t.FieldIndex(fa) < 0 || t.FieldIndex(fb) < 0) return {};
  const IndexDef def = {{std::string(fa), false}, {std::string(fb), false}};
  const std::string_view values[] = {va, vb};
  return t.IndexedRecords(def, TBaseTable::KeyOf(def, values));
}

bool GoFirstOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
                std::string_view vb) {
  const std::vector<int32_t> recs = RecordsOf2(t, fa, va, fb, vb);
  // With no match the cursor is left past the end, so it has no current record.
  if (recs.empty()) {
    t.GoPastEnd();
    return false;
  }
  return t.GoToRecord(recs.front());
}

bool GoLastOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
               std::string_view vb) {
  const std::vector<int32_t> recs = RecordsOf2(t, fa, va, fb, vb);
  if (recs.empty()) {
    t.GoPastEnd();
    return false;
  }
  return t.GoToRecord(recs.back());
}

void RewriteGroupInPlace(TBaseTable& t, const std::vector<int32_t>& group, size_t rows, bool clear,
                         const std::function<void(size_t)>& fill) {
  size_t used = 0;
  bool appending = false;
  for (size_t n = 0; n < rows; ++n) {
    // Example: a group of 3 with 5 rows reuses the three records, then appends two; with 2 rows it
    // reuses two and deletes the third.
    if (!appending && used < group.size() && t.GoToRecord(group[used])) {
      ++used;
      if (clear) t.ClearFields();
    } else {
      // A group record that cannot be made current also switches to appending, so the records
      // after it are neither reused nor deleted.
      appending = true;  // from here on every row appends
      // When an append fails, fill is not called for that row.
      if (!t.Append()) continue;
    }
    fill(n);
  }
  // Leftover records exist only when every row was given a group record.
  if (appending) return;
  for (size_t i = used; i < group.size(); ++i) {
    if (t.GoToRecord(group[i])) t.Delete();
  }
}

}  // namespace qirn
