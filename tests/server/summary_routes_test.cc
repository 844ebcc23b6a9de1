// The balance-table, summary, every-account, multi-column, quantity, cash-flow and item-ledger
// keywords over loopback HTTP: each reaches its operation with its request fields in order.
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// One voucher of 200, debit 1001 and credit 2202, is the only posting; every case below reads this
// one book.
TEST(SummaryRoutes, KeywordsReachTheirOperations) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
  const std::string debit = G("借"), credit = G("贷");
  // Mode=Add with number 0 lets the book choose the number, so the first voucher of period 1 comes
  // back as OK=1.
  Form save = {{"DBName", "k"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  for (const std::string& line :
       {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2024-1-5", "MV=i_make=admin", "MV=i_app=2",
        "DF=i_mem\ti_kmno\ti_j\ti_d", "DV=m\t1001\t200\t", "DV=\t2202\t\t200"}) {
    save.push_back({"txt", line});
  }
  ASSERT_EQ(s.Proc(save), "OK=1");
  // Cases run in order on the same book. After the first Rep_Bg_Save puts 1001's opening debit at
  // 1000, Km_Left of 1001 reads 1000 + 200 = 1200, and an unknown subject reads 0. The report
  // stays unbalanced until the second Rep_Bg_Save adds 2202's opening credit of 1000.
  const struct {
    Form form;
    std::vector<std::string> has;  // parts the reply holds, in this order
  } cases[] = {
      {{{"proc", "Rep_Bg_Save"}, {"period", "1"},
        {"txt", "1001\t0\t0\t" + debit + "\t1000\t0\t0"}},
       {"1"}},
      {{{"proc", "Km_Left"}, {"kmno", "1001"}, {"period", "1"}}, {"1200"}},
      {{{"proc", "Km_Left"}, {"kmno", "9999"}, {"period", "1"}}, {"0"}},
      {{{"proc", "Rep_Km_Left"}, {"bgperiod", "1"}, {"period", "1"}, {"kmlen", "4"}, {"mx", "0"},
        {"acname", "T"}, {"org", "O"}, {"range", "R"}},
       {"\r\nV=1001\t\t", "\t1000\t0\t200\t0\t1200\t\t1000\t\t200\t0", "\r\nV=2202\t\t",
        "\t0\t0\t0\t200\t\t200\t\t0\t0\t200\r\n",
        G("Head3=借贷不平衡\r\nHead0=T\r\nHead1=O\r\nHead2=R\r\n")}},
      {{{"proc", "Rep_Bg_Save"}, {"period", "1"},
        {"txt", "1001\t0\t0\t" + debit + "\t1000\t0\t0\r\n2202\t0\t0\t" + credit + "\t1000\t0\t0"}},
       {"1"}},
      {{{"proc", "Rep_Km_Left"}, {"bgperiod", "1"}, {"period", "1"}, {"kmlen", "4"}, {"mx", "0"}},
       {G("Head3=借贷平衡\r\n")}},
      {{{"proc", "Rep_Pz_All"}, {"period", "1"}, {"bgpzh", "1"}, {"edpzh", "1"}, {"kmlen", "4"},
        {"type", "0"}, {"OnePZ", "1"}, {"org", "O"}, {"range", "R"}},
       {"F=i_km\ti_j\ti_d\r\nV=1001-", "\t200\t0\r\nV=2202-", "\t0\t200\r\n",
        G("V=合    计\t200\t200\r\nHead0=记账凭证汇总表\r\nHead1=O\r\nHead2=R\r\nHead3=第 1 - 1 号\r\nFDJ=3\r\n")}},
      {{{"proc", "Rep_Pz_All_FDJ"}, {"period", "1"}, {"bgpzh", "1"}, {"edpzh", "1"},
        {"PZ_Lines", "1"}, {"type", "0"}, {"OnePZ", "1"}},
       {"FDJ=3\r\n"}},
      {{{"proc", "Rep_MX_All"}, {"bgperiod", "1"}, {"period", "1"}, {"OnePz", "1"}},
       {"\t1001\t2024-1-5\tm\t1\t200\t\t" + debit + "\t1200\t2202", G("Head0=明  细  账")}},
      {{{"proc", "Rep_Gather"}, {"bgperiod", "1"}, {"period", "1"}, {"kmlen", "4"},
        {"txt", "1=A"}},
       {G("A本期合计\t200\t0\t借\t1200\t1001"), G("Head0=总    账")}},
      {{{"proc", "Rep_Client"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", "--"},
        {"repname", "W"}},
       {G("V=\tFsB=1;Al=1==合  计\t平\t\t0\t0\t平\t\t平\t\t1\r\nHead0=W\r\n"), "ErrMsg="}},
      {{{"proc", "PZ_Update_Flow_Item"}, {"txt", "type=0"}, {"txt", "pzh=1"}, {"txt", "period=1"},
        {"txt", "kmno=1001"}, {"txt", "sno=1"}, {"txt", "flow=01"}, {"txt", "okmno=2202"},
        {"txt", "memo=1"}, {"txt", "jd=0"}},
       {"OK"}},
      {{{"proc", "PZ_Get_Flow_Items"}, {"period", "1"}}, {"1"}},
      {{{"proc", "get_km_flow"}}, {"2202=01\r\n"}},
      {{{"proc", "Rep_MX_Flow"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", "01"}},
       {"\t1001-", "\t200\r\n", G("al=1;fsb=1==合    计\t\t\t200\r\n")}},
      {{{"proc", "Rep_MX_DL"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", "1001"},
        {"blLeft", "1"}, {"txt", "1001\tA"}},
       {"Item=A=i_0\r\n", "\tm\t200\t0\t" + debit + "\t200\t1200\r\n"}},
      {{{"proc", "Rep_MX_SL"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", "1001"}},
       {"F=i_date\tsys_sum", "\tm\t0\t\t200\t\t\t0\t0\t\t1200\t\r\n"}},
      {{{"proc", "Rep_Proj_DL"}, {"bgperiod", "1"}, {"period", "1"}, {"PROJ", "P1=A"}},
       {"V=P1\t\tA\t0\t0\t" + G("平") + "\r\n"}},
  };
  // A multi-column ledger with more analysis columns than it shows is refused.
  Form wide = {{"DBName", "k"}, {"proc", "Rep_MX_DL"}, {"bgperiod", "1"}, {"period", "1"},
               {"kmno", "1001"}};
  // k runs from 0 to 256 inclusive, so 257 analysis columns go in, one more than the limit.
  for (int k = 0; k <= 256; ++k) wide.push_back({"txt", std::to_string(1000 + k) + "\tc"});
  EXPECT_EQ(s.Proc(wide), G("R=多栏账的分析栏不能超过256栏"));
  // Dropping the last column leaves exactly 256, which is accepted; the reply opens with the first
  // column's item line.
  wide.pop_back();
  EXPECT_EQ(s.Proc(wide).rfind("Item=c=i_0\r\n", 0), 0u);

  // Each case gets DBName=k in front, the place the other forms give it.
  for (const auto& c : cases) {
    Form form = c.form;
    form.insert(form.begin(), {"DBName", "k"});
    const std::string reply = s.Proc(form);
    // at moves past each matched part, so the parts must appear in the listed order with any text
    // between them. A missing part is reported, and the search goes on from the last match.
    size_t at = 0;
    for (const std::string& part : c.has) {
      const size_t found = reply.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.form[0].second << ": " << part << "\n" << reply;
      if (found != std::string::npos) at = found + part.size();
    }
  }
}

}  // namespace
}  // namespace qirn
