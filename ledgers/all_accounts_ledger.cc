// Both ledgers work on sorted text lists built in one pass over Pz (and Pzh, Bg): the sort
// puts each account's opening line before its voucher lines of the same period.
#include "ledgers/all_accounts_ledger.h"

#include <algorithm>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "ledgers/line_lookup.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

const std::string& Words(int i) {
  static const std::string w[] = {G("借"), G("贷"), G("平"), G("期初余额"), G("本期合计"),
                                  G("本年累计")};
  return w[i];
}
enum { kDebit, kCredit, kLevel, kOpening, kPeriodTotal, kYearTotal };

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
void AppendBalanceCells(std::string& out, double balance) {
  out += '\t';
  if (balance > 0) {
    out += Words(kDebit) + "\t" + FloatText(balance);
  } else if (balance < 0) {
    out += Words(kCredit) + "\t" + FloatText(-balance);
  } else {
    out += Words(kLevel) + "\t";
  }
}

std::string JoinTab(std::initializer_list<std::string_view> cells) {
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
  return i < f.size() ? f[i] : std::string_view();
}

}  // namespace

size_t FindCounterLine(const std::vector<CounterLine>& lines, size_t i) {
  const CounterLine& me = lines[i];
  // 1. Forward: the first opposite-side line of the same voucher.
  for (size_t k = i + 1; k < lines.size(); ++k) {
    const CounterLine& l = lines[k];
    if (l.code == me.code) continue;
    if (l.voucher != me.voucher) break;
    if (l.debit != me.debit) return k;
  }
  // 2. Backward: the top of the nearest run of opposite-side lines above.
  size_t result = i;
  for (size_t k = i; k-- > 0;) {
    const CounterLine& l = lines[k];
    if (l.code == me.code) continue;
    if (l.voucher != me.voucher) break;
    if (l.debit != me.debit) {
      result = k;
    } else if (result != i) {
      break;
    }
  }
  if (result != i) return result;
  // 3. and 4. The nearest line of another account next to it, when of the same voucher.
  for (size_t k = i + 1; k < lines.size(); ++k) {
    if (lines[k].code == me.code) continue;
    if (lines[k].voucher == me.voucher) return k;
    break;
  }
  for (size_t k = i; k-- > 0;) {
    if (lines[k].code == me.code) continue;
    if (lines[k].voucher == me.voucher) return k;
    break;
  }
  return i;
}

