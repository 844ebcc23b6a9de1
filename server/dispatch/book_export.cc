// The whole-book workbook export: each section code of the request becomes a sheet (or a
// block of one) made from the book's own replies - ledgers laid out by the account-book
// engine, statements by the report engine, and the chart, opening balances and vouchers
// written directly. The file is saved only when it holds what was asked for.
#include "server/dispatch/book_export.h"

#include <algorithm>
#include <functional>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/grid_export.h"
#include "common/numbers.h"
#include "common/resources.h"
#include "common/rowset_text.h"
#include "common/text.h"
#include "common/workbook.h"
#include "ledgers/all_accounts_ledger.h"
#include "ledgers/aux_summaries.h"
#include "ledgers/balance_table.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/item_column_ledgers.h"
#include "ledgers/report_items.h"
#include "reports/account_model.h"
#include "reports/report_model.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

enum class Outcome { kWrote, kNothing, kFailed };

struct Export {
  explicit Export(TBaseData& b) : book(b) {}
  TBaseData& book;
  Workbook workbook;
  TVAccount account;
  TextList options;
  std::vector<std::string> titles, keys;  // the period list of the options
  std::vector<std::string> header;        // "<单位>=..." and the other header values
  bool add_sheet = false;
  bool subjects_read = false;
  std::string subject_fields;  // the chart's field names, tab-separated
  TextList subject_rows;       // one row per subject, sorted (codes first)

  std::string Opt(const char* name) const { return Trim(GetValueOf(name, options)); }
  std::string Period() const { return Opt("period"); }
  std::string Org() const { return Opt("org"); }
  std::string Range() const { return Opt("range"); }
  std::string OnePz() const { return Opt("onepz"); }
  std::string SubjectValue(const std::string& row, const char* field) const {
    return TabValueByHeader(field, subject_fields, row);
  }
};

// The chart of accounts, read once per export.
void ReadBookFieldSet(Export& e) {
  if (e.subjects_read) return;
  e.subjects_read = true;
  for (const std::string& line : SplitLines(e.book.GetSubject())) {
    const std::string_view key = LineName(line);
    if (IsSameText(key, "F")) e.subject_fields = std::string(LineValue(line));
    else if (IsSameText(key, "V")) e.subject_rows.emplace_back(LineValue(line));
  }
  SortByTextOrder(e.subject_rows);
}

// ---- Ledgers ---------------------------------------------------------------------------

// The layout stored in the book under its name, else the program's own.
std::string LedgerLayout(TBaseData& book, const std::string& name) {
  std::string layout = book.ReadBase1Note(name);
  if (IsBlank(layout)) layout = LoadResText(name);
  return layout;
}

Outcome WriteAccountSheet(Export& e, const char* layout_name, const std::string& sheet,
                          const std::string& data) {
  const std::string layout = LedgerLayout(e.book, layout_name);
  if (IsBlank(layout)) return Outcome::kFailed;
  e.account.LoadLayout(layout);
  e.account.LoadData(data);
  e.account.ExportToExcel(e.workbook, 1, e.add_sheet, sheet);
  return Outcome::kWrote;
}

// The chart's subjects flagged in a field, and a master list as "<no>=<name>" lines.
std::string FlaggedSubjects(Export& e, const char* flag) {
  ReadBookFieldSet(e);
  TextList names;
  SplitStr("\t", e.subject_fields, names);
  return FlaggedSubjectLines(names, e.subject_rows, flag);
}

using LedgerData = std::string (*)(Export&, const std::string& sheet);

struct LedgerSection {
  const char* code;
  const char* sheet;   // UTF-8
  const char* layout;
  LedgerData data;
};

