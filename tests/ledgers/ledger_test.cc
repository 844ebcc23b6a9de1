// The detail and three-column ledgers against figures worked out by hand on a small book of
// three periods; the opposite-account column; balances, prefix sums, quarter and year starts;
// the voucher-date cache; and the auxiliary work lists.
#include <gtest/gtest.h>

#include "accountbook/voucher_index.h"
#include "accountbook/voucher_test_book.h"
#include "ledgers/balances.h"
#include "common/numbers.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/ledger_grid.h"
#include "ledgers/summary_book.h"
#include "ledgers/work_lists.h"

namespace qirn {
namespace {

// The fixture is the summary tests' book, worked by hand (ledgers/summary_book.h); its
// capital account 4001 has no lines and no opening here.
using LedgerBook = SummaryBook;

// Field header that opens every expected detail-ledger reply; each row's tab fields follow it in
// order, so field 0 is "V=" plus the date, field 2 the period, field 3 the voucher number and
// field 13 i_okm, the opposite-account column that later tests pick out with TabField.
constexpr char kF[] =
    "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_d\ti_l\ti_jd\ti_mode\t"
    "i_modeno\ti_okm";

// Expected rows are written in UTF-8 and passed through GbkLines, so each case compares the whole
// reply as one string, headers and line ends included.
std::string Text(const std::vector<std::string>& lines) { return GbkLines(lines); }

// Each case compares a whole Rep_MX reply row by row. In the first, 1002 opens at 800 and goes
// +300, -100, -50, -2000: 800 + 300 - 100 - 50 - 2000 = -1050, shown as 1050 on the credit side.
// The year-to-date rows add up each period's totals: 300/0, then 300/150, then 300/2150.
TEST(DetailLedger, MatchesTheFiguresWorkedByHand) {
  LedgerBook b;
  TBaseData& d = b.book;
  // The two arguments match the period and voucher type of the rows each date is placed on: d11
  // dates period 1's type-1 voucher and d3 period 3's type-2 voucher. The assert stops the test if
  // the fixture has no such date, since the expected rows would then hold empty dates.
  const std::string d11 = b.Date("1", "1"), d10 = b.Date("1", "0");
  ASSERT_FALSE(d11.empty());
  const std::string d2 = b.Date("2", "0"), d3 = b.Date("3", "2");
  // Dates of period 2's two vouchers.
  TBaseTable h(d.BookFile.get());
  h.Open("Pzh");
  ASSERT_TRUE(h.FindFirst2("I_PERIOD", "2", "I_PZH", "2"));
  const std::string d22 = h.FieldValue("I_DATE");

  // With jd "1" the balance is unsigned and followed by its side. With jd "0" it is signed and the
  // side column is empty, as in the 2202 case: -600, then -500, then 1500. okm "1" fills the
  // opposite-account column.
  const struct {
    const char* name;
    std::string kmno, from, to, jd, okm;
    std::vector<std::string> rows;
  } cases[] = {
      {"a parent sums its sub-accounts and ends on the credit side",
       "1002", "1", "3", "1", "1",
       {kF, "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t0\t800\t借",
        "V=" + d11 + "\t\t1\t1\t收-1\t1\t存现\t300\t0\t1100\t借\t\t\t1001现金",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t300\t0",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t300\t0",
        "V=" + d2 + "\t\t2\t1\t转-1\t0\t付款\t0\t100\t1000\t借\t\t\t2202应付账款",
        "V=" + d22 + "\t\t2\t2\t转-2\t0\t提现\t0\t50\t950\t借\t\t\t1001现金",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t0\t150",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t300\t150",
        "V=" + d3 + "\t\t3\t1\t付-1\t2\t大额付款\t0\t2000\t1050\t贷\t\t\t2202应付账款",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t0\t2000",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t300\t2150",
        "Km_Occur=1", "Head0=银行存款明细账", "Head1=甲", "Head3=科目:1002", "Head2=乙"}},
      {"a credit account, signed, from its period-2 opening",
       "2202", "2", "3", "0", "0",
       {kF, "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t200\t-600",
        "V=" + d2 + "\t\t2\t1\t转-1\t0\t付款\t100\t0\t-500\t\t\t",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t100\t0",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t100\t200",
        "V=" + d3 + "\t\t3\t1\t付-1\t2\t大额付款\t2000\t0\t1500\t\t\t",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t2000\t0",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t2100\t200",
        "Km_Occur=1", "Head0=应付账款明细账", "Head1=甲", "Head3=科目:2202", "Head2=乙"}},
      {"cash: the kept memo and the opposite account of each line",
       "1001", "1", "1", "1", "1",
       {kF, "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t0\t1000\t借",
        "V=" + d11 + "\t\t1\t1\t收-1\t1\t存现\t0\t300\t700\t借\t\t\t100201银行存款－工行",
        "V=" + d10 + "\t\t1\t1\t转-1\t0\t收款\t200\t0\t900\t借\t\t\t2202应付账款",
        "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t200\t300",
        "V=\t1\t\t\t\t\tal=1;FsB=1==本年累计\t200\t300",
        "Km_Occur=1", "Head0=现金明细账", "Head1=甲", "Head3=科目:1001", "Head2=乙"}},
      {"a range that starts after it ends has the header and titles only",
       "1001", "2", "1", "1", "0",
       {kF, "Head0=现金明细账", "Head1=甲", "Head3=科目:1001", "Head2=乙"}},
      {"an account without rows opens level",
       "5001", "1", "1", "1", "0",
       {kF, "V=\t\t\t\t\t\tal=1;fsb=1==期初余额\t0\t0\t\t平", "Head0=明细账", "Head1=甲",
        "Head3=科目:5001", "Head2=乙"}},
  };
  // Each case first reads the account name from the chart. Where the chart has no row, as for
  // 5001, the name is empty and Head0 holds the title alone.
  for (const auto& c : cases) {
    TBaseTable s(d.BookFile.get());
    s.Open("Subject");
    const std::string kmname =
        s.FindFirstValue("I_KMNO", c.kmno) ? s.FieldValue("I_KMNAME") : std::string();
    EXPECT_EQ(Rep_MX(d, "0", c.from, c.to, c.kmno, kmname, G("明细账"), c.okm, c.jd, G("甲"),
                     G("乙")),
              Text(c.rows))
        << c.name;
  }
}

// Vouchers are saved into period 2 before period 1, yet period 1's line must come first. The
// "early" fragment reads debit 0, credit 5, signed balance -5, empty side and mode fields, and
// 9001 alone as the opposite account.
TEST(DetailLedger, LinesStoredOutOfPeriodOrderAndAWideRangeOfPeriods) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  // Both saves reply "OK=1" because voucher numbers count from 1 within each period.
  ASSERT_EQ(d.SavePZ("0", "2", AddText({"late\t9001\t7\t", "\t9002\t\t7"})), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"early\t9001\t5\t", "\t9002\t\t5"})), "OK=1");
  const std::string ledger = Rep_MX(d, "0", "1", "2", "9002", "", "", "1", "0", "", "");
  EXPECT_LT(ledger.find("\tearly\t0\t5\t-5\t\t\t\t9001"), ledger.find("\tlate\t0\t7\t-7"))
      << ledger;
  // Periods far past the book's last one add nothing and cost nothing.
  const std::string wide = Rep_MX(d, "0", "1", "2000000000", "9002", "", "", "1", "0", "", "");
  EXPECT_EQ(wide, ledger);
  // The three-column ledger must likewise ignore periods past the book's end.
  EXPECT_EQ(Rep_MX_3(d, "0", "1", "2000000000", "9002", "", "", "0", "0", "", "", ""),
            Rep_MX_3(d, "0", "1", "2", "9002", "", "", "0", "0", "", "", ""));
}

