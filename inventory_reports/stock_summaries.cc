// Stock summaries from the stock ledger: per goods over a period (purchases, sales, margins,
// production, requisitions, transfers, loans), per goods as at a date (stock, stocktake sheet,
// opening-in-out-closing), and the movements of one goods with a running balance.
#include <cmath>

#include "common/cp936.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory_reports/ledger_walk.h"
#include "inventory_reports/reports.h"

namespace qirn {
namespace {

using Str = const std::string&;

// Builds per-goods stock reports from one pass over the stock ledger. A ReportFilter decides store
// and date, a LedgerReader supplies trimmed fields, and Groups sums each goods number with case
// ignored, writing them in key order through GridText. Period reports go through PeriodPerGoods,
// which hands each kept row of the chosen kinds to a lambda that adds into that goods' sums. The
// as-at reports and the running balance walk every row, so BalanceSteps sees each row of a goods,
// store and batch in table order before any filter drops it. The single-goods detail reports visit
// only that goods' rows through the ledger's goods index.
constexpr const char* kInOutHeader =
    "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\ti_lefttotal\t"
    "i_dist\ti_taxt";
constexpr const char* kNumTotalHeader = "Field=i_no\ti_unit\ti_num\ti_total";

// Writes every group: goods, unit, then each sum rounded.
template <int N>
std::string PerGoods(Groups<N>& groups, std::string_view header) {
  GridText out({header});
  for (auto* g : groups.Sorted()) {
    // Every group passed here was made with the unit as its only text, so texts[0] is the unit.
    out.Cell(g->key).Cell(g->texts[0]);
    // The sums are written in array order, so each lambda's indexes are its header's columns after
    // i_unit: index 0 is the third column.
    for (double s : g->sum) out.R(s);
    out.EndRow();
  }
  return out.Take();
}

// The per-goods summary of a period over the given kinds: add(kind, reader, sums) per row.
template <int N, class Add>
std::string PeriodPerGoods(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate,
                           const KindSet& kinds, std::string_view header,
                           std::initializer_list<LedgerField> fields, Add add) {
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, fields);
  Groups<N> groups;
  WalkLedger(r, f, DateTest::kPeriod, kinds, [&](Kind k) {
    // A row with an empty goods number gets no group and adds nothing. The unit kept is the one on
    // the goods' first kept row.
    if (auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)})) add(k, r, g->sum);
  });
  return PerGoods(groups, header);
}

// Movements and their returns per goods: the first kind in, the returns out, the net left,
// discount and tax, each with the sign s.
std::string InOutPerGoods(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate, Kind first,
                          Kind back, double s) {
  // The sums are: 0 and 1 the first kind's quantity and total, 2 and 3 the returns as out figures,
  // 4 and 5 the net, 6 discount, and 7 tax.
  return PeriodPerGoods<8>(b, lib, all, bgdate, eddate, {first, back}, kInOutHeader,
                           {kSmem, kNo, kUnit, kNum, kTotal, kDist, kTaxt, kLib, kDate},
                           [&](Kind k, LedgerReader& r, auto& sum) {
                             // s turns the ledger's signs into the report's. With s=1, a purchase
                             // of 5 at 50 adds 5 and 50 to in and to net; a return stored as -2 at
                             // -20 adds 2 and 20 to out and leaves net at 3 and 30.
                             const double n = s * r.Num(kNum), t = s * r.Num(kTotal);
                             if (k == first) {
                               sum[0] += n, sum[1] += t;
                             } else {
                               sum[2] -= n, sum[3] -= t;
                             }
                             sum[4] += n, sum[5] += t, sum[6] += s * r.Num(kDist),
                                 sum[7] += s * r.Num(kTaxt);
                           });
}

}  // namespace

std::string Rep_Lib_In(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return InOutPerGoods(b, lib, all, bgdate, eddate, Kind::kPurchase, Kind::kPurchaseBack, 1);
}

// Sales are issues (negative in the ledger): the same columns with the signs turned.
std::string Rep_Lib_Out(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  // With s=-1, a sale stored as -3 at -30 lands as 3 and 30 in the in columns. A sale return
  // stored as 1 gives n=-1, so out gains 1 and net becomes 2.
  return InOutPerGoods(b, lib, all, bgdate, eddate, Kind::kSale, Kind::kSaleBack, -1);
}

