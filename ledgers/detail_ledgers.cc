// Rep_MX, Rep_MX_3 and the opposite account of a voucher line. Both ledgers select the lines
// whose account code begins with the requested code; neither writes to the book.
#include "ledgers/detail_ledgers.h"

#include <algorithm>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kHeader[] =
    "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_d\ti_l\ti_jd\ti_mode\t"
    "i_modeno\ti_okm\r\n";
enum Column : size_t {
  kDate,
  kSysSum,
  kPeriod,
  kPzh,
  kPz,
  kType,
  kMem,
  kJ,
  kD,
  kL,
  kJd,
  kMode,
  kModeNo,
  kOkm,
  kColumns
};

bool Selected(std::string_view code, std::string_view kmno) {
  return code.size() >= kmno.size() && code.compare(0, kmno.size(), kmno) == 0;
}

const std::string& SeveralMark() {
  static const std::string s = G("等");
  return s;
}

// The opposite account of each line of `lines` (same order): for the line's voucher, the
// first other accounts after the line, then before it, two at most.
std::vector<std::string> OppositeColumn(TBaseData& book, const std::vector<LedgerLine>& lines,
                                        int from, int to) {
  std::vector<std::string> cells(lines.size());
  if (lines.empty()) return cells;
  const VoucherLines vouchers(book, from, to);
  TextList names;
  book.SubjectNameMap(0, names, true, true);
  std::unordered_map<std::string, std::string> full_names;
  for (const std::string& n : names) full_names.emplace(LineName(n), LineValue(n));
  for (size_t i = 0; i < lines.size(); ++i) {
    const LedgerLine& line = lines[i];
    const auto& voucher = vouchers.Of(line.period, line.type, line.pzh);
    size_t n = 0;
    while (n < voucher.size() && voucher[n].record != line.record) ++n;
    std::vector<const std::string*> found;
    for (size_t k = n + 1; k < voucher.size() && found.size() < 2; ++k) {
      if (voucher[k].kmno != line.kmno) found.push_back(&voucher[k].kmno);
    }
    for (size_t k = n; k > 0 && found.size() < 2; --k) {
      if (voucher[k - 1].kmno != line.kmno) found.push_back(&voucher[k - 1].kmno);
    }
    if (found.empty()) continue;
    auto name = full_names.find(*found[0]);
    std::string cell = *found[0];
    if (name != full_names.end()) cell += name->second;
    if (found.size() > 1) cell += SeveralMark();
    cells[i] = std::move(cell);
  }
  return cells;
}

// Lines of several periods in period order, each period's in table order.
void SortByPeriod(std::vector<LedgerLine>& lines) {
  auto by_period = [](const LedgerLine& a, const LedgerLine& b) { return a.period < b.period; };
  if (!std::is_sorted(lines.begin(), lines.end(), by_period))
    std::stable_sort(lines.begin(), lines.end(), by_period);
}

void AppendFooter(std::string& out, bool found, const std::string& kmname,
                  const std::string& acname, const std::string& org, const std::string& kmno,
                  const std::string& range) {
  if (found) out += "Km_Occur=1\r\n";
  AppendTitles(out, kmname, acname, org, kmno, range);
}

}  // namespace

