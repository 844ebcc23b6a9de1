// The shop counter and the batches: one cashier's sales of a day, the takings per cashier and
// settlement mode with the receipts that settled open sales later, the flow of stock bills with
// their lines, the batches in stock with their expiry, and the raw ledger rows of one goods.
// These reports compare stores for equality.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory_reports/ledger_walk.h"
#include "inventory_reports/reports.h"

namespace qirn {
namespace {

using Str = const std::string&;

}  // namespace

std::string Rep_Pos_Day_All(TJxcData& b, Str lib, Str bgdate, Str op) {
  const std::string store = Trim(lib), cashier = Trim(op);
  const double day = ParseDateText(bgdate);
  LedgerReader r(b, {kSmem, kNo, kUnit, kNum, kPrice, kLib, kDate, kOp});
  std::unordered_map<std::string, double> days;
  Groups<6> groups;
  for (bool ok = r.First(); ok; ok = r.Next()) {
    if (!IsSameText(r.Text(kOp), cashier) || !IsSameText(r.Text(kLib), store)) continue;
    const Kind k = KindOf(r.Text(kSmem));
    if ((k != Kind::kSale && k != Kind::kSaleBack) || r.Text(kDate).empty()) continue;
    auto [it, added] = days.emplace(r.Str(kDate), 0);
    if (added) it->second = ParseDateText(it->first);
    if (static_cast<int>(std::floor(it->second - day)) != 0) continue;
    auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)});
    if (g == nullptr) continue;
    const double n = r.Num(kNum), a = RoundValue(n * r.Num(kPrice));
    if (k == Kind::kSale) {
      g->sum[0] -= n, g->sum[1] -= a;
    } else {
      g->sum[2] += n, g->sum[3] += a;
    }
    g->sum[4] -= n, g->sum[5] -= a;
  }
  CachedLookup names(b, "wareno", "i_no", "i_name", "i_note");
  RowSetText out;
  out.Main("i_lib", lib).Main("i_op", op).Main("i_date", bgdate);
  out.Fields(
      "i_no\ti_name\ti_note\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\t"
      "i_lefttotal");
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key).Cell(names(g->key)).Cell("").Cell(g->texts[0]);
    for (double s : g->sum) out.R(s);
    out.EndRow();
  }
  return out.Take();
}

namespace {

// A sale or sales return of the counter, and the money lines that settled what it left open.
struct Takings {
  struct Bill {
    std::string date, type, no, mode, op;
    double due = 0, paid = 0, left = 0;
    struct Settling {
      std::string date, type, no, mode, op;
      double paid = 0;
    };
    std::vector<Settling> settled;
  };
  std::vector<Bill> bills;
};

// The sales and returns of the period (of one store when lib is given), in table order. Every
// receipt line (a payment line for a return) that names a bill with an amount left counts, when
// its head exists.
Takings CounterBills(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  static const std::string kSale = G("销售出库单"), kSaleBack = G("销售退货单");
  ReportFilter f("", all, bgdate, eddate);
  const std::string store = Trim(lib);
  TableReader h(b, "libio",
                {"i_btype", "i_bno", "i_date", "i_mode", "i_op", "i_s", "i_g", "i_l", "i_inlib"});
  TableReader ws(b, "ws", {"i_btype", "i_bno", "i_g"}), wf(b, "wf", {"i_btype", "i_bno", "i_g"});
  TableReader wsio(b, "wsio", {"i_date", "i_mode", "i_op"}),
      wfio(b, "wfio", {"i_date", "i_mode", "i_op"});
  Takings out;
  for (bool ok = h.First(); ok; ok = h.Next()) {
    const bool sale = h.Text(0) == kSale;
    if (!sale && h.Text(0) != kSaleBack) continue;
    if (!f.Period(h.Text(2)) || (!store.empty() && !IsSameText(h.Text(8), store))) continue;
    const double s = sale ? 1 : -1;
    Takings::Bill bill{h.Str(2), h.Str(0),     h.Str(1),     h.Str(3),
                       h.Str(4), s * h.Num(5), s * h.Num(6), s * h.Num(7)};
    if (bill.left != 0) {
      TableReader& lines = sale ? ws : wf;
      TableReader& heads = sale ? wsio : wfio;
      for (int32_t rec : lines.RecordsOf("i_obtype", h.Text(0), "i_obno", h.Text(1))) {
        if (!lines.GoTo(rec)) continue;
        const std::vector<int32_t> head =
            heads.RecordsOf("i_btype", lines.Text(0), "i_bno", lines.Text(1));
        if (head.empty() || !heads.GoTo(head.front())) continue;
        bill.settled.push_back({heads.Str(0), lines.Str(0), lines.Str(1), heads.Str(1),
                                heads.Str(2), s * lines.Num(2)});
      }
    }
    out.bills.push_back(std::move(bill));
  }
  return out;
}

}  // namespace

