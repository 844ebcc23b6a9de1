// The parameter pages of ports 80 and 8010 and the book lists of the phone pages: a page's
// parameters written as a script block before it, a group met for the first time given its
// folder and sample book. A parameter never leaves its script string.
#include "server/pages/page_params.h"

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/group_folders.h"
#include "server/pages/page_script.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"

namespace qirn {
namespace {


const std::string kNewUser = G("[新人");
const std::string kSampleBook = G("示例.wdb");

// Appends a page's text to `out`: "<data root>\web\<page>" when it exists, else the resource
// of its name; with room for `more` bytes after it, so that a large page is copied once.
void AppendPageText(MainWindow& window, std::string_view page, std::string& out, size_t more) {
  if (IsSafeRelativePath(page) && !page.empty()) {
    const std::string file = JoinPath(JoinPath(window.data_root(), "web"), page);
    const int64_t size = FileSizeOf(file);
    const size_t before = out.size();
    if (size >= 0) out.reserve(before + static_cast<size_t>(size) + more);
    if (AppendWholeFile(file, out)) return;
    out.resize(before);
  }
  std::string text;
  LoadServedResBytes(FileNameSafe(page), text);
  out += text;
}

// True when the folder holds no file (folders aside).
bool HoldsNoFile(const std::string& folder) {
  for (const DirEntry& e : ListDir(folder))
    if (!e.is_dir) return false;
  return true;
}

// A page's text, as AppendPageText finds it.
std::string PageText(MainWindow& window, std::string_view page) {
  std::string text;
  AppendPageText(window, page, text, 0);
  return text;
}

// The sample book copied as it stands, held still while it is read: what a book open on it
// holds goes in first, and no command changes it during the copy. A sample that stays busy is
// not copied now; the folder, still without a file, gets it at a later visit.
void CopySample(MainWindow& window, const std::string& sample, const std::string& copy) {
  BookService* books = BooksOf(window);
  if (books == nullptr) {  // no pools: no book is open on it
    SettleBookFiles(sample);
    CopyFileTo(sample, copy, true);
    return;
  }
  if (const CopyHold held = CopyHold::Take(*books, "", "", sample)) CopyFileTo(sample, copy, true);
}

}  // namespace

TextList BookListParams(MainWindow& window, const NewGroupBooks& made, std::string_view host,
                        const TextList& params, std::string_view caller) {
  const std::string id = GetValueOf("id", params);
  std::string group = GetValueOf("gpname", params);
  const std::string look = GetValueOf("look", params);
  if (group.empty()) group = id;
  if (!group.empty() && GroupFolders::IsSafeGroup(group)) {
    const std::string folder = made.folder_of(group);
    const bool is_new = !folder.empty() && !DirExists(folder);
    if (is_new ? ForceDirectories(folder) : !folder.empty() && HoldsNoFile(folder)) {
      // Into a new folder, or one that a power cut or a failed write left without it (and
      // without anything else: a sample the group's users deleted never comes back).
      const std::string sample = JoinPath(window.data_root(), made.sample);
      if (FileExists(sample)) CopySample(window, sample, JoinPath(folder, made.copy_name));
      if (is_new) {
        window.Addmsg(made.log_head + FormatDateByCode(100, Now()) + "]" + id + "-" +
                      std::string(caller));
      }
    }
  }
  return {"id=" + id, "gpname=" + group, "server_ip=" + HostAddress(host), "look=" + look};
}

TextList LedgerUserParams(MainWindow& window, GroupFolders& folders, std::string_view host,
                          const TextList& params, std::string_view caller) {
  const NewGroupBooks made{[&](const std::string& g) { return folders.GetGroupPath(g); },
                           kSampleBook, kSampleBook, kNewUser};
  return BookListParams(window, made, host, params, caller);
}

std::string WebParamPage(MainWindow& window, GroupFolders* folders, std::string_view host,
                         std::string_view page, std::string_view params) {
  TextList lines = SplitLines(params);
  if (page == "ledger.php" && folders != nullptr) {
    lines = LedgerUserParams(window, *folders, host, lines);
    // The book list reads the books through this server's own gateway port.
    lines.push_back("gateway_port=" + std::to_string(window.ServicePort(2)));
  }
  std::string out = kScriptOpen;
  for (const std::string& line : lines) {
    if (IsBlank(line)) continue;
    const std::string name(LineName(line));
    const std::string value(LineValue(line));
    if (!IsScriptName(name)) continue;  // a name that is no script name would break the block
    if (value == "true" || value == "false") {
      out += name + "=" + value + ";\r\n";
    } else {
      out += name + "=\"" + ScriptStringText(value) + "\";\r\n";
    }
  }
  out += kScriptClose;
  const std::string tail = window.developer_mode()
                               ? std::string()
                               : std::string(kScriptOpen) + "forbid_look_sourcecode();\r\n" +
                                     kScriptClose;
  AppendPageText(window, page, out, tail.size());
  out += tail;
  return out;
}

std::string WebParamListPage(MainWindow& window, std::string_view page, std::string_view params) {
  std::string out = std::string(kScriptOpen) + "para_list=new Array();\r\n";
  const TextList lines = SplitLines(params);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsBlank(lines[i])) continue;
    out += "para_list[" + std::to_string(i) + "]=\"" + ScriptStringText(lines[i]) + "\";\r\n";
  }
  out += kScriptClose;
  return out + PageText(window, page);
}
}  // namespace qirn
