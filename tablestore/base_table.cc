// TBaseTable: opening a table, walking its record chain, reading and writing fields, and
// appending, inserting, deleting and clearing records. The table entry is re-read from the
// file before every change, so cursors on one table never write back a stale entry.
#include "tablestore/base_table.h"

#include <cstring>

#include "common/cp936.h"
#include "common/text.h"

namespace qirn {

namespace {

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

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

}  // namespace

TBaseTable::TBaseTable(TBaseDB* db) : db_(db) {}

void TBaseTable::ResetTable() {
  table_name_.clear();
  entry_ = TableEntry{};
  fields_.clear();
  blank_.clear();
  record_length_ = 0;
  has_key_ = has_var_ = false;
  current_ = bookmark_ = buffer_record_ = -1;
  buffer_.clear();
  steps_ = 0;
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
  std::vector<TableField> fields;
  fields.reserve(static_cast<size_t>(count));
  int32_t place = 0;
  for (int32_t i = 0; i < count; ++i) {
    FieldDef d;
    std::memcpy(d.raw.data(), defs + static_cast<size_t>(i) * kFieldDefSize, kFieldDefSize);
    TableField tf;
    tf.name = d.Name();
    tf.type = d.Type();
    tf.width = tf.type == kTypeVar ? kVarSlotSize : WidthAsRead(d.Width());
    tf.place = place;
    tf.key = d.Key();
    tf.sec = d.Sec();
    place += tf.width;
    has_key_ = has_key_ || tf.key;
    has_var_ = has_var_ || tf.type == kTypeVar;
    fields.push_back(std::move(tf));
  }
  fields_ = std::move(fields);
  record_length_ = place;
  entry_ = e;
  table_name_ = std::string(table_name);
  // The data of a blank record: var slots without a chunk, fixed fields all spaces.
  blank_.assign(static_cast<size_t>(kRecordHeadSize + record_length_), ' ');
  for (const TableField& tf : fields_) {
    if (tf.type != kTypeVar) continue;
    VarSlot s;
    s.number = entry_.Number();
    EncodeVarSlot(s, &blank_[kRecordHeadSize + tf.place]);
  }
  current_ = FileFirst();
  if (HeadOf(current_) == nullptr) current_ = -1;
  return true;
}

// ---- The entry --------------------------------------------------------------------------

bool TBaseTable::RefreshEntry() {
  if (!HasTable()) return false;
  TableEntry e;
  if (!db_->File().Read(entry_.Self(), e.raw.data(), kEntrySize)) return false;
  // The same table still lives there: same definitions and own offset.
  if (e.Self() != entry_.Self() || e.FieldDefs() != entry_.FieldDefs()) return false;
  entry_ = e;
  return true;
}

void TBaseTable::WriteEntry() {
  // Bytes 32..67: first and last record, count, free list, own offset, links, number and
  // change counter. The directory links are taken from the file as it is now.
  BookFile& f = db_->File();
  if (const char* now = f.View(entry_.Self() + 48, 16)) std::memcpy(&entry_.raw[48], now, 16);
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

int64_t TBaseTable::WalkLimit() const {
  return db_->File().KnownSize() / (kRecordHeadSize + record_length_) + 2;
}

// The record after rec along the chain, or -1 where the walk ends: after the entry's last
// record, at (or before) a record of another table, at a link to itself or outside the file. A record
// whose next link is -1 before the entry's last record also ends the walk; the entry is
// left as it is.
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
  if (++steps_ > WalkLimit()) return MoveTo(-1);  // a chain that loops
  return MoveTo(NextOf(current_));
}

bool TBaseTable::Prior() {
  if (current_ <= 0) return false;
  if (++steps_ > WalkLimit()) return MoveTo(-1);
  return MoveTo(PriorOf(current_));
}

bool TBaseTable::RestoreBookmark() {
  steps_ = 0;
  return MoveTo(RecordFits(bookmark_) ? bookmark_ : -1);
}

int TBaseTable::RecordCount() {
  if (!HasTable()) return 0;
  const int64_t limit = WalkLimit();
  int count = 0;
  for (int32_t rec = FileFirst(); count < limit;) {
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
  for (size_t i = 0; i < fields_.size(); ++i)
    if (IsSameText(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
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

std::string TBaseTable::DecodeFixed(const TableField& tf, const char* p) {
  if (tf.sec) return DecodeSec(p, tf.width);
  return std::string(TrimView(std::string_view(p, static_cast<size_t>(tf.width))));
}

std::string TBaseTable::ReadField(int32_t rec, int index) {
  if (rec <= 0 || index < 0 || index >= FieldCount()) return "";
  const TableField& tf = fields_[static_cast<size_t>(index)];
  const char* p = db_->File().View(static_cast<int64_t>(rec) + kRecordHeadSize + tf.place,
                                   static_cast<size_t>(tf.width));
  if (p == nullptr) return "";
  if (tf.type == kTypeVar) {
    char slot[kVarSlotSize];
    std::memcpy(slot, p, kVarSlotSize);
    return ReadVar(slot);
  }
  return DecodeFixed(tf, p);
}

bool TBaseTable::FieldEquals(int32_t rec, int index, std::string_view value) {
  if (index < 0) return value.empty();
  const TableField& tf = fields_[static_cast<size_t>(index)];
  if (tf.type == kTypeVar || tf.sec) return IsSameText(TrimView(ReadField(rec, index)), value);
  const char* p = db_->File().View(static_cast<int64_t>(rec) + kRecordHeadSize + tf.place,
                                   static_cast<size_t>(tf.width));
  if (p == nullptr) return value.empty();
  return IsSameText(TrimView(std::string_view(p, static_cast<size_t>(tf.width))), value);
}

std::string TBaseTable::FieldByIndex(int index) { return ReadField(current_, index); }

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
  return tf.type == kTypeVar ? ReadVar(p) : DecodeFixed(tf, p);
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

std::string TBaseTable::RecordAsPrefixedLines(std::string_view prefix) {
  std::string out;
  for (int i = 0; i < FieldCount(); ++i) {
    out += prefix;
    out += fields_[static_cast<size_t>(i)].name;
    out += '=';
    out += FieldByIndex(i);
    out += "\r\n";
  }
  return out;
}

std::string TBaseTable::RecordAsLines() { return RecordAsPrefixedLines(""); }

std::string TBaseTable::RecordAsPairRow() {
  std::string out;
  for (int i = 0; i < FieldCount(); ++i) {
    if (i > 0) out += '\t';
    out += fields_[static_cast<size_t>(i)].name;
    out += '=';
    out += FieldByIndex(i);
  }
  return out;
}

std::string TBaseTable::RecordAsRow() {
  std::string out;
  for (int i = 0; i < FieldCount(); ++i) {
    if (i > 0) out += '\t';
    out += FieldByIndex(i);
  }
  return out;
}

std::string TBaseTable::RecordAsEscapedRow() {
  std::string out;
  for (int i = 0; i < FieldCount(); ++i) {
    if (i > 0) out += '\t';
    out += EscapeTabCrLf(FieldByIndex(i));
  }
  return out;
}

// ---- Writing fields ----------------------------------------------------------------------

// The current record, when the table is open, its entry still stands and the record is one
// of this table; refreshes the held entry.
bool TBaseTable::CurrentWritable() {
  return current_ > 0 && RefreshEntry() && HeadOf(current_) != nullptr;
}

bool TBaseTable::WriteField(int32_t rec, int index, std::string_view value) {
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
  if (tf.key && ValueExistsElsewhere(tf.name, value)) {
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

bool TBaseTable::ValueExistsElsewhere(std::string_view f, std::string_view v) {
  const int index = FieldIndex(f);
  if (index < 0 || fields_[static_cast<size_t>(index)].type == kTypeVar) return false;
  const int64_t limit = WalkLimit();
  int64_t steps = 0;
  for (int32_t rec = FileFirst(); RecordFits(rec) && steps < limit; rec = NextOf(rec), ++steps) {
    if (HeadOf(rec) == nullptr) break;
    if (rec != current_ && FieldEquals(rec, index, v)) return true;
  }
  return false;
}

// ---- Changing records ----------------------------------------------------------------------

int32_t TBaseTable::TakeFreeRecord() {
  BookFile& f = db_->File();
  const int32_t free = entry_.FreeRecord();
  const char* p = free > 0 && RecordFits(free) ? f.View(free, kRecordHeadSize) : nullptr;
  if (p != nullptr && static_cast<uint8_t>(p[16]) == entry_.Number() &&
      GetInt32(p + kHeadPrevAt) == kNoOffset) {
    const int32_t next = GetInt32(p + kHeadNextAt);
    entry_.SetFreeRecord(next);
    if (next > 0 && RecordFits(next)) f.WriteInt(next + kHeadPrevAt, kNoOffset);
    return free;
  }
  entry_.SetFreeRecord(kNoOffset);
  return f.EndFor(blank_.size());
}

bool TBaseTable::Append() { return AppendRecord(blank_); }

// Appends a record whose data is given (head room included), in one write.
bool TBaseTable::AppendRecord(std::string& record) {
  if (!RefreshEntry()) return false;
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
  if (prev > 0 && RecordFits(prev) && prev != rec) f.WriteInt(prev + kHeadNextAt, rec);
  entry_.SetLastRecord(rec);
  entry_.SetRecordCount(entry_.RecordCount() + 1);
  entry_.SetChanges(entry_.Changes() + 1);
  WriteEntry();
  db_->RaiseModified();
  steps_ = 0;
  return MoveTo(rec);
}

bool TBaseTable::AppendValues(const std::vector<std::string>& lines) {
  if (!HasTable()) return false;
  if (has_key_) {
    const int32_t keep = current_;
    current_ = -1;  // the new record does not exist yet: every record counts
    for (const std::string& line : lines) {
      const std::string_view name = LineName(line);
      const int i = FieldIndex(name);
      if (i < 0 || !fields_[static_cast<size_t>(i)].key) continue;
      const std::string_view value = LineValue(line);
      if (ValueExistsElsewhere(name, value)) {
        const KeyTexts& t = Texts();
        last_error_ = t.head + std::string(name) + t.value_colon + std::string(value) + t.exists;
        current_ = keep;
        return false;
      }
    }
    current_ = keep;
  }
  // Fixed fields go into the new record's first write; var fields follow in line order,
  // each taking its chunk as a field write would. The bytes are those of Append followed
  // by SetFieldValue for each line.
  record_ = blank_;
  for (const std::string& line : lines) {
    const int i = FieldIndex(LineName(line));
    if (i < 0) continue;
    const TableField& tf = fields_[static_cast<size_t>(i)];
    if (tf.type == kTypeVar) continue;
    char* at = &record_[static_cast<size_t>(kRecordHeadSize + tf.place)];
    if (tf.sec)
      EncodeSec(LineValue(line), tf.width, at);
    else
      EncodeFixed(LineValue(line), tf.width, at);
  }
  if (!AppendRecord(record_)) return false;
  if (has_var_) {
    for (const std::string& line : lines) {
      const int i = FieldIndex(LineName(line));
      if (i >= 0 && fields_[static_cast<size_t>(i)].type == kTypeVar)
        WriteField(current_, i, LineValue(line));
    }
  }
  return true;
}

bool TBaseTable::AppendRow(const std::vector<std::string>& names,
                           const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  lines.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    lines.push_back(names[i] + "=" + (i < values.size() ? values[i] : std::string()));
  return AppendValues(lines);
}

bool TBaseTable::Insert() {
  if (current_ <= 0 || !EntryValid() || !CurrentWritable()) return false;
  BookFile& f = db_->File();
  const int32_t cur = current_;
  const int32_t before =
      cur == entry_.FirstRecord() ? kNoOffset : GetInt32(HeadOf(cur) + kHeadPrevAt);
  const int32_t rec = f.EndFor(blank_.size());
  const RecordHead head = MakeRecordHead(before, cur, record_length_, entry_.Number());
  std::memcpy(blank_.data(), head.raw.data(), kRecordHeadSize);
  f.Write(rec, blank_.data(), blank_.size());
  if (before > 0 && before != cur && RecordFits(before))
    f.WriteInt(before + kHeadNextAt, rec);
  else
    entry_.SetFirstRecord(rec);
  f.WriteInt(cur + kHeadPrevAt, rec);
  entry_.SetRecordCount(entry_.RecordCount() + 1);
  // Counted like an append, so that pollers of the change counters see inserted records.
  entry_.SetChanges(entry_.Changes() + 1);
  WriteEntry();
  db_->RaiseModified();
  steps_ = 0;
  return MoveTo(rec);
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
                         RecordFits(before);
  const bool after_ok = !was_last && after > 0 && after != rec && RecordFits(after);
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
    // One by one from the first, so that every chunk goes back to the free-chunk list.
    const int64_t limit = WalkLimit();
    First();
    for (int64_t i = 0; i < limit && current_ > 0; ++i)
      if (!CurrentWritable() || !DeleteCurrent()) break;
    current_ = -1;
    return true;
  }
  BookFile& f = db_->File();
  const int32_t first = entry_.FirstRecord();
  const int32_t last = entry_.LastRecord();
  const int32_t old_free = entry_.FreeRecord();
  if (RecordFits(first)) f.WriteInt(first + kHeadPrevAt, kNoOffset);
  if (RecordFits(last)) f.WriteInt(last + kHeadNextAt, old_free);
  if (old_free > 0 && RecordFits(old_free) && RecordFits(last))
    f.WriteInt(old_free + kHeadPrevAt, last);
  entry_.SetFreeRecord(first);
  entry_.SetRecordCount(0);
  entry_.SetChanges(0);
  entry_.SetFirstRecord(kNoOffset);
  entry_.SetLastRecord(kNoOffset);
  WriteEntry();
  db_->RaiseModified();
  current_ = -1;
  return true;
}

}  // namespace qirn
