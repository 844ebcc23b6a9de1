// The summary reads the lines and heads of one period through the period index. A title that
// names a voucher type (receipt, payment, transfer) sums only vouchers of that type; the
// single-type book's title sums them all.
#include "ledgers/voucher_summary.h"

#include <algorithm>
#include <map>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// The heading line written into the reply, with the voucher type that rows must match to be
// summed.
struct Title {
  const char* head0;
  const char* type;  // the voucher type summed; nullptr for every type
};

Title TitleOf(const std::string& type, const std::string& one_pz) {
  // Type "1" or "2" wins over one_pz. Otherwise one_pz "1" sums every type, and anything else sums
  // type "0" only. For example, type "3" with one_pz "0" gives the transfer heading and keeps only
  // type "0" rows.
  if (type == "1") return {"Head0=收款凭证汇总表", "1"};
  if (type == "2") return {"Head0=付款凭证汇总表", "2"};
  if (one_pz == "1") return {"Head0=记账凭证汇总表", nullptr};
  return {"Head0=转账凭证汇总表", "0"};
}

}  // namespace

std::string Rep_Pz_All(TBaseData& book, const std::string& one_pz, const std::string& type,
                       const std::string& period, const std::string& bgpzh,
                       const std::string& edpzh, const std::string& kmlen,
                       const std::string& pz_lines, const std::string& bl_one,
                       const std::string& org, const std::string& range) {
  const Title title = TitleOf(type, one_pz);
  const int from = ToInt(bgpzh), to = ToInt(edpzh);
  // A negative kmlen becomes 0. Every group key is then empty and is skipped at output, so only
  // the total row is left.
  const size_t width = static_cast<size_t>(std::max(0, ToInt(kmlen)));
  int per_sheet = ToInt(pz_lines);
  // A zero or negative count falls back to 5. This also keeps the division in the sheet count from
  // being by zero.
  if (per_sheet <= 0) per_sheet = 5;

  // Group code -> (debit, credit); line counts per voucher (type, number).
  std::map<std::string, std::pair<double, double>> groups;
  // Keyed by type and number, so the same number under two types counts as two vouchers.
  std::map<std::pair<std::string, int>, int> vouchers;
  double total_j = 0, total_d = 0;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pz")) {
    const int pzh_at = t.FieldIndex("I_PZH"), type_at = t.FieldIndex("I_TYPE"),
              kmno_at = t.FieldIndex("I_KMNO"), j_at = t.FieldIndex("I_J"),
              d_at = t.FieldIndex("I_D");
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (!t.GoToRecord(rec)) continue;
      const int number = ToInt(TrimmedView(t.FieldByIndex(pzh_at)));
      // Both ends of the voucher-number range are inclusive.
      if (number < from || number > to) continue;
      const std::string vtype = t.FieldByIndex(type_at);
      if (title.type != nullptr && vtype != title.type) continue;
      const std::string code = t.FieldByIndex(kmno_at);
      const double j = ToFloat(t.FieldByIndex(j_at)), d = ToFloat(t.FieldByIndex(d_at));
      // A code shorter than the width is kept whole. With width 4, "100201" groups under "1002"
      // and "10" stays "10".
      auto& g = groups[code.substr(0, std::min(width, code.size()))];
      g.first += j;
      g.second += d;
      total_j += j;
      total_d += d;
      ++vouchers[{vtype, number}];
    }
  }
  int sheets = 0;
  // With bl_one "1" each voucher is one sheet. Otherwise it is lines / per_sheet + 1: with
  // per_sheet 5, four lines give 1 sheet and five lines give 2.
  for (const auto& [key, lines] : vouchers) sheets += bl_one == "1" ? 1 : lines / per_sheet + 1;
  int attachments = 0;
  // The same cursor moves to the voucher heads. These are filtered by the same period, number
  // range and type as the lines, and their I_APP counts are summed.
  if (t.Open("Pzh")) {
    const int pzh_at = t.FieldIndex("I_PZH"), type_at = t.FieldIndex("I_TYPE"),
              app_at = t.FieldIndex("I_APP");
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (!t.GoToRecord(rec)) continue;
      const int number = ToInt(TrimmedView(t.FieldByIndex(pzh_at)));
      if (number < from || number > to) continue;
      if (title.type != nullptr && t.FieldByIndex(type_at) != title.type) continue;
      attachments += ToInt(TrimmedView(t.FieldByIndex(app_at)));
    }
  }

  TextList names;
  // These names give each group row its "code-name" text, looked up by the truncated code.
  book.SubjectsOfLength(static_cast<int>(width), names);
  std::string out = "F=i_km\ti_j\ti_d\r\n";
  for (const auto& [code, sums] : groups) {
    if (code.empty()) continue;  // a zero code length leaves only the total row
    out += "V=" + code + "-" + GetValueOf(code, names) + "\t" + FloatText(sums.first) + "\t" +
           FloatText(sums.second) + "\r\n";
  }
  // The totals include every matched line, also those whose group key was empty.
  out += G("V=合    计") + "\t" + FloatText(total_j) + "\t" + FloatText(total_d) + "\r\n";
  out += G(title.head0) + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=" + G("第 ") +
         bgpzh + " - " + edpzh + G(" 号") + "\r\nFDJ=" + std::to_string(sheets + attachments) +
         "\r\n";
  return out;
}

std::string Rep_Pz_All_FDJ(TBaseData& book, const std::string& bl_one,
                           const std::string& pz_lines, const std::string& one_pz,
                           const std::string& type, const std::string& period,
                           const std::string& bgpzh, const std::string& edpzh,
                           const std::string& kmlen, const std::string& org,
                           const std::string& range) {
  // Only the argument order differs from Rep_Pz_All.
  return Rep_Pz_All(book, one_pz, type, period, bgpzh, edpzh, kmlen, pz_lines, bl_one, org,
                    range);
}

}  // namespace qirn
