// Period end on small books worked by hand: the profit report, closing vouchers, the
// depreciation methods and sheet, the carry-forward steps, and a whole year closed into a
// next-year book whose openings must equal the old book's closing balances.
#include <gtest/gtest.h>

#include <map>

#include "accountbook/voucher_test_book.h"
#include "common/dates.h"
#include "ledgers/balances.h"
#include "ledgers/bank_reconciliation.h"
#include "ledgers/cashier_journal.h"
#include "tablestore/part_book.h"
#include "tablestore/table_script.h"
#include "ledgers/carry_forward.h"
#include "ledgers/closing_vouchers.h"
#include "ledgers/fixed_assets.h"
#include "ledgers/ledger_replay.h"
#include "ledgers/profit.h"
#include "ledgers/year_end.h"
#include "tests/kill_points.h"

namespace qirn {
namespace {

struct Subject {
  const char* code;
  const char* name;
  const char* side;
};

// Replaces the chart of a test book.
void SetChart(TBaseData& book, const std::vector<Subject>& subjects) {
  TBaseTable t(book.BookFile.get());
  t.Open("Subject");
  t.Clear();
  for (const Subject& s : subjects)
    t.AppendValues({std::string("I_KMNO=") + s.code, "I_KMNAME=" + G(s.name),
                    "I_KM=" + G(s.name), "I_JD=" + G(s.side)});
}

std::string Lines(const std::vector<std::string>& utf8) {
  std::string out;
  for (const std::string& l : utf8) out += G(l) + "\r\n";
  return out;
}

// Rows of a table as "field=value" joined by "|" for the fields asked, in table order.
std::vector<std::string> Rows(TBaseDB* db, const char* table,
                              const std::vector<const char*>& fields) {
  std::vector<std::string> rows;
  TBaseTable t(db);
  if (!t.Open(table)) return rows;
  for (bool on = t.First(); on; on = t.Next()) {
    std::string row;
    for (const char* f : fields) {
      if (!row.empty()) row += "|";
      row += GbkToUtf8(Trim(t.FieldValue(f)));
    }
    rows.push_back(row);
  }
  return rows;
}

class ClockGuard {
 public:
  explicit ClockGuard(int y, int m, int d) { SetFixedClockForTests(EncodeDate(y, m, d)); }
  ~ClockGuard() { ClearTestClock(); }
};

// ---------------------------------------------------------------- profit report

TEST(ProfitReport, ListsTheRuleClassWithBalancesOnTheirOwnSide) {
  VoucherTestBook b;
  SetChart(b.book, {{"4101", "制造费用", "借"}, {"5101", "主营业务收入", "贷"},
                    {"5501", "管理费用", "借"}, {"5502", "财务费用", "借"},
                    {"5503", "销售费用", "借"}, {"550301", "广告费", "借"}});
  ASSERT_EQ(b.book.Rep_Bg_Save("1", Lines({"4101\t0\t0\t借\t80\t0\t0",
                                           "5101\t0\t0\t贷\t300\t0\t0",
                                           "5502\t0\t0\t借\t50\t0\t0"})),
            "1");
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText({"a\t5101\t100\t", "b\t5501\t40\t",
                                             "c\t5502\t\t50", "d\t550301\t70\t",
                                             "e\t9001\t\t160"})),
            "OK=1");
  const struct {
    const char* rule;
    std::vector<std::string> rows;
  } cases[] = {
      // Income 300 credit, 100 debit: 200; 5502 closed (50 and 50): no row; the parent 5503
      // has no lines of its own: only its child shows.
      {"", {"V=5101\t主营业务收入\t贷\t200", "V=5501\t管理费用\t借\t40",
            "V=550301\t广告费\t借\t70"}},
      {"3", {"V=5101\t主营业务收入\t贷\t200", "V=5501\t管理费用\t借\t40",
             "V=550301\t广告费\t借\t70"}},
      {"2", {"V=4101\t制造费用\t借\t80"}},
      {"1", {}},
  };
  for (const auto& c : cases) {
    std::string expected = "F=i_kmno\ti_km\ti_jd\ti_l\r\n";
    for (const std::string& r : c.rows) expected += G(r) + "\r\n";
    EXPECT_EQ(Rep_Profit(b.book, c.rule, "1"), expected) << c.rule;
    TextList subjects, balances;
    ProfitSubjects(b.book, subjects);
    LoadProfitBalances(b.book, 1, balances);
    SortProfitLines(balances);
    EXPECT_EQ(Rep_ProfitB(c.rule, subjects, balances), expected) << c.rule;
  }
}

// ---------------------------------------------------------------- closing vouchers

class ClosingBook : public VoucherTestBook {
 public:
  ClosingBook() {
    SetChart(book, {{"3131", "本年利润", "贷"}, {"3141", "利润分配", "贷"},
                    {"5101", "主营业务收入", "贷"}, {"5501", "管理费用", "借"},
                    {"5502", "财务费用", "借"}});
  }
  // Lines of voucher `number` of type 0, period 1: "code|debit|credit|sno|memo".
  std::vector<std::string> Voucher(const std::string& number) {
    std::vector<std::string> out;
    for (const std::string& r :
         Rows(book.BookFile.get(), "Pz", {"I_PZH", "I_KMNO", "I_J", "I_D", "I_SNO", "I_MEM"})) {
      if (r.substr(0, r.find('|')) == number) out.push_back(r.substr(r.find('|') + 1));
    }
    return out;
  }
};

