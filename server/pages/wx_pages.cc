// The WeChat accounting pages. A book page opens its book as the dispatchers do (a missing
// file is never made) and reads it while holding it.
#include "server/pages/wx_pages.h"

#include <functional>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/pinyin.h"
#include "common/url_coding.h"
#include "reports/report_model.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/move_hold.h"
#include "server/dispatch/page_tickets.h"
#include "server/pages/page_books.h"
#include "server/pages/page_params.h"
#include "server/pages/page_script.h"
#include "server/pages/page_statements.h"
#include "server/pages/user_directory.h"
#include "server/pages/wx_jxc_pages.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kOfficeMark = G("[手机或办公]");

std::string WxFolder(BookService& s) { return JoinPath(s.window().data_root(), "wx"); }

// A page of the client: "<data root>\wx\<name>.htm", else the resource of that name.
std::string WxPage(BookService& s, std::string_view name) {
  return PageFileOrResource(WxFolder(s), std::string(name) + ".htm", name);
}

// The parameter script: the field lines, the server's address, the page's own lines and, but
// on the new-book page, the menu-hiding script.
std::string ParamScript(const TextList& fields, std::string_view host, const std::string& own,
                        bool hide_menu) {
  return kScriptOpen + ScriptAssignments(fields) +
         ScriptAssignment("server_ip", HostAddress(host)) + own +
         (hide_menu ? MenuHidingScript() : "") + kScriptClose;
}

// ---- the scripts and style sheets of the client ----

// The pinyin tables the subject and item choosers find initials by: the ones the server's own
// searches use, so that the page and the server never read a character differently.
std::string PinyinTablesScript() {
  static const std::string script = [] {
    std::string first;
    for (const PinyinBoundary& b : PinyinLevel1Boundaries()) {
      first += std::string(first.empty() ? "" : ", ") + "[" + std::to_string(b.code) + ", \"" +
               b.letter + "\"]";
    }
    return "var DLG_PY_FIRST = [" + first + "];\r\nvar DLG_PY_LEVEL2 = \"" +
           ScriptStringText(PinyinLevel2Letters()) + "\";\r\n";
  }();
  return script;
}

// `tail`, when set, gives script text served after the file.
struct ClientFile {
  std::string_view path;
  const char* file;
  const char* resource;
  std::string (*tail)() = nullptr;
};

const ClientFile kClientFiles[] = {
    {"/wx_css.css", "wx_css.css", "wx_css"},
    {"/wx_js.js", "wx_js.js", "wx_js"},
    {"/wx_dlg_info.js", "wx_dlg_info.js", "wx_dlg_info"},
    {"/wx_dlg_date.js", "wx_dlg_date.js", "wx_dlg_date"},
    {"/wx_dlg_int.js", "wx_dlg_int.js", "wx_dlg_int"},
    {"/wx_dlg_subject.js", "wx_dlg_subject.js", "wx_dlg_subject", &PinyinTablesScript},
    {"/wx_dlg_memo.js", "wx_dlg_memo.js", "wx_dlg_memo"},
    {"/wx_dlg_cn.js", "wx_dlg_cn.js", "wx_dlg_cn"},
    {"/wx_dlg_flow.js", "wx_dlg_flow.js", "wx_dlg_flow"},
    {"/wx_jquery.js", "jquery.min.js", "wx_jquery"},
};

// ---- the pages of an open book ----

struct BookRequest {
  BookService& s;
  const HttpRequest& q;
  std::string host, group, book, id, office;
  TextList fields;
  TBaseData* b;  // the held book; nullptr for a page that reads nothing of it
};

// The script line that leaves a new sign-in's ticket with the browser window, for the pages
// still standing in its history with the ticket that had ended (see wx_js's wx_signed_in).
std::string SignInNoteLine(const std::string& group, const std::string& book,
                           const std::string& op, const std::string& ticket) {
  return "if(typeof wx_signed_in==\"function\")wx_signed_in(\"" + ScriptStringText(group) +
         "\",\"" + ScriptStringText(book) + "\",\"" + ScriptStringText(op) + "\",\"" + ticket +
         "\");\r\n";
}

