// The tag-line pages of port 8009 over loopback HTTP: book choice, login and the function
// menu with its rights, the bill forms, the periods, the lists and report pages of an open
// book, and the bills sent back ("/Send_Bill").
#include "server/pages/tagline_pages.h"

#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// A page request as the tag-line client sends it (UTF-8 form fields); the page as it comes
// (GBK, not URL-encoded).
std::string Page(LoopbackServer& s, const std::string& path, const Form& form) {
  // Each call opens its own client on the browser port. A failed request yields the marker text
  // instead of a body, so an expected empty page is told apart from no reply.
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Post(path, FormBody(form, true), "application/x-www-form-urlencoded");
  return r ? r->body : "<no reply>";
}

// Expected pages are written as UTF-8 lines; each is converted with G and ended by CRLF, the form
// the pages arrive in.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += G(l) + "\r\n";
  return out;
}

// The needle is given in UTF-8 and converted, while the page text is searched as it arrives.
bool Has(const std::string& text, const std::string& utf8) {
  return text.find(G(utf8)) != std::string::npos;
}

// Positions are a comma list counted from 1 into the power string. As the cases show, one position
// holding 1, t or T grants, and spaces around positions are ignored. Positions that are 0,
// negative, not numbers or past the string's end grant nothing.
TEST(TaglinePages, PowerPositions) {
  const struct {
    const char* positions;
    const char* power;
    bool granted;
  } cases[] = {
      {"1,3", "0010000000", true},
      {"1,3", "1", true},
      {"1,3", "", false},
      {"1,3", "0100000000", false},
      {"0,x,2", "01", true},
      {"0,x,2", "10", false},
      {"1,11", "0000000000T", true},
      {"1,11", "0000000000", false},
      {"3", "00t", true},
      {"3", "00T", true},
      {" 2 , 5", "01", true},
      {"-1,0", "1111", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InPowerList(c.positions, c.power), c.granted) << c.positions << " / " << c.power;
  }
}

