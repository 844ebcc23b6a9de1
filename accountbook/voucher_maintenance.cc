// Tools that work on many vouchers at once: deleting a run of numbers, renumbering a period in
// date order, one head field for a period, amounts cut to two decimals, the repair that sorts
// and mends the voucher tables, and two search aids for typing a voucher. Every tool that
// changes vouchers is journaled, so that a rebuilt book numbers its vouchers as the live one.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "accountbook/base_data.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/pinyin.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr int kMemoLookBack = 4999;

// Every field of the current record, in table order.
std::vector<std::string> ReadRecord(TBaseTable& t) {
  std::vector<std::string> values(t.FieldCount());
  for (int i = 0; i < t.FieldCount(); ++i) values[i] = t.FieldByIndex(i);
  return values;
}

// Writes the rows over the table's records from the first on, appending when they run out,
// and deletes the records left over.
void WriteRowsOver(TBaseTable& t, const std::vector<std::vector<std::string>>& rows) {
  bool on = t.First();
  for (const auto& row : rows) {
    if (!on && !t.Append()) return;
    for (size_t i = 0; i < row.size(); ++i) t.SetFieldByIndex(static_cast<int>(i), row[i]);
    on = t.Next();
  }
  if (on) t.DeleteAllFromHere();
}

// A voucher's identity as the repair compares it.
std::string VoucherId(const std::string& period, const std::string& type,
                      const std::string& number) {
  return FoldedText(Trim(period)) + "\t" + FoldedText(Trim(type)) + "\t" + FoldedText(Trim(number));
}

bool HoldsLineBreaks(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string TBaseData::pz_delete(const std::string& period, const std::string& type,
                                 const std::string& first, const std::string& last) {
  return Journaled("pz_delete", period + "," + type + "," + first + "," + last, "", "0",
                   [&] { return Dopz_delete(period, type, first, last); });
}

std::string TBaseData::Dopz_delete(const std::string& period, const std::string& type,
                                   const std::string& first, const std::string& last) {
  const int from = ToInt(first), to = ToInt(last);
  if (from <= 0 || to <= 0 || to < from) return "0";
  const int count = to - from + 1;
  OwnVoucherMoves own(*this);
  RecordVoucherMoves({VoucherMove::Deleted(type, period, from, count)});
  TBaseTable& t = *CursorA;
  for (const char* table : {"Pzh", "Pz"}) {
    if (!t.Open(table)) continue;
    const int p_at = t.FieldIndex("I_PERIOD"), t_at = t.FieldIndex("I_TYPE");
    const int n_at = t.FieldIndex("I_PZH");
    for (bool more = !t.Eof(); more;) {
      if (t.FieldByIndex(p_at) != Trim(period) || t.FieldByIndex(t_at) != Trim(type)) {
        more = t.Next();
        continue;
      }
      const int n = ToInt(t.FieldByIndex(n_at));
      if (n >= from && n <= to) {
        t.Delete();
        more = !t.Eof();
        continue;
      }
      if (n > to) t.SetFieldByIndex(n_at, IntText(n - count));
      more = t.Next();
    }
  }
  ClearDateCache();
  return IntText(count);
}

std::string TBaseData::Order_Pzh_by_date(const std::string& period) {
  return Journaled("Order_Pzh_by_date", period, "", "0",
                   [&] { return DoOrder_Pzh_by_date(period); });
}

std::string TBaseData::DoOrder_Pzh_by_date(const std::string& period) {
  TBaseTable& t = *CursorA;
  if (!t.Open("Pzh")) return "1";
  // The period's heads take the vouchers by their place: the period's every voucher is taken
  // from its number, as the move is recorded (the heads' places differ in a rebuilt book).
  OwnVoucherMoves own(*this);
  RecordVoucherMoves({VoucherMove::OfWholePeriod(period)});
  const int t_at = t.FieldIndex("I_TYPE"), n_at = t.FieldIndex("I_PZH");
  struct Head {
    std::string key;
    std::vector<std::string> values;
  };
  std::vector<Head> heads;
  std::vector<int32_t> places;  // the period's head records, in table order
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (!IsSameText(t.FieldValue("I_PERIOD"), Trim(period))) continue;
    Head h;
    h.values = ReadRecord(t);
    h.key = PadDateText(t.FieldValue("I_DATE")) + "\t" + ZeroPad(Trim(period), 3) + "=" +
            h.values[t_at] + "\t" + ZeroPad(h.values[n_at], 6);
    heads.push_back(std::move(h));
    places.push_back(t.RecordOffset());
  }
  std::stable_sort(heads.begin(), heads.end(),
                   [](const Head& a, const Head& b) { return FoldedCompare(a.key, b.key) < 0; });
  // New numbers: one counter for receipts, one for payments, one for every other type.
  std::map<std::string, std::string> renumbered;  // type TAB old number -> new number
  int counters[3] = {0, 0, 0};
  for (Head& h : heads) {
    const std::string& type = h.values[t_at];
    const int c = type == "1" ? 0 : type == "2" ? 1 : 2;
    const std::string number = IntText(++counters[c]);
    renumbered.emplace(FoldedText(type) + "\t" + FoldedText(h.values[n_at]), number);
    h.values[n_at] = number;
  }
  // The period's head records take the vouchers in date order.
  size_t j = 0;
  for (bool more = t.First(); more && j < heads.size(); more = t.Next()) {
    if (t.RecordOffset() != places[j]) continue;
    const auto& values = heads[j++].values;
    for (size_t i = 0; i < values.size(); ++i) t.SetFieldByIndex(static_cast<int>(i), values[i]);
  }
  // The lines follow their heads' new numbers and keep their places.
  if (t.Open("Pz")) {
    const int lt = t.FieldIndex("I_TYPE"), ln = t.FieldIndex("I_PZH");
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (!IsSameText(t.FieldValue("I_PERIOD"), Trim(period))) continue;
      auto it = renumbered.find(FoldedText(t.FieldByIndex(lt)) + "\t" + FoldedText(t.FieldByIndex(ln)));
      if (it != renumbered.end()) t.SetFieldByIndex(ln, it->second);
    }
  }
  ClearDateCache();
  return "1";
}