// A page that puts the address in its own place in the browser's history; `before` runs first.
std::string ReplacingPage(const std::string& address, const std::string& before = "") {
  return HtmlHeadWx(G("进入帐套")) + HtmlFoot() + "\r\n" + kScriptOpen + before +
         "location.replace(\"" + ScriptStringText(address) + "\");\r\n" + kScriptClose;
}

// UTF-8 form text of a name and value.
std::string FormPair(std::string_view name, const std::string& value) {
  return std::string(name) + "=" + UrlEncodeBytes(GbkToUtf8(value));
}

bool IsOperatorPagePath(std::string_view path);

// The address of the page whose sign-in had ended (`back`, "<path>?<UTF-8 form fields>"), for
// the operator now signed in to the book with the ticket; "" when it names no page of an
// operator.
std::string BackAddress(const std::string& back, const std::string& group, const std::string& book,
                        const std::string& op, const std::string& ticket) {
  const std::string path = StrBefore("?", back);
  if (back.empty() || !IsOperatorPagePath(path)) return "";
  std::string address = path + "?";
  for (const std::string& pair : SplitStr("&", StrAfter("?", back))) {
    const std::string name = StrBefore("=", pair);
    bool replaced = false;
    for (const char* own : {"gpname", "dbname", "op", "pass", "back"}) {
      replaced = replaced || IsSameText(name, own);
    }
    if (!pair.empty() && !replaced) address += pair + "&";
  }
  return address + FormPair("gpname", group) + "&" + FormPair("dbname", book) + "&" +
         FormPair("op", op) + "&pass=" + ticket;
}

}  // namespace

std::string BookGonePage(const HttpRequest& q, std::string_view kind) {
  std::string list = std::string(kind == "jxc" ? "/jxc/wx/WX_Ledger_jxc?" : "/WX_Ledger?") +
                     FormPair("GPName", q.Field("GPName"));
  for (const char* name : {"id", "office", "mm"}) {
    if (!q.Field(name).empty()) list += "&" + FormPair(name, q.Field(name));
  }
  return HtmlHeadWx(G("帐套已不在")) + G("<div class=\"card\" id=\"book_gone\"><p>帐套“") +
         HtmlEscape(q.Field("DBName")) +
         G("”已不在（已删除或改名），这一页打不开了。</p>"
           "<p align=\"center\"><a id=\"book_gone_list\" href=\"") +
         HtmlEscape(list) + G("\">到帐套列表选择帐套</a></p></div>") + HtmlFoot() + "\r\n";
}

