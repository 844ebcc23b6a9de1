// The three statements of each standard template, computed by the report engine from the
// report-item calculator over a book with a year of vouchers: the balance sheet balances at
// every period end, the income statement's net profit is the profit worked out from the
// vouchers, and the cash-flow statement's net increase is the change in cash and bank.
#include <gtest/gtest.h>

#include <map>

#include "accountbook/base_data.h"
#include "common/cell_refs.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "ledgers/cash_flow_data.h"
#include "ledgers/report_items.h"
#include "reports/report_model.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

// The accounts one template's fixture posts to.
struct Chart {
  // This text is appended to the CreateBook parameters and picks the template.
  const char* extra;  // the template choice of the new book
  const char *cash, *bank, *inventory, *receivable, *fixed, *payable, *vat, *loan, *capital,
      *profit, *revenue, *cost, *admin, *finance, *income_tax, *tax_payable;
  const char* income_row;   // the net profit row of the income statement
  const char* claims_row;   // the right-hand total of the balance sheet
  const char* tax_flow[2];  // caption words of the cash-flow row for taxes paid
};

// The last chart has no income-tax accounts; its empty codes are skipped when sides are read, and
// no tax voucher is posted for it.
const Chart kCharts[] = {
    {"zz_2013=1\r\n", "1001", "100201", "1405", "1122", "160102", "2202", "222102", "2001",
     "3001", "3103", "5001", "5401", "5602", "5603", "5801", "222105", "四、净利润",
     "负债和所有者权益总计", {"支付", "税费"}},
    {"", "1001", "100201", "1405", "1122", "160102", "2202", "222102", "2001", "4001", "4103",
     "6001", "6401", "6602", "6603", "6801", "222105", "四、净利润", "负债和所有者权益总计",
     {"支付", "税费"}},
    // No template choice: the seed sheets, then the enterprise template over them.
    {"zz_2013=\r\n", "1001", "100201", "1405", "1122", "160102", "2202", "222102", "2001", "4001",
     "4103", "6001", "6401", "6602", "6603", "6801", "222105", "四、净利润", "负债和所有者权益总计",
     {"支付", "税费"}},
    {"zz_2013=2\r\n", "1001", "100201", "1201", "1121", "1501", "2202", "2206", "2101", "3102",
     "3101", "430101", "5101", "520105", "5301", "", "", "三、净资产变动额", "负债和净资产总计",
     {"支付的其他与", "业务"}},
};

// A voucher line; flow is a key of flows_ and is turned into the item code when the line is saved.
struct Entry {
  std::string code;
  double debit = 0, credit = 0;
  std::string flow;  // a caption-word key of the cash-flow item, "" for none
};

// The fixture: opening balances, twelve months of vouchers and the expected figures.
class YearBook {
 public:
  // The new book has one period row, so months 2 to 12 are appended before any voucher is posted
  // to them.
  YearBook(const Chart& c, const std::string& folder) : c_(c) {
    const std::string params = "ver=1\r\nverb=2\r\nOp_Name=admin\r\nOp_Pass=pw\r\nbg_year=2024\r\n"
                               "bg_mon=1\r\nOnePz=1\r\nUser=" + G("甲公司") + "\r\n" + c.extra;
    EXPECT_EQ(book.CreateBook(JoinPath(folder, "modal"), JoinPath(folder, "Y.wdb"), params),
              "R=OK");
    TBaseTable t(book.BookFile.get());
    EXPECT_TRUE(t.Open("Period"));
    EXPECT_EQ(t.RecordCount(), 1);
    for (int m = 2; m <= 12; ++m)
      t.AppendValues({"I_YEAR=2024", "I_PERIOD=" + std::to_string(m), "I_MODIFY=0"});
    for (const char* code : {c.cash, c.bank, c.inventory, c.receivable, c.fixed, c.payable, c.vat,
                             c.loan, c.capital, c.profit, c.revenue, c.cost, c.admin, c.finance,
                             c.income_tax, c.tax_payable}) {
      if (*code == 0) continue;
      // Only accounts the chart names get a side, and SaveOpenings writes exactly these accounts.
      side_[code] = GetKmJD(book, code) == G("借");
      EXPECT_NE(GetKmJD(book, code), "nil") << c.extra << code;
    }
    FindFlowItems();
    // Balances are signed, debit positive and credit negative: assets 5000 + 200000 + 30000 +
    // 100000 = 335000 equal claims 35000 + 300000, the figure the balance-sheet test checks.
    balance_ = {{c.cash, 5000}, {c.bank, 200000}, {c.inventory, 30000}, {c.fixed, 100000},
                {c.payable, -35000}, {c.capital, -300000}};
    // Months must run in order, because each one writes its openings from balance_ as the earlier
    // months left it.
    for (int m = 1; m <= 12; ++m) Month(m);
  }

