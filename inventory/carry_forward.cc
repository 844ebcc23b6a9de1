// Carry-forward into a new inventory book: the master data copied, and in the carry-forward
// mode the closing stock, the open receivables and payables, the members' balances and the
// usable coupons written as the new book's openings. The new book is written under a name no
// book list shows and takes its own name only when whole; a failure leaves nothing behind.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/running_ledger.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/part_book.h"

namespace qirn {
namespace {

const std::string kBookExists = G("R=帐套文件已存在");
const std::string kNotOpened = G("R=没有正确打开文件");
const std::string kCarried = G("结转余额");
const std::string kOpening = G("期初");
const std::string kAnonymous = G("匿名");

// The tables that hold business rather than master data: the carry-forward and the master
// data modes leave them behind.
constexpr const char* kBusinessTables[] = {"bg",   "libio", "lib",  "ordio", "ord",  "libinfo", "wsio",
                                           "ws",   "wsbg",  "wfio", "wf",    "wfbg", "feeio",   "fee",
                                           "acc",  "cb",    "jf",   "val",   "Juan"};

// The master tables the chosen-data mode copies, each with the words that choose it.
struct Chosen {
  const char* table;
  std::vector<const char*> words;  // UTF-8
};
const std::vector<Chosen>& ChosenTables() {
  static const std::vector<Chosen> kChosen = {
      {"wareno", {"商品"}},      {"mytype", {"商品"}},         {"client", {"客户"}},
      {"provider", {"供货商"}},  {"wltype", {"客户", "供货商"}}, {"employee", {"员工"}},
      {"dept", {"员工"}},        {"mymemo", {"摘要"}},         {"libname", {"仓库"}},
      {"mode", {"结算方式"}},    {"feeitem", {"费用项目"}},    {"myUser", {}},
  };
  return kChosen;
}

bool CopiedInMode(const std::string& table, const std::string& mode, const TextList& words) {
  if (mode == "0" || mode == "1") {
    for (const char* t : kBusinessTables) {
      if (IsSameText(table, t)) return false;
    }
    return true;
  }
  if (mode != "3") return true;
  for (const Chosen& c : ChosenTables()) {
    if (!IsSameText(table, c.table)) continue;
    if (c.words.empty()) return true;  // the operators go with every choice
    for (const char* w : c.words) {
      for (const std::string& l : words) {
        if (IsSameText(Trim(l), G(w))) return true;
      }
    }
    return false;
  }
  return false;
}

// Where each field of a source table lands in the open target table: the n-th field of a
// name goes to the n-th field of that name, so that a repeated name keeps both values
// (-1: the target lacks it).
std::vector<int> FieldMap(const TBaseTable& from, const TBaseTable& to) {
  std::unordered_map<std::string, int> seen;
  std::vector<int> map;
  for (const TableField& f : from.Fields()) {
    int occurrence = seen[FoldedText(f.name)]++;
    int found = -1;
    for (int i = 0; i < to.FieldCount() && found < 0; ++i) {
      if (IsSameText(to.Fields()[i].name, f.name) && occurrence-- == 0) found = i;
    }
    map.push_back(found);
  }
  return map;
}

// Appends the current source record to the target, field by field, values trimmed.
bool CopyRecord(TBaseTable& from, TBaseTable& to, const std::vector<int>& map,
                std::vector<std::string>& values) {
  values.resize(map.size());
  for (size_t i = 0; i < map.size(); ++i) values[i] = Trim(from.FieldByIndex(static_cast<int>(i)));
  return to.AppendRowByIndex(map, values);
}

// An open amount of one partner.
struct Debt {
  std::string partner;
  double increase = 0, paid = 0;
};

}  // namespace

std::string TJxcData::get_out_book(const std::string& group_folder, const std::string& book) {
  for (int n = 1; n <= 10000; ++n) {
    const std::string name = book + "_" + std::to_string(n);
    if (!FileExists(JoinPath(group_folder, name + ".jdb"))) return name;
  }
  return book;
}

std::string TJxcData::Out_book(const std::string& group_folder, const std::string& new_book,
                               const std::string& mode, const std::string& txt,
                               const std::string& ver, const std::string& verb,
                               const std::string& auto_ysyf) {
  // The new book stays in the group's folder.
  if (!IsSafeNewBookName(new_book)) return kNotOpened;
  const std::string file = JoinPath(group_folder, new_book + ".jdb");
  if (FileExists(file)) return kBookExists;
  // Its temporary name is this command's own: another book may carry forward into the same
  // new book at once.
  PartBook part(file, part_ext::kCarry, true);
  part.Clear();  // what an earlier process of the same number left
  TBaseTable& to = *TargetCursor;
  auto close_target = [&] {
    to.Open("");
    TargetDb->Close();
  };
  close_target();
  if (!TargetDb->Open(part.part(), ver, verb, "0")) {
    close_target();
    return kNotOpened;
  }
  bool ok = true;
  try {
    // The new book's writes go out together: it is no book until it takes its name.
    BookFileBatch batch(&TargetDb->File());
    for (const JxcTableDef& t : JxcBookTables()) {
      ok = TargetDb->CreateTable(t.name, std::vector<std::string>(t.fields.begin(), t.fields.end())) && ok;
    }
    // The current book's tables, in file order, into the tables of the same names.
    const TextList words = NonBlankLines(txt);
    TBaseTable& from = *Cursor;
    std::vector<std::string> values;
    for (const std::string& table : BookDb->TableNameList()) {
      if (!CopiedInMode(table, mode, words) || !to.Open(table) || !from.Open(table)) continue;
      const std::vector<int> map = FieldMap(from, to);
      for (bool more = from.First(); more; more = from.Next()) {
        ok = CopyRecord(from, to, map, values) && ok;
      }
    }
    if (mode == "0") {
      ok = CarryOpeningStock() && ok;
      ok = CarryOpeningDebts(true, auto_ysyf == "1") && ok;
      ok = CarryOpeningDebts(false, auto_ysyf == "1") && ok;
      ok = CarryMemberBalances("jf") && ok;
      ok = CarryMemberBalances("val") && ok;
      ok = CarryCoupons() && ok;
    }
    batch.Commit();
  } catch (...) {
    close_target();
    throw;
  }
  close_target();
  if (ok && part.Place()) return "R=OK";
  return FileExists(file) ? kBookExists : "R=NO";
}

// The closing stock of each goods and store: the balances of the ledger's last row of each of
// its batches, as the ledger holds them (found through the ledger's index of goods, store and
// batch, which posting keeps). A goods is opened in its small unit.
bool TJxcData::CarryOpeningStock() {
  struct Stock {
    std::string goods, store, unit;
    double quantity = 0, amount = 0;
  };
  std::vector<Stock> batches;
  TBaseTable& ledger = *Cursor;
  if (ledger.Open("libinfo")) {
    static const IndexDef by_stock = {{"i_no", false}, {"i_lib", false}, {"i_pno", false}};
    std::vector<int32_t> latest;
    ledger.ScanIndex(by_stock, {}, [&](const IndexKey&, const std::vector<int32_t>& recs) {
      if (!recs.empty()) latest.push_back(recs.back());
      return true;
    });
    ledger.SortInTableOrder(latest);
    const int no = ledger.FieldIndex("i_no"), lib = ledger.FieldIndex("i_lib"),
              unit = ledger.FieldIndex("i_unit"), bnum = ledger.FieldIndex("i_bnum"),
              btotal = ledger.FieldIndex("i_btotal");
    for (int32_t rec : latest) {
      if (!ledger.GoToRecord(rec)) continue;
      Stock s{Trim(ledger.FieldByIndex(no)), Trim(ledger.FieldByIndex(lib)),
              Trim(ledger.FieldByIndex(unit)), ToFloat(Trim(ledger.FieldByIndex(bnum))),
              ToFloat(Trim(ledger.FieldByIndex(btotal)))};
      if (!s.goods.empty()) batches.push_back(std::move(s));
    }
  }
  std::map<std::string, Stock> stock;  // by goods and store, folded
  for (const Stock& b : batches) {
    Stock& s = stock[FoldedText(b.goods) + '\t' + FoldedText(b.store)];
    if (s.goods.empty()) s = Stock{b.goods, b.store, b.unit, 0, 0};
    s.quantity += b.quantity;
    s.amount += b.amount;
  }
  bool ok = true;
  for (const char* table : {"bg", "libinfo"}) {
    TBaseTable& to = *TargetCursor;
    if (!to.Open(table)) continue;
    const bool ledger_rows = IsSameText(table, "libinfo");
    for (const auto& [key, s] : stock) {
      const double quantity = RoundValue(s.quantity);
      if (quantity == 0) continue;
      const double amount = RoundValue(s.amount);
      const std::string small = GetGoodsUnits(s.goods).unit;
      const std::string q = FloatText(quantity), a = FloatText(amount),
                        p = FloatText(RoundValue(amount / quantity));
      std::vector<std::string> names = {"i_no", "i_lib", "i_unit", "i_num", "i_total", "i_price"};
      std::vector<std::string> values = {s.goods, s.store, small.empty() ? s.unit : small, q, a, p};
      if (ledger_rows) {
        names.insert(names.end(), {"i_smem", "i_bnum", "i_btotal", "i_bprice"});
        values.insert(values.end(), {kOpening, q, a, p});
      }
      ok = to.AppendRow(names, values) && ok;
    }
  }
  return ok;
}

// The open receivables (of clients) or payables (of suppliers): the openings, the money bills
// and the sales or purchases, per partner. An amount paid in advance stays in the book as a
// negative opening.
bool TJxcData::CarryOpeningDebts(bool receivables, bool auto_ysyf) {
  std::map<std::string, Debt> debts;  // by the folded partner
  auto debt = [&](const std::string& partner) -> Debt& {
    Debt& d = debts[FoldedText(partner)];
    if (d.partner.empty()) d.partner = partner;
    return d;
  };
  TBaseTable& c = *Cursor;
  if (c.Open(receivables ? "wsbg" : "wfbg")) {
    for (bool more = c.First(); more; more = c.Next()) {
      debt(Trim(c.FieldValue("i_no"))).increase += ToFloat(Trim(c.FieldValue("i_total")));
    }
  }
  const std::string cash = receivables ? G("收款单") : G("付款单");
  if (c.Open(receivables ? "ws" : "wf")) {
    for (bool more = c.First(); more; more = c.Next()) {
      Debt& d = debt(Trim(c.FieldValue("i_no")));
      if (Trim(c.FieldValue("i_btype")) != cash) d.increase += ToFloat(Trim(c.FieldValue("i_s")));
      d.paid += ToFloat(Trim(c.FieldValue("i_g")));
    }
  }
  const std::string out = receivables ? G("销售出库单") : G("进货入库单");
  const std::string back = receivables ? G("销售退货单") : G("退货单");
  if (c.Open("libio")) {
    for (bool more = c.First(); more; more = c.Next()) {
      const std::string type = Trim(c.FieldValue("i_btype"));
      if (type != out && type != back) continue;
      const double s = ToFloat(Trim(c.FieldValue("i_s"))), g = ToFloat(Trim(c.FieldValue("i_g")));
      if (!auto_ysyf && g == 0) continue;
      std::string partner = Trim(c.FieldValue(receivables ? "i_cli" : "i_pro"));
      if (partner.empty()) partner = kAnonymous;
      const double sign = type == back ? -1 : 1;
      Debt& d = debt(partner);
      d.increase += sign * (s == 0 && g != 0 ? g : s);
      d.paid += sign * g;
    }
  }
  std::vector<const Debt*> order;
  for (const auto& [key, d] : debts) order.push_back(&d);
  std::stable_sort(order.begin(), order.end(), [](const Debt* a, const Debt* b) {
    return ListOrderCompare(a->partner, b->partner) < 0;
  });
  TBaseTable& to = *TargetCursor;
  if (!to.Open(receivables ? "wsbg" : "wfbg")) return true;
  bool ok = true;
  for (const Debt* d : order) {
    const double increase = RoundValue(d->increase), paid = RoundValue(d->paid);
    const double open = RoundValue(increase - paid);
    if (increase == 0 && paid == 0 && open == 0) continue;
    ok = to.AppendRow({"i_no", "i_total"}, {d->partner, FloatText(open)}) && ok;
  }
  return ok;
}

// Each member's points or stored-value balance (the last row's), as one row of the new book.
bool TJxcData::CarryMemberBalances(const char* table) {
  std::unordered_map<std::string, std::pair<std::string, std::string>> last;  // number, balance
  TBaseTable& c = *Cursor;
  if (c.Open(table)) {
    for (bool more = c.First(); more; more = c.Next()) {
      std::string no = Trim(c.FieldValue("i_no"));
      if (no.empty()) continue;
      const std::string key = FoldedText(no);
      last[key] = {std::move(no), FloatText(ToFloat(Trim(c.FieldValue("i_l"))))};
    }
  }
  TextList members;
  for (const auto& [key, m] : last) members.push_back(m.first + "=" + m.second);
  std::stable_sort(members.begin(), members.end(),
                   [](const std::string& a, const std::string& b) { return ListOrderCompare(a, b) < 0; });
  TBaseTable& to = *TargetCursor;
  if (!to.Open(table)) return true;
  const std::string today = DateToText(Now());
  bool ok = true;
  for (const std::string& m : members) {
    const auto& [no, balance] = last[FoldedText(StrBeforeLast("=", m))];
    ok = to.AppendRow({"i_date", "i_no", "i_l", "i_mem"}, {today, no, balance, kCarried}) && ok;
  }
  return ok;
}

bool TJxcData::CarryCoupons() {
  TBaseTable& from = *Cursor;
  TBaseTable& to = *TargetCursor;
  if (!from.Open("juan") || !to.Open("juan")) return true;
  const std::vector<int> map = FieldMap(from, to);
  const std::string today = DateToText(Now());
  std::vector<std::string> values;
  bool ok = true;
  for (bool more = from.First(); more; more = from.Next()) {
    if (IsUsableCoupon(from, today)) ok = CopyRecord(from, to, map, values) && ok;
  }
  return ok;
}

}  // namespace qirn
