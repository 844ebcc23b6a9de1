// What the inventory reports share: the request's store and date tests, reading a table's rows
// field by field without copies, the movement kinds and their valuation, sums per group written
// in key order, the grid text, and the cached name look-ups. Reports only read the book.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseTable;
class TJxcData;

// ---- The request's store and dates ------------------------------------------------------

// The store, period and date tests of one report run. Date texts are read once each.
class ReportFilter {
 public:
  ReportFilter(std::string_view lib, std::string_view all, std::string_view bgdate,
               std::string_view eddate);

  // An empty lib passes every store; otherwise the store's name must hold the lib, byte for
  // byte and starting at one of its characters: a lib of 01 keeps the stores 01, 101 and 01A.
  bool Store(std::string_view store) const;
  // all "1", or a date from bgdate through eddate (whole days); an undated row fails.
  bool Period(std::string_view date);
  // all "1", an undated row, or a date not after eddate.
  bool AsAt(std::string_view date);
  // As AsAt, but an undated row fails unless all is "1".
  bool UpTo(std::string_view date);
  // A dated row before bgdate (never with all "1").
  bool Before(std::string_view date);
  // A dated row after eddate (never with all "1").
  bool After(std::string_view date);

  const std::string& lib() const { return lib_; }

 private:
  double Day(std::string_view date);

  std::string lib_;
  bool all_;
  double bg_, ed_;
  std::unordered_map<std::string, double> days_;
  std::string last_date_;  // the text last read, and its day
  double last_day_ = 0;
};

// ---- Movement kinds ----------------------------------------------------------------------------

enum class Kind {
  kOther,
  kOpening,
  kPurchase,
  kPurchaseBack,
  kSale,
  kSaleBack,
  kMade,
  kTake,
  kTakeBack,
  kLend,
  kLendBack,
  kCount,
  kLoss,
  kSameOut,
  kSameIn,
  kChangeOut,
  kChangeIn
};
Kind KindOf(std::string_view smem);  // byte for byte; kOther for any other text
// The value of a ledger row as the stock-value reports count it: the price for opening stock,
// purchases and their returns; price, else cost, for production, stocktake, write-off and
// transfers out at a new price; the average cost for the rest.
double StockValue(Kind k, double price, double cost);
double PriceElseCost(double price, double cost);

// The kinds a report keeps; an empty set keeps every kind.
class KindSet {
 public:
  KindSet(std::initializer_list<Kind> kinds) {
    for (Kind k : kinds) bits_ |= Bit(k);
  }
  bool Has(Kind k) const { return bits_ == 0 || (bits_ & Bit(k)) != 0; }
  bool All() const { return bits_ == 0; }

 private:
  static unsigned Bit(Kind k) { return 1u << static_cast<unsigned>(k); }
  unsigned bits_ = 0;
};

// ---- Reading rows -----------------------------------------------------------------------------

// Reads chosen fields of the current record of a cursor in one pass; each field trimmed.
class RowReader {
 public:
  RowReader(TBaseTable& t, const std::vector<std::string_view>& fields);
  void Read();  // the cursor's current record
  std::string_view Text(int i) const {
    const Span& s = spans_[static_cast<size_t>(i)];
    return std::string_view(text_.data() + s.at, s.size);
  }
  std::string Str(int i) const { return std::string(Text(i)); }
  double Num(int i) const;  // 0 when the text is no number
  // Asks for the wanted fields of a record that will be read soon (a hint only).
  void Prefetch(int32_t rec);

 private:
  struct Span {
    uint32_t at = 0, size = 0;
  };
  TBaseTable& t_;
  std::vector<int> idx_;
  std::string text_;
  std::vector<uint32_t> at_;
  std::vector<Span> spans_;
  int64_t span_ = 0;             // a record with its head
  std::vector<int32_t> places_;  // where the wanted fixed fields lie in a record
};

