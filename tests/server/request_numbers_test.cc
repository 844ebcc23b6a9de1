// Every keyword and route that reads a period, a voucher number, a count, a size or a range,
// sent over loopback HTTP with numbers no book holds (0, -1, the ends of a 32-bit integer, too
// many digits, 1e309, NaN, empty): each answers well within a generous deadline, and the book
// answers the next command at once. One field is odd at a time, the others ordinary, so that
// runs such as 1 to 2147483647 are sent as well as runs that lie outside the book; then all of
// a request's numbers are odd at once.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp936.h"
#include "common/text.h"
#include "office/office_sessions.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/routes/office_routes.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

const char* const kOddNumbers[] = {"0",           "-1",    "2147483647", "-2147483648",
                                   "99999999999", "1e309", "NaN",        ""};

// Not a timing test: a request that ends is far below this; one that loops never ends.
constexpr int kDeadlineSeconds = 20;

// The request fields that carry numbers, by name (ASCII case ignored).
bool IsNumberField(std::string_view name) {
  static const std::set<std::string, std::less<>> kNames = {
      "period",  "bgperiod", "SYS_Period", "Period", "pzh",    "bgpzh",   "edpzh", "bg",
      "ed",      "sno",      "nn",         "yy",     "mm",     "kmlen",   "Num_Dot", "pz_lines",
      "count",   "max",      "width",      "num",    "times",  "bgdate",  "eddate", "Page",
      "Sel",     "months",   "Year",       "Mon",    "Mons",   "cut_pzh", "xjno",  "mode",
      "chk",     "rec",      "NextYear",   "str"};
  for (const std::string& n : kNames)
    if (IsSameText(n, name)) return true;
  return false;
}

// An ordinary value for a field that is not being made odd.
std::string OrdinaryValue(std::string_view name) {
  if (IsSameText(name, "pztype") || IsSameText(name, "type")) return "0";
  if (IsSameText(name, "kmno") || IsSameText(name, "Kmno") || IsSameText(name, "km")) return "1001";
  if (IsSameText(name, "bgdate")) return "2024-1-1";
  if (IsSameText(name, "eddate")) return "2024-12-31";
  if (IsSameText(name, "kmlen")) return "4";
  if (IsSameText(name, "NextYear") || IsSameText(name, "mode")) return "0";
  if (IsNumberField(name)) return "1";
  return "";
}

// The request fields a row's field description names (values the dispatcher supplies and
// quoted paths left out).
std::vector<std::string> FieldNames(std::string_view description) {
  std::vector<std::string> names;
  if (description == "none" || description == kFieldsSeeAbove) return names;
  for (std::string item : SplitStr(",", description)) {
    item = Trim(item);
    if (item.empty() || item.front() == '"') continue;
    for (std::string_view tail : {" as an integer", " as a number", " as a flag", " (all values)",
                                  " as a file name", " as a new book name"}) {
      if (item.size() > tail.size() && item.ends_with(tail)) item.resize(item.size() - tail.size());
    }
    if (item.find(' ') != std::string::npos) continue;  // "group folder", "book name", ...
    names.push_back(item);
  }
  return names;
}

struct Sent {
  bool answered = false;
  double seconds = 0;
  std::string body;
};

Sent Post(int port, const std::string& path, const Form& form, bool utf8) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(kDeadlineSeconds, 0);
  c.set_write_timeout(kDeadlineSeconds, 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = c.Post(path, FormBody(form, utf8), "application/x-www-form-urlencoded");
  Sent s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.answered = r != nullptr;
  if (r) s.body = r->body;
  return s;
}

// One request a case: a path, its form, the port (8008 GBK, 8009 UTF-8).
struct Case {
  std::string label;
  std::string path;
  Form form;
  bool browser = false;
};

