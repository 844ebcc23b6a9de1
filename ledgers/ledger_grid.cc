// The shared parts of the ledger grids: captions, row assembly, balances, voucher words and
// titles.
#include "ledgers/ledger_grid.h"

#include <cmath>

#include "common/cp936.h"
#include "common/numbers.h"

namespace qirn {

#define QIRN_GBK_CONSTANT(name, utf8)      \
  const std::string& name() {              \
    static const std::string s = G(utf8);  \
    return s;                              \
  }
QIRN_GBK_CONSTANT(CaptionOpening, "al=1;fsb=1==期初余额")
QIRN_GBK_CONSTANT(CaptionOpeningThree, "al=1;Fsb=1==期初余额")
QIRN_GBK_CONSTANT(CaptionPeriodTotal, "al=1;Fsb=1==本期合计")
QIRN_GBK_CONSTANT(CaptionYearTotal, "al=1;FsB=1==本年累计")
QIRN_GBK_CONSTANT(CaptionYearTotalThree, "al=1;Fsb=1==本年累计")
QIRN_GBK_CONSTANT(WordDebit, "借")
QIRN_GBK_CONSTANT(WordCredit, "贷")
QIRN_GBK_CONSTANT(WordLevel, "平")
QIRN_GBK_CONSTANT(SubjectTitle, "科目:")
#undef QIRN_GBK_CONSTANT

void GridRow::Set(size_t column, std::string value) {
  if (column >= cells_.size()) return;  // a column the grid lacks is dropped
  cells_[column] = std::move(value);
  if (column + 1 > used_) used_ = column + 1;
}

void GridRow::AppendTo(std::string& out, bool trailing_tab) const {
  out += "V=";
  for (size_t i = 0; i < used_; ++i) {
    if (i > 0) out += '\t';
    out += cells_[i];
  }
  if (trailing_tab) out += '\t';
  out += "\r\n";
}

std::string AmountText(double x) { return FloatText(x); }

void SetBalance(GridRow& row, size_t l_column, size_t jd_column, double balance, bool words) {
  if (!words) {
    row.Set(l_column, AmountText(balance));
    return;
  }
  if (balance > 0) {
    row.Set(l_column, AmountText(balance));
    row.Set(jd_column, WordDebit());
  } else if (balance < 0) {
    row.Set(l_column, AmountText(-balance));
    row.Set(jd_column, WordCredit());
  } else {
    row.Set(jd_column, WordLevel());
  }
}

std::string VoucherWordText(std::string_view type, std::string_view number, bool one_pz) {
  return VoucherWordPrefix(one_pz, type, number);
}

void AppendTitles(std::string& out, std::string_view kmname, std::string_view acname,
                  std::string_view org, std::string_view kmno, std::string_view range) {
  out += "Head0=";
  out += kmname;
  out += acname;
  out += "\r\nHead1=";
  out += org;
  out += "\r\nHead3=";
  out += SubjectTitle();
  out += kmno;
  out += "\r\nHead2=";
  out += range;
  out += "\r\n";
}

}  // namespace qirn