TEST(ClosingVouchers, ProfitAndLossClosingWritesOneVoucherPerSide) {
  ClosingBook b;
  ClockGuard clock(2024, 2, 3);
  ASSERT_EQ(b.book.Rep_Bg_Save("1", Lines({"5501\t0\t0\t借\t300\t0\t0",
                                           "5502\t0\t0\t借\t200\t0\t0",
                                           "5101\t0\t0\t贷\t800\t0\t0"})),
            "1");
  LoadPzDates(b.book, 1);  // a ledger of the period was shown before the closing
  EXPECT_EQ(Profit_PassTo(b.book, G("张三"), "3131", "0", "1", G("李四"), G("王五"), ""), "1,2");
  LoadPzDates(b.book, 1);
  EXPECT_EQ(GetPzDate(b.book, 1, "0", "2"), "2024-2-3");
  EXPECT_EQ(b.Voucher("1"), (std::vector<std::string>{"5501||300|-100|结转损益",
                                                      "5502||200|-101|", "3131|500||2|"}));
  EXPECT_EQ(b.Voucher("2"),
            (std::vector<std::string>{"5101|800||-100|结转损益", "3131||800|1|"}));
  EXPECT_EQ(Rows(b.book.BookFile.get(), "Pzh", {"I_PZH", "I_DATE", "I_MAKE", "I_MANAGE", "I_OUT"}),
            (std::vector<std::string>{"1|2024-2-3|张三|李四|王五", "2|2024-2-3|张三|李四|王五"}));
  EXPECT_EQ(Rep_Profit(b.book, "0", "1"), "F=i_kmno\ti_km\ti_jd\ti_l\r\n");
  // Nothing left to close: no reply and no voucher.
  EXPECT_EQ(Profit_PassTo(b.book, "a", "3131", "0", "1", "", "", ""), "");
  EXPECT_EQ(b.Count("Pzh"), 2);
  // The journal carries the closing date, so a rebuild on another day dates them alike.
  EXPECT_NE(b.Journal().find("para=" + G("张三") + "\t3131\t0\t1\t" + G("李四") + "\t" +
                             G("王五") + "\t2024-2-3"),
            std::string::npos);
}

TEST(ClosingVouchers, IncomeOnlyRepliesACommaAndOneNumber) {
  ClosingBook b;
  ASSERT_EQ(b.book.Rep_Bg_Save("1", Lines({"5101\t0\t0\t贷\t800\t0\t0"})), "1");
  EXPECT_EQ(Profit_PassTo(b.book, "a", "3131", "", "1", "", "", "2024-1-31"), ",1");
}

TEST(ClosingVouchers, ReplayedClosingIsDatedAsTheOriginal) {
  ClosingBook b;
  ASSERT_EQ(b.book.Rep_Bg_Save("1", Lines({"5101\t0\t0\t贷\t800\t0\t0"})), "1");
  const std::string copy = JoinPath(b.folder(), "C.wdb");
  ASSERT_TRUE(CopyFileTo(b.path(), copy, true));
  {
    ClockGuard clock(2024, 1, 31);
    ASSERT_EQ(Profit_PassTo(b.book, "a", "3131", "", "1", "", "", ""), ",1");
  }
  const std::string journal = b.Journal();
  const size_t at = journal.find("com=Profit_PassTo");
  ASSERT_NE(at, std::string::npos);
  const size_t para = journal.find("para=", at) + 5;
  const std::string para_text = journal.substr(para, journal.find("\r\n", para) - para);

  ClockGuard later(2025, 6, 1);
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(copy), "1");
  rebuilt.ExecJournalCommand("Profit_PassTo", para_text, false, "");
  EXPECT_EQ(Rows(rebuilt.BookFile.get(), "Pzh", {"I_PZH", "I_DATE"}),
            (std::vector<std::string>{"1|2024-1-31"}));
}

TEST(ClosingVouchers, YearProfitMovesToDistribution) {
  ClosingBook b;
  ASSERT_EQ(b.book.Rep_Bg_Save("1", Lines({"3131\t0\t0\t贷\t1000\t0\t0"})), "1");
  TextList balances;
  LoadProfitBalances(b.book, 1, balances);
  EXPECT_EQ(CloseYearProfit(b.book, "admin", "1", "3131", G("贷"), "", "2024-12-31", balances),
            "");
  EXPECT_EQ(b.Count("Pzh"), 0);
  EXPECT_EQ(CloseYearProfit(b.book, "admin", "1", "3131", G("贷"), "3141", "2024-12-31", balances),
            "1");
  EXPECT_EQ(b.Voucher("1"), (std::vector<std::string>{"3131|1000|||结转本年利润",
                                                      "3141||1000||"}));
}

// ---------------------------------------------------------------- depreciation

TEST(Depreciation, MethodsMatchHandWorkedSchedules) {
  auto asset = [](const char* method, double org, double left, int years) {
    AssetFigures a;
    a.method = G(method);
    a.org = org;
    a.preleft = left;
    a.years = years;
    a.bgdate = "2023-11-1";
    return a;
  };
  AssetFigures units = asset("工作量法", 10000, 1000, 0);
  units.works = 90000;
  units.yworks = 12000;
  AssetFigures ddb = asset("双倍余额递减法", 12000, 0, 5);
  ddb.bgdep = 4800;  // second year: (12000 - 4800) * 40% / 12
  AssetFigures nearly_done = asset("平均年限法", 12000, 600, 5);
  nearly_done.bgdep = 11300;  // only 100 left above the residual value
  AssetFigures syd_late = asset("", 15000, 0, 5);
  syd_late.bgdate = "2018-1-1";
  const struct {
    AssetFigures a;
    int year, month;
    double monthly;
  } cases[] = {
      {asset("平均年限法", 12000, 0, 5), 2025, 1, 200},
      {asset("平均年限法", 12000, 0, 0), 2025, 1, 0},
      {units, 2025, 1, 100},                    // 9000 / 90000 * 12000 / 12
      {ddb, 2025, 1, 240},
      {asset("年数总和法", 15000, 0, 5), 2025, 1, 333.33},  // 14 months in: 15000 * 4/15 / 12
      {asset("", 15000, 0, 5), 2024, 10, 416.67},           // first year: 5/15
      {syd_late, 2024, 1, 0},                   // six years after the start: nothing, never less
      {nearly_done, 2025, 1, 100},              // never below the residual value
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MonthlyDepreciation(c.a, c.year, c.month), c.monthly)
        << GbkToUtf8(c.a.method) << " " << c.year << "-" << c.month;
  }
}