const LedgerSection kLedgers[] = {
    {"ZZ", "总帐", "acc_gather",
     [](Export& e, const std::string&) {
       return Rep_Gather(e.book, e.Period(), e.Period(), "", e.Opt("kmlen"), e.Org(), e.Range());
     }},
    {"MX_ALL", "明细帐", "acc_mx_all",
     [](Export& e, const std::string&) {
       return Rep_MX_All(e.book, e.OnePz(), e.Opt("mx_all_period"), e.Period(), e.Org(), e.Range());
     }},
    {"KMYE", "科目余额表", "acc_km_left",
     [](Export& e, const std::string& sheet) {
       return Rep_Km_Left(e.book, e.Period(), e.Period(), "0", sheet, e.Opt("kmlen"), e.Org(),
                          e.Range());
     }},
    {"XJRJ", "现金日记帐", "acc_xj",
     [](Export& e, const std::string&) {
       return Rep_MX(e.book, e.OnePz(), e.Period(), e.Period(), e.Opt("SYS_KM_XJ"), G("现金"),
                     G("日记帐"), "1", "0", e.Org(), e.Range());
     }},
    {"YHRJ", "银行存款日记帐", "acc_yh",
     [](Export& e, const std::string&) {
       return Rep_MX(e.book, e.OnePz(), e.Period(), e.Period(), e.Opt("SYS_KM_YHCK"),
                     G("银行存款"), G("日记帐"), "1", "0", e.Org(), e.Range());
     }},
    {"KJFL", "会计分录序时簿", "acc_pz_list_sno",
     [](Export& e, const std::string&) {
       return e.book.Rep_Pz_List_Sno(e.OnePz(), e.Opt("bgperiod"), e.Period(), e.Org(), e.Range(),
                                     "0");
     }},
    {"WL", "往来帐款汇总表", "acc_client",
     [](Export& e, const std::string&) {
       return Rep_Client(e.book, e.Period(), e.Period(), e.Org(), e.Range(), "", "", "");
     }},
    {"Ware", "商品汇总表", "acc_ware",
     [](Export& e, const std::string&) {
       return Rep_Ware(e.book, e.Period(), e.Period(), "", "", e.Org(), e.Range());
     }},
    {"Proj", "项目汇总表", "acc_proj",
     [](Export& e, const std::string&) {
       return Rep_Proj(e.book, e.Period(), e.Period(), e.Org(), e.Range(), "", "");
     }},
    {"Dept", "部门汇总表", "acc_dept",
     [](Export& e, const std::string&) {
       return Rep_Dept(e.book, e.Period(), e.Period(), e.Org(), e.Range());
     }},
    {"Emp", "员工汇总表", "acc_emp",
     [](Export& e, const std::string&) {
       return Rep_Emp(e.book, e.Period(), e.Period(), e.Org(), e.Range());
     }},
    {"Proj_DL", "项目多栏帐", "acc_dl_proj",
     [](Export& e, const std::string&) {
       return Rep_Proj_DL(e.book, e.OnePz(), e.Period(), e.Period(), e.Org(), e.Range(),
                          FlaggedSubjects(e, "i_blproj"),
                          DatasetNoNamePairs(e.book.GetMaster(TBaseData::MasterStem::kProj)));
     }},
    {"Dept_DL", "部门多栏帐", "acc_dl_dept",
     [](Export& e, const std::string&) {
       return Rep_Dept_DL(e.book, e.OnePz(), e.Period(), e.Period(), e.Org(), e.Range(),
                          FlaggedSubjects(e, "i_bldept"),
                          DatasetNoNamePairs(e.book.GetMaster(TBaseData::MasterStem::kDept)));
     }},
    {"Emp_DL", "员工多栏帐", "acc_dl_Emp",
     [](Export& e, const std::string&) {
       return Rep_EMP_DL(e.book, e.OnePz(), e.Period(), e.Period(), e.Org(), e.Range(),
                         FlaggedSubjects(e, "i_blemp"),
                         DatasetNoNamePairs(e.book.GetMaster(TBaseData::MasterStem::kEmp)));
     }},
};