// Same figures as the detail ledger, but periods and voucher numbers come zero-padded (0001,
// 000001), each row ends with a tab, both total rows carry the tag Fsb, and there is no
// opposite-account column.
TEST(ThreeColumnLedger, CarriesOneBalanceAcrossThePeriods) {
  LedgerBook b;
  TBaseData& d = b.book;
  const std::string d11 = b.Date("1", "1"), d2 = b.Date("2", "0"), d3 = b.Date("3", "2");
  TBaseTable h(d.BookFile.get());
  h.Open("Pzh");
  ASSERT_TRUE(h.FindFirst2("I_PERIOD", "2", "I_PZH", "2"));
  const std::string d22 = h.FieldValue("I_DATE");
  // Only the closing line differs between calls: 950 less the 2000 payment is -1050.
  auto rows = [&](const std::string& last_l, const std::string& last_jd) {
    return Text({kF, "V=\t\t\t\t\t\tal=1;Fsb=1==期初余额\t0\t0\t800\t借\t",
                 "V=" + d11 + "\t\t0001\t000001\t收-1\t1\t存现\t300\t0\t1100\t借\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t300\t0\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本年累计\t300\t0\t",
                 "V=" + d2 + "\t\t0002\t000001\t1\t0\t付款\t0\t100\t1000\t借\t",
                 "V=" + d22 + "\t\t0002\t000002\t2\t0\t提现\t0\t50\t950\t借\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t0\t150\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本年累计\t300\t150\t",
                 "V=" + d3 + "\t\t0003\t000001\t付-1\t2\t大额付款\t0\t2000\t" + last_l + "\t" +
                     last_jd + "\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本期合计\t0\t2000\t",
                 "V=\t1\t\t\t\t\tal=1;Fsb=1==本年累计\t300\t2150\t", "Km_Occur=1",
                 "Head0=银行存款三栏账", "Head1=甲", "Head3=科目:1002", "Head2=乙"});
  };
  // With OnePZ the transfer vouchers show their number alone.
  EXPECT_EQ(Rep_MX_3(d, "1", "1", "3", "1002", G("银行存款"), G("三栏账"), "0", "0", G("甲"),
                     G("乙"), ""),
            rows("1050", "贷"));
  // A debit account shown on its own side: a credit balance is a negative debit.
  EXPECT_EQ(Rep_MX_3(d, "1", "1", "3", "1002", G("银行存款"), G("三栏账"), "0", "1", G("甲"),
                     G("乙"), G("借")),
            rows("-1050", "借"));
  // Opening only: a balance row found is enough for Km_Occur.
  EXPECT_EQ(Rep_MX_3(d, "0", "1", "1", "100202", G("建行"), "", "0", "1", G("甲"), G("乙"),
                     G("贷")),
            Text({kF, "V=\t\t\t\t\t\tal=1;Fsb=1==期初余额\t0\t0\t-300\t贷\t", "Km_Occur=1",
                  "Head0=建行", "Head1=甲", "Head3=科目:100202", "Head2=乙"}));
}

