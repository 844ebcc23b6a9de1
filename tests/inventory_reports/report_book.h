// The report tests' one book: three goods in two stores (01 and 102), opening stock, January
// purchases, a February of every kind of stock bill with orders, receipts, payments and fees,
// and one March sale; posted through the book's own operations.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {

// Adds two posting helpers and the fixture to the shared test book. Each helper checks the book's
// answer with EXPECT_EQ, so a refused row or bill is reported as a failure naming the table or
// bill, and the fill goes on with the next one.
class ReportBook : public JxcTestBook {
 public:
  // A row of a master or opening table from "field=value" lines.
  void Row(const std::string& table, const std::string& key,
           const std::vector<std::string>& lines) {
    std::string txt;
    // Each "field=value" line is ended with CR LF, which gives the multi-line text that table_add
    // takes.
    for (const std::string& l : lines) txt += G(l) + "\r\n";
    // The stream message carries the table and the full row text, so a refused row can be found
    // among the many rows of Fill.
    EXPECT_EQ(book.table_add(table, key, txt), "R=OK") << table << " " << txt;
  }

  // A bill: head "field=value" lines and detail rows under the fields given (tab-separated).
  void Save(const std::string& type, const std::string& no, const std::string& date,
            const std::vector<std::string>& head, const std::string& fields,
            const std::vector<std::string>& rows) {
    // Function-local static table, built on first use. It maps the money, fee and order bill names
    // to their main and detail tables.
    static const std::vector<std::pair<std::string, std::pair<const char*, const char*>>> kTables =
        {{"收款单", {"wsio", "ws"}},       {"应收款单", {"wsio", "ws"}},
         {"付款单", {"wfio", "wf"}},       {"销售费用单", {"feeio", "fee"}},
         {"其他费用单", {"feeio", "fee"}}, {"销售订货单", {"ordio", "ord"}},
         {"进货订货单", {"ordio", "ord"}}};
    // Any bill name not in kTables posts to libio and lib. This covers the purchase, sale,
    // requisition, transfer, stocktake and loss bills.
    std::pair<const char*, const char*> tables = {"libio", "lib"};
    // Every entry is checked. The names in kTables are distinct, so at most one of them matches
    // and sets the pair.
    for (const auto& [t, pair] : kTables) {
      if (t == type) tables = pair;
    }
    // The save request names the action, the table pair and the fields that hold the bill name and
    // number. The date comes first among the "main=" head lines, ahead of the caller's head lines.
    std::string txt = std::string("bill_action=Add\r\nbill_main_table=") + tables.first +
                      "\r\nbill_detail_table=" + tables.second +
                      "\r\nbill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" + G(type) +
                      "\r\nbill_no=" + no + "\r\nmain=i_date=" + date + "\r\n";
    for (const std::string& h : head) txt += "main=" + G(h) + "\r\n";
    // One "F=" line names the detail columns. Each "V=" line that follows gives a row's values in
    // that same tab order.
    txt += "F=" + fields + "\r\n";
    for (const std::string& r : rows) txt += "V=" + G(r) + "\r\n";
    // save_bill is expected to answer "BNo=" followed by the bill number. Any other reply fails
    // the test, with the bill name and number in the message.
    EXPECT_EQ(book.save_bill(txt), "BNo=" + no) << type << no;
  }

