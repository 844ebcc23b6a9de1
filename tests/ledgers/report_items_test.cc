// The report-item calculator and the cash-flow item sums on a small book worked by hand:
// every item word, period words, opening-only and cut runs, quarter runs, and item sums of a
// period, a period list and with openings.
#include <gtest/gtest.h>

#include "accountbook/voucher_test_book.h"
#include "ledgers/cash_flow_data.h"
#include "ledgers/report_items.h"

namespace qirn {
namespace {

// Accounts 1001 现金 (debit side), 2202 应付账款 and 5001 收入 (credit side); cash-flow item
// 01 with an opening amount of 10.
//   p1  opens 1001 借1000, 2202 贷400
//       收-1  1001 j200 (item 01) / 2202 d200
//       转-1  2202 j50 / 1001 d50
//       收-2  1001 j-20 (item 01, red ink) / 5001 d-20
//   p2  opens 1001 借1130, 2202 贷550 (year sums carried)
//       收-1  1001 j70 (item 01) / 5001 d70
//   p3  opens 1001 借1200, 2202 贷550
//       收-1  1001 j5 (item 01) / 5001 d5
class ItemsBook : public VoucherTestBook {
 public:
  // The subject table is cleared before the three accounts are appended, so only 1001, 2202 and
  // 5001 resolve; the later references to 9999 and 10 find no account and reply with empty lines.
  ItemsBook() : VoucherTestBook(5) {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.Clear();
    for (const auto& [code, side] : {std::pair{"1001", "借"}, {"2202", "贷"}, {"5001", "贷"}})
      t.AppendValues({std::string("I_KMNO=") + code, "I_KMNAME=k", "I_JD=" + G(side)});
    // Item 01's I_BG of 10 is the opening that GetReportData_XJ_Year adds when asked: 250 becomes
    // 260, and period 5, with no vouchers, gives just 10.
    t.Open("FlowItem");
    t.FindFirstValue("I_NO", "01");
    t.SetFieldValue("I_BG", "10");
    // Type "1" saves receipts and "0" transfers, so period 1 gets 收-1, 转-1 and 收-2 in this order;
    // item 01 then moves 200 - 20 = 180 in period 1.
    Save("1", "1", {"1001\t200\t\t01", "2202\t\t200\t"});
    Save("0", "1", {"2202\t50\t\t", "1001\t\t50\t"});
    Save("1", "1", {"1001\t-20\t\t01", "5001\t\t-20\t"});
    Save("1", "2", {"1001\t70\t\t01", "5001\t\t70\t"});
    Save("1", "3", {"1001\t5\t\t01", "5001\t\t5\t"});
    const std::string j = G("借"), d = G("贷");
    // Each opening line is code, year debit, year credit, side and balance, as the vouchers before
    // the period leave them: period 2's 1001 row is 200 - 20 = 180 debit, 50 credit and 1000 + 180
    // - 50 = 1130.
    EXPECT_EQ(book.Rep_Bg_Save("1", "1001\t0\t0\t" + j + "\t1000\r\n2202\t0\t0\t" + d + "\t400"), "1");
    EXPECT_EQ(book.Rep_Bg_Save("2", "1001\t180\t50\t" + j + "\t1130\r\n2202\t50\t200\t" + d +
                                        "\t550\r\n5001\t0\t-20\t" + d + "\t-20"),
              "1");
    // Year sums keep adding up: 1001 debits 180 + 70 = 250 and balance 1130 + 70 = 1200, while
    // 5001 credits -20 + 70 = 50.
    EXPECT_EQ(book.Rep_Bg_Save("3", "1001\t250\t50\t" + j + "\t1200\r\n2202\t50\t200\t" + d +
                                        "\t550\r\n5001\t0\t50\t" + d + "\t50"),
              "1");
  }

  // The voucher number is left for the book to assign, the date is the 5th of the period's month,
  // and the fourth column, under i_assetno, carries the cash-flow item code.
  void Save(const char* type, const char* period, const std::vector<std::string>& rows) {
    std::string text = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=2024-" + period +
                       "-5\r\nMV=i_make=admin\r\nDF=i_kmno\ti_j\ti_d\ti_assetno\r\n";
    for (const std::string& r : rows) text += "DV=" + r + "\r\n";
    EXPECT_EQ(book.SavePZ(type, period, text).rfind("OK=", 0), 0u);
  }

