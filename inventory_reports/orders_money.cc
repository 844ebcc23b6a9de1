// Reports over the bills rather than the stock: returns per goods, orders and their delivery,
// receipts and payments, receivables and payables with their balances, fees, and the money
// taken per settlement mode and employee.
#include <algorithm>

#include "common/cp936.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory_reports/ledger_walk.h"
#include "inventory_reports/reports.h"

namespace qirn {
namespace {

using Str = const std::string&;

// Groups the period's ledger rows of the one given kind by goods number, keeping the unit as the
// group's text, and sums quantity, total, discount and tax, each times `sign`. With sign -1, a row
// whose i_num is -3 adds 3 to the quantity.
std::string Returns(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate, Kind kind, double sign) {
  ReportFilter f(lib, all, bgdate, eddate);
  // kSmem, kLib and kDate are read because WalkLedger tests them; the other fields feed the sums.
  LedgerReader r(b, {kSmem, kNo, kUnit, kNum, kTotal, kDist, kTaxt, kLib, kDate});
  Groups<4> groups;
  WalkLedger(r, f, DateTest::kPeriod, {kind}, [&](Kind) {
    // Rows for which the group lookup yields null are left out of every sum.
    if (auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)})) {
      g->sum[0] += sign * r.Num(kNum), g->sum[1] += sign * r.Num(kTotal);
      g->sum[2] += sign * r.Num(kDist), g->sum[3] += sign * r.Num(kTaxt);
    }
  });
  // The unit column sits between the total and the discount, so the cells of each row must be
  // written in this same order.
  GridText out({"Field=i_no\ti_num\ti_total\ti_unit\ti_dist\ti_taxt"});
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key).R(g->sum[0]).R(g->sum[1]).Cell(g->texts[0]).R(g->sum[2]).R(g->sum[3]);
    out.EndRow();
  }
  return out.Take();
}

// The heads of a bill table that pass a test, each with its lines (in table order).
template <class Keep, class Line>
void WalkBills(TJxcData& b, std::string_view head_table, std::string_view line_table,
               const std::vector<std::string_view>& head_fields,
               const std::vector<std::string_view>& line_fields, Keep keep, Line line) {
  // head_fields must start with i_btype and i_bno, because the lines are matched on the head's
  // fields 0 and 1. The line table must hold both fields too.
  TableReader h(b, head_table, head_fields);
  TableReader l(b, line_table, line_fields);
  for (bool ok = h.First(); ok; ok = h.Next()) {
    if (!keep(h)) continue;
    // A record that GoTo cannot reach is skipped, and the other lines of the bill are still
    // visited.
    for (int32_t rec : l.RecordsOf("i_btype", h.Text(0), "i_bno", h.Text(1))) {
      if (l.GoTo(rec)) line(h, l);
    }
  }
}

// Sums the order lines of heads of the given type in the period per goods number. The amount is
// RoundValue(quantity × price) per line before adding: 3 × 1.333 adds RoundValue(3.999), not the
// unrounded product.
std::string Orders(TJxcData& b, Str all, Str bgdate, Str eddate, const std::string& type) {
  // The store argument is empty, so this report applies only the period test.
  ReportFilter f("", all, bgdate, eddate);
  Groups<2> groups;
  WalkBills(
      b, "ordio", "ord", {"i_btype", "i_bno", "i_date"}, {"i_no", "i_num", "i_price"},
      [&](TableReader& h) { return h.Text(0) == type && f.Period(h.Text(2)); },
      [&](TableReader&, TableReader& l) {
        if (auto* g = groups.Of(l.Text(0))) {
          g->sum[0] += l.Num(1), g->sum[1] += RoundValue(l.Num(1) * l.Num(2));
        }
      });
  GridText out({"Field=i_no\ti_num\ti_total"});
  for (auto* g : groups.Sorted()) out.Cell(g->key).R(g->sum[0]).R(g->sum[1]).EndRow();
  return out.Take();
}