// The three-column ledgers of the first-level subjects that have entries: blocks one below
// the other in one sheet, or (km_page "1") a sheet each named "<code>明细帐".
Outcome WriteSubjectLedgers(Export& e, const std::string& sheet) {
  const std::string layout = LedgerLayout(e.book, "acc_mx");
  if (IsBlank(layout)) return Outcome::kFailed;
  ReadBookFieldSet(e);
  const int p = ToInt(e.Period());
  const bool year = e.Opt("km_year") == "1";
  const int months = ToInt(e.Opt("SYS_months"));
  const int first = year ? FirstPeriodOfYear(p, e.keys) : p;
  const int last = year ? LastPeriodOfYear(p, e.keys) : p;
  const std::string range = PeriodRangeTitle(first, last, months, e.keys);
  const bool own_sheets = e.Opt("km_page") == "1";
  const size_t kmlen = static_cast<size_t>(std::max(0, ToInt(e.Opt("kmlen"))));
  e.account.LoadLayout(layout);
  bool wrote = false;
  int row = 1;
  try {
    for (const std::string& subject : e.subject_rows) {
      const std::string code = e.SubjectValue(subject, "i_kmno");
      if (code.size() != kmlen) continue;
      e.account.LoadData(Rep_MX(e.book, e.OnePz(), IntText(first), IntText(last), code,
                                e.SubjectValue(subject, "i_kmname"), G("明细帐"), "0", "1",
                                e.Org(), range));
      if (!e.account.km_occur) continue;
      // A block that does not fit is refused before any of it is written, so what stands
      // in the sheet is always whole ledgers.
      if (own_sheets) {
        e.account.ExportToExcel(e.workbook, 1, wrote || e.add_sheet, code + G("明细帐"));
      } else {
        row += e.account.ExportToExcel(e.workbook, row, !wrote && e.add_sheet, sheet);
      }
      wrote = true;
    }
  } catch (const std::exception&) {
    // The ledgers already written stay; their sheet is this section's, so the next section
    // starts a sheet of its own.
    if (!wrote) throw;
  }
  return wrote ? Outcome::kWrote : Outcome::kNothing;
}

// ---- Chart of accounts -------------------------------------------------------------------

Outcome WriteSubjectSheet(Export& e, const std::string& sheet_name) {
  ReadBookFieldSet(e);
  if (e.add_sheet) e.workbook.AddSheet();
  Sheet& sheet = e.workbook.LastSheet();
  sheet.SetName(sheet_name);
  sheet.SetText(0, 0, G("会  计  科  目"));
  sheet.Merge(CellRange{0, 0, 11, 0});
  sheet.Format(CellRange{0, 0, 11, 0},
               CellFormat{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter, .font_size = 20});
  // The firm's name spreads over the row, on one line.
  sheet.SetText(0, 1, e.Org());
  sheet.Merge(CellRange{0, 1, 11, 1});
  sheet.Format(0, 1, CellFormat{.font_size = 11});
  static const char* kCaptions[] = {"科目代码", "科目名称", "余额方向", "帐簿", "外币", "结算",
                                    "数量",     "现金流量", "项目",     "部门", "员工", "往来"};
  // Each column wide enough for its caption ("余额方向", "现金流量") and no wider: the twelve
  // print on one portrait page at 7 points or more.
  static const int kWidths[] = {3000, 5500, 2600, 1700, 1700, 1700,
                                1700, 2600, 1700, 1700, 1700, 1700};
  for (int c = 0; c < 12; ++c) {
    sheet.SetText(c, 2, G(kCaptions[c]));
    sheet.SetColumnWidth(c, kWidths[c]);
  }
  const int n = static_cast<int>(e.subject_rows.size());
  sheet.Format(CellRange{0, 2, 11, 2 + n},
               CellFormat{.h_align = HAlign::kCenter, .font_size = 10});
  static const char* kTexts[] = {"i_kmno", "i_kmname", "i_jd", "i_zb"};
  static const char* kFlags[] = {"i_blwb", "i_blmode", "i_blnum", "i_blzc",
                                 "i_blproj", "i_bldept", "i_blemp", "i_blwl"};
  for (int r = 0; r < n; ++r) {
    const std::string& row = e.subject_rows[static_cast<size_t>(r)];
    int c = 0;
    for (const char* f : kTexts) {
      const std::string v = e.SubjectValue(row, f);
      if (!v.empty()) sheet.SetText(c, 3 + r, v);
      ++c;
    }
    for (const char* f : kFlags) {
      const std::string mark = CheckMark(e.SubjectValue(row, f));
      if (!mark.empty()) sheet.SetText(c, 3 + r, mark);
      ++c;
    }
  }
  sheet.EnsureUsedArea(11, 2 + n);
  sheet.SetPageSetup(PageSetup{.landscape = false, .fit_to_width = true, .key_columns = 2});
  sheet.SetPrintTitleRows(2, 2);
  return Outcome::kWrote;
}

