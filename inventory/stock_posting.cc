// The stock posting engine: every table is read once per posting into keyed maps; each line
// then costs a few look-ups. Lines of one bill see each other's movement, but the stock and
// the ledger change only when the whole bill has passed.
#include "inventory/stock_posting.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/cp936.h"
#include "common/fresh_memory.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/bill_lines.h"
#include "inventory/flat_tables.h"
#include "inventory/helpers.h"
#include "inventory/ledger_rows.h"
#include "inventory/number_text.h"
#include "inventory/record_finds.h"
#include "inventory/record_rows.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

// The stocks of a goods without a batch in its first few stores are found from the goods
// itself; any other stock through the table of all.
constexpr int kStoresAtHand = 8;

struct Stock {
  double q = 0, p = 0, a = 0;
};

// A goods as posting uses it, with the stocks of its first stores (no batch) in it, so that a
// line finds its stock where it finds its goods. Laid out in the order a line reads it.
struct Units {
  int stores_at_hand = 0;
  uint32_t store_at_hand[kStoresAtHand] = {};
  uint32_t id = 0;  // the goods' number in the stock keys
  int factor = 0;
  double inprice = 0;
  std::string unit, bunit;
  Stock stock_at_hand[kStoresAtHand];
};

// Texts that are the same text (ASCII case folded) numbered from 1 in order of first sight.
// Each spelling met is kept for a plain look-up next time.
class TextIds {
 public:
  uint32_t Id(std::string_view text) {
    if (const uint32_t* seen = spelled_.Find(text)) return *seen;
    auto it = ids_.find(text);
    const auto id = it != ids_.end() ? it->second : static_cast<uint32_t>(ids_.size() + 1);
    if (it == ids_.end()) ids_.emplace(std::string(text), id);
    spelled_.Insert(text, id);
    return id;
  }

 private:
  std::unordered_map<std::string, uint32_t, FoldHash, FoldEqual> ids_;
  SpelledTable<uint32_t> spelled_;
};

// The stock of a goods in a store and batch (0: no batch), by their numbers.
struct StockKey {
  uint32_t goods = 0, store = 0, batch = 0;
  bool operator==(const StockKey&) const = default;
};
struct StockKeyHash {
  size_t operator()(const StockKey& k) const {
    uint64_t h = (static_cast<uint64_t>(k.goods) << 32 | k.store) ^
                 static_cast<uint64_t>(k.batch) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h ^ (h >> 33));
  }
};

// How a bill type moves stock.
enum class Rule { kNone, kIn, kBack, kSale, kSaleBack, kMade, kTake, kTakeBack, kLend, kLendBack,
                  kCount, kLoss, kSamePrice, kNewPrice };
Rule RuleOf(std::string_view type) {
  static const std::unordered_map<std::string, Rule> kRules = [] {
    std::unordered_map<std::string, Rule> m;
    const std::pair<const char*, Rule> rules[] = {
        {"进货入库单", Rule::kIn},     {"退货单", Rule::kBack},       {"销售出库单", Rule::kSale},
        {"销售退货单", Rule::kSaleBack}, {"产成品入库单", Rule::kMade}, {"领料单", Rule::kTake},
        {"退料单", Rule::kTakeBack},   {"借出单", Rule::kLend},       {"退还单", Rule::kLendBack},
        {"盘点盈亏单", Rule::kCount},  {"报损单", Rule::kLoss},       {"同价调拨单", Rule::kSamePrice},
        {"变价调拨单", Rule::kNewPrice}};
    for (const auto& [name, rule] : rules) m.emplace(G(name), rule);
    return m;
  }();
  auto it = kRules.find(std::string(type));
  return it == kRules.end() ? Rule::kNone : it->second;
}

// A bill's key: its type and number.
const char* const kKeyFields[] = {"i_btype", "i_bno"};

const char* const kHeadFields[] = {"i_btype", "i_bno", "i_inlib", "i_outlib", "i_g",
                                   "i_xi",    "i_mem", "i_make",  "i_op",     "i_chk",
                                   "i_date",  "i_cli", "i_pro",   "i_proj"};
enum HeadCol { hType, hNo, hInlib, hOutlib, hG, hXi, hMem, hMake, hOp, hChk, hDate, hCli, hPro, hProj, kHeadCols };

// The fields of a line that posting reads (its bill is known from where the line was found).
const char* const kLineFields[] = {"i_no",  "i_num", "i_price", "i_total", "i_unit",
                                   "i_pno", "i_dist", "i_disp", "i_tax",   "i_calcnum",
                                   "i_ot",  "i_bdate", "i_if",  "i_jj_make", "i_jj_price",
                                   "i_jj_total"};
enum LineCol {
  lGoods, lNum, lPrice, lTotal, lUnit, lPno, lDist, lDisp, lTax, lCalcnum, lOt, lBdate, lIf,
  lJjMake, lJjPrice, lJjTotal, kLineCols
};

using HeadRow = PackedRow<kHeadCols>;
using LineRow = PackedRow<kLineCols>;

