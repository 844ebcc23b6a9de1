// The ledgers' row lookups: through the table store's indexes (accountbook/voucher_index.h),
// with cursors of their own (never a cursor that a caller is walking); a walk where every
// line is wanted anyway.
#include "ledgers/line_lookup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "accountbook/base_data.h"
#include "accountbook/voucher_index.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
// Tabs separate the parts, so period 3, type "A" and number "7" give "3\tA\t7". VoucherLines keys
// its per-voucher cache with this text, compared byte for byte, unlike the case-folded keys of
// PeriodVouchers.
std::string VoucherKey(int period, std::string_view type, std::string_view pzh) {
  std::string key = std::to_string(period);
  key += '\t';
  key += type;
  key += '\t';
  key += pzh;
  return key;
}

// Copies go into blocks that are never freed or moved before this object dies. When the text does
// not fit in what is left of the current block, a new block of 64 KiB, or the text's size when
// larger, is started and the old block's remainder stays unused. Example: with 10 bytes left, a
// 20-byte text opens a 65536-byte block and leaves 65516 free. Empty text returns an empty view
// without touching the blocks.
std::string_view LedgerLines::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    const size_t size = std::max<size_t>(64 * 1024, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
  }
  char* at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return {at, text.size()};
}

namespace {

// Field places of a Pz cursor.
struct LineFields {
  // Field indexes are looked up once per walk, so each row is read by index rather than by name.
  // texts holds the six fields that MakeLine splits, in the order part(0)..part(5) reads them.
  explicit LineFields(TBaseTable& t)
      : period(t.FieldIndex("I_PERIOD")),
        kmno(t.FieldIndex("I_KMNO")),
        mem(t.FieldIndex("I_MEM")),
        texts{t.FieldIndex("I_TYPE"), t.FieldIndex("I_PZH"),  t.FieldIndex("I_J"),
              t.FieldIndex("I_D"),    t.FieldIndex("I_MODE"), t.FieldIndex("I_MODENO")} {}
  int period, kmno, mem;
  int texts[6];
};

// The line the cursor stands on, with the kept memo given; its texts view `values`.
LedgerLine MakeLine(TBaseTable& t, const LineFields& f, int period, std::string_view kmno,
                    std::string_view memo, std::string& values) {
  // There is one start per field plus an end mark, so part(i) can use starts[i + 1] for every
  // field, the last included.
  uint32_t starts[std::size(f.texts) + 1];
  values.clear();
  t.AppendFieldsByIndex(f.texts, '\t', values, starts);
  starts[std::size(f.texts)] = static_cast<uint32_t>(values.size());
  auto part = [&](size_t i) {
    // The joined text carries a separator after every field, the last one too, so the end mark is
    // the size and each part drops one character. Example: "A\t7\t" with starts {0, 2, 4} gives
    // "A" and "7".
    return std::string_view(values).substr(starts[i], starts[i + 1] - starts[i] - 1);
  };
  // The returned views point into values and the caller's kmno and memo buffers, which the caller
  // reuses. A line is valid only until the next MakeLine that uses the same buffers.
  LedgerLine line;
  line.record = t.RecordOffset();
  line.period = period;
  line.kmno = kmno;
  line.memo = memo;
  line.type = part(0);
  line.pzh = part(1);
  line.j = part(2);
  line.d = part(3);
  line.mode = part(4);
  line.modeno = part(5);
  return line;
}

// The heads or lines of periods from..to (by value) in table order: only the periods that
// hold vouchers are visited.
std::vector<int32_t> RecordsOfPeriods(TBaseTable& t, int from, int to) {
  // The index scan starts at the first key whose period number is at least from. It stops at the
  // first key past to or with no parts. Records arrive grouped by key, so they are sorted back
  // into table order before returning.
  std::vector<int32_t> recs;
  const IndexKey start = {IndexPart{static_cast<double>(from), "", false}};
  t.ScanIndex(VoucherIndex(), start, [&](const IndexKey& key, const std::vector<int32_t>& group) {
    if (key.empty() || key[0].number > to) return false;
    recs.insert(recs.end(), group.begin(), group.end());
    return true;
  });
  t.SortInTableOrder(recs);
  return recs;
}

// Every line of the run, in table order; each period keeps its own memo.
bool AllLines(TBaseTable& t, std::string_view prefix, int from, int to,
              const std::function<bool(const LedgerLine&)>& visit, size_t* most) {
  // With an empty prefix every line of the run is wanted, so this walks the period index instead
  // of a code index.
  const LineFields f(t);
  // kept holds one memo per period. Pointers to unordered_map elements stay valid when the map
  // grows, so period_memo can be held while other periods are inserted.
  std::unordered_map<int, std::string> kept;  // by period
  std::string* period_memo = nullptr;         // the kept memo of the line before's period
  int memo_period = 0;
  std::string text, memo, kmno, values;
  const std::vector<int32_t> records = RecordsOfPeriods(t, from, to);
  if (most != nullptr) *most = records.size();
  for (const int32_t rec : records) {
    if (!t.GoToRecord(rec)) continue;
    text.clear();
    t.AppendFieldByIndex(f.period, text);
    const int period = ToInt(text);
    if (period < from || period > to) continue;
    // The pointer is refreshed only when the period differs from the line before, which saves a
    // map lookup across runs of one period's lines.
    if (period_memo == nullptr || period != memo_period) {
      period_memo = &kept[period];
      memo_period = period;
    }
    memo.clear();
    t.AppendFieldByIndex(f.mem, memo);
    // The memo is taken before the prefix test, so lines of any account set the memo that later
    // lines of the period inherit. swap moves the new text in without a copy, and an empty memo
    // leaves the kept one as it is.
    if (!memo.empty()) period_memo->swap(memo);
    kmno.clear();
    t.AppendFieldByIndex(f.kmno, kmno);
    // This drops codes that do not begin with the prefix. With the empty prefix AllLines receives,
    // every code passes.
    if (kmno.compare(0, prefix.size(), prefix) != 0 || kmno.size() < prefix.size()) continue;
    if (!visit(MakeLine(t, f, period, kmno, *period_memo, values))) return false;
  }
  return true;
}

}  // namespace

