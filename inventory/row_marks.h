// The row marks of an inventory book: a log, kept in the book where no client reads it, of the
// steps that moved rows off their keys (deleted them, gave them another key, rewrote a table
// whole), each under the next generation number. A page that read rows at one generation is
// told by it whether the row it read still stands under its key. Each mark is written by the
// step it describes, in that step's command, so that the book run again from its journal
// holds the same marks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseDB;
class TBaseTable;

// The config row (i_name) that holds the marks: the server's own, which the settings commands
// and the generic table commands neither show nor change.
bool IsRowMarksName(std::string_view name);

// What one step moved of one table: rows that left it, keys that rows left, or the whole
// table. A step that grows too large to keep marks the whole table instead.
class RowMarkStep {
 public:
  explicit RowMarkStep(std::string_view table);
  // The cursor's current row is about to leave its table: every key it holds leaves with it.
  void RowLeaves(TBaseTable& row);
  // A row of the cursor's table, given by its values in field order, leaves the table.
  void RowLeaves(TBaseTable& table, const TextList& values);
  // A row leaves the value it held under the field (it was given another).
  void KeyLeaves(std::string_view field, std::string_view value);
  // Every row of the table may have left.
  void TableRewritten() { whole_ = true; }
  bool Empty() const { return !whole_ && rows_.empty(); }
  // Writes the step into the book's marks under the next generation; nothing when it marks
  // nothing. To be called inside the step's command.
  void Record(TBaseDB& db) const;

 private:
  void Add(std::string keys);

  std::string table_;
  std::vector<std::string> rows_;  // each row's keys as the log keeps them
  size_t size_ = 0;
  bool whole_ = false;
};

// The book's generation: how many steps its marks have counted (0 for a book without marks).
int64_t RowMarkGeneration(TBaseDB& db);

// Whether the row a page read at generation `since` under field=value of the table may stand
// there no more: a later step moved a row off that key or rewrote the table, the marks kept no
// longer reach back to `since`, or `since` lies past the book's generation (it was read from
// another book of the name). Values compare as the finds compare them.
bool RowLeftSince(TBaseDB& db, int64_t since, std::string_view table, std::string_view field,
                  std::string_view value);

}  // namespace qirn
