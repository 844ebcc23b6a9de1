// Voucher lists and search as grid text: a period's vouchers, a keyword search of every
// voucher line, the chronological book of entries and its bare rows with auxiliary names.
// Nothing here changes the book.
#include <map>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/pinyin.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Rep_Pz_Seek writes at most this many matched rows, then a more-row, and stops: the 1001st match
// is still written, the 1002nd is not.
constexpr int kSeekRows = 1001;

// Sorted as text without regard to case, joined by CR LF.
std::string SortedLines(TextList lines) {
  // Without regard to case, lines beginning F=, Head and V= sort in that order, so the field line
  // leads and the rows come last.
  SortByTextOrder(lines);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // CR LF goes only between lines, none after the last.
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string Row(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    // A tab precedes every field but the first, empty ones included: {"", "", "x"} gives two tabs
    // then x. The address test keeps the tab when the fields before it were empty.
    if (!out.empty() || &f != fields.begin()) out += '\t';
    out += f;
  }
  return out;
}

// I_NO -> field of a master-data table, keys folded.
std::map<std::string, std::string> CodeMap(TBaseTable& t, const char* table, const char* value) {
  std::map<std::string, std::string> m;
  // A table that does not open gives an empty map, so every lookup through it gives empty text.
  if (!t.Open(table)) return m;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    // emplace keeps the first record of a folded code; later records with the same code are
    // dropped.
    m.emplace(FoldedText(t.FieldValue("I_NO")), t.FieldValue(value));
  }
  return m;
}

std::string Lookup(const std::map<std::string, std::string>& m, const std::string& code) {
  // The code is folded as the keys were, and a missing code gives empty text.
  auto it = m.find(FoldedText(code));
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

std::string TBaseData::Rep_Pz_List(const std::string& one_pz, const std::string& period,
                                   const std::string& org, const std::string& range) {
  // Only the exact text 1 selects the one-word style.
  const bool one_word = one_pz == "1";
  // Both passes reuse the one cursor: the lines are read in full before it is opened on the heads.
  TBaseTable& t = *CursorA;
  std::map<std::string, std::string> memos;  // type-number(5) -> first non-empty memo
  if (t.Open("Pz")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      // The period is matched as trimmed text without case, so 3 and 03 count as different
      // periods.
      if (!IsSameText(t.FieldValue("I_PERIOD"), Trim(period))) continue;
      const std::string mem = t.FieldValue("I_MEM");
      if (mem.empty()) continue;
      // The number is padded to five digits on both sides, so a line's 12 and a head's 00012 meet;
      // emplace keeps the first non-empty memo in table order.
      memos.emplace(FoldedText(t.FieldValue("I_TYPE") + "-" + ZeroPad(t.FieldValue("I_PZH"), 5)), mem);
    }
  }
  TextList lines;
  if (t.Open("Pzh")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (!IsSameText(t.FieldValue("I_PERIOD"), Trim(period))) continue;
      const std::string type = t.FieldValue("I_TYPE"), number = t.FieldValue("I_PZH");
      const std::string padded = ZeroPad(number, 5);
      auto memo = memos.find(FoldedText(type + "-" + padded));
      // Fields follow the F= line's order; a head whose voucher has no memo gets an empty i_mem.
      lines.push_back(
          "V=" + Row({t.FieldValue("I_PERIOD"), type, padded, t.FieldValue("I_DATE"),
                      VoucherWordPrefix(one_word, type, number),
                      memo == memos.end() ? std::string() : memo->second, t.FieldValue("I_APP"),
                      t.FieldValue("I_MAKE"), t.FieldValue("I_CHK"), t.FieldValue("I_REC")}));
    }
  }
  lines.push_back("F=i_period\ti_type\ti_pzh\ti_date\ti_pz\ti_mem\ti_app\ti_make\ti_chk\ti_rec");
  lines.push_back(G("Head0=凭 证 列 表"));
  lines.push_back("Head1=" + org);
  lines.push_back("Head2=");
  lines.push_back("Head3=" + range);
  return SortedLines(std::move(lines));
}