  // Period p's expected figures.
  double Profit(int p) const { return profit_[p]; }
  // The sum is rounded to 2 places so it can be compared with the statement's figure.
  double ProfitToDate(int p) const {
    double s = 0;
    for (int i = 1; i <= p; ++i) s += profit_[i];
    return Round2(s);
  }
  double CashAtEnd(int p) const { return cash_end_[p]; }
  double AssetsAtEnd(int p) const { return assets_end_[p]; }

  TBaseData book;

 private:
  // A row is chosen by an A cell whose caption contains every word. The D cell of the same row
  // (A12 goes with D12) holds the formula, and the text before the first dot of its reference is
  // the item code.
  void FindFlowItems() {
    const TextList lines = SplitLines(book.ReadBase1Note(G("现金流量表")));
    auto item_of = [&](std::vector<std::string> words) {
      for (const std::string& line : lines) {
        const std::string caption = TabValueOf("txt", LineValue(line));
        bool all = !caption.empty() && LineName(line)[0] == 'A';
        for (const std::string& w : words) all = all && caption.find(G(w)) != std::string::npos;
        if (!all) continue;
        const std::string d = "D" + std::string(LineName(line).substr(1));
        for (const std::string& cell : lines) {
          if (LineName(cell) != d) continue;
          const std::string ref = FormulaDotRefs(TabValueOf("calc", LineValue(cell)));
          return StrBefore(".", ref);
        }
      }
      // When no row matches, the test fails and the key maps to an empty code.
      ADD_FAILURE() << c_.extra << " no cash-flow row with " << words[0];
      return std::string();
    };
    flows_["sale"] = item_of({"提供", "收到"});
    flows_["purchase"] = item_of({"购买", "支付"});
    flows_["asset"] = item_of({"购建固定资产"});
    flows_["loan"] = item_of({"借款", "收到"});
    flows_["other"] = item_of({"其他与", "支付", "活动有关"});
    flows_["tax"] = item_of({c_.tax_flow[0], c_.tax_flow[1]});
  }

  // Vouchers are dated the 28th, and balance_ and the year sums track each line as debit minus
  // credit, rounded to 2 places so repeated additions don't drift.
  void Save(const char* type, int m, const std::vector<Entry>& entries) {
    std::string text = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=2024-" +
                       std::to_string(m) + "-28\r\nMV=i_make=admin\r\n"
                       "DF=i_mem\ti_kmno\ti_j\ti_d\ti_assetno\r\n";
    for (const Entry& e : entries) {
      text += "DV=x\t" + e.code + "\t" + FloatText(e.debit) + "\t" + FloatText(e.credit) + "\t" +
              (e.flow.empty() ? "" : flows_.at(e.flow)) + "\r\n";
      balance_[e.code] = Round2(balance_[e.code] + e.debit - e.credit);
      year_debit_[e.code] = Round2(year_debit_[e.code] + e.debit);
      year_credit_[e.code] = Round2(year_credit_[e.code] + e.credit);
    }
    EXPECT_EQ(book.SavePZ(type, std::to_string(m), text).rfind("OK=", 0), 0u) << c_.extra << m;
  }

