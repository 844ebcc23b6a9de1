// The ledger's business by who did it or for whom, at three levels a client drills through:
// one row per employee, department, supplier, client or project; one row per goods of one of
// them; the ledger lines of one of them and one goods.
#include <algorithm>
#include <unordered_map>

#include "common/cp936.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory_reports/ledger_walk.h"
#include "inventory_reports/reports.h"

namespace qirn {
namespace {

using Str = const std::string&;

// What is counted: requisitions, production receipts, purchases, sales, piecework.
enum class Verb { kGet, kCP, kIn, kOut, kJJ };
// Whose business: the bill's employee, that employee's department, the supplier, the client,
// the project, the piecework employee.
enum class Dim { kEmployee, kDept, kProvider, kClient, kProj, kJJ };

KindSet KindsOf(Verb v) {
  switch (v) {
    case Verb::kGet:
      return {Kind::kTake, Kind::kTakeBack};
    case Verb::kIn:
      return {Kind::kPurchase, Kind::kPurchaseBack};
    case Verb::kOut:
      return {Kind::kSale, Kind::kSaleBack};
    default:
      return {Kind::kMade};
  }
}

// Requisitions and sales are issues, held negative in the ledger: their sums are negated.
double SignOf(Verb v) { return v == Verb::kGet || v == Verb::kOut ? -1 : 1; }
// Purchases and sales carry a total, discount and tax; the others a quantity and an amount.
bool HasMoney(Verb v) { return v == Verb::kIn || v == Verb::kOut; }

const std::string& Anonymous() {
  static const std::string a = G("匿名");
  return a;
}

// The fields every level reads.
LedgerReader Reader(TJxcData& b) {
  return LedgerReader(
      b, {kSmem, kBtype, kBno,     kNo,  kUnit,  kNum,  kPrice, kTotal, kDist, kTaxt,   kBprice,
          kLib,  kDate,  kCalcnum, kPno, kBdate, kMake, kCli,   kPro,   kProj, kJjMake, kJjPrice});
}

// The group key of a ledger row in a dimension (a department through the employee table).
class Keys {
 public:
  Keys(TJxcData& b, Dim d) : d_(d) {
    if (d != Dim::kDept) return;
    TableReader e(b, "employee", {"i_no", "i_dept"});
    for (bool ok = e.First(); ok; ok = e.Next()) depts_.emplace(FoldedText(e.Text(0)), e.Str(1));
  }
  std::string_view Of(const LedgerReader& r) const {
    switch (d_) {
      case Dim::kEmployee:
        return r.Text(kMake);
      case Dim::kDept: {
        auto it = depts_.find(FoldedText(r.Text(kMake)));
        return it == depts_.end() ? std::string_view() : std::string_view(it->second);
      }
      case Dim::kProvider:
        return r.Text(kPro);
      case Dim::kClient:
        return r.Text(kCli);
      case Dim::kProj:
        return r.Text(kProj);
      case Dim::kJJ:
        return r.Text(kJjMake);
    }
    return {};
  }
  // The requested key at levels 1 and 2 ("匿名" stands for no supplier or client); false when
  // the request selects nothing.
  bool Selected(std::string_view wanted, std::string& key) const {
    key = Trim(wanted);
    if ((d_ == Dim::kProvider || d_ == Dim::kClient) && key == Anonymous()) key.clear();
    return !key.empty() || d_ == Dim::kDept || d_ == Dim::kProj || d_ == Dim::kClient;
  }

