// What the phone pages make of the maker's user directory: the three group choosers that lead
// a phone user to the book list of a group, and the relays of the browser client's directory
// commands.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"
#include "server/dispatch/directory_client.h"

namespace qirn {

class BookService;
class GroupFolders;
class MainWindow;

// The group choosers: port 8010 "/look" (to the web book list), "/WX_Look" (to the WeChat
// accounting book list) and "/WX_Look_Jxc" (to the WeChat inventory book list). `fields` are
// the request's name=value lines.
std::string LookPage(MainWindow& w, GroupFolders& folders, std::string_view host,
                     const TextList& fields);
std::string WxLookPage(BookService& s, std::string_view host, const TextList& fields);
std::string WxLookJxcPage(BookService& s, std::string_view host, const TextList& fields);

// Installs the browser client's directory relays ("/Web_id_add" ... "/web_id_exists").
void InstallDirectoryRoutes(MainWindow& window);

}  // namespace qirn
