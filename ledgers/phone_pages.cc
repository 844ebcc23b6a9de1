// The phone pages of the account book. A page is lines of tags ("<Style=Report>", "<Col=...>",
// rows "<action<TAB>cells>", buttons) ended by CR LF; pages of rows count from 1.
#include "ledgers/phone_pages.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "accountbook/voucher_index.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/balances.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/line_lookup.h"
#include "ledgers/period_run.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

const std::string kSummaryTitle = G("凭证汇总表");
const std::string kVoucherTitle = G("记账凭证");
const std::string kTotal = G("合计");
const std::string kOpening = G("期初余额");
const std::string kPeriodTotal = G("本期合计");
const std::string kYearTotal = G("本年累计");
const std::string kSeveral = G("等");
// These page texts are built once at load. kPrevious and kNext are unfinished tags that
// AppendButtons completes with the command, page number and tail, while kClose is a whole line.
const std::string kPrevious = G("<Button=上一页=");
const std::string kNext = G("<Button=下一页=");
const std::string kClose = G("<Button=关闭=Close()>\r\n");

// A table row of a page: "<" action TAB the row's cells ">".
std::string TagRow(const GridRow& row, std::string_view action) {
  std::string out(1, '<');
  out.append(action).append(1, '\t');
  // The cells sit between the TAB and the closing '>'. An empty action, as on the summary and
  // total rows, gives "<", TAB, the cells, ">".
  row.AppendCellsTo(out);
  return out + ">";
}

// A page's head: the style, the scale when one is given, the title.
std::string PageHead(const std::string& scale, const std::string& title) {
  std::string out = "<Style=Report>\r\n";
  if (!scale.empty()) out += "<Scale=" + scale + ">\r\n";
  return out + "<Title=" + title + ">\r\n";
}

// Page p of rows, r rows a page (a page or a count below 1 counts as 1).
struct Paging {
  int64_t page = 1, per = 1;
  // Both values are clamped to at least 1, so the first row index per*(page-1) is never negative.
  // They are held as int64_t, so per*page cannot overflow however large the requested numbers are.
  Paging(const std::string& page_text, const std::string& rows_text)
      : page(std::max(1, ToInt(page_text))), per(std::max(1, ToInt(rows_text))) {}

  void AppendRows(std::string& out, const TextList& rows) const {
    // For example, page 3 at 10 rows a page starts at row 20 and stops before 30. With 25 rows it
    // appends rows 20 to 24, and a page past the end appends nothing.
    const int64_t from = per * (page - 1);
    for (int64_t i = from; i < static_cast<int64_t>(rows.size()) && i < from + per; ++i) {
      out += rows[static_cast<size_t>(i)] + "\r\n";
    }
  }
  // The page buttons (only where a page lies before or after) and the close button, last.
  // `tail` goes after the page number (",type=...,pzh=..." on the voucher page).
  void AppendButtons(std::string& out, size_t row_count, const std::string& command,
                     const std::string& tail) const {
    if (page > 1) {
      out += kPrevious + command + "(Page=" + std::to_string(page - 1) + tail + ")R>\r\n";
    }
    // A next button appears only while rows remain past this page. With 10 a page and 25 rows,
    // page 2 gets one (20 < 25) but page 3 does not (30 < 25 is false).
    if (per * page < static_cast<int64_t>(row_count)) {
      out += kNext + command + "(Page=" + std::to_string(page + 1) + tail + ")R>\r\n";
    }
    out += kClose;
  }
};

// The full names of all subjects, by code.
std::map<std::string, std::string> FullNames(TBaseData& book) {
  TextList names;
  book.SubjectNameMap(0, names, true, true);
  std::map<std::string, std::string> out;
  // Each entry is a name=value line, with the code before the '=' and the full name after it. For
  // a repeated code, emplace keeps the first one.
  for (const std::string& n : names) out.emplace(LineName(n), LineValue(n));
  return out;
}

// The columns of the ledger page.
namespace col {
// The three extra columns come last, so kMode is the count without them and kCount the count with
// them.
enum : size_t { kDate, kPz, kMem, kJ, kD, kJd, kL, kMode, kModeNo, kOkm, kCount };
}  // namespace col

}  // namespace