TEST(Depreciation, SheetSavedAmountsAndTotalsDoNotDependOnToday) {
  VoucherTestBook b(3);
  ASSERT_EQ(b.book.InsertMaster(TBaseData::MasterStem::kAsset,
                                Lines({"i_no=A1", "i_name=车床", "i_method=平均年限法",
                                       "i_orgvalues=12000", "i_preleft=0", "i_years=5",
                                       "i_bgdep=0"})),
            "OK");
  ASSERT_EQ(b.book.InsertMaster(TBaseData::MasterStem::kAsset,
                                Lines({"i_no=A2", "i_name=旧车", "i_method=", "i_orgvalues=15000",
                                       "i_years=5", "i_bgdate=2023-11-1", "i_eddate=2023-12-1"})),
            "OK");
  const std::string header =
      "F=i_if\ti_no\ti_name\ti_orgvalues\ti_depall\ti_method\ti_netvalue\ti_preleft\ti_dep\t"
      "i_date\r\n";
  std::string first;
  for (int day : {1, 400, 4000}) {  // the sheet is the same whichever day it is asked for
    ClockGuard clock(2024, 1, 1);
    AdvanceClockForTests(day);
    const std::string sheet = Rep_Asset_dep(b.book, "1");
    if (first.empty()) first = sheet;
    EXPECT_EQ(sheet, first) << day;
  }
  // Period 1 is 2024-1: A2 started 2023-11 (year 0 of 5): 15000 * 5/15 / 12; its end date
  // has passed, so it is not marked for this sheet.
  EXPECT_EQ(first, header + G("V=是\tA1\t车床\t12000\t0\t平均年限法\t12000\t0\t200\t\r\n"
                              "V=否\tA2\t旧车\t15000\t0\t\t15000\t0\t416.67\t\r\n"));

  EXPECT_EQ(Asset_dep_Save(b.book, "1", "A1=200\r\nA2=416.67\r\nZ9=1", "2024-1-31"), "OK");
  EXPECT_EQ(Asset_dep_Save(b.book, "2", "A1=200", "2024-2-29"), "OK");
  EXPECT_EQ(Asset_dep_Save(b.book, "1", "A1=200", "2024-1-31"), "OK");  // surplus rows go
  EXPECT_EQ(Rows(b.book.BookFile.get(), "ASDEP", {"I_PERIOD", "I_NO", "I_DEP"}),
            (std::vector<std::string>{"1|A1|200", "2|A1|200"}));
  EXPECT_EQ(Rep_Asset_dep_All(b.book, "a1", "2"), "400,200");
  EXPECT_EQ(Rep_Asset_dep_All(b.book, "ZZ", "3"), "0,0");
  EXPECT_EQ(SplitLines(Rep_Asset_dep(b.book, "1"))[1],
            G("V=是\tA1\t车床\t12000\t200\t平均年限法\t11800\t0\t200\t2024-1-31"));
  // The period has rows now: A2 without one is "否" and shows what it would get.
  EXPECT_EQ(SplitLines(Rep_Asset_dep(b.book, "1"))[2],
            G("V=否\tA2\t旧车\t15000\t0\t\t15000\t0\t416.67\t"));
  EXPECT_NE(b.Journal().find("com=Asset_dep_Save"), std::string::npos);
  EXPECT_NE(b.Journal().find("para=1,2024-1-31"), std::string::npos);
  // Stored year figures are journaled when they change (the first sheet, then after the
  // saves), not when a sheet finds them as they are; the asset card shows them.
  auto records = [&] {
    const std::string j = b.Journal();
    int n = 0;
    for (size_t at = j.find("com=Rep_Asset_dep"); at != std::string::npos;
         at = j.find("com=Rep_Asset_dep", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(records(), 2);
  Rep_Asset_dep(b.book, "1");
  EXPECT_EQ(records(), 2);
  EXPECT_NE(b.book.Get_A_One("A1").find("I_NETVALUE=11800"), std::string::npos);
}

TEST(Depreciation, AssetListDetailAllocationAndExpenseSummary) {
  VoucherTestBook b(3);
  SetChart(b.book, {{"5501", "管理费用", "借"}, {"5502", "制造费用", "借"}});
  for (const std::vector<std::string>& card :
       {std::vector<std::string>{"i_no=B2", "i_name=车床", "i_type=机器", "i_orgvalues=12000",
                                 "i_bgdep=1000", "i_dept=一车间", "i_years=5",
                                 "i_method=平均年限法"},
        std::vector<std::string>{"i_no=A1", "i_name=电脑", "i_orgvalues=6000.1",
                                 "i_preleft=0.2"},
        std::vector<std::string>{"i_no=C3", "i_name=旧车", "i_orgvalues=9", "i_clearfee=5"}}) {
    ASSERT_EQ(b.book.InsertMaster(TBaseData::MasterStem::kAsset, Lines(card)), "OK");
  }
  ASSERT_EQ(Asset_Alloc_Save(b.book, "B2=5502\r\nA1=5501\r\nZZ=5501"), "OK");
  ASSERT_EQ(Asset_dep_Save(b.book, "1", "B2=200\r\nA1=0.1\r\nC3=1", "2024-1-31"), "OK");
  ASSERT_EQ(Asset_dep_Save(b.book, "2", "B2=200\r\nA1=0.2", "2024-2-29"), "OK");

  // Disposed C3 is left out; sums rounded, so 0.1 + 0.2 shows as 0.3.
  EXPECT_EQ(Rep_Asset(b.book, G("甲"), G("乙"), "2"),
            "F=i_no\ti_name\ti_type\ti_orgvalues\ti_preleft\ti_dep\ti_dep_b\ti_netvalue\t"
            "i_indate\ti_dept\tsys_sum\r\n" +
                Lines({"V=A1\t电脑\t\t6000.1\t0.2\t0.3\t0.2\t5999.8\t\t",
                       "V=B2\t车床\t机器\t12000\t\t1400\t200\t10600\t\t一车间",
                       "V=Fsb=1;Al=1==合计\t\t\t18000.1\t0.2\t1400.3\t200.2\t16599.8\t\t\t1",
                       "Head0=固定资产一览表", "Head1=甲", "Head2=", "Head3=乙"}));
  EXPECT_EQ(Rep_Asset_MX(b.book, "b2", "3"),
            "F=i_date\ti_mem\ti_orgvalues\ti_dep\ti_netvalue\tsys_sum\r\n" +
                Lines({"V=\t期初余额\t12000\t1000\t11000", "Head0=固定资产折旧明细账",
                       "Head1=[机器]b2-车床", "Head2=使用部门:一车间 使用年限:5",
                       "Head3=折旧方法:平均年限法", "V=2024-1-31\t提取折旧\t\t200\t10800",
                       "V=2024-2-29\t提取折旧\t\t200\t10600",
                       "V=\tFsb=1;Al=1==合计\t12000\t1400\t10600\t1"}));
  EXPECT_EQ(Rep_Asset_Alloc(b.book),
            "F=i_no\ti_name\ti_dept\ti_kmno\r\n" +
                Lines({"V=A1\t电脑\t\t5501", "V=B2\t车床\t一车间\t5502", "V=C3\t旧车\t\t"}));
  EXPECT_EQ(Rep_Asset_Pass(b.book, "1"),
            "F=i_kmno\ti_kmname\ti_j\r\n" +
                Lines({"V=5502\t制造费用\t200", "V=5501\t管理费用\t0.1", "V=\t\t1"}));
}

// ---------------------------------------------------------------- carry-forward

class CarryBook : public VoucherTestBook {
 public:
  CarryBook() : VoucherTestBook(3) {
    SetChart(book, {{"1001", "现金", "借"}, {"1002", "银行存款", "借"},
                    {"1131", "应收账款", "借"}, {"2202", "应付账款", "贷"}});
    EXPECT_EQ(book.Rep_Bg_Save("1", Lines({"1001\t0\t0\t借\t1000\t0\t0"})), "1");
    EXPECT_EQ(book.SavePZ("0", "1", AddText({"a\t1001\t200\t", "b\t2202\t\t200"})), "OK=1");
  }
};

TEST(CarryForward, SubjectBalancesIntoTheNextPeriodAgainAndAgain) {
  CarryBook b;
  const std::string expected =
      G("1001\t200\t0\t借\t1200\t0\t0\r\n2202\t0\t200\t贷\t200\t0\t0\r\n");
  EXPECT_EQ(PassTo_Next(b.book, "0", "0", "1"), "");
  EXPECT_EQ(b.book.Rep_Bg("2"), expected);
  EXPECT_EQ(PassTo_Next(b.book, "0", "0", "1"), "");
  EXPECT_EQ(b.book.Rep_Bg("2"), expected);
  EXPECT_EQ(PassTo_Next(b.book, "0", "1", "01"), "");  // year pass; "01" is period 1
  EXPECT_EQ(b.book.Rep_Bg("2"),
            G("1001\t0\t0\t借\t1200\t0\t0\r\n2202\t0\t0\t贷\t200\t0\t0\r\n"));
  // A credit-side subject in debit is written negative; a subject whose balance and year
  // sums are all 0 loses its row.
  ASSERT_EQ(b.book.SavePZ("0", "2", AddText({"c\t2202\t400\t", "d\t1001\t\t1200",
                                             "e\t1002\t800\t"})),
            "OK=1");
  EXPECT_EQ(PassTo_Next(b.book, "0", "0", "2"), "");
  EXPECT_EQ(b.book.Rep_Bg("3"), G("1001\t0\t1200\t借\t0\t0\t0\r\n"
                                  "1002\t800\t0\t借\t800\t0\t0\r\n"
                                  "2202\t400\t0\t贷\t-200\t0\t0\r\n"));
  EXPECT_EQ(PassTo_Next(b.book, "0", "1", "2"), "");
  EXPECT_EQ(b.book.Rep_Bg("3"), G("1002\t0\t0\t借\t800\t0\t0\r\n"
                                  "2202\t0\t0\t贷\t-200\t0\t0\r\n"));
  EXPECT_NE(b.Journal().find("com=PassTo_Next\r\npara=0,0,1"), std::string::npos);
}

TEST(CarryForward, ClientsGoodsCashierBankAndPeriodRows) {
  CarryBook b;
  ASSERT_EQ(b.book.Rep_Wl_Bg_Save("1", "", Lines({"C1\t借\t100", "C2\t借\t50"})), "OK");
  ASSERT_EQ(b.book.Rep_Ware_Bg_Save("1", "", Lines({"W1\t3\t33.33\t100", "W2\t5\t0\t0"})),
            "OK");
  {
    TBaseTable wl(b.book.BookFile.get());
    wl.Open("Wl");
    for (bool on = wl.First(); on; on = wl.Next()) wl.SetFieldValue("I_KMNO", "1131");
  }
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText({"f\t2202\t30\t", "g\t1001\t\t30"})), "OK=2");
  {  // C1 also owes under 2202; C2 is settled
    TBaseTable pz(b.book.BookFile.get());
    pz.Open("Pz");
    ASSERT_TRUE(pz.FindFirst2("I_PZH", "2", "I_KMNO", "2202"));
    pz.SetFieldValue("I_CLI", "C1");
    ASSERT_TRUE(pz.FindFirst2("I_PZH", "2", "I_KMNO", "1001"));
    pz.SetFieldValue("I_CLI", "C2");
    pz.SetFieldValue("I_MODE", G("支票"));
    pz.SetFieldValue("I_MODENO", "001");
  }
  // A row of period 2 left from before is reused and must not keep its subject; C2 moved
  // under two subjects, so its carried row names none.
  ASSERT_EQ(b.book.Rep_Wl_Bg_Save("2", "", Lines({"C9\t贷\t5"})), "OK");
  EXPECT_EQ(PassTo_Next(b.book, "0", "0", "1"), "");
  EXPECT_EQ(Rows(b.book.BookFile.get(), "Wl", {"I_PERIOD", "I_NO", "I_JD", "I_L", "I_KMNO"}),
            (std::vector<std::string>{"1|C1|借|100|1131", "1|C2|借|50|1131", "2|C1|借|130|",
                                      "2|C2|借|20|"}));
  EXPECT_EQ(Rows(b.book.BookFile.get(), "WareBg", {"I_PERIOD", "I_NO", "I_num", "I_price", "I_L"})
                .back(),
            "2|W1|3|33.333333|100");

  // Cashier: two entries and an opening row carried per type.
  TBaseTable cn(b.book.BookFile.get());
  ASSERT_TRUE(cn.Open("Cn"));
  cn.AppendValues({"I_PERIOD=1", "I_TYPE=" + G("现金"), "I_J=100"});
  cn.AppendValues({"I_PERIOD=1", "I_TYPE=" + G("现金"), "I_D=30"});
  EXPECT_EQ(Cn_PassTo(b.book, "0", "1"), "1");
  EXPECT_EQ(Rows(b.book.BookFile.get(), "Cnbg", {"I_PERIOD", "I_TYPE", "I_J", "I_D", "I_L"}),
            (std::vector<std::string>{"2|现金|100|30|70"}));

  // Bank: a statement line nobody booked is carried as the firm's item, with a number; the
  // cheque 001 that the statement lacks is carried as the bank's.
  TBaseTable bank(b.book.BookFile.get());
  ASSERT_TRUE(bank.Open("BANKL"));
  bank.AppendValues({"I_PERIOD=1", "I_KMNO=1002", "I_MODE=" + G("支票"), "I_MODENO=009",
                     "I_J=50", "I_SNO=1"});
  EXPECT_EQ(Bank_PassTo(b.book, "0", "1", "4", "1001"), "1");
  EXPECT_EQ(Rows(b.book.BookFile.get(), "Usen",
                 {"I_PERIOD", "I_SNO", "I_KMNO", "I_MODE", "I_MODENO", "I_J", "I_D", "I_BANK"}),
            (std::vector<std::string>{"2|1|1001|支票|001||30|银行", "2|2|1002|支票|009|50||企业"}));

  // Period rows: appended only right after the last one.
  EXPECT_EQ(WritePeriod(b.book, "0", "3", "2024", "4"), "1");
  EXPECT_EQ(WritePeriod(b.book, "0", "3", "2024", "4"), "1");
  EXPECT_EQ(WritePeriod(b.book, "0", "9", "2024", "10"), "1");
  EXPECT_EQ(b.book.PeriodCount(), 4);
  EXPECT_EQ(SplitLines(b.book.ReadPeriod()).back(), "4=2024,4=");
}

// ---------------------------------------------------------------- a whole year

// The fixture: capital 14000 paid as cash 5000 and a lathe of 12000 with 3000 still owed.
// Every month: a sale of 1000 to the bank, 300 of expenses in cash, 200 of depreciation;
// then the month is closed (profit and loss to 3131) and carried forward. December closes
// into the next-year book with the year's profit moved to 3141.
class YearBook : public VoucherTestBook {
 public:
  YearBook() {
    // Through the journaled command, so that a book rebuilt from the journal has it too.
    for (const Subject& s : std::vector<Subject>{
             {"1001", "现金", "借"}, {"1002", "银行存款", "借"}, {"1601", "固定资产", "借"},
             {"1602", "累计折旧", "贷"}, {"2202", "应付账款", "贷"}, {"3101", "实收资本", "贷"},
             {"3131", "本年利润", "贷"}, {"3141", "利润分配", "贷"},
             {"5101", "主营业务收入", "贷"}, {"5501", "管理费用", "借"}}) {
      EXPECT_EQ(book.InsertSubject("i_kmno=" + std::string(s.code) + "\r\ni_kmname=" +
                                   G(s.name) + "\r\ni_km=" + G(s.name) + "\r\ni_jd=" + G(s.side)),
                "OK");
    }
    EXPECT_EQ(book.Rep_Bg_Save("1", Lines({"1001\t0\t0\t借\t5000\t0\t0",
                                           "1601\t0\t0\t借\t12000\t0\t0",
                                           "2202\t0\t0\t贷\t3000\t0\t0",
                                           "3101\t0\t0\t贷\t14000\t0\t0"})),
              "1");
    EXPECT_EQ(book.InsertMaster(TBaseData::MasterStem::kAsset,
                                Lines({"i_no=A1", "i_name=车床", "i_method=平均年限法",
                                       "i_orgvalues=12000", "i_years=5"})),
              "OK");
    EXPECT_EQ(book.InsertMaster(TBaseData::MasterStem::kAsset,
                                Lines({"i_no=A9", "i_name=报废", "i_clearin=--"})),
              "OK");
  }

  std::string Settings(int month) {
    std::string s = "CB_Profit=1\r\nOperator=admin\r\nSYS_KM_BNLR=3131\r\n"
                    "SYS_KM_BNLR_jd=" + G("贷") + "\r\nSYS_Main=" + G("李四") + "\r\n";
    if (month < 12) return s + "yy=2024\r\nmm=" + std::to_string(month + 1);
    return s + "yy=2025\r\nmm=1\r\nCB_FP=1\r\nkm_fp=3141\r\nblNextYear=1\r\nblYearPass=1\r\n"
               "nextbook=B2025\r\noldbook=B";
  }

  void WorkMonth(int m) {
    const std::string p = std::to_string(m), date = "2024-" + p + "-20";
    EXPECT_EQ(book.SavePZ("1", p, AddText({"sale\t1002\t1000\t", "\t5101\t\t1000"}, date)),
              "OK=1");
    EXPECT_EQ(book.SavePZ("2", p, AddText({"fee\t5501\t300\t", "\t1001\t\t300"}, date)), "OK=1");
    const TextList sheet = SplitLines(Rep_Asset_dep(book, p));
    ASSERT_EQ(sheet.size(), 2u) << m;  // the disposed asset is left out
    const std::string amount = TabField(sheet[1], 8);
    EXPECT_EQ(amount, "200") << m;
    EXPECT_EQ(Asset_dep_Save(book, p, "A1=" + amount, date), "OK");
    EXPECT_EQ(book.SavePZ("0", p, AddText({"dep\t5501\t" + amount + "\t", "\t1602\t\t" + amount},
                                          date)),
              "OK=1");
  }
};

TEST(YearEnd, AYearClosedIntoTheNextYearBookCarriesEveryBalance) {
  YearBook b;
  for (int m = 1; m <= 12; ++m) {
    b.WorkMonth(m);
    EXPECT_EQ(Pass_To_Next_All(b.book, std::to_string(m), b.folder(), b.Settings(m)), "r=1") << m;
    EXPECT_EQ(Rep_Profit(b.book, "", std::to_string(m)), "F=i_kmno\ti_km\ti_jd\ti_l\r\n") << m;
  }
  EXPECT_EQ(b.book.PeriodCount(), 12);
  // The closing vouchers of December are dated the day before the next period starts.
  EXPECT_EQ(Rows(b.book.BookFile.get(), "Pzh", {"I_PERIOD", "I_TYPE", "I_PZH", "I_DATE"}).back(),
            "12|0|4|2024-12-31");

  // The old book's closing balances, worked by hand: December's opening plus its lines.
  const std::string expected = G(
      "1001\t0\t0\t借\t1400\t0\t0\r\n1002\t0\t0\t借\t12000\t0\t0\r\n"
      "1601\t0\t0\t借\t12000\t0\t0\r\n1602\t0\t0\t贷\t2400\t0\t0\r\n"
      "2202\t0\t0\t贷\t3000\t0\t0\r\n3101\t0\t0\t贷\t14000\t0\t0\r\n"
      "3141\t0\t0\t贷\t6000\t0\t0\r\n");
  EXPECT_EQ(b.book.Rep_Bg("12"),
            G("1001\t0\t3300\t借\t1700\t0\t0\r\n1002\t11000\t0\t借\t11000\t0\t0\r\n"
              "1601\t0\t0\t借\t12000\t0\t0\r\n1602\t0\t2200\t贷\t2200\t0\t0\r\n"
              "2202\t0\t0\t贷\t3000\t0\t0\r\n3101\t0\t0\t贷\t14000\t0\t0\r\n"
              "3131\t5500\t11000\t贷\t5500\t0\t0\r\n5101\t11000\t11000\t贷\t0\t0\t0\r\n"
              "5501\t5500\t5500\t借\t0\t0\t0\r\n"));
  ASSERT_TRUE(FileExists(JoinPath(b.folder(), "B2025.wdb")));
  TBaseData next;
  ASSERT_EQ(next.OpenBook(JoinPath(b.folder(), "B2025.wdb")), "1");
  EXPECT_EQ(next.Rep_Bg("1"), expected);
  EXPECT_EQ(next.ReadPeriod(), "1=2025,1=\r\n");
  EXPECT_EQ(next.ReadBase1Note("PZ_Modified"), "0");
  EXPECT_EQ(next.ReadBase1Note(G("转入账套")), "B");
  // The lathe starts the year with its depreciation so far; the disposed asset is gone.
  EXPECT_EQ(Rows(next.BookFile.get(), "ASSET", {"I_NO", "I_BGDEP"}),
            (std::vector<std::string>{"A1|2400"}));
  EXPECT_EQ(Rows(next.BookFile.get(), "Pz", {"I_KMNO"}).size(), 0u);
  EXPECT_EQ(Rep_Profit(next, "", "1"), "F=i_kmno\ti_km\ti_jd\ti_l\r\n");
}

TEST(YearEnd, ABookRebuiltFromItsJournalMatchesTheOriginal) {
  YearBook b;
  for (int m = 1; m <= 3; ++m) {
    b.WorkMonth(m);
    const std::string p = std::to_string(m);
    ASSERT_EQ(CN_Insert(b.book, p, Lines({"I_TYPE=现金", "I_J=10"})), "1");
    ASSERT_EQ(Bank_Bill_Insert(b.book, p, Lines({"I_MODE=支票", "I_MODENO=0" + p, "I_J=7"}),
                               "1002"),
              "1");
    EXPECT_EQ(Pass_To_Next_All(b.book, p, b.folder(),
                               b.Settings(m) + "\r\nCB_Bank=1\r\nkmlen=4\r\nSYS_KM_YHCK=1002"),
              "r=1");
  }
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  const std::string copy = JoinPath(b.folder(), "R.wdb");
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(copy, "", "", "0"));
    TBaseData::CreateTables(db);
  }
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(copy, JoinPath(b.folder(), "R.wdd")), "1");
  const TextList lines = SplitLines(b.Journal());
  int init = -1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "DB_Init_End") init = static_cast<int>(i);
  ASSERT_GE(init, 0);
  TBaseTable cursor(rebuilt.BookFile.get());
  RunTableScript(cursor, JoinLines(TextList(lines.begin(), lines.begin() + init)),
                 ScriptMode::kAdd);
  EXPECT_EQ(rebuilt.ReplayJournal("", lines, false, nullptr, init), "");
  const struct {
    const char* table;
    std::vector<const char*> fields;
  } tables[] = {
      {"Pzh", {"I_PERIOD", "I_TYPE", "I_PZH", "I_DATE", "I_MAKE", "I_MANAGE"}},
      {"Pz", {"I_PERIOD", "I_TYPE", "I_PZH", "I_SNO", "I_KMNO", "I_J", "I_D", "I_MEM"}},
      {"Bg", {"I_PERIOD", "I_KMNO", "I_JD", "I_L", "I_JALL", "I_DALL"}},
      {"Cnbg", {"I_PERIOD", "I_TYPE", "I_J", "I_D", "I_L"}},
      {"Usen", {"I_PERIOD", "I_SNO", "I_KMNO", "I_MODE", "I_MODENO", "I_J", "I_BANK"}},
      {"ASDEP", {"I_PERIOD", "I_NO", "I_DEP", "I_DATE"}},
      {"ASSET", {"I_NO", "I_DEP", "I_NETVALUE"}},
      {"Period", {"I_YEAR", "I_PERIOD"}},
  };
  for (const auto& t : tables) {
    const std::vector<std::string> original = Rows(b.book.BookFile.get(), t.table, t.fields);
    EXPECT_FALSE(original.empty()) << t.table;
    EXPECT_EQ(Rows(rebuilt.BookFile.get(), t.table, t.fields), original) << t.table;
  }
}

