// The shared parts of the ledger grids: captions, row assembly, balances, voucher words and
// titles.
#include "ledgers/ledger_grid.h"

#include <charconv>
#include <cmath>

#include "common/cp936.h"
#include "common/numbers.h"

namespace qirn {

// Each constant is converted by G once, on its first call, and that same string is returned by
// reference afterwards.
#define QIRN_GBK_CONSTANT(name, utf8)     \
  const std::string& name() {             \
    static const std::string s = G(utf8); \
    return s;                             \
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
  // used_ only grows. After Set(5) and then Set(2), a row still writes six cells, with the unset
  // ones empty.
  if (column + 1 > used_) used_ = column + 1;
}

void GridRow::Set(size_t column, std::string_view value) {
  if (column >= cells_.size()) return;
  cells_[column].assign(value);
  if (column + 1 > used_) used_ = column + 1;
}

// Only cells up to used_ are cleared. Every Set raises used_ past the cell it writes, so cells
// beyond used_ are already empty.
void GridRow::Clear() {
  for (size_t i = 0; i < used_; ++i) cells_[i].clear();
  used_ = 0;
}

void GridRow::AppendTo(std::string& out, bool trailing_tab) const {
  out += "V=";
  AppendCellsTo(out);
  if (trailing_tab) out += '\t';
  out += "\r\n";
}

void GridRow::AppendCellsTo(std::string& out) const {
  for (size_t i = 0; i < used_; ++i) {
    if (i > 0) out += '\t';
    out += cells_[i];
  }
}

// The bytes per row are the average of the rows already written, rounded up. For example, 1000
// bytes over 3 rows gives 334, and room is reserved for left + left / 8 + 16 more such rows.
// Nothing is reserved before any row is done or when out is shorter than start.
void ReserveRows(std::string& out, size_t start, size_t done, size_t left) {
  if (done == 0 || out.size() < start) return;
  const size_t per_row = (out.size() - start + done - 1) / done;
  out.reserve(out.size() + (left + left / 8 + 16) * per_row);
}

std::string AmountText(double x) {
  // Amounts of whole cents are written directly: the decimal of at most two places that a
  // double of whole cents is nearest to is the text FloatText gives for it.
  const double cents = x * 100;
  // Amounts of 1e15 cents or more skip this path and go to FloatText.
  if (std::fabs(cents) < 1e15) {
    const long long c = std::llround(cents);
    // This tests that x is exactly whole cents. For 12.5, cents is 1250 and 1250 / 100 equals
    // 12.5, so this path is taken. For 0.125, llround gives 13 and 0.13 differs from 0.125, so
    // FloatText writes it.
    if (static_cast<double>(c) / 100 == x) {
      // The magnitude is taken as unsigned, and the sign is written separately.
      const unsigned long long a = c < 0 ? 0ULL - static_cast<unsigned long long>(c) : c;
      char text[32];
      char* end = text;
      if (c < 0) *end++ = '-';
      end = std::to_chars(end, text + sizeof text, a / 100).ptr;
      const unsigned frac = static_cast<unsigned>(a % 100);
      if (frac != 0) {
        *end++ = '.';
        *end++ = static_cast<char>('0' + frac / 10);
        // A trailing zero cent is dropped: 1250 cents gives "12.5", 1205 gives "12.05" and 1200
        // gives "12".
        if (frac % 10 != 0) *end++ = static_cast<char>('0' + frac % 10);
      }
      return std::string(text, end);
    }
  }
  return FloatText(x);
}

void SetBalance(GridRow& row, size_t l_column, size_t jd_column, double balance, bool words,
                std::string (*number_text)(double)) {
  if (!words) {
    row.Set(l_column, number_text(balance));
    return;
  }
  // For example, -30 writes "30" and 贷. A zero balance writes only 平 and leaves the l column
  // empty.
  if (balance > 0) {
    row.Set(l_column, number_text(balance));
    row.Set(jd_column, WordDebit());
  } else if (balance < 0) {
    row.Set(l_column, number_text(-balance));
    row.Set(jd_column, WordCredit());
  } else {
    row.Set(jd_column, WordLevel());
  }
}

// This forwards to VoucherWordPrefix with one_pz moved to the front.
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

void AppendLedgerEnd(std::string& out, bool found, std::string_view kmname,
                     std::string_view acname, std::string_view org, std::string_view kmno,
                     std::string_view range) {
  // The Km_Occur line comes before the titles.
  if (found) out += "Km_Occur=1\r\n";
  AppendTitles(out, kmname, acname, org, kmno, range);
}

}  // namespace qirn
