// Two-field finds through the table store's in-memory index.
#include "inventory/record_finds.h"

#include <string>

#include "tablestore/base_table.h"

namespace qirn {

std::vector<int32_t> RecordsOf2(TBaseTable& t, std::string_view fa, std::string_view va,
                                std::string_view fb, std::string_view vb) {
  if (!t.HasTable() || t.FieldIndex(fa) < 0 || t.FieldIndex(fb) < 0) return {};
  const IndexDef def = {{std::string(fa), false}, {std::string(fb), false}};
  const std::string_view values[] = {va, vb};
  return t.IndexedRecords(def, TBaseTable::KeyOf(def, values));
}

bool GoFirstOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
                std::string_view vb) {
  const std::vector<int32_t> recs = RecordsOf2(t, fa, va, fb, vb);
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

}  // namespace qirn
