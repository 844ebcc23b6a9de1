// The inventory keyword table: every keyword `fun_jxc_proc` knows, as one data table. Adding a
// command is adding a row. Rows without an operation are not wired yet.
#include "server/dispatch/jxc_command_table.h"

#include "inventory/jxc_data.h"
#include "inventory_reports/reports.h"
#include "server/dispatch/command_cycle.h"
#include "server/dispatch/directory_client.h"
#include "server/dispatch/page_tickets.h"

namespace qirn {
namespace {

using command_ops::Call;
using command_ops::CallOn;  // an operation above the book, taking the book first

// Column marks for the rows below. W in the second column has the dispatcher set Writing before
// the operation, and J in the third marks an operation that journals itself. Both are true and
// differ only in name, so each column reads as its own letter.
constexpr bool W = true;
constexpr bool J = true;
// The unset mark in either column. A row with _ in both only reads. A row with W and _
// (Bill_Chk_Save, rec_bill, Out_book) runs under Writing without being marked as journaling
// itself.
constexpr bool _ = false;
constexpr JxcOp kNotWired = nullptr;
using D = TJxcData;

// The operator check: a page's ticket stands for the password of its operator of this book.
std::string OpSuper(JxcContext& c) {
  // args holds the fields in the row's order, here op_name then op_pass. at() throws
  // std::out_of_range rather than reading past a shorter list.
  const std::string& name = c.args.at(0);
  // PasswordOrTicket gets the book's operator list (ReadOperators with an empty prefix, as the
  // ReadOperators row is called) together with the sent password. Op_Super checks what it returns
  // in place of the sent text, and the reply is whatever Op_Super gives.
  return c.book.Op_Super(name, PasswordOrTicket(c.window(), "jxc", c.group, c.book_name, name,
                                                c.args.at(1), c.book.ReadOperators("")));
}

// "save_bill": a page that sends the bill as it read it (bill_as_read) has a changed bill saved
// only while it still reads so; every other client saves as it always has.
std::string SaveBill(JxcContext& c) {
  // Only the field's presence chooses the checked save: a bill_as_read sent empty still takes that
  // path, with "" as the bill as read. The first such field wins and later ones are ignored.
  for (const HttpField& f : c.fields) {
    if (IsSameText(f.name, "bill_as_read"))
      return c.book.save_bill_unchanged(c.args.at(0), f.value);
  }
  // With no bill_as_read field, the plain save runs with the row's single txt argument.
  return c.book.save_bill(c.args.at(0));
}

// "Delete_bill": a page's delete carries the bill as it read it (bill_as_read) and deletes only
// that bill, checked in the same command; every other client deletes as it always has.
std::string DeleteBill(JxcContext& c) {
  // Same choice as SaveBill: the first bill_as_read field, even an empty one, makes the delete
  // checked; args are billname then billno.
  for (const HttpField& f : c.fields) {
    if (IsSameText(f.name, "bill_as_read"))
      return c.book.Delete_bill_unchanged(c.args.at(0), c.args.at(1), f.value);
  }
  // With no bill_as_read field, the plain Delete_bill runs with the same two args.
  return c.book.Delete_bill(c.args.at(0), c.args.at(1));
}

// A page's change or delete of a row carries the row as it read it (row_as_read, "field=value"
// lines) and the book's row mark it read with it (row_mark); every other client sends neither.
struct RowAsRead {
  // Set by any row_as_read field, even one whose value is empty.
  bool given = false;
  // Each row_as_read value with CRLF after it, in request order: the fields "no=A1" and "name=Nut"
  // give "no=A1\r\nname=Nut\r\n".
  std::string lines;
  // The first non-empty row_mark value; "" when none is sent.
  std::string mark;
};
// Scans c.fields once and fills both parts, so the order of the two kinds of field in the request
// does not matter. A request with neither gives given false and both strings empty.
RowAsRead RowAsReadOf(const JxcContext& c) {
  RowAsRead r;
  for (const HttpField& f : c.fields) {
    if (IsSameText(f.name, "row_as_read")) {
      // Several row_as_read fields join into one block, one "field=value" line each, ready for the
      // checked call.
      r.lines += f.value + "\r\n";
      r.given = true;
    } else if (IsSameText(f.name, "row_mark") && r.mark.empty()) {
      r.mark = f.value;
    }
  }
  return r;
}

// "table_del" and "table_mod": a page's runs only on the row it read, checked in the same
// command.
std::string TableDel(JxcContext& c) {
  // A row_mark sent without row_as_read does not switch the path: the plain delete runs and the
  // mark is not used.
  const RowAsRead r = RowAsReadOf(c);
  if (!r.given) return c.book.table_del(c.args.at(0), c.args.at(1), c.args.at(2));
  // With row_as_read but no non-empty row_mark, the mark passed is "". Args are tablename,
  // keyfield and keyvalue, as the row lists them.
  return c.book.table_del_unchanged(c.args.at(0), c.args.at(1), c.args.at(2), r.lines, r.mark);
}
std::string TableMod(JxcContext& c) {
  const RowAsRead r = RowAsReadOf(c);
  // Same rule as TableDel. Here the four args are tablename, keyfield, oldkeyvalue and txt, and
  // the checked call adds the lines and the mark after them.
  if (!r.given) return c.book.table_mod(c.args.at(0), c.args.at(1), c.args.at(2), c.args.at(3));
  return c.book.table_mod_unchanged(c.args.at(0), c.args.at(1), c.args.at(2), c.args.at(3),
                                    r.lines, r.mark);
}

// "get_table_Text": a page that asks for the row mark (row_mark) gets it as the grid's first
// line, read in the same command as the rows; every other client gets the grid as it was.
std::string TableText(JxcContext& c) {
  // The grid is read before the mark, both while this command holds the book.
  std::string grid = c.book.get_table_Text(c.args.at(0));
  for (const HttpField& f : c.fields) {
    if (IsSameText(f.name, "row_mark")) {
      // An empty grid gets no mark line, so the reply stays "". Otherwise a grid "no\tname..."
      // becomes "row_mark=<mark>\r\nno\tname...". The field's value is ignored, and because of the
      // break several row_mark fields still add only one line.
      if (!grid.empty()) grid.insert(0, "row_mark=" + c.book.RowMark() + "\r\n");
      break;
    }
  }
  return grid;
}

// "get_member_no": the user directory's member number of a temporary code.
std::string GetMemberNo(JxcContext& c) { return DirGetMemberNo(c.window(), c.Field("tmp")); }

// Field lists shared by many report rows: the stock list puts lib before the all, bgdate and
// eddate fields. Each row's list must follow the order its report takes them in.
constexpr char kStockReport[] = "lib, all, bgdate, eddate";
// Only the all, bgdate and eddate fields, for the reports below that take no lib.
constexpr char kPeriod[] = "all, bgdate, eddate";

// Each row is the keyword, the W mark, the J mark, the request fields in the operation's order,
// and the operation. Call<&D::m> runs a member of the taken book with those fields as arguments,
// and CallOn<&f> runs a free report function with the book first. The functions defined above
// (OpSuper, SaveBill, DeleteBill, TableDel, TableMod, TableText, GetMemberNo) read extra request
// fields themselves. GetMemberNo reads only tmp and never touches the book.
const JxcCommand kJxcCommands[] = {
    // ---- Book and operators ----
    {"ReadOperators", _, _, "an empty prefix", &Call<&D::ReadOperators>},

    // ---- Generic table service ----
    {"get_table_list_one", _, _, "tablename, keyfield", &Call<&D::get_table_list_one>},
    {"set_table_list_one", W, J, "tablename, keyfield, txt", &Call<&D::set_table_list_one>},
    {"table_add", W, J, "tablename, keyfield, txt", &Call<&D::table_add>},
    {"key_used", _, _, "mode, key", &Call<&D::key_used>},
    {"table_mod", W, J, "tablename, keyfield, oldkeyvalue, txt", &TableMod},
    {"table_mod_add", W, J, "tablename, keyfields, txt", &Call<&D::table_mod_add>},
    {"table_del", W, J, "tablename, keyfield, keyvalue", &TableDel},
    {"get_table_Text", _, _, "tablename", &TableText},
    {"get_table_bg_Text", _, _, "tablename, lib", &Call<&D::get_table_bg_Text>},
    {"Look_table_V", _, _, "tablename, keyfield, keyv, field", &Call<&D::Look_table_V>},
    {"Look_table_NV_TabStr", _, _, "tablename, field, value", &Call<&D::Look_table_NV_TabStr>},
    {"Look_table_NV_TabStr3", _, _, "tablename, field1, field2, field3, value",
     &Call<&D::Look_table_NV_TabStr3>},
    {"get_field_first_value", _, _, "tablename, field", &Call<&D::get_field_first_value>},
    {"get_field_value", _, _, "tablename, keyfield, keyvalue, field", &Call<&D::get_field_value>},
    {"if_table_empty", _, _, "tablename", &Call<&D::if_table_empty>},
    {"get_Table_t_auto", _, _, "tablename", &Call<&D::get_Table_t_auto>},
    {"Table_New_No", _, _, "tablename, nofield", &Call<&D::Table_New_No>},
    {"get_table_count", _, _, "tablename", &Call<&D::get_table_count>},
    {"FieldIdx", _, _, "TabName, field", &Call<&D::FieldIdx>},

    // ---- Bill templates ----
    {"get_bill_src", _, _, "template root, bill-template folder, name, def, bill_mode",
     &Call<&D::get_bill_src>},
    {"get_bill_main_detail", _, _, "bill-template folder, name, bill_mode",
     &Call<&D::get_bill_main_detail>},
    {"set_bill_src", W, J, "name, txt", &Call<&D::set_bill_src>},
    {"get_bill_names", _, _, "none", &Call<&D::get_bill_names>},
    {"del_bill_names", W, J, "none", &Call<&D::del_bill_names>},
    {"get_base1", _, _, "basename", &Call<&D::get_base1>},
    {"set_base1", W, J, "basename, txt", &Call<&D::set_base1>},

    // ---- Bills ----
    {"save_bill", W, J, "txt", &SaveBill},
    {"read_bill", _, _, "mode, billname, billno", &Call<&D::read_bill>},
    {"read_bill_next_bno", _, _, "maintable, billname, billno, lib", &Call<&D::read_bill_next_bno>},
    {"read_bill_last_bno", _, _, "maintable, billname, billno, lib", &Call<&D::read_bill_last_bno>},
    {"get_bill_no", _, _, "mode as a number, billname, billno", &Call<&D::get_bill_no>},
    {"Bill_New_No", _, _, "tablename, bnameField, bnameValue, bnoField", &Call<&D::Bill_New_No>},
    {"Bill_Find_text", _, _, "billname, filter, bg as a number, count as a number",
     &Call<&D::Bill_Find_text>},
    {"Delete_bill", W, J, "billname, billno", &DeleteBill},
    {"get_bill_num", _, _, "btype", &Call<&D::get_bill_num>},
    {"Bill_Chk_Save", W, _, "btype, bno", &Call<&D::Bill_Chk_Save>},
    {"Pos_Chk_Save", W, _, "none", &Call<&D::Pos_Chk_Save>},
    {"Bill_Chk_Lib_num", W, _, "txt", &Call<&D::Bill_Chk_Lib_num>},
    {"rec_bg_one", _, _, "txt", &Call<&D::rec_bg_one>},
    {"Adjuse_Price", W, _, "mode, vv, wareType, priceType", &Call<&D::Adjuse_Price>},

    // ---- Stock posting ----
    {"rec_bill", W, _, "none", &Call<&D::rec_bill>},
    {"rec_bg", W, _, "none", &Call<&D::rec_bg>},
    {"rec_from_bg", W, _, "see above", &jxc_inline::RecFromBg},
    {"rec_bill_del", W, _, "billname, billno", &Call<&D::rec_bill_del>},
    {"rec_del_bill", W, _, "none", &Call<&D::rec_del_bill>},

    // ---- Members, points, stored value and coupons ----
    {"get_JF", _, _, "no, bg as an integer, count as an integer", &Call<&D::get_JF>},
    {"set_JF", W, J, "no, txt", &Call<&D::set_JF>},
    {"get_Val", _, _, "times, no, bg as an integer, count as an integer", &Call<&D::get_Val>},
    {"set_Val", W, J, "no, txt", &Call<&D::set_Val>},
    {"get_Juan", _, _, "no, bg as an integer, count as an integer", &Call<&D::get_Juan>},
    {"set_Juan", W, J, "no, txt", &Call<&D::set_Juan>},
    {"get_JF_and_Val", _, _, "no", &Call<&D::get_JF_and_Val>},
    {"get_Val_Left", _, _, "no", &Call<&D::get_Val_Left>},
    // Movements of points and stored value change the book like every other write.
    {"client_JF", W, J, "no, txt", &Call<&D::client_JF>},
    {"client_Val", W, J, "no, val, btype, bno, op", &Call<&D::client_Val>},
    {"get_openid", _, _, "no", &Call<&D::get_openid>},
    {"Get_Val_Sum", _, _, "all, bgdate, eddate", &Call<&D::Get_Val_Sum>},
    {"Rep_JF_Val", _, _, "JF_Val, Val_Times, all, bgdate, eddate", &Call<&D::Rep_JF_Val>},
    {"member_code2", W, _, "see above", &jxc_inline::MemberCode2},

    // ---- Money accounts and look-ups ----
    {"get_acc", _, _, "no, bg as an integer, count as an integer", &Call<&D::get_acc>},
    {"set_acc", W, J, "no, txt", &Call<&D::set_acc>},
    {"del_acc", W, J, "no", &Call<&D::del_acc>},
    {"get_Bom", _, _, "proj", &Call<&D::get_Bom>},
    {"save_Bom", W, J, "proj, txt", &Call<&D::save_Bom>},
    {"get_Pos_bill", _, _, "btype, bno", &Call<&D::get_Pos_bill>},
    {"trace_price", _, _, "group folder, cli_no, no, mode, txt", &jxc_inline::TracePrice},
    {"get_lib_hl_one", _, _, "mode, no, lib", &Call<&D::get_lib_hl_one>},
    {"get_Bill_S_G", _, _, "BillName, BillNo", &Call<&D::get_Bill_S_G>},
    {"get_Bill_cli_pro", _, _, "cli_pro_field, BillName, BillNo", &Call<&D::get_Bill_cli_pro>},
    {"client_no_exists", _, _, "no", &Call<&D::client_no_exists>},

    // ---- Vouchers, bill exchange and carry-forward ----
    {"fin_All", _, _, "all, bgdate, eddate", &Call<&D::fin_All>},
    {"Out_Bill", _, _, "all, bgdate, eddate", &Call<&D::Out_Bill>},
    {"In_Bill", W, J, "mode, maintable, detailtable, txt", &Call<&D::In_Bill>},
    {"Out_book", W, _, "group folder, newBook as a new book name, mode, txt, ver, verb, autoYSYF",
     &Call<&D::Out_book>},
    {"get_out_book", _, _, "group folder, book name", &Call<&D::get_out_book>},

    // ---- Settings, operators and administration ----
    {"modi_pass", W, _, "name, newpass", &Call<&D::modi_pass>},
    {"Op_Super", _, _, "op_name, op_pass", &OpSuper},
    {"save_config", W, _, "txt", &Call<&D::save_config>},
    {"read_config", _, _, "none", &Call<&D::read_config>},
    {"set_config_table", W, J, "txt", &Call<&D::set_config_table>},
    {"get_km_config", _, _, "none", &Call<&D::get_km_config>},
    {"make_type", W, _, "none", &Call<&D::make_type>},
    {"set_fixed_book", W, _, "group folder, book name, code", &Call<&D::set_fixed_book>},
    {"set_fixed_db", W, _, "group folder, book name, put", &Call<&D::set_fixed_db>},
    {"get_FixedBook", _, _, "group folder", &Call<&D::get_FixedBook>},
    {"DB_Info", _, _, "none", &Call<&D::DB_Info>},
    {"allow_bg_modified", _, _, "none", &Call<&D::allow_bg_modified>},
    {"bg_chk_lib", _, _, "txt", &Call<&D::bg_chk_lib>},
    {"get_no_rec_bills", _, _, "bg, count", &Call<&D::get_no_rec_bills>},
    {"get_no_rec_bills_Count", _, _, "max", &Call<&D::get_no_rec_bills_Count>},
    {"get_rec_bills_Count", _, _, "max", &Call<&D::get_rec_bills_Count>},
    {"AutoBakup", W, _, "see above", &book_cmd::AutoBakup},
    {"DeleteData", W, _, "see above", &book_cmd::DeleteData},

    // ---- Stock summaries ----
    {"Rep_Lib_All", _, _, kStockReport, &CallOn<&Rep_Lib_All>},
    {"Rep_Lib_IO", _, _, kStockReport, &CallOn<&Rep_Lib_IO>},
    {"Rep_Lib_Call", _, _, kStockReport, &CallOn<&Rep_Lib_Call>},
    {"Rep_Lib_Borrow", _, _, kStockReport, &CallOn<&Rep_Lib_Borrow>},
    {"Rep_Lib_All_PD", _, _, kStockReport, &CallOn<&Rep_Lib_All_PD>},
    {"Rep_Lib_In", _, _, kStockReport, &CallOn<&Rep_Lib_In>},
    {"Rep_Lib_Out", _, _, kStockReport, &CallOn<&Rep_Lib_Out>},
    {"Rep_Lib_Out_ML", _, _, kStockReport, &CallOn<&Rep_Lib_Out_ML>},
    {"Rep_Lib_In_CP", _, _, kStockReport, &CallOn<&Rep_Lib_In_CP>},
    {"Rep_Lib_Get", _, _, kStockReport, &CallOn<&Rep_Lib_Get>},
    {"Rep_Lib_HL", _, _, kStockReport, &CallOn<&Rep_Lib_HL>},
    {"Rep_Lib_MX", _, _, "lib, no, all, bgdate, eddate", &CallOn<&Rep_Lib_MX>},
    {"Rep_Lib_Out_ML_MX", _, _, "lib, no, all, bgdate, eddate", &CallOn<&Rep_Lib_Out_ML_MX>},
    {"Rep_Lib_All_Libs", _, _, kPeriod, &CallOn<&Rep_Lib_All_Libs>},
    {"Rep_Lib_All_Libs_InOut", _, _, "mode, all, bgdate, eddate", &CallOn<&Rep_Lib_All_Libs_InOut>},
    {"Rep_Lib_Quick", _, _, "key", &CallOn<&Rep_Lib_Quick>},
    {"Rep_Lib_Com_MX", _, _, "mode, lib, no, clino, all, bgdate, eddate", &CallOn<&Rep_Lib_Com_MX>},
    // "amounts" "1" (the phone pages) adds each bill's amount.
    {"get_Desk", _, _, "billname, bg as a number, count as a number, amounts as a flag",
     &CallOn<&get_Desk>},

    // ---- Per-person and per-partner levels ----
    {"Rep_Lib_Get_Employee", _, _, kPeriod, &CallOn<&Rep_Lib_Get_Employee>},
    {"Rep_Lib_Get_Dept", _, _, kPeriod, &CallOn<&Rep_Lib_Get_Dept>},
    {"Rep_Lib_CP_Employee", _, _, kPeriod, &CallOn<&Rep_Lib_CP_Employee>},
    {"Rep_Lib_CP_Dept", _, _, kPeriod, &CallOn<&Rep_Lib_CP_Dept>},
    {"Rep_Lib_In_Employee", _, _, kPeriod, &CallOn<&Rep_Lib_In_Employee>},
    {"Rep_Lib_In_Dept", _, _, kPeriod, &CallOn<&Rep_Lib_In_Dept>},
    {"Rep_Lib_Out_Employee", _, _, kPeriod, &CallOn<&Rep_Lib_Out_Employee>},
    {"Rep_Lib_Out_Dept", _, _, kPeriod, &CallOn<&Rep_Lib_Out_Dept>},
    {"Rep_Lib_In_Provider", _, _, kPeriod, &CallOn<&Rep_Lib_In_Provider>},
    {"Rep_Lib_JJ_Employee", _, _, kPeriod, &CallOn<&Rep_Lib_JJ_Employee>},
    {"Rep_Lib_Get_Proj", _, _, kPeriod, &CallOn<&Rep_Lib_Get_Proj>},
    {"Rep_Lib_Out_Client", _, _, "all, bgdate, eddate, make", &CallOn<&Rep_Lib_Out_Client>},
    {"Rep_Lib_Get_Employee_MX1", _, _, "make, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Employee_MX1>},
    {"Rep_Lib_CP_Employee_MX1", _, _, "make, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_CP_Employee_MX1>},
    {"Rep_Lib_In_Employee_MX1", _, _, "make, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_In_Employee_MX1>},
    {"Rep_Lib_Get_Dept_MX1", _, _, "dept, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Dept_MX1>},
    {"Rep_Lib_CP_Dept_MX1", _, _, "dept, lib, all, bgdate, eddate", &CallOn<&Rep_Lib_CP_Dept_MX1>},
    {"Rep_Lib_In_Dept_MX1", _, _, "dept, lib, all, bgdate, eddate", &CallOn<&Rep_Lib_In_Dept_MX1>},
    {"Rep_Lib_Out_Dept_MX1", _, _, "dept, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Dept_MX1>},
    {"Rep_Lib_Out_Employee_MX1", _, _, "make, lib, cli, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Employee_MX1>},
    {"Rep_Lib_In_Provider_MX1", _, _, "pro, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_In_Provider_MX1>},
    {"Rep_Lib_Out_Client_MX1", _, _, "cli, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Client_MX1>},
    {"Rep_Lib_Get_Proj_MX1", _, _, "proj, lib, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Proj_MX1>},
    {"Rep_Lib_JJ_Employee_MX1", _, _, "make, all, bgdate, eddate",
     &CallOn<&Rep_Lib_JJ_Employee_MX1>},
    {"Rep_Lib_Get_Employee_MX2", _, _, "make, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Employee_MX2>},
    {"Rep_Lib_CP_Employee_MX2", _, _, "make, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_CP_Employee_MX2>},
    {"Rep_Lib_In_Employee_MX2", _, _, "make, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_In_Employee_MX2>},
    {"Rep_Lib_Get_Dept_MX2", _, _, "dept, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Dept_MX2>},
    {"Rep_Lib_CP_Dept_MX2", _, _, "dept, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_CP_Dept_MX2>},
    {"Rep_Lib_In_Dept_MX2", _, _, "dept, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_In_Dept_MX2>},
    {"Rep_Lib_Out_Dept_MX2", _, _, "dept, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Dept_MX2>},
    {"Rep_Lib_Out_Employee_MX2", _, _, "make, lib, cli, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Employee_MX2>},
    {"Rep_Lib_In_Provider_MX2", _, _, "pro, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_In_Provider_MX2>},
    {"Rep_Lib_Out_Client_MX2", _, _, "cli, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Out_Client_MX2>},
    {"Rep_Lib_Get_Proj_MX2", _, _, "proj, lib, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_Get_Proj_MX2>},
    {"Rep_Lib_JJ_Employee_MX2", _, _, "make, no, all, bgdate, eddate",
     &CallOn<&Rep_Lib_JJ_Employee_MX2>},

    // ---- Orders, money and fees ----
    {"Rep_Lib_In_Back", _, _, kStockReport, &CallOn<&Rep_Lib_In_Back>},
    {"Rep_Lib_Out_Back", _, _, kStockReport, &CallOn<&Rep_Lib_Out_Back>},
    {"Rep_Lib_In_Ord", _, _, kPeriod, &CallOn<&Rep_Lib_In_Ord>},
    {"Rep_Lib_Out_Ord", _, _, kPeriod, &CallOn<&Rep_Lib_Out_Ord>},
    {"Rep_Fee", _, _, kPeriod, &CallOn<&Rep_Fee>},
    {"Rep_Lib_In_Ord_MX", _, _, "no, all, bgdate, eddate", &CallOn<&Rep_Lib_In_Ord_MX>},
    {"Rep_Lib_Out_Ord_MX", _, _, "no, all, bgdate, eddate", &CallOn<&Rep_Lib_Out_Ord_MX>},
    {"Rep_Lib_Ord_Exe", _, _, "mode, all, bgdate, eddate", &CallOn<&Rep_Lib_Ord_Exe>},
    {"Rep_SK_FK", _, _, "mode, all, bgdate, eddate", &CallOn<&Rep_SK_FK>},
    {"Rep_YS_YF", _, _, "mode, AutoYSYF, all, bgdate, eddate", &CallOn<&Rep_YS_YF>},
    {"Rep_YS_YF_MX", _, _, "mode, AutoYSYF, no, all, bgdate, eddate", &CallOn<&Rep_YS_YF_MX>},
    {"Rep_Fee_MX", _, _, "fproj, all, bgdate, eddate", &CallOn<&Rep_Fee_MX>},
    {"Rep_Mode", _, _, "blmake, all, bgdate, eddate", &CallOn<&Rep_Mode>},
    {"Rep_Mode_MX", _, _, "Mode, Make, all, bgdate, eddate", &CallOn<&Rep_Mode_MX>},

    // ---- Point-of-sale and batch reports ----
    {"Rep_lib_Flow", _, _, kStockReport, &CallOn<&Rep_lib_Flow>},
    {"Rep_POS_OP_SK", _, _, kStockReport, &CallOn<&Rep_POS_OP_SK>},
    {"Rep_POS_OP_SK_MX", _, _, kStockReport, &CallOn<&Rep_POS_OP_SK_MX>},
    {"Rep_Pos_Day_All", _, _, "lib, bgdate, op", &CallOn<&Rep_Pos_Day_All>},
    {"Rep_Bdate_All", _, _, "lib", &CallOn<&Rep_Bdate_All>},
    {"get_pno", _, _, "no", &CallOn<&get_pno>},
    {"get_no_info", _, _, "no", &CallOn<&get_no_info>},

    // ---- Pre-book keyword reached in the cycle ----
    {"get_member_no", _, _, "tmp", &GetMemberNo},
};

}  // namespace

// Built from kJxcCommands on the first call, with its rows' field descriptions parsed then. A
// function-local static is initialized once even when first calls race, and the returned reference
// stays valid until the program ends.
const CommandTable<JxcContext>& JxcCommandTable() {
  static const CommandTable<JxcContext> table(kJxcCommands);
  return table;
}

}  // namespace qirn
