// The balance table with its debit-credit check, one account's closing balance, the ledger of
// every account with its counter accounts, the general ledger and the voucher summary, each
// against figures worked out by hand on one small book.
#include <gtest/gtest.h>

#include "ledgers/all_accounts_ledger.h"
#include "ledgers/balance_table.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/voucher_summary.h"
#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// Header row of every balance-table reply; each V= row below fills these thirteen columns in
// order, with "V=<code>" as field 0 once a row is split on tabs.
constexpr char kBalanceF[] =
    "F=i_no\tsys_sum\ti_name\ti_bg_j\ti_bg_d\ti_th_j\ti_th_d\ti_ed_j\ti_ed_d\ti_ye_bg_j\t"
    "i_ye_bg_d\ti_ye_ed_j\ti_ye_ed_d";

TEST(BalanceTable, MatchesTheFiguresWorkedByHand) {
  SummaryBook b;
  // Worked over periods 1 to 3: 1001 opens at 1000, takes 200+50 and pays 300, so it closes at 950
  // debit. 1002 adds its children (500+300) and closes at 800+300-2150 = 1050 credit. 2202 closes
  // at -400+2100-200 = 1500 debit. A closing balance fills only the cell of its own side. The
  // total row sums each column: 1800/400 opening, 2650/2650 movement and 2450/1050 closing.
  const std::string r1001 = "V=1001\t\t现金\t1000\t0\t250\t300\t950\t\t1000\t\t250\t300",
                    r1002 = "V=1002\t\t银行存款\t800\t0\t300\t2150\t\t1050\t800\t\t300\t2150",
                    r2202 = "V=2202\t\t应付账款\t0\t400\t2100\t200\t1500\t\t\t400\t2100\t200",
                    total = "V=\t1\tFsB=1;al=1==合    计\t1800\t400\t2650\t2650\t2450\t1050\t1800\t"
                            "400\t2650\t2650";
  // Each case runs from period `from` to 3, and mx "1" lists the children without counting them
  // into the total again. In the third case the year columns are worked back from period 3's saved
  // rows, for example 1001: 950 - 250 + 300 = 1000 and 1002: 950 - 300 + 150 = 800, so they match
  // the first case.
  const struct {
    const char* name;
    const char* from;
    const char* mx;
    std::vector<std::string> rows;
  } cases[] = {
      {"first grade: the unbalanced opening shows", "1", "0",
       {kBalanceF, r1001, r1002, r2202, total, "Head3=借贷不平衡", "Head0=科目余额表",
        "Head1=甲", "Head2=乙"}},
      {"every grade: children listed, totals not doubled", "1", "1",
       {kBalanceF, r1001, r1002,
        "V=100201\t\t工行\t500\t0\t300\t2050\t\t1250\t500\t\t300\t2050",
        "V=100202\t\t建行\t300\t0\t0\t100\t200\t\t300\t\t0\t100", r2202, total,
        "Head3=借贷不平衡", "Head0=科目余额表", "Head1=甲", "Head2=乙"}},
      {"a later first period opens from its own rows and year sums", "3", "0",
       {kBalanceF, "V=1001\t\t现金\t950\t0\t0\t0\t950\t\t1000\t\t250\t300",
        "V=1002\t\t银行存款\t950\t0\t0\t2000\t\t1050\t800\t\t300\t2150",
        "V=2202\t\t应付账款\t0\t500\t2000\t0\t1500\t\t\t400\t2100\t200",
        "V=\t1\tFsB=1;al=1==合    计\t1900\t500\t2000\t2000\t2450\t1050\t1800\t400\t2650\t"
        "2650",
        "Head3=借贷不平衡", "Head0=科目余额表", "Head1=甲", "Head2=乙"}},
  };
  for (const auto& c : cases) {
    // Head0 takes the title and Head1/Head2 the two texts passed. Head3 reports the check,
    // unbalanced here because the opening debits (1800) exceed the credits (400).
    EXPECT_EQ(Rep_Km_Left(b.book, c.from, "3", c.mx, G("科目余额表"), "4", G("甲"), G("乙")),
              GbkLines(c.rows))
        << c.name;
  }

  // With the capital account the opening balances, and so does every pair of totals.
  b.Opening(true);
  // Opening(true) saves period 1's rows again with 4001 credit 1400, so the opening sides become
  // 1800 and 400 + 1400 = 1800.
  const std::string reply = Rep_Km_Left(b.book, "1", "3", "0", "", "4", "", "");
  EXPECT_NE(reply.find(G("V=4001\t\t实收资本\t0\t1400\t0\t0\t\t1400\t\t1400\t0\t0\r\n")),
            std::string::npos);
  EXPECT_NE(reply.find(G("Head3=借贷平衡\r\n")), std::string::npos);
  // Nothing in the run: only the header, a zero total, and a balanced check.
  EXPECT_EQ(Rep_Km_Left(b.book, "7", "9", "0", "", "4", "", ""),
            GbkLines({kBalanceF, "V=\t1\tFsB=1;al=1==合    计\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0",
                      "Head3=借贷平衡", "Head0=", "Head1=", "Head2="}));
}

