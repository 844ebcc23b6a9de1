// The group choosers and the relays of the user directory's calls. A chooser lists the groups
// the directory knows for the phone user, each with the server that keeps it, and the user's
// own group last.
#include "server/pages/user_directory.h"

#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/pages/page_params.h"
#include "server/pages/page_script.h"
#include "server/pages/wx_jxc_pages.h"
#include "server/pages/wx_pages.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kMine = G("我的");

// The window setting under `key`, trimmed, with `fallback` passed to GetOr for when the key is
// absent.
std::string Setting(MainWindow& w, const char* key, const char* fallback = "") {
  return Trim(w.settings().GetOr(key, fallback));
}

// What the three choosers gather: the groups of the id with their servers, and its own.
struct Entry {
  std::string address, group, name;
};
struct Groups {
  bool answer = false;  // the chooser answers at all
  std::string id, office;
  std::vector<Entry> entries;  // the directory's groups, then the own group last
  std::string gplist;          // the 'gplist.add(...)' script lines
  // More than one entry means the directory gave at least one group besides the own one, which
  // Gather always appends last. With the own group alone, each chooser skips its list and goes
  // straight to that group's book list.
  bool Listed() const { return entries.size() > 1; }
  // Only valid when `answer` is true, since only then has Gather pushed the own entry; on an empty
  // list back() is undefined.
  const std::string& OwnAddress() const { return entries.back().address; }
};

// One script line that adds the text to `gplist`, escaped for a double-quoted script string.
std::string GplistLine(std::string_view text) {
  return "gplist.add(\"" + ScriptStringText(text) + "\");\r\n";
}

Groups Gather(MainWindow& w, std::string_view host, const TextList& f) {
  Groups g;
  g.id = GetValueOf("id", f);
  const std::string mode = GetValueOf("t", f);
  if (g.id.empty()) return g;
  if (mode != "1" && mode != "2" &&
      GetValueOf("pass", f) != Setting(w, kLookPassKey, kLookPassDefault)) {
    return g;
  }
  g.answer = true;
  g.office = mode == "2" ? "1" : "0";
  // Mode "2" asks the directory for no groups, so only the own group is gathered and every chooser
  // goes straight to its book list.
  if (mode != "2") {
    for (const std::string& line : SplitLines(DirIdLook(w, f))) {
      // Only "group" lines of the id's directory entry name groups; other lines are ignored.
      if (!IsSameText(LineName(line), "group")) continue;
      const std::string group(LineValue(line));
      const std::string answer = Trim(DirGetNameIp(w, group));
      // A group the directory gives no server for is left out of both the script list and the
      // entries.
      if (answer.empty()) continue;
      g.gplist += GplistLine(answer + "\t(" + group + ")");
      g.entries.push_back({StrBefore("=", answer), group, StrAfter("=", answer)});
    }
  }
  // In mode "1" the own address is this server's, and the directory is not asked for it.
  std::string own = mode == "1" ? w.local_ip() : StrBefore("=", Trim(DirGetNameIp(w, g.id)));
  // Without an answer the own group is taken to be on the server the phone reached: a link
  // to no server at all would lead nowhere.
  if (own.empty()) own = HostAddress(host);
  // Appended last, after the directory's groups: OwnAddress and the inventory chooser's loop both
  // depend on this order.
  g.gplist += GplistLine(own + "=" + kMine + "\t(" + g.id + ")");
  g.entries.push_back({own, g.id, kMine});
  return g;
}

// "'a','b','c'" for a script call inside an HTML attribute.
std::string Args(std::initializer_list<std::string_view> values) {
  std::string out;
  for (std::string_view v : values) {
    if (!out.empty()) out += ',';
    out.append(1, '\'').append(HtmlScriptArg(v)).append(1, '\'');
  }
  return out;
}

// The script follows the page's footer, so the elements it reaches already stand when it runs.
std::string ChooserPage(const std::string& body, const std::string& script) {
  return HtmlHeadWxDlg(G("选择单位")) + body + HtmlFoot() + "\r\n" + script;
}

}  // namespace


std::string LookPage(MainWindow& w, GroupFolders& folders, std::string_view host,
                     const TextList& f) {
  // With no answer the page is empty. With the own group alone, ledger.php is filled at once with
  // look=0. Otherwise look.htm gets the group list and look=1, and its server_ip is the host the
  // phone reached, not the own group's address.
  const Groups g = Gather(w, host, f);
  if (!g.answer) return "";
  if (!g.Listed()) {
    const TextList params = {"id=" + g.id, "gpname=" + g.id, "server_ip=" + g.OwnAddress(),
                             "look=0"};
    return WebParamPage(w, &folders, host, "ledger.php", JoinLines(params));
  }
  const std::string page =
      PageFileOrResource(JoinPath(w.data_root(), "web"), "look.htm", "look_htm");
  return page + "\r\n" + kScriptOpen + ScriptAssignment("id", g.id) +
         ScriptAssignment("server_ip", HostAddress(host)) + "look=1;\r\ngplist=new Array();\r\n" +
         g.gplist + "\r\n" + kScriptClose;
}

