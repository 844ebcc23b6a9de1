// What has taken vouchers of an account book from their numbers: every delete, every move of
// numbers and every change that takes vouchers from their numbers wholesale, each numbered by
// a count, kept in a Base1 row that no client reads or writes. A page that read a voucher at
// one count learns from it whether that voucher still stands under its number, whether the
// server was restarted or the book rebuilt from its journal since.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablestore/key_watch.h"

namespace qirn {

struct VoucherMove {
  enum class Kind : char {
    kDelete = 'D',  // `count` numbers from `number` on deleted; the higher ones move down
    kInsert = 'I',  // `number` made free: it and the higher ones move up by one
    kPeriod = 'P',       // every voucher of the type and period taken from its number
    kWholePeriod = 'W',  // every voucher of the period, of every type, the same
    kAll = 'A',          // every voucher of the book taken from its number
  };
  Kind kind = Kind::kAll;
  std::string type;  // as MoveType gives it
  int64_t period = 0;
  int64_t number = 0;
  int64_t count = 1;

  static VoucherMove Deleted(std::string_view type, std::string_view period, int64_t number,
                             int64_t count = 1);
  static VoucherMove Inserted(std::string_view type, std::string_view period, int64_t number);
  static VoucherMove OfPeriod(std::string_view type, std::string_view period);
  static VoucherMove OfWholePeriod(std::string_view period);
  static VoucherMove All();
};

// A voucher type as the moves compare it: trimmed, ASCII letters folded, and no byte that
// would break a line of the record.
std::string MoveType(std::string_view type);
// A period as the moves compare it: read as the renumbering reads it.
int64_t MovePeriod(std::string_view period);

// The Base1 row that holds the moves (code page 936), and whether a row name, as Base1 stores
// it (trimmed, cut to the field's width, letters folded), is that row's.
const std::string& VoucherMovesRowName();
bool IsVoucherMovesRowName(std::string_view name);
// Whether a cursor stands on that row (a cursor on Base1): the generic table commands pass
// it over, neither showing nor changing it.
class TBaseTable;
bool OnVoucherMovesRow(TBaseTable& t);

// The moves kept in the row: the count of every move ever recorded, and the last
// kKeptVoucherMoves moves with their counts.
inline constexpr size_t kKeptVoucherMoves = 256;
struct VoucherMoveLog {
  int64_t count = 0;
  std::vector<std::pair<int64_t, VoucherMove>> kept;  // oldest first

  static VoucherMoveLog Read(std::string_view note);
  std::string Text() const;
  // Appends the moves, each counted one above the last, and drops the oldest past the bound.
  void Add(const std::vector<VoucherMove>& moves);
  // The number under which the voucher that stood at `number` of the type and period, when
  // the count was `since`, stands now; nullopt when it was deleted or taken from its number
  // wholesale since, or when the log cannot tell (a count it never had, or older than the
  // moves it keeps).
  std::optional<int64_t> Follow(int64_t since, std::string_view type, std::string_view period,
                                int64_t number) const;
};

// The count a page's voucher text carries (the line "MK=<count>" that a marked read adds);
// nullopt when it carries none.
std::optional<int64_t> VoucherMarkOf(std::string_view text);
// The line a marked read adds to the voucher text.
std::string VoucherMarkLine(int64_t count);

// The voucher keys (type, period and number of Pzh and Pz records) that leave their records,
// as the table layer tells them: gathered for the running command, which records a move of
// each type and period they left unless a step of it accounts for them itself. What records
// leave depends on where vouchers lie in the tables only for a step that rewrites records by
// their place; a rebuilt book may lay them out otherwise, so such a step records its own move.
class VoucherKeyWatch : public KeyWatch {
 public:
  bool Listening() const override { return quiet_ == 0; }
  std::span<const std::string> KeyFieldsOf(std::string_view table) const override;
  void KeyLeft(std::string_view table, std::span<const std::string> key) override;
  void AllKeysLeft(std::string_view table) override;

  // What has left since the last Take, as moves (one per type and period, or one of the whole
  // book), and forgotten.
  std::vector<VoucherMove> Take();
  // What has left so far, set aside whole (Restore puts it back).
  struct Held {
    std::set<std::pair<std::string, int64_t>> left;
    bool all = false;
  };
  Held SetAside();
  void Restore(Held held);
  // Not listening while a step that records its own moves runs (Quiet(true) and Quiet(false)
  // in pairs, nested).
  void Quiet(bool on) { quiet_ += on ? 1 : -1; }

 private:
  Held held_;
  int quiet_ = 0;
  std::string last_;  // the key told last, folded: the lines of a voucher come together
};

}  // namespace qirn
