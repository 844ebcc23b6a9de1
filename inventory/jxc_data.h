// TJxcData: one open inventory book - its book file and cursors, the slot fields the server's
// pool keeps on it, and every inventory command as an operation taking and giving text.
// One command runs at a time on a book, under its InUse flag; the object has no lock of its own.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace qirn {

class TBaseDB;
class TBaseTable;

// The units of one goods number as the goods table gives them.
struct Tunits {
  std::string no;      // empty when the goods table lacks the number
  std::string unit;    // small unit (i_unit)
  std::string bunit;   // big unit (i_bunit)
  int unitnum = 0;     // small units in one big unit
  std::string inprice;
};

// One table of an inventory book: its name and field declarations, in order.
struct JxcTableDef {
  const char* name;
  std::vector<const char*> fields;
};
// The 38 tables of a new inventory book, in file order.
const std::vector<JxcTableDef>& JxcBookTables();

// A bill head keeps an identity of its own in its "auto" field, which no client's save or bill
// exchange text sets: a bill deleted and its number given again is told apart from the bill
// that had the number. The field of a head table (i_auto, or i_id where the table has no
// i_auto).
std::string BillIdentityField(TBaseTable& head);
// The config rows in which the book counts its bills' identities: the server's own, which the
// settings commands neither show nor change.
bool IsBillCounterName(std::string_view name);
// Whether the table is one of the five bill head tables (libio, ordio, wsio, wfio, feeio).
bool IsBillHeadTable(std::string_view name);
// "R=日期[<date>]不对" for a bill's date that names no day, "" for one that does.
std::string BillDateRefusal(const std::string& date);
// That refusal, for a date found wrong elsewhere.
std::string BillDateRefusalText(const std::string& date);
// "R=无法分配单据标识": a bill's save or exchange when the book has no identity left to give.
std::string NoBillIdentityRefusal();

class TJxcData {
 public:
  TJxcData();
  ~TJxcData();
  TJxcData(const TJxcData&) = delete;
  TJxcData& operator=(const TJxcData&) = delete;

  // ---- Slot fields (kept by the server's pool; GPName and DBName under its lock) ----
  std::atomic<double> LastUse{0};
  std::atomic<bool> Writing{false};
  std::atomic<bool> InUse{false};
  std::string GPName;
  std::string DBName;

  std::string BookFilePath;  // the open "<book>.jdb"; empty when closed
  std::unique_ptr<TBaseDB> BookDb;
  std::unique_ptr<TBaseDB> TargetDb;
  // Cursors on BookDb: LookCursor for look-ups inside another walk, Cursor for nearly every
  // command, JournalCursor writes the journal, Cursor2 and Cursor3 for nested walks.
  std::unique_ptr<TBaseTable> LookCursor, Cursor, JournalCursor, Cursor2, Cursor3;
  std::unique_ptr<TBaseTable> TargetCursor;

  // ---- Book lifecycle ----
  std::string NewBook(const std::string& file, const std::string& params);
  std::string OpenBook(const std::string& file, const std::string& journal = "");
  // The book's file was refused at its opening as damaged (the pool lets go of it at once).
  bool Refused() const;
  std::string LoginInfo(const std::string& file, const std::string& journal = "");
  std::string CloseBook();
  // CloseBook's closing of the files alone: the flags are left to whoever holds the object.
  void CloseFiles();
  bool IsOpen() const;
  std::string ReadOperators(const std::string& prefix);
  std::string GetTableNames();
  std::string BookSizeText();
  void WriteJournalSnapshot();
  std::string TableDumpText(const std::string& table);
  std::string get_log_by_jdd();
  std::string get_log_mx_by_jdd(const std::string& range);
  Tunits GetGoodsUnits(const std::string& no);

