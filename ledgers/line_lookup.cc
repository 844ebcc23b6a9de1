// The ledgers' row lookups, made today by walking the tables of the open book with cursors of
// their own (never a cursor that a caller is walking).
#include "ledgers/line_lookup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "accountbook/base_data.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

std::string VoucherKey(int period, std::string_view type, std::string_view pzh) {
  std::string key = std::to_string(period);
  key += '\t';
  key += type;
  key += '\t';
  key += pzh;
  return key;
}

}  // namespace

std::string_view LedgerLines::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    const size_t size = std::max<size_t>(64 * 1024, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
  }
  char* at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return {at, text.size()};
}

bool ForEachLineOfPrefix(TBaseData& book, std::string_view prefix, int from, int to,
                         const std::function<bool(const LedgerLine&)>& visit) {
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pz")) return true;
  const int period_at = t.FieldIndex("I_PERIOD"), kmno_at = t.FieldIndex("I_KMNO"),
            mem_at = t.FieldIndex("I_MEM"), type_at = t.FieldIndex("I_TYPE"),
            pzh_at = t.FieldIndex("I_PZH"), j_at = t.FieldIndex("I_J"), d_at = t.FieldIndex("I_D"),
            mode_at = t.FieldIndex("I_MODE"), modeno_at = t.FieldIndex("I_MODENO");
  // One buffer holds the texts of the line being handed over; starts[] mark where each is.
  const int fields[] = {type_at, pzh_at, j_at, d_at, mode_at, modeno_at};
  uint32_t starts[std::size(fields) + 1];
  std::string text, memo, kmno, kept, values;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    text.clear();
    t.AppendFieldByIndex(period_at, text);
    const int period = ToInt(text);
    if (period < from || period > to) continue;
    memo.clear();
    t.AppendFieldByIndex(mem_at, memo);
    if (!memo.empty()) kept.swap(memo);
    kmno.clear();
    t.AppendFieldByIndex(kmno_at, kmno);
    if (kmno.compare(0, prefix.size(), prefix) != 0 || kmno.size() < prefix.size()) continue;
    values.clear();
    t.AppendFieldsByIndex(fields, '\t', values, starts);
    starts[std::size(fields)] = static_cast<uint32_t>(values.size());
    auto part = [&](size_t i) {
      return std::string_view(values).substr(starts[i], starts[i + 1] - starts[i] - 1);
    };
    LedgerLine line;
    line.record = t.RecordOffset();
    line.period = period;
    line.kmno = kmno;
    line.memo = kept;
    line.type = part(0);
    line.pzh = part(1);
    line.j = part(2);
    line.d = part(3);
    line.mode = part(4);
    line.modeno = part(5);
    if (!visit(line)) return false;
  }
  return true;
}

LedgerLines LinesOfPrefix(TBaseData& book, std::string_view prefix, int from, int to) {
  LedgerLines result;
  ForEachLineOfPrefix(book, prefix, from, to, [&result](const LedgerLine& l) {
    LedgerLine& line = result.lines.emplace_back(l);
    line.kmno = result.Keep(l.kmno);
    // Lines that share a kept memo share its copy.
    const bool same_memo =
        result.lines.size() > 1 && result.lines[result.lines.size() - 2].memo == l.memo;
    line.memo = same_memo ? result.lines[result.lines.size() - 2].memo : result.Keep(l.memo);
    line.type = result.Keep(l.type);
    line.pzh = result.Keep(l.pzh);
    line.j = result.Keep(l.j);
    line.d = result.Keep(l.d);
    line.mode = result.Keep(l.mode);
    line.modeno = result.Keep(l.modeno);
    return true;
  });
  return result;
}