namespace {

std::string OperatorPage(BookRequest& r) {
  const TextList ops = SplitLines(r.b->ReadOperators());
  return OperatorChoicePage(
      ops, OwnerTicket(r.s.window(), "wx", r.group, r.book, r.id, r.office, ops),
      G("<p align=\"center\"><input id=\"bn_login\" type=\"button\" onclick=\"bnclick()\" "
        "value=\"确&nbsp;&nbsp定\" /></p>"),
      "var gpname=\"" + ScriptStringText(r.group) + "\";\r\nvar dbname=\"" +
          ScriptStringText(r.book) + "\";\r\nvar id=\"" + ScriptStringText(r.id) +
          "\";\r\nvar office=\"" + ScriptStringText(r.office) + "\";\r\nvar mm=\"" +
          ScriptStringText(r.q.Field("mm")) + "\";\r\nvar back=\"" +
          ScriptStringText(r.q.Field("back")) + "\";\r\n",
      // The book list's values go on to the main page, which leads back to that list; the page
      // whose sign-in had ended goes on too, to be opened again once signed in.
      "para+=\"&id=\"+encodeURIComponent(id);\r\npara+=\"&office=\"+encodeURIComponent(office);"
      "\r\npara+=\"&mm=\"+encodeURIComponent(mm);\r\n"
      "if(back)para+=\"&back=\"+encodeURIComponent(back);\r\n",
      r.host);
}

struct Renamed {
  const char* from;
  const char* to;
};

// The setting names the main page's script takes over, and the names it gives them.
const Renamed kSubjectSettings[] = {
    {"KM_Cash", "SYS_KM_XJ"},
    {"KM_Bank", "SYS_KM_YHCK"},
    {"KM_Salary", "SYS_KM_YFGZ"},
    {"KM_Profit", "SYS_KM_BNLR"},
    {"KM_Depreciation", "SYS_KM_LJZJ"},
    {"KM_CB", "SYS_KM_CB"},
    {"KM_FP", "SYS_KM_LRFP"},
    {"KM_Other", "SYS_KM_Other"},
    {"SYS_NumDot", "SYS_NumDot"},
    {"SYS_WBDot", "SYS_WBDot"},
    {"SYS_AutoGetLeft", "SYS_AutoGetLeft"},
    {"FlowOnlyOne", "SYS_FlowOnlyOne"},
    {"PUB_DefaultRecv", "PUB_DefaultRecv"},
    {"PUB_DefaultMain", "PUB_DefaultMain"},
    {"SYS_PZ_Lines", "SYS_PZ_Lines"},
    {"Auto_WB_Col", "Auto_WB_Col"},
    {"Months", "SYS_Months"},
};

std::string MainPage(BookRequest& r) {
  const std::string op = GetValueOf("op", r.fields), pass = GetValueOf("pass", r.fields);
  const std::string line = SignedInOperator(r.s.window(), "wx", r.group, r.book,
                                            SplitLines(r.b->ReadOperators()), op, pass);
  if (line.empty()) {
    return EndedTicket(r.s.window(), r.q)
               ? SignInEndedPage("wx", r.q, TicketsOf(r.s.window()).SignedOut(pass))
               : WrongOperatorPage();
  }
  const bool wants_ticket = WantsTicketAddress(r.s.window(), "wx", r.q);
  const std::string ticket =
      wants_ticket ? TicketsOf(r.s.window()).Issue(PageTickets::Key("wx", r.group, r.book, op))
                   : pass;
  const std::string back = BackAddress(r.q.Field("back"), r.group, r.book, op, ticket);
  if (!back.empty()) return ReplacingPage(back, SignInNoteLine(r.group, r.book, op, ticket));
  if (wants_ticket) return SignedInPage(r.q, ticket);
  const std::string power = TabField(line, 2);
  const int modified = ToInt(Trim(r.b->ReadBase1Note("PZ_Modified")));
  const TextList periods = SplitLines(r.b->ReadPeriod());
  std::string options;
  for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
    const std::string number = StrBefore("=", *it), rest = StrAfter("=", *it);
    const std::string ym = StrBefore("=", rest);
    const bool mark = modified > 0 && ToInt(number) >= modified;
    options += "<option value =\"" + HtmlEscape(number) + "\">" + G("第") + HtmlEscape(number) +
               G("期:") + HtmlEscape(StrBefore(",", ym)) + G("年") + HtmlEscape(StrAfter(",", ym)) +
               G("月") + (mark ? G("&nbsp;&nbsp;↑") : "") + "</option>";
  }
  std::string page;
  bool replaced = false;
  for (const std::string& line : SplitLines(WxPage(r.s, "wx_main"))) {
    page += !replaced && IsSameText(line, "<!--replace-->") ? options : line;
    replaced = replaced || IsSameText(line, "<!--replace-->");
    page += "\r\n";
  }
  const std::string current = periods.empty() ? "-1" : StrBefore("=", periods.back());
  // The address's live ticket stays the page's: one ticket a sign-in, which signing out ends.
  std::string script =
      kScriptOpen + ScriptAssignment("gpname", r.group) + ScriptAssignment("dbname", r.book) +
      "SYS_period=" + current + ";\r\n" + ScriptAssignment("sys_op", op) +
      ScriptAssignment("sys_op_pass", ticket) + ScriptAssignment("sys_op_power", power) +
      "PZ_Modified_Period=" + std::to_string(modified) + ";\r\n" + "data_period_list.length=0;\r\n";
  for (const std::string& line : periods) {
    script += "data_period_list.add(\"" + ScriptStringText(line) + "\");\r\n";
  }
  std::string org;
  for (const std::string& line : SplitLines(r.b->ReadBookCreateInfo())) {
    const std::string name(LineName(line)), value(LineValue(line));
    for (const char* n : {"KMGrade0", "KMGrade1", "KMGrade2", "KMGrade3", "KMGrade4", "KMGrade5",
                          "MoneyCode", "MoneyName"}) {
      if (IsSameText(name, n)) script += ScriptAssignment(n, value);
    }
    if (IsSameText(name, "NewRuler")) script += "NewRuler=" + FlagToBoolText(value) + ";\r\n";
    if (IsSameText(name, "OnePZ")) script += "OnePZ=" + FlagToBoolText(value) + ";\r\n";
    if (IsSameText(name, "user")) {
      org = value;
      script += ScriptAssignment("sys_org", value);
    }
  }
  for (const std::string& line : SplitLines(r.b->ReadSubjectInfo())) {
    for (const Renamed& n : kSubjectSettings) {
      if (IsSameText(LineName(line), n.from)) script += ScriptAssignment(n.to, LineValue(line));
    }
  }
  script += ScriptAssignment("server_ip", HostAddress(r.host)) +
            "document.getElementById(\"sys_org\").innerHTML=\"" + ScriptHtmlText(org) + "\"\r\n" +
            "main_init();\r\n" + MenuHidingScript() + kScriptClose;
  return page + script;
}

