// The office command table and the hall: chat messages, the tool row, the shared hall files,
// colleagues, the caller's own password and icon, and the manager's staff settings.
#include <algorithm>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"

namespace qirn {
namespace {

const std::string kHallName = G("大厅");
const std::string kContentKey = G("内容");
const std::string kMore = G("更多...");
const std::string kStaffSettings = G("员工设置");
const std::string kDownCard = G("下载考勤表");
const std::string kDownBusiness = G("下载业务表");
const std::string kDeleteTitle = G("直接删除(不提示)");
const std::string kDownloadTitle = G("下载");
const std::string kVisitorFile = "__visitor__.txt";
const std::string kIconFile = "__ico__.txt";
// GetChat renders at most this many messages per reply and then appends a "more" link.
constexpr int kChatPage = 30;
// A hall message is deleted when reached in a listing if DaysBetween gives this many days or more
// between today and its stamp date.
constexpr int kChatKeptDays = 8;

// One entry of the office command table. The keyword is matched without regard to case, and run is
// called on the TWebFun that received the command.
struct OfficeCommand {
  std::string_view keyword;
  std::string (TWebFun::*run)(std::string_view caller, std::string_view text);
  bool trims;  // the text is trimmed before the command reads it
};

// Only chat sending, pasting and renaming get their text untrimmed; every other command reads
// trimmed text.
const OfficeCommand kOfficeCommands[] = {
    {"send_chat", &TWebFun::CmdSendChat, false},
    {"get_chat", &TWebFun::CmdGetChat, true},
    {"get_path", &TWebFun::CmdGetPath, true},
    {"create_new_folder", &TWebFun::CmdCreateFolder, true},
    {"delete_file", &TWebFun::CmdDeleteFile, true},
    {"get_visitor", &TWebFun::CmdGetVisitor, true},
    {"set_visitor", &TWebFun::CmdSetVisitor, true},
    {"get_users", &TWebFun::CmdGetUsers, true},
    {"update_pass", &TWebFun::CmdUpdatePass, true},
    {"set_ico", &TWebFun::CmdSetIcon, true},
    {"paste_file", &TWebFun::CmdPasteFile, false},
    {"rename_file", &TWebFun::CmdRenameFile, false},
    {"my_card", &TWebFun::CmdMyCard, true},
    {"my_business", &TWebFun::CmdMyBusiness, true},
    {"get_card", &TWebFun::CmdGetCard, true},
    {"init_get_emp", &TWebFun::CmdInitGetEmp, true},
    {"init_set_emp", &TWebFun::CmdInitSetEmp, true},
    {"print_file", &TWebFun::CmdPrintFile, true},
};

// The key of a hall file: its text between the first "[" and the next "]".
std::string StampKey(std::string_view name) {
  // The brackets are found with FindGbkChar rather than a plain byte search. A name without both
  // brackets has the key "", so it sorts before every stamped message.
  size_t open = FindGbkChar(name, '[');
  if (open == std::string_view::npos) return "";
  size_t close = FindGbkChar(name, ']', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(name.substr(open + 1, close - open - 1));
}

std::string TodayText() {
  DateTimeParts t = DecodeDateTime(Now());
  // The numbers are not zero-padded. GetChat only passes this text to DaysBetween and never
  // compares it as a string.
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day);
}

// A password or name that the staff file keeps on one line, apart from its separators.
bool IsStaffFileText(std::string_view text) {
  for (char c : text) {
    // Commas and semicolons are refused because the staff file text joins entries with ',' and its
    // parts with ';', as CmdInitGetEmp's reply shows.
    if (static_cast<unsigned char>(c) < 32 || c == ',' || c == ';') return false;
  }
  return true;
}

}  // namespace

std::string TWebFun::Command(std::string_view command, std::string_view text,
                             std::string_view caller) {
  // Without a caller, every command replies with an empty text.
  if (caller.empty()) return "";
  for (const OfficeCommand& c : kOfficeCommands) {
    if (IsSameText(c.keyword, command)) {
      std::string body = c.trims ? Trim(text) : std::string(text);
      // Every reply is URL-encoded as UTF-8, and an unknown command gets an empty reply.
      return UrlEncodeUtf8((this->*c.run)(caller, body));
    }
  }
  return "";
}

// ---- hall chat ----

void TWebFun::WriteHallMessage(std::string_view sender, std::string_view text) {
  auto lock = LockFiles();
  const std::string hall = HallFolder();
  ForceDirectories(hall);
  // A hall message is named "<sender>[<moment>].txt". The moment in brackets is the key GetChat
  // sorts by.
  const std::string stem = std::string(sender) + "[" + DateTimeText(Now());
  std::string file = JoinPath(hall, stem + "].txt");
  // Two messages within one second both stay: the later one takes the next free number.
  for (int n = 1; FileExists(file); ++n) file = JoinPath(hall, stem + "_" + std::to_string(n) + "].txt");
  if (!WriteWholeFile(file, text)) throw std::runtime_error("hall message");
}

void TWebFun::SendChat(std::string_view sender, std::string_view message) {
  WriteHallMessage(sender, kContentKey + "=" + std::string(message));
}

std::string TWebFun::CmdSendChat(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 2);
  // The first field must be the caller; the second is the message, passed on untrimmed.
  if (!IsSameText(f[0], caller)) return "";
  SendChat(caller, f[1]);
  return "";
}