// ---- Statements ---------------------------------------------------------------------------

Outcome WriteStatementSheet(Export& e, const std::string& name) {
  const std::string format = e.book.ReadBase1Note(name);
  if (IsBlank(format)) return Outcome::kFailed;
  TVReport report;
  report.LoadFromText(format);
  const int p = ToInt(e.Period());
  const std::string key = p >= 1 && static_cast<size_t>(p) <= e.keys.size() ? e.keys[p - 1] : "";
  ReportDataRequest r;
  r.flow_only_one = e.Opt("SYS_FlowOnlyOne");
  r.auto_get_left = e.Opt("SYS_AutoGetLeft");
  r.new_ruler = e.Opt("SYS_NewRuler");
  r.jibao = e.Opt("jibao");
  r.cut_pztype = e.Opt("cut_pztype");
  r.cut_pzh = e.Opt("cut_pzh");
  r.cut_one_pz = e.Opt("cut_one_pz");
  r.period = e.Period();
  r.year = StrBefore(",", key);
  r.mon = StrBefore("=", StrAfter(",", key));
  r.pe = JoinLines(e.keys);
  r.txt = report.GetCalcTexts();
  TextList values = e.header;
  AppendLines(values, SplitLines(GetReport_Data(e.book, r)));
  report.Calculate(values);
  report.ExportToExcel(e.workbook, name, e.add_sheet);
  return Outcome::kWrote;
}

// ---- Opening balances -------------------------------------------------------------------

struct BalanceRow {
  std::string code, name, side;
  double year_debit = 0, year_credit = 0, balance = 0, foreign = 0, quantity = 0;
};

// Each row below the first level adds its year debit, year credit and balance into its
// parent (the nearest row above whose code begins its own), deepest rows first, so that a
// total reaches every ancestor exactly once; a balance on the other side is subtracted.
void RollUpSubjectTotals(std::vector<BalanceRow>& rows, size_t kmlen) {
  for (size_t i = rows.size(); i-- > 0;) {
    const BalanceRow& row = rows[i];
    if (row.code.size() <= kmlen) continue;
    if (row.year_debit == 0 && row.year_credit == 0 && row.balance == 0) continue;
    for (size_t j = i; j-- > 0;) {
      BalanceRow& parent = rows[j];
      if (parent.code.size() >= row.code.size() || row.code.compare(0, parent.code.size(), parent.code))
        continue;
      parent.year_debit = Round2(parent.year_debit + row.year_debit);
      parent.year_credit = Round2(parent.year_credit + row.year_credit);
      parent.balance = Round2(parent.side == row.side ? parent.balance + row.balance
                                                      : parent.balance - row.balance);
      break;
    }
  }
}

