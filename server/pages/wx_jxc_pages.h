// The WeChat inventory pages of port 8009 (under "/jxc/wx/" and behind "/WXJXC"): the client's
// files from the inventory web folder, the inventory book list of a group with its fixed-book
// rules, the operator choice and the main page of an inventory book.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"
#include "server/http/http_request.h"

namespace qirn {

class BookService;

// A request under "/jxc/wx/" (`name` the path after its third "/") or behind "/WXJXC" (`name`
// the whole path). Pictures are served as files; other answers are the reply's text.
void WxJxcRequest(BookService& s, const HttpRequest& request, std::string_view name,
                  HttpReply& reply);

// The inventory book list of a group for the field list (name=value lines).
std::string WxLedgerJxcPage(BookService& s, std::string_view host, const TextList& fields);
// The inventory operator choice of the request's group and book (the accounting pages'
// "/WX_Opendata_jxc"); "" when the inventory book cannot be had.
std::string WxOperatorJxcOpened(BookService& s, const HttpRequest& request);

// Rewrites an inventory book list's parameters: a new group gets its inventory folder with
// the sample book, logged with the caller's name.
TextList LedgerJxcUserParams(BookService& s, std::string_view host, std::string_view caller,
                             const TextList& fields);

}  // namespace qirn
