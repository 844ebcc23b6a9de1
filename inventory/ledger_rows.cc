// The stock ledger's writer. A row that comes out as the ledger holds it is recognised from the
// stored record's bytes and not written again; any other is written field by field, as texts.
#include "inventory/ledger_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/fresh_memory.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace ledger {

const std::vector<std::string>& LedgerFields() {
  static const std::vector<std::string> f = {
      "i_smem",   "i_btype",  "i_bno",  "i_no",      "i_unit",     "i_g",       "i_bnum",
      "i_bprice", "i_btotal", "i_num",  "i_price",   "i_total",    "i_lib",     "i_pno",
      "i_xi",     "i_tax",    "i_disp", "i_calcnum", "i_dist",     "i_taxt",    "i_mem",
      "i_ot",     "i_make",   "i_op",   "i_chk",     "i_date",     "i_bdate",   "i_cli",
      "i_pro",    "i_proj",   "i_if",   "i_jj_make", "i_jj_price", "i_jj_total"};
  return f;
}

namespace {
// The most a fill of the window reads.
constexpr size_t kWindow = size_t{256} << 10;
}  // namespace

Writer::Writer(TBaseTable& t, bool overwrite) : t_(t) {
  for (const std::string& f : LedgerFields()) idx_.push_back(t_.FieldIndex(f));
  // A number text is ASCII: a fixed field keeps its first width bytes, a `sec` one a byte
  // fewer, a var one all of it.
  for (int i = 0; i < kCols; ++i) {
    const int index = idx_[static_cast<size_t>(i)];
    kept_room_[i] = -1;
    if (index < 0) continue;
    const TableField& f = t_.Fields()[static_cast<size_t>(index)];
    kept_room_[i] = f.type == kTypeVar ? INT32_MAX : f.sec ? f.width - 1 : f.width;
  }
  sno_ = t_.FieldIndex("i_sno");
  at_end_ = !overwrite || !t_.First();
  const TableLayout* layout = t_.Layout().get();
  bytes_ = layout != nullptr && !layout->has_key;
  std::vector<bool> taken(layout != nullptr ? layout->fields.size() : 0, false);
  for (int i = 0; i <= kCols && bytes_; ++i) {
    const int index = i < kCols ? idx_[i] : sno_;
    if (index < 0) continue;
    const TableField& f = layout->fields[static_cast<size_t>(index)];
    bytes_ = f.type != kTypeVar && !f.sec && !taken[static_cast<size_t>(index)];
    taken[static_cast<size_t>(index)] = true;
    if (i < kCols) {
      (kHeadTexts >> i & 1 ? head_cols_ : kNumberCols >> i & 1 ? row_numbers_ : row_cols_)
          .push_back({i, f.place, f.width});
    }
  }
  if (bytes_) {
    blank_ = layout->blank.substr(kRecordHeadSize);
    bill_record_ = blank_;
    record_ = layout->blank;
  }
  if (bytes_ && !at_end_) {
    span_ = kRecordHeadSize + layout->record_length;
    window_room_ = std::max(kWindow, static_cast<size_t>(span_));
    window_ = std::make_unique_for_overwrite<char[]>(window_room_);  // filled by reads only
    EnterPagesForWrite(window_.get(), window_room_);
    rec_ = t_.RecordOffset();
    rec_copy_ = Stored(rec_);
  }
}

bool Writer::PutRow(const Row& r, bool only_standing) {
  if (!bytes_) {
    if (only_standing) return false;
    PutTexts(r);
    return true;
  }
  // The bill's record: the blank record with the head's columns, made at a bill's first row;
  // each row then puts its own columns into a copy of it.
  if (r.bill == 0 || r.bill != bill_) {
    bill_ = r.bill;
    bill_record_ = blank_;
    if (r.bill != 0) Encode(r, head_cols_, bill_record_.data());
  }
  char* data = record_.data() + kRecordHeadSize;
  std::memcpy(data, bill_record_.data(), bill_record_.size());
  if (r.bill == 0) Encode(r, head_cols_, data);
  Encode(r, row_cols_, data);
  EncodeNumbers(r, data);
  if (at_end_) {
    if (only_standing) return false;
    t_.AppendRecordBytes(record_);
    return true;
  }
  if (rec_copy_ != nullptr &&
      std::memcmp(rec_copy_ + kRecordHeadSize, data, bill_record_.size()) == 0) {
    Step(rec_copy_);  // the row stands as it comes out
    return true;
  }
  if (only_standing) return false;
  PutTexts(r);
  return true;
}

void Writer::End() {
  if (!at_end_) {
    if (bytes_) t_.GoToRecord(rec_);
    t_.DeleteAllFromHere();
  }
  at_end_ = true;
}