std::string Rep_Lib_Out_ML(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return PeriodPerGoods<6>(
      b, lib, all, bgdate, eddate, {Kind::kSale, Kind::kSaleBack},
      "Field=i_no\ti_unit\ti_num\ti_total\ti_Btotal\ti_ML\ti_dist\ti_taxt",
      {kSmem, kNo, kUnit, kNum, kPrice, kDisp, kBprice, kDist, kTaxt, kLib, kDate},
      [](Kind, LedgerReader& r, auto& s) {
        const double n = r.Num(kNum);
        // The sales value is recomputed from i_price after ApplyTenthsDiscount with i_disp rather
        // than read from i_total. It is rounded per row, so the totals are sums of rounded line
        // values.
        const double sales = RoundValue(n * ApplyTenthsDiscount(r.Num(kDisp), r.Num(kPrice)));
        const double cost = RoundValue(n * r.Num(kBprice));
        // Sales rows carry negative quantities, so every sum subtracts. For example, -2 at a
        // discounted price of 10 and a cost of 6 adds 2, 20, 12 and a margin of 8.
        s[0] -= n, s[1] -= sales, s[2] -= cost, s[3] -= sales - cost;
        s[4] -= r.Num(kDist), s[5] -= r.Num(kTaxt);
      });
}

std::string Rep_Lib_In_CP(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return PeriodPerGoods<2>(b, lib, all, bgdate, eddate, {Kind::kMade}, kNumTotalHeader,
                           {kSmem, kNo, kUnit, kNum, kBprice, kLib, kDate},
                           [](Kind, LedgerReader& r, auto& s) {
                             const double n = r.Num(kNum);
                             // The value is i_bprice times quantity, rounded per row; the row's
                             // i_total is not read.
                             s[0] += n, s[1] += RoundValue(n * r.Num(kBprice));
                           });
}

std::string Rep_Lib_Get(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return PeriodPerGoods<2>(b, lib, all, bgdate, eddate, {Kind::kTake, Kind::kTakeBack},
                           kNumTotalHeader, {kSmem, kNo, kUnit, kNum, kBprice, kLib, kDate},
                           [](Kind, LedgerReader& r, auto& s) {
                             const double n = r.Num(kNum);
                             // Requisitions are subtracted: a take of -4 counts as 4, and a
                             // take-back with a positive quantity lowers both sums.
                             s[0] -= n, s[1] -= RoundValue(n * r.Num(kBprice));
                           });
}

std::string Rep_Lib_Call(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return PeriodPerGoods<4>(b, lib, all, bgdate, eddate,
                           {Kind::kSameIn, Kind::kSameOut, Kind::kChangeIn, Kind::kChangeOut},
                           "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal",
                           {kSmem, kNo, kUnit, kNum, kBprice, kLib, kDate},
                           [](Kind k, LedgerReader& r, auto& s) {
                             const double n = r.Num(kNum), a = RoundValue(n * r.Num(kBprice));
                             // Out kinds turn their sign into the out columns, and in kinds add as
                             // stored; there is no netting column.
                             if (k == Kind::kSameOut || k == Kind::kChangeOut) {
                               s[2] -= n, s[3] -= a;
                             } else {
                               s[0] += n, s[1] += a;
                             }
                           });
}

// The left columns are rounded as every other column is.
std::string Rep_Lib_Borrow(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return PeriodPerGoods<6>(
      b, lib, all, bgdate, eddate, {Kind::kLend, Kind::kLendBack},
      "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\ti_lefttotal",
      {kSmem, kNo, kUnit, kNum, kBprice, kLib, kDate}, [](Kind k, LedgerReader& r, auto& s) {
        const double n = r.Num(kNum), a = RoundValue(n * r.Num(kBprice));
        if (k == Kind::kLend) {
          s[0] -= n, s[1] -= a;
        } else {
          s[2] += n, s[3] += a;
        }
        // The left columns count what is still lent: lend -3 then lend-back 1 leaves 3 - 1 = 2.
        s[4] -= n, s[5] -= a;
      });
}

