// In-memory indexes of the tables of one book file. They are never written to the file: each
// is built from the table's chain in one walk on first use, and the cursor keeps it true on
// every change of a record or a field (tablestore/base_table.cc calls the hooks below).
// Every TBaseDB of this process that has the same file open shares them, so a change made
// through any object on the file is seen by all. A table whose entry differs from what the
// hooks last saw (a writer outside the cursor) has its indexes built again.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qirn {

class TBaseTable;

// One field of an index key. A text part orders by the trimmed stored text with ASCII letters
// in capitals (the finds' compare); a number part orders by its value (ToFloat) first, then
// by that text, so that equal texts still meet as the finds meet them.
struct IndexField {
  std::string name;
  bool number = false;
};
using IndexDef = std::vector<IndexField>;

struct IndexPart {
  double number = 0;
  std::string text;  // trimmed, ASCII letters in capitals
  bool top = false;  // above every other part (an upper bound for searches)
};
using IndexKey = std::vector<IndexPart>;

// Key order: part by part as the definition says; a key that is a prefix of another comes
// first.
struct IndexKeyLess {
  std::vector<bool> number;  // per part
  bool operator()(const IndexKey& a, const IndexKey& b) const;
};

// The key part of a value as the finds compare it (the value itself is not trimmed).
IndexPart IndexPartOf(std::string_view value, bool number);
// The part of a stored field text (trimmed first).
IndexPart IndexPartOfStored(std::string_view stored, bool number);

// The room between the order labels of two appended records.
uint64_t IndexLabelGap();

// The records of one table as the indexes know them.
class TableIndexes {
 public:
  // Records of one key, in table order.
  using Group = std::vector<int32_t>;
  struct Index {
    IndexDef def;
    std::vector<int> field_at;  // field index of each part in the table, -1 when absent
    using Groups = std::map<IndexKey, Group, IndexKeyLess>;
    Groups groups;                                          // in key order, for ranges
    std::unordered_map<std::string, Groups::iterator> exact;  // the same groups by ExactText

    // The group of a key, made when missing; the group of a key when there is one; a group
    // that has become empty goes.
    Group& GroupOf(const IndexKey& key);
    Group* Existing(const IndexKey& key);
    void DropIfEmpty(const IndexKey& key);
    void Clear();
  };
  // A whole key as one text: equal texts for equal keys (a number part's text decides its
  // value).
  static std::string ExactText(const IndexKey& key);

  bool built = false;
  std::array<char, 36> stamp{};  // the entry's bytes 32..67 when the hooks last saw it
  uint64_t top = 0;              // the highest order label given
  std::unordered_map<int32_t, uint64_t> order;  // record -> label that rises along the chain
  std::vector<std::unique_ptr<Index>> indexes;

  Index* Find(const IndexDef& def);
  // Positions a record in its group by its label.
  void Place(Group& g, int32_t rec);
  void Remove(Group& g, int32_t rec);
  // New labels for every record, in their order, with room between them again.
  void Relabel();
};

// The indexes of every table of one book file, shared by the objects that have it open.
class SharedIndexes {
 public:
  // The state of the file identified by (device, inode); made on first call.
  static std::shared_ptr<SharedIndexes> ForFile(uint64_t device, uint64_t inode);

  std::mutex mutex;
  // Per table, by the offset of its entry.
  std::unordered_map<int32_t, TableIndexes> tables;
};

}  // namespace qirn