std::string PhonePzSummary(TBaseData& book, const std::string& period, const std::string& kmlen,
                           const std::string& command, const std::string& page,
                           const std::string& rows, const std::string& scale) {
  // A negative or unreadable kmlen gives a width of 0.
  const size_t width = static_cast<size_t>(std::max(0, ToInt(kmlen)));
  TextList lines;
  SumPzOfPeriod(book, ToInt(period), lines);
  struct Sums {
    double debit = 0, credit = 0;
  };
  std::map<std::string, Sums> groups;  // by the folded code of the group
  for (const std::string& line : lines) {
    // Lines group by the first `width` characters of their code, folded. With width 4, the codes
    // 100201 and 100202 both add into the group of 1002.
    Sums& g = groups[FoldedText(TabField(line, 0).substr(0, width))];
    g.debit += TabFieldAsFloat(line, 1);
    g.credit += TabFieldAsFloat(line, 2);
  }
  TextList table;
  double debit = 0, credit = 0;
  TBaseTable t(book.BookFile.get());
  for (bool on = t.Open("Subject") && t.First(); on; on = t.Next()) {
    const std::string code = Trim(t.FieldValue("I_KMNO"));
    // Only codes longer than the width are skipped. A shorter code is looked up by its whole text.
    if (code.size() > width) continue;
    auto g = groups.find(FoldedText(code.substr(0, width)));
    if (g == groups.end()) continue;
    const double j = Round2(g->second.debit), d = Round2(g->second.credit);
    debit += j;
    credit += d;
    if (debit == 0 && credit == 0) continue;
    GridRow row(3);
    row.Set(0, code + "-" + Trim(t.FieldValue("I_KMNAME")));
    row.Set(1, FloatTextOrEmpty(j));
    row.Set(2, FloatTextOrEmpty(d));
    table.push_back(TagRow(row, ""));
  }
  // The rows are sorted before the total is appended, so the total stays the last row.
  SortByTextOrder(table);
  GridRow total(3);
  total.Set(0, kTotal);
  total.Set(1, FloatText(Round2(debit)));
  total.Set(2, FloatText(Round2(credit)));
  table.push_back(TagRow(total, ""));

  std::string out = PageHead(scale, kSummaryTitle);
  out += G("<Col=科目>\r\n<Col=借方金额,2>\r\n<Col=贷方金额,2>\r\n");
  const Paging paging(page, rows);
  paging.AppendRows(out, table);
  paging.AppendButtons(out, table.size(), command, "");
  return out;
}

