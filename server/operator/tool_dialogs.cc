// The operator's tools: data move, folder pack, staff editor, idle folders, addresses and the
// default gateway.
#include "server/operator/tool_dialogs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/packed_file.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/group_folders.h"
#include "server/operator/console_command.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"

namespace qirn {
namespace {

// The texts returned to the operator by the tools below.
const std::string kNoIp = G("无法检测到本机IP");
const std::string kTargetExists = G("目的盘已存在数据");
const std::string kBooksOpen = G("有帐套正在使用，请先关闭");
const std::string kMoved = G("已迁移");
const std::string kFilesWord = G("个文件");
const std::string kNotMoved = G(",未成功");
const std::string kNoName = G("没有输入名称");
const std::string kReserved = G("限制名称");
const std::string kPunctuation = G("名称中不能含有标点符号");
const std::string kNameTaken = G("名称已存在");
const std::string kNoStaff = G("没有员工！");
const std::string kManagerNotStaff = G("管理员不在员工表中！");
// Plain literals, converted by G at each comparison in StaffDraft::Add.
const char* const kReservedNames[] = {"大厅", "财务", "进销存"};
const std::string kGatewayLine = G("默认网关:");

}  // namespace

std::string PhoneTestLink(std::string_view kind, std::string_view ip, std::string_view code,
                          int port) {
  // Without a local IP the operator gets the message instead of a link.
  if (ip.empty()) return kNoIp;
  const std::string host = "http://" + std::string(ip) + ":" + std::to_string(port);
  // "jxc" and "jxcm" open the inventory page, the latter with two more fixed parameters; any other
  // kind opens the general page.
  if (kind == "jxc") return host + "/jxc/wx/wx_look_jxc?&t=1&id=" + std::string(code);
  if (kind == "jxcm") {
    return host + "/jxc/wx/wx_look_jxc?&mm=1&openid=1234&t=1&id=" + std::string(code);
  }
  return host + "/wx_look?&t=1&id=" + std::string(code);
}

TextList FindUserNumbers(const std::string& data_root, std::string_view text) {
  TextList names;
  // An empty search finds nothing rather than every folder.
  if (text.empty()) return names;
  for (const DirEntry& e : ListDir(JoinPath(data_root, "userdata"))) {
    // Only folders, and none whose name starts with '.'.
    if (!e.is_dir || e.name.empty() || e.name[0] == '.') continue;
    if (FindGbkText(e.name, text) != std::string_view::npos) names.push_back(e.name);
  }
  SortByTextOrder(names);
  return names;
}

void SettleBooksInTree(const std::string& folder) {
  folder_walk::WalkTree(folder, false, [](const std::string& file, const std::string&,
                                          const DirEntry& e) {
    const std::string ext = folder_walk::ExtOf(e.name);
    // Each ".wdb" or ".jdb" file, in any letter case, has its log written in.
    if (!e.is_dir && (IsSameText(ext, "wdb") || IsSameText(ext, "jdb"))) SettleBookFiles(file);
  });
}

// The books of a tree held still (see CopyHold) while their files are read and moved; without
// the server's pools (a tool run apart), what their logs hold is written in. False when one
// could not be held, or, unless `open_ones_too`, when one was open.
bool HoldBooksStill(BookService* books, const std::string& folder, std::vector<CopyHold>& holds,
                    bool open_ones_too = false) {
  // Without the server's pools no book can be open, so settling the files is enough.
  if (books == nullptr) {
    SettleBooksInTree(folder);
    return true;
  }
  bool any_open = false;
  if (!HoldBooksInTree(*books, folder, holds, &any_open)) return false;
  if (any_open && !open_ones_too) {
    // Clearing the list gives up the holds already taken before refusing.
    holds.clear();
    return false;
  }
  return true;
}

std::string MoveGroupData(MainWindow& window, GroupFolders* folders, std::string_view number,
                          std::string_view target_root) {
  // An unsafe number gives "" and nothing is touched.
  if (!IsSafeName(number)) return "";
  const std::string source = folders != nullptr
                                 ? folders->GetGroupPath(number)
                                 : JoinPath(JoinPath(window.data_root(), "userdata"), number);
  if (source.empty() || !DirExists(source)) return source + G("  不存在！");
  const std::string target =
      JoinPath(JoinPath(JoinPath(target_root, "qirn"), "userdata"), number);
  // An existing target is never overwritten; the move is refused.
  if (DirExists(target)) return kTargetExists;
  // Every book of the organisation stays still until its files are moved: none is open, and
  // none opens meanwhile.
  std::vector<CopyHold> holds;
  // The holds last until this function returns, across the copy and the deletion.
  if (!HoldBooksStill(BooksOf(window), source, holds)) return kBooksOpen;
  TextList files;
  ListFilesTree(source, files);
  // When the target cannot be made, every file counts as not moved.
  if (!ForceDirectories(target)) return kNotMoved + std::to_string(files.size()) + kFilesWord;
  const std::string source_disk = DiskPath(source);
  int moved = 0, failed = 0;
  TextList copied;
  for (const std::string& file : files) {
    // The path relative to the source: for a source ".../123" and a file ".../123/a/b.wdb",
    // "a/b.wdb" becomes "a\b.wdb" under the target.
    const std::string rel = Utf8ToGbk(DiskPath(file).substr(source_disk.size() + 1));
    const std::string to = JoinPath(target, ReplaceChar(rel, '/', '\\'));
    // A copy counts only when its size equals the original's.
    const bool ok = ForceDirectories(ParentFolder(to)) && CopyFileTo(file, to, true) &&
                    FileSizeOf(to) == FileSizeOf(file);
    ok ? ++moved : ++failed;
    if (ok) copied.push_back(file);
  }
  if (failed > 0) {
    // Nothing changes: the organisation stays where it was, whole.
    DeleteTree(target, true);
    return kMoved + "0" + kFilesWord + kNotMoved + std::to_string(failed) + kFilesWord;
  }
  // The source keeps "move_path.txt" naming the target; if it cannot be written, the copy is
  // removed and the source stays in use.
  if (!SaveText(target, JoinPath(source, "move_path.txt"))) {
    DeleteTree(target, true);
    return kMoved + "0" + kFilesWord;
  }
  // Later lookups of the group's path are not answered from the cache.
  if (folders != nullptr) folders->ClearCache();
  // Every copy is on the disk: the originals go, for good once the move is told done.
  for (const std::string& file : copied) {
    // "move_path.txt" is the one original kept; only files that were copied are deleted, and
    // folders stay.
    if (!IsSameText(StrAfterLast("\\", file), "move_path.txt"))
      DeleteFileAt(file, Durability::kSynced);
  }
  return kMoved + std::to_string(moved) + kFilesWord;
}

std::string PackFolderAsked(std::string_view folder, std::string_view mask,
                            const std::function<bool(std::string_view)>& ask,
                            BookService* books) {
  // A missing folder or no way to ask gives "" silently, as does each "no" below.
  if (!DirExists(folder) || !ask) return "";
  if (!ask(G("打包 ") + std::string(folder) + G(" 吗？"))) return "";
  // The package goes beside the folder as "<folder>.vsk".
  const std::string target = std::string(folder) + ".vsk";
  if (FileExists(target) &&
      !ask(G("打包文件 ") + target + G(" 已经存在，覆盖吗？"))) {
    return "";
  }
  // The books packed are held still while they are read: each holds every command answered.
  std::vector<CopyHold> holds;
  // open_ones_too lets open books be packed; only a book that cannot be held refuses.
  if (!HoldBooksStill(books, std::string(folder), holds, /*open_ones_too=*/true)) return kBooksOpen;
  PackFolder(folder, mask, target);
  return G("打包完毕，文件： ") + target;
}

std::string StaffDraft::Add(std::string_view name_in, std::string_view password) {
  // The name is trimmed before every check; "" means the entry was added.
  const std::string name = Trim(name_in);
  if (name.empty()) return kNoName;
  for (const char* reserved : kReservedNames) {
    if (name == G(reserved)) return kReserved;
  }
  if (!IsPlainName(name)) return kPunctuation;
  for (const std::string& e : entries) {
    // A name already in the draft, in any letter case, is refused.
    if (IsSameText(StrBefore("=", e), name)) return kNameTaken;
  }
  // Each entry is "<name>=<password>", the password trimmed too.
  entries.push_back(name + "=" + Trim(password));
  return "";
}

std::string StaffDraft::Save(std::string_view office_folder) const {
  if (entries.empty()) return kNoStaff;
  // Lines end in CRLF: org first, then one "user=" line per entry, then the manager; for org "A",
  // one entry "li=1" and manager "li" the text is "org=A\r\nuser=li=1\r\nmanager=li\r\n".
  std::string text = "org=" + Trim(org) + "\r\n";
  for (const std::string& e : entries) text += "user=" + e + "\r\n";
  const std::string boss = Trim(manager);
  if (!boss.empty()) {
    bool known = false;
    // The manager must equal some staff name, in any letter case.
    for (const std::string& e : entries) known = known || IsSameText(StrBefore("=", e), boss);
    if (!known) return kManagerNotStaff;
    text += "manager=" + boss + "\r\n";
  }
  ForceDirectories(office_folder);
  if (!WriteWholeFile(JoinPath(office_folder, "user.txt"), text)) {
    // A failed write throws instead of returning a message.
    throw FileError("user.txt not written");
  }
  return "";
}

TextList FindIdleUsers(const std::string& data_root, DateTime today) {
  TextList lines;
  const std::string userdata = JoinPath(data_root, "userdata");
  for (const DirEntry& e : ListDir(userdata)) {
    if (!e.is_dir || e.name.empty() || e.name[0] == '.') continue;
    DateTime newest = 0;
    bool any = false;
    // Only files directly in the folder count; subfolders are skipped.
    for (const DirEntry& f : ListDir(JoinPath(userdata, e.name))) {
      if (f.is_dir) continue;
      any = true;
      newest = std::max(newest, f.date_time);
    }
    // A folder with no such file is listed by its bare name; RemoveEmptyIdleUsers takes only
    // these.
    if (!any) {
      lines.push_back(e.name);
    } else if (today - static_cast<int>(newest) > 365) {
      lines.push_back(e.name + "\t[" + FormatDateByCode(0, static_cast<int>(newest)) + "]");
    }
  }
  return lines;
}

bool MoveFolderChecked(const std::string& source, const std::string& target,
                       BookService* books) {
  // Paths under three characters, such as "" or a bare root, are refused.
  if (source.size() < 3 || !DirExists(source)) return false;
  std::vector<CopyHold> holds;
  if (!HoldBooksStill(books, source, holds)) return false;
  TextList files;
  ListFilesTree(source, files);
  const std::string source_disk = DiskPath(source);
  for (const std::string& file : files) {
    const std::string rel = Utf8ToGbk(DiskPath(file).substr(source_disk.size() + 1));
    const std::string to = JoinPath(target, ReplaceChar(rel, '/', '\\'));
    if (!ForceDirectories(ParentFolder(to)) || !CopyFileTo(file, to, false) ||
        FileSizeOf(to) != FileSizeOf(file)) {
      return false;  // the source stays whole
    }
  }
  // Every copy is on the disk: the source goes, for good before the move is told done.
  return DeleteTree(source, true, Durability::kSynced) && !DirExists(source);
}

bool RemoveFileLessFolder(const std::string& folder) {
  if (folder.empty() || !DirExists(folder)) return false;
  TextList files;
  ListFilesTree(folder, files);
  // Any file at any depth keeps the folder; one holding only empty folders is removed.
  if (!files.empty()) return false;
  return DeleteTree(folder, true, Durability::kSynced) && !DirExists(folder);
}

TextList MoveIdleUsers(const std::string& data_root, const TextList& lines, BookService* books) {
  TextList left;
  const std::string userdata = JoinPath(data_root, "userdata");
  const std::string bak = JoinPath(data_root, "userdata_bak");
  for (const std::string& line : lines) {
    const std::string name = StrBefore("\t", line);
    const std::string folder = JoinPath(userdata, name);
    // An unsafe name is never touched; a file-less folder is removed, any other moves to
    // "userdata_bak".
    const bool done = IsSafeName(name) &&
                      (RemoveFileLessFolder(folder) ||
                       MoveFolderChecked(folder, JoinPath(bak, name), books));
    // The returned lines are those still to do, so the list shows what is left.
    if (!done) left.push_back(line);
  }
  return left;
}

TextList RemoveEmptyIdleUsers(const std::string& data_root, const TextList& lines) {
  TextList left;
  for (const std::string& line : lines) {
    const bool dated = line.find('\t') != std::string::npos;
    // A dated line is always left; an undated one goes only if its folder has no file now.
    if (dated || !IsSafeName(line) ||
        !RemoveFileLessFolder(JoinPath(JoinPath(data_root, "userdata"), line))) {
      left.push_back(line);
    }
  }
  return left;
}

void HalveList(TextList& lines) {
  const size_t half = lines.size() / 2;
  // The first half goes only when half exceeds 1: 5 lines keep the last 3, while 3 lines stay
  // unchanged.
  if (half > 1) lines.erase(lines.begin(), lines.begin() + static_cast<long>(half));
}

std::vector<DefaultRoute> DefaultRoutesOfIpRoute(std::string_view output) {
  std::vector<DefaultRoute> routes;
  for (const std::string& line : SplitLines(std::string(output))) {
    // A line such as "default via <gateway> dev <device> ..." gives its gateway and device.
    const TextList words = SplitStr(" ", Trim(line));
    if (words.empty() || words[0] != "default") continue;
    DefaultRoute route;
    // Stops one word short, so each keyword has a word after it.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
      if (words[i] == "via") route.gateway = words[i + 1];
      if (words[i] == "dev") route.device = words[i + 1];
    }
    // Routes without an IPv4 gateway, such as "default dev <device>", are dropped.
    if (IsIPv4Text(route.gateway)) routes.push_back(route);
  }
  return routes;
}

