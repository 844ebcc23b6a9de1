// The shared parts of the inventory reports. Every walk here has its own cursor on the book
// file, so a report never moves the cursors of the book's other commands.
#include "inventory_reports/report_kit.h"

#include <cmath>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/record_finds.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {

// ---- The request's store and dates ----------------------------------------------------------

ReportFilter::ReportFilter(std::string_view lib, std::string_view all, std::string_view bgdate,
                           std::string_view eddate)
    : lib_(Trim(lib)), all_(all == "1"), bg_(0), ed_(0) {
  // When all is "1" the bounds stay 0 and are never read, because every date test below returns
  // early on all_; otherwise each bound is cut with StrBefore at a space before parsing, so both
  // bounds are compared as day numbers through DaysOf.
  if (!all_) {
    bg_ = ParseDateText(StrBefore(" ", bgdate));
    ed_ = ParseDateText(StrBefore(" ", eddate));
  }
}

bool ReportFilter::Store(std::string_view store) const {
  // An empty store filter accepts every row; otherwise the decision is HoldsText's, on the row's
  // store with its blanks trimmed.
  return lib_.empty() || HoldsText(TrimmedView(store), lib_);
}

double ReportFilter::Day(std::string_view date) {
  // A one-entry cache in front of days_; last_date_ keeps its own copy of the text, so the view
  // passed in may die after the call.
  if (date == last_date_) return last_day_;  // rows of one bill share their date
  last_date_.assign(date);
  auto it = days_.find(last_date_);
  // Each distinct date text is parsed once, cut at a space like the bounds, so a row's day and the
  // bounds are compared alike.
  if (it == days_.end()) it = days_.emplace(last_date_, ParseDateText(StrBefore(" ", date))).first;
  last_day_ = it->second;
  return last_day_;
}

// Whole days from b to a, as the date helpers count them.
static int DaysOf(double a, double b) { return static_cast<int>(std::floor(a - b)); }

bool ReportFilter::Period(std::string_view date) {
  if (all_) return true;
  // An undated row is outside any bounded period, though it passes when all is "1".
  if (date.empty()) return false;
  const double d = Day(date);
  // Both ends are inclusive, with DaysOf flooring the difference: with ed_ 45, a day of 45 gives 0
  // and is kept, while 45.5 against 45 gives floor(-0.5) = -1 and is dropped.
  return DaysOf(ed_, d) >= 0 && DaysOf(d, bg_) >= 0;
}

bool ReportFilter::AsAt(std::string_view date) {
  // AsAt counts an undated row as already in place, while UpTo below leaves it out; both keep any
  // dated row up to the end day.
  return all_ || date.empty() || DaysOf(ed_, Day(date)) >= 0;
}

bool ReportFilter::UpTo(std::string_view date) {
  return all_ || (!date.empty() && DaysOf(ed_, Day(date)) >= 0);
}

bool ReportFilter::Before(std::string_view date) {
  // Before and After are false when all is "1" or the row is undated, so together with Period they
  // split dated rows into three tails.
  return !all_ && !date.empty() && DaysOf(Day(date), bg_) < 0;
}

bool ReportFilter::After(std::string_view date) {
  return !all_ && !date.empty() && DaysOf(ed_, Day(date)) < 0;
}

// ---- Reading rows ----------------------------------------------------------------------------

RowReader::RowReader(TBaseTable& t, const std::vector<std::string_view>& fields)
    : t_(t), at_(fields.size()), spans_(fields.size()) {
  // A field the table lacks, or every field when no table is open, gets index -1.
  for (std::string_view f : fields) idx_.push_back(t.HasTable() ? t.FieldIndex(f) : -1);
  if (!t.HasTable() || t.Layout() == nullptr) return;
  // span_ stays 0 without a layout, which turns Prefetch into a no-op.
  span_ = kRecordHeadSize + t.Layout()->record_length;
  places_.push_back(0);  // the record's head
  for (int i : idx_) {
    if (i < 0) continue;
    const TableField& f = t.Fields()[static_cast<size_t>(i)];
    // Only fixed fields that are neither kTypeVar nor sec get an offset to prefetch.
    if (f.type != kTypeVar && !f.sec) places_.push_back(kRecordHeadSize + f.place);
  }
}

void RowReader::Prefetch(int32_t rec) {
  if (rec <= 0 || span_ == 0) return;
  const char* p = t_.db()->File().View(rec, static_cast<size_t>(span_));
  if (p == nullptr) return;
  // Prefetch is only a cache hint; nothing is read or checked here.
  for (int32_t place : places_) __builtin_prefetch(p + place);
}

