// The office folder, the staff file, the login form, the login with its main page, the
// manager's name, the staff icons, and the rights of a caller on a staff folder.
// Passwords are compared exactly and never written into a page.
#include <memory>
#include <mutex>
#include <random>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/resources.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"

namespace qirn {
namespace {

const std::string kUserFileName = "user.txt";
const std::string kHallName = G("大厅");
const std::string kDownloadName = "download";
const std::string kNoName = G("没有名称");
const std::string kNoOfficeSetup = G("没有进行办公设置");
const std::string kWrongLogin = G("名称或密码不对");
const std::string kDeleteBegin = "<!-- delete begin -->";
const std::string kDeleteEnd = "<!-- delete end -->";
// The built-in staff icons are emp_1.png to emp_42.png, and UserIcon picks one of them at random.
constexpr int kBuiltInIcons = 42;

// Written as the staff file when none exists: an organisation line, then six
// "user=<name>=<password>" entries with empty passwords. There is no manager line, so ManagerName
// falls back to the first entry.
const char* const kDefaultUsers[] = {"org=北京Vesk公司", "user=管理员=", "user=员工一=",
                                     "user=员工二=",     "user=员工三=", "user=员工四=",
                                     "user=员工五="};

}  // namespace

// Splits on '=' into exactly n fields. Only the first n-1 separators cut, the last field keeps the
// rest including any '=', and missing fields are "". For example, "a=b=c=d" with n=3 gives
// {"a","b","c=d"}, and "a" gives {"a","",""}.
std::vector<std::string> SplitCommandFields(std::string_view text, size_t n) {
  std::vector<std::string> fields;
  std::string_view rest = text;
  while (fields.size() + 1 < n) {
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, eq));
    rest = rest.substr(eq + 1);
  }
  fields.emplace_back(rest);
  fields.resize(n);
  return fields;
}

// Names are compared with IsSameText. When a name occurs on several lines, the last one wins; with
// no such line the result is "".
std::string LineParam(std::string_view text, std::string_view name) {
  std::string value;
  for (const std::string& line : SplitLines(text)) {
    if (IsSameText(LineName(line), name)) value = std::string(LineValue(line));
  }
  return value;
}

void TWebFun::SetFolders(std::string web_root, std::string office_folder) {
  web_root_ = std::move(web_root);
  office_folder_ = std::move(office_folder);
}

std::string TWebFun::UserFile() const { return JoinPath(office_folder_, kUserFileName); }
std::string TWebFun::HallFolder() const { return JoinPath(office_folder_, kHallName); }

// The file is read under the lock and parsed after it. exists is false when the read fails, and
// then org and staff stay empty.
StaffFile TWebFun::ReadStaffFile() {
  StaffFile file;
  std::string text;
  {
    auto lock = LockFiles();
    file.exists = ReadWholeFile(UserFile(), text);
  }
  bool manager_seen = false;
  for (const std::string& line : SplitLines(text)) {
    std::string_view key = LineName(line);
    std::string_view value = LineValue(line);
    if (IsSameText(key, "org")) {
      file.org = std::string(value);
    } else if (IsSameText(key, "user")) {
      file.staff.push_back({std::string(LineName(value)), std::string(LineValue(value))});
    } else if (IsSameText(key, "manager")) {
      // first_manager keeps the first manager line and last_manager the last; with a single line
      // they are equal.
      if (!manager_seen) file.first_manager = std::string(value);
      file.last_manager = std::string(value);
      manager_seen = true;
    }
  }
  return file;
}

// Only last_manager is written back, so a file with several manager lines keeps just one after a
// write.
bool TWebFun::WriteStaffFile(const StaffFile& file) {
  std::string text = "org=" + file.org + "\r\n";
  for (const StaffEntry& e : file.staff) text += "user=" + e.name + "=" + e.password + "\r\n";
  if (!file.last_manager.empty()) text += "manager=" + file.last_manager + "\r\n";
  auto lock = LockFiles();
  return WriteWholeFile(UserFile(), text);
}

void TWebFun::WriteDefaultUsers(std::string_view file) {
  std::string text;
  for (const char* line : kDefaultUsers) text += G(line) + "\r\n";
  auto lock = LockFiles();
  // The part before the last backslash is made first. When it equals the whole name, there is no
  // folder part to make.
  std::string folder = StrBeforeLast("\\", file);
  if (folder != file) ForceDirectories(folder);
  // A failed write throws runtime_error instead of returning.
  if (!WriteWholeFile(file, text)) throw std::runtime_error("user.txt");
}