TEST(TaglinePages, BookChoiceLoginAndTheMenuOfTheOperatorsRights) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  // Before any book exists, the choice page holds only its style and title lines.
  EXPECT_EQ(Page(s, "/qirn_login", {}), Lines({"<Style=List>", "<Title=帐套选择>"}));
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Proc({{"DBName", "demo"},
                    {"proc", "Insert_Operator"},
                    {"name", G("出纳")},
                    {"pass", "pw"},
                    {"power", "0010000000"}}),
            "1");
  // The path matches regardless of case, and the GPName given here leaves the list as it is.
  EXPECT_EQ(Page(s, "/QIRN_LOGIN", {{"GPName", "ignored"}}),
            Lines({"<Style=List>", "<Title=帐套选择>",
                   "<V=demo icon=7 CallNew=OpenData(NewDBName=demo)>"}));

  // An existing book lists admin and the added operator, then sends its subject-code length,
  // voucher-type setting and current period.
  EXPECT_EQ(Page(s, "/OpenData", {{"NewDBName", "demo"}, {"GPName", ""}}),
            Lines({"<Style=Password>", "<Title=操作员登录>", "<Call=CheckPassWord>",
                   "<PUB_Clear=1>", "<PUB=DBName=demo>", "<V=admin>", "<V=出纳>", "<Pub=KmLen=4>",
                   "<Pub=OnePz=0>", "<Pub=Period=1>"}));
  // Opening the book through this page is recorded in the server log.
  EXPECT_NE(s.Log().find(G("]打开()demo")), std::string::npos);
  // A book that does not exist lists no operator, sends the defaults, and is not made.
  EXPECT_EQ(
      Page(s, "/OpenData", {{"NewDBName", "ghost"}}),
      Lines({"<Style=Password>", "<Title=操作员登录>", "<Call=CheckPassWord>", "<PUB_Clear=1>",
             "<PUB=DBName=ghost>", "<Pub=KmLen=4>", "<Pub=OnePz=1>", "<Pub=Period=>"}));
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));

  // Every CheckPassword reply, granted or refused, opens with these three lines; admin, with power
  // all ones, sees every menu entry.
  const std::string head = Lines({"<Style=List>", "<Title=功能选择>", "<Call=CheckPassWord>"});
  // Name and password compare without regard to case.
  EXPECT_EQ(
      Page(s, "/CheckPassword", {{"DBName", "demo"}, {"Name", "ADMIN"}, {"Pass", "secretpw"}}),
      head +
          Lines({"<Pub=UserName=ADMIN>", "<Pub=UserPower=1111111111>", "<Pub=NewRuler=0>",
                 "<Pub=onepz=0>", "<V=发送临时数据 icon=1 Dlg=Send_Bill>",
                 "<V=期间选择 icon=9 CallNew=SEL_PERIOD>", "<V=出纳收款 icon=3 CallNew=CN_IN>",
                 "<V=出纳付款 icon=4 CallNew=CN_OUT>", "<V=转帐凭证 icon=2 CallNew=Voucher>",
                 "<V=收款凭证 icon=3 CallNew=Voucher_S>", "<V=付款凭证 icon=8 CallNew=Voucher_F>",
                 "<V=凭证汇总表 icon=7 CallNew=PZ_ALL>", "<V=现金日记帐 icon=6 CallNew=MX_XJ>",
                 "<V=银行存款日记帐 icon=10 CallNew=MX_YHCK>",
                 "<V=三栏式明细帐 icon=4 CallNew=MX_MX_List>",
                 "<V=资产负债表 icon=3 CallNew=REP_ZC>", "<V=利润表 icon=5 CallNew=REP_LR>",
                 "<V=现金流量表 icon=4 CallNew=REP_XJ>",
                 "<V=为临时做帐下载科目和摘要 icon=0 dlg=DownLoadBase>"}));
  // The third right alone: the bills and their downloads, and the period choice.
  EXPECT_EQ(
      Page(s, "/checkpassword", {{"DBName", "demo"}, {"Name", G("出纳")}, {"Pass", "PW"}}),
      head +
          Lines({"<Pub=UserName=出纳>", "<Pub=UserPower=0010000000>", "<Pub=NewRuler=0>",
                 "<Pub=onepz=0>", "<V=发送临时数据 icon=1 Dlg=Send_Bill>",
                 "<V=期间选择 icon=9 CallNew=SEL_PERIOD>", "<V=转帐凭证 icon=2 CallNew=Voucher>",
                 "<V=收款凭证 icon=3 CallNew=Voucher_S>", "<V=付款凭证 icon=8 CallNew=Voucher_F>",
                 "<V=为临时做帐下载科目和摘要 icon=0 dlg=DownLoadBase>"}));
  // A wrong password, an unknown operator and an unknown book all get the same refusal, so the
  // reply does not tell which part was wrong.
  for (const Form& wrong : {Form{{"DBName", "demo"}, {"Name", "admin"}, {"Pass", "nope"}},
                            Form{{"DBName", "demo"}, {"Name", "nobody"}, {"Pass", "SECRETPW"}},
                            Form{{"DBName", "ghost"}, {"Name", "admin"}, {"Pass", "SECRETPW"}}}) {
    EXPECT_EQ(Page(s, "/CheckPassword", wrong), head + G("<V=用户名或密码不对>") + "\r\n");
  }
  // No page names the password.
  EXPECT_EQ(s.Log().find("SECRETPW"), std::string::npos);
}

// Each of five pages is given the unknown group typo together with book and login fields, and none
// may make that group's folder under userdata.
TEST(TaglinePages, AMistypedGroupOrBookMakesNothingOnAPublicServer) {
  LoopbackServer s(true, 8, "bl_section=1\r\n");
  ASSERT_TRUE(s.started);
  for (const char* path : {"/OpenData", "/CheckPassword", "/Sel_Period", "/PZ_ALL", "/Send_Bill"}) {
    Page(s, path, {{"GPName", "typo"}, {"NewDBName", "x"}, {"DBName", "x"}, {"Name", "a"}});
  }
  EXPECT_FALSE(DirExists(JoinPath(s.File("userdata"), "typo")));
  // With an empty group and a book that is not there, the report page answers only the not-found
  // text.
  EXPECT_EQ(Page(s, "/PZ_ALL", {{"GPName", ""}, {"DBName", "x"}}), G("找不到数据库"));
}

