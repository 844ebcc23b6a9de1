// Stock seen other ways: one column per store, the quick search by code or pinyin initials,
// stock against the per-store limits, and the recent bills of one kind for the desk page.
#include <cmath>
#include <memory>
#include <unordered_map>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/pinyin.h"
#include "inventory/helpers.h"
#include "inventory_reports/ledger_walk.h"
#include "inventory_reports/report_kit.h"
#include "inventory_reports/reports.h"

namespace qirn {
namespace {

using Str = const std::string&;

// Goods in rows, stores in columns: the quantity and value of each goods over the kept rows, and
// its quantity in each store. Stock (`balances`) counts each row as the step it made to the
// posting engine's balance of its goods, store and batch, so that it is the stock the ledger
// holds; purchases and sales count each row as the purchase and sales summaries do (a purchase at
// its price, a sale at its cost).
std::string StoreColumns(TJxcData& b, ReportFilter& f, DateTest test, const KindSet& kinds,
                         bool negate_sales, bool balances) {
  LedgerReader r(b, {kSmem, kNo, kUnit, kNum, kPrice, kBprice, kPno, kBnum, kBtotal, kLib, kDate});
  BalanceSteps steps;
  Groups<2> groups;
  std::unordered_map<std::string, std::string> stores;  // folded -> as first met
  std::unordered_map<std::string, double> per_store;    // folded goods and store -> quantity
  r.KeepOnly(balances ? KindSet{} : kinds);
  for (bool ok = r.First(); ok; ok = r.Next()) {
    const BalanceSteps::Step step = balances ? steps.Of(r) : BalanceSteps::Step{};
    const Kind k = KindOf(r.Text(kSmem));
    if (!kinds.Has(k) || !f.Store(r.Text(kLib)) || !PassesDate(f, test, r.Text(kDate))) continue;
    auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)});
    if (g == nullptr) continue;
    double n = balances ? step.quantity : r.Num(kNum);
    if (negate_sales && (k == Kind::kSale || k == Kind::kSaleBack)) n = -n;
    g->sum[0] += n;
    g->sum[1] += balances ? step.value : n * StockValue(k, r.Num(kPrice), r.Num(kBprice));
    const std::string store = FoldedText(r.Text(kLib));
    stores.emplace(store, r.Str(kLib));
    auto [it, added] = per_store.emplace(PairKey(FoldedText(g->key), store), n);
    if (!added) it->second = RoundValue(it->second + n);
  }
  std::vector<std::pair<std::string, std::string>> columns(stores.begin(), stores.end());
  std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& c) {
    return ListOrderCompare(a.second, c.second) < 0;
  });
  std::string dot = "DotMode=0\t\t\tnum\tprice\ttotal", align = "Align=0\t0\t1\t2\t2\t2",
              alias = G("Alias=编号\t名称规格\t单位\t数量\t单价\t金额"),
              field = "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total";
  for (size_t k = 0; k < columns.size(); ++k) {
    dot += "\tnum";
    align += "\t2";
    alias += "\t" + columns[k].second;
    field += "\ti_lib_" + std::to_string(k);
  }
  alias += G("\t类型");
  field += "\ti_type";
  GridText out({"calc=i_price=price:i_total:i_num", "link=i_name=i_no=i_no:i_name|i_note",
                "link=i_type=i_no=i_no:i_type", dot, align, alias, field});
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key).Empty().Cell(g->texts[0]).R(g->sum[0]).Empty().R(g->sum[1]);
    const std::string goods = FoldedText(g->key);
    for (const auto& column : columns) {
      auto it = per_store.find(PairKey(goods, column.first));
      if (it == per_store.end()) {
        out.Empty();
      } else {
        out.Num(it->second);
      }
    }
    out.EndRow();
  }
  return out.Take();
}

// The search form of a text: capitals, pinyin initials, and L read as N.
std::string QuickForm(std::string_view text) {
  std::string s = PinyinInitials(FoldedText(text));
  for (char& c : s) {
    if (c == 'L') c = 'N';
  }
  return s;
}

}  // namespace

std::string Rep_Lib_All_Libs(TJxcData& b, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  return StoreColumns(b, f, DateTest::kAsAt, {}, false, true);
}

std::string Rep_Lib_All_Libs_InOut(TJxcData& b, Str mode, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  if (IsSameText(mode, "in")) {
    return StoreColumns(b, f, DateTest::kPeriod, {Kind::kPurchase, Kind::kPurchaseBack}, false,
                        false);
  }
  return StoreColumns(b, f, DateTest::kPeriod, {Kind::kSale, Kind::kSaleBack}, true, false);
}

