// Balance and voucher-line loaders, prefix sums, quarter and year starts, and the voucher-date
// cache. Sorted lists keep the lines of a code and of every code below it together.
#include "ledgers/balances.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Calls visit on every line of the sorted list in the run that begins at the first line whose
// first field begins with code (compared byte for byte) and ends at the first that does not.
// The run is found by halving where the list order puts it, else by a scan from the top.
template <class Visit>
void ForPrefixRun(std::string_view code, const TextList& lines, Visit visit) {
  auto it = std::lower_bound(
      lines.begin(), lines.end(), code,
      [](const std::string& line, std::string_view c) { return ListOrderCompare(line, c) < 0; });
  // Only a code with letters can have its run elsewhere (a line that differs in case only).
  const bool folded_only = it != lines.end() && !HasCodePrefix(*it, code) &&
                           it->size() >= code.size() &&
                           FoldedCompare(std::string_view(*it).substr(0, code.size()), code) == 0;
  if (folded_only || (it != lines.end() && it != lines.begin() && HasCodePrefix(*(it - 1), code))) {
    it = std::find_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return HasCodePrefix(line, code); });
  }
  for (; it != lines.end() && HasCodePrefix(*it, code); ++it) visit(*it);
}

const std::string& DebitWord() {
  static const std::string s = G("借");
  return s;
}
const std::string& CreditWord() {
  static const std::string s = G("贷");
  return s;
}

std::string DateKey(int period, std::string_view type, std::string_view number) {
  std::string key = IntZeroPad(period, 3);
  key += '\t';
  key += type;
  key += '\t';
  key += ZeroPad(number, 5);
  return key;
}

}  // namespace

void LoadSubjectBalances(TBaseData& book, int period, TextList& list) {
  list.clear();
  for (const BalanceRow& r : BgRowsOfPeriod(book, period)) {
    list.push_back(r.kmno + "\t" + r.jd + "\t" + r.l + "\t" + r.jall + "\t" + r.dall);
  }
  SortByTextOrder(list);
}

void SumPzOfPeriod(TBaseData& book, int period, TextList& list) {
  SumPzOfPeriodRange(book, period, period, list);
}

void SumPzOfPeriodRange(TBaseData& book, int from, int to, TextList& list) {
  list.clear();
  ForEachAmountLine(book, from, to, [&list](std::string_view line) { list.emplace_back(line); });
  SortByTextOrder(list);
}

int QuarterStartPeriod(int period, int month, int months) {
  if (months > 1) return period;
  switch (month) {
    case 2:
    case 5:
    case 8:
    case 11:
      return period - 1;
    case 3:
    case 6:
    case 9:
    case 12:
      return period - 2;
    default:
      return period;
  }
}

int YearStartPeriod(int period, int month, int months) {
  if (months > 1) {  // in 64 bits: a month from a request may be any 32-bit number
    const int64_t start = int64_t{period} - (int64_t{month} - 1) / months;
    return static_cast<int>(std::clamp<int64_t>(start, INT_MIN, INT_MAX));
  }
  if (month >= 1 && month <= 12) return period - (month - 1);
  return period;
}

void SumQuarterToDate(TBaseData& book, int period, int month, TextList& list, int months) {
  SumPzOfPeriodRange(book, std::max(1, QuarterStartPeriod(period, month, months)), period, list);
}

void SumYearToDate(TBaseData& book, int period, int month, TextList& list, int months) {
  SumPzOfPeriodRange(book, std::max(1, YearStartPeriod(period, month, months)), period, list);
}

PrefixBalances SumBalancesOfPrefix(std::string_view code, const TextList& balance_lines) {
  PrefixBalances s;
  ForPrefixRun(code, balance_lines, [&](const std::string& line) {
    const double l = TabFieldAsFloat(line, 2);
    if (TabField(line, 1) == DebitWord()) {
      s.debit_side += l;
    } else {
      s.credit_side += l;
    }
    s.year_debit += TabFieldAsFloat(line, 3);
    s.year_credit += TabFieldAsFloat(line, 4);
  });
  s.debit_side = Round2(s.debit_side);
  s.credit_side = Round2(s.credit_side);
  s.year_debit = Round2(s.year_debit);
  s.year_credit = Round2(s.year_credit);
  return s;
}

PrefixSums SumLinesOfPrefix(std::string_view code, const TextList& voucher_lines) {
  PrefixSums s;
  ForPrefixRun(code, voucher_lines, [&](const std::string& line) {
    s.debit += TabFieldAsFloat(line, 1);
    s.credit += TabFieldAsFloat(line, 2);
  });
  s.debit = Round2(s.debit);
  s.credit = Round2(s.credit);
  return s;
}

double OpeningOfPrefix(TBaseData& book, std::string_view code, const TextList& balance_lines) {
  double b = 0;
  ForPrefixRun(code, balance_lines, [&](const std::string& line) {
    const double l = TabFieldAsFloat(line, 2);
    b += TabField(line, 1) == CreditWord() ? -l : l;
    book.YearDebitBefore += TabFieldAsFloat(line, 3);
    book.YearCreditBefore += TabFieldAsFloat(line, 4);
  });
  return Round2(b);
}

void PeriodSumsOfPrefix(TBaseData& book, std::string_view code, const TextList& voucher_lines) {
  book.PeriodDebit = 0;
  book.PeriodCredit = 0;
  ForPrefixRun(code, voucher_lines, [&](const std::string& line) {
    book.PeriodDebit += TabFieldAsFloat(line, 1);
    book.PeriodCredit += TabFieldAsFloat(line, 2);
  });
}