  // The period's opening balances and year sums before it, as the carry-forward leaves them.
  void SaveOpenings(int m) {
    std::string lines;
    for (const auto& [code, debit_side] : side_) {
      const double b = balance_[code];
      // Credit-side balances are negated, so payable's -35000 is written as 贷 35000.
      lines += code + "\t" + FloatText(year_debit_[code]) + "\t" + FloatText(year_credit_[code]) +
               "\t" + (debit_side ? G("借") : G("贷")) + "\t" + FloatText(debit_side ? b : -b) +
               "\r\n";
    }
    EXPECT_EQ(book.Rep_Bg_Save(std::to_string(m), lines), "1");
  }

  // Month 1 sells 10100 with VAT 1313 and costs 6050, so profit is 10100 - (6050 + 800 + 30) =
  // 3220. Last month's VAT is paid the next month, raised by the month-4 sale's 260 and lowered by
  // the month-5 return's 13.
  void Month(int m) {
    const Chart& c = c_;
    SaveOpenings(m);
    const double sale = 10000 + 100 * m, vat = Round2(sale * 0.13), cost = 6000 + 50 * m;
    double revenue = sale, expenses = cost + 800 + 30;
    Save("1", m, {{c.bank, sale + vat, 0, "sale"}, {c.revenue, 0, sale}, {c.vat, 0, vat}});
    Save("0", m, {{c.cost, cost, 0}, {c.inventory, 0, cost}});
    Save("2", m, {{c.inventory, 5000, 0}, {c.bank, 0, 5000, "purchase"}});
    Save("2", m, {{c.admin, 800, 0}, {c.cash, 0, 800, "other"}});
    // The move from bank to cash has no flow item, because it doesn't change cash plus bank.
    Save("2", m, {{c.cash, 1000, 0}, {c.bank, 0, 1000}});
    Save("2", m, {{c.finance, 30, 0}, {c.bank, 0, 30, "other"}});
    if (m > 1) Save("2", m, {{c.vat, last_vat_, 0}, {c.bank, 0, last_vat_, "tax"}});
    last_vat_ = vat;
    if (m == 3) Save("1", m, {{c.bank, 50000, 0, "loan"}, {c.loan, 0, 50000}});
    if (m == 4) {
      Save("0", m, {{c.receivable, 2260, 0}, {c.revenue, 0, 2000}, {c.vat, 0, 260}});
      revenue += 2000;
      last_vat_ += 260;
    }
    if (m == 5) {  // a sales return in red ink
      Save("1", m, {{c.bank, -113, 0, "sale"}, {c.revenue, 0, -100}, {c.vat, 0, -13}});
      revenue -= 100;
      last_vat_ -= 13;
    }
    if (m == 6) Save("2", m, {{c.fixed, 20000, 0}, {c.bank, 0, 20000, "asset"}});
    const bool income_tax = m == 12 && *c.income_tax;
    if (income_tax) {
      Save("0", m, {{c.income_tax, 2000, 0}, {c.tax_payable, 0, 2000}});
      expenses += 2000;
    }
    // Month-end: revenue and expenses closed into the year's result.
    Save("0", m, {{c.revenue, revenue, 0}, {c.profit, 0, revenue}});
    // The closing voucher empties every expense account into the result, so the income statement
    // sees only the closing totals.
    std::vector<Entry> close = {{c.profit, expenses, 0},
                                {c.cost, 0, cost},
                                {c.admin, 0, 800},
                                {c.finance, 0, 30}};
    if (income_tax) close.push_back({c.income_tax, 0, 2000});
    Save("0", m, close);

    // Expected figures are stored by month, and cash is cash plus bank.
    profit_[m] = Round2(revenue - expenses);
    cash_end_[m] = Round2(balance_[c.cash] + balance_[c.bank]);
    assets_end_[m] = Round2(balance_[c.cash] + balance_[c.bank] + balance_[c.inventory] +
                            balance_[c.receivable] + balance_[c.fixed]);
  }

