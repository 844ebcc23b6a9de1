// The stock posting engine: every table is read once per posting into keyed maps; each line
// then costs a few look-ups. Lines of one bill see each other's movement, but the stock and
// the ledger change only when the whole bill has passed.
#include "inventory/stock_posting.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/helpers.h"
#include "inventory/record_finds.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

struct Units {
  std::string unit, bunit;
  int factor = 0;
  double inprice = 0;
  uint32_t id = 0;  // the goods' number in the stock keys
};

struct Stock {
  double q = 0, p = 0, a = 0;
};

// Texts that are the same text (ASCII case folded) numbered from 1 in order of first sight.
class TextIds {
 public:
  uint32_t Id(std::string_view text) {
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<uint32_t>(ids_.size() + 1);
    ids_.emplace(std::string(text), id);
    return id;
  }

 private:
  std::unordered_map<std::string, uint32_t, FoldHash, FoldEqual> ids_;
};

// The stock of a goods in a store and batch (0: no batch), by their numbers.
struct StockKey {
  uint32_t goods = 0, store = 0, batch = 0;
  bool operator==(const StockKey&) const = default;
};
struct StockKeyHash {
  size_t operator()(const StockKey& k) const {
    uint64_t h = (static_cast<uint64_t>(k.goods) << 32 | k.store) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29) ^ (static_cast<uint64_t>(k.batch) * 0xBF58476D1CE4E5B9ull));
  }
};
using StockMap = std::unordered_map<StockKey, Stock, StockKeyHash>;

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

// The ledger's columns, in the order a row is built.
const std::vector<std::string>& LedgerFields() {
  static const std::vector<std::string> f = {
      "i_smem", "i_btype", "i_bno",  "i_no",    "i_unit",   "i_g",      "i_bnum",
      "i_bprice", "i_btotal", "i_num", "i_price", "i_total", "i_lib",  "i_pno",
      "i_xi",   "i_tax",  "i_disp", "i_calcnum", "i_dist", "i_taxt",  "i_mem",
      "i_ot",   "i_make", "i_op",   "i_chk",   "i_date",   "i_bdate", "i_cli",
      "i_pro",  "i_proj", "i_if",   "i_jj_make", "i_jj_price", "i_jj_total"};
  return f;
}
enum LedgerCol {
  kSmem, kBtype, kBno, kNo, kUnit, kG, kBnum, kBprice, kBtotal, kNum, kPrice, kTotal, kLib, kPno,
  kXi, kTax, kDisp, kCalcnum, kDist, kTaxt, kMem, kOt, kMake, kOp, kChk, kDate, kBdate, kCli,
  kPro, kProj, kIf, kJjMake, kJjPrice, kJjTotal, kLedgerCols
};

const char* const kHeadFields[] = {"i_btype", "i_bno", "i_inlib", "i_outlib", "i_g",
                                   "i_xi",    "i_mem", "i_make",  "i_op",     "i_chk",
                                   "i_date",  "i_cli", "i_pro",   "i_proj"};
enum HeadCol { hType, hNo, hInlib, hOutlib, hG, hXi, hMem, hMake, hOp, hChk, hDate, hCli, hPro, hProj, kHeadCols };

const char* const kLineFields[] = {"i_btype", "i_bno",  "i_no",   "i_num",     "i_price",
                                   "i_total", "i_unit", "i_pno",  "i_dist",    "i_disp",
                                   "i_tax",   "i_calcnum", "i_ot", "i_bdate",  "i_if",
                                   "i_jj_make", "i_jj_price", "i_jj_total"};
enum LineCol { lType, lNo, lGoods, lNum, lPrice, lTotal, lUnit, lPno, lDist, lDisp, lTax, lCalcnum, lOt, lBdate, lIf, lJjMake, lJjPrice, lJjTotal, kLineCols };

using Row = std::vector<std::string>;  // a ledger row being built

