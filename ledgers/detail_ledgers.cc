// Rep_MX, Rep_MX_3 and the opposite account of a voucher line. Both ledgers select the lines
// whose account code begins with the requested code; neither writes to the book.
#include "ledgers/detail_ledgers.h"

#include <algorithm>
#include <memory>
#include <tuple>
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

// A long ledger's room is reserved once this many line rows show their size.
constexpr size_t kRowsMeasured = 64;

const std::string& SeveralMark() {
  static const std::string s = G("等");
  return s;
}

// The opposite account of voucher lines: for the line's voucher, the first other accounts
// after the line, then before it, two at most; the first one's code and full name, and "等"
// when there were two.
class OppositeAccounts {
 public:
  explicit OppositeAccounts(TBaseData& book) : vouchers_(book) {
    TextList names;
    book.SubjectNameMap(0, names, true, true);
    for (const std::string& n : names) full_names_.emplace(LineName(n), LineValue(n));
  }

  std::string Of(const LedgerLine& line) {
    const auto& voucher = vouchers_.Of(line.period, line.type, line.pzh);
    size_t n = 0;
    while (n < voucher.size() && voucher[n].record != line.record) ++n;
    const std::string* found[2] = {nullptr, nullptr};
    int count = 0;
    for (size_t k = n + 1; k < voucher.size() && count < 2; ++k) {
      if (voucher[k].kmno != line.kmno) found[count++] = &voucher[k].kmno;
    }
    for (size_t k = n; k > 0 && count < 2; --k) {
      if (voucher[k - 1].kmno != line.kmno) found[count++] = &voucher[k - 1].kmno;
    }
    if (count == 0) return "";
    std::string cell = *found[0];
    auto name = full_names_.find(cell);
    if (name != full_names_.end()) cell += name->second;
    if (count > 1) cell += SeveralMark();
    return cell;
  }

 private:
  VoucherLines vouchers_;  // looked up as the lines ask
  std::unordered_map<std::string, std::string> full_names_;
};

// The rows of Rep_MX, fed with the selected lines in period order: each period opens from
// its own opening balances and ends with its totals when it had lines.
class DetailLedgerWriter {
 public:
  DetailLedgerWriter(TBaseData& book, std::string& out, const std::string& kmno, int from,
                     bool words, bool one_pz, OppositeAccounts* opposite)
      : book_(book),
        out_(out),
        kmno_(kmno),
        from_(from),
        words_(words),
        one_pz_(one_pz),
        opposite_(opposite),
        dates_(book),
        row_(kColumns) {
    Open(from);
  }

  // False when the line's period lies before the current one (the lines are not in period
  // order); nothing is written then.
  bool Line(const LedgerLine& line) {
    if (line.period < period_) return false;
    // Periods between without lines write nothing.
    if (period_ < line.period) {
      Close();
      Open(line.period);
    }
    if (lines_ == 0) {
      dates_.Load(period_);
      period_text_ = std::to_string(period_);
      last_type_.clear();
      last_pzh_.clear();
    }
    const double j = ToFloat(line.j), d = ToFloat(line.d);
    debit_ += j;
    credit_ += d;
    balance_ += j - d;
    // The lines of one voucher share its date.
    if (lines_ == 0 || last_type_ != line.type || last_pzh_ != line.pzh) {
      date_ = dates_.Of(line.type, line.pzh);
      last_type_.assign(line.type);
      last_pzh_.assign(line.pzh);
    }
    ++lines_;
    row_.Clear();
    row_.Set(kDate, date_);
    row_.Set(kPeriod, period_text_);
    row_.Set(kPzh, line.pzh);
    row_.Set(kPz, VoucherWordText(line.type, line.pzh, one_pz_));
    row_.Set(kType, line.type);
    row_.Set(kMem, line.memo);
    row_.Set(kJ, AmountText(j));
    row_.Set(kD, AmountText(d));
    SetBalance(row_, kL, kJd, balance_, words_);
    row_.Set(kMode, line.mode);
    row_.Set(kModeNo, line.modeno);
    if (opposite_ != nullptr) row_.Set(kOkm, opposite_->Of(line));
    row_.AppendTo(out_);
    return true;
  }

