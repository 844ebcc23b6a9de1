// Lines are taken in table order with the kept memo of the detail ledgers; debit and credit
// amounts add alike, so the total is the item's gross movement.
#include "ledgers/flow_ledger.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {

// Lines of every account (an empty prefix) from bgperiod to period are read and then kept only
// when their Pz record's I_ASSETNO equals kmno. Each kept line becomes one row, and a total row
// and the title lines follow. When bgperiod is after period, no lines are read, so the reply holds
// only a zero total row and the titles.
std::string Rep_MX_Flow(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                        const std::string& period, const std::string& kmno,
                        const std::string& org, const std::string& range) {
  enum { kDate, kSysSum, kPeriod, kPzh, kType, kMem, kPz, kKm, kL, kColumns };
  std::string out = "F=i_date\tsys_sum\ti_period\ti_pzh\ti_type\ti_mem\ti_pz\ti_km\ti_l\r\n";
  const int from = ToInt(bgperiod), to = ToInt(period);
  const bool one = one_pz == "1";
  double total = 0;
  if (from <= to) {
    LedgerLines all = LinesOfPrefix(book, "", from, to);
    std::vector<LedgerLine>& lines = all.lines;
    // Sorting by period puts each period's lines together, so LoadPzDates below runs once per
    // period instead of once per switch between periods.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LedgerLine& a, const LedgerLine& b) { return a.period < b.period; });
    std::unordered_map<std::string, std::string> full_names;
    {
      TextList names;
      book.SubjectNameMap(0, names, true, true);
      // try_emplace keeps the first full name when the map lists an account number more than once.
      for (const std::string& n : names) full_names.try_emplace(std::string(LineName(n)), LineValue(n));
    }
    TBaseTable t(book.BookFile.get());
    t.Open("Pz");
    const int tag_at = t.FieldIndex("I_ASSETNO");
    int loaded = 0;
    for (const LedgerLine& line : lines) {
      // Lines whose record cannot be reached in Pz are skipped, as are lines tagged with another
      // item.
      if (!t.GoToRecord(line.record) || t.FieldByIndex(tag_at) != kmno) continue;
      if (loaded != line.period) {
        LoadPzDates(book, line.period);
        loaded = line.period;
      }
      const double j = ToFloat(line.j);
      // A line with a nonzero debit counts its debit only; otherwise its credit counts. For
      // example, j 0 and d 50 gives 50, added to the total as a positive amount.
      const double a = j != 0 ? j : ToFloat(line.d);
      total += a;
      auto name = full_names.find(std::string(line.kmno));
      GridRow row(kColumns);
      row.Set(kDate, GetPzDate(book, line.period, line.type, line.pzh));
      row.Set(kPeriod, std::to_string(line.period));
      row.Set(kPzh, std::to_string(ToInt(line.pzh)));
      row.Set(kType, std::to_string(ToInt(line.type)));
      row.Set(kMem, std::string(line.memo));
      row.Set(kPz, VoucherWordText(line.type, line.pzh, one));
      // An account missing from the name map shows as "<number>-".
      row.Set(kKm, std::string(line.kmno) + "-" +
                       (name == full_names.end() ? std::string() : name->second));
      row.Set(kL, AmountText(a));
      row.AppendTo(out);
    }
  }
  GridRow row(kColumns);
  row.Set(kSysSum, "1");
  row.Set(kMem, G("al=1;fsb=1==合    计"));
  row.Set(kL, AmountText(total));
  row.AppendTo(out);
  std::string item_name;
  {
    TBaseTable t(book.BookFile.get());
    // item_name stays empty when FlowItem cannot be opened or lacks the number, and Head3 then
    // shows the number alone.
    if (t.Open("FlowItem") && t.FindFirstValue("I_NO", kmno)) item_name = t.FieldValue("I_NAME");
  }
  out += G("Head0=现金流量科目明细表") + "\r\nHead1=" + org + "\r\nHead3=" + kmno + item_name +
         "\r\nHead2=" + range + "\r\n";
  return out;
}

}  // namespace qirn