std::string TBaseData::pzh_modi_field(const std::string& period, const std::string& field,
                                      const std::string& typed) {
  // The key fields stay as they are: one value for a whole period would part every head from
  // its lines. A field or period with a comma could not be read back from the journal.
  for (const char* key : {"I_TYPE", "I_PERIOD", "I_PZH"}) {
    if (IsSameText(Trim(field), key)) return "";
  }
  if (field.find(',') != std::string::npos || period.find(',') != std::string::npos ||
      HoldsLineBreaks(typed)) {
    return "";
  }
  if (std::string refusal = DateFieldsRefusal(BookFile.get(), "Pzh", {{field, typed}});
      !refusal.empty())
    return refusal;
  // An attachment count as typed is stored, and journaled, as the number it reads.
  std::string value = typed;
  if (std::string refusal = ReadFieldNumber(BookFile.get(), "Pzh", Trim(field), value);
      !refusal.empty())
    return refusal;
  return Journaled("pzh_modi_field", period + "," + field + "," + value, "", "",
                   [&] { return Dopzh_modi_field(period, field, value); });
}

std::string TBaseData::Dopzh_modi_field(const std::string& period, const std::string& field,
                                        const std::string& value) {
  for (const char* key : {"I_TYPE", "I_PERIOD", "I_PZH"}) {
    if (IsSameText(Trim(field), key)) return "";
  }
  TBaseTable& t = *CursorA;
  if (!t.Open("Pzh")) return "";
  const int at = t.FieldIndex(Trim(field));
  if (at < 0) return "";
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (t.FieldValue("I_PERIOD") == Trim(period)) t.SetFieldByIndex(at, value);
  }
  ClearDateCache();
  return "";
}

std::string TBaseData::pz_cut_dot(const std::string& period) {
  return Journaled("pz_cut_dot", period, "", "", [&] { return Dopz_cut_dot(period); });
}