std::string ReportPage(BookRequest& r) {
  static const struct {
    const char* repname;
    const char* title;
    const char* second;
  } kReports[] = {{"zcfz", "资产负债表", ""},       {"lr", "利润表", "损益表"},
                  {"xjll", "现金流量表", ""},       {"lrfp", "利润分配表", ""},
                  {"cwzkbd", "财务状况变动表", ""}, {"cwfx", "财务分析表", ""}};
  const std::string repname = GetValueOf("repname", r.fields);
  for (const auto& rep : kReports) {
    if (!IsSameText(repname, rep.repname)) continue;
    std::string out;
    try {
      TVReport report;
      CalculateStatement(*r.b, report, G(rep.title), G(rep.second), "0",
                         GetValueOf("period", r.fields),
                         GetValueOf("Months", SplitLines(r.b->ReadSubjectInfo())),
                         GetValueOf("NewRuler", r.fields));
      out = report.GetHtmlTable(G(rep.title));
    } catch (const std::exception&) {
      // What could not be computed leaves what was written so far.
    }
    return out + "\r\n" + kScriptOpen + MenuHidingScript() + kScriptClose;
  }
  return "";
}

std::string AccountPage(BookRequest& r) {
  return HtmlHeadWx(G("帐簿")) + HtmlFoot() + "\r\n" +
         ParamScript(r.fields, r.host, "account_proc();\r\n", true);
}

std::string WorkPage(BookRequest& r, const char* page, const char* init) {
  return WxPage(r.s, page) + ParamScript(r.fields, r.host, std::string(init) + "\r\n", true);
}

using BookPage = std::function<std::string(BookRequest&)>;

struct BookPageRoute {
  std::string_view path;
  BookPage page;
  bool reads_book = true;  // else the page's own requests read it, asking again while it is busy
  bool page_of_operator = true;  // reached from the main page, its address carrying the ticket
};

const BookPageRoute kBookPages[] = {
    {"/WX_Opendata", &OperatorPage, true, false},
    {"/WX_Main", &MainPage, true, false},  // checks its operator itself
    {"/WX_account", &AccountPage, false},
    {"/WX_PZ", [](BookRequest& r) { return WorkPage(r, "wx_pz", "pz_init();"); }, false},
    {"/WX_CN", [](BookRequest& r) { return WorkPage(r, "wx_cn", "cn_init();"); }, false},
    {"/WX_bgnum", [](BookRequest& r) { return WorkPage(r, "wx_bgnum", "bgnum_init();"); }, false},
    {"/WX_pz_list", [](BookRequest& r) { return WorkPage(r, "wx_pz_list", "pz_list_init();"); }, false},
    {"/WX_report", &ReportPage},
};