  // Ends the last period with lines (the periods after it write nothing). True when a line
  // was written.
  bool Finish() {
    Close();
    return found_;
  }

 private:
  void Open(int p) {
    period_ = p;
    const PeriodOpening opening = OpeningOfPrefix(book_, p, kmno_);
    balance_ = opening.balance;
    year_debit_ = opening.year_debit;
    year_credit_ = opening.year_credit;
    debit_ = credit_ = 0;
    lines_ = 0;
    if (p != from_) return;
    row_.Clear();
    row_.Set(kMem, CaptionOpening());
    row_.Set(kJ, AmountText(year_debit_));
    row_.Set(kD, AmountText(year_credit_));
    SetBalance(row_, kL, kJd, balance_, words_);
    row_.AppendTo(out_);
  }

  void Close() {
    if (lines_ == 0) return;
    found_ = true;
    for (const auto& [caption, j, d] :
         {std::tuple{&CaptionPeriodTotal(), debit_, credit_},
          std::tuple{&CaptionYearTotal(), debit_ + year_debit_, credit_ + year_credit_}}) {
      row_.Clear();
      row_.Set(kSysSum, "1");
      row_.Set(kMem, *caption);
      row_.Set(kJ, AmountText(j));
      row_.Set(kD, AmountText(d));
      row_.AppendTo(out_);
    }
    lines_ = 0;
  }

  TBaseData& book_;
  std::string& out_;
  const std::string& kmno_;
  const int from_;
  const bool words_, one_pz_;
  OppositeAccounts* opposite_;
  RunDates dates_;
  GridRow row_;
  int period_ = 0;
  int lines_ = 0;  // lines written in the current period
  bool found_ = false;
  double balance_ = 0, year_debit_ = 0, year_credit_ = 0, debit_ = 0, credit_ = 0;
  std::string period_text_, date_, last_type_, last_pzh_;
};

// Lines of several periods in period order, each period's in table order.
void SortByPeriod(std::vector<LedgerLine>& lines) {
  auto by_period = [](const LedgerLine& a, const LedgerLine& b) { return a.period < b.period; };
  if (!std::is_sorted(lines.begin(), lines.end(), by_period))
    std::stable_sort(lines.begin(), lines.end(), by_period);
}

}  // namespace

PeriodOpening OpeningOfPrefix(TBaseData& book, int period, std::string_view kmno) {
  PeriodOpening out;
  for (const BalanceRow& r : BgRowsOfPeriod(book, period)) {
    if (!HasCodePrefix(r.kmno, kmno)) continue;
    const double l = ToFloat(r.l);
    out.balance += r.jd == WordDebit() ? l : -l;
    out.year_debit += ToFloat(r.jall);
    out.year_credit += ToFloat(r.dall);
  }
  return out;
}