void WriteSubjectBalanceSheet(Export& e, const std::vector<BalanceRow>& rows,
                              const std::string& name) {
  if (e.add_sheet) e.workbook.AddSheet();
  Sheet& sheet = e.workbook.LastSheet();
  sheet.SetName(name);
  const CellFormat centred{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter};
  auto tall = [&](int col, const char* caption) {
    sheet.SetText(col, 0, G(caption));
    sheet.Merge(CellRange{col, 0, col, 1});
  };
  tall(0, "科目代码");
  tall(1, "科目名称");
  sheet.SetText(2, 0, G("本年累计"));
  sheet.Merge(CellRange{2, 0, 3, 0});
  sheet.SetText(2, 1, G("借方"));
  sheet.SetText(3, 1, G("贷方"));
  tall(4, "借贷");
  tall(5, "期初余额");
  tall(6, "外币");
  tall(7, "数量");
  sheet.Format(CellRange{0, 0, 7, 1}, centred);
  static const int kWidths[] = {3000, 8000, 3200, 3200, 1400, 3200, 2500, 2500};
  for (int c = 0; c < 8; ++c) sheet.SetColumnWidth(c, kWidths[c]);
  int r = 2;
  // The foreign amount and quantity columns stay empty: this sheet gives the money.
  for (const BalanceRow& row : rows) {
    if (!row.code.empty()) sheet.SetText(0, r, row.code);
    if (!row.name.empty()) sheet.SetText(1, r, row.name);
    if (!row.side.empty()) sheet.SetText(4, r, row.side);
    const std::pair<int, double> numbers[] = {
        {2, row.year_debit}, {3, row.year_credit}, {5, row.balance}};
    for (const auto& [col, value] : numbers)
      if (value != 0) sheet.SetNumber(col, r, value);
    ++r;
  }
  if (r > 2) {
    const CellFormat money{.number_format = std::string(kThousandsFormat)};
    for (int col : {2, 3, 5}) sheet.Format(CellRange{col, 2, col, r - 1}, money);
    sheet.Format(CellRange{4, 2, 4, r - 1}, CellFormat{.h_align = HAlign::kCenter});
  }
  sheet.EnsureUsedArea(7, std::max(2, r - 1));
  sheet.SetPageSetup(PageSetup{.landscape = false, .fit_to_width = true, .key_columns = 2});
  sheet.SetPrintTitleRows(0, 1);
}

Outcome WriteOpeningSheet(Export& e, const std::string& name) {
  ReadBookFieldSet(e);
  const TextList balances = SplitLines(e.book.Rep_Bg(e.Period()));
  std::vector<BalanceRow> rows;
  rows.reserve(e.subject_rows.size());
  for (const std::string& subject : e.subject_rows) {
    BalanceRow row;
    row.code = e.SubjectValue(subject, "i_kmno");
    row.name = e.SubjectValue(subject, "i_kmname");
    const int at = IndexOfNameSep(row.code, "\t", balances);
    if (at >= 0) {
      const std::string& line = balances[static_cast<size_t>(at)];
      row.year_debit = ToFloat(TabField(line, 1));
      row.year_credit = ToFloat(TabField(line, 2));
      row.side = TabField(line, 3);
      row.balance = ToFloat(TabField(line, 4));
      row.foreign = ToFloat(TabField(line, 5));
      row.quantity = ToFloat(TabField(line, 6));
    } else {
      row.side = e.SubjectValue(subject, "i_jd");
    }
    rows.push_back(std::move(row));
  }
  RollUpSubjectTotals(rows, static_cast<size_t>(std::max(0, ToInt(e.Opt("kmlen")))));
  WriteSubjectBalanceSheet(e, rows, name);
  return Outcome::kWrote;
}

// ---- Vouchers -------------------------------------------------------------------------------

// The decimals a number's text carries, trailing zeros left out ("1.50" has 1), at most 6.
int DecimalsOf(const std::string& number) {
  const std::string t = Trim(number);
  const size_t point = t.find('.');
  if (point == std::string::npos) return 0;
  size_t end = t.find_first_not_of("0123456789", point + 1);
  if (end == std::string::npos) end = t.size();
  while (end > point + 1 && t[end - 1] == '0') --end;
  return std::min(6, static_cast<int>(end - point - 1));
}