// The bill key of the line a walk over lib stands on. Lines of one bill mostly follow each
// other: where a line's key fields hold the bytes of the line before, its texts need not be
// read.
class LineKeys {
 public:
  explicit LineKeys(TBaseTable& t) : t_(t), fields_(t, kKeyFields, 2) {
    if (fields_.plain && fields_.idx[0] >= 0 && fields_.idx[1] >= 0) {
      for (int i = 0; i < 2; ++i) raw_[i] = &t.Fields()[static_cast<size_t>(fields_.idx[i])];
    }
  }
  // False when the current line's key fields hold the bytes of the line last asked about (the
  // same key); true when they may hold another key.
  bool Moved() {
    const char* data = raw_[0] != nullptr ? t_.RecordData() : nullptr;
    if (data != nullptr && !last_raw_.empty()) {
      const size_t wa = static_cast<size_t>(raw_[0]->width);
      if (std::memcmp(data + raw_[0]->place, last_raw_.data(), wa) == 0 &&
          std::memcmp(data + raw_[1]->place, last_raw_.data() + wa,
                      static_cast<size_t>(raw_[1]->width)) == 0) {
        return false;
      }
    }
    last_raw_.clear();
    if (data != nullptr) {
      last_raw_.assign(data + raw_[0]->place, static_cast<size_t>(raw_[0]->width));
      last_raw_.append(data + raw_[1]->place, static_cast<size_t>(raw_[1]->width));
    }
    return true;
  }
  // The current line's key, read from its fields.
  const std::string& Read() {
    ReadPacked(t_, fields_, row_);
    BillKey(row_[0], row_[1], key_);
    return key_;
  }
  const std::string& Key() const { return key_; }  // as last read

 private:
  TBaseTable& t_;
  const FieldSet fields_;
  const TableField* raw_[2] = {};
  std::string last_raw_, key_;
  PackedRow<2> row_;
};
using namespace ledger;  // the ledger's columns

class Posting {
 public:
  Posting(TBaseTable& work, TBaseTable& tail) : work_(work), tail_(tail) {}

  // A rebuild: every bill is posted after the opening stock given here, into `out`.
  Writer* rebuild_out = nullptr;
  bool in_step = true;       // the rebuild walks lines and heads together
  bool out_of_step = false;  // they were not in step: the rebuild starts again, by the keys
  void SetOpeningStock(const Units& goods, std::string_view store, const Stock& s) {
    *StockOf(KeyOf(goods, store, "")) = s;
  }

  bool allow_negative = false;

  using GoodsSet = std::unordered_set<std::string, FoldHash, FoldEqual>;
  void LoadUnits(const GoodsSet* wanted) {
    spelled_.Clear();
    if (!work_.Open("wareno")) return;
    static const char* const kFields[] = {"i_no", "i_unit", "i_bunit", "i_unitnum", "i_inprice"};
    enum { wNo, wUnit, wBunit, wUnitNum, wInprice, wCount };
    const FieldSet fields(work_, kFields, wCount);
    if (wanted == nullptr) {
      // Room for the goods the table counts, as many as its file could hold.
      const int64_t fit = work_.db()->File().Size() / (kRecordHeadSize + work_.Layout()->record_length);
      const auto n = static_cast<size_t>(std::clamp<int64_t>(work_.Entry().RecordCount(), 0, fit));
      goods_.reserve(n);
      EnterPagesForWrite(goods_.data(), n * sizeof(Units));
      units_.reserve(n);
    }
    PackedRow<wCount> row;
    for (bool ok = work_.First(); ok; ok = work_.Next()) {
      ReadPacked(work_, fields, row);
      const std::string_view key = row[wNo];
      if (wanted && !wanted->count(key)) continue;
      // The first row of a number holds.
      if (!units_.try_emplace(std::string(key), goods_.size()).second) continue;
      Units& u = goods_.emplace_back();
      u.unit = row[wUnit];
      u.bunit = row[wBunit];
      u.factor = IsSameText(u.unit, u.bunit) ? 0 : static_cast<int>(ToFloat(row[wUnitNum]));
      u.inprice = ToFloat(row[wInprice]);
      u.id = static_cast<uint32_t>(goods_.size());
    }
  }
  // The goods' units. Lines mostly spell a goods number as the goods table does: each spelling
  // met is kept for a plain look-up next time.
  const Units* FindUnits(std::string_view goods) {
    if (const Units* const* seen = spelled_.Find(goods)) return *seen;
    auto it = units_.find(goods);
    const Units* u = it == units_.end() ? nullptr : &goods_[it->second];
    spelled_.Insert(goods, u);
    return u;
  }

  std::string Post();