std::string Rep_POS_OP_SK(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  Groups<2> groups;
  for (const auto& bill : CounterBills(b, lib, all, bgdate, eddate).bills) {
    auto* g = groups.Of(PairKey(bill.op, bill.mode), {bill.op, bill.mode});
    g->sum[0] += bill.due, g->sum[1] += bill.paid;
    for (const auto& s : bill.settled) {
      groups.Of(PairKey(s.op, s.mode), {s.op, s.mode})->sum[1] += s.paid;
    }
  }
  RowSetText out;
  out.Main("i_lib", lib).Main("i_date", DateRangeText(all, bgdate, eddate));
  out.Fields("i_op\ti_mode\ti_s\ti_g\ti_l");
  for (auto* g : groups.Sorted()) {
    const double s = RoundValue(g->sum[0]), p = RoundValue(g->sum[1]);
    double l = RoundValue(s - p);
    if (l < 0 && s == 0) l = 0;
    if (s == 0 && p == 0 && l == 0) continue;
    out.Cell(g->texts[0]).Cell(g->texts[1]).Num(s).Num(p).Num(l).EndRow();
  }
  return out.Take();
}

std::string Rep_POS_OP_SK_MX(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  RowSetText out;
  out.Main("i_lib", lib).Main("i_date", DateRangeText(all, bgdate, eddate));
  out.Fields("i_date\ti_mem\ti_mode\ti_s\ti_g\ti_l\ti_op");
  for (const auto& bill : CounterBills(b, lib, all, bgdate, eddate).bills) {
    out.Cell(bill.date).Cell(bill.type + "-" + bill.no).Cell(bill.mode).Num(bill.due);
    out.Num(bill.paid).Num(bill.left).Cell(bill.op).EndRow();
    for (const auto& s : bill.settled) {
      out.Cell(s.date).Cell(s.type + "-" + s.no).Cell(s.mode).Num(0).Num(s.paid).Num(0);
      out.Cell(s.op).EndRow();
    }
  }
  return out.Take();
}

std::string Rep_lib_Flow(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  const std::string store = Trim(lib);
  struct Head {
    std::string type, no, date, cli, pro, op;
    std::vector<int32_t> lines;
  };
  std::vector<Head> heads;
  std::vector<std::string> clients, suppliers, goods;
  TableReader l(
      b, "lib",
      {"i_btype", "i_bno", "i_no", "i_unit", "i_num", "i_price", "i_total", "i_tax", "i_disp"});
  {
    TableReader h(b, "libio",
                  {"i_btype", "i_bno", "i_date", "i_cli", "i_pro", "i_op", "i_inlib", "i_outlib"});
    for (bool ok = h.First(); ok; ok = h.Next()) {
      if (!f.Period(h.Text(2))) continue;
      if (!store.empty() && !IsSameText(h.Text(6), store) && !IsSameText(h.Text(7), store)) {
        continue;
      }
      Head head{h.Str(0),
                h.Str(1),
                h.Str(2),
                h.Str(3),
                h.Str(4),
                h.Str(5),
                l.RecordsOf("i_btype", h.Text(0), "i_bno", h.Text(1))};
      if (head.lines.empty()) continue;  // a head without lines gives no row
      if (!head.cli.empty()) clients.push_back(head.cli);
      if (!head.pro.empty()) suppliers.push_back(head.pro);
      for (int32_t rec : head.lines) {
        if (l.GoTo(rec) && !l.Text(2).empty()) goods.push_back(l.Str(2));
      }
      heads.push_back(std::move(head));
    }
  }
  const auto goods_names = LoadNameList(b, "wareno", "i_no", goods, "i_name");
  const auto client_names = LoadNameList(b, "client", "i_no", clients, "i_name");
  const auto supplier_names = LoadNameList(b, "provider", "i_no", suppliers, "i_name");
  auto name_of = [](const std::unordered_map<std::string, std::string>& names, std::string_view k) {
    auto it = names.find(FoldedText(k));
    return it == names.end() ? std::string() : it->second;
  };
  GridText out(
      {"Field=i_btype\ti_bno\ti_date\ti_no\ti_name\ti_unit\ti_num\ti_price\ti_total\t"
       "i_tax\ti_disp\ti_wl\ti_op"});
  for (const Head& h : heads) {
    std::string partner;
    if (!h.pro.empty()) {
      partner = G("供:") + h.pro + "-" + name_of(supplier_names, h.pro);
    } else if (!h.cli.empty()) {
      partner = G("客:") + h.cli + "-" + name_of(client_names, h.cli);
    }
    for (int32_t rec : h.lines) {
      if (!l.GoTo(rec)) continue;
      out.Cell(h.type).Cell(h.no).Cell(h.date).Cell(l.Text(2)).Cell(
          name_of(goods_names, l.Text(2)));
      for (int i = 3; i < 9; ++i) out.Cell(l.Text(i));
      out.Cell(partner).Cell(h.op).EndRow();
    }
  }
  return out.Take();
}