std::string Rep_Lib_Quick(TJxcData& b, Str key) {
  // Latin letters and digits are matched as pinyin initials; a key with a Chinese character in
  // it is matched as typed, so that "天" finds the goods whose names hold it and not every code
  // that starts with a T.
  bool typed = false;
  for (char c : key) typed = typed || static_cast<unsigned char>(c) >= 0x80;
  const std::string wanted = typed ? FoldedText(Trim(key)) : QuickForm(key);
  auto matches = [&](std::string_view text) {
    return typed ? HoldsText(FoldedText(text), wanted)
                 : QuickForm(text).find(wanted) != std::string::npos;
  };
  std::vector<std::pair<std::string, std::string>> goods;  // number, name
  TableReader w(b, "wareno", {"i_no", "i_name"});
  for (bool ok = w.First(); ok && goods.size() < 10; ok = w.Next()) {
    if (matches(w.Text(0)) || matches(w.Text(1))) goods.emplace_back(w.Str(0), w.Str(1));
  }
  if (goods.empty()) return "";
  // Each goods and store at the posting engine's balance (its batches' together).
  LedgerReader r(b, {kNo, kUnit, kPno, kBnum, kBtotal, kLib});
  Groups<2> groups;  // on goods and store
  std::unordered_map<std::string, std::string> names;
  for (const auto& [no, name] : goods) {
    if (!names.emplace(FoldedText(no), name).second) continue;  // one walk per goods number
    BalanceSteps steps;
    r.ForGoods(no, [&] {
      const BalanceSteps::Step step = steps.Of(r);
      auto* g =
          groups.Of(PairKey(r.Text(kNo), r.Text(kLib)), {r.Text(kNo), r.Text(kLib), r.Text(kUnit)});
      g->sum[0] += step.quantity;
      g->sum[1] += step.value;
    });
  }
  GridText out({G("Alias=编号\t名称\t单位\t数量\t单价\t金额\t仓库"), "Align=1\t0\t1\t2\t2\t2\t0",
                "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib",
                "DotMode=0\t\t\tnum\tprice\ttotal"});
  for (auto* g : groups.Sorted()) {
    const double q = RoundValue(g->sum[0]), t = RoundValue(g->sum[1]);
    out.Cell(g->texts[0]).Cell(names[FoldedText(g->texts[0])]).Cell(g->texts[2]).Num(q);
    out.Num(q != 0 ? RoundValue(t / q) : 0).Num(t).Cell(g->texts[1]).EndRow();
  }
  return out.Take();
}

// Stock against the limits of one store. A goods is "超高" above an upper limit that is set
// (not empty, not 0) and "超低" below its lower limit; a goods without an upper limit is never
// "超高".
std::string Rep_Lib_HL(TJxcData& b, Str lib, Str all, Str bgdate, Str eddate) {
  ReportFilter f(lib, "1", "", "");
  struct Limit {
    std::string goods, hi, lo;
    bool used = false;
  };
  std::vector<Limit> limits;
  if (!f.lib().empty()) {
    TableReader t(b, "libhl", {"i_no", "i_hi", "i_lo", "i_lib"});
    for (bool ok = t.First(); ok; ok = t.Next()) {
      if (f.Store(t.Text(3))) limits.push_back({t.Str(0), t.Str(1), t.Str(2)});
    }
  }
  // The stock of the store as the posting engine's balances have it.
  LedgerReader r(b, {kNo, kUnit, kPno, kBnum, kBtotal, kLib});
  BalanceSteps steps;
  Groups<2> groups;
  for (bool ok = r.First(); ok; ok = r.Next()) {
    const BalanceSteps::Step step = steps.Of(r);
    if (!f.Store(r.Text(kLib))) continue;
    if (auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)})) {
      g->sum[0] += step.quantity;
      g->sum[1] += step.value;
    }
  }
  static const std::string kLow = G("超低"), kHigh = G("超高"), kNoStore = G("未选仓库");
  GridText out({"Field=i_no\ti_num\ti_total\ti_unit\ti_hi\ti_lo\ti_state"});
  for (auto* g : groups.Sorted()) {
    const double q = RoundValue(g->sum[0]);
    out.Cell(g->key).Num(q).R(g->sum[1]).Cell(g->texts[0]);
    Limit* limit = nullptr;
    for (Limit& l : limits) {
      if (!l.used && IsSameText(l.goods, g->key)) {
        limit = &l;
        break;
      }
    }
    std::string state;
    if (f.lib().empty()) {
      state = kNoStore;
    } else if (limit != nullptr) {
      limit->used = true;
      const double hi = ToFloat(limit->hi), lo = ToFloat(limit->lo);
      if (hi != 0 && q > hi) {
        state = kHigh;
      } else if (q < lo) {
        state = kLow;
      }
    }
    out.Cell(limit ? limit->hi : "").Cell(limit ? limit->lo : "").Cell(state).EndRow();
  }
  for (const Limit& l : limits) {
    if (!l.used) out.Cell(l.goods).Empty(3).Cell(l.hi).Cell(l.lo).Empty().EndRow();
  }
  return out.Take();
}

