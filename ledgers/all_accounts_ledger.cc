// Both ledgers work on sorted text lists built in one pass over Pz (and Pzh, Bg): the sort
// puts each account's opening line before its voucher lines of the same period.
#include "ledgers/all_accounts_ledger.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Returns one of six fixed words, picked by the enum below it. They are built once, on the first
// call, by the G() conversion.
const std::string& Words(int i) {
  static const std::string w[] = {G("借"), G("贷"), G("平"), G("期初余额"), G("本期合计"),
                                  G("本年累计")};
  return w[i];
}
// Indexes into Words(). The order here must stay the same as the array in Words(), because kDebit
// is 0, kCredit is 1 and so on.
enum { kDebit, kCredit, kLevel, kOpening, kPeriodTotal, kYearTotal };

// The voucher word ("收-", "付-", "转-" or nothing, then the number), appended.
void AppendVoucherWord(std::string& out, bool one_pz, std::string_view type,
                       std::string_view number) {
  // Type "1" writes 收- and type "2" writes 付-. Any other type writes 转-, but only when one_pz is
  // false. For example, with one_pz set, type "3" and number "12" give just "12".
  static const std::string receipt = G("收-"), payment = G("付-"), transfer = G("转-");
  if (type == "1") {
    out += receipt;
  } else if (type == "2") {
    out += payment;
  } else if (!one_pz) {
    out += transfer;
  }
  out += number;
}

// Left-pads with '0' up to width, and keeps a longer text whole. For example, Padded("7", 4) gives
// "0007" and Padded("12345", 4) gives "12345". Because of this padding, plain text comparison puts
// "0002" before "0010".
std::string Padded(std::string_view text, size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), '0');
  out += text;
  return out;
}

// Code=name lines in the order GetValueOfSorted looks them up in.
void SortNames(TextList& list) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return FoldedCompare(LineName(a), LineName(b)) < 0;
  });
}

void SortList(TextList& list) {
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return ListOrderCompare(a, b) < 0;
  });
}

// The side word and the absolute value of a balance; "平" and nothing for zero.
// An integer's decimal text, appended.
void AppendInt(std::string& out, long long n) {
  // Twenty-four characters hold any long long in decimal, including its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// AmountText of x, appended; whole cents without a detour through a temporary.
void AppendAmount(std::string& out, double x) {
  // The fast path is taken only when x is a whole number of cents that survives the round trip
  // exactly. Anything else goes to AmountText.
  const double cents = x * 100;
  if (std::fabs(cents) < 1e15) {
    const long long c = std::llround(cents);
    // This rejects values with more than two decimals. For example, 1.234 gives c = 123, and 123 /
    // 100 is not 1.234, so it falls through to AmountText.
    if (static_cast<double>(c) / 100 == x) {
      if (c < 0) out += '-';
      // The value is negated in unsigned arithmetic, so even the most negative c cannot overflow.
      const unsigned long long a = c < 0 ? 0ULL - static_cast<unsigned long long>(c) : c;
      AppendInt(out, static_cast<long long>(a / 100));
      const unsigned frac = static_cast<unsigned>(a % 100);
      // Trailing zeros of the cents are dropped. 12.50 is written "12.5", 12.05 is written
      // "12.05", and 3.00 is written "3". A value of -0.5 is written "-0.5".
      if (frac != 0) {
        out += '.';
        out += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
      }
      return;
    }
  }
  out += AmountText(x);
}

// Appends three cells: a tab, the side word, a tab, then the absolute amount. A debit (positive)
// balance gets 借, a credit (negative) balance gets 贷. For example, -30 gives "\t贷\t30". Zero gives
// 平 followed by an empty amount cell.
void AppendBalanceCells(std::string& out, double balance) {
  out += '\t';
  if (balance > 0) {
    out += Words(kDebit);
    out += '\t';
    AppendAmount(out, balance);
  } else if (balance < 0) {
    out += Words(kCredit);
    out += '\t';
    AppendAmount(out, -balance);
  } else {
    out += Words(kLevel);
    out += '\t';
  }
}

std::string JoinTab(std::initializer_list<std::string_view> cells) {
  // The "V=" prefix marks a value row of the grid text. The cells are joined by tabs, with no tab
  // at the end.
  std::string out = "V=";
  bool first = true;
  for (std::string_view c : cells) {
    if (!first) out += '\t';
    out += c;
    first = false;
  }
  return out;
}

// Fields of a TAB line, viewed in place.
std::vector<std::string_view> Fields(std::string_view line) {
  // Splits on every tab, so empty fields are kept. An empty line gives one empty field, and a line
  // ending in a tab gives a trailing empty field. The views point into the line, so the line must
  // outlive them.
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      f.push_back(line.substr(start));
      return f;
    }
    f.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string_view FieldOr(const std::vector<std::string_view>& f, size_t i) {
  // A field past the end reads as empty text, which lets shorter rows be read with the same
  // indexes.
  return i < f.size() ? f[i] : std::string_view();
}

}  // namespace


