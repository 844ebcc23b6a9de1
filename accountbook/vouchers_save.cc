// Voucher save: SavePZ and its worker with the numbering modes Add, Update and Insert, the
// highest number of a type and period, and moving or deleting numbers (InsertPZH_Noop,
// DeletePZH_Noop). A voucher text is read and checked whole before the book is touched.
#include <algorithm>
#include <cmath>
#include <deque>

#include "accountbook/base_data.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "accountbook/voucher_index.h"
#include "accountbook/voucher_text.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

constexpr char kNo[] = "NO";
constexpr char kHeads[] = "Pzh";
constexpr char kLines[] = "Pz";
constexpr size_t kNumberWidth = 10;  // I_PZH is a text field of 10 bytes
// Numbers above this read as this (a stored "1e300" must not overflow the count).
constexpr double kNumberCeiling = 1e15;

// A whole number too large (or too small) for a number field: it reads as 0, which would
// make an insert at it an ordinary add.
bool PastNumberCeiling(std::string_view text) {
  std::string_view t = TrimmedView(text);
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return t.find_first_not_of('0') != std::string_view::npos && ToInt(text) == 0;
}

// The finds' conditions for one voucher: number, type and period, each the same text trimmed.
std::vector<std::string> VoucherConditions(const std::string& number, const std::string& type,
                                           const std::string& period) {
  return {"I_PZH=" + number, "I_TYPE=" + type, "I_PERIOD=" + period};
}

// The vouchers of one number text in a renumbering: their index key and records.
struct NumberGroup {
  IndexKey key;
  std::vector<int32_t> recs;
  int64_t number = 0;  // wide: the largest 32-bit number still moves up by one
};

// The usual case of RenumberTable: every number in reach written as the book writes numbers,
// and every record of the groups of the type and period asked. Each voucher's records then
// take their new number together, one move of the index for each voucher; moving up, the
// highest go first, and moving down the lowest, so that a group never joins one that has
// yet to move. False, with nothing written, when the book is other than that.
bool RenumberByGroups(TBaseTable& t, std::deque<NumberGroup>& groups, int32_t n,
                      std::string_view type, int32_t p, bool remove,
                      const std::vector<std::string>* moved, bool& found) {
  const int type_at = t.FieldIndex("I_TYPE"), period_at = t.FieldIndex("I_PERIOD"),
            number_at = t.FieldIndex("I_PZH");
  // Type and period as plain texts: a group's key then says for all its records what the
  // record by record road asks of each. The key holds the trimmed texts with letters folded,
  // as that road compares the type; a period written as the book writes numbers has no other
  // spelling, so every record of the group holds it.
  auto plain = [&](int at) {
    return at >= 0 && t.Fields()[static_cast<size_t>(at)].type != kTypeVar &&
           !t.Fields()[static_cast<size_t>(at)].sec;
  };
  // The number too, and wide enough for every new number: a number cut short would join a
  // group that has yet to move.
  if (number_at < 0 || !plain(type_at) || !plain(period_at) || !plain(number_at)) return false;
  const auto width = static_cast<size_t>(t.Fields()[static_cast<size_t>(number_at)].width);
  const std::string period_text = IntText(p);
  for (NumberGroup& g : groups) {
    g.number = ToInt(g.key[2].text);
    if (g.number < 1 || IntText(g.number) != g.key[2].text || g.key[0].text != period_text ||
        IntText(g.number + (remove ? -1 : 1)).size() > width)
      return false;
  }
  // One voucher's records, record by record (a group the indexes could not move whole).
  auto one_by_one = [&](const NumberGroup& g, int64_t to) {
    for (const int32_t rec : g.recs) {
      if (t.GoToRecord(rec)) t.SetFieldByIndex(number_at, IntText(to));
    }
  };
  found = false;
  if (remove) {
    for (const NumberGroup& g : groups) {
      if (g.number != n) continue;
      for (const int32_t rec : g.recs) {
        if (t.GoToRecord(rec)) t.Delete();
      }
    }
    for (const NumberGroup& g : groups) {
      if (g.number > n && !t.SetFieldOfGroup(VoucherIndex(), g.key, number_at, IntText(g.number - 1)))
        one_by_one(g, g.number - 1);
    }
    return true;
  }
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    if (!t.SetFieldOfGroup(VoucherIndex(), g->key, number_at, IntText(g->number + 1)))
      one_by_one(*g, g->number + 1);
  }
  if (moved != nullptr) {
    // The first record in table order that held n and meets the conditions now.
    std::vector<int32_t> held_n;
    for (const NumberGroup& g : groups) {
      if (g.number == n) held_n.insert(held_n.end(), g.recs.begin(), g.recs.end());
    }
    t.SortInTableOrder(held_n);
    for (const int32_t rec : held_n) {
      if (t.GoToRecord(rec) && t.MatchesAll(*moved)) {
        found = true;
        t.SaveBookmark();
        break;
      }
    }
  }
  return true;
}

