// TBaseTable: opening a table, walking its record chain, reading and writing fields, and
// appending, inserting, deleting and clearing records. The table entry is re-read from the
// file before every change, so cursors on one table never write back a stale entry.
#include "tablestore/base_table.h"

#include <cstdint>
#include <cstring>

#include "common/cp936.h"
#include "common/text.h"

namespace qirn {

namespace {

// Key-uniqueness messages: "关键字段 <name> 的值 <value> 已存在" (a field write) and
// "关键字段 <name> 值:<value> 已存在" (a new record by values).
struct KeyTexts {
  std::string head = G("关键字段 ");
  std::string of_value = G(" 的值 ");
  std::string value_colon = G(" 值:");
  std::string exists = G(" 已存在");
  std::string damaged = G("的结构已损坏");
};
const KeyTexts& Texts() {
  static const KeyTexts t;
  return t;
}

const std::vector<TableField>& NoFields() {
  static const std::vector<TableField> none;
  return none;
}

}  // namespace

TBaseTable::TBaseTable(TBaseDB* db) : db_(db) {}

void TBaseTable::ResetTable() {
  table_name_.clear();
  entry_ = TableEntry{};
  layout_.reset();
  fields_ = {};
  name_slots_ = {};
  blank_.clear();
  record_length_ = 0;
  has_key_ = has_var_ = false;
  current_ = bookmark_ = buffer_record_ = -1;
  buffer_.clear();
  shared_.reset();
  indexes_ = nullptr;
  steps_ = 0;
  walk_limit_ = 0;
  watch_ = nullptr;
  watch_count_ = 0;
}

const std::vector<TableField>& TBaseTable::Fields() const {
  return layout_ ? layout_->fields : NoFields();
}

std::string& TBaseTable::Blank() {
  if (blank_.empty() && layout_) blank_ = layout_->blank;
  return blank_;
}

bool TBaseTable::Open(std::string_view table_name) {
  ResetTable();
  if (db_ == nullptr || !db_->IsOpen() || !db_->FindTable(table_name)) return false;
  return OpenEntry(db_->FoundEntry(), table_name);
}

bool TBaseTable::OpenEntry(const TableEntry& found, std::string_view table_name) {
  ResetTable();
  BookFile& f = db_->File();
  TableEntry e;
  if (found.Self() < kHeaderSize || !f.Read(found.Self(), e.raw.data(), kEntrySize) ||
      e.Self() != found.Self()) {
    last_error_ = G("表") + std::string(table_name) + Texts().damaged;
    return false;
  }
  int32_t count = e.FieldCount();
  if (count < 0) count = 0;
  if (count > kMaxFields) count = kMaxFields;
  const char* defs = count > 0 ? f.View(e.FieldDefs(), static_cast<size_t>(count) * kFieldDefSize)
                               : nullptr;
  if (count > 0 && defs == nullptr) {
    // Definitions that lie outside the file: the table cannot be used.
    last_error_ = G("表") + std::string(table_name) + Texts().damaged;
    return false;
  }
  layout_ = db_->LayoutFor(defs, e.FieldDefs(), count, e.Number());
  fields_ = layout_->fields;
  name_slots_ = layout_->name_slots;
  record_length_ = layout_->record_length;
  has_key_ = layout_->has_key;
  has_var_ = layout_->has_var;
  entry_ = e;
  table_name_ = std::string(table_name);
  shared_ = db_->Indexes();
  if (shared_) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    indexes_ = &shared_->tables[e.Self()];
  }
  if (KeyWatch* w = db_->key_watch()) {
    const std::span<const std::string> keys = w->KeyFieldsOf(TrimmedView(table_name_));
    if (!keys.empty()) {
      watch_ = w;
      for (const std::string& key : keys) {
        if (watch_count_ == KeyWatch::kMostFields) break;
        watch_at_[static_cast<size_t>(watch_count_++)] = FieldIndex(key);
      }
    }
  }
  current_ = FileFirst();
  if (HeadOf(current_) == nullptr) current_ = -1;
  return true;
}

// ---- The key watch --------------------------------------------------------------------------

bool TBaseTable::WatchedField(int index) const {
  for (int i = 0; i < watch_count_; ++i) {
    if (watch_at_[static_cast<size_t>(i)] == index) return true;
  }
  return false;
}

