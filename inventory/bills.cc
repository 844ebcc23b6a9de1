// Bills of an inventory book: saving a client's bill (new or changed), reading it back in the
// shape the bill screens expect, deleting it, bill numbers, lists, counts, the save checks
// and the bulk price change. A bill is checked whole before any row of it is written.
#include <algorithm>
#include <map>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/pinyin.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/number_rules.h"
#include "inventory/record_finds.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/journaled_command.h"

namespace qirn {

// A save request as the client sends it.
struct BillRequest {
  std::string action, main_table, detail_table, name_field, no_field, name, no;
  std::vector<std::pair<std::string, std::string>> mains;  // main=<field>=<value>
  std::vector<std::string> fields;                         // F=
  std::vector<std::vector<std::string>> rows;              // V=
  bool has_date = false;
  std::string date;
};

namespace {

const std::string kNoNumber = G("R=无法分配单据号");
const std::string kNoIdentity = G("R=无法分配单据标识");
const std::string kBillExists = G("R=单据已存在");
const std::string kNoDate = G("R=没有日期字段");
const std::string kBillMissing = G("R=单据不存在");
const std::string kBillChanged = G("R=单据已在别处修改");
const std::string kDatePrefix = G("R=日期[");
const std::string kNotBeforePrev = G("]不能比上一张单据[");
const std::string kNotAfterNext = G("]不能比下一张单据[");
const std::string kDateOf = G("]的日期[");
const std::string kSmaller = G("]小");
const std::string kLarger = G("]大");
const std::string kBadTables = G("R=单据表不对");
const std::string kNotNumber = G("]不是数字");
const std::string kNoGoods = G("R=商品编号[");
const std::string kGoodsMissing = G("]不存在");
const std::string kBadDate = G("]不对");
const std::string kHasPoints = G("R=有积分");
const std::string kHasValue = G("R=有储值");
const std::string kTooManyUnposted = G("R=太多未处理的记帐错误");
const std::string kTooOld = G("R=超过最后20张单据，不能修改");
const std::string kStockShort = G("库存(");
const std::string kNotEnough = G(")不够");

// The tables of a bill type: (head, detail).
std::pair<std::string, std::string> BillTables(const std::string& type) {
  static const std::vector<std::pair<std::vector<std::string>, std::pair<const char*, const char*>>>
      kKinds = {
          {{G("收款单"), G("应收款单"), G("销售结算单")}, {"wsio", "ws"}},
          {{G("付款单"), G("应付款单"), G("进货结算单")}, {"wfio", "wf"}},
          {{G("进货费用单"), G("销售费用单"), G("其他费用单")}, {"feeio", "fee"}},
          {{G("进货订货单"), G("销售订货单")}, {"ordio", "ord"}},
      };
  for (const auto& k : kKinds) {
    for (const std::string& t : k.first) {
      if (t == type) return {k.second.first, k.second.second};
    }
  }
  return {"libio", "lib"};
}

bool IsReceiptType(const std::string& type) {
  return type == G("收款单") || type == G("应收款单") || type == G("销售结算单");
}

// The bill tables, head and detail, as pairs.
constexpr std::pair<std::string_view, std::string_view> kBillTables[] = {
    {"libio", "lib"}, {"ordio", "ord"}, {"wsio", "ws"}, {"wfio", "wf"}, {"feeio", "fee"}};

// The head and detail tables a save request may name.
bool KnownBillTables(const std::string& head, const std::string& detail) {
  for (const auto& p : kBillTables) {
    if (IsSameText(head, p.first) && IsSameText(detail, p.second)) return true;
  }
  return false;
}

// A bill head table's name as the book spells it; "" for a table that is none.
std::string_view BillHeadTable(std::string_view name) {
  for (const auto& p : kBillTables) {
    if (IsSameText(TrimmedView(name), p.first)) return p.first;
  }
  return {};
}

}  // namespace

std::string BillDateRefusalText(const std::string& date) { return kDatePrefix + date + kBadDate; }

std::string NoBillIdentityRefusal() { return kNoIdentity; }

// The one reader of a bill's date: either form the book's date fields take ("2026-1-10" or
// "2026/1/10"), as the bill exchange reads it too.
std::string BillDateRefusal(const std::string& date) {
  return IsCalendarDateText(date) ? "" : BillDateRefusalText(date);
}

namespace {

BillRequest ParseBill(const std::string& txt) {
  BillRequest r;
  bool before_f = true;
  for (const std::string& line : SplitLines(txt)) {
    const std::string name(LineName(line));
    const std::string value(LineValue(line));
    if (IsSameText(name, "main")) {
      const std::string field = Trim(StrBefore("=", value));
      const std::string v = StrAfter("=", value);
      r.mains.emplace_back(field, v);
      if (IsSameText(field, "i_date")) {
        r.has_date = true;
        r.date = Trim(v);
      }
    } else if (IsSameText(name, "V")) {
      TextList cells;
      size_t start = 0;
      while (true) {
        const size_t tab = value.find('\t', start);
        cells.push_back(value.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      r.rows.push_back(std::move(cells));
    } else if (IsSameText(name, "F")) {
      before_f = false;
      r.fields.clear();
      size_t start = 0;
      while (true) {
        const size_t tab = value.find('\t', start);
        r.fields.push_back(Trim(value.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
    } else if (before_f) {
      if (IsSameText(name, "bill_action")) r.action = Trim(value);
      else if (IsSameText(name, "bill_main_table")) r.main_table = Trim(value);
      else if (IsSameText(name, "bill_detail_table")) r.detail_table = Trim(value);
      else if (IsSameText(name, "bill_name_field")) r.name_field = Trim(value);
      else if (IsSameText(name, "bill_no_field")) r.no_field = Trim(value);
      else if (IsSameText(name, "bill_name")) r.name = Trim(value);
      else if (IsSameText(name, "bill_no")) r.no = Trim(value);
    }
  }
  return r;
}

std::string Cell(const std::vector<std::string>& row, size_t i) {
  return i < row.size() ? row[i] : std::string();
}

// Every date the bill would store, in its head and in its lines, read as the tables' own date
// fields take them; the refusal of the first that names no day, "" when all do.
std::string BillDatesRefusal(TBaseDB* db, const BillRequest& r) {
  TBaseTable head(db), detail(db);
  if (head.Open(r.main_table)) {
    if (std::string bad = DateValuesRefusal(head, r.mains); !bad.empty()) return bad;
  }
  if (detail.Open(r.detail_table)) {
    for (const auto& row : r.rows) {
      std::vector<std::pair<std::string, std::string>> cells;
      for (size_t i = 0; i < r.fields.size(); ++i) cells.emplace_back(r.fields[i], Cell(row, i));
      if (std::string bad = DateValuesRefusal(detail, cells); !bad.empty()) return bad;
    }
  }
  return "";
}

// Every amount, quantity and price the bill would store, in its head and in its lines, read in
// place as the tables' own number fields take them; the refusal of the first that is none.
std::string BillNumbersRefusal(TBaseDB* db, const BillRequest& r, std::string& txt) {
  TBaseTable head(db), detail(db);
  const bool heads = head.Open(r.main_table);
  if (!detail.Open(r.detail_table) && !heads) return "";
  return ReadRowTextNumbers(heads ? &head : nullptr, detail, kBillSaveKeys, txt);
}

// The date bound message: "R=日期[<date>]不能比上/下一张单据[<type><no>]的日期[<its date>]小/大".
std::string DateRefusal(const std::string& date, bool prev, const std::string& type,
                        const std::string& no, const std::string& its) {
  return kDatePrefix + date + (prev ? kNotBeforePrev : kNotAfterNext) + type + no + kDateOf +
         its + (prev ? kSmaller : kLarger);
}

}  // namespace

std::string BillIdentityField(TBaseTable& head) {
  return head.FieldIndex("i_auto") >= 0 ? "i_auto" : "i_id";
}

namespace {

// A bill's identity is ten digits. The book gives them from a count of its own, kept for each
// head table in a config row ("bill_auto_<table>": the last identity given) and written by the
// command that gives one, so that the book run again from its journal gives every bill the
// identity it had, and a bill deleted takes its identity with it for good. They start at
// kFirstIdentity: the identities books were once given from the clock (tenths of a second
// since 2020), deleted bills' too, lie below it (that clock reaches it in November 2035).
constexpr int64_t kFirstIdentity = 5000000000LL;
constexpr int64_t kLastIdentity = 9999999999LL;
constexpr std::string_view kCounterPrefix = "bill_auto_";

// The identity a head field holds as a number; 0 when it holds none.
int64_t IdentityNumber(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 10 || !IsDigits(t)) return 0;
  return std::stoll(t);
}

}  // namespace

bool IsBillCounterName(std::string_view name) {
  // The five counters alone: a client's own setting may begin with the same letters.
  const std::string_view n = TrimmedView(name);
  return n.size() > kCounterPrefix.size() &&
         IsSameText(n.substr(0, kCounterPrefix.size()), kCounterPrefix) &&
         !BillHeadTable(n.substr(kCounterPrefix.size())).empty();
}

bool IsBillHeadTable(std::string_view name) { return !BillHeadTable(name).empty(); }

std::string TJxcData::NewBillIdentity(const std::string& head_table) {
  const std::string_view head = BillHeadTable(head_table);
  TBaseTable heads(BookDb.get());
  if (head.empty() || !heads.Open(std::string(head))) return "";
  const std::string field = BillIdentityField(heads);
  if (heads.FieldIndex(field) < 0) return "";
  const std::string counter = std::string(kCounterPrefix) + std::string(head);
  TBaseTable config(BookDb.get());
  const bool kept = config.Open("config");
  const bool counted = kept && config.FindFirstValue("i_name", counter);
  int64_t last = counted ? IdentityNumber(config.FieldValue("i_val")) : 0;
  if (counted) {
    // A head taken in whole from elsewhere stands last.
    if (heads.Last()) last = std::max(last, IdentityNumber(heads.FieldValue(field)));
  } else {
    // A book that never counted: above every identity its table holds.
    for (bool ok = heads.First(); ok; ok = heads.Next()) {
      last = std::max(last, IdentityNumber(heads.FieldValue(field)));
    }
  }
  const int64_t next = std::max(last + 1, kFirstIdentity);
  if (next > kLastIdentity) return "";
  const std::string text = IntZeroPad(next, 10);
  if (kept) SetConfig(config, counter, text);
  return text;
}

std::string TJxcData::GiveHeadIdentity(TBaseTable& head) {
  if (head.Eof() || !IsBillHeadTable(head.TableName())) return "";
  const std::string field = BillIdentityField(head);
  if (head.FieldIndex(field) < 0) return "";
  const std::string given = NewBillIdentity(head.TableName());
  if (given.empty() || !head.SetFieldValue(field, given)) return NoBillIdentityRefusal();
  return "";
}

// ---- Save ----------------------------------------------------------------------------------

std::string TJxcData::save_bill(const std::string& typed) {
  const BillRequest as_typed = ParseBill(typed);
  // Only the bill tables, each with its own detail table: a save never writes elsewhere.
  if (!KnownBillTables(as_typed.main_table, as_typed.detail_table)) return kBadTables;
  // A date that names no day is refused before anything is written or recorded.
  if (as_typed.has_date && !as_typed.date.empty()) {
    if (std::string bad = BillDateRefusal(as_typed.date); !bad.empty()) return bad;
  }
  if (std::string bad = BillDatesRefusal(BookDb.get(), as_typed); !bad.empty()) return bad;
  // So is an amount, quantity or price of its head or lines that is no number; the rest are
  // stored, and journaled, as the numbers they read.
  std::string txt = typed;
  if (std::string bad = BillNumbersRefusal(BookDb.get(), as_typed, txt); !bad.empty()) return bad;
  const BillRequest r = txt == typed ? as_typed : ParseBill(txt);
  // A text that would forge the journal's own lines is refused before anything is written
  // (answered empty). A save is done when it answers "BNo=<number>" (a new bill) or "R=OK" (a
  // change); every other reply, the empty one of an unknown action too, is a refusal and
  // leaves neither its record nor anything it wrote.
  return RunJournaled(*BookDb, *JournalCursor, "save_bill", "", txt,
                      Refusals::AllBut("", {Refusals::StartingWith("BNo="), "R=OK"}), [&] {
                        if (IsSameText(r.action, "Add")) return AddBill(r);
                        if (IsSameText(r.action, "Mod") || IsSameText(r.action, "Update"))
                          return ModBill(r);
                        return std::string();
                      });
}

namespace {

bool IsAsciiName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A read_bill reply cut down to what the bill itself holds: the head's "main=" lines of its own
// fields (the partner and employee names the reply adds have Chinese captions) and the lines'
// first `own` columns (the detail table's own fields; the goods' names follow them), with the
// employee name the reply joins to i_jj_make left off as the save leaves it off. Cells trimmed,
// field names folded.
std::string BillOwnText(const std::string& text, size_t own) {
  std::string out;
  std::vector<std::string> fields;
  auto cells = [&](const std::string& value) {
    TextList all = SplitStr("\t", value);  // trimmed
    if (all.size() > own) all.resize(own);
    return all;
  };
  auto joined = [](const TextList& cells) {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) row += (i ? "\t" : "") + cells[i];
    return row;
  };
  for (const std::string& line : SplitLines(text)) {
    const std::string name(LineName(line));
    const std::string value(LineValue(line));
    if (IsSameText(name, "main")) {
      const std::string field = Trim(StrBefore("=", value));
      if (IsAsciiName(field))
        out += "main=" + FoldedText(field) + "=" + Trim(StrAfter("=", value)) + "\n";
    } else if (IsSameText(name, "F")) {
      fields = cells(value);
      for (std::string& f : fields) f = FoldedText(f);
      out += "F=" + joined(fields) + "\n";
    } else if (IsSameText(name, "V")) {
      TextList row = cells(value);
      for (size_t i = 0; i < row.size() && i < fields.size(); ++i) {
        if (fields[i] == "I_JJ_MAKE") row[i] = StrBefore("-", row[i]);
      }
      out += "V=" + joined(row) + "\n";
    }
  }
  return out;
}

// The identity (kept in `field`) of the bill a BillOwnText holds; "" when none.
std::string BillIdentityIn(const std::string& own_text, const std::string& field) {
  const std::string line = "main=" + FoldedText(field) + "=";
  for (const std::string& l : SplitLines(own_text)) {
    if (l.rfind(line, 0) == 0) return Trim(l.substr(line.size()));
  }
  return "";
}

// The bill's lines checked before anything is written: numbers where the detail table keeps
// numbers, and goods that the goods table holds. "" when the lines are sound.
std::string CheckLines(TJxcData& book, TBaseTable& detail, const BillRequest& r) {
  const int no_col = [&] {
    for (size_t i = 0; i < r.fields.size(); ++i) {
      if (IsSameText(r.fields[i], "i_no")) return static_cast<int>(i);
    }
    return -1;
  }();
  const bool goods_lines = IsSameText(r.detail_table, "lib") || IsSameText(r.detail_table, "ord");
  for (const auto& row : r.rows) {
    for (size_t i = 0; i < r.fields.size(); ++i) {
      const int idx = detail.FieldIndex(r.fields[i]);
      if (idx < 0 || detail.Fields()[idx].type != kTypeFloat) continue;
      const std::string v = Trim(Cell(row, i));
      if (!v.empty() && !IsFloatText(v)) return "R=" + r.fields[i] + "[" + v + kNotNumber;
    }
    if (goods_lines && no_col >= 0) {
      const std::string no = Trim(Cell(row, no_col));
      if (no.empty() || book.GetGoodsUnits(no).no.empty()) return kNoGoods + no + kGoodsMissing;
    }
  }
  return "";
}

}  // namespace

std::string TJxcData::BillReadRefusal(const std::string& name, const std::string& no,
                                      const std::string& as_read) {
  const auto [head_table, detail_table] = BillTables(name);
  TBaseTable& h = *Cursor3;
  if (!h.Open(head_table) || !GoFirstOf2(h, "i_btype", name, "i_bno", no)) return kBillMissing;
  const size_t own = Cursor2->Open(detail_table) ? static_cast<size_t>(Cursor2->FieldCount()) : 0;
  const std::string read = BillOwnText(as_read, own);
  // A bill of another identity stands under the number: the page's was deleted and its
  // number given again. (A bill made before bills kept an identity has none, and is another
  // bill than one that has.)
  const std::string field = BillIdentityField(h);
  if (BillIdentityIn(read, field) != Trim(h.FieldValue(field))) return kBillMissing;
  if (BillOwnText(ReadBillByType(name, no), own) != read) return kBillChanged;
  return "";
}

std::string TJxcData::save_bill_unchanged(const std::string& txt, const std::string& as_read) {
  const BillRequest r = ParseBill(txt);
  if (IsSameText(r.action, "Mod") || IsSameText(r.action, "Update")) {
    if (!KnownBillTables(r.main_table, r.detail_table)) return kBadTables;
    if (std::string stale = BillReadRefusal(r.name, r.no, as_read); !stale.empty()) return stale;
  }
  return save_bill(txt);
}

void TJxcData::WriteBillLines(const BillRequest& r, bool change) {
  TBaseTable& d = *Cursor2;
  d.Open(r.detail_table);
  auto fill = [&](const std::vector<std::string>& row) {
    d.SetFieldValue(r.name_field, r.name);
    d.SetFieldValue(r.no_field, r.no);
    for (size_t i = 0; i < r.fields.size(); ++i) {
      const std::string& f = r.fields[i];
      const std::string v = Cell(row, i);
      if (IsSameText(f, "i_obill")) {
        d.SetFieldValue("i_obtype", StrBefore("-", v));
        d.SetFieldValue("i_obno", StrAfter("-", v));
      } else if (IsSameText(f, "i_jj_make")) {
        d.SetFieldValue("i_jj_make", StrBefore("-", v));
      } else if (!IsSameText(f, r.name_field) && !IsSameText(f, r.no_field)) {
        d.SetFieldValue(f, v);
      }
    }
  };
  const std::vector<int32_t> old =
      change ? RecordsOf2(d, r.name_field, r.name, r.no_field, r.no) : std::vector<int32_t>{};
  RewriteGroupInPlace(d, old, r.rows.size(), true, [&](size_t n) { fill(r.rows[n]); });
}

std::string TJxcData::NextBillNo(const std::string& head, const std::string& name_field,
                                 const std::string& no_field, const std::string& type) {
  TBaseTable& h = *Cursor3;
  if (!h.Open(head) || !h.FindLastValue(name_field, type)) return "1";
  std::string candidate = Trim(h.FieldValue(no_field));
  for (int i = 0; i < 10000; ++i) {
    candidate = IncCodeNumber(candidate, 0);
    if (RecordsOf2(h, name_field, type, no_field, candidate).empty()) return candidate;
  }
  return "";
}

std::string TJxcData::AddBill(const BillRequest& req) {
  BillRequest r = req;
  TBaseTable& h = *Cursor;
  if (!h.Open(r.main_table) || !Cursor2->Open(r.detail_table)) return kBadTables;
  if (r.no.empty()) {
    r.no = NextBillNo(r.main_table, r.name_field, r.no_field, r.name);
    if (r.no.empty()) return kNoNumber;
  }
  if (!RecordsOf2(h, r.name_field, r.name, r.no_field, r.no).empty()) return kBillExists;
  if (!r.has_date || r.date.empty()) return kNoDate;  // one that is no day never comes here
  if (h.Last()) {
    const std::string its = Trim(h.FieldValue("i_date"));
    if (!its.empty() && DaysBetween(r.date, its) < 0) {
      return DateRefusal(r.date, true, Trim(h.FieldValue(r.name_field)),
                         Trim(h.FieldValue(r.no_field)), its);
    }
  }
  if (std::string bad = CheckLines(*this, *Cursor2, r); !bad.empty()) return bad;
  // A bill is never stored without an identity: when the count has none left to give, the
  // save is refused (the count row is written only with an identity given).
  const std::string identity = BillIdentityField(h);
  const std::string given = NewBillIdentity(r.main_table);
  if (given.empty() && h.FieldIndex(identity) >= 0) return NoBillIdentityRefusal();
  if (!h.Append()) return "";
  h.SetFieldValue(r.name_field, r.name);
  h.SetFieldValue(r.no_field, r.no);
  h.SetFieldValue(identity, given);
  for (const auto& [field, value] : r.mains) {
    if (IsSameText(field, "i_btype") || IsSameText(field, "i_bno")) continue;
    if (IsSameText(field, identity)) continue;  // the book's own, never a client's
    h.SetFieldValue(field, value);
  }
  WriteBillLines(r, false);
  return "BNo=" + r.no;
}

std::string TJxcData::ModBill(const BillRequest& r) {
  TBaseTable& h = *Cursor;
  if (!h.Open(r.main_table) || !Cursor2->Open(r.detail_table)) return kBadTables;
  if (!GoFirstOf2(h, r.name_field, r.name, r.no_field, r.no)) return kBillMissing;
  if (!r.has_date || r.date.empty()) return kNoDate;  // one that is no day never comes here
  h.SaveBookmark();
  if (h.Prior()) {
    const std::string its = Trim(h.FieldValue("i_date"));
    if (!its.empty() && DaysBetween(r.date, its) < 0) {
      return DateRefusal(r.date, true, Trim(h.FieldValue(r.name_field)),
                         Trim(h.FieldValue(r.no_field)), its);
    }
  }
  h.RestoreBookmark();
  if (h.Next()) {
    const std::string its = Trim(h.FieldValue("i_date"));
    if (!its.empty() && DaysBetween(r.date, its) > 0) {
      return DateRefusal(r.date, false, Trim(h.FieldValue(r.name_field)),
                         Trim(h.FieldValue(r.no_field)), its);
    }
  }
  if (std::string bad = CheckLines(*this, *Cursor2, r); !bad.empty()) return bad;
  // A changed stock bill that was posted is cut back from the ledger first, so that the next
  // posting books it again as it now stands.
  if (IsSameText(r.main_table, "libio")) rec_bill_del(r.name, r.no);
  h.RestoreBookmark();
  const std::string identity = BillIdentityField(h);
  for (const auto& [field, value] : r.mains) {
    if (IsSameText(field, r.name_field) || IsSameText(field, r.no_field)) continue;
    if (IsSameText(field, identity)) continue;  // a change keeps the bill's identity
    h.SetFieldValue(field, value);
  }
  WriteBillLines(r, true);
  return "R=OK";
}

// ---- Read -------------------------------------------------------------------------------

std::string TJxcData::PartnerLines(const std::string& table, const std::string& no,
                                   const std::string& prefix) {
  TBaseTable& p = *LookCursor;
  const bool found = p.Open(table) && p.FindFirstValue("i_no", no);
  static const std::vector<std::pair<const char*, const char*>> kLines = {
      {"名称=", "i_name"}, {"地址=", "i_addr"}, {"联系人=", "i_man"},
      {"手机=", "i_mobile"}, {"电话=", "i_tel"}, {"备注=", "i_mem"}};
  std::string out;
  for (const auto& [caption, field] : kLines) {
    out += "main=" + prefix + G(caption) + (found ? Trim(p.FieldValue(field)) : "") + "\r\n";
  }
  return out;
}

std::string TJxcData::EmployeeName(const std::string& no) {
  TBaseTable& e = *LookCursor;
  if (e.Open("employee") && e.FindFirstValue("i_no", no)) return Trim(e.FieldValue("i_name"));
  return "";
}

std::string TJxcData::ReadBillHead(TBaseTable& h, const std::string& type, const std::string& no,
                                   bool partners) {
  std::string out;
  if (!GoFirstOf2(h, "i_btype", type, "i_bno", no)) return out;
  for (const TableField& f : h.Fields()) {
    const std::string v = Trim(h.FieldValue(f.name));
    out += "main=" + f.name + "=" + v + "\r\n";
    if (v.empty()) continue;
    if (partners && IsSameText(f.name, "i_cli")) out += PartnerLines("client", v, G("客户"));
    if (partners && IsSameText(f.name, "i_pro")) out += PartnerLines("provider", v, G("供货商"));
    if (IsSameText(f.name, "i_make")) out += "main=" + G("经办人名称=") + EmployeeName(v) + "\r\n";
  }
  return out;
}

std::string TJxcData::ReadBillByType(const std::string& type, const std::string& no) {
  const auto [head_table, detail_table] = BillTables(type);
  TBaseTable& h = *Cursor;
  TBaseTable& d = *Cursor2;
  if (!h.Open(head_table) || !d.Open(detail_table)) return "";
  const bool stock = head_table == "libio";
  const bool order = head_table == "ordio";
  const bool fee = head_table == "feeio";
  const bool money = !stock && !order && !fee;
  std::string out = ReadBillHead(h, type, no, stock || order);
  out += "F=" + d.FieldNamesRow();
  if (stock) out += "\ti_name\ti_note\ti_ppno\ti_app\ti_made\ti_unitnum\ti_numb\ti_type\ti_barcode\ti_bigcode";
  if (order) out += "\ti_name\ti_note\ti_app\ti_made";
  if (money) out += "\t" + (IsReceiptType(type) ? G("客户名称") : G("供货商名称"));
  out += "\r\n";
  TBaseTable& w = *LookCursor;
  std::map<std::string, std::string> first_qty;  // goods -> quantity of its first line
  for (int32_t rec : RecordsOf2(d, "i_btype", type, "i_bno", no)) {
    if (!d.GoToRecord(rec)) continue;
    std::string row;
    for (int i = 0; i < d.FieldCount(); ++i) {
      if (i) row += '\t';
      std::string v = Trim(d.FieldByIndex(i));
      if (stock && IsSameText(d.Fields()[i].name, "i_jj_make") && !v.empty()) {
        const std::string name = EmployeeName(v);
        if (!name.empty()) v += "-" + name;
      }
      row += v;
    }
    const std::string goods = Trim(d.FieldValue("i_no"));
    if (stock || order) {
      first_qty.emplace(goods, Trim(d.FieldValue("i_num")));
      if (w.Open("wareno") && w.FindFirstValue("i_no", goods)) {
        auto f = [&](const char* name) { return "\t" + Trim(w.FieldValue(name)); };
        if (stock) {
          const double per = ToFloat(Trim(w.FieldValue("i_unitnum")));
          const std::string big =
              per == 0 ? "" : FloatText(RoundValue(ToFloat(first_qty[goods]) / per));
          row += f("i_name") + f("i_note") + f("i_pno") + f("i_app") + f("i_made") +
                 f("i_unitnum") + "\t" + big + f("i_type") + f("i_barcode") + f("i_bigcode");
        } else {
          row += f("i_name") + f("i_note") + f("i_app") + f("i_made");
        }
      }
    } else if (money) {
      TBaseTable& p = *LookCursor;
      if (p.Open(IsReceiptType(type) ? "client" : "provider") && p.FindFirstValue("i_no", goods)) {
        row += "\t" + Trim(p.FieldValue("i_name"));
      }
    }
    out += "V=" + row + "\r\n";
  }
  return out;
}

std::string TJxcData::read_bill(const std::string& mode, const std::string& billname,
                                const std::string& billno) {
  const std::string head_table = BillTables(billname).first;
  TBaseTable& h = *Cursor3;
  const bool walk = mode == "1" || mode == "2" || mode == "3" || mode == "4";
  if (!h.Open(head_table)) return "";
  std::string no = billno;
  bool found = true;
  if (mode == "1") {
    found = h.FindFirstValue("i_btype", billname);
  } else if (mode == "4") {
    found = h.FindLastValue("i_btype", billname);
  } else if (mode == "2") {
    found = GoLastOf2(h, "i_btype", billname, "i_bno", billno) &&
            h.FindPriorValue("i_btype", billname);
  } else if (mode == "3") {
    found = GoFirstOf2(h, "i_btype", billname, "i_bno", billno) &&
            h.FindNextValue("i_btype", billname);
  }
  if (walk) {
    if (!found) return "";
    no = Trim(h.FieldValue("i_bno"));
  }
  return ReadBillByType(billname, no);
}

// ---- Numbers ---------------------------------------------------------------------------------

std::string TJxcData::Bill_New_No(const std::string& table, const std::string& bname_field,
                                  const std::string& bname_value, const std::string& bno_field) {
  TBaseTable& h = *Cursor;
  if (!IsSafeName(table) || !h.Open(table) || !h.FindLastValue(bname_field, bname_value)) {
    return "1";
  }
  return IncCodeNumber(Trim(h.FieldValue(bno_field)), 0);
}

std::string TJxcData::get_bill_no(int mode, const std::string& billname,
                                  const std::string& billno) {
  TBaseTable& h = *Cursor;
  if (!h.Open(BillTables(billname).first)) return "";
  if (!GoLastOf2(h, "i_btype", billname, "i_bno", billno)) return "";
  bool ok = false;
  if (mode == 1) ok = h.FindPriorValue("i_btype", billname);
  else if (mode == 2) ok = h.FindNextValue("i_btype", billname);
  return ok ? Trim(h.FieldValue("i_bno")) : "";
}

std::string TJxcData::read_bill_next_bno(const std::string& maintable, const std::string& billname,
                                         const std::string& billno, const std::string& lib) {
  TBaseTable& h = *Cursor;
  if (!IsSafeName(maintable) || !h.Open(maintable)) return "";
  if (!h.FindFirst3("i_btype", billname, "i_inlib", lib, "i_bno", billno)) return "";
  if (!h.FindNext2("i_btype", billname, "i_inlib", lib)) return "";
  return Trim(h.FieldValue("i_bno"));
}

std::string TJxcData::read_bill_last_bno(const std::string& maintable, const std::string& billname,
                                         const std::string& billno, const std::string& lib) {
  TBaseTable& h = *Cursor;
  if (!IsSafeName(maintable) || !h.Open(maintable)) return "";
  if (billno.empty()) {
    return h.FindLast2("i_btype", billname, "i_inlib", lib) ? Trim(h.FieldValue("i_bno")) : "";
  }
  if (!h.FindLast3("i_btype", billname, "i_inlib", lib, "i_bno", billno)) return "";
  if (!h.FindPrior2("i_btype", billname, "i_inlib", lib)) return "";
  return Trim(h.FieldValue("i_bno"));
}

// ---- Delete, lists, counts ----------------------------------------------------------------

std::string TJxcData::Delete_bill(const std::string& billname, const std::string& billno) {
  const auto [head_table, detail_table] = BillTables(billname);
  // A delete that could not be recorded is not made, and says so.
  if (!JournalCursor->WriteJournal("save_bill_Del", head_table + "," + detail_table + "," +
                                                        billname + "," + billno, "")) {
    return "R=NO";
  }
  // A posted stock bill leaves the ledger with it; later bills post again at the next posting.
  if (head_table == "libio") rec_bill_del(billname, billno);
  TBaseTable& h = *Cursor;
  if (h.Open(head_table) && GoFirstOf2(h, "i_btype", billname, "i_bno", billno)) h.Delete();
  TBaseTable& d = *Cursor2;
  if (d.Open(detail_table)) {
    for (int32_t rec : RecordsOf2(d, "i_btype", billname, "i_bno", billno)) {
      if (d.GoToRecord(rec)) d.Delete();
    }
  }
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

std::string TJxcData::Delete_bill_unchanged(const std::string& billname, const std::string& billno,
                                            const std::string& as_read) {
  // Checked before the journal record: a refused delete leaves none.
  if (std::string stale = BillReadRefusal(billname, billno, as_read); !stale.empty()) return stale;
  return Delete_bill(billname, billno);
}

std::string TJxcData::Bill_Find_text(const std::string& billname, const std::string& filter,
                                     int bg, int count) {
  std::string table = "libio";
  std::string fields = "i_btype\ti_bno\ti_date", width = "120\t120\t100";
  std::string alias = G("单据类型\t单据编号\t日期");
  std::string partner_table, partner_field;
  const std::string head = BillTables(billname).first;
  if (head == "wsio" || head == "wfio" || head == "feeio") {
    table = head;
  } else if (billname == G("进货订货单")) {
    table = "ordio";
    fields = "i_btype\ti_bno\ti_date\ti_pro";
    width = "80\t80\t100";
    alias = G("单据类型\t单据编号\t日期\t供贷商代码\t供货商名称");
    partner_table = "provider";
    partner_field = "i_pro";
  } else if (billname == G("销售订货单")) {
    table = "ordio";
    fields = "i_btype\ti_bno\ti_date\ti_cli";
    width = "80\t80\t100";
    alias = G("单据类型\t单据编号\t日期\t客户代码\t客户名称");
    partner_table = "client";
    partner_field = "i_cli";
  }
  std::string out = "Alias=" + alias + "\r\nField=" + fields +
                    (partner_table.empty() ? "" : "\ti_name") + "\r\nWidth=" + width +
                    "\r\n__$begin_data$__\r\n";
  TBaseTable& h = *Cursor;
  if (!h.Open(table)) return out;
  const TextList cols = SplitStr("\t", fields);
  int seen = 0, kept = 0;
  std::string up_filter = filter;
  for (char& ch : up_filter) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  for (bool ok = h.FindLastValue("i_btype", billname); ok;
       ok = h.FindPriorValue("i_btype", billname)) {
    if (seen++ < bg) continue;
    std::string row;
    for (size_t i = 0; i < cols.size(); ++i) row += (i ? "\t" : "") + Trim(h.FieldValue(cols[i]));
    if (!partner_table.empty()) {
      const std::string code = Trim(h.FieldValue(partner_field));
      std::string name;
      TBaseTable& p = *LookCursor;
      if (!code.empty() && p.Open(partner_table) && p.FindFirstValue("i_no", code)) {
        name = Trim(p.FieldValue("i_name"));
      }
      row += "\t" + name;
    }
    std::string up_row = row;
    for (char& ch : up_row) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
    if (!filter.empty() && up_row.find(up_filter) == std::string::npos &&
        PinyinInitials(up_row).find(up_filter) == std::string::npos) {
      continue;
    }
    out += row + "\r\n";
    if (++kept >= count) break;
  }
  return out;
}

std::string TJxcData::get_bill_num(const std::string& btype) {
  std::string head = "libio", detail = "lib";
  if (btype == G("进货订货单") || btype == G("销售订货单")) {
    head = "ordio", detail = "ord";
  } else if (btype == G("销售结算单") || btype == G("应收款单") || btype == G("收款单") ||
             btype == G("全部收款")) {
    head = "wsio", detail = "ws";
  } else if (btype == G("进货结算单") || btype == G("应付款单") || btype == G("付款单") ||
             btype == G("全部付款")) {
    head = "wfio", detail = "wf";
  } else if (btype == G("进货费用单") || btype == G("销售费用单") || btype == G("其他费用单") ||
             btype == G("全部费用")) {
    head = "feeio", detail = "fee";
  }
  const bool all = btype.rfind(G("全部"), 0) == 0;
  auto count = [&](const std::string& table) {
    TBaseTable& c = *Cursor;
    if (!c.Open(table)) return 0;
    if (all) return TableCount(table);
    int n = 0;
    for (bool ok = c.First(); ok; ok = c.Next()) {
      if (Trim(c.FieldValue("i_btype")) == btype) ++n;
    }
    return n;
  };
  const int heads = count(head);
  const int lines = count(detail);
  return std::to_string(heads) + "/" + std::to_string(lines);
}

std::string TJxcData::Bill_Chk_Save(const std::string& btype, const std::string& bno) {
  TBaseTable& c = *Cursor;
  if (c.Open("jf") && c.FindFirst2("i_btype", btype, "i_bno", bno)) return kHasPoints;
  if (c.Open("val") && c.FindFirst2("i_btype", btype, "i_bno", bno)) return kHasValue;
  if (!IsStockBillType(btype)) return "R=OK";
  if (UnpostedBillCount(12) > 10) return kTooManyUnposted;
  // A bill is too far back to be changed when more than 20 heads are counted from its first
  // head on, its own included.
  if (c.Open("libio") && GoFirstOf2(c, "i_btype", btype, "i_bno", bno)) {
    int counted = 1;
    while (c.Next()) {
      if (++counted > 20) return kTooOld;
    }
  }
  return "R=OK";
}

std::string TJxcData::Pos_Chk_Save() {
  return UnpostedBillCount(12) > 10 ? kTooManyUnposted : "R=OK";
}

std::string TJxcData::Bill_Chk_Lib_num(const std::string& txt) {
  struct Need {
    std::string line, key;
    double qty;
    bool settled = false;
  };
  std::vector<Need> needs;
  for (const std::string& l : SplitLines(txt)) {
    if (IsBlank(l)) continue;
    needs.push_back({l, Trim(StrBefore("=", l)), ToFloat(Trim(StrAfter("=", l)))});
  }
  size_t left = needs.size();
  TBaseTable& c = *Cursor;
  if (left > 0 && c.Open("libinfo")) {
    for (bool ok = c.Last(); ok && left > 0; ok = c.Prior()) {
      const std::string key = Trim(c.FieldValue("i_no")) + "\t" + Trim(c.FieldValue("i_lib"));
      for (Need& n : needs) {
        if (n.settled || !IsSameText(n.key, key)) continue;
        const std::string bal = Trim(c.FieldValue("i_bnum"));
        if (n.qty > ToFloat(bal)) return "R=" + n.line + "," + kStockShort + FloatText(ToFloat(bal)) + kNotEnough;
        n.settled = true;
        --left;
      }
    }
  }
  for (const Need& n : needs) {
    if (!n.settled) return "R=" + n.line + "," + kStockShort + "0" + kNotEnough;
  }
  return "R=OK";
}

std::string TJxcData::Adjuse_Price(const std::string& mode, const std::string& vv,
                                   const std::string& ware_type, const std::string& price_type) {
  std::vector<std::string> fields;
  for (const std::string& caption : SplitStr(",", price_type)) {
    const std::string f = PriceFieldName(caption);
    if (!f.empty()) fields.push_back(f);
  }
  TBaseTable& c = *Cursor;
  if (fields.empty() || !c.Open("wareno")) return "0";
  // A change that is no number adjusts nothing (read loosely, "1,5" would be 0 or 1).
  std::string change = vv;
  if (!ReadNumberToStore(change)) return "0";
  const double v = ToFloat(change);
  int written = 0;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    if (!ware_type.empty() && !IsSameText(Trim(c.FieldValue("i_type")), Trim(ware_type))) continue;
    for (const std::string& f : fields) {
      const double price = ToFloat(Trim(c.FieldValue(f)));
      if (c.SetFieldValue(f, FloatText(AdjustPrice(mode, v, price)))) ++written;
    }
  }
  return std::to_string(written);
}

}  // namespace qirn
