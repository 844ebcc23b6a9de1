// The bill exchange text that moves bills between inventory books: the stock, receipt, payment
// and fee bills of a period out as "MainTable=", "MV=", "DF=", "DV=" and "BillEnd" lines, and
// one bill in per command. A value holding a tab, CR or LF travels as the byte 4, 5 or 6.
// Only the four bill tables take an import; a bill taken in again replaces its lines and keeps
// its identity in this book.
#include "common/cp936.h"
#include "common/dates.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/number_rules.h"
#include "inventory/record_finds.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

const std::string kTooMany = G("单据太多");
constexpr int kMaxBills = 500, kMaxLines = 3000;

struct BillKind {
  const char* head;
  const char* detail;
};
constexpr BillKind kKinds[] = {{"libio", "lib"}, {"wsio", "ws"}, {"wfio", "wf"}, {"feeio", "fee"}};

bool IsExchangeKind(const std::string& head, const std::string& detail) {
  for (const BillKind& k : kKinds) {
    if (IsSameText(Trim(head), k.head) && IsSameText(Trim(detail), k.detail)) return true;
  }
  return false;
}

bool IsKeyField(std::string_view name) {
  return IsSameText(name, "i_btype") || IsSameText(name, "i_bno") || IsSameText(name, "i_date");
}

// The current record's field as the text carries it: trimmed, tab, CR and LF escaped.
std::string ExchangeValue(TBaseTable& t, int index) {
  return EscapeTabCrLf(Trim(t.FieldByIndex(index)));
}

// One bill of the text.
struct ImportedBill {
  std::vector<std::pair<std::string, std::string>> head;  // "MV=" fields, values unescaped
  std::string type, no, date;
  std::vector<TextList> names;                            // each "DF=" line's field names
  std::vector<std::pair<size_t, TextList>> lines;         // "DV=" lines: their names, values
};

ImportedBill ReadBill(const std::string& text) {
  ImportedBill b;
  for (const std::string& line : SplitLines(text)) {
    const std::string_view key = LineName(line);
    const std::string_view rest = LineValue(line);
    if (IsSameText(key, "MV")) {
      const std::string name = Trim(StrBefore("=", rest));
      const std::string value = UnescapeTabCrLf(StrAfter("=", rest));
      if (IsSameText(name, "i_btype")) b.type = Trim(value);
      if (IsSameText(name, "i_bno")) b.no = Trim(value);
      if (IsSameText(name, "i_date")) b.date = Trim(value);
      b.head.emplace_back(name, value);
    } else if (IsSameText(key, "DF")) {
      b.names.emplace_back();
      for (const std::string& f : SplitStr("\t", rest)) b.names.back().push_back(Trim(f));
    } else if (IsSameText(key, "DV") && !b.names.empty()) {
      TextList values;
      for (const std::string& v : SplitStr("\t", rest)) values.push_back(UnescapeTabCrLf(v));
      b.lines.emplace_back(b.names.size() - 1, std::move(values));
    }
  }
  return b;
}

}  // namespace

std::string TJxcData::Out_Bill(const std::string& all, const std::string& bgdate,
                               const std::string& eddate) {
  const DateRangeFilter period(all, bgdate, eddate);
  TBaseTable& h = *Cursor;
  TBaseTable& d = *Cursor2;
  std::string out;
  int bills = 0, lines = 0;
  for (const BillKind& k : kKinds) {
    out += std::string("MainTable=") + k.head + "\r\nDetailTable=" + k.detail + "\r\n";
    if (!h.Open(k.head)) continue;
    const bool details = d.Open(k.detail);
    const std::string detail_names = details ? d.FieldNamesRow() : "";
    const int type_field = h.FieldIndex("i_btype"), no_field = h.FieldIndex("i_bno");
    for (bool ok = h.First(); ok; ok = h.Next()) {
      if (!period.Takes(h.FieldValue("i_date"))) continue;
      if (++bills > kMaxBills) return kTooMany;
      for (int i = 0; i < h.FieldCount(); ++i) {
        out += "MV=" + h.Fields()[i].name + "=" + ExchangeValue(h, i) + "\r\n";
      }
      out += "\r\nDF=" + detail_names + "\r\n";
      if (details) {
        for (int32_t rec : RecordsOf2(d, "i_btype", Trim(h.FieldByIndex(type_field)), "i_bno",
                                      Trim(h.FieldByIndex(no_field)))) {
          if (!d.GoToRecord(rec)) continue;
          if (++lines > kMaxLines) return kTooMany;
          out += "DV=";
          for (int i = 0; i < d.FieldCount(); ++i) {
            if (i > 0) out += '\t';
            out += ExchangeValue(d, i);
          }
          out += "\r\n";
        }
      }
      out += "BillEnd\r\n";
    }
  }
  return out;
}