// Rows come in table order, unsorted, after the captions and the DF line.
std::string TBaseData::Rep_Pz_Seek(const std::string& one_pz, const std::string& keyword) {
  const bool one_word = one_pz == "1";
  std::string out;
  for (const char* caption :
       {"als=i_period=期间,40", "als=i_type=凭证类型,60", "als=i_pzh=凭证号,60",
        "als=i_mem=摘要,250", "als=i_kmno=科目代码,120", "als=i_j=借方金额,80",
        "als=i_d=贷方金额,80", "als=i_tt=相似点,120"}) {
    out += G(caption) + "\r\n";
  }
  out += "\r\nDF=i_period\ti_type\ti_pzh\ti_mem\ti_kmno\ti_j\ti_d\ti_tt\r\n";

  // The folded keyword is compared with memo initials only; the code and memo tests use the
  // keyword as typed.
  const std::string upper = FoldedText(keyword);
  const bool numeric = IsFloatText(keyword);
  const double k = ToFloat(keyword);
  // For a number the amount window is 10% either side, rounded: 100 gives 90 to 110.
  const double low = Round2(k * 0.9), high = Round2(k * 1.1);
  const std::string amount_note = G("借贷金额(") + FloatText(low) + G("至") + FloatText(high) + ")";
  const TGetHZ_PY py;
  TBaseTable& t = *CursorA;
  if (!t.Open("Pz")) return out;
  int rows = 0;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldValue("I_KMNO"), mem = t.FieldValue("I_MEM");
    const std::string debit = t.FieldValue("I_J"), credit = t.FieldValue("I_D");
    const std::string number = t.FieldValue("I_PZH");
    std::string note;
    // Tests run in this order and the first hit names the note, so a line matching both code and
    // memo is noted by its code.
    if (code.find(keyword) != std::string::npos) {
      note = G("科目代码");
    } else if (mem.find(keyword) != std::string::npos) {
      note = G("摘要内容");
    } else if (py.GetInitials(mem).find(upper) != std::string::npos) {
      note = G("摘要首字母");
    } else if (numeric) {
      // The debit is tested, or the credit when the debit is empty.
      const double amount = ToFloat(debit.empty() ? credit : debit);
      if (amount >= low && amount <= high) note = amount_note;
    }
    // A voucher number equal to the keyword counts only when no other test hit.
    if (note.empty() && number == keyword) note = G("凭证号") + number;
    if (note.empty()) continue;
    out += "DV=" +
           Row({t.FieldValue("I_PERIOD"), VoucherWord(one_word, t.FieldValue("I_TYPE")), number,
                mem, code, debit, credit, note}) +
           "\r\n";
    if (++rows == kSeekRows) {
      out += G("DV=\t\t\t更多...") + "\r\n";
      break;
    }
  }
  return out;
}

std::string TBaseData::Rep_Pz_List_Sno(const std::string& one_pz, const std::string& bgperiod,
                                       const std::string& period, const std::string& org,
                                       const std::string& range, const std::string& nojz) {
  const bool one_word = one_pz == "1";
  const int last = ToInt(period);
  // A begin period reading as 0 keeps the list to the one period: begin 0 and period 5 give 5 to
  // 5.
  const int first = ToInt(bgperiod) == 0 ? last : ToInt(bgperiod);
  auto in_run = [&](TBaseTable& t) {
    // Periods are compared as numbers here, so 05 and 5 are the same period.
    const int p = ToInt(t.FieldValue("I_PERIOD"));
    return p >= first && p <= last;
  };
  TBaseTable& t = *CursorA;
  std::map<std::string, std::string> dates;  // period(3):type-number(5) -> date
  if (t.Open("Pzh")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (!in_run(t)) continue;
      // The period is read as a number and padded to three digits, as the lines below build their
      // lookup key: 5 and 05 both give 005.
      dates.emplace(FoldedText(ZeroPad(IntText(ToInt(t.FieldValue("I_PERIOD"))), 3) + ":" +
                          t.FieldValue("I_TYPE") + "-" + ZeroPad(t.FieldValue("I_PZH"), 5)),
                    t.FieldValue("I_DATE"));
    }
  }
  std::map<std::string, std::string> names;  // code -> full name of detail accounts
  if (t.Open("Subject")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string full = t.FieldValue("I_KM");
      // Only accounts with a full name enter; the first record of a folded code is kept.
      if (!full.empty()) names.emplace(FoldedText(t.FieldValue("I_KMNO")), full);
    }
  }
  TextList lines;
  if (t.Open("Pz")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (!in_run(t)) continue;
      // With nojz as 1, lines whose I_SNO reads -100 or lower are left out.
      if (nojz == "1" && ToInt(t.FieldValue("I_SNO")) <= -100) continue;
      const std::string p3 = ZeroPad(IntText(ToInt(t.FieldValue("I_PERIOD"))), 3);
      const std::string type = t.FieldValue("I_TYPE"), number = t.FieldValue("I_PZH");
      const std::string n5 = ZeroPad(number, 5);
      const std::string code = t.FieldValue("I_KMNO");
      // The order field is the count of rows collected so far, padded to eight digits, so after
      // the text sort the lines of one voucher keep table order: 9 becomes 00000009 and sorts
      // before 00000010.
      lines.push_back("V=" +
                      Row({p3, type, n5, IntZeroPad(static_cast<int64_t>(lines.size()), 8),
                           Lookup(dates, p3 + ":" + type + "-" + n5),
                           VoucherWordPrefix(one_word, type, number), t.FieldValue("I_MEM"), code,
                           Lookup(names, code), t.FieldValue("I_J"), t.FieldValue("I_D")}));
    }
  }
  lines.push_back(
      "F=i_period\ti_type\ti_pzh\ti_ord\ti_date\ti_pz\ti_mem\ti_kmno\ti_kmname\ti_j\ti_d");
  lines.push_back(G("Head0=会计分录序时簿"));
  lines.push_back("Head1=" + org);
  lines.push_back("Head2=");
  lines.push_back("Head3=" + range);
  return SortedLines(std::move(lines));
}

