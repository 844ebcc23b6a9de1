// TWebFun: the cloud office behind port 80 - the office folder and its staff file, login and
// its sessions, the office commands (hall chat, shared files, staff folders, visitors, staff
// settings), attendance and the income and expense book. One object serves every port-80
// thread: each read-modify-write of an office file runs under one lock, so no write is lost.
// Every command acts for the logged-in caller only; names from requests never leave the
// office folder, and stored texts reach a page only escaped.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "office/office_sessions.h"

namespace qirn {

struct StaffEntry {
  std::string name;
  std::string password;
};

// The staff file as read: the organisation (the last org line), the staff in file order and
// the manager lines' values (first and last; empty when there is none).
struct StaffFile {
  bool exists = false;
  std::string org;
  std::vector<StaffEntry> staff;
  std::string first_manager;
  std::string last_manager;
};

struct LoginResult {
  std::string reply;  // the main page, or a refusal message
  std::string staff;  // the staff member as stored in the staff file; "" when refused
};

class TWebFun {
 public:
  TWebFun() = default;
  TWebFun(const TWebFun&) = delete;
  TWebFun& operator=(const TWebFun&) = delete;

  void SetFolders(std::string web_root, std::string office_folder);
  const std::string& web_root() const { return web_root_; }
  const std::string& office_folder() const { return office_folder_; }
  OfficeSessions& sessions() { return sessions_; }
  // Holds the office files' lock (recursive) for a caller outside the module (uploads).
  std::unique_lock<std::recursive_mutex> LockFiles() {
    return std::unique_lock<std::recursive_mutex>(files_mu_);
  }

  // ---- staff file and login ----
  std::string UserFile() const;
  StaffFile ReadStaffFile();
  std::string LoginFormPage();
  LoginResult Login(std::string_view params, std::string_view host);
  void WriteDefaultUsers(std::string_view file);
  std::string ManagerName();
  bool IsManager(std::string_view staff);
  std::string UserIcon(std::string_view name);

  // ---- who may read and write a staff folder (caller: the session's staff member) ----
  // The caller's own folder; the hall's shared files ("大厅" with a sub-folder under
  // "download") for everyone; a colleague's folder whose visitor list names the caller.
  bool CanRead(std::string_view caller, std::string_view owner, std::string_view sub);
  bool CanWrite(std::string_view caller, std::string_view owner, std::string_view sub);
  // "<office folder>\<owner>[\<sub>]", or "" when a part is no safe name.
  std::string StaffPath(std::string_view owner, std::string_view sub);
  // A file named by a sub-folder and a file text that may itself hold folders ("<sharer>\<file>"
  // of the hall's shared files): the folders move into *sub_out, the last name into *leaf.
  // False when the whole is no safe relative path or names no file.
  static bool SplitFileName(std::string_view sub, std::string_view file, std::string* sub_out,
                            std::string* leaf);

  // ---- office commands ----
  // Runs the command for the caller and URL-encodes its reply. An unknown command, or a
  // caller who is not logged in (empty), gets an empty reply.
  std::string Command(std::string_view command, std::string_view text, std::string_view caller);

  void SendChat(std::string_view sender, std::string_view message);
  std::string GetChat(std::string_view staff, std::string_view from, int chat_width,
                      int file_width);
  std::string ChatItemHtml(int n, int width, std::string_view file, std::string_view staff);
  std::string MoreLinkHtml(int n);
  std::string ToolRowHtml(std::string_view staff);
  std::string CardIconHtml(std::string_view staff);
  std::string BusinessIconHtml(std::string_view staff);
  std::string HallFilesHtml(std::string_view staff, int width);
  std::string HallFileHtml(int i, int width, bool deletable, std::string_view file,
                           std::string_view sharer);
  std::string GetPath(std::string_view staff, std::string_view owner, int width,
                      std::string_view sub);
  std::string FileItemHtml(int i, int width, bool deletable, bool folder, std::string_view name);
  std::string GetVisitor(std::string_view owner, std::string_view visitor);
  std::string SetVisitor(std::string_view owner, std::string_view visitor, std::string_view flag);
  std::string GetUsers(std::string_view staff);
  std::string UserCardHtml(std::string_view viewer, std::string_view colleague);

  // ---- attendance and the income and expense book ----
  std::string MyCard(std::string_view name);
  std::string MyBusiness(std::string_view text);
  void RememberBusinessValue(std::string_view value, std::string_view kind, int max_count);
  std::string BusinessList(std::string_view kind);
  // The clock-in records of the days from first through last (dates year-month-day): one line
  // "<date>\t<name>\t<times>" per staff member and day, in date order; the manager's reading
  // holds every staff member's, anybody else's only their own.
  std::string CardDays(std::string_view staff, std::string_view first, std::string_view last);
  // The workbook of the range in the parameters, written into out_folder (which must exist)
  // under a free name; gives its full name.
  std::string CardSheet(std::string_view params, std::string_view out_folder);
  std::string BusinessSheet(std::string_view params, std::string_view out_folder);
  // The rows of the two sheets (tab-separated lines, CR LF), as written into the workbooks.
  std::string CardRows(std::string_view params, std::string* first_date, std::string* last_date);
  std::string BusinessRows(std::string_view params, std::string* first_date,
                           std::string* last_date);

  // The command operations with the caller's rights checked (office_commands.cc and
  // office_folders.cc); each takes the command's text and gives the plain reply.
  std::string CmdSendChat(std::string_view caller, std::string_view text);
  std::string CmdGetChat(std::string_view caller, std::string_view text);
  std::string CmdGetPath(std::string_view caller, std::string_view text);
  std::string CmdCreateFolder(std::string_view caller, std::string_view text);
  std::string CmdDeleteFile(std::string_view caller, std::string_view text);
  std::string CmdGetVisitor(std::string_view caller, std::string_view text);
  std::string CmdSetVisitor(std::string_view caller, std::string_view text);
  std::string CmdGetUsers(std::string_view caller, std::string_view text);
  std::string CmdUpdatePass(std::string_view caller, std::string_view text);
  std::string CmdSetIcon(std::string_view caller, std::string_view text);
  std::string CmdPasteFile(std::string_view caller, std::string_view text);
  std::string CmdRenameFile(std::string_view caller, std::string_view text);
  std::string CmdPrintFile(std::string_view caller, std::string_view text);
  std::string CmdMyCard(std::string_view caller, std::string_view text);
  std::string CmdMyBusiness(std::string_view caller, std::string_view text);
  std::string CmdGetCard(std::string_view caller, std::string_view text);
  std::string CmdInitGetEmp(std::string_view caller, std::string_view text);
  std::string CmdInitSetEmp(std::string_view caller, std::string_view text);

 private:
  std::string HallFolder() const;
  // Writes a hall message file for the sender and now under a name no other message has.
  void WriteHallMessage(std::string_view sender, std::string_view text);
  bool WriteStaffFile(const StaffFile& file);
  std::string SheetRows(std::string_view params, std::string_view folder_name, size_t keep,
                        bool with_totals, std::string* first_date, std::string* last_date);
  std::string WriteSheet(const std::string& rows, std::string_view out_folder,
                         const std::string& first, const std::string& last);

  std::string web_root_;
  std::string office_folder_;
  OfficeSessions sessions_;
  std::recursive_mutex files_mu_;
};

// Splits a command text at "=" into n fields; the last holds the rest (it may hold "=").
std::vector<std::string> SplitCommandFields(std::string_view text, size_t n);
// name=value lines, a later line of the same name winning; "" when absent.
std::string LineParam(std::string_view text, std::string_view name);

}  // namespace qirn