 private:
  StockKey KeyOf(const Units& goods, std::string_view store, std::string_view batch) {
    return KeyOf(goods, stores_.Id(store), batch);
  }
  StockKey KeyOf(const Units& goods, uint32_t store, std::string_view batch) {
    const std::string_view b = TrimmedView(batch);
    return {goods.id, store, b.empty() ? 0 : batches_.Id(b)};
  }
  // The current bill's change of a stock when it has one, else the stock as posted. The
  // stock is looked up once a bill: its place is kept beside the bill's change (a stock
  // entered as none reads as one never entered; the map's entries stay where they are).
  Stock FindStock(const StockKey& key) {
    for (const Working& w : working_stock_) {
      if (w.key == key) return w.stock;
    }
    Stock* kept = StockOf(key);
    working_stock_.push_back({key, *kept, kept});
    return *kept;
  }
  // Sets the bill's change of a stock found before; where the stock is kept.
  Stock* SetWorkingStock(const StockKey& key, const Stock& st) {
    for (Working& w : working_stock_) {
      if (w.key == key) {
        w.stock = st;
        return w.kept;
      }
    }
    Stock* kept = StockOf(key);
    working_stock_.push_back({key, st, kept});
    return kept;
  }
  // The stock of the key, entered as none when absent (entered, when given, tells); it stays
  // where it is.
  Stock* StockOf(const StockKey& key, bool* entered = nullptr);
  // Asks for the stock of a goods without a batch in a store, when it is at hand (a hint).
  void AskForStock(const Units& u, uint32_t store) const {
    for (int i = 0; i < u.stores_at_hand; ++i) {
      if (u.store_at_hand[i] == store) __builtin_prefetch(&u.stock_at_hand[i]);
    }
  }
  void LoadStock(const GoodsSet& goods);
  bool CutBackDeleted();
  template <class BillOf, class Visit>
  void WalkLines(BillOf bill_of, Visit visit);
  std::string PostEveryBill(Writer& out);
  bool PostInStep(Writer& out, std::string& reply);
  bool PutRows(Writer& out, bool hold, size_t& put);
  std::string PostLines(const HeadRow& head, std::span<const int32_t> recs, Writer& out);
  std::string PostBill(const HeadRow& head, std::span<const LineRow> lines);
  void AddRow(const HeadRow& head, const LineRow& line, std::string_view kind,
              std::string_view store, double n, double pr, double t, double dist, double taxt,
              const Stock& balance, const StockKey& key, std::string_view unit);

  TBaseTable& work_;
  TBaseTable& tail_;
  std::vector<Units> goods_;  // as the goods table gives them, each goods once
  std::unordered_map<std::string, size_t, FoldHash, FoldEqual> units_;  // place in goods_ by number
  SpelledTable<const Units*> spelled_;
  TextIds stores_, batches_;
  std::deque<Stock> stocks_;  // each other stock met, where it stays
  FlatMap<StockKey, uint32_t, StockKeyHash> stock_places_;  // places of the others in stocks_
  struct Working {
    StockKey key;
    Stock stock;
    Stock* kept;  // with its goods or in stocks_
  };
  std::vector<Working> working_stock_;  // the current bill's changes
  std::vector<Row> working_rows_;  // the current bill's ledger rows (the first rows_)
  std::vector<Stock*> row_stocks_;  // the stock each row moves, where it is kept
  size_t rows_ = 0;
  std::string kind_;  // the current bill's movement kind, which its rows view
  size_t bill_ = 0;   // the bills posted so far: the current one's number, from 1
  std::vector<LineRow> lines_;  // the current bill's lines (the first ones), reused
  std::vector<const Units*> line_units_;  // the goods of each
  std::optional<FieldSet> line_fields_;  // of lib on the tail cursor
};

Stock* Posting::StockOf(const StockKey& key, bool* entered) {
  if (entered != nullptr) *entered = false;
  Units* u = key.batch == 0 && key.goods > 0 ? &goods_[key.goods - 1] : nullptr;
  if (u != nullptr) {
    for (int i = 0; i < u->stores_at_hand; ++i) {
      if (u->store_at_hand[i] == key.store) return &u->stock_at_hand[i];
    }
  }
  uint32_t* place = nullptr;
  if (u == nullptr || u->stores_at_hand == kStoresAtHand) {
    place = &stock_places_.At(key);
    if (*place != 0) return &stocks_[*place - 1];
  }
  // A stock met for the first time.
  if (entered != nullptr) *entered = true;
  if (place == nullptr) {
    u->store_at_hand[u->stores_at_hand] = key.store;
    return &u->stock_at_hand[u->stores_at_hand++];
  }
  *place = static_cast<uint32_t>(stocks_.size()) + 1;
  return &stocks_.emplace_back();
}

void Posting::LoadStock(const GoodsSet& goods) {
  if (!tail_.Open("libinfo")) return;
  const int no = tail_.FieldIndex("i_no"), lib = tail_.FieldIndex("i_lib"),
            pno = tail_.FieldIndex("i_pno"), bnum = tail_.FieldIndex("i_bnum"),
            bprice = tail_.FieldIndex("i_bprice"), btotal = tail_.FieldIndex("i_btotal");
  // The balance of a goods in a store and batch is the one of its latest ledger row: the
  // ledger's index of goods, store and batch gives that row of each at once, however long the
  // ledger has grown.
  static const IndexDef by_stock = {{"i_no", false}, {"i_lib", false}, {"i_pno", false}};
  std::vector<int32_t> latest;
  for (const std::string& g : goods) {
    const IndexKey from = {IndexPartOf(g, false)};
    tail_.ScanIndex(by_stock, from, [&](const IndexKey& key, const std::vector<int32_t>& recs) {
      if (key.empty() || key[0].text != from[0].text) return false;
      if (!recs.empty()) latest.push_back(recs.back());
      return true;
    });
  }
  for (int32_t rec : latest) {
    if (!tail_.GoToRecord(rec)) continue;
    const Units* u = FindUnits(Trim(tail_.FieldByIndex(no)));
    if (u == nullptr) continue;  // no line of a goods the goods table lacks is posted
    bool entered = false;
    Stock* st = StockOf(KeyOf(*u, Trim(tail_.FieldByIndex(lib)), tail_.FieldByIndex(pno)), &entered);
    if (entered) {
      *st = Stock{ToFloat(Trim(tail_.FieldByIndex(bnum))), ToFloat(Trim(tail_.FieldByIndex(bprice))),
                  ToFloat(Trim(tail_.FieldByIndex(btotal)))};
    }
  }
}