// Renumbers the records of one type (same text) and period (read as integers) of an open
// table: with `remove` the voucher numbered n is deleted and the higher ones move down by
// one; otherwise every number from n up moves up by one. Each voucher moves whole where
// RenumberByGroups can; otherwise the records are visited in table order, to the same end.
// Moving up with `moved` given, the cursor ends on the first record that meets those
// conditions afterwards, or past the end; the result says which. Only the records that can
// change are visited: the index gives those of the period with numbers from n up, and a
// period that is no number (it reads as 0) takes the whole table.
bool RenumberTable(TBaseTable& t, int32_t n, std::string_view type, std::string_view period,
                   bool remove, const std::vector<std::string>* moved) {
  const int type_at = t.FieldIndex("I_TYPE"), period_at = t.FieldIndex("I_PERIOD"),
            number_at = t.FieldIndex("I_PZH");
  const int32_t p = ToInt(period);
  std::vector<int32_t> recs;
  bool found = false;
  if (p != 0) {
    const std::string kind = IndexPartOf(type, false).text;
    IndexPart from;
    from.number = p;
    std::deque<NumberGroup> groups;
    // The first key of the period and the first after its usual spelling: when both say the
    // period is written one way only, its groups of the type from n up stand together in the
    // key order and are all that is visited; otherwise the whole period is.
    const IndexPart usual = IndexPartOf(IntText(p), true);
    IndexPart beyond;
    beyond.top = true;
    int spellings = 0;
    for (const IndexKey& probe : {IndexKey{from}, IndexKey{usual, beyond}}) {
      t.ScanIndex(VoucherIndex(), probe, [&](const IndexKey& key, const std::vector<int32_t>&) {
        if (key[0].number == p && key[0].text != usual.text) ++spellings;
        return false;
      });
    }
    if (spellings == 0) {
      IndexPart number;
      number.number = n;
      t.ScanIndex(VoucherIndex(), {usual, IndexPartOf(type, false), number},
                  [&](const IndexKey& key, const std::vector<int32_t>& g) {
                    if (key[0].number != p || key[1].text != kind) return false;
                    groups.push_back({key, g});
                    return true;
                  });
    } else {
      t.ScanIndex(VoucherIndex(), {from}, [&](const IndexKey& key, const std::vector<int32_t>& g) {
        if (key[0].number != p) return false;
        if (key[1].text == kind && key[2].number >= n) groups.push_back({key, g});
        return true;
      });
    }
    if (RenumberByGroups(t, groups, n, type, p, remove, moved, found)) {
      if (found) {
        t.RestoreBookmark();
      } else {
        t.GoPastEnd();
      }
      return found;
    }
    for (const NumberGroup& g : groups) recs.insert(recs.end(), g.recs.begin(), g.recs.end());
    t.SortInTableOrder(recs);
  } else {
    for (bool more = t.First(); more; more = t.Next()) recs.push_back(t.RecordOffset());
  }
  for (const int32_t rec : recs) {
    if (!t.GoToRecord(rec) || !IsSameText(t.FieldByIndex(type_at), type) ||
        ToInt(t.FieldByIndex(period_at)) != p)
      continue;
    const int32_t num = ToInt(t.FieldByIndex(number_at));
    if (remove && num == n) {
      t.Delete();
    } else if (remove && num > n) {
      t.SetFieldByIndex(number_at, IntText(int64_t{num} - 1));
    } else if (!remove && num >= n) {
      t.SetFieldByIndex(number_at, IntText(int64_t{num} + 1));
      // Only a record that held n can now carry n + 1 under the same text conditions.
      if (moved != nullptr && !found && num == n && t.MatchesAll(*moved)) {
        found = true;
        t.SaveBookmark();
      }
    }
  }
  if (found) {
    t.RestoreBookmark();
  } else {
    t.GoPastEnd();
  }
  return found;
}