bool ForEachLineOfPrefix(TBaseData& book, std::string_view prefix, int from, int to,
                         const std::function<bool(const LedgerLine&)>& visit, size_t* most) {
  // A zero count is set first, so the early return for an empty run or a book without Pz still
  // leaves most defined. In that case no visit is made and the result is true.
  if (most != nullptr) *most = 0;
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pz")) return true;
  if (prefix.empty()) return AllLines(t, prefix, from, to, visit, most);
  const LineFields f(t);
  // A line without a memo of its own keeps the one of the nearest earlier line of its period
  // that has one: found walking back from it, at most to the line of that period selected
  // before it.
  TBaseTable back(book.BookFile.get());
  // A second cursor walks backwards for memos so that t stays on the selected line for MakeLine.
  back.Open("Pz");
  struct Selected {
    int32_t record = -1;
    std::string memo;
  };
  // For each period, last remembers the record and resolved memo of the previous line handed on. A
  // backward walk can stop there and take that memo instead of walking on toward the start of the
  // table.
  std::unordered_map<int, Selected> last;  // by period
  std::string text, kmno, memo, values;
  // Rows come from the code-prefix lookup. The period and prefix tests below still decide which of
  // them are handed on.
  const std::vector<int32_t> records = LinesOfCodePrefix(t, prefix);
  if (most != nullptr) *most = records.size();
  for (const int32_t rec : records) {
    if (!t.GoToRecord(rec)) continue;
    text.clear();
    t.AppendFieldByIndex(f.period, text);
    const int period = ToInt(text);
    if (period < from || period > to) continue;
    kmno.clear();
    t.AppendFieldByIndex(f.kmno, kmno);
    if (kmno.compare(0, prefix.size(), prefix) != 0 || kmno.size() < prefix.size()) continue;
    Selected& before = last[period];
    memo.clear();
    t.AppendFieldByIndex(f.mem, memo);
    // Only a blank memo starts the walk. Prior moves back one row at a time and rows of other
    // periods are passed over. The first row of the same period that has a memo ends the walk,
    // whatever its account.
    if (memo.empty() && back.GoToRecord(rec)) {
      while (back.Prior()) {
        // Reaching the previously selected line of this period means the rows before it were
        // already searched for that line, so its memo, possibly empty, is the answer.
        if (back.RecordOffset() == before.record) {
          memo = before.memo;
          break;
        }
        text.clear();
        back.AppendFieldByIndex(f.period, text);
        if (ToInt(text) != period) continue;
        back.AppendFieldByIndex(f.mem, memo);
        if (!memo.empty()) break;
      }
    }
    // The resolved memo is stored even when empty, because the next line's walk may stop here and
    // take it.
    before.record = rec;
    before.memo = memo;
    if (!visit(MakeLine(t, f, period, kmno, memo, values))) return false;
  }
  return true;
}