void RowReader::Read() {
  text_.clear();
  // at_ receives each field's start offset, and every field, the last included, is followed by a
  // tab.
  t_.AppendFieldsByIndex(idx_, '\t', text_, at_.data());
  const std::string_view all(text_);
  for (size_t i = 0; i < at_.size(); ++i) {
    // With text "ab\tc\t" and at_ {0,3}, field 0 ends at 2 and gives "ab", and field 1 ends at 4
    // and gives "c".
    const size_t e = (i + 1 < at_.size() ? at_[i + 1] : text_.size()) - 1;  // before the tab
    const std::string_view v = TrimmedView(all.substr(at_[i], e - at_[i]));
    // Spans are kept as offset and length into text_, trimmed, and stay valid until the next Read.
    spans_[i] = {static_cast<uint32_t>(v.data() - text_.data()), static_cast<uint32_t>(v.size())};
  }
}

double RowReader::Num(int i) const { return ToFloat(Text(i)); }

namespace {

// This table is indexed by LedgerField, so its order must follow the enumerators.
constexpr const char* kLedgerNames[kLedgerFieldCount] = {
    "i_smem",  "i_btype", "i_bno",   "i_no",      "i_unit",    "i_num",     "i_price",
    "i_total", "i_disp",  "i_dist",  "i_taxt",    "i_bnum",    "i_bprice",  "i_btotal",
    "i_lib",   "i_pno",   "i_bdate", "i_calcnum", "i_date",    "i_make",    "i_op",
    "i_cli",   "i_pro",   "i_proj",  "i_g",       "i_jj_make", "i_jj_price"};

const IndexDef& GoodsIndex() {
  static const IndexDef def = {{"i_no", false}};
  return def;
}

std::vector<std::string_view> LedgerNames(std::initializer_list<LedgerField> wanted,
                                          std::array<int, kLedgerFieldCount>& pos) {
  // pos maps a LedgerField to its column in the row, or -1 when it was not asked for; wanted {kNo,
  // kLib} gives pos[kNo] 0 and pos[kLib] 1.
  pos.fill(-1);
  std::vector<std::string_view> names;
  for (LedgerField f : wanted) {
    pos[f] = static_cast<int>(names.size());
    names.emplace_back(kLedgerNames[f]);
  }
  return names;
}

}  // namespace

LedgerReader::LedgerReader(TJxcData& book, std::initializer_list<LedgerField> wanted)
    : cursor_(std::make_unique<TBaseTable>(book.BookDb.get())) {
  cursor_->Open("libinfo");
  // i_smem is found on its own, so kind filtering works even when kSmem is not among the wanted
  // fields.
  smem_ = cursor_->HasTable() ? cursor_->FieldIndex("i_smem") : -1;
  row_ = std::make_unique<RowReader>(*cursor_, LedgerNames(wanted, pos_));
}

LedgerReader::~LedgerReader() = default;

bool LedgerReader::Read(bool ok) {
  // A failed move skips the read, and the previous row's text stays in place.
  if (ok) row_->Read();
  return ok;
}
bool LedgerReader::ReadKept(bool ok) {
  // Unless every kind is kept, rows whose i_smem kind is not in kinds_ are skipped by reading that
  // one field only; the substr drops the tab that follows it. Running off the end leaves ok false.
  if (!kinds_.All()) {
    const int index[] = {smem_};
    for (; ok; ok = cursor_->Next()) {
      kind_.clear();
      cursor_->AppendFieldsByIndex(index, '\t', kind_);
      if (kinds_.Has(KindOf(TrimmedView(std::string_view(kind_).substr(0, kind_.size() - 1))))) {
        break;
      }
    }
  }
  return Read(ok);
}
// A book without libinfo yields no rows at all.
bool LedgerReader::First() { return cursor_->HasTable() && ReadKept(cursor_->First()); }
bool LedgerReader::Next() { return ReadKept(cursor_->Next()); }
// GoTo reads the record whatever its kind; the kind filter applies only to First and Next.
bool LedgerReader::GoTo(int32_t rec) { return Read(cursor_->GoToRecord(rec)); }

std::vector<int32_t> LedgerReader::GoodsRecords(std::string_view no) {
  if (!cursor_->HasTable()) return {};
  // The goods code is trimmed and matched through the i_no index.
  return cursor_->IndexedRecords(GoodsIndex(), {IndexPartOf(TrimmedView(no), false)});
}

