// Running ledgers: a key's rows found through the table's in-memory index, read newest first,
// and movements appended with the balance after them.
#include "inventory/running_ledger.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory/record_finds.h"
#include "tablestore/base_table.h"

namespace qirn {

std::string LedgerBalanceText(TBaseTable& t, std::string_view no) {
  const std::vector<int32_t> rows = RecordsOf1(t, "i_no", no);
  if (rows.empty() || !t.GoToRecord(rows.back())) return "";
  return Trim(t.FieldValue("i_l"));
}

std::string LedgerRowsNewestFirst(TBaseTable& t, std::string_view no, int skip, int count,
                                  std::span<const char* const> fields) {
  if (count < 1) count = 1;
  if (skip < 0) skip = 0;
  const std::vector<int32_t> rows = RecordsOf1(t, "i_no", no);
  std::string out;
  int listed = 0;
  for (size_t i = rows.size(); i-- > 0 && listed < count;) {
    if (skip > 0) {
      --skip;
      continue;
    }
    if (!t.GoToRecord(rows[i])) continue;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) out += '\t';
      out += Trim(t.FieldValue(fields[f]));
    }
    out += "\r\n";
    ++listed;
  }
  return out;
}

double BalanceAfter(double balance, const TextList& lines) {
  for (const std::string& l : lines) {
    const std::string name = Trim(LineName(l));
    if (IsSameText(name, "i_j")) balance += ToFloat(Trim(LineValue(l)));
    if (IsSameText(name, "i_d")) balance -= ToFloat(Trim(LineValue(l)));
  }
  return balance;
}

bool AppendLedgerRow(TBaseTable& t, std::string_view no, const TextList& lines, double balance) {
  if (!t.Append()) return false;
  t.SetFieldValue("i_no", no);
  for (const std::string& l : lines) {
    // The key and the balance are the ledger's own: a line cannot move the row to another key.
    const std::string name = Trim(LineName(l));
    if (name.empty() || IsSameText(name, "i_no") || IsSameText(name, "i_l")) continue;
    t.SetFieldValue(name, LineValue(l));
  }
  t.SetFieldValue("i_l", FloatText(RoundValue(balance)));
  return true;
}

bool IsUsableCoupon(TBaseTable& juan, std::string_view today) {
  if (!IsBlank(juan.FieldValue("i_usedate"))) return false;
  // A coupon without a valid-until date never runs out: its empty date reads as now.
  return DaysBetween(Trim(juan.FieldValue("i_todate")), today) >= 0;
}

std::string LedgerGridHeader(std::string_view width, std::string_view align,
                             std::string_view alias, std::string_view fields) {
  std::string out = "Width=";
  out += width;
  out += "\r\nAlign=";
  out += align;
  out += "\r\nAlias=";
  out += alias;
  out += "\r\nField=";
  out += fields;
  out += "\r\n__$begin_data$__\r\n";
  return out;
}

}  // namespace qirn