namespace {

// Stock per goods as at eddate: quantity and value as the posting engine's balances have them
// (each row's step of its goods, store and batch), the stocktake quantity; `moved` when a row of
// the goods has a quantity.
Groups<3> StockAsAt(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, {kSmem, kNo, kUnit, kNum, kPno, kBnum, kBtotal, kLib, kDate});
  BalanceSteps steps;
  Groups<3> groups;
  for (bool ok = r.First(); ok; ok = r.Next()) {
    // The step is taken before the store and date tests, so every row feeds its goods, store and
    // batch's last balance. Skipping filtered rows would make the next kept row's step span them.
    const BalanceSteps::Step step = steps.Of(r);
    // AsAt keeps undated rows, and with all "1" it keeps every row.
    if (!f.Store(r.Text(kLib)) || !f.AsAt(r.Text(kDate))) continue;
    auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)});
    if (g == nullptr) continue;
    const double n = r.Num(kNum);
    g->sum[0] += step.quantity;
    g->sum[1] += step.value;
    // Only stocktake rows add to the third sum, using their raw i_num.
    if (KindOf(r.Text(kSmem)) == Kind::kCount) g->sum[2] += n;
    // moved lets Rep_Lib_All keep a goods whose rows moved even when its stock nets to zero.
    if (n != 0) g->moved = true;
  }
  return groups;
}

}  // namespace

std::string Rep_Lib_All(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  Groups<3> groups = StockAsAt(b, lib, all, bgdate, eddate);
  GridText out({"Field=i_no\ti_num\ti_total\ti_unit"});
  for (auto* g : groups.Sorted()) {
    const double q = RoundValue(g->sum[0]);
    if (q == 0 && !g->moved) continue;
    // When the rounded quantity is zero, the value is written as 0 whatever the value steps sum
    // to.
    out.Cell(g->key).Num(q).Num(q == 0 ? 0 : RoundValue(g->sum[1])).Cell(g->texts[0]).EndRow();
  }
  return out.Take();
}

// The stocktake quantity is rounded as the other columns are.
std::string Rep_Lib_All_PD(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  Groups<3> groups = StockAsAt(b, lib, all, bgdate, eddate);
  GridText out({"Field=i_no\ti_num\ti_total\ti_unit\ti_pdnum"});
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key).R(g->sum[0]).R(g->sum[1]).Cell(g->texts[0]).R(g->sum[2]).EndRow();
  }
  return out.Take();
}

// Each row counts as the step it made to the engine's balance of its goods, store and batch, so
// that the opening and the closing columns are the stock the ledger holds at either date.
std::string Rep_Lib_IO(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, {kSmem, kNo, kUnit, kNum, kPno, kBnum, kBtotal, kLib, kDate});
  BalanceSteps steps;
  Groups<8> groups;  // opening, in, out, left: quantity and total each
  for (bool ok = r.First(); ok; ok = r.Next()) {
    // As in StockAsAt, the step runs before any filter so that balances chain over every row of a
    // goods, store and batch.
    const BalanceSteps::Step step = steps.Of(r);
    // Only rows after eddate are dropped; with all "1" After never holds, so every row of the
    // store counts.
    if (!f.Store(r.Text(kLib)) || f.After(r.Text(kDate))) continue;
    auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)});
    if (g == nullptr) continue;
    // Any row dated before bgdate is opening whatever its kind. Undated rows are never Before, so
    // they go by their kind.
    const Kind k = f.Before(r.Text(kDate)) ? Kind::kOpening : KindOf(r.Text(kSmem));
    const double n = step.quantity, a = step.value;
    auto& s = g->sum;
    switch (k) {
      case Kind::kOpening:
        s[0] += n, s[1] += a;
        break;
      case Kind::kPurchaseBack:
      case Kind::kSale:
      case Kind::kTake:
      case Kind::kLend:
      case Kind::kLoss:
      case Kind::kSameOut:
      case Kind::kChangeOut:
        // Out kinds add their step with the sign turned. Every other kind, stocktake included,
        // adds to in as stored, so a negative stocktake step lowers in.
        s[4] -= n, s[5] -= a;
        break;
      default:
        s[2] += n, s[3] += a;
    }
    // Each step also goes unturned into left, so left equals opening plus in less out.
    s[6] += n, s[7] += a;
    if (r.Num(kNum) != 0) g->moved = true;
  }
  GridText out(
      {"Field=i_no\ti_unit\ti_bgnum\ti_bgtotal\ti_innum\ti_intotal\ti_outnum\t"
       "i_outtotal\ti_leftnum\ti_lefttotal"});
  for (auto* g : groups.Sorted()) {
    double v[8];
    bool any = g->moved;
    for (int i = 0; i < 8; i += 2) {
      v[i] = RoundValue(g->sum[i]);
      // A total shows only when its rounded quantity is non-zero.
      v[i + 1] = v[i] == 0 ? 0 : RoundValue(g->sum[i + 1]);
      if (v[i] != 0) any = true;
    }
    // A goods is dropped when none of its rows carried a quantity and all four rounded quantities
    // are zero.
    if (!any) continue;
    out.Cell(g->key).Cell(g->texts[0]);
    for (double x : v) out.Num(x);
    out.EndRow();
  }
  return out.Take();
}