// Every account's movement and closing in the table equal what its detail ledger and Km_Left
// say, over each single period.
TEST(BalanceTable, AgreesWithTheDetailLedgersAndKmLeft) {
  SummaryBook b;
  for (const char* period : {"1", "2", "3"}) {
    for (const std::string& line :
         SplitLines(Rep_Km_Left(b.book, period, period, "1", "", "4", "", ""))) {
      // Only account rows are checked; the header, the total row (which starts "V=\t") and the
      // Head lines are skipped.
      if (line.rfind("V=1", 0) != 0 && line.rfind("V=2", 0) != 0) continue;
      const std::string code = TabField(line.substr(2), 0);
      std::string total;
      // This is the detail ledger of the same single period, and its 本期合计 row carries the period's
      // debit and credit in fields 7 and 8.
      for (const std::string& mx :
           SplitLines(Rep_MX(b.book, "0", period, period, code, "", "", "0", "0", "", ""))) {
        if (mx.find(G("本期合计")) != std::string::npos) total = mx;
      }
      // Fields 5 and 6 of a table row are the period's debit and credit.
      EXPECT_EQ(TabFieldAsFloat(line, 5), TabFieldAsFloat(total, 7)) << code << "/" << period;
      EXPECT_EQ(TabFieldAsFloat(line, 6), TabFieldAsFloat(total, 8)) << code << "/" << period;
      // Closing debit minus closing credit gives Km_Left's signed figure, with debit positive, as
      // in 2202's -600 below.
      EXPECT_EQ(TabFieldAsFloat(line, 7) - TabFieldAsFloat(line, 8),
                ToFloat(Km_Left(b.book, period, code)))
          << code << "/" << period;
    }
  }
}

// Period 1 closings: 1001 = 1000 + 200 - 300 = 900; 1002 = 800 + 300 = 1100 from its children;
// 2202 = -(400 + 200) = -600. Code "1" sums each account under it once, 900 + 1100 = 2000, and an
// unknown code gives 0. In period 2, 1002 is 750 + 200 = 950.
TEST(KmLeft, ClosingBalanceOfAnAccountAndItsChildren) {
  SummaryBook b;
  const struct {
    const char *period, *kmno, *left;
  } cases[] = {
      {"1", "1001", "900"}, {"1", "1002", "1100"}, {"1", "2202", "-600"},
      {"1", "1", "2000"},   {"1", "9999", "0"},    {"2", "1002", "950"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Km_Left(b.book, c.period, c.kmno), c.left) << c.period << "/" << c.kmno;
  }
}

// Header of the all-accounts ledger; its last three columns name the voucher by period, type and
// number.
constexpr char kAllF[] =
    "F=i_kmname\ti_kmno\ti_date\ti_mem\ti_pz\ti_j\ti_d\ti_jd\ti_l\ti_okm\ti_period\ti_type\t"
    "i_pzh";