// The ledger fields the reports read, by name.
enum LedgerField : int {
  kSmem,
  kBtype,
  kBno,
  kNo,
  kUnit,
  kNum,
  kPrice,
  kTotal,
  kDisp,
  kDist,
  kTaxt,
  kBnum,
  kBprice,
  kBtotal,
  kLib,
  kPno,
  kBdate,
  kCalcnum,
  kDate,
  kMake,
  kOp,
  kCli,
  kPro,
  kProj,
  kG,
  kJjMake,
  kJjPrice,
  kLedgerFieldCount
};

// A walk over the stock ledger (libinfo) in table order reading the wanted fields.
class LedgerReader {
 public:
  LedgerReader(TJxcData& book, std::initializer_list<LedgerField> wanted);
  ~LedgerReader();
  // Rows of other kinds are passed over with only their kind read.
  void KeepOnly(const KindSet& kinds) { kinds_ = kinds; }
  bool First();  // true while there is a current row; its fields are read
  bool Next();
  // Visits the rows whose goods number is `no` (trimmed, case ignored), in table order,
  // through the ledger's goods index.
  template <class Visit>
  void ForGoods(std::string_view no, Visit visit) {
    const std::vector<int32_t> recs = GoodsRecords(no);
    constexpr size_t kAhead = 4;  // the rows lie apart in the file: each is asked for early
    for (size_t i = 0; i < recs.size(); ++i) {
      if (i + kAhead < recs.size()) row_->Prefetch(recs[i + kAhead]);
      if (GoTo(recs[i])) visit();
    }
  }
  std::string_view Text(LedgerField f) const { return row_->Text(pos_[f]); }
  std::string Str(LedgerField f) const { return row_->Str(pos_[f]); }
  double Num(LedgerField f) const { return row_->Num(pos_[f]); }

 private:
  std::vector<int32_t> GoodsRecords(std::string_view no);
  bool GoTo(int32_t rec);
  bool Read(bool ok);
  bool ReadKept(bool ok);  // from the current row on, the first of a kept kind

  std::unique_ptr<TBaseTable> cursor_;
  std::unique_ptr<RowReader> row_;
  std::array<int, kLedgerFieldCount> pos_{};
  KindSet kinds_ = {};
  int smem_ = -1;     // the kind's field index in the table
  std::string kind_;  // the kind of the row passed over
};

// The change each ledger row made to the posting engine's balance of its goods, store and batch:
// the row's balance (i_bnum, i_btotal) less that of the row before it of the same goods, store and
// batch. The rows of a store summed up to a date give that store's stock as the posting engine
// holds it, whatever price each movement was made at; every report that shows a stock value
// counts it so. Rows are handed over in table order, every row of the ledger (or of one goods).
class BalanceSteps {
 public:
  struct Step {
    double quantity = 0, value = 0;
  };
  // The reader must have read kNo, kLib, kPno, kBnum and kBtotal.
  Step Of(const LedgerReader& r);

 private:
  std::unordered_map<std::string, std::pair<double, double>> last_;  // folded key -> balance
  std::string key_;
};

// A walk over another table of the book with its own cursor; no table walks as empty.
class TableReader {
 public:
  TableReader(TJxcData& book, std::string_view table, const std::vector<std::string_view>& fields);
  ~TableReader();
  bool First();
  bool Next();
  bool Last();
  bool Prior();
  // The rows whose fields a and b hold va and vb (as the finds compare), in table order.
  std::vector<int32_t> RecordsOf(std::string_view fa, std::string_view va, std::string_view fb,
                                 std::string_view vb);
  bool GoTo(int32_t rec);
  std::string_view Text(int i) const { return row_.Text(i); }
  std::string Str(int i) const { return row_.Str(i); }
  double Num(int i) const { return row_.Num(i); }

 private:
  bool Read(bool ok);
  std::unique_ptr<TBaseTable> cursor_;
  bool open_;
  RowReader row_;
};

// ---- Groups
// --------------------------------------------------------------------------------------