std::string TJxcData::In_Bill(const std::string& mode, const std::string& maintable,
                              const std::string& detailtable, const std::string& typed) {
  // The text chooses no table but the four bill tables, and names its bill.
  if (!IsExchangeKind(maintable, detailtable)) return "R=NO";
  TBaseTable& h = *Cursor;
  TBaseTable& d = *Cursor2;
  if (!h.Open(Trim(maintable)) || !d.Open(Trim(detailtable))) return "R=NO";
  // Its amounts, quantities and prices are taken in, and journaled, as the numbers they read;
  // one that is none refuses the bill.
  std::string txt = typed;
  if (std::string bad = ReadRowTextNumbers(&h, d, kExchangeKeys, txt); !bad.empty()) return bad;
  const ImportedBill bill = ReadBill(txt);
  if (bill.type.empty() || bill.no.empty()) return "R=NO";
  const bool existing = GoFirstOf2(h, "i_btype", bill.type, "i_bno", bill.no);
  // A new bill's date, in any form the book's date field takes, names a day of the calendar (a
  // bill taken in again keeps the date it has).
  if (std::string bad = existing ? "" : BillDateRefusal(bill.date); !bad.empty()) return bad;
  if (existing && mode == "0") return "R=NO";
  // Every other date the bill stores, in its head and in its lines, names a day as the tables'
  // own date fields take it.
  std::vector<std::pair<std::string, std::string>> head_dates;
  for (const auto& [name, value] : bill.head) {
    if (!IsKeyField(name)) head_dates.emplace_back(name, value);
  }
  if (std::string bad = DateValuesRefusal(h, head_dates); !bad.empty()) return bad;
  for (const auto& [names_at, values] : bill.lines) {
    const TextList& names = bill.names[names_at];
    std::vector<std::pair<std::string, std::string>> cells;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
      cells.emplace_back(names[i], values[i]);
    }
    if (std::string bad = DateValuesRefusal(d, cells); !bad.empty()) return bad;
  }
  CommandScope scope(*BookDb);
  if (!JournalCursor->WriteJournal("In_Bill", mode + "," + maintable + "," + detailtable, txt)) {
    return "R=NO";
  }
  // A new bill comes last in its table: it is given no date before the table's last one.
  std::string date = bill.date.empty() ? DateToText(Now()) : bill.date;
  if (!existing && h.Last()) {
    const std::string last = Trim(h.FieldValue("i_date"));
    if (!last.empty() && DaysBetween(date, last) < 0) date = last;
  }
  // The bill's identity is this book's: one it gives a new bill, the one it gave a bill taken
  // in again (the other book's identity says nothing here).
  const std::string identity = BillIdentityField(h);
  if (existing) {
    GoFirstOf2(h, "i_btype", bill.type, "i_bno", bill.no);
    for (int i = 0; i < h.FieldCount(); ++i) {
      const std::string& name = h.Fields()[i].name;
      if (!IsKeyField(name) && !IsSameText(name, identity)) h.SetFieldByIndex(i, "");
    }
  } else {
    // A bill is never taken in without an identity: with none left to give, nothing is.
    const std::string given = NewBillIdentity(Trim(maintable));
    if (given.empty() && h.FieldIndex(identity) >= 0) {
      scope.Rollback();
      return NoBillIdentityRefusal();
    }
    if (h.Append()) {
      h.SetFieldValue("i_btype", bill.type);
      h.SetFieldValue("i_bno", bill.no);
      h.SetFieldValue("i_date", date);
      h.SetFieldValue(identity, given);
    }
  }
  if (!h.Eof()) {
    for (const auto& [name, value] : bill.head) {
      if (!IsKeyField(name) && !IsSameText(name, identity)) h.SetFieldValue(name, value);
    }
  }
  // The bill's lines: rows left under its key (of an earlier import, or of a deleted bill) are
  // written over, the rest appended, the surplus deleted.
  RewriteGroupInPlace(d, RecordsOf2(d, "i_btype", bill.type, "i_bno", bill.no), bill.lines.size(),
                      true, [&](size_t n) {
                        const TextList& names = bill.names[bill.lines[n].first];
                        const TextList& values = bill.lines[n].second;
                        d.SetFieldValue("i_btype", bill.type);
                        d.SetFieldValue("i_bno", bill.no);
                        for (size_t i = 0; i < names.size(); ++i) {
                          if (names[i].empty() || IsSameText(names[i], "i_btype") ||
                              IsSameText(names[i], "i_bno")) {
                            continue;
                          }
                          d.SetFieldValue(names[i], i < values.size() ? values[i] : "");
                        }
                      });
  // A stock bill posts again from where it stands: the ledger is cut back from it.
  if (IsSameText(Trim(maintable), "libio")) rec_bill_del(bill.type, bill.no);
  JournalCursor->WriteJournalSize();
  scope.Commit();
  return "R=OK";
}

}  // namespace qirn