std::string PhoneLedgerPage(TBaseData& book, const std::string& one_pz, const std::string& first,
                            const std::string& command, const std::string& page,
                            const std::string& rows, const std::string& scale,
                            const std::string& words, const std::string& extra,
                            const std::string& title, const std::string& kmno,
                            const std::string& last) {
  // Each option is on only for the exact text "1".
  const bool with_words = words == "1", with_extra = extra == "1", one = one_pz == "1";
  const size_t columns = with_extra ? col::kCount : col::kMode;
  // The loop covers only periods the book has, whatever numbers were sent.
  const NumberRun run = BookPeriodRun(book, first, last);
  std::map<std::string, std::string> names;
  if (with_extra) names = FullNames(book);
  TextList table;
  TBaseTable t(book.BookFile.get());
  const bool lines_open = t.Open("Pz");
  // The field indexes are looked up once, so each voucher line is read by index.
  const int mem_at = t.FieldIndex("I_MEM"), kmno_at = t.FieldIndex("I_KMNO"),
            j_at = t.FieldIndex("I_J"), d_at = t.FieldIndex("I_D"),
            type_at = t.FieldIndex("I_TYPE"), pzh_at = t.FieldIndex("I_PZH"),
            mode_at = t.FieldIndex("I_MODE"), modeno_at = t.FieldIndex("I_MODENO");
  for (int64_t n = run.first; n <= run.last; ++n) {
    const int q = static_cast<int>(n);
    const auto [opening, year_debit, year_credit] = OpeningOfPrefix(book, q, kmno);
    // The balance restarts from each period's own opening, and the period's debit and credit sums
    // start at zero.
    double balance = opening, debit = 0, credit = 0;
    // Only the first period shows an opening row. Later periods begin from their opening without a
    // row of their own.
    if (n == run.first) {
      GridRow row(columns);
      row.Set(col::kMem, kOpening);
      SetBalance(row, col::kL, col::kJd, balance, with_words, FloatTextOrEmpty);
      row.Set(col::kJ, FloatTextOrEmpty(year_debit));
      row.Set(col::kD, FloatTextOrEmpty(year_credit));
      table.push_back(TagRow(row, ""));
    }
    // When the voucher table does not open, the page holds just the opening row.
    if (!lines_open) continue;
    // This runs once per period, before GetPzDate is used for that period's rows.
    LoadPzDates(book, q);
    const std::string period = std::to_string(q);
    std::string memo;
    bool any = false;
    for (int32_t rec : VoucherRecordsOfPeriod(t, period)) {
      if (!t.GoToRecord(rec)) continue;
      const std::string own_memo = Trim(t.FieldByIndex(mem_at));
      // The memo is updated before the subject test. A line with an empty memo therefore shows the
      // last non-empty memo seen in the period, even one from a line of another subject.
      if (!own_memo.empty()) memo = own_memo;
      if (!HasCodePrefix(Trim(t.FieldByIndex(kmno_at)), kmno)) continue;
      any = true;
      const double j = ToFloat(TrimmedView(t.FieldByIndex(j_at)));
      const double d = ToFloat(TrimmedView(t.FieldByIndex(d_at)));
      const std::string type = Trim(t.FieldByIndex(type_at));
      const std::string pzh = Trim(t.FieldByIndex(pzh_at));
      debit += j;
      credit += d;
      // For example, an opening of 100 followed by a debit of 30 gives 130, and then a credit of
      // 50 gives 80.
      balance += j - d;
      GridRow row(columns);
      row.Set(col::kDate, GetPzDate(book, q, type, pzh));
      row.Set(col::kPz, VoucherWordText(type, pzh, one));
      row.Set(col::kMem, memo);
      row.Set(col::kJ, FloatTextOrEmpty(j));
      row.Set(col::kD, FloatTextOrEmpty(d));
      SetBalance(row, col::kL, col::kJd, balance, with_words, FloatTextOrEmpty);
      if (with_extra) {
        row.Set(col::kMode, Trim(t.FieldByIndex(mode_at)));
        row.Set(col::kModeNo, Trim(t.FieldByIndex(modeno_at)));
        // The last argument says whether this line is on the debit side.
        const OppositeSubject other = GetOppositeSubject(t, period, type, pzh, j != 0);
        std::string cell = other.code;
        // The name and the "several" mark are added only when an opposite code was found. A code
        // missing from the full names keeps just its code.
        if (!cell.empty()) {
          auto name = names.find(cell);
          if (name != names.end()) cell += name->second;
          if (other.several) cell += kSeveral;
        }
        row.Set(col::kOkm, cell);
      }
      // The row's action opens its voucher by type and number.
      table.push_back(TagRow(row, "OPENPZ(Type=" + type + ",pzh=" + pzh + ")"));
    }
    // A period with no lines of the subject gets no total rows.
    if (!any) continue;
    // The year total adds the book's year figures at the period's opening to this period's sums.
    // For example, a year debit of 500 and a period debit of 120 give 620.
    for (const auto& [caption, j, d] :
         {std::tuple{&kPeriodTotal, debit, credit},
          std::tuple{&kYearTotal, debit + year_debit, credit + year_credit}}) {
      GridRow row(columns);
      row.Set(col::kMem, *caption);
      row.Set(col::kJ, FloatTextOrEmpty(j));
      row.Set(col::kD, FloatTextOrEmpty(d));
      table.push_back(TagRow(row, ""));
    }
  }

  std::string out = PageHead(scale, title);
  out +=
      G("<Col=日期>\r\n<Col=凭证,1>\r\n<Col=摘要>\r\n<Col=借方金额,2>\r\n<Col=贷方金额,2>\r\n"
        "<Col=借贷,1>\r\n<Col=余额,2>\r\n");
  // These headers follow the order of kMode, kModeNo and kOkm.
  if (with_extra) out += G("<Col=结算方式>\r\n<Col=结算号>\r\n<Col=对方科目>\r\n");
  const Paging paging(page, rows);
  paging.AppendRows(out, table);
  paging.AppendButtons(out, table.size(), command, "");
  return out;
}