TableReader::TableReader(TJxcData& book, std::string_view table,
                         const std::vector<std::string_view>& fields)
    : cursor_(std::make_unique<TBaseTable>(book.BookDb.get())),
      open_(cursor_->Open(table) || cursor_->HasTable()),
      row_(*cursor_, fields) {}

TableReader::~TableReader() = default;

bool TableReader::Read(bool ok) {
  if (ok) row_.Read();
  return ok;
}
bool TableReader::First() { return open_ && Read(cursor_->First()); }
bool TableReader::Next() { return open_ && Read(cursor_->Next()); }
bool TableReader::Last() { return open_ && Read(cursor_->Last()); }
bool TableReader::Prior() { return open_ && Read(cursor_->Prior()); }
bool TableReader::GoTo(int32_t rec) { return open_ && Read(cursor_->GoToRecord(rec)); }

std::vector<int32_t> TableReader::RecordsOf(std::string_view fa, std::string_view va,
                                            std::string_view fb, std::string_view vb) {
  if (!open_) return {};
  // An unopened table yields no records rather than an error.
  return RecordsOf2(*cursor_, fa, va, fb, vb);
}

// ---- Movement kinds ---------------------------------------------------------------------------

namespace {

struct KindName {
  Kind kind;
  std::string text;
};

const std::vector<KindName>& KindNames() {
  // Built once; KindOf compares texts exactly in this order, and any text not listed gives
  // Kind::kOther.
  static const std::vector<KindName> names = {
      {Kind::kOpening, G("期初")},       {Kind::kPurchase, G("进货入库")},
      {Kind::kPurchaseBack, G("退货")},  {Kind::kSale, G("销售出库")},
      {Kind::kSaleBack, G("销售退货")},  {Kind::kMade, G("产成品入库")},
      {Kind::kTake, G("领料")},          {Kind::kTakeBack, G("退料")},
      {Kind::kLend, G("借出")},          {Kind::kLendBack, G("退还")},
      {Kind::kCount, G("盘点盈亏")},     {Kind::kLoss, G("报损")},
      {Kind::kSameOut, G("同价调出")},   {Kind::kSameIn, G("同价调入")},
      {Kind::kChangeOut, G("变价调出")}, {Kind::kChangeIn, G("变价调入")},
  };
  return names;
}

}  // namespace

Kind KindOf(std::string_view smem) {
  for (const KindName& k : KindNames()) {
    if (k.text == smem) return k.kind;
  }
  return Kind::kOther;
}

// A zero or negative price falls back to the cost: price 0 and cost 3.5 give 3.5.
double PriceElseCost(double price, double cost) { return price > 0 ? price : cost; }

double StockValue(Kind k, double price, double cost) {
  // Opening and purchase rows keep their price even at zero; made, count, loss and
  // changed-price-out rows prefer the price; every other kind, sales included, takes the cost.
  switch (k) {
    case Kind::kOpening:
    case Kind::kPurchase:
    case Kind::kPurchaseBack:
      return price;
    case Kind::kMade:
    case Kind::kCount:
    case Kind::kLoss:
    case Kind::kChangeOut:
      return PriceElseCost(price, cost);
    default:
      return cost;
  }
}

// ---- The posting engine's balances ---------------------------------------------------------