// The ledger's last rows name a bill that libio no longer holds (deleted without cutting the
// ledger back): those rows go, so that no bill is posted twice. True when the ledger changed.
bool Posting::CutBackDeleted() {
  bool changed = false;
  TBaseTable& heads = work_;
  while (tail_.Open("libinfo") && tail_.Last()) {
    const std::string type = Trim(tail_.FieldValue("i_btype"));
    if (type.empty()) break;
    if (heads.Open("libio") && GoLastOf2(heads, "i_btype", type, "i_bno", Trim(tail_.FieldValue("i_bno")))) break;
    if (!tail_.Delete()) break;
    changed = true;
  }
  return changed;
}

std::string Posting::Post() {
  if (rebuild_out) return PostEveryBill(*rebuild_out);
  // 3. Where posting starts: after the head of the ledger's last bill.
  CutBackDeleted();
  if (!work_.Open("libio") || !work_.First()) return "R=OK";
  bool from_first = true;
  if (tail_.Open("libinfo") && tail_.Last()) {
    const std::string type = Trim(tail_.FieldValue("i_btype"));
    if (!type.empty()) {
      if (GoLastOf2(work_, "i_btype", type, "i_bno", Trim(tail_.FieldValue("i_bno")))) {
        from_first = false;
        if (!work_.Next()) return "R=OK";
      }
    }
  }
  if (from_first) work_.First();
  // 4. The heads to post, in libio order: where each stands and the bill of each key. The
  // heads are read again as their bills are posted.
  std::vector<int32_t> head_recs;
  std::vector<bool> owns_lines;
  BillKeys bill_keys;
  const FieldSet head_key(work_, kKeyFields, 2);
  PackedRow<2> key_row;
  std::string key;
  for (bool ok = true; ok; ok = work_.Next()) {
    ReadPacked(work_, head_key, key_row);
    BillKey(key_row[0], key_row[1], key);
    // A second head of the same type and number gets no lines: they are its first's.
    owns_lines.push_back(bill_keys.Add(key, head_recs.size()));
    head_recs.push_back(work_.RecordOffset());
  }
  const size_t bills = head_recs.size();
  TBaseTable heads(work_.db());
  if (!heads.Open("libio")) return "R=OK";
  // 5. Where their lines are: the record of each line, by bill, in lib order. The lines
  // themselves are read bill by bill as they are posted.
  BillLines bill_lines;
  GoodsSet goods;
  static const char* const kGoodsField[] = {"i_no"};
  // A few bills after a long ledger: their lines through the index of type and number;
  // many bills (a rebuild): one walk over every line.
  if (work_.Open("lib") &&
      bills * 20 < static_cast<size_t>(std::max(work_.Entry().RecordCount(), 0))) {
    const FieldSet goods_field(work_, kGoodsField, 1);
    PackedRow<1> line;
    for (size_t b = 0; b < bills; ++b) {
      if (!owns_lines[b] || !heads.GoToRecord(head_recs[b])) continue;
      ReadPacked(heads, head_key, key_row);
      for (int32_t rec : RecordsOf2(work_, "i_btype", key_row[0], "i_bno", key_row[1])) {
        if (!work_.GoToRecord(rec)) continue;
        ReadPacked(work_, goods_field, line);
        goods.emplace(line[0]);
        bill_lines.Add(b, rec);
      }
    }
  } else if (work_.Open("lib")) {
    bill_lines.Reserve(work_.Entry().RecordCount());
    const FieldSet goods_field(work_, kGoodsField, 1);
    PackedRow<1> goods_line;
    WalkLines([&](std::string_view line_key) { return bill_keys.Find(line_key); },
              [&](size_t bill) {
                ReadPacked(work_, goods_field, goods_line);
                goods.emplace(goods_line[0]);
                bill_lines.Add(bill, work_.RecordOffset());
              });
  }
  bill_lines.Group(bills);
  // 6. and 7. Goods units and the current stock of the goods met.
  if (units_.empty()) LoadUnits(&goods);
  LoadStock(goods);
  // 8. Bill by bill, its lines read through the tail cursor (free from here on).
  if (!work_.Open("libinfo") || !tail_.Open("lib")) return "R=OK";
  line_fields_.emplace(tail_, kLineFields, kLineCols);
  const FieldSet head_fields(heads, kHeadFields, kHeadCols);
  HeadRow head;
  Writer out(work_, false);
  constexpr size_t kAhead = 2;  // the bills whose records are asked for early
  for (size_t b = 0; b < bills; ++b) {
    if (b + kAhead < bills) {
      PrefetchRecord(heads, head_recs[b + kAhead]);
      for (int32_t rec : bill_lines.Of(b + kAhead)) PrefetchRecord(tail_, rec);
    }
    if (bill_lines.Of(b).empty() || !heads.GoToRecord(head_recs[b])) continue;
    ReadPacked(heads, head_fields, head);
    std::string failure = PostLines(head, bill_lines.Of(b), out);
    if (!failure.empty()) return failure;
  }
  return "R=OK";
}

