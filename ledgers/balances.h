// The figures every report starts from: opening-balance lines of a period, voucher lines of a
// period or a run of periods, sums over an account code and all codes below it, the first
// period of a quarter and of a year, and the voucher-date cache of the book.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseData;
class TBaseTable;
class PeriodVouchers;

// Balance line: code TAB side TAB balance TAB year debit before TAB year credit before.
// Voucher line: code TAB debit TAB credit. Each loader empties the list and leaves it sorted.
void LoadSubjectBalances(TBaseData& book, int period, TextList& list);
void SumPzOfPeriod(TBaseData& book, int period, TextList& list);
void SumPzOfPeriodRange(TBaseData& book, int from, int to, TextList& list);

// First period of the quarter and of the year of a period that begins in calendar month
// `month`, periods spanning `months` months each. Not clamped: may be below 1.
int QuarterStartPeriod(int period, int month, int months);
int YearStartPeriod(int period, int month, int months);
// The voucher lines from the quarter or year start (at least period 1) to the period.
void SumQuarterToDate(TBaseData& book, int period, int month, TextList& list, int months);
void SumYearToDate(TBaseData& book, int period, int month, TextList& list, int months);

// Sums over the lines whose code begins with `code` (a run of the sorted list).
struct PrefixBalances {
  double debit_side = 0, credit_side = 0, year_debit = 0, year_credit = 0;  // each Round2
};
PrefixBalances SumBalancesOfPrefix(std::string_view code, const TextList& balance_lines);
struct PrefixSums {
  double debit = 0, credit = 0;
};
PrefixSums SumLinesOfPrefix(std::string_view code, const TextList& voucher_lines);
// The debit-positive opening of the code and its sub-codes (Round2); adds the matching lines'
// year sums to book.YearDebitBefore and book.YearCreditBefore.
double OpeningOfPrefix(TBaseData& book, std::string_view code, const TextList& balance_lines);
// book.PeriodDebit and book.PeriodCredit := the sums of the matching voucher lines.
void PeriodSumsOfPrefix(TBaseData& book, std::string_view code, const TextList& voucher_lines);
// Appends "<I_KMNO>=<I_JD>" for every account.
void SubjectSideLines(TBaseData& book, TextList& list);

// The voucher-date cache: loaded for one period at a time and kept until vouchers change or
// the book object is bound to another book.
void LoadPzDates(TBaseData& book, int period);
// LoadPzDates with the period's voucher heads already read (HeadsOfPeriod).
struct HeadDate;
void LoadPzDatesFrom(TBaseData& book, int period, const std::vector<HeadDate>& heads);
// The cached date of a voucher ("" when absent or of another period than the cached one).
std::string GetPzDate(const TBaseData& book, int period, std::string_view type,
                      std::string_view number);

// The dates of a run's vouchers as GetPzDate gives them once LoadPzDates has loaded their
// period, for a run that asks for the dates of many vouchers: each voucher is found by a hash
// of the period's heads rather than by halving the cache's sorted list. The cache answers
// where it holds the period already, and is loaded where only its order can decide (two heads
// of one key, or a key with "=").
class RunDates {
 public:
  explicit RunDates(TBaseData& book);
  ~RunDates();
  // The period whose vouchers Of answers next.
  void Load(int period);
  // The voucher's date ("" when it has no head).
  const std::string& Of(std::string_view type, std::string_view number);

 private:
  TBaseData& book_;
  std::unique_ptr<TBaseTable> heads_;
  int date_at_ = -1;
  int period_ = 0;
  bool by_cache_ = true;  // the book's cache answers for the period
  std::unique_ptr<PeriodVouchers> vouchers_;
  std::vector<bool> shared_;  // by voucher: another head has its cache key
  // By the cache's key without its period (type, TAB, number padded with zeros to 5 places):
  // the place of its voucher, or -1 where several heads share the key. Made when needed.
  std::unordered_map<std::string, int32_t, FoldHash, FoldEqual> by_key_;
  bool keyed_ = false;
  std::string key_, date_;
  void KeyAll();
  const std::string& CacheKey(std::string_view type, std::string_view number);
};

}  // namespace qirn