  // This is a reference to the chart, so the chart must outlive the book; the charts here are
  // static.
  const Chart& c_;
  std::map<std::string, bool> side_;
  std::map<std::string, std::string> flows_;
  std::map<std::string, double> balance_, year_debit_, year_credit_;
  double last_vat_ = 0;
  // These are indexed by period 1 to 12, and slot 0 stays unused.
  double profit_[13] = {}, cash_end_[13] = {}, assets_end_[13] = {};
};

// A statement of the book computed as the web reports compute it.
class Statement {
 public:
  Statement(TBaseData& book, const std::string& name, int period, const std::string& jibao)
      : Statement(book, period, jibao, book.ReadBase1Note(G(name))) {}
  // The period list's text before the first tab is split at a comma into year and month, and the
  // rest becomes pe. The company name is appended as one more reply value before the report
  // calculates.
  Statement(TBaseData& book, int period, const std::string& jibao, const std::string& format) {
    report_.LoadFromText(format);
    const std::string list = book.GetPeriodList(period, 1);
    const std::string head = StrBefore("\t", list);
    ReportDataRequest r;
    r.flow_only_one = "1";
    r.auto_get_left = "0";
    r.new_ruler = "0";
    r.jibao = jibao;
    r.only_bg = "0";
    r.cut_pztype = "-1";
    r.cut_pzh = "-1";
    r.cut_one_pz = "0";
    r.period = std::to_string(period);
    r.year = StrBefore(",", head);
    r.mon = StrAfter(",", head);
    r.mons = "1";
    r.pe = StrAfter("\t", list);
    r.txt = report_.GetCalcTexts();
    TextList values = SplitLines(GetReport_Data(book, r));
    // Every reference names an account or item the book has.
    for (const std::string& v : values) {
      EXPECT_FALSE(v.empty());
      EXPECT_EQ(v.find(G("=不认识")), std::string::npos) << GbkToUtf8(v);
    }
    values.push_back(G("<单位>=甲公司"));
    report_.Calculate(values);
    for (const TR_Grid* g : report_.Grids())
      for (const std::string& line : g->cell_lines) cells_[CellLineRef(line)] = CellLinePairs(line);
  }

  // Every formula cell came to a value.
  void ExpectAllComputed(const std::string& what) const {
    // A formula cell whose text still starts with '=' was not computed.
    for (const auto& [ref, pairs] : cells_) {
      const std::string txt = TabValueOf("txt", pairs);
      if (!TabValueOf("calc", pairs).empty())
        EXPECT_TRUE(txt.empty() || txt[0] != '=') << what << " " << ref << GbkToUtf8(txt);
    }
  }

  // The figure `offset` columns right of the caption found in column `col`.
  double Beside(char col, const std::string& caption, int offset) const {
    return Beside(col, std::vector<std::string>{caption}, offset);
  }
  // The figure's cell is in the same row, its column letter shifted by offset: 'A' with offset 2
  // reads column C. If that cell is missing the search stops and the test fails.
  double Beside(char col, const std::vector<std::string>& captions, int offset) const {
    for (const auto& [ref, pairs] : cells_) {
      bool named = false;
      for (const std::string& caption : captions) named = named || TabValueOf("txt", pairs) == G(caption);
      if (ref[0] != col || !named) continue;
      const std::string at = std::string(1, static_cast<char>(col + offset)) + ref.substr(1);
      const auto it = cells_.find(at);
      if (it == cells_.end()) break;
      const std::string txt = TabValueOf("txt", it->second);
      EXPECT_TRUE(txt.empty() || IsFloatText(txt)) << at << " " << GbkToUtf8(txt);
      return ToFloat(txt);
    }
    ADD_FAILURE() << "no row " << captions[0];
    return 0;
  }