// Walks lib, finding the bill of each line from its key (the bill of the line before when its
// key fields hold the same bytes: lines of one bill mostly follow each other, and their texts
// need not be read), and visits each line of a bill with it (SIZE_MAX: no bill).
template <class BillOf, class Visit>
void Posting::WalkLines(BillOf bill_of, Visit visit) {
  LineKeys keys(work_);
  size_t last_bill = SIZE_MAX;
  for (bool ok = work_.First(); ok; ok = work_.Next()) {
    if (keys.Moved()) last_bill = bill_of(std::string_view(keys.Read()));
    if (last_bill != SIZE_MAX) visit(last_bill);
  }
}

// A rebuild: every bill of libio, from the first, in order, each head taking every line of
// its key (a second head of a key takes none, lines without a head go unposted). Lines mostly
// stand in the order of their heads, each bill's together: they are read once, in step with
// the heads (PostInStep). A book whose lines do not stand so is posted by the bill keys, from
// the ledger's first row again (`out_of_step`).
std::string Posting::PostEveryBill(Writer& out) {
  if (in_step) {
    std::string reply;
    if (!PostInStep(out, reply)) out_of_step = true;
    return reply;
  }
  // The lines of lib are grouped by their key first; then the heads are read once each, in
  // order, each taking the lines of its key.
  BillKeys keys;
  BillLines groups;
  size_t group_count = 0;
  if (work_.Open("lib")) {
    groups.Reserve(work_.Entry().RecordCount());
    WalkLines(
        [&](std::string_view key) {
          const size_t found = keys.Find(key);
          if (found != SIZE_MAX) return found;
          keys.Add(key, group_count);
          return group_count++;
        },
        [&](size_t group) { groups.Add(group, work_.RecordOffset()); });
  }
  groups.Group(group_count);
  std::vector<bool> taken(group_count, false);
  if (!tail_.Open("lib") || !work_.Open("libio")) return "R=OK";
  line_fields_.emplace(tail_, kLineFields, kLineCols);
  const FieldSet head_fields(work_, kHeadFields, kHeadCols);
  HeadRow head;
  ChainAhead heads_ahead(work_, 2);
  std::string key;
  for (bool ok = work_.First(); ok; ok = work_.Next()) {
    heads_ahead.Ask();
    ReadPacked(work_, head_fields, head);
    BillKey(head[hType], head[hNo], key);
    const size_t group = keys.Find(key);
    if (group == SIZE_MAX || taken[group]) continue;
    taken[group] = true;
    // Lines mostly stand in the order of their bills: the next groups are asked for early.
    for (size_t next = group + 1; next < group + 3 && next < group_count; ++next) {
      for (int32_t rec : groups.Of(next)) PrefetchRecord(tail_, rec);
    }
    std::string failure = PostLines(head, groups.Of(group), out);
    if (!failure.empty()) return failure;
  }
  return "R=OK";
}

// Posts one bill: its lines read, its rows made and put into the ledger. "" or the failure.
std::string Posting::PostLines(const HeadRow& head, std::span<const int32_t> recs, Writer& out) {
  size_t n = 0;
  for (int32_t rec : recs) {
    if (!tail_.GoToRecord(rec)) continue;
    if (lines_.size() <= n) lines_.emplace_back();
    ReadPacked(tail_, *line_fields_, lines_[n++]);
  }
  if (n == 0) return "";
  ++bill_;
  std::string failure = PostBill(head, std::span<const LineRow>(lines_.data(), n));
  if (!failure.empty()) return failure;
  size_t put = 0;
  PutRows(out, false, put);
  return "";
}

// Puts the current bill's rows into the ledger from row `put` on. Each row's goods, store and
// batch takes the balance the row leaves in the ledger, as a later posting reads it back: bill
// by bill or all at once, the same balances. `hold`: the ledger is only passed over where it
// holds a row already; false at the first row that would change it.
bool Posting::PutRows(Writer& out, bool hold, size_t& put) {
  for (; put < rows_; ++put) {
    if (!hold) {
      out.Put(working_rows_[put]);
    } else if (!out.PutIfStanding(working_rows_[put])) {
      return false;
    }
    *row_stocks_[put] = Stock{out.Kept(kBnum), out.Kept(kBprice), out.Kept(kBtotal)};
  }
  return true;
}