TEST(YearEnd, TheOtherBookIsCheckedBeforeAnythingIsTouched) {
  YearBook b;
  b.WorkMonth(1);
  const std::string next_path = JoinPath(b.folder(), "B2025.wdb");
  const std::string next_journal = JoinPath(b.folder(), "B2025.wdd");
  ASSERT_EQ(CreateFin_Pass(b.book, next_path, "", ""), "1");
  EXPECT_EQ(CreateFin_Pass(b.book, next_path, "", ""), "0");  // never overwritten
  const int vouchers = b.Count("Pzh");

  // An operator who is no administrator there: a clerk, or a name the book lacks.
  {
    TBaseDB next_db;
    ASSERT_TRUE(next_db.Open(next_path, "", "", "1"));
    TBaseTable t(&next_db);
    ASSERT_TRUE(t.Open("MyUser") && t.Append());
    t.SetFieldValue("I_NAME", "clerk");
    t.SetFieldValue("I_POWER", "0111111111");
  }
  ASSERT_TRUE(WriteWholeFile(next_journal, "kept"));
  const int64_t size = FileSizeOf(next_path);
  for (const char* op : {"clerk", "nobody"}) {
    std::string settings = b.Settings(12);
    settings.replace(settings.find("Operator=admin"), 14, std::string("Operator=") + op);
    EXPECT_EQ(Pass_To_Next_All(b.book, "1", b.folder(), settings),
              G("r=操作员(") + op + G(")不是对方账套管理员！"));
    EXPECT_EQ(ReadWholeFile(next_journal), "kept");
    EXPECT_EQ(FileSizeOf(next_path), size);
    EXPECT_EQ(b.Count("Pzh"), vouchers);
  }
  for (const char* name : {"..\\B2025", "", "B"}) {  // outside the folder, missing, the book itself
    std::string s = b.Settings(12);
    s.replace(s.find("nextbook=B2025"), 14, std::string("nextbook=") + name);
    EXPECT_EQ(Pass_To_Next_All(b.book, "1", b.folder(), s), G("r=没有输入账套名称！")) << name;
  }
  EXPECT_EQ(b.Count("Pzh"), vouchers);

  // An administrator there (no password: the clients send none): the existing book is
  // refreshed: master rows it lacks are added, assets disposed of there are dropped.
  ASSERT_EQ(b.book.InsertSubject("i_kmno=6001\r\ni_km=x"), "OK");
  {
    TBaseDB next_db;
    ASSERT_TRUE(next_db.Open(next_path, "", "", "1"));
    TBaseTable t(&next_db);
    ASSERT_TRUE(t.Open("ASSET"));
    ASSERT_TRUE(t.FindFirstValue("I_NO", "A1"));
    t.SetFieldValue("I_CLEARIN", "--");
  }
  EXPECT_EQ(Pass_To_Next_All(b.book, "1", b.folder(), b.Settings(12)), "r=1");
  EXPECT_FALSE(FileExists(next_journal));
  TBaseData next;
  ASSERT_EQ(next.OpenBook(next_path), "1");
  EXPECT_EQ(next.ReadPeriod(), "");  // an existing book gets no Period row from the carry
  EXPECT_EQ(Rows(next.BookFile.get(), "Subject", {"I_KMNO"}).back(), "6001");
  EXPECT_EQ(Rows(next.BookFile.get(), "ASSET", {"I_NO"}), std::vector<std::string>{});
  EXPECT_EQ(next.ReadBase1Note("PZ_Modified"), "0");
}

