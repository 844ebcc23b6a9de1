// Voucher checks of a period: balance, accounts that exist and are detail accounts, amounts
// to two decimals and, in the extended check, auxiliary items the accounts do not keep and
// customers or goods tied to another account. The checks read only; the reply is the list of
// messages, empty when all is well.
#include <algorithm>
#include <map>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// One voucher line of the period, in voucher order.
struct CheckLine {
  std::string key;  // period, type, number and place: the sort key
  std::string period, type, number, code, debit, credit;
  std::string aux[6];  // I_CLI, I_WARENO, I_ASSETNO, I_DEPTNO, I_EMPNO, I_PROJNO
};

constexpr const char* kAuxFields[6] = {"I_CLI",    "I_WARENO", "I_ASSETNO",
                                       "I_DEPTNO", "I_EMPNO",  "I_PROJNO"};
constexpr const char* kAuxFlags[6] = {"I_BLWL",   "I_BLNUM", "I_BLZC",
                                      "I_BLDEPT", "I_BLEMP", "I_BLPROJ"};
constexpr const char* kAuxKinds[6] = {"往来", "商品", "现金流量", "部门", "员工", "项目"};

struct Account {
  std::string full_name;
  std::string flags[6];
};

// A key column: the text cut or zero-padded to its width.
std::string KeyColumn(const std::string& text, int width) {
  return static_cast<int>(text.size()) > width ? text.substr(0, width) : ZeroPad(text, width);
}

// The period's lines of Pz, sorted by period, type, number and stored order.
std::vector<CheckLine> PeriodLines(TBaseTable& t, int period) {
  std::vector<CheckLine> lines;
  if (!t.Open("Pz")) return lines;
  int seq = 0;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (ToInt(t.FieldValue("I_PERIOD")) != period) continue;
    CheckLine l;
    l.period = t.FieldValue("I_PERIOD");
    l.type = t.FieldValue("I_TYPE");
    l.number = t.FieldValue("I_PZH");
    l.code = t.FieldValue("I_KMNO");
    l.debit = t.FieldValue("I_J");
    l.credit = t.FieldValue("I_D");
    for (int i = 0; i < 6; ++i) l.aux[i] = t.FieldValue(kAuxFields[i]);
    l.key = KeyColumn(IntText(period), 4) + KeyColumn(l.type, 4) + KeyColumn(l.number, 6) +
            KeyColumn(IntText(seq++), 6);
    lines.push_back(std::move(l));
  }
  std::stable_sort(lines.begin(), lines.end(), [](const CheckLine& a, const CheckLine& b) {
    return FoldedCompare(a.key, b.key) < 0;
  });
  return lines;
}

std::map<std::string, Account> Accounts(TBaseTable& t) {
  std::map<std::string, Account> m;
  if (!t.Open("Subject")) return m;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    Account a;
    a.full_name = t.FieldValue("I_KM");
    for (int i = 0; i < 6; ++i) a.flags[i] = t.FieldValue(kAuxFlags[i]);
    m.emplace(FoldedText(t.FieldValue("I_KMNO")), std::move(a));
  }
  return m;
}

// Code -> account of a master-data table (Client, Ware).
std::map<std::string, std::string> AccountOfCodes(TBaseTable& t, const char* table) {
  std::map<std::string, std::string> m;
  if (!t.Open(table)) return m;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    m.emplace(FoldedText(t.FieldValue("I_NO")), t.FieldValue("I_KMNO"));
  }
  return m;
}

std::string Label(const CheckLine& l, bool one_word) {
  return VoucherWordPrefix(one_word, IntText(ToInt(l.type)), IntText(ToInt(l.number)));
}

bool SameVoucher(const CheckLine& a, const CheckLine& b) {
  return a.period == b.period && a.type == b.type && a.number == b.number;
}

bool MoreThanTwoDecimals(const std::string& amount) {
  size_t dot = amount.find('.');
  return dot != std::string::npos && amount.size() - dot - 1 > 2;
}

