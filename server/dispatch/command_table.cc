// The accounting keyword table: every keyword `fun_proc` knows, as one data table. Adding a
// command is adding a row. Rows without an operation are not wired yet.
#include "server/dispatch/command_table.h"

#include "accountbook/base_data.h"
#include "accountbook/cash_flow_items.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/all_accounts_ledger.h"
#include "ledgers/aux_detail_ledgers.h"
#include "ledgers/aux_summaries.h"
#include "ledgers/balance_table.h"
#include "ledgers/bank_reconciliation.h"
#include "ledgers/carry_forward.h"
#include "ledgers/cashier_journal.h"
#include "ledgers/closing_vouchers.h"
#include "ledgers/detail_ledgers.h"
#include "ledgers/fixed_assets.h"
#include "ledgers/flow_ledger.h"
#include "ledgers/item_column_ledgers.h"
#include "ledgers/multi_column_ledgers.h"
#include "ledgers/phone_pages.h"
#include "ledgers/profit.h"
#include "ledgers/quantity_ledgers.h"
#include "ledgers/salary_sheets.h"
#include "ledgers/voucher_summary.h"
#include "ledgers/work_lists.h"
#include "ledgers/year_end.h"
#include "server/dispatch/book_export.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_cycle.h"
#include "server/dispatch/fun_proc.h"
#include "server/dispatch/library_commands.h"
#include "server/dispatch/page_tickets.h"
#include "server/dispatch/rebuild_command.h"
#include "server/dispatch/voucher_pictures.h"
#include "server/window/main_window.h"
#include "server/window/settings.h"