TEST(DetailLedger, OppositeAccountsOfAThreeLineVoucher) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  TBaseTable t(d.BookFile.get());
  t.Open("Subject");
  t.Clear();
  for (const char* code : {"1001", "1002", "2001"}) {
    t.AppendValues({std::string("I_KMNO=") + code, std::string("I_KM=N") + code});
  }
  // Voucher 1 debits 1001 and 1002 by 5 each against a credit of 10 to 2001. The next save is a
  // one-line voucher numbered 2, so its line in the 1001 ledger has an empty opposite-account
  // cell.
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"m\t1001\t5\t", "\t1002\t5\t", "\t2001\t\t10"})), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"one\t1001\t5\t5"})), "OK=2");
  const struct {
    const char* kmno;
    std::vector<std::string> okm;
  } cases[] = {
      {"1001", {"1002N1002" + G("等"), ""}},
      {"1002", {"2001N2001" + G("等")}},
      {"2001", {"1002N1002" + G("等")}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const std::string& line :
         SplitLines(Rep_MX(d, "0", "1", "1", c.kmno, "", "", "1", "1", "", ""))) {
      // Only rows whose first field is a date (the year begins with 2) are voucher lines; opening
      // and total rows begin "V=\t" and are skipped.
      if (line.rfind("V=2", 0) == 0) got.push_back(TabField(line, 13));
    }
    EXPECT_EQ(got, c.okm) << c.kmno;
  }

  // The cursor form walks the voucher the other way for a debit line.
  TBaseTable pz(d.BookFile.get());
  pz.Open("Pz");
  ASSERT_TRUE(pz.FindFirstValue("I_KMNO", "1002"));
  // From the 1002 debit line the answer is 2001 without the several flag, and the cursor is left
  // on the row it started from.
  OppositeSubject o = GetOppositeSubject(pz, "1", "0", "1", true);
  EXPECT_EQ(o.code, "2001");
  EXPECT_FALSE(o.several);
  EXPECT_EQ(pz.FieldValue("I_KMNO"), "1002");
  ASSERT_TRUE(pz.FindFirstValue("I_KMNO", "2001"));
  // From the 2001 credit line the other side holds two debits, so the flag is set and the code
  // given is 1002.
  o = GetOppositeSubject(pz, "1", "0", "1", false);
  EXPECT_EQ(o.code, "1002");
  EXPECT_TRUE(o.several);
}

