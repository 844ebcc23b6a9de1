// The report family over one book of a few months of bills: every report's rows and totals
// against figures worked by hand from the bills, and the report helpers.
#include "inventory_reports/reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "common/dates.h"
#include "inventory_reports/report_kit.h"
#include "tablestore/base_table.h"
#include "tests/inventory/jxc_test_book.h"
#include "tests/inventory_reports/report_book.h"

namespace qirn {
namespace {

// February 2024, the period of most cases.
const std::string kBg = "2024-02-01", kEd = "2024-02-29";

// A grid reply: header lines, "__$begin_data$__", rows; written here in UTF-8.
std::string Grid(std::initializer_list<const char*> header,
                 std::initializer_list<const char*> rows) {
  // Each header line comes first, then the marker line, then each row, all ended with CR LF. With
  // no rows, the text ends at the marker line.
  std::string out;
  for (const char* h : header) out += std::string(h) + "\r\n";
  out += "__$begin_data$__\r\n";
  for (const char* r : rows) out += std::string(r) + "\r\n";
  return out;
}
// Plain lines, each ended by CR LF.
std::string Lines(std::initializer_list<const char*> lines) {
  // The same as Grid but without the marker. Used for the replies made of "main=", "F=" and "V="
  // lines, and for get_no_info's plain rows.
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// Header of the stock in/out summaries: quantity and amount in, out and left, then discount and
// tax.
constexpr const char* kInOut =
    "Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\ti_lefttotal\ti_dist\t"
    "i_taxt";
// Header shared by the requisition, production and per-person second-level reports. It is also
// used with no rows.
constexpr const char* kNumTotal = "Field=i_no\ti_unit\ti_num\ti_total";
constexpr const char* kGoodsMoney = "Field=i_no\ti_unit\ti_num\ti_total\ti_dist\ti_taxt";
constexpr const char* kPartnerGoods = "Field=i_no\ti_num\ti_total\ti_unit\ti_dist\ti_taxt";
// Header of the bill lines under one goods, ending with the batch number and expiry date. For J4,
// these carry PA and 2024-06-30.
constexpr const char* kStockLine =
    "Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_calcnum\ti_pno\ti_bdate";
// Like kStockLine, with discount and tax columns before the batch columns.
constexpr const char* kMoneyLine =
    "Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_dist\ti_taxt\ti_calcnum\t"
    "i_pno\ti_bdate";
constexpr const char* kStockAt = "Field=i_no\ti_num\ti_total\ti_unit";
// Partner balance columns. In every expected row i_l equals i_s minus i_g; for C1, 818 − 178 =
// 640.
constexpr const char* kReceivable = "Field=i_no\ti_s\ti_g\ti_l";
constexpr const char* kBills = "Field=i_smem\ti_btype\ti_bno\ti_date\ti_total";

// One ReportBook is shared by every test of this suite. Filling it posts dozens of rows and bills,
// so it is done once, and the tests here only read it.
class Reports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SetUpTestSuite runs before the suite's first test. A static pointer is used because the book
    // lives across all the tests.
    fixture = new ReportBook;
    fixture->Fill();
  }
  static void TearDownTestSuite() {
    // TearDownTestSuite runs after the last test. The pointer is reset to null after the delete.
    delete fixture;
    fixture = nullptr;
  }
  static ReportBook* fixture;
};
// Out-of-class definition of the static member. Without it, the declaration inside Reports would
// not link.
ReportBook* Reports::fixture = nullptr;

// One row of the report table: a label for failure messages, the call to make, and the expected
// reply.
struct Case {
  const char* report;
  // The book is an argument rather than captured, so one list serves both the filled fixture here
  // and the empty book in ReportsOfANewBook.
  std::function<std::string(TJxcData&)> run;
  std::string want;  // UTF-8
};

// Every report of the family with its request and the reply the fixture book gives it.
const std::vector<Case>& Cases() {
  // Function-local static: built on the first call and reused by both tests that loop over it. No
  // lambda captures anything, so the list holds no book.
  static const std::vector<Case> cases = {
      // ---- Stock summaries ----
      // Stores whose names hold 01: the purchase into store 102 is not counted.
      {"Rep_Lib_In", [](TJxcData& b) { return Rep_Lib_In(b, "01", "0", kBg, kEd); },
       Grid({kInOut}, {"A1\t个\t10\t70\t2\t12\t8\t58\t2\t0", "C3\t瓶\t9\t90\t0\t0\t9\t90\t0\t0"})},
      {"Rep_Lib_In all", [](TJxcData& b) { return Rep_Lib_In(b, "01", "1", kBg, kEd); },
       Grid({kInOut}, {"A1\t个\t20\t130\t2\t12\t18\t118\t2\t0", "B2\t箱\t4\t80\t0\t0\t4\t80\t0\t0",
                       "C3\t瓶\t9\t90\t0\t0\t9\t90\t0\t0"})},
      // The sale of "a1" falls in the group of A1, named by its first row.
      {"Rep_Lib_Out", [](TJxcData& b) { return Rep_Lib_Out(b, "01", "0", kBg, kEd); },
       Grid({kInOut}, {"A1\t个\t8\t78\t1\t10\t7\t68\t5\t0", "B2\t箱\t2\t100\t0\t0\t2\t100\t0\t10",
                       "C3\t瓶\t4\t40\t0\t0\t4\t40\t0\t0"})},
      {"Rep_Lib_Out_ML", [](TJxcData& b) { return Rep_Lib_Out_ML(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_unit\ti_num\ti_total\ti_Btotal\ti_ML\ti_dist\ti_taxt"},
            {"A1\t个\t7\t65\t42\t23\t5\t0", "B2\t箱\t2\t100\t40\t60\t0\t10",
             "C3\t瓶\t4\t40\t40\t0\t0\t0"})},
      {"Rep_Lib_In_CP", [](TJxcData& b) { return Rep_Lib_In_CP(b, "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"B2\t箱\t3\t69"})},
      {"Rep_Lib_Get", [](TJxcData& b) { return Rep_Lib_Get(b, "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"A1\t个\t3\t18"})},
      // Transfers: store 01 sent, store 102 received.
      {"Rep_Lib_Call 01", [](TJxcData& b) { return Rep_Lib_Call(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal"},
            {"A1\t个\t0\t0\t2\t12", "B2\t箱\t0\t0\t1\t23"})},
      {"Rep_Lib_Call 102", [](TJxcData& b) { return Rep_Lib_Call(b, "102", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal"},
            {"A1\t个\t2\t12\t0\t0", "B2\t箱\t1\t30\t0\t0"})},
      {"Rep_Lib_Borrow", [](TJxcData& b) { return Rep_Lib_Borrow(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\ti_leftnum\t"
             "i_lefttotal"},
            {"A1\t个\t2\t12\t1\t6\t1\t6"})},
      {"Rep_Lib_All", [](TJxcData& b) { return Rep_Lib_All(b, "01", "0", kBg, kEd); },
       Grid({kStockAt}, {"A1\t14\t84\t个", "B2\t3\t69\t箱", "C3\t5\t50\t瓶"})},
      // As at the end of January: the undated opening row counts.
      {"Rep_Lib_All January",
       [](TJxcData& b) { return Rep_Lib_All(b, "01", "0", "", "2024-1-31"); },
       Grid({kStockAt}, {"A1\t20\t110\t个", "B2\t4\t80\t箱"})},
      {"Rep_Lib_All every store", [](TJxcData& b) { return Rep_Lib_All(b, "", "0", kBg, kEd); },
       Grid({kStockAt}, {"A1\t21\t126\t个", "B2\t4\t99\t箱", "C3\t5\t50\t瓶"})},
      {"Rep_Lib_All_PD", [](TJxcData& b) { return Rep_Lib_All_PD(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_unit\ti_pdnum"},
            {"A1\t14\t84\t个\t-1", "B2\t3\t69\t箱\t0", "C3\t5\t50\t瓶\t0"})},
      {"Rep_Lib_IO", [](TJxcData& b) { return Rep_Lib_IO(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_unit\ti_bgnum\ti_bgtotal\ti_innum\ti_intotal\ti_outnum\ti_outtotal\t"
             "i_leftnum\ti_lefttotal"},
            {"A1\t个\t20\t110\t12\t82\t18\t108\t14\t84", "B2\t箱\t4\t80\t3\t75\t4\t86\t3\t69",
             "C3\t瓶\t0\t0\t9\t90\t4\t40\t5\t50"})},
      // The opening and the running balance are the ledger's (the January purchase at 6).
      {"Rep_Lib_MX", [](TJxcData& b) { return Rep_Lib_MX(b, "01", "a1", "0", kBg, kEd); },
       Grid({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_innum\ti_intotal\ti_outnum\ti_outtotal\t"
             "i_leftnum\ti_lefttotal\ti_calcnum\ti_pno\ti_bdate"},
            {"期初\t\t\t\t\t\t\t\t20\t110",
             "进货入库\t进货入库单\tJ3\t2024-02-03\t10\t70\t\t\t30\t180\t\t\t",
             "退货\t退货单\tT1\t2024-02-05\t\t\t2\t12\t28\t168\t\t\t",
             "销售出库\t销售出库单\tS1\t2024-02-10\t\t\t5\t30\t23\t138\t\t\t",
             "销售退货\t销售退货单\tR1\t2024-02-12\t1\t6\t\t\t24\t144\t\t\t",
             "销售出库\t销售出库单\tS2\t2024-02-15\t\t\t3\t18\t21\t126\t\t\t",
             "领料\t领料单\tL1\t2024-02-18\t\t\t4\t24\t17\t102\t\t\t",
             "退料\t退料单\tL2\t2024-02-19\t1\t6\t\t\t18\t108\t\t\t",
             "借出\t借出单\tJC1\t2024-02-22\t\t\t2\t12\t16\t96\t\t\t",
             "退还\t退还单\tH1\t2024-02-25\t1\t6\t\t\t17\t102\t\t\t",
             "同价调出\t同价调拨单\tTR1\t2024-02-26\t\t\t2\t12\t15\t90\t\t\t",
             "盘点盈亏\t盘点盈亏单\tK1\t2024-02-28\t\t\t1\t6\t14\t84\t\t\t"})},
      {"Rep_Lib_Out_ML_MX",
       [](TJxcData& b) { return Rep_Lib_Out_ML_MX(b, "01", "A1", "0", kBg, kEd); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_bprice\ti_btotal\ti_ml\t"
             "i_unit\ti_smem\ti_dist\ti_taxt\ti_calcnum\ti_pno\ti_bdate"},
            {"销售出库单\tS1\t2024-02-10\t5\t9\t45\t6\t30\t15\t个\t销售出库\t5\t0\t\t\t",
             "销售退货单\tR1\t2024-02-12\t-1\t10\t-10\t6\t-6\t-4\t个\t销售退货\t0\t0\t\t\t",
             "销售出库单\tS2\t2024-02-15\t3\t10\t30\t6\t18\t12\t个\t销售出库\t0\t0\t\t\t"})},
      {"Rep_Lib_Com_MX out",
       [](TJxcData& b) { return Rep_Lib_Com_MX(b, "OUT", "01", "A1", "C1", "0", kBg, kEd); },
       Grid({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_dist\ti_taxt\t"
             "i_totaln\ti_calcnum\ti_pno\ti_bdate"},
            {"销售出库\t销售出库单\tS1\t2024-02-10\t5\t9\t48\t5\t0\t45\t\t\t",
             "销售退货\t销售退货单\tR1\t2024-02-12\t-1\t10\t-10\t0\t0\t-10\t\t\t"})},
      {"Rep_Lib_Com_MX get",
       [](TJxcData& b) { return Rep_Lib_Com_MX(b, "get", "01", "A1", "", "0", kBg, kEd); },
       Grid({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_dist\ti_taxt\t"
             "i_totaln\ti_calcnum\ti_pno\ti_bdate"},
            {"领料\t领料单\tL1\t2024-02-18\t4\t6\t24\t0\t0\t0\t\t\t",
             "退料\t退料单\tL2\t2024-02-19\t-1\t6\t-6\t0\t0\t0\t\t\t"})},
      // Stock as the ledger holds it, as the stock report has it.
      {"Rep_Lib_All_Libs", [](TJxcData& b) { return Rep_Lib_All_Libs(b, "0", kBg, kEd); },
       Grid({"calc=i_price=price:i_total:i_num", "link=i_name=i_no=i_no:i_name|i_note",
             "link=i_type=i_no=i_no:i_type", "DotMode=0\t\t\tnum\tprice\ttotal\tnum\tnum",
             "Align=0\t0\t1\t2\t2\t2\t2\t2",
             "Alias=编号\t名称规格\t单位\t数量\t单价\t金额\t01\t102\t类型",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib_0\ti_lib_1\ti_type"},
            {"A1\t\t个\t21\t\t126\t14\t7", "B2\t\t箱\t4\t\t99\t3\t1", "C3\t\t瓶\t5\t\t50\t5\t"})},
      // Purchases at what they cost, as the purchase summary has them (net of the return).
      {"Rep_Lib_All_Libs_InOut in",
       [](TJxcData& b) { return Rep_Lib_All_Libs_InOut(b, "in", "0", kBg, kEd); },
       Grid({"calc=i_price=price:i_total:i_num", "link=i_name=i_no=i_no:i_name|i_note",
             "link=i_type=i_no=i_no:i_type", "DotMode=0\t\t\tnum\tprice\ttotal\tnum",
             "Align=0\t0\t1\t2\t2\t2\t2", "Alias=编号\t名称规格\t单位\t数量\t单价\t金额\t01\t类型",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib_0\ti_type"},
            {"A1\t\t个\t8\t\t58\t8", "C3\t\t瓶\t9\t\t90\t9"})},
      {"Rep_Lib_All_Libs_InOut",
       [](TJxcData& b) { return Rep_Lib_All_Libs_InOut(b, "out", "0", kBg, kEd); },
       Grid({"calc=i_price=price:i_total:i_num", "link=i_name=i_no=i_no:i_name|i_note",
             "link=i_type=i_no=i_no:i_type", "DotMode=0\t\t\tnum\tprice\ttotal\tnum",
             "Align=0\t0\t1\t2\t2\t2\t2", "Alias=编号\t名称规格\t单位\t数量\t单价\t金额\t01\t类型",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib_0\ti_type"},
            {"A1\t\t个\t7\t\t42\t7", "B2\t\t箱\t2\t\t40\t2", "C3\t\t瓶\t4\t\t40\t4"})},
      // One goods held in two stores: one row per store, never split further.
      {"Rep_Lib_Quick", [](TJxcData& b) { return Rep_Lib_Quick(b, "pg"); },
       Grid({"Alias=编号\t名称\t单位\t数量\t单价\t金额\t仓库", "Align=1\t0\t1\t2\t2\t2\t0",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib",
             "DotMode=0\t\t\tnum\tprice\ttotal"},
            {"A1\t苹果\t个\t12\t6\t72\t01", "A1\t苹果\t个\t7\t6\t42\t102"})},
      // "L" and "N" are one initial: 蓝莓 is found by "nm".
      {"Rep_Lib_Quick L as N", [](TJxcData& b) { return Rep_Lib_Quick(b, "nm"); },
       Grid({"Alias=编号\t名称\t单位\t数量\t单价\t金额\t仓库", "Align=1\t0\t1\t2\t2\t2\t0",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib",
             "DotMode=0\t\t\tnum\tprice\ttotal"},
            {"B2\t蓝莓\t箱\t3\t23\t69\t01", "B2\t蓝莓\t箱\t1\t30\t30\t102"})},
      {"Rep_Lib_Quick no match", [](TJxcData& b) { return Rep_Lib_Quick(b, "ZZZ"); }, ""},
      // A Chinese character is looked for as typed: 苹 finds 苹果; 平, whose initial P is that
      // of 苹果, finds nothing.
      {"Rep_Lib_Quick a character", [](TJxcData& b) { return Rep_Lib_Quick(b, G("苹")); },
       Grid({"Alias=编号\t名称\t单位\t数量\t单价\t金额\t仓库", "Align=1\t0\t1\t2\t2\t2\t0",
             "Field=i_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_lib",
             "DotMode=0\t\t\tnum\tprice\ttotal"},
            {"A1\t苹果\t个\t12\t6\t72\t01", "A1\t苹果\t个\t7\t6\t42\t102"})},
      {"Rep_Lib_Quick a character by its initial",
       [](TJxcData& b) { return Rep_Lib_Quick(b, G("平")); }, ""},
      // B2 has a lower limit only: below it, it is "超低", never "超高". Store 102's limit of
      // C3 is not store 01's.
      {"Rep_Lib_HL", [](TJxcData& b) { return Rep_Lib_HL(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_unit\ti_hi\ti_lo\ti_state"},
            {"A1\t12\t72\t个\t100\t20\t超低", "B2\t3\t69\t箱\t\t5\t超低", "C3\t5\t50\t瓶\t\t\t",
             "D4\t\t\t\t10\t1\t"})},
      {"Rep_Lib_HL no store", [](TJxcData& b) { return Rep_Lib_HL(b, "", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_unit\ti_hi\ti_lo\ti_state"},
            {"A1\t19\t114\t个\t\t\t未选仓库", "B2\t4\t99\t箱\t\t\t未选仓库",
             "C3\t5\t50\t瓶\t\t\t未选仓库"})},
      // The desktop client's reply: the heads alone.
      {"get_Desk", [](TJxcData& b) { return get_Desk(b, G("销售出库单"), 0, 2); },
       Grid({"Alias=单据号\t日期\t制单\t经办人\t备注", "Field=i_bno\ti_date\ti_op\ti_make\ti_mem"},
            {"S3\t2024-03-05\top1\tE3\t", "S4\t2024-02-16\top1\tE3\t"})},
      {"get_Desk count 0", [](TJxcData& b) { return get_Desk(b, G("销售出库单"), 3, 0); },
       Grid({"Alias=单据号\t日期\t制单\t经办人\t备注", "Field=i_bno\ti_date\ti_op\ti_make\ti_mem"},
            {"S1\t2024-02-10\top1\tE3\t"})},
      {"get_Desk every fee", [](TJxcData& b) { return get_Desk(b, G("全部费用"), 0, 5); },
       Grid({"Alias=单据类型\t单据号\t日期\t制单\t经办人\t备注",
             "Field=i_btype\ti_bno\ti_date\ti_op\ti_make\ti_mem"},
            {"其他费用单\tF2\t2024-03-02\top1\tE1\t", "销售费用单\tF1\t2024-02-23\top1\tE3\t"})},
      // Asked for its amounts (the phone pages): a bill of goods with the sum of its lines.
      {"get_Desk amounts", [](TJxcData& b) { return get_Desk(b, G("销售出库单"), 0, 2, true); },
       Grid({"Alias=单据号\t日期\t制单\t经办人\t备注\t金额",
             "Field=i_bno\ti_date\ti_op\ti_make\ti_mem\ti_total"},
            {"S3\t2024-03-05\top1\tE3\t\t40", "S4\t2024-02-16\top1\tE3\t\t40"})},
      {"get_Desk every fee amounts",
       [](TJxcData& b) { return get_Desk(b, G("全部费用"), 0, 5, true); },
       Grid({"Alias=单据类型\t单据号\t日期\t制单\t经办人\t备注\t金额",
             "Field=i_btype\ti_bno\ti_date\ti_op\ti_make\ti_mem\ti_total"},
            {"其他费用单\tF2\t2024-03-02\top1\tE1\t\t10",
             "销售费用单\tF1\t2024-02-23\top1\tE3\t\t20"})},
      // Lines without amounts (a transfer, a requisition, a stocktake at cost): the value at
      // cost of what the posting moved, a transfer's goods counted once; a priced transfer
      // keeps its lines' sum. A stocktake that found less than the book held (K1) is a loss.
      {"get_Desk same-price transfer amounts",
       [](TJxcData& b) { return get_Desk(b, G("同价调拨单"), 0, 1, true); },
       Grid({"Alias=单据号\t日期\t制单\t经办人\t备注\t金额",
             "Field=i_bno\ti_date\ti_op\ti_make\ti_mem\ti_total"},
            {"TR1\t2024-02-26\top1\tE1\t\t12"})},
      {"get_Desk every stock bill amounts",
       [](TJxcData& b) { return get_Desk(b, G("全部单据"), 0, 6, true); },
       Grid(
           {"Alias=单据类型\t单据号\t日期\t制单\t经办人\t备注\t金额",
            "Field=i_btype\ti_bno\ti_date\ti_op\ti_make\ti_mem\ti_total"},
           {"销售出库单\tS3\t2024-03-05\top1\tE3\t\t40", "报损单\tZ1\t2024-02-29\top1\tE2\t\t23",
            "盘点盈亏单\tK1\t2024-02-28\top1\tE2\t\t-6",
            "变价调拨单\tTR2\t2024-02-27\top1\tE1\t\t30",
            "同价调拨单\tTR1\t2024-02-26\top1\tE1\t\t12", "退还单\tH1\t2024-02-25\top1\tE3\t\t6"})},
      {"get_Desk every receipt", [](TJxcData& b) { return get_Desk(b, G("全部收款"), 0, 5); },
       Grid({"Alias=单据类型\t单据号\t日期\t制单\t经办人\t备注",
             "Field=i_btype\ti_bno\ti_date\ti_op\ti_make\ti_mem"},
            {"应收款单\tYS1\t2024-02-21\top2\tE3\t", "收款单\tSK1\t2024-02-20\top2\tE3\t"})},

      // ---- Per-person and per-partner levels (February, every store at the plain level) ----
      {"Rep_Lib_Get_Employee", [](TJxcData& b) { return Rep_Lib_Get_Employee(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_name\ti_num\ti_total"}, {"E1\t张三\t4\t24", "E2\t李四\t-1\t-6"})},
      {"Rep_Lib_Get_Dept", [](TJxcData& b) { return Rep_Lib_Get_Dept(b, "0", kBg, kEd); },
       Grid({"Field=i_dept\ti_num\ti_total"}, {"生产\t3\t18"})},
      {"Rep_Lib_CP_Employee", [](TJxcData& b) { return Rep_Lib_CP_Employee(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_name\ti_num\ti_total"}, {"E1\t张三\t3\t69"})},
      {"Rep_Lib_CP_Dept", [](TJxcData& b) { return Rep_Lib_CP_Dept(b, "0", kBg, kEd); },
       Grid({"Field=i_dept\ti_num\ti_total"}, {"生产\t3\t69"})},
      {"Rep_Lib_In_Employee", [](TJxcData& b) { return Rep_Lib_In_Employee(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_name\ti_num\ti_total\ti_dist\ti_taxt"}, {"E2\t李四\t17\t148\t2\t0"})},
      {"Rep_Lib_In_Dept", [](TJxcData& b) { return Rep_Lib_In_Dept(b, "0", kBg, kEd); },
       Grid({"Field=i_dept\ti_num\ti_total\ti_dist\ti_taxt"}, {"生产\t17\t148\t2\t0"})},
      {"Rep_Lib_Out_Employee", [](TJxcData& b) { return Rep_Lib_Out_Employee(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_name\ti_num\ti_total\ti_dist\ti_taxt\ti_btotal\ti_ml"},
            {"E3\t王五\t13\t208\t5\t10\t122\t76"})},
      {"Rep_Lib_Out_Dept", [](TJxcData& b) { return Rep_Lib_Out_Dept(b, "0", kBg, kEd); },
       Grid({"Field=i_dept\ti_num\ti_total\ti_dist\ti_taxt"}, {"销售\t13\t208\t5\t10"})},
      {"Rep_Lib_In_Provider", [](TJxcData& b) { return Rep_Lib_In_Provider(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_dist\ti_taxt"}, {"P1\t17\t148\t2\t0"})},
      {"Rep_Lib_JJ_Employee", [](TJxcData& b) { return Rep_Lib_JJ_Employee(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_name\ti_num\ti_total"}, {"E2\t李四\t3\t6"})},
      {"Rep_Lib_Get_Proj", [](TJxcData& b) { return Rep_Lib_Get_Proj(b, "0", kBg, kEd); },
       Grid({"Field=i_proj\ti_name\ti_num\ti_total"}, {"X1\t工程一\t3\t18"})},
      // The paid amount of S1 (two ledger rows) counts once; the return's is negated.
      {"Rep_Lib_Out_Client", [](TJxcData& b) { return Rep_Lib_Out_Client(b, "0", kBg, kEd, ""); },
       Grid({"Field=i_no\ti_num\ti_total\ti_btotal\ti_ml\ti_g\ti_dist\ti_taxt"},
            {"C1\t10\t178\t104\t64\t130\t5\t10", "匿名\t3\t30\t18\t12\t30\t0\t0"})},
      {"Rep_Lib_Out_Client of E1",
       [](TJxcData& b) { return Rep_Lib_Out_Client(b, "0", kBg, kEd, "E1"); },
       Grid({"Field=i_no\ti_num\ti_total\ti_btotal\ti_ml\ti_g\ti_dist\ti_taxt"}, {})},
      {"Rep_Lib_Get_Employee_MX1",
       [](TJxcData& b) { return Rep_Lib_Get_Employee_MX1(b, "E1", "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"A1\t个\t4\t24"})},
      {"Rep_Lib_Get_Employee_MX1 nobody",
       [](TJxcData& b) { return Rep_Lib_Get_Employee_MX1(b, "", "", "1", kBg, kEd); },
       Grid({kNumTotal}, {})},
      {"Rep_Lib_CP_Employee_MX1",
       [](TJxcData& b) { return Rep_Lib_CP_Employee_MX1(b, "e1", "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"B2\t箱\t3\t69"})},
      {"Rep_Lib_In_Employee_MX1",
       [](TJxcData& b) { return Rep_Lib_In_Employee_MX1(b, "E2", "01", "0", kBg, kEd); },
       Grid({kGoodsMoney}, {"A1\t个\t8\t58\t2\t0", "C3\t瓶\t9\t90\t0\t0"})},
      {"Rep_Lib_Get_Dept_MX1",
       [](TJxcData& b) { return Rep_Lib_Get_Dept_MX1(b, G("生产"), "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"A1\t个\t3\t18"})},
      {"Rep_Lib_CP_Dept_MX1",
       [](TJxcData& b) { return Rep_Lib_CP_Dept_MX1(b, G("生产"), "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"B2\t箱\t3\t69"})},
      {"Rep_Lib_In_Dept_MX1",
       [](TJxcData& b) { return Rep_Lib_In_Dept_MX1(b, G("生产"), "01", "0", kBg, kEd); },
       Grid({kGoodsMoney}, {"A1\t个\t8\t58\t2\t0", "C3\t瓶\t9\t90\t0\t0"})},
      // An employee's or department's goods at list price, quantity × price (50 for S1's A1,
      // whose total after its discount is 48), with the discount in its own column.
      {"Rep_Lib_Out_Dept_MX1",
       [](TJxcData& b) { return Rep_Lib_Out_Dept_MX1(b, G("销售"), "01", "0", kBg, kEd); },
       Grid({kGoodsMoney},
            {"A1\t个\t7\t70\t5\t0", "B2\t箱\t2\t100\t0\t10", "C3\t瓶\t4\t40\t0\t0"})},
      {"Rep_Lib_Out_Employee_MX1",
       [](TJxcData& b) { return Rep_Lib_Out_Employee_MX1(b, "E3", "01", "C1", "0", kBg, kEd); },
       Grid({kGoodsMoney},
            {"A1\t个\t4\t40\t5\t0", "B2\t箱\t2\t100\t0\t10", "C3\t瓶\t4\t40\t0\t0"})},
      {"Rep_Lib_In_Provider_MX1",
       [](TJxcData& b) { return Rep_Lib_In_Provider_MX1(b, "P1", "01", "0", kBg, kEd); },
       Grid({kPartnerGoods}, {"A1\t8\t58\t个\t2\t0", "C3\t9\t90\t瓶\t0\t0"})},
      {"Rep_Lib_Out_Client_MX1 walk-in",
       [](TJxcData& b) { return Rep_Lib_Out_Client_MX1(b, G("匿名"), "01", "0", kBg, kEd); },
       Grid({kPartnerGoods}, {"a1\t3\t30\t个\t0\t0"})},
      {"Rep_Lib_Out_Client_MX1",
       [](TJxcData& b) { return Rep_Lib_Out_Client_MX1(b, "C1", "01", "0", kBg, kEd); },
       Grid({kPartnerGoods},
            {"A1\t4\t38\t个\t5\t0", "B2\t2\t100\t箱\t0\t10", "C3\t4\t40\t瓶\t0\t0"})},
      {"Rep_Lib_Get_Proj_MX1",
       [](TJxcData& b) { return Rep_Lib_Get_Proj_MX1(b, "X1", "01", "0", kBg, kEd); },
       Grid({kNumTotal}, {"A1\t个\t3\t18"})},
      {"Rep_Lib_JJ_Employee_MX1",
       [](TJxcData& b) { return Rep_Lib_JJ_Employee_MX1(b, "E2", "0", kBg, kEd); },
       Grid({kNumTotal}, {"B2\t箱\t3\t6"})},
      {"Rep_Lib_Get_Employee_MX2",
       [](TJxcData& b) { return Rep_Lib_Get_Employee_MX2(b, "E1", "01", "A1", "0", kBg, kEd); },
       Grid({kStockLine}, {"领料\t领料单\tL1\t2024-02-18\t4\t6\t24\t\t\t"})},
      {"Rep_Lib_CP_Employee_MX2",
       [](TJxcData& b) { return Rep_Lib_CP_Employee_MX2(b, "E1", "01", "B2", "0", kBg, kEd); },
       Grid({kStockLine}, {"产成品入库\t产成品入库单\tM1\t2024-02-20\t3\t23\t69\t\t\t"})},
      {"Rep_Lib_In_Employee_MX2",
       [](TJxcData& b) { return Rep_Lib_In_Employee_MX2(b, "E2", "01", "A1", "0", kBg, kEd); },
       Grid({kMoneyLine}, {"进货入库\t进货入库单\tJ3\t2024-02-03\t10\t7\t70\t2\t0\t\t\t",
                           "退货\t退货单\tT1\t2024-02-05\t-2\t6\t-12\t0\t0\t\t\t"})},
      {"Rep_Lib_Get_Dept_MX2",
       [](TJxcData& b) { return Rep_Lib_Get_Dept_MX2(b, G("生产"), "01", "A1", "0", kBg, kEd); },
       Grid({kStockLine}, {"领料\t领料单\tL1\t2024-02-18\t4\t6\t24\t\t\t",
                           "退料\t退料单\tL2\t2024-02-19\t-1\t6\t-6\t\t\t"})},
      {"Rep_Lib_CP_Dept_MX2",
       [](TJxcData& b) { return Rep_Lib_CP_Dept_MX2(b, G("生产"), "01", "B2", "0", kBg, kEd); },
       Grid({kStockLine}, {"产成品入库\t产成品入库单\tM1\t2024-02-20\t3\t23\t69\t\t\t"})},
      {"Rep_Lib_In_Dept_MX2",
       [](TJxcData& b) { return Rep_Lib_In_Dept_MX2(b, G("生产"), "01", "A1", "0", kBg, kEd); },
       Grid({kMoneyLine}, {"进货入库\t进货入库单\tJ3\t2024-02-03\t10\t7\t70\t2\t0\t\t\t",
                           "退货\t退货单\tT1\t2024-02-05\t-2\t6\t-12\t0\t0\t\t\t"})},
      {"Rep_Lib_Out_Dept_MX2",
       [](TJxcData& b) { return Rep_Lib_Out_Dept_MX2(b, G("销售"), "01", "A1", "0", kBg, kEd); },
       Grid({kMoneyLine}, {"销售出库\t销售出库单\tS1\t2024-02-10\t5\t10\t48\t5\t0\t\t\t",
                           "销售退货\t销售退货单\tR1\t2024-02-12\t-1\t10\t-10\t0\t0\t\t\t",
                           "销售出库\t销售出库单\tS2\t2024-02-15\t3\t10\t30\t0\t0\t\t\t"})},
      {"Rep_Lib_Out_Employee_MX2",
       [](TJxcData&
              b) { return Rep_Lib_Out_Employee_MX2(b, "E3", "01", "C1", "A1", "0", kBg, kEd); },
       Grid({kMoneyLine}, {"销售出库\t销售出库单\tS1\t2024-02-10\t5\t10\t48\t5\t0\t\t\t",
                           "销售退货\t销售退货单\tR1\t2024-02-12\t-1\t10\t-10\t0\t0\t\t\t"})},
      {"Rep_Lib_In_Provider_MX2",
       [](TJxcData& b) { return Rep_Lib_In_Provider_MX2(b, "P1", "01", "C3", "0", kBg, kEd); },
       Grid({kMoneyLine},
            {"进货入库\t进货入库单\tJ4\t2024-02-08\t5\t10\t50\t0\t0\t\tPA\t2024-06-30",
             "进货入库\t进货入库单\tJ4\t2024-02-08\t4\t10\t40\t0\t0\t\tPB\t2024-05-31"})},
      {"Rep_Lib_Out_Client_MX2",
       [](TJxcData& b) { return Rep_Lib_Out_Client_MX2(b, "C1", "01", "A1", "0", kBg, kEd); },
       Grid({"Field=i_smem\ti_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_dist\ti_taxt\t"
             "i_price\ti_calcnum\ti_pno\ti_bdate"},
            {"销售出库\t销售出库单\tS1\t2024-02-10\t5\t10\t48\t5\t0\t10\t\t\t",
             "销售退货\t销售退货单\tR1\t2024-02-12\t-1\t10\t-10\t0\t0\t10\t\t\t"})},
      {"Rep_Lib_Get_Proj_MX2",
       [](TJxcData& b) { return Rep_Lib_Get_Proj_MX2(b, "X1", "01", "A1", "0", kBg, kEd); },
       Grid({"Field=i_btype\ti_bno\ti_smem\ti_date\ti_unit\ti_num\ti_price\ti_price\ti_total\t"
             "i_calcnum"},
            {"领料单\tL1\t领料\t2024-02-18\t个\t4\t6\t6\t24\t",
             "退料单\tL2\t退料\t2024-02-19\t个\t-1\t6\t6\t-6\t"})},
      {"Rep_Lib_JJ_Employee_MX2",
       [](TJxcData& b) { return Rep_Lib_JJ_Employee_MX2(b, "E2", "B2", "0", kBg, kEd); },
       Grid({kStockLine}, {"产成品入库\t产成品入库单\tM1\t2024-02-20\t3\t2\t6\t\t\t"})},

      // ---- Orders, money and fees ----
      {"Rep_Lib_In_Back", [](TJxcData& b) { return Rep_Lib_In_Back(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_unit\ti_dist\ti_taxt"}, {"A1\t2\t12\t个\t0\t0"})},
      {"Rep_Lib_Out_Back", [](TJxcData& b) { return Rep_Lib_Out_Back(b, "01", "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total\ti_unit\ti_dist\ti_taxt"}, {"A1\t1\t10\t个\t0\t0"})},
      {"Rep_Lib_In_Ord", [](TJxcData& b) { return Rep_Lib_In_Ord(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total"}, {"A1\t10\t70"})},
      {"Rep_Lib_Out_Ord", [](TJxcData& b) { return Rep_Lib_Out_Ord(b, "0", kBg, kEd); },
       Grid({"Field=i_no\ti_num\ti_total"}, {"A1\t7\t72", "B2\t1\t50"})},
      {"Rep_Lib_In_Ord_MX", [](TJxcData& b) { return Rep_Lib_In_Ord_MX(b, "a1", "0", kBg, kEd); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_calcnum"},
            {"进货订货单\tPO1\t2024-02-01\t10\t7\t70\t"})},
      {"Rep_Lib_Out_Ord_MX", [](TJxcData& b) { return Rep_Lib_Out_Ord_MX(b, "A1", "0", kBg, kEd); },
       Grid(
           {"Field=i_btype\ti_bno\ti_date\ti_num\ti_price\ti_total\ti_calcnum"},
           {"销售订货单\tD1\t2024-02-01\t5\t10\t50\t", "销售订货单\tD2\t2024-02-02\t2\t11\t22\t"})},
      {"Rep_Lib_Ord_Exe", [](TJxcData& b) { return Rep_Lib_Ord_Exe(b, "out", "1", "", ""); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_exe\ti_obtype\ti_obno\ti_odate\ti_name"},
            {"销售订货单\tD1\t2024-02-01\t√\t销售出库单\tS1\t2024-02-10\tC1-客一",
             "销售订货单\tD1\t2024-02-01\t√2\t销售出库单\tS2\t2024-02-15\tC1-客一",
             "销售订货单\tD2\t2024-02-02\t\t\t\t\tC1-客一"})},
      {"Rep_Lib_Ord_Exe in", [](TJxcData& b) { return Rep_Lib_Ord_Exe(b, "IN", "1", "", ""); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_exe\ti_obtype\ti_obno\ti_odate\ti_name"},
            {"进货订货单\tPO1\t2024-02-01\t√\t进货入库单\tJ3\t2024-02-03\tP1-供一"})},
      {"Rep_SK_FK ws", [](TJxcData& b) { return Rep_SK_FK(b, "ws", "1", "", ""); },
       Grid({"Field=i_no\ti_g"}, {"C1\t48"})},
      {"Rep_SK_FK wf", [](TJxcData& b) { return Rep_SK_FK(b, "wf", "1", "", ""); },
       Grid({"Field=i_no\ti_g"}, {"P1\t60"})},
      {"Rep_YS_YF ws", [](TJxcData& b) { return Rep_YS_YF(b, "ws", "1", "1", "", ""); },
       Grid({kReceivable}, {"C1\t818\t178\t640", "匿名\t30\t30\t0"})},
      // Without AutoYSYF the unpaid March sale is no receivable.
      {"Rep_YS_YF ws paid bills", [](TJxcData& b) { return Rep_YS_YF(b, "ws", "0", "1", "", ""); },
       Grid({kReceivable}, {"C1\t778\t178\t600", "匿名\t30\t30\t0"})},
      {"Rep_YS_YF sk", [](TJxcData& b) { return Rep_YS_YF(b, "sk", "1", "1", "", ""); },
       Grid({kReceivable}, {"C1\t0\t178\t0", "匿名\t0\t30\t0"})},
      {"Rep_YS_YF payables", [](TJxcData& b) { return Rep_YS_YF(b, "wf", "1", "1", "", ""); },
       Grid({kReceivable}, {"P1\t270\t130\t140"})},
      // In date order; the bills before the 15th make the opening line.
      {"Rep_YS_YF_MX",
       [](TJxcData& b) { return Rep_YS_YF_MX(b, "ws", "1", "C1", "0", "2024-02-15", kEd); },
       Grid({"DotMode=\t\t\tmoney\tmoney\tmoney", "Field=i_btype\ti_bno\ti_date\ti_s\ti_g\ti_l"},
            {"期初\t\t\t638\t90\t548", "销售出库单\tS4\t2024-02-16\t40\t40\t548",
             "收款单\tSK1\t2024-02-20\t0\t30\t518", "收款单\tSK1\t2024-02-20\t0\t18\t500",
             "应收款单\tYS1\t2024-02-21\t100\t0\t600"})},
      {"Rep_YS_YF_MX nothing",
       [](TJxcData& b) { return Rep_YS_YF_MX(b, "ws", "1", "P9", "0", kBg, kEd); },
       Grid({"DotMode=\t\t\tmoney\tmoney\tmoney", "Field=i_btype\ti_bno\ti_date\ti_s\ti_g\ti_l"},
            {})},
      {"Rep_Fee", [](TJxcData& b) { return Rep_Fee(b, "0", kBg, kEd); },
       Grid({"Field=i_fproj\ti_total"}, {"包装\t5", "运费\t15"})},
      {"Rep_Fee_MX", [](TJxcData& b) { return Rep_Fee_MX(b, G("运费"), "1", "", ""); },
       Grid({kBills},
            {"送货\t销售费用单\tF1\t2024-02-23\t15", "\t其他费用单\tF2\t2024-03-02\t10"})},
      {"Rep_Mode", [](TJxcData& b) { return Rep_Mode(b, "1", "0", kBg, kEd); },
       Grid({"Field=i_mode\ti_make\ti_total"},
            {"微信\tE3-王五\t30", "现金\tE1-张三\t-60", "现金\tE2-李四\t-70", "现金\tE3-王五\t110",
             "转账\tE3-王五\t48"})},
      {"Rep_Mode per employee", [](TJxcData& b) { return Rep_Mode(b, "0", "0", kBg, kEd); },
       Grid({"Field=i_mode\ti_make\ti_total"},
            {"\tE1-张三\t-60", "\tE2-李四\t-70", "\tE3-王五\t188"})},
      {"Rep_Mode_MX", [](TJxcData& b) { return Rep_Mode_MX(b, G("现金"), "e3", "0", kBg, kEd); },
       Grid({kBills}, {"\t销售出库单\tS1\t2024-02-10\t100", "\t销售退货单\tR1\t2024-02-12\t-10",
                       "\t销售出库单\tS4\t2024-02-16\t40", "送货\t销售费用单\tF1\t2024-02-23\t-15",
                       "\t销售费用单\tF1\t2024-02-23\t-5"})},

      // ---- Point-of-sale and batch reports ----
      {"Rep_Pos_Day_All", [](TJxcData& b) { return Rep_Pos_Day_All(b, "01", "2024-2-10", "op1"); },
       Lines({"main=i_lib=01", "main=i_op=op1", "main=i_date=2024-2-10",
              "F=i_no\ti_name\ti_note\ti_unit\ti_innum\ti_intotal\ti_outnum\ti_outtotal\t"
              "i_leftnum\ti_lefttotal",
              "V=A1\t苹果-红\t\t个\t5\t50\t0\t0\t5\t50",
              "V=B2\t蓝莓\t\t箱\t2\t100\t0\t0\t2\t100"})},
      // S1 left 48 open; both receipt lines that settled it count.
      {"Rep_POS_OP_SK", [](TJxcData& b) { return Rep_POS_OP_SK(b, "", "0", kBg, kEd); },
       Lines({"main=i_lib=", "main=i_date=2024-2-1 至 29", "F=i_op\ti_mode\ti_s\ti_g\ti_l",
              "V=op1\t现金\t178\t130\t48", "V=op2\t微信\t30\t30\t0", "V=op2\t转账\t0\t48\t0"})},
      {"Rep_POS_OP_SK_MX", [](TJxcData& b) { return Rep_POS_OP_SK_MX(b, "01", "0", kBg, kEd); },
       Lines({"main=i_lib=01", "main=i_date=2024-2-1 至 29",
              "F=i_date\ti_mem\ti_mode\ti_s\ti_g\ti_l\ti_op",
              "V=2024-02-10\t销售出库单-S1\t现金\t148\t100\t48\top1",
              "V=2024-02-20\t收款单-SK1\t转账\t0\t30\t0\top2",
              "V=2024-02-20\t收款单-SK1\t转账\t0\t18\t0\top2",
              "V=2024-02-12\t销售退货单-R1\t现金\t-10\t-10\t0\top1",
              "V=2024-02-15\t销售出库单-S2\t微信\t30\t30\t0\top2",
              "V=2024-02-16\t销售出库单-S4\t现金\t40\t40\t0\top1"})},
      {"Rep_lib_Flow", [](TJxcData& b) { return Rep_lib_Flow(b, "102", "0", kBg, kEd); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_tax\t"
             "i_disp\ti_wl\ti_op"},
            {"同价调拨单\tTR1\t2024-02-26\tA1\t苹果\t个\t2\t\t\t\t\t\top1",
             "变价调拨单\tTR2\t2024-02-27\tB2\t蓝莓\t箱\t1\t30\t30\t\t\t\top1"})},
      {"Rep_lib_Flow supplier",
       [](TJxcData& b) { return Rep_lib_Flow(b, "01", "0", "2024-1-10", "2024-1-10"); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_tax\t"
             "i_disp\ti_wl\ti_op"},
            {"进货入库单\tJ1\t2024-01-10\tA1\t苹果\t个\t10\t6\t60\t\t\t供:P1-供一\top1",
             "进货入库单\tJ1\t2024-01-10\tB2\t蓝莓\t箱\t4\t20\t80\t\t\t供:P1-供一\top1"})},
      {"Rep_lib_Flow client",
       [](TJxcData& b) { return Rep_lib_Flow(b, "01", "0", "2024-2-12", "2024-2-12"); },
       Grid({"Field=i_btype\ti_bno\ti_date\ti_no\ti_name\ti_unit\ti_num\ti_price\ti_total\ti_tax\t"
             "i_disp\ti_wl\ti_op"},
            {"销售退货单\tR1\t2024-02-12\tA1\t苹果\t个\t1\t10\t10\t\t\t客:C1-客一\top1"})},
      // Batch PB was sold out: it is not offered.
      {"get_pno", [](TJxcData& b) { return get_pno(b, "c3"); },
       Grid({"alias=批号\t保质期\t数量", "field=i_pno\ti_bdate\ti_num", "width=200\t100\t100"},
            {"PA\t2024-06-30\t5"})},
      {"Rep_Bdate_All", [](TJxcData& b) { return Rep_Bdate_All(b, "01"); },
       Grid({"Field=i_no\ti_pno\ti_bdate\ti_days\ti_unit\ti_num\ti_price\ti_total"},
            {"C3\tPA\t2024-06-30\t1\t瓶\t5\t10\t50"})},
      {"Rep_Bdate_All other store", [](TJxcData& b) { return Rep_Bdate_All(b, "102"); },
       Grid({"Field=i_no\ti_pno\ti_bdate\ti_days\ti_unit\ti_num\ti_price\ti_total"}, {})},
      {"get_no_info", [](TJxcData& b) { return get_no_info(b, "C3"); },
       Lines({"进货入库\tJ4\t5\t10\t50\t5\t10\t50\t01\t2024-02-08",
              "进货入库\tJ4\t4\t10\t40\t4\t10\t40\t01\t2024-02-08",
              "销售出库\tS4\t-4\t10\t-40\t0\t10\t0\t01\t2024-02-16"})},
      {"get_no_info none", [](TJxcData& b) { return get_no_info(b, "ZZZ"); }, ""},
  };
  // Returns a reference to the static vector, so the cases are never copied per test.
  return cases;
}

TEST_F(Reports, EveryReportGivesTheFiguresWorkedByHand) {
  // The clock is pinned to 2024-06-29 10:00 so replies that use the present day give fixed
  // figures. It is one day before batch PA's expiry of 2024-06-30, matching the i_days of 1 in
  // Rep_Bdate_All.
  SetFixedClockForTests(EncodeDateTime(2024, 6, 29, 10, 0, 0));
  for (const Case& c : Cases()) {
    // The expected strings are UTF-8, so each reply is converted with GbkToUtf8 before comparing.
    // The label names the failing case, since all cases share one test.
    EXPECT_EQ(GbkToUtf8(c.run(fixture->book)), c.want) << c.report;
  }
  // EXPECT_EQ does not leave the test, so the clock is cleared even when cases fail. Later tests
  // do not see the pinned date.
  ClearTestClock();
}

// A new book: the header lines alone (nothing for the quick search and the raw ledger rows), and
// the goods ledger's opening line of 0.
TEST(ReportsOfANewBook, GiveTheirHeadersAlone) {
  // A book with no rows and no bills, built by this test alone. The shared fixture is not used.
  JxcTestBook empty;
  for (const Case& c : Cases()) {
    const std::string reply = GbkToUtf8(c.run(empty.book));
    // Cases that expect an empty reply on the full book must also give an empty reply here. These
    // are the quick search with no match and get_no_info of ZZZ.
    if (c.want.empty()) {
      EXPECT_EQ(reply, "") << c.report;
      continue;
    }
    std::string rows;
    // The marker and its CR LF are 18 bytes, so rows is everything after the header block. The
    // if-initializer keeps the position local to this branch.
    if (size_t at = reply.find("__$begin_data$__\r\n"); at != std::string::npos) {
      rows = reply.substr(at + 18);
      // The store columns of the per-store reports come from the ledger.
      if (!std::string_view(c.report).starts_with("Rep_Lib_All_Libs")) {
        // The header part of the reply must equal the expected header, meaning everything before
        // the expected marker.
        EXPECT_EQ(reply.substr(0, at), c.want.substr(0, c.want.find("__$begin_data$__")))
            << c.report;
      }
    } else {  // a row set: its lines before the "V=" rows
      // A reply without a marker is a row set or empty. It must hold no "V=" line after its first,
      // and its rows stay empty for the check below.
      EXPECT_EQ(reply.find("\r\nV="), std::string::npos) << c.report;
    }
    // Every report but one must give no rows on an empty book. Rep_Lib_MX still gives its opening
    // line, with a balance of 0 and an amount of 0.
    EXPECT_EQ(rows, std::string(c.report) == "Rep_Lib_MX" ? "期初\t\t\t\t\t\t\t\t0\t0\r\n" : "")
        << c.report;
  }
}

// Names: the first row of a code, its note after "-" only when there is one, a field after a
// tab; a code no row holds is looked for again next time.
TEST(ReportHelpers, CachedLookup) {
  JxcTestBook b;
  // A1 is then rewritten through table_mod with a name and a note, so the lookup has both to join.
  b.Goods("A1");
  ASSERT_EQ(b.book.table_mod("wareno", "i_no", "A1", G("i_no=A1\r\ni_name=苹果\r\ni_note=红\r\n")),
            "R=OK");
  b.Goods("B2", G("箱"));
  // Both lookups key on wareno's i_no and return i_name. with_note appends i_note after "-", and
  // with_unit, given an empty note field, appends i_unit after a tab.
  CachedLookup with_note(b.book, "wareno", "i_no", "i_name", "i_note");
  CachedLookup with_unit(b.book, "wareno", "i_no", "i_name", "", "i_unit");
  // "a1" finds the A1 row even though the case differs. Name and note are joined as 苹果-红.
  EXPECT_EQ(GbkToUtf8(with_note("a1")), "苹果-红");
  // B2 has neither a name nor a note set here, so the reply is empty, not a lone "-".
  EXPECT_EQ(GbkToUtf8(with_note("B2")), "");
  // The name is empty, so only the tab and the unit 箱 remain.
  EXPECT_EQ(GbkToUtf8(with_unit("B2")), "\t箱");
  // Z9 is not in the table yet, so the lookup returns an empty reply.
  EXPECT_EQ(with_note("Z9"), "");
  b.Goods("Z9");
  ASSERT_EQ(b.book.table_mod("wareno", "i_no", "Z9", "i_no=Z9\r\ni_name=z\r\n"), "R=OK");
  // The same lookup object finds Z9 once it exists. The earlier miss was not kept as an answer.
  EXPECT_EQ(with_note("Z9"), "z");
}

// A bill's paid amount counts once, also when another bill's rows stand between its rows.
TEST(ReportsOfALedger, PaidOncePerBillWhereverItsRowsStand) {
  JxcTestBook b;
  TBaseTable t(b.book.BookDb.get());
  // Open either opens libinfo or the table is already there. Either way, the rows below can be
  // appended.
  ASSERT_TRUE(t.Open("libinfo") || t.HasTable());
  const std::string sale = G("销售出库"), bill = G("销售出库单");
  // Five sale rows with no client. X1's four rows each carry i_g 100, and X2's one row, carrying
  // 50, stands between X1's third and fourth rows.
  for (const auto& [no, num, g] : std::vector<std::tuple<const char*, int, int>>{
           {"X1", 1, 100}, {"X1", 2, 100}, {"X1", 3, 100}, {"X2", 1, 50}, {"X1", 4, 100}}) {
    // Rows are written straight into libinfo, not through save_bill. Quantity and total are stored
    // negated (−num and −10 × num), and i_bprice is 4 on every row.
    t.AppendRow(
        {"i_smem", "i_btype", "i_bno", "i_no", "i_num", "i_total", "i_bprice", "i_g", "i_date"},
        {sale, bill, no, "A1", std::to_string(-num), std::to_string(-10 * num), "4",
         std::to_string(g), "2024-03-05"});
  }
  // The quantities sum to 1+2+3+1+4 = 11 and the totals to 110. At 4 each, the cost is 44, so the
  // margin is 110 − 44 = 66. Paid is 100 once for X1 plus 50 for X2, which is 150, not 450.
  EXPECT_EQ(GbkToUtf8(Rep_Lib_Out_Client(b.book, "1", "", "", "")),
            Grid({"Field=i_no\ti_num\ti_total\ti_btotal\ti_ml\ti_g\ti_dist\ti_taxt"},
                 {"匿名\t11\t110\t44\t66\t150\t0\t0"}));
}

// The store filter: a lib keeps every store whose name holds it, byte for byte from one of its
// characters, so an ASCII lib never matches the second byte of a two-byte character ("丄" is
// 0x81 0x41). Stock summaries, the per-person levels and the batches all filter alike.
TEST(ReportsOfALedger, StoreFilterKeepsTheStoresWhoseNamesHoldTheLib) {
  JxcTestBook b;
  TBaseTable t(b.book.BookDb.get());
  ASSERT_TRUE(t.Open("libinfo") || t.HasTable());
  // Four store names chosen so that one lib can match several of them. "01" and "1" both fall
  // inside "101" and "01A".
  const std::string stores[] = {"01", "101", "01A", G("丄")};
  // Guards the encoding the cases rely on: the last store name must be exactly those two bytes.
  ASSERT_EQ(stores[3], "\x81\x41");
  for (int i = 0; i < 4; ++i) {  // store i holds 2^i of goods A1, in batch i
    // q is the quantity 2^i, so store i sets bit i. q + "0" is the line total at price 10, and n
    // names the bill and the batch.
    const std::string q = std::to_string(1 << i), n = std::to_string(i);
    t.AppendRow({"i_smem", "i_btype", "i_bno", "i_no", "i_unit", "i_num", "i_price", "i_total",
                 "i_bprice", "i_bnum", "i_btotal", "i_pno", "i_bdate", "i_make", "i_lib", "i_date"},
                {G("进货入库"), G("进货入库单"), "J" + n, "A1", "u", q, "10", q + "0", "10", q,
                 q + "0", n, "2099-1-1", "E1", stores[i], "2024-03-05"});
  }
  // Returns the first row after the marker. If the reply has no marker, the result is empty, which
  // reads as nothing kept.
  auto first_row = [](const std::string& grid) {
    const size_t at = grid.find("__$begin_data$__\r\n");
    return at == std::string::npos ? std::string() : StrBefore("\r\n", grid.substr(at + 18));
  };
  // kept is the bitmask of stores the lib should keep. For example, "01" keeps 01, 101 and 01A,
  // which is 1 + 2 + 4 = 7, while "A" keeps only 01A, which is 4, and not the byte 0x41 inside the
  // fourth store's name.
  const struct {
    std::string lib;
    int kept;  // one bit per store kept
  } cases[] = {{"", 15},   {"01", 7},    {"1", 7},    {"A", 4}, {"01A", 4},
               {"101", 2}, {G("丄"), 8}, {"\x41", 4}, {"2", 0}};
  for (const auto& c : cases) {
    // Store i holds 2^i, so the summed quantity of the kept stores equals the mask. That makes a
    // single cell check the whole filter; a mask of 0 means no row and an empty cell.
    const std::string want = c.kept == 0 ? "" : std::to_string(c.kept);
    // Column 1 of Rep_Lib_HL and column 2 of Rep_Lib_In_Employee_MX1 are both i_num. All stores
    // hold only A1, so the first row is the only row.
    EXPECT_EQ(TabField(first_row(Rep_Lib_HL(b.book, c.lib, "1", "", "")), 1), want) << c.lib;
    EXPECT_EQ(TabField(first_row(Rep_Lib_In_Employee_MX1(b.book, "E1", c.lib, "1", "", "")), 2),
              want)
        << c.lib;
    // Each batch number is its store's index, so setting bit i for every listed batch rebuilds the
    // mask from Rep_Bdate_All's rows.
    int batches = 0;
    const std::string listed = Rep_Bdate_All(b.book, c.lib);
    // The 16-byte marker is skipped without its CR LF, so an empty first line can appear. Empty
    // lines are passed over, and column 1 is i_pno.
    for (const std::string& row : SplitLines(listed.substr(listed.find("__$begin_data$__") + 16))) {
      if (!row.empty()) batches |= 1 << ToInt(TabField(row, 1));
    }
    // The batch list must keep the same stores as the two summaries above.
    EXPECT_EQ(batches, c.kept) << c.lib;
  }
}

}  // namespace
}  // namespace qirn
