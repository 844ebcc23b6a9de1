// Rebuilding a book from its journal, over loopback HTTP: a book worked on through every
// journaled command of the dispatcher on two days is rebuilt into a new file that holds the
// same rows as the live book (to the end, and to the first day), with and without staging;
// the rebuild command's refusals; the live book stays usable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "ledgers/ledger_replay.h"
#include "server/dispatch/command_table.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "book_rows.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// The txt fields of lines given in UTF-8.
Form Txt(std::initializer_list<const char*> lines) {
  Form f;
  for (const char* l : lines) f.push_back({"txt", G(l)});
  return f;
}

std::string Voucher(const std::string& mode, const std::string& number, const std::string& date,
                    std::initializer_list<const char*> rows) {
  std::string t = "Mode=" + mode + "\r\nMV=i_pzh=" + number + "\r\nMV=i_date=" + date +
                  "\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\ti_cli\ti_deptno\ti_projno\r\n";
  for (const char* r : rows) t += "DV=" + G(r) + "\r\n";
  return t;
}

class RebuildBook {
 public:
  RebuildBook() {
    AddReplayRegistrar(&RegisterLedgerReplayHandlers);
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  }

  // Runs a command on the book; the reply.
  std::string Run(const std::string& proc, Form fields) {
    fields.insert(fields.begin(), {"proc", proc});
    fields.insert(fields.begin(), {"DBName", "B"});
    const std::string reply = s.Proc(fields);
    replies += proc + " -> " + GbkToUtf8(reply.substr(0, 60)) + "\n";
    return reply;
  }
  std::string Save(const std::string& type, const std::string& period, const std::string& text) {
    Form f = {{"pztype", type}, {"period", period}};
    for (const std::string& line : SplitLines(text)) f.push_back({"txt", line});
    return Run("SavePZ", f);
  }

  LoopbackServer s;
  std::string replies;  // every command and the start of its reply, for failure messages
};