// A head or line read in one pass: its fields joined, with where each begins.
template <int N>
struct PackedRow {
  std::string text;
  uint32_t at[N] = {};
  uint32_t begin[N] = {}, end[N] = {};  // each field trimmed (Trim)
  std::string_view operator[](int i) const {
    return std::string_view(text.data() + begin[i], end[i] - begin[i]);
  }
  void Trim() {
    for (int i = 0; i < N; ++i) {
      const size_t b = at[i];
      const size_t e = (i + 1 < N ? at[i + 1] : text.size()) - 1;  // before the separator
      const std::string_view v = TrimmedView(std::string_view(text.data() + b, e - b));
      begin[i] = static_cast<uint32_t>(v.data() - text.data());
      end[i] = begin[i] + static_cast<uint32_t>(v.size());
    }
  }
};
using HeadRow = PackedRow<kHeadCols>;
using LineRow = PackedRow<kLineCols>;

std::vector<int> IndexesOf(TBaseTable& c, const char* const* names, int n) {
  std::vector<int> idx;
  for (int i = 0; i < n; ++i) idx.push_back(c.FieldIndex(names[i]));
  return idx;
}

template <int N>
void ReadPacked(TBaseTable& c, const std::vector<int>& idx, PackedRow<N>& row) {
  row.text.clear();
  c.AppendFieldsByIndex(idx, '\t', row.text, row.at);
  row.Trim();
}

// Writes ledger rows: appended after the ledger's end, or, in a rebuild, over the rows
// already there from the first on, each field written only where it differs (a rebuild
// mostly gives the rows the ledger holds); the rows left over are deleted at the end.
class LedgerOut {
 public:
  LedgerOut(TBaseTable& t, bool overwrite) : t_(t), overwrite_(overwrite) {
    for (const std::string& f : LedgerFields()) idx_.push_back(t_.FieldIndex(f));
    sno_ = t_.FieldIndex("i_sno");
    at_end_ = !overwrite_ || !t_.First();
  }
  // A row of the ledger's columns, in LedgerFields order.
  void Put(const Row& r) {
    if (at_end_) {
      t_.AppendRowByIndex(idx_, r);
      return;
    }
    // Mostly the row is there as it comes out: its stored bytes say so without reading texts.
    if ((sno_ < 0 || IsBlank(t_.FieldByIndex(sno_))) && t_.FixedFieldsHold(idx_, r)) {
      at_end_ = !t_.Next();
      return;
    }
    held_.clear();
    t_.AppendFieldsByIndex(idx_, '\t', held_, starts_);
    for (size_t i = 0; i < idx_.size(); ++i) {
      const size_t b = starts_[i];
      const size_t e = (i + 1 < idx_.size() ? starts_[i + 1] : held_.size()) - 1;
      if (idx_[i] >= 0 && std::string_view(held_).substr(b, e - b) != r[i]) {
        t_.SetFieldByIndex(idx_[i], r[i]);
      }
    }
    if (sno_ >= 0 && !IsBlank(t_.FieldByIndex(sno_))) t_.SetFieldByIndex(sno_, "");
    at_end_ = !t_.Next();
  }
  // The rows after the last one written go.
  void End() {
    if (!at_end_) t_.DeleteAllFromHere();
    at_end_ = true;
  }

 private:
  TBaseTable& t_;
  bool overwrite_;
  bool at_end_ = true;
  std::vector<int> idx_;
  int sno_ = -1;
  std::string held_;
  uint32_t starts_[kLedgerCols] = {};
};

class Posting {
 public:
  Posting(TBaseTable& work, TBaseTable& tail) : work_(work), tail_(tail) {}

  // A rebuild: every bill is posted after the opening stock given here, into `out`.
  LedgerOut* rebuild_out = nullptr;
  void SetOpeningStock(const Units& goods, const std::string& store, const Stock& s) {
    stock_[KeyOf(goods, store, "")] = s;
  }

  bool allow_negative = false;

