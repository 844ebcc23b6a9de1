// The tag-line pages. The login and the function menu open the book as the desktop routes do;
// every other page reads a book that is already open, held while the page is written.
#include "server/pages/tagline_pages.h"

#include <functional>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "ledgers/phone_pages.h"
#include "reports/report_model.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/move_hold.h"
#include "server/pages/page_books.h"
#include "server/pages/page_statements.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

using Fields = std::vector<HttpField>;

// Joined into the login log line between the client address and the group name.
const std::string kOpenMark = G("]打开(");
// Passed as text to every list and ledger writer as the number of rows per page.
constexpr int kRowsPerPage = 15;

std::string F(const Fields& f, std::string_view name) { return FieldValue(f, name); }

// The request's book, held for the page while it is open in the pool.
HeldFinBook OpenBookOf(BookService& s, const Fields& f) {
  // Both names come from the request's fields; a book that is not already in the pool gives an
  // empty holder, and nothing is opened here.
  const std::string group = F(f, "GPName"), book = F(f, "DBName");
  return HeldFinBook::IfOpen(s, group, book);
}

// The information text of the request's book as the desktop routes open it; "" without a
// look when the group has no folder (a mistyped group makes none).
std::string OpenedInfo(BookService& s, std::string_view ip, const Fields& f) {
  const std::string group = F(f, "GPName");
  // The group is checked before its path is built, so an unsafe group name never reaches the file
  // system.
  if (!GroupFolders::IsSafeGroup(group) || !DirExists(s.folders().GetGroupPath(group))) return "";
  return DoOpenData(s, ip, f);
}

// A report page: the book's page writer run on the held book; "找不到数据库" when not open.
std::string OnOpenBook(BookService& s, const Fields& f,
                       const std::function<std::string(TBaseData&)>& page) {
  HeldFinBook b = OpenBookOf(s, f);
  // The page writer runs only while the holder keeps the book, and the holder is let go when this
  // function returns.
  return b ? page(*b) : kNoDatabase;
}

// ---- book choice, login and the function menu ----

std::string PageBookList(BookService& s, std::string_view, const Fields&) {
  std::string out = JoinLines({"<Style=List>", G("<Title=帐套选择>")});
  // Lists the ".wdb" book files under the data root; each non-empty name becomes an entry that
  // calls OpenData with that name.
  for (const std::string& book :
       SplitLines(ListBookFiles(s.window().data_root(), "*.wdb", false, MoveHolder(s, "")))) {
    if (!book.empty())
      out += "<V=" + book + " icon=7 CallNew=OpenData(NewDBName=" + book + ")>\r\n";
  }
  return out;
}

// Logs the opening with the time and client address, then sends the operator names and the book
// settings that the later pages read back.
std::string PageLogin(BookService& s, std::string_view ip, const Fields& f) {
  const std::string book = F(f, "NewDBName"), group = F(f, "GPName");
  std::string out =
      JoinLines({"<Style=Password>", G("<Title=操作员登录>"), "<Call=CheckPassWord>"});
  s.window().Addmsg(FormatDateByCode(100, Now()) + "[" + std::string(ip) + kOpenMark + group + ")" +
                    book);
  out += JoinLines({"<PUB_Clear=1>", "<PUB=DBName=" + book + ">"});
  // Defaults for a book whose information cannot be read or does not carry these settings: subject
  // code length 4, one-voucher setting "1", empty period.
  std::string kmlen = "4", one_pz = "1", period;
  const bool folder =
      GroupFolders::IsSafeGroup(group) && DirExists(s.folders().GetGroupPath(group));
  // Without a group folder the loop runs over empty text, so the page offers no operators and
  // keeps the defaults.
  for (const std::string& line : SplitLines(folder ? OpenDataByName(s, group, book) : "")) {
    const std::string name(LineName(line)), rest(LineValue(line));
    // Only the first tab field, the operator's name, is sent; the rest of the "op" line stays on
    // the server.
    if (IsSameText(name, "op")) {
      out += "<V=" + TabField(rest, 0) + ">\r\n";
    } else if (IsSameText(name, "PE")) {
      // The period number is the text before the first "=" of the "PE" line's value.
      period = StrBefore("=", rest);
    } else if (IsSameText(name, "IF")) {
      if (IsSameText(LineName(rest), "KMGrade0")) kmlen = LineValue(rest);
      if (IsSameText(LineName(rest), "OnePz")) one_pz = LineValue(rest);
    }
  }
  return out + JoinLines({"<Pub=KmLen=" + kmlen + ">", "<Pub=OnePz=" + one_pz + ">",
                          "<Pub=Period=" + period + ">"});
}