// The first day: the chart, master data, operators, periods, opening balances, vouchers and
// their marks and maintenance, cash-flow items, report formats, tables, the cashier and the
// bank, fixed assets and an import.
void FirstDay(RebuildBook& b) {
  auto run = [&](const std::string& proc, const Form& f) { return b.Run(proc, f); };
  auto with = [](Form f, const Form& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  run("WritePeriod", {{"NextYear", "0"}, {"period", "1"}, {"yy", "2024"}, {"mm", "2"}});
  run("WritePeriod", {{"NextYear", "0"}, {"period", "2"}, {"yy", "2024"}, {"mm", "3"}});
  run("Modi_Period_Bg", {{"yy", "2024"}, {"mm", "1"}});
  run("Insert_Operator", {{"name", "li"}, {"pass", "1"}, {"power", "0100000000"}});
  run("Update_Operator", {{"name", "li"}, {"pass", "2"}, {"power", "0110000000"}});
  run("Update_Operatorb", {{"oldname", "li"}, {"newname", "li2"}, {"pass", "3"}, {"power", "0111000000"}});
  run("Update_OperatorName", {{"oldname", "li2"}, {"newname", "wang"}});
  run("Modi_Pass", {{"name", "wang"}, {"pass", "s3"}});
  run("Insert_Operator", {{"name", "zhao"}, {"pass", "1"}, {"power", "0100000000"}});
  run("Del_Operator", {{"no", "zhao"}});

  // The chart.
  run("InsertSubject", Txt({"i_kmno=100203", "i_kmname=工行", "i_km=银行存款－工行", "i_jd=借"}));
  run("InsertSubject", Txt({"i_kmno=6902", "i_kmname=杂项费用", "i_jd=借"}));
  run("InsertSubject", Txt({"i_kmno=9999", "i_kmname=临时", "i_km=临时"}));
  run("DelSubject", {{"Kmno", "9999"}});
  run("UpdateSubject", with({{"kmno", "100203"}}, Txt({"i_kmno=100203", "i_kmname=工商银行"})));
  run("update_Subject_one", {{"kmno", "1122"}, {"vv", "I_BLDEPT=1"}});
  run("update_Subject_one", {{"kmno", "1122"}, {"vv", "I_BLPROJ=1"}});
  run("ModSubject_Son", {{"kmno", "1002"}, {"kmname", G("银行")}, {"oldkmname", G("银行存款")}});
  run("ClearSubjectFullName", {{"Kmno", "100203"}});
  run("Make_Subject", Txt({"1001=库存现金", "100101=库存现金－人民币"}));
  run("InsertSubject", Txt({"i_kmno=100204", "i_kmname=农行", "i_km=银行－农行", "i_jd=借"}));
  run("ModAllSubject", {{"oldKmno", "100204"}, {"newKmno", "100205"}});
  run("Update_CN", {{"newkmno", "100203"}, {"oldkmname", G("银行存款")}, {"newkmname", G("银行－工商银行")},
                    {"kmlen", "4"}, {"SYS_KM_XJ", "1001"}, {"SYS_KM_YHCK", "1002"}});
  // Closings take the subjects that have full names.
  run("update_Subject_one", {{"kmno", "6902"}, {"vv", "I_KM=" + G("杂项费用")}});
  run("update_Subject_one", {{"kmno", "6001"}, {"vv", "I_KM=" + G("主营业务收入")}});
  run("WriteBaseInfo", Txt({"User=甲公司", "MoneyCode=RMB"}));
  run("WriteKMBaseInfo", Txt({"KM_Cash=1001", "kmlen=4"}));
  run("UpdateKmBaseInfo", Txt({"SYS_NumDot=3"}));
  run("Set_S_Items", Txt({"0000=基本工资=1=1", "0001=奖金=1=1"}));

  // Master data.
  run("InsertWB", Txt({"i_no=USD", "i_name=美元"}));
  run("UpdateWB", with({{"no", "USD"}}, Txt({"i_name=美金"})));
  run("InsertWB", Txt({"i_no=JPY", "i_name=日元"}));
  run("DelWB", {{"no", "JPY"}});
  run("InsertWare", Txt({"i_no=W1", "i_name=螺丝", "i_kmno=1405"}));
  run("UpdateWare", with({{"no", "W1"}}, Txt({"i_name=螺钉"})));
  run("InsertWare", Txt({"i_no=W2", "i_name=垫片"}));
  run("DelWare", {{"no", "W2"}});
  run("InsertProj", Txt({"i_no=P1", "i_name=一号工程"}));
  run("UpdateProj", with({{"no", "P1"}}, Txt({"i_name=一号楼"})));
  run("InsertProj", Txt({"i_no=P2", "i_name=二号"}));
  run("DelProj", {{"no", "P2"}});
  run("InsertFlow", Txt({"i_no=99", "i_name=其他现金"}));
  run("UpdateFlow", with({{"no", "99"}}, Txt({"i_name=其他的现金"})));
  run("InsertFlow", Txt({"i_no=98", "i_name=删"}));
  run("DelFlow", {{"no", "98"}});
  run("InsertEmp", Txt({"i_no=E1", "i_name=张三"}));
  run("UpdateEmp", with({{"no", "E1"}}, Txt({"i_name=张三丰"})));
  run("InsertEmp", Txt({"i_no=E2", "i_name=李四"}));
  run("DelEmp", {{"no", "E2"}});
  run("InsertDept", Txt({"i_no=D1", "i_name=财务部"}));
  run("UpdateDept", with({{"no", "D1"}}, Txt({"i_name=财务处"})));
  run("InsertDept", Txt({"i_no=D2", "i_name=销售部"}));
  run("DelDept", {{"no", "D2"}});
  run("InsertClient", Txt({"i_no=C1", "i_name=甲客户", "i_kmno=1122"}));
  run("UpdateClient", with({{"no", "C1"}}, Txt({"i_name=甲方"})));
  run("InsertClient", Txt({"i_no=C2", "i_name=乙客户", "i_kmno=2202"}));
  run("DelClient", {{"no", "C2"}});
  run("Insert_A", Txt({"i_no=A1", "i_name=车床", "i_method=平均年限法", "i_orgvalues=12000",
                       "i_years=5", "i_kmno=160102"}));
  run("Update_A", with({{"no", "A1"}}, Txt({"i_name=数控车床"})));
  run("Insert_A", Txt({"i_no=A2", "i_name=旧车"}));
  run("Del_A", {{"no", "A2"}});
  run("Insert_A_Type", Txt({"i_name=机器"}));
  run("Insert_A_Type", Txt({"i_name=房屋"}));
  run("Del_A_Type", {{"no", G("房屋")}});
  run("InsertMode", Txt({"i_name=网银"}));
  run("InsertMode", Txt({"i_name=汇票"}));
  run("DelMode", {{"no", G("汇票")}});
  run("InsertMemo", Txt({"i_mem=收货款"}));
  run("InsertMemo", Txt({"i_mem=付货款"}));
  run("DelMemo", {{"no", G("付货款")}});
  run("Table_Refresh", {{"tabname", "Memo"}, {"txt", "I_MEM"}, {"txt", G("提现")}, {"txt", G("存现")}});
  run("UpdateFieldV", {{"tabname", "Memo"}, {"fieldname", "I_MEM"}, {"oldv", G("存现")}, {"newv", G("存入现金")}});

  // Opening balances.
  run("Rep_Bg_Save", {{"period", "1"}, {"txt", G("1001\t0\t0\t借\t5000\t0\t0")},
                      {"txt", G("100203\t0\t0\t借\t3000\t0\t0")}, {"txt", G("3001\t0\t0\t贷\t7000\t0\t0")}});
  run("Rep_Bg_Save", {{"period", "1"}, {"txt", G("1001\t0\t0\t借\t5000\t0\t0")},
                      {"txt", G("100203\t0\t0\t借\t3000\t0\t0")}, {"txt", G("3001\t0\t0\t贷\t8000\t0\t0")}});
  // A page's save of the rows it changed, each checked against what it read.
  run("Rep_Bg_Save", {{"period", "1"},
                      {"txt", G("100203\t0\t0\t借\t3500\t0\t0")},
                      {"rows_as_read", G("100203\t0\t0\t借\t3000\t0\t0")},
                      {"txt", G("2001\t0\t0\t贷\t500\t0\t0")},
                      {"rows_as_read", ""}});
  run("Rep_Wl_Bg_Save", {{"period", "1"}, {"kmno", "1122"}, {"txt", G("C1\t借\t600\t1122")}});
  run("Rep_Dept_Bg_Save", {{"period", "1"}, {"txt", G("D1\t借\t100")}});
  run("Rep_Emp_Bg_Save", {{"period", "1"}, {"txt", G("E1\t借\t50")}});
  run("Rep_Proj_Bg_Save", {{"period", "1"}, {"txt", G("P1\t借\t70")}});
  run("Rep_Ware_Bg_Save", {{"period", "1"}, {"kmno", "1405"}, {"txt", "W1\t10\t2\t20"}});

  // Vouchers: adds, an update, inserts and deletes, in two types and two periods.
  b.Save("0", "1", Voucher("Add", "0", "2024-1-5", {"收货款\t100203\t800\t\t\t\t", "收货款\t1122\t\t800\tC1\tD1\t"}));
  b.Save("1", "1", Voucher("Add", "0", "2024-1-8", {"提现\t1001\t200\t\t\t\t", "提现\t100203\t\t200\t\t\t"}));
  b.Save("0", "1", Voucher("Add", "0", "2024-1-9", {"费用\t6902\t123.456\t\t\t\tP1", "费用\t1001\t\t123.456\t\t\t"}));
  b.Save("0", "1", Voucher("Update", "2", "2024-1-10", {"办公费\t6902\t150\t\t\t\tP1", "办公费\t1001\t\t150\t\t\t"}));
  b.Save("0", "1", Voucher("Insert", "1", "2024-1-3", {"借款\t1001\t1000\t\t\t\t", "借款\t2001\t\t1000\t\t\t"}));
  b.Save("0", "1", Voucher("Add", "0", "2024-1-20", {"销售\t1122\t500\t\tC1\t\t", "销售\t6001\t\t500\t\t\t"}));
  b.Save("0", "1", Voucher("Add", "0", "2024-1-21", {"错单\t1001\t1\t\t\t\t", "错单\t6001\t\t1\t\t\t"}));
  run("DeletePZH_Noop", {{"pzh", "5"}, {"pztype", "0"}, {"period", "1"}});
  run("InsertPZH_Noop", {{"pzh", "1"}, {"pztype", "1"}, {"period", "1"}});
  run("PZ_Chk", {{"period", "1"}, {"type", "0"}, {"pzh", "1"}, {"chk", "admin"}});
  run("PZ_Rec", {{"period", "1"}, {"type", "0"}, {"pzh", "1"}, {"rec", "admin"}});
  run("pzh_modi_field", {{"period", "1"}, {"field", "i_out"}, {"val", "x"}});
  b.Save("0", "1", Voucher("Add", "0", "2024-1-22", {"利息\t6902\t2.005\t\t\t\t", "利息\t1001\t\t2.005\t\t\t"}));
  run("pz_cut_dot", {{"period", "1"}});
  run("Order_Pzh_by_date", {{"period", "1"}});
  run("PZ_Update_Flow_Item", Txt({"type=0", "pzh=1", "period=1", "KMNO=1001", "sno=1", "flow=01",
                                  "okmno=2001", "memo=借款", "jd=1"}));
  run("PZ_Update_Flow_Items", {{"period", "1"}, {"txt", "100203\t0\t00000002\t000001=02"}});
  run("PZ_Chk_All", {{"period", "1"}, {"chk", "admin"}});
  run("PZ_Chk_All_Clear", {{"period", "1"}, {"chk", ""}});
  run("PZ_Rec_All", {{"period", "1"}, {"rec", "admin"}});
  run("PZ_Rec_All_Clear", {{"period", "1"}, {"rec", ""}});
  run("PZ_Chk", {{"period", "1"}, {"type", "0"}, {"pzh", "2"}, {"chk", "wang"}});
  b.Save("2", "1", Voucher("Add", "0", "2024-1-25", {"付费\t6902\t80\t\t\t\tP1", "付费\t100203\t\t80\t\t\t"}));

  // Report formats and self reports.
  run("ReportFormat_Save", {{"repname", "R1"}, {"txt", "Width=2100"}, {"txt", "a\x07" "b"}});
  run("ReportFormat_Save", {{"repname", "r1"}, {"txt", "Width=2970"}});
  run("ReportFormat_Save", {{"repname", "R2"}, {"txt", "two"}});
  run("WebReportFormat_Save", {{"repname", "R2"}, {"repnameb", ""}, {"width", "100,80"}, {"txt", "a\tb"}});
  run("ReportFormat_Save", {{"repname", "R3"}, {"txt", "three"}});
  run("ReportDel", {{"repname", "R3"}});
  run("SelfReportFormat_Save", {{"repname", "S1"}, {"txt", "self"}});
  run("SelfReportFormat_Save", {{"repname", "S2"}, {"txt", "gone"}});
  run("SelfReportDel", {{"repname", "S2"}});

  // The cashier and the bank.
  run("Rep_CN_Bg_Save", {{"period", "1"}, {"txt", G("现金\t0\t0\t500")}, {"txt", G("银行存款\t0\t0\t900")}});
  run("CN_Insert", {{"period", "1"}, {"txt", "I_TYPE=" + G("现金")}, {"txt", "I_J=100"}, {"txt", "I_MEM=a"}});
  run("CN_Insert", {{"period", "1"}, {"txt", "I_TYPE=" + G("现金")}, {"txt", "I_D=30"}, {"txt", "I_MEM=b"}});
  run("CN_Insert", {{"period", "1"}, {"txt", "I_TYPE=" + G("现金,零用")}, {"txt", "I_D=5"}});
  run("CN_Update", {{"period", "1"}, {"sno", "2"}, {"txt", "I_MEM=bb"}, {"txt", "I_D=35"}});
  run("CN_Del", {{"period", "1"}, {"sno", "1"}});
  run("CN_Move_To", {{"period", "1"}, {"newkm", G("银行存款")}, {"oldkm", G("现金,零用")}});
  run("CN_Set_rec", {{"period", "1"}, {"rec", "x"}, {"txt", "2"}});
  run("Bank_Acc_Insert", Txt({"I_BANK=工行", "I_BANKNO=001", "I_KMNO=100203"}));
  run("Bank_Acc_Insert", Txt({"I_BANK=建行", "I_BANKNO=002"}));
  run("Bank_Acc_Del", {{"bank", G("建行")}, {"bankno", "002"}});
  run("Bank_Bill_Insert", {{"period", "1"}, {"kmno", "100203"}, {"txt", "I_J=800"}, {"txt", "I_MODE=x"}});
  run("Bank_Bill_Insert", {{"period", "1"}, {"kmno", "100203"}, {"txt", "I_D=9"}});
  run("Bank_Bill_Update", {{"period", "1"}, {"sno", "1"}, {"kmno", "100203"}, {"txt", "I_J=801"}});
  run("Bank_Bill_Del", {{"period", "1"}, {"sno", "2"}});
  run("NoGet_Insert", {{"period", "1"}, {"bank", "1"}, {"txt", "I_KMNO=100203"}, {"txt", "I_J=20"}});
  run("NoGet_Insert", {{"period", "1"}, {"bank", "0"}, {"txt", "I_KMNO=100203"}, {"txt", "I_D=7"}});
  run("NoGet_Update", {{"period", "1"}, {"sno", "1"}, {"bank", "1"}, {"txt", "I_KMNO=100203"}, {"txt", "I_J=21"}});
  run("NoGet_Del", {{"period", "1"}, {"sno", "2"}});

  // Fixed assets.
  run("Rep_Asset_dep", {{"period", "1"}});
  run("Asset_dep_Save", {{"period", "1"}, {"date", "2024-1-31"}, {"txt", "A1=200"}});
  run("Rep_Asset_dep", {{"period", "1"}});
  run("Asset_Alloc_Save", {{"txt", "A1=6902"}});

  // An import of exchange text, and the second period's first vouchers.
  WriteWholeFile(b.s.File("in.apz"), G("<凭证:转帐[2024-2-3]>\r\n<摘要:进货><科目代码:1405><输入借方:50>\r\n"
                                       "<科目代码:2202><输入贷方:50>\r\n"));
  run("InPz", {{"period", "2"}, {"operator", "admin"}, {"apzfile", "in"}});
  b.Save("0", "2", Voucher("Add", "0", "2024-2-5", {"收款\t100203\t300\t\t\t\t", "收款\t1122\t\t300\tC1\tD1\t"}));
}

// The second day: more work, the closings and carry-forwards, and the clean-ups.
void SecondDay(RebuildBook& b) {
  auto run = [&](const std::string& proc, const Form& f) { return b.Run(proc, f); };
  b.Save("0", "2", Voucher("Add", "0", "2024-2-10", {"销售\t1122\t900\t\tC1\t\t", "销售\t6001\t\t900\t\t\t"}));
  b.Save("0", "2", Voucher("Insert", "1", "2024-2-1", {"期初调整\t1001\t10\t\t\t\t", "期初调整\t3001\t\t10\t\t\t"}));
  b.Save("0", "2", Voucher("Update", "3", "2024-2-10", {"销售收入\t1122\t950\t\tC1\t\t", "销售收入\t6001\t\t950\t\t\t"}));
  run("DeletePZH_Noop", {{"pzh", "1"}, {"pztype", "0"}, {"period", "1"}});
  run("pz_delete", {{"period", "1"}, {"pztype", "2"}, {"bgpzh", "1"}, {"edpzh", "1"}});
  run("PZ_Rec", {{"period", "2"}, {"type", "0"}, {"pzh", "2"}, {"rec", "wang"}});
  run("Rep_Bg_Save", {{"period", "2"}, {"txt", G("1001\t0\t0\t借\t4000\t0\t0")}});
  run("Profit_PassTo", {{"Operator", "admin"}, {"BNLR", "4103"}, {"NewRuler", "1"}, {"period", "1"},
                        {"Main", G("李四")}, {"Cn", G("王五")}});
  run("PassTo_Next", {{"NextYear", "0"}, {"YearPass", "0"}, {"period", "1"}});
  run("Cn_PassTo", {{"NextYear", "0"}, {"period", "1"}});
  run("Bank_PassTo", {{"NextYear", "0"}, {"period", "1"}, {"kmlen", "4"}, {"SYS_KM_YHCK", "1002"}});
  run("Modi_Period_Modify", {{"nn", "1"}, {"mo", "1"}});
  run("SortPZAll", {{"make", "admin"}});
  run("ReportFormat_Save", {{"repname", "R1"}, {"txt", "day two"}});
  Form year_end = {{"period", "2"}};
  for (const char* line : {"CB_Profit=1", "Operator=admin", "Password=SECRETPW", "SYS_KM_BNLR=4103", "SYS_NewRuler=1",
                           "SYS_KM_BNLR_jd=贷", "SYS_Main=李四", "yy=2024", "mm=3"})
    year_end.push_back({"txt", G(line)});
  run("Pass_To_Next_All", year_end);
  b.Save("1", "3", Voucher("Add", "0", "2024-3-2", {"存现\t100203\t40\t\t\t\t", "存现\t1001\t\t40\t\t\t"}));
  run("PZ_Clear_Flow_Items", {{"period", "2"}});
  run("WritePeriod", {{"NextYear", "0"}, {"period", "3"}, {"yy", "2024"}, {"mm", "4"}});
  run("Delete_Period", {{"period", "4"}});
  run("Clear_S_F_Pz", {});
  // Every keyword that writes no record of its own, with a period: none may change the book
  // (the book is compared row by row with its rebuild). Those that replace, move or delete
  // the book file, or restart the server, are left out.
  for (const AccountCommand& row : AccountCommands()) {
    static const char* const kLeftOut[] = {"DeleteData", "Book_Rename", "DB_RestoreTo_B",
                                           "re_open_srv", "CreateFin_Pass", "InPz"};
    if (row.journaled || std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                                     [&](const char* k) { return row.keyword == k; }))
      continue;
    run(std::string(row.keyword), {{"period", "1"}, {"kmno", "1001"}, {"pztype", "0"}});
  }
}