std::vector<DefaultRoute> DefaultRoutesOfRouteTable(std::string_view table) {
  constexpr unsigned long kGatewayFlag = 0x2;  // RTF_GATEWAY
  std::vector<DefaultRoute> routes;
  const TextList lines = SplitLines(std::string(table));
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line names the columns
    TextList cells;  // trimmed; the empty ones (a doubled tab) left out
    for (std::string& cell : SplitStr("\t", lines[i])) {
      if (!cell.empty()) cells.push_back(std::move(cell));
    }
    // A default route has destination and mask both zero; the mask is the eighth cell.
    if (cells.size() < 8 || cells[1] != "00000000" || cells[7] != "00000000") continue;
    const unsigned long flags = std::strtoul(cells[3].c_str(), nullptr, 16);
    // A route without the gateway flag has no gateway to show.
    if ((flags & kGatewayFlag) == 0) continue;
    // The gateway as the address's bytes in memory, written as one number.
    in_addr gateway{static_cast<in_addr_t>(std::strtoul(cells[2].c_str(), nullptr, 16))};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &gateway, text, sizeof text) != nullptr) {
      routes.push_back({cells[0], text});
    }
  }
  return routes;
}

namespace {

std::vector<DefaultRoute> DefaultRoutes(std::string_view folder) {
  std::vector<DefaultRoute> routes =
      DefaultRoutesOfIpRoute(RunConsoleCommand("ip -4 route show default", folder));
  // When the ip command yields nothing, the kernel's route table is read instead.
  if (!routes.empty()) return routes;
  std::ifstream table("/proc/net/route");
  std::ostringstream text;
  text << table.rdbuf();
  return DefaultRoutesOfRouteTable(text.str());
}

}  // namespace