struct MenuItem {
  const char* positions;  // nullptr: always offered
  const char* line;       // UTF-8
  // -1 means the one-voucher setting is not consulted for this item.
  int one_pz = -1;        // 0 / 1: only with the one-voucher setting other than "1" / "1"
};

// Items are sent in this order. Because of the one_pz marks, a book shows either the three typed
// vouchers or the single general voucher, never both.
const MenuItem kMenu[] = {
    {"1,3", "<V=发送临时数据 icon=1 Dlg=Send_Bill>"},
    {nullptr, "<V=期间选择 icon=9 CallNew=SEL_PERIOD>"},
    {"1,11", "<V=出纳收款 icon=3 CallNew=CN_IN>"},
    {"1,11", "<V=出纳付款 icon=4 CallNew=CN_OUT>"},
    {"1,3", "<V=转帐凭证 icon=2 CallNew=Voucher>", 0},
    {"1,3", "<V=收款凭证 icon=3 CallNew=Voucher_S>", 0},
    {"1,3", "<V=付款凭证 icon=8 CallNew=Voucher_F>", 0},
    {"1,3", "<V=记帐凭证 icon=2 CallNew=Voucher>", 1},
    {"1,6", "<V=凭证汇总表 icon=7 CallNew=PZ_ALL>"},
    {"1,6", "<V=现金日记帐 icon=6 CallNew=MX_XJ>"},
    {"1,6", "<V=银行存款日记帐 icon=10 CallNew=MX_YHCK>"},
    {"1,6", "<V=三栏式明细帐 icon=4 CallNew=MX_MX_List>"},
    {"1,6", "<V=资产负债表 icon=3 CallNew=REP_ZC>"},
    {"1,6", "<V=利润表 icon=5 CallNew=REP_LR>"},
    {"1,6", "<V=现金流量表 icon=4 CallNew=REP_XJ>"},
    {"1,3", "<V=为临时做帐下载科目和摘要 icon=0 dlg=DownLoadBase>"},
};

// Checks the operator's name and password against the book's "op" lines, then publishes the
// operator's rights and settings and builds the menu from them.
std::string PageFunctions(BookService& s, std::string_view ip, const Fields& f) {
  std::string out = JoinLines({"<Style=List>", G("<Title=功能选择>"), "<Call=CheckPassWord>"});
  const std::string name = F(f, "Name"), pass = F(f, "Pass");
  std::string one_pz, new_ruler, power;
  bool found = false;
  for (const std::string& line : SplitLines(OpenedInfo(s, ip, f))) {
    const std::string rest(LineValue(line));
    if (IsSameText(LineName(line), "op")) {
      // Field 0 is the name, field 1 the password and field 2 the rights string that InPowerList
      // reads.
      if (IsSameText(TabField(rest, 0), name) && IsSameText(TabField(rest, 1), pass)) {
        power = TabField(rest, 2);
        found = true;
        // The loop stops at the match, so only "IF" lines that come before the matching "op" line
        // set one_pz and new_ruler.
        break;
      }
    } else if (IsSameText(LineName(line), "IF")) {
      if (IsSameText(LineName(rest), "OnePZ")) one_pz = LineValue(rest);
      if (IsSameText(LineName(rest), "NewRuler")) new_ruler = LineValue(rest);
    }
  }
  // Unopenable book information, or no matching operator, gives the list with only this refusal
  // line.
  if (!found) return out + G("<V=用户名或密码不对>") + "\r\n";
  out += JoinLines({"<Pub=UserName=" + name + ">", "<Pub=UserPower=" + power + ">",
                    "<Pub=NewRuler=" + new_ruler + ">", "<Pub=onepz=" + one_pz + ">"});
  for (const MenuItem& item : kMenu) {
    if (item.positions != nullptr && !InPowerList(item.positions, power)) continue;
    // With one_pz "1", items marked 1 are shown and items marked 0 are hidden; any other value,
    // including empty, reverses this.
    if (item.one_pz >= 0 && (one_pz == "1") != (item.one_pz == 1)) continue;
    out += G(item.line) + "\r\n";
  }
  return out;
}

