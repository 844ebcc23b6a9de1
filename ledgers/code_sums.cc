// The lines of the run are found through the voucher index (periods as numbers), read in file
// order and summed per code in a hash map; the codes are then put in order once.
#include "ledgers/code_sums.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {

CodeSums::CodeSums(TBaseData& book, int from, int to) {
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pz")) return;
  const std::array<int, 4> at = {t.FieldIndex("I_PERIOD"), t.FieldIndex("I_KMNO"),
                                 t.FieldIndex("I_J"), t.FieldIndex("I_D")};
  std::unordered_map<std::string, size_t> index;
  std::vector<int32_t> records;
  const IndexKey start = {IndexPart{static_cast<double>(from), "", false}};
  t.ScanIndex(VoucherIndex(), start, [&](const IndexKey& key, const std::vector<int32_t>& group) {
    if (key.empty() || key[0].number > to) return false;
    records.insert(records.end(), group.begin(), group.end());
    return true;
  });
  std::sort(records.begin(), records.end());  // file order: reads move one way
  std::string row;
  uint32_t starts[4];
  for (const int32_t rec : records) {
    if (!t.GoToRecord(rec)) continue;
    row.clear();
    t.AppendFieldsByIndex(at, '\0', row, starts);
    // Each field is followed by one separator byte.
    auto field = [&](int i) {
      const size_t end = i + 1 < 4 ? starts[i + 1] - 1 : row.size() - 1;
      return std::string_view(row).substr(starts[i], end - starts[i]);
    };
    const int period = ToInt(TrimmedView(field(0)));
    if (period < from || period > to) continue;
    const std::string code(field(1));
    auto [it, added] = index.try_emplace(code, sums_.size());
    if (added) sums_.push_back({code, 0, 0});
    CodeSum& s = sums_[it->second];
    s.debit += ToFloat(field(2));
    s.credit += ToFloat(field(3));
  }
  std::sort(sums_.begin(), sums_.end(),
            [](const CodeSum& a, const CodeSum& b) { return a.code < b.code; });
}

CodeSum CodeSums::OfPrefix(std::string_view prefix) const {
  CodeSum s{std::string(prefix), 0, 0};
  auto it = std::lower_bound(sums_.begin(), sums_.end(), prefix,
                             [](const CodeSum& a, std::string_view p) { return a.code < p; });
  for (; it != sums_.end() && it->code.compare(0, prefix.size(), prefix) == 0; ++it) {
    s.debit += it->debit;
    s.credit += it->credit;
  }
  s.debit = Round2(s.debit);
  s.credit = Round2(s.credit);
  return s;
}

}  // namespace qirn
