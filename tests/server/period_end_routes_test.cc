// The period-end keywords over loopback HTTP: each reaches its operation and journals, and
// the period-end command makes a next-year book beside the book, then refreshes it only for
// its administrator, also while the server holds it open.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

TEST(PeriodEndRoutes, KeywordsReachTheirOperationsAndJournal) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
  const struct {
    Form form;
    std::string reply;
  } cases[] = {
      {{{"proc", "Rep_Profit"}, {"NewRuler", ""}, {"period", "1"}},
       "F=i_kmno\ti_km\ti_jd\ti_l\r\n"},
      {{{"proc", "Profit_PassTo"}, {"Operator", "admin"}, {"BNLR", "3131"}, {"period", "1"}}, ""},
      {{{"proc", "CN_Insert"}, {"period", "1"}, {"txt", "I_TYPE=" + G("现金")}, {"txt", "I_J=100"}},
       "1"},
      {{{"proc", "CN_Set_rec"}, {"period", "1"}, {"rec", "x"}, {"txt", "1"}}, "1"},
      {{{"proc", "GetNo_ByKm"}, {"km", G("不存在")}}, ""},
      {{{"proc", "Cn_PassTo"}, {"NextYear", "0"}, {"period", "1"}}, "1"},
      {{{"proc", "Rep_CN_Bg"}, {"period", "2"}}, G("现金\t100\t0\t100\r\n")},
      {{{"proc", "Bank_Bill_Insert"}, {"period", "1"}, {"kmno", "1002"}, {"txt", "I_J=5"}}, "1"},
      {{{"proc", "NoGet_Insert"}, {"period", "1"}, {"bank", "1"}, {"txt", "I_KMNO=1002"}}, ""},
      {{{"proc", "Bank_Acc_Insert"}, {"txt", "I_BANK=A"}, {"txt", "I_BANKNO=1"}}, "1"},
      {{{"proc", "Bank_Acc_Text"}}, "A\t1\t\t\r\n"},
      {{{"proc", "Asset_dep_Save"}, {"period", "1"}, {"date", "2024-1-31"}, {"txt", "A1=200"}},
       "OK"},
      {{{"proc", "Rep_Asset_dep_All"}, {"no", "A1"}, {"period", "1"}}, "200,200"},
      {{{"proc", "Asset_Alloc_Save"}, {"txt", "A1=5501"}}, "OK"},
      {{{"proc", "Set_S_Items"}, {"txt", "0000=" + G("基本工资") + "=1=1"}}, "R=OK"},
      {{{"proc", "Get_S_Items"}}, "0000=" + G("基本工资") + "=1=1"},
      {{{"proc", "PassTo_Next"}, {"NextYear", "0"}, {"YearPass", "0"}, {"period", "1"}}, ""},
      {{{"proc", "WritePeriod"}, {"NextYear", "0"}, {"period", "1"}, {"yy", "2024"}, {"mm", "2"}},
       "1"},
      {{{"proc", "ReadPeriod"}}, "1=2024,1=\r\n2=2024,2=\r\n"},
      // A next-year book named outside the group folder is refused before anything runs.
      {{{"proc", "CreateFin_Pass"}, {"book", "..\\x"}}, ""},
  };
  for (const auto& c : cases) {
    Form form = c.form;
    form.insert(form.begin(), {"DBName", "k"});
    EXPECT_EQ(s.Proc(form), c.reply) << c.form[0].second;
  }
  s.Settle();  // the journal as it stands: what the book holds written in first
  const std::string journal = ReadWholeFile(s.File("k.wdd"));
  for (const char* command : {"com=CN_Insert", "com=CN_Set_rec", "com=Cn_PassTo",
                              "com=Bank_Bill_Insert", "com=NoGet_Insert", "com=Bank_Acc_Insert",
                              "com=Asset_dep_Save", "com=Asset_Alloc_Save", "com=Set_S_Items",
                              "com=WritePeriod"}) {
    EXPECT_NE(journal.find(command), std::string::npos) << command;
  }
  // With no vouchers and no balances the closing and the carry change nothing, and a command
  // that changes nothing leaves no record for a rebuild to run.
  for (const char* command : {"com=Profit_PassTo", "com=PassTo_Next"})
    EXPECT_EQ(journal.find(command), std::string::npos) << command;
  EXPECT_FALSE(FileExists(s.File("x.wdb")));
}

