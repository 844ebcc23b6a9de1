// The chart, master-data, opening-balance and ledger keywords over loopback HTTP, and a pool
// slot bound to one book after another that never shows the first book's figures.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// The txt fields of one voucher of period 1 dated `date`: 1001 debit, 2001 credit.
void AddDatedVoucher(Form& form, const std::string& date, const std::string& amount) {
  for (const std::string& line :
       {std::string("Mode=Add"), std::string("MV=i_pzh=0"), "MV=i_date=" + date,
        std::string("MV=i_make=admin"), std::string("DF=i_mem\ti_kmno\ti_j\ti_d")}) {
    form.push_back({"txt", line});
  }
  form.push_back({"txt", "DV=m\t1001\t" + amount + "\t"});
  form.push_back({"txt", "DV=m\t2001\t\t" + amount});
}

Form Ledger(const std::string& book) {
  return {{"DBName", book}, {"proc", "Rep_MX"}, {"bgperiod", "1"}, {"period", "1"},
          {"kmno", "1001"}, {"jd", "0"},       {"okm", "0"},      {"OnePZ", "0"}};
}

TEST(LedgerRoutes, OneSlotBoundToTwoBooksInTurnShowsEachItsOwnDates) {
  LoopbackServer s(false, 1);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("a")), "R=OK");
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b")), "R=OK");
  Form save_a = {{"DBName", "a"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddDatedVoucher(save_a, "2024-1-5", "70");
  Form save_b = {{"DBName", "b"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddDatedVoucher(save_b, "2024-1-9", "30");
  ASSERT_EQ(s.Proc(save_a), "OK=1");
  ASSERT_EQ(s.Proc(save_b), "OK=1");

  // Each request takes the single slot from the other book; each ledger has its own dates.
  for (int round = 0; round < 2; ++round) {
    const TextList a = SplitLines(s.Proc(Ledger("a")));
    const TextList b = SplitLines(s.Proc(Ledger("b")));
    ASSERT_GE(a.size(), 3u);
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(a[2].substr(0, 2 + 8), "V=2024-1-5") << a[2];
    EXPECT_EQ(TabField(a[2], 7), "70");
    EXPECT_EQ(b[2].substr(0, 2 + 8), "V=2024-1-9") << b[2];
    EXPECT_EQ(TabField(b[2], 7), "30");
  }
}

// Opening balances saved from a page: only the rows it changed, each held back when it no longer
// reads as the page read it. Saves of the whole period are as they always were.
TEST(LedgerRoutes, OpeningRowsFromAPageAreSavedAloneAndCheckedFirst) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("o")), "R=OK");
  auto save = [&](const Form& rows) {
    Form f = {{"DBName", "o"}, {"proc", "Rep_Bg_Save"}, {"period", "1"}};
    f.insert(f.end(), rows.begin(), rows.end());
    return s.Proc(f);
  };
  auto read = [&] { return s.Proc({{"DBName", "o"}, {"proc", "Rep_Bg"}, {"period", "1"}}); };
  const std::string cash = G("1001\t0\t0\t借\t6000\t0\t0"), loan = G("2001\t0\t0\t贷\t6000\t0\t0");
  // Another client saves two rows meanwhile; the page, which read none, adds two others.
  ASSERT_EQ(save({{"txt", cash}, {"txt", loan}}), "1");
  const std::string bank = G("100201\t0\t0\t借\t300000\t0\t0");
  const std::string capital = G("3001\t0\t0\t贷\t300000\t0\t0");
  EXPECT_EQ(save({{"txt", bank}, {"rows_as_read", ""}, {"txt", capital}, {"rows_as_read", ""}}),
            "1");
  EXPECT_EQ(read(), cash + "\r\n" + loan + "\r\n" + bank + "\r\n" + capital + "\r\n");
  // A row changed elsewhere since the page read it: nothing is saved, and the reply names it.
  const std::string cash_7000 = G("1001\t0\t0\t借\t7000\t0\t0");
  ASSERT_EQ(save({{"txt", cash_7000}}), "1");  // the whole period, as the desktop saves it
  EXPECT_EQ(save({{"txt", G("1001\t0\t0\t借\t8000\t0\t0")},
                  {"rows_as_read", cash},
                  {"txt", G("2001\t0\t0\t贷\t8000\t0\t0")},
                  {"rows_as_read", loan}}),
            "CHANGED=1001\t2001");  // the whole-period save took 2001 and the rest out
  EXPECT_EQ(read(), cash_7000 + "\r\n");
  // As it reads now (numbers compared as numbers), a row sent as its code alone is taken out.
  EXPECT_EQ(save({{"txt", "1001"},
                  {"rows_as_read", G("1001\t0\t0\t借\t7000.00\t0\t0")},
                  {"txt", loan},
                  {"rows_as_read", ""}}),
            "1");
  EXPECT_EQ(read(), loan + "\r\n");
}

