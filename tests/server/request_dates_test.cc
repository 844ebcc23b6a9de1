// Dates that no calendar has ("2026-2-30", a month 13), sent over loopback HTTP to every
// accounting command that stores a date: vouchers and their import, the cash journal, the
// outstanding items and statement lines of the bank reconciliation, assets and their
// depreciation, the periods' start, and the generic table commands on every dated table. Each
// answers its refusal with the reason, and neither the book nor its journal changes; a day of
// the calendar is stored as before.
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

std::string MonthRefusal(const std::string& year_month) {
  return G("R=开始年月不对：“") + year_month + G("”不是日历上的月份，没有保存");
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

// The doors that take any table by name (a table's records replaced whole, one field's value
// replaced everywhere) and those that set a period's start (the next period, the year end, a
// book made from another), against dates and months the calendar lacks.
TEST(RequestDates, TheGenericDoorsAndEveryPeriodStartKeepToTheCalendar) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("d1")), "R=OK");
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "d1"});
    return s.Proc(f);
  };
  Form voucher = {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(voucher, "m");
  ASSERT_EQ(run(voucher), "OK=1");
  ASSERT_EQ(
      run({{"proc", "CN_Insert"}, {"period", "1"}, {"txt", "I_DATE=2024-1-3"}, {"txt", "I_J=5"}}),
      "1");
  const char* const kTables[] = {"Pzh", "Pz", "Cn", "Usen", "BANKL", "ASSET", "ASDEP", "Period"};
  auto state = [&] {
    std::string all;
    for (const char* table : kTables) all += run({{"proc", "Get_Table_List"}, {"name", table}});
    s.Settle();
    return all + ReadWholeFile(s.File("d1.wdd"));
  };
  const std::string before = state();
  // A table's records replaced whole: the first row a day of the calendar, the second not.
  auto refresh = [](const char* table, std::initializer_list<const char*> lines) {
    Form f = {{"proc", "Table_Refresh"}, {"tabname", table}};
    for (const char* line : lines) f.push_back({"txt", line});
    return f;
  };
  auto update = [](const char* table, const char* field, const char* oldv, const char* newv) {
    return Form{{"proc", "UpdateFieldV"},
                {"tabname", table},
                {"fieldname", field},
                {"oldv", oldv},
                {"newv", newv}};
  };
  const struct {
    Form form;
    std::string reply;
  } cases[] = {
      {refresh("Cn", {"I_PERIOD\tI_DATE\tI_J", "1\t2024-1-3\t5", "1\t2024-2-30\t1"}),
       Refusal("2024-2-30")},
      {refresh("Pzh",
               {"I_TYPE\tI_PERIOD\tI_DATE\tI_PZH", "0\t1\t2024-1-5\t1", "0\t1\t2024-13-45\t2"}),
       Refusal("2024-13-45")},
      {refresh("usen", {"i_period\ti_date", "1\t2024-1-3", "1\t2024-4-31"}), Refusal("2024-4-31")},
      {refresh("BANKL", {"I_DATE", "2024-1-3", "2023-2-29 10:00"}), Refusal("2023-2-29 10:00")},
      {refresh("ASSET", {"I_NO\tI_EDDATE", "A1\t2030-1-1", "A2\t2024-1-32"}), Refusal("2024-1-32")},
      {refresh("ASDEP", {"I_NO\tI_DATE", "A1\t2024-1-31", "A1\t2024/6/31"}), Refusal("2024/6/31")},
      {update("Cn", "i_date", "2024-1-3", "2024-2-30"), Refusal("2024-2-30")},
      {update("Pzh", "I_DATE", "2024-1-5", "2024-13-45"), Refusal("2024-13-45")},
      // The periods: through the same doors, and through those that add the next one.
      {refresh("Period", {"I_YEAR\tI_PERIOD", "2024\t1", "2024\t13"}), MonthRefusal("2024-13")},
      {update("Period", "I_PERIOD", "1", "13"), MonthRefusal("-13")},
      {update("Period", "I_YEAR", "2024", "abc"), MonthRefusal("abc-")},
      {{{"proc", "WritePeriod"}, {"NextYear", "0"}, {"period", "1"}, {"yy", "2024"}, {"mm", "13"}},
       MonthRefusal("2024-13")},
      {{{"proc", "WritePeriod"}, {"NextYear", "0"}, {"period", "1"}, {"yy", "abc"}, {"mm", "2"}},
       MonthRefusal("abc-2")},
      {{{"proc", "Pass_To_Next_All"},
        {"period", "1"},
        {"txt", "CB_Profit=1"},
        {"txt", "SYS_KM_BNLR=4103"},
        {"txt", "Operator=admin"},
        {"txt", "yy=2024"},
        {"txt", "mm=13"}},
       MonthRefusal("2024-13")},
      {{{"proc", "Pass_To_Next_All"},
        {"period", "1"},
        {"txt", "blNextYear=1"},
        {"txt", "nextbook=n2"},
        {"txt", "Operator=admin"},
        {"txt", "yy=2025"},
        {"txt", "mm=0"}},
       MonthRefusal("2025-0")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.form), c.reply) << c.form[0].second << " " << c.form[1].second;
  }
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(FileExists(s.File("n2.wdb")));

  // A book made from another starts in a month of the calendar too; none is made otherwise.
  Form import = {{"gpname", ""},  {"oldbook", "d1"},    {"newbook", "n1"},
                 {"ver", "1"},    {"verb", "2"},        {"bgyear", "2025"},
                 {"bgmon", "13"}, {"op_name", "admin"}, {"op_pass", "SECRETPW"}};
  EXPECT_EQ(s.Desktop("/CreateDATA_From", import), MonthRefusal("2025-13"));
  import[5].second = "abc";
  import[6].second = "1";
  EXPECT_EQ(s.Desktop("/CreateDATA_From", import), MonthRefusal("abc-1"));
  EXPECT_FALSE(FileExists(s.File("n1.wdb")));
  EXPECT_EQ(state(), before);

  // Days and months of the calendar are taken as before.
  EXPECT_EQ(run(refresh("Cn", {"I_PERIOD\tI_DATE\tI_J", "1\t2024-2-29\t5"})), "OK");
  EXPECT_NE(run({{"proc", "Get_Table_List"}, {"name", "Cn"}}).find("2024-2-29"), std::string::npos);
  EXPECT_EQ(run(update("Pzh", "I_DATE", "2024-1-5", "2024-1-6")), "1");
  EXPECT_EQ(run({{"proc", "WritePeriod"},
                 {"NextYear", "0"},
                 {"period", "1"},
                 {"yy", "2024"},
                 {"mm", "2"}}),
            "1");
  EXPECT_EQ(run({{"proc", "ReadPeriod"}}), "1=2024,1=\r\n2=2024,2=\r\n");
  import[5].second = "2025";
  import[6].second = "12";
  EXPECT_NE(s.Desktop("/CreateDATA_From", import).find("PE=1=2025,12="), std::string::npos);
}

}  // namespace
}  // namespace qirn