VoucherLines::VoucherLines(TBaseData& book, int from, int to) {
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pz")) return;
  const int period_at = t.FieldIndex("I_PERIOD"), kmno_at = t.FieldIndex("I_KMNO"),
            type_at = t.FieldIndex("I_TYPE"), pzh_at = t.FieldIndex("I_PZH");
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const int period = ToInt(TrimmedView(t.FieldByIndex(period_at)));
    if (period < from || period > to) continue;
    by_voucher_[VoucherKey(period, t.FieldByIndex(type_at), t.FieldByIndex(pzh_at))].push_back(
        {t.RecordOffset(), t.FieldByIndex(kmno_at)});
  }
}

const std::vector<VoucherLineRef>& VoucherLines::Of(int period, std::string_view type,
                                                    std::string_view pzh) const {
  static const std::vector<VoucherLineRef> kNone;
  auto it = by_voucher_.find(VoucherKey(period, type, pzh));
  return it == by_voucher_.end() ? kNone : it->second;
}

std::vector<BalanceRow> BgRowsOfPeriod(TBaseData& book, int period) {
  std::vector<BalanceRow> rows;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Bg")) return rows;
  const std::string p = std::to_string(period);
  for (bool found = t.FindFirstValue("I_PERIOD", p); found;
       found = t.FindNextValue("I_PERIOD", p)) {
    rows.push_back({t.FieldValue("I_KMNO"), t.FieldValue("I_JD"), t.FieldValue("I_L"),
                    t.FieldValue("I_JALL"), t.FieldValue("I_DALL"), t.FieldValue("I_WB"),
                    t.FieldValue("I_NUM")});
  }
  return rows;
}

std::string VoucherHeadKey(int period, std::string_view type, std::string_view pzh) {
  return VoucherKey(period, type, pzh);
}

std::unordered_map<std::string, std::string> HeadDatesOfPeriods(TBaseData& book, int from, int to) {
  std::unordered_map<std::string, std::string> dates;
  TBaseTable t(book.BookFile.get());
  if (from > to || !t.Open("Pzh")) return dates;
  const int period_at = t.FieldIndex("I_PERIOD"), type_at = t.FieldIndex("I_TYPE"),
            pzh_at = t.FieldIndex("I_PZH"), date_at = t.FieldIndex("I_DATE");
  std::string period_text;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    period_text.clear();
    t.AppendFieldByIndex(period_at, period_text);
    const int period = ToInt(period_text);
    if (period < from || period > to) continue;
    dates.try_emplace(VoucherKey(period, t.FieldByIndex(type_at), t.FieldByIndex(pzh_at)),
                      t.FieldByIndex(date_at));
  }
  return dates;
}

std::vector<HeadDate> HeadsOfPeriod(TBaseData& book, int period) {
  std::vector<HeadDate> heads;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pzh")) return heads;
  const std::string p = std::to_string(period);
  for (bool found = t.FindFirstValue("I_PERIOD", p); found;
       found = t.FindNextValue("I_PERIOD", p)) {
    heads.push_back({t.FieldValue("I_TYPE"), t.FieldValue("I_PZH"), t.FieldValue("I_DATE")});
  }
  return heads;
}

}  // namespace qirn

namespace qirn {

std::vector<std::vector<HeadDate>> HeadsOfPeriods(TBaseData& book, int from, int to) {
  std::vector<std::vector<HeadDate>> heads;
  if (from > to) return heads;
  heads.resize(static_cast<size_t>(to) - from + 1);
  TBaseTable t(book.BookFile.get());
  if (!t.Open("Pzh")) return heads;
  const int period_at = t.FieldIndex("I_PERIOD"), type_at = t.FieldIndex("I_TYPE"),
            pzh_at = t.FieldIndex("I_PZH"), date_at = t.FieldIndex("I_DATE");
  std::string period_text;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    period_text.clear();
    t.AppendFieldByIndex(period_at, period_text);
    // As a find of the period's decimal text would match it.
    const int period = ToInt(period_text);
    if (period < from || period > to || !IsSameText(period_text, std::to_string(period))) continue;
    heads[static_cast<size_t>(period - from)].push_back(
        {t.FieldByIndex(type_at), t.FieldByIndex(pzh_at), t.FieldByIndex(date_at)});
  }
  return heads;
}

}  // namespace qirn