TEST(AllAccountsLedger, RunsEveryAccountWithItsCounterAccounts) {
  SummaryBook b;
  // Dates are read back as the book stored them, so the expected rows assume no date format. d10
  // is period 1's transfer, d11 its receipt, and d20 and d22 are period 2's transfers 1 and 2.
  const std::string d10 = b.Date("1", "0"), d11 = b.Date("1", "1"), d20 = b.Date("2", "0"),
                    d22 = b.Date("2", "0", "2");
  // Each account with an opening or entries appears, a child under its full name. Only the first
  // period gets an opening row. Within period 1, 转-1 comes before 收-1 although the receipt was
  // stored first. 1001 runs 1000 → 1200 → 900 → 950. The counter column gives the other account's
  // code and full name. 100202 has no period-1 entries yet still gets both total rows.
  EXPECT_EQ(
      Rep_MX_All(b.book, "0", "1", "2", G("甲"), G("乙")),
      GbkLines({kAllF,
                "V=现金\t1001\t\t期初余额\t\t0\t0\t借\t1000",
                "V=现金\t1001\t" + d10 + "\t收款\t转-1\t200\t\t借\t1200\t2202应付账款\t1\t0\t1",
                "V=现金\t1001\t" + d11 + "\t存现\t收-1\t\t300\t借\t900\t100201银行存款－工行\t1\t1\t1",
                "V=现金\t1001\t\t本期合计\t\t200\t300",
                "V=现金\t1001\t\t本年累计\t\t200\t300",
                "V=现金\t1001\t" + d22 + "\t提现\t转-2\t50\t\t借\t950\t100201银行存款－工行\t2\t0\t2",
                "V=现金\t1001\t\t本期合计\t\t50\t0",
                "V=现金\t1001\t\t本年累计\t\t250\t300",
                "V=银行存款－工行\t100201\t\t期初余额\t\t0\t0\t借\t500",
                "V=银行存款－工行\t100201\t" + d11 + "\t存现\t收-1\t300\t\t借\t800\t1001现金\t1\t1\t1",
                "V=银行存款－工行\t100201\t\t本期合计\t\t300\t0",
                "V=银行存款－工行\t100201\t\t本年累计\t\t300\t0",
                "V=银行存款－工行\t100201\t" + d22 + "\t提现\t转-2\t\t50\t借\t750\t1001现金\t2\t0\t2",
                "V=银行存款－工行\t100201\t\t本期合计\t\t0\t50",
                "V=银行存款－工行\t100201\t\t本年累计\t\t300\t50",
                "V=银行存款－建行\t100202\t\t期初余额\t\t0\t0\t借\t300",
                "V=银行存款－建行\t100202\t\t本期合计\t\t0\t0",
                "V=银行存款－建行\t100202\t\t本年累计\t\t0\t0",
                "V=银行存款－建行\t100202\t" + d20 + "\t付款\t转-1\t\t100\t借\t200\t2202应付账款\t2\t0\t1",
                "V=银行存款－建行\t100202\t\t本期合计\t\t0\t100",
                "V=银行存款－建行\t100202\t\t本年累计\t\t0\t100",
                "V=应付账款\t2202\t\t期初余额\t\t0\t0\t贷\t400",
                "V=应付账款\t2202\t" + d10 + "\t收款\t转-1\t\t200\t贷\t600\t1001现金\t1\t0\t1",
                "V=应付账款\t2202\t\t本期合计\t\t0\t200",
                "V=应付账款\t2202\t\t本年累计\t\t0\t200",
                "V=应付账款\t2202\t" + d20 + "\t付款\t转-1\t100\t\t贷\t500\t100202银行存款－建行\t2\t0\t1",
                "V=应付账款\t2202\t\t本期合计\t\t100\t0",
                "V=应付账款\t2202\t\t本年累计\t\t100\t200",
                "Head0=明  细  账", "Head1=甲", "Head2=乙", "Head3="}));
}

TEST(AllAccountsLedger, CounterLineOfEachShapeOfVoucher) {
  // Lines: (voucher, account, debit).
  const struct {
    const char* name;
    std::vector<CounterLine> lines;
    // For line i, this is the index of the line expected as its counter; an index equal to i means
    // the line is its own counter.
    std::vector<size_t> counter;
  } cases[] = {
      {"two debits against one credit: the credit takes the top of the debit run",
       {{1, 1001, true}, {1, 1002, true}, {1, 2001, false}},
       {2, 2, 0}},
      {"one account only: its own line", {{1, 1001, true}, {1, 1001, false}}, {0, 1}},
      {"same side only: the next line of another account of the voucher",
       {{1, 1001, true}, {1, 1002, true}, {2, 2001, false}},
       {1, 0, 2}},
      {"another voucher is never taken", {{1, 1001, true}, {2, 2001, false}}, {0, 1}},
      {"debit, credit, debit, credit: each takes its neighbour on the other side",
       {{1, 1001, true}, {1, 2001, false}, {1, 1002, true}, {1, 2002, false}},
       {1, 2, 3, 2}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(FindCounterLine(c.lines, i), c.counter[i]) << c.name << " line " << i;
    }
  }
}

