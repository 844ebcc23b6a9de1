// Vouchers made from bills: the posted stock movements and the settlement, receipt, payment
// and fee bills of a period, summed per bill type and account and written as the account
// books' voucher exchange text. Every voucher written balances: the partner account carries
// the amount with its tax. Nothing in the book changes.
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/record_finds.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// "<key>=<account>" lines as a map by the folded key.
using AccountMap = std::unordered_map<std::string, std::string>;

AccountMap ReadMap(const std::string& lines) {
  AccountMap m;
  for (const std::string& l : SplitLines(lines)) {
    const std::string key = Trim(StrBefore("=", l));
    if (!key.empty()) m.emplace(FoldedText(key), Trim(StrAfter("=", l)));
  }
  return m;
}

std::string Lookup(const AccountMap& m, std::string_view key) {
  auto it = m.find(FoldedText(Trim(key)));
  return it == m.end() ? "" : it->second;
}

// The code of a fixed account by its caption, from "<caption>=<key>=<code>" lines.
AccountMap ReadFixedAccounts(const std::string& lines) {
  AccountMap m;
  for (const std::string& l : SplitLines(lines)) {
    m.emplace(StrBefore("=", l), StrAfter("=", StrAfter("=", l)));
  }
  return m;
}

// One sum: a bill type and an account (and, for fees, the fee item's account), amounts A, B, C.
struct SumLine {
  std::string type, account, fee_account;
  double a = 0, b = 0, c = 0;
};

class SumList {
 public:
  void Add(const std::string& type, const std::string& account, double a, double b, double c,
           const std::string& fee_account = "") {
    std::string key = type + '\t' + account + '\t' + fee_account;
    auto [it, made] = index_.emplace(std::move(key), lines_.size());
    if (made) lines_.push_back({type, account, fee_account});
    SumLine& s = lines_[it->second];
    s.a = RoundValue(s.a + a);
    s.b = RoundValue(s.b + b);
    s.c = RoundValue(s.c + c);
  }
  const std::vector<SumLine>& lines() const { return lines_; }

 private:
  std::vector<SumLine> lines_;
  std::unordered_map<std::string, size_t> index_;
};

// Writes the vouchers of the sum list.
class VoucherWriter {
 public:
  explicit VoucherWriter(const AccountMap& fixed) : fixed_(fixed) {}

  void Write(const SumLine& s);
  std::string Text() const { return out_; }

 private:
  std::string Code(const char* caption) const {
    auto it = fixed_.find(G(caption));
    return it == fixed_.end() ? "" : it->second;
  }
  // The sum line's own account, or the fixed account's code when it has none.
  std::string LineAccount(const SumLine& s, const char* caption) const {
    return s.account.empty() ? Code(caption) : s.account;
  }
  // Starts a voucher: its head is written with its first entry, so a voucher whose amounts all
  // round to 0.00 is left out rather than written as a head alone.
  void Voucher(const char* kind) { head_ = G("<凭证:转帐-") + G(kind) + ">"; }
  // An entry; nothing for an amount that rounds to 0.
  void Entry(const char* summary, const std::string& account, bool debit, double amount) {
    const double v = Round2(amount);
    if (v == 0) return;
    if (!head_.empty()) Line(std::exchange(head_, std::string()));
    Line(G("<摘要:") + G(summary) + G("><科目代码:") + account + "> " +
         (debit ? G("<输入借方:") : G("<输入贷方:")) + FloatText(v) + ">");
  }
  void Line(const std::string& l) {
    if (!out_.empty()) out_ += "\r\n";
    out_ += l;
  }
  // A voucher of two entries of one amount (none for 0): the first on the debit side when
  // `first_debit`, the second, a fixed account summarised by its caption, on the other.
  void Pair(double amount, const char* kind, const char* summary, const std::string& account,
            bool first_debit, const char* other) {
    if (amount == 0) return;
    Voucher(kind);
    Entry(summary, account, first_debit, amount);
    Entry(other, Code(other), !first_debit, amount);
  }
  // The partner's amount: the line's amount and its tax, each rounded as written.
  static double WithTax(double a, double c) { return Round2(Round2(a) + Round2(c)); }

  const AccountMap& fixed_;
  std::string out_;
  std::string head_;  // the head of the voucher begun, until its first entry
};