  // ---- Generic table service and grid text ----
  std::string get_table_Text(const std::string& table);
  std::string get_table_bg_Text(const std::string& table, const std::string& lib);
  std::string get_table_list_one(const std::string& table, const std::string& keyfield);
  std::string get_field_first_value(const std::string& table, const std::string& field);
  std::string get_field_value(const std::string& table, const std::string& keyfield,
                              const std::string& keyvalue, const std::string& field);
  std::string Look_table_V(const std::string& table, const std::string& keyfield,
                           const std::string& keyv, const std::string& field);
  std::string Look_table_NV_TabStr(const std::string& table, const std::string& field,
                                   const std::string& value);
  std::string Look_table_NV_TabStr3(const std::string& table, const std::string& field1,
                                    const std::string& field2, const std::string& field3,
                                    const std::string& value);
  std::string table_add(const std::string& table, const std::string& keyfield,
                        const std::string& txt);
  std::string table_mod(const std::string& table, const std::string& keyfield,
                        const std::string& oldkeyvalue, const std::string& txt);
  std::string table_mod_add(const std::string& table, const std::string& keyfields,
                            const std::string& txt);
  std::string table_del(const std::string& table, const std::string& keyfield,
                        const std::string& keyvalue);
  // A page's delete and change of a row: table_del and table_mod only while the row that the
  // page read at the book's row mark `mark` (RowMark) still stands under its key and reads as
  // `as_read` ("field=value" lines, the fields the page read of it). A row gone since, or
  // another row under its key (its twin too), answers "R=单据不存在"; the row changed since,
  // "R=单据已在别处修改". Neither writes anything, its journal record neither. An empty mark
  // (a page that keeps none) has the row checked by its text alone.
  std::string table_del_unchanged(const std::string& table, const std::string& keyfield,
                                  const std::string& keyvalue, const std::string& as_read,
                                  const std::string& mark);
  std::string table_mod_unchanged(const std::string& table, const std::string& keyfield,
                                  const std::string& oldkeyvalue, const std::string& txt,
                                  const std::string& as_read, const std::string& mark);
  // The book's row mark as text: the generation of its row marks (row_marks.h), which a page
  // reads with the rows it shows and sends back with its change or delete.
  std::string RowMark();
  std::string set_table_list_one(const std::string& table, const std::string& keyfield,
                                 const std::string& txt);
  std::string Table_New_No(const std::string& table, const std::string& nofield);
  std::string if_table_empty(const std::string& table);
  std::string get_Table_t_auto(const std::string& table);
  std::string get_table_count(const std::string& table);
  std::string FieldIdx(const std::string& table, const std::string& field);
  std::string key_used(const std::string& mode, const std::string& key);
  int TableCount(const std::string& table);
  // /jxc_info reads
  std::string table_value(const std::string& table, const std::string& bg,
                          const std::string& count, const std::string& filter);
  std::string table_count(const std::string& table, const std::string& filter);
  std::string record_value(const std::string& table, const std::string& key);
  std::string field_value(const std::string& table, const std::string& key,
                          const std::string& field);

  // ---- Bill templates and base1 notes ----
  std::string get_bill_src(const std::string& root, const std::string& folder,
                           const std::string& name, const std::string& def,
                           const std::string& bill_mode);
  std::string get_bill_main_detail(const std::string& folder, const std::string& name,
                                   const std::string& bill_mode);
  std::string set_bill_src(const std::string& name, const std::string& txt);
  std::string get_bill_names();
  std::string del_bill_names();
  std::string get_base1(const std::string& name);
  std::string set_base1(const std::string& name, const std::string& txt);

  // ---- Bills ----
  std::string save_bill(const std::string& txt);
  // save_bill of a changed bill only while the bill still reads as `as_read` (a read_bill
  // reply): its head's own fields and its lines' own columns, the names looked up for the
  // reader left aside. A bill changed meanwhile answers "R=单据已在别处修改", one gone
  // "R=单据不存在"; neither writes anything. A bill deleted whose number now belongs to another
  // bill (one of another identity) is one gone too, never a changed one to be saved over. A new
  // bill is saved as save_bill saves it.
  std::string save_bill_unchanged(const std::string& txt, const std::string& as_read);
  std::string read_bill(const std::string& mode, const std::string& billname,
                        const std::string& billno);
  std::string read_bill_next_bno(const std::string& maintable, const std::string& billname,
                                 const std::string& billno, const std::string& lib);
  std::string read_bill_last_bno(const std::string& maintable, const std::string& billname,
                                 const std::string& billno, const std::string& lib);
  std::string get_bill_no(int mode, const std::string& billname, const std::string& billno);
  std::string Bill_New_No(const std::string& table, const std::string& bname_field,
                          const std::string& bname_value, const std::string& bno_field);
  std::string Bill_Find_text(const std::string& billname, const std::string& filter, int bg,
                             int count);
  std::string Delete_bill(const std::string& billname, const std::string& billno);
  // Delete_bill only while the bill still reads as `as_read`, checked as save_bill_unchanged
  // checks a change, with its replies; a refused delete writes nothing, its journal record
  // neither.
  std::string Delete_bill_unchanged(const std::string& billname, const std::string& billno,
                                    const std::string& as_read);
  std::string get_bill_num(const std::string& btype);
  std::string Bill_Chk_Save(const std::string& btype, const std::string& bno);
  std::string Pos_Chk_Save();
  std::string Bill_Chk_Lib_num(const std::string& txt);
  std::string Adjuse_Price(const std::string& mode, const std::string& vv,
                           const std::string& ware_type, const std::string& price_type);