// Walks the heads and the lines together: each head takes the run of lines at the walk's place
// when they have its key, else none. That is the keys' grouping wherever no key has lines
// elsewhere, before a head of the key or after its run, and no run waits for a later head of
// its key. Proved by the keys of the runs, each entered once: the runs taken as they are
// taken; the rest of lib in a walk over its keys alone, made when posting would first change
// the ledger, or fail, or at the end. Until then the ledger is only passed over where it holds
// the rows already, so a book found out of step has written nothing the grouping road does not
// write. False: out of step (the reply unset).
bool Posting::PostInStep(Writer& out, std::string& reply) {
  reply = "R=OK";
  TBaseTable& heads = work_;
  TBaseTable& lines = tail_;
  if (!lines.Open("lib") || !heads.Open("libio")) return true;
  line_fields_.emplace(lines, kLineFields, kLineCols);
  const FieldSet head_fields(heads, kHeadFields, kHeadCols);
  constexpr uint32_t kNone = RunTakers::kNone;
  RunTakers runs;  // each run met, with the head that took it
  {
    // Room for the heads the table counts, as many as its file could hold.
    const int64_t fit = heads.db()->File().Size() / (kRecordHeadSize + heads.Layout()->record_length);
    runs.Reserve(static_cast<size_t>(std::clamp<int64_t>(heads.Entry().RecordCount(), 0, fit)));
  }
  // Before the proof: the heads that took no lines, by number, with their keys' hashes.
  std::vector<std::pair<uint32_t, uint64_t>> missed;
  bool proven = false;
  LineKeys keys(lines);
  bool more = lines.First();
  std::string run_key;  // of the run at the walk's place, when `more`
  uint64_t run_hash = 0;  // its hash, its slot asked for while the bill before posts
  if (more) {
    keys.Moved();
    run_key = keys.Read();
    run_hash = RunTakers::HashOf(run_key);
    runs.Prefetch(run_hash);
  }
  auto prove = [&] {
    if (more) {
      TBaseTable rest(lines.db());
      if (!rest.Open("lib") || !rest.GoToRecord(lines.RecordOffset())) return false;
      LineKeys rest_keys(rest);
      std::string last;
      for (bool ok = true; ok; ok = rest.Next()) {
        if (!rest_keys.Moved()) continue;
        const std::string& key = rest_keys.Read();
        if (key == last) continue;
        if (!runs.Add(RunTakers::HashOf(key), kNone)) return false;  // a bill's lines in two runs
        last = key;
      }
    }
    for (const auto& [head, hash] : missed) {
      const uint32_t* taker = runs.Find(hash);
      if (taker != nullptr && !(*taker < head)) return false;  // lines after their head
    }
    proven = true;
    return true;
  };
  HeadRow head;
  ChainAhead heads_ahead(heads, 2), lines_ahead(lines, 4);
  std::string key;
  uint32_t h = 0;
  for (bool ok = heads.First(); ok; ok = heads.Next(), ++h) {
    heads_ahead.Ask();
    ReadPacked(heads, head_fields, head);
    BillKey(head[hType], head[hNo], key);
    if (!more || key != run_key) {
      // No lines here: the key has none, or a head before took them, or they stand elsewhere.
      const uint64_t hash = RunTakers::HashOf(key);
      if (!proven) {
        missed.emplace_back(h, hash);
      } else if (const uint32_t* taker = runs.Find(hash); taker != nullptr && *taker == kNone) {
        return false;
      }
      continue;
    }
    if (!proven) {
      if (!runs.Add(run_hash, h)) return false;
    } else {
      // Entered by the proof and not taken yet, as the run is here (else a chain that walks
      // otherwise the second time).
      uint32_t* taker = runs.Find(run_hash);
      if (taker == nullptr || *taker != kNone) return false;
      *taker = h;
    }
    size_t n = 0;
    do {
      lines_ahead.Ask();
      if (lines_.size() <= n) lines_.emplace_back();
      ReadPacked(lines, *line_fields_, lines_[n]);
      spelled_.Prefetch(lines_[n++][lGoods]);
      more = lines.Next();
    } while (more && (!keys.Moved() || keys.Read() == run_key));
    if (more) {
      run_key = keys.Key();
      run_hash = RunTakers::HashOf(run_key);
      runs.Prefetch(run_hash);
    }
    ++bill_;
    std::string failure = PostBill(head, std::span<const LineRow>(lines_.data(), n));
    if (!failure.empty()) {
      if (!proven && !prove()) return false;
      reply = failure;
      return true;
    }
    size_t put = 0;
    if (!PutRows(out, !proven, put)) {
      if (!prove()) return false;
      PutRows(out, false, put);
    }
  }
  return proven || prove();
}

void Posting::AddRow(const HeadRow& head, const LineRow& line, std::string_view kind,
                     std::string_view store, double n, double pr, double t, double dist,
                     double taxt, const Stock& balance, const StockKey& key,
                     std::string_view unit) {
  // The rows of the bill before reuse their room.
  if (rows_ == working_rows_.size()) {
    working_rows_.emplace_back();
    row_stocks_.emplace_back();
  }
  const size_t at = rows_;
  Row& r = working_rows_[rows_++];
  r.bill = bill_;
  std::string_view* x = r.text;
  x[kSmem] = kind;
  x[kBtype] = head[hType];
  x[kBno] = head[hNo];
  x[kNo] = line[lGoods];
  x[kUnit] = unit;
  x[kG] = head[hG];
  r.number[kBnum] = balance.q;
  r.number[kBprice] = balance.p;
  r.number[kBtotal] = balance.a;
  r.number[kNum] = n;
  r.number[kPrice] = pr;
  r.number[kTotal] = t;
  x[kLib] = store;
  x[kPno] = line[lPno];
  x[kXi] = head[hXi];
  x[kTax] = line[lTax];
  x[kDisp] = line[lDisp];
  x[kCalcnum] = line[lCalcnum];
  r.number[kDist] = dist;
  r.number[kTaxt] = taxt;
  x[kMem] = head[hMem];
  x[kOt] = line[lOt];
  x[kMake] = head[hMake];
  x[kOp] = head[hOp];
  x[kChk] = head[hChk];
  x[kDate] = head[hDate];
  x[kBdate] = line[lBdate];
  x[kCli] = head[hCli];
  x[kPro] = head[hPro];
  x[kProj] = head[hProj];
  x[kIf] = line[lIf];
  x[kJjMake] = line[lJjMake];
  x[kJjPrice] = line[lJjPrice];
  x[kJjTotal] = line[lJjTotal];
  row_stocks_[at] = SetWorkingStock(key, balance);
}