std::string Rep_MX(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                   const std::string& period, const std::string& kmno, const std::string& kmname,
                   const std::string& acname, const std::string& okm, const std::string& jd,
                   const std::string& org, const std::string& range) {
  const int from = ToInt(bgperiod), to = ToInt(period);
  const bool words = jd == "1", with_okm = okm == "1", one = one_pz == "1";
  std::string out = kHeader;
  bool found = false;
  if (from <= to) {
    std::unique_ptr<OppositeAccounts> opposite;
    if (with_okm) opposite = std::make_unique<OppositeAccounts>(book);
    // The lines straight from the walk while they come in period order (they mostly do);
    // else all of them again, sorted by period, each period's in table order.
    DetailLedgerWriter writer(book, out, kmno, from, words, one, opposite.get());
    size_t most = 0, lines = 0;
    const size_t start = out.size();
    auto visit = [&](const LedgerLine& line) {
      if (!writer.Line(line)) return false;
      if (++lines == kRowsMeasured) ReserveRows(out, start, lines, most - lines);
      return true;
    };
    if (ForEachLineOfPrefix(book, kmno, from, to, visit, &most)) {
      found = writer.Finish();
    } else {
      out = kHeader;
      LedgerLines run = LinesOfPrefix(book, kmno, from, to);
      SortByPeriod(run.lines);
      DetailLedgerWriter sorted(book, out, kmno, from, words, one, opposite.get());
      for (const LedgerLine& line : run.lines) sorted.Line(line);
      found = sorted.Finish();
    }
  }
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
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
  // The opening of the run: the first period's opening rows.
  bool opening_found = false;
  double opening = 0, opening_debit = 0, opening_credit = 0;
  for (const BalanceRow& r : BgRowsOfPeriod(book, from)) {
    if (!HasCodePrefix(r.kmno, kmno)) continue;
    opening_found = true;
    const double l = ToFloat(r.l);
    opening += r.jd == WordCredit() ? -l : l;
    opening_debit += ToFloat(r.jall);
    opening_credit += ToFloat(r.dall);
  }

  std::string out;
  bool found = false;
  double balance = 0, year_debit = 0, year_credit = 0, debit = 0, credit = 0;
  GridRow row(kColumns);
  VoucherDates dates(book);
  std::string date, last_type, last_pzh;
  int last_period = 0;
  bool any_line = false;
  auto start = [&] {
    out = kHeader;
    found = opening_found;
    balance = Round2(opening);
    year_debit = Round2(opening_debit);
    year_credit = Round2(opening_credit);
    debit = credit = 0;
    date.clear();
    any_line = false;
    row.Clear();
    row.Set(kMem, CaptionOpeningThree());
    row.Set(kJ, AmountText(year_debit));
    row.Set(kD, AmountText(year_credit));
    put_balance(row, balance);
    row.AppendTo(out, true);
  };
  auto write_totals = [&] {
    year_debit = Round2(year_debit + Round2(debit));
    year_credit = Round2(year_credit + Round2(credit));
    for (const auto& [caption, j, d] :
         {std::tuple{&CaptionPeriodTotal(), Round2(debit), Round2(credit)},
          std::tuple{&CaptionYearTotalThree(), year_debit, year_credit}}) {
      row.Clear();
      row.Set(kSysSum, "1");
      row.Set(kMem, *caption);
      row.Set(kJ, AmountText(j));
      row.Set(kD, AmountText(d));
      row.AppendTo(out, true);
    }
  };
  // One line; false when it lies in an earlier period than the line before (not in order).
  auto add_line = [&](const LedgerLine& line) {
    if (any_line && line.period < last_period) return false;
    if (any_line && line.period != last_period) {
      write_totals();
      debit = credit = 0;
    }
    // A voucher without a head keeps the date of the line before it.
    if (!any_line || line.period != last_period || line.type != last_type || line.pzh != last_pzh) {
      dates.Find(line.period, line.type, line.pzh, date);
      last_type.assign(line.type);
      last_pzh.assign(line.pzh);
    }
    last_period = line.period;
    any_line = true;
    const double j = ToFloat(line.j), d = ToFloat(line.d);
    balance = Round2(balance + j - d);
    debit += j;
    credit += d;
    row.Clear();
    row.Set(kDate, date);
    row.Set(kSysSum, "");
    row.Set(kPeriod, IntZeroPad(line.period, 4));
    row.Set(kPzh, ZeroPad(line.pzh, 6));
    row.Set(kPz, VoucherWordText(line.type, line.pzh, one));
    row.Set(kType, line.type);
    row.Set(kMem, line.memo);
    row.Set(kJ, AmountText(j));
    row.Set(kD, AmountText(d));
    put_balance(row, balance);
    row.AppendTo(out, true);
    found = true;
    return true;
  };
  start();
  // Straight from the walk while the lines come in period order; else again, sorted.
  size_t most = 0, lines = 0;
  const size_t first = out.size();
  auto visit = [&](const LedgerLine& line) {
    if (!add_line(line)) return false;
    if (++lines == kRowsMeasured) ReserveRows(out, first, lines, most - lines);
    return true;
  };
  if (!ForEachLineOfPrefix(book, kmno, from, to, visit, &most)) {
    start();
    LedgerLines run = LinesOfPrefix(book, kmno, from, to);
    SortByPeriod(run.lines);
    for (const LedgerLine& line : run.lines) add_line(line);
  }
  if (any_line) write_totals();
  AppendLedgerEnd(out, found, kmname, acname, org, kmno, range);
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
