// The walk that nearly every ledger report makes: the rows of the stock ledger in table order
// that pass the store filter, one of the report's movement kinds and its date test.
#pragma once
#include <initializer_list>

#include "inventory_reports/report_kit.h"

namespace qirn {

enum class DateTest { kPeriod, kAsAt, kUpTo, kNone };

inline bool PassesDate(ReportFilter& f, DateTest test, std::string_view date) {
  switch (test) {
    case DateTest::kPeriod:
      return f.Period(date);
    case DateTest::kAsAt:
      return f.AsAt(date);
    case DateTest::kUpTo:
      return f.UpTo(date);
    case DateTest::kNone:
      break;
  }
  return true;
}

// Hands each kept row to visit(kind). The reader must have read kSmem, kLib and kDate.
template <class Visit>
void WalkLedger(LedgerReader& r, ReportFilter& f, DateTest test, const KindSet& kinds,
                Visit visit) {
  r.KeepOnly(kinds);
  for (bool ok = r.First(); ok; ok = r.Next()) {
    const Kind k = KindOf(r.Text(kSmem));
    if (!kinds.Has(k) || !f.Store(r.Text(kLib)) || !PassesDate(f, test, r.Text(kDate))) continue;
    visit(k);
  }
}

}  // namespace qirn