TEST(TaglinePages, BillFormsAndPeriods) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  // Today in the format code 300 gives; the voucher page's date head must match it on any day the
  // test runs.
  const std::string today = FormatDateByCode(300, Now());
  EXPECT_EQ(Page(s, "/Voucher", {}),
            Lines({"<Style=Bill>", "<Title=记帐凭证>", "<BillType=记帐凭证>", "<Edit_Lines=10>",
                   "<Scale=0.7>", "<Para=mode=Add>",
                   "<Col=摘要=i_mem,Ed=2,ComStr=memo_list,wd=9,Sum=合计>",
                   "<Col=会计科目=i_kmno,Ed=List,ComStr=kmno_list,Change=PZ_Balance,wd=9>",
                   "<Col=借方金额=i_j,Ed=num,wd=5,Change=PZ_Clear_d,Sum=1>",
                   "<Col=贷方金额=i_d,Ed=num,wd=5,Change=PZ_Clear_j,Sum=1>",
                   "<Head=日期=i_date,Ed=Date,v=" + today + ">", "<Head=附单据=i_app,ed=num>"}));
  // The date carries no zero-padded month or day, as in 2024-1-9 rather than 2024-01-09.
  EXPECT_EQ(today.find("-0"), std::string::npos);
  // Receipt and payment pages keep the general form's columns but add a line break and a head
  // subject: debit subject on receipts, credit subject on payments.
  const std::string receipt = Page(s, "/Voucher_S", {});
  EXPECT_TRUE(Has(receipt, "<Title=收款凭证>\r\n<BillType=收款凭证>"));
  EXPECT_TRUE(Has(receipt, "<Col=贷方金额=i_d,Ed=num,wd=5,Change=PZ_Clear_j,Sum=1>"));
  EXPECT_TRUE(
      Has(receipt, "<Head=换行>\r\n<Head=借方科目=i_kmno,ed=2,wd=20,ComStr=kmno_list>\r\n"));
  // The path matches regardless of case here as well.
  EXPECT_TRUE(Has(Page(s, "/voucher_f", {}), "<Head=贷方科目=i_kmno,ed=2,wd=20,ComStr=kmno_list>"));
  // The Username sent fills the maker head, and the cashier form has one amount column instead of
  // debit and credit.
  EXPECT_EQ(Page(s, "/CN_OUT", {{"Username", G("小王")}}),
            Lines({"<Style=Bill>", "<Title=出纳付款>", "<BillType=出纳付款>", "<Edit_Lines=10>",
                   "<Scale=0.7>", "<Col=摘要=i_mem,Ed=2,ComStr=memo_list,wd=18>",
                   "<Col=金额=i_d,Ed=num,wd=8>", "<Head=日期=i_date,Ed=Date,v=" + today + ">",
                   "<Head=制单=i_make,V=小王>", "<Head=换行>",
                   "<Head=帐户=i_type,wd=23,ed=list,comStr=kmno_list>"}));

  // The demo book has only period 1, shown with its year and month and a call that sets it.
  EXPECT_EQ(Page(s, "/Sel_Period", {{"DBName", "demo"}}),
            Lines({"<Style=List>", "<Title=期间选择>",
                   "<V=第1期:2024年1月 icon=5 Call=Set_Period(sel=1)>"}));
  // Set_Period takes Sel as given and publishes it as the period; no book is named.
  EXPECT_EQ(Page(s, "/Set_Period", {{"Sel", "3"}}),
            Lines({"<Style=List>", "<Pub=period=3>", "<v=期间已更换为:3>"}));
  // Without Sel, the period is refused.
  EXPECT_EQ(Page(s, "/Set_Period", {}), Lines({"<Style=List>", "<v=无效期间>"}));
  // An unknown page gets an empty body.
  EXPECT_EQ(Page(s, "/no_such_page", {}), "");
}