void ForEachAmountLine(TBaseData& book, int from, int to,
                       const std::function<void(std::string_view line)>& visit) {
  // Unlike the line walks, this one has no code filter and no memo. Each line's account, debit and
  // credit are joined by tabs, to be summed over every account.
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pz")) return;
  const int period_at = t.FieldIndex("I_PERIOD");
  const int fields[] = {t.FieldIndex("I_KMNO"), t.FieldIndex("I_J"), t.FieldIndex("I_D")};
  std::string text, values;
  for (const int32_t rec : RecordsOfPeriods(t, from, to)) {
    if (!t.GoToRecord(rec)) continue;
    text.clear();
    t.AppendFieldByIndex(period_at, text);
    const int period = ToInt(text);
    if (period < from || period > to) continue;
    values.clear();
    t.AppendFieldsByIndex(fields, '\t', values);
    // Example: fields "1001", "50" and "" join as "1001\t50\t\t", and popping gives "1001\t50\t".
    values.pop_back();  // the separator after the last field
    visit(values);
  }
}

LedgerLines LinesOfPrefix(TBaseData& book, std::string_view prefix, int from, int to) {
  LedgerLines result;
  // Each visited line's texts live only during the visit, so every view is copied into result's
  // blocks before the buffers are reused for the next line.
  ForEachLineOfPrefix(book, prefix, from, to, [&result](const LedgerLine& l) {
    LedgerLine& line = result.lines.emplace_back(l);
    line.kmno = result.Keep(l.kmno);
    // Lines that share a kept memo share its copy.
    const bool same_memo =
        result.lines.size() > 1 && result.lines[result.lines.size() - 2].memo == l.memo;
    // Only the line just before is compared, so a memo that returns after a different one is
    // copied again.
    line.memo = same_memo ? result.lines[result.lines.size() - 2].memo : result.Keep(l.memo);
    line.type = result.Keep(l.type);
    line.pzh = result.Keep(l.pzh);
    line.j = result.Keep(l.j);
    line.d = result.Keep(l.d);
    line.mode = result.Keep(l.mode);
    line.modeno = result.Keep(l.modeno);
    return true;
  });
  return result;
}

// Every member is reset before the scan, including the lazily built by_key_ and the look-ahead
// place, so a reload for another period starts from nothing.
void PeriodVouchers::Load(TBaseTable& t, int period) {
  loaded_ = true;
  period_ = period;
  vouchers_.clear();
  records_.clear();
  by_key_.clear();
  next_ = 0;
  // The groups whose period part is the period's text, as a lookup with that text meets them.
  const std::string p = std::to_string(period);
  // The scan starts at the period's text and stops at the first key whose first part differs. Keys
  // with other than three parts are passed over without stopping. Each voucher's records are
  // appended to one shared vector and addressed by first and count.
  t.ScanIndex(VoucherIndex(), {IndexPartOf(p, true)},
              [&](const IndexKey& key, const std::vector<int32_t>& records) {
                if (key.empty() || key[0].text != p) return false;
                if (key.size() != 3) return true;
                Voucher& v = vouchers_.emplace_back();
                v.key = key[1].text;
                v.type_size = static_cast<uint32_t>(v.key.size());
                // The \x01 byte keeps type and number apart within one key. type_size marks where
                // Type ends, and Number begins one byte later.
                v.key += '\x01';
                v.key += key[2].text;
                v.first = static_cast<uint32_t>(records_.size());
                v.count = static_cast<uint32_t>(records.size());
                records_.insert(records_.end(), records.begin(), records.end());
                return true;
              });
}