// ---- bill forms ----

std::string TodayText() { return FormatDateByCode(300, Now()); }

// The general voucher form, with both amount columns; SaveVoucherBill stores it once its totals
// balance.
std::string PageVoucher(BookService&, std::string_view, const Fields&) {
  return JoinLines(
      {"<Style=Bill>", G("<Title=记帐凭证>"), G("<BillType=记帐凭证>"), "<Edit_Lines=10>",
       "<Scale=0.7>", "<Para=mode=Add>", G("<Col=摘要=i_mem,Ed=2,ComStr=memo_list,wd=9,Sum=合计>"),
       G("<Col=会计科目=i_kmno,Ed=List,ComStr=kmno_list,Change=PZ_Balance,wd=9>"),
       G("<Col=借方金额=i_j,Ed=num,wd=5,Change=PZ_Clear_d,Sum=1>"),
       G("<Col=贷方金额=i_d,Ed=num,wd=5,Change=PZ_Clear_j,Sum=1>"),
       G("<Head=日期=i_date,Ed=Date,v=") + TodayText() + ">", G("<Head=附单据=i_app,ed=num>")});
}

// Has only one amount column, on the side opposite the head subject; SaveVoucherSFBill adds the
// cash or bank row that balances it.
std::string PageVoucherSF(bool receipt) {
  return JoinLines({"<Style=Bill>", receipt ? G("<Title=收款凭证>") : G("<Title=付款凭证>"),
                    receipt ? G("<BillType=收款凭证>") : G("<BillType=付款凭证>"),
                    "<Edit_Lines=10>", "<Scale=0.7>", "<Para=mode=Add>",
                    G("<Col=摘要=i_mem,Ed=2,ComStr=memo_list,wd=11,Sum=合计>"),
                    G("<Col=会计科目=i_kmno,Ed=List,ComStr=kmno_list,Change=PZ_Balance,wd=11>"),
                    receipt ? G("<Col=贷方金额=i_d,Ed=num,wd=5,Change=PZ_Clear_j,Sum=1>")
                            : G("<Col=借方金额=i_j,Ed=num,wd=5,Change=PZ_Clear_d,Sum=1>"),
                    G("<Head=日期=i_date,Ed=Date,v=") + TodayText() + ">",
                    G("<Head=附单据=i_app,ed=num>"), G("<Head=换行>"),
                    receipt ? G("<Head=借方科目=i_kmno,ed=2,wd=20,ComStr=kmno_list>")
                            : G("<Head=贷方科目=i_kmno,ed=2,wd=20,ComStr=kmno_list>")});
}

// A receipt's amount goes to i_j and a payment's to i_d; the maker is filled from the request's
// Username field.
std::string PageCashierBill(bool receipt, const Fields& f) {
  return JoinLines({"<Style=Bill>", receipt ? G("<Title=出纳收款>") : G("<Title=出纳付款>"),
                    receipt ? G("<BillType=出纳收款>") : G("<BillType=出纳付款>"),
                    "<Edit_Lines=10>", "<Scale=0.7>",
                    G("<Col=摘要=i_mem,Ed=2,ComStr=memo_list,wd=18>"),
                    receipt ? G("<Col=金额=i_j,Ed=num,wd=8>") : G("<Col=金额=i_d,Ed=num,wd=8>"),
                    G("<Head=日期=i_date,Ed=Date,v=") + TodayText() + ">",
                    G("<Head=制单=i_make,V=") + F(f, "Username") + ">", G("<Head=换行>"),
                    G("<Head=帐户=i_type,wd=23,ed=list,comStr=kmno_list>")});
}

// ---- lists and periods ----

std::string PageMemoList(BookService& s, std::string_view, const Fields& f) {
  HeldFinBook b = OpenBookOf(s, f);
  // Unlike the report pages, a book that is not open gives empty text here rather than the
  // no-database message.
  return b ? b->GetMaster(TBaseData::MasterStem::kMemo) : "";
}