// The balance and line checks shared by both commands; `decimals` adds the decimal checks of
// the basic form, `aux` the auxiliary-item check of the extended one.
std::string BalanceChecks(const std::vector<CheckLine>& lines,
                          const std::map<std::string, Account>& accounts, const std::string& one_pz,
                          bool decimals, bool aux, bool* aux_found) {
  const bool one_word = one_pz == "1";
  std::string out;
  double d = 0, c = 0;
  int n = 0;
  auto finish = [&](const CheckLine& v, bool last) {
    const double dd = Round2(d), cc = Round2(c);
    if (dd != cc) {
      out += Label(v, one_word) + G(":借贷不相等");
      if (!last) {
        out += '(';
        out += FloatText(dd) + "<>" + FloatText(cc) + G(")期间") + IntText(ToInt(v.period)) +
               G(",凭证类型") + IntText(ToInt(v.type)) + G(",凭证号") + IntText(ToInt(v.number));
      }
      out += "\r\n";
    }
    if (ToInt(v.type) > 0 && one_pz == "1") {
      out += G("发现有收付凭证，请在账套信息窗口，按整理数据清除。") + "\r\n";
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const CheckLine& l = lines[i];
    if (i > 0 && !SameVoucher(l, lines[i - 1])) {
      finish(lines[i - 1], false);
      d = c = 0;
      n = 0;
    }
    ++n;
    const std::string label = Label(l, one_word);
    if (l.code.empty()) out += label + G(":第") + IntText(n) + G("行,无效的空行") + "\r\n";
    auto it = accounts.find(FoldedText(l.code));
    if (it == accounts.end()) {
      out += label + G(":科目") + l.code + G(" 不存在") + "\r\n";
    } else if (it->second.full_name.empty()) {
      out += label + G(":科目") + l.code + G(" 不是明细科目") + "\r\n";
    }
    d += ToFloat(l.debit);
    c += ToFloat(l.credit);
    if (decimals) {
      if (MoreThanTwoDecimals(l.debit)) {
        out += label + G(":借方金额小数位多于2(") + l.debit + ")\r\n";
      }
      if (MoreThanTwoDecimals(l.credit)) {
        out += label + G(":贷方金额小数位多于2(") + l.credit + ")\r\n";
      }
    }
    if (aux) {
      for (int k = 0; k < 6; ++k) {
        if (l.aux[k].empty()) continue;
        if (it != accounts.end() && it->second.flags[k] == "1") continue;
        out += label + G(",科目") + l.code + G(":多余的辅助核算内容-") + G(kAuxKinds[k]) + "\r\n";
        *aux_found = true;
      }
    }
  }
  if (!lines.empty()) finish(lines.back(), true);
  return out;
}

}  // namespace

std::string TBaseData::CheckPZError(const std::string& one_pz, const std::string& period) {
  TBaseTable& t = *CursorA;
  const auto accounts = Accounts(t);
  const auto lines = PeriodLines(t, ToInt(period));
  bool unused = false;
  return BalanceChecks(lines, accounts, one_pz, true, false, &unused);
}

std::string TBaseData::CheckPZErrorB(const std::string& one_pz, const std::string& period) {
  TBaseTable& t = *CursorA;
  const auto accounts = Accounts(t);
  const auto clients = AccountOfCodes(t, "Client");
  const auto wares = AccountOfCodes(t, "Ware");
  const auto lines = PeriodLines(t, ToInt(period));
  const bool one_word = one_pz == "1";

  bool aux_found = false;
  std::string out = BalanceChecks(lines, accounts, one_pz, false, true, &aux_found);
  if (aux_found) {
    for (const char* l : {"---------------------------", "多余的辅助核算内容造成原因：",
                          "  科目取消了辅助核算项，但凭证没有修改。", "改正办法：",
                          "  打开凭证，重新保存，自动去掉无效辅助核算内容。"}) {
      out += G(l) + "\r\n";
    }
  }
  // Decimals, and customers whose account differs from the line's.
  for (const CheckLine& l : lines) {
    const std::string head = Label(l, one_word) + G(",科目[") + l.code + "]";
    if (MoreThanTwoDecimals(l.debit)) out += head + G("借方金额小数位多于2(") + l.debit + ")\r\n";
    if (MoreThanTwoDecimals(l.credit)) out += head + G("贷方金额小数位多于2(") + l.credit + ")\r\n";
    if (l.aux[0].empty()) continue;
    auto it = clients.find(FoldedText(l.aux[0]));
    if (it != clients.end() && !it->second.empty() && !IsSameText(it->second, l.code)) {
      out +=
          head + G("与往来单位[") + l.aux[0] + G("]对应科目[") + it->second + G("]不一致") + "\r\n";
    }
  }
  // Goods whose account differs from the line's.
  for (const CheckLine& l : lines) {
    if (l.aux[1].empty()) continue;
    auto it = wares.find(FoldedText(l.aux[1]));
    if (it != wares.end() && !it->second.empty() && !IsSameText(it->second, l.code)) {
      out += Label(l, one_word) + G(",科目[") + l.code + G("]与商品[") + l.aux[1] +
             G("]对应科目[") + it->second + G("]不一致") + "\r\n";
    }
  }
  return out;
}

}  // namespace qirn