namespace {

// One voucher line of the run, read once from Pz: its fields (period, type, number, memo,
// account, debit, credit) lie TAB-joined in the run's text buffer.
struct RunLine {
  // The line is stored as offsets rather than string_views. The buffer keeps growing while lines
  // are read, and views into it would dangle after each reallocation.
  uint32_t at = 0;     // where its text starts in the buffer
  int32_t period = 0;
  int32_t seq = 0;     // place among the run's lines in table order
  int32_t number = 0;  // pzh read as a number, for ordering
  // Offsets are 16-bit, which is why a line over 0xFFFF bytes is refused when read. start[7] holds
  // the line's whole size.
  uint16_t start[8] = {};  // field i spans start[i] .. start[i + 1] - 1 (the TAB)
};

// Views of a line's texts.
struct LineTexts {
  const std::string& buffer;
  std::string_view field(const RunLine& l, int i) const {
    // The length subtracts one for the separator that follows each field.
    return std::string_view(buffer).substr(l.at + l.start[i], l.start[i + 1] - l.start[i] - 1u);
  }
  std::string_view type(const RunLine& l) const { return field(l, 1); }
  std::string_view pzh(const RunLine& l) const { return field(l, 2); }
  std::string_view memo(const RunLine& l) const { return field(l, 3); }
  std::string_view code(const RunLine& l) const { return field(l, 4); }
  std::string_view j(const RunLine& l) const { return field(l, 5); }
  std::string_view d(const RunLine& l) const { return field(l, 6); }
};

// Types compare as their zero-padded keys.
int TypeCompare(std::string_view a, std::string_view b) {
  // Equal texts return at once, so the padding is built only for types that differ.
  if (a == b) return 0;
  return FoldedCompare(Padded(a, 4), Padded(b, 4));
}

// A row of the ledger: an account's opening (line < 0) or one of its voucher lines, with the
// line whose memo it shows and the line of its counter account.
struct LedgerEntry {
  // These are indexes into the lines vector, or -1 for none. opening indexes the opening rows
  // instead.
  int32_t line = -1;
  int32_t opening = -1;
  int32_t memo = -1;
  int32_t counter = -1;
};

}  // namespace