std::string PageKmnoList(BookService& s, std::string_view, const Fields& f) {
  HeldFinBook b = OpenBookOf(s, f);
  return b ? b->SubjectList(true, false) : "";
}

// Each "pe" line becomes one entry: its period number comes before the first "=", and the year and
// month lie between the second and third "=", split at ",".
std::string PageSelPeriod(BookService& s, std::string_view ip, const Fields& f) {
  std::string out = JoinLines({"<Style=List>", G("<Title=期间选择>")});
  for (const std::string& line : SplitLines(OpenedInfo(s, ip, f))) {
    if (!IsSameText(LineName(line), "pe")) continue;
    // "pe=" number "=" year "," month "=" flag
    const std::string rest(LineValue(line));
    const std::string number = StrBefore("=", rest), ym = StrBefore("=", StrAfter("=", rest));
    out += G("<V=第") + number + G("期:") + StrBefore(",", ym) + G("年") + StrAfter(",", ym) +
           G("月") + " icon=5 Call=Set_Period(sel=" + number + ")>\r\n";
  }
  return out;
}

std::string DoSetPeriod(BookService&, std::string_view, const Fields& f) {
  // The chosen number is published as it came; nothing checks it against the book's periods.
  const std::string sel = F(f, "Sel");
  if (sel.empty()) return JoinLines({"<Style=List>", G("<v=无效期间>")});
  return JoinLines({"<Style=List>", "<Pub=period=" + sel + ">", G("<v=期间已更换为:") + sel + ">"});
}

// ---- report pages ----

// The book's cash or bank subject: its setting, else by the code length.
std::string CashOrBank(TBaseData& b, bool bank, const std::string& kmlen) {
  // A KM_Cash or KM_Bank setting in the subject information wins; otherwise a code length of "3"
  // gives 101 or 102, and any other length gives 1001 or 1002.
  const std::string set =
      Trim(GetValueOf(bank ? "KM_Bank" : "KM_Cash", SplitLines(b.ReadSubjectInfo())));
  if (!set.empty()) return set;
  if (kmlen == "3") return bank ? "102" : "101";
  return bank ? "1002" : "1001";
}

std::string PagePzAll(BookService& s, std::string_view, const Fields& f) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    // Shows the voucher summary for the client's period and code length, 15 rows a page at scale
    // 0.5.
    return PhonePzSummary(b, F(f, "period"), F(f, "kmlen"), "PZ_ALL", F(f, "Page"),
                          std::to_string(kRowsPerPage), "0.5");
  });
}

// The bank flag chooses the command, the title and the subject; the same period is passed in both
// period places.
std::string Journal(BookService& s, const Fields& f, bool bank) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    const std::string period = F(f, "period");
    return PhoneLedgerPage(b, F(f, "OnePz"), period, bank ? "MX_YHCK" : "MX_XJ", F(f, "Page"),
                           std::to_string(kRowsPerPage), "0.5", "1", "1",
                           bank ? G("银行存款日记帐") : G("现金日记帐"),
                           CashOrBank(b, bank, F(f, "kmlen")), period);
  });
}

std::string PageLedger(BookService& s, std::string_view, const Fields& f) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    // The subject code comes from the request and also heads the title, followed by the detail
    // ledger word.
    const std::string period = F(f, "period"), kmno = F(f, "kmno");
    return PhoneLedgerPage(b, F(f, "OnePz"), period, "MX_MX", F(f, "Page"),
                           std::to_string(kRowsPerPage), "0.5", "1", "0", kmno + G("明细帐"), kmno,
                           period);
  });
}

std::string PageVoucherView(BookService& s, std::string_view, const Fields& f) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    return PhoneVoucherPage(b, F(f, "period"), F(f, "type"), "OpenPZ", F(f, "Page"),
                            std::to_string(kRowsPerPage), "0.7", F(f, "pzh"));
  });
}

std::string PageLedgerList(BookService& s, std::string_view, const Fields& f) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    // Lists the book's subjects at the requested code level, each one opening MX_MX.
    return G("<Style=List><Title=科目选择>") + "\r\n" +
           b.SubjectLevelList(ToInt(F(f, "kmlen")), "MX_MX");
  });
}

