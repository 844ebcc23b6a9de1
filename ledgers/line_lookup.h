// The lookups of voucher lines, voucher heads and opening-balance rows that the ledgers make:
// every ledger finds its rows through these functions only, so that how they are found (the
// table store's in-memory indexes, or a walk) is decided in this one place.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseData;
class TBaseTable;

// One voucher line (table Pz) as the ledgers read it; texts trimmed as the cursor gives them,
// held by the LedgerLines the line belongs to.
struct LedgerLine {
  int32_t record = -1;  // its place in the book file
  int period = 0;       // I_PERIOD read as an integer
  std::string_view type, pzh, kmno;
  std::string_view memo;  // the kept memo: its own, or the nearest earlier one of its period
  std::string_view j, d, mode, modeno;
};

// Lines and the texts they view (kept in blocks that never move, so that the views survive
// moves of the whole).
struct LedgerLines {
  std::vector<LedgerLine> lines;
  // A copy of text that lives as long as this object.
  std::string_view Keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t left_ = 0;
  char* next_ = nullptr;
};

// The lines of periods from..to (I_PERIOD read as an integer) whose I_KMNO begins with
// prefix (byte comparison; an empty prefix selects every line), in table order. `memo` is the
// line's own I_MEM when not empty, else that of the nearest earlier line of its own period,
// in table order, whatever its account, that had one ("" when none): a line's memo does not
// depend on the other periods of the run or on where their lines are stored.
LedgerLines LinesOfPrefix(TBaseData& book, std::string_view prefix, int from, int to);
// The same lines handed one by one to visit (their texts valid during the call only) until
// visit answers false; false then. `most`, when given, is set before the first visit to the
// number of lines the walk looks at (at least the lines it hands on).
bool ForEachLineOfPrefix(TBaseData& book, std::string_view prefix, int from, int to,
                         const std::function<bool(const LedgerLine&)>& visit,
                         size_t* most = nullptr);

// The text "I_KMNO<TAB>I_J<TAB>I_D" of every line of periods from..to, in table order, handed
// to visit (valid during the call only): the cheap walk where only sums are wanted.
void ForEachAmountLine(TBaseData& book, int from, int to,
                       const std::function<void(std::string_view line)>& visit);

// True when the code begins with the prefix (bytes compared; an empty prefix takes any code).
inline bool HasCodePrefix(std::string_view code, std::string_view prefix) {
  return code.size() >= prefix.size() && code.compare(0, prefix.size(), prefix) == 0;
}
// The key of one voucher: "<period><TAB><type><TAB><number>".
std::string VoucherKey(int period, std::string_view type, std::string_view pzh);

// The vouchers of one period of a table (Pz or Pzh) as VoucherRecords finds them with the
// period's decimal text, taken from the index in one pass: for a run that looks up so many of
// a period's vouchers that one pass costs less than a lookup each.
class PeriodVouchers {
 public:
  // After this many lookups in one period a run loads the period.
  static constexpr int kManyLookups = 64;

  // The vouchers of `period` in t.
  void Load(TBaseTable& t, int period);
  bool Holds(int period) const { return loaded_ && period_ == period; }
  // The place of a voucher among the period's (below Count()); -1 when it has no record.
  // Lookups in the order of the period's vouchers cost no search.
  int Find(std::string_view type, std::string_view pzh);
  size_t Count() const { return vouchers_.size(); }
  // A voucher's type and number (trimmed, ASCII letters in capitals).
  std::string_view Type(size_t i) const { return Key(i).substr(0, vouchers_[i].type_size); }
  std::string_view Number(size_t i) const { return Key(i).substr(vouchers_[i].type_size + 1); }
  // Its records, in table order.
  std::span<const int32_t> Records(size_t i) const {
    return std::span<const int32_t>(records_).subspan(vouchers_[i].first, vouchers_[i].count);
  }

 private:
  struct Voucher {
    std::string key;  // the index's whole-key text after the period: type, 1, number
    uint32_t type_size, first, count;
  };
  std::string_view Key(size_t i) const { return vouchers_[i].key; }

  bool loaded_ = false;
  int period_ = 0;
  std::vector<Voucher> vouchers_;
  std::vector<int32_t> records_;
  // By key as the same text, made at the first lookup out of order.
  std::unordered_map<std::string_view, uint32_t, FoldHash, FoldEqual> by_key_;
  size_t next_ = 0;  // where a lookup in order looks first
  std::string key_;
};

// One line of a voucher: where it is and its account.
struct VoucherLineRef {
  int32_t record = -1;
  std::string kmno;
};

// The lines of vouchers, each voucher's lines in table order (looked up on first use).
class VoucherLines {
 public:
  explicit VoucherLines(TBaseData& book);
  ~VoucherLines();
  // The lines of one voucher; empty when there are none.
  const std::vector<VoucherLineRef>& Of(int period, std::string_view type, std::string_view pzh);

 private:
  std::unique_ptr<TBaseTable> lines_;
  int kmno_at_ = -1;
  std::unordered_map<std::string, std::vector<VoucherLineRef>> by_voucher_;
  // Once a period is asked often: its vouchers, and their lines as read.
  int asked_period_ = 0, asked_ = 0;
  PeriodVouchers period_;
  std::vector<std::vector<VoucherLineRef>> period_lines_;
  std::vector<bool> period_read_;
  std::vector<VoucherLineRef> none_;
  std::vector<VoucherLineRef>& Read(std::span<const int32_t> records,
                                    std::vector<VoucherLineRef>& refs);
};

// One opening-balance row (table Bg).
struct BalanceRow {
  std::string kmno, jd, l, jall, dall, wb, num;
};

// The Bg rows of a period (I_PERIOD equal to the period's decimal text), in table order.
std::vector<BalanceRow> BgRowsOfPeriod(TBaseData& book, int period);

// One voucher head (table Pzh) of a period: type, number and date.
struct HeadDate {
  std::string type, pzh, date;
};

// The Pzh rows of a period (I_PERIOD equal to the period's decimal text), in table order.
std::vector<HeadDate> HeadsOfPeriod(TBaseData& book, int period);

// The dates of voucher heads (Pzh), looked up one voucher at a time.
class VoucherDates {
 public:
  explicit VoucherDates(TBaseData& book);
  ~VoucherDates();
  // date := the I_DATE of the first head of that voucher; false (date unchanged) when the
  // voucher has no head.
  bool Find(int period, std::string_view type, std::string_view pzh, std::string& date);

 private:
  std::unique_ptr<TBaseTable> heads_;
  int date_at_ = -1;
  int asked_period_ = 0, asked_ = 0;
  PeriodVouchers period_;  // once a period is asked often
};

}  // namespace qirn