void TBaseTable::TellKeyLeft(int32_t rec) {
  std::array<std::string, KeyWatch::kMostFields> key;
  for (int i = 0; i < watch_count_; ++i) {
    const int at = watch_at_[static_cast<size_t>(i)];
    if (at >= 0) key[static_cast<size_t>(i)] = ReadField(rec, at);
  }
  watch_->KeyLeft(TrimmedView(table_name_),
                  std::span<const std::string>(key.data(), static_cast<size_t>(watch_count_)));
}

// ---- The entry --------------------------------------------------------------------------

bool TBaseTable::RefreshEntry() {
  if (!HasTable()) return false;
  TableEntry e;
  if (!db_->File().Read(entry_.Self(), e.raw.data(), kEntrySize)) return false;
  // The same table still lives there: same definitions and own offset.
  if (e.Self() != entry_.Self() || e.FieldDefs() != entry_.FieldDefs()) return false;
  entry_ = e;
  std::memcpy(seen_entry_.data(), &e.raw[32], seen_entry_.size());
  return true;
}

void TBaseTable::WriteEntry() {
  // Bytes 32..67: first and last record, count, free list, own offset, links, number and
  // change counter. The directory links and the bytes after them are taken from the file as
  // it is now; the own offset is the one the entry was opened at.
  BookFile& f = db_->File();
  if (const char* now = f.View(entry_.Self() + 52, 12)) std::memcpy(&entry_.raw[52], now, 12);
  f.Write(entry_.Self() + 32, &entry_.raw[32], 36);
}

bool TBaseTable::EntryValid() {
  if (!HasTable()) return false;
  TableEntry e;
  if (!db_->File().Read(entry_.Self(), e.raw.data(), kEntrySize)) return false;
  return e.FieldDefs() == entry_.FieldDefs() && e.FirstRecord() == entry_.FirstRecord() &&
         e.Prev() == entry_.Prev();
}

int32_t TBaseTable::FileFirst() {
  int32_t v = kNoOffset;
  if (HasTable()) db_->File().ReadInt(entry_.Self() + 32, v);
  return v;
}

int32_t TBaseTable::FileLast() {
  int32_t v = kNoOffset;
  if (HasTable()) db_->File().ReadInt(entry_.Self() + 36, v);
  return v;
}

// ---- Walking ------------------------------------------------------------------------------

// A record offset that can hold a whole record inside the file, past the header.
bool TBaseTable::RecordFits(int32_t rec) {
  if (rec < kHeaderSize || !HasTable()) return false;
  const int64_t end = static_cast<int64_t>(rec) + kRecordHeadSize + record_length_;
  BookFile& f = db_->File();
  return end <= f.KnownSize() || end <= f.Size();
}

const char* TBaseTable::HeadOf(int32_t rec) {
  if (!RecordFits(rec)) return nullptr;
  const char* p = db_->File().View(rec, kRecordHeadSize);
  if (p == nullptr || static_cast<uint8_t>(p[16]) != entry_.Number()) return nullptr;
  return p;
}

// A walk may take as many steps as the file could hold records of this table (and two
// more); beyond that its chain loops. The bound is first counted from the size the file is
// known to have, and counted again from the file's size as it is now before a walk is
// stopped, so records that another writer added are walked too.
bool TBaseTable::WithinWalk(int64_t steps) {
  if (steps <= walk_limit_) return true;
  BookFile& f = db_->File();
  const int64_t span = kRecordHeadSize + record_length_;
  walk_limit_ = f.KnownSize() / span + 2;
  if (steps <= walk_limit_) return true;
  walk_limit_ = f.Size() / span + 2;
  return steps <= walk_limit_;
}

// The record after rec along the chain, or -1 where the walk ends: after the entry's last
// record, at (or before) a record of another table, at a link to itself or outside the file. A record
// whose next link is -1 before the entry's last record also ends the walk; reads leave the
// entry as it is, and the next append finds the chain's true end (RepairLast).
int32_t TBaseTable::NextOf(int32_t rec) {
  if (rec <= 0 || rec == FileLast()) return -1;
  const char* p = HeadOf(rec);
  if (p == nullptr) return -1;
  const int32_t next = GetInt32(p + kHeadNextAt);
  if (next == rec || HeadOf(next) == nullptr) return -1;
  return next;
}