std::string PhoneVoucherPage(TBaseData& book, const std::string& period, const std::string& type,
                             const std::string& command, const std::string& page,
                             const std::string& rows, const std::string& scale,
                             const std::string& pzh) {
  // These conditions pick one voucher's lines. The same conditions later find its head in the Pzh
  // table.
  const std::vector<std::string> conds = {"I_TYPE=" + type, "I_PERIOD=" + period, "I_PZH=" + pzh};
  TextList table;
  double debit = 0, credit = 0;
  TBaseTable t(book.BookFile.get());
  for (bool on = t.Open("Pz") && t.FilterFirst(conds); on; on = t.FilterNext(conds)) {
    const std::string code = Trim(t.FieldValue("I_KMNO"));
    // The amounts stay as trimmed text for the cells and are parsed only for the totals.
    const std::string j = Trim(t.FieldValue("I_J")), d = Trim(t.FieldValue("I_D"));
    debit += ToFloat(j);
    credit += ToFloat(d);
    GridRow row(4);
    row.Set(0, Trim(t.FieldValue("I_MEM")));
    row.Set(1, code + "-" + book.GetSubjectFullName(code));
    row.Set(2, j);
    row.Set(3, d);
    table.push_back(TagRow(row, ""));
  }
  GridRow total(4);
  total.Set(0, kTotal);
  total.Set(1, "");
  total.Set(2, FloatTextOrEmpty(debit));
  total.Set(3, FloatTextOrEmpty(credit));
  table.push_back(TagRow(total, ""));

  std::string date, app, make;
  // The head values come from the first matching Pzh row and stay empty when there is none.
  if (t.Open("Pzh") && t.FilterFirst(conds)) {
    date = Trim(t.FieldValue("I_DATE"));
    app = Trim(t.FieldValue("I_APP"));
    make = Trim(t.FieldValue("I_MAKE"));
  }
  // Unlike PageHead, this page puts the title before the scale.
  std::string out = "<Style=Report><Title=" + kVoucherTitle + ">\r\n";
  if (!scale.empty()) out += "<Scale=" + scale + ">\r\n";
  out += G("<Col=摘要>\r\n<Col=科目>\r\n<Col=借方金额,2>\r\n<Col=贷方金额,2>\r\n");
  const Paging paging(page, rows);
  paging.AppendRows(out, table);
  // The head lines go after the page's rows and before the buttons.
  out += G("<Head=凭证号,V=") + pzh + ">\r\n";
  out += G("<Head=日期,V=") + date + ">\r\n";
  out += G("<Head=附单据,V=") + app + ">\r\n";
  out += G("<Head=制单,V=") + make + ">\r\n";
  // The tail carries the type and number, so each page button reopens this same voucher.
  paging.AppendButtons(out, table.size(), command, ",type=" + type + ",pzh=" + pzh);
  return out;
}

std::string Get_Km_Num(TBaseData& book, const std::string& period, const std::string& kmno) {
  const int p = ToInt(period);
  double opening = 0, year_debit = 0, year_credit = 0;
  // When no balance row matches, the side is debit. Otherwise it is the side of the last matching
  // row.
  std::string side = WordDebit();
  for (const BalanceRow& r : BgRowsOfPeriod(book, p)) {
    if (!HasCodePrefix(r.kmno, kmno)) continue;
    const double l = ToFloat(r.l);
    // Credit balances count as negative, so the opening is a signed net. For example, debit 300
    // and credit 100 give 200.
    opening += r.jd == WordCredit() ? -l : l;
    year_debit += ToFloat(r.jall);
    year_credit += ToFloat(r.dall);
    side = r.jd;
  }
  double debit = 0, credit = 0;
  // Each amount line is code, debit and credit, split by TABs, over the single period p.
  ForEachAmountLine(book, p, p, [&](std::string_view line) {
    if (!HasCodePrefix(TabField(line, 0), kmno)) return;
    debit += TabFieldAsFloat(line, 1);
    credit += TabFieldAsFloat(line, 2);
  });
  const bool debit_side = side == WordDebit();
  // "<label>(借)=" or "(贷)=" and the amount.
  auto line = [](const char* label, bool debit, double x) {
    return G(label) + (debit ? G("(借)=") : G("(贷)=")) + FloatText(x) + "\r\n";
  };
  const double balance = opening + debit - credit;
  // The year figures add this period's sums to the year totals read from the balance rows.
  const double year_net = (year_debit + debit) - (year_credit + credit);
  std::string out = G("科目：") + kmno + "\r\n\r\n";
  // The amount is shown on the subject's side. For a credit-side subject, a signed opening of -200
  // prints as 200 under the credit word.
  out += line("期初余额", debit_side, debit_side ? opening : -opening);
  out += line("本期合计", true, debit);
  out += line("本期合计", false, credit);
  // The movement takes the direction of its sign. For example, a debit of 50 and a credit of 80
  // print as 30 on the credit side.
  out +=
      line("本期发生", debit - credit >= 0, debit - credit >= 0 ? debit - credit : credit - debit);
  out += line("当前余额", debit_side, debit_side ? balance : -balance);
  out += line("本年累计", true, year_debit + debit);
  out += line("本年累计", false, year_credit + credit);
  out += line("本年发生", year_net >= 0, year_net >= 0 ? year_net : -year_net);
  return out;
}

}  // namespace qirn
