// Port 8010, the file port: voucher-picture and book uploads, books handed to another group,
// voucher pictures, static pages and parameter pages.
// Every name taken from a request stays inside its folder; an upload that saved nothing is
// never answered "OK"; a book handed over never replaces one not yet fetched.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "server/http/http_request.h"
#include "server/pages/page_params.h"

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
  std::string sent_name;  // as the client sent it (UTF-8, its last path part)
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

}  // namespace qirn
