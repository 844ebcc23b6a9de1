// The parameter pages of ports 80 and 8010 and the parameters of the phone pages' book lists.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class GroupFolders;
class MainWindow;

// The parameters as a script block before the page; "ledger.php" first rewrites them (with
// `folders`; without, the ledger page's parameters are taken as they stand).
std::string WebParamPage(MainWindow& window, GroupFolders* folders, std::string_view host,
                         std::string_view page, std::string_view params);
// Rewrites the ledger page's parameters, making a new group's folder with the sample book;
// the new group is logged with the caller's name ("web", "wx").
TextList LedgerUserParams(MainWindow& window, GroupFolders& folders, std::string_view host,
                          const TextList& params, std::string_view caller = "web");
// What a book list's parameters make of a group met for the first time: where its folder
// goes (FolderOf(group), "" for none), the sample book in the data root copied into it under
// its name there (also into a folder that holds no file yet: one whose copy a power cut
// stopped), and the log line's head before the date.
struct NewGroupBooks {
  std::function<std::string(const std::string&)> folder_of;
  std::string sample, copy_name, log_head;
};
// The parameters id, gpname (the id when empty), server_ip and look of a book list, a new
// group's folder made as `made` gives; the new group logged with the caller's name.
TextList BookListParams(MainWindow& window, const NewGroupBooks& made, std::string_view host,
                        const TextList& params, std::string_view caller);
// The parameters as the script array "para_list" before the page.
std::string WebParamListPage(MainWindow& window, std::string_view page, std::string_view params);

}  // namespace qirn