// Deletes the lines of one voucher that stand at or after the cursor's record in table order.
void DeleteLinesFromHere(TBaseTable& lines, std::string_view period, std::string_view type,
                         std::string_view number) {
  const int32_t here = lines.RecordOffset();
  std::vector<int32_t> recs = VoucherRecords(lines, period, type, number);
  const bool here_is_one = std::find(recs.begin(), recs.end(), here) != recs.end();
  if (!here_is_one) recs.push_back(here);
  lines.SortInTableOrder(recs);
  for (auto it = std::find(recs.begin(), recs.end(), here); it != recs.end(); ++it) {
    if (*it == here && !here_is_one) continue;
    if (lines.GoToRecord(*it)) lines.Delete();
  }
}

// Renumbers the heads, then the lines, of one type and period (see RenumberTable).
void RenumberVouchers(TBaseDB* db, int32_t n, std::string_view type, std::string_view period,
                      bool remove) {
  for (const char* table : {kHeads, kLines}) {
    TBaseTable t(db);
    if (t.Open(table)) RenumberTable(t, n, type, period, remove, nullptr);
  }
}

// The field writes of one record, in the order the save makes them (a later write of a
// field wins); names the table lacks are left out, as a field write would ignore them.
class RecordWrites {
 public:
  explicit RecordWrites(const TBaseTable& t) : table_(t) {}
  void Add(std::string_view name, std::string_view value) { AddAt(table_.FieldIndex(name), value); }
  void AddAt(int index, std::string_view value) {
    if (index < 0) return;
    index_.push_back(index);
    name_.push_back(table_.Fields()[index].name);
    value_.emplace_back(value);
  }
  // A new record at the end, written at once.
  void Append(TBaseTable& t) const { t.AppendRow(name_, value_); }
  // Into the cursor's current record, field by field.
  void WriteInto(TBaseTable& t) const {
    for (size_t i = 0; i < index_.size(); ++i) t.SetFieldByIndex(index_[i], value_[i]);
  }

 private:
  const TBaseTable& table_;
  std::vector<int> index_;
  std::vector<std::string> name_, value_;
};

}  // namespace

int64_t TBaseData::MaxPZHNumber(std::string_view type, std::string_view period) {
  TBaseTable heads(BookFile.get());
  if (!heads.Open(kHeads)) return 0;
  // The largest number read as a number and rounded down; 0 when none is above 0.
  IndexKey last;
  if (!heads.LastIndexKey(VoucherIndex(), VoucherPrefix(period, type), last)) return 0;
  const double best = std::floor(last[2].number);
  if (!(best > 0)) return 0;
  return static_cast<int64_t>(best > kNumberCeiling ? kNumberCeiling : best);
}

std::string TBaseData::MaxPZH(const std::string& type, const std::string& period) {
  return IntText(MaxPZHNumber(type, period));
}

std::string TBaseData::SavePZ(const std::string& type, const std::string& period,
                              const std::string& text) {
  return SaveVoucher(type, period, text, nullptr);
}