// A year end into a new next-year book, killed after its k-th file write for every k in turn:
// the next-year book's name is never given to half a book, and running the year end again
// after any kill (and the start-up clean-up after it) leaves both books as one run without a
// kill leaves them.
TEST(YearEnd, AKilledYearEndLeavesNoHalfNextYearBook) {
  ClockGuard clock(2025, 1, 3);
  YearBook b;
  for (int m = 1; m <= 12; ++m) {
    b.WorkMonth(m);
    if (m < 12)
      ASSERT_EQ(Pass_To_Next_All(b.book, std::to_string(m), b.folder(), b.Settings(m)), "r=1");
  }
  b.book.CloseBook();
  TempDir ref;
  for (const char* f : {"B.wdb", "B.wdd"})
    ASSERT_TRUE(CopyFileTo(JoinPath(b.folder(), f), JoinPath(ref.path(), f), true));
  {
    TBaseData r;
    ASSERT_EQ(r.OpenBook(JoinPath(ref.path(), "B.wdb")), "1");
    ASSERT_EQ(Pass_To_Next_All(r, "12", ref.path(), b.Settings(12)), "r=1");
  }
  const BookRows want_next = RowsOfBook(JoinPath(ref.path(), "B2025.wdb"));
  const BookRows want_live = RowsOfBook(JoinPath(ref.path(), "B.wdb"));
  ASSERT_FALSE(want_next.empty());

  const std::string next = JoinPath(b.folder(), "B2025.wdb");
  const long kills = KillAtEveryWrite(
      [&] {
        TBaseData book;
        return book.OpenBook(b.path()) == "1" &&
               Pass_To_Next_All(book, "12", b.folder(), b.Settings(12)) == "r=1";
      },
      [&](long k) {
        if (FileExists(next)) EXPECT_EQ(RowsOfBook(next), want_next) << "k=" << k;
        DeleteLeftParts(b.folder());  // as the start-up after a kill does
      });
  EXPECT_GT(kills, 10);
  EXPECT_EQ(RowsOfBook(next), want_next);
  EXPECT_EQ(RowsOfBook(b.path()), want_live);
  for (const DirEntry& e : ListDir(b.folder()))
    EXPECT_TRUE(e.name == "B.wdb" || e.name == "B.wdd" || e.name == "B2025.wdb") << e.name;

  // Again, after a new account and a late voucher, into the next-year book that now exists:
  // killed at any point, it holds its rows from before or from after, never a part of them.
  for (const std::string& folder : {ref.path(), b.folder()}) {
    TBaseData d;
    ASSERT_EQ(d.OpenBook(JoinPath(folder, "B.wdb")), "1");
    ASSERT_EQ(d.InsertSubject("i_kmno=6001\r\ni_km=x"), "OK");
    ASSERT_EQ(d.SavePZ("1", "12", AddText({"late\t1002\t100\t", "\t1001\t\t100"}, "2024-12-21")),
              "OK=2");
  }
  {
    TBaseData r;
    ASSERT_EQ(r.OpenBook(JoinPath(ref.path(), "B.wdb")), "1");
    ASSERT_EQ(Pass_To_Next_All(r, "12", ref.path(), b.Settings(12)), "r=1");
  }
  const BookRows again = RowsOfBook(JoinPath(ref.path(), "B2025.wdb"));
  ASSERT_NE(again, want_next);
  const long kills_again = KillAtEveryWrite(
      [&] {
        TBaseData book;
        return book.OpenBook(b.path()) == "1" &&
               Pass_To_Next_All(book, "12", b.folder(), b.Settings(12)) == "r=1";
      },
      [&](long k) {
        const BookRows got = RowsOfBook(next);
        EXPECT_TRUE(got == want_next || got == again) << "k=" << k;
      });
  // Into an existing book the year end is a few writes: its frames and their syncs first,
  // then the books' own bytes.
  EXPECT_GT(kills_again, 5);
  EXPECT_EQ(RowsOfBook(next), again);
}

