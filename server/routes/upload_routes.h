// Port 8010, the file port: voucher-picture and book uploads, books handed to another group,
// voucher pictures and static pages, and the parameter pages that ports 80 and 8010 build.
// Every name taken from a request stays inside its folder; an upload that saved nothing is
// never answered "OK"; a book handed over never replaces one not yet fetched.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "server/http_request.h"

namespace qirn {

class GroupFolders;
class MainWindow;

// Installs the port-8010 routes on the window (the book routes must be installed first: the
// group folders are theirs). Call before MainWindow::Start.
void InstallUploadRoutes(MainWindow& window);
// The same on the group folders of a book service already installed (tests).
void InstallUploadRoutes(MainWindow& window, GroupFolders& folders);
void DispatchUploads(MainWindow& window, GroupFolders& folders, const HttpRequest& request,
                     HttpReply& reply);

// The one file of a single-file multipart body: its sent name (".dat" when it has none) and
// its bytes, a view into the body. False for a body of 9 bytes or less, a head without an empty line within 10,000
// bytes, or nothing after the head.
struct UploadPart {
  std::string file_name;
  std::string_view content;
};
bool ReadUploadPart(std::string_view body, UploadPart& part);

// The uploaded picture fitted into 1000 by 1000 pixels saved as "<folder>\<name>" (the sent
// name when `name` is empty), replacing a file of that name. The full name, or "" when the
// body holds no file, the name is unsafe or the bytes are no JPEG.
std::string SavePostBodyTo(std::string_view body, std::string_view folder, std::string_view name);

// "<data root>\web\<name>" of a request path when the name is a safe relative path; a missing
// file is extracted from the resource named FileNameSafe(name) when there is one. "" when the
// name is unsafe.
std::string WebFilePath(MainWindow& window, std::string_view path);
// The parameters as a script block before the page; "ledger.php" first rewrites them (with
// `folders`; without, the ledger page's parameters are taken as they stand).
std::string WebParamPage(MainWindow& window, GroupFolders* folders, std::string_view host,
                         std::string_view page, std::string_view params);
// Rewrites the ledger page's parameters, making a new group's folder with the sample book;
// the new group is logged with the caller's name ("web", "wx").
TextList LedgerUserParams(MainWindow& window, GroupFolders& folders, std::string_view host,
                          const TextList& params, std::string_view caller = "web");
// What a book list's parameters make of a group met for the first time: where its folder
// goes (FolderOf(group), "" for none), the sample book in the data root copied into it under
// its name there, and the log line's head before the date.
struct NewGroupBooks {
  std::function<std::string(const std::string&)> folder_of;
  std::string sample, copy_name, log_head;
};
// The parameters id, gpname (the id when empty), server_ip and look of a book list, a new
// group's folder made as `made` gives; the new group logged with the caller's name.
TextList BookListParams(MainWindow& window, const NewGroupBooks& made, std::string_view host,
                        const TextList& params, std::string_view caller);
// The parameters as the script array "para_list" before the page.
std::string WebParamListPage(MainWindow& window, std::string_view page, std::string_view params);

}  // namespace qirn
