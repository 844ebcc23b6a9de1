// The stock ledger's writer. A row that comes out as the ledger holds it is recognised from the
// stored record's bytes and not written again; any other is written field by field, as texts.
#include "inventory/ledger_rows.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "inventory/record_rows.h"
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

Writer::Writer(TBaseTable& t, bool overwrite) : t_(t), ahead_(t, 6) {
  for (const std::string& f : LedgerFields()) idx_.push_back(t_.FieldIndex(f));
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
    if (i < kCols) (kHeadTexts >> i & 1 ? head_cols_ : row_cols_).push_back({i, f.place, f.width});
  }
  if (bytes_) {
    blank_ = layout->blank.substr(kRecordHeadSize);
    bill_record_ = blank_;
    record_ = layout->blank;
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
  if (at_end_) {
    if (only_standing) return false;
    t_.AppendRecordBytes(record_);
    return true;
  }
  ahead_.Ask();
  const char* stored = t_.RecordData();
  if (stored != nullptr && std::memcmp(stored, data, bill_record_.size()) == 0) {
    at_end_ = !t_.Next();  // the row stands as it comes out
    return true;
  }
  if (only_standing) return false;
  PutTexts(r);
  return true;
}

void Writer::End() {
  if (!at_end_) t_.DeleteAllFromHere();
  at_end_ = true;
}

// A column's text (a number written into numbers_).
std::string_view Writer::Text(const Row& r, int col) {
  if (!(kNumberCols >> col & 1)) return r.text[col];
  if (r.unset >> col & 1) return {};
  number_size_[col] = FloatTextTo(r.number[col], numbers_[col], &number_value_[col]);
  return std::string_view(numbers_[col], number_size_[col]);
}

double Writer::Kept(int col) const {
  const int index = idx_[col];
  if (index < 0) return 0;  // the ledger has no such field: it reads as empty
  const TableField& f = t_.Fields()[static_cast<size_t>(index)];
  // A number text is ASCII: a fixed field keeps its first width bytes, a `sec` one a byte
  // fewer, a var one all of it.
  size_t keep = number_size_[col];
  if (f.type != kTypeVar) keep = std::min(keep, static_cast<size_t>(f.sec ? f.width - 1 : f.width));
  if (keep == number_size_[col]) return number_value_[col];
  return DecimalValue(std::string_view(numbers_[col], keep));
}

// The columns' texts into a record's data whose columns are blank (spaces), as EncodeFixed
// puts them.
void Writer::Encode(const Row& r, const std::vector<Column>& cols, char* data) {
  for (const Column& c : cols) {
    const std::string_view v = Text(r, c.col);
    char* at = data + c.place;
    if (v.size() <= static_cast<size_t>(c.width)) {
      CopyShort(at, v.data(), v.size());
    } else {
      EncodeFixed(v, c.width, at);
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
  at_end_ = !t_.Next();
}

}  // namespace ledger
}  // namespace qirn