void SubjectSideLines(TBaseData& book, TextList& list) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Subject")) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    list.push_back(t.FieldValue("I_KMNO") + "=" + t.FieldValue("I_JD"));
  }
}

void LoadPzDates(TBaseData& book, int period) {
  if (book.DateCachePeriod == std::to_string(period)) return;
  LoadPzDatesFrom(book, period, HeadsOfPeriod(book, period));
}

void LoadPzDatesFrom(TBaseData& book, int period, const std::vector<HeadDate>& heads) {
  const std::string p = std::to_string(period);
  if (book.DateCachePeriod == p) return;
  book.DateCachePeriod = p;
  book.DateCache.clear();
  for (const HeadDate& h : heads) {
    book.DateCache.push_back(DateKey(period, h.type, h.pzh) + "=" + h.date);
  }
  std::stable_sort(book.DateCache.begin(), book.DateCache.end(),
                   [](const std::string& a, const std::string& b) {
                     return FoldedCompare(LineName(a), LineName(b)) < 0;
                   });
}

std::string GetPzDate(const TBaseData& book, int period, std::string_view type,
                      std::string_view number) {
  if (book.DateCachePeriod != std::to_string(period)) return "";
  return GetValueOfSorted(DateKey(period, type, number), book.DateCache);
}

RunDates::RunDates(TBaseData& book)
    : book_(book),
      heads_(std::make_unique<TBaseTable>(book.BookFile.get())),
      vouchers_(std::make_unique<PeriodVouchers>()) {
  if (heads_->Open("Pzh")) date_at_ = heads_->FieldIndex("I_DATE");
}

RunDates::~RunDates() = default;

namespace {

// ZeroPad(a, 5) == ZeroPad(b, 5) for two texts of digits.
bool PadAlike(std::string_view a, std::string_view b) {
  if (a.size() > 5 || b.size() > 5) return a == b;
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  return a == b;
}

}  // namespace

void RunDates::Load(int period) {
  period_ = period;
  by_key_.clear();
  keyed_ = false;
  // The heads' type and number as the cache reads them are the index's key texts where they
  // are plain fixed fields.
  auto plain = [&](std::string_view name) {
    const int at = heads_->FieldIndex(name);
    return at >= 0 && heads_->Fields()[at].type != kTypeVar && !heads_->Fields()[at].sec;
  };
  by_cache_ = book_.DateCachePeriod == std::to_string(period) || !heads_->HasTable() ||
              !plain("I_TYPE") || !plain("I_PZH");
  if (!by_cache_) {
    vouchers_->Load(*heads_, period);
    const size_t n = vouchers_->Count();
    shared_.assign(n, false);
    // Numbers of digits that pad alike have one value: they stand side by side in the index.
    bool side_by_side = true;
    for (size_t i = 0; i < n && !by_cache_; ++i) {
      const std::string_view type = vouchers_->Type(i), pzh = vouchers_->Number(i);
      // A cache line's name ends at its first "=": such a head may answer another key.
      by_cache_ =
          type.find('=') != std::string_view::npos || pzh.find('=') != std::string_view::npos;
      if (vouchers_->Records(i).size() > 1) shared_[i] = true;
      side_by_side = side_by_side && IsDigits(pzh) && type.find('\t') == std::string_view::npos;
    }
    if (!by_cache_ && side_by_side) {
      for (size_t i = 1; i < n; ++i) {
        if (vouchers_->Type(i) == vouchers_->Type(i - 1) &&
            PadAlike(vouchers_->Number(i), vouchers_->Number(i - 1))) {
          shared_[i] = shared_[i - 1] = true;
        }
      }
    } else if (!by_cache_) {
      KeyAll();
    }
  }
  if (by_cache_) LoadPzDates(book_, period);
}

void RunDates::KeyAll() {
  keyed_ = true;
  by_key_.reserve(vouchers_->Count());
  for (size_t i = 0; i < vouchers_->Count(); ++i) {
    auto [it, added] = by_key_.try_emplace(CacheKey(vouchers_->Type(i), vouchers_->Number(i)),
                                           static_cast<int32_t>(i));
    if (added) continue;
    if (it->second >= 0) shared_[static_cast<size_t>(it->second)] = true;
    shared_[i] = true;
    it->second = -1;
  }
}

const std::string& RunDates::CacheKey(std::string_view type, std::string_view number) {
  key_.assign(type);
  key_ += '\t';
  key_ += ZeroPad(number, 5);
  return key_;
}

const std::string& RunDates::Of(std::string_view type, std::string_view number) {
  date_.clear();
  if (!by_cache_) {
    int at = vouchers_->Find(type, number);
    if (at < 0) {
      // Another head's number may pad as this one does.
      if (!keyed_) KeyAll();
      auto it = by_key_.find(CacheKey(type, number));
      if (it == by_key_.end()) return date_;  // a key with "=" is never a cache line's name
      at = it->second;
    }
    if (at >= 0 && !shared_[static_cast<size_t>(at)]) {
      if (heads_->GoToRecord(vouchers_->Records(static_cast<size_t>(at)).front()))
        date_ = heads_->FieldByIndex(date_at_);
      return date_;
    }
    LoadPzDates(book_, period_);
  }
  date_ = GetPzDate(book_, period_, type, number);
  return date_;
}

}  // namespace qirn