// The copy of the stored record rec (head and data) in the window, the window filled from rec
// when it does not hold it whole; nullptr when it does not lie whole in the file.
// The window is filled once and then trusted: while the writer overwrites, the ledger's bytes
// change only by its own field writes into the record it stands on, which it then leaves (a
// record in the span of those written since the fill is read again, for a chain that loops
// back to one). Writes elsewhere (other tables, var chunks) may share pages with records but
// never a record's bytes; appends come only after the stored rows have run out; and nothing
// else writes the ledger while it is rebuilt.
const char* Writer::Stored(int32_t rec) {
  if (rec < kHeaderSize) return nullptr;
  const int64_t end = static_cast<int64_t>(rec) + span_;
  if (rec >= window_at_ && end <= window_at_ + static_cast<int64_t>(window_size_) &&
      (rec >= written_to_ || end <= written_from_)) {
    ++served_;
    return window_.get() + (rec - window_at_);
  }
  // A chain that goes on in file order past the window reads more at each fill, up to the
  // window's size; one that jumps reads about twice what the last fill served, so a chain
  // that jumps at every record reads little more than each record.
  const auto size = static_cast<size_t>(span_);
  if (window_size_ == 0) {
    fill_ = window_room_;
  } else if (rec >= window_at_ && rec <= window_at_ + static_cast<int64_t>(window_size_)) {
    fill_ = std::min(window_room_, std::max(fill_, size) * 8);
  } else {
    fill_ = std::clamp(served_ * size * 2, size, window_room_);
  }
  BookFile& f = t_.db()->File();
  int64_t known = f.KnownSize();
  if (end > known) known = f.Size();
  const size_t n = end > known ? size : std::min(fill_, static_cast<size_t>(known - rec));
  window_size_ = 0;
  served_ = 0;
  written_from_ = written_to_ = 0;
  if (!f.ReadUnmapped(rec, window_.get(), n)) return nullptr;
  window_at_ = rec;
  window_size_ = n;
  served_ = 1;
  return window_.get();
}

// Moves on from the stored record rec_, whose head is given, as the cursor's Next would: no
// record after the table's last one, past the steps the file could hold records for, at a
// link to itself or to what is not a whole record of this table. The cursor is put past the
// end when the stored rows run out: the rows after them are appended.
void Writer::Step(const char* head) {
  if (head != nullptr && t_.WithinWalk(++steps_) && rec_ != t_.FileLast()) {
    const int32_t next = GetInt32(head + kHeadNextAt);
    const char* copy = next != rec_ ? Stored(next) : nullptr;
    if (copy != nullptr && static_cast<uint8_t>(copy[16]) == t_.Entry().Number()) {
      rec_ = next;
      rec_copy_ = copy;
      return;
    }
  }
  at_end_ = true;
  rec_copy_ = nullptr;
  t_.GoPastEnd();
}

// A column's text (a number written into numbers_).
std::string_view Writer::Text(const Row& r, int col) {
  if (!(kNumberCols >> col & 1)) return r.text[col];
  if (r.unset >> col & 1) return {};
  number_size_[col] = FloatTextTo(r.number[col], numbers_[col], &number_value_[col]);
  return std::string_view(numbers_[col], number_size_[col]);
}

double Writer::Kept(int col) const {
  if (kept_room_[col] < 0) return 0;  // the ledger has no such field: it reads as empty
  const size_t keep = std::min(number_size_[col], static_cast<size_t>(kept_room_[col]));
  if (keep == number_size_[col]) return number_value_[col];
  return DecimalValue(std::string_view(numbers_[col], keep));
}

// The columns' texts into a record's data whose columns are blank (spaces), as EncodeFixed
// puts them.
void Writer::Encode(const Row& r, const std::vector<Column>& cols, char* data) {
  for (const Column& c : cols) {
    const std::string_view v = r.text[c.col];
    char* at = data + c.place;
    if (v.size() <= static_cast<size_t>(c.width)) {
      CopyShort(at, v.data(), v.size());
    } else {
      EncodeFixed(v, c.width, at);
    }
  }
}

// The same for the row's number columns, their texts made into numbers_.
void Writer::EncodeNumbers(const Row& r, char* data) {
  for (const Column& c : row_numbers_) {
    if (r.unset >> c.col & 1) continue;
    char* const text = numbers_[c.col];
    const size_t n = number_size_[c.col] = FloatTextTo(r.number[c.col], text, &number_value_[c.col]);
    char* at = data + c.place;
#ifdef __SSE2__
    if (c.width == 16 && n <= 16) {  // a float field: the text and its spaces in one store
      const __m128i keep = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                          _mm_set1_epi8(static_cast<char>(n)));
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      const __m128i field = _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, _mm_set1_epi8(' ')));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), field);
      continue;
    }
#endif
    if (n <= static_cast<size_t>(c.width)) {
      CopyShort(at, text, n);
    } else {
      EncodeFixed(std::string_view(text, n), c.width, at);
    }
  }
}

// The row by its texts: appended by field, or written over the current record field by field
// where the stored text differs, with a number left in i_sno cleared.
void Writer::PutTexts(const Row& r) {
  for (int i = 0; i < kCols; ++i) text_[i] = Text(r, i);
  if (at_end_) {
    row_.resize(kCols);
    for (int i = 0; i < kCols; ++i) row_[i].assign(text_[i]);
    t_.AppendRowByIndex(idx_, row_);
    return;
  }
  if (bytes_) t_.GoToRecord(rec_);
  held_.clear();
  t_.AppendFieldsByIndex(idx_, '\t', held_, starts_);
  for (size_t i = 0; i < idx_.size(); ++i) {
    const size_t b = starts_[i];
    const size_t e = (i + 1 < idx_.size() ? starts_[i + 1] : held_.size()) - 1;
    if (idx_[i] >= 0 && std::string_view(held_).substr(b, e - b) != text_[i]) {
      t_.SetFieldByIndex(idx_[i], text_[i]);
    }
  }
  if (sno_ >= 0 && !IsBlank(t_.FieldByIndex(sno_))) t_.SetFieldByIndex(sno_, "");
  if (!bytes_) {
    at_end_ = !t_.Next();
    return;
  }
  // The fields written lie in the record's data; the window's copy of its head stands.
  const int64_t end = static_cast<int64_t>(rec_) + span_;
  written_from_ = written_to_ > written_from_ ? std::min<int64_t>(written_from_, rec_) : rec_;
  written_to_ = std::max(written_to_, end);
  Step(rec_copy_);
}

}  // namespace ledger
}  // namespace qirn