  // The whole fixture, posted.
  void Fill() {
    // Three goods with purchase prices. A1 is the only one with a note (红), and C3 is the only one
    // later sold by batch.
    Row("wareno", "i_no", {"i_no=A1", "i_name=苹果", "i_note=红", "i_unit=个", "i_inprice=5"});
    Row("wareno", "i_no", {"i_no=B2", "i_name=蓝莓", "i_unit=箱", "i_inprice=20"});
    Row("wareno", "i_no", {"i_no=C3", "i_name=药品", "i_unit=瓶", "i_inprice=10"});
    // Employees E1 and E2 are in department 生产 and E3 is in 销售. The department reports group by
    // these values.
    Row("employee", "i_no", {"i_no=E1", "i_name=张三", "i_dept=生产"});
    Row("employee", "i_no", {"i_no=E2", "i_name=李四", "i_dept=生产"});
    Row("employee", "i_no", {"i_no=E3", "i_name=王五", "i_dept=销售"});
    Row("client", "i_no", {"i_no=C1", "i_name=客一"});
    Row("provider", "i_no", {"i_no=P1", "i_name=供一"});
    Row("proj", "i_proj", {"i_proj=X1", "i_name=工程一"});
    // High and low limits per goods and store. B2 has only a low limit, C3's limits belong to
    // store 102, and D4 has limits but no goods row and no stock.
    Row("libhl", "i_no", {"i_no=A1", "i_hi=100", "i_lo=20", "i_lib=01"});
    Row("libhl", "i_no", {"i_no=B2", "i_lo=5", "i_lib=01"});
    Row("libhl", "i_no", {"i_no=C3", "i_hi=1", "i_lo=0", "i_lib=102"});
    Row("libhl", "i_no", {"i_no=D4", "i_hi=10", "i_lo=1", "i_lib=01"});
    // Opening stock of A1 in store 01 is 10 at 5, or 50. Adding J1's 10 at 6 gives 20 for 110 at
    // the end of January.
    Row("bg", "i_no", {"i_no=A1", "i_unit=个", "i_num=10", "i_price=5", "i_total=50", "i_lib=01"});
    // Opening balances: 500 receivable from client C1 and 200 payable to provider P1.
    Row("wsbg", "i_no", {"i_no=C1", "i_total=500"});
    Row("wfbg", "i_no", {"i_no=P1", "i_total=200"});

    // Detail columns shared by the priced bills. Bills that only move goods pass a shorter field
    // list instead.
    const std::string kGoods = "i_no\ti_unit\ti_num\ti_price\ti_total";
    const std::vector<std::string> kBuy = {"i_inlib=01", "i_pro=P1", "i_op=op1"};
    // The lambda takes its first argument by value. Each call therefore appends to a copy, and
    // kBuy and kSell stay unchanged for the bills that follow.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    // Orders.
    Save("进货订货单", "PO1", "2024-02-01", {"i_pro=P1", "i_make=E2", "i_op=op1"}, kGoods,
         {"A1\t个\t10\t7\t70"});
    // Sale order D1 is cited later by S1 and S2 through i_ordbno. Order D2 is never cited by any
    // bill.
    Save("销售订货单", "D1", "2024-02-01", {"i_cli=C1", "i_make=E3", "i_op=op1"}, kGoods,
         {"A1\t个\t5\t10\t50", "B2\t箱\t1\t50\t50"});
    Save("销售订货单", "D2", "2024-02-02", {"i_cli=C1", "i_make=E3", "i_op=op1"}, kGoods,
         {"A1\t个\t2\t11\t22"});
    // Stock bills.
    Save("进货入库单", "J1", "2024-01-10", with(kBuy, {"i_make=E1"}), kGoods,
         {"A1\t个\t10\t6\t60", "B2\t箱\t4\t20\t80"});
    // J2 goes into store 102, so summaries filtered to store 01 leave it out. The every-store
    // summaries count it.
    Save("进货入库单", "J2", "2024-01-15", {"i_inlib=102", "i_pro=P1", "i_make=E1", "i_op=op1"},
         kGoods, {"A1\t个\t5\t6\t30"});
    // J3 fills order PO1 and is paid in full (i_s 70, i_g 70). Its extra i_dist column carries 2.
    Save("进货入库单", "J3", "2024-02-03",
         with(kBuy, {"i_make=E2", "i_mode=现金", "i_s=70", "i_g=70", "i_ordbno=PO1"}),
         kGoods + "\ti_dist", {"A1\t个\t10\t7\t70\t2"});
    Save("退货单", "T1", "2024-02-05", with(kBuy, {"i_make=E2"}), kGoods, {"A1\t个\t2\t6\t12"});
    // Two batches of C3 with their expiry dates: PA is 5 to 2024-06-30 and PB is 4 to 2024-05-31.
    // S4 later sells all 4 of PB.
    Save("进货入库单", "J4", "2024-02-08", with(kBuy, {"i_make=E2"}), kGoods + "\ti_pno\ti_bdate",
         {"C3\t瓶\t5\t10\t50\tPA\t2024-06-30", "C3\t瓶\t4\t10\t40\tPB\t2024-05-31"});
    const std::vector<std::string> kSell = {"i_inlib=01", "i_make=E3", "i_op=op1"};
    // S1 bills 148, of which 100 is paid and 48 is left open. A1's line totals 48 against 5 × 10 =
    // 50 and carries i_disp 9. B2's line carries i_tax 0.1.
    Save("销售出库单", "S1", "2024-02-10",
         with(kSell, {"i_cli=C1", "i_mode=现金", "i_s=148", "i_g=100", "i_l=48", "i_ordbno=D1"}),
         kGoods + "\ti_disp\ti_tax", {"A1\t个\t5\t10\t48\t9\t", "B2\t箱\t2\t50\t100\t\t0.1"});
    Save("销售退货单", "R1", "2024-02-12",
         with(kSell, {"i_cli=C1", "i_mode=现金", "i_s=10", "i_g=10", "i_l=0"}), kGoods,
         {"A1\t个\t1\t10\t10"});
    // S2 has no client and writes its goods code in lower case as a1. It is also op2's only sale,
    // paid by 微信.
    Save("销售出库单", "S2", "2024-02-15",
         {"i_inlib=01", "i_make=E3", "i_op=op2", "i_mode=微信", "i_s=30", "i_g=30", "i_l=0",
          "i_ordbno=D1"},
         kGoods, {"a1\t个\t3\t10\t30"});
    Save("销售出库单", "S4", "2024-02-16",
         with(kSell, {"i_cli=C1", "i_mode=现金", "i_s=40", "i_g=40", "i_l=0"}), kGoods + "\ti_pno",
         {"C3\t瓶\t4\t10\t40\tPB"});
    Save("领料单", "L1", "2024-02-18", {"i_inlib=01", "i_make=E1", "i_op=op1", "i_proj=X1"},
         "i_no\ti_unit\ti_num", {"A1\t个\t4"});
    Save("退料单", "L2", "2024-02-19", {"i_inlib=01", "i_make=E2", "i_op=op1", "i_proj=X1"},
         "i_no\ti_unit\ti_num", {"A1\t个\t1"});
    // M1 is a finished-goods receipt whose line names the maker E2-李四 at a piece price of 2. For 3
    // boxes that gives 6.
    Save("产成品入库单", "M1", "2024-02-20", {"i_inlib=01", "i_make=E1", "i_op=op1"},
         kGoods + "\ti_jj_make\ti_jj_price", {"B2\t箱\t3\t25\t75\tE2-李四\t2"});
    Save("借出单", "JC1", "2024-02-22", with(kSell, {"i_cli=C1"}), "i_no\ti_unit\ti_num",
         {"A1\t个\t2"});
    Save("退还单", "H1", "2024-02-25", with(kSell, {"i_cli=C1"}), "i_no\ti_unit\ti_num",
         {"A1\t个\t1"});
    // TR1 moves 2 of A1 from store 01 to 102 with no price on the line. TR2 moves B2 at a stated
    // 30.
    Save("同价调拨单", "TR1", "2024-02-26", {"i_inlib=102", "i_outlib=01", "i_make=E1", "i_op=op1"},
         "i_no\ti_unit\ti_num", {"A1\t个\t2"});
    Save("变价调拨单", "TR2", "2024-02-27", {"i_inlib=102", "i_outlib=01", "i_make=E1", "i_op=op1"},
         kGoods, {"B2\t箱\t1\t30\t30"});
    // K1 is a stocktake line of −1 for A1. Z1 next writes off one B2.
    Save("盘点盈亏单", "K1", "2024-02-28", {"i_inlib=01", "i_make=E2", "i_op=op1"},
         "i_no\ti_unit\ti_num", {"A1\t个\t-1"});
    Save("报损单", "Z1", "2024-02-29", {"i_inlib=01", "i_make=E2", "i_op=op1"},
         "i_no\ti_unit\ti_num", {"B2\t箱\t1"});
    // S3 is the only March sale and is wholly unpaid (i_g 0, i_l 40). It falls outside the
    // February period.
    Save("销售出库单", "S3", "2024-03-05",
         with(kSell, {"i_cli=C1", "i_mode=现金", "i_s=40", "i_g=0", "i_l=40"}), kGoods,
         {"A1\t个\t2\t20\t40"});
    // Money and fee bills.
    Save("收款单", "SK1", "2024-02-20", {"i_make=E3", "i_op=op2", "i_mode=转账"},
         "i_no\ti_g\ti_obill", {"C1\t30\t销售出库单-S1", "C1\t18\t销售出库单-S1"});
    // YS1 raises C1's receivable by 100 with no goods attached. SK1 above settles 30 and 18 of S1.
    Save("应收款单", "YS1", "2024-02-21", {"i_make=E3", "i_op=op2"}, "i_no\ti_s", {"C1\t100"});
    Save("付款单", "FK1", "2024-02-22", {"i_make=E1", "i_op=op1", "i_mode=现金"}, "i_no\ti_g",
         {"P1\t60"});
    // F1 has two fee lines, 15 and 5, and only the first has a memo. F2 falls in March.
    Save("销售费用单", "F1", "2024-02-23", {"i_make=E3", "i_op=op1", "i_mode=现金"},
         "i_fproj\ti_total\ti_mem", {"运费\t15\t送货", "包装\t5\t"});
    Save("其他费用单", "F2", "2024-03-02", {"i_make=E1", "i_op=op1", "i_mode=现金"},
         "i_fproj\ti_total", {"运费\t10"});
    // rec_bg is called once, after every row and bill is posted, and must answer R=OK.
    EXPECT_EQ(book.rec_bg(), "R=OK");
  }
};

}  // namespace qirn