int32_t TBaseTable::PriorOf(int32_t rec) {
  if (rec <= 0) return -1;
  const char* p = HeadOf(rec);
  if (p == nullptr) return -1;
  const int32_t prev = GetInt32(p + kHeadPrevAt);
  if (prev == rec || HeadOf(prev) == nullptr) return -1;
  return prev;
}

bool TBaseTable::First() {
  steps_ = 0;
  const int32_t first = FileFirst();
  return MoveTo(HeadOf(first) != nullptr ? first : -1);
}

bool TBaseTable::Last() {
  steps_ = 0;
  const int32_t last = FileLast();
  return MoveTo(HeadOf(last) != nullptr ? last : -1);
}

bool TBaseTable::Next() {
  if (current_ <= 0) return false;
  if (!WithinWalk(++steps_)) return MoveTo(-1);  // a chain that loops
  return MoveTo(NextOf(current_));
}

bool TBaseTable::Prior() {
  if (current_ <= 0) return false;
  if (!WithinWalk(++steps_)) return MoveTo(-1);
  return MoveTo(PriorOf(current_));
}

bool TBaseTable::RestoreBookmark() {
  steps_ = 0;
  return MoveTo(RecordFits(bookmark_) ? bookmark_ : -1);
}

int TBaseTable::RecordCount() {
  if (!HasTable()) return 0;
  int count = 0;
  for (int32_t rec = FileFirst(); WithinWalk(count + 1);) {
    const char* p = HeadOf(rec);
    if (p == nullptr) break;
    ++count;
    const int32_t next = GetInt32(p + kHeadNextAt);
    if (next == rec || next <= 0) break;
    rec = next;
  }
  return count;
}

// ---- Reading fields ----------------------------------------------------------------------

int TBaseTable::FieldIndex(std::string_view name) const {
  if (name_slots_.empty()) return -1;
  const size_t mask = name_slots_.size() - 1;
  for (size_t at = FoldedHash(name) & mask;; at = (at + 1) & mask) {
    const int16_t i = name_slots_[at];
    if (i < 0) return -1;
    const std::string& stored = fields_[static_cast<size_t>(i)].name;
    if (stored == name || IsSameText(stored, name)) return i;
  }
}

std::string TBaseTable::StoredValue(std::string_view name, std::string_view value) const {
  const int i = FieldIndex(name);
  if (i < 0) return Trim(value);
  const TableField& tf = fields_[static_cast<size_t>(i)];
  if (tf.type == kTypeVar) return std::string(value);
  if (tf.sec) {
    const std::string kept = CutToByteWidth(value, tf.width - 1);
    return kept.substr(0, kept.find('\0'));
  }
  return Trim(CutToByteWidth(value, tf.width));
}

bool TBaseTable::KeepsWhole(std::string_view name, std::string_view value) const {
  const int i = FieldIndex(name);
  if (i < 0) return true;
  const TableField& tf = fields_[static_cast<size_t>(i)];
  if (tf.type == kTypeVar) return true;
  return StoredValue(name, value) == (tf.sec ? value : TrimmedView(value));
}

int TBaseTable::FieldType(std::string_view name) const {
  const int i = FieldIndex(name);
  return i < 0 ? 0 : fields_[static_cast<size_t>(i)].type;
}

// The value of a var field whose 16-byte slot is at p; empty when it has no chunk or the
// chunk lies outside the file.
std::string TBaseTable::ReadVar(const char* slot_bytes) {
  const VarSlot s = DecodeVarSlot(slot_bytes);
  if (s.chunk <= 0 || s.length <= 0) return "";
  const char* p = db_->File().View(s.chunk, static_cast<size_t>(s.length));
  return p == nullptr ? std::string() : std::string(p, static_cast<size_t>(s.length));
}

std::string_view TBaseTable::DecodeField(const TableField& tf, const char* p,
                                         std::string& holder) {
  if (tf.type == kTypeVar) {
    char slot[kVarSlotSize];  // p may be a view that the chunk's read replaces
    std::memcpy(slot, p, kVarSlotSize);
    holder = ReadVar(slot);
    return holder;
  }
  if (tf.sec) {
    holder = DecodeSec(p, tf.width);
    return holder;
  }
  return TrimmedView(std::string_view(p, static_cast<size_t>(tf.width)));
}

