// The operator's tools of the headless window: the phone-test link, moving one
// organisation's data to another disk, packing a folder, the office staff editor, the finder
// of idle organisation folders and the local addresses. A data move copies and checks every
// file before the organisation is pointed at its new place; nothing is lost when it fails.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "common/text.h"

namespace qirn {

class BookService;
class GroupFolders;
class MainWindow;

// The phone pages' test link for a kind ("jxc", "jxcm", else the accounting pages) and a test
// code, on the phone pages' port; "无法检测到本机IP" when the address is empty.
std::string PhoneTestLink(std::string_view kind, std::string_view ip, std::string_view code,
                          int port = 8009);

// The number finder: the organisation folders of "<data root>\userdata" (names not beginning
// with ".") whose name holds the text, compared exactly, sorted; none for an empty text.
TextList FindUserNumbers(const std::string& data_root, std::string_view text);

// Moves the organisation's folder to "<target root>\qirn\userdata\<number>": every file is
// copied and checked, then "move_path.txt" in the old folder names the new one, the group
// cache is emptied and the old copies are deleted. Refused while a book of the group is open,
// and when the target exists ("目的盘已存在数据"). A failed copy removes the new folder and
// changes nothing. The message for the operator.
std::string MoveGroupData(MainWindow& window, GroupFolders* folders, std::string_view number,
                          std::string_view target_root);

// Writes into each book of the tree (".wdb", ".jdb") what a crash left in its log, before the
// tree is copied or moved: the copies hold the books whole and no log is left behind.
void SettleBooksInTree(const std::string& folder);

// Packs the files of the folder tree matching the mask into "<folder>.vsk", after the questions
// of the dialog; the message for the operator ("" when not asked to or answered No).
std::string PackFolderAsked(std::string_view folder, std::string_view mask,
                            const std::function<bool(std::string_view)>& ask,
                            BookService* books = nullptr);

// The staff editor's list and its checks, with the messages of the dialog.
struct StaffDraft {
  std::string org;
  TextList entries;  // "<name>=<password>"
  std::string manager;

  // Adds a member; "" or the refusal ("没有输入名称", "限制名称", "名称中不能含有标点符号",
  // "名称已存在").
  std::string Add(std::string_view name, std::string_view password);
  // Writes "<folder>\user.txt"; "" or the refusal ("没有员工！", "管理员不在员工表中！"),
  // in which case the file is unchanged.
  std::string Save(std::string_view office_folder) const;
};

// Organisation folders of "<data root>\userdata" whose newest file is more than 365 days old
// ("<name>\t[<date>]") or that hold no file ("<name>").
TextList FindIdleUsers(const std::string& data_root, DateTime today);
// "减一半": when n div 2 is more than 1, the first n div 2 lines go.
void HalveList(TextList& lines);

// Copies every file of the source tree to the same place under the target (replacing), checks
// each copy's size, and only when all arrived deletes the source tree, for good (a power cut
// never brings it back beside its copies). False (source whole) otherwise, and for a source
// path shorter than 3 characters. With the server's books, those of the tree are held still
// meanwhile (false when one is open or stays busy).
bool MoveFolderChecked(const std::string& source, const std::string& target,
                       BookService* books = nullptr);
// Removes a folder whose tree holds no file at all; true when it is gone for good.
bool RemoveFileLessFolder(const std::string& folder);
// "移走": each line's folder of "userdata" goes to "userdata_bak" (a folder without any file is
// removed instead); the lines not handled are given back.
TextList MoveIdleUsers(const std::string& data_root, const TextList& lines,
                       BookService* books = nullptr);
// "删除空的": the lines without a date whose folder holds no file are removed with it.
TextList RemoveEmptyIdleUsers(const std::string& data_root, const TextList& lines);

// A default route of the routing table: its interface and its gateway (an IPv4 address).
struct DefaultRoute {
  std::string device;
  std::string gateway;
};
// The default routes named in the output of "ip -4 route show default" ("default via <gateway>
// dev <device> ..."), and in the routing table's text (/proc/net/route); a route without an
// IPv4 gateway is left out.
std::vector<DefaultRoute> DefaultRoutesOfIpRoute(std::string_view output);
std::vector<DefaultRoute> DefaultRoutesOfRouteTable(std::string_view table);

// The fixed-address help's lines: for each network interface but loopback, "IPv4 地址:<address>"
// and "子网掩码:<mask>" of each of its addresses, then "默认网关:<gateway>" of each default route
// through it. The routes are read from "ip -4 route show default" run in the folder, else from
// the routing table.
TextList FixedIpLines(std::string_view folder);

}  // namespace qirn
