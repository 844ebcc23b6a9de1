// The pages of the tag-line phone client on port 8009: book choice, operator login, the
// function menu, the bill forms, the memo and subject lists, the period pages and the report
// pages, each a text of tag lines; and the saving of the bills the client sends back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"

namespace qirn {

class BookService;

// The page of a path (compared whole, ASCII case ignored); "" for an unknown path.
std::string DispatchPhonePages(BookService& s, std::string_view remote_ip, std::string_view path,
                               const std::vector<HttpField>& fields);

// True when the power text grants one of the comma-separated 1-based positions ("1,3"): its
// character there is "1", "T" or "t". Parts that are no number above 0 are skipped.
bool InPowerList(std::string_view positions, std::string_view power);

// "/Send_Bill": stores a bill the client kept (a voucher, a receipt or payment voucher, or
// cashier entries) in the open book; one reply line, "" for an unknown bill type.
std::string SaveSentBill(BookService& s, std::string_view remote_ip,
                         const std::vector<HttpField>& fields);

}  // namespace qirn