// The cases of one row or route: each number field odd in turn, the other fields ordinary;
// then, where it reads two or more, all of its number fields odd at once.
void AddCases(std::vector<Case>& cases, const std::string& label, const std::string& path,
              const Form& fixed, const std::vector<std::string>& fields, bool browser) {
  size_t numbers = 0;
  for (const std::string& odd_field : fields) {
    if (!IsNumberField(odd_field)) continue;
    ++numbers;
    for (const char* odd : kOddNumbers) {
      Case c{label + " " + odd_field + "=" + odd, path, fixed, browser};
      for (const std::string& f : fields) c.form.push_back({f, f == odd_field ? odd : OrdinaryValue(f)});
      cases.push_back(std::move(c));
    }
  }
  if (numbers < 2) return;
  for (const char* odd : kOddNumbers) {
    Case c{label + " all=" + odd, path, fixed, browser};
    for (const std::string& f : fields) c.form.push_back({f, IsNumberField(f) ? odd : OrdinaryValue(f)});
    cases.push_back(std::move(c));
  }
}

// A server with an account book of a few vouchers (period 1) and an inventory book.
class RequestNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
    for (const char* type : {"0", "1", "2"}) {
      for (int i = 0; i < 2; ++i) {
        Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", type}, {"period", "1"}};
        AddVoucher(save, "m", 2);
        ASSERT_EQ(s.Proc(save).rfind("OK=", 0), 0u);
      }
    }
    ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  }

  // Sends every case; each must answer before the deadline, and the book it ran on must
  // answer the next command (a book held by a loop answers empty).
  void Run(const std::vector<Case>& cases) {
    ASSERT_FALSE(cases.empty());
    double slowest = 0;
    std::string slowest_label;
    for (const Case& c : cases) {
      const Sent sent = Post(c.browser ? s.BrowserPort() : s.DesktopPort(), c.path, c.form, c.browser);
      ASSERT_TRUE(sent.answered) << c.label << ": no reply within " << kDeadlineSeconds << " s";
      if (sent.seconds > slowest) slowest = sent.seconds, slowest_label = c.label;
      ASSERT_TRUE(BooksAnswer()) << "after " << c.label;
    }
    std::cout << cases.size() << " requests; the slowest, " << slowest_label << ", took "
              << slowest << " s\n";
  }

  bool BooksAnswer() {
    const std::string max =
        s.Proc({{"DBName", "demo"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}});
    const std::string shop =
        s.Desktop("/jxc_Proc", {{"DBName", "shop"}, {"Proc", "get_table_count"},
                                {"tablename", "libio"}});
    return IsDigits(max) && !shop.empty();
  }

  LoopbackServer s;
};