std::string_view TBaseTable::FieldText(int32_t rec, int index, std::string& holder) {
  if (rec <= 0 || index < 0 || index >= FieldCount()) return {};
  const TableField& tf = fields_[static_cast<size_t>(index)];
  const char* p = db_->File().View(static_cast<int64_t>(rec) + kRecordHeadSize + tf.place,
                                   static_cast<size_t>(tf.width));
  if (p == nullptr) return {};
  return DecodeField(tf, p, holder);
}

std::string TBaseTable::ReadField(int32_t rec, int index) {
  std::string holder;
  const std::string_view text = FieldText(rec, index, holder);
  if (text.data() == holder.data() && text.size() == holder.size()) return holder;
  return std::string(text);
}

std::string TBaseTable::FieldByIndex(int index) { return ReadField(current_, index); }

void TBaseTable::AppendFieldByIndex(int index, std::string& out) {
  std::string holder;
  out += FieldText(current_, index, holder);
}

const char* TBaseTable::RecordData() {
  if (current_ <= 0) return nullptr;
  return db_->File().View(static_cast<int64_t>(current_) + kRecordHeadSize,
                          static_cast<size_t>(record_length_));
}

void TBaseTable::AppendFieldsByIndex(std::span<const int> indexes, char sep, std::string& out,
                                     uint32_t* starts) {
  // The record's data is viewed once for its plain fixed fields; a var or `sec` field (or a
  // record that does not lie whole in the file) is read field by field.
  const char* data = nullptr;
  bool viewed = false;
  std::string holder;
  for (size_t k = 0; k < indexes.size(); ++k) {
    if (starts != nullptr) starts[k] = static_cast<uint32_t>(out.size());
    const int i = indexes[k];
    if (current_ > 0 && i >= 0 && i < FieldCount()) {
      const TableField& tf = fields_[static_cast<size_t>(i)];
      if (tf.type != kTypeVar && !tf.sec) {
        if (!viewed) {
          data = db_->File().View(static_cast<int64_t>(current_) + kRecordHeadSize,
                                  static_cast<size_t>(record_length_));
          viewed = true;
        }
        if (data != nullptr)
          out += TrimmedView(std::string_view(data + tf.place, static_cast<size_t>(tf.width)));
        else
          out += FieldText(current_, i, holder);
      } else {
        out += FieldText(current_, i, holder);
        viewed = false;  // a read of a chunk may replace the view
      }
    }
    out += sep;
  }
}

std::string TBaseTable::FieldValue(std::string_view name) {
  return ReadField(current_, FieldIndex(name));
}

double TBaseTable::FieldAsFloat(std::string_view name) { return ToFloat(FieldValue(name)); }

int TBaseTable::FieldAsInt(std::string_view name) { return ToInt(FieldValue(name)); }

bool TBaseTable::LoadRecord() {
  buffer_record_ = -1;
  buffer_.clear();
  if (current_ <= 0) return false;
  const char* p = db_->File().View(static_cast<int64_t>(current_) + kRecordHeadSize,
                                   static_cast<size_t>(record_length_));
  if (p == nullptr) return false;
  buffer_.assign(p, static_cast<size_t>(record_length_));
  buffer_record_ = current_;
  return true;
}

std::string TBaseTable::BufferedField(std::string_view name) {
  const int i = FieldIndex(name);
  if (i < 0 || buffer_record_ <= 0) return "";
  const TableField& tf = fields_[static_cast<size_t>(i)];
  const char* p = buffer_.data() + tf.place;
  if (tf.type == kTypeVar) return ReadVar(p);
  if (tf.sec) return DecodeSec(p, tf.width);
  return std::string(TrimmedView(std::string_view(p, static_cast<size_t>(tf.width))));
}

double TBaseTable::BufferedFieldAsFloat(std::string_view name) {
  return ToFloat(BufferedField(name));
}

std::string TBaseTable::FieldNamesText() const {
  std::string out;
  for (const TableField& tf : fields_) out += tf.name + "\r\n";
  return out;
}

void TBaseTable::FieldNamesToList(std::vector<std::string>& list) const {
  for (const TableField& tf : fields_) list.push_back(tf.name);
}

std::string TBaseTable::FieldNamesRow() const {
  std::string out;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out += '\t';
    out += fields_[i].name;
  }
  return out;
}