std::string TBaseData::SaveVoucher(const std::string& type, const std::string& period,
                                   const std::string& text, const std::string* as_read) {
  // The para "<type>,<period>" must split back into the same two values on replay.
  if (!IsOneLineText(type) || !IsOneLineText(period) || type.find(',') != std::string::npos)
    return kNo;
  // A date that is no day of the calendar ("2026-2-30") is refused with its reason before the
  // journal record, as the save reads the text.
  std::vector<std::pair<std::string, std::string>> head;
  for (const VoucherHeadValue& hv : ReadSavedVoucherText(text).head)
    head.emplace_back(hv.field, hv.value);
  if (std::string refusal = DateFieldsRefusal(BookFile.get(), kHeads, head); !refusal.empty())
    return refusal;
  // Amounts and quantities as typed ("1,200", "１２００") are stored, and journaled, as the
  // numbers they read; one that is no number ("12OO", "1,200 300") is refused with its reason.
  std::string stored = text;
  if (std::string refusal = ReadVoucherNumbers(BookFile.get(), stored); !refusal.empty())
    return refusal;
  // A page's change is checked against the voucher it read, the text read exactly as the save
  // below reads it; before the journal record, so a refused save leaves none. A text the save
  // cannot read is left to the save's own refusal.
  if (as_read != nullptr) {
    const VoucherText v = ReadSavedVoucherText(stored);
    if (v.fault == VoucherTextFault::kNone && v.mode == VoucherMode::kUpdate) {
      if (std::string refusal =
              VoucherAsReadRefusal(IntText(ToInt(v.number)), type, period, *as_read);
          !refusal.empty())
        return refusal;
    }
  }
  // Every reply but "OK=<number>" is a refusal, whatever the worker answers.
  static const Refusals refusals = Refusals::AllBut(kNo, {Refusals::StartingWith("OK=")});
  return Journaled("SavePZ", type + "," + period, stored, refusals,
                   [&] { return Batched([&] { return DoSavePZ(type, period, stored); }); });
}