std::string Rep_MX_All(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& org,
                       const std::string& range) {
  // If the first period is after the last, nothing is read from Pz or Pzh. The openings of the
  // first period are still written.
  const int first = ToInt(bgperiod), last = ToInt(period);
  const bool one = one_pz == "1";

  // The run's lines in voucher order, and the date of each voucher head.
  std::string buffer;
  const LineTexts text{buffer};
  std::vector<RunLine> lines;
  std::unordered_map<std::string, std::string> dates;
  if (first <= last) {
    TBaseTable t(book.BookFile.get());
    if (t.Open("Pz")) {
      // The period index tells how many lines the run holds.
      {
        // Counting rows through the period index lets the line vector and the text buffer be sized
        // before the scan. The buffer assumes about 40 bytes per line.
        const NumberRun periods = BookPeriodRun(book, first, last);
        size_t count = 0;
        for (int64_t p = periods.first; p <= periods.last; ++p) {
          count += RowsOfPeriod(t, std::to_string(p)).size();
        }
        lines.reserve(count);
        buffer.reserve(count * 40);
      }
      // These field indexes are in the same order as the fields LineTexts reads: 0 is the period,
      // 4 is the account, 5 is debit and 6 is credit.
      const std::array<int, 7> at = {t.FieldIndex("I_PERIOD"), t.FieldIndex("I_TYPE"),
                                     t.FieldIndex("I_PZH"),    t.FieldIndex("I_MEM"),
                                     t.FieldIndex("I_KMNO"),   t.FieldIndex("I_J"),
                                     t.FieldIndex("I_D")};
      uint32_t starts[7];
      int32_t seq = 0;
      // The whole table is walked in stored order. seq records that order, but only for the lines
      // that are kept.
      for (bool more = t.First(); more; more = t.Next()) {
        const size_t begin = buffer.size();
        t.AppendFieldsByIndex(at, '\t', buffer, starts);
        const size_t size = buffer.size() - begin;
        // Field 0, the period, runs from the line start to just before the first separator.
        const int p = ToInt(std::string_view(buffer).substr(begin, starts[1] - begin - 1));
        if (p < first || p > last) {
          // A row outside the run is cut back off the buffer, so the buffer holds only the kept
          // lines.
          buffer.resize(begin);
          continue;
        }
        if (size > 0xFFFF) throw std::runtime_error("voucher line too long");
        RunLine l;
        l.at = static_cast<uint32_t>(begin);
        l.period = p;
        l.seq = seq++;
        for (int i = 0; i < 7; ++i) l.start[i] = static_cast<uint16_t>(starts[i] - begin);
        l.start[7] = static_cast<uint16_t>(size);
        // The voucher number is parsed once here, so sorting does not parse it again on every
        // comparison.
        l.number = ToInt(text.pzh(l));
        lines.push_back(l);
      }
    }
    if (t.Open("Pzh")) {
      const int period_at = t.FieldIndex("I_PERIOD"), type_at = t.FieldIndex("I_TYPE"),
                pzh_at = t.FieldIndex("I_PZH"), date_at = t.FieldIndex("I_DATE");
      for (bool more = !t.Eof(); more; more = t.Next()) {
        const int p = ToInt(TrimmedView(t.FieldByIndex(period_at)));
        if (p < first || p > last) continue;
        // try_emplace keeps the first date met for a voucher. A repeated head in Pzh does not
        // replace it.
        dates.try_emplace(VoucherKey(p, t.FieldByIndex(type_at), t.FieldByIndex(pzh_at)),
                          t.FieldByIndex(date_at));
      }
    }
  }
  // Voucher order: period, type (as its zero-padded key), number, then stored order.
  std::sort(lines.begin(), lines.end(), [&](const RunLine& a, const RunLine& b) {
    // seq makes this a strict total order, so the result is repeatable even though std::sort is
    // not stable.
    if (a.period != b.period) return a.period < b.period;
    if (const int c = TypeCompare(text.type(a), text.type(b)); c != 0) return c < 0;
    if (a.number != b.number) return a.number < b.number;
    return a.seq < b.seq;
  });

  // Accounts by rank in the ledger's order, vouchers by number in voucher order.
  const std::vector<BalanceRow> openings = BgRowsOfPeriod(book, first);
  // Each distinct code text gets a small id. The keys are views into the buffer and the opening
  // rows, which are not changed after this point.
  std::unordered_map<std::string_view, uint32_t> code_ids;
  std::vector<std::string_view> codes;
  auto code_id = [&](std::string_view code) {
    auto [it, added] = code_ids.try_emplace(code, static_cast<uint32_t>(codes.size()));
    if (added) codes.push_back(code);
    return it->second;
  };
  std::vector<uint32_t> line_code(lines.size()), opening_code(openings.size());
  for (size_t i = 0; i < lines.size(); ++i) line_code[i] = code_id(text.code(lines[i]));
  for (size_t o = 0; o < openings.size(); ++o) opening_code[o] = code_id(openings[o].kmno);
  std::vector<uint32_t> order(codes.size()), rank(codes.size());
  for (uint32_t c = 0; c < codes.size(); ++c) order[c] = c;
  // This orders the ids by folded text. Codes that differ in raw bytes can still compare equal
  // here.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return FoldedCompare(codes[x], codes[y]) < 0;
  });
  // Codes that the ledger's text order cannot tell apart share a rank.
  for (uint32_t r = 0, k = 0; k < order.size(); ++k) {
    // The rank increases only when the folded text changes between neighbours. This gives dense
    // ranks, for example 0, 0, 1, 2.
    if (k > 0 && FoldedCompare(codes[order[k - 1]], codes[order[k]]) != 0) ++r;
    rank[order[k]] = r;
  }

  // First pass: voucher, date, kept memo and counter account of every line.
  std::vector<CounterLine> counter(lines.size());
  std::vector<std::string_view> voucher_date;
  static const std::string kNoDate;
  for (size_t i = 0; i < lines.size(); ++i) {
    const RunLine& l = lines[i];
    // Consecutive lines with the same period, type text and number text form one voucher. Each
    // voucher gets one entry in voucher_date. A voucher with no head in Pzh gets an empty date.
    const bool same = i > 0 && l.period == lines[i - 1].period &&
                      text.type(l) == text.type(lines[i - 1]) &&
                      text.pzh(l) == text.pzh(lines[i - 1]);
    if (!same) {
      auto date = dates.find(VoucherKey(l.period, text.type(l), text.pzh(l)));
      voucher_date.push_back(date == dates.end() ? std::string_view(kNoDate)
                                                 : std::string_view(date->second));
    }
    // Each counter entry holds the line's voucher, its code id, and whether it has a nonzero
    // debit. FindCounterLine reads these entries to choose the counter line.
    counter[i] = {static_cast<uint32_t>(voucher_date.size() - 1), line_code[i],
                  ToFloat(text.j(l)) != 0};
  }
  std::vector<LedgerEntry> ledger;
  ledger.reserve(openings.size() + lines.size());
  // Opening entries are added first. The stable sort below keeps them in BgRowsOfPeriod order
  // within one rank.
  for (size_t o = 0; o < openings.size(); ++o) ledger.push_back({-1, static_cast<int32_t>(o), -1, -1});
  int32_t memo = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The memo carries forward in voucher order. A line with an empty memo shows the last
    // non-empty memo before it, even one from an earlier voucher. Lines before the first memo show
    // none.
    if (!text.memo(lines[i]).empty()) memo = static_cast<int32_t>(i);
    ledger.push_back({static_cast<int32_t>(i), -1, memo,
                      static_cast<int32_t>(FindCounterLine(counter, i))});
  }
  auto code_of = [&](const LedgerEntry& e) -> std::string_view {
    return e.line < 0 ? std::string_view(openings[e.opening].kmno) : text.code(lines[e.line]);
  };
  auto rank_of = [&](const LedgerEntry& e) {
    return rank[e.line < 0 ? opening_code[e.opening] : line_code[e.line]];
  };
  auto period_of = [&](const LedgerEntry& e) {
    // An opening sorts as if it were in the first period of the run.
    return e.line < 0 ? first : lines[e.line].period;
  };
  auto memo_of = [&](const LedgerEntry& e) {
    return e.memo < 0 ? std::string_view() : text.memo(lines[e.memo]);
  };
  // The order of the ledger lines as texts: code, period, type and number keys (an opening
  // has type "0000" and number "000000"), then memo and amounts.
  std::stable_sort(ledger.begin(), ledger.end(), [&](const LedgerEntry& a, const LedgerEntry& b) {
    if (const uint32_t ra = rank_of(a), rb = rank_of(b); ra != rb) return ra < rb;
    if (const int pa = period_of(a), pb = period_of(b); pa != pb) return pa < pb;
    // Within one account and period, the opening comes before any voucher line, which matches the
    // "0000" type key of an opening.
    if ((a.line < 0) != (b.line < 0)) return a.line < 0;
    // Two openings compare equal here, so the stable sort keeps their order.
    if (a.line < 0) return false;
    const RunLine& x = lines[a.line];
    const RunLine& y = lines[b.line];
    if (const int c = TypeCompare(text.type(x), text.type(y)); c != 0) return c < 0;
    if (x.number != y.number) return x.number < y.number;
    // The last tie-breaks compare the memo, debit and credit as folded text, not as numbers.
    if (const int c = FoldedCompare(memo_of(a), memo_of(b)); c != 0) return c < 0;
    if (const int c = FoldedCompare(text.j(x), text.j(y)); c != 0) return c < 0;
    return FoldedCompare(text.d(x), text.d(y)) < 0;
  });

  TextList names;
  book.SubjectNameMap(0, names, true, true);
  // Sorting is required before lookup, because GetValueOfSorted looks up in this order.
  SortNames(names);
  std::unordered_map<std::string_view, std::string> name_cache;
  // Names are cached per code text. References to unordered_map elements stay valid through
  // rehashing, so the pointers kept in name_by_id stay good.
  auto name_of = [&](std::string_view code) -> const std::string& {
    auto it = name_cache.find(code);
    if (it == name_cache.end()) it = name_cache.emplace(code, GetValueOfSorted(code, names)).first;
    return it->second;
  };

  std::vector<const std::string*> name_by_id(codes.size(), nullptr);
  std::string out =
      "F=i_kmname\ti_kmno\ti_date\ti_mem\ti_pz\ti_j\ti_d\ti_jd\ti_l\ti_okm\ti_period\ti_type\t"
      "i_pzh\r\n";
  out.reserve(ledger.size() * 96);
  std::string_view subject;
  std::string name;
  int current_period = 0;
  bool in_period = false;  // current_period holds a period of the current account
  bool first_line = false;
  // The balance is debit minus credit. pd and pc are this period's totals, and yd and yc are the
  // year's totals.
  double balance = 0, pd = 0, pc = 0, yd = 0, yc = 0;
  auto lead = [&] {
    out += "V=";
    out += name;
    out += '\t';
    out += subject;
    out += '\t';
  };
  // This writes the period total, then folds that total into the year total. For example, with an
  // opening jall of 100, and period debits of 30 and credits of 10, the rows read 30/10 and then
  // 130/10. It then clears the period sums.
  auto closing_rows = [&] {
    const double j = Round2(pd), d = Round2(pc);
    lead();
    out += "\t" + Words(kPeriodTotal) + "\t\t" + AmountText(j) + "\t" + AmountText(d) + "\r\n";
    yd = Round2(yd + j);
    yc = Round2(yc + d);
    lead();
    out += "\t" + Words(kYearTotal) + "\t\t" + AmountText(yd) + "\t" + AmountText(yc) + "\r\n";
    pd = pc = 0;
  };
  bool any = false;
  for (const LedgerEntry& e : ledger) {
    const std::string_view code = code_of(e);
    // Grouping uses the exact code text, not the shared rank. A new code closes the open period of
    // the previous account and resets every sum.
    if (!any || code != subject) {
      if (in_period) closing_rows();
      subject = code;
      name = name_of(subject);
      in_period = false;
      balance = pd = pc = yd = yc = 0;
      first_line = true;
      any = true;
    }
    const int p = period_of(e);
    // A new period for the same account closes the previous one. The first period of an account
    // closes nothing.
    if (!in_period || p != current_period) {
      if (in_period) closing_rows();
      current_period = p;
      in_period = true;
    }
    if (e.line < 0) {
      // Only the first opening of an account is written, and any later openings are skipped.
      if (!first_line) continue;
      first_line = false;
      const BalanceRow& r = openings[e.opening];
      const double l = ToFloat(r.l);
      yd = ToFloat(r.jall);
      yc = ToFloat(r.dall);
      lead();
      out += "\t" + Words(kOpening) + "\t\t" + AmountText(yd) + "\t" + AmountText(yc) + "\t" +
             r.jd + "\t" + AmountText(l) + "\r\n";
      // A credit-side opening balance is stored as negative, so later lines can simply add debit
      // and subtract credit.
      balance = r.jd == Words(kCredit) ? -l : l;
      continue;
    }
    if (first_line) {
      // An account with no opening row still gets a bare 期初余额 row, with no amounts, and starts
      // from zero.
      lead();
      out += "\t" + Words(kOpening) + "\r\n";
      first_line = false;
    }
    const RunLine& l = lines[e.line];
    const double j = ToFloat(text.j(l)), d = ToFloat(text.d(l));
    // Only the running balance is rounded at each line. The period sums are rounded when they are
    // written.
    balance = Round2(balance + j - d);
    pd += j;
    pc += d;
    char type_buf[12], pzh_buf[12];
    // The type and number are printed as plain integers, which drops any stored padding. For
    // example, "0002" becomes "2".
    const std::string_view type(type_buf,
                                std::to_chars(type_buf, type_buf + 12, ToInt(text.type(l))).ptr -
                                    type_buf);
    const std::string_view pzh(pzh_buf,
                               std::to_chars(pzh_buf, pzh_buf + 12, ToInt(text.pzh(l))).ptr -
                                   pzh_buf);
    lead();
    out += voucher_date[counter[e.line].voucher];
    out += '\t';
    out += memo_of(e);
    out += '\t';
    AppendVoucherWord(out, one, type, pzh);
    out += '\t';
    out += text.j(l);
    out += '\t';
    out += text.d(l);
    AppendBalanceCells(out, balance);
    out += '\t';
    // The counter account's code and name are written into one cell, with no separator between
    // them.
    const uint32_t counter_id = counter[e.counter].code;
    out += codes[counter_id];
    if (name_by_id[counter_id] == nullptr) name_by_id[counter_id] = &name_of(codes[counter_id]);
    out += *name_by_id[counter_id];
    out += '\t';
    AppendInt(out, l.period);
    out += '\t';
    out += type;
    out += '\t';
    out += pzh;
    out += "\r\n";
  }
  if (in_period) closing_rows();
  // The title and the org and range heads follow all the rows.
  out += G("Head0=明  细  账") + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=\r\n";
  return out;
}

