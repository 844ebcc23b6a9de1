// A period's lines are found through the period index and walked in table order. Tags and
// remembered items change through journaled commands, so a book rebuilt from its journal
// keeps them.
#include "accountbook/cash_flow_items.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/counter_line.h"
#include "accountbook/replay.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// The two replies of this file's commands; each wrapper hands kNo to Journaled as the reply that
// marks a refusal.
constexpr char kOk[] = "OK";
constexpr char kNo[] = "NO";

// "<I_NO>=<text>" lines of a table, or code=I_KM of the accounts, as a map.
std::unordered_map<std::string, std::string> MapOf(TBaseData& book, const char* table,
                                                   const char* key, const char* value) {
  std::unordered_map<std::string, std::string> map;
  TBaseTable t(book.BookFile.get());
  if (!t.Open(table)) return map;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    // One entry per distinct key, in table order: try_emplace keeps the first record's value when
    // a key repeats. A table that will not open gives an empty map, so every lookup on it then
    // misses.
    map.try_emplace(t.FieldValue(key), t.FieldValue(value));
  }
  return map;
}

// The receipt prefix for type 1, the payment prefix for type 2, the transfer prefix for any other
// type unless one_pz is set, then the number: type 2 with number 15 gives the payment word
// followed by 15, while type 3 with one_pz gives just 15.
std::string VoucherWord(std::string_view type, std::string_view number, bool one_pz) {
  static const std::string receipt = G("收-"), payment = G("付-"), transfer = G("转-");
  std::string word = type == "1" ? receipt : type == "2" ? payment : one_pz ? "" : transfer;
  word += number;
  return word;
}

}  // namespace

// Reads the request as name=value lines, names matched case-insensitively and unknown names
// ignored, then tags the sno-th line (counting from 1) among the voucher's lines whose account is
// kmno. With lines on 1001, 1002, 1001 and sno 2, the third line is tagged; sno 0 or past the
// count tags nothing and the reply stays NO.
std::string DoPZ_Update_Flow_Item(TBaseData& book, const std::string& txt) {
  std::string type, pzh, period, kmno, flow, okmno, memo, jd;
  int sno = 0;
  for (const std::string& line : SplitLines(txt)) {
    const std::string_view name = LineName(line);
    const std::string value(LineValue(line));
    if (IsSameText(name, "type")) type = value;
    else if (IsSameText(name, "pzh")) pzh = value;
    else if (IsSameText(name, "period")) period = value;
    else if (IsSameText(name, "kmno")) kmno = value;
    else if (IsSameText(name, "sno")) sno = ToInt(value);
    else if (IsSameText(name, "flow")) flow = value;
    else if (IsSameText(name, "okmno")) okmno = value;
    else if (IsSameText(name, "memo")) memo = value;
    else if (IsSameText(name, "jd")) jd = value;
  }
  // Without an account nothing is counted, and Km_Flow is not touched either.
  if (kmno.empty()) return kNo;
  std::string reply = kNo;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pz")) {
    int count = 0;
    for (int32_t rec : VoucherRecords(t, period, type, pzh)) {
      // Lines of other accounts, and records that cannot be reached, do not advance the count.
      if (!t.GoToRecord(rec) || t.FieldValue("I_KMNO") != kmno) continue;
      if (++count == sno) {
        t.SetFieldValue("I_ASSETNO", flow);
        reply = kOk;
        break;
      }
    }
  }
  // Runs whether or not a line was tagged: with memo 1 the chosen item is remembered for the
  // counter account, keyed by okmno plus -1 when jd is 1, so 1122 with jd 1 is stored as 1122-1.
  // An existing key is overwritten, a new one appended.
  if (memo == "1" && !okmno.empty() && !flow.empty() && t.Open("Km_Flow")) {
    const std::string key = jd == "1" ? okmno + "-1" : okmno;
    if (t.FindFirstValue("I_kmno", key)) {
      t.SetFieldValue("I_flowno", flow);
    } else {
      t.AppendValues({"I_kmno=" + key, "I_flowno=" + flow});
    }
  }
  return reply;
}