TEST(BookRebuild, EveryJournaledCommandRebuildsTheBookAsItStoodOnTheDay) {
  SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  RebuildBook b;
  b.Run("ReadPeriod", {});  // opened: the journal starts with the book as it is now
  const std::string at_start = b.s.File("start.wdb");
  b.s.Settle();  // the files as they stand: what the book holds written in first
  ASSERT_TRUE(CopyFileTo(b.s.File("B.wdb"), at_start, false));
  FirstDay(b);
  const std::string day_one = b.s.File("day_one.wdb");
  b.s.Settle();
  ASSERT_TRUE(CopyFileTo(b.s.File("B.wdb"), day_one, false));
  AdvanceClockForTests(1);
  SecondDay(b);

  // Every journaled keyword of the dispatcher left its record (the import leaves saves).
  b.s.Settle();
  const std::string journal = FoldedText(ReadWholeFile(b.s.File("B.wdd")));
  auto recorded = [&](std::string_view command) {
    return journal.find(FoldedText("\r\ncom=" + std::string(command) + "\r\n")) != std::string::npos;
  };
  for (const AccountCommand& row : AccountCommands()) {
    if (row.journaled && row.keyword != "InPz")
      EXPECT_TRUE(recorded(row.keyword)) << row.keyword << "\n" << b.replies;
  }
  EXPECT_TRUE(recorded("Rep_Asset_dep"));

  EXPECT_EQ(b.Run("DB_RestoreTo_B", {{"ver", ""}, {"verb", ""}}), "OK");
  EXPECT_EQ(b.Run("DB_RestoreTo_B", {}), G("一天只能修复一次"));
  const std::string target = b.s.File(G("B_修复_2024_5_7.wdb"));
  ASSERT_TRUE(FileExists(target));
  // The live book is still its own: read and written after the rebuild.
  EXPECT_EQ(b.Run("ReadPeriod", {}), "1=2024,1=\r\n2=2024,2=1\r\n3=2024,3=\r\n");
  b.s.window->Close();

  const BookRows live = RowsOfBook(b.s.File("B.wdb"));
  EXPECT_EQ(Differences(live, RowsOfBook(target)), "") << b.replies;

  TBaseData rebuilder;
  const std::string plain = b.s.File("plain.wdb");
  ASSERT_TRUE(rebuilder.DB_RestoreTo_B("", b.s.File("B.wdd"), false, nullptr, "", "", "", plain));
  EXPECT_EQ(Differences(live, RowsOfBook(plain)), "");

  const std::string first = b.s.File("first.wdb");
  ASSERT_TRUE(rebuilder.DB_RestoreTo_B("2024-5-6", b.s.File("B.wdd"), true, nullptr, "", "",
                                       G("User=甲\r\n=skipped\r\n"), first));
  BookRows want = RowsOfBook(day_one);
  BookRows got = RowsOfBook(first);
  // The Base1 line given to the rebuild is the one difference asked for.
  auto& base1 = got["Base1"];
  const auto extra = std::find(base1.begin(), base1.end(), G("User\t甲"));
  ASSERT_NE(extra, base1.end());
  base1.erase(extra);
  EXPECT_EQ(Differences(want, got), "");
  EXPECT_FALSE(DirExists(first + ".stage"));

  const std::string snapshot_only = b.s.File("init.wdb");
  ASSERT_TRUE(rebuilder.DB_RestoreTo_B("_init_", b.s.File("B.wdd"), true, nullptr, "", "", "",
                                       snapshot_only));
  EXPECT_EQ(Differences(RowsOfBook(at_start), RowsOfBook(snapshot_only)), "");
  ClearTestClock();
}

