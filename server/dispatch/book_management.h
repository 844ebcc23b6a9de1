// Port 8008, the desktop client: the route table `DispatchService` and the book management it
// calls (open, create, import, upgrade, exists, lists), the user-state files, the developer
// marker values, and the small HTTP client of the maker's services.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

using Fields = std::vector<HttpField>;

// The port-8008 dispatcher: the path compared whole, ASCII case ignored, first match; an
// unknown path is answered with the path itself. Texts go out as plain text in code page 936.
void DispatchService(BookService& s, const HttpRequest& request, HttpReply& reply);
// True when the path is one of port 8008's built routes (else it is answered with itself).
bool IsDesktopRoutePath(std::string_view path);

// Installs the book routes on the window: the port-8008 table, `fun_proc` for "/Proc" and the
// browser's "/Web..." commands, the port-8009 book routes, the idle-book closer and the
// orderly close's wait for writing books. Call before MainWindow::Start.
void InstallBookRoutes(MainWindow& window, BookService& s);
// The same with the window's own book service, made here (300 slots a pool) and installed on
// the window for its life; other route Parts reach it through BooksOf.
BookService& InstallBookRoutes(MainWindow& window);
// The book service installed for the window; nullptr when none was.
BookService* BooksOf(MainWindow& window);

// ---- Book management (each given the client address and the request's fields) ----
std::string DoOpenData(BookService& s, std::string_view ip, const Fields& f);
std::string DoOpenDataOnly(BookService& s, std::string_view ip, const Fields& f);
std::string DoJxcOpenData(BookService& s, std::string_view ip, const Fields& f);
std::string DoDbCopyTo(BookService& s, std::string_view ip, const Fields& f);
std::string DoCopyToNewData(BookService& s, std::string_view ip, const Fields& f);
std::string DoCreateData(BookService& s, std::string_view ip, const Fields& f);
std::string DoCreateDataFrom(BookService& s, std::string_view ip, const Fields& f);
std::string DoBookExists(BookService& s, const Fields& f);
// Opens a book for the phone login and gives its information text ("" when refused).
std::string OpenDataByName(BookService& s, std::string_view group, std::string_view book);
// "R=1" when "<group folder>\<book>.wdb" or ".wdk" exists, else "R=0".
std::string BookFileExists(BookService& s, std::string_view group, std::string_view book);

// ---- User-state files ("user_state_<id>.txt", "user_state_i_<id>.txt" for the browser) ----
std::string InitUserState(BookService& s, const Fields& f, bool browser);
std::string ChkUserState(BookService& s, const Fields& f, bool browser);

// ---- Developer marker file "<data root>\_server.txt" ----
std::string ServerTxtValue(const MainWindow& w, std::string_view name);
std::string ServerTxtValues(const MainWindow& w, std::string_view name);

// The body of a GET of the address (read time-out 3000 ms); "" on any failure or error status.
std::string HttpGet(std::string_view url);

}  // namespace qirn