TEST(TaglinePages, ListsAndReportsOfAnOpenBook) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  // Fourteen vouchers with the same memo make 1001's total 14 x 100 = 1400 and the summary total
  // 2800. They also give the bank journal enough lines for two pages.
  for (int i = 0; i < 14; ++i) {
    Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(save, G("付房租"), 2);
    ASSERT_EQ(s.Proc(save).rfind("OK=", 0), 0u);
  }
  ASSERT_EQ(s.Proc(IncomeFormatForm("demo")),
            "OK");

  // Pages of a book that is not open (the idle closer may have closed it).
  s.books->fin_pool().CloseAll();
  // With every book closed, each report page below answers the not-found text, and the two list
  // pages answer empty.
  const Form book = {{"GPName", ""}, {"DBName", "demo"}, {"period", "1"}, {"kmlen", "4"}};
  auto with = [&](Form extra) {
    Form f = book;
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  };
  for (const char* path : {"/PZ_ALL", "/MX_XJ", "/MX_YHCK", "/MX_MX", "/OPENPZ", "/MX_MX_List",
                           "/REP_ZC", "/REP_LR", "/REP_XJ"}) {
    EXPECT_EQ(Page(s, path, book), G("找不到数据库")) << path;
  }
  EXPECT_EQ(Page(s, "/Memo_List", book), "");
  EXPECT_EQ(Page(s, "/Kmno_List", book), "");
  // A book name that climbs out of the data folder is refused like a missing book.
  EXPECT_EQ(Page(s, "/PZ_ALL", with({{"DBName", "../demo"}})), G("找不到数据库"));

  // Opening the book through the login page again makes it open for the reports that follow.
  ASSERT_NE(Page(s, "/OpenData", {{"NewDBName", "demo"}}).find("<V=admin>"), std::string::npos);
  const std::string summary = Page(s, "/PZ_ALL", with({{"Page", "1"}}));
  EXPECT_TRUE(Has(summary, "<Style=Report>\r\n<Scale=0.5>\r\n<Title=凭证汇总表>"))
      << GbkToUtf8(summary);
  EXPECT_TRUE(Has(summary, "<\t1001-库存现金\t1400\t>\r\n")) << GbkToUtf8(summary);
  EXPECT_TRUE(Has(summary, "<\t合计\t2800\t"));
  const std::string cash = Page(s, "/MX_XJ", with({{"OnePz", "0"}}));
  EXPECT_TRUE(Has(cash, "<Title=现金日记帐>"));
  // The cash journal's first line links to voucher 1 and shows the 100 debit with its running
  // balance.
  EXPECT_TRUE(Has(cash, "<OPENPZ(Type=0,pzh=1)\t2024-1-5\t转-1\t付房租\t100\t\t借\t100\t"))
      << GbkToUtf8(cash);
  // The bank journal's page buttons stay in the bank journal: 14 lines, an opening and two
  // totals make two pages.
  const std::string bank = Page(s, "/mx_yhck", book);
  EXPECT_TRUE(Has(bank, "<Title=银行存款日记帐>"));
  EXPECT_TRUE(Has(bank, "<Button=下一页=MX_YHCK(Page=2)R>\r\n<Button=关闭=Close()>\r\n"));
  EXPECT_TRUE(Has(Page(s, "/MX_YHCK", with({{"Page", "2"}})), "<Button=上一页=MX_YHCK(Page=1)R>"));
  // The subject code given in kmno becomes part of the ledger's title.
  EXPECT_TRUE(Has(Page(s, "/MX_MX", with({{"kmno", "2001"}})), "<Title=2001明细帐>"));
  // Voucher 2 opens with its number, date and maker heads.
  const std::string voucher = Page(s, "/OPENPZ", with({{"type", "0"}, {"pzh", "2"}}));
  EXPECT_TRUE(Has(voucher, "<Head=凭证号,V=2>\r\n<Head=日期,V=2024-1-5>\r\n"))
      << GbkToUtf8(voucher);
  EXPECT_TRUE(Has(voucher, "<Head=制单,V=admin>"));
  // The subject list starts straight with its style, title and first subject, and each entry calls
  // MX_MX with its own code.
  const std::string subjects = Page(s, "/MX_MX_List", book);
  EXPECT_EQ(subjects.rfind(G("<Style=List><Title=科目选择>\r\n<V=1001-"), 0), 0u)
      << GbkToUtf8(subjects);
  EXPECT_TRUE(Has(subjects, "] callnew=MX_MX(kmno=1001)>"));

  const std::string profit = Page(s, "/REP_LR", with({{"Page", "0"}}));
  EXPECT_TRUE(Has(profit, "<Title=利润表>")) << GbkToUtf8(profit);
  // The profit report has only page 0; asking for page 1 gives an empty body.
  EXPECT_EQ(Page(s, "/REP_LR", with({{"Page", "1"}})), "");

  // The memo page repeats the dispatcher's GetMemo reply byte for byte. The download pages carry
  // the same lists, and Down_Kmno_List matches Kmno_List exactly.
  EXPECT_EQ(Page(s, "/Memo_List", book), s.Proc({{"DBName", "demo"}, {"proc", "GetMemo"}}));
  EXPECT_TRUE(Has(Page(s, "/Down_Memo_List", book), "付工资"));
  const std::string kmno_list = Page(s, "/Kmno_List", book);
  EXPECT_TRUE(Has(kmno_list, "1001-")) << GbkToUtf8(kmno_list.substr(0, 200));
  EXPECT_TRUE(Has(kmno_list, "[借]\r\n"));
  EXPECT_EQ(Page(s, "/Down_Kmno_List", book), kmno_list);
  // The subject figures are a command of the accounting dispatcher.
  EXPECT_EQ(s.Proc({{"DBName", "demo"}, {"proc", "get_km_num"}, {"period", "1"}, {"kmno", "1001"}})
                .rfind(G("科目：1001\r\n\r\n期初余额(借)=0\r\n本期合计(借)=1400\r\n"), 0),
            0u);
}