TEST(BookRebuild, RefusedOnAPublicServerAndWithoutAJournal) {
  SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  {
    LoopbackServer s(/*developer=*/true);
    s.window->SetPublicServer(true);
    ASSERT_TRUE(s.window->public_server());
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B", "g1")), "R=OK");
    EXPECT_EQ(s.Proc({{"GPName", "g1"}, {"DBName", "B"}, {"proc", "DB_RestoreTo_B"}}),
              G("不能在服务器上修复,请下载备份文件(扩展名为wdd)在自己电脑上修复！"));
    EXPECT_FALSE(FileExists(s.File(G("userdata\\g1\\B_修复_2024_5_6.wdb"))));
  }
  RebuildBook b;
  // The journal moved away while the book is open: nothing to rebuild from.
  EXPECT_EQ(b.Run("ReadPeriod", {}), "1=2024,1=\r\n");
  ASSERT_TRUE(DeleteFileAt(b.s.File("B.wdd")));
  EXPECT_EQ(b.Run("DB_RestoreTo_B", {}), G("wdd备份文件不存在"));
  EXPECT_FALSE(FileExists(b.s.File(G("B_修复_2024_5_6.wdb"))));
  ClearTestClock();
}

// A year end the live book refused leaves no record in its journal: the journal listing does
// not show it, and the book rebuilt from the journal is the live book. (The replay skips the
// year end's checks: a record left would carry out what the live book refused.)
TEST(BookRebuild, ARefusedYearEndLeavesNoRecordAndTheRebuildIsTheLiveBook) {
  SetFixedClockForTests(EncodeDateTime(2025, 1, 6, 9, 30, 0));
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  LoopbackServer s;
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("n")), "R=OK");  // a next-year book
  const struct {
    const char* name;
    std::vector<std::string> settings;
    std::string reply;
  } cases[] = {
      {"no next-year book named",
       {"blNextYear=1", "nextbook=", "Operator=admin"},
       G("r=没有输入账套名称！")},
      {"an operator who is no administrator of the next-year book",
       {"blNextYear=1", "nextbook=n", "Operator=nobody"},
       G("r=操作员(nobody)不是对方账套管理员！")},
      {"more periods than the limit",
       {"blYearPass=1", "defperiod=1", "Operator=admin"},
       G("r=期间超过规定数量，选择\"产生一个新的账套\"")},
      {"a next-year name outside the folder",
       {"blNextYear=1", "nextbook=../evil", "Operator=admin"},
       G("r=没有输入账套名称！")},
      {"a next-year name no book can have",
       {"blNextYear=1", "nextbook=x.~1-2", "Operator=admin"},
       G("r=没有输入账套名称！")},
  };
  auto book_of = [](size_t i) { return "y" + std::to_string(i); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string book = book_of(i);
    auto run = [&](const std::string& proc, Form f) {
      f.insert(f.begin(), {{"DBName", book}, {"proc", proc}});
      return s.Proc(f);
    };
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK") << c.name;
    // A sale in the first period: a profit-and-loss closing would make a voucher of it.
    Form sale = {{"pztype", "0"}, {"period", "1"}};
    for (const std::string& line : SplitLines(Voucher(
             "Add", "0", "2024-1-5", {"sale\t1001\t100\t\t\t\t", "sale\t5001\t\t100\t\t\t"})))
      sale.push_back({"txt", line});
    ASSERT_EQ(run("SavePZ", sale), "OK=1") << c.name;
    ASSERT_EQ(run("WritePeriod", {{"NextYear", "0"}, {"period", "1"}, {"yy", "2024"}, {"mm", "2"}}),
              "1")
        << c.name;
    s.Settle();
    const std::string journal = ReadWholeFile(s.File(book + ".wdd"));
    Form year_end = {{"period", "2"}};
    for (const char* line : {"CB_Profit=1", "SYS_KM_BNLR=3103", "yy=2024", "mm=03"})
      year_end.push_back({"txt", line});
    for (const std::string& line : c.settings) year_end.push_back({"txt", line});
    EXPECT_EQ(run("Pass_To_Next_All", year_end), c.reply) << c.name;
    s.Settle();
    EXPECT_EQ(ReadWholeFile(s.File(book + ".wdd")), journal) << c.name;
    EXPECT_EQ(run("get_log_by_wdd", {{"mode", "list"}}).find("Pass_To_Next_All"), std::string::npos)
        << c.name;
    EXPECT_EQ(run("DB_RestoreTo_B", {}), "OK") << c.name;
  }
  EXPECT_FALSE(FileExists(JoinPath(s.root, "../evil.wdb")));
  s.window->Close();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string book = book_of(i);
    const BookRows live = RowsOfBook(s.File(book + ".wdb"));
    ASSERT_FALSE(live.empty()) << cases[i].name;
    EXPECT_EQ(Differences(live, RowsOfBook(s.File(book + G("_修复_2025_1_6.wdb")))), "")
        << cases[i].name;
  }
  ClearTestClock();
}