 private:
  Dim d_;
  std::unordered_map<std::string, std::string> depts_;
};

// A row's signed values: quantity, amount or total, discount, tax, and the cost amount.
std::array<double, 5> ValuesOf(Verb v, const LedgerReader& r) {
  const double s = SignOf(v), n = r.Num(kNum);
  const double cost = RoundValue(n * r.Num(kBprice));
  switch (v) {
    case Verb::kIn:
    case Verb::kOut:
      return {s * n, s * r.Num(kTotal), s * r.Num(kDist), s * r.Num(kTaxt), s * cost};
    case Verb::kJJ:
      return {n, RoundValue(n * r.Num(kJjPrice)), 0, 0, 0};
    default:
      return {s * n, s * cost, 0, 0, 0};
  }
}

std::string Plain(TJxcData& b, Verb v, Dim d, Str all, Str bgdate, Str eddate) {
  ReportFilter f("", all, bgdate, eddate);
  LedgerReader r = Reader(b);
  const Keys keys(b, d);
  Groups<5> groups;
  WalkLedger(r, f, DateTest::kPeriod, KindsOf(v), [&](Kind) {
    auto* g = groups.Of(keys.Of(r));
    if (g == nullptr) return;
    const auto x = ValuesOf(v, r);
    for (int i = 0; i < 5; ++i) g->sum[i] += x[i];
  });
  const bool named = d == Dim::kEmployee || d == Dim::kJJ || d == Dim::kProj;
  const bool margin = v == Verb::kOut && d == Dim::kEmployee;
  std::string header = d == Dim::kDept   ? "Field=i_dept"
                       : d == Dim::kProj ? "Field=i_proj"
                                         : "Field=i_no";
  if (named) header += "\ti_name";
  header += HasMoney(v) ? "\ti_num\ti_total\ti_dist\ti_taxt" : "\ti_num\ti_total";
  if (margin) header += "\ti_btotal\ti_ml";
  CachedLookup names(b, d == Dim::kProj ? "proj" : "employee", d == Dim::kProj ? "i_proj" : "i_no",
                     "i_name");
  GridText out({header});
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key);
    if (named) out.Cell(names(g->key));
    out.R(g->sum[0]).R(g->sum[1]);
    if (HasMoney(v)) out.R(g->sum[2]).R(g->sum[3]);
    if (margin) {
      const double t = RoundValue(g->sum[1]), c = RoundValue(g->sum[4]);
      out.Num(c).Num(RoundValue(t - c - RoundValue(g->sum[3])));
    }
    out.EndRow();
  }
  return out.Take();
}

// The rows of one person or partner: store filter (not for piecework), the client of an
// employee's sales when asked, then kinds and period.
template <class Visit>
void WalkSelected(TJxcData& b, Verb v, Dim d, Str wanted, Str lib, Str cli, Str all, Str bgdate,
                  Str eddate, const std::string* goods, Visit visit) {
  std::string key;
  const Keys keys(b, d);
  if (!keys.Selected(wanted, key)) return;
  ReportFilter f(d == Dim::kJJ ? "" : lib, all, bgdate, eddate);
  const KindSet kinds = KindsOf(v);
  const std::string client = Trim(cli);
  LedgerReader r = Reader(b);
  r.KeepOnly(kinds);
  auto take = [&] {
    if (!IsSameText(keys.Of(r), key) || !f.Store(r.Text(kLib))) return;
    if (!client.empty() && !IsSameText(r.Text(kCli), client)) return;
    if (!kinds.Has(KindOf(r.Text(kSmem))) || !f.Period(r.Text(kDate))) return;
    visit(r);
  };
  if (goods != nullptr) {
    r.ForGoods(*goods, take);
  } else {
    for (bool ok = r.First(); ok; ok = r.Next()) take();
  }
}

std::string Level1(TJxcData& b, Verb v, Dim d, Str wanted, Str lib, Str cli, Str all, Str bgdate,
                   Str eddate) {
  Groups<4> groups;
  // An employee's or a department's sales are totalled at the list price, quantity × price
  // per row, with the discount beside them in its own column; a client's at their totals.
  const bool list_price = v == Verb::kOut && (d == Dim::kEmployee || d == Dim::kDept);
  WalkSelected(b, v, d, wanted, lib, cli, all, bgdate, eddate, nullptr, [&](LedgerReader& r) {
    if (auto* g = groups.Of(r.Text(kNo), {r.Text(kUnit)})) {
      auto x = ValuesOf(v, r);
      if (list_price) x[1] = SignOf(v) * RoundValue(r.Num(kNum) * r.Num(kPrice));
      for (int i = 0; i < 4; ++i) g->sum[i] += x[i];
    }
  });
  const bool partner = d == Dim::kProvider || d == Dim::kClient;
  std::string header =
      partner ? "Field=i_no\ti_num\ti_total\ti_unit" : "Field=i_no\ti_unit\ti_num\ti_total";
  if (HasMoney(v)) header += "\ti_dist\ti_taxt";
  GridText out({header});
  for (auto* g : groups.Sorted()) {
    out.Cell(g->key);
    if (partner) {
      out.R(g->sum[0]).R(g->sum[1]).Cell(g->texts[0]);
    } else {
      out.Cell(g->texts[0]).R(g->sum[0]).R(g->sum[1]);
    }
    if (HasMoney(v)) out.R(g->sum[2]).R(g->sum[3]);
    out.EndRow();
  }
  return out.Take();
}