std::string TWebFun::CmdGetChat(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 4);
  if (!IsSameText(f[0], caller)) return "";
  // The fields are the caller, the message to continue from (with '$' standing for a space), the
  // chat width and the file width.
  return GetChat(caller, ReplaceChar(f[1], '$', ' '), ToInt(f[2]), ToInt(f[3]));
}

std::string TWebFun::GetChat(std::string_view staff, std::string_view from, int chat_width,
                             int file_width) {
  auto lock = LockFiles();
  const std::string hall = HallFolder();
  if (!DirExists(hall)) return "";
  std::vector<std::pair<std::string, std::string>> files;  // key, name
  for (const DirEntry& e : ListDir(hall)) {
    if (!e.is_dir) files.push_back({StampKey(e.name), e.name});
  }
  // Messages are ordered by their bracket key, which is the moment, and on equal keys by file
  // name. The order is therefore by time across all senders.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    int c = FoldedCompare(a.first, b.first);
    return c != 0 ? c < 0 : FoldedCompare(a.second, b.second) < 0;
  });
  // The walk starts at the newest message. With `from`, it starts just below the matching message;
  // if no name matches, it starts from the newest again.
  int start = static_cast<int>(files.size()) - 1;
  if (!from.empty()) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (IsSameText(StripExtension(files[i].second), from)) {
        start = static_cast<int>(i) - 1;
        break;
      }
    }
  }
  const std::string today = TodayText();
  std::string items;
  int rendered = 0;
  for (int i = start; i >= 0; --i) {
    const std::string& name = files[i].second;
    // Expired messages are deleted only as the walk reaches them. A page that stops after 30 items
    // leaves older expired files for a later listing.
    if (DaysBetween(today, StrBefore(" ", files[i].first)) >= kChatKeptDays) {
      DeleteFileAt(JoinPath(hall, name));
      continue;
    }
    std::string item = ChatItemHtml(i, chat_width, name, staff);
    // Files that ChatItemHtml deletes or cannot read give no item and do not count toward the
    // page.
    if (item.empty()) continue;
    items += item;
    if (++rendered == kChatPage) {
      // The link carries the index of the last message shown.
      items += MoreLinkHtml(i);
      break;
    }
  }
  // A continuation returns only the messages. The first page also leads with the tool row and the
  // shared hall files.
  if (!from.empty()) return items;
  return ToolRowHtml(staff) + HallFilesHtml(staff, file_width) + items;
}