  // A plain period run of the references (one a line, given in UTF-8).
  std::string Run(const std::string& refs, const char* period = "1", const char* jibao = "0",
                  const char* only_bg = "0", const char* cut = "-1", const char* flow_one = "1") {
    // Month equals the period number here, and pe maps each of the five periods to a year,month
    // pair. The request text is converted to GBK, and the reply back to UTF-8 so the expected text
    // can be written plainly.
    ReportDataRequest r;
    r.flow_only_one = flow_one;
    r.jibao = jibao;
    r.only_bg = only_bg;
    r.cut_pztype = cut;
    r.cut_pzh = "-1";
    r.cut_one_pz = "0";
    r.period = period;
    r.year = "2024";
    r.mon = period;
    r.pe = "2024,1=2024,1\r\n2024,2=2024,2\r\n2024,3=2024,3\r\n2024,4=2024,4\r\n2024,5=2024,5";
    r.txt = G(refs);
    return GbkToUtf8(GetReport_Data(book, r));
  }
};

// Period 1 of 1001: debits are 200 + (-20) = 180, 本期发生 is 180 - 50 = 130, and the closing is 1000
// + 130 = 1130. 期初借方 and 期初贷方 are 0 because period 1's opening line carries no year sums, and the
// 减少 words come out as -130.
TEST(ReportItems, EveryItemWordOfADebitAndACreditAccount) {
  ItemsBook b;
  EXPECT_EQ(b.Run("1001.期初余额\r\n1001.期初借方\r\n1001.期初贷方\r\n1001.本期借方\r\n"
                  "1001.本期贷方\r\n1001.本期发生\r\n1001.期末借方\r\n1001.期末贷方\r\n"
                  "1001.年初数\r\n1001.期末余额\r\n1001.期增加额\r\n1001.期减少额\r\n"
                  "1001.年增加额\r\n1001.年减少额"),
            "1001.期初余额=1000\r\n1001.期初借方=0\r\n1001.期初贷方=0\r\n1001.本期借方=180\r\n"
            "1001.本期贷方=50\r\n1001.本期发生=130\r\n1001.期末借方=180\r\n1001.期末贷方=50\r\n"
            "1001.年初数=1000\r\n1001.期末余额=1130\r\n1001.期增加额=130\r\n"
            "1001.期减少额=-130\r\n1001.年增加额=130\r\n1001.年减少额=-130\r\n");
  // Period 3: a credit account with year sums carried into its opening line.
  EXPECT_EQ(b.Run("2202.期初余额\r\n2202.期初借方\r\n2202.期初贷方\r\n2202.期末余额\r\n"
                  "2202.年初数\r\n2202.年增加额\r\n5001.期末贷方\r\n5001.本期贷方\r\n"
                  "  \r\n1001.余额\r\n1001\r\n9999.期末余额\r\n10.期末余额",
                  "3"),
            "2202.期初余额=550\r\n2202.期初借方=50\r\n2202.期初贷方=200\r\n2202.期末余额=550\r\n"
            "2202.年初数=400\r\n2202.年增加额=150\r\n5001.期末贷方=55\r\n5001.本期贷方=5\r\n"
            "  \r\n1001.余额=不认识\r\n\r\n\r\n\r\n");
}

// Each case is computed when the array is built, and all of them share the one book.
TEST(ReportItems, PeriodWordsOpeningOnlyCutAndQuarterRuns) {
  ItemsBook b;
  const struct {
    const char* name;
    std::string reply, expected;
  } cases[] = {
      {"the previous period of period 1 is none", b.Run("1001.期初余额.上期"), "\r\n"},
      {"a period word, then the report period's own figures again",
       b.Run("1001.期初余额.上期\r\n1001.期初余额\r\n1001.本期借方.1月\r\n1001.本期借方", "3"),
       "1001.期初余额.上期=1130\r\n1001.期初余额=1200\r\n1001.本期借方.1月=180\r\n"
       "1001.本期借方=5\r\n"},
      {"a month word without a period list", [&] {
         // No pe list is set, so the month word cannot be resolved and the reply is an empty line.
         ReportDataRequest r;
         r.cut_pztype = "-1";
         r.period = "2";
         r.txt = G("1001.期初余额.1月");
         return GbkToUtf8(GetReport_Data(b.book, r));
       }(), "\r\n"},
      {"opening figures only", b.Run("1001.期末余额\r\n1001.本期借方", "1", "0", "1"),
       "1001.期末余额=1000\r\n1001.本期借方=0\r\n"},
      {"opening figures only in a quarter run", b.Run("1001.本期借方", "3", "1", "1"),
       "1001.本期借方=0\r\n"},
      {"a quarter run moves over its periods from the quarter's first opening",
       b.Run("1001.本期借方\r\n1001.期初余额\r\n1001.期末余额\r\n1001.本期借方.上期\r\n"
             "1001.本期借方",
             "3", "1"),
       "1001.本期借方=255\r\n1001.期初余额=1000\r\n1001.期末余额=1205\r\n"
       "1001.本期借方.上期=70\r\n1001.本期借方=255\r\n"},
      {"a run without cut_pztype is cut at nothing and tells the profit",
       b.Run("1001.本期借方", "1", "0", "0", ""), "1001.本期借方=180\r\n--损益--=20\r\n"},
      {"cut at the red-ink receipt: the lines before it",
       [&] {
         // With cut_one_pz "0" the run stops before receipt 2, so only 收-1 counts: 1001 gets 200
         // of debits and 5001 gets nothing.
         ReportDataRequest r;
         r.cut_pztype = "1";
         r.cut_pzh = "2";
         r.cut_one_pz = "0";
         r.period = "1";
         r.txt = G("1001.本期借方\r\n5001.本期贷方");
         return GbkToUtf8(GetReport_Data(b.book, r));
       }(),
       "1001.本期借方=200\r\n5001.本期贷方=0\r\n--损益--=0\r\n"},
      {"one voucher left out", [&] {
         // With cut_one_pz "1" only 收-1 is counted: 1001 keeps the red-ink -20 and 5001 keeps -20.
         ReportDataRequest r;
         r.cut_pztype = "1";
         r.cut_pzh = "1";
         r.cut_one_pz = "1";
         r.period = "1";
         r.txt = G("1001.本期借方\r\n5001.本期贷方");
         return GbkToUtf8(GetReport_Data(b.book, r));
       }(),
       "1001.本期借方=-20\r\n5001.本期贷方=-20\r\n--损益--=20\r\n"},
      {"a cut quarter run reads the earlier periods whole", [&] {
         // In a cut quarter run periods 1 and 2 count whole (180 + 70 = 250), and period 3's 收-1
         // of 5 is the one voucher left out.
         ReportDataRequest r;
         r.jibao = "1";
         r.cut_pztype = "1";
         r.cut_pzh = "1";
         r.cut_one_pz = "1";
         r.period = "3";
         r.mon = "3";
         r.txt = G("1001.本期借方");
         return GbkToUtf8(GetReport_Data(b.book, r));
       }(),
       "1001.本期借方=250\r\n--损益--=0\r\n"},
  };
  // The case name is printed on failure, so it is clear which reply differed.
  for (const auto& c : cases) EXPECT_EQ(c.reply, c.expected) << c.name;
}

// Item 01 moves 180 in period 1 and 70 in period 2. Period 4, item 02 and an empty period list all
// give an empty reply, and GetKmJD of an unknown account gives "nil".
TEST(CashFlowData, ItemSumsOfPeriodsListsAndOpenings) {
  ItemsBook b;
  TBaseData& d = b.book;
  EXPECT_EQ(GetReportData_XJ(d, "1", "01"), "180");
  EXPECT_EQ(GetReportData_XJ(d, "2", "01"), "70");  // each request its own period
  EXPECT_EQ(GetReportData_XJ(d, "4", "01"), "");
  EXPECT_EQ(GetReportData_XJ(d, "1", "02"), "");
  EXPECT_EQ(GetReportData_XJ_Year(d, "i_period=1\r\ni_period=2\r\n", "01", false), "250");
  EXPECT_EQ(GetReportData_XJ_Year(d, "i_period=1\r\ni_period=2\r\n", "01", true), "260");
  EXPECT_EQ(GetReportData_XJ_Year(d, "i_period=5\r\n", "01", true), "10");
  EXPECT_EQ(GetReportData_XJ_Year(d, "", "01", false), "");
  EXPECT_EQ(GetKmJD(d, "1001"), G("借"));
  EXPECT_EQ(GetKmJD(d, "9999"), "nil");

  // Cash-flow references of a statement run.
  EXPECT_EQ(b.Run("01.现金流量\r\n01.现金流量.本年\r\n01.现金流量.上期", "2"),
            "01.现金流量=70\r\n01.现金流量.本年=260\r\n01.现金流量.上期=180\r\n");
  // With flow_only_one "0", both references in period 2 give 180 + 70 = 250.
  EXPECT_EQ(b.Run("01.现金流量\r\n01.现金流量.上期", "2", "0", "0", "-1", "0"),
            "01.现金流量=250\r\n01.现金流量.上期=250\r\n");
  // The quarter run adds up periods 1 to 3 (180 + 70 + 5 = 255). The jibao "2" run also gives 255,
  // plus item 01's opening of 10, for 265.
  EXPECT_EQ(b.Run("01.现金流量", "3", "1"), "01.现金流量=255\r\n");
  EXPECT_EQ(b.Run("01.现金流量", "3", "2"), "01.现金流量=265\r\n");
}

}  // namespace
}  // namespace qirn