// Periods with more vouchers than a ledger looks up one at a time: every line's date is the
// one the voucher-date cache (Rep_MX) or the voucher's first head (Rep_MX_3) gives, and its
// opposite account the other line of its voucher; also for vouchers with two heads, one
// without a head, a head numbered "0098" beside voucher 98, and a line of voucher "X" stored
// last, with heads "X" and "000X".
TEST(DetailLedger, BusyPeriodsAnswerAsOneVoucherAtATime) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  TBaseTable t(d.BookFile.get());
  t.Open("Subject");
  for (const char* code : {"1001", "2001", "2002", "2003"}) {
    t.AppendValues({std::string("I_KMNO=") + code, std::string("I_KM=N") + code});
  }
  // Voucher v debits 1001 by v and credits 200(1 + v % 3) by v, so v = 1 credits 2002 and v = 3
  // credits 2001. It is dated on day 1 + v % 28, so many vouchers share a day.
  constexpr int kVouchers = 100;
  for (int p = 1; p <= 2; ++p) {
    for (int v = 1; v <= kVouchers; ++v) {
      const std::string n = std::to_string(v), other = "200" + std::to_string(1 + v % 3);
      const std::string date = "2024-" + std::to_string(p) + "-" + std::to_string(1 + v % 28);
      ASSERT_EQ(d.SavePZ("0", std::to_string(p),
                         AddText({"m" + n + "\t1001\t" + n + "\t", "\t" + other + "\t\t" + n},
                                 date)),
                "OK=" + n);
    }
  }
  TBaseTable h(d.BookFile.get());
  h.Open("Pzh");
  // Vouchers 70 to 97 of period 2 get a second head dated 2-27, so one voucher number has two head
  // rows.
  for (int v = 70; v <= 97; ++v) {
    ASSERT_TRUE(h.AppendValues(
        {"I_PERIOD=2", "I_TYPE=0", "I_PZH=" + std::to_string(v), "I_DATE=2024-2-27"}));
  }
  ASSERT_TRUE(h.AppendValues({"I_PERIOD=2", "I_TYPE=0", "I_PZH=0098", "I_DATE=2024-2-28"}));
  ASSERT_TRUE(h.FindFirst3("I_PERIOD", "2", "I_TYPE", "0", "I_PZH", "99"));
  ASSERT_TRUE(h.Delete());
  ASSERT_TRUE(h.AppendValues({"I_PERIOD=1", "I_TYPE=0", "I_PZH=X", "I_DATE=2024-1-27"}));
  ASSERT_TRUE(h.AppendValues({"I_PERIOD=1", "I_TYPE=0", "I_PZH=000X", "I_DATE=2024-1-28"}));
  TBaseTable pz(d.BookFile.get());
  pz.Open("Pz");
  ASSERT_TRUE(pz.AppendValues(
      {"I_PERIOD=1", "I_TYPE=0", "I_PZH=X", "I_KMNO=1001", "I_J=1", "I_D=0", "I_MEM=x"}));
  // The heads and the X line were written straight to the tables rather than through SavePZ, so
  // the date cache is cleared before the ledgers read dates.
  d.ClearDateCache();

  const TextList mx = SplitLines(Rep_MX(d, "0", "1", "2", "1001", "", "", "1", "1", "", ""));
  const TextList three =
      SplitLines(Rep_MX_3(d, "0", "1", "2", "1001", "", "", "0", "1", "", "", ""));
  // Voucher lines have a positive period field, while opening and total rows leave it empty. ToInt
  // is used because Rep_MX_3 zero-pads the period.
  auto lines_of = [](const TextList& rows) {
    TextList lines;
    for (const std::string& row : rows) {
      if (row.rfind("V=", 0) == 0 && ToInt(TabField(row, 2)) > 0) lines.push_back(row);
    }
    return lines;
  };
  const TextList mx_lines = lines_of(mx), three_lines = lines_of(three);
  // Each ledger has 100 lines of 1001 per period plus voucher X's single line: 2 * 100 + 1 = 201.
  ASSERT_EQ(mx_lines.size(), 2u * kVouchers + 1);
  ASSERT_EQ(three_lines.size(), 2u * kVouchers + 1);
  std::string previous;  // Rep_MX_3 keeps the date of the line before a voucher without a head
  // Both ledgers list lines in the same order, so index i pairs them. Each Rep_MX date must equal
  // the cache's answer for that period, type 0 and voucher number.
  for (size_t i = 0; i < mx_lines.size(); ++i) {
    const int p = ToInt(TabField(mx_lines[i], 2));
    const std::string n = TabField(mx_lines[i], 3);
    LoadPzDates(d, p);
    const std::string cached = GetPzDate(d, p, "0", n);
    EXPECT_EQ(TabField(mx_lines[i], 0).substr(2), cached) << p << "-" << n;
    const std::string other = "200" + std::to_string(1 + ToInt(n) % 3);
    // The opposite account is the voucher's credit line, named N plus its code. Voucher X has no
    // other line, so its cell is empty.
    EXPECT_EQ(TabField(mx_lines[i], 13), n == "X" ? "" : other + "N" + other) << p << "-" << n;

    std::string first = previous;
    if (FindVoucherRecord(h, std::to_string(p), "0", n)) first = h.FieldValue("I_DATE");
    EXPECT_EQ(TabField(three_lines[i], 0).substr(2), first) << p << "-" << n;
    // Compared as numbers because Rep_MX_3 pads voucher numbers, so 98 appears as 000098.
    EXPECT_EQ(ToInt(TabField(three_lines[i], 3)), ToInt(n));
    previous = first;
  }
  // Voucher 99 of period 2 has no head: no date, or the date of the line before it.
  const size_t at = mx_lines.size() - 2;
  // The last two lines are period 2's vouchers 99 and 100, so 99 sits second from the end.
  ASSERT_EQ(TabField(mx_lines[at], 3), "99");
  EXPECT_EQ(TabField(mx_lines[at], 0), "V=");
  EXPECT_EQ(TabField(three_lines[at], 0), TabField(three_lines[at - 1], 0));
}