std::string TWebFun::ChatItemHtml(int n, int width, std::string_view file,
                                  std::string_view staff) {
  const std::string path = JoinPath(HallFolder(), file);
  // Any file in the hall folder that is not a .txt message is deleted when it is reached.
  if (!IsSameText(folder_walk::ExtOf(file), "txt")) {
    DeleteFileAt(path);
    return "";
  }
  std::string text;
  if (!ReadWholeFile(path, text)) return "";
  // Splitting and rejoining the lines evens out the line breaks. A message written as "<content
  // key>=<text>" is then shown as its text alone.
  std::string message = JoinLines(SplitLines(text));
  if (LineName(message) == kContentKey) message = std::string(LineValue(message));
  const std::string sender = StrBefore("[", file);
  // The caller's own messages go on the right. There the icon and arrows are placed past the
  // bubble width: width+22 for the icon and width+10 for the arrows.
  const bool right = IsSameText(sender, staff);
  const std::string side = right ? "dlgr" : "dlgl";
  const std::string icon = HtmlEscape(UserIcon(sender));
  const std::string w = std::to_string(width);
  TextList lines = {
      "",
      "<div class=\"noop10\"></div>",
      "<div id=\"chat_time_" + std::to_string(n) + "\" class=\"dlg_time\">" +
          HtmlEscape(StripExtension(file)) + "</div>",
      // An emoji is kept in the file as a character reference: it is shown as typed.
      "<div class=\"" + side + "\" style=\"width:" + w + "px;\">" +
          HtmlEscapeKeepingCharRefs(message),
  };
  if (!right) {
    lines.push_back("<div class=\"dlgl_img\"><img src=\"" + icon + "\" height=\"48px\"></div>");
    lines.push_back("<div class=\"dlgl_arrowb\"></div>");
    lines.push_back("<div class=\"dlgl_arrow\"></div>");
  } else {
    lines.push_back("<div class=\"dlgr_img\" style=\"left:" + std::to_string(width + 22) +
                    "\"><img src=\"" + icon + "\" height=\"48px\"></div>");
    lines.push_back("<div class=\"dlgr_arrowb\" style=\"left:" + std::to_string(width + 10) +
                    "\"></div>");
    lines.push_back("<div class=\"dlgr_arrow\"style=\"left:" + std::to_string(width + 10) +
                    "\"></div>");
  }
  lines.push_back("</div>");
  return JoinLines(lines);
}

std::string TWebFun::MoreLinkHtml(int n) {
  const std::string i = std::to_string(n);
  return "<div class=\"more\" id=\"chat_more_" + i + "\" onclick=\"open_more(" + i + ")\">" +
         kMore + "</div>\r\n";
}

std::string TWebFun::ToolRowHtml(std::string_view staff) {
  return "<div>\r\n<img src=\"set.png\" height=\"20px\" class=\"card_cell\" title=\"" +
         kStaffSettings + "\" onclick=\"office_set()\">\r\n" + CardIconHtml(staff) +
         BusinessIconHtml(staff) + "</div>\r\n";
}

namespace {
std::string SheetIconHtml(const std::string& picture, const std::string& title,
                          const std::string& handler) {
  return "<img src=\"" + picture + "\" height=\"20px\" class=\"card_cell\"\r\ntitle=\"" + title +
         "\" onclick=\"" + handler + "\">\r\n";
}
}  // namespace

std::string TWebFun::CardIconHtml(std::string_view staff) {
  // Both download icons are shown only to a manager, and only when that sheet's day folder lists
  // entries.
  if (!IsManager(staff) || ListDir(JoinPath(HallFolder(), "card")).empty()) return "";
  return SheetIconHtml("down30.png", kDownCard, "down_card(30)");
}

std::string TWebFun::BusinessIconHtml(std::string_view staff) {
  if (!IsManager(staff) || ListDir(JoinPath(HallFolder(), "business")).empty()) return "";
  return SheetIconHtml("down10.png", kDownBusiness, "down_business(10)");
}

