// The smaller commands around bills: the money accounts ledger, bills of materials, the
// point-of-sale bill in compact form, the last price of a goods for a partner (also from
// earlier books), a goods' stock limits, values of a bill head, and the account maps of the
// vouchers. Earlier books are only ever opened to read, and only under safe names.
#include <algorithm>
#include <unordered_set>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/number_rules.h"
#include "inventory/record_finds.h"
#include "inventory/row_marks.h"
#include "inventory/running_ledger.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr const char* kAccountFields[] = {"i_date", "i_mem", "i_j", "i_d", "i_l"};
constexpr const char* kPosLineFields[] = {"i_no",    "i_unit", "i_num", "i_price",
                                          "i_total", "i_disp", "i_ot"};

// The fields of the current record, trimmed and joined by tabs.
std::string JoinedFields(TBaseTable& t, std::span<const char* const> fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    out += Trim(t.FieldValue(fields[i]));
  }
  return out;
}

// "<key>=<account>" lines of a table's rows that have an account, in table order.
std::string AccountMap(TBaseTable& t, const char* table, const char* key) {
  std::string out;
  if (!t.Open(table)) return out;
  for (bool ok = t.First(); ok; ok = t.Next()) {
    const std::string account = Trim(t.FieldValue("i_kmno"));
    if (!account.empty()) out += Trim(t.FieldValue(key)) + "=" + account + "\r\n";
  }
  return out;
}

// The i_price of the last ledger row of the bill type, partner and goods; found tells.
std::string LastPriceIn(TBaseTable& ledger, const std::string& type, const char* partner_field,
                        const std::string& partner, const std::string& goods, bool& found) {
  found = false;
  if (!ledger.Open("libinfo")) return "";
  const std::vector<int32_t> rows = RecordsOf1(ledger, "i_no", goods);
  for (size_t i = rows.size(); i-- > 0;) {
    if (!ledger.GoToRecord(rows[i])) continue;
    if (Trim(ledger.FieldValue("i_btype")) != type) continue;
    if (!IsSameText(Trim(ledger.FieldValue(partner_field)), partner)) continue;
    found = true;
    return Trim(ledger.FieldValue("i_price"));
  }
  return "";
}

}  // namespace

// ---- Money accounts -------------------------------------------------------------------------

std::string TJxcData::get_acc(const std::string& no, int bg, int count) {
  std::string out = LedgerGridHeader("100\t160\t80\t80\t80", "0\t0\t2\t2\t2",
                                     G("日期\t摘要\t收入\t支出\t结余"),
                                     "i_date\ti_mem\ti_j\ti_d\ti_l");
  TBaseTable& c = *Cursor;
  if (c.Open("acc")) out += LedgerRowsNewestFirst(c, Trim(no), bg, count, kAccountFields);
  return out;
}

std::string TJxcData::set_acc(const std::string& no, const std::string& txt) {
  // Done answers empty, as the clients expect; a refusal only when nothing was written.
  return LedgerMovement("acc", "set_acc", no, txt);
}

std::string TJxcData::del_acc(const std::string& no) {
  TBaseTable& c = *Cursor;
  if (!c.Open("acc")) return "R=NO";
  const std::vector<int32_t> rows = RecordsOf1(c, "i_no", Trim(no));
  if (rows.empty()) return "";  // nothing to undo
  if (!JournalCursor->WriteJournal("del_acc", no, "")) return "R=NO";
  if (c.GoToRecord(rows.back())) {
    RowMarkStep step("acc");
    step.RowLeaves(c);
    c.Delete();
    step.Record(*BookDb);
  }
  JournalCursor->WriteJournalSize();
  return "";
}

// ---- Bills of materials ---------------------------------------------------------------------