// Book text goes out as it stands, and a browser led to a page runs none of it.
TEST(TaglinePages, BookTextIsSentAsItStandsAndNeverRun) {
  // A memo, an operator name and a stored memo all hold markup. Each page below must carry it
  // unchanged and be served with headers that sandbox the page and stop a browser from guessing
  // its type.
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  const std::string memo = "<script>alert(1)</script>";
  Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(save, memo);
  ASSERT_EQ(s.Proc(save), "OK=1");
  ASSERT_EQ(s.Proc({{"DBName", "demo"}, {"proc", "Insert_Operator"}, {"name", "<b>op</b>"},
                    {"pass", "pw"}, {"power", "1"}}),
            "1");
  ASSERT_EQ(s.Proc({{"DBName", "demo"}, {"proc", "InsertMemo"}, {"txt", "I_MEM=" + memo}}), "OK");
  // A plain GET with query fields reaches the same pages as the client's POST.
  httplib::Client c("127.0.0.1", s.BrowserPort());
  const struct {
    const char* path;
    std::string shown;
  } cases[] = {
      {"/Memo_List?DBName=demo", memo + "\r\n"},
      {"/OpenData?NewDBName=demo", "<V=<b>op</b>>"},
      {"/MX_XJ?DBName=demo&period=1&kmlen=4", "\t" + memo + "\t"},
      {"/MX_MX?DBName=demo&period=1&kmno=1001", "\t" + memo + "\t"},
  };
  for (const auto& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_NE(r->body.find(k.shown), std::string::npos) << k.path << "\n" << GbkToUtf8(r->body);
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "sandbox") << k.path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << k.path;
  }
}

