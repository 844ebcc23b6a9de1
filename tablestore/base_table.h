// TBaseTable: a cursor over one table of an open book file - walking, reading and writing
// fields by name, appending, inserting and deleting records, finds, filters and deletes by
// condition. Every change goes to the file at once; the table entry is re-read before each.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/base_db.h"
#include "tablestore/book_file.h"
#include "tablestore/key_watch.h"
#include "tablestore/table_index.h"

namespace qirn {

// One field of the open table as the cursor uses it.
struct TableField {
  std::string name;     // as stored
  int32_t width = 0;    // bytes in the record (below 1 counts as 12, above 1000 as 1000; var 16)
  int32_t place = 0;    // bytes before it in the record data
  uint8_t type = 0;     // type code (kTypeVar = 10 is the only one stored differently)
  bool key = false;
  bool sec = false;
};

// The fields of a table as its definitions give them, with the name index and the data of
// a blank record. It depends on nothing but the definition bytes and the table's number, so
// the cursors of one book file share it (see TBaseDB::LayoutFor).
struct TableLayout {
  std::string defs;                 // the definition bytes it was read from
  int32_t defs_at = 0;              // where they lie in the file
  uint8_t number = 0;               // the table's number
  std::vector<TableField> fields;
  std::vector<int16_t> name_slots;  // open hash of the folded field names; -1 empty
  int32_t record_length = 0;
  bool has_key = false;
  bool has_var = false;
  std::string blank;                // head room and data of a blank record
};

class TBaseTable {
 public:
  explicit TBaseTable(TBaseDB* db);
  TBaseTable(const TBaseTable&) = delete;
  TBaseTable& operator=(const TBaseTable&) = delete;

  TBaseDB* db() const { return db_; }

  // --- Opening and walking (each move: true when a current record exists afterwards) ---
  bool Open(std::string_view table_name);  // current record: the first
  bool HasTable() const { return entry_.Self() > 0; }
  const std::string& TableName() const { return table_name_; }
  bool EntryValid();  // the file's entry still has our definitions, first record and prev link
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  bool Eof() const { return current_ <= 0; }
  bool Bof() const { return current_ <= 0; }
  void GoPastEnd() { current_ = -1; }
  void SaveBookmark() { bookmark_ = current_; }
  bool RestoreBookmark();
  int RecordCount();  // counted along the chain
  int32_t RecordOffset() const { return current_ > 0 ? current_ : -1; }  // -1 when none
  // For walks that follow the chain themselves: the entry's last record as the file has it
  // now, and whether a walk may take that many steps (beyond them its chain loops).
  int32_t FileLast();
  bool WithinWalk(int64_t steps);

  // --- Fields (a name that the table lacks reads as empty and is not written) ---
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<TableField>& Fields() const;
  int FieldIndex(std::string_view name) const;  // first field of that name, -1 when absent
  int FieldType(std::string_view name) const;   // type code, 0 when absent
  std::string FieldValue(std::string_view name);
  std::string FieldByIndex(int index);
  void AppendFieldByIndex(int index, std::string& out);  // FieldByIndex appended to out
  // The fields at indexes (FieldByIndex of each), each appended to out and followed by sep;
  // starts, when given, receives where each field begins in out (one place per index).
  void AppendFieldsByIndex(std::span<const int> indexes, char sep, std::string& out,
                           uint32_t* starts = nullptr);
  // A value as the field keeps it: what reading the field gives back once the value is
  // written into it. A fixed field cuts it to its width without splitting a double-byte
  // character and is read trimmed; a sec field keeps one byte less, up to a zero byte; a var
  // field keeps it whole. For a field the table lacks: the value trimmed, as a find takes it.
  // Every check of a name or key that a field will hold reads the value so, never as given.
  std::string StoredValue(std::string_view name, std::string_view value) const;
  // Whether the field keeps the value whole: it reads back as the value (trimmed, for a
  // plain fixed field); a var field and a field the table lacks always do.
  bool KeepsWhole(std::string_view name, std::string_view value) const;
  double FieldAsFloat(std::string_view name);
  int FieldAsInt(std::string_view name);
  bool LoadRecord();  // the current record's data into the record buffer, one read
  std::string BufferedField(std::string_view name);
  double BufferedFieldAsFloat(std::string_view name);
  std::string FieldNamesText() const;  // names, each followed by CRLF
  void FieldNamesToList(std::vector<std::string>& list) const;  // appended to list
  std::string FieldNamesRow() const;   // names joined by TAB
  std::string RecordAsLines();                             // name=value CRLF per field
  std::string RecordAsPrefixedLines(std::string_view prefix);
  std::string RecordAsPairRow();     // name=value joined by TAB
  std::string RecordAsRow();         // values joined by TAB
  std::string RecordAsEscapedRow();  // values joined by TAB; TAB, CR, LF inside become 4, 5, 6