TextList FixedIpLines(std::string_view folder) {
  struct Interface {
    std::string name;
    TextList lines;
  };
  std::vector<Interface> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      // Addresses other than IPv4, and the loopback interface, are left out.
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
          (a->ifa_flags & IFF_LOOPBACK)) {
        continue;
      }
      char addr[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, addr,
                  sizeof addr);
      // An address without a netmask shows an empty mask.
      if (a->ifa_netmask != nullptr) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                    sizeof mask);
      }
      auto it = std::find_if(interfaces.begin(), interfaces.end(),
                             [&](const Interface& i) { return i.name == a->ifa_name; });
      // Interfaces keep the order first seen; insert gives the new element's iterator.
      if (it == interfaces.end()) it = interfaces.insert(interfaces.end(), {a->ifa_name, {}});
      it->lines.push_back(G("IPv4 地址:") + addr);
      it->lines.push_back(G("子网掩码:") + mask);
    }
    ::freeifaddrs(list);
  }
  std::vector<DefaultRoute> routes = DefaultRoutes(folder);
  TextList lines;
  for (Interface& i : interfaces) {
    lines.insert(lines.end(), i.lines.begin(), i.lines.end());
    for (auto r = routes.begin(); r != routes.end();) {
      if (r->device != i.name) {
        ++r;
        continue;
      }
      lines.push_back(kGatewayLine + r->gateway);
      // Each route is erased once shown, so no gateway is listed twice.
      r = routes.erase(r);
    }
  }
  // A default route through an interface without an IPv4 address of its own comes last.
  for (const DefaultRoute& r : routes) lines.push_back(kGatewayLine + r.gateway);
  return lines;
}

}  // namespace qirn
