// `fun_jxc_proc`, the inventory command dispatcher, and the inventory book requests around it:
// `/jxc_info` reads, new inventory books, the template folders' version check and the
// temporary member codes of a group.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

// Runs one inventory command; the reply text (GBK), empty when refused, unknown or failed.
std::string FunJxcProc(BookService& service, std::string_view remote_ip,
                       const std::vector<HttpField>& fields);
// `/jxc_info`: fields GP, DB and fun.
std::string JxcInfoRequest(BookService& service, std::string_view remote_ip,
                           const std::vector<HttpField>& fields);
// "/Jxc_NewDATA" and "/wxjxc_newData": a new inventory book from DBName, GPName and txt.
std::string NewJxcBook(BookService& service, std::string_view remote_ip,
                       const std::vector<HttpField>& fields);

// Start-up: each template folder ("bill_src", "bill_src_1".."_3") whose "_ver_.ini" is missing
// or below the templates' version is emptied (or made) and stamped. Nothing in developer mode.
void CheckBillSrcVersions(MainWindow& window);

// The trimmed text of "<group folder>\_fixed_db_.ini"; "" when missing.
std::string FixedDbName(std::string_view group_folder);
// Today's temporary member code ("<Y>-<M>-<D>"), listed once in "member_code2.txt".
std::string NewMemberCode(std::string_view group_folder);
// True when the code is not listed (or no longer: codes more than 3 days old are dropped).
bool MemberCodeExpired(std::string_view group_folder, std::string_view code);

}  // namespace qirn