// The current record as text: each field as prefix, name and "=" (when names are asked for)
// and its value (TAB, CR and LF as bytes 4, 5 and 6 when escaped), the fields separated by
// sep, each followed by end.
std::string TBaseTable::RecordText(std::string_view prefix, bool names, std::string_view sep,
                                   std::string_view end, bool escape) {
  std::string out, holder;
  for (int i = 0; i < FieldCount(); ++i) {
    if (i > 0) out += sep;
    if (names) {
      out += prefix;
      out += fields_[static_cast<size_t>(i)].name;
      out += '=';
    }
    const std::string_view value = FieldText(current_, i, holder);
    if (escape)
      out += EscapeTabCrLf(value);
    else
      out += value;
    out += end;
  }
  return out;
}

std::string TBaseTable::RecordAsPrefixedLines(std::string_view prefix) {
  return RecordText(prefix, true, "", "\r\n", false);
}
std::string TBaseTable::RecordAsLines() { return RecordText("", true, "", "\r\n", false); }
std::string TBaseTable::RecordAsPairRow() { return RecordText("", true, "\t", "", false); }
std::string TBaseTable::RecordAsRow() { return RecordText("", false, "\t", "", false); }
std::string TBaseTable::RecordAsEscapedRow() { return RecordText("", false, "\t", "", true); }

// ---- Writing fields ----------------------------------------------------------------------

// A record of this table that stands in its chain: the entry's first record, or one whose
// previous record links forward to it. A record that another cursor has deleted (previous
// link -1, on the free list) is not; neither is one whose links disagree.
bool TBaseTable::InChain(int32_t rec) {
  const char* p = HeadOf(rec);
  if (p == nullptr) return false;
  if (rec == entry_.FirstRecord()) return true;
  const int32_t prev = GetInt32(p + kHeadPrevAt);
  if (prev == rec) return false;
  const char* q = HeadOf(prev);
  return q != nullptr && GetInt32(q + kHeadNextAt) == rec;
}

// The current record, when the table is open, its entry still stands and the record is in
// the table's chain; refreshes the held entry. A change through a cursor whose record was
// deleted under it is refused, so it can neither write into a free record nor unlink one.
bool TBaseTable::CurrentWritable() {
  return current_ > 0 && RefreshEntry() && InChain(current_);
}

bool TBaseTable::WriteField(int32_t rec, int index, std::string_view value) {
  // A watched key field given another text: the record leaves its key.
  if (watch_ != nullptr && watch_->Listening() && WatchedField(index) &&
      TrimmedView(ReadField(rec, index)) != TrimmedView(value))
    TellKeyLeft(rec);
  if (!IndexUsesField(index)) return WriteFieldBytes(rec, index, value);
  IndexRekey(rec, index, false);
  const bool written = WriteFieldBytes(rec, index, value);
  IndexRekey(rec, index, true);
  return written;
}

bool TBaseTable::WriteFieldBytes(int32_t rec, int index, std::string_view value) {
  const TableField& tf = fields_[static_cast<size_t>(index)];
  BookFile& f = db_->File();
  const int64_t at = static_cast<int64_t>(rec) + kRecordHeadSize + tf.place;
  if (tf.type != kTypeVar) {
    scratch_.resize(static_cast<size_t>(tf.width));
    if (tf.sec)
      EncodeSec(value, tf.width, scratch_.data());
    else
      EncodeFixed(value, tf.width, scratch_.data());
    f.Write(at, scratch_.data(), scratch_.size());
    return true;
  }
  const char* p = f.View(at, kVarSlotSize);
  if (p == nullptr) return false;
  VarSlot slot = DecodeVarSlot(p);
  const auto n = static_cast<int32_t>(value.size());
  // A slot whose chunk lies outside the file or in the header is damaged: it is given a new
  // chunk and the old one is left alone.
  const bool chunk_ok = slot.chunk >= kHeaderSize && slot.capacity > 0 &&
                        slot.chunk + static_cast<int64_t>(slot.capacity) <= f.Size();
  if (chunk_ok && slot.capacity >= n) {
    f.Write(slot.chunk, value.data(), value.size());
    f.WriteInt(at + 8, n);
    return true;
  }
  if (chunk_ok) f.FreeChunk(slot.chunk, slot.capacity);
  int32_t capacity = 0;
  const int32_t chunk = f.AllocateChunk(n, capacity);
  scratch_.assign(value);
  scratch_.resize(static_cast<size_t>(capacity), ' ');
  f.Write(chunk, scratch_.data(), scratch_.size());
  slot.chunk = chunk;
  slot.capacity = capacity;
  slot.length = n;
  slot.number = entry_.Number();
  char bytes[kVarSlotSize];
  EncodeVarSlot(slot, bytes);
  f.Write(at, bytes, kVarSlotSize);
  return true;
}