// Level 2 lines. `extra_price` writes the price a second time before the formula (the sales
// lines of one client); a project's requisition lines have their own layout.
std::string Level2(TJxcData& b, Verb v, Dim d, Str wanted, Str lib, Str cli, Str no, Str all,
                   Str bgdate, Str eddate, bool extra_price = false) {
  const bool proj = d == Dim::kProj;
  std::string header;
  if (proj) {
    header =
        "Field=i_btype\ti_bno\ti_smem\ti_date\ti_unit\ti_num\ti_price\ti_price\ti_total\t"
        "i_calcnum";
  } else {
    header = "Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total";
    if (HasMoney(v)) header += "\ti_dist\ti_taxt";
    if (extra_price) header += "\ti_price";
    header += "\ti_calcnum\ti_pno\ti_bdate";
  }
  GridText out({header});
  WalkSelected(b, v, d, wanted, lib, cli, all, bgdate, eddate, &no, [&](LedgerReader& r) {
    const auto x = ValuesOf(v, r);
    if (proj) {
      out.Cell(r.Text(kBtype)).Cell(r.Text(kBno)).Cell(r.Text(kSmem)).Cell(r.Text(kDate));
      out.Cell(r.Text(kUnit)).Num(x[0]).Num(r.Num(kBprice)).Num(r.Num(kBprice)).Num(x[1]);
      out.Cell(r.Text(kCalcnum)).EndRow();
      return;
    }
    out.Cell(r.Text(kSmem)).Cell(r.Text(kBtype)).Cell(r.Text(kBno)).Cell(r.Text(kDate)).Num(x[0]);
    const double price = v == Verb::kJJ ? r.Num(kJjPrice)
                         : HasMoney(v)  ? r.Num(kPrice)
                                        : r.Num(kBprice);
    out.Num(price).Num(x[1]);
    if (HasMoney(v)) out.Num(x[2]).Num(x[3]);
    if (extra_price) out.Num(price);
    out.Cell(r.Text(kCalcnum)).Cell(r.Text(kPno)).Cell(r.Text(kBdate)).EndRow();
  });
  return out.Take();
}

}  // namespace

// ---- Plain level ----
std::string Rep_Lib_Get_Employee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kGet, Dim::kEmployee, all, bgdate, eddate);
}
std::string Rep_Lib_Get_Dept(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kGet, Dim::kDept, all, bgdate, eddate);
}
std::string Rep_Lib_CP_Employee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kCP, Dim::kEmployee, all, bgdate, eddate);
}
std::string Rep_Lib_CP_Dept(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kCP, Dim::kDept, all, bgdate, eddate);
}
std::string Rep_Lib_In_Employee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kIn, Dim::kEmployee, all, bgdate, eddate);
}
std::string Rep_Lib_In_Dept(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kIn, Dim::kDept, all, bgdate, eddate);
}
std::string Rep_Lib_Out_Employee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kOut, Dim::kEmployee, all, bgdate, eddate);
}
std::string Rep_Lib_Out_Dept(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kOut, Dim::kDept, all, bgdate, eddate);
}
std::string Rep_Lib_In_Provider(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kIn, Dim::kProvider, all, bgdate, eddate);
}
std::string Rep_Lib_JJ_Employee(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kJJ, Dim::kJJ, all, bgdate, eddate);
}
std::string Rep_Lib_Get_Proj(TJxcData& b, Str all, Str bgdate, Str eddate) {
  return Plain(b, Verb::kGet, Dim::kProj, all, bgdate, eddate);
}