bool IsOperatorPagePath(std::string_view path) {
  for (const BookPageRoute& r : kBookPages) {
    if (r.page_of_operator && IsSameText(path, r.path)) return true;
  }
  return false;
}

// Opens the request's book and answers the page of its path.
std::string WxOpenDataRequest(BookService& s, const HttpRequest& q) {
  MainWindow& w = s.window();
  const TextList fields = FieldLinesOf(q);
  const std::string group = q.Field("GPName"), book = q.Field("DBName");
  if (w.debug_mode()) w.Addmsg(MaskedFieldsText(q.fields));
  const bool opendata_jxc = IsSameText(q.path, "/WX_Opendata_jxc");
  auto log_visit = [&] {
    w.Addmsg(kOfficeMark + FormatDateByCode(100, Now()) + "[" + group + "]" + book);
  };
  const BookPageRoute* route = nullptr;
  for (const BookPageRoute& r : kBookPages) {
    if (IsSameText(q.path, r.path)) route = &r;
  }
  // A page of a book that is no longer there (an old bookmark) says so and leads to the books;
  // a name that can be no book's gets nothing.
  if (route != nullptr) {
    const std::string file = PageBookFile(s, group, book, ".wdb");
    if (file.empty()) return "";
    if (!BookFileStands(file)) return BookGonePage(q, "wx");
  }
  // A work page of a signed-in operator whose sign-in has ended says so, as the main page does,
  // and is opened again once the operator has signed in again.
  if (route != nullptr && route->page_of_operator && EndedTicket(w, q)) {
    return SignInEndedPage("wx", q, TicketsOf(w).SignedOut(q.Field("pass")), true);
  }
  // A page that reads nothing of the book needs only that it exists: a busy book never blanks it.
  if (route != nullptr && !route->reads_book) {
    BookRequest r{s, q, q.host, group, book, q.Field("id"), q.Field("office"), fields, nullptr};
    return route->page(r);
  }
  HeldFinBook b = HeldFinBook::Opened(s, group, book);
  if (!b) return "";
  // The inventory operator page is reached through the account book of the same name; it
  // reads the inventory book alone.
  if (opendata_jxc) {
    b = HeldFinBook();
    log_visit();
    return WxOperatorJxcOpened(s, q);
  }
  BookRequest r{s, q, q.host, group, book, q.Field("id"), q.Field("office"), fields, &*b};
  if (IsSameText(q.path, "/WX_Opendata")) log_visit();
  return route != nullptr ? route->page(r) : "";
}

}  // namespace

TextList FieldLinesOf(const HttpRequest& request) {
  TextList lines;
  for (const HttpField& f : request.fields) lines.push_back(f.name + "=" + f.value);
  return lines;
}

std::string WrongOperatorPage() {
  return HtmlHeadWx(G("错误提示")) + G("<p align=\"center\">操作员或密码不正确！</p>") +
         HtmlFoot() + "\r\n";
}

std::string SignedInPage(const HttpRequest& request, const std::string& ticket) {
  std::string address = "WX_main?";
  for (const HttpField& f : request.fields) {
    if (IsSameText(f.name, "pass")) continue;
    address += UrlEncodeBytes(GbkToUtf8(f.name)) + "=" + UrlEncodeBytes(GbkToUtf8(f.value)) + "&";
  }
  address += "pass=" + ticket;
  return ReplacingPage(address, SignInNoteLine(request.Field("GPName"), request.Field("DBName"),
                                               request.Field("op"), ticket));
}