  // The current record's data as the file holds it (Layout()->record_length bytes, each field
  // at its place); valid until the next read or write through the book file; nullptr without
  // a current record.
  const char* RecordData();

  bool SetFieldValue(std::string_view name, std::string_view value);
  bool SetFieldByIndex(int index, std::string_view value);
  int SetFromList(const std::vector<std::string>& lines);  // name=value lines; count written
  bool SetFromRow(std::string_view row);  // field i := i-th TAB part; false without a record
  bool ClearFields();

  // --- Changing records (each re-reads the table entry first; false when nothing changed) ---
  bool Append();  // a blank record at the end (or a free record of the table); it is current
  bool AppendValues(const std::vector<std::string>& lines);
  bool AppendRow(const std::vector<std::string>& names, const std::vector<std::string>& values);
  // The same with the field indexes found beforehand (-1: a field the table lacks).
  bool AppendRowByIndex(std::span<const int> indexes, const std::vector<std::string>& values);
  // A record whose bytes the caller made: head room and data, from Layout()->blank with plain
  // fixed fields encoded (EncodeFixed) at their places, the bytes AppendRow would make. Only
  // for a table without key fields (false there: bytes cannot be checked for uniqueness).
  // The head room is filled in.
  bool AppendRecordBytes(std::string& record);
  bool Insert();  // a blank record before the current one; it is current
  bool Delete();  // true when deleted; the record after it becomes current
  bool Clear();   // every record; false for an empty table
  int UpdateWhere(std::string_view field, std::string_view value, std::string_view where_field,
                  std::string_view where_value);
  int UpdateMatching(const std::vector<std::string>& values,
                     const std::vector<std::string>& conditions);

  // --- Finds (true: the cursor is on the record found; false: no current record) ---
  bool FindFirstValue(std::string_view f, std::string_view v);
  bool FindNextValue(std::string_view f, std::string_view v);
  bool FindLastValue(std::string_view f, std::string_view v);
  bool FindPriorValue(std::string_view f, std::string_view v);
  bool FindFirst2(std::string_view fa, std::string_view va, std::string_view fb,
                  std::string_view vb);
  bool FindHere2(std::string_view fa, std::string_view va, std::string_view fb,
                 std::string_view vb);
  bool FindNext2(std::string_view fa, std::string_view va, std::string_view fb,
                 std::string_view vb);
  bool FindLast2(std::string_view fa, std::string_view va, std::string_view fb,
                 std::string_view vb);
  bool FindPrior2(std::string_view fa, std::string_view va, std::string_view fb,
                  std::string_view vb);
  bool FindFirst2Backward(std::string_view fa, std::string_view va, std::string_view fb,
                          std::string_view vb);
  bool FindFirst3(std::string_view fa, std::string_view va, std::string_view fb,
                  std::string_view vb, std::string_view fc, std::string_view vc);
  bool FindNext3(std::string_view fa, std::string_view va, std::string_view fb,
                 std::string_view vb, std::string_view fc, std::string_view vc);
  bool FindLast3(std::string_view fa, std::string_view va, std::string_view fb,
                 std::string_view vb, std::string_view fc, std::string_view vc);
  bool FindFirstInRange(std::string_view f, int low, int high);
  bool FindNextInRange(std::string_view f, int low, int high);

  // --- Conditions: lines name=value, split at the first "=" ---
  bool MatchesAll(const std::vector<std::string>& conditions);
  bool MatchesAny(const std::vector<std::string>& conditions);
  bool FilterFirst(const std::vector<std::string>& conditions);
  bool FilterNext(const std::vector<std::string>& conditions);
  bool FilterPrior(const std::vector<std::string>& conditions);
  bool FilterAnyFirst(const std::vector<std::string>& conditions);
  bool FilterAnyNext(const std::vector<std::string>& conditions);
  bool DeleteMatching(const std::vector<std::string>& conditions);
  bool DeleteMatchingFromHere(const std::vector<std::string>& conditions);
  bool DeleteWhereFromHere(std::string_view f, std::string_view v);
  bool DeleteWhere2FromHere(std::string_view fa, std::string_view va, std::string_view fb,
                            std::string_view vb);
  bool DeleteAllFromHere();
  double MaxFloatWhere(std::string_view f, const std::vector<std::string>& conditions);
  int MaxIntWhere(std::string_view f, const std::vector<std::string>& conditions);
  bool ValueExistsElsewhere(std::string_view f, std::string_view v);
  bool HasKeyField() const { return has_key_; }
  bool HasVarField() const { return has_var_; }