std::string TWebFun::LoginFormPage() {
  {
    auto lock = LockFiles();
    // The first visit to the login form creates the default staff file.
    if (!FileExists(UserFile())) WriteDefaultUsers(UserFile());
  }
  const StaffFile staff = ReadStaffFile();
  // The empty first option leaves the typed name alone, since sel_click copies only a non-empty
  // value.
  std::string options = "<option value=\"\">" + G("选择名称…") + "</option>\r\n";
  for (const StaffEntry& e : staff.staff) {
    options += "<option value=\"" + HtmlEscape(e.name) + "\">" + HtmlEscape(e.name) +
               "</option>\r\n";
  }
  const char* const kLabel =
      "<td style=\"width:40px;height:30px;text-align:right;vertical-align:middle;"
      "padding-right:6px;\">";
  const char* const kInput = "<td style=\"width:160px;height:30px;position:relative;\">";
  std::string page;
  auto line = [&page](std::string_view l) { page += std::string(l) + "\r\n"; };
  line("<head>");
  line("<meta name=\"viewport\"content=\"width=device-width, initial-scale=1\"/>");
  line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />");
  line(G("<title>云办公登录</title>"));
  line("<script src=\"js.js?t=0\"></script>");
  line("</head>");
  line("<body>");
  line("<div align=\"center\">");
  // The organisation the staff file names, over the form.
  line("<h3 id=\"login_org\" style=\"margin:24px 8px 4px;\">" + HtmlEscape(staff.org) + "</h3>");
  line(G("<p style=\"margin:0 0 8px;color:#666;\">云办公登录</p>"));
  line("<form id=\"form1\" action=\"login\" method=\"POST\">");
  // The name is typed, or picked from the list under it: the two lie apart, so a tap on the
  // list never lands in the box.
  line(std::string("<p><table><tr>") + kLabel + G("名称") + "</td>" + kInput);
  line("<input type=\"text\" id=\"username\" name=\"username\" "
       "style=\"width:160px;height:30px;box-sizing:border-box;\"/>");
  line("</td></tr><tr><td></td>" + std::string(kInput));
  line("<select id=\"sel_name\" name=\"sel_name\" "
       "style=\"width:160px;height:30px;margin-top:4px;box-sizing:border-box;\" "
       "onchange=\"sel_click()\">");
  // The options already end in CRLF, so they are appended without line().
  page += options;
  line("</select>");
  line("</td></tr></table></p>");
  line(std::string("<p><table><tr>") + kLabel + G("密码") + "</td>" + kInput);
  line("<input type=\"password\" name=\"password\" style=\"width:160px;height:30px;\"/>");
  line("</td></tr></table></p>");
  line(std::string("<p><table><tr>") + kLabel + "</td>" + kInput);
  line(G("<input type=\"submit\" value=\"登&nbsp;&nbsp;录\" style=\"width:160px;height:30px;\" "
         "onclick=\"bn_click()\"/>"));
  line("</td></tr></table></p>");
  line("</form>");
  line("</div>");
  line("</body>");
  line("</html>");
  line("<script language=\"javascript\">");
  line("window.onload = function() {");
  // bn_click keeps the submitted name in a browser cookie, and on load it is put back into the
  // name box.
  line("  var name = getCookie(\"vesk_office\");");
  line("  if (name != null && name != \"\") document.getElementById(\"username\").value = name;");
  line("};");
  line("function sel_click() {");
  line("  var v = document.getElementById(\"sel_name\").value;");
  line("  if (v) document.getElementById(\"username\").value = v;");
  line("}");
  line("function bn_click() {");
  line("  setCookie(\"vesk_office\", document.getElementById(\"username\").value);");
  line("}");
  line("</script>");
  return page;
}