bool TBaseTable::SetByIndex(int index, std::string_view name, std::string_view value) {
  if (index < 0 || !CurrentWritable()) return false;
  const TableField& tf = fields_[static_cast<size_t>(index)];
  if (tf.key && ValueExistsElsewhere(tf.name, StoredValue(tf.name, value))) {
    const KeyTexts& t = Texts();
    last_error_ = t.head + std::string(name) + t.of_value + std::string(value) + t.exists;
    return false;
  }
  return WriteField(current_, index, value);
}

bool TBaseTable::SetFieldValue(std::string_view name, std::string_view value) {
  return SetByIndex(FieldIndex(name), name, value);
}

bool TBaseTable::SetFieldByIndex(int index, std::string_view value) {
  if (index < 0 || index >= FieldCount()) return false;
  return SetByIndex(index, fields_[static_cast<size_t>(index)].name, value);
}

int TBaseTable::SetFromList(const std::vector<std::string>& lines) {
  int written = 0;
  for (const std::string& line : lines)
    if (SetFieldValue(LineName(line), LineValue(line))) ++written;
  return written;
}

bool TBaseTable::SetFromRow(std::string_view row) {
  if (current_ <= 0) return false;
  size_t start = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    std::string_view part;
    if (start <= row.size()) {
      size_t tab = row.find('\t', start);
      if (tab == std::string_view::npos) tab = row.size();
      part = row.substr(start, tab - start);
      start = tab + 1;
    }
    SetFieldByIndex(i, part);
  }
  return true;
}

bool TBaseTable::ClearFields() {
  if (!CurrentWritable()) return false;
  for (int i = 0; i < FieldCount(); ++i) WriteField(current_, i, "");
  return true;
}

// ---- Changing records ----------------------------------------------------------------------

int32_t TBaseTable::TakeFreeRecord() {
  BookFile& f = db_->File();
  const int32_t free = entry_.FreeRecord();
  // The first record of the table also has previous link -1: a free list that names it is
  // damaged, and the record is not taken.
  const char* p = free != entry_.FirstRecord() ? HeadOf(free) : nullptr;
  if (p != nullptr && GetInt32(p + kHeadPrevAt) == kNoOffset) {
    const int32_t next = GetInt32(p + kHeadNextAt);
    entry_.SetFreeRecord(next);
    if (next != free && HeadOf(next) != nullptr) f.WriteInt(next + kHeadPrevAt, kNoOffset);
    return free;
  }
  entry_.SetFreeRecord(kNoOffset);
  return f.EndFor(static_cast<size_t>(kRecordHeadSize + record_length_));
}

bool TBaseTable::Append() { return AppendRecord(Blank()); }

// Appends a record whose data is given (head room included), in one write.
bool TBaseTable::AppendRecord(std::string& record) {
  if (!RefreshEntry()) return false;
  if (RepairLast()) IndexRemoved(false);
  BookFile& f = db_->File();
  const int32_t rec = TakeFreeRecord();
  int32_t prev = kNoOffset;
  if (entry_.FirstRecord() <= 0)
    entry_.SetFirstRecord(rec);
  else
    prev = entry_.LastRecord();
  const RecordHead head = MakeRecordHead(prev, kNoOffset, record_length_, entry_.Number());
  std::memcpy(record.data(), head.raw.data(), kRecordHeadSize);
  f.Write(rec, record.data(), record.size());
  if (prev != rec && HeadOf(prev) != nullptr) f.WriteInt(prev + kHeadNextAt, rec);
  entry_.SetLastRecord(rec);
  return Added(rec);
}

// A record has joined the chain: the record count and the change counter rise, the entry is
// written, the book's modified number rises, and the record is current.
bool TBaseTable::Added(int32_t rec) {
  entry_.SetRecordCount(entry_.RecordCount() + 1);
  entry_.SetChanges(entry_.Changes() + 1);
  WriteEntry();
  db_->RaiseModified();
  IndexAdded(rec);
  steps_ = 0;
  return MoveTo(rec);
}