// The bill-saving tests share a book that was opened by a login.
class SendBill : public ::testing::Test {
 protected:
  // Each test gets a new LoopbackServer and book, opened through the login page before any bill is
  // sent.
  void SetUp() override {
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
    ASSERT_NE(Page(s, "/OpenData", {{"NewDBName", "demo"}}), "");
  }
  std::string Send(const Form& form) { return Page(s, "/Send_Bill", form); }
  // Reads the stored voucher of that type and number in period 1 through the dispatcher, to see
  // what a bill left behind.
  std::string Voucher(const char* type, const char* number) {
    return s.Proc({{"DBName", "demo"},
                   {"proc", "GetPZ"},
                   {"pzh", number},
                   {"pztype", type},
                   {"period", "1"}});
  }
  LoopbackServer s;
};

// Field order is fixed: index 2 is DBName and index 3 is Period, which tests edit by position.
// Extra fields start at index 6.
Form Bill(const char* type, std::initializer_list<std::pair<std::string, std::string>> more) {
  Form f = {{"BillType", G(type)}, {"Username", "u"},           {"DBName", "demo"},
            {"Period", "1"},       {"Userpower", "1111111111"}, {"TelNo", "139"}};
  f.insert(f.end(), more.begin(), more.end());
  return f;
}

TEST_F(SendBill, GeneralVouchers) {
  const std::string df = "i_mem\ti_kmno\ti_j\ti_d";
  // A debit of 100 against a credit of 99.99 is refused as unbalanced.
  EXPECT_EQ(
      Send(Bill("记帐凭证",
                {{"DF", df}, {"DV", G("a\t1001-现金\t100\t0")}, {"DV", G("a\t2001-x\t0\t99.99")}})),
      G("借贷不平衡"));
  // Rows with no memo at all are refused.
  EXPECT_EQ(Send(Bill("记帐凭证", {{"DF", df}, {"DV", "\t1001\t100\t"}, {"DV", "\t2001\t\t100"}})),
            G("没有摘要"));
  // Debits of 0.1 + 0.2 against a credit of 0.3 must count as balanced.
  const Form good = Bill("记帐凭证", {{"MV", "i_date=2024-1-9"},
                                      {"DF", df},
                                      {"DV", G("a\t1001-现金\t0.1\t")},
                                      {"DV", G("b\t1002-银行\t0.2\t")},
                                      {"DV", G("\t2001-x\t\t0.3")}});
  Form no_period = good;
  // Emptying Period, and then naming a missing book, each refuse the bill; the missing book is not
  // created.
  no_period[3].second = "";
  EXPECT_EQ(Send(no_period), G("期间为空"));
  Form other_book = good;
  other_book[2].second = "ghost";
  EXPECT_EQ(Send(other_book), G("找不到数据库"));
  EXPECT_FALSE(FileExists(s.File("ghost.wdb")));
  EXPECT_EQ(Voucher("0", "1").find("DV="), std::string::npos);  // the refused bills stored nothing

  EXPECT_EQ(Send(good), "R=OK");
  const std::string stored = Voucher("0", "1");
  EXPECT_NE(stored.find("i_make=u"), std::string::npos) << GbkToUtf8(stored);
  // The subject sent as 1002-银行 is stored by its code alone. The maker comes from Username, and
  // TelNo is not kept.
  EXPECT_NE(stored.find("\t1002\tb\t0.2"), std::string::npos) << GbkToUtf8(stored);
  EXPECT_EQ(stored.find("TelNo"), std::string::npos);
  // A bill without Mode or Username still gets its number, type and maker lines.
  Form bare = {{"BillType", G("记帐凭证")}, {"DBName", "demo"},    {"Period", "1"}, {"DF", df},
               {"DV", "x\t1001\t5\t"},      {"DV", "x\t2001\t\t5"}};
  // The server adds the number, type and maker lines, so this bare bill still saves, as voucher 2.
  EXPECT_EQ(Send(bare), "R=OK");
  EXPECT_NE(Voucher("0", "2").find("\t1001\tx\t5"), std::string::npos);
  // A bill type with no form gets an empty reply.
  EXPECT_EQ(Send({{"BillType", G("其他")}, {"DBName", "demo"}}), "");
}