std::string TWebFun::HallFilesHtml(std::string_view staff, int width) {
  auto lock = LockFiles();
  const std::string shared = JoinPath(HallFolder(), "download");
  std::string out;
  int i = 0;
  // Shared files sit in download/<sharer>/. Files directly in download are not listed. The index i
  // runs across all sharers, so each element id is unique on the page.
  for (const DirEntry& sharer : ListDir(shared)) {
    if (!sharer.is_dir) continue;
    const std::string folder = JoinPath(shared, sharer.name);
    bool any = false;
    for (const DirEntry& f : ListDir(folder)) {
      if (f.is_dir) continue;
      any = true;
      // A file is deletable only in the viewer's own sharer folder; every other file gets a
      // download button.
      out += HallFileHtml(i++, width, IsSameText(sharer.name, staff), f.name, sharer.name);
    }
    // An empty sharer folder is removed while it is being listed.
    if (!any) RemoveEmptyDir(folder);
  }
  return out;
}

namespace {
// The delete or download element of a listed file.
std::string FileActionHtml(int i, int width, bool deletable, const char* del, const char* down,
                           const std::string& del_title, const std::string& down_title) {
  const std::string n = std::to_string(i);
  const std::string left = std::to_string(width + 4);
  if (deletable) {
    return "<div class=\"file_del\" style=\"left:" + left + "px\" title=\"" + del_title +
           "\" onClick=\"" + del + "(" + n + ")\"><img src=\"del.png\" height=\"24px\"></div>";
  }
  return "<div class=\"file_del\" style=\"left:" + left + "px\" title=\"" + down_title +
         "\" onClick=\"" + down + "(" + n + ")\"><img src=\"download.png\" height=\"24px\"></div>";
}
}  // namespace

std::string TWebFun::HallFileHtml(int i, int width, bool deletable, std::string_view file,
                                  std::string_view sharer) {
  const std::string n = std::to_string(i);
  TextList lines = {
      "",
      "<div id=\"file_noop_" + n + "\" class=\"noop10\"></div>",
      "<div id=\"file_box_" + n + "\" class=\"file\" style=\"width:" + std::to_string(width) +
          "px\" onClick=\"sel_hall_file(" + n + ")\" onDblClick=\"open_hall_file(" + n + ")\">",
      "<div id=\"file_" + n + "\">" + HtmlEscape(std::string(sharer) + "\\" + std::string(file)) +
          "</div>",
      "<div class=\"file_ico\"><img src=\"" + FileIconOf(folder_walk::ExtOf(file)) +
          "\" height=\"24px\"></div>",
      FileActionHtml(i, width, deletable, "del_hall_file", "down_hall_file", kDeleteTitle,
                     kDownloadTitle),
      "</div>",
  };
  return JoinLines(lines);
}

// ---- colleagues ----

std::string TWebFun::CmdGetUsers(std::string_view caller, std::string_view text) {
  if (!IsSameText(text, caller)) return "";
  return GetUsers(caller);
}

std::string TWebFun::GetUsers(std::string_view staff) {
  StaffFile file = ReadStaffFile();
  if (!file.exists) return "";
  std::string out;
  for (const StaffEntry& e : file.staff) {
    // Every colleague is listed except the viewer.
    if (!IsSameText(e.name, staff)) out += UserCardHtml(staff, e.name);
  }
  return out + "<div class=\"noop100\"></div>\r\n<div class=\"noop100\"></div>\r\n";
}

std::string TWebFun::UserCardHtml(std::string_view viewer, std::string_view colleague) {
  // The class depends on which of the two GetVisitor look-ups gives "1": both, only the viewer's,
  // only the colleague's, or neither.
  const bool viewer_lists = GetVisitor(viewer, colleague) == "1";
  const bool colleague_lists = GetVisitor(colleague, viewer) == "1";
  std::string cls = "big_ico";
  if (viewer_lists && colleague_lists) {
    cls = "big_ico_b";
  } else if (viewer_lists) {
    cls = "big_ico_c";
  } else if (colleague_lists) {
    cls = "big_ico_d";
  }
  TextList lines = {
      "<div class=\"" + cls + "\" onClick=\"openemp('" + HtmlScriptArg(colleague) + "')\">",
      "<img src=\"" + HtmlEscape(UserIcon(colleague)) + "\" height=\"56px\">",
      "<br>" + HtmlEscape(colleague) + "</div>",
      "<div class=\"noop10\"></div>",
  };
  return JoinLines(lines);
}