// Two books closing their year into one new next-year book at once: the first ends while the
// second is half way, and the book that takes the name is the first's, whole.
TEST(YearEnd, TwoBooksClosingIntoOneNewNextYearBookAtOnce) {
  YearBook a, b;
  a.WorkMonth(1);
  b.WorkMonth(1);
  ASSERT_EQ(a.book.InsertSubject("i_kmno=6001\r\ni_km=first"), "OK");
  ASSERT_EQ(b.book.InsertSubject("i_kmno=6002\r\ni_km=second"), "OK");
  a.book.CloseBook();
  b.book.CloseBook();
  const std::string folder = a.folder();
  auto close_year = [&](YearBook& from, const char* name) {
    return [&from, &folder, name] {
      std::string settings = from.Settings(12);
      settings.replace(settings.find("oldbook=B"), 9, std::string("oldbook=") + name);
      TBaseData book;
      return book.OpenBook(from.path()) == "1" &&
             Pass_To_Next_All(book, "1", folder, settings) == "r=1";
    };
  };
  EXPECT_EQ(FirstEndsWhileSecondIsHalfWay(close_year(a, "first"), close_year(b, "second"), folder,
                                          ".wdb_next"),
            0);
  TBaseData next;
  ASSERT_EQ(next.OpenBook(JoinPath(folder, "B2025.wdb")), "1");
  EXPECT_EQ(next.ReadBase1Note(G("转入账套")), "first");
  EXPECT_EQ(next.ReadPeriod(), "1=2025,1=\r\n");
  EXPECT_EQ(Rows(next.BookFile.get(), "Subject", {"I_KMNO"}).back(), "6001");
}

