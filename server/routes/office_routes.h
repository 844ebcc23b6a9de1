// Port 80, the cloud office's web site: the route table `DispatchOffice`, the request's
// parameters text, and the single-file multipart upload that port 8010 shares.
// Everything but the login form, the login and the web root's files needs a live session.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "server/http/http_request.h"

namespace qirn {

class MainWindow;
class TWebFun;

// Makes the office module for the window (web root and office folder of the window), keeps it
// for the window's life and installs the port-80 routes. Call before MainWindow::Start.
std::shared_ptr<TWebFun> InstallOfficeRoutes(MainWindow& window);

void DispatchOffice(MainWindow& window, TWebFun& web, const HttpRequest& request,
                    HttpReply& reply);

// Body fields (a POST body split at "&", each part URL-decoded) and then the query's fields,
// as name=value lines; trimmed. In the encoding the client sent.
std::string ReadRequestParams(const HttpRequest& request);

// Saves the file of a single-file multipart body into folder (made when missing) as
// "<stem>.<ext of the sent name>", or under the sent name when stem is empty. Gives the full
// name of the saved file, a message, or "" when the body holds no usable file.
// `sent`, when given, gets the name as the client sent it (UTF-8, its last path part).
std::string SaveUploadedFile(const HttpRequest& request, std::string_view folder, bool overwrite,
                             std::string_view stem, std::string* sent = nullptr);
// The file name of an upload head's "Content-Disposition" line, or ".dat".
std::string UploadFileName(std::string_view head);
// The same as the client sent it (UTF-8, its last path part; "" when there is none).
std::string SentUploadName(std::string_view head);
std::string SentDispositionName(std::string_view value);
// The name as stored: the sent name in code page 936, cleaned. A character the code page lacks
// stands as "?", so that the safe-name check refuses the upload rather than store it under a
// name the sender never chose.
std::string DispositionFileName(std::string_view value);
// "," and "=" (the office's command separators) become "-"; "&" is a file name's own character
// and stays.
std::string CleanUploadName(std::string_view text);

}  // namespace qirn