TEST(LedgerRoutes, KeywordsReachTheirOperations) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
  const std::string debit = G("借");
  const struct {
    Form form;
    std::string reply;
  } cases[] = {
      {{{"proc", "InsertDept"}, {"txt", "i_no=01"}, {"txt", "i_name=" + G("财务部")}}, "OK"},
      {{{"proc", "InsertDept"}, {"txt", "i_no=01"}}, G("编号[01]已存在")},
      {{{"proc", "GetDept"}},
       G("als=i_no=编号,100\r\nals=i_name=名称,220\r\nDF=I_NO\tI_NAME\tI_USED\r\n"
         "DV=01\t财务部\t\r\n")},
      {{{"proc", "DelWB"}, {"no", "99"}}, G("99不存在")},
      {{{"proc", "InsertClient"}, {"txt", "i_no=A1"}, {"txt", "i_kmno=1122"}}, "OK"},
      {{{"proc", "Rep_Wl_Bg_Save"}, {"period", "1"}, {"kmno", ""}, {"txt", "A1\t" + debit + "\t5"}},
       "OK"},
      {{{"proc", "Rep_Wl_Bg"}, {"period", "1"}, {"kmno", "1122"}},
       "F=i_no\ti_name\ti_kmno\ti_jd\ti_l\r\nV=A1\t\t1122\t" + debit + "\t5\r\n"},
      // An opening balance of a code without a client is listed as dropped by a re-save, and a
      // save filtered by the account drops it.
      {{{"proc", "Rep_Wl_Bg_Save"}, {"period", "1"}, {"kmno", ""},
        {"txt", "A1\t" + debit + "\t5"}, {"txt", "X9\t" + debit + "\t7"}},
       "OK"},
      {{{"proc", "Rep_Wl_Bg"}, {"period", "1"}, {"kmno", "1122"}},
       "F=i_no\ti_name\ti_kmno\ti_jd\ti_l\r\nV=A1\t\t1122\t" + debit + "\t5\r\n" +
           G("ERR=编号 X9 没有定义，重新保存就自动去掉了。\r\n")},
      {{{"proc", "Rep_Wl_Bg_Save"}, {"period", "1"}, {"kmno", "1122"},
        {"txt", "A1\t" + debit + "\t6"}},
       "OK"},
      {{{"proc", "Rep_Wl_Bg"}, {"period", "1"}, {"kmno", ""}},
       "F=i_no\ti_name\ti_kmno\ti_jd\ti_l\r\nV=A1\t\t1122\t" + debit + "\t6\r\n"},
      // The opening quantity of goods already held is written beside the refusal.
      {{{"proc", "InsertWare"}, {"txt", "i_no=W1"}}, "OK"},
      {{{"proc", "InsertWare"}, {"txt", "i_no=W1"}, {"txt", "i_bgnum=1,000"},
        {"txt", "i_bgprice=2.5"}, {"txt", "i_period=1"}},
       G("编号[W1]已存在")},
      {{{"proc", "Rep_Ware_Bg"}, {"period", "1"}, {"kmno", ""}},
       "F=i_no\ti_name\ti_kmno\ti_unit\ti_num\ti_price\ti_l\r\nV=W1\t\t\t\t1000\t2.5\t2500\r\n"},
      {{{"proc", "Rep_Bg_Save"}, {"period", "1"}, {"txt", "1001\t0\t0\t" + debit + "\t100\t0\t0"}},
       "1"},
      {{{"proc", "Get_Km_Bg"}, {"kmno", "1001"}, {"period", "1"}}, "100"},
      {{{"proc", "Insert_Operator"}, {"name", "li"}, {"pass", "1"}, {"power", "0"}}, "1"},
      {{{"proc", "Update_OperatorName"}, {"oldname", "li"}, {"newname", "   "}}, "0"},
      {{{"proc", "NextPeriodStop"}, {"SYS_Period", "1"}}, "0"},
      {{{"proc", "Client_km"}, {"bgperiod", "1"}, {"period", "3"}}, ""},
      {{{"proc", "UpdateSubject"}, {"kmno", "1001"}, {"txt", "i_kmname=x"}}, G("参数有问题")},
      {{{"proc", "Rep_MX_3"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", "1001"},
        {"kmname", "A"}, {"acname", "B"}, {"org", "C"}, {"range", "D"}},
       "F=i_date\tsys_sum\ti_period\ti_pzh\ti_pz\ti_type\ti_mem\ti_j\ti_d\ti_l\ti_jd\ti_mode\t"
       "i_modeno\ti_okm\r\nV=\t\t\t\t\t\t" + G("al=1;Fsb=1==期初余额") + "\t0\t0\t100\t" + debit +
           "\t\r\nKm_Occur=1\r\nHead0=AB\r\nHead1=C\r\nHead3=" + G("科目:") + "1001\r\n"
           "Head2=D\r\n"},
  };
  for (const auto& c : cases) {
    Form form = c.form;
    form.insert(form.begin(), {"DBName", "k"});
    EXPECT_EQ(s.Proc(form), c.reply) << c.form[0].second;
  }
  // The browser road gets the same reply, in UTF-8.
  EXPECT_EQ(s.Web("/web_proc", {{"DBName", "k"}, {"proc", "Get_Km_Bg"}, {"kmno", "1001"},
                                {"period", "1"}}),
            "100");
}