void VoucherWriter::Write(const SumLine& s) {
  const double a = s.a, b = s.b, c = s.c;
  const std::string& t = s.type;
  auto is = [&](const char* type) { return t == G(type); };
  if (is("销售出库单") || is("销售退货单")) {
    if (a == 0 && b == 0) return;
    const bool sale = is("销售出库单");  // a return books every entry on the other side
    Voucher(sale ? "销售出库" : "销售退货");
    if (b != 0) {
      Entry(sale ? "销售出库" : "销售退货", LineAccount(s, "库存商品"), !sale, b);
      Entry("销售成本", Code("销售成本"), sale, b);
    }
    if (a != 0) Entry("销售收入", Code("销售收入"), !sale, a);
    Entry("应收帐款", Code("应收帐款"), sale, WithTax(a, c));
    if (c != 0) Entry("应交销项税", Code("应交销项税"), !sale, c);
  } else if (is("进货入库单") || is("退货单")) {
    if (a == 0) return;
    const bool in = is("进货入库单");
    Voucher(in ? "进货入库" : "进货退货");
    Entry(in ? "进货入库" : "进货退货", LineAccount(s, "库存商品"), in, a);
    Entry("应付帐款", Code("应付帐款"), !in, WithTax(a, c));
    if (c != 0) Entry("应交进项税", Code("应交进项税"), in, c);
  } else if (is("产成品入库单")) {
    Pair(a, "产成品入库", "产成品入库", LineAccount(s, "库存商品"), true, "生产成本");
  } else if (is("报损单")) {
    Pair(a, "报损", "报损", LineAccount(s, "库存商品"), false, "流动资产损益");
  } else if (is("盘点盈亏单")) {
    Pair(a > 0 ? a : -a, "盘点", "盘点", LineAccount(s, "库存商品"), a > 0, "流动资产损益");
  } else if (is("领料单")) {
    Pair(a, "领料", "领料", LineAccount(s, "原材料"), false, "生产成本");
  } else if (is("退料单")) {
    Pair(a, "退料", "退料", LineAccount(s, "原材料"), true, "生产成本");
  } else if (is("进货结算单")) {
    if (a != 0) Pair(a, "进货结算", "进货结算", LineAccount(s, "收付款结算"), false, "应付帐款");
    else Pair(b, "进货结算", "进货结算", Code("销售成本"), true, "应付帐款");
  } else if (is("付款单")) {
    // A payment, named so (not a receipt).
    Pair(a, "付款", "付款", LineAccount(s, "收付款结算"), false, "应付帐款");
  } else if (is("应付款单")) {
    if (a != 0) Pair(a, "付收款", "付款", LineAccount(s, "收付款结算"), false, "其他业务支出");
    else Pair(b, "付收款", "付款", Code("销售成本"), true, "其他业务支出");
  } else if (is("销售结算单")) {
    if (a != 0) Pair(a, "销售结算", "销售结算", LineAccount(s, "收付款结算"), true, "应收帐款");
    else Pair(b, "销售结算", "销售结算", Code("销售收入"), false, "应收帐款");
  } else if (is("收款单")) {
    Pair(a, "收款", "收款", LineAccount(s, "收付款结算"), true, "应收帐款");
  } else if (is("应收款单")) {
    if (a != 0) Pair(a, "收款", "收款", LineAccount(s, "收付款结算"), true, "其他业务收入");
    else Pair(b, "收款", "收款", Code("销售收入"), false, "其他业务收入");
  } else if (is("费用单")) {
    if (a == 0) return;
    Voucher("费用");
    Entry("费用", LineAccount(s, "收付款结算"), false, a);
    Entry("费用", s.fee_account.empty() ? Code("费用") : s.fee_account, true, a);
  }
}

// The ledger's movements by bill type and goods account: (A, B, C) as the bill type counts
// them; movements of other kinds (transfers, lending, openings) add nothing.
void AddLedgerRows(TBaseTable& ledger, const DateRangeFilter& period, const AccountMap& goods,
                   SumList& sums) {
  if (!ledger.Open("libinfo")) return;
  const std::string sale = G("销售出库单"), sale_back = G("销售退货单"), in = G("进货入库单"),
                    back = G("退货单"), made = G("产成品入库单"), count = G("盘点盈亏单"),
                    material_back = G("退料单"), loss = G("报损单"), material = G("领料单");
  for (bool ok = ledger.First(); ok; ok = ledger.Next()) {
    if (!period.Takes(ledger.FieldValue("i_date"))) continue;
    const std::string type = Trim(ledger.FieldValue("i_btype"));
    const double total = ToFloat(Trim(ledger.FieldValue("i_total")));
    const double cost = ToFloat(Trim(ledger.FieldValue("i_num"))) *
                        ToFloat(Trim(ledger.FieldValue("i_bprice")));
    const double tax = ToFloat(Trim(ledger.FieldValue("i_taxt")));
    const double v = total != 0 ? total : cost;
    double a, b = 0, c = 0;
    if (type == sale || type == back) {
      a = -total, b = -cost, c = -tax;
    } else if (type == sale_back || type == in) {
      a = total, b = cost, c = tax;
    } else if (type == made || type == count || type == material_back) {
      a = v;
    } else if (type == loss || type == material) {
      a = -v;
    } else {
      continue;
    }
    sums.Add(type, Lookup(goods, ledger.FieldValue("i_no")), a, b, c);
  }
}