// AmountText must match FloatText for every value here, among them negative zero, sums inexact in
// binary, 2.675, a third, and magnitudes from 1e-5 to 7e20.
TEST(LedgerGrid, AmountsReadAsTheCommonNumberText) {
  for (double x : {0.0, -0.0, 0.07, 0.1 + 0.2, 100.25, -1050.0, 12.5, 1e14 + 0.25, 1e15, 1e-5,
                   2.675, -0.01, 123456789.99, 1.0 / 3, 7e20}) {
    EXPECT_EQ(AmountText(x), FloatText(x)) << x;
  }
}

// Each case is period, its month, months per period, then the expected first period of the quarter
// and of the year. For {2,7,2}: July opens a quarter, so the quarter answer is 2 itself, while
// January is three two-month periods back, giving -1. Month 13 counts as a first month, so
// {4,13,1} gives 4 for both.
TEST(Balances, QuarterAndYearStartsFollowTheMonth) {
  const struct {
    int period, month, months, quarter, year;
  } cases[] = {
      {1, 3, 1, -1, -1}, {5, 1, 1, 5, 5},   {5, 5, 1, 4, 1},  {7, 10, 3, 7, 4},
      {4, 13, 1, 4, 4},  {12, 12, 1, 10, 1}, {2, 7, 2, 2, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuarterStartPeriod(c.period, c.month, c.months), c.quarter)
        << c.period << "/" << c.month << "/" << c.months;
    EXPECT_EQ(YearStartPeriod(c.period, c.month, c.months), c.year)
        << c.period << "/" << c.month << "/" << c.months;
  }
}