std::string PZ_Update_Flow_Item(TBaseData& book, const std::string& txt) {
  // "NO" answers for the tag alone: a choice remembered for the counter account stays.
  return book.Journaled(
      "PZ_Update_Flow_Item", "", txt, kNo, [&] { return DoPZ_Update_Flow_Item(book, txt); },
      TBaseData::Refusal::kKeepsWrites);
}

std::string DoPZ_Update_Flow_Items(TBaseData& book, const std::string& period,
                                   const std::string& txt) {
  // Each line is name=value, the name being kmno TAB type TAB voucher number padded to 8 by
  // ZeroPad TAB occurrence padded to 6; the list is stable-sorted by name with case folded before
  // the name lookup below searches it.
  TextList keys = SplitLines(txt);
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return FoldedCompare(LineName(a), LineName(b)) < 0;
  });
  TBaseTable t(book.BookFile.get());
  // A Pz table that will not open still answers OK, so this worker never gives the NO refusal.
  if (!t.Open("Pz")) return kOk;
  std::string last_type, last_pzh;
  std::unordered_map<std::string, int> counts;  // per account within the voucher
  for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
    if (!t.GoToRecord(rec)) continue;
    const std::string type = t.FieldValue("I_TYPE"), pzh = t.FieldValue("I_PZH"),
                      kmno = t.FieldValue("I_KMNO");
    // A new voucher begins whenever type or number differs from the previous record, which clears
    // the per-account counts; n is then the account's 1-based occurrence within that run of lines.
    if (type != last_type || pzh != last_pzh) {
      counts.clear();
      last_type = type;
      last_pzh = pzh;
    }
    const int n = ++counts[kmno];
    // For the second 1001 line of voucher type 1 number 12 the key is 1001, 1, 12 padded to 8 and
    // 2 padded to 6, joined by tabs. A line whose key is not in the list keeps its current tag.
    const std::string key = kmno + "\t" + type + "\t" + ZeroPad(pzh, 8) + "\t" + IntZeroPad(n, 6);
    const int at = IndexOfNameSorted(key, keys);
    if (at >= 0) t.SetFieldValue("I_ASSETNO", std::string(LineValue(keys[at])));
  }
  return kOk;
}

std::string PZ_Update_Flow_Items(TBaseData& book, const std::string& period,
                                 const std::string& txt) {
  return book.Journaled("PZ_Update_Flow_Items", period, txt, kNo,
                        [&] { return DoPZ_Update_Flow_Items(book, period, txt); });
}

// Blanks the tag of every line of the period; answers OK even when Pz will not open.
std::string DoPZ_Clear_Flow_Items(TBaseData& book, const std::string& period) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pz")) return kOk;
  for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
    if (t.GoToRecord(rec)) t.SetFieldValue("I_ASSETNO", "");
  }
  return kOk;
}

std::string PZ_Clear_Flow_Items(TBaseData& book, const std::string& period) {
  return book.Journaled("PZ_Clear_Flow_Items", period, "", kNo,
                        [&] { return DoPZ_Clear_Flow_Items(book, period); });
}

// Counts lines whose tag is not blank after trimming and answers the count as decimal text, 0 when
// Pz will not open.
std::string PZ_Get_Flow_Items(TBaseData& book, const std::string& period) {
  TBaseTable t(book.BookFile.get());
  int count = 0;
  if (t.Open("Pz")) {
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (t.GoToRecord(rec) && !TrimmedView(t.FieldValue("I_ASSETNO")).empty()) ++count;
    }
  }
  return std::to_string(count);
}

