// The WeChat inventory pages. Files come only from inside the inventory web folder; a book is
// opened only from a file that exists and read while it is held; no page carries a password.
#include "server/pages/wx_jxc_pages.h"

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/picture_fit.h"
#include "common/resources.h"
#include "common/url_coding.h"
#include "inventory/jxc_data.h"
#include "office/page_helpers.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/fun_jxc_proc.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/move_hold.h"
#include "server/dispatch/page_tickets.h"
#include "server/http/http_servers.h"
#include "server/pages/page_books.h"
#include "server/pages/page_params.h"
#include "server/pages/page_script.h"
#include "server/pages/user_directory.h"
#include "server/pages/wx_pages.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kNewUser = G("[进销存新人");
const std::string kSampleBook = G("进销存示例.jdb");
const std::string kSampleCopy = G("示例.jdb");

std::string WebFolder(BookService& s) {
  return JoinPath(JoinPath(s.window().inventory_root(), "jxc"), "wx");
}

// A number a page's script takes as it stands ("var mm=1;"): digits only, else "0".
std::string NumberOr0(const std::string& text) {
  return !text.empty() && IsDigits(text) ? text : "0";
}

// ---- files of the client ----

void ClientFile(BookService& s, std::string_view name, HttpReply& r) {
  std::string relative(name);
  if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
  const std::string ext = StrAfterLast(".", relative);
  const std::string resource = "jxc_" + FileNameSafeTail(relative);
  if (relative.empty()) return;
  // Checked as the file layer will read it: UTF-8 bytes are no code page 936 name.
  const std::string on_disk = BrowserFileName(WebFolder(s), SlashToBackslash(relative));
  if (!IsSafeRelativePath(on_disk)) return;
  const std::string file = JoinPath(WebFolder(s), on_disk);
  if (IsSameText(ext, "png") || IsSameText(ext, "jpg")) {
    if (!FileExists(file)) {
      std::string bytes;
      if (LoadServedResBytes(resource, bytes)) {
        ForceDirectories(StrBeforeLast("\\", file));
        ReplaceFileWhole(file, bytes);
      }
    }
    r.file_path = file;
    return;
  }
  if (FileExists(file)) {
    r.file_path = file;
    return;
  }
  const std::string last = relative.substr(relative.rfind('/') + 1);
  r.body = IsSameText(last, "wx_jquery.js") ? LoadServedResText("wx_jquery")
                                            : LoadServedResText(resource);
}

// ---- pages of an open inventory book ----

struct JxcRequest {
  BookService& s;
  std::string host, group, book, id, office, mm, openid, fixed;
  const HttpRequest& q;
  TJxcData& b;
};

std::string OperatorPage(JxcRequest& r) {
  const TextList ops = SplitLines(r.b.ReadOperators(""));
  const std::string head = "var gpname=\"" + ScriptStringText(r.group) + "\";\r\nvar dbname=\"" +
                           ScriptStringText(r.book) + "\";\r\nvar mm=" + NumberOr0(r.mm) +
                           ";\r\nvar id=\"" + ScriptStringText(r.id) + "\";\r\nvar openid=\"" +
                           ScriptStringText(r.openid) + "\";\r\nvar fixed=" + NumberOr0(r.fixed) +
                           ";\r\nvar office=\"" + ScriptStringText(r.office) +
                           "\";\r\nvar view=\"" + ScriptStringText(r.q.Field("view")) + "\";\r\n";
  return OperatorChoicePage(
      ops, OwnerTicket(r.s.window(), "jxc", r.group, r.book, r.id, r.office, ops),
      G("<p align=\"center\"><input class=\"bn_login\" type=\"button\" onclick=\"bnclick()\" "
        "value=\"确&nbsp;&nbsp定\" /></p>"),
      head,
      "para+=\"&id=\"+encodeURIComponent(id);\r\npara+=\"&mm=\"+mm;\r\n"
      "para+=\"&fixed=\"+fixed;\r\npara+=\"&openid=\"+encodeURIComponent(openid);\r\n"
      // The book list's office mark goes on to the main page, which leads back to that list;
      // the view the main page had open when its sign-in ended goes back to it.
      "para+=\"&office=\"+encodeURIComponent(office);\r\n"
      "if(view)para+=\"&view=\"+encodeURIComponent(view);\r\n",
      // Also reached through the accounting pages' "/WX_Opendata_jxc": the inventory main page
      // is named whole.
      r.host, "/jxc/wx/WX_main");
}