std::string TBaseData::Dopz_cut_dot(const std::string& period) {
  TBaseTable& t = *CursorA;
  if (!t.Open("Pz")) return "";
  const int p = ToInt(period);
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (ToInt(t.FieldValue("I_PERIOD")) != p) continue;
    for (const char* field : {"I_J", "I_D"}) {
      const std::string amount = t.FieldValue(field);
      const size_t dot = amount.find('.');
      if (dot == std::string::npos || amount.size() - dot - 1 <= 2) continue;
      t.SetFieldValue(field, FloatText(Round2(ToFloat(amount))));
    }
  }
  return "";
}

std::string TBaseData::SortPZAll(const std::string& make) {
  // The day the new heads get travels in the record, so that a rebuild dates them alike.
  const std::string today = FormatDateByCode(0, Today());
  return Journaled("SortPZAll", today + "," + make, "", "",
                   [&] { return DoSortPZAll(make, today); });
}

std::string TBaseData::DoSortPZAll(const std::string& make, const std::string& date) {
  TBaseTable& t = *CursorA;
  // The voucher tables are written over by place: recorded as every voucher taken from its
  // number.
  OwnVoucherMoves own(*this);
  RecordVoucherMoves({VoucherMove::All()});
  // Accounts in code order, each code once.
  if (t.Open("Subject")) {
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    for (bool more = !t.Eof(); more; more = t.Next()) {
      std::vector<std::string> values = ReadRecord(t);
      std::string text;
      for (const std::string& v : values) text += v + "\t";
      rows.emplace_back(std::move(text), std::move(values));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return FoldedCompare(a.first, b.first) < 0;
    });
    std::vector<std::vector<std::string>> kept;
    for (auto& row : rows) {
      if (!kept.empty() && !row.second.empty() && !kept.back().empty() &&
          IsSameText(kept.back()[0], row.second[0])) {
        continue;
      }
      kept.push_back(std::move(row.second));
    }
    WriteRowsOver(t, kept);
  }

  // Heads by period, type and number, each voucher once; lines by voucher, in stored order.
  std::set<std::string> head_ids, line_ids;
  std::map<std::string, std::vector<std::string>> line_keys;  // id -> (period, type, number)
  for (const char* table : {"Pzh", "Pz"}) {
    const bool heads = table[2] == 'h';
    if (!t.Open(table)) continue;
    const int p_at = t.FieldIndex("I_PERIOD"), t_at = t.FieldIndex("I_TYPE");
    const int n_at = t.FieldIndex("I_PZH");
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    int64_t place = 0;
    for (bool more = !t.Eof(); more; more = t.Next()) {
      std::vector<std::string> values = ReadRecord(t);
      std::string key =
          ZeroPad(values[p_at], 6) + "-" + values[t_at] + "-" + ZeroPad(values[n_at], 10);
      if (!heads) {
        key += '-';
        key += IntZeroPad(place++, 16);
      }
      const std::string id = VoucherId(values[p_at], values[t_at], values[n_at]);
      (heads ? head_ids : line_ids).insert(id);
      if (!heads)
        line_keys.emplace(id, std::vector<std::string>{values[p_at], values[t_at], values[n_at]});
      rows.emplace_back(std::move(key), std::move(values));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return FoldedCompare(a.first, b.first) < 0;
    });
    std::vector<std::vector<std::string>> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (heads && i > 0 && IsSameText(rows[i].first, rows[i - 1].first)) continue;
      kept.push_back(std::move(rows[i].second));
    }
    WriteRowsOver(t, kept);
  }

  // Heads without lines go; lines without a head get one, dated `date` and made by `make`.
  if (t.Open("Pzh")) {
    for (bool more = !t.Eof(); more;) {
      const std::string id =
          VoucherId(t.FieldValue("I_PERIOD"), t.FieldValue("I_TYPE"), t.FieldValue("I_PZH"));
      if (!line_ids.count(id)) {
        t.Delete();
        more = !t.Eof();
      } else {
        more = t.Next();
      }
    }
    for (const auto& [id, key] : line_keys) {
      if (head_ids.count(id) || !t.Append()) continue;
      t.SetFieldValue("I_PERIOD", key[0]);
      t.SetFieldValue("I_TYPE", key[1]);
      t.SetFieldValue("I_PZH", key[2]);
      t.SetFieldValue("I_DATE", date);
      t.SetFieldValue("I_MAKE", make);
    }
  }
  ClearDateCache();
  return "OK";
}