TEST_F(SendBill, ReceiptAndPaymentVouchersGetTheirBalancingRow) {
  // A receipt with credit rows of 50 and 30. The server adds a debit row on the head subject 1001
  // for 50 + 30 = 80, carrying the first row's memo.
  const Form receipt = Bill("收款凭证", {{"MV", G("i_kmno=1001-现金")},
                                         {"DF", "i_mem\ti_kmno\ti_d"},
                                         {"DV", G("收货款\t1122-应收\t50")},
                                         {"DV", G("\t1122-应收\t30")}});
  EXPECT_EQ(Send(receipt), "R=OK");
  const std::string stored = Voucher("1", "1");
  const TextList lines = SplitLines(stored);
  // Finds the DF header; the row after it must be the added balancing row, read field by field by
  // its header.
  size_t df = 0;
  while (df < lines.size() && lines[df].rfind("DF=", 0) != 0) ++df;
  ASSERT_LT(df + 1, lines.size()) << GbkToUtf8(stored);
  EXPECT_EQ(TabValueByHeader("i_kmno", lines[df].substr(3), lines[df + 1].substr(3)), "1001");
  EXPECT_EQ(TabValueByHeader("i_j", lines[df].substr(3), lines[df + 1].substr(3)), "80");
  EXPECT_EQ(TabValueByHeader("i_mem", lines[df].substr(3), lines[df + 1].substr(3)), G("收货款"));

  Form no_subject = receipt;
  // Index 6 is the first extra field, the receipt's subject MV, so this bill has no head subject.
  no_subject.erase(no_subject.begin() + 6);
  EXPECT_EQ(Send(no_subject), G("没有收款科目"));
  // A payment without a subject is refused. One with a subject but no rows is refused as
  // incomplete.
  EXPECT_EQ(Send(Bill("付款凭证", {{"DF", "i_mem\ti_kmno\ti_j"}, {"DV", "x\t6602\t9"}})),
            G("没有付款科目"));
  EXPECT_EQ(Send(Bill("付款凭证", {{"MV", "i_kmno=1002"}, {"DF", "i_mem\ti_kmno\ti_j"}})),
            G("数据不全"));
  // A book of one voucher type stores it as a general voucher.
  std::string info;
  // Rewrites the book's base information unchanged except OnePZ, which is set to 1.
  for (const std::string& line : SplitLines(s.Desktop("/OPENDATA", {{"DBName", "demo"}}))) {
    if (line.rfind("IF=", 0) == 0 && line.find("OnePZ=") == std::string::npos) {
      info += line.substr(3) + "\r\n";
    }
  }
  Form write = {{"DBName", "demo"}, {"proc", "WriteBaseInfo"}};
  for (const std::string& line : SplitLines(info + "OnePZ=1")) write.push_back({"txt", line});
  ASSERT_EQ(s.Proc(write), "1");
  EXPECT_EQ(Send(receipt), "R=OK");
  // With one voucher type, the receipt is stored as general voucher 1, still holding the balancing
  // subject 1001.
  EXPECT_NE(Voucher("0", "1").find("\t1001\t"), std::string::npos);
}