// Lists every order line for one goods number under heads of the given type in the period. The
// date comes from the head, and the other columns come from the line.
std::string OrderLines(TJxcData& b, Str no, Str all, Str bgdate, Str eddate,
                       const std::string& type) {
  ReportFilter f("", all, bgdate, eddate);
  GridText out({"Field=i_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_calcnum"});
  const std::string goods = Trim(no);
  WalkBills(
      b, "ordio", "ord", {"i_btype", "i_bno", "i_date"},
      {"i_btype", "i_bno", "i_no", "i_num", "i_price", "i_total", "i_calcnum"},
      [&](TableReader& h) { return h.Text(0) == type && f.Period(h.Text(2)); },
      [&](TableReader& h, TableReader& l) {
        // The requested goods number is trimmed once above and compared with IsSameText on each
        // line.
        if (!IsSameText(l.Text(2), goods)) return;
        out.Cell(l.Text(0)).Cell(l.Text(1)).Cell(h.Text(2)).Cell(l.Text(3)).Cell(l.Text(4));
        out.Cell(l.Text(5)).Cell(l.Text(6)).EndRow();
      });
  return out.Take();
}

// The mode is trimmed before it is compared, so " ws " picks the same branch as "ws".
bool IsMode(std::string_view mode, const char* name) { return IsSameText(Trim(mode), name); }

// The lines of the bills of the period summed per key field; a key whose sum rounds to 0 is
// left out.
std::string LineSums(TJxcData& b, const char* head, const char* line, const char* key,
                     const char* value, Str all, Str bgdate, Str eddate) {
  // Only the head's date is tested: there is no store filter and no type test, so every bill of
  // the head table in the period counts.
  ReportFilter f("", all, bgdate, eddate);
  Groups<1> groups;
  WalkBills(
      b, head, line, {"i_btype", "i_bno", "i_date"}, {key, value},
      [&](TableReader& h) { return f.Period(h.Text(2)); },
      [&](TableReader&, TableReader& l) {
        if (auto* g = groups.Of(l.Text(0))) g->sum[0] += l.Num(1);
      });
  // The header is built from the key and value field names, in the same order as the cells below.
  GridText out({std::string("Field=") + key + "\t" + value});
  for (auto* g : groups.Sorted()) {
    // A key whose lines cancel is left out: lines of 0.001 and -0.001 round to 0.
    if (RoundValue(g->sum[0]) != 0) out.Cell(g->key).R(g->sum[0]).EndRow();
  }
  return out.Take();
}

}  // namespace

std::string Rep_Lib_In_Back(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  // Purchase returns are summed with sign -1 and sales returns with +1.
  return Returns(b, lib, all, bgdate, eddate, Kind::kPurchaseBack, -1);
}
std::string Rep_Lib_Out_Back(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  return Returns(b, lib, all, bgdate, eddate, Kind::kSaleBack, 1);
}
std::string Rep_Lib_In_Ord(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Orders(b, all, bgdate, eddate, G("进货订货单"));
}
std::string Rep_Lib_Out_Ord(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Orders(b, all, bgdate, eddate, G("销售订货单"));
}
std::string Rep_Lib_In_Ord_MX(TJxcData& b, Str no, Str all, Str bgdate, Str eddate) {
  return OrderLines(b, no, all, bgdate, eddate, G("进货订货单"));
}
std::string Rep_Lib_Out_Ord_MX(TJxcData& b, Str no, Str all, Str bgdate, Str eddate) {
  return OrderLines(b, no, all, bgdate, eddate, G("销售订货单"));
}

