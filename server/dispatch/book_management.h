// The book management behind port 8008 and the browser: open, create, import, upgrade, exists
// and lists of books, the user-state files, the developer marker values, and the small HTTP
// client of the maker's services.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

using Fields = std::vector<HttpField>;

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
// "R=1" when "<group folder>\<book>.wdb" or ".wdk" exists and is not marked by the list's
// delete, else "R=0".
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