TEST_F(SendBill, CashierEntriesAreStoredWholeOrNotAtAll) {
  // Cashier bills carry an empty group; each test adds its own book, period and rows.
  auto cashier = [](std::initializer_list<std::pair<std::string, std::string>> lines) {
    Form f = {{"BillType", G("出纳收款")}, {"GPName", ""}};
    f.insert(f.end(), lines.begin(), lines.end());
    return f;
  };
  // Lists the cashier entries table, whose rows are its V= lines.
  auto entries = [&] {
    return s.Proc({{"DBName", "demo"}, {"proc", "Get_Table_List"}, {"name", "Cn"}});
  };
  const std::string empty = entries();
  Form bad_account = cashier({{"DbName", "demo"},
                              {"Period", "1"},
                              {"Username", "u"},
                              {"DF", "i_mem\ti_j"},
                              {"DV", G("卖废品\t10")},
                              {"MV", "i_type=9999-x"},
                              {"DV", G("房租\t20")}});
  // The second row's account 9999 does not exist, so the bill is refused.
  EXPECT_EQ(Send(bad_account), G("找不到对应的帐户"));
  EXPECT_EQ(entries(), empty);  // not even the row before the bad account
  // A bill with no rows, and one with rows but no DbName, both get the missing-database text,
  // which also goes to the log.
  EXPECT_EQ(Send(cashier({{"MV", "i_type=1001"}, {"DbName", "demo"}, {"Period", "1"}})),
            G("找不到对应的数据库"));
  EXPECT_EQ(Send(cashier({{"Period", "1"}, {"DF", "i_mem\ti_j"}, {"DV", "x\t1"}})),
            G("找不到对应的数据库"));
  EXPECT_NE(s.Log().find(G("找不到对应的数据库")), std::string::npos);
  // A bill without Period is refused, and none of these refusals stored a row.
  EXPECT_EQ(Send(cashier({{"DbName", "demo"}, {"DF", "i_mem\ti_j"}, {"DV", "x\t1"}})),
            G("期间为空"));
  EXPECT_EQ(entries(), empty);

  // Both rows of the good bill are stored, under the account 1001 named in MV.
  EXPECT_EQ(Send(cashier({{"DbName", "demo"},
                          {"Period", "1"},
                          {"Username", "u"},
                          {"MV", "i_date=2024-1-3"},
                          {"MV", G("i_type=1001-现金")},
                          {"DF", "i_mem\ti_j"},
                          {"DV", G("卖废品\t10")},
                          {"DV", G("房租\t20")}})),
            "R=OK");
  const std::string stored = entries();
  EXPECT_NE(stored.find(G("卖废品")), std::string::npos) << GbkToUtf8(stored);
  EXPECT_NE(stored.find(G("房租")), std::string::npos);
  auto count_rows = [](const std::string& table) {
    int n = 0;
    for (const std::string& line : SplitLines(table)) n += line.rfind("V=", 0) == 0;
    return n;
  };
  EXPECT_EQ(count_rows(empty), 0);
  EXPECT_EQ(count_rows(stored), 2) << GbkToUtf8(stored);

  // An entry refused after another was stored (its text would end its journal record early):
  // the bill answers "R=NO" and leaves neither entry, in the book or in its journal.
  s.Settle();  // the journal as it stands
  // The journal's size before the bill; the refused bill must leave it unchanged.
  const int64_t journal = FileSizeOf(s.File("demo.wdd"));
  EXPECT_EQ(Send(cashier({{"DbName", "demo"},
                          {"Period", "1"},
                          {"MV", G("i_type=1001-现金")},
                          {"DF", "i_mem\tdata_end"},
                          {"DV", G("租金\t")},
                          {"DV", G("押金\t(~~!!!~~)")}})),
            "R=NO");
  // The table matches its earlier text exactly, so the row taken before the refusal was withdrawn.
  EXPECT_EQ(entries(), stored);
  // Settle again so any journal writes have landed before the sizes are compared.
  s.Settle();
  EXPECT_EQ(FileSizeOf(s.File("demo.wdd")), journal);

  // A bill that names its book twice takes it once (the second line waited on the first).
  EXPECT_EQ(Send(cashier({{"DbName", "demo"},
                          {"DbName", "demo"},
                          {"Period", "1"},
                          {"MV", G("i_type=1001-现金")},
                          {"DF", "i_mem\ti_j"},
                          {"DV", G("利息\t3")}})),
            "R=OK");
  EXPECT_NE(entries().find(G("利息")), std::string::npos);
}

}  // namespace
}  // namespace qirn