namespace {

// The latest ledger row of each batch (goods, batch and store) and the latest expiry date the
// batch's rows give, in the order of those latest rows.
struct Batch {
  std::string goods, pno, bdate, unit, bnum, bprice, btotal;
  double left = 0;
  size_t at = 0;  // position of its latest row in the walk
};

template <class Walk>
std::vector<Batch> LatestBatches(LedgerReader& r, Walk walk) {
  std::vector<Batch> batches;
  std::unordered_map<std::string, size_t> index;
  size_t at = 0;
  walk([&] {
    ++at;
    if (r.Text(kPno).empty()) return;
    const std::string key =
        FoldedText(r.Text(kNo)) + '\t' + FoldedText(r.Text(kPno)) + '\t' + FoldedText(r.Text(kLib));
    auto [it, added] = index.emplace(key, batches.size());
    if (added) batches.emplace_back();
    Batch& x = batches[it->second];
    x.goods = r.Str(kNo), x.pno = r.Str(kPno), x.unit = r.Str(kUnit);
    x.bnum = r.Str(kBnum), x.bprice = r.Str(kBprice), x.btotal = r.Str(kBtotal);
    x.left = r.Num(kBnum), x.at = at;
    if (!r.Text(kBdate).empty()) x.bdate = r.Str(kBdate);
  });
  return batches;
}

}  // namespace

// The batches of one goods still in stock, as their latest ledger row leaves them; a sold-out
// batch is not offered.
std::string get_pno(TJxcData& b, Str no) {
  LedgerReader r(b, {kNo, kUnit, kPno, kBdate, kBnum, kBprice, kBtotal, kLib});
  std::vector<Batch> batches = LatestBatches(r, [&](auto visit) { r.ForGoods(no, visit); });
  std::sort(batches.begin(), batches.end(),
            [](const Batch& x, const Batch& y) { return x.at < y.at; });
  GridText out(
      {G("alias=批号\t保质期\t数量"), "field=i_pno\ti_bdate\ti_num", "width=200\t100\t100"});
  for (const Batch& x : batches) {
    if (x.left > 0) out.Cell(x.pno).Cell(x.bdate).Cell(x.bnum).EndRow();
  }
  return out.Take();
}

// The batches in stock (of one store when lib is given) with the days left to their expiry
// date, latest first: each batch of each store once, at its latest balance; sold-out batches
// are left out.
std::string Rep_Bdate_All(TJxcData& b, Str lib) {
  ReportFilter f(lib, "1", "", "");
  LedgerReader r(b, {kNo, kUnit, kPno, kBdate, kBnum, kBprice, kBtotal, kLib});
  std::vector<Batch> batches = LatestBatches(r, [&](auto visit) {
    for (bool ok = r.First(); ok; ok = r.Next()) {
      if (f.Store(r.Text(kLib))) visit();
    }
  });
  std::sort(batches.begin(), batches.end(),
            [](const Batch& x, const Batch& y) { return x.at > y.at; });
  const std::string today = DateToText(Today());
  GridText out({"Field=i_no\ti_pno\ti_bdate\ti_days\ti_unit\ti_num\ti_price\ti_total"});
  for (const Batch& x : batches) {
    if (x.left <= 0 || x.bdate.empty()) continue;
    out.Cell(x.goods).Cell(x.pno).Cell(x.bdate).Num(DaysBetween(x.bdate, today)).Cell(x.unit);
    out.Cell(x.bnum).Cell(x.bprice).Cell(x.btotal).EndRow();
  }
  return out.Take();
}

std::string get_no_info(TJxcData& b, Str no) {
  LedgerReader r(b, {kSmem, kBno, kNum, kPrice, kTotal, kBnum, kBprice, kBtotal, kLib, kDate});
  std::string out;
  static const LedgerField kColumns[] = {kSmem, kBno,    kNum,    kPrice, kTotal,
                                         kBnum, kBprice, kBtotal, kLib,   kDate};
  r.ForGoods(no, [&] {
    for (LedgerField c : kColumns) {
      if (c != kSmem) out += '\t';
      out += r.Text(c);
    }
    out += "\r\n";
  });
  return out;
}

}  // namespace qirn
