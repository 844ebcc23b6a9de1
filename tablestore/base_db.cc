// TBaseDB: opening and creating a book file, its header and table directory (and the tables
// found in it), the table layouts its cursors share, creating tables from declarations and
// copying tables into another book. Header fields are written one run at a time, after
// reading the file's current values.
#include "tablestore/base_db.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/folder_walk.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tablestore/journal.h"
#include "tablestore/table_index.h"
#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"

namespace qirn {

namespace {

const std::string& TableExistsPrefix() {
  static const std::string s = G("表:");
  return s;
}
const std::string& TableExistsSuffix() {
  static const std::string s = G(" 已存在");
  return s;
}
const std::string& NameTooLong() {
  static const std::string s = G("表名太长");
  return s;
}

int32_t VersionWord(std::string_view text, int32_t fallback) {
  return text.empty() ? fallback : ToInt(text);
}

}  // namespace

std::string SettleBookFiles(std::string_view path) {
  const std::string disk = DiskPath(path);
  const std::string wal = WalPathOf(disk), undo = UndoPathOf(disk);
  struct stat st {};
  const bool has_wal = ::stat(wal.c_str(), &st) == 0;
  const bool has_undo = ::stat(undo.c_str(), &st) == 0;
  if (!has_wal && !has_undo) return "";
  if (::stat(disk.c_str(), &st) != 0) {
    // The book is gone: what was beside it belongs to no book that may come under its name.
    if (has_wal) ReportBookLogAside(disk, SetLogAside(wal));
    if (has_undo) SetLogAside(undo);
    return "";
  }
  TBaseDB db;
  db.Open(path, "", "", "1");
  std::string damage = db.Damaged() ? db.LastError() : "";
  db.Close();
  return damage;
}

void DeleteBookLogFiles(std::string_view path) {
  const std::string disk = DiskPath(path);
  const bool wal = Files().Unlink(WalPathOf(disk)) == 0;
  const bool undo = Files().Unlink(UndoPathOf(disk)) == 0;
  if (wal || undo) SyncFolderOf(disk);  // gone for good: a cut never brings one back alone
}

void MoveBookLogFiles(std::string_view from, std::string_view to) {
  const std::string a = DiskPath(from), b = DiskPath(to);
  bool moved = false;
  for (const auto& [x, y] : {std::pair{WalPathOf(a), WalPathOf(b)}, std::pair{UndoPathOf(a), UndoPathOf(b)}})
    moved = Files().Rename(x, y, true) == 0 || moved;
  if (moved) {
    SyncFolderOf(b);
    if (FolderOfDiskPath(a) != FolderOfDiskPath(b)) SyncFolderOf(a);
  }
}

BookRename RenameBook(std::string_view from, std::string_view to) {
  if (!FileExists(from)) return BookRename::kFailed;
  if (FileExists(to)) return BookRename::kNameTaken;
  if (!SetJournalAside(to)) return BookRename::kFailed;
  const BookRename done = RenameBookFiles(from, to, "." + folder_walk::ExtOf(JournalPathOf(from)));
  if (done == BookRename::kRenamed) MoveBookLogFiles(from, to);
  return done;
}

TBaseDB::TBaseDB() = default;

TBaseDB::~TBaseDB() { Close(); }

bool TBaseDB::Open(std::string_view path, std::string_view version1, std::string_view version2,
                   std::string_view mode) {
  modified_num_ = 0;
  damaged_ = false;
  // An object bound to a file is released first, so that it never answers for the old file.
  if (IsOpen() || journal_fd >= 0) Close();
  const std::string disk = DiskPath(path);
  if (FileExists(path)) {
    if (mode == "2") return false;
    if (!file_.OpenExisting(disk)) return false;
    path_ = std::string(path);
    // A book a crash interrupted is put right before anything reads the file.
    std::string damage = BindIndexes(disk);
    if (!damage.empty()) {
      Close();
      damaged_ = true;
      last_error_ = std::move(damage);
      ReportBookDamage(std::string(path), last_error_);
      return false;
    }
    header_ = FileHeader{};
    if (!file_.Read(0, header_.raw.data(), kHeaderSize)) {
      // Shorter than a header: not a book file of any version; nothing is written to it.
      Close();
      return false;
    }
    return header_.Version() == kVersionByte;
  }
  if (mode == "1") return false;
  if (!file_.CreateNew(disk)) return false;
  // An undo file or log left by an earlier book of this name belongs to no byte of this one.
  Files().Unlink(UndoPathOf(disk));
  Files().Unlink(WalPathOf(disk));
  path_ = std::string(path);
  header_ = FreshHeader(VersionWord(version1, kDefaultVersion1),
                        VersionWord(version2, kDefaultVersion2));
  BindIndexes(disk);
  file_.Write(0, header_.raw.data(), kHeaderSize);
  return true;
}

std::string TBaseDB::BindIndexes(const std::string& disk_path) {
  uint64_t device = 0, inode = 0;
  if (!file_.Identity(device, inode)) return "";
  indexes_ = SharedIndexes::ForFile(device, inode);
  std::shared_ptr<BookLog> log = BookLog::ForFile(device, inode, disk_path);
  if (!log) return "";
  std::string damage = log->Bind(file_, group_commit_);
  if (!damage.empty()) return damage;
  log_ = std::move(log);
  file_.SetLog(log_.get());
  return "";
}

void TBaseDB::Settle() {
  if (log_) log_->Settle();
}

void TBaseDB::SettleIfDurable() {
  if (log_) log_->SettleIfDurable();
}

BookLog::Holding TBaseDB::Holding() const {
  return log_ ? log_->HoldingNow() : BookLog::Holding::kNothing;
}

void TBaseDB::CheckpointIfDue() {
  if (log_) log_->CheckpointIfDue();
}

void TBaseDB::DropLog() {
  if (!log_) return;
  log_->FileClosing(file_);  // raises when what it held could not be made durable
  file_.SetLog(nullptr);
  log_->Unbind();
  log_.reset();
}

void TBaseDB::DropIndexes() {
  if (!indexes_) return;
  std::lock_guard<std::mutex> lock(indexes_->mutex);
  indexes_->tables.clear();
}

void TBaseDB::Close() {
  // A command still holding writes (one that closes its own book) has them committed first,
  // and what is held is written in place; when that fails it is thrown away (the command
  // fails; what was durable is in the log), and the book closes all the same.
  if (log_) {
    try {
      log_->FileClosing(file_);
    } catch (...) {
      file_.AbandonBatch();
    }
  }
  CloseJournal();
  file_.SetLog(nullptr);
  file_.Close();
  if (log_) log_->Unbind();
  log_.reset();
  indexes_.reset();
  path_.clear();
  header_ = FileHeader{};
  found_entry_ = TableEntry{};
  found_.clear();
  layouts_.clear();
}

bool TBaseDB::VersionMismatch() const { return header_.Version() != kVersionByte; }

std::string TBaseDB::VersionText() const {
  if (!IsOpen()) return "";
  return std::to_string(header_.Word1()) + "-" + std::to_string(header_.Word2());
}

FileHeader TBaseDB::Header() {
  FileHeader h;
  if (IsOpen()) file_.Read(0, h.raw.data(), kHeaderSize);
  return h;
}

int64_t TBaseDB::FileSize() { return IsOpen() ? file_.Size() : 0; }

// Visits the table entries in directory order, at most as many as the header counts; stops
// when visit returns false or a link breaks. Every table entry is written at the end of the
// file when its table is made (and in order by compaction), so each next link points past
// its entry: a link that points back or into it is damage, and ends the walk before it can
// loop.
namespace {

// Walks the table directory of a book file in order, each entry to `visit` until it answers
// false; false when the directory ends short of its count.
bool WalkFileEntries(BookFile& file, const std::function<bool(const TableEntry&)>& visit) {
  int32_t at = kNoOffset, count = 0;
  if (!file.ReadInt(12, at) || !file.ReadInt(20, count)) return false;
  if (at < 0 || count < 1) return false;
  TableEntry e;
  for (int32_t i = 0; i < count && at >= kHeaderSize; ++i) {
    if (!file.Read(at, e.raw.data(), kEntrySize)) return false;
    // The held copy names the offset it was read from; an entry whose own-offset field
    // disagrees is damaged, and cursors refuse to open its table (see TBaseTable::Open).
    if (e.Self() != at) e.SetSelf(-at);
    if (!visit(e)) return true;
    if (e.Next() < static_cast<int64_t>(at) + kEntrySize) break;
    at = e.Next();
  }
  return false;
}

}  // namespace

bool TBaseDB::WalkEntries(const std::function<bool(const TableEntry&)>& visit) {
  if (!IsOpen()) return false;
  return WalkFileEntries(file_, visit);
}

std::vector<std::string> TableNamesOfFile(std::string_view path) {
  std::vector<std::string> names;
  BookFile file;
  if (!FileExists(path) || !file.OpenExisting(DiskPath(path))) return names;
  WalkFileEntries(file, [&](const TableEntry& e) {
    names.emplace_back(TrimmedView(e.Name()));
    return true;
  });
  return names;
}

bool TBaseDB::FindTable(std::string_view name) {
  if (FindRemembered(name)) return true;
  bool found = false;
  WalkEntries([&](const TableEntry& e) {
    if (IsSameText(TrimmedView(e.NameView()), name)) {
      found_entry_ = e;
      found = true;
      return false;
    }
    return true;
  });
  if (found && found_entry_.Self() > 0) Remember(name, found_entry_.Self());
  return found;
}

// A table found before, when nothing of the directory has changed since: the header's
// directory fields are the same, the entry at the remembered offset still names itself and
// carries the name, and it is the directory's first entry or its previous entry links to it.
// Every new table changes the header's fields (last entry, count), so a table added by
// another object on the same file sends the next find through the whole directory again.
bool TBaseDB::FindRemembered(std::string_view name) {
  if (found_.empty()) return false;
  const Found* hit = nullptr;
  for (const Found& f : found_) {
    if (f.name == name) {
      hit = &f;
      break;
    }
  }
  if (hit == nullptr) return false;
  const char* dir = file_.View(kHeaderFirstEntryAt, sizeof found_dir_);
  if (dir == nullptr || std::memcmp(dir, found_dir_, sizeof found_dir_) != 0) {
    found_.clear();
    return false;
  }
  const int32_t first = GetInt32(found_dir_);
  const int32_t at = hit->at;
  const char* p = file_.View(at, kEntrySize);
  if (p == nullptr) return false;
  TableEntry e;
  std::memcpy(e.raw.data(), p, kEntrySize);
  if (e.Self() != at || !IsSameText(TrimmedView(e.NameView()), name)) return false;
  if (at != first) {
    const int32_t prev = e.Prev();
    if (prev < kHeaderSize || prev + static_cast<int64_t>(kEntrySize) > at) return false;
    const char* q = file_.View(prev, kEntrySize);
    if (q == nullptr || GetInt32(q + kEntrySelfAt) != prev || GetInt32(q + kEntryNextAt) != at)
      return false;
  }
  found_entry_ = e;
  return true;
}

void TBaseDB::Remember(std::string_view name, int32_t at) {
  const char* dir = file_.View(kHeaderFirstEntryAt, sizeof found_dir_);
  if (dir == nullptr) return;
  if (std::memcmp(dir, found_dir_, sizeof found_dir_) != 0 || found_.size() >= 64) {
    found_.clear();
    std::memcpy(found_dir_, dir, sizeof found_dir_);
  }
  for (Found& f : found_) {
    if (f.name == name) {
      f.at = at;
      return;
    }
  }
  found_.push_back(Found{std::string(name), at});
}

std::vector<std::string> TBaseDB::TableNameList() {
  std::vector<std::string> names;
  WalkEntries([&](const TableEntry& e) {
    names.emplace_back(TrimmedView(e.Name()));
    return true;
  });
  return names;
}

std::vector<TableEntry> TBaseDB::TableEntries() {
  std::vector<TableEntry> entries;
  WalkEntries([&](const TableEntry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

std::string TBaseDB::TableNames() {
  std::string out;
  for (const std::string& n : TableNameList()) {
    out += n;
    out += "\r\n";
  }
  return out;
}

bool TBaseDB::CreateTable(std::string_view name, const std::vector<std::string>& declarations) {
  if (!IsOpen()) return false;
  if (FindTable(name)) {
    last_error_ = TableExistsPrefix() + std::string(name) + TableExistsSuffix();
    return false;
  }
  if (name.size() >= static_cast<size_t>(kMaxTableName)) {
    last_error_ = NameTooLong();
    return false;
  }
  FileHeader h = Header();
  const uint8_t number = static_cast<uint8_t>(h.TableCount());

  std::string defs;
  int32_t def_count = 0;
  for (const std::string& line : declarations) {
    std::string field;
    uint8_t type = 0;
    int32_t width = 0;
    bool key = false, sec = false;
    if (!ParseFieldDeclaration(line, field, type, width, key, sec)) continue;
    const FieldDef d = MakeFieldDef(field, type, width, key, sec, number);
    defs.append(d.raw.data(), kFieldDefSize);
    ++def_count;
  }
  const int32_t defs_at = file_.EndFor(defs.size() + kEntrySize);
  const int32_t entry_at = defs_at + static_cast<int32_t>(defs.size());

  TableEntry e;
  e.SetName(name);
  e.SetFieldDefs(defs_at);
  e.SetFieldCount(def_count);
  e.SetFirstRecord(kNoOffset);
  e.SetLastRecord(kNoOffset);
  e.SetRecordCount(0);
  e.SetFreeRecord(kNoOffset);
  e.SetSelf(entry_at);
  e.SetPrev(h.LastEntry());
  e.SetNext(kNoOffset);
  e.SetNumber(number);
  e.SetChanges(0);
  // Definitions and entry in one write at the end of the file.
  defs.append(e.raw.data(), kEntrySize);
  file_.Write(defs_at, defs.data(), defs.size());

  const int32_t prev = h.LastEntry();
  if (prev > 0 && prev + static_cast<int64_t>(kEntrySize) <= defs_at)
    file_.WriteInt(prev + kEntryNextAt, entry_at);
  if (h.FirstEntry() <= 0) h.SetFirstEntry(entry_at);
  h.SetLastEntry(entry_at);
  h.SetTableCount(h.TableCount() + 1);
  file_.Write(kHeaderFirstEntryAt, &h.raw[kHeaderFirstEntryAt], 12);
  return true;
}

// ---- Table layouts ----------------------------------------------------------------------

namespace {

// The layout of a table with these definition bytes and this number.
std::shared_ptr<const TableLayout> ReadLayout(const char* defs, int32_t defs_at, int32_t count,
                                              uint8_t number) {
  auto l = std::make_shared<TableLayout>();
  if (count > 0) l->defs.assign(defs, static_cast<size_t>(count) * kFieldDefSize);
  l->defs_at = defs_at;
  l->number = number;
  l->fields.reserve(static_cast<size_t>(count));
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
    l->has_key = l->has_key || tf.key;
    l->has_var = l->has_var || tf.type == kTypeVar;
    l->fields.push_back(std::move(tf));
  }
  l->record_length = place;
  // The field names in an open hash (at most 200 fields, so 512 slots at most); of fields
  // with the same name only the first is entered, so lookups find the first.
  size_t slots = 8;
  while (slots < l->fields.size() * 2) slots <<= 1;
  l->name_slots.assign(slots, -1);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < l->fields.size(); ++i) {
    for (size_t at = FoldedHash(l->fields[i].name) & mask;; at = (at + 1) & mask) {
      const int16_t j = l->name_slots[at];
      if (j < 0) {
        l->name_slots[at] = static_cast<int16_t>(i);
        break;
      }
      if (IsSameText(l->fields[static_cast<size_t>(j)].name, l->fields[i].name)) break;
    }
  }
  // The data of a blank record: var slots without a chunk, fixed fields all spaces.
  l->blank.assign(static_cast<size_t>(kRecordHeadSize + place), ' ');
  for (const TableField& tf : l->fields) {
    if (tf.type != kTypeVar) continue;
    VarSlot v;
    v.number = number;
    EncodeVarSlot(v, &l->blank[static_cast<size_t>(kRecordHeadSize + tf.place)]);
  }
  return l;
}

}  // namespace

std::shared_ptr<const TableLayout> TBaseDB::LayoutFor(const char* defs, int32_t defs_at,
                                                      int32_t count, uint8_t number) {
  std::vector<std::shared_ptr<const TableLayout>>& kept = layouts_;
  const size_t n = static_cast<size_t>(count) * kFieldDefSize;
  for (const auto& l : kept) {
    if (l->defs_at == defs_at && l->number == number && l->defs.size() == n &&
        (n == 0 || std::memcmp(l->defs.data(), defs, n) == 0))
      return l;
  }
  auto l = ReadLayout(defs, defs_at, count, number);
  constexpr size_t kMostKept = 128;
  if (kept.size() >= kMostKept) kept.clear();
  kept.push_back(l);
  return l;
}

bool TBaseDB::CopyTables(TBaseDB& target, const CopyProgress& progress) {
  if (&target == this || !IsOpen() || !target.IsOpen()) return false;
  const std::vector<std::string> names = TableNameList();
  const int total = static_cast<int>(names.size());
  if (progress) progress(0, total);
  TBaseTable from(this), to(&target);
  int position = 0;
  for (const std::string& name : names) {
    if (progress) progress(++position, total);
    if (!from.Open(name) || !to.Open(name)) continue;
    // Fields of the source that the target also has, paired once per table.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < from.FieldCount(); ++i) {
      const int j = to.FieldIndex(from.Fields()[i].name);
      if (j >= 0) pairs.emplace_back(i, j);
    }
    const int n = from.RecordCount();
    from.First();
    for (int k = 0; k < n && !from.Eof(); ++k) {
      if (!to.Append()) break;
      for (const auto& [i, j] : pairs) to.SetFieldByIndex(j, from.FieldByIndex(i));
      from.Next();
    }
  }
  if (progress) progress(-1, total);
  return true;
}

}  // namespace qirn