std::string Rep_MX_All(TBaseData& book, const std::string& one_pz, const std::string& bgperiod,
                       const std::string& period, const std::string& org,
                       const std::string& range) {
  const int first = ToInt(bgperiod), last = ToInt(period);
  const bool one = one_pz == "1";
  TextList vlines, heads, ledger;
  book.ListPzLines(first, last, vlines);
  book.ListPzHeads(first, last, heads);

  // Opening lines of the first period, in Bg order.
  const std::string period_key = Padded(std::to_string(first), 4);
  for (const BalanceRow& r : BgRowsOfPeriod(book, first)) {
    ledger.push_back(r.kmno + "\t" + period_key + "\t0000\t000000\t\t\t\t\t\t" + r.jd + "\t" +
                     r.l + "\t" + r.jall + "\t" + r.dall);
  }

  // First pass: voucher lines with their date, kept memo and counter account.
  std::vector<std::vector<std::string_view>> f;
  f.reserve(vlines.size());
  std::vector<CounterLine> counter;
  counter.reserve(vlines.size());
  for (const std::string& line : vlines) {
    f.push_back(Fields(line));
    const auto& x = f.back();
    // Voucher key: the first 16 bytes (period, type and number keys with their TABs) unless
    // a wide number made them longer.
    const size_t key_end = x[2].data() + x[2].size() - line.data();
    counter.push_back({std::string_view(line).substr(0, key_end), FieldOr(x, 5),
                       ToFloat(FieldOr(x, 6)) != 0});
  }
  size_t head = 0;
  std::string date, memo;
  std::string_view last_key;
  ledger.reserve(ledger.size() + vlines.size());
  for (size_t i = 0; i < vlines.size(); ++i) {
    const auto& x = f[i];
    if (counter[i].voucher != last_key) {
      last_key = counter[i].voucher;
      date.clear();
      for (size_t h = head; h < heads.size(); ++h) {
        if (heads[h].compare(0, last_key.size(), last_key) == 0 &&
            heads[h].size() > last_key.size() && heads[h][last_key.size()] == '\t') {
          head = h;
          date = heads[h].substr(last_key.size() + 1);
          break;
        }
        if (ListOrderCompare(heads[h], last_key) > 0) break;
      }
    }
    if (!FieldOr(x, 4).empty()) memo = FieldOr(x, 4);
    const CounterLine& c = counter[FindCounterLine(counter, i)];
    std::string l(FieldOr(x, 5));
    for (size_t k : {0, 1, 2}) {
      l += '\t';
      l += x[k];
    }
    l += "\t" + memo + "\t";
    l += FieldOr(x, 6);
    l += '\t';
    l += FieldOr(x, 7);
    l += '\t';
    l += c.code;
    l += "\t" + date;
    ledger.push_back(std::move(l));
  }
  f.clear();
  counter.clear();
  vlines.clear();
  SortList(ledger);

  TextList names;
  book.SubjectNameMap(0, names, true, true);
  SortNames(names);
  auto name_of = [&](std::string_view code) { return GetValueOfSorted(code, names); };

  std::string out =
      "F=i_kmname\ti_kmno\ti_date\ti_mem\ti_pz\ti_j\ti_d\ti_jd\ti_l\ti_okm\ti_period\ti_type\t"
      "i_pzh\r\n";
  std::string subject, name, current_period;
  bool first_line = false;
  double balance = 0, pd = 0, pc = 0, yd = 0, yc = 0;
  auto closing_rows = [&] {
    const double j = Round2(pd), d = Round2(pc);
    out += JoinTab({name, subject, "", Words(kPeriodTotal), "", FloatText(j), FloatText(d)}) +
           "\r\n";
    yd = Round2(yd + j);
    yc = Round2(yc + d);
    out += JoinTab({name, subject, "", Words(kYearTotal), "", FloatText(yd), FloatText(yc)}) +
           "\r\n";
    pd = pc = 0;
  };
  for (const std::string& line : ledger) {
    const std::vector<std::string_view> x = Fields(line);
    if (x[0] != subject) {
      if (!current_period.empty()) closing_rows();
      subject = std::string(x[0]);
      name = name_of(subject);
      current_period.clear();
      balance = pd = pc = yd = yc = 0;
      first_line = true;
    }
    if (x[1] != current_period) {
      if (!current_period.empty()) closing_rows();
      current_period = std::string(x[1]);
    }
    const int number = ToInt(x[3]);
    if (number == 0 && x.size() >= 13) {
      if (!first_line) continue;
      first_line = false;
      const double l = ToFloat(x[10]);
      yd = ToFloat(x[11]);
      yc = ToFloat(x[12]);
      out += JoinTab({name, subject, "", Words(kOpening), "", FloatText(yd), FloatText(yc),
                      x[9], FloatText(l)}) +
             "\r\n";
      balance = x[9] == Words(kCredit) ? -l : l;
      continue;
    }
    if (first_line) {
      out += JoinTab({name, subject, "", Words(kOpening)}) + "\r\n";
      first_line = false;
    }
    const double j = ToFloat(FieldOr(x, 5)), d = ToFloat(FieldOr(x, 6));
    balance = Round2(balance + j - d);
    pd += j;
    pc += d;
    const std::string type = std::to_string(ToInt(x[2])), pzh = std::to_string(number);
    out += JoinTab({name, subject, FieldOr(x, 8), FieldOr(x, 4),
                    VoucherWordPrefix(one, type, pzh), FieldOr(x, 5), FieldOr(x, 6)});
    AppendBalanceCells(out, balance);
    out += '\t';
    out += FieldOr(x, 7);
    out += name_of(FieldOr(x, 7));
    out += "\t" + std::to_string(ToInt(x[1])) + "\t" + type + "\t" + pzh + "\r\n";
  }
  if (!current_period.empty()) closing_rows();
  out += G("Head0=明  细  账") + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=\r\n";
  return out;
}

std::string Rep_Gather(TBaseData& book, const std::string& bgperiod, const std::string& period,
                       const std::string& txt, const std::string& kmlen, const std::string& org,
                       const std::string& range) {
  const int first = ToInt(bgperiod), last = ToInt(period);
  const size_t width = static_cast<size_t>(std::max(0, ToInt(kmlen)));
  const TextList labels = SplitLines(txt);
  auto group_of = [&](const std::string& code) {
    return code.size() > width ? code.substr(0, width) : code;
  };

  TextList lines;
  const std::string period_key = Padded(std::to_string(first), 4);
  for (const BalanceRow& r : BgRowsOfPeriod(book, first)) {
    lines.push_back(group_of(r.kmno) + "\t" + period_key + "\t0000\t000000\t\t\t\t\t\t" + r.jd +
                    "\t" + r.l + "\t" + r.jall + "\t" + r.dall);
  }
  for (const LedgerLine& l : LinesOfPrefix(book, "", first, last)) {
    lines.push_back(group_of(l.kmno) + "\t" + Padded(std::to_string(l.period), 4) + "\t" +
                    Padded(l.type, 4) + "\t" + Padded(l.pzh, 6) + "\t\t" + l.j + "\t" + l.d);
  }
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
    const double y = Round2(yd), z = Round2(yc), b = Round2(balance), j = Round2(pd),
                 d = Round2(pc);
    const std::string label = GetValueOf(std::to_string(ToInt(current_period)), labels);
    if (!opened) {
      out += JoinTab({group, GetValueOfSorted(group, names), Words(kOpening), FloatText(y),
                      FloatText(z)});
      AppendBalanceCells(out, b);
      out += "\t" + group + "\r\n";
      opened = true;
    }
    out += JoinTab({"", "", label + Words(kPeriodTotal), FloatText(j), FloatText(d)});
    AppendBalanceCells(out, Round2(b + j - d));
    out += "\t" + group + "\r\n";
    out += JoinTab({"", "", label + Words(kYearTotal), FloatText(Round2(y + j)),
                    FloatText(Round2(z + d)), "", "", group}) +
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
  period_rows();
  out += G("Head0=总    账") + "\r\nHead1=" + org + "\r\nHead2=" + range + "\r\nHead3=\r\n";
  return out;
}

}  // namespace qirn
