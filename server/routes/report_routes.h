// The statement routes: port 8008's "/ReportData" (the report-item calculator's commands for
// the desktop client) and port 8009's web statements, layout views and book list.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"
#include "server/pages/page_statements.h"

namespace qirn {

class BookService;
class MainWindow;
class TBaseData;
class TVReport;

// "/ReportData": GetReportData_XJ, GetReportData_XJ_Year, GetKmJD or GetReport_Data on the
// book, read only and unlogged. Empty when the book is missing, busy or the command unknown;
// a book that does not exist is never created.
std::string DoReportData(BookService& s, const std::vector<HttpField>& fields);
void ReportDataRoute(BookService& s, const HttpRequest& request, HttpReply& reply);

// A statement of the book as grid text; `second` (when not empty) is the name the format is
// read under, `type` "0" period, "1" quarter, "2" year.
std::string WebReport(BookService& s, const std::string& name, const std::string& second,
                      const std::string& type, const std::vector<HttpField>& fields);
// The stored layout (or, with `restore`, its "def_" copy when there is one) as grid values.
std::string WebReportDesign(BookService& s, const std::vector<HttpField>& fields, bool restore);
// "v=<book>" CR LF for every book of the group.
std::string WebLedgerList(BookService& s, const std::vector<HttpField>& fields);

// Installs the port-8009 statement routes on the window.
void InstallReportRoutes(MainWindow& window, BookService& s);

}  // namespace qirn
