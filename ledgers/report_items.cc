// One statement run: the book's work lists are prepared for the report period, then every
// reference is evaluated in order. A reference without a period word always reads the run's
// own figures; one with a period word reads that period's balances and movements.
#include "ledgers/report_items.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "ledgers/balances.h"
#include "ledgers/cash_flow_data.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Each word is converted to the book's code page on first use and kept for the process, so G runs
// once per word.
const std::string& CashFlowWord() { static const std::string s = G("现金流量"); return s; }
const std::string& UnknownWord() { static const std::string s = G("不认识"); return s; }
const std::string& PreviousWord() { static const std::string s = G("上期"); return s; }
const std::string& MonthWord() { static const std::string s = G("月"); return s; }
const std::string& ThisYearWord() { static const std::string s = G("本年"); return s; }
const std::string& ProfitLineName() { static const std::string s = G("--损益--="); return s; }
const std::string& DebitWord() { static const std::string s = G("借"); return s; }
constexpr int kMonthsAYear = 12;

// kUnknown stands for any item word that is not in ItemOf's table.
enum class Item {
  kOpening, kOpeningDebit, kOpeningCredit, kDebit, kCredit, kNet, kYearDebit, kYearCredit,
  kYearStart, kClosing, kIncrease, kDecrease, kYearIncrease, kYearDecrease, kUnknown
};

// The search is linear, and the exact bytes must match after conversion, so surrounding spaces or
// another spelling give kUnknown.
Item ItemOf(const std::string& word) {
  static const struct { const char* utf8; Item item; } kItems[] = {
      {"期初余额", Item::kOpening},    {"期初借方", Item::kOpeningDebit},
      {"期初贷方", Item::kOpeningCredit}, {"本期借方", Item::kDebit},
      {"本期贷方", Item::kCredit},     {"本期发生", Item::kNet},
      {"期末借方", Item::kYearDebit},  {"期末贷方", Item::kYearCredit},
      {"年初数", Item::kYearStart},    {"期末余额", Item::kClosing},
      {"期增加额", Item::kIncrease},   {"期减少额", Item::kDecrease},
      {"年增加额", Item::kYearIncrease}, {"年减少额", Item::kYearDecrease},
  };
  // The words in the book's code page, converted once.
  static const std::vector<std::pair<std::string, Item>> words = [] {
    std::vector<std::pair<std::string, Item>> w;
    for (const auto& k : kItems) w.emplace_back(G(k.utf8), k.item);
    return w;
  }();
  for (const auto& [text, item] : words)
    if (word == text) return item;
  return Item::kUnknown;
}

// Because start and end are year * 100 + month, ranges compare as plain integers. For example,
// year 5 month 11 gives 511, which is below year 6 month 1 (601).
struct PeriodLine {
  int64_t start = 0, end = 0;  // year * 100 + month, in 64 bits: any 32-bit year may come
  int start_month = 0;
};

// The expected line shape is "<y>,<m>=<y>,<m>". start_month is kept apart because PeriodStartMonth
// reports the month alone.
PeriodLine ParsePeriodLine(const std::string& line) {
  const std::string from = StrBefore("=", line), to = StrAfter("=", line);
  PeriodLine p;
  p.start_month = ToInt(Trim(CommaField(from, 1)));
  p.start = int64_t{ToInt(Trim(CommaField(from, 0)))} * 100 + p.start_month;
  p.end = int64_t{ToInt(Trim(CommaField(to, 0)))} * 100 + ToInt(Trim(CommaField(to, 1)));
  return p;
}