// The money bills of one head and detail table: settlements, receivables or payables, and
// receipts or payments, each under the account of its settlement mode.
void AddMoneyBills(TBaseTable& heads, TBaseTable& lines, const char* head_table,
                   const char* line_table, const char* settle_type, const char* owe_type,
                   const char* cash_type, const DateRangeFilter& period, const AccountMap& modes,
                   SumList& sums) {
  if (!heads.Open(head_table) || !lines.Open(line_table)) return;
  const std::string settle = G(settle_type), owe = G(owe_type), cash = G(cash_type);
  for (bool ok = heads.First(); ok; ok = heads.Next()) {
    if (!period.Takes(heads.FieldValue("i_date"))) continue;
    const std::string type = Trim(heads.FieldValue("i_btype"));
    if (type != settle && type != owe && type != cash) continue;
    double paid = 0, owed = 0;
    bool settles_bills = false;  // its lines name the bills they settle
    for (int32_t rec : RecordsOf2(lines, "i_btype", type, "i_bno", Trim(heads.FieldValue("i_bno")))) {
      if (!lines.GoToRecord(rec)) continue;
      paid += ToFloat(Trim(lines.FieldValue("i_g")));
      owed += ToFloat(Trim(lines.FieldValue("i_s")));
      settles_bills = settles_bills || !IsBlank(lines.FieldValue("i_obtype"));
    }
    const std::string account = Lookup(modes, heads.FieldValue("i_mode"));
    if (type == cash || (type == settle && settles_bills)) {
      sums.Add(type, account, Round2(paid), 0, 0);
    } else {
      sums.Add(type, account, Round2(owed), Round2(paid), 0);
    }
  }
}

// The fee bills: each fee row under its settlement mode's account and its fee item's account.
void AddFeeBills(TBaseTable& heads, TBaseTable& lines, const DateRangeFilter& period,
                 const AccountMap& modes, const AccountMap& fees, SumList& sums) {
  if (!heads.Open("feeio") || !lines.Open("fee")) return;
  const std::string fee_bill = G("费用单");
  for (bool ok = heads.First(); ok; ok = heads.Next()) {
    if (!period.Takes(heads.FieldValue("i_date"))) continue;
    const std::string account = Lookup(modes, heads.FieldValue("i_mode"));
    for (int32_t rec : RecordsOf2(lines, "i_btype", Trim(heads.FieldValue("i_btype")), "i_bno",
                                  Trim(heads.FieldValue("i_bno")))) {
      if (!lines.GoToRecord(rec)) continue;
      sums.Add(fee_bill, account, ToFloat(Trim(lines.FieldValue("i_total"))), 0, 0,
               Lookup(fees, lines.FieldValue("i_fproj")));
    }
  }
}

}  // namespace

std::string TJxcData::fin_All(const std::string& all, const std::string& bgdate,
                              const std::string& eddate) {
  const AccountMap fixed = ReadFixedAccounts(ReadConfigMap());
  const AccountMap modes = ReadMap(ReadModeAccounts());
  const AccountMap goods = ReadMap(ReadWareAccounts());
  const AccountMap fees = ReadMap(ReadFeeAccounts());
  const DateRangeFilter period(all, bgdate, eddate);
  SumList sums;
  AddLedgerRows(*Cursor, period, goods, sums);
  AddMoneyBills(*Cursor, *Cursor2, "wfio", "wf", "进货结算单", "应付款单", "付款单", period, modes,
                sums);
  AddMoneyBills(*Cursor, *Cursor2, "wsio", "ws", "销售结算单", "应收款单", "收款单", period, modes,
                sums);
  AddFeeBills(*Cursor, *Cursor2, period, modes, fees, sums);
  VoucherWriter out(fixed);
  for (const SumLine& s : sums.lines()) out.Write(s);
  return out.Text();
}

}  // namespace qirn