// A next-year book of a Chinese name is made under that name, as any other.
TEST(YearEnd, ANextYearBookOfAChineseName) {
  YearBook b;
  b.WorkMonth(1);
  std::string settings = b.Settings(12);
  settings.replace(settings.find("nextbook=B2025"), 14, "nextbook=" + G("下年账套"));
  EXPECT_EQ(Pass_To_Next_All(b.book, "1", b.folder(), settings), "r=1");
  {
    TBaseData next;
    ASSERT_EQ(next.OpenBook(JoinPath(b.folder(), G("下年账套.wdb"))), "1");
    EXPECT_EQ(next.ReadPeriod(), "1=2025,1=\r\n");
  }
  std::string names;
  for (const DirEntry& e : ListDir(b.folder())) names += GbkToUtf8(e.name) + " ";
  // B is open: its log lies beside it. The next-year book's journal: opened above.
  EXPECT_EQ(names, "B.wdb B.wdb-wal B.wdd 下年账套.wdb 下年账套.wdd ");
}

TEST(YearEnd, PeriodLimitUnlessSuper) {
  VoucherTestBook b(25);
  const std::string next = "\r\nyy=2026\r\nmm=2";  // the month the next period starts in
  EXPECT_EQ(Pass_To_Next_All(b.book, "25", b.folder(), "blYearPass=1" + next),
            G("r=期间超过规定数量，选择\"产生一个新的账套\""));
  EXPECT_EQ(Pass_To_Next_All(b.book, "25", b.folder(), "blYearPass=1\r\ndefperiod=x" + next),
            G("r=期间超过规定数量，选择\"产生一个新的账套\""));
  EXPECT_EQ(Pass_To_Next_All(b.book, "25", b.folder(), "blYearPass=1\r\ndefperiod=30" + next),
            "r=1");
  EXPECT_EQ(Pass_To_Next_All(b.book, "26", b.folder(), "blYearPass=1\r\nsuper=1" + next), "r=1");
}

}  // namespace
}  // namespace qirn