  using GoodsSet = std::unordered_set<std::string, FoldHash, FoldEqual>;
  void LoadUnits(const GoodsSet* wanted) {
    if (!work_.Open("wareno")) return;
    const int no = work_.FieldIndex("i_no"), unit = work_.FieldIndex("i_unit"),
              bunit = work_.FieldIndex("i_bunit"), num = work_.FieldIndex("i_unitnum"),
              price = work_.FieldIndex("i_inprice");
    for (bool ok = work_.First(); ok; ok = work_.Next()) {
      std::string key = Trim(work_.FieldByIndex(no));
      if (wanted && !wanted->count(key)) continue;
      if (units_.count(key)) continue;  // the first row of a number holds
      Units u;
      u.unit = Trim(work_.FieldByIndex(unit));
      u.bunit = Trim(work_.FieldByIndex(bunit));
      u.factor = IsSameText(u.unit, u.bunit) ? 0 : static_cast<int>(ToFloat(Trim(work_.FieldByIndex(num))));
      u.inprice = ToFloat(Trim(work_.FieldByIndex(price)));
      u.id = static_cast<uint32_t>(units_.size() + 1);
      units_.emplace(std::move(key), std::move(u));
    }
  }
  const Units* FindUnits(std::string_view goods) const {
    auto it = units_.find(goods);
    return it == units_.end() ? nullptr : &it->second;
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
  // The current bill's change of a stock when it has one, else the stock as posted.
  Stock FindStock(const StockKey& key) const {
    for (const auto& [k, st] : working_stock_) {
      if (k == key) return st;
    }
    auto it = stock_.find(key);
    return it == stock_.end() ? Stock{} : it->second;
  }
  void SetWorkingStock(const StockKey& key, const Stock& st) {
    for (auto& [k, held] : working_stock_) {
      if (k == key) {
        held = st;
        return;
      }
    }
    working_stock_.emplace_back(key, st);
  }
  void LoadStock(const GoodsSet& goods);
  bool CutBackDeleted();
  std::string PostBill(const HeadRow& head, std::span<const LineRow> lines);
  void AddRow(const HeadRow& head, const LineRow& line, const std::string& kind, std::string_view store,
              double n, double pr, double t, double dist, double taxt, const Stock& balance,
              const StockKey& key, std::string_view unit);

  TBaseTable& work_;
  TBaseTable& tail_;
  std::unordered_map<std::string, Units, FoldHash, FoldEqual> units_;  // by goods number
  TextIds stores_, batches_;
  StockMap stock_;
  std::vector<std::pair<StockKey, Stock>> working_stock_;  // the current bill's changes
  std::vector<Row> working_rows_;  // the current bill's ledger rows (the first rows_ of them)
  size_t rows_ = 0;
};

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
    stock_.emplace(KeyOf(*u, Trim(tail_.FieldByIndex(lib)), tail_.FieldByIndex(pno)),
                   Stock{ToFloat(Trim(tail_.FieldByIndex(bnum))), ToFloat(Trim(tail_.FieldByIndex(bprice))),
                         ToFloat(Trim(tail_.FieldByIndex(btotal)))});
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
  // 3. Where posting starts: after the head of the ledger's last bill.
  if (!rebuild_out) CutBackDeleted();
  if (!work_.Open("libio") || !work_.First()) return "R=OK";
  bool from_first = true;
  if (!rebuild_out && tail_.Open("libinfo") && tail_.Last()) {
    const std::string type = Trim(tail_.FieldValue("i_btype"));
    if (!type.empty()) {
      if (GoLastOf2(work_, "i_btype", type, "i_bno", Trim(tail_.FieldValue("i_bno")))) {
        from_first = false;
        if (!work_.Next()) return "R=OK";
      }
    }
  }
  if (from_first) work_.First();
  // 4. The heads to post, in libio order.
  std::vector<HeadRow> heads;
  std::vector<bool> owns_lines;
  std::unordered_map<std::string, size_t> bill_index;
  const std::vector<int> head_idx = IndexesOf(work_, kHeadFields, kHeadCols);
  for (bool ok = true; ok; ok = work_.Next()) {
    HeadRow h;
    ReadPacked(work_, head_idx, h);
    std::string key(h[hType]);
    key += '\t';
    key += FoldedText(h[hNo]);
    // A second head of the same type and number gets no lines: they are its first's.
    owns_lines.push_back(bill_index.emplace(std::move(key), heads.size()).second);
    heads.push_back(std::move(h));
  }
  // 5. Where their lines are: the record of each line, by bill, in lib order. The lines
  // themselves are read bill by bill as they are posted, so a rebuild never holds them all.
  std::vector<std::vector<int32_t>> line_recs(heads.size());
  GoodsSet goods;
  // A few bills after a long ledger: their lines through the index of type and number;
  // many bills (a rebuild): one walk over every line.
  if (work_.Open("lib") && heads.size() * 20 < static_cast<size_t>(std::max(work_.Entry().RecordCount(), 0))) {
    const std::vector<int> goods_idx = {work_.FieldIndex("i_no")};
    PackedRow<1> line;
    for (size_t b = 0; b < heads.size(); ++b) {
      if (!owns_lines[b]) continue;
      for (int32_t rec : RecordsOf2(work_, "i_btype", heads[b][hType], "i_bno", heads[b][hNo])) {
        if (!work_.GoToRecord(rec)) continue;
        ReadPacked(work_, goods_idx, line);
        goods.emplace(line[0]);
        line_recs[b].push_back(rec);
      }
    }
  } else if (work_.Open("lib")) {
    const std::vector<int> key_idx = {work_.FieldIndex("i_btype"), work_.FieldIndex("i_bno"),
                                      work_.FieldIndex("i_no")};
    std::string key, last_key;
    size_t last_bill = SIZE_MAX;
    PackedRow<3> line;
    for (bool ok = work_.First(); ok; ok = work_.Next()) {
      ReadPacked(work_, key_idx, line);
      key.assign(line[0]);
      key += '\t';
      for (char c : line[1]) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (key != last_key) {
        auto it = bill_index.find(key);
        last_bill = it == bill_index.end() ? SIZE_MAX : it->second;
        last_key = key;
      }
      if (last_bill == SIZE_MAX) continue;
      if (!rebuild_out) goods.emplace(line[2]);
      line_recs[last_bill].push_back(work_.RecordOffset());
    }
  }
  // 6. and 7. Goods units and the current stock of the goods met.
  if (units_.empty()) LoadUnits(&goods);
  if (!rebuild_out) LoadStock(goods);
  // 8. Bill by bill, its lines read through the tail cursor (free from here on).
  if (!work_.Open("libinfo") || !tail_.Open("lib")) return "R=OK";
  const std::vector<int> line_idx = IndexesOf(tail_, kLineFields, kLineCols);
  std::vector<LineRow> lines;
  LedgerOut appender(work_, false);
  LedgerOut& out = rebuild_out ? *rebuild_out : appender;
  for (size_t b = 0; b < heads.size(); ++b) {
    size_t n = 0;
    for (int32_t rec : line_recs[b]) {
      if (!tail_.GoToRecord(rec)) continue;
      if (lines.size() <= n) lines.emplace_back();
      ReadPacked(tail_, line_idx, lines[n++]);
    }
    if (n == 0) continue;
    std::string failure = PostBill(heads[b], std::span<const LineRow>(lines.data(), n));
    if (!failure.empty()) return failure;
    for (size_t i = 0; i < rows_; ++i) out.Put(working_rows_[i]);
    for (auto& [key, st] : working_stock_) stock_[key] = st;
  }
  return "R=OK";
}