  const std::string& LastError() const { return last_error_; }

  // Writes a compacted copy of the whole book file to new_path (a system path): tables in
  // directory order, records of the listed tables (all when the list is empty), no free lists.
  bool SaveCompact(std::string_view new_path, const std::vector<std::string>& tables = {});

  // Journal records of the cursor's book (defined in journal.cc); nothing without a journal.
  bool WriteJournal(std::string_view command, std::string_view params, std::string_view data);
  void WriteJournalSize();

  // The held copy of the open table's entry (as last read or written).
  const TableEntry& Entry() const { return entry_; }
  // The open table's layout (shared by cursors that read the same definitions); none when no
  // table is open. What is derived from a layout alone may be kept with it.
  const std::shared_ptr<const TableLayout>& Layout() const { return layout_; }

  // --- In-memory indexes (tablestore/table_index.h): answers at the cost of what they give ---
  // The key of a lookup: each value as the finds compare it, for the first parts of def.
  static IndexKey KeyOf(const IndexDef& def, std::span<const std::string_view> values);
  // The records whose key begins with key's parts (all records for an empty key), in table
  // order.
  std::vector<int32_t> IndexedRecords(const IndexDef& def, const IndexKey& key);
  // Visits the index's groups in key order from the first key not below `from`, each with
  // its records in table order, until visit returns false. visit must not change the table.
  void ScanIndex(const IndexDef& def, const IndexKey& from,
                 const std::function<bool(const IndexKey&, const std::vector<int32_t>&)>& visit);
  // The highest key that begins with prefix; false when there is none.
  bool LastIndexKey(const IndexDef& def, const IndexKey& prefix, IndexKey& out);
  // Puts records of this table into table order (records the table does not hold go last).
  void SortInTableOrder(std::vector<int32_t>& recs);
  // Writes value into one field of every record of the group `key` of the index `def` (the
  // whole key of each part): the group takes its new key in one move rather than record by
  // record. False, with nothing written, when the indexes are not built and current, the
  // group is missing, a record of it is out of the chain, or the field is a key field (the
  // caller then writes record by record).
  bool SetFieldOfGroup(const IndexDef& def, const IndexKey& key, int index,
                       std::string_view value);
  // Makes a record current; false (no current record) when it is not a record of the table.
  bool GoToRecord(int32_t rec);

  // --- Finds by conditions made once, for finds repeated along a walk ---
  struct Condition {
    int index;               // field index (FieldIndex), -1 when the table lacks the field
    std::string_view value;  // compared without regard to case with the trimmed stored text
  };
  // The first record (from the first / after the current one) that meets every condition.
  bool FindFirstWhere(const std::vector<Condition>& conds);
  bool FindNextWhere(const std::vector<Condition>& conds);