BalanceSteps::Step BalanceSteps::Of(const LedgerReader& r) {
  // Goods, store and batch as posting tells them apart: ASCII letter case aside, batch trimmed.
  key_.assign(r.Text(kNo));
  // key_ is a member reused across calls to avoid a new allocation per row.
  key_ += '\t';
  key_ += r.Text(kLib);
  key_ += '\t';
  key_ += r.Text(kPno);
  for (char& c : key_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const double q = r.Num(kBnum), a = r.Num(kBtotal);
  // The first row of a key returns its whole balance as the step, and each later row returns the
  // change from the previous one: batch balances 10 then 7 give steps 10 and -3.
  auto [it, added] = last_.try_emplace(key_, q, a);
  if (added) return {q, a};
  const Step step = {q - it->second.first, a - it->second.second};
  it->second = {q, a};
  return step;
}

// ---- Groups ------------------------------------------------------------------------------------

std::string PairKey(std::string_view a, std::string_view b) {
  std::string k(a);
  k += '\t';
  k += b;
  return k;
}

// ---- Grid text ---------------------------------------------------------------------------------

GridText::GridText(std::initializer_list<std::string_view> header) {
  for (std::string_view h : header) {
    out_ += h;
    out_ += "\r\n";
  }
  // Header lines come first, then the marker line, then the data rows.
  out_ += "__$begin_data$__\r\n";
}

GridText& GridText::Cell(std::string_view text) {
  // first_ marks the start of a row, so no tab goes before its first cell.
  if (!first_) out_ += '\t';
  first_ = false;
  out_ += text;
  return *this;
}
GridText& GridText::Num(double x) { return Cell(FloatText(x)); }
// R rounds through RoundValue before formatting, while Num formats the value as it is.
GridText& GridText::R(double x) { return Cell(FloatText(RoundValue(x))); }
GridText& GridText::Empty(int n) {
  // Empty adds n blank cells so that later cells keep their columns.
  for (int i = 0; i < n; ++i) Cell("");
  return *this;
}
void GridText::EndRow() {
  out_ += "\r\n";
  first_ = true;
}

RowSetText& RowSetText::Main(std::string_view field, std::string_view value) {
  out_ += "main=";
  out_ += field;
  out_ += '=';
  out_ += value;
  out_ += "\r\n";
  return *this;
}
RowSetText& RowSetText::Fields(std::string_view names) {
  out_ += "F=";
  out_ += names;
  out_ += "\r\n";
  return *this;
}
RowSetText& RowSetText::Cell(std::string_view text) {
  // Each row starts with "V=" and its cells follow, separated by tabs.
  out_ += first_ ? "V=" : "\t";
  first_ = false;
  out_ += text;
  return *this;
}
RowSetText& RowSetText::Num(double x) { return Cell(FloatText(x)); }
RowSetText& RowSetText::R(double x) { return Cell(FloatText(RoundValue(x))); }
void RowSetText::EndRow() {
  out_ += "\r\n";
  first_ = true;
}

// ---- Names -------------------------------------------------------------------------------------

CachedLookup::CachedLookup(TJxcData& book, std::string_view table, std::string_view key_field,
                           std::string_view value_field, std::string_view dash,
                           std::string_view tab)
    : book_(book), table_(table), key_(key_field), value_(value_field), dash_(dash), tab_(tab) {}

CachedLookup::~CachedLookup() = default;

const std::string& CachedLookup::operator()(std::string_view code) {
  // Hits are found by the folded code; a miss returns none_ without being cached, so an unknown
  // code is searched again on each call.
  auto it = names_.find(FoldedText(code));
  if (it != names_.end()) return it->second;
  // A fresh cursor for each lookup keeps other readers' positions unmoved.
  TBaseTable t(book_.BookDb.get());
  if (!t.Open(table_) || t.FieldIndex(key_) < 0) return none_;
  const IndexDef def = {{key_, false}};
  const std::vector<int32_t> recs = t.IndexedRecords(def, {IndexPartOf(code, false)});
  // When several records match, the first one found is used.
  if (recs.empty() || !t.GoToRecord(recs.front())) return none_;
  std::string text = Trim(t.FieldValue(value_));
  if (!dash_.empty()) {
    const std::string d = Trim(t.FieldValue(dash_));
    if (!d.empty()) text += "-" + d;
  }
  // The tab field is appended whenever it is configured, even when empty, while the dash part is
  // added only when non-empty.
  if (!tab_.empty()) text += "\t" + Trim(t.FieldValue(tab_));
  // The returned reference lives in names_ and stays valid across later insertions and rehashing.
  return names_.emplace(FoldedText(code), std::move(text)).first->second;
}

std::unordered_map<std::string, std::string> LoadNameList(TJxcData& book, std::string_view table,
                                                          std::string_view key_field,
                                                          const std::vector<std::string>& keys,
                                                          std::string_view value_field) {
  std::unordered_map<std::string, std::string> out;
  // No keys means no scan of the table.
  if (keys.empty()) return out;
  std::unordered_map<std::string, bool> wanted;
  // wanted serves only as a set of folded keys; its bool values are never read.
  for (const std::string& k : keys) wanted.emplace(FoldedText(k), true);
  TableReader r(book, table, {key_field, value_field});
  for (bool ok = r.First(); ok; ok = r.Next()) {
    const std::string_view key = r.Text(0);
    if (key.empty()) continue;
    std::string folded = FoldedText(key);
    // The whole table is scanned once; for duplicate keys, emplace keeps the first row's name.
    if (wanted.count(folded)) out.emplace(std::move(folded), r.Str(1));
  }
  return out;
}

}  // namespace qirn