std::string MainPage(JxcRequest& r) {
  const std::string op = r.q.Field("op"), pass = r.q.Field("pass");
  const std::string line = SignedInOperator(r.s.window(), "jxc", r.group, r.book,
                                            SplitLines(r.b.ReadOperators("")), op, pass);
  if (line.empty()) {
    // A ticket its operator signed out says so, in words of the server's own.
    return EndedTicket(r.s.window(), r.q)
               ? SignInEndedPage("jxc", r.q, TicketsOf(r.s.window()).SignedOut(pass))
               : WrongOperatorPage();
  }
  if (WantsTicketAddress(r.s.window(), "jxc", r.q)) {
    return SignedInPage(r.q, TicketsOf(r.s.window())
                                 .Issue(PageTickets::Key("jxc", r.group, r.book, op)));
  }
  const std::string rights = TabFieldsFrom(line, 2);
  const bool small = r.mm == "1";
  const std::string page = JoinLines(
      SplitLines(PageFileOrResource(WebFolder(r.s), small ? "wx_main_m.htm" : "wx_main.htm",
                                    small ? "jxc_wx_main_m_htm" : "jxc_wx_main_htm")));
  // The firm's name is the book's own note of that name (no template file stands for it).
  const std::string org = Trim(r.b.get_base1(G("单位名称")));
  // The address's live ticket stays the page's: one ticket a sign-in.
  const std::string& ticket = pass;
  return page + kScriptOpen + ScriptAssignment("gpname", r.group) +
         ScriptAssignment("dbname", r.book) + ScriptAssignment("org", org) +
         ScriptAssignment("sys_op", op) + ScriptAssignment("sys_op_pass", ticket) +
         ScriptAssignment("sys_op_power", rights) + ScriptAssignment("mm", r.mm) +
         ScriptAssignment("openid", r.openid) + "fixed=" + NumberOr0(r.fixed) + ";\r\n" +
         ScriptAssignment("id", r.id) + ScriptAssignment("server_ip", HostAddress(r.host)) +
         "document.getElementById(\"sys_org\").innerHTML=\"" + ScriptHtmlText(org) + "\"\r\n" +
         "document.getElementById(\"sys_op\").innerHTML=\"" + ScriptHtmlText(op) + "\"\r\n" +
         "main_init();\r\n" + MenuHidingScript() + kScriptClose;
}

// Opens the request's inventory book and answers the page `page` runs on it; "" when the book
// cannot be had.
std::string OnJxcBook(BookService& s, const HttpRequest& q, std::string (*page)(JxcRequest&)) {
  MainWindow& w = s.window();
  if (w.debug_mode()) w.Addmsg(MaskedFieldsText(q.fields));
  const std::string group = q.Field("GPName"), book = q.Field("DBName");
  // A book no longer there (an old bookmark) says so and leads to the books; a name that can
  // be no book's, or a busy book, gets nothing.
  const std::string file = PageBookFile(s, group, book, ".jdb");
  if (!file.empty() && !BookFileStands(file)) return BookGonePage(q, "jxc");
  HeldJxcBook b = HeldJxcBook::Opened(s, group, book);
  if (!b) return "";
  JxcRequest r{s,
               q.host,
               group,
               book,
               q.Field("id"),
               OrZero(q.Field("office")),
               OrZero(q.Field("mm")),
               q.Field("openid"),
               q.Field("fixed"),
               q,
               *b};
  return page(r);
}

}  // namespace

TextList LedgerJxcUserParams(BookService& s, std::string_view host, std::string_view caller,
                             const TextList& fields) {
  const NewGroupBooks made{[&](const std::string& g) { return s.folders().GetJxcGroupPath(g); },
                           kSampleBook, kSampleCopy, kNewUser};
  return BookListParams(s.window(), made, host, fields, caller);
}