// What a rebuild killed part way leaves (its book under a temporary name, with an undo file)
// is no rebuild of the day: the next one runs, clears it, and only then counts. What killed
// rebuilds of earlier days left is cleared too.
TEST(BookRebuild, AHalfRebuildLeftByAKillIsNoRebuildOfTheDay) {
  SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  RebuildBook b;
  EXPECT_EQ(b.Run("ReadPeriod", {}), "1=2024,1=\r\n");
  const std::string target = b.s.File(G("B_修复_2024_5_6.wdb"));
  const std::string part = b.s.File(G("B_修复_2024_5_6.wdb_rebuild"));
  ASSERT_TRUE(CopyFileTo(b.s.File("B.wdb"), part, true));
  const std::string undo = DiskPath(part) + "-undo";  // on disk
  std::ofstream(undo) << "half";
  // What a rebuild killed on an earlier day left goes too; a whole rebuild of that day and
  // what another book's rebuild left stay.
  const std::string earlier_part = b.s.File(G("B_修复_2024_5_1.wdb_rebuild"));
  const std::string earlier_place = b.s.File(G("B_修复_2024_5_1.wdb.stage\\3"));
  const std::string kept[] = {b.s.File(G("B_修复_2024_5_2.wdb")),
                              b.s.File(G("Bx_修复_2024_5_1.wdb_rebuild")),
                              b.s.File(G("B_修复_x_5_1.wdb_rebuild"))};
  ASSERT_TRUE(WriteWholeFile(earlier_part, "half"));
  ASSERT_TRUE(ForceDirectories(earlier_place));
  ASSERT_TRUE(WriteWholeFile(JoinPath(earlier_place, "bg.txt"), "x"));
  for (const std::string& f : kept) ASSERT_TRUE(WriteWholeFile(f, "keep"));
  EXPECT_EQ(b.Run("DB_RestoreTo_B", {}), "OK");
  EXPECT_TRUE(FileExists(target));
  EXPECT_FALSE(FileExists(part));
  EXPECT_FALSE(std::filesystem::exists(undo));
  EXPECT_FALSE(FileExists(earlier_part));
  EXPECT_FALSE(DirExists(b.s.File(G("B_修复_2024_5_1.wdb.stage"))));
  for (const std::string& f : kept) EXPECT_EQ(ReadWholeFile(f), "keep") << GbkToUtf8(f);
  EXPECT_EQ(b.Run("DB_RestoreTo_B", {}), G("一天只能修复一次"));
  ClearTestClock();
}

}  // namespace
}  // namespace qirn