 private:
  TVReport report_;
  std::map<std::string, std::string> cells_;
};

// Each chart gets a fresh book in its own temporary folder.
TEST(Statements, TheStandardTemplatesComputeOnAYearOfVouchers) {
  for (const Chart& c : kCharts) {
    SCOPED_TRACE(c.extra);
    TempDir dir;
    YearBook y(c, dir.path());
    for (int p = 1; p <= 12; ++p) {
      SCOPED_TRACE(p);
      const Statement sheet(y.book, "资产负债表", p, "0");
      // Offset 2 is the period-end column and offset 3 the year-opening column, which must equal
      // the 335000 opening totals.
      const double assets = sheet.Beside('A', "资产总计", 2);
      EXPECT_NEAR(assets, y.AssetsAtEnd(p), 0.001);
      EXPECT_NEAR(sheet.Beside('E', c.claims_row, 2), assets, 0.001);
      // The year's opening column balances to the first period's openings.
      EXPECT_NEAR(sheet.Beside('A', "资产总计", 3), 335000, 0.001);
      EXPECT_NEAR(sheet.Beside('E', c.claims_row, 3), 335000, 0.001);

      // On the income statement, offset 2 is the total to date and offset 3 the period's own
      // profit.
      const Statement income(y.book, "损益表", p, "0");
      EXPECT_NEAR(income.Beside('A', c.income_row, 2), y.ProfitToDate(p), 0.001);
      EXPECT_NEAR(income.Beside('A', c.income_row, 3), y.Profit(p), 0.001);

      const Statement flows(y.book, "现金流量表", p, "0");
      // Offset 3 is the period's change from the previous month's cash, and offset 2 the change
      // since the year's 5000 + 200000 = 205000.
      const double opening = p == 1 ? 205000 : y.CashAtEnd(p - 1);
      const std::vector<std::string> net = {"四、现金净增加额", "五、现金净增加额"},
                                     closing = {"五、期末现金余额", "六、期末现金余额"};
      EXPECT_NEAR(flows.Beside('A', net, 3), y.CashAtEnd(p) - opening, 0.001);
      EXPECT_NEAR(flows.Beside('A', net, 2), y.CashAtEnd(p) - 205000, 0.001);
      EXPECT_NEAR(flows.Beside('A', closing, 3), y.CashAtEnd(p), 0.001);
      EXPECT_NEAR(flows.Beside('A', closing, 2), y.CashAtEnd(p), 0.001);
    }
    // Every statement kept in the book computes, the firm's own formats too.
    int formats = 0;
    // Any note that starts with "Width=" counts as a report format, and each one is run at period
    // 12 as a month, a quarter and a year.
    for (const char* table : {"Base1", "RepList"}) {
      TBaseTable t(y.book.BookFile.get());
      ASSERT_TRUE(t.Open(table));
      for (bool more = !t.Eof(); more; more = t.Next()) {
        const std::string note = t.FieldValue("I_NOTE");
        if (note.rfind("Width=", 0) != 0) continue;
        ++formats;
        for (const char* jibao : {"0", "1", "2"}) {
          Statement(y.book, 12, jibao, note).ExpectAllComputed(GbkToUtf8(t.FieldValue("I_NAME")));
        }
      }
    }
    EXPECT_GE(formats, 4);
    // A quarter and a year report read their whole range as the period's movements.
    EXPECT_NEAR(Statement(y.book, "损益表", 6, "1").Beside('A', c.income_row, 3),
                Round2(y.Profit(4) + y.Profit(5) + y.Profit(6)), 0.001);
    EXPECT_NEAR(Statement(y.book, "损益表", 12, "2").Beside('A', c.income_row, 3),
                y.ProfitToDate(12), 0.001);
  }
}

}  // namespace
}  // namespace qirn