// Sums per group key. Keys compare without regard to ASCII letter case; a group keeps the key text
// and the descriptive texts of its first row in table order. Groups come out in key order (the
// lists' case-insensitive order); an empty key is no group.
template <int N>
class Groups {
 public:
  struct Group {
    std::string key;
    std::vector<std::string> texts;
    std::array<double, N> sum{};
    bool moved = false;  // a row of the group had a non-zero quantity (as the report says)
  };
  // The group of a key, made (with its texts) when it is new; nullptr for an empty key.
  Group* Of(std::string_view key, std::initializer_list<std::string_view> texts = {}) {
    if (key.empty()) return nullptr;
    if (last_ != SIZE_MAX && key == last_key_) return &groups_[last_];  // rows of one key in a run
    last_key_.assign(key);
    folded_.assign(key);
    for (char& c : folded_) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    auto it = index_.find(folded_);
    if (it != index_.end()) {
      last_ = it->second;
      return &groups_[last_];
    }
    last_ = groups_.size();
    index_.emplace(folded_, last_);
    Group& g = groups_.emplace_back();
    g.key.assign(key);
    for (std::string_view t : texts) g.texts.emplace_back(t);
    return &g;
  }
  // The groups in key order.
  std::vector<Group*> Sorted() {
    std::vector<Group*> out;
    out.reserve(groups_.size());
    for (Group& g : groups_) out.push_back(&g);
    SortGroupKeys(out);
    return out;
  }
  size_t size() const { return groups_.size(); }

 private:
  template <class P>
  static void SortGroupKeys(std::vector<P>& v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const P& a, const P& b) { return ListOrderCompare(a->key, b->key) < 0; });
  }
  std::deque<Group> groups_;  // a group stays where it is while others are added
  std::unordered_map<std::string, size_t> index_;
  std::string folded_, last_key_;
  size_t last_ = SIZE_MAX;
};

// A key of two parts, compared part by part.
std::string PairKey(std::string_view a, std::string_view b);

// ---- Grid text -----------------------------------------------------------------------------

// A reply of header lines, "__$begin_data$__" and tab rows, each line ended by CR LF.
class GridText {
 public:
  explicit GridText(std::initializer_list<std::string_view> header);
  GridText() = default;  // rows only, for a reply whose first rows are known last
  void Rows(std::string_view rows) { out_ += rows; }  // rows of a rows-only GridText
  GridText& Cell(std::string_view text);              // the next cell of the row being written
  GridText& Num(double x);                            // its shortest number text
  GridText& R(double x);                              // rounded (RoundValue) first
  GridText& Empty(int n = 1);                         // n empty cells
  void EndRow();
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

// The rows of a row-set reply: "main=" lines, one "F=" line, "V=" lines.
class RowSetText {
 public:
  RowSetText& Main(std::string_view field, std::string_view value);
  RowSetText& Fields(std::string_view names);
  RowSetText& Cell(std::string_view text);
  RowSetText& Num(double x);
  RowSetText& R(double x);
  void EndRow();
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

// ---- Names ---------------------------------------------------------------------------------

// Look-ups of one field by a key field (the first row whose key equals the code, case ignored),
// each code found once per report run and kept; a code no row holds gives "" and is not kept.
// `dash` and `tab` name fields added after "-" (when not empty) and after a tab.
class CachedLookup {
 public:
  CachedLookup(TJxcData& book, std::string_view table, std::string_view key_field,
               std::string_view value_field, std::string_view dash = {}, std::string_view tab = {});
  ~CachedLookup();
  const std::string& operator()(std::string_view code);

 private:
  TJxcData& book_;
  std::string table_, key_, value_, dash_, tab_;
  std::unordered_map<std::string, std::string> names_;  // folded code -> text of its first row
  std::string none_;
};

// The value field of the rows whose key is one of `keys` (case ignored), as a map from the
// folded key to the value of its first row; empty when keys is empty.
std::unordered_map<std::string, std::string> LoadNameList(TJxcData& book, std::string_view table,
                                                          std::string_view key_field,
                                                          const std::vector<std::string>& keys,
                                                          std::string_view value_field);

}  // namespace qirn
