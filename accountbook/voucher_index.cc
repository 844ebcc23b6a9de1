// The account book's index definitions and the lookups made of them.
#include "accountbook/voucher_index.h"

#include <array>

namespace qirn {

// Three parts; the true flags sit on period and number, which the header reads as numbers, and
// false keeps type as text. The function-local static is built once and every caller shares it, so
// KeyOf and IndexedRecords below see one definition.
const IndexDef& VoucherIndex() {
  static const IndexDef def = {{"I_PERIOD", true}, {"I_TYPE", false}, {"I_PZH", true}};
  return def;
}

const IndexDef& AccountIndex() {
  static const IndexDef def = {{"I_KMNO", false}};
  return def;
}

const IndexDef& PeriodIndex() {
  static const IndexDef def = {{"I_PERIOD", true}};
  return def;
}

// Builds the full three-part key from the texts and returns the records the table's index holds
// under it.
std::vector<int32_t> VoucherRecords(TBaseTable& t, std::string_view period, std::string_view type,
                                    std::string_view number) {
  const std::array<std::string_view, 3> values = {period, type, number};
  return t.IndexedRecords(VoucherIndex(), TBaseTable::KeyOf(VoucherIndex(), values));
}

bool FindVoucherRecord(TBaseTable& t, std::string_view period, std::string_view type,
                       std::string_view number) {
  const std::vector<int32_t> recs = VoucherRecords(t, period, type, number);
  // With no match the cursor is moved past the end, so no record is left current from an earlier
  // find.
  if (recs.empty()) {
    t.GoPastEnd();
    return false;
  }
  // The result is GoToRecord's own, so a failed move also gives false.
  return t.GoToRecord(recs.front());
}

std::vector<int32_t> VoucherRecordsOfPeriod(TBaseTable& t, std::string_view period) {
  // Only one value goes to KeyOf for the three-part index, so the key holds just the period part.
  const std::array<std::string_view, 1> values = {period};
  return t.IndexedRecords(VoucherIndex(), TBaseTable::KeyOf(VoucherIndex(), values));
}

IndexKey VoucherPrefix(std::string_view period, std::string_view type) {
  const std::array<std::string_view, 2> values = {period, type};
  return TBaseTable::KeyOf(VoucherIndex(), values);
}

std::vector<int32_t> LinesOfCode(TBaseTable& lines, std::string_view code) {
  const std::array<std::string_view, 1> values = {code};
  return lines.IndexedRecords(AccountIndex(), TBaseTable::KeyOf(AccountIndex(), values));
}

std::vector<int32_t> LinesOfCodePrefix(TBaseTable& lines, std::string_view prefix) {
  const IndexPart start = IndexPartOf(prefix, false);
  std::vector<int32_t> out;
  // The scan starts at the prefix and stops at the first key whose code no longer begins with it:
  // prefix 1002 takes 1002 and 100201 and stops at 1003. An empty prefix matches every key.
  lines.ScanIndex(AccountIndex(), {start}, [&](const IndexKey& key, const std::vector<int32_t>& g) {
    if (key[0].text.compare(0, start.text.size(), start.text) != 0) return false;
    out.insert(out.end(), g.begin(), g.end());
    return true;
  });
  // Groups arrive in key order, so the collected records are put back in table order.
  lines.SortInTableOrder(out);
  return out;
}

std::vector<int32_t> RowsOfPeriod(TBaseTable& t, std::string_view period) {
  const std::array<std::string_view, 1> values = {period};
  return t.IndexedRecords(PeriodIndex(), TBaseTable::KeyOf(PeriodIndex(), values));
}

}  // namespace qirn
