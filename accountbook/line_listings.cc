// Voucher lines and heads of a run of periods as text lines in voucher order: zero-padded
// period, type, number (and sequence) columns first, then the line's own columns. A number
// wider than its column is kept whole and still sorts by its value.
#include <algorithm>
#include <utility>

#include "accountbook/base_data.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// The text padded with zeros on the left to width; a longer text stays whole.
std::string Padded(std::string_view text, int width) {
  std::string out;
  if (static_cast<int>(text.size()) < width) out.assign(width - text.size(), '0');
  out += text;
  return out;
}

// Fills list with one line per record of `table` whose period lies in [first, last]: the key
// columns, then the fields named. Sorted by the key columns' values, then stored order.
void ListRecords(TBaseDB* db, const char* table, int first, int last, bool sequence,
                 const std::vector<const char*>& fields, TextList& list) {
  list.clear();
  TBaseTable t(db);
  if (!t.Open(table)) return;
  const int period_at = t.FieldIndex("I_PERIOD"), type_at = t.FieldIndex("I_TYPE"),
            number_at = t.FieldIndex("I_PZH");
  std::vector<int> field_at;
  for (const char* f : fields) field_at.push_back(t.FieldIndex(f));
  // (sort key, line): the sort key pads every column wide enough for any value.
  std::vector<std::pair<std::string, std::string>> rows;
  int seq = 0;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const int period = ToInt(TrimmedView(t.FieldByIndex(period_at)));
    if (period < first || period > last) continue;
    const std::string type = t.FieldByIndex(type_at), number = t.FieldByIndex(number_at);
    std::string line = Padded(std::to_string(period), 4) + "\t" + Padded(type, 4) + "\t" +
                       Padded(number, 6);
    std::string key = Padded(std::to_string(static_cast<int64_t>(period) + 3000000000LL), 12) +
                      "\t" + Padded(type, 12) + "\t" + Padded(number, 24);
    if (sequence) {
      line += '\t';
      line += Padded(std::to_string(seq), 6);
      key += '\t';
      key += Padded(std::to_string(seq), 12);
      ++seq;
    }
    for (int at : field_at) {
      line += '\t';
      t.AppendFieldByIndex(at, line);
    }
    rows.emplace_back(std::move(key), std::move(line));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return FoldedCompare(a.first, b.first) < 0;
  });
  list.reserve(rows.size());
  for (auto& r : rows) list.push_back(std::move(r.second));
}

}  // namespace

void TBaseData::ListPzLines(int first, int last, TextList& list) {
  ListRecords(BookFile.get(), "Pz", first, last, true, {"I_MEM", "I_KMNO", "I_J", "I_D"}, list);
}

void TBaseData::ListPzLinesAux(int first, int last, TextList& list) {
  ListRecords(BookFile.get(), "Pz", first, last, true,
              {"I_MEM", "I_KMNO", "I_J", "I_D", "I_CLI", "I_WARENO", "I_ASSETNO", "I_DEPTNO",
               "I_EMPNO", "I_PROJNO"},
              list);
}

void TBaseData::ListPzHeads(int first, int last, TextList& list) {
  ListRecords(BookFile.get(), "Pzh", first, last, false, {"I_DATE"}, list);
}

}  // namespace qirn