std::string TJxcData::get_Bom(const std::string& proj) {
  std::string out = "Field=i_no\ti_num\r\n__$begin_data$__\r\n";
  TBaseTable& c = *Cursor;
  if (!c.Open("bom")) return out;
  // Rows of the same goods and quantity are listed once.
  TextList rows;
  for (int32_t rec : RecordsOf1(c, "i_proj", Trim(proj))) {
    if (c.GoToRecord(rec)) rows.push_back(Trim(c.FieldValue("i_no")) + "\t" + Trim(c.FieldValue("i_num")));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const std::string& a, const std::string& b) { return ListOrderCompare(a, b) < 0; });
  std::unordered_set<std::string> listed;
  for (const std::string& r : rows) {
    if (listed.insert(r).second) out += r + "\r\n";
  }
  return out;
}

std::string TJxcData::save_Bom(const std::string& proj, const std::string& typed) {
  TBaseTable& c = *Cursor;
  if (!c.Open("bom")) return "R=NO";
  // A project name the field would cut names another project: refused, not cut.
  if (std::string no = LongNameRefusal(c, "i_proj", Trim(proj)); !no.empty()) return no;
  // Each row's quantity is stored, and journaled, as the number it reads, or refused.
  std::string txt = typed;
  if (std::string bad = ReadRowTextNumbers(nullptr, c, kRowsOnlyKeys, txt); !bad.empty())
    return bad;
  if (!JournalCursor->WriteJournal("save_Bom", proj, txt)) return "R=NO";
  // Each "V=" line after an "F=" line is one row: the field names of its "F=" line, its values.
  std::vector<TextList> names;
  std::vector<std::pair<size_t, TextList>> rows;
  for (const std::string& line : SplitLines(txt)) {
    const std::string_view key = LineName(line);
    if (IsSameText(key, "F")) {
      names.emplace_back();
      for (const std::string& f : SplitStr("\t", LineValue(line))) names.back().push_back(Trim(f));
    } else if (IsSameText(key, "V") && !names.empty()) {
      rows.emplace_back(names.size() - 1, SplitStr("\t", LineValue(line)));
    }
  }
  // The project's rows are written again in place: each of them leaves what it held.
  const std::vector<int32_t> group = RecordsOf1(c, "i_proj", Trim(proj));
  RowMarkStep step("bom");
  for (int32_t rec : group) {
    if (c.GoToRecord(rec)) step.RowLeaves(c);
  }
  RewriteGroupInPlace(c, group, rows.size(), false, [&](size_t n) {
    const TextList& fields = names[rows[n].first];
    const TextList& values = rows[n].second;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].empty()) c.SetFieldValue(fields[i], i < values.size() ? values[i] : "");
    }
    c.SetFieldValue("i_proj", Trim(proj));
  });
  step.Record(*BookDb);
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

// ---- Bill look-ups --------------------------------------------------------------------------

std::string TJxcData::get_Pos_bill(const std::string& btype, const std::string& bno) {
  TBaseTable& h = *Cursor;
  if (!h.Open("libio") || !GoFirstOf2(h, "i_btype", btype, "i_bno", bno)) return "";
  std::string out = "main=i_btype=" + btype + "\r\nmain=i_bno=" + bno + "\r\n";
  out += "main=i_cli=" + Trim(h.FieldValue("i_cli")) + "\r\n";
  out += "main=i_date=" + Trim(h.FieldValue("i_date")) + "\r\n";
  out += "main=i_time=" + Trim(h.FieldValue("i_time")) + "\r\n";
  for (const char* f : {"i_s", "i_g", "i_l", "i_mode"}) {
    out += std::string("main=") + f + "=" + Trim(h.FieldValue(f)) + "\r\n";
  }
  out += "F=i_no\ti_unit\ti_num\ti_price\ti_total\ti_disp\ti_ot\r\n";
  TBaseTable& d = *Cursor2;
  if (d.Open("lib")) {
    for (int32_t rec : RecordsOf2(d, "i_btype", btype, "i_bno", bno)) {
      if (d.GoToRecord(rec)) out += "V=" + JoinedFields(d, kPosLineFields) + "\r\n";
    }
  }
  return out;
}