namespace {

// A bill's paid amount, which each of its ledger rows carries, counted once per bill: at the
// first row of each run of rows of one bill; a bill met again after other bills (the posting
// writes a bill's rows together, so only a ledger written otherwise has one) is found at the
// end, by the hash of its type and number and then by the texts, and taken back.
class PaidOncePerBill {
 public:
  void Row(std::string_view type, std::string_view no, double* to, double paid) {
    if (type == last_type_ && no == last_no_ && !seen_.empty()) return;
    last_type_.assign(type);
    last_no_.assign(no);
    const size_t at = keys_.size();
    keys_ += type;
    keys_ += '\t';
    keys_ += no;
    const std::string_view key(keys_.data() + at, keys_.size() - at);
    seen_.push_back({std::hash<std::string_view>()(key), static_cast<uint32_t>(at),
                     static_cast<uint32_t>(key.size()), to, paid});
    *to += paid;
  }
  void TakeBackRepeats() {
    std::sort(seen_.begin(), seen_.end(), [](const Seen& a, const Seen& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.at < b.at;
    });
    for (size_t i = 0; i < seen_.size(); ++i) {
      for (size_t k = i; k > 0 && seen_[k - 1].hash == seen_[i].hash; --k) {
        if (Key(seen_[k - 1]) == Key(seen_[i])) {
          *seen_[i].to -= seen_[i].paid;
          break;
        }
      }
    }
  }

 private:
  struct Seen {
    size_t hash;
    uint32_t at, size;  // the key's place in keys_
    double* to;
    double paid;
  };
  std::string_view Key(const Seen& s) const { return std::string_view(keys_).substr(s.at, s.size); }
  std::string keys_, last_type_, last_no_;
  std::vector<Seen> seen_;
};

}  // namespace

// Sales per client; walk-in sales (no client) under "匿名"; the paid amount once per bill.
std::string Rep_Lib_Out_Client(TJxcData& b, Str all, Str bgdate, Str eddate, Str make) {
  ReportFilter f("", all, bgdate, eddate);
  LedgerReader r(
      b, {kSmem, kBtype, kBno, kNum, kTotal, kBprice, kDist, kTaxt, kDate, kMake, kCli, kG});
  const KindSet kinds = {Kind::kSale, Kind::kSaleBack};
  const std::string maker = Trim(make);
  static const std::string kSaleBackBill = G("销售退货单");
  PaidOncePerBill paid;
  Groups<6> groups;
  r.KeepOnly(kinds);
  for (bool ok = r.First(); ok; ok = r.Next()) {
    if (!kinds.Has(KindOf(r.Text(kSmem)))) continue;
    if (!maker.empty() && !IsSameText(r.Text(kMake), maker)) continue;
    if (!f.Period(r.Text(kDate))) continue;
    const std::string_view cli = r.Text(kCli);
    auto* g = groups.Of(cli.empty() ? std::string_view(Anonymous()) : cli);
    const double n = r.Num(kNum);
    auto& s = g->sum;
    s[0] -= n, s[1] -= r.Num(kTotal), s[2] -= RoundValue(n * r.Num(kBprice));
    s[4] -= r.Num(kDist), s[5] -= r.Num(kTaxt);
    paid.Row(r.Text(kBtype), r.Text(kBno), &s[3],
             r.Text(kBtype) == kSaleBackBill ? -r.Num(kG) : r.Num(kG));
  }
  paid.TakeBackRepeats();
  GridText out({"Field=i_no\ti_num\ti_total\ti_btotal\ti_ml\ti_g\ti_dist\ti_taxt"});
  for (auto* g : groups.Sorted()) {
    const double t = RoundValue(g->sum[1]), c = RoundValue(g->sum[2]), tax = RoundValue(g->sum[5]);
    out.Cell(g->key).R(g->sum[0]).Num(t).Num(c).Num(RoundValue(t - c - tax)).R(g->sum[3]);
    out.R(g->sum[4]).Num(tax).EndRow();
  }
  return out.Take();
}