int PeriodVouchers::Find(std::string_view type, std::string_view pzh) {
  // The lookup's whole-key text, met as the same text (letters in either case).
  key_.assign(type);
  // key_ is a member so that its buffer is reused between lookups.
  key_ += '\x01';
  key_ += pzh;
  // Most lookups ask for the voucher after the last one found or for that one again; one a
  // little further on is found by looking ahead.
  constexpr size_t kLookAhead = 128;
  // Each quick candidate is tested with IsSameText. The hashed path below matches through FoldHash
  // and FoldEqual.
  auto is = [&](size_t at) { return IsSameText(vouchers_[at].key, key_); };
  size_t found = vouchers_.size();
  if (next_ < vouchers_.size() && is(next_)) {
    found = next_;
  } else if (next_ > 0 && is(next_ - 1)) {
    found = next_ - 1;
  } else {
    // The look-ahead starts past next_, which was already tested, and covers at most 127 more
    // vouchers. Example: next_ = 10 checks places 11 to 137.
    for (size_t at = next_ + 1; at < std::min(vouchers_.size(), next_ + kLookAhead); ++at) {
      if (is(at)) {
        found = at;
        break;
      }
    }
  }
  if (found < vouchers_.size()) {
    next_ = found + 1;
    return static_cast<int>(found);
  }
  // The map is built only at the first lookup that misses all the quick checks, and it then serves
  // every later miss until the next Load. Its keys view the strings in vouchers_, which only Load
  // changes. When keys repeat, emplace keeps the first voucher.
  if (by_key_.empty()) {
    by_key_.reserve(vouchers_.size());
    for (uint32_t i = 0; i < vouchers_.size(); ++i) by_key_.emplace(vouchers_[i].key, i);
  }
  auto it = by_key_.find(std::string_view(key_));
  if (it == by_key_.end()) return -1;
  // A hashed hit also moves next_, so lookups that go on in order from there take the quick path
  // again.
  next_ = it->second + 1;
  return static_cast<int>(it->second);
}

VoucherLines::VoucherLines(TBaseData& book)
    : lines_(std::make_unique<TBaseTable>(book.BookFile.get())) {
  // When Pz cannot be opened, kmno_at_ stays -1 and Of answers every call with the empty none_.
  if (lines_->Open("Pz")) kmno_at_ = lines_->FieldIndex("I_KMNO");
}

VoucherLines::~VoucherLines() = default;

// Records the cursor cannot reach are skipped. refs is appended to, not cleared, and is returned
// so that Of can hand back the stored vector.
std::vector<VoucherLineRef>& VoucherLines::Read(std::span<const int32_t> records,
                                                std::vector<VoucherLineRef>& refs) {
  for (const int32_t rec : records) {
    if (!lines_->GoToRecord(rec)) continue;
    refs.push_back({rec, {}});
    lines_->AppendFieldByIndex(kmno_at_, refs.back().kmno);
  }
  return refs;
}