bool TBaseTable::AppendValues(const std::vector<std::string>& lines) {
  pairs_.clear();
  for (const std::string& line : lines) {
    const std::string_view name = LineName(line);
    pairs_.push_back({name, LineValue(line), FieldIndex(name)});
  }
  return AppendPairs();
}

bool TBaseTable::AppendRow(const std::vector<std::string>& names,
                           const std::vector<std::string>& values) {
  for (const std::string& name : names) {
    if (name.find('=') == std::string::npos) continue;
    // A name that holds "=" splits there, as in the line name=value.
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i)
      lines.push_back(names[i] + "=" + (i < values.size() ? values[i] : std::string()));
    return AppendValues(lines);
  }
  pairs_.clear();
  for (size_t i = 0; i < names.size(); ++i)
    pairs_.push_back({names[i], i < values.size() ? std::string_view(values[i]) : "",
                      FieldIndex(names[i])});
  return AppendPairs();
}

bool TBaseTable::AppendRowByIndex(std::span<const int> indexes,
                                  const std::vector<std::string>& values) {
  pairs_.clear();
  for (size_t i = 0; i < indexes.size(); ++i) {
    const int index = indexes[i] < FieldCount() ? indexes[i] : -1;
    const std::string_view name = index >= 0 ? std::string_view(fields_[static_cast<size_t>(index)].name)
                                             : std::string_view();
    pairs_.push_back({name, i < values.size() ? std::string_view(values[i]) : "", index});
  }
  return AppendPairs();
}

bool TBaseTable::AppendRecordBytes(std::string& record) {
  if (!HasTable() || has_key_ ||
      record.size() != static_cast<size_t>(kRecordHeadSize + record_length_))
    return false;
  return AppendRecord(record);
}

// Checks key uniqueness, then writes the new record: fixed fields go into the record's one
// write, var fields follow in the order given, each taking its chunk as a field write would.
// The bytes are those of Append followed by SetFieldValue for each pair.
bool TBaseTable::AppendPairs() {
  if (!HasTable()) return false;
  if (has_key_) {
    const int32_t keep = current_;
    current_ = -1;  // the new record does not exist yet: every record counts
    for (const FieldPair& f : pairs_) {
      if (f.index < 0 || !fields_[static_cast<size_t>(f.index)].key) continue;
      if (ValueExistsElsewhere(f.name, StoredValue(f.name, f.value))) {
        const KeyTexts& t = Texts();
        last_error_ = t.head + std::string(f.name) + t.value_colon + std::string(f.value) + t.exists;
        current_ = keep;
        return false;
      }
    }
    current_ = keep;
  }
  record_ = Blank();
  bool any_var = false;
  for (const FieldPair& f : pairs_) {
    if (f.index < 0) continue;
    const TableField& tf = fields_[static_cast<size_t>(f.index)];
    if (tf.type == kTypeVar) {
      any_var = true;
      continue;
    }
    char* at = &record_[static_cast<size_t>(kRecordHeadSize + tf.place)];
    if (tf.sec)
      EncodeSec(f.value, tf.width, at);
    else
      EncodeFixed(f.value, tf.width, at);
  }
  if (!AppendRecord(record_)) return false;
  if (any_var) {
    for (const FieldPair& f : pairs_)
      if (f.index >= 0 && fields_[static_cast<size_t>(f.index)].type == kTypeVar)
        WriteField(current_, f.index, f.value);
  }
  return true;
}

bool TBaseTable::Insert() {
  if (current_ <= 0 || !EntryValid() || !CurrentWritable()) return false;
  BookFile& f = db_->File();
  const int32_t cur = current_;
  const int32_t before =
      cur == entry_.FirstRecord() ? kNoOffset : GetInt32(HeadOf(cur) + kHeadPrevAt);
  std::string& blank = Blank();
  const int32_t rec = f.EndFor(blank.size());
  const RecordHead head = MakeRecordHead(before, cur, record_length_, entry_.Number());
  std::memcpy(blank.data(), head.raw.data(), kRecordHeadSize);
  f.Write(rec, blank.data(), blank.size());
  if (before != cur && HeadOf(before) != nullptr)
    f.WriteInt(before + kHeadNextAt, rec);
  else
    entry_.SetFirstRecord(rec);
  f.WriteInt(cur + kHeadPrevAt, rec);
  // Counted like an append, so that pollers of the change counters see inserted records.
  return Added(rec);
}