  // ---- Stock posting ----
  std::string rec_bill();
  std::string rec_bg();
  std::string rec_del_bill();
  std::string rec_bill_del(const std::string& billname, const std::string& billno);
  std::string rec_bg_one(const std::string& txt);

  // ---- Members: points, stored value, coupons ----
  std::string get_JF(const std::string& no, int bg, int count);
  std::string set_JF(const std::string& no, const std::string& txt);
  std::string get_Val(const std::string& times, const std::string& no, int bg, int count);
  std::string set_Val(const std::string& no, const std::string& txt);
  std::string client_JF(const std::string& no, const std::string& txt);
  std::string client_Val(const std::string& no, const std::string& val, const std::string& btype,
                         const std::string& bno, const std::string& op);
  std::string get_JF_and_Val(const std::string& no);
  std::string get_Val_Left(const std::string& no);
  std::string set_Juan(const std::string& no, const std::string& txt);
  std::string get_Juan(const std::string& no, int bg, int count);
  std::string Get_Val_Sum(const std::string& all, const std::string& bgdate,
                          const std::string& eddate);
  std::string Rep_JF_Val(const std::string& jf_val, const std::string& val_times,
                         const std::string& all, const std::string& bgdate,
                         const std::string& eddate);
  std::string get_openid(const std::string& no);
  std::string BindOpenId(const std::string& no, const std::string& openid);
  // A member without points rows whose client row holds points from before (I_SCORE) gets
  // them as a first points row. True when it added the row.
  bool SeedPointsFromScore(const std::string& no);

  // ---- Money accounts, materials and bill look-ups ----
  std::string get_acc(const std::string& no, int bg, int count);
  std::string set_acc(const std::string& no, const std::string& txt);
  std::string del_acc(const std::string& no);
  std::string get_Bom(const std::string& proj);
  std::string save_Bom(const std::string& proj, const std::string& txt);
  std::string get_Pos_bill(const std::string& btype, const std::string& bno);
  // Earlier books are read from "<group folder>\<name>.jdb"; names that are not safe names
  // are passed over.
  std::string trace_price(const std::string& group_folder, const std::string& cli_no,
                          const std::string& no, const std::string& mode,
                          const std::string& txt);
  std::string get_lib_hl_one(const std::string& mode, const std::string& no,
                             const std::string& lib);
  std::string get_Bill_S_G(const std::string& bill_name, const std::string& bill_no);
  std::string get_Bill_cli_pro(const std::string& field, const std::string& bill_name,
                               const std::string& bill_no);
  std::string client_no_exists(const std::string& no);

  // ---- Vouchers from bills, bill exchange text, carry-forward ----
  std::string fin_All(const std::string& all, const std::string& bgdate,
                      const std::string& eddate);
  std::string Out_Bill(const std::string& all, const std::string& bgdate,
                       const std::string& eddate);
  std::string In_Bill(const std::string& mode, const std::string& maintable,
                      const std::string& detailtable, const std::string& txt);
  std::string Out_book(const std::string& group_folder, const std::string& new_book,
                       const std::string& mode, const std::string& txt, const std::string& ver,
                       const std::string& verb, const std::string& auto_ysyf);
  std::string get_out_book(const std::string& group_folder, const std::string& book);
  // The account maps of the vouchers: "<i_mode>=<i_kmno>", "<i_no>=<i_kmno>" and
  // "<i_fproj>=<i_kmno>" lines of the rows that have an account, in table order.
  std::string ReadModeAccounts();
  std::string ReadWareAccounts();
  std::string ReadFeeAccounts();