std::string WxLookPage(BookService& s, std::string_view host, const TextList& f) {
  const Groups g = Gather(s.window(), host, f);
  if (!g.answer) return "";
  if (!g.Listed()) {
    return WxLedgerPage(
        s, host,
        {"id=" + g.id, "office=" + g.office, "server_ip=" + g.OwnAddress(), "gpname=" + g.id});
  }
  std::string body;
  // Every entry, the own group included, is a tappable item; group_click moves to that group's
  // server on port 8009.
  for (const Entry& e : g.entries) {
    body += "<div class=\"book_item\" onclick=\"group_click(" + Args({g.id, e.group, e.address}) +
            ")\">" + HtmlEscape(e.name) + "(" + HtmlEscape(e.group) + ")</div>\r\n";
  }
  return ChooserPage(body,
                     kScriptOpen + g.gplist +
                         "function group_click(id,gp,svr_ip)\r\n{\r\n"
                         "location.replace('http://'+svr_ip+':8009/wx_ledger?id='+id+'&gpname='+gp+"
                         "'&server_ip='+svr_ip);\r\n}\r\n" +
                         kScriptClose);
}

std::string WxLookJxcPage(BookService& s, std::string_view host, const TextList& f) {
  const Groups g = Gather(s.window(), host, f);
  if (!g.answer) return "";
  // An absent "mm" is passed on as "0".
  std::string mm = GetValueOf("mm", f);
  if (mm.empty()) mm = "0";
  const std::string openid = GetValueOf("openid", f);
  if (!g.Listed()) {
    return WxLedgerJxcPage(s, host,
                           {"id=" + g.id, "server_ip=" + g.OwnAddress(), "gpname=" + g.id,
                            "mm=" + mm, "office=" + g.office, "openid=" + openid});
  }
  std::string body;
  // `i + 1 < size` stops before the own entry, so only directory groups get a delete button. The
  // index `n` is both the item's id suffix and the first argument of group_del_click.
  for (size_t i = 0; i + 1 < g.entries.size(); ++i) {
    const Entry& e = g.entries[i];
    const std::string n = std::to_string(i);
    body += "<div id=\"look_group_" + n + "\"class=\"book_item\">" +
            "<div class=\"book_del_bn\" onclick=\"group_del_click(" + Args({n, g.id, e.group}) +
            G(")\">删除</div>") + "<div class=\"book_open\" onclick=\"group_click(" +
            Args({g.id, e.group, e.address}) + ")\">" + HtmlEscape(e.name) + "(" +
            HtmlEscape(e.group) + ")</div></div>\r\n";
  }
  // The own group is listed last and without a delete button.
  body += "<div class=\"book_item\" class=\"book_open\" onclick=\"group_click(" +
          Args({g.id, g.id, g.OwnAddress()}) + ")\">" + kMine + "(" + HtmlEscape(g.id) +
          ")</div>\r\n";
  // mm, office and openid are fixed into the script as literals; id, gp and svr_ip come from the
  // item tapped.
  const std::string set_url =
      "mm=\"" + ScriptStringText(mm) + "\";office=\"" + g.office + "\";openid=\"" +
      ScriptStringText(openid) +
      "\";url=\"http://\"+svr_ip+\":8009/jxc/wx/wx_ledger_jxc?id=\"+id+\"&gpname=\"+gp+"
      "\"&server_ip=\"+svr_ip+\"&mm=\"+mm+\"&openid=\"+openid;location.replace(url);\r\n";
  return ChooserPage(body, kScriptOpen + g.gplist + "function group_click(id,gp,svr_ip)\r\n{\r\n" +
                               set_url + "}\r\n" + kScriptClose);
}

void InstallDirectoryRoutes(MainWindow& window) {
  using Relay = std::string (*)(MainWindow&, const TextList&);
  static const struct {
    const char* path;
    Relay relay;
  } kRelays[] = {{"/Web_id_add", &DirIdAdd},         {"/Web_id_del", &DirIdDel},
                 {"/Web_id_look", &DirIdLook},       {"/Web_id_del_group", &DirIdDelGroup},
                 {"/Web_group_look", &DirGroupLook}, {"/Web_update_name", &DirUpdateName}};
  for (const auto& r : kRelays) {
    // Each relay gets the request's fields as name=value lines. The window is captured by
    // reference, so it must outlive its routes.
    window.SetWebRoute(r.path, [&window, relay = r.relay](const HttpRequest& q) {
      return relay(window, FieldLinesOf(q));
    });
  }
  window.SetWebRoute("/web_id_exists", [&window](const HttpRequest& q) {
    // Only the trimmed "id" field is passed on; the other fields are not read.
    return DirIdExists(window, Trim(q.Field("id")));
  });
}

}  // namespace qirn