std::string Rep_Gather(TBaseData& book, const std::string& bgperiod, const std::string& period,
                       const std::string& txt, const std::string& kmlen, const std::string& org,
                       const std::string& range) {
  const int first = ToInt(bgperiod), last = ToInt(period);
  // A negative kmlen is treated as 0. With a width of 0, every code groups to the empty text, and
  // period_rows writes nothing for an empty group.
  const size_t width = static_cast<size_t>(std::max(0, ToInt(kmlen)));
  const TextList labels = SplitLines(txt);
  auto group_of = [&](const std::string& code) {
    // Accounts are summed under the first width characters of their code. For example, with width
    // 4, codes 100201 and 100202 both fall under 1002.
    return code.size() > width ? code.substr(0, width) : code;
  };

  TextList lines;
  const std::string period_key = Padded(std::to_string(first), 4);
  for (const BalanceRow& r : BgRowsOfPeriod(book, first)) {
    // An opening row has 13 fields. The group comes first, then the period key, "0000", "000000",
    // five empty fields, and then jd (x[9]), l (x[10]), jall (x[11]) and dall (x[12]).
    lines.push_back(group_of(r.kmno) + "\t" + period_key + "\t0000\t000000\t\t\t\t\t\t" + r.jd +
                    "\t" + r.l + "\t" + r.jall + "\t" + r.dall);
  }
  ForEachLineOfPrefix(book, "", first, last, [&](const LedgerLine& l) {
    // A voucher row has 7 fields: the group, the padded period, type and number, an empty memo,
    // then j (x[5]) and d (x[6]). The padding makes text order match numeric order.
    std::string line = group_of(std::string(l.kmno)) + "\t" +
                       Padded(std::to_string(l.period), 4) + "\t" + Padded(l.type, 4) + "\t" +
                       Padded(l.pzh, 6) + "\t\t";
    line += l.j;
    line += '\t';
    line += l.d;
    lines.push_back(std::move(line));
    return true;
  });
  // Sorting by text puts each group's opening ("0000" type) before its voucher rows of the first
  // period.
  SortList(lines);
  TextList names;
  book.SubjectNameMap(static_cast<int>(width), names, false, false);
  SortNames(names);

  std::string out = "F=i_kmno\ti_kmname\ti_mem\ti_j\ti_d\ti_jd\ti_l\ti_kmno1\r\n";
  std::string group, current_period;
  bool opened = false;
  double yd = 0, yc = 0, balance = 0, pd = 0, pc = 0;
  auto period_rows = [&] {
    if (group.empty()) return;
    // The sums accumulate unrounded and are rounded only when written.
    const double y = Round2(yd), z = Round2(yc), b = Round2(balance), j = Round2(pd),
                 d = Round2(pc);
    // labels maps a period number to a prefix placed before the total words, looked up by the
    // number without padding.
    const std::string label = GetValueOf(std::to_string(ToInt(current_period)), labels);
    // The opening row is written once per group, before that group's first period totals. For
    // example, an opening of 借 50 with jall 200 and dall 150, followed by period debits of 30 and
    // credits of 10, gives 200/150 借 50, then 30/10 借 70, then 230/160.
    if (!opened) {
      out += JoinTab({group, GetValueOfSorted(group, names), Words(kOpening), AmountText(y),
                      AmountText(z)});
      AppendBalanceCells(out, b);
      out += "\t" + group + "\r\n";
      opened = true;
    }
    out += JoinTab({"", "", label + Words(kPeriodTotal), AmountText(j), AmountText(d)});
    AppendBalanceCells(out, Round2(b + j - d));
    out += "\t" + group + "\r\n";
    out += JoinTab({"", "", label + Words(kYearTotal), AmountText(Round2(y + j)),
                    AmountText(Round2(z + d)), "", "", group}) +
           "\r\n";
  };
  for (const std::string& line : lines) {
    const std::vector<std::string_view> x = Fields(line);
    if (x[0] != group) {
      period_rows();
      group = std::string(x[0]);
      current_period.clear();
      yd = yc = balance = pd = pc = 0;
      opened = false;
    }
    // On a period change, the finished period's sums roll into the year totals and the balance
    // before the next period starts.
    if (x[1] != current_period) {
      if (!current_period.empty()) {
        period_rows();
        yd += pd;
        yc += pc;
        balance += pd - pc;
        pd = pc = 0;
      }
      current_period = std::string(x[1]);
    }
    // A row whose number reads as nonzero counts as a voucher line. Any other row is used as an
    // opening only if it has all 13 fields.
    if (ToInt(x[3]) != 0) {
      pd += ToFloat(FieldOr(x, 5));
      pc += ToFloat(FieldOr(x, 6));
    } else if (x.size() >= 13) {
      const double l = ToFloat(x[10]);
      balance += x[9] == Words(kCredit) ? -l : l;
      yd += ToFloat(x[11]);
      yc += ToFloat(x[12]);
    }
  }
  // This flushes the last group, since the loop writes a group only when the next one begins.
  period_rows();
  out += G("Head0=总    账") + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=\r\n";
  return out;
}

}  // namespace qirn