// One kmno=flowno line per Km_Flow record, sorted by ListOrderCompare and each ended by CRLF;
// empty both for a missing and for an empty table.
std::string get_km_flow(TBaseData& book) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Km_Flow")) return "";
  TextList lines;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    lines.push_back(t.FieldValue("I_kmno") + "=" + t.FieldValue("I_flowno"));
  }
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Gathers first the accounts' full names, the accounts whose I_BLZC is 1 and whose full name is
// set, the item names, and each voucher's date from Pzh keyed by type TAB number. Every line of
// the period then goes into lines so counter lines can be found, but only lines of those accounts
// become rows.
std::string Flow_Item_MX(TBaseData& book, const std::string& period) {
  const auto full_names = MapOf(book, "Subject", "I_KMNO", "I_KM");
  std::unordered_map<std::string, bool> tagged;
  {
    TBaseTable s(book.BookFile.get());
    if (s.Open("Subject")) {
      for (bool more = !s.Eof(); more; more = s.Next()) {
        if (s.FieldValue("I_BLZC") == "1" && !s.FieldValue("I_KM").empty()) {
          tagged[s.FieldValue("I_KMNO")] = true;
        }
      }
    }
  }
  const auto items = MapOf(book, "FlowItem", "I_NO", "I_NAME");
  std::unordered_map<std::string, std::string> dates;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pzh")) {
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (t.GoToRecord(rec)) {
        dates.try_emplace(t.FieldValue("I_TYPE") + "\t" + t.FieldValue("I_PZH"),
                          t.FieldValue("I_DATE"));
      }
    }
  }
  // Gives code-fullname, or code followed by a bare dash when Subject has no such code.
  auto named = [&](const std::string& code) {
    auto it = full_names.find(code);
    return code + "-" + (it == full_names.end() ? std::string() : it->second);
  };

  struct Row {
    size_t line;
    std::vector<std::string> cells;
  };
  std::vector<CounterLine> lines;
  std::vector<std::string> codes;
  std::unordered_map<std::string, uint32_t> voucher_ids, code_ids;
  std::vector<Row> rows;
  double debit = 0, credit = 0;
  std::string memo;
  if (t.Open("Pz")) {
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (!t.GoToRecord(rec)) continue;
      const std::string type = t.FieldValue("I_TYPE"), pzh = t.FieldValue("I_PZH"),
                        kmno = t.FieldValue("I_KMNO"), j = t.FieldValue("I_J"),
                        d = t.FieldValue("I_D"), own_memo = t.FieldValue("I_MEM");
      const std::string voucher = type + "\t" + pzh;
      // Ids run from 0 in first-seen order, because the size is read before the entry is added;
      // codes[id] turns a code id back into its code.
      auto [v, v_added] = voucher_ids.try_emplace(voucher, voucher_ids.size());
      auto [c, c_added] = code_ids.try_emplace(kmno, static_cast<uint32_t>(codes.size()));
      if (c_added) codes.push_back(kmno);
      // The third part is true when the line's I_J amount is non-zero.
      lines.push_back({v->second, c->second, ToFloat(j) != 0});
      // The memo is carried forward: a line with an empty I_MEM shows the last non-empty memo met
      // before it in the walk, even from an earlier voucher.
      if (!own_memo.empty()) memo = own_memo;
      // Lines of other accounts stay in lines, so they can still be found as counter lines.
      if (!tagged.count(kmno)) continue;
      const std::string tag = t.FieldValue("I_ASSETNO");
      std::string flow;
      if (!tag.empty()) {
        auto item = items.find(tag);
        // Tag plus FlowItem name, the bare tag when no item has that number, empty when the line
        // is untagged.
        flow = item == items.end() ? tag : tag + "-" + item->second;
      }
      auto date = dates.find(voucher);
      // The counter-account cell, index 5, stays empty until every line of the period is known,
      // since the counter line may come later in the walk.
      rows.push_back({lines.size() - 1,
                      {date == dates.end() ? "" : date->second, memo, type, pzh, named(kmno), "",
                       j, d, flow}});
      debit += ToFloat(j);
      credit += ToFloat(d);
    }
  }
  std::string out = "F=i_date\ti_mem\ti_type\ti_pzh\ti_km\ti_okm\ti_j\ti_d\ti_flow\r\n";
  for (Row& r : rows) {
    const size_t k = FindCounterLine(lines, r.line);
    // The cell is filled only when FindCounterLine gives an index other than the row's own line.
    if (k != r.line) r.cells[5] = named(codes[lines[k].code]);
    out += "V=";
    for (size_t i = 0; i < r.cells.size(); ++i) {
      if (i > 0) out += '\t';
      out += r.cells[i];
    }
    out += "\r\n";
  }
  // The totals row sums I_J and I_D of the listed rows only, each rounded to 2 places, and is left
  // out when no row was listed.
  if (!rows.empty()) {
    out += "V=\t" + G("合    计") + "\t\t\t\t\t" + FloatText(Round2(debit)) + "\t" +
           FloatText(Round2(credit)) + "\t\r\n";
  }
  return out;
}