// Lists each order of the chosen side in the period together with every stock bill of the matching
// delivery type whose i_ordbno equals the order's number. `mode` "in" picks suppliers and the
// purchase types; any other mode picks clients and the sales types.
std::string Rep_Lib_Ord_Exe(TJxcData& b, Str mode, Str all, Str bgdate, Str eddate) {
  const bool in = IsMode(mode, "in");
  const std::string order = in ? G("进货订货单") : G("销售订货单");
  const std::string deliver = in ? G("进货入库单") : G("销售出库单");
  ReportFilter f("", all, bgdate, eddate);
  CachedLookup partners(b, in ? "provider" : "client", "i_no", "i_name");
  TableReader h(b, "ordio", {"i_btype", "i_bno", "i_date", in ? "i_pro" : "i_cli"});
  TableReader stock(b, "libio", {"i_btype", "i_bno", "i_date"});
  GridText out({"Field=i_btype\ti_bno\ti_date\ti_exe\ti_obtype\ti_obno\ti_odate\ti_name"});
  static const std::string kMark = G("√");
  for (bool ok = h.First(); ok; ok = h.Next()) {
    if (h.Text(0) != order || !f.Period(h.Text(2))) continue;
    // The partner is shown as "number-name", or left empty when the order has no partner.
    const std::string partner = h.Text(3).empty() ? "" : h.Str(3) + "-" + partners(h.Text(3));
    int k = 0;
    for (int32_t rec : stock.RecordsOf("i_btype", deliver, "i_ordbno", h.Text(1))) {
      if (!stock.GoTo(rec)) continue;
      ++k;
      out.Cell(h.Text(0)).Cell(h.Text(1)).Cell(h.Text(2));
      // The first delivery gets the mark alone, and later ones get the mark followed by their
      // count: the third delivery shows the mark then "3".
      out.Cell(k == 1 ? kMark : kMark + std::to_string(k));
      out.Cell(stock.Text(0)).Cell(stock.Text(1)).Cell(stock.Text(2)).Cell(partner).EndRow();
    }
    // An order with no delivery still gets a row, with four empty cells where the mark and the
    // stock bill would be.
    if (k == 0) out.Cell(h.Text(0)).Cell(h.Text(1)).Cell(h.Text(2)).Empty(4).Cell(partner).EndRow();
  }
  return out.Take();
}

std::string Rep_SK_FK(TJxcData& b, Str mode, Str all, Str bgdate, Str eddate) {
  const bool ws = IsMode(mode, "ws");
  // Mode "ws" sums i_g per i_no over the ws bills; any other mode does the same over the wf bills.
  return LineSums(b, ws ? "wsio" : "wfio", ws ? "ws" : "wf", "i_no", "i_g", all, bgdate, eddate);
}