Outcome CollectVouchers(Export& e, const std::string& name) {
  const int p = static_cast<int>(PeriodInBook(e.book, ToInt(e.Period())));
  const bool all = e.Opt("pz_all") == "1";
  const int first = all ? FirstPeriodOfYear(p, e.keys) : p;
  const int last = all ? LastPeriodOfYear(p, e.keys) : p;
  // Each line remembers its period: January's and February's "转-001" are two vouchers.
  std::string text;
  std::vector<std::pair<size_t, std::string>> period_from;  // first line, period title
  size_t lines = 0;
  for (int i = first; i <= last; ++i) {
    std::string part = e.book.Rep_Pz_List_SnoB(e.OnePz(), IntText(i), e.Org(), e.Range());
    if (!part.empty() && part.back() != '\n' && part.back() != '\r') part += "\r\n";
    period_from.emplace_back(lines, Trim(PeriodRangeTitle(i, i, ToInt(e.Opt("SYS_months")), e.keys)));
    lines += SplitLines(part).size();
    text += part;
  }

  if (e.add_sheet) e.workbook.AddSheet();
  Sheet& sheet = e.workbook.LastSheet();
  sheet.SetName(name);
  // The listing's 19 columns, then the period each line belongs to. Every column is wide
  // enough for its caption.
  static const char* kCaptions[] = {
      "凭证类别与编号", "日期",     "摘要",     "科目编码", "科目名称", "借方金额", "贷方金额",
      "往来单位编码",   "单位名称", "部门编码", "部门名称", "个人编码", "个人姓名", "项目编码",
      "项目名称",       "数量",     "币种",     "外币借方", "外币贷方", "会计期间"};
  static const int kWidths[] = {4000, 2800, 6400, 2600, 6400, 3400, 3400, 3400, 5000, 2600,
                                3000, 2600, 2600, 2600, 4000, 2400, 1600, 2600, 2600, 3600};
  constexpr int kColumns = 20, kPeriodColumn = 19;
  // Amounts, the quantity and the foreign amounts are written as numbers.
  constexpr int kDebit = 5, kCredit = 6, kQuantity = 15, kForeignDebit = 17, kForeignCredit = 18;
  for (int c = 0; c < kColumns; ++c) {
    sheet.SetText(c, 0, G(kCaptions[c]));
    sheet.SetColumnWidth(c, kWidths[c]);
  }
  sheet.Format(CellRange{0, 0, kColumns - 1, 0},
               CellFormat{.h_align = HAlign::kCenter, .v_align = VAlign::kCenter});
  int row = 1;
  int quantity_decimals = 0;  // the most the quantities carry
  size_t k = 0, period = 0;
  for (const std::string& raw : SplitLines(text)) {
    while (period + 1 < period_from.size() && period_from[period + 1].first <= k) ++period;
    ++k;
    const std::string line = Trim(raw);
    TextList fields;
    SplitTabs(line, fields);
    for (size_t c = 0; c < fields.size() && c < static_cast<size_t>(kPeriodColumn); ++c) {
      const std::string& v = fields[c];
      const int col = static_cast<int>(c);
      if (col == kDebit || col == kCredit || col == kQuantity || col == kForeignDebit ||
          col == kForeignCredit) {
        if (!IsFloatText(Trim(v))) {
          if (!Trim(v).empty()) sheet.SetText(col, row, v);
        } else if (ToFloat(v) != 0) {
          sheet.SetNumber(col, row, ToFloat(v));
          if (col == kQuantity) quantity_decimals = std::max(quantity_decimals, DecimalsOf(v));
        }
      } else if (!v.empty()) {
        sheet.SetText(col, row, v);
      }
    }
    if (!line.empty() && period < period_from.size())
      sheet.SetText(kPeriodColumn, row, period_from[period].second);
    ++row;
  }
  if (row > 1) {
    const CellFormat money{.number_format = std::string(kThousandsFormat)};
    sheet.Format(CellRange{kDebit, 1, kCredit, row - 1}, money);
    sheet.Format(CellRange{kForeignDebit, 1, kForeignCredit, row - 1}, money);
    sheet.Format(CellRange{kQuantity, 1, kQuantity, row - 1},
                 CellFormat{.number_format = NumberFormatFor(quantity_decimals, true)});
  }
  sheet.EnsureUsedArea(kColumns - 1, std::max(2, row - 1));
  // Twenty columns on one page would print too small to read: the sheet runs two pages wide,
  // each page beginning with the voucher and its date, under the captions.
  sheet.SetPageSetup(PageSetup{.landscape = true, .fit_to_width = true, .pages_wide = 2,
                               .repeat_columns = 2, .repeat_rows_first = 0,
                               .repeat_rows_last = 0});
  return Outcome::kWrote;
}