// Deletes the current record; the held entry is fresh. The record after it becomes current.
bool TBaseTable::DeleteCurrent() {
  BookFile& f = db_->File();
  const int32_t rec = current_;
  const char* p = HeadOf(rec);
  if (p == nullptr) return false;
  const int32_t before = GetInt32(p + kHeadPrevAt);
  const int32_t after = GetInt32(p + kHeadNextAt);
  const bool was_last = rec == entry_.LastRecord();
  const bool was_first = rec == entry_.FirstRecord();
  if (watch_ != nullptr && watch_->Listening()) TellKeyLeft(rec);
  IndexRemoving(rec);
  for (const TableField& tf : fields_) {
    if (tf.type != kTypeVar) continue;
    const char* s = f.View(static_cast<int64_t>(rec) + kRecordHeadSize + tf.place, kVarSlotSize);
    if (s == nullptr) continue;
    const VarSlot slot = DecodeVarSlot(s);
    f.FreeChunk(slot.chunk, slot.capacity);
  }
  char links[8];
  PutInt32(links, kNoOffset);
  PutInt32(links + 4, entry_.FreeRecord());
  f.Write(rec + kHeadPrevAt, links, sizeof links);
  // The entry's own first and last records decide where the chain ends, so that a damaged
  // link never leaves the entry pointing at a freed record.
  const bool before_ok = rec != entry_.FirstRecord() && before > 0 && before != rec &&
                         HeadOf(before) != nullptr;
  const bool after_ok = !was_last && after > 0 && after != rec && HeadOf(after) != nullptr;
  if (before_ok)
    f.WriteInt(before + kHeadNextAt, after_ok ? after : kNoOffset);
  else
    entry_.SetFirstRecord(after_ok ? after : kNoOffset);
  if (after_ok)
    f.WriteInt(after + kHeadPrevAt, before_ok ? before : kNoOffset);
  else
    entry_.SetLastRecord(before_ok ? before : kNoOffset);
  entry_.SetRecordCount(entry_.RecordCount() - 1);
  entry_.SetFreeRecord(rec);
  entry_.SetChanges(entry_.Changes() + 1);
  WriteEntry();
  db_->RaiseModified();
  // A chain whose links disagreed with the entry was mended by the entry's word: the
  // indexes cannot follow such a change record by record.
  IndexRemoved((before_ok || was_first) && (after_ok || was_last));
  MoveTo(after_ok ? after : -1);
  return true;
}

bool TBaseTable::Delete() {
  if (!EntryValid()) return false;
  if (current_ <= 0 || !CurrentWritable()) return false;
  return DeleteCurrent();
}

bool TBaseTable::Clear() {
  if (!RefreshEntry() || entry_.FirstRecord() <= 0) return false;
  if (has_var_) {
    // One by one from the first, so that every chunk goes back to the free-chunk list. A
    // damaged chain stops it, and the table is then not reported empty.
    First();
    for (int64_t i = 1; current_ > 0; ++i) {
      if (!WithinWalk(i) || !CurrentWritable() || !DeleteCurrent()) {
        current_ = -1;
        return false;
      }
    }
    return true;
  }
  if (watch_ != nullptr && watch_->Listening()) watch_->AllKeysLeft(TrimmedView(table_name_));
  BookFile& f = db_->File();
  const int32_t first = entry_.FirstRecord();
  const int32_t last = entry_.LastRecord();
  const int32_t old_free = entry_.FreeRecord();
  // Links are written only into records of this table.
  const bool last_ok = HeadOf(last) != nullptr;
  if (HeadOf(first) != nullptr) f.WriteInt(first + kHeadPrevAt, kNoOffset);
  if (last_ok) f.WriteInt(last + kHeadNextAt, old_free);
  if (last_ok && old_free != last && HeadOf(old_free) != nullptr)
    f.WriteInt(old_free + kHeadPrevAt, last);
  entry_.SetFreeRecord(first);
  entry_.SetRecordCount(0);
  entry_.SetChanges(0);
  entry_.SetFirstRecord(kNoOffset);
  entry_.SetLastRecord(kNoOffset);
  WriteEntry();
  db_->RaiseModified();
  IndexCleared();
  current_ = -1;
  return true;
}

}  // namespace qirn