// ---- own settings ----

std::string TWebFun::CmdUpdatePass(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 2);
  // The new password must fit on a staff-file line; an empty password passes this check.
  if (!IsSameText(f[0], caller) || !IsStaffFileText(f[1])) return "";
  auto lock = LockFiles();
  StaffFile file = ReadStaffFile();
  if (!file.exists) return "";
  for (StaffEntry& e : file.staff) {
    if (IsSameText(e.name, caller)) {
      e.password = f[1];
      // The stored spelling of the name is kept, so the staff folder still matches.
      return WriteStaffFile(file) ? "OK" : "";
    }
  }
  return "";
}

std::string TWebFun::CmdSetIcon(std::string_view caller, std::string_view text) {
  std::vector<std::string> f = SplitCommandFields(text, 2);
  // The icon name must pass IsSafeName before it is stored as the caller's icon choice.
  if (!IsSameText(f[0], caller) || !IsSafeName(f[1])) return "";
  // A caller without a staff folder path gets an empty reply, and nothing is written.
  const std::string folder = StaffPath(caller, "");
  if (folder.empty()) return "";
  auto lock = LockFiles();
  ForceDirectories(folder);
  if (!WriteWholeFile(JoinPath(folder, "__ico__.txt"), f[1])) return "";
  // The own picture goes for good before the reply says the chosen icon is in use.
  const bool gone = DeleteFilesForGood({JoinPath(folder, "__myico__.jpg"),
                                        JoinPath(folder, "__myico__.jpeg"),
                                        JoinPath(folder, "__myico__.png")});
  return gone ? "OK" : "";
}

// ---- staff settings (the manager only) ----

std::string TWebFun::CmdInitGetEmp(std::string_view caller, std::string_view) {
  if (!IsManager(caller)) return "";
  StaffFile file = ReadStaffFile();
  if (!file.exists) return "";
  std::string entries;
  for (const StaffEntry& e : file.staff) {
    if (!entries.empty()) entries += ",";
    entries += e.name + "=" + e.password;
  }
  // The reply is "<org>;<name>=<password>,...;<last manager>", the same first three parts that
  // CmdInitSetEmp reads.
  return file.org + ";" + entries + ";" + file.last_manager;
}

namespace {

// A rename of the staff editor: the old and the new name of one staff member.
struct StaffRename {
  std::string from, to;
};

// A staff folder that holds nothing but the icon an icon look-up chose for it.
bool HoldsOnlyChosenIcon(const std::string& folder) {
  for (const DirEntry& e : ListDir(folder)) {
    if (e.is_dir || !IsSameText(e.name, kIconFile)) return false;
  }
  return true;
}

}  // namespace