 private:
  const std::vector<Condition>& Checked(const std::vector<Condition>& conds,
                                        std::vector<Condition>& copy) const;
  struct FieldPair {         // one name=value of a new record
    std::string_view name;   // as the caller wrote it
    std::string_view value;
    int index;               // field index, -1 when the table lacks the field
  };
  bool OpenEntry(const TableEntry& found, std::string_view table_name);
  // Index upkeep (table_indexed.cc). Each change first checks that the indexes saw the entry
  // as the change found it; otherwise they are dropped and built again on their next use.
  TableIndexes* LockedIndexes(std::unique_lock<std::mutex>& lock);
  TableIndexes* ReadyIndexes(std::unique_lock<std::mutex>& lock);  // built and current
  void BuildIndexes(TableIndexes& s);
  void BuildIndex(TableIndexes& s, TableIndexes::Index& index);
  TableIndexes::Index& EnsureIndex(TableIndexes& s, const IndexDef& def);
  IndexKey RecordKey(const TableIndexes::Index& index, int32_t rec);
  bool IndexesSawEntry(const TableIndexes& s) const;
  void StampIndexes(TableIndexes& s);
  void IndexAdded(int32_t rec);
  void IndexRemoving(int32_t rec);
  void IndexRemoved(bool clean);
  void IndexCleared();
  bool IndexUsesField(int index);
  void IndexRekey(int32_t rec, int index, bool after);
  bool RepairLast();  // the entry's last record when it no longer ends the chain
  // The book's key watch (key_watch.h): whether a field is a watched key field of the open
  // table, and the telling of a record that leaves its key (before the change).
  bool WatchedField(int index) const;
  void TellKeyLeft(int32_t rec);
  void ResetTable();
  std::string& Blank();  // the data of a blank record, the cursor's own copy
  bool RefreshEntry();   // re-read the entry before a change; false when it no longer stands
  void WriteEntry();     // bytes 32..67 of the entry
  int32_t FileFirst();   // the entry's first record as the file has it now
  bool RecordFits(int32_t rec);       // a whole record past the header and inside the file
  const char* HeadOf(int32_t rec);    // its head when it is a record of this table
  int32_t NextOf(int32_t rec);        // -1 where a forward walk ends
  int32_t PriorOf(int32_t rec);
  int32_t AfterCurrent();
  int32_t BeforeCurrent();
  bool MoveTo(int32_t offset) {
    current_ = offset > 0 ? offset : -1;
    return current_ > 0;
  }
  std::string ReadVar(const char* slot_bytes);
  // A field's text as FieldByIndex gives it: a view of the file's bytes for a plain fixed
  // field (valid until the next read), else decoded into holder.
  std::string_view FieldText(int32_t rec, int index, std::string& holder);
  std::string_view DecodeField(const TableField& tf, const char* p, std::string& holder);
  std::string ReadField(int32_t rec, int index);
  bool FieldEquals(int32_t rec, int index, std::string_view value);
  std::string RecordText(std::string_view prefix, bool names, std::string_view sep,
                         std::string_view end, bool escape);
  bool InChain(int32_t rec);
  bool CurrentWritable();
  bool WriteField(int32_t rec, int index, std::string_view value);
  bool WriteFieldBytes(int32_t rec, int index, std::string_view value);
  bool SetByIndex(int index, std::string_view name, std::string_view value);
  int32_t TakeFreeRecord();
  bool AppendRecord(std::string& record);
  bool Added(int32_t rec);
  bool AppendPairs();  // a new record from pairs_
  bool DeleteCurrent();
  std::vector<Condition> Conditions(const std::vector<std::string>& lines) const;
  bool Meets(int32_t rec, const std::vector<Condition>& conds, bool any);
  template <typename Visit>
  int32_t Scan(int32_t start, bool forward, Visit visit);
  bool Seek(int32_t start, bool forward, const std::vector<Condition>& conds, bool any);
  bool SeekInRange(int32_t start, std::string_view f, int low, int high);
  bool DeleteFromHere(const std::vector<Condition>& conds);
  template <typename Number>
  Number MaxWhere(std::string_view f, const std::vector<std::string>& conditions,
                  Number (*read)(std::string_view));

  TBaseDB* db_;
  std::shared_ptr<SharedIndexes> shared_;  // of the book file, while a table is open
  TableIndexes* indexes_ = nullptr;        // the open table's, inside shared_
  std::array<char, 36> seen_entry_{};      // the entry's bytes 32..67 as the change found them
  std::string table_name_;
  TableEntry entry_;
  std::shared_ptr<const TableLayout> layout_;  // of the open table; none without one
  std::span<const TableField> fields_;         // the layout's fields
  std::span<const int16_t> name_slots_;        // the layout's name index
  int32_t record_length_ = 0;
  bool has_key_ = false;
  bool has_var_ = false;
  int32_t current_ = -1;
  int32_t bookmark_ = -1;
  int32_t buffer_record_ = -1;   // record whose data the buffer holds
  std::string buffer_;           // the record buffer of LoadRecord
  std::string blank_;            // a blank record (Blank: filled from the layout when used)
  std::string record_;           // a new record being filled by AppendValues
  std::string scratch_;          // reused write buffer
  std::vector<FieldPair> pairs_; // the fields of a new record (AppendValues, AppendRow)
  int64_t steps_ = 0;            // moves since the walk began (a looping chain ends it)
  int64_t walk_limit_ = 0;       // records the file could hold, as last counted
  KeyWatch* watch_ = nullptr;    // the book's key watch, when it watches the open table
  std::array<int, KeyWatch::kMostFields> watch_at_{};  // its key fields' indexes (-1: absent)
  int watch_count_ = 0;
  std::string last_error_;
};

}  // namespace qirn
