// Voucher save: SavePZ and its worker with the numbering modes Add, Update and Insert, the
// highest number of a type and period, and moving or deleting numbers (InsertPZH_Noop,
// DeletePZH_Noop). A voucher text is read and checked whole before the book is touched.
#include <cmath>

#include "accountbook/base_data.h"
#include "accountbook/voucher_text.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kNo[] = "NO";
constexpr char kHeads[] = "Pzh";
constexpr char kLines[] = "Pz";
constexpr size_t kNumberWidth = 10;  // I_PZH is a text field of 10 bytes
// Numbers above this read as this (a stored "1e300" must not overflow the count).
constexpr double kNumberCeiling = 1e15;

// A record of the same type (same text) and period (read as integers) as the arguments.
bool SameVoucherKind(TBaseTable& t, std::string_view type, int32_t period) {
  return IsSameText(t.FieldValue("I_TYPE"), type) && ToInt(t.FieldValue("I_PERIOD")) == period;
}

// Renumbers the heads, then the lines, of one type and period: with `remove` the voucher
// numbered n is deleted and the higher ones move down; otherwise every number from n up
// moves up by one.
void RenumberVouchers(TBaseDB* db, int32_t n, std::string_view type, std::string_view period,
                      bool remove) {
  const int32_t p = ToInt(period);
  for (const char* table : {kHeads, kLines}) {
    TBaseTable t(db);
    if (!t.Open(table)) continue;
    while (!t.Eof()) {
      if (SameVoucherKind(t, type, p)) {
        const int32_t num = ToInt(t.FieldValue("I_PZH"));
        if (remove && num == n) {
          t.Delete();  // the record after it is current
          continue;
        }
        if (remove && num > n) t.SetFieldValue("I_PZH", IntText(int64_t{num} - 1));
        if (!remove && num >= n) t.SetFieldValue("I_PZH", IntText(int64_t{num} + 1));
      }
      t.Next();
    }
  }
}

// The period is a row of the book's period table, written as the book writes it.
bool PeriodInBook(TBaseData& book, std::string_view period) {
  return IsPlainPeriodNumber(period) && ToInt(period) <= book.PeriodCount();
}

}  // namespace

int64_t TBaseData::MaxPZHNumber(std::string_view type, std::string_view period) {
  TBaseTable heads(BookFile.get());
  if (!heads.Open(kHeads)) return 0;
  double best = 0;
  for (bool ok = heads.FindFirst2("I_TYPE", type, "I_PERIOD", period); ok;
       ok = heads.FindNext2("I_TYPE", type, "I_PERIOD", period)) {
    double v = std::floor(ToFloat(heads.FieldValue("I_PZH")));
    if (v > best) best = v;
  }
  return static_cast<int64_t>(best > kNumberCeiling ? kNumberCeiling : best);
}

std::string TBaseData::MaxPZH(const std::string& type, const std::string& period) {
  return IntText(MaxPZHNumber(type, period));
}

std::string TBaseData::SavePZ(const std::string& type, const std::string& period,
                              const std::string& text) {
  // The para "<type>,<period>" must split back into the same two values on replay.
  if (!IsOneLineText(type) || !IsOneLineText(period) || type.find(',') != std::string::npos)
    return kNo;
  return Journaled("SavePZ", type + "," + period, text, kNo,
                   [&] { return DoSavePZ(type, period, text); });
}

