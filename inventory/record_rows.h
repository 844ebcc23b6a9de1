// Rows of a table read straight from their records' bytes: the wanted fields' texts, as the
// table store gives them, from one copy of each record, for walks that read many records.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {

// The text of a plain fixed field's bytes as the table store reads it (TrimmedView: the bytes
// up to 32 off both ends), the spaces that pad it passed a word at a time.
std::string_view StoredText(const char* p, size_t width);
// The same for a field of at most 64 bytes whose bytes are followed by at least kFieldPad more
// (read, not used): sixteen bytes a step, as many steps as the width needs whatever the text.
constexpr size_t kFieldPad = 16;
std::string_view PaddedFieldText(const char* p, size_t width);

// Asks for a record that will be read soon, its head and data (a hint only).
void PrefetchRecord(TBaseTable& t, int32_t rec);

// Asks for the record some way along a cursor's chain ahead of its current one at each step
// of a walk, each found from the link of the one asked for before (a hint only).
class ChainAhead {
 public:
  ChainAhead(TBaseTable& t, int distance) : t_(t), distance_(distance) {}
  void Ask();  // at each record of the walk, before reading it

 private:
  int32_t NextLink(int32_t rec);
  TBaseTable& t_;
  int distance_;
  int32_t expected_ = -1;  // the record the walk will stand on next
  int32_t ahead_ = -1;     // the record asked for last
};

// The fields a walk reads, by name, as the cursor's table lays them out.
struct FieldSet {
  FieldSet(TBaseTable& c, const char* const* names, int n);
  std::vector<int> idx;
  bool plain = true;                  // every field plain fixed (or missing)
  std::vector<int32_t> place, width;  // in the record's data (-1: a field the table lacks)
  int32_t from = 0, to = 0;           // the bytes of the record's data they lie in
};

// The texts of N fields of one record.
template <int N>
struct PackedRow {
  std::string text;  // the record's data, or (fields read one by one) the texts joined
  uint32_t at[N] = {};
  uint32_t begin[N] = {}, end[N] = {};
  std::string_view operator[](int i) const {
    return std::string_view(text.data() + begin[i], end[i] - begin[i]);
  }
};

// The fields of the cursor's current record: plain fixed ones from one copy of the bytes they
// lie in, each text its trimmed span there; otherwise each field as the cursor reads it,
// trimmed.
template <int N>
void ReadPacked(TBaseTable& c, const FieldSet& fields, PackedRow<N>& row) {
  const char* data = fields.plain ? c.RecordData() : nullptr;
  if (data == nullptr) {
    row.text.clear();
    c.AppendFieldsByIndex(fields.idx, '\t', row.text, row.at);
    for (int i = 0; i < N; ++i) {
      const size_t b = row.at[i];
      const size_t e = (i + 1 < N ? row.at[i + 1] : row.text.size()) - 1;  // before the tab
      const std::string_view v = TrimmedView(std::string_view(row.text.data() + b, e - b));
      row.begin[i] = static_cast<uint32_t>(v.data() - row.text.data());
      row.end[i] = row.begin[i] + static_cast<uint32_t>(v.size());
    }
    return;
  }
  row.text.assign(data + fields.from, static_cast<size_t>(fields.to - fields.from));
  row.text.append(kFieldPad, ' ');
  for (int i = 0; i < N; ++i) {
    if (fields.place[i] < 0) {
      row.begin[i] = row.end[i] = 0;
      continue;
    }
    const char* p = row.text.data() + (fields.place[i] - fields.from);
    const auto width = static_cast<size_t>(fields.width[i]);
    const std::string_view v = width <= 64 ? PaddedFieldText(p, width) : StoredText(p, width);
    row.begin[i] = static_cast<uint32_t>(v.data() - row.text.data());
    row.end[i] = row.begin[i] + static_cast<uint32_t>(v.size());
  }
}

}  // namespace qirn