std::string Posting::PostBill(const HeadRow& head, std::span<const LineRow> lines) {
  rows_ = 0;
  working_stock_.clear();
  static const std::string kNoStore = G("没有仓库"), kShort = G("数量不够"),
                           kNotPositive = G("数量不能小于零"), kNoIn = G("没有调入仓库"),
                           kNoOut = G("没有调出仓库");
  static const std::string kSameOut = G("同价调出"), kSameIn = G("同价调入"),
                           kChangeOut = G("变价调出"), kChangeIn = G("变价调入");
  auto fail = [&] { return "R=" + std::string(head[hType]) + "-" + std::string(head[hNo]) + ":"; };
  const Rule rule = RuleOf(head[hType]);
  if (rule == Rule::kNone) return "";  // no stock rule: the bill type writes nothing
  const uint32_t in_store = stores_.Id(head[hInlib]), out_store = stores_.Id(head[hOutlib]);
  kind_ = BillTypeToMoveKind(head[hType]);
  const std::string_view kind = kind_;
  const bool same_price = rule == Rule::kSamePrice;
  int sign = 0;
  switch (rule) {
    case Rule::kIn: case Rule::kSaleBack: case Rule::kMade: case Rule::kTakeBack:
    case Rule::kLendBack: case Rule::kCount:
      sign = 1;
      break;
    case Rule::kBack: case Rule::kSale: case Rule::kTake: case Rule::kLend: case Rule::kLoss:
      sign = -1;
      break;
    default:
      break;
  }
  // The goods of every line are found first, then their stocks asked for, so that the trips to
  // memory of a bill's lines overlap instead of following one another.
  line_units_.clear();
  for (const LineRow& line : lines) {
    const Units* u = FindUnits(line[lGoods]);
    line_units_.push_back(u);
    for (size_t at = 0; u != nullptr && at < sizeof(Units); at += 64) {
      __builtin_prefetch(reinterpret_cast<const char*>(u) + at);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const Units* u = line_units_[i];
    if (u == nullptr || !TrimmedView(lines[i][lPno]).empty()) continue;
    AskForStock(*u, in_store);
    if (sign == 0) AskForStock(*u, out_store);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineRow& line = lines[i];
    const std::string_view goods = line[lGoods];
    const Units* u = line_units_[i];
    if (u == nullptr) continue;  // a goods the goods table no longer holds writes nothing
    double n = DecimalValue(line[lNum]), pr = DecimalValue(line[lPrice]),
           t = DecimalValue(line[lTotal]);
    if (!u->bunit.empty() && IsSameText(line[lUnit], u->bunit) && u->factor > 1) {
      n *= u->factor;
      pr /= u->factor;
    }
    auto fallback = [&](Stock& s) {
      if (!(s.p > 0)) s.p = u->inprice;
    };
    if (sign == 0) {  // a transfer: out of one store, into the other
      if (!allow_negative && !(n > 0)) return fail() + std::string(goods) + kNotPositive;
      if (head[hInlib].empty()) return fail() + kNoIn;
      if (head[hOutlib].empty()) return fail() + kNoOut;
      const StockKey out_key = KeyOf(*u, out_store, line[lPno]);
      Stock out = FindStock(out_key);
      out.q = RoundValue(out.q - n);
      if (!allow_negative && out.q < 0) return fail() + std::string(goods) + kShort;
      fallback(out);
      out.a = RoundValue(out.q * out.p);
      AddRow(head, line, same_price ? kSameOut : kChangeOut, head[hOutlib], -n, pr, -t, 0, 0,
             out, out_key, line[lUnit]);
      const StockKey in_key = KeyOf(*u, in_store, line[lPno]);
      Stock in = FindStock(in_key);
      double in_pr = pr, in_t = t;
      if (same_price) {
        in_pr = out.p > 0 ? out.p : u->inprice;
        in.q = RoundValue(in.q + n);
        if (!allow_negative && in.q < 0) return fail() + std::string(goods) + kShort;
        in_t = n * in_pr;
        in.a = RoundValue(in.a + in_t);
        in.p = SafeDivide(in.a, in.q);
      } else {
        in.q = RoundValue(in.q + n);
        if (in_pr > 0) {
          in.a = RoundValue(n * in_pr + in.a);
        } else {
          in_pr = u->inprice;
          in.a = RoundValue(in.q * in.p);
        }
        in.p = SafeDivide(in.a, in.q);
      }
      AddRow(head, line, same_price ? kSameIn : kChangeIn, head[hInlib], n, in_pr, in_t, 0, 0,
             in, in_key, line[lUnit]);
      continue;
    }
    const std::string_view store = head[hInlib];
    if (store.empty()) return fail() + kNoStore;
    const StockKey key = KeyOf(*u, in_store, line[lPno]);
    Stock s = FindStock(key);
    const double before = s.q;
    s.q = RoundValue(s.q + sign * n);
    if (!allow_negative && s.q < 0) {
      if (rule == Rule::kSale) {
        return fail() + std::string(goods) + "[" + std::string(store) + "]" + kShort + ":" +
               FloatText(before) + "-" + FloatText(n);
      }
      return fail() + std::string(goods) + kShort;
    }
    if (rule == Rule::kIn) {
      s.a = RoundValue(n * pr + s.a);
      s.p = SafeDivide(s.a, s.q);
    } else if (rule == Rule::kBack) {
      s.a = RoundValue(s.a - n * pr);
      s.p = SafeDivide(s.a, s.q);
    } else if (rule == Rule::kMade) {
      if (t == 0 || pr == 0) {
        pr = s.p;
        t = s.p * n;
      }
      s.a = RoundValue(s.a + t);
      s.p = SafeDivide(s.a, s.q);
    } else if ((rule == Rule::kCount || rule == Rule::kLoss) && pr > 0) {
      s.a = RoundValue(s.a + sign * t);
      s.p = SafeDivide(s.a, s.q);
    } else {
      fallback(s);
      s.a = RoundValue(s.q * s.p);
    }
    double dist = 0, taxt = 0;
    if (rule == Rule::kIn || rule == Rule::kBack || rule == Rule::kSale || rule == Rule::kSaleBack) {
      dist = DecimalValue(line[lDist]);
      const double disp = DecimalValue(line[lDisp]), tax = DecimalValue(line[lTax]);
      if (disp != 0) dist = RoundValue(n * pr * (10 - disp) / 10 + dist);
      if (tax != 0) taxt = RoundValue(tax * (n * pr));
      dist *= sign;
      taxt *= sign;
    }
    AddRow(head, line, kind, store, sign * n, pr, sign * t, dist, taxt, s, key, line[lUnit]);
  }
  return "";
}

}  // namespace