bool WantsTicketAddress(MainWindow& window, std::string_view kind, const HttpRequest& request) {
  if (IsSameText(request.method, "POST")) return true;
  const std::string key =
      PageTickets::Key(kind, request.Field("GPName"), request.Field("DBName"), request.Field("op"));
  return !TicketsOf(window).Valid(key, request.Field("pass"));
}

bool EndedTicket(MainWindow& window, const HttpRequest& request) {
  const std::string pass = request.Field("pass");
  // A live ticket of another operator, book or kind is no sign-in of this one: a wrong one.
  return PageTickets::LooksLikeTicket(pass) && !TicketsOf(window).Live(pass);
}

std::string SignInEndedPage(std::string_view kind, const HttpRequest& request, bool signed_out,
                            bool come_back) {
  const bool jxc = kind == "jxc";
  std::string address = jxc ? "/jxc/wx/WX_Opendata_jxc?" : "/WX_Opendata?";
  for (const char* name : {"GPName", "DBName", "op", "id", "office", "mm", "openid", "fixed"}) {
    const std::string value = request.Field(name);
    if (value.empty()) continue;
    address += std::string(name) + "=" + UrlEncodeBytes(GbkToUtf8(value)) + "&";
  }
  if (come_back) {
    std::string back = request.path + "?";
    for (const HttpField& f : request.fields) {
      if (IsSameText(f.name, "pass") || IsSameText(f.name, "back")) continue;
      back += UrlEncodeBytes(GbkToUtf8(f.name)) + "=" + UrlEncodeBytes(GbkToUtf8(f.value)) + "&";
    }
    back.pop_back();
    address += "back=" + UrlEncodeBytes(back) + "&";
  }
  if (signed_out) {
    return HtmlHeadWx(G("你已退出登录")) +
           G("<div class=\"card\" id=\"signin_ended\"><p>你已退出登录，没有打开这一页。"
             "要接着用，请重新输入密码。</p>"
             "<p align=\"center\"><input type=\"button\" id=\"bn_signin_again\" "
             "value=\"重新输入密码\" onclick=\"location.replace('") +
           HtmlScriptArg(address + "ended=out") + "')\"></p></div>" + HtmlFoot() + "\r\n";
  }
  address += "ended=1";
  return HtmlHeadWx(G("登录已经结束")) +
         G("<div class=\"card\" id=\"signin_ended\"><p>登录已经结束（服务器重新启动过，"
           "或者太久没有操作），没有打开这一页。请重新输入密码。</p>"
           "<p align=\"center\"><input type=\"button\" id=\"bn_signin_again\" "
           "value=\"重新输入密码\" onclick=\"location.replace('") +
         HtmlScriptArg(address) + "')\"></p></div>" + HtmlFoot() + "\r\n";
}

std::string WxLogout(MainWindow& window, std::string_view kind, const HttpRequest& request) {
  TicketsOf(window).Revoke(
      PageTickets::Key(kind, request.Field("GPName"), request.Field("DBName"), request.Field("op")),
      request.Field("pass"));
  return "OK";
}

std::string AdministratorOf(const TextList& operators) {
  std::string admin;
  for (const std::string& line : operators) {
    if (TabField(line, 2).rfind('1', 0) == 0) admin = TabField(line, 0);
  }
  return admin;
}

std::string OwnerTicket(MainWindow& window, std::string_view kind, std::string_view group,
                        std::string_view book, std::string_view id, std::string_view office,
                        const TextList& operators) {
  // The group's owner is a phone user of that id; a request that names no id is nobody's.
  if (office == "1" || id.empty() || id != group) return "";
  const std::string admin = AdministratorOf(operators);
  return admin.empty() ? "" : TicketsOf(window).Issue(PageTickets::Key(kind, group, book, admin));
}

std::string SignedInOperator(MainWindow& window, std::string_view kind, std::string_view group,
                             std::string_view book, const TextList& operators,
                             std::string_view op, std::string_view pass) {
  for (const std::string& line : operators) {
    if (!IsSameText(TabField(line, 0), op)) continue;
    const bool given = IsSameText(TabField(line, 1), pass) ||
                       TicketsOf(window).Valid(PageTickets::Key(kind, group, book, op), pass);
    return given ? line : "";
  }
  return "";
}