// With labels, each period's total rows begin with its label. Total rows carry the closing side
// and balance, year rows leave them empty, and the last column repeats the group code. At six
// characters in period 3 the opening row shows the year sums. 100201 closes at 750 - 2000 = 1250
// credit, and 2202 at -500 + 2000 = 1500 debit.
TEST(GeneralLedger, GathersByCodeLengthWithPeriodLabels) {
  SummaryBook b;
  // In period 2, 1002 has credits 50 + 100 = 150 and closes at 1100 - 150 = 950, with year sums
  // 300/150.
  EXPECT_EQ(Rep_Gather(b.book, "1", "2", G("1=一月\r\n2=二月"), "4", G("甲"), G("乙")),
            GbkLines({"F=i_kmno\ti_kmname\ti_mem\ti_j\ti_d\ti_jd\ti_l\ti_kmno1",
                      "V=1001\t现金\t期初余额\t0\t0\t借\t1000\t1001",
                      "V=\t\t一月本期合计\t200\t300\t借\t900\t1001",
                      "V=\t\t一月本年累计\t200\t300\t\t\t1001",
                      "V=\t\t二月本期合计\t50\t0\t借\t950\t1001",
                      "V=\t\t二月本年累计\t250\t300\t\t\t1001",
                      "V=1002\t银行存款\t期初余额\t0\t0\t借\t800\t1002",
                      "V=\t\t一月本期合计\t300\t0\t借\t1100\t1002",
                      "V=\t\t一月本年累计\t300\t0\t\t\t1002",
                      "V=\t\t二月本期合计\t0\t150\t借\t950\t1002",
                      "V=\t\t二月本年累计\t300\t150\t\t\t1002",
                      "V=2202\t应付账款\t期初余额\t0\t0\t贷\t400\t2202",
                      "V=\t\t一月本期合计\t0\t200\t贷\t600\t2202",
                      "V=\t\t一月本年累计\t0\t200\t\t\t2202",
                      "V=\t\t二月本期合计\t100\t0\t贷\t500\t2202",
                      "V=\t\t二月本年累计\t100\t200\t\t\t2202",
                      "Head0=总    账", "Head1=甲", "Head2=乙", "Head3="}));
  // Without labels, period 3 alone at six characters: a shorter code is a group of its own,
  // and a group whose code is no account's has no name.
  EXPECT_EQ(Rep_Gather(b.book, "3", "3", "", "6", "", ""),
            GbkLines({"F=i_kmno\ti_kmname\ti_mem\ti_j\ti_d\ti_jd\ti_l\ti_kmno1",
                      "V=1001\t\t期初余额\t250\t300\t借\t950\t1001",
                      "V=\t\t本期合计\t0\t0\t借\t950\t1001",
                      "V=\t\t本年累计\t250\t300\t\t\t1001",
                      "V=100201\t工行\t期初余额\t300\t50\t借\t750\t100201",
                      "V=\t\t本期合计\t0\t2000\t贷\t1250\t100201",
                      "V=\t\t本年累计\t300\t2050\t\t\t100201",
                      "V=100202\t建行\t期初余额\t0\t100\t借\t200\t100202",
                      "V=\t\t本期合计\t0\t0\t借\t200\t100202",
                      "V=\t\t本年累计\t0\t100\t\t\t100202",
                      "V=2202\t\t期初余额\t100\t200\t贷\t500\t2202",
                      "V=\t\t本期合计\t2000\t0\t借\t1500\t2202",
                      "V=\t\t本年累计\t2100\t200\t\t\t2202",
                      "Head0=总    账", "Head1=", "Head2=", "Head3="}));
}