std::string Rep_MX(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                   const std::string& period, const std::string& kmno, const std::string& kmname,
                   const std::string& acname, const std::string& okm, const std::string& jd,
                   const std::string& org, const std::string& range) {
  const int from = ToInt(bgperiod), to = ToInt(period);
  const bool words = jd == "1", with_okm = okm == "1", one = one_pz == "1";
  std::string out = kHeader;
  bool found = false;
  if (from <= to) {
    // Lines of the whole run, in table order; each period takes its own in that order.
    std::vector<LedgerLine> lines = LinesOfPrefix(book, kmno, from, to);
    SortByPeriod(lines);
    const std::vector<std::string> opposite =
        with_okm ? OppositeColumn(book, lines, from, to) : std::vector<std::string>();
    // The heads of the whole run in one pass; each period's go into the date cache in turn.
    const std::vector<std::vector<HeadDate>> heads = HeadsOfPeriods(book, from, to);
    size_t next = 0;
    for (int p = from; p <= to; ++p) {
      double balance = 0, year_debit = 0, year_credit = 0, debit = 0, credit = 0;
      for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
        if (!Selected(r.kmno, kmno)) continue;
        const double l = ToFloat(r.l);
        balance += r.jd == WordDebit() ? l : -l;
        year_debit += ToFloat(r.jall);
        year_credit += ToFloat(r.dall);
      }
      if (p == from) {
        GridRow row(kColumns);
        row.Set(kMem, CaptionOpening());
        row.Set(kJ, AmountText(year_debit));
        row.Set(kD, AmountText(year_credit));
        SetBalance(row, kL, kJd, balance, words);
        row.AppendTo(out);
      }
      while (next < lines.size() && lines[next].period < p) ++next;
      if (next >= lines.size() || lines[next].period != p) continue;
      LoadPzDatesFrom(book, p, heads[static_cast<size_t>(p - from)]);
      for (; next < lines.size() && lines[next].period == p; ++next) {
        const LedgerLine& line = lines[next];
        const double j = ToFloat(line.j), d = ToFloat(line.d);
        debit += j;
        credit += d;
        balance += j - d;
        GridRow row(kColumns);
        row.Set(kDate, GetPzDate(book, p, line.type, line.pzh));
        row.Set(kPeriod, std::to_string(line.period));
        row.Set(kPzh, line.pzh);
        row.Set(kPz, VoucherWordText(line.type, line.pzh, one));
        row.Set(kType, line.type);
        row.Set(kMem, line.memo);
        row.Set(kJ, AmountText(j));
        row.Set(kD, AmountText(d));
        SetBalance(row, kL, kJd, balance, words);
        row.Set(kMode, line.mode);
        row.Set(kModeNo, line.modeno);
        if (with_okm) row.Set(kOkm, opposite[next]);
        row.AppendTo(out);
        found = true;
      }
      GridRow total(kColumns);
      total.Set(kSysSum, "1");
      total.Set(kMem, CaptionPeriodTotal());
      total.Set(kJ, AmountText(debit));
      total.Set(kD, AmountText(credit));
      total.AppendTo(out);
      GridRow year(kColumns);
      year.Set(kSysSum, "1");
      year.Set(kMem, CaptionYearTotal());
      year.Set(kJ, AmountText(debit + year_debit));
      year.Set(kD, AmountText(credit + year_credit));
      year.AppendTo(out);
    }
  }
  AppendFooter(out, found, kmname, acname, org, kmno, range);
  return out;
}