std::string TBaseData::DoSavePZ(const std::string& type, const std::string& period,
                                const std::string& text) {
  // ---- Checks: nothing is written until the whole text is accepted ----
  if (period.empty()) return kNo;
  // Any period the book may come to have: a voucher may be entered before its period is.
  if (!IsStorableVoucherType(type) || !IsPlainPeriodNumber(period)) return kNo;
  const VoucherText v = ReadSavedVoucherText(text);
  if (v.fault != VoucherTextFault::kNone) return kNo;
  const bool update = v.mode == VoucherMode::kUpdate;

  TBaseTable heads(BookFile.get()), lines(BookFile.get());
  if (!heads.Open(kHeads) || !lines.Open(kLines)) return kNo;

  int64_t n = 0;
  bool move_up = false;  // Insert at a given number: that voucher and the later ones move up
  if (update) {
    n = ToInt(v.number);
    if (v.number.empty() || n < 1) return kNo;
    // An update needs its head: lines without one would belong to no voucher.
    if (!FindVoucherRecord(heads, period, type, IntText(n))) return kNo;
  } else {
    const int64_t max = MaxPZHNumber(type, period);
    if (IntText(max + 1).size() > kNumberWidth) return kNo;  // the number would not fit
    n = v.mode == VoucherMode::kInsert ? ToInt(v.number) : 0;
    if (n < 0 || (v.mode == VoucherMode::kInsert && PastNumberCeiling(v.number))) return kNo;
    move_up = n > 0;
    if (n == 0) n = max + 1;
  }
  const std::string number = IntText(n);

  // ---- Writing ----
  // An update changes a voucher in place; an insert at a number moves that one and the later
  // ones up, recorded as such.
  OwnVoucherMoves own(*this);
  if (move_up) RecordVoucherMoves({VoucherMove::Inserted(type, period, n)});
  ClearDateCache();
  // Where the voucher goes. An update: its head (found above) and its first line. An insert
  // at a number: in front of the head and the first line of the voucher that held it, found
  // by the move itself. Otherwise at the end, except that an insert without a number puts
  // its lines in front of the first line numbered one above it (no head carries that
  // number: it is above the highest).
  bool head_before = false;
  if (move_up) {
    const std::vector<std::string> moved = VoucherConditions(IntText(n + 1), type, period);
    head_before = RenumberTable(heads, static_cast<int32_t>(n), type, period, false, &moved);
    RenumberTable(lines, static_cast<int32_t>(n), type, period, false, &moved);
  } else if (update) {
    FindVoucherRecord(lines, period, type, number);
  } else if (v.mode == VoucherMode::kAdd ||
             !FindVoucherRecord(lines, period, type, IntText(n + 1))) {
    lines.GoPastEnd();
  }

  RecordWrites head(heads);
  if (!update) {
    head.Add("I_PZH", number);
    head.Add("I_TYPE", type);
    head.Add("I_PERIOD", period);
  }
  for (const VoucherHeadValue& hv : v.head) head.Add(hv.field, hv.value);
  if (update) {
    head.WriteInto(heads);
  } else if (head_before && heads.Insert()) {
    head.WriteInto(heads);
  } else {
    head.Append(heads);
  }

  // The line fields of each "DF=" line, looked up once.
  std::vector<std::vector<int>> field_at(v.field_lines.size());
  for (size_t f = 0; f < v.field_lines.size(); ++f) {
    for (const std::string& name : v.field_lines[f]) field_at[f].push_back(lines.FieldIndex(name));
  }
  const int type_at = lines.FieldIndex("I_TYPE"), period_at = lines.FieldIndex("I_PERIOD"),
            number_at = lines.FieldIndex("I_PZH");
  for (const VoucherLine& line : v.lines) {
    RecordWrites w(lines);
    w.AddAt(period_at, period);
    w.AddAt(type_at, type);
    w.AddAt(number_at, number);
    const std::vector<int>& at = field_at[line.names];
    const std::vector<std::string> values = SplitRow(line.row);
    for (size_t i = 0; i < at.size(); ++i) w.AddAt(at[i], i < values.size() ? values[i] : "");
    if (lines.Eof()) {
      w.Append(lines);
    } else {
      // An old line of this voucher (exact texts) is overwritten; before any other record
      // the new line is inserted.
      if (!(lines.FieldByIndex(period_at) == period && lines.FieldByIndex(type_at) == type &&
            lines.FieldByIndex(number_at) == number)) {
        lines.Insert();
      }
      w.WriteInto(lines);
    }
    lines.Next();
  }
  // Old lines beyond the new count (an update that shortened the voucher). After a move up
  // no line keeps the number, and after an append the cursor stands past the end.
  if (!move_up && !lines.Eof()) DeleteLinesFromHere(lines, period, type, number);
  return "OK=" + number;
}

// Moving numbers: the journal record "<command>" with number TAB type TAB period, then the
// worker. A number below 1 would move or delete every voucher of the period: refused.
static std::string JournaledRenumber(TBaseData& book, const char* command,
                                     const std::string& number, const std::string& type,
                                     const std::string& period, const char* refused,
                                     std::string (TBaseData::*worker)(const std::string&,
                                                                      const std::string&,
                                                                      const std::string&)) {
  if (ToInt(number) < 1 || !IsOneLineText(number) || !IsOneLineText(type) || !IsOneLineText(period))
    return refused;
  return book.Journaled(command, number + "\t" + type + "\t" + period, "", refused, [&] {
    return book.Batched([&] { return (book.*worker)(number, type, period); });
  });
}

std::string TBaseData::InsertPZH_Noop(const std::string& number, const std::string& type,
                                      const std::string& period) {
  // Journaled, so that a rebuilt book makes the same moves as the live one.
  return JournaledRenumber(*this, "InsertPZH_Noop", number, type, period, "",
                           &TBaseData::DoInsertPZH_Noop);
}