// Period 2 opens with 1001 at 900, 1002 at 1100 and 2202 at credit 600. So prefix 1 sums to 2000
// on the debit side, and the empty prefix nets 2000 - 600 = 1400; year_debit 300 is 1002's
// period-1 debit.
TEST(Balances, PrefixSumsOverTheLoadedLines) {
  LedgerBook b;
  TBaseData& d = b.book;
  TextList balances, lines;
  LoadSubjectBalances(d, 2, balances);
  ASSERT_EQ(balances.size(), 4u);
  PrefixBalances s = SumBalancesOfPrefix("1002", balances);
  EXPECT_EQ(s.debit_side, 1100);
  EXPECT_EQ(s.credit_side, 0);
  EXPECT_EQ(s.year_debit, 300);
  s = SumBalancesOfPrefix("1", balances);
  EXPECT_EQ(s.debit_side, 2000);
  EXPECT_EQ(SumBalancesOfPrefix("2", balances).credit_side, 600);
  EXPECT_EQ(SumBalancesOfPrefix("9", balances).debit_side, 0);
  // OpeningOfPrefix adds the year's earlier sums into these book fields, so they are zeroed first.
  // The 500 is period 1's credits: 300 to 1001 and 200 to 2202.
  d.YearDebitBefore = d.YearCreditBefore = 0;
  EXPECT_EQ(OpeningOfPrefix(d, "", balances), 1400);
  EXPECT_EQ(d.YearCreditBefore, 500);

  // Quarter to date from period 3 of a book that starts in March reads from period 1.
  SumQuarterToDate(d, 3, 5, lines, 1);
  EXPECT_EQ(lines.size(), 6u);  // periods 2 and 3
  // The count falls from 6 to 4, so each call replaces the list rather than appending to it.
  SumYearToDate(d, 1, 3, lines, 1);
  EXPECT_EQ(lines.size(), 4u);
  // Over periods 1 to 3, 1002 takes 300 debit and 100 + 50 + 2000 = 2150 credit, and 1001 takes
  // 200 + 50 = 250 debit.
  SumPzOfPeriodRange(d, 1, 3, lines);
  PrefixSums p = SumLinesOfPrefix("1002", lines);
  EXPECT_EQ(p.debit, 300);
  EXPECT_EQ(p.credit, 2150);
  EXPECT_EQ(SumLinesOfPrefix("1001", lines).debit, 250);
  // Results go to the book's PeriodDebit and PeriodCredit: 2202 was debited 100 and 2000 and
  // credited 200.
  PeriodSumsOfPrefix(d, "2202", lines);
  EXPECT_EQ(d.PeriodDebit, 2100);
  EXPECT_EQ(d.PeriodCredit, 200);
}

TEST(VoucherDateCache, ReloadsAfterASaveAndNeverCrossesBooks) {
  LedgerBook a;
  TBaseData& d = a.book;
  LoadPzDates(d, 1);
  const std::string before = GetPzDate(d, 1, "0", "1");
  EXPECT_EQ(before, a.Date("1", "0"));
  EXPECT_EQ(GetPzDate(d, 2, "0", "1"), "");  // another period than the cached one
  // Rewrites voucher 1's head with a new date. After the reload the cache must give the date the
  // fixture now reads, not the one cached before.
  ASSERT_EQ(d.SavePZ("0", "1",
                     "Mode=Update\r\nMV=i_pzh=1\r\nMV=i_Date=2024-1-20\r\nDF=i_mem\ti_kmno\ti_j\t"
                     "i_d\r\nDV=x\t1001\t200\t\r\nDV=\t2202\t\t200\r\n"),
            "OK=1");
  LoadPzDates(d, 1);
  EXPECT_EQ(GetPzDate(d, 1, "0", "1"), a.Date("1", "0"));
  EXPECT_NE(GetPzDate(d, 1, "0", "1"), before);

  // The same object bound to another book after this one: its dates, not these.
  VoucherTestBook other;
  // A second book with one voucher dated 2030-6-6; its stored date is read back, and the book is
  // closed so d can open the file.
  ASSERT_EQ(other.book.SavePZ("0", "1", AddText(Rows(2), "2030-6-6")), "OK=1");
  const std::string other_path = other.path();
  const std::string other_date = [&] {
    TBaseTable t(other.book.BookFile.get());
    t.Open("Pzh");
    return t.FieldValue("I_DATE");
  }();
  other.book.CloseBook();
  LoadPzDates(d, 1);
  // LineList is filled before switching books. CloseBook and OpenBook must empty it, and the
  // reload must give the other book's date.
  d.LineList = {"stale"};
  d.CloseBook();
  d.OpenBook(other_path);
  EXPECT_TRUE(d.LineList.empty());
  LoadPzDates(d, 1);
  EXPECT_EQ(GetPzDate(d, 1, "0", "1"), other_date);
}