// Period 1 holds 转-1 (1001 j200 / 2202 d200) and 收-1 (100201 j300 / 1001 d300). With one_pz "1"
// both are summed: 1001 200/300, 1002 300/0 through its child, 2202 0/200, total 500/500. Type "0"
// or "1" keeps only the transfer or only the receipt. FDJ counts one sheet per voucher here.
TEST(VoucherSummary, SumsPerAccountGroupAndCountsSheets) {
  SummaryBook b;
  const struct {
    const char *name, *one_pz, *type, *kmlen;
    std::vector<std::string> rows;
  } cases[] = {
      {"a single-type book sums every voucher of the numbers", "1", "0", "4",
       {"V=1001-现金\t200\t300", "V=1002-银行存款\t300\t0", "V=2202-应付账款\t0\t200",
        "V=合    计\t500\t500", "Head0=记账凭证汇总表", "Head1=甲", "Head2=乙",
        "Head3=第 1 - 1 号", "FDJ=2"}},
      {"transfer vouchers only under the transfer title", "0", "0", "4",
       {"V=1001-现金\t200\t0", "V=2202-应付账款\t0\t200", "V=合    计\t200\t200",
        "Head0=转账凭证汇总表", "Head1=甲", "Head2=乙", "Head3=第 1 - 1 号", "FDJ=1"}},
      {"receipts under the receipt title, sub-accounts in their parent", "0", "1", "4",
       {"V=1001-现金\t0\t300", "V=1002-银行存款\t300\t0", "V=合    计\t300\t300",
        "Head0=收款凭证汇总表", "Head1=甲", "Head2=乙", "Head3=第 1 - 1 号", "FDJ=1"}},
      {"a zero code length leaves the total row only", "1", "0", "0",
       {"V=合    计\t500\t500", "Head0=记账凭证汇总表", "Head1=甲", "Head2=乙",
        "Head3=第 1 - 1 号", "FDJ=2"}},
  };
  for (const auto& c : cases) {
    // Every case shares this header row.
    std::vector<std::string> rows = {"F=i_km\ti_j\ti_d"};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(Rep_Pz_All(b.book, c.one_pz, c.type, "1", "1", "1", c.kmlen, "", "0", G("甲"),
                         G("乙")),
              GbkLines(rows))
        << c.name;
  }
}

TEST(VoucherSummary, SheetsFollowTheLinesPerSheetAndAttachments) {
  VoucherTestBook b;
  // Saves a period-1 transfer voucher with `lines` rows, putting the attachment count on an MV=
  // line just before DF=. The ASSERT_EQ inside only leaves the lambda.
  auto save = [&](int lines, int app) {
    std::string text = AddText(Rows(lines));
    text.insert(text.find("DF="), "MV=i_app=" + std::to_string(app) + "\r\n");
    ASSERT_EQ(b.book.SavePZ("0", "1", text).rfind("OK=", 0), 0u);
  };
  save(5, 2);
  save(4, 3);
  save(2, 4);
  const struct {
    const char *pz_lines, *bl_one;
    bool fdj;
    const char* expected;
  } cases[] = {
      {"5", "0", false, "FDJ=13"},  // 2 + 1 + 1 sheets, 9 attachments
      {"", "0", false, "FDJ=13"},   // empty means five lines a sheet
      {"0", "0", false, "FDJ=13"},
      {"2", "0", false, "FDJ=17"},  // 3 + 3 + 2
      {"5", "1", true, "FDJ=12"},   // one sheet each
  };
  for (const auto& c : cases) {
    const std::string reply =
        c.fdj ? Rep_Pz_All_FDJ(b.book, "1", c.pz_lines, "1", "0", "1", "1", "3", "4", "", "")
              : Rep_Pz_All(b.book, "1", "0", "1", "1", "3", "4", c.pz_lines, c.bl_one, "", "");
    // Only the FDJ line is looked for, and the CR LF after it keeps FDJ=13 from matching a longer
    // number.
    EXPECT_NE(reply.find(std::string(c.expected) + "\r\n"), std::string::npos)
        << c.pz_lines << "/" << c.bl_one << ": " << reply;
  }
}

}  // namespace
}  // namespace qirn