std::string OperatorChoicePage(const TextList& operators, const std::string& owner_ticket,
                               const std::string& login_line, const std::string& script_head,
                               const std::string& para_tail, std::string_view host,
                               std::string_view main_path) {
  std::string body = JoinLines({"<div id=\"main_pass_dlg\" style=\"display:none;\">",
                                "<div style=\"height:20px;\"></div>",
                                G("<p align=\"center\">操作员&nbsp;<select id=\"op\" "
                                  "style=\"width:150px;height:40px;font-size:16px;\">")});
  for (const std::string& line : operators) {
    const std::string name = HtmlEscape(TabField(line, 0));
    if (!TabField(line, 0).empty())
      body += "<option value =\"" + name + "\">" + name + "</option>\r\n";
  }
  body +=
      JoinLines({"</select></p>",
                 G("<p align=\"center\">密&nbsp;&nbsp;码&nbsp;<input id=\"pass\" type=\"password\" "
                   "style=\"width:160px;height:40px;\" /></p>"),
                 login_line, "</div>"});
  // A typed password goes to the main page in a form's body, never in an address (the main
  // page's answer then stands in the history with a ticket); the owner's ticket is an address.
  // The form, sent, leaves the page: a page the browser keeps for Back holds no password.
  std::string script = kScriptOpen + script_head +
                       "function bnclick()\r\n{\r\n"
                       "var op=document.getElementById(\"op\").value;\r\n"
                       "var pass=document.getElementById(\"pass\").value;\r\n"
                       "open_main(op,pass,true);\r\n}\r\n"
                       "function open_main(op,pass,typed)\r\n{\r\n"
                       "var para=\"gpname=\"+encodeURIComponent(gpname);\r\n"
                       "para+=\"&dbname=\"+encodeURIComponent(dbname);\r\n"
                       "para+=\"&op=\"+encodeURIComponent(op);\r\n" +
                       para_tail + ScriptAssignment("server_ip", HostAddress(host)) +
                       "if(!typed){location.replace(\"" + std::string(main_path) +
                       "?\"+para+\"&pass=\"+encodeURIComponent(pass));return;}\r\n"
                       "var f=document.createElement(\"form\");\r\n"
                       "f.method=\"post\";f.acceptCharset=\"utf-8\";f.action=\"" +
                       std::string(main_path) + "?\"+para;\r\n"
                       "var p=document.createElement(\"input\");\r\n"
                       "p.type=\"hidden\";p.name=\"pass\";p.value=pass;f.appendChild(p);\r\n"
                       "document.body.appendChild(f);f.submit();\r\n"
                       "p.value=\"\";document.body.removeChild(f);\r\n}\r\n";
  if (!owner_ticket.empty()) {
    script += "open_main(\"" + ScriptStringText(AdministratorOf(operators)) + "\",\"" +
              owner_ticket + "\",false);\r\n";
  } else {
    script += "document.getElementById(\"main_pass_dlg\").style.cssText=\"display:block\";\r\n";
  }
  return HtmlHeadWx(G("选择操作员")) + body + HtmlFoot() + "\r\n" + script + kScriptClose;
}