// ---- Level 1 ----
std::string Rep_Lib_Get_Employee_MX1(TJxcData& b, Str make, Str lib, Str all, Str bgdate,
                                     Str eddate) {
  return Level1(b, Verb::kGet, Dim::kEmployee, make, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_CP_Employee_MX1(TJxcData& b, Str make, Str lib, Str all, Str bgdate,
                                    Str eddate) {
  return Level1(b, Verb::kCP, Dim::kEmployee, make, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_In_Employee_MX1(TJxcData& b, Str make, Str lib, Str all, Str bgdate,
                                    Str eddate) {
  return Level1(b, Verb::kIn, Dim::kEmployee, make, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_Get_Dept_MX1(TJxcData& b, Str dept, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kGet, Dim::kDept, dept, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_CP_Dept_MX1(TJxcData& b, Str dept, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kCP, Dim::kDept, dept, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_In_Dept_MX1(TJxcData& b, Str dept, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kIn, Dim::kDept, dept, lib, "", all, bgdate, eddate);
}
// The sales of one employee or department per goods, at the ledger's totals so that the goods
// add up to the plain level.
std::string Rep_Lib_Out_Dept_MX1(TJxcData& b, Str dept, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kOut, Dim::kDept, dept, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_Out_Employee_MX1(TJxcData& b, Str make, Str lib, Str cli, Str all, Str bgdate,
                                     Str eddate) {
  return Level1(b, Verb::kOut, Dim::kEmployee, make, lib, cli, all, bgdate, eddate);
}
std::string Rep_Lib_In_Provider_MX1(TJxcData& b, Str pro, Str lib, Str all, Str bgdate,
                                    Str eddate) {
  return Level1(b, Verb::kIn, Dim::kProvider, pro, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_Out_Client_MX1(TJxcData& b, Str cli, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kOut, Dim::kClient, cli, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_Get_Proj_MX1(TJxcData& b, Str proj, Str lib, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kGet, Dim::kProj, proj, lib, "", all, bgdate, eddate);
}
std::string Rep_Lib_JJ_Employee_MX1(TJxcData& b, Str make, Str all, Str bgdate, Str eddate) {
  return Level1(b, Verb::kJJ, Dim::kJJ, make, "", "", all, bgdate, eddate);
}

// ---- Level 2 ----
std::string Rep_Lib_Get_Employee_MX2(TJxcData& b, Str make, Str lib, Str no, Str all, Str bgdate,
                                     Str eddate) {
  return Level2(b, Verb::kGet, Dim::kEmployee, make, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_CP_Employee_MX2(TJxcData& b, Str make, Str lib, Str no, Str all, Str bgdate,
                                    Str eddate) {
  return Level2(b, Verb::kCP, Dim::kEmployee, make, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_In_Employee_MX2(TJxcData& b, Str make, Str lib, Str no, Str all, Str bgdate,
                                    Str eddate) {
  return Level2(b, Verb::kIn, Dim::kEmployee, make, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_Get_Dept_MX2(TJxcData& b, Str dept, Str lib, Str no, Str all, Str bgdate,
                                 Str eddate) {
  return Level2(b, Verb::kGet, Dim::kDept, dept, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_CP_Dept_MX2(TJxcData& b, Str dept, Str lib, Str no, Str all, Str bgdate,
                                Str eddate) {
  return Level2(b, Verb::kCP, Dim::kDept, dept, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_In_Dept_MX2(TJxcData& b, Str dept, Str lib, Str no, Str all, Str bgdate,
                                Str eddate) {
  return Level2(b, Verb::kIn, Dim::kDept, dept, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_Out_Dept_MX2(TJxcData& b, Str dept, Str lib, Str no, Str all, Str bgdate,
                                 Str eddate) {
  return Level2(b, Verb::kOut, Dim::kDept, dept, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_Out_Employee_MX2(TJxcData& b, Str make, Str lib, Str cli, Str no, Str all,
                                     Str bgdate, Str eddate) {
  return Level2(b, Verb::kOut, Dim::kEmployee, make, lib, cli, no, all, bgdate, eddate);
}
std::string Rep_Lib_In_Provider_MX2(TJxcData& b, Str pro, Str lib, Str no, Str all, Str bgdate,
                                    Str eddate) {
  return Level2(b, Verb::kIn, Dim::kProvider, pro, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_Out_Client_MX2(TJxcData& b, Str cli, Str lib, Str no, Str all, Str bgdate,
                                   Str eddate) {
  return Level2(b, Verb::kOut, Dim::kClient, cli, lib, "", no, all, bgdate, eddate, true);
}
std::string Rep_Lib_Get_Proj_MX2(TJxcData& b, Str proj, Str lib, Str no, Str all, Str bgdate,
                                 Str eddate) {
  return Level2(b, Verb::kGet, Dim::kProj, proj, lib, "", no, all, bgdate, eddate);
}
std::string Rep_Lib_JJ_Employee_MX2(TJxcData& b, Str make, Str no, Str all, Str bgdate,
                                    Str eddate) {
  return Level2(b, Verb::kJJ, Dim::kJJ, make, "", "", no, all, bgdate, eddate);
}

}  // namespace qirn