// ---- Sections ---------------------------------------------------------------------------------

enum class Kind { kLedger, kSubjectLedgers, kChart, kStatement, kOpening, kVouchers };

struct Section {
  const char* code;
  const char* sheet;  // UTF-8
  Kind kind;
};

const Section kSections[] = {
    {"KM", "三栏式明细帐", Kind::kSubjectLedgers}, {"Kmno", "会计科目", Kind::kChart},
    {"XJLL", "现金流量表", Kind::kStatement},       {"SY", "损益表", Kind::kStatement},
    {"ZCFZ", "资产负债表", Kind::kStatement},       {"BG", "期初数", Kind::kOpening},
    {"PZ", "凭证", Kind::kVouchers},
};

// One section; a ledger, chart or statement that fails is skipped, the others fail the
// export (their exceptions go on).
Outcome RunSection(Export& e, const std::string& code) {
  for (const LedgerSection& l : kLedgers) {
    if (!IsSameText(code, l.code)) continue;
    const std::string sheet = G(l.sheet);
    try {
      return WriteAccountSheet(e, l.layout, sheet, l.data(e, sheet));
    } catch (const std::exception&) {
      return Outcome::kFailed;
    }
  }
  for (const Section& s : kSections) {
    if (!IsSameText(code, s.code)) continue;
    const std::string sheet = G(s.sheet);
    switch (s.kind) {
      case Kind::kOpening:
        return WriteOpeningSheet(e, sheet);
      case Kind::kVouchers:
        return CollectVouchers(e, sheet);
      default:
        break;
    }
    try {
      if (s.kind == Kind::kSubjectLedgers) return WriteSubjectLedgers(e, sheet);
      if (s.kind == Kind::kChart) return WriteSubjectSheet(e, sheet);
      return WriteStatementSheet(e, sheet);
    } catch (const std::exception&) {
      return Outcome::kFailed;
    }
  }
  return Outcome::kNothing;  // an unknown code
}

}  // namespace

bool BookToExcel(TBaseData& book, const std::string& path, const std::string& options,
                 const std::string& sections) {
  Export e(book);
  e.options = SplitLines(options);
  const int months = ToInt(e.Opt("SYS_months"));
  // The period list is the book's: never longer than the periods it has.
  const int periods =
      static_cast<int>(CountWithin(ToInt(e.Opt("period_count")), LastBookPeriod(book)));
  MakePeriodListFromLine(e.Opt("bg_period_str"), months, periods, e.titles, e.keys);
  ReportHeaderVars(ToInt(e.Period()), e.Opt("jibao"), e.Org(), e.Opt("op"), months, e.keys,
                   e.header);
  try {
    for (const std::string& raw : SplitLines(sections)) {
      const std::string code = Trim(raw);
      if (code.empty()) continue;
      if (RunSection(e, code) == Outcome::kWrote) e.add_sheet = true;
    }
    // Sections that could not be made are left out; with none made the workbook is one
    // empty sheet, as for codes the export does not know. Each sheet is made to read on
    // paper: figures whole, long texts wrapped in their cells.
    for (int i = 0; i < e.workbook.SheetCount(); ++i) e.workbook.sheet(i).FitForPrint();
    e.workbook.SaveAs(path);
  } catch (const std::exception&) {
    DeleteFileAt(path);
    return false;
  }
  return true;
}

namespace inline_cmd {

std::string AllToExcel(CommandContext& c) {
  const std::string folder = JoinPath(c.window().data_root(), kDownloadTmpFolder);
  ForceDirectories(folder);
  const std::string name = NewDownloadWorkbookName(folder);
  const std::string file = JoinPath(folder, name);
  if (!BookToExcel(c.book, file, c.Values("para"), c.Values("txt"))) return "";
  return FileExists(file) ? name : "";
}

}  // namespace inline_cmd
}  // namespace qirn