namespace {

// The office main page as a login serves it: its lines trimmed and the marked block left out.
// Made once a version of main.html (its size and time), so that logins at once share one copy
// of a large page instead of each reading and trimming its own.
std::shared_ptr<const std::string> MainPageBody(const std::string& main_file) {
  // The cached page and the key it was made from are shared by all calls and guarded by mu.
  static std::mutex mu;
  static std::string made_of;  // the file ("" for the built-in page), its size and time
  static int64_t made_size = -1;
  static double made_time = 0;
  static std::shared_ptr<const std::string> made;
  // The key is the path, size and modification time. The built-in resource is keyed as "" with
  // size and time 0.
  const bool on_disk = FileExists(main_file);
  const std::string from = on_disk ? main_file : "";
  const int64_t size = on_disk ? FileSizeOf(main_file) : 0;
  const double time = on_disk ? FileDateTime(main_file) : 0;
  {
    std::lock_guard<std::mutex> lock(mu);
    // A hit hands out the same shared copy; the lock covers only this check and the final store.
    if (made && made_of == from && made_size == size && made_time == time) return made;
  }
  // On a miss the page is read and trimmed without the lock, so two threads may build it at once.
  // Each copy is complete, and the last store wins.
  std::string page_text;
  if (on_disk) {
    if (!ReadWholeFile(main_file, page_text)) throw std::runtime_error("main.html");
  } else {
    page_text = LoadServedResText("office_main_html");
  }
  auto body = std::make_shared<std::string>();
  body->reserve(page_text.size() + 2);
  bool deleting = false;
  for (const std::string_view raw : SplitLineViews(page_text)) {
    const std::string_view line = TrimmedView(raw);
    // The marker lines themselves are dropped too. A second begin marker inside a dropped block is
    // ignored, and without an end marker everything after the begin is dropped.
    if (!deleting && line == kDeleteBegin) {
      deleting = true;
      continue;
    }
    if (deleting) {
      if (line == kDeleteEnd) deleting = false;
      continue;
    }
    *body += line;
    *body += "\r\n";
  }
  std::lock_guard<std::mutex> lock(mu);
  made_of = from;
  made_size = size;
  made_time = time;
  made = std::move(body);
  return made;
}

}  // namespace

LoginResult TWebFun::Login(std::string_view params, std::string_view host) {
  LoginResult result;
  std::string name, password;
  // If the form sends a username or password line more than once, the last one wins.
  for (const std::string_view line : SplitLineViews(params)) {
    std::string_view key = LineName(line);
    if (IsSameText(key, "username")) name = std::string(LineValue(line));
    if (IsSameText(key, "password")) password = std::string(LineValue(line));
  }
  if (name.empty()) {
    result.reply = kNoName;
    return result;
  }
  StaffFile staff_file = ReadStaffFile();
  if (!staff_file.exists) {
    result.reply = kNoOfficeSetup;
    return result;
  }
  const StaffEntry* match = nullptr;
  for (const StaffEntry& e : staff_file.staff) {
    // The first entry whose name and password both pass IsSameGbkTextFolded is taken.
    if (IsSameGbkTextFolded(e.name, name) && IsSameGbkTextFolded(e.password, password)) {
      match = &e;
      break;
    }
  }
  // A match whose name fails IsSafeName is refused like a wrong password, since the name is later
  // joined into folder paths by UserIcon and StaffPath.
  if (match == nullptr || !IsSafeName(match->name)) {
    result.reply = kWrongLogin;
    return result;
  }
  result.staff = match->name;

  // Each value is turned into a script string by ScriptStringText and assigned to a page variable.
  auto js = [](std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + ScriptStringText(value) + "\";";
  };
  TextList lines = {
      "<script type=\"text/javascript\">",
      js("sys_operator", match->name),
      js("sys_operator_ico", UserIcon(match->name)),
      // The password stays on the server: the page gets an empty value.
      js("sys_operator_pass", ""),
      js("sys_org", staff_file.org),
      js("sys_emp", ""),
      js("sys_emp_subpath", ""),
      "sys_host=\"" + ScriptStringText(host) + "\"",
      js("sys_copy_file", ""),
      js("sys_copy_path", ""),
      js("sys_copy_subpath", ""),
      "dlg_width=600;",
      "file_width=620;",
      "upload_ico=0;",
      js("business_item", BusinessList("item")),
      js("business_in", BusinessList("in")),
      js("business_out", BusinessList("out")),
      "</script>",
  };
  std::string reply = JoinLines(lines);
  // The cached main page follows the script: main.html in the web root, or the built-in page when
  // that file is missing.
  const std::shared_ptr<const std::string> page = MainPageBody(JoinPath(web_root_, "main.html"));
  reply.reserve(reply.size() + page->size());
  reply += *page;
  result.reply = std::move(reply);
  return result;
}