std::string WxLedgerJxcPage(BookService& s, std::string_view host, const TextList& fields) {
  const std::string id = GetValueOf("id", fields);
  const std::string office = OrZero(GetValueOf("office", fields));
  const std::string mm = OrZero(GetValueOf("mm", fields));
  const std::string openid = GetValueOf("openid", fields);
  const TextList params = LedgerJxcUserParams(s, host, "wx", fields);
  // The group is the user's own when the address names none, as the page's script has it.
  const std::string group = GetValueOf("gpname", params);
  const std::string folder =
      GroupFolders::IsSafeGroup(group) ? s.folders().GetJxcGroupPath(group) : "";
  // The group's one book, opened at once. A named book that is missing (being renamed, say)
  // is not fixed now; its setting is kept for when it is back.
  std::string fixed;
  if (!folder.empty()) {
    const std::string name = FixedDbName(folder);
    if (IsSafeName(name) && FileExists(JoinPath(folder, name + ".jdb"))) fixed = name;
  }
  std::string body;
  if (fixed.empty()) {
    body = JoinLines(
        {"<div style=\"height:50px;\">",
         mm == "1" ? "<div onclick=\"recommend()\" class=\"vesk_logo_m\"><img "
                     "src=\"web_logo_m.png\"></div>"
                   : "<div onclick=\"recommend()\" class=\"vesk_logo\"><img "
                     "src=\"web_logo.png\"></div>",
         G("<div onclick=\"recommend()\" class=\"vesk_recommand\">推&nbsp;&nbsp;荐</div>"),
         "</div>"});
    bool fixed_first = false;
    const std::string list =
        folder.empty() ? "" : ListBooksFixedFirst(folder, "*.jdb", false, MoveHolder(s, group));
    for (const std::string& line : SplitLines(list)) {
      if (line.empty()) continue;
      fixed_first = line.find('\t') != std::string::npos;
      const std::string name = fixed_first ? StrBefore("\t", line) : line;
      body += "<div class=\"book_item\" onclick=\"bookclick(this,'" + HtmlScriptArg(name) +
              "')\">" + HtmlEscape(name) + "</div>\r\n";
      if (fixed_first) break;
    }
    const std::string new_book =
        G("<p align=\"center\"><input class=\"bn\" type=\"button\" "
          "onclick=\"book_new_click()\" value=\"新建帐套\" /></p>\r\n");
    if (office == "1") {
      body += new_book;
    } else {
      // The group's owner makes books, as in the accounting list; a known user also adds users
      // (an address without a user has no number to give).
      if (!fixed_first && group == id) {
        body += new_book;
        if (!id.empty()) {
          body += "<p align=\"center\"><input class=\"bn\" type=\"button\" " +
                  std::string("onclick=\"add_user_click('") + HtmlScriptArg(id) +
                  G("')\" value=\"添加用户\" /></p>\r\n");
        }
      }
      body += JoinLines({"<p align=\"center\"><div id=\"id_user_no\" onclick=\"user_no_click('" +
                             HtmlScriptArg(id) + G("')\">用户号</div></p>"),
                         G("<p align=\"center\"><div id=\"id_notice\" >在线版</div></p>"),
                         MakerPicture(), "<p>&nbsp;</p><p>&nbsp;</p>"});
    }
  }
  std::string script = kScriptOpen + ScriptAssignments(params) +
                       ScriptAssignment("server_ip", HostAddress(host)) +
                       ScriptAssignment("id", id) + ScriptAssignment("mm", mm) +
                       ScriptAssignment("office", office) + ScriptAssignment("openid", openid) +
                       (fixed.empty() ? "fixed=0;\r\n" : "fixed=1;\r\n") + CentringScript();
  if (fixed.empty()) {
    script += "book_init();\r\n" + MenuHidingScript();
  } else {
    script += "opendata(\"" + ScriptStringText(fixed) + "\");\r\n";
  }
  // The same page at "/WX_Ledger_jxc" and under "/jxc/wx/": its pictures, scripts and style
  // sheet are the inventory client's wherever it is reached.
  std::string head = HtmlHeadWxDlg(G("选择帐套"));
  const size_t at = head.find("<head>");
  if (at != std::string::npos) head.insert(at + 6, "\r\n<base href=\"/jxc/wx/\">");
  return head + body + HtmlFoot() + "\r\n" + script + kScriptClose;
}

std::string WxOperatorJxcOpened(BookService& s, const HttpRequest& q) {
  return OnJxcBook(s, q, &OperatorPage);
}

void WxJxcRequest(BookService& s, const HttpRequest& q, std::string_view name, HttpReply& r) {
  const size_t slash = name.rfind('/');
  const std::string ext =
      StrAfterLast(".", slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (IsSameText(ext, "png") || IsSameText(ext, "jpg") || IsSameText(ext, "js") ||
      IsSameText(ext, "css")) {
    ClientFile(s, name, r);
    return;
  }
  const TextList fields = FieldLinesOf(q);
  if (IsSameText(name, "WX_Look_Jxc")) {
    r.body = WxLookJxcPage(s, q.host, fields);
  } else if (IsSameText(name, "WX_Ledger_jxc")) {
    r.body = WxLedgerJxcPage(s, q.host, fields);
  } else if (IsSameText(name, "WX_new_book")) {
    r.body = WxNewBookPage(s, q.host, fields);
  } else if (IsSameText(name, "WX_Opendata_jxc")) {
    r.body = OnJxcBook(s, q, &OperatorPage);
  } else if (IsSameText(name, "WX_Main")) {
    r.body = OnJxcBook(s, q, &MainPage);
  } else if (IsSameText(name, "WX_Logout")) {
    r.body = WxLogout(s.window(), "jxc", q);
  }
  if (s.window().debug_mode()) s.window().DebugShow(r.body);
}

}  // namespace qirn