namespace {
bool AllowNegative(TBaseTable& work, const std::string& allow_negative) {
  if (allow_negative == "1") return true;
  return work.Open("config") && work.FindFirstValue("i_name", "Allow_Lib_num_neg") &&
         IsTrueText(Trim(work.FieldValue("i_val")));
}

// The ledger rows of a posting are written out together at its end.
BookFile* LedgerFile(TBaseTable& t) { return t.db() != nullptr ? &t.db()->File() : nullptr; }

// The opening stock of table bg, a row each, taken as the stock the bills start from.
void PostOpenings(TBaseTable& work, Posting& p, Writer& out) {
  if (!work.Open("bg")) return;
  const std::string kOpening = G("期初");
  static const char* const kFields[] = {"i_no", "i_num", "i_price", "i_total", "i_unit", "i_lib"};
  enum { bGoods, bNum, bPrice, bTotal, bUnit, bStore, bCount };
  const FieldSet fields(work, kFields, bCount);
  PackedRow<bCount> row;
  for (bool ok = work.First(); ok; ok = work.Next()) {
    ReadPacked(work, fields, row);
    const std::string_view goods = row[bGoods];
    double num = ToFloat(row[bNum]);
    const Units* u = p.FindUnits(goods);
    if (num == 0 || u == nullptr) continue;
    double price = ToFloat(row[bPrice]);
    const double total = ToFloat(row[bTotal]);
    std::string_view unit = row[bUnit];
    if (IsSameText(unit, u->bunit) && !u->bunit.empty()) {
      unit = u->unit;
      if (u->factor > 1) {
        num = SafeRoundTo(-8, num * u->factor);
        price = SafeDivide(total, num);
      }
    }
    const std::string_view store = row[bStore];
    Row r;
    r.text[kSmem] = kOpening;
    r.text[kNo] = goods;
    r.text[kUnit] = unit;
    r.number[kNum] = r.number[kBnum] = num;
    r.number[kPrice] = r.number[kBprice] = price;
    r.number[kTotal] = r.number[kBtotal] = total;
    r.unset = 1ull << kDist | 1ull << kTaxt;
    r.text[kLib] = store;
    out.Put(r);
    // The last opening row of a goods and store holds, as the ledger's walk back finds;
    // its stock is what the row leaves in the ledger.
    p.SetOpeningStock(*u, store, Stock{out.Kept(kBnum), out.Kept(kBprice), out.Kept(kBtotal)});
  }
}
}  // namespace

std::string TJxcRec::PostBills(const std::string& allow_negative) {
  BookFileBatch batch(LedgerFile(work_));
  Posting p(work_, tail_);
  p.allow_negative = AllowNegative(work_, allow_negative);
  std::string reply = p.Post();
  batch.Commit();
  return reply;
}

std::string TJxcRec::RebuildWithOpening(const std::string& allow_negative) {
  // The ledger is written over from its first row: rows that come out as they stand are not
  // written again, and what is left over after the last row goes.
  BookFileBatch batch(LedgerFile(work_));
  const bool negative = AllowNegative(work_, allow_negative);
  // The lines read in step with their heads, else (found out of step, with nothing written
  // that this does not write) all again from the first row, by the bill keys.
  for (const bool in_step : {true, false}) {
    Posting p(work_, tail_);
    p.allow_negative = negative;
    p.LoadUnits(nullptr);
    if (!opening_.Open("libinfo")) return "R=OK";
    Writer out(opening_, true);
    p.rebuild_out = &out;
    p.in_step = in_step;
    PostOpenings(work_, p, out);
    const std::string reply = p.Post();
    if (p.out_of_step) continue;
    out.End();
    batch.Commit();
    return reply;
  }
  return "R=OK";
}

}  // namespace qirn