std::string Rep_MX_3(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                     const std::string& period, const std::string& kmno, const std::string& kmname,
                     const std::string& acname, const std::string& okm, const std::string& jd,
                     const std::string& org, const std::string& range, const std::string& jdv) {
  const int from = ToInt(bgperiod), to = ToInt(period);
  const bool one = one_pz == "1";
  // The side rule: a balance on the side opposite the account's own is shown negative on
  // the account's side when jd is "1".
  const bool own_credit = jd == "1" && jdv == WordCredit();
  const bool own_debit = jd == "1" && jdv == WordDebit();
  auto put_balance = [&](GridRow& row, double b) {
    if (b > 0) {
      row.Set(kL, AmountText(own_credit ? -b : b));
      row.Set(kJd, own_credit ? WordCredit() : WordDebit());
    } else if (b < 0) {
      row.Set(kL, AmountText(own_debit ? b : -b));
      row.Set(kJd, own_debit ? WordDebit() : WordCredit());
    } else {
      row.Set(kL, "");
      row.Set(kJd, WordLevel());
    }
  };
  std::string out = kHeader;
  bool found = false;
  double balance = 0, year_debit = 0, year_credit = 0;
  for (const BalanceRow& r : BgRowsOfPeriod(book, from)) {
    if (!Selected(r.kmno, kmno)) continue;
    found = true;
    const double l = ToFloat(r.l);
    balance += r.jd == WordCredit() ? -l : l;
    year_debit += ToFloat(r.jall);
    year_credit += ToFloat(r.dall);
  }
  balance = Round2(balance);
  year_debit = Round2(year_debit);
  year_credit = Round2(year_credit);
  {
    GridRow row(kColumns);
    row.Set(kMem, CaptionOpeningThree());
    row.Set(kJ, AmountText(year_debit));
    row.Set(kD, AmountText(year_credit));
    put_balance(row, balance);
    row.AppendTo(out, true);
  }

  // The voucher dates of the run (a voucher without a head keeps the date of the line
  // before it).
  const auto dates = HeadDatesOfPeriods(book, from, to);
  std::vector<LedgerLine> lines = LinesOfPrefix(book, kmno, from, to);
  SortByPeriod(lines);

  double debit = 0, credit = 0;
  auto write_totals = [&] {
    year_debit = Round2(year_debit + Round2(debit));
    year_credit = Round2(year_credit + Round2(credit));
    GridRow total(kColumns);
    total.Set(kSysSum, "1");
    total.Set(kMem, CaptionPeriodTotal());
    total.Set(kJ, AmountText(Round2(debit)));
    total.Set(kD, AmountText(Round2(credit)));
    total.AppendTo(out, true);
    GridRow year(kColumns);
    year.Set(kSysSum, "1");
    year.Set(kMem, CaptionYearTotalThree());
    year.Set(kJ, AmountText(year_debit));
    year.Set(kD, AmountText(year_credit));
    year.AppendTo(out, true);
  };
  std::string date;
  const LedgerLine* previous = nullptr;
  for (const LedgerLine& line : lines) {
    const std::string period_text = IntZeroPad(line.period, 4);
    if (previous != nullptr && previous->period != line.period) {
      write_totals();
      debit = credit = 0;
    }
    if (previous == nullptr || previous->period != line.period || previous->type != line.type ||
        previous->pzh != line.pzh) {
      auto it = dates.find(VoucherHeadKey(line.period, line.type, line.pzh));
      if (it != dates.end()) date = it->second;
    }
    const double j = ToFloat(line.j), d = ToFloat(line.d);
    balance = Round2(balance + j - d);
    debit += j;
    credit += d;
    GridRow row(kColumns);
    row.Set(kDate, date);
    row.Set(kSysSum, "");
    row.Set(kPeriod, period_text);
    row.Set(kPzh, ZeroPad(line.pzh, 6));
    row.Set(kPz, VoucherWordText(line.type, line.pzh, one));
    row.Set(kType, line.type);
    row.Set(kMem, line.memo);
    row.Set(kJ, AmountText(j));
    row.Set(kD, AmountText(d));
    put_balance(row, balance);
    row.AppendTo(out, true);
    found = true;
    previous = &line;
  }
  if (previous != nullptr) write_totals();
  AppendFooter(out, found, kmname, acname, org, kmno, range);
  return out;
}

OppositeSubject GetOppositeSubject(TBaseTable& lines, const std::string& period,
                                   const std::string& type, const std::string& number, bool debit) {
  OppositeSubject result;
  const std::vector<std::string> conds = {"I_PERIOD=" + period, "I_TYPE=" + type,
                                          "I_PZH=" + number};
  lines.SaveBookmark();
  // Walks one way through the voucher's lines; true when a line of the other side was found.
  auto search = [&](bool backward) {
    auto move = [&] { return backward ? lines.FilterPrior(conds) : lines.FilterNext(conds); };
    while (move()) {
      result.code = lines.FieldValue("I_KMNO");
      const bool other_side = (ToFloat(lines.FieldValue("I_J")) == 0) == debit;
      if (other_side) {
        result.several = move();
        return true;
      }
    }
    return false;
  };
  if (!search(debit)) {
    lines.RestoreBookmark();
    search(!debit);
  }
  lines.RestoreBookmark();
  return result;
}

}  // namespace qirn