// The period list read once: line n is period n + 1; an empty line contains no month.
struct PeriodList {
  // Blank lines are kept as empty entries so that index i still stands for period i + 1.
  explicit PeriodList(const TextList& lines) {
    periods.reserve(lines.size());
    for (const std::string& line : lines) {
      blank.push_back(Trim(line).empty());
      periods.push_back(blank.back() ? PeriodLine{} : ParsePeriodLine(line));
    }
  }
  // When ranges overlap, the first listed period wins. The result is -1 when no non-blank line
  // covers the month.
  int PeriodOfMonth(int year, int month) const {
    const int64_t ym = int64_t{year} * 100 + month;
    for (size_t i = 0; i < periods.size(); ++i) {
      if (!blank[i] && periods[i].start <= ym && ym <= periods[i].end) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  // The result is -1 for a period outside the list. A blank line's period yields 0.
  int PeriodStartMonth(int period) const {
    if (period < 1 || static_cast<size_t>(period) > periods.size()) return -1;
    return periods[static_cast<size_t>(period) - 1].start_month;
  }

  std::vector<PeriodLine> periods;
  std::vector<bool> blank;
};

// A month word ("1月" to "12月"): its month; 0 for any other word.
int MonthOfWord(const std::string& word) {
  if (word.size() <= MonthWord().size() ||
      word.compare(word.size() - MonthWord().size(), MonthWord().size(), MonthWord()) != 0) {
    return 0;
  }
  const std::string number = word.substr(0, word.size() - MonthWord().size());
  const int m = IsDigits(number) ? ToInt(number) : 0;
  return m >= 1 && m <= kMonthsAYear ? m : 0;
}

// "i_period=<n>" lines for the periods from..to that the book has.
std::string PeriodConditions(TBaseData& book, int from, int to) {
  const NumberRun periods = BookPeriodRun(book, from, to);
  std::string out;
  for (int64_t p = periods.first; p <= periods.last; ++p) {
    out += "i_period=" + std::to_string(p) + "\r\n";
  }
  return out;
}

// A Run holds the book and the request by reference and changes the book's shared work lists. It
// is built and used within one GetReport_Data call.
class Run {
 public:
  // mons is at least 1. Cut mode is on for any cut_pztype other than "-1", including an empty one.
  Run(TBaseData& book, const ReportDataRequest& r)
      : b_(book), r_(r), period_(ToInt(Trim(r.period))), year_(ToInt(Trim(r.year))),
        mon_(ToInt(Trim(r.mon))), mons_(std::max(1, ToInt(Trim(r.mons)))),
        pe_(SplitLines(r.pe)), quarter_(r.jibao == "1"), whole_year_(r.jibao == "2"),
        only_bg_(r.only_bg == "1"), cut_(r.cut_pztype != "-1") {
    // What the references ask of the period list is read from it once a run: the period of
    // each month of the report year, and the year list of the cash-flow references.
    for (int m = 1; m <= kMonthsAYear; ++m) month_periods_[m] = pe_.PeriodOfMonth(year_, m);
  }

  // Prepare must run before any Evaluate, because every reference reads the lists it fills. Blank
  // lines are echoed unchanged, and other lines are trimmed before evaluation.
  std::string Answer() {
    Prepare();
    std::string out;
    for (const std::string& line : SplitLines(r_.txt)) {
      out += Trim(line).empty() ? line : Evaluate(Trim(line));
      out += "\r\n";
    }
    // The profit line is added only in cut mode without only_bg. profit_ is filled by Prepare.
    if (cut_ && !only_bg_) out += ProfitLineName() + profit_ + "\r\n";
    return out;
  }

 private:
  // The start is never below period 1, whatever the quarter or year helpers return.
  int RangeStart() const {
    const int start = quarter_ ? QuarterStartPeriod(period_, mon_, mons_)
                               : YearStartPeriod(period_, mon_, mons_);
    return std::max(1, start);
  }

  // The ready flags are cleared so that sums cached on the book by an earlier run are not reused.
  void Prepare() {
    b_.ItemSumsOfPeriodReady = b_.ItemSumsOfRangeReady = b_.ItemSumsOfYearReady = false;
    // Sides sorted by code, found by binary search.
    b_.SubjectSideList.clear();
    SubjectSideLines(b_, b_.SubjectSideList);
    // The sort uses FoldedCompare on the code, which must match the order IndexOfNameSorted
    // searches in.
    std::stable_sort(b_.SubjectSideList.begin(), b_.SubjectSideList.end(),
                     [](const std::string& a, const std::string& c) {
                       return FoldedCompare(LineName(a), LineName(c)) < 0;
                     });
    // A quarter or year run loads the balances of its range's first period, so openings are those
    // of the range.
    LoadSubjectBalances(b_, quarter_ || whole_year_ ? RangeStart() : period_, b_.BalanceList);
    b_.RangeLineList.clear();
    if (only_bg_) {
      b_.LineList.clear();
    } else if (cut_) {
      CutLines();
      profit_ = ProfitOfLines();
      // A quarter or year run in cut mode reads the earlier periods of its range whole and
      // the report period up to the cut voucher.
      if (quarter_ || whole_year_) {
        SumPzOfPeriodRange(b_, RangeStart(), period_ - 1, b_.RangeLineList);
        b_.RangeLineList.insert(b_.RangeLineList.end(), b_.LineList.begin(), b_.LineList.end());
        SortByTextOrder(b_.RangeLineList);
      }
    } else {
      SumPzOfPeriod(b_, period_, b_.LineList);
      if (quarter_) SumQuarterToDate(b_, period_, mon_, b_.RangeLineList, mons_);
      if (whole_year_) SumYearToDate(b_, period_, mon_, b_.RangeLineList, mons_);
    }
    // Marking the report period as loaded lets UsePeriod skip reloading it. The copies let a later
    // reference switch back after another period has replaced the lists.
    b_.CachedPeriod = period_;
    run_balances_ = b_.BalanceList;
    run_lines_ = b_.LineList;
  }

  // The report period's voucher lines in table order, leaving out the cut voucher (or, unless
  // cut_one_pz is "1", stopping at its first line).
  void CutLines() {
    b_.LineList.clear();
    TBaseTable t(b_.BookFile.get());
    if (!t.Open("Pz")) return;
    const std::string p = std::to_string(period_);
    const bool skip_one = r_.cut_one_pz == "1";
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (!IsSameTrimmedText(t.FieldValue("I_PERIOD"), p)) continue;
      // The period is compared trimmed, but the voucher type and number are compared exactly as
      // stored.
      if (t.FieldValue("I_TYPE") == r_.cut_pztype && t.FieldValue("I_PZH") == r_.cut_pzh) {
        if (skip_one) continue;
        break;
      }
      b_.LineList.push_back(t.FieldValue("I_KMNO") + "\t" + t.FieldValue("I_J") + "\t" +
                            t.FieldValue("I_D"));
    }
    SortByTextOrder(b_.LineList);
  }

  // This sums debit minus credit of the cut lines whose code starts with the class digit. For
  // example, a line with 0 and 500 plus one with 300 and 0 gives -200.
  std::string ProfitOfLines() const {
    const char cls = r_.new_ruler == "1" ? '6' : '5';
    double sum = 0;
    for (const std::string& line : b_.LineList) {
      if (line.empty() || line[0] != cls) continue;
      sum += TabFieldAsFloat(line, 1) - TabFieldAsFloat(line, 2);
    }
    return FloatText(Round2(sum));
  }

  // Points the book's lists at period p's figures.
  void UsePeriod(int p) {
    if (p == b_.CachedPeriod) return;
    if (p == period_) {
      b_.BalanceList = run_balances_;
      b_.LineList = run_lines_;
    } else {
      LoadSubjectBalances(b_, p, b_.BalanceList);
      if (only_bg_) {
        b_.LineList.clear();
      } else {
        SumPzOfPeriod(b_, p, b_.LineList);
      }
    }
    b_.CachedPeriod = p;
  }

  // A reference splits at its dots, as in "1001.期初余额.上期", into code, item and word.
  std::string Evaluate(const std::string& ref) {
    const std::string code = StrBefore(".", ref);
    const std::string rest = StrAfter(".", ref);
    const std::string item = StrBefore(".", rest), word = StrAfter(".", rest);
    // Cash-flow references pass their code as the item to CashFlow.
    if (item == CashFlowWord()) return CashFlow(ref, code, word);
    int p = period_;
    if (!word.empty()) {
      p = PeriodOfWord(word);
      if (p <= 0) return "";
    }
    UsePeriod(p);
    // Range lines stand only for the report period itself. A reference to another period reads
    // that period's lines alone.
    const bool range = p == period_ && (quarter_ || whole_year_);
    return BalanceItem(code, item, word, range ? b_.RangeLineList : b_.LineList);
  }

  std::string BalanceItem(const std::string& code, const std::string& item,
                          const std::string& word, const TextList& lines) {
    // Both values are zeroed, then read back after OpeningOfPrefix has run.
    b_.YearDebitBefore = b_.YearCreditBefore = 0;
    const int at = IndexOfNameSorted(code, b_.SubjectSideList);
    // An unknown code or an empty item yields an empty line, not "name=".
    if (code.empty() || at < 0) return "";
    const bool debit = LineValue(b_.SubjectSideList[at]) == DebitWord();
    std::string name = code + "." + item;
    if (!word.empty()) name += "." + word;
    if (item.empty()) return "";
    const Item which = ItemOf(item);
    if (which == Item::kUnknown) return name + "=" + UnknownWord();

    // For example, a debit subject with o 100, d 30, c 10, yd 200 and yc 150 gives net 20, jd 230,
    // jc 160, e 120 and h 70. Its closing is then 120 and its year start is 120 - 230 + 160 = 50.
    const double o = OpeningOfPrefix(b_, code, b_.BalanceList);
    const double yd = Round2(b_.YearDebitBefore), yc = Round2(b_.YearCreditBefore);
    double d = 0, c = 0;
    // Opening items skip the movement sums, leaving d and c at 0.
    if (which != Item::kOpening && which != Item::kOpeningDebit &&
        which != Item::kOpeningCredit) {
      PeriodSumsOfPrefix(b_, code, lines);
      d = Round2(b_.PeriodDebit);
      c = Round2(b_.PeriodCredit);
    }
    const double net = Round2(d - c), jd = Round2(yd + d), jc = Round2(yc + c),
                 e = Round2(o + d - c), h = Round2(jd - jc);
    // The sign makes a balance on the subject's own side show as positive.
    const double sign = debit ? 1 : -1;
    double v = 0;
    switch (which) {
      case Item::kOpening: v = sign * o; break;
      case Item::kOpeningDebit: v = yd; break;
      case Item::kOpeningCredit: v = yc; break;
      case Item::kDebit: v = d; break;
      case Item::kCredit: v = c; break;
      case Item::kNet: v = sign * net; break;
      case Item::kYearDebit: v = jd; break;
      case Item::kYearCredit: v = jc; break;
      case Item::kYearStart: v = debit ? Round2(e - jd + jc) : Round2(jd - jc - e); break;
      case Item::kClosing: v = sign * e; break;
      case Item::kIncrease: v = sign * net; break;
      case Item::kDecrease: v = -sign * net; break;
      case Item::kYearIncrease: v = sign * h; break;
      case Item::kYearDecrease: v = -sign * h; break;
      case Item::kUnknown: break;
    }
    return name + "=" + FloatText(v + 0.0);  // + 0.0 turns -0 into 0
  }

  // "上期": the period before the report period; a month word: the period of that month of
  // the report year; -1 when there is none.
  int PeriodOfWord(const std::string& word) const {
    if (word == PreviousWord()) return period_ < 2 ? -1 : period_ - 1;
    const int m = MonthOfWord(word);
    return m == 0 ? -1 : month_periods_[m];
  }

  // "i_period=<n>" for each period that holds a month from 1 to the report period's start
  // month, each once. The months are those of a year, whatever the period list names.
  const std::string& YearList() {
    if (year_list_) return *year_list_;
    year_list_.emplace();
    const NumberRun months = RunWithin(1, pe_.PeriodStartMonth(period_), 1, kMonthsAYear);
    int last = -1;
    for (int64_t m = months.first; m <= months.last; ++m) {
      const int p = month_periods_[m];
      if (p > 0 && p != last) *year_list_ += "i_period=" + std::to_string(p) + "\r\n";
      if (p > 0) last = p;
    }
    return *year_list_;
  }

  // A report period missing from the period list makes every cash-flow reference empty.
  std::string CashFlow(const std::string& ref, const std::string& item, const std::string& word) {
    if (pe_.PeriodStartMonth(period_) < 0) return "";
    const std::string& year_list = YearList();
    if (word == ThisYearWord()) {
      return ref + "=" + GetReportData_XJ_Year(b_, year_list, item, true);
    }
    int p = period_;
    if (!word.empty()) {
      p = PeriodOfWord(word);
      if (p <= 0) return "";
    }
    // Unless flow_only_one is "1", the figure is always the sum over year_list, whatever the word
    // says.
    if (r_.flow_only_one != "1") return ref + "=" + GetItemSumOfPeriods(b_, year_list, item, false);
    if (quarter_) {
      return ref + "=" + GetItemSumOfPeriods(
                             b_, PeriodConditions(b_, QuarterStartPeriod(p, mon_, mons_), p), item,
                             false);
    }
    if (whole_year_) {
      return ref + "=" + GetItemSumOfPeriods(
                             b_, PeriodConditions(b_, YearStartPeriod(p, mon_, mons_), p), item,
                             true);
    }
    return ref + "=" + GetReportData_XJ(b_, std::to_string(p), item);
  }

  TBaseData& b_;
  const ReportDataRequest& r_;
  const int period_, year_, mon_, mons_;
  const PeriodList pe_;
  // Index 0 is unused. Months no period covers hold -1.
  int month_periods_[kMonthsAYear + 1] = {};
  std::optional<std::string> year_list_;
  const bool quarter_, whole_year_, only_bg_, cut_;
  // Outside cut mode profit_ stays "0", but Answer does not print it then.
  std::string profit_ = "0";
  TextList run_balances_, run_lines_;
};

}  // namespace

// Each of these free helpers parses the list again on every call.
int PeriodOfMonth(int year, int month, const TextList& period_list) {
  return PeriodList(period_list).PeriodOfMonth(year, month);
}

int PeriodStartMonth(int period, const TextList& period_list) {
  return PeriodList(period_list).PeriodStartMonth(period);
}

int PeriodOfWord(const std::string& word, int period, const TextList& period_list, int year) {
  if (word == PreviousWord()) return period < 2 ? -1 : period - 1;
  const int m = MonthOfWord(word);
  return m == 0 ? -1 : PeriodOfMonth(year, m, period_list);
}

std::string GetReport_Data(TBaseData& book, const ReportDataRequest& request) {
  return Run(book, request).Answer();
}

}  // namespace qirn
