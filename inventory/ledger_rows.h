// Stock ledger rows as posting makes them, and the writer that puts them into the ledger
// table libinfo: appended after its end, or written over the rows already there.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/number_text.h"

namespace qirn {

class TBaseTable;

namespace ledger {

// The ledger's columns, in the order a row is built (LedgerFields).
enum Col {
  kSmem,
  kBtype,
  kBno,
  kNo,
  kUnit,
  kG,
  kBnum,
  kBprice,
  kBtotal,
  kNum,
  kPrice,
  kTotal,
  kLib,
  kPno,
  kXi,
  kTax,
  kDisp,
  kCalcnum,
  kDist,
  kTaxt,
  kMem,
  kOt,
  kMake,
  kOp,
  kChk,
  kDate,
  kBdate,
  kCli,
  kPro,
  kProj,
  kIf,
  kJjMake,
  kJjPrice,
  kJjTotal,
  kCols
};
// Their field names.
const std::vector<std::string>& LedgerFields();

// The columns that hold numbers.
constexpr uint64_t kNumberCols = 1ull << kBnum | 1ull << kBprice | 1ull << kBtotal | 1ull << kNum |
                                 1ull << kPrice | 1ull << kTotal | 1ull << kDist | 1ull << kTaxt;
// The columns copied from the bill's head.
constexpr uint64_t kHeadTexts = 1ull << kBtype | 1ull << kBno | 1ull << kG | 1ull << kXi |
                                1ull << kMem | 1ull << kMake | 1ull << kOp | 1ull << kChk |
                                1ull << kDate | 1ull << kCli | 1ull << kPro | 1ull << kProj;

// A ledger row: texts viewed where they stand (the bill's head and line, the engine's own
// texts), numbers kept as numbers until the row is written. An empty text, or a number column
// in `unset`, leaves its field unset.
struct Row {
  std::string_view text[kCols];
  double number[kCols] = {};
  uint64_t unset = 0;
  // The bill whose head the kHeadTexts columns come from, the same for every row of a bill
  // (0: none).
  size_t bill = 0;
};

// Writes ledger rows: appended after the ledger's end, or (overwrite) over the rows already
// there from the first on, each field written only where its text differs (a rebuild mostly
// gives the rows the ledger holds); End deletes the rows left over. Where every column is a
// plain fixed field and no field is a key, a row is made as the record's bytes, appended as
// they stand or compared with the stored ones in one go; the stored ones are then read ahead
// by pread into a window, and the writer follows the chain itself.
class Writer {
 public:
  Writer(TBaseTable& t, bool overwrite);
  void Put(const Row& r) { PutRow(r, false); }
  // Passes over the ledger's row here when it already holds this row, as Put does; false
  // (nothing done) when putting the row would change the ledger.
  bool PutIfStanding(const Row& r) { return PutRow(r, true); }
  void End();
  // A number column of the row last put as the ledger keeps it (its text cut as its field
  // cuts it, then read back): what a later posting reads from the ledger. The column must be
  // set in that row.
  double Kept(int col) const;

 private:
  struct Column {
    int col;  // a Col
    int32_t place, width;
  };
  bool PutRow(const Row& r, bool only_standing);
  std::string_view Text(const Row& r, int col);
  void Encode(const Row& r, const std::vector<Column>& cols, char* data);  // text columns
  void EncodeNumbers(const Row& r, char* data);
  void PutTexts(const Row& r);
  const char* Stored(int32_t rec);
  void Step(const char* head);

  TBaseTable& t_;
  bool at_end_ = true;
  bool bytes_ = false;  // rows made as record bytes
  std::vector<int> idx_;
  int sno_ = -1;
  // The columns the table has, as bytes: the head's, the row's texts and its numbers.
  std::vector<Column> head_cols_, row_cols_, row_numbers_;
  std::string_view text_[kCols];              // the row being written, as texts
  char numbers_[kCols][kFloatTextRoom] = {};
  size_t number_size_[kCols] = {};
  double number_value_[kCols] = {};  // the value of each number's text
  int32_t kept_room_[kCols];  // the bytes of a number's text its field keeps (-1: no field)
  std::string blank_;        // the data of a blank record
  std::string bill_record_;  // blank_ with the head's columns of bill_
  size_t bill_ = 0;
  std::string record_;     // head room and data of the row being written
  // Overwriting rows as bytes: the stored record the next row goes over (the cursor is put
  // on it only to write it or to delete from it), its copy in the window, and the steps taken.
  int32_t rec_ = -1;
  const char* rec_copy_ = nullptr;
  int64_t steps_ = 0;
  int64_t span_ = 0;    // a record's head and data
  std::unique_ptr<char[]> window_;  // the file's bytes from window_at_, window_size_ of them
  size_t window_room_ = 0;
  int64_t window_at_ = 0;
  size_t window_size_ = 0;
  size_t fill_ = 0;               // the bytes the next fill reads
  size_t served_ = 0;             // records served since the last fill
  int64_t written_from_ = 0, written_to_ = 0;  // the span of those written since the last fill
  std::vector<std::string> row_;
  std::string held_;
  uint32_t starts_[kCols] = {};
};

}  // namespace ledger
}  // namespace qirn