namespace {

// The tables and sides of the receivable and payable reports by mode: "ws" receivables with
// their openings, "sk" receipts only, "fk" payments only, any other payables with openings.
struct Side {
  // `sales` picks clients and the sales stock bills, `openings` adds the opening table, and `due`
  // makes amounts due count toward the balance.
  bool sales, openings, due;
  const char *money_head, *money_line, *opening;
  std::string type_paid;  // the money bill type that settles only (no amount due)
};

Side SideOf(std::string_view mode) {
  // Any mode that is not "ws", "sk" or "fk" falls through to payables with openings.
  if (IsMode(mode, "ws")) return {true, true, true, "wsio", "ws", "wsbg", G("收款单")};
  if (IsMode(mode, "sk")) return {true, false, false, "wsio", "ws", "wsbg", G("收款单")};
  if (IsMode(mode, "fk")) return {false, false, false, "wfio", "wf", "wfbg", G("付款单")};
  return {false, true, true, "wfio", "wf", "wfbg", G("付款单")};
}

// One money bill line or stock bill as the receivable and payable reports count it.
struct Money {
  std::string type, no, date, partner;  // the partner as the bill holds it
  double due = 0, paid = 0;
  bool settles_only = false;  // a receipt or payment: it lowers the balance only
  // True for a bill read from libio, false for a money bill line.
  bool stock = false;
};

// The money bill lines and stock bills of a side whose head passes `keep`, in walk order:
// money bills first, then stock bills.
template <class Keep>
std::vector<Money> MoneyOf(TJxcData& b, const Side& side, bool every_bill, Keep keep) {
  std::vector<Money> out;
  WalkBills(
      b, side.money_head, side.money_line, {"i_btype", "i_bno", "i_date"}, {"i_no", "i_s", "i_g"},
      [&](TableReader& h) { return keep(h.Text(2)); },
      [&](TableReader& h, TableReader& l) {
        // For a money bill, the partner is the line's i_no, its due is i_s and its paid amount is
        // i_g.
        Money m{h.Str(0), h.Str(1), h.Str(2), l.Str(0)};
        m.settles_only = h.Text(0) == side.type_paid;
        m.due = l.Num(1);
        m.paid = l.Num(2);
        out.push_back(std::move(m));
      });
  static const std::string kSale = G("销售出库单"), kSaleBack = G("销售退货单"),
                           kBuy = G("进货入库单"), kBuyBack = G("退货单");
  TableReader h(b, "libio",
                {"i_btype", "i_bno", "i_date", side.sales ? "i_cli" : "i_pro", "i_s", "i_g"});
  for (bool ok = h.First(); ok; ok = h.Next()) {
    const std::string_view type = h.Text(0);
    const bool back = type == (side.sales ? kSaleBack : kBuyBack);
    // Only the sale or purchase stock type and its return type pass, as chosen by `sales`.
    if (type != (side.sales ? kSale : kBuy) && !back) continue;
    if (!keep(h.Text(2))) continue;
    Money m{h.Str(0), h.Str(1), h.Str(2), h.Str(3)};
    m.paid = h.Num(5);
    // Unless every bill is asked for, a stock bill with no paid amount is skipped, so only bills
    // paid on the bill itself count.
    if (!every_bill && m.paid == 0) continue;
    m.due = h.Num(4);
    // A bill with a payment but no amount due is taken as due what it paid: due 0, paid 50 becomes
    // due 50, paid 50, leaving the balance unchanged.
    if (m.due == 0 && m.paid != 0) m.due = m.paid;
    // Returns are negated in both due and paid.
    if (back) m.due = -m.due, m.paid = -m.paid;
    m.stock = true;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

// Per partner, sum[0] is the amount due including openings and sum[1] is the amount paid; the
// balance is due minus paid. Bills are tested only with UpTo, so everything up to the end date
// counts.
std::string Rep_YS_YF(TJxcData& b, Str mode, Str auto_ysyf, Str all, Str bgdate, Str eddate) {
  const Side side = SideOf(mode);
  ReportFilter f("", all, bgdate, eddate);
  Groups<2> groups;
  if (side.openings) {
    TableReader o(b, side.opening, {"i_no", "i_total"});
    for (bool ok = o.First(); ok; ok = o.Next()) {
      if (auto* g = groups.Of(o.Text(0))) g->sum[0] += o.Num(1);
    }
  }
  for (const Money& m :
       MoneyOf(b, side, auto_ysyf == "1", [&](std::string_view d) { return f.UpTo(d); })) {
    // A stock bill without a partner counts under "匿名".
    if (auto* g = groups.Of(m.stock && m.partner.empty() ? G("匿名") : m.partner)) {
      // Receipts and payments never add an amount due. In the "sk" and "fk" modes no amount due is
      // summed at all.
      if (side.due && !m.settles_only) g->sum[0] += m.due;
      g->sum[1] += m.paid;
    }
  }
  GridText out({"Field=i_no\ti_s\ti_g\ti_l"});
  for (auto* g : groups.Sorted()) {
    const double d = RoundValue(g->sum[0]), p = RoundValue(g->sum[1]);
    double l = RoundValue(d - p);
    // A credit with nothing due is shown as 0: d=0 and p=30 give l=-30, which is clamped to 0.
    if (l < 0 && d == 0) l = 0;
    // A partner is listed only if at least one of its rounded figures is not 0.
    if (d != 0 || p != 0 || l != 0) out.Cell(g->key).Num(d).Num(p).Num(l).EndRow();
  }
  return out.Take();
}

// The bills of one partner with the balance after each. The bills are listed in date order
// (money bills before stock bills of the same day), so that each balance is the partner's
// balance on that bill's day.
std::string Rep_YS_YF_MX(TJxcData& b, Str mode, Str auto_ysyf, Str no, Str all, Str bgdate,
                         Str eddate) {
  const Side side = SideOf(mode);
  std::string partner = Trim(no);
  // "匿名" selects the bills whose partner is empty.
  if (partner == G("匿名")) partner.clear();
  ReportFilter f("", all, bgdate, eddate);
  double open = 0;
  if (side.openings) {
    TableReader o(b, side.opening, {"i_no", "i_total"});
    for (bool ok = o.First(); ok; ok = o.Next()) {
      // Only the first opening row whose number matches the partner is used.
      if (IsSameText(o.Text(0), partner)) {
        open = o.Num(1);
        break;
      }
    }
  }
  std::vector<Money> bills =
      MoneyOf(b, side, auto_ysyf == "1", [&](std::string_view d) { return f.UpTo(d); });
  std::erase_if(bills, [&](const Money& m) { return !IsSameText(m.partner, partner); });
  // stable_sort keeps walk order within one day, which is what puts money bills before stock
  // bills. An empty date sorts first, as 0.
  std::stable_sort(bills.begin(), bills.end(), [](const Money& x, const Money& y) {
    const double dx = x.date.empty() ? 0 : ParseDateText(x.date);
    const double dy = y.date.empty() ? 0 : ParseDateText(y.date);
    return dx < dy;
  });
  // `t` is the running due of money bills only, `bal` is the running balance, and qd, qp and qb
  // fold the bills dated before the period into the opening row, which starts from `open`.
  double t = open, bal = open, qd = open, qp = 0, qb = open;
  GridText lines;
  for (const Money& m : bills) {
    if (!m.stock) t = RoundValue(t + m.due);
    if (m.settles_only) {
      bal = RoundValue(bal - m.paid);
      // This clamp matches Rep_YS_YF: the balance cannot drop below 0 while the money bills' due
      // is 0.
      if (bal < 0 && t == 0) bal = 0;
    } else {
      bal = RoundValue(bal + m.due - m.paid);
    }
    // The balance is updated before this test, so listed bills carry balances that include the
    // earlier, folded bills.
    if (f.Before(m.date)) {
      qd += m.due, qp += m.paid, qb += m.due - m.paid;
      continue;
    }
    // In the "sk" and "fk" modes, stock bills without a payment are not listed, though they still
    // moved the balance.
    if (m.stock && !side.due && m.paid == 0) continue;
    lines.Cell(m.type).Cell(m.no).Cell(m.date).Num(m.due).Num(m.paid).Num(bal).EndRow();
  }
  GridText out(
      {"DotMode=\t\t\tmoney\tmoney\tmoney", "Field=i_btype\ti_bno\ti_date\ti_s\ti_g\ti_l"});
  // The opening row is written only when one of its rounded sums is not 0.
  if (RoundValue(qd) != 0 || RoundValue(qp) != 0 || RoundValue(qb) != 0) {
    out.Cell(G("期初")).Empty(2).R(qd).R(qp).R(qb).EndRow();
  }
  // The lines are built in their own grid so that the opening row, known only after the walk, can
  // come first.
  out.Rows(lines.Take());
  return out.Take();
}

std::string Rep_Fee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  // Sums fee lines per fee item, leaving out items whose sum rounds to 0.
  return LineSums(b, "feeio", "fee", "i_fproj", "i_total", all, bgdate, eddate);
}

// Lists the fee lines of one trimmed fee item in the period, with the line's memo in the first
// column.
std::string Rep_Fee_MX(TJxcData& b, Str fproj, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  const std::string item = Trim(fproj);
  GridText out({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_total"});
  WalkBills(
      b, "feeio", "fee", {"i_btype", "i_bno", "i_date"}, {"i_fproj", "i_total", "i_mem"},
      [&](TableReader& h) { return f.Period(h.Text(2)); },
      [&](TableReader& h, TableReader& l) {
        if (!IsSameText(l.Text(0), item)) return;
        out.Cell(l.Text(2))
            .Cell(h.Text(0))
            .Cell(h.Text(1))
            .Cell(h.Text(2))
            .Cell(l.Text(1))
            .EndRow();
      });
  return out.Take();
}

namespace {

// One amount of money taken or paid out: the bill head and, for money and fee bills, the line.
struct Taking {
  std::string mode, make, memo, type, no, date;
  double amount = 0;
};

// The money of stock bills paid at the counter, receipts, payments and fees, per head
// (`per_line` false) or per line (true), in that order of tables and in table order.
template <class Keep>
std::vector<Taking> Takings(TJxcData& b, bool per_line, Keep keep) {
  std::vector<Taking> out;
  static const std::string kSaleBack = G("销售退货单"), kBuy = G("进货入库单");
  const std::vector<std::string_view> head = {"i_btype", "i_bno", "i_date", "i_mode", "i_make"};
  {
    // Stock bills count by their head's i_g, and only when it is not 0; their memo is left empty.
    TableReader h(b, "libio", {"i_btype", "i_bno", "i_date", "i_mode", "i_make", "i_g"});
    for (bool ok = h.First(); ok; ok = h.Next()) {
      const double g = h.Num(5);
      if (g == 0 || !keep(h)) continue;
      // Purchase receipts and sales returns pay money out, so their amount is negated.
      const bool negate = h.Text(0) == kSaleBack || h.Text(0) == kBuy;
      out.push_back({h.Str(3), h.Str(4), "", h.Str(0), h.Str(1), h.Str(2), negate ? -g : g});
    }
  }
  const struct {
    const char *head, *line, *field;
    double sign;
  } kMoney[] = {
      {"wsio", "ws", "i_g", 1}, {"wfio", "wf", "i_g", -1}, {"feeio", "fee", "i_total", -1}};
  for (const auto& t : kMoney) {
    // In per-head mode, nothing is pushed between a head and its lines, so this pointer to the
    // head's entry stays valid while those lines add to it.
    Taking* sum = nullptr;
    WalkBills(
        b, t.head, t.line, head, {t.field, "i_mem"},
        [&](TableReader& h) {
          if (!keep(h)) return false;
          if (!per_line) {
            // A head entry starts at 0. A head whose lines sum to 0 stays in the list, and
            // Rep_Mode skips it.
            out.push_back({h.Str(3), h.Str(4), "", h.Str(0), h.Str(1), h.Str(2), 0});
            sum = &out.back();
          }
          return true;
        },
        [&](TableReader& h, TableReader& l) {
          const double v = t.sign * l.Num(0);
          if (!per_line) {
            sum->amount += v;
          } else if (v != 0) {
            out.push_back({h.Str(3), h.Str(4), l.Str(1), h.Str(0), h.Str(1), h.Str(2), v});
          }
        });
  }
  return out;
}

}  // namespace

// When blmake is "1", money is grouped by settlement mode and employee; otherwise by employee
// alone, with an empty mode. Heads without an i_make are skipped.
std::string Rep_Mode(TJxcData& b, Str blmake, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  const bool by_mode = blmake == "1";
  Groups<1> groups;
  for (const Taking& t : Takings(
           b, false, [&](TableReader& h) { return !h.Text(4).empty() && f.Period(h.Text(2)); })) {
    if (t.amount == 0) continue;
    const std::string mode = by_mode ? t.mode : "";
    // PairKey makes one key from both texts, while `texts` keeps them apart for the output
    // columns.
    groups.Of(PairKey(mode, t.make), {mode, t.make})->sum[0] += t.amount;
  }
  CachedLookup names(b, "employee", "i_no", "i_name");
  GridText out({"Field=i_mode\ti_make\ti_total"});
  for (auto* g : groups.Sorted()) {
    // Groups whose amounts cancel to a rounded 0 are not listed.
    if (RoundValue(g->sum[0]) == 0) continue;
    // The employee is shown as "number-name", looked up in the employee table.
    out.Cell(g->texts[0]).Cell(g->texts[1] + "-" + names(g->texts[1])).R(g->sum[0]).EndRow();
  }
  return out.Take();
}

// Lists line by line the takings of one trimmed mode and maker in the period. Both must match the
// head with IsSameText.
std::string Rep_Mode_MX(TJxcData& b, Str mode, Str make, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  const std::string m = Trim(mode), e = Trim(make);
  GridText out({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_total"});
  for (const Taking& t : Takings(b, true, [&](TableReader& h) {
         return IsSameText(h.Text(3), m) && IsSameText(h.Text(4), e) && f.Period(h.Text(2));
       })) {
    out.Cell(t.memo).Cell(t.type).Cell(t.no).Cell(t.date).Num(t.amount).EndRow();
  }
  return out.Take();
}

}  // namespace qirn
