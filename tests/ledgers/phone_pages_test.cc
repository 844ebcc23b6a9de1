// The account book's phone pages against the summary tests' book, worked by hand
// (ledgers/summary_book.h): the voucher summary with its paging, the journal of a subject with
// its opposite-subject column, one voucher, and the plain figures of a subject.
#include "ledgers/phone_pages.h"

#include <gtest/gtest.h>

#include "ledgers/summary_book.h"

namespace qirn {
namespace {

// Voucher summary paging: page "0" renders like page 1, and the total row takes a paging slot, so
// four rows at two per page make two pages. Rows "0" shows one row per page: page 2 holds only
// 1002 and gets both buttons.
TEST(PhonePages, VoucherSummaryAndItsPages) {
  SummaryBook b;
  const std::string head = GbkLines({"<Style=Report>", "<Scale=0.5>", "<Title=凭证汇总表>",
                                     "<Col=科目>", "<Col=借方金额,2>", "<Col=贷方金额,2>"});
  // Each row lists debit then credit, with an empty cell for a zero side; the three subjects sum
  // to 500 on each side, matching the total row.
  const std::string r1001 = G("<\t1001-现金\t200\t300>"), r1002 = G("<\t1002-银行存款\t300\t>"),
                    r2202 = G("<\t2202-应付账款\t\t200>"), total = G("<\t合计\t500\t500>");
  // The close button ends every page, after any paging buttons.
  const std::string close = G("<Button=关闭=Close()>\r\n");
  const struct {
    const char* page;
    const char* rows;
    std::string body;
  } cases[] = {
      {"1", "15", r1001 + "\r\n" + r1002 + "\r\n" + r2202 + "\r\n" + total + "\r\n" + close},
      {"0", "15", r1001 + "\r\n" + r1002 + "\r\n" + r2202 + "\r\n" + total + "\r\n" + close},
      {"1", "2",
       r1001 + "\r\n" + r1002 + "\r\n" + G("<Button=下一页=PZ_ALL(Page=2)R>\r\n") + close},
      {"2", "2",
       r2202 + "\r\n" + total + "\r\n" + G("<Button=上一页=PZ_ALL(Page=1)R>\r\n") + close},
      {"2", "0",
       r1002 + "\r\n" + G("<Button=上一页=PZ_ALL(Page=1)R>\r\n") +
           G("<Button=下一页=PZ_ALL(Page=3)R>\r\n") + close},
  };
  // The streamed page/rows pair names the failing case in the test output.
  for (const auto& c : cases) {
    EXPECT_EQ(PhonePzSummary(b.book, "1", "4", "PZ_ALL", c.page, c.rows, "0.5"), head + c.body)
        << c.page << "/" << c.rows;
  }
  // Without a scale there is no scale line; a period without vouchers has the total only.
  EXPECT_EQ(PhonePzSummary(b.book, "9", "4", "PZ_ALL", "1", "15", ""),
            GbkLines({"<Style=Report>", "<Title=凭证汇总表>", "<Col=科目>", "<Col=借方金额,2>",
                      "<Col=贷方金额,2>", "<\t合计\t0\t0>", "<Button=关闭=Close()>"}));
}

// Running balance from a debit opening of 1000: crediting 300 leaves 700, then debiting 200 gives
// 900. Rows come in the order shown, with the Type=1 voucher before the Type=0 one, and the
// opposite subject follows two empty settlement cells.
TEST(PhonePages, JournalOfASubjectWithItsOppositeSubjects) {
  SummaryBook b;
  const std::string d11 = b.Date("1", "1"), d10 = b.Date("1", "0");
  // With the two "1" flags the settlement and opposite-subject columns appear; the second call
  // passes "0","0" and has neither.
  const std::string page = PhoneLedgerPage(b.book, "0", "1", "MX_XJ", "1", "15", "0.5", "1", "1",
                                           G("现金日记帐"), "1001", "1");
  EXPECT_EQ(
      page,
      GbkLines(
          {"<Style=Report>", "<Scale=0.5>", "<Title=现金日记帐>", "<Col=日期>", "<Col=凭证,1>",
           "<Col=摘要>", "<Col=借方金额,2>", "<Col=贷方金额,2>", "<Col=借贷,1>", "<Col=余额,2>",
           "<Col=结算方式>", "<Col=结算号>", "<Col=对方科目>", "<\t\t\t期初余额\t\t\t借\t1000>",
           "<OPENPZ(Type=1,pzh=1)\t" + d11 + "\t收-1\t存现\t\t300\t借\t700\t\t\t" +
               "100201银行存款－工行>",
           "<OPENPZ(Type=0,pzh=1)\t" + d10 + "\t转-1\t收款\t200\t\t借\t900\t\t\t" + "2202应付账款>",
           "<\t\t\t本期合计\t200\t300>", "<\t\t\t本年累计\t200\t300>", "<Button=关闭=Close()>"}));
  // Signed balances, no extra columns, a period of its own opening; a subject without lines in
  // the period shows its opening only.
  EXPECT_EQ(
      PhoneLedgerPage(b.book, "1", "3", "MX_MX", "1", "15", "", "0", "0", G("x"), "100202", "3"),
      GbkLines({"<Style=Report>", "<Title=x>", "<Col=日期>", "<Col=凭证,1>", "<Col=摘要>",
                "<Col=借方金额,2>", "<Col=贷方金额,2>", "<Col=借贷,1>", "<Col=余额,2>",
                "<\t\t\t期初余额\t\t100\t\t200>", "<Button=关闭=Close()>"}));
}

// Checks the voucher page line by line; only the entry rows' leading cells are compared.
TEST(PhonePages, OneVoucherAndAMissingOne) {
  SummaryBook b;
  const std::string page = PhoneVoucherPage(b.book, "1", "1", "OpenPZ", "1", "15", "0.7", "1");
  const TextList lines = SplitLines(page);
  // Guards the fixed indexes below up to lines[10] so a short page fails instead of reading out of
  // range.
  ASSERT_GE(lines.size(), 11u) << page;
  EXPECT_EQ(lines[0], G("<Style=Report><Title=记账凭证>"));
  EXPECT_EQ(lines[1], "<Scale=0.7>");
  // rfind with position 0 tests only the prefix, so the trailing cells are not pinned.
  EXPECT_EQ(lines[6].rfind(G("<\t存现\t100201-银行存款－工行\t300\t"), 0), 0u)
      << GbkToUtf8(lines[6]);
  EXPECT_EQ(lines[7].rfind(G("<\t\t1001-现金\t"), 0), 0u) << GbkToUtf8(lines[7]);
  // The voucher balances: 300 debit against 300 credit.
  EXPECT_EQ(lines[8], G("<\t合计\t\t300\t300>"));
  EXPECT_EQ(lines[9], G("<Head=凭证号,V=1>"));
  EXPECT_EQ(lines[10], G("<Head=日期,V=") + b.Date("1", "1") + ">");
  EXPECT_EQ(lines.back(), G("<Button=关闭=Close()>"));
  // Paging carries the voucher's type and number.
  EXPECT_NE(PhoneVoucherPage(b.book, "1", "1", "OpenPZ", "1", "1", "", "1")
                .find(G("<Button=下一页=OpenPZ(Page=2,type=1,pzh=1)R>")),
            std::string::npos);
  // An unknown voucher number still yields the full frame: an empty total row and empty heads,
  // with only the requested number 9 echoed.
  EXPECT_EQ(
      PhoneVoucherPage(b.book, "1", "0", "OpenPZ", "1", "15", "", "9"),
      GbkLines({"<Style=Report><Title=记账凭证>", "<Col=摘要>", "<Col=科目>", "<Col=借方金额,2>",
                "<Col=贷方金额,2>", "<\t合计\t\t\t>", "<Head=凭证号,V=9>", "<Head=日期,V=>",
                "<Head=附单据,V=>", "<Head=制单,V=>", "<Button=关闭=Close()>"}));
}

// 1001: debit opening 1000, period debit 200 against credit 300 nets to a credit of 100, so the
// current balance is 1000 - 100 = 900 debit.
TEST(PhonePages, FiguresOfASubject) {
  SummaryBook b;
  EXPECT_EQ(Get_Km_Num(b.book, "1", "1001"),
            GbkLines({"科目：1001", "", "期初余额(借)=1000", "本期合计(借)=200", "本期合计(贷)=300",
                      "本期发生(贷)=100", "当前余额(借)=900", "本年累计(借)=200",
                      "本年累计(贷)=300", "本年发生(贷)=100"}));
  // 2202: credit opening 600, period debit 100 with no credit leaves 500 credit; the year nets 200
  // - 100 = 100 credit.
  EXPECT_EQ(Get_Km_Num(b.book, "2", "2202"),
            GbkLines({"科目：2202", "", "期初余额(贷)=600", "本期合计(借)=100", "本期合计(贷)=0",
                      "本期发生(借)=100", "当前余额(贷)=500", "本年累计(借)=100",
                      "本年累计(贷)=200", "本年发生(贷)=100"}));
  // A subject with no figures reports zeros throughout, and every side is shown as debit.
  EXPECT_EQ(Get_Km_Num(b.book, "1", "9999"),
            GbkLines({"科目：9999", "", "期初余额(借)=0", "本期合计(借)=0", "本期合计(贷)=0",
                      "本期发生(借)=0", "当前余额(借)=0", "本年累计(借)=0", "本年累计(贷)=0",
                      "本年发生(借)=0"}));
}

}  // namespace
}  // namespace qirn