  // ---- Settings, operators, backup and administration ----
  std::string save_config(const std::string& txt);
  std::string set_config_table(const std::string& txt);
  std::string read_config();
  std::string get_km_config();
  std::string ReadConfigMap();
  std::string Op_Super(const std::string& op_name, const std::string& op_pass);
  std::string modi_pass(const std::string& name, const std::string& newpass);
  std::string AutoBakup(const std::string& group_folder, const std::string& book, int kept);
  std::string set_fixed_book(const std::string& group_folder, const std::string& book,
                             const std::string& code);
  std::string set_fixed_db(const std::string& group_folder, const std::string& book,
                           const std::string& put);
  std::string get_FixedBook(const std::string& group_folder);
  std::string DeleteData(const std::string& book_file);
  std::string DB_Info();
  std::string get_no_rec_bills(const std::string& bg, const std::string& count);
  std::string get_no_rec_bills_Count(const std::string& max);
  std::string get_rec_bills_Count(const std::string& max);
  std::string allow_bg_modified();
  std::string bg_chk_lib(const std::string& txt);
  std::string make_type();
  // The unposted libio rows after the posted point, counted up to limit (all when < 0).
  int UnpostedBillCount(int limit);
  // The config value of a name ("" when none).
  std::string ConfigValue(const std::string& name);

 private:
  // Sets a config row (first of that name) or appends one.
  void SetConfig(TBaseTable& t, const std::string& name, const std::string& value);
  // The first base1 row's note of the name; "" when none.
  std::string Base1Note(const std::string& name);
  // A new identity for a bill of the head table: above every identity the table holds and
  // every one the book gave in it before, its count written in the book at once; "" when the
  // table is no bill head table or has no identity field.
  std::string NewBillIdentity(const std::string& head_table);
  // Gives the cursor's current row, a bill head that a generic table command has just made,
  // the next identity of its table, as a save gives one (the count moves in the same command).
  // "" when given, or when the table keeps none; NoBillIdentityRefusal() when none is left.
  std::string GiveHeadIdentity(TBaseTable& head);
  std::string AddBill(const struct BillRequest& r);
  std::string ModBill(const struct BillRequest& r);
  void WriteBillLines(const struct BillRequest& r, bool change);
  std::string NextBillNo(const std::string& head, const std::string& name_field,
                         const std::string& no_field, const std::string& type);
  std::string ReadBillByType(const std::string& type, const std::string& no);
  // "" while the row a page read at `mark` stands under keyfield=keyvalue and reads as
  // `as_read`; else "R=单据不存在" or "R=单据已在别处修改" (see table_del_unchanged).
  std::string RowReadRefusal(const std::string& table, const std::string& keyfield,
                             const std::string& keyvalue, const std::string& as_read,
                             const std::string& mark);
  // "" while the bill of the type and number reads as `as_read` (a read_bill reply); else
  // "R=单据不存在" (gone, or another bill under its number) or "R=单据已在别处修改".
  std::string BillReadRefusal(const std::string& name, const std::string& no,
                              const std::string& as_read);
  std::string ReadBillHead(TBaseTable& head, const std::string& type, const std::string& no,
                           bool partners);
  std::string PartnerLines(const std::string& table, const std::string& no,
                           const std::string& prefix);
  std::string EmployeeName(const std::string& no);
  // A free movement of a running ledger (points, stored value, money accounts), journaled as
  // `command`; "" when done, else its refusal: "R=NO" when the ledger is missing or the
  // journal could not be written, the date refusal for a date that is no day. Any balance may
  // go below zero.
  std::string LedgerMovement(const char* table, const char* command, const std::string& no,
                      const std::string& txt);
  // The openings the carry-forward writes into the target book; false when a row could not be
  // written.
  bool CarryOpeningStock();
  bool CarryOpeningDebts(bool receivables, bool auto_ysyf);
  bool CarryMemberBalances(const char* table);
  bool CarryCoupons();
  // The libio row of the posted point (the bill of the ledger's last row), or -1 when every
  // bill is unposted; -2 for an empty libio.
  int32_t PostedPoint(std::string* type = nullptr, std::string* no = nullptr);

  std::unordered_map<std::string, Tunits, FoldHash, FoldEqual> unit_cache_;
};

}  // namespace qirn