// "<org>;<staff entries>;<manager>[;<renames>]": the renames ("<old>=<new>" joined by ",") move
// a renamed staff member's folder, shared hall files and place in colleagues' visitor lists
// with them. A rename onto a folder that holds files is refused before anything is written.
std::string TWebFun::CmdInitSetEmp(std::string_view caller, std::string_view text) {
  // The lock is taken before the manager check and held through every write and rename below.
  auto lock = LockFiles();
  if (!IsManager(caller)) return "";
  std::vector<std::string> parts = SplitStr(";", text);
  // Missing parts read as empty. For example, "org;a=1;boss" has no renames.
  parts.resize(4);
  StaffFile file;
  file.org = parts[0];
  file.last_manager = parts[2];
  if (!IsStaffFileText(file.org) || !IsStaffFileText(file.last_manager)) return "";
  for (const std::string& entry : SplitStr(",", parts[1])) {
    if (entry.empty()) continue;
    // Each staff entry is "<name>=<password>".
    StaffEntry e{std::string(LineName(entry)), std::string(LineValue(entry))};
    // Staff names are folder names; the hall's folder is no staff member's.
    if (!IsSafeName(e.name) || IsSameText(e.name, kHallName) || !IsStaffFileText(e.password)) {
      return "";
    }
    file.staff.push_back(std::move(e));
  }
  const StaffFile old = ReadStaffFile();
  auto listed = [](const StaffFile& f, std::string_view name) {
    return std::any_of(f.staff.begin(), f.staff.end(),
                       [&](const StaffEntry& e) { return IsSameText(e.name, name); });
  };
  // Renames of staff who were on the staff and are now on it under the new name only.
  std::vector<StaffRename> renames;
  for (const std::string& pair : SplitStr(",", parts[3])) {
    StaffRename r{Trim(LineName(pair)), Trim(LineValue(pair))};
    // A rename whose names fail IsSafeName, or whose two names are the same, is ignored rather
    // than refused.
    if (!IsSafeName(r.from) || !IsSafeName(r.to) || IsSameText(r.from, r.to)) continue;
    // For example, a→b counts only if the old staff had a and not b, and the new staff has b and
    // not a.
    if (!listed(old, r.from) || listed(file, r.from) || !listed(file, r.to) || listed(old, r.to)) {
      continue;
    }
    const std::string target = JoinPath(office_folder_, r.to);
    // This refusal comes before the staff file is written, so nothing changes.
    if (DirExists(target) && !HoldsOnlyChosenIcon(target)) {
      return G("员工“") + r.to + G("”已经有自己的文件夹，不能把“") + r.from +
             G("”改成这个名称");
    }
    renames.push_back(std::move(r));
  }
  // If the staff file cannot be written, the reply is empty and no rename is carried out.
  if (!WriteStaffFile(file)) return "";
  for (const StaffRename& r : renames) {
    const std::string from = JoinPath(office_folder_, r.from);
    const std::string to = JoinPath(office_folder_, r.to);
    // A target folder that holds only a chosen icon is cleared away so that the renamed folder can
    // take its place.
    if (DirExists(to) && HoldsOnlyChosenIcon(to)) {
      DeleteFileAt(JoinPath(to, kIconFile));
      RemoveEmptyDir(to);
    }
    if (DirExists(from)) RenameFolder(from, to);
    const std::string shared = JoinPath(HallFolder(), "download");
    // The shared hall folder moves only when the new name has none yet; otherwise the old sharer
    // folder stays.
    if (DirExists(JoinPath(shared, r.from)) && !DirExists(JoinPath(shared, r.to))) {
      RenameFolder(JoinPath(shared, r.from), JoinPath(shared, r.to));
    }
    // Where colleagues let the old name in, they let the new one in.
    for (const StaffEntry& e : file.staff) {
      // Each current staff member's visitor file is searched, including the renamed member's own
      // file, which has already moved to the new name.
      const std::string list = JoinPath(JoinPath(office_folder_, e.name), kVisitorFile);
      TextList lines = SplitLines(ReadWholeFile(list));
      bool changed = false;
      for (std::string& line : lines) {
        if (IsSameText(StrBefore("=", line), r.from)) line = r.to, changed = true;
      }
      // Only changed lists are rewritten. A failed write throws after the staff file and folders
      // have already changed.
      if (changed && !WriteWholeFile(list, JoinLines(lines))) throw std::runtime_error("visitors");
    }
  }
  // Whoever left the staff, or got a new password, logs in again.
  for (const StaffEntry& before : old.staff) {
    // A staff member stays logged in only if their name and password are both unchanged. A renamed
    // member's old name is gone, so that session is dropped too.
    auto still = std::find_if(file.staff.begin(), file.staff.end(), [&](const StaffEntry& e) {
      return IsSameText(e.name, before.name) && e.password == before.password;
    });
    if (still == file.staff.end()) sessions_.DropStaff(before.name);
  }
  return "OK";
}

}  // namespace qirn