std::string TJxcData::trace_price(const std::string& group_folder, const std::string& cli_no,
                                  const std::string& no, const std::string& mode,
                                  const std::string& txt) {
  const std::string partner = Trim(cli_no), goods = Trim(no);
  if (partner.empty() || goods.empty()) return "0";
  const bool in = mode == "in";
  const std::string type = in ? G("进货入库单") : G("销售出库单");
  const char* partner_field = in ? "i_pro" : "i_cli";
  bool found = false;
  std::string price = LastPriceIn(*Cursor, type, partner_field, partner, goods, found);
  // Earlier books of the group, in the order named: read only, and only under safe names.
  for (const std::string& line : SplitLines(txt)) {
    if (found) break;
    const std::string name = Trim(line);
    if (name.empty() || !IsSafeName(name)) continue;
    const std::string file = JoinPath(group_folder, name + ".jdb");
    if (!FileExists(file)) continue;
    if (TargetDb->Open(file, "", "", "1")) {
      price = LastPriceIn(*TargetCursor, type, partner_field, partner, goods, found);
    }
    TargetCursor->Open("");
    TargetDb->Close();
  }
  return found && !price.empty() ? price : "0";
}

std::string TJxcData::get_lib_hl_one(const std::string& mode, const std::string& no,
                                     const std::string& lib) {
  TBaseTable& c = *Cursor;
  std::string b;
  if (c.Open("libinfo") && GoLastOf2(c, "i_no", no, "i_lib", lib)) b = Trim(c.FieldValue("i_bno"));
  if (mode == "hl") {
    std::string lo, hi;
    if (c.Open("libhl") && c.FindFirst2("i_no", no, "i_lib", lib)) {
      lo = Trim(c.FieldValue("i_lo"));
      hi = Trim(c.FieldValue("i_hi"));
    }
    if (b.empty() && lo.empty() && hi.empty()) return "";
    return no + "," + lib + "," + b + "," + lo + "," + hi;
  }
  return b.empty() ? "" : no + "," + lib + "," + b;
}

std::string TJxcData::get_Bill_cli_pro(const std::string& field, const std::string& bill_name,
                                       const std::string& bill_no) {
  TBaseTable& h = *Cursor;
  if (!h.Open("libio") || !GoFirstOf2(h, "i_btype", bill_name, "i_bno", bill_no)) return "";
  return Trim(h.FieldValue(field));
}

std::string TJxcData::get_Bill_S_G(const std::string& bill_name, const std::string& bill_no) {
  TBaseTable& h = *Cursor;
  if (!h.Open("libio") || !GoFirstOf2(h, "i_btype", bill_name, "i_bno", bill_no)) return "";
  const double received = ToFloat(Trim(h.FieldValue("i_s")));
  if (received != 0) return FloatText(received) + "=" + Trim(h.FieldValue("i_g"));
  double total = 0;
  TBaseTable& d = *Cursor2;
  if (d.Open("lib")) {
    for (int32_t rec : RecordsOf2(d, "i_btype", bill_name, "i_bno", bill_no)) {
      if (d.GoToRecord(rec)) total += ToFloat(Trim(d.FieldValue("i_total")));
    }
  }
  return FloatText(RoundValue(total)) + "=0";
}

std::string TJxcData::client_no_exists(const std::string& no) {
  TBaseTable& c = *Cursor;
  return c.Open("client") && c.FindFirstValue("i_no", Trim(no)) ? "R=OK" : "R=NO";
}

// ---- Account maps of the vouchers -----------------------------------------------------------

std::string TJxcData::ReadModeAccounts() { return AccountMap(*Cursor, "mode", "i_mode"); }
std::string TJxcData::ReadWareAccounts() { return AccountMap(*Cursor, "wareno", "i_no"); }
std::string TJxcData::ReadFeeAccounts() { return AccountMap(*Cursor, "feeitem", "i_fproj"); }

}  // namespace qirn