// Unlike the other lists, this one matches the period as exact trimmed text with case, adds no
// header or field lines and keeps table order.
std::string TBaseData::Rep_Pz_List_SnoB(const std::string& one_pz, const std::string& period,
                                        const std::string& /*org*/, const std::string& /*range*/) {
  const bool one_word = one_pz == "1";
  TBaseTable& t = *CursorA;
  std::map<std::string, std::string> dates;  // type-number -> date
  if (t.Open("Pzh")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (t.FieldValue("I_PERIOD") != Trim(period)) continue;
      // Keys use the number unpadded, matching the date lookup in the rows below.
      dates.emplace(FoldedText(t.FieldValue("I_TYPE") + "-" + t.FieldValue("I_PZH")),
                    t.FieldValue("I_DATE"));
    }
  }
  // Each account's full name with its I_WB value, which rows look up in Currency as the currency
  // code.
  std::map<std::string, std::pair<std::string, std::string>> accounts;  // full name, currency
  if (t.Open("Subject")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string full = t.FieldValue("I_KM");
      if (!full.empty()) {
        accounts.emplace(FoldedText(t.FieldValue("I_KMNO")), std::make_pair(full, t.FieldValue("I_WB")));
      }
    }
  }
  // Each map reuses the cursor, so all are built before Pz is opened.
  const auto clients = CodeMap(t, "Client", "I_NAME");
  const auto depts = CodeMap(t, "Dept", "I_NAME");
  const auto emps = CodeMap(t, "Employee", "I_NAME");
  const auto projects = CodeMap(t, "Projt", "I_NAME");
  const auto currencies = CodeMap(t, "Currency", "I_NAME");
  std::string out;
  if (!t.Open("Pz")) return out;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (t.FieldValue("I_PERIOD") != Trim(period)) continue;
    const std::string type = t.FieldValue("I_TYPE"), number = t.FieldValue("I_PZH");
    const std::string code = t.FieldValue("I_KMNO"), debit = t.FieldValue("I_J");
    auto account = accounts.find(FoldedText(code));
    const std::string full = account == accounts.end() ? "" : account->second.first;
    const std::string currency = account == accounts.end() ? "" : account->second.second;
    const std::string cli = t.FieldValue("I_CLI"), dept = t.FieldValue("I_DEPTNO");
    const std::string emp = t.FieldValue("I_EMPNO"), proj = t.FieldValue("I_PROJNO");
    const std::string num = t.FieldValue("I_NUM");
    // The voucher word gets the number padded to three digits, while the date lookup uses it as
    // stored; I_NUM shows only when it reads nonzero.
    out += Row({VoucherWordPrefix(one_word, type, ZeroPad(number, 3)),
                Lookup(dates, type + "-" + number), t.FieldValue("I_MEM"), code, full, debit,
                t.FieldValue("I_D"), cli, Lookup(clients, cli), dept, Lookup(depts, dept), emp,
                Lookup(emps, emp), proj, Lookup(projects, proj), ToFloat(num) != 0 ? num : "",
                Lookup(currencies, currency)});
    // For an account with a currency, I_WB follows as an extra field, after one tab, or after two
    // when the debit is empty.
    if (!currency.empty()) out += (debit.empty() ? "\t\t" : "\t") + t.FieldValue("I_WB");
    out += "\r\n";
  }
  return out;
}

}  // namespace qirn
