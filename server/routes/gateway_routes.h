// Port 8009's routes after the browser commands: the WeChat pages, the picture link of a book,
// QR pictures, downloads of books, journals, handed-over books and workbooks, and, last, the
// tag-line pages; and the book template list of the browser client.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

// Installs these routes on the window (the fallback of the gateway and its fixed "/Web_"
// routes built here). Called by InstallBookRoutes.
void InstallGatewayRoutes(MainWindow& window, BookService& s);

// The routes in their order; an unknown path goes to the tag-line pages.
void DispatchGatewayRoutes(BookService& s, const HttpRequest& request, HttpReply& reply);

// "/Web_ReadBookModal": the "*.wmd" templates of the group folder, then those of
// "<data root>\modal" (when that is another folder), one name a line without extension.
std::string ReadBookModal(BookService& s, const std::vector<HttpField>& fields);

// The downloads. A name from the request must be a safe name; nothing is made on disk.
// "/download_book": the book "<gpname>\<filename>" (".jdb" for ext "jdb", else ".wdb") copied
// while no command runs on it into "Download\tmp", the copy gone once the reply holds it
// (whether or not it is sent whole); "/download_book_bak": its journal ".wdd". Both
// "文件不存在" when missing; a book above 100 MB "文件太大".
void DownloadBook(BookService& s, const HttpRequest& request, HttpReply& reply, bool journal);
// "/download_book_to": the book waiting for the group in "upload\to\<gpname>", taken away once
// it was sent whole.
void DownloadBookTo(BookService& s, const HttpRequest& request, HttpReply& reply);
// "/code2" of ports 8009 and 80: a JPEG ("image/jpg") of the QR code of the text (GBK, given
// to the encoder as UTF-8). Nothing is answered for a text no symbol can hold.
void QrCodeReply(std::string_view gbk_text, HttpReply& reply);
// "/download_excel": a workbook that an export left in "Download\tmp", named `alsname`.
void DownloadExcel(BookService& s, const HttpRequest& request, HttpReply& reply);

}  // namespace qirn