namespace qirn {

namespace {

using command_ops::Call;
using command_ops::CallOn;

// The master-data family: one operation per stem and kind, with the row's fields.
template <TBaseData::MasterStem S>
std::string MasterGet(CommandContext& c) {
  // The read of one master entity. The stem S is fixed at compile time, so each instantiation,
  // such as MasterGet<M::kWB>, serves exactly one row. Its rows list no fields ("none"), so args
  // is not read here and the book's GetMaster alone builds the reply.
  return c.book.GetMaster(S);
}
// The insert of one master entity. Its rows read one field, txt, so args holds one entry. Call
// compares the field count with the operation's parameters and throws std::logic_error on a
// mismatch. These hand-written operations have no such check: they read args through at(), so a
// row listing too few fields throws std::out_of_range only when the command is sent.
template <TBaseData::MasterStem S>
std::string MasterInsert(CommandContext& c) {
  // By the row's description "txt", this is every txt value, each followed by CR LF, joined into
  // one string. Two values "a" and "b" arrive as "a\r\nb\r\n", and the book does any splitting.
  return c.book.InsertMaster(S, c.args.at(0));
}
// The update of one master entity. Its rows read "no, txt", so args[0] is the entity's number and
// args[1] the joined txt values.
template <TBaseData::MasterStem S>
std::string MasterUpdate(CommandContext& c) {
  // Both arguments are plain strings, so if a row listed "txt, no" instead, the text would reach
  // the number parameter with no compile-time or run-time error.
  return c.book.UpdateMaster(S, c.args.at(0), c.args.at(1));
}
// The delete of one master entity, by its single field no. The asset-type, mode and memo stems
// have no update row, so MasterUpdate is never instantiated for them.
template <TBaseData::MasterStem S>
std::string MasterDel(CommandContext& c) {
  return c.book.DelMaster(S, c.args.at(0));
}

// The operator check: a page's ticket stands for the password of its operator of this book.
std::string OpSuper(CommandContext& c) {
  // The first field, op_name, as the row "op_name, op_pass" orders them. The reference into args
  // stays valid for the whole function because nothing here changes the vector.
  const std::string& name = c.args.at(0);
  // The second field, op_pass, is not handed to Op_Super as sent. It goes through PasswordOrTicket
  // together with the window, the request's group and book name, the operator's name and the
  // book's current operator list. Op_Super then checks whatever text that returns. ReadOperators
  // runs on every check, so an operator added by an earlier command is already seen.
  return c.book.Op_Super(name, PasswordOrTicket(c.window(), "wx", c.group, c.book_name, name,
                                                c.args.at(1), c.book.ReadOperators()));
}

// "Rep_Bg_Save": the period's rows as sent. A page that sends each row as it read it
// (rows_as_read, one a txt line, "" for none) has those rows alone saved, each checked first.
std::string RepBgSave(CommandContext& c) {
  // rows gets every txt value and as_read every rows_as_read value, each as a separate string, in
  // the order the fields arrive. The two lists are handed over side by side; this function does
  // not pair them, so any matching is the book's.
  std::vector<std::string> rows, as_read;
  // Set by the first rows_as_read field of any value, an empty one included. A lone empty
  // rows_as_read therefore still selects the checked save, with one empty entry in as_read.
  bool checked = false;
  // Walks the request's own fields rather than args: args holds the txt values already joined into
  // one text, while the checked save takes them one string per value.
  for (const HttpField& f : c.fields) {
    // Not an else-if: a field is tested against both names. A field matching neither is skipped,
    // and so is any other field the row does not read.
    if (IsSameText(f.name, "txt")) rows.push_back(f.value);
    if (IsSameText(f.name, "rows_as_read")) {
      as_read.push_back(f.value);
      checked = true;
    }
  }
  // Without any rows_as_read, the plain form runs with args as the row "period, txt" reads them:
  // the period, then the txt values joined with CR LF.
  if (!checked) return c.book.Rep_Bg_Save(c.args.at(0), c.args.at(1));
  // The checked form uses args only for the period. The joined txt in args.at(1) is left unread,
  // and the two separate lists go in its place.
  return c.book.Rep_Bg_Save_Rows(c.args.at(0), rows, as_read);
}

// "GetPZ": a page that may change or delete the voucher asks for it marked (pz_mark), with the
// book's count of voucher moves in the same reply; every other client reads it as it always has.
std::string GetPz(CommandContext& c) {
  // Scans the request's fields in order and returns at the first pz_mark that has a value. Empty
  // pz_mark fields are passed over, so "pz_mark=&pz_mark=1" still gives the marked reply.
  for (const HttpField& f : c.fields) {
    // Only a non-empty value counts: pz_mark=1 gives the marked reply, while pz_mark sent empty,
    // or not sent, falls through to the plain one.
    if (IsSameText(f.name, "pz_mark") && !f.value.empty())
      return c.book.GetPZ_Marked(c.args.at(0), c.args.at(1), c.args.at(2));
  }
  // Both forms take the same three fields in the row's order: pzh, pztype, period.
  return c.book.GetPZ(c.args.at(0), c.args.at(1), c.args.at(2));
}

// "DeletePZH_Noop": a page's delete carries the voucher as it read it (pz_as_read, a marked
// GetPZ reply) and deletes only that voucher, checked in the same command; every other client
// deletes as it always has.
std::string DeletePzh(CommandContext& c) {
  // Unlike GetPz, the mere presence of pz_as_read decides. An empty value still selects
  // DeletePZH_Unchanged and passes the empty text as the voucher read.
  for (const HttpField& f : c.fields) {
    // The first pz_as_read field wins and later ones are never looked at; its value goes after
    // pzh, pztype and period.
    if (IsSameText(f.name, "pz_as_read"))
      return c.book.DeletePZH_Unchanged(c.args.at(0), c.args.at(1), c.args.at(2), f.value);
  }
  // No pz_as_read field at all: the unchecked delete, with the same pzh, pztype and period.
  return c.book.DeletePZH_Noop(c.args.at(0), c.args.at(1), c.args.at(2));
}

// "SavePZ": a page's change carries the voucher as it read it (pz_as_read), checked in the
// same command as the save.
std::string SavePz(CommandContext& c) {
  // Same rule as DeletePzh: the first pz_as_read field, empty or not, selects the checked save.
  // Its value goes last, after pztype, period and the joined txt values.
  for (const HttpField& f : c.fields) {
    if (IsSameText(f.name, "pz_as_read"))
      return c.book.SavePZ_Unchanged(c.args.at(0), c.args.at(1), c.args.at(2), f.value);
  }
  // The row's three fields in order: pztype, period, and the txt values joined with CR LF.
  return c.book.SavePZ(c.args.at(0), c.args.at(1), c.args.at(2));
}

// Short names for the W and J columns so that each row fits on a line. W in the first flag column
// means Writing is set before the operation runs; J in the second means the operation writes its
// journal record.
constexpr bool W = true;
constexpr bool J = true;
// Stands for false in either column. {"X", W, _, ...} sets Writing but writes no journal record;
// {"X", _, _, ...} does neither.
constexpr bool _ = false;
// The operation to put in a row that is listed but has none yet. Per CommandRow, such a row
// answers as an unknown keyword.
constexpr CommandOp kNotWired = nullptr;

using B = TBaseData;
using M = TBaseData::MasterStem;

// Array order is index order. CommandIndex keeps the first row of a keyword with ASCII case
// ignored, so a later row spelled "getpz" would never be found. A row built with Call or CallOn
// must list exactly as many fields as the operation takes after the book. A mismatch still
// compiles, and throws std::logic_error naming the keyword only when the command is sent. Per
// NumberText, this table's numbers are read as sent, so " 5" given to an integer parameter reads
// 0.
const AccountCommand kAccountCommands[] = {
    // ---- Book and tables ----
    {"ReadInfoAll", _, _, "none", &Call<&B::ReadInfoAll>},
    {"ReadBookInfo", _, _, "none", &Call<&B::ReadBookInfo>},
    {"ReadPeriod", _, _, "none", &Call<&B::ReadPeriod>},
    {"ReadOperators", _, _, "none", &Call<&B::ReadOperators>},
    {"Op_Super", _, _, "op_name, op_pass", &OpSuper},
    {"Book_Size", _, _, "none", &Call<&B::Book_Size>},
    {"GetEmp_Dept", _, _, "none", &Call<&B::GetEmp_Dept>},
    {"AutoBakup", W, _, "see above", &book_cmd::AutoBakup},
    {"DeleteData", W, _, "see above", &book_cmd::DeleteData},
    {"Book_Rename", W, _, "oldname, newname", &inline_cmd::BookRename},
    {"DB_RestoreTo_B", W, _, "see above", &inline_cmd::DbRestoreToB},
    {"SaveBookModal", W, _, "see above", &inline_cmd::SaveBookModal},
    {"get_sys_modified_num", _, _, "see above", &inline_cmd::GetSysModifiedNum},
    {"set_sys_modified_num", W, _, "see above", &inline_cmd::SetSysModifiedNum},
    {"TableExists", _, _, "tabname", &Call<&B::TableExists>},
    {"GetTables", _, _, "none", &Call<&B::GetTables>},
    {"Get_Table_List", _, _, "name", &Call<&B::Get_Table_List>},
    {"Get_Table_List_by_Field", _, _, "name, field", &Call<&B::Get_Table_List_by_Field>},
    {"FieldIdx", _, _, "tabname, field", &Call<&B::FieldIdx>},
    {"Table_Refresh", W, J, "tabname, txt", &Call<&B::Table_Refresh>},
    {"UpdateFieldV", W, J, "tabname, fieldname, oldv, newv", &Call<&B::UpdateFieldV>},
    {"PZ_App_Used", _, _, "table, field, value", &Call<&B::PZ_App_Used>},
    {"get_log_by_wdd", _, _, "mode", &Call<&B::get_log_by_wdd>},
    {"get_log_mx_by_wdd", _, _, "str", &Call<&B::get_log_mx_by_wdd>},

    // ---- Operators and periods ----
    {"Insert_Operator", W, J, "name, pass, power", &Call<&B::Insert_Operator>},
    {"Update_Operator", W, J, "name, pass, power", &Call<&B::Update_Operator>},
    {"Update_Operatorb", W, J, "oldname, newname, pass, power", &Call<&B::Update_Operatorb>},
    {"Update_OperatorName", W, J, "oldname, newname", &Call<&B::Update_OperatorName>},
    {"Del_Operator", W, J, "no", &Call<&B::Del_Operator>},
    {"Modi_Pass", W, J, "name, pass", &Call<&B::Modi_Pass>},
    {"Delete_Period", W, J, "period", &Call<&B::Delete_Period>},
    {"Modi_Period_Bg", W, J, "yy, mm", &Call<&B::Modi_Period_Bg>},
    {"Modi_Period_Modify", W, J, "nn, mo", &Call<&B::Modi_Period_Modify>},
    {"NextPeriodStop", _, _, "SYS_Period", &Call<&B::NextPeriodStop>},
    {"WritePeriod", W, J, "NextYear, period, yy, mm", &CallOn<&WritePeriod>},

    // ---- Chart of accounts and book settings ----
    {"GetSubject", _, _, "none", &Call<&B::GetSubject>},
    {"InsertSubject", W, J, "txt", &Call<&B::InsertSubject>},
    {"UpdateSubject", W, J, "kmno, txt", &Call<&B::UpdateSubject>},
    {"update_Subject_one", W, J, "kmno, vv", &Call<&B::update_Subject_one>},
    {"DelSubject", W, J, "Kmno", &Call<&B::DelSubject>},
    {"SubjectUsed", _, _, "Kmno", &Call<&B::SubjectUsed>},
    {"ModAllSubject", W, J, "oldKmno, newKmno", &Call<&B::ModAllSubject>},
    {"ModSubject_Son", W, J, "kmno, kmname, oldkmname", &Call<&B::ModSubject_Son>},
    {"ClearSubjectFullName", W, J, "Kmno", &Call<&B::ClearSubjectFullName>},
    {"Update_CN", W, J, "newkmno, oldkmname, newkmname, kmlen, SYS_KM_XJ, SYS_KM_YHCK",
     &Call<&B::Update_CN>},
    {"UpdateKmBaseInfo", W, J, "txt", &Call<&B::UpdateKmBaseInfo>},
    {"Make_Subject", W, J, "txt", &Call<&B::Make_Subject>},
    {"WriteBaseInfo", W, J, "txt", &Call<&B::WriteBaseInfo>},
    {"WriteKMBaseInfo", W, J, "txt", &Call<&B::WriteKMBaseInfo>},
    {"CheckKmNoBg_ForApp", W, _, "period, appfield", &Call<&B::CheckKmNoBg_ForApp>},
    {"find_App_Not_in", _, _, "period, OnePz", &CallOn<&find_App_Not_in>},
    {"Km_Left", _, _, "period, kmno", &CallOn<&Km_Left>},
    {"Get_Km_Num", _, _, "period, kmno", &CallOn<&Get_Km_Num>},
    {"Get_S_Items", _, _, "none", &CallOn<&Get_S_Items>},
    {"Set_S_Items", W, J, "txt", &CallOn<&Set_S_Items>},

    // ---- Master data: read, insert, update, delete of each entity ----
    {"GetWB", _, _, "none", &MasterGet<M::kWB>},
    {"InsertWB", W, J, "txt", &MasterInsert<M::kWB>},
    {"UpdateWB", W, J, "no, txt", &MasterUpdate<M::kWB>},
    {"DelWB", W, J, "no", &MasterDel<M::kWB>},
    {"GetWare", _, _, "none", &MasterGet<M::kWare>},
    // Marked W as well: it writes the goods row and its opening balance.
    {"InsertWare", W, J, "txt", &MasterInsert<M::kWare>},
    {"UpdateWare", W, J, "no, txt", &MasterUpdate<M::kWare>},
    {"DelWare", W, J, "no", &MasterDel<M::kWare>},
    {"GetProj", _, _, "none", &MasterGet<M::kProj>},
    {"InsertProj", W, J, "txt", &MasterInsert<M::kProj>},
    {"UpdateProj", W, J, "no, txt", &MasterUpdate<M::kProj>},
    {"DelProj", W, J, "no", &MasterDel<M::kProj>},
    {"GetFlow", _, _, "none", &MasterGet<M::kFlow>},
    {"InsertFlow", W, J, "txt", &MasterInsert<M::kFlow>},
    {"UpdateFlow", W, J, "no, txt", &MasterUpdate<M::kFlow>},
    {"DelFlow", W, J, "no", &MasterDel<M::kFlow>},
    {"GetEmp", _, _, "none", &MasterGet<M::kEmp>},
    {"InsertEmp", W, J, "txt", &MasterInsert<M::kEmp>},
    {"UpdateEmp", W, J, "no, txt", &MasterUpdate<M::kEmp>},
    {"DelEmp", W, J, "no", &MasterDel<M::kEmp>},
    {"GetDept", _, _, "none", &MasterGet<M::kDept>},
    {"InsertDept", W, J, "txt", &MasterInsert<M::kDept>},
    {"UpdateDept", W, J, "no, txt", &MasterUpdate<M::kDept>},
    {"DelDept", W, J, "no", &MasterDel<M::kDept>},
    {"GetClient", _, _, "none", &MasterGet<M::kClient>},
    {"InsertClient", W, J, "txt", &MasterInsert<M::kClient>},
    {"UpdateClient", W, J, "no, txt", &MasterUpdate<M::kClient>},
    {"DelClient", W, J, "no", &MasterDel<M::kClient>},
    {"Get_A", _, _, "none", &MasterGet<M::kAsset>},
    {"Insert_A", W, J, "txt", &MasterInsert<M::kAsset>},
    {"Update_A", W, J, "no, txt", &MasterUpdate<M::kAsset>},
    {"Del_A", W, J, "no", &MasterDel<M::kAsset>},
    {"Get_A_Type", _, _, "none", &MasterGet<M::kAssetType>},
    {"Insert_A_Type", W, J, "txt", &MasterInsert<M::kAssetType>},
    {"Del_A_Type", W, J, "no", &MasterDel<M::kAssetType>},
    {"GetMode", _, _, "none", &MasterGet<M::kMode>},
    {"InsertMode", W, J, "txt", &MasterInsert<M::kMode>},
    {"DelMode", W, J, "no", &MasterDel<M::kMode>},
    {"GetMemo", _, _, "none", &MasterGet<M::kMemo>},
    {"InsertMemo", W, J, "txt", &MasterInsert<M::kMemo>},
    {"DelMemo", W, J, "no", &MasterDel<M::kMemo>},
    // A read: it writes no journal record.
    {"Get_A_One", _, _, "no", &Call<&B::Get_A_One>},

    // ---- Vouchers ----
    {"GetPZ", _, _, "pzh, pztype, period", &GetPz},
    {"GetPZs", _, _, "bgpzh, edpzh, pztype, period", &Call<&B::GetPZs>},
    {"GetPZ_Fields", _, _, "none", &Call<&B::GetPZ_Fields>},
    {"MaxPZH", _, _, "pztype, period", &Call<&B::MaxPZH>},
    {"SavePZ", W, J, "pztype, period, txt", &SavePz},
    {"DeletePZH_Noop", W, J, "pzh, pztype, period", &DeletePzh},
    // Marked J as well: the operation journals itself, so a rebuild replays it.
    {"InsertPZH_Noop", W, J, "pzh, pztype, period", &Call<&B::InsertPZH_Noop>},
    {"pz_delete", W, J, "period, pztype, bgpzh, edpzh", &Call<&B::pz_delete>},
    {"pzh_modi_field", W, J, "period, field, val", &Call<&B::pzh_modi_field>},
    // Marked W as well: it rounds the amounts of stored voucher lines.
    {"pz_cut_dot", W, J, "period", &Call<&B::pz_cut_dot>},
    {"Order_Pzh_by_date", W, J, "period as an integer", &Call<&B::Order_Pzh_by_date>},
    {"SortPZAll", W, J, "make", &Call<&B::SortPZAll>},
    {"CheckPZError", _, _, "SYS_OnePz, period", &Call<&B::CheckPZError>},
    {"CheckPZErrorB", _, _, "SYS_OnePz, period", &Call<&B::CheckPZErrorB>},
    {"PZ_Chk", W, J, "period, type, pzh, chk", &Call<&B::PZ_Chk>},
    // Marked J as well, like its inverse PZ_Chk_All_Clear.
    {"PZ_Chk_All", W, J, "period, chk", &Call<&B::PZ_Chk_All>},
    {"PZ_Chk_All_Clear", W, J, "period, chk", &Call<&B::PZ_Chk_All_Clear>},
    {"PZ_Rec", W, J, "period, type, pzh, rec", &Call<&B::PZ_Rec>},
    {"PZ_Rec_All", W, J, "period, rec", &Call<&B::PZ_Rec_All>},
    {"PZ_Rec_All_Clear", W, J, "period, rec", &Call<&B::PZ_Rec_All_Clear>},
    {"Clear_S_F_Pz", W, J, "none", &Call<&B::Clear_S_F_Pz>},
    {"get_PZ_Memo", _, _, "mem", &Call<&B::get_PZ_Memo>},
    {"find_Pzh_by_memo", _, _, "head, keyword", &Call<&B::find_Pzh_by_memo>},
    {"Rep_Pz_List", _, _, "OnePz, period, org, range", &Call<&B::Rep_Pz_List>},
    {"Rep_Pz_Seek", _, _, "OnePz, keyword", &Call<&B::Rep_Pz_Seek>},
    {"Rep_Pz_List_Sno", _, _, "OnePz, bgperiod, period, org, range, nojz",
     &Call<&B::Rep_Pz_List_Sno>},
    {"Rep_Pz_List_SnoB", _, _, "OnePz, period, org, range", &Call<&B::Rep_Pz_List_SnoB>},

    // ---- Voucher files, templates and pictures ----
    {"OutPz", _, _,
     "bg as an integer, ed as an integer, pztype, period, SYS_OnePZ as a flag, "
     "cbDate as a flag, sno as an integer",
     &Call<&B::OutPz>},
    {"OutPzFile", _, _,
     "bg as an integer, ed as an integer, pztype, period, SYS_OnePZ as a flag, "
     "cbDate as a flag, group folder",
     &Call<&B::OutPzFile>},
    {"ListAPz", _, _, "see above", &inline_cmd::ListAPz},
    {"InPz", W, J, "period, operator, \"<group folder>\\<apzfile>.apz\"", &Call<&B::InPz>},
    {"SavePZModal", W, _, "group folder, name as a file name, txt", &Call<&B::SavePZModal>},
    {"ReadPZModalFiles", _, _, "see above", &inline_cmd::ReadPZModalFiles},
    {"OpenPZModal", _, _, "group folder, name as a file name", &Call<&B::OpenPZModal>},
    {"DelPzModal", W, _, "see above", &inline_cmd::DelPzModal},
    {"PzPutJPG", W, _, "group folder, DBName, txt (first value), newfile as a file name",
     &Call<&B::PzPutJPG>},
    {"PzGetJPG", _, _, "group folder, DBName, jpgfile as a file name", &Call<&B::PzGetJPG>},
    {"PzGetJPG_files", _, _, "group folder, DBName, jpgfile as a file name",
     &Call<&B::PzGetJPG_files>},
    {"del_pz_jpg", W, _, "see above", &picture_cmd::DelPzJpg},
    {"get_pz_jpg", _, _, "see above", &picture_cmd::GetPzJpg},
    {"get_pz_jpg_info", _, _, "see above", &picture_cmd::GetPzJpgInfo},

    // ---- Cash-flow items ----
    {"get_km_flow", _, _, "none", &CallOn<&get_km_flow>},
    {"Flow_Item_MX", _, _, "period", &CallOn<&Flow_Item_MX>},
    {"PZ_Update_Flow_Item", W, J, "txt", &CallOn<&PZ_Update_Flow_Item>},
    {"PZ_Update_Flow_Items", W, J, "period, txt", &CallOn<&PZ_Update_Flow_Items>},
    {"PZ_Clear_Flow_Items", W, J, "period", &CallOn<&PZ_Clear_Flow_Items>},
    {"PZ_Get_Flow_Items", _, _, "period", &CallOn<&PZ_Get_Flow_Items>},

    // ---- Opening balances ----
    {"Rep_Bg", _, _, "period", &Call<&B::Rep_Bg>},
    {"Rep_Bg_Save", W, J, "period, txt", &RepBgSave},
    {"Get_Km_Bg", _, _, "period, kmno", &Call<&B::Get_Km_Bg>},
    {"Get_Km_PZ", _, _, "period, kmno", &Call<&B::Get_Km_PZ>},
    {"Rep_Wl_Bg", _, _, "period, kmno", &Call<&B::Rep_Wl_Bg>},
    {"Rep_Wl_Bg_Save", W, J, "period, kmno (all values), txt", &Call<&B::Rep_Wl_Bg_Save>},
    {"Rep_Dept_Bg", _, _, "period", &Call<&B::Rep_Dept_Bg>},
    {"Rep_Dept_Bg_Save", W, J, "period, txt", &Call<&B::Rep_Dept_Bg_Save>},
    {"Rep_Emp_Bg", _, _, "period", &Call<&B::Rep_Emp_Bg>},
    {"Rep_Emp_Bg_Save", W, J, "period, txt", &Call<&B::Rep_Emp_Bg_Save>},
    {"Rep_Proj_Bg", _, _, "period", &Call<&B::Rep_Proj_Bg>},
    {"Rep_Proj_Bg_Save", W, J, "period, txt", &Call<&B::Rep_Proj_Bg_Save>},
    {"Rep_Ware_Bg", _, _, "period, kmno", &Call<&B::Rep_Ware_Bg>},
    {"Rep_Ware_Bg_Save", W, J, "period, kmno (all values), txt", &Call<&B::Rep_Ware_Bg_Save>},

    // ---- Report formats ----
    {"ReportFormat", _, _, "repname", &Call<&B::ReportFormat>},
    {"ReportFormat_Save", W, J, "repname, txt with every byte 7 replaced by \"+\"",
     &Call<&B::ReportFormat_Save>},
    {"WebReportFormat_Save", W, J, "repname, repnameb, width, txt",
     &Call<&B::WebReportFormat_Save>},
    {"ReportDel", W, J, "repname", &Call<&B::ReportDel>},
    {"SelfReportFormat", _, _, "repname", &Call<&B::SelfReportFormat>},
    {"SelfReportFormat_Save", W, J, "repname, txt", &Call<&B::SelfReportFormat_Save>},
    {"SelfReportDel", W, J, "repname", &Call<&B::SelfReportDel>},
    {"ReadSelfReports", _, _, "none", &Call<&B::ReadSelfReports>},
    {"Read_Modal_selfReport", _, _, "zz_2013", &Call<&B::Read_Modal_selfReport>},

    // ---- Ledgers, summaries and exports ----
    {"Rep_MX", _, _, "OnePZ, bgperiod, period, kmno, kmname, acname, okm, jd, org, range",
     &CallOn<&Rep_MX>},
    {"Rep_MX_3", _, _, "OnePZ, bgperiod, period, kmno, kmname, acname, okm, jd, org, range, jdv",
     &CallOn<&Rep_MX_3>},
    {"Rep_MX_SL", _, _, "Num_Dot, OnePZ, bgperiod, period, kmno, kmname, acname, org, range",
     &CallOn<&Rep_MX_SL>},
    {"Rep_MX_WB", _, _, "OnePZ, bgperiod, period, kmno, kmname, acname, org, range",
     &CallOn<&Rep_MX_WB>},
    {"Rep_MX_DL", _, _, "OnePZ, blLeft, bgperiod, period, kmno, kmname, acname, org, range, txt",
     &CallOn<&Rep_MX_DL>},
    {"Rep_MX_DL_YJSJ", _, _, "OnePZ, bgperiod, period, kmno, kmname, acname, org, range, txt",
     &CallOn<&Rep_MX_DL_YJSJ>},
    {"Rep_MX_Flow", _, _, "OnePZ, bgperiod, period, kmno, org, range", &CallOn<&Rep_MX_Flow>},
    {"Rep_MX_All", _, _, "OnePz, bgperiod, period, org, range", &CallOn<&Rep_MX_All>},
    {"Rep_Proj_DL", _, _, "OnePZ, bgperiod, period, org, range, KM (all values), PROJ (all values)",
     &CallOn<&Rep_Proj_DL>},
    {"Rep_Dept_DL", _, _, "OnePZ, bgperiod, period, org, range, KM (all values), DEPT (all values)",
     &CallOn<&Rep_Dept_DL>},
    {"Rep_EMP_DL", _, _, "OnePZ, bgperiod, period, org, range, KM (all values), EMP (all values)",
     &CallOn<&Rep_EMP_DL>},
    {"Rep_Km_Left", _, _, "bgperiod, period, mx, acname, kmlen, org, range", &CallOn<&Rep_Km_Left>},
    {"Rep_Ware", _, _, "bgperiod, period, kmno, WareTitle, org, range", &CallOn<&Rep_Ware>},
    {"Rep_Client", _, _, "bgperiod, period, org, range, kmno, repname, km_u", &CallOn<&Rep_Client>},
    {"Rep_dl_Client", _, _, "bgperiod, period, org, range, kmlen, repname",
     &CallOn<&Rep_dl_Client>},
    {"Client_km", _, _, "bgperiod, period", &CallOn<&Client_km>},
    {"Rep_Proj", _, _, "bgperiod, period, org, range, kmno, title", &CallOn<&Rep_Proj>},
    {"Rep_Dept", _, _, "bgperiod, period, org, range", &CallOn<&Rep_Dept>},
    {"Rep_Emp", _, _, "bgperiod, period, org, range", &CallOn<&Rep_Emp>},
    {"Rep_Ware_Mx", _, _, "OnePZ, bgperiod, period, no, WareTitle, org, range",
     &CallOn<&Rep_Ware_Mx>},
    {"Rep_Client_Mx", _, _, "OnePZ, bgperiod, period, no, org, range, repname",
     &CallOn<&Rep_Client_Mx>},
    {"Rep_Proj_Mx", _, _, "OnePZ, bgperiod, period, no, org, range", &CallOn<&Rep_Proj_Mx>},
    {"Rep_Dept_Mx", _, _, "OnePZ, bgperiod, period, no, org, range", &CallOn<&Rep_Dept_Mx>},
    {"Rep_Emp_Mx", _, _, "OnePZ, bgperiod, period, no, org, range", &CallOn<&Rep_Emp_Mx>},
    {"Rep_Pz_All", _, _, "OnePZ, type, period, bgpzh, edpzh, kmlen, pz_lines, bl_one, org, range",
     &CallOn<&Rep_Pz_All>},
    {"Rep_Pz_All_FDJ", _, _,
     "the constant \"1\", PZ_Lines, OnePZ, type, period, bgpzh, edpzh, kmlen, org, range",
     &CallOn<&Rep_Pz_All_FDJ>},
    {"Rep_Gather", _, _, "bgperiod, period, txt, kmlen, org, range", &CallOn<&Rep_Gather>},
    {"Rep_Profit", _, _, "NewRuler, period", &CallOn<&Rep_Profit>},
    {"ToExcel", _, _, "see above", &inline_cmd::ToExcel},
    {"All_ToExcel", _, _, "see above", &inline_cmd::AllToExcel},

    // ---- Cashier and bank ----
    {"Rep_CN", _, _, "period, type, org, range", &CallOn<&Rep_CN>},
    {"CN_Insert", W, J, "period, txt", &CallOn<&CN_Insert>},
    {"CN_Update", W, J, "period, sno, txt", &CallOn<&CN_Update>},
    {"CN_Del", W, J, "period, sno", &CallOn<&CN_Del>},
    {"CN_Move_To", W, J, "period, newkm, oldkm", &CallOn<&CN_Move_To>},
    {"CN_Set_rec", W, J, "period, txt, rec", &CallOn<&CN_Set_rec>},
    {"GetNo_ByKm", _, _, "km", &CallOn<&GetNo_ByKm>},
    {"Rep_CN_Bg", _, _, "period", &CallOn<&Rep_CN_Bg>},
    {"Rep_CN_Bg_Save", W, J, "period, txt", &CallOn<&Rep_CN_Bg_Save>},
    {"NoGet_Insert", W, J, "period, txt, bank", &CallOn<&NoGet_Insert>},
    {"NoGet_Update", W, J, "period, sno, txt, bank", &CallOn<&NoGet_Update>},
    {"NoGet_Del", W, J, "period, sno", &CallOn<&NoGet_Del>},
    {"NoGet_Text", _, _, "period, sno", &CallOn<&NoGet_Text>},
    {"Rep_NoGet", _, _, "period, bank, org, range", &CallOn<&Rep_NoGet>},
    {"Bank_Bill_Insert", W, J, "period, txt, kmno", &CallOn<&Bank_Bill_Insert>},
    {"Bank_Bill_Update", W, J, "period, sno, txt, kmno", &CallOn<&Bank_Bill_Update>},
    {"Bank_Bill_Del", W, J, "period, sno", &CallOn<&Bank_Bill_Del>},
    {"Rep_Bank_Bill", _, _, "period, kmno, org, range", &CallOn<&Rep_Bank_Bill>},
    {"Bank_Acc_Text", _, _, "none", &CallOn<&Bank_Acc_Text>},
    {"Bank_Acc_Insert", W, J, "txt", &CallOn<&Bank_Acc_Insert>},
    {"Bank_Acc_Del", W, J, "bank, bankno", &CallOn<&Bank_Acc_Del>},
    {"Bank_Check_Eq", _, _, "period, type, kmno, org, range", &CallOn<&Bank_Check_Eq>},

    // ---- Fixed assets ----
    {"Rep_Asset", _, _, "org, range, period", &CallOn<&Rep_Asset>},
    {"Rep_Asset_MX", _, _, "no, period", &CallOn<&Rep_Asset_MX>},
    // Marked W: it stores each asset's year depreciation and net value (journaled when changed).
    {"Rep_Asset_dep", W, _, "period", &CallOn<&Rep_Asset_dep>},
    // Marked W as well: it stores the depreciation of a period.
    {"Asset_dep_Save", W, J, "period, txt, date", &CallOn<&Asset_dep_Save>},
    {"Rep_Asset_dep_All", W, _, "no, period", &CallOn<&Rep_Asset_dep_All>},
    {"Rep_Asset_Alloc", W, _, "none", &CallOn<&Rep_Asset_Alloc>},
    {"Asset_Alloc_Save", W, J, "txt", &CallOn<&Asset_Alloc_Save>},
    {"Rep_Asset_Pass", _, _, "period", &CallOn<&Rep_Asset_Pass>},

    // ---- Salary ----
    {"Rep_Salary_All", _, _, "period, sum, org, range", &CallOn<&Rep_Salary_All>},
    {"Rep_Salary_Table", _, _, "period, sum, org, range", &CallOn<&Rep_Salary_Table>},
    {"Acc_Salary_Bar", _, _, "none", &CallOn<&Acc_Salary_Bar>},
    {"Acc_Salary_Table", _, _, "none", &CallOn<&Acc_Salary_Table>},
    {"Acc_Salary_All", _, _, "none", &CallOn<&Acc_Salary_All>},

    // ---- Period end ----
    // The next-year book lies in the group folder (the data root outside public-server mode).
    {"CreateFin_Pass", W, _, "\"<group folder>\\<book>.wdb\", ver, verb", &CallOn<&CreateFin_Pass>},
    {"PassTo_Next", W, J, "NextYear, YearPass, period", &CallOn<&PassTo_Next>},
    {"Cn_PassTo", W, J, "NextYear, period", &CallOn<&Cn_PassTo>},
    {"Bank_PassTo", W, J, "NextYear, period, kmlen, SYS_KM_YHCK", &CallOn<&Bank_PassTo>},
    {"Profit_PassTo", W, J, "Operator, BNLR, NewRuler, period, Main, Cn, an empty seventh text",
     &CallOn<&Profit_PassTo>},
    {"Pass_To_Next_All", W, J, "period, group folder, txt", &inline_cmd::PassToNextAll},

    // ---- Server ----
    {"re_open_srv", _, _, "see above", &inline_cmd::ReOpenSrv},
};

}  // namespace

// Builds the table on its first call and returns that same object every time after. A
// function-local static is initialised once, even when several threads make the first call
// together. The table keeps a span over kAccountCommands, and its index keeps the rows' keyword
// views. Both stay valid because the array has static storage and outlives every caller.
const CommandTable<CommandContext>& AccountCommandTable() {
  // Construction adds every row to the index in array order and parses each field description
  // there. The first command sent pays for the parsing; later commands only look up a keyword and
  // read its already-parsed fields.
  static const CommandTable<CommandContext> table(kAccountCommands);
  return table;
}

}  // namespace qirn