// The running balance is the engine's: each line moves it by the step its row made to the
// balance of the goods in its store and batch.
std::string Rep_Lib_MX(TJxcData& b, Str lib, Str no, Str all, Str bgdate, Str eddate) {
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, {kSmem, kBtype, kBno, kNo, kNum, kPno, kBnum, kBtotal, kLib, kDate, kCalcnum,
                     kBdate});
  BalanceSteps steps;
  double open_q = 0, open_t = 0, run_q = 0, run_t = 0;
  // Lines are gathered apart because the opening line above them is known only after every row is
  // seen.
  GridText lines;
  r.ForGoods(no, [&] {
    // The step is computed before any filter, so the running balance follows the engine's even
    // across dropped rows.
    const BalanceSteps::Step step = steps.Of(r);
    const std::string_view date = r.Text(kDate);
    if (!f.Store(r.Text(kLib)) || f.After(date)) return;
    const double n = step.quantity, a = step.value;
    // Undated rows and rows before bgdate move the opening and the running balance but get no
    // line.
    if (date.empty() || f.Before(date)) {
      open_q += n, open_t += a, run_q += n, run_t += a;
      return;
    }
    const Kind k = KindOf(r.Text(kSmem));
    bool in = true;
    switch (k) {
      case Kind::kPurchaseBack:
      case Kind::kSale:
      case Kind::kTake:
      case Kind::kLend:
      case Kind::kSameOut:
      case Kind::kLoss:
      case Kind::kChangeOut:
        in = false;
        break;
      case Kind::kCount:
        in = r.Num(kNum) >= 0;
        break;
      default:
        break;
    }
    run_q += n, run_t += a;
    lines.Cell(r.Text(kSmem)).Cell(r.Text(kBtype)).Cell(r.Text(kBno)).Cell(date);
    if (in) {
      lines.R(n).R(a).Empty(2);
    } else {
      // Out lines show the step turned: a sale step of -2 writes 2 under out while the running
      // balance falls by 2.
      lines.Empty(2).R(-n).R(-a);
    }
    lines.R(run_q).R(run_t).Cell(r.Text(kCalcnum)).Cell(r.Text(kPno)).Cell(r.Text(kBdate));
    lines.EndRow();
  });
  GridText out(
      {"Field=i_smem\ti_btype\ti_bno\ti_date\ti_innum\ti_intotal\ti_outnum\ti_outtotal\t"
       "i_leftnum\ti_lefttotal\ti_calcnum\ti_pno\ti_bdate"});
  // Seven empty cells place the opening figures under i_leftnum and i_lefttotal.
  out.Cell(G("期初")).Empty(7).R(open_q).R(open_t).EndRow();
  out.Rows(lines.Take());
  return out.Take();
}

