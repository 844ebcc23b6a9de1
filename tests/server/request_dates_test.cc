// Dates that no calendar has ("2026-2-30", a month 13), sent over loopback HTTP to every
// accounting command that stores a date: vouchers and their import, the cash journal, the
// outstanding items and statement lines of the bank reconciliation, assets and their
// depreciation, the periods' start. Each answers its refusal with the reason, and neither the
// book nor its journal changes; a day of the calendar is stored as before.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

std::string Refusal(const std::string& date) {
  return G("R=日期不对：“") + date + G("”不是日历上的一天，没有保存");
}

TEST(RequestDates, EveryCommandThatStoresADateRefusesADayTheCalendarLacks) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("d1")), "R=OK");
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "d1"});
    return s.Proc(f);
  };
  // One record of each kind, dated a day of the calendar: what the changes below would change.
  Form voucher = {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(voucher, "m");
  ASSERT_EQ(run(voucher), "OK=1");
  ASSERT_EQ(run({{"proc", "CN_Insert"},
                 {"period", "1"},
                 {"txt", "I_DATE=2024-1-3"},
                 {"txt", "I_MEM=a"},
                 {"txt", "I_J=5"}}),
            "1");
  ASSERT_EQ(run({{"proc", "NoGet_Insert"},
                 {"period", "1"},
                 {"bank", "1"},
                 {"txt", "I_DATE=2024-1-3"},
                 {"txt", "I_J=5"}}),
            "");
  ASSERT_EQ(run({{"proc", "Bank_Bill_Insert"},
                 {"period", "1"},
                 {"kmno", "1002"},
                 {"txt", "I_DATE=2024-1-3"},
                 {"txt", "I_J=5"}}),
            "1");
  ASSERT_EQ(run({{"proc", "Insert_A"}, {"txt", "i_no=A1"}, {"txt", "i_bgdate=2024-1-1"}}), "OK");
  ASSERT_TRUE(WriteWholeFile(
      s.File("bad.apz"), G("<凭证:转帐[2024-1-9]>\r\n<摘要:a><科目代码:1001><输入借方:1>\r\n"
                           "<摘要:a><科目代码:2001><输入贷方:1>\r\n"
                           "<凭证:转帐[2024-2-30]>\r\n<摘要:b><科目代码:1001><输入借方:1>\r\n")));

  const char* const kTables[] = {"Pzh", "Pz", "Cn", "Usen", "BANKL", "ASSET", "ASDEP", "Period"};
  auto state = [&] {
    std::string all;
    for (const char* table : kTables) all += run({{"proc", "Get_Table_List"}, {"name", table}});
    s.Settle();
    return all + ReadWholeFile(s.File("d1.wdd"));
  };
  const std::string before = state();

  Form bad_voucher = {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  for (const char* line :
       {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2026-2-30", "DF=i_mem\ti_kmno\ti_j", "DV=m\t1001\t1"})
    bad_voucher.push_back({"txt", line});
  const struct {
    Form form;
    std::string date;
  } cases[] = {
      {bad_voucher, "2026-2-30"},
      {{{"proc", "SavePZ"},
        {"pztype", "0"},
        {"period", "1"},
        {"txt", "Mode=Update"},
        {"txt", "MV=i_pzh=1"},
        {"txt", "MV=I_DATE=2024-1-32"}},
       "2024-1-32"},
      {{{"proc", "pzh_modi_field"}, {"period", "1"}, {"field", "i_date"}, {"val", "2023-2-29"}},
       "2023-2-29"},
      {{{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "bad"}}, "2024-2-30"},
      {{{"proc", "CN_Insert"}, {"period", "1"}, {"txt", "I_DATE=2024-4-31"}, {"txt", "I_J=1"}},
       "2024-4-31"},
      {{{"proc", "CN_Update"}, {"period", "1"}, {"sno", "1"}, {"txt", "i_date=2024-13-1"}},
       "2024-13-1"},
      {{{"proc", "NoGet_Insert"}, {"period", "1"}, {"bank", "1"}, {"txt", "I_DATE=0-1-1"}},
       "0-1-1"},
      {{{"proc", "NoGet_Update"},
        {"period", "1"},
        {"sno", "1"},
        {"bank", "1"},
        {"txt", "I_DATE=2024-2-30"}},
       "2024-2-30"},
      {{{"proc", "Bank_Bill_Insert"},
        {"period", "1"},
        {"kmno", "1002"},
        {"txt", "I_DATE=2024/2/30"}},
       "2024/2/30"},
      {{{"proc", "Bank_Bill_Update"},
        {"period", "1"},
        {"sno", "1"},
        {"kmno", "1002"},
        {"txt", "I_DATE=2024-1-3 24:00"}},
       "2024-1-3 24:00"},
      {{{"proc", "Insert_A"}, {"txt", "i_no=A2"}, {"txt", "i_indate=2024-6-31"}}, "2024-6-31"},
      {{{"proc", "Update_A"}, {"no", "A1"}, {"txt", "i_eddate=2030-2-29"}}, "2030-2-29"},
      {{{"proc", "UpdateFieldV"},
        {"tabname", "ASSET"},
        {"fieldname", "i_bgdate"},
        {"oldv", "2024-1-1"},
        {"newv", "2024-9-31"}},
       "2024-9-31"},
      {{{"proc", "Asset_dep_Save"}, {"period", "1"}, {"date", "2024-11-31"}, {"txt", "A1=5"}},
       "2024-11-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.form), Refusal(c.date)) << c.form[0].second;
  // The periods' start: a month the calendar lacks.
  for (const auto& [yy, mm] : {std::pair{"2024", "13"}, {"2024", "0"}, {"", "1"}, {"2024", "x"}}) {
    EXPECT_EQ(run({{"proc", "Modi_Period_Bg"}, {"yy", yy}, {"mm", mm}}),
              G("R=开始年月不对：“") + yy + "-" + mm + G("”不是日历上的月份，没有保存"))
        << yy << "-" << mm;
  }
  // And a new book's first period, from the desktop and from the pages: no book is made.
  const Form month13 = {{"DBName", "d2"}, {"txt", "ver=1"}, {"txt", "verb=2"},
                        {"txt", "Op_Name=admin"}, {"txt", "bg_year=2024"}, {"txt", "bg_mon=13"}};
  const std::string no_month = G("R=开始年月不对：“2024-13”不是日历上的月份，没有保存");
  EXPECT_EQ(s.Desktop("/CreateDATA", month13), no_month);
  EXPECT_EQ(s.Web("/Web_CreateDATA", month13), no_month);
  EXPECT_FALSE(FileExists(s.File("d2.wdb")));
  EXPECT_FALSE(FileExists(s.File("d2.wdd")));
  // The pages' road answers the same, URL-encoded.
  Form page_voucher = bad_voucher;
  page_voucher.insert(page_voucher.begin(), {"DBName", "d1"});
  EXPECT_EQ(s.Web("/web_proc", page_voucher), Refusal("2026-2-30"));
  // So do the bills of the tag-line client: a voucher, and cashier entries (none of them).
  auto send = [&](Form f) {
    f.insert(f.begin(), {{"DBName", "d1"}, {"Period", "1"}, {"Username", "u"}});
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post("/Send_Bill", FormBody(f, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  };
  EXPECT_EQ(send({{"BillType", G("记帐凭证")},
                  {"MV", "i_date=2024-2-30"},
                  {"DF", "i_mem\ti_kmno\ti_j\ti_d"},
                  {"DV", "a\t1001\t1\t"},
                  {"DV", "a\t2001\t\t1"}}),
            Refusal("2024-2-30"));
  EXPECT_EQ(send({{"BillType", G("出纳收款")},
                  {"MV", "i_type=1001"},
                  {"DF", "i_date\ti_mem\ti_j"},
                  {"DV", "2024-1-9\ta\t1"},
                  {"DV", "2024-1-99\tb\t2"}}),
            Refusal("2024-1-99"));
  EXPECT_EQ(state(), before);

  // Days of the calendar are stored as before.
  EXPECT_EQ(
      run({{"proc", "CN_Update"}, {"period", "1"}, {"sno", "1"}, {"txt", "i_date=2024-2-29"}}),
      "1");
  EXPECT_NE(run({{"proc", "Get_Table_List"}, {"name", "Cn"}}).find("2024-2-29"), std::string::npos);
  EXPECT_NE(run({{"proc", "Modi_Period_Bg"}, {"yy", "2024"}, {"mm", "12"}}).find("2024"),
            std::string::npos);
}

}  // namespace
}  // namespace qirn