std::string TBaseData::DoInsertPZH_Noop(const std::string& number, const std::string& type,
                                        const std::string& period) {
  const int32_t n = ToInt(number);
  if (n < 1) return "";
  OwnVoucherMoves own(*this);
  RecordVoucherMoves({VoucherMove::Inserted(type, period, n)});
  RenumberVouchers(BookFile.get(), n, type, period, false);
  ClearDateCache();
  return "";
}

std::string TBaseData::DeletePZH_Noop(const std::string& number, const std::string& type,
                                      const std::string& period) {
  return JournaledRenumber(*this, "DeletePZH_Noop", number, type, period, "0",
                           &TBaseData::DoDeletePZH_Noop);
}

namespace {

const std::string kVoucherGone = G("R=单据不存在");
const std::string kVoucherChanged = G("R=单据已在别处修改");

// A voucher text (a GetPZ reply) cut down to what the voucher itself holds: its head lines and
// its lines' values of the line table's own fields, the names the read joins to the codes
// left aside (a renamed account changes no voucher). Cells trimmed, line ends dropped.
std::string VoucherOwnText(const std::string& text, const TBaseTable& lines) {
  std::string out;
  std::vector<bool> own;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("MV=", 0) == 0) {
      out += TrimRight(line) + "\n";
    } else if (line.rfind("DF=", 0) == 0) {
      own.clear();
      for (const std::string& name : SplitStr("\t", line.substr(3)))
        own.push_back(lines.FieldIndex(name) >= 0);
    } else if (line.rfind("DV=", 0) == 0) {
      const TextList cells = SplitStr("\t", line.substr(3));  // trimmed
      std::string row;
      for (size_t i = 0; i < cells.size() && i < own.size(); ++i) {
        if (own[i]) row += cells[i] + "\t";
      }
      out += "DV=" + row + "\n";
    }
  }
  return out;
}

}  // namespace

std::string TBaseData::VoucherAsReadRefusal(const std::string& number, const std::string& type,
                                            const std::string& period,
                                            const std::string& as_read) {
  TBaseTable lines(BookFile.get());
  if (!lines.Open(kLines)) return kVoucherGone;
  // Whether the voucher the page read still stands under its number: followed through every
  // move the book recorded since the read, it must come out there (a twin moved onto the
  // number is another voucher). A page's text without a mark can vouch for nothing once any
  // voucher has moved.
  const int64_t n = ToInt(number);
  const VoucherMoveLog moves = VoucherMoves();
  const std::optional<int64_t> since = VoucherMarkOf(as_read);
  const bool stands = since ? moves.Follow(*since, type, period, n) == n : moves.count == 0;
  const std::string now = GetPZ(number, type, period);
  if (!stands || now.find("DV=") == std::string::npos) return kVoucherGone;
  if (VoucherOwnText(now, lines) != VoucherOwnText(as_read, lines)) return kVoucherChanged;
  return "";
}

std::string TBaseData::DeletePZH_Unchanged(const std::string& number, const std::string& type,
                                           const std::string& period, const std::string& as_read) {
  // Checked before the journal record: a refused delete leaves none.
  if (std::string refusal = VoucherAsReadRefusal(number, type, period, as_read);
      !refusal.empty())
    return refusal;
  return DeletePZH_Noop(number, type, period);
}

std::string TBaseData::SavePZ_Unchanged(const std::string& type, const std::string& period,
                                        const std::string& text, const std::string& as_read) {
  return SaveVoucher(type, period, text, &as_read);
}

std::string TBaseData::DoDeletePZH_Noop(const std::string& number, const std::string& type,
                                        const std::string& period) {
  const int32_t n = ToInt(number);
  if (n < 1) return "0";
  OwnVoucherMoves own(*this);
  RecordVoucherMoves({VoucherMove::Deleted(type, period, n)});
  RenumberVouchers(BookFile.get(), n, type, period, true);
  ClearDateCache();
  return "1";
}

}  // namespace qirn