std::string TBaseData::get_PZ_Memo(const std::string& memo) {
  TBaseTable& t = *CursorA;
  if (!t.Open("Pz")) return "";
  // Walking back from the last line; one group is one voucher (period, type and number).
  std::vector<std::string> items;  // of the current group, last line first
  std::string group;
  bool marked = false;
  auto reply = [&] {
    std::string out;
    for (auto it = items.rbegin(); it != items.rend(); ++it) out += *it + "\t";
    return out;
  };
  int read = 0;
  for (bool more = t.Last(); more; more = t.Prior()) {
    if (read == kMemoLookBack) return "";
    ++read;
    const std::string id =
        VoucherId(t.FieldValue("I_PERIOD"), t.FieldValue("I_TYPE"), t.FieldValue("I_PZH"));
    if (read > 1 && id != group) {
      if (marked) return reply();
      items.clear();
    }
    group = id;
    items.push_back(t.FieldValue("I_KMNO") + ";" + t.FieldValue("I_J") + ";" + t.FieldValue("I_D"));
    if (IsSameText(t.FieldValue("I_MEM"), memo)) marked = true;
  }
  return marked ? reply() : "";
}

std::string TBaseData::find_Pzh_by_memo(const std::string& prefix, const std::string& keyword) {
  TBaseTable& t = *CursorA;
  if (!t.Open("Pz") || t.Eof()) return "";
  const TGetHZ_PY py;
  // Letters typed by hand count like the initials they stand for.
  std::string s = FoldedText(py.GetInitials(keyword));
  if (!prefix.empty()) {
    if (s.size() < prefix.size() || !IsSameText(s.substr(0, prefix.size()), prefix)) return "";
    s = s.substr(prefix.size());
  }
  if (s.empty()) return "";
  std::vector<std::string> wanted = {s};
  std::string n_to_l = s, l_to_n = s;
  std::replace(n_to_l.begin(), n_to_l.end(), 'N', 'L');
  std::replace(l_to_n.begin(), l_to_n.end(), 'L', 'N');
  if (n_to_l != s) wanted.push_back(n_to_l);
  if (l_to_n != s) wanted.push_back(l_to_n);
  for (bool more = t.Last(); more; more = t.Prior()) {
    const std::string mem = t.FieldValue("I_MEM");
    const std::string key = py.GetInitials(mem);
    for (const std::string& w : wanted) {
      if (key.find(w) == std::string::npos) continue;
      return t.FieldValue("I_PERIOD") + "-" + t.FieldValue("I_TYPE") + "-" + t.FieldValue("I_PZH") +
             "=" + mem;
    }
  }
  return "";
}

std::string TBaseData::ReplayDeletePeriod(const std::string& period) {
  const std::string p = Trim(period);
  if (!StagingPlace.empty() && IsSafeName(p)) {
    const std::string folder = JoinPath(StagingPlace, p);
    if (DirExists(folder)) {
      std::error_code ec;
      std::filesystem::remove_all(DiskPath(folder), ec);
    }
  }
  TBaseTable& t = *CursorA;
  for (const char* table : {"Bg", "Pz", "Pzh", "Cn", "Wl", "ASDEP"}) {
    if (!t.Open(table)) continue;
    for (bool more = !t.Eof(); more;) {
      if (IsSameText(t.FieldValue("I_PERIOD"), p)) {
        t.Delete();
        more = !t.Eof();
      } else {
        more = t.Next();
      }
    }
  }
  const int n = ToInt(p);
  if (n > 0 && t.Open("Period")) {
    bool on = !t.Eof();
    for (int i = 1; on && i < n; ++i) on = t.Next();
    if (on) t.Delete();
  }
  ClearDateCache();
  return "";
}

}  // namespace qirn