// Lists, one line per voucher line, the auxiliary data that the line's account asks for through
// its flags but the line leaves empty.
std::string find_App_Not_in(TBaseData& book, const std::string& period,
                            const std::string& one_pz) {
  static const struct {
    const char *flag, *field, *label;
  } kChecks[] = {
      {"I_BLWB", "I_WB", "-外币"},       {"I_BLWL", "I_CLI", "-往来"},
      {"I_BLMODE", "I_MODE", "-结算"},   {"I_BLNUM", "I_WARENO", "-商品"},
      {"I_BLZC", "I_ASSETNO", "-现金流量"}, {"I_BLDEPT", "I_DEPTNO", "-部门"},
      {"I_BLPROJ", "I_PROJNO", "-项目"}, {"I_BLEMP", "I_EMPNO", "-员工"},
  };
  // Each account's flags, in the order of the checks.
  std::unordered_map<std::string, std::vector<bool>> flags;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Subject")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      std::vector<bool>& f = flags[t.FieldValue("I_KMNO")];
      // Only the first Subject record of a code sets its flags; a later record of the same code is
      // ignored.
      if (!f.empty()) continue;  // the first record of a code holds
      for (const auto& c : kChecks) f.push_back(t.FieldValue(c.flag) == "1");
    }
  }
  static const std::string kComma = G("、");
  std::string out;
  if (!t.Open("Pz")) return out;
  for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
    if (!t.GoToRecord(rec)) continue;
    const std::string kmno = t.FieldValue("I_KMNO");
    auto f = flags.find(kmno);
    // Lines whose account is not in Subject are skipped.
    if (f == flags.end()) continue;
    std::string missing;
    for (size_t i = 0; i < std::size(kChecks); ++i) {
      if (f->second[i] && t.FieldValue(kChecks[i].field).empty()) {
        // A line on 1122 whose account asks for client and department and has neither gives the
        // voucher word, then the separator and 1122 with the client label, then the separator and
        // 1122 with the department label.
        missing += kComma + kmno + G(kChecks[i].label);
      }
    }
    if (missing.empty()) continue;
    out += VoucherWord(t.FieldValue("I_TYPE"), t.FieldValue("I_PZH"), one_pz == "1") + missing +
           "\r\n";
  }
  return out;
}

// The replay calls the workers with the record's parts as the wrappers journaled them: the
// single-line request as data, the period as para, and a period's key list as data.
void RegisterCashFlowReplayHandlers() {
  RegisterReplayHandler("PZ_Update_Flow_Item", [](TBaseData& b, const JournalRecord& r) {
    return DoPZ_Update_Flow_Item(b, r.data);
  });
  RegisterReplayHandler("PZ_Update_Flow_Items", [](TBaseData& b, const JournalRecord& r) {
    return DoPZ_Update_Flow_Items(b, r.para, r.data);
  });
  RegisterReplayHandler("PZ_Clear_Flow_Items", [](TBaseData& b, const JournalRecord& r) {
    return DoPZ_Clear_Flow_Items(b, r.para);
  });
}

}  // namespace qirn