TEST(WorkLists, ClientAccountsAndAuxiliaryRows) {
  VoucherTestBook b(3);
  TBaseData& d = b.book;
  // Builds SavePZ text for one Add voucher whose lines also carry a client (i_cli) and a quantity
  // (i_num).
  auto client_text = [](const std::vector<std::string>& rows) {
    std::string t = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\ti_cli\ti_num\r\n";
    for (const std::string& r : rows) t += "DV=" + r + "\r\n";
    return t;
  };
  // Before any voucher no account has client lines. Afterwards 1122 and 2202 are listed, while
  // 9001's clientless line is left out and period 2 has none.
  EXPECT_EQ(Client_km(d, "1", "3"), "");
  ASSERT_EQ(d.SavePZ("0", "1", client_text({"a\t1122\t10\t\tC1\t2", "b\t2202\t\t10\tC1\t-3"})),
            "OK=1");
  ASSERT_EQ(d.SavePZ("0", "3", client_text({"a\t1122\t5\t\tC2\t", "b\t9001\t\t5\t\t"})), "OK=1");
  EXPECT_EQ(Client_km(d, "1", "3"), "1122\r\n2202");
  EXPECT_EQ(Client_km(d, "2", "2"), "");

  // Four lines over periods 1 to 3, but only the three with a client give rows. With true, a debit
  // quantity fills the fourth field and a credit quantity the fifth: C1's 2 and -3.
  LoadPeriodLines(d, 1, 3);
  ASSERT_EQ(d.LineList.size(), 4u);
  TextList moves;
  AddAuxMoves(d, kLineCli, moves, true);
  EXPECT_EQ(moves, (TextList{"C1\t10\t\t2\t", "C1\t\t10\t\t-3", "C2\t5\t\t\t"}));
  moves.clear();
  // With false, each row carries the account code after the client and has no quantity fields; the
  // second row is C1's 2202 credit of 10.
  AddAuxMovesByCode(d, kLineCli, moves, false);
  EXPECT_EQ(moves[1], "C1\t2202\t\t10");

  // Opening rows: an empty side is a debit row.
  TBaseTable t(d.BookFile.get());
  t.Open("Wl");
  t.AppendValues({"I_PERIOD=1", "I_NO=C1", "I_L=7", "I_KMNO=1122"});
  t.AppendValues({"I_PERIOD=1", "I_NO=C2", "I_JD=" + G("贷"), "I_L=4"});
  // Emptied so that it holds only the Wl openings. C1's opening has no side, so it lands in the
  // debit column.
  d.BalanceList.clear();
  LoadAuxOpening(d, 1, 1, "Wl", false);
  EXPECT_EQ(d.BalanceList, (TextList{"C1\t7\t", "C2\t\t4"}));
  // With the moves appended to the openings, C1 is 7 + 10 - 10 = 7, found even when asked for as
  // c1, and C2 is -4 + 5 = 1.
  AddAuxMoves(d, kLineCli, d.BalanceList, false);
  EXPECT_EQ(AuxNetBalance(d, "c1"), 7);
  EXPECT_EQ(AuxNetBalance(d, "C2"), 1);
  TextList wide;
  // Given 1122 and the mapping C2=1122, the rows are wider: C1's 7 lands in the sixth field and
  // C2's 4 in the seventh.
  LoadAuxOpeningOfSubject(d, 1, 1, "Wl", false, wide, "1122", {"C2=1122"});
  EXPECT_EQ(wide, (TextList{"C1\t\t\t\t\t7\t", "C2\t\t\t\t\t\t4"}));

  // A line under another account than its client's is counted and reported.
  SharedMessageText.clear();
  moves.clear();
  AddAuxMovesOfSubject(d, kLinePzh, kLineCli, kLineKmno, "1122", {"C1=1122", "C2=1122"}, moves,
                       false);
  EXPECT_EQ(moves.size(), 3u);
  EXPECT_EQ(SharedMessageText, G("凭证号1科目1122(2202)不对应") + "\t");
}

}  // namespace
}  // namespace qirn