std::string TWebFun::ManagerName() {
  StaffFile file = ReadStaffFile();
  if (!file.exists) return "";
  // A manager line comes first. Without one, the first staff entry is the manager, and with
  // neither the name is "".
  if (!file.first_manager.empty()) return file.first_manager;
  return file.staff.empty() ? "" : file.staff.front().name;
}

bool TWebFun::IsManager(std::string_view staff) {
  std::string manager = ManagerName();
  // An empty name on either side never matches.
  return !manager.empty() && !staff.empty() && IsSameText(manager, staff);
}

std::string TWebFun::UserIcon(std::string_view name) {
  // Unsafe names and the hall get the first built-in icon.
  if (!IsSafeName(name) || IsSameText(name, kHallName)) return "emp_1.png";
  const std::string folder = JoinPath(office_folder_, name);
  for (const char* own : {"__myico__.jpg", "__myico__.jpeg", "__myico__.png"}) {
    if (FileExists(JoinPath(folder, own))) return "(ico)" + std::string(name) + "$" + own;
  }
  auto lock = LockFiles();
  ForceDirectories(folder);
  const std::string ico_file = JoinPath(folder, "__ico__.txt");
  std::string text;
  // A recorded choice is reused, so a staff member keeps the same random icon across logins.
  if (ReadWholeFile(ico_file, text)) return Trim(text);
  // Otherwise a built-in icon is drawn and recorded in __ico__.txt; the folder was made first so
  // the record can be written.
  std::mt19937 generator(std::random_device{}());
  std::string icon = "emp_" + std::to_string(std::uniform_int_distribution<int>(
                                  1, kBuiltInIcons)(generator)) + ".png";
  if (!WriteWholeFile(ico_file, icon)) throw std::runtime_error("__ico__.txt");
  return icon;
}

std::string TWebFun::StaffPath(std::string_view owner, std::string_view sub) {
  // The result is "" for an unsafe owner or subpath, and callers treat "" as no folder.
  if (!IsSafeName(owner) || !IsSafeRelativePath(sub)) return "";
  std::string path = JoinPath(office_folder_, owner);
  if (!sub.empty()) path = JoinPath(path, sub);
  return path;
}

bool TWebFun::SplitFileName(std::string_view sub, std::string_view file, std::string* sub_out,
                            std::string* leaf) {
  // For example, sub "docs" with file "old\a.txt" gives "docs\old" and "a.txt". An empty file or
  // an unsafe whole path returns false and leaves both outputs unset.
  std::string whole = sub.empty() ? std::string(file) : std::string(sub) + "\\" + std::string(file);
  if (file.empty() || !IsSafeRelativePath(whole)) return false;
  // The last separator, stepping over double-byte characters (a trail byte may be "\").
  const size_t last = FindLastGbkOf(whole, "\\/");
  *sub_out = last == std::string::npos ? "" : whole.substr(0, last);
  *leaf = last == std::string::npos ? whole : whole.substr(last + 1);
  return true;
}

bool TWebFun::CanWrite(std::string_view caller, std::string_view owner, std::string_view sub) {
  // Only owners write, and only in their own folder; the hall has no writer here, not even a
  // caller with the hall's name.
  return !caller.empty() && IsSafeName(owner) && IsSafeRelativePath(sub) &&
         IsSameText(caller, owner) && !IsSameText(owner, kHallName);
}

bool TWebFun::CanRead(std::string_view caller, std::string_view owner, std::string_view sub) {
  if (caller.empty() || !IsSafeName(owner) || !IsSafeRelativePath(sub)) return false;
  if (IsSameText(owner, kHallName)) {
    // Only the shared files of the hall; its day files are the manager's workbooks.
    std::string first = StrBefore("\\", ReplaceChar(sub, '/', '\\'));
    // Something below download is needed: "download" alone gives false, and
    // "download\staff1\a.txt" gives true.
    return IsSameText(first, kDownloadName) && sub.size() > first.size();
  }
  // Outside the hall, the owner or anyone on the owner's visitor list may read.
  return IsSameText(caller, owner) || GetVisitor(owner, caller) == "1";
}

}  // namespace qirn