void Posting::AddRow(const HeadRow& head, const LineRow& line, const std::string& kind,
                     std::string_view store, double n, double pr, double t, double dist,
                     double taxt, const Stock& balance, const StockKey& key,
                     std::string_view unit) {
  // The rows of the bill before reuse their room.
  if (rows_ == working_rows_.size()) working_rows_.emplace_back(kLedgerCols);
  Row& r = working_rows_[rows_++];
  r[kSmem] = kind;
  r[kBtype] = head[hType];
  r[kBno] = head[hNo];
  r[kNo] = line[lGoods];
  r[kUnit] = unit;
  r[kG] = head[hG];
  r[kBnum] = FloatText(balance.q);
  r[kBprice] = FloatText(balance.p);
  r[kBtotal] = FloatText(balance.a);
  r[kNum] = FloatText(n);
  r[kPrice] = FloatText(pr);
  r[kTotal] = FloatText(t);
  r[kLib] = store;
  r[kPno] = line[lPno];
  r[kXi] = head[hXi];
  r[kTax] = line[lTax];
  r[kDisp] = line[lDisp];
  r[kCalcnum] = line[lCalcnum];
  r[kDist] = FloatText(dist);
  r[kTaxt] = FloatText(taxt);
  r[kMem] = head[hMem];
  r[kOt] = line[lOt];
  r[kMake] = head[hMake];
  r[kOp] = head[hOp];
  r[kChk] = head[hChk];
  r[kDate] = head[hDate];
  r[kBdate] = line[lBdate];
  r[kCli] = head[hCli];
  r[kPro] = head[hPro];
  r[kProj] = head[hProj];
  r[kIf] = line[lIf];
  r[kJjMake] = line[lJjMake];
  r[kJjPrice] = line[lJjPrice];
  r[kJjTotal] = line[lJjTotal];
  SetWorkingStock(key, balance);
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
  const std::string kind = BillTypeToMoveKind(head[hType]);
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
  for (const LineRow& line : lines) {
    const std::string_view goods = line[lGoods];
    const Units* u = FindUnits(goods);
    if (u == nullptr) continue;  // a goods the goods table no longer holds writes nothing
    double n = ToFloat(line[lNum]), pr = ToFloat(line[lPrice]), t = ToFloat(line[lTotal]);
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
      dist = ToFloat(line[lDist]);
      const double disp = ToFloat(line[lDisp]), tax = ToFloat(line[lTax]);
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
  Posting p(work_, tail_);
  p.allow_negative = AllowNegative(work_, allow_negative);
  p.LoadUnits(nullptr);
  if (!opening_.Open("libinfo")) return "R=OK";
  LedgerOut out(opening_, true);
  p.rebuild_out = &out;
  {
    if (work_.Open("bg")) {
      const std::string kOpening = G("期初");
      for (bool ok = work_.First(); ok; ok = work_.Next()) {
        const std::string goods = Trim(work_.FieldValue("i_no"));
        double num = ToFloat(Trim(work_.FieldValue("i_num")));
        const Units* u = p.FindUnits(goods);
        if (num == 0 || u == nullptr) continue;
        double price = ToFloat(Trim(work_.FieldValue("i_price")));
        const double total = ToFloat(Trim(work_.FieldValue("i_total")));
        std::string unit = Trim(work_.FieldValue("i_unit"));
        if (IsSameText(unit, u->bunit) && !u->bunit.empty()) {
          unit = u->unit;
          if (u->factor > 1) {
            num = SafeRoundTo(-8, num * u->factor);
            price = SafeDivide(total, num);
          }
        }
        const std::string store = Trim(work_.FieldValue("i_lib"));
        Row r(kLedgerCols);
        r[kSmem] = kOpening;
        r[kNo] = goods;
        r[kUnit] = unit;
        r[kNum] = r[kBnum] = FloatText(num);
        r[kPrice] = r[kBprice] = FloatText(price);
        r[kTotal] = r[kBtotal] = FloatText(total);
        r[kLib] = store;
        out.Put(r);
        // The last opening row of a goods and store holds, as the ledger's walk back finds.
        p.SetOpeningStock(*u, store, Stock{ToFloat(r[kBnum]), ToFloat(r[kBprice]), ToFloat(r[kBtotal])});
      }
    }
  }
  const std::string reply = p.Post();
  out.End();
  batch.Commit();
  return reply;
}

}  // namespace qirn