// The cases of every accounting keyword that reads numbers: the reads, then (with `writes`)
// the commands that change the book.
std::vector<Case> AccountCases(bool writes) {
  std::vector<Case> cases;
  for (const bool changing : {false, true}) {
    if (changing && !writes) break;
    for (const AccountCommand& row : AccountCommands()) {
      if (row.run == nullptr || row.writes != changing) continue;
      const std::string keyword(row.keyword);
      AddCases(cases, keyword, "/Proc", {{"DBName", "demo"}, {"proc", keyword}},
               FieldNames(row.fields), false);
    }
  }
  // The commands that read their own fields.
  if (writes) {
    AddCases(cases, "set_sys_modified_num", "/Proc",
             {{"DBName", "demo"}, {"proc", "set_sys_modified_num"}}, {"num"}, false);
  }
  for (const std::string odd_field :
       {"period", "bgperiod", "mx_all_period", "period_count", "SYS_months", "kmlen", "cut_pzh"}) {
    for (const char* odd : kOddNumbers) {
      Case c{"All_ToExcel " + odd_field + "=" + odd, "/Proc",
             {{"DBName", "demo"}, {"proc", "All_ToExcel"}}, false};
      for (const std::string f :
           {"period", "bgperiod", "mx_all_period", "period_count", "SYS_months", "kmlen",
            "cut_pzh"}) {
        c.form.push_back({"para", f + "=" + (f == odd_field ? odd : f == "kmlen" ? "4" : "1")});
      }
      c.form.push_back({"para", "bg_period_str=x=2024,1="});
      c.form.push_back({"para", "pz_all=1"});
      c.form.push_back({"para", "km_year=1"});
      for (const char* code : {"ZZ", "MX_ALL", "KMYE", "XJRJ", "YHRJ", "KJFL", "WL", "Ware",
                               "Proj", "Dept", "Emp", "Proj_DL", "Dept_DL", "Emp_DL", "KM",
                               "Kmno", "XJLL", "SY", "ZCFZ", "BG", "PZ"}) {
        c.form.push_back({"txt", code});
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// The cases of the pages (port 8009) and the report routes that read numbers.
std::vector<Case> PageCases() {
  std::vector<Case> cases;
  const Form book = {{"GPName", ""}, {"DBName", "demo"}};
  const struct {
    const char* path;
    std::vector<std::string> fields;
  } pages[] = {
      {"/PZ_ALL", {"period", "kmlen", "Page"}},
      {"/MX_XJ", {"period", "kmlen", "Page", "OnePz"}},
      {"/MX_YHCK", {"period", "kmlen", "Page", "OnePz"}},
      {"/MX_MX", {"period", "kmno", "Page", "OnePz"}},
      {"/MX_MX_List", {"kmlen"}},
      {"/OPENPZ", {"period", "type", "pzh", "Page"}},
      {"/REP_ZC", {"period", "Page"}},
      {"/REP_LR", {"period", "Page"}},
      {"/REP_XJ", {"period", "Page"}},
      {"/Set_Period", {"Sel"}},
      {"/Web_report_zcfz", {"period", "months"}},
      {"/Web_report_zcfz_jibao", {"period", "months"}},
      {"/Web_report_lr_nianbao", {"period", "months"}},
      {"/Web_report_xjll", {"period", "months"}},
      {"/Web_report_cwfx", {"period", "months"}},
      {"/WX_report", {"period"}},
  };
  for (const auto& p : pages) AddCases(cases, p.path, p.path, book, p.fields, true);
  const Form bill = {{"BillType", G("记帐凭证")}, {"Username", "u"},
                     {"DBName", "demo"},          {"Userpower", "1111111111"},
                     {"MV", "i_date=2024-1-9"},   {"DF", "i_mem\ti_kmno\ti_j\ti_d"},
                     {"DV", "a\t1001\t1\t"},      {"DV", "a\t2001\t\t1"}};
  AddCases(cases, "/Send_Bill", "/Send_Bill", bill, {"Period"}, true);
  Form data = book;
  data.push_back({"Proc", "GetReport_Data"});
  AddCases(cases, "GetReport_Data", "/ReportData", data,
           {"period", "Year", "Mon", "Mons", "cut_pzh", "cut_pztype"}, false);
  data = book;
  data.push_back({"Proc", "GetReportData_XJ"});
  AddCases(cases, "GetReportData_XJ", "/ReportData", data, {"period", "xjno"}, false);
  return cases;
}

TEST_F(RequestNumbers, AccountKeywordsAnswerPromptly) {
  // The vouchers are there for ordinary numbers.
  const std::string read = s.Proc({{"DBName", "demo"}, {"proc", "GetPZs"}, {"bgpzh", "1"},
                                   {"edpzh", "2147483647"}, {"pztype", "1"}, {"period", "1"}});
  EXPECT_NE(read.find("MV=i_pzh=2"), std::string::npos) << read;
  EXPECT_EQ(read.find("MV=i_pzh=3"), std::string::npos) << read;
  Run(AccountCases(true));
}

TEST_F(RequestNumbers, InventoryKeywordsAnswerPromptly) {
  std::vector<Case> cases;
  for (const bool writes : {false, true}) {
    for (const auto& row : JxcCommandTable().rows()) {
      if (row.run == nullptr || row.writes != writes) continue;
      const std::string keyword(row.keyword);
      AddCases(cases, keyword, "/jxc_Proc", {{"DBName", "shop"}, {"Proc", keyword}},
               FieldNames(row.fields), false);
    }
  }
  // Another program's reads of the book ("/jxc_info").
  AddCases(cases, "table_value", "/jxc_info",
           {{"DB", "shop"}, {"fun", "table_value"}, {"table", "libio"}}, {"bg", "count"}, false);
  AddCases(cases, "get_log_mx_by_jdd", "/jxc_info", {{"DB", "shop"}, {"fun", "get_log_mx_by_jdd"}},
           {"str"}, false);
  Run(cases);
}

TEST_F(RequestNumbers, PagesAndReportRoutesAnswerPromptly) {
  // The book's pages answer with its lines for ordinary numbers.
  const Form ledger = {{"GPName", ""}, {"DBName", "demo"}, {"period", "1"}, {"kmno", "1001"},
                       {"Page", "1"}};
  const Sent page = Post(s.BrowserPort(), "/MX_MX", ledger, true);
  EXPECT_NE(page.body.find("OPENPZ(Type=0,pzh=1)"), std::string::npos) << page.body;
  Run(PageCases());
}

// A read or export of the run 1..2147483647 answers every number up to the period's highest
// voucher, however far past 100,000 it lies (here 100,000 of its numbers are empty, the most
// a run may leave in); only when that would give more than 100,000
// numbers without a voucher (an absurd number) are those left out.
TEST_F(RequestNumbers, ARunUpToTheHighestVoucherIsAnsweredWhateverItsLength) {
  auto insert = [&](const std::string& number, const std::string& memo) {
    const Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "1"}, {"period", "1"},
                       {"txt", "Mode=Insert"},  {"txt", "MV=i_pzh=" + number},
                       {"txt", "DF=i_mem"},     {"txt", "DV=" + memo}};
    ASSERT_EQ(s.Proc(save), "OK=" + number);
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const Form read = {{"DBName", "demo"}, {"proc", "GetPZs"}, {"bgpzh", "1"},
                     {"edpzh", "2147483647"}, {"pztype", "1"}, {"period", "1"}};
  const Form out = {{"DBName", "demo"}, {"proc", "OutPz"}, {"bg", "1"}, {"ed", "2147483647"},
                    {"pztype", "1"}, {"period", "1"}, {"SYS_OnePZ", "1"}, {"sno", "1"}};
  insert("100003", "far");
  const std::string vouchers = s.Proc(read);
  EXPECT_EQ(count(vouchers, "__PZ_End"), 100003u);
  EXPECT_EQ(count(vouchers, "\tfar\t"), 1u);
  EXPECT_EQ(count(vouchers, "MV=i_pzh=2\r\n"), 1u);
  const std::string exported = s.Proc(out);
  EXPECT_EQ(count(exported, G("<凭证:")), 100003u);
  EXPECT_NE(exported.find(G("<凭证:100003>\r\n<摘要:far>")), std::string::npos);

  insert("2147483647", "end");
  const std::string sparse = s.Proc(read);
  EXPECT_EQ(count(sparse, "__PZ_End"), 4u);  // 1, 2, 100003 and 2147483647
  EXPECT_EQ(count(sparse, "\tend\t"), 1u);
  EXPECT_EQ(count(s.Proc(out), G("<凭证:")), 4u);
  EXPECT_TRUE(BooksAnswer());
}

// A voucher filed under an absurd period (the voucher save takes any period above 0) makes
// no loop long: the book's runs stop at the last period a book can have.
TEST_F(RequestNumbers, AVoucherInAnAbsurdPeriodMakesNoLoopLong) {
  Form save = {{"DBName", "demo"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "999999999"}};
  AddVoucher(save, "far");
  ASSERT_EQ(s.Proc(save), "OK=1");
  std::vector<Case> cases = AccountCases(false);
  for (Case& c : PageCases()) cases.push_back(std::move(c));
  Run(cases);
}

// A statement format whose sizes are absurd (a grid of 2147483647 rows and columns, a page of
// that width): the pages and report routes that draw it answer promptly.
TEST_F(RequestNumbers, AbsurdFormatSizesAnswerPromptly) {
  for (const char* size : {"2147483647", "-2147483648", "99999999999"}) {
    Form format = {{"DBName", "demo"}, {"proc", "ReportFormat_Save"}, {"repname", G("损益表")}};
    for (const std::string& line :
         {std::string("Width=") + size, std::string("Height=") + size, std::string("NewPage"),
          std::string("Grid=L=100\tT=300\tW=300,") + size + ",\tNoop=1\tI_C=" + size +
              "\tI_R=" + size + "\tI_H=" + size + "\tI_T_H=" + size + "\t",
          std::string("A1=txt=a"), std::string("B2=calc=2*(5-2)\tDot=") + size}) {
      format.push_back({"txt", line});
    }
    ASSERT_EQ(s.Proc(format), "OK") << size;
    const Form book = {{"GPName", ""}, {"DBName", "demo"}, {"period", "1"}, {"Page", "1"},
                       {"months", "1"}};
    std::vector<Case> cases = {
        {std::string("/REP_LR ") + size, "/REP_LR", book, true},
        {std::string("/Web_report_lr ") + size, "/Web_report_lr", book, true},
        {std::string("/Web_report_design ") + size, "/Web_report_design",
         {{"DBName", "demo"}, {"repname", G("损益表")}}, true},
        {std::string("ReportFormat ") + size, "/Proc",
         {{"DBName", "demo"}, {"proc", "ReportFormat"}, {"repname", G("损益表")}}, false},
    };
    Run(cases);
  }
}

// Requests whose work once grew with a number or a length they carry: a period list whose
// report period starts in month 2000000000, references and period lines by the ten thousand,
// a web layout of 120,000 columns.
TEST_F(RequestNumbers, LongListsAndFarMonthsAnswerPromptly) {
  const Form report = {{"GPName", ""},       {"DBName", "demo"}, {"Proc", "GetReport_Data"},
                       {"period", "1"},      {"Year", "2024"},   {"Mon", "1"},
                       {"FlowOnlyOne", "0"}, {"cut_pztype", "-1"}};
  Form far_month = report;
  far_month.push_back({"Pe", "2024,2000000000=2024,12"});
  far_month.push_back({"txt", G("01.现金流量")});
  Form many_lines = report;
  for (int i = 0; i < 30000; ++i) {
    many_lines.push_back({"Pe", "2023,1=2023,1"});
    many_lines.push_back({"txt", G("1001.期初余额.3月")});
    many_lines.push_back({"txt", G("01.现金流量.3月")});
  }
  std::string widths, row;
  for (int i = 0; i < 120000; ++i) widths += "10,", row += "a\t";
  const Form layout = {{"DBName", "demo"}, {"proc", "WebReportFormat_Save"},
                       {"repname", "R1"},  {"repnameb", ""},
                       {"width", widths},  {"txt", row}};
  Run({{"cash flow from month 2000000000", "/ReportData", far_month},
       {"30,000 references over 30,000 periods", "/ReportData", many_lines},
       {"a layout of 120,000 columns", "/Proc", layout}});
}

// The office commands that take widths (port 80): the chat and a folder's list, each width odd.
TEST(RequestNumbersOffice, WidthsAnswerPromptly) {
  TempDir dir;
  MainWindow window(LoopbackOptions(dir.path()));
  auto web = InstallOfficeRoutes(window);
  ASSERT_TRUE(window.Start());
  httplib::Client c("127.0.0.1", window.BoundPort(kPort80));
  c.set_read_timeout(kDeadlineSeconds, 0);
  c.Get("/");  // makes the staff file, with the manager
  auto login = c.Post("/login", "username=" + Pct(G("管理员")) + "&password=",
                      "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  const std::string set = login->get_header_value("Set-Cookie");
  const std::string prefix = std::string(OfficeSessions::kCookieName) + "=";
  ASSERT_EQ(set.rfind(prefix, 0), 0u) << set;
  const httplib::Headers cookie = {{"Cookie", set.substr(0, set.find(';'))}};
  auto ajax = [&](const std::string& command, const std::string& text) {
    return c.Post("/ajax_" + command, cookie, Pct(text), "application/x-www-form-urlencoded");
  };
  ASSERT_TRUE(ForceDirectories(JoinPath(window.office_folder(), G("大厅"))));  // the chat's hall
  const std::string manager = "管理员";  // the commands take UTF-8 text
  for (const char* odd : kOddNumbers) {
    const std::string w = odd;
    for (const auto& [command, text] :
         std::vector<std::pair<std::string, std::string>>{
             {"get_chat", manager + "==" + w + "=600"},
             {"get_chat", manager + "==600=" + w},
             {"get_path", manager + "=" + manager + "==" + w}}) {
      auto r = ajax(command, text);
      ASSERT_TRUE(r) << command << " " << w;
      auto next = ajax("get_chat", manager + "==600=620");
      ASSERT_TRUE(next && !next->body.empty()) << "after " << command << " " << w;
    }
  }
  window.Close();
}

}  // namespace
}  // namespace qirn
