// The calls of the maker's user directory: each one GET, its field values percent-encoded.
#include "server/dispatch/directory_client.h"

#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/book_management.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {


std::string Setting(MainWindow& w, const char* key, const char* fallback = "") {
  return Trim(w.settings().GetOr(key, fallback));
}

// A GET of the web service (`users` false) or the user service; "" without an address.
std::string Call(MainWindow& w, bool users, const std::string& path_and_query) {
  // The user-service address is read only when `users` is true; when that setting is empty or not
  // asked for, the web service's address is used instead.
  std::string base = users ? Setting(w, kUsersUrlKey) : "";
  if (base.empty()) base = Setting(w, kDirectoryUrlKey);
  // With neither address set, no request is made and the call answers "".
  if (base.empty()) return "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are stripped so that each path, which starts with "/", joins the base with
  // exactly one slash: "x//" becomes "x" and the request goes to "x/qirn/...".
  return HttpGet(base + path_and_query);
}

// Every byte is percent-encoded, so a value holding "&" or "=" stays inside its own field.
std::string Q(std::string_view value) { return UrlEncodeBytes(value); }
std::string V(const TextList& f, const char* name) { return Q(GetValueOf(name, f)); }

}  // namespace

std::string DirIdAdd(MainWindow& w, const TextList& f) {
  // The access code is the configured one, or its default when the setting is absent.
  return Call(w, false,
              "/qirn/id_add.php?code=" + V(f, "code") + "&group=" + V(f, "group") +
                  "&name=" + V(f, "name") +
                  "&pass=" + Q(Setting(w, kDirectoryPassKey, kDirectoryPassDefault)) + "&srv=1");
}

std::string DirIdDel(MainWindow& w, const TextList& f) {
  return Call(w, false,
              "/qirn/id_del.php?code=" + V(f, "code") + "&group=" + V(f, "group") +
                  "&pass=" + Q(Setting(w, kDirectoryPassKey, kDirectoryPassDefault)) + "&srv=1");
}

std::string DirIdLook(MainWindow& w, const TextList& f) {
  return Call(w, false, "/qirn/id_look.php?id=" + V(f, "id") + "&srv=1");
}

std::string DirIdDelGroup(MainWindow& w, const TextList& f) {
  // Unlike the other changing calls, this one sends the group access code and no "srv" field.
  return Call(w, false,
              "/qirn/id_del_group.php?id=" + V(f, "id") + "&gpname=" + V(f, "gpname") +
                  "&pass=" + Q(Setting(w, kDirectoryGroupPassKey, kDirectoryGroupPassDefault)));
}

std::string DirGroupLook(MainWindow& w, const TextList& f) {
  return Call(w, false, "/qirn/group_look.php?id=" + V(f, "id") + "&srv=1");
}

std::string DirUpdateName(MainWindow& w, const TextList& f) {
  return Call(w, true,
              "/users/qirn_update_name.php?id=" + V(f, "id") + "&name=" + V(f, "name") +
                  "&pass=" + Q(Setting(w, kDirectoryPassKey, kDirectoryPassDefault)));
}

// These calls take a bare value rather than request fields; it is encoded here the same way.
std::string DirGetNameIp(MainWindow& w, std::string_view id) {
  return Call(w, true, "/users/qirn_get_name_ip.php?id=" + Q(id));
}

std::string DirIdExists(MainWindow& w, std::string_view id) {
  return Call(w, true, "/users/qirn_id_exists.php?id=" + Q(id));
}

std::string DirGetMemberNo(MainWindow& w, std::string_view code) {
  return Call(w, false, "/m/get_no.php?tmp=" + Q(code));
}

}  // namespace qirn
