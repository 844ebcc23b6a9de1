// What every ledger grid shares: rows assembled by column, the captions of the fixed rows,
// direction words, number texts, the voucher word and the title lines.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// Fixed-row captions, exactly as the ledgers write them (code page 936).
const std::string& CaptionOpening();         // "al=1;fsb=1==期初余额"
const std::string& CaptionOpeningThree();    // "al=1;Fsb=1==期初余额"
const std::string& CaptionPeriodTotal();     // "al=1;Fsb=1==本期合计"
const std::string& CaptionYearTotal();       // "al=1;FsB=1==本年累计"
const std::string& CaptionYearTotalThree();  // "al=1;Fsb=1==本年累计"
const std::string& WordDebit();              // "借"
const std::string& WordCredit();             // "贷"
const std::string& WordLevel();              // "平"

// One "V=" row: values set by column index; the row ends after the right-most value set.
class GridRow {
 public:
  explicit GridRow(size_t columns) : cells_(columns) {}
  void Set(size_t column, std::string value);
  void Set(size_t column, std::string_view value);
  void Set(size_t column, const char* value) { Set(column, std::string_view(value)); }
  // Empties every cell for the next row (their room is kept).
  void Clear();
  // "V=" and the cells up to the right-most set one, joined by TAB, then CR LF (with
  // trailing_tab a TAB after the last cell first), appended to out.
  void AppendTo(std::string& out, bool trailing_tab = false) const;
  // The cells alone, up to the right-most set one, joined by TAB, appended to out: for rows
  // framed otherwise than "V=".
  void AppendCellsTo(std::string& out) const;

 private:
  std::vector<std::string> cells_;
  size_t used_ = 0;  // cells up to and including the right-most set
};

// Room in out for `left` more rows like the `done` rows written since out had `start` bytes,
// and a little more: a long reply is then made in one piece, not copied as it grows.
void ReserveRows(std::string& out, size_t start, size_t done, size_t left);

// The float text of an amount ("0" for zero).
std::string AmountText(double x);
// A balance written into the l and jd columns: with words, the side word and the absolute
// value (no value for "平"); without, the signed value only. The value's text is
// number_text's (AmountText unless given).
void SetBalance(GridRow& row, size_t l_column, size_t jd_column, double balance, bool words,
                std::string (*number_text)(double) = AmountText);
// "收-<n>", "付-<n>", or for any other type "转-<n>" (or <n> alone when one_pz).
std::string VoucherWordText(std::string_view type, std::string_view number, bool one_pz);
// "Head0=<kmname><acname>", "Head1=<org>", "Head3=科目:<kmno>", "Head2=<range>", each ending
// in CR LF.
void AppendTitles(std::string& out, std::string_view kmname, std::string_view acname,
                  std::string_view org, std::string_view kmno, std::string_view range);
// The end of a ledger of one account: "Km_Occur=1" when it had lines, then the titles.
void AppendLedgerEnd(std::string& out, bool found, std::string_view kmname,
                     std::string_view acname, std::string_view org, std::string_view kmno,
                     std::string_view range);

}  // namespace qirn