std::string Rep_Lib_Out_ML_MX(TJxcData& b, Str lib, Str no, Str all, Str bgdate, Str eddate) {
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, {kSmem, kBtype, kBno, kUnit, kNum, kPrice, kDisp, kBprice, kDist, kTaxt, kLib,
                     kDate, kCalcnum, kPno, kBdate});
  GridText out(
      {"Field=i_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_bprice\ti_btotal\t"
       "i_ml\ti_unit\ti_smem\ti_dist\ti_taxt\ti_calcnum\ti_pno\ti_bdate"});
  const KindSet kinds = {Kind::kSale, Kind::kSaleBack};
  r.ForGoods(no, [&] {
    // Period fails undated rows unless all is "1".
    if (!f.Store(r.Text(kLib)) || !kinds.Has(KindOf(r.Text(kSmem))) || !f.Period(r.Text(kDate))) {
      return;
    }
    // The quantity is turned so a sale reads positive and a sale return negative. Totals are
    // rounded per line, and the margin is their difference, rounded.
    const double q = -r.Num(kNum);
    const double price = ApplyTenthsDiscount(r.Num(kDisp), r.Num(kPrice));
    const double cost = r.Num(kBprice);
    const double total = RoundValue(q * price), cost_total = RoundValue(q * cost);
    out.Cell(r.Text(kBtype)).Cell(r.Text(kBno)).Cell(r.Text(kDate)).Num(q).Num(price).Num(total);
    out.Num(cost).Num(cost_total).Num(RoundValue(total - cost_total)).Cell(r.Text(kUnit));
    out.Cell(r.Text(kSmem)).Num(-r.Num(kDist)).Num(-r.Num(kTaxt)).Cell(r.Text(kCalcnum));
    out.Cell(r.Text(kPno)).Cell(r.Text(kBdate)).EndRow();
  });
  return out.Take();
}

std::string Rep_Lib_Com_MX(TJxcData& b, Str mode, Str lib, Str no, Str clino, Str all, Str bgdate,
                           Str eddate) {
  struct Mode {
    const char* name;
    KindSet kinds;
    LedgerField partner;  // kSmem: no partner test
    double sign;
    bool price;
  };
  static const Mode kModes[] = {
      {"call", {Kind::kSameIn, Kind::kSameOut, Kind::kChangeIn, Kind::kChangeOut}, kSmem, 1, false},
      {"borrow", {Kind::kLend, Kind::kLendBack}, kSmem, -1, false},
      {"in", {Kind::kPurchase, Kind::kPurchaseBack}, kPro, 1, true},
      {"in_back", {Kind::kPurchaseBack}, kPro, 1, true},
      {"out", {Kind::kSale, Kind::kSaleBack}, kCli, -1, true},
      {"out_back", {Kind::kSaleBack}, kCli, -1, true},
      {"in_cp", {Kind::kMade}, kSmem, 1, false},
      {"get", {Kind::kTake, Kind::kTakeBack}, kSmem, -1, false},
  };
  // An unknown or empty mode keeps every kind, with no partner test, sign 1 and the cost price.
  static const Mode kAny = {"", {}, kSmem, 1, false};
  const Mode* m = &kAny;
  for (const Mode& c : kModes) {
    if (IsSameText(mode, c.name)) m = &c;
  }
  ReportFilter f(lib, all, bgdate, eddate);
  LedgerReader r(b, {kSmem, kBtype, kBno, kNum, kPrice, kDisp, kTotal, kBprice, kDist, kTaxt, kLib,
                     kDate, kCalcnum, kPno, kBdate, kCli, kPro});
  GridText out(
      {"Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_dist\ti_taxt\t"
       "i_totaln\ti_calcnum\ti_pno\ti_bdate"});
  const std::string partner = Trim(clino);
  r.ForGoods(no, [&] {
    if (!f.Store(r.Text(kLib)) || !m->kinds.Has(KindOf(r.Text(kSmem)))) return;
    // The partner test applies only to modes with a partner field, and only when the trimmed clino
    // is not empty.
    if (m->partner != kSmem && !partner.empty() && !IsSameText(r.Text(m->partner), partner)) return;
    if (!f.Period(r.Text(kDate))) return;
    const double s = m->sign, q = s * r.Num(kNum);
    // By default the price is i_bprice and total is quantity times it, rounded; discounted stays
    // 0.
    double price = r.Num(kBprice), total = RoundValue(q * price), discounted = 0;
    if (m->price) {
      price = ApplyTenthsDiscount(r.Num(kDisp), r.Num(kPrice));
      discounted = RoundValue(q * price);
      // In price modes the total is the row's own i_total with the mode's sign, and only the
      // discounted column is recomputed from price and discount.
      total = s * r.Num(kTotal);
    }
    out.Cell(r.Text(kSmem)).Cell(r.Text(kBtype)).Cell(r.Text(kBno)).Cell(r.Text(kDate)).Num(q);
    out.Num(price).Num(total).Num(s * r.Num(kDist)).Num(s * r.Num(kTaxt)).Num(discounted);
    out.Cell(r.Text(kCalcnum)).Cell(r.Text(kPno)).Cell(r.Text(kBdate)).EndRow();
  });
  return out.Take();
}

}  // namespace qirn