TEST(PeriodEndRoutes, NextYearBookBesideTheBookRefreshedOnlyForItsAdministrator) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
  auto year_end = [&](const std::string& op) {
    Form form = {{"DBName", "k"}, {"proc", "Pass_To_Next_All"}, {"period", "1"}};
    for (const std::string& line :
         std::vector<std::string>{"blNextYear=1", "blYearPass=1", "nextbook=k2025",
                                  "Operator=" + op, "yy=2025", "mm=1", "oldbook=k"})
      form.push_back({"txt", line});
    return s.Proc(form);
  };
  EXPECT_EQ(year_end("admin"), "r=1");
  ASSERT_TRUE(FileExists(s.File("k2025.wdb")));
  // Opened through the server: it is then held in the pool.
  EXPECT_EQ(s.Proc({{"DBName", "k2025"}, {"proc", "ReadPeriod"}}), "1=2025,1=\r\n");
  EXPECT_EQ(year_end("nobody"), G("r=操作员(nobody)不是对方账套管理员！"));
  // The administrator refreshes the existing book: no password is asked of the client.
  EXPECT_EQ(year_end("admin"), "r=1");
  EXPECT_EQ(s.Proc({{"DBName", "k2025"}, {"proc", "ReadPeriod"}}), "1=2025,1=\r\n");
}

// The year end's own refusals come first, in their order: the period limit, then a next-year
// book left unnamed (or named so that no list would show it); a next period that is no month
// of the calendar is refused after them. No refusal leaves a journal record or a book.
TEST(PeriodEndRoutes, TheYearEndsOwnRefusalsComeBeforeTheCalendars) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
  // Two periods: a limit of one is passed.
  ASSERT_EQ(s.Proc({{"DBName", "k"}, {"proc", "WritePeriod"}, {"NextYear", "0"}, {"period", "1"},
                    {"yy", "2024"}, {"mm", "2"}}),
            "1");
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("k.wdd"));
  const std::string unnamed = G("r=没有输入账套名称！");
  const std::string no_month = G("R=开始年月不对：“-”不是日历上的月份，没有保存");
  const struct {
    const char* what;
    std::vector<std::string> settings;
    std::string reply;
  } kCases[] = {
      {"no next-year book named, no month", {"blNextYear=1", "Operator=admin"}, unnamed},
      {"an empty name, a month the calendar lacks",
       {"blNextYear=1", "nextbook=", "Operator=admin", "yy=2025", "mm=13"}, unnamed},
      {"a hidden name, no month", {"blNextYear=1", "nextbook=.k2", "Operator=admin"}, unnamed},
      {"too many periods, no month",
       {"blYearPass=1", "defperiod=1", "Operator=admin"},
       G("r=期间超过规定数量，选择\"产生一个新的账套\"")},
      {"a next-year book named, no month", {"blNextYear=1", "nextbook=k2", "Operator=admin"},
       no_month},
      {"within the limit, no month", {"blYearPass=1", "Operator=admin"}, no_month},
  };
  for (const auto& c : kCases) {
    Form form = {{"DBName", "k"}, {"proc", "Pass_To_Next_All"}, {"period", "2"}};
    for (const std::string& line : c.settings) form.push_back({"txt", line});
    EXPECT_EQ(s.Proc(form), c.reply) << c.what;
  }
  s.Settle();
  EXPECT_EQ(ReadWholeFile(s.File("k.wdd")), journal);
  EXPECT_FALSE(FileExists(s.File("k2.wdb")));
  EXPECT_FALSE(FileExists(s.File(".k2.wdb")));
}

}  // namespace
}  // namespace qirn