// Asked for its amounts (the phone pages' bill list), a bill of goods (a stock, order or fee
// bill) also gives its amount, the sum of its lines' totals, after its other columns; the
// desktop client's reply has none. A posted stock bill whose lines carry no amount (a transfer,
// a requisition or a loss at cost) gives the value at cost of what it moved, as the transfer and
// requisition summaries count it: each of its ledger rows' quantity at the row's cost, a
// transfer's goods counted once (on the side they left). A stocktake keeps the sign of what it
// found: a loss is negative, a gain positive.
std::string get_Desk(TJxcData& b, Str billname, int bg, int count, bool amounts) {
  static const std::vector<std::pair<const char*, std::vector<std::string>>> kTables = {
      {"wsio", {G("销售结算单"), G("应收款单"), G("收款单"), G("全部收款")}},
      {"wfio", {G("进货结算单"), G("应付款单"), G("付款单"), G("全部付款")}},
      {"feeio", {G("进货费用单"), G("销售费用单"), G("其他费用单"), G("全部费用")}},
      {"ordio", {G("进货订货单"), G("销售订货单")}},
  };
  const char* table = "libio";
  for (const auto& [name, types] : kTables) {
    for (const std::string& t : types) {
      if (t == billname) table = name;
    }
  }
  const char* lines_table = !amounts                              ? nullptr
                            : std::string_view(table) == "libio" ? "lib"
                            : std::string_view(table) == "ordio" ? "ord"
                            : std::string_view(table) == "feeio" ? "fee"
                                                                 : nullptr;
  const bool every = billname.starts_with(G("全部"));
  std::string alias = every ? G("Alias=单据类型\t单据号\t日期\t制单\t经办人\t备注")
                            : G("Alias=单据号\t日期\t制单\t经办人\t备注");
  std::string fields = every ? "Field=i_btype\ti_bno\ti_date\ti_op\ti_make\ti_mem"
                             : "Field=i_bno\ti_date\ti_op\ti_make\ti_mem";
  if (lines_table != nullptr) {
    alias += G("\t金额");
    fields += "\ti_total";
  }
  GridText out({alias, fields});
  TableReader h(b, table, {"i_btype", "i_bno", "i_date", "i_op", "i_make", "i_mem"});
  std::unique_ptr<TableReader> lines, ledger;
  if (lines_table != nullptr) lines = std::make_unique<TableReader>(b, lines_table, std::vector<std::string_view>{"i_total"});
  if (lines_table != nullptr && std::string_view(table) == "libio") {
    ledger = std::make_unique<TableReader>(
        b, "libinfo", std::vector<std::string_view>{"i_smem", "i_num", "i_bprice"});
  }
  const int most = count < 1 ? 1 : count;
  int met = 0, written = 0;
  for (bool ok = h.Last(); ok && written < most; ok = h.Prior()) {
    if (!every && !IsSameText(h.Text(0), billname)) continue;
    if (met++ < bg) continue;
    if (every) out.Cell(h.Text(0));
    for (int i = 1; i < 6; ++i) out.Cell(h.Text(i));
    if (lines) {
      double total = 0;
      bool priced = false;
      for (int32_t rec : lines->RecordsOf("i_btype", h.Text(0), "i_bno", h.Text(1))) {
        if (!lines->GoTo(rec)) continue;
        total += lines->Num(0);
        priced = priced || lines->Num(0) != 0;
      }
      if (!priced && ledger) {
        for (int32_t rec : ledger->RecordsOf("i_btype", h.Text(0), "i_bno", h.Text(1))) {
          if (!ledger->GoTo(rec)) continue;
          const Kind kind = KindOf(ledger->Text(0));
          if (kind == Kind::kSameIn || kind == Kind::kChangeIn) continue;
          const double moved = kind == Kind::kCount ? ledger->Num(1) : std::fabs(ledger->Num(1));
          total += RoundValue(moved * ledger->Num(2));
        }
      }
      out.R(total);
    }
    out.EndRow();
    ++written;
  }
  return out.Take();
}

}  // namespace qirn