// A line without a memo shows the memo kept from its own period's lines in table order: a
// period-1 voucher stored after a period-2 one keeps period 1's memo, and no line's memo
// depends on the range asked for.
TEST(LedgerRoutes, AMemolessLineKeepsTheMemoOfItsOwnPeriod) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("m")), "R=OK");
  const std::string a = G("A摘要"), b = G("B摘要");
  // Stored in this order; every line carries cash-flow item 01.
  const struct {
    const char* period;
    std::string memo, amount;
  } vouchers[] = {{"1", a, "10"}, {"2", b, "20"}, {"1", "", "5"}, {"3", "", "7"}};
  for (const auto& v : vouchers) {
    Form save = {{"DBName", "m"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", v.period}};
    for (const char* line : {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2024-1-5", "MV=i_make=admin",
                             "DF=i_mem\ti_kmno\ti_j\ti_d\ti_assetno"}) {
      save.push_back({"txt", line});
    }
    save.push_back({"txt", "DV=" + v.memo + "\t1001\t" + v.amount + "\t\t01"});
    save.push_back({"txt", "DV=\t2001\t\t" + v.amount + "\t01"});
    ASSERT_EQ(s.Proc(save).rfind("OK=", 0), 0u) << v.period;
  }
  const std::string kept[] = {"", a, b, ""};  // by period
  for (const char* proc :
       {"Rep_MX", "Rep_MX_3", "Rep_MX_SL", "Rep_MX_WB", "Rep_MX_DL", "Rep_MX_Flow"}) {
    for (const auto& [from, to] : {std::pair{"1", "1"}, {"1", "3"}, {"2", "3"}, {"3", "3"}}) {
      const std::string kmno = std::string(proc) == "Rep_MX_Flow" ? "01" : "1001";
      const TextList rows = SplitLines(s.Proc({{"DBName", "m"}, {"proc", proc},
                                               {"bgperiod", from}, {"period", to},
                                               {"kmno", kmno}, {"okm", "1"}, {"jd", "1"}}));
      auto f = std::find_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.rfind("F=", 0) == 0; });
      ASSERT_NE(f, rows.end()) << proc;
      const std::string header = f->substr(2);
      const int mem_at = TabFieldIndex(header, "i_mem"),
                period_at = TabFieldIndex(header, "i_period");
      int lines = 0;
      for (const std::string& row : rows) {
        const int p = ToInt(TabField(row, period_at));
        if (row.rfind("V=", 0) != 0 || p < 1) continue;
        ++lines;
        EXPECT_EQ(TabField(row, mem_at), kept[p])
            << proc << " " << from << ".." << to << ": " << row;
      }
      EXPECT_GT(lines, 0) << proc << " " << from << ".." << to;
    }
  }
}

}  // namespace
}  // namespace qirn
