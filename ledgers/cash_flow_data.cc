// Cash-flow item sums. One walk of the voucher lines fills the sums of every item; within a
// statement run the sums of a period or period list are kept and reused, and any request for
// another period or list computes its own.
#include "ledgers/cash_flow_data.h"

#include <algorithm>
#include <map>

#include "accountbook/base_data.h"
#include "common/numbers.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// A field name and the value it must hold, from one non-blank line of a conditions text. A voucher
// line is taken when any one condition matches.
struct Condition {
  std::string field, value;
};

// Values match when IsSameTrimmedText says so, or when both trimmed texts read as numbers that are
// equal. So a stored "3.0" matches a wanted "3".
bool SameValue(const std::string& stored, const std::string& wanted) {
  if (IsSameTrimmedText(stored, wanted)) return true;
  const std::string a = Trim(stored), b = Trim(wanted);
  return IsFloatText(a) && IsFloatText(b) && ToFloat(a) == ToFloat(b);
}

// Adds (item, amount) of every voucher line that carries an item and a non-zero amount and
// for which `take` holds.
template <class Take>
void CollectLines(TBaseData& book, Take take, std::map<std::string, double, std::less<>>& sums) {
  // A missing Pz table leaves sums untouched. Field indexes are looked up once, before the walk,
  // and read by index on each line.
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pz")) return;
  const int item_at = t.FieldIndex("I_ASSETNO"), j_at = t.FieldIndex("I_J"),
            d_at = t.FieldIndex("I_D");
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (!take(t)) continue;
    const std::string item = Trim(t.FieldByIndex(item_at));
    if (item.empty()) continue;
    // Debit and credit are added, not netted: a line with 10 in I_J and 10 in I_D adds 20 to its
    // item, and a line with 12.5 debit and a blank credit adds 12.5.
    const double a = Round2(ToFloat(Trim(t.FieldByIndex(j_at))) + ToFloat(Trim(t.FieldByIndex(d_at))));
    if (a != 0) sums[item] += a;
  }
}

// Each total is rounded again and those that come to zero are dropped. The rest are sorted by item
// name with FoldedCompare, which is the order GetValueOfSorted reads. stable_sort keeps map order
// among names that compare equal.
void SumsToList(const std::map<std::string, double, std::less<>>& sums, TextList& list) {
  list.clear();
  for (const auto& [item, total] : sums) {
    const double v = Round2(total);
    if (v != 0) list.push_back(item + "=" + FloatText(v));
  }
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return FoldedCompare(LineName(a), LineName(b)) < 0;
  });
}

// The list as it stands when it was made for `key`, else made anew.
template <class Load>
const TextList& Cached(TextList& list, bool& ready, std::string& key, const std::string& want,
                       Load load) {
  // The list, flag and key live in the book, so a repeat request with the same key returns the
  // earlier list without walking Pz again. Only one key is held per list, so alternating between
  // two keys reloads every time.
  if (!ready || key != want) {
    load(list);
    ready = true;
    key = want;
  }
  return list;
}

}  // namespace

void LoadItemSumsOfPeriod(TBaseData& book, int period, TextList& list) {
  std::map<std::string, double, std::less<>> sums;
  const std::string p = std::to_string(period);
  // The period is matched through SameValue against its decimal text, so a stored " 3" or "3.0"
  // counts as period 3.
  CollectLines(book, [&](TBaseTable& t) { return SameValue(t.FieldValue("I_PERIOD"), p); }, sums);
  SumsToList(sums, list);
}

void LoadItemSumsOfPeriods(TBaseData& book, const std::string& conditions, bool with_openings,
                           TextList& list) {
  std::vector<Condition> wanted;
  // The field name is trimmed and the value kept as written. SameValue trims the value at compare
  // time.
  for (const std::string& line : SplitLines(conditions)) {
    if (Trim(line).empty()) continue;
    wanted.push_back({Trim(LineName(line)), std::string(LineValue(line))});
  }
  std::map<std::string, double, std::less<>> sums;
  // With no conditions no voucher line is taken, so only opening amounts, when asked for, can
  // appear.
  if (!wanted.empty()) {
    CollectLines(book, [&](TBaseTable& t) {
      for (const Condition& c : wanted) {
        // A condition naming a field that Pz lacks never matches; it does not stop the walk.
        if (t.FieldIndex(c.field) >= 0 && SameValue(t.FieldValue(c.field), c.value)) return true;
      }
      return false;
    }, sums);
  }
  // Opening amounts are each FlowItem row's I_BG, added onto the voucher sums for the same item
  // before the final rounding.
  if (with_openings) {
    TBaseTable t(book.BookFile.get());
    if (t.Open("FlowItem")) {
      for (bool more = !t.Eof(); more; more = t.Next()) {
        const std::string item = Trim(t.FieldValue("I_NO"));
        const double bg = ToFloat(Trim(t.FieldValue("I_BG")));
        if (!item.empty() && bg != 0) sums[item] += bg;
      }
    }
  }
  SumsToList(sums, list);
}

std::string GetReportData_XJ(TBaseData& book, const std::string& period,
                             const std::string& item) {
  // The period is parsed as an integer first, so " 3" and "3" share the cache key "3".
  const int p = ToInt(Trim(period));
  const TextList& sums = Cached(book.ItemSumsOfPeriod, book.ItemSumsOfPeriodReady,
                                book.ItemSumsOfPeriodKey, std::to_string(p),
                                [&](TextList& l) { LoadItemSumsOfPeriod(book, p, l); });
  return GetValueOfSorted(Trim(item), sums);
}

std::string GetReportData_XJ_Year(TBaseData& book, const std::string& conditions,
                                  const std::string& item, bool with_openings) {
  // The openings flag is prefixed to the key, so the same conditions with and without openings are
  // cached apart.
  const std::string key = (with_openings ? "1\n" : "0\n") + conditions;
  const TextList& sums = Cached(
      book.ItemSumsOfYear, book.ItemSumsOfYearReady, book.ItemSumsOfYearKey, key,
      [&](TextList& l) { LoadItemSumsOfPeriods(book, conditions, with_openings, l); });
  return GetValueOfSorted(Trim(item), sums);
}

std::string GetItemSumOfPeriods(TBaseData& book, const std::string& conditions,
                                const std::string& item, bool with_openings) {
  const std::string key = (with_openings ? "1\n" : "0\n") + conditions;
  // Same sums as GetReportData_XJ_Year, held in a separate list so the two callers do not evict
  // each other's cache.
  const TextList& sums = Cached(
      book.ItemSumsOfRange, book.ItemSumsOfRangeReady, book.ItemSumsOfRangeKey, key,
      [&](TextList& l) { LoadItemSumsOfPeriods(book, conditions, with_openings, l); });
  return GetValueOfSorted(Trim(item), sums);
}

// The stored code is compared untrimmed against the trimmed one, and the first equal row wins.
// "nil" is returned for a blank code, a missing table or no match.
std::string GetKmJD(TBaseData& book, const std::string& code) {
  TBaseTable t(book.BookFile.get());
  const std::string c = Trim(code);
  if (c.empty() || !t.Open("Subject")) return "nil";
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (t.FieldValue("I_KMNO") == c) return t.FieldValue("I_JD");
  }
  return "nil";
}

}  // namespace qirn