// The name in `second` is the stored format CalculateStatement loads when it is not empty, as with
// the income statement; the statement is always computed for the period alone ("0").
std::string PageReport(BookService& s, const Fields& f, const char* title, const char* second,
                       const char* command) {
  return OnOpenBook(s, f, [&](TBaseData& b) {
    std::string out;
    // `out` is assigned only after GetClientPage returns, so an exception from loading,
    // calculating or writing leaves the page empty.
    try {
      TVReport report;
      CalculateStatement(b, report, G(title), G(second), "0", F(f, "period"),
                         GetValueOf("Months", SplitLines(b.ReadSubjectInfo())), F(f, "NewRuler"));
      out = report.GetClientPage(ToInt(F(f, "Page")), G(title), "0.7", command);
    } catch (const std::exception&) {
      // A format or figures that cannot be read give what was written so far.
    }
    return out;
  });
}

using Page = std::string (*)(BookService&, std::string_view, const Fields&);

// One path of the tag-line client and the function that answers it.
struct PhoneRoute {
  std::string_view path;
  Page page;
};

// Lambdas without captures convert to the Page pointer type; the Down_ paths return the same lists
// as Memo_List and Kmno_List.
const PhoneRoute kPhoneRoutes[] = {
    {"/QIRN_LOGIN", &PageBookList},
    {"/OpenData", &PageLogin},
    {"/CheckPassword", &PageFunctions},
    {"/Voucher", &PageVoucher},
    {"/Voucher_S",
     [](BookService&, std::string_view, const Fields&) { return PageVoucherSF(true); }},
    {"/Voucher_F",
     [](BookService&, std::string_view, const Fields&) { return PageVoucherSF(false); }},
    {"/CN_In",
     [](BookService&, std::string_view, const Fields& f) { return PageCashierBill(true, f); }},
    {"/CN_Out",
     [](BookService&, std::string_view, const Fields& f) { return PageCashierBill(false, f); }},
    {"/Memo_List", &PageMemoList},
    {"/Kmno_List", &PageKmnoList},
    {"/Send_Bill", &SaveSentBill},
    {"/Sel_Period", &PageSelPeriod},
    {"/Set_Period", &DoSetPeriod},
    {"/PZ_ALL", &PagePzAll},
    {"/MX_XJ",
     [](BookService& s, std::string_view, const Fields& f) { return Journal(s, f, false); }},
    {"/MX_YHCK",
     [](BookService& s, std::string_view, const Fields& f) { return Journal(s, f, true); }},
    {"/MX_MX_List", &PageLedgerList},
    {"/MX_MX", &PageLedger},
    {"/OPENPZ", &PageVoucherView},
    {"/REP_ZC", [](BookService& s, std::string_view,
                   const Fields& f) { return PageReport(s, f, "资产负债表", "", "REP_ZC"); }},
    {"/REP_LR", [](BookService& s, std::string_view,
                   const Fields& f) { return PageReport(s, f, "利润表", "损益表", "REP_LR"); }},
    {"/REP_XJ", [](BookService& s, std::string_view,
                   const Fields& f) { return PageReport(s, f, "现金流量表", "", "REP_XJ"); }},
    {"/Down_Memo_List", &PageMemoList},
    {"/Down_Kmno_List", &PageKmnoList},
};

}  // namespace

// Positions are 1-based indexes into the rights string: with "1,6" and rights "000001", index 6
// holds '1', so the result is true. Positions that are not positive or lie beyond the string are
// skipped.
bool InPowerList(std::string_view positions, std::string_view power) {
  for (const std::string& part : SplitStr(",", positions)) {
    const int n = ToInt(part);
    if (n <= 0 || static_cast<size_t>(n) > power.size()) continue;
    const char c = power[static_cast<size_t>(n) - 1];
    // '1', 'T' and 't' grant the right; any other character at that position does not.
    if (c == '1' || c == 'T' || c == 't') return true;
  }
  return false;
}

std::string DispatchPhonePages(BookService& s, std::string_view remote_ip, std::string_view path,
                               const std::vector<HttpField>& fields) {
  // The first route whose path matches, compared by IsSameText, answers; a path with no route
  // gives empty text.
  for (const PhoneRoute& route : kPhoneRoutes) {
    if (IsSameText(path, route.path)) return route.page(s, remote_ip, fields);
  }
  return "";
}

}  // namespace qirn