std::string WxLedgerPage(BookService& s, std::string_view host, const TextList& fields) {
  const std::string id = GetValueOf("id", fields);
  const std::string office = OrZero(GetValueOf("office", fields)),
                    mm = OrZero(GetValueOf("mm", fields));
  const TextList params = LedgerUserParams(s.window(), s.folders(), host, fields, "wx");
  // The group is the user's own when the address names none, as the page's script has it: the
  // books listed, the book a tap opens and the owner's buttons are of one group (as in the
  // inventory list).
  const std::string group = GetValueOf("gpname", params);
  std::string body = JoinLines(
      {"<div style=\"height:50px;\">",
       "<div onclick=\"recommend()\" class=\"vesk_logo\"><img src=\"web_logo.png\"></div>",
       G("<div onclick=\"recommend()\" style=\"position:absolute;right:4px;width:40px;"
         "background:#FFFF00;box-shadow:1px 1px 1px 1px #666666;border-radius:4px;font-size:10px;"
         "text-align:center;height:25px;line-height:30px;\">推&nbsp;&nbsp;荐</div>"),
       "</div>"});
  const std::string folder =
      GroupFolders::IsSafeGroup(group) ? s.folders().GetGroupPath(group) : "";
  if (!folder.empty()) {
    for (const std::string& book :
         SplitLines(ListBookFiles(folder, "*.wdb", false, MoveHolder(s, group)))) {
      if (book.empty()) continue;
      body += "<div class=\"book_item\" onclick=\"bookclick(this,'" + HtmlScriptArg(book) +
              "')\">" + HtmlEscape(book) + "</div>\r\n";
    }
  }
  const std::string new_book =
      G("<p align=\"center\"><input id=\"bn\" type=\"button\" onclick=\"book_new_click()\" "
        "value=\"新建帐套\" /></p>\r\n");
  if (office == "1") {
    body += new_book;
  } else {
    if (group == id) body += new_book;
    body +=
        JoinLines({"<p align=\"center\"><div id=\"id_user_no\" onclick=\"user_no_click('" +
                       HtmlScriptArg(id) + G("')\">用户号</div></p>"),
                   G("<p align=\"center\"><div id=\"id_notice\" >在线版</div></p>"),
                   G("<p align=\"center\"><input id=\"bn\" type=\"button\" onclick=\"do_study()\" "
                     "value=\"会计真帐快速实操教程\" /></p>"),
                   MakerPicture(), "<p>&nbsp;</p><p>&nbsp;</p>"});
  }
  const std::string script =
      kScriptOpen + ScriptAssignments(params) + ScriptAssignment("server_ip", HostAddress(host)) +
      ScriptAssignment("id", id) + ScriptAssignment("office", office) + ScriptAssignment("mm", mm) +
      CentringScript() + "book_init();\r\n" + MenuHidingScript() + kScriptClose;
  return HtmlHeadWxDlg(G("选择帐套")) + body + HtmlFoot() + "\r\n" + script;
}

std::string WxNewBookPage(BookService& s, std::string_view host, const TextList& fields) {
  return WxPage(s, "wx_new_book") + ParamScript(fields, host, "new_book_init();\r\n", false);
}

std::string WxRequest(BookService& s, const HttpRequest& q) {
  const std::string& path = q.path;
  std::string reply;
  if (IsSameText(path, "/WX_Look")) {
    reply = WxLookPage(s, q.host, FieldLinesOf(q));
  } else if (IsSameText(path, "/WX_Look_Jxc")) {
    reply = WxLookJxcPage(s, q.host, FieldLinesOf(q));
  } else if (IsSameText(path, "/WX_Ledger")) {
    reply = WxLedgerPage(s, q.host, FieldLinesOf(q));
  } else if (IsSameText(path, "/WX_Ledger_jxc")) {
    reply = WxLedgerJxcPage(s, q.host, FieldLinesOf(q));
  } else if (IsSameText(path, "/WX_new_book")) {
    reply = WxNewBookPage(s, q.host, FieldLinesOf(q));
  } else if (IsSameText(path, "/WX_Logout")) {
    reply = WxLogout(s.window(), "wx", q);
  } else if (IsSameText(StrBeforeSecond("_", path), "/wx_jxc")) {
    reply = "/wx_jxc";
  } else {
    bool file = false;
    for (const ClientFile& f : kClientFiles) {
      if (!IsSameText(path, f.path)) continue;
      reply = PageFileOrResource(WxFolder(s), f.file, f.resource);
      if (f.tail) reply += f.tail();
      file = true;
      break;
    }
    if (!file) reply = WxOpenDataRequest(s, q);
  }
  if (s.window().debug_mode()) s.window().DebugShow(reply);
  return reply;
}

}  // namespace qirn