std::string TBaseData::DoSavePZ(const std::string& type, const std::string& period,
                                const std::string& text) {
  // ---- Checks: nothing is written until the whole text is accepted ----
  if (period.empty()) return kNo;
  if (!IsStorableVoucherType(type) || !PeriodInBook(*this, period)) return kNo;
  // Read trimmed, as the replay hands the journaled text over trimmed: a rebuilt book then
  // gets the very voucher this save stores.
  const VoucherText v = ReadVoucherText(Trim(text));
  if (v.fault != VoucherTextFault::kNone) return kNo;

  TBaseTable heads(BookFile.get()), lines(BookFile.get());
  if (!heads.Open(kHeads) || !lines.Open(kLines)) return kNo;

  int64_t n = 0;
  bool move_up = false;  // Insert at a given number: that voucher and the later ones move up
  if (v.mode == VoucherMode::kUpdate) {
    n = ToInt(v.number);
    if (v.number.empty() || n < 1) return kNo;
    // An update needs its head: lines without one would belong to no voucher.
    if (!heads.FindFirst3("I_PZH", IntText(n), "I_TYPE", type, "I_PERIOD", period)) return kNo;
  } else {
    const int64_t max = MaxPZHNumber(type, period);
    if (IntText(max + 1).size() > kNumberWidth) return kNo;  // the number would not fit
    n = v.mode == VoucherMode::kInsert ? ToInt(v.number) : 0;
    if (n < 0) return kNo;
    move_up = n > 0;
    if (n == 0) n = max + 1;
  }
  const std::string number = IntText(n);

  // ---- Writing ----
  ClearDateCache();
  if (move_up) {
    RenumberVouchers(BookFile.get(), static_cast<int32_t>(n), type, period, false);
    heads.Open(kHeads);
    lines.Open(kLines);
  }
  if (v.mode != VoucherMode::kUpdate) {
    const std::string next = IntText(n + 1);  // the voucher that held n before the move
    if (v.mode == VoucherMode::kInsert &&
        heads.FindFirst3("I_PZH", next, "I_TYPE", type, "I_PERIOD", period)) {
      heads.Insert();
    } else {
      heads.Append();
    }
    heads.SetFieldValue("I_PZH", number);
    heads.SetFieldValue("I_TYPE", type);
    heads.SetFieldValue("I_PERIOD", period);
    if (v.mode == VoucherMode::kAdd ||
        !lines.FindFirst3("I_PZH", next, "I_TYPE", type, "I_PERIOD", period)) {
      lines.GoPastEnd();
    }
  } else if (!lines.FindFirst3("I_PZH", number, "I_TYPE", type, "I_PERIOD", period)) {
    lines.GoPastEnd();
  }
  for (const VoucherHeadValue& hv : v.head) heads.SetFieldValue(hv.field, hv.value);

  for (const VoucherLine& line : v.lines) {
    if (lines.Eof()) {
      lines.Append();
    } else if (!(lines.FieldValue("I_PERIOD") == period && lines.FieldValue("I_TYPE") == type &&
                 lines.FieldValue("I_PZH") == number)) {
      lines.Insert();  // not an old line of this voucher: the new line goes before it
    }
    lines.SetFieldValue("I_PERIOD", period);
    lines.SetFieldValue("I_TYPE", type);
    lines.SetFieldValue("I_PZH", number);
    const std::vector<std::string>& names = v.field_lines[line.names];
    const std::vector<std::string> values = SplitRow(line.row);
    for (size_t i = 0; i < names.size(); ++i) {
      lines.SetFieldValue(names[i], i < values.size() ? values[i] : std::string());
    }
    lines.Next();
  }
  // Old lines beyond the new count (an update that shortened the voucher).
  if (!lines.Eof()) {
    lines.DeleteMatchingFromHere({"I_PZH=" + number, "I_TYPE=" + type, "I_PERIOD=" + period});
  }
  return "OK=" + number;
}

std::string TBaseData::InsertPZH_Noop(const std::string& number, const std::string& type,
                                      const std::string& period) {
  // Journaled, so that a rebuilt book makes the same moves as the live one.
  if (ToInt(number) < 1 || !IsOneLineText(number) || !IsOneLineText(type) || !IsOneLineText(period))
    return "";
  return Journaled("InsertPZH_Noop", number + "\t" + type + "\t" + period, "", "",
                   [&] { return DoInsertPZH_Noop(number, type, period); });
}

std::string TBaseData::DoInsertPZH_Noop(const std::string& number, const std::string& type,
                                        const std::string& period) {
  const int32_t n = ToInt(number);
  if (n < 1) return "";  // 0 or less would move every voucher of the period
  RenumberVouchers(BookFile.get(), n, type, period, false);
  ClearDateCache();
  return "";
}

std::string TBaseData::DeletePZH_Noop(const std::string& number, const std::string& type,
                                      const std::string& period) {
  if (ToInt(number) < 1 || !IsOneLineText(number) || !IsOneLineText(type) || !IsOneLineText(period))
    return "0";
  return Journaled("DeletePZH_Noop", number + "\t" + type + "\t" + period, "", "0",
                   [&] { return DoDeletePZH_Noop(number, type, period); });
}

std::string TBaseData::DoDeletePZH_Noop(const std::string& number, const std::string& type,
                                        const std::string& period) {
  const int32_t n = ToInt(number);
  // 0 or less would delete the heads without a number and move every voucher down.
  if (n < 1) return "0";
  RenumberVouchers(BookFile.get(), n, type, period, true);
  ClearDateCache();
  return "1";
}

}  // namespace qirn