const std::vector<VoucherLineRef>& VoucherLines::Of(int period, std::string_view type,
                                                    std::string_view pzh) {
  // none_ is a member so that an empty answer can be returned by reference.
  if (!lines_->HasTable()) return none_;
  // The count covers only the last period asked. Alternating between two periods resets it each
  // time, so neither period reaches the load.
  if (period != asked_period_) {
    asked_period_ = period;
    asked_ = 0;
  }
  // The 65th lookup in a row for one period loads it (kManyLookups is 64). Then period_lines_ and
  // period_read_ get one slot per voucher, filled lazily below. A load replaces these vectors, so
  // a reference returned through the period path lasts only until the next load.
  if (++asked_ > PeriodVouchers::kManyLookups && !period_.Holds(period)) {
    period_.Load(*lines_, period);
    period_lines_.assign(period_.Count(), {});
    period_read_.assign(period_.Count(), false);
  }
  if (period_.Holds(period)) {
    const int at = period_.Find(type, pzh);
    if (at < 0) return none_;
    if (!period_read_[at]) {
      period_read_[at] = true;
      Read(period_.Records(at), period_lines_[at]);
    }
    return period_lines_[at];
  }
  // Before a period is loaded, each voucher is looked up on its own and cached under VoucherKey. A
  // repeated ask returns the cached lines, and an unknown voucher is cached as empty. References
  // into the map stay valid as it grows.
  auto [it, added] = by_voucher_.try_emplace(VoucherKey(period, type, pzh));
  if (!added) return it->second;
  return Read(VoucherRecords(*lines_, std::to_string(period), type, pzh), it->second);
}

// Each row is copied field by field by name. A book without a Bg table gives an empty vector.
std::vector<BalanceRow> BgRowsOfPeriod(TBaseData& book, int period) {
  std::vector<BalanceRow> rows;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Bg")) return rows;
  for (const int32_t rec : RowsOfPeriod(t, std::to_string(period))) {
    if (!t.GoToRecord(rec)) continue;
    rows.push_back({t.FieldValue("I_KMNO"), t.FieldValue("I_JD"), t.FieldValue("I_L"),
                    t.FieldValue("I_JALL"), t.FieldValue("I_DALL"), t.FieldValue("I_WB"),
                    t.FieldValue("I_NUM")});
  }
  return rows;
}

VoucherDates::VoucherDates(TBaseData& book)
    : heads_(std::make_unique<TBaseTable>(book.BookFile.get())) {
  if (heads_->Open("Pzh")) date_at_ = heads_->FieldIndex("I_DATE");
}

VoucherDates::~VoucherDates() = default;

// Lookups are counted as in VoucherLines::Of. Both paths leave heads_ on the voucher's first head,
// and the date is read from there. With the period loaded, a voucher not among its keys gives -1
// and so false.
bool VoucherDates::Find(int period, std::string_view type, std::string_view pzh,
                        std::string& date) {
  if (!heads_->HasTable()) return false;
  if (period != asked_period_) {
    asked_period_ = period;
    asked_ = 0;
  }
  if (++asked_ > PeriodVouchers::kManyLookups && !period_.Holds(period))
    period_.Load(*heads_, period);
  if (period_.Holds(period)) {
    const int at = period_.Find(type, pzh);
    if (at < 0 || !heads_->GoToRecord(period_.Records(at).front())) return false;
  } else if (!FindVoucherRecord(*heads_, std::to_string(period), type, pzh)) {
    return false;
  }
  date = heads_->FieldByIndex(date_at_);
  return true;
}

namespace {

// The heads of one period (same text as the finds match it), in table order.
void AddHeadsOfPeriod(TBaseTable& t, int period, std::vector<HeadDate>& heads) {
  // Field indexes are taken once. The period's heads are found through VoucherRecordsOfPeriod with
  // the period's decimal text.
  const int type_at = t.FieldIndex("I_TYPE"), pzh_at = t.FieldIndex("I_PZH"),
            date_at = t.FieldIndex("I_DATE");
  for (const int32_t rec : VoucherRecordsOfPeriod(t, std::to_string(period))) {
    if (!t.GoToRecord(rec)) continue;
    heads.push_back({t.FieldByIndex(type_at), t.FieldByIndex(pzh_at), t.FieldByIndex(date_at)});
  }
}

}  // namespace

// A book without Pzh gives an empty vector.
std::vector<HeadDate> HeadsOfPeriod(TBaseData& book, int period) {
  std::vector<HeadDate> heads;
  TBaseTable t(book.BookFile.get());
  if (t.Open("Pzh")) AddHeadsOfPeriod(t, period, heads);
  return heads;
}

}  // namespace qirn
