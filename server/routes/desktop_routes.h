// Port 8008, the desktop client: the route table `DispatchService` over the book management,
// the dispatchers and the statement routes, and the installing of the book routes.
#pragma once
#include <string_view>

#include "server/dispatch/book_management.h"
#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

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
// the window for its life; other routes reach it through BooksOf.
BookService& InstallBookRoutes(MainWindow& window);

}  // namespace qirn
