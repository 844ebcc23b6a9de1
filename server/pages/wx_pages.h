// The WeChat accounting pages of port 8009 ("/WX..."): the client's page files with a script
// block that hands each page its values, the book list of a group, the operator choice, the
// main page, the report page and the work pages. Values enter a script as script strings and
// the HTML as HTML text; no page carries an operator's password.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"
#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

// The page of a "/WX..." path (compared whole, ASCII case ignored); "" for none.
std::string WxRequest(BookService& s, const HttpRequest& request);

// The book list of a group for the field list (name=value lines).
std::string WxLedgerPage(BookService& s, std::string_view host, const TextList& fields);
// The new-book page: no book is opened.
std::string WxNewBookPage(BookService& s, std::string_view host, const TextList& fields);

// The field lines of a request.
TextList FieldLinesOf(const HttpRequest& request);

// The error page of a wrong operator or password.
std::string WrongOperatorPage();
// The page that stands for a main page whose operator signed in with the password, or with a
// ticket sent in a form: it puts in its own place in the browser's history the main page's
// address (the request's fields but `pass`, as UTF-8) with `ticket` as its `pass`, so that
// neither the password nor a form post is kept there.
std::string SignedInPage(const HttpRequest& request, const std::string& ticket);
// True when the request's `pass` is to be answered with SignedInPage: a form post, or an
// address that carries no live ticket of the operator. A main page reached by an address with
// a live ticket hands that same ticket to its scripts.
bool WantsTicketAddress(MainWindow& window, std::string_view kind, const HttpRequest& request);
// The operator choice of a book: the operators as options, and either the password dialog or,
// with an owner's ticket (OwnerTicket), the administrator signed in at once with it.
// `script_head` are the script lines before bnclick; `para_tail` the open_main lines after the
// operator; `main_path` the main page's address ("WX_main", or the inventory one from a page
// that the accounting pages serve).
std::string OperatorChoicePage(const TextList& operators, const std::string& owner_ticket,
                               const std::string& login_class, const std::string& script_head,
                               const std::string& para_tail, std::string_view host,
                               std::string_view main_path = "WX_main");
// The last operator ("name<TAB>password<TAB>power...") whose power begins with "1"; "" when none.
std::string AdministratorOf(const TextList& operators);
// The books' operators as the WeChat pages of a kind of book ("wx", "jxc") sign them in.
// A ticket that signs the group's owner in as the book's administrator: for a phone user
// whose id is the group's (not from an office) when the book has an administrator; else "".
std::string OwnerTicket(MainWindow& window, std::string_view kind, std::string_view group,
                        std::string_view book, std::string_view id, std::string_view office,
                        const TextList& operators);
// The line of the first operator of that name when its password, or a live ticket of that
// operator of the book, was given; "" otherwise.
std::string SignedInOperator(MainWindow& window, std::string_view kind, std::string_view group,
                             std::string_view book, const TextList& operators,
                             std::string_view op, std::string_view pass);
// True when the request's `pass` is a ticket of the shape the pages carry that is no longer
// live: the server started again since, the ticket ran out, or its operator signed out.
bool EndedTicket(MainWindow& window, const HttpRequest& request);
// The page of an address whose book is no longer in its group (deleted or renamed since the
// address was kept): it says so and leads to the group's book list of the kind ("wx", "jxc").
std::string BookGonePage(const HttpRequest& q, std::string_view kind);
// The page for an address whose ticket has ended: it says the sign-in has ended (or, with
// `signed_out`, that its operator signed out) and leads to the book's operator choice (the
// inventory one for "jxc"), the operator chosen, for the password. With `come_back` the
// operator choice carries the request's page (`back`: its path and fields but `pass`), where the
// accounting main page sends the operator once signed in again.
std::string SignInEndedPage(std::string_view kind, const HttpRequest& request,
                            bool signed_out = false, bool come_back = false);
// "/WX_Logout": the request's ticket (`pass`) of its operator, group and book ends; "OK".
std::string WxLogout(MainWindow& window, std::string_view kind, const HttpRequest& request);

}  // namespace qirn
