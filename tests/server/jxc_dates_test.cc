// Dates that no calendar has, sent over loopback HTTP to every inventory door that stores one:
// the generic table commands on dated tables, the bill save and exchange text (head and lines),
// the movements of points, stored value and money accounts, and the coupons. Each answers
// "R=日期[<date>]不对" and neither the tables nor the journal change. A bill's date is read in
// either form the book's date fields take, by the save as by the exchange text.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// Each test builds its own LoopbackServer through the field below, so every case starts from an
// empty book p1 that has a single ware, A001.
class JxcDates : public ::testing::Test {
 protected:
  // Book p1 is created with operator a, and A001 is put in wareno so that the default bill line
  // has goods to name. A failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(server.started);
    ASSERT_EQ(server.Desktop("/Jxc_NewDATA", {{"DBName", "p1"}, {"txt", "op_name=a"}}), "R=OK");
    ASSERT_EQ(Jxc("table_add", Txt({{"tablename", "wareno"}, {"keyfield", "i_no"}}, {"i_no=A001"})),
              "R=OK");
  }
  // Both inserts go to the front, so the form is sent as DBName, Proc, then the caller's fields.
  // The form is taken by value, so the caller's copy stays as it was.
  std::string Jxc(const std::string& proc, Form form) {
    form.insert(form.begin(), {"Proc", proc});
    form.insert(form.begin(), {"DBName", "p1"});
    return server.Desktop("/jxc_Proc", form);
  }
  // The request is posted straight to /jxc_info, and the book is named by DB, not DBName. When the
  // request fails, the reply is "<no reply>", so comparisons still see a string.
  std::string Info(Form form) {
    form.insert(form.begin(), {"DB", "p1"});
    httplib::Client c("127.0.0.1", server.DesktopPort());
    auto r = c.Post("/jxc_info", FormBody(form, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  }
  // The fields, then one txt field a line (GBK).
  static Form Txt(Form fields, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) fields.push_back({"txt", G(l)});
    return fields;
  }
  // A stock bill's save: its date, more head lines, the line fields and lines.
  std::string SaveBill(const std::string& date, const std::vector<std::string>& head = {},
                       const std::string& fields = "i_no\ti_num",
                       const std::string& line = "A001\t1", const std::string& no = "") {
    // The date is the first head line, and the lines in head come after it. With the defaults,
    // bill_no is empty and one detail line is sent: fields i_no and i_num, values A001 and 1.
    std::vector<std::string> lines = {"bill_action=Add",        "bill_main_table=libio",
                                      "bill_detail_table=lib",  "bill_name_field=i_btype",
                                      "bill_no_field=i_bno",    "bill_name=进货入库单",
                                      "bill_no=" + no,          "main=i_date=" + date};
    lines.insert(lines.end(), head.begin(), head.end());
    lines.push_back("F=" + fields);
    lines.push_back("V=" + line);
    return Jxc("save_bill", Txt({}, lines));
  }

  // This field is constructed before SetUp runs.
  LoopbackServer server;
};

TEST_F(JxcDates, EveryDoorThatStoresADateRefusesADayTheCalendarLacks) {
  // E0 carries a valid birth date, so the refused table_mod case below has an existing record to
  // change.
  ASSERT_EQ(Jxc("table_add", Txt({{"tablename", "employee"}, {"keyfield", "i_no"}},
                                 {"i_no=E0", "i_born=2000-1-1"})),
            "R=OK");
  // The first bill gets number 1, and its libio record is the one the refused libio table_mod
  // targets.
  ASSERT_EQ(SaveBill("2024-1-5"), "BNo=1");
  // The dumps of every dated table and the journal are joined into one string. Any change to any
  // of them, including a log entry left by a refused request, makes the later comparison fail.
  auto state = [&] {
    std::string all;
    for (const char* table : {"employee", "libio", "lib", "jf", "val", "acc", "juan"})
      all += Info({{"fun", "table_value"}, {"table", table}});
    return all + Info({{"fun", "get_log_by_jdd"}});
  };
  // The snapshot is taken after the two valid writes. All the requests in cases are sent while the
  // array is initialised, before any reply is checked.
  const std::string before = state();
  const Form kE0 = {{"tablename", "employee"}, {"keyfield", "i_no"}, {"oldkeyvalue", "E0"}};
  // The bad dates cover several cases: day 30 of February, month 13, and 29 February in the
  // non-leap years 2023 and 2025. They also cover month 0, day 0, day 31 of a 30-day month, plain
  // text, and the slash form.
  const struct {
    std::string reply;
    const char* date;
  } cases[] = {
      {Jxc("table_add", Txt({{"tablename", "employee"}, {"keyfield", "i_no"}},
                            {"i_no=E1", "i_born=2024-2-30"})),
       "2024-2-30"},
      {Jxc("table_add", Txt({{"tablename", "employee"}, {"keyfield", ""}},
                            {"i_no=E2", "i_gdate=2024-13-1"})),
       "2024-13-1"},
      {Jxc("table_mod", Txt(kE0, {"i_born=2023/2/29"})),
       "2023/2/29"},
      {Jxc("table_mod_add", Txt({{"tablename", "employee"}, {"keyfields", "i_no"}},
                                {"i_no=E0", "i_idate=abc"})),
       "abc"},
      {Jxc("table_mod_add", Txt({{"tablename", "employee"}, {"keyfields", "i_no"}},
                                {"i_no=E9", "i_born=2024-0-1"})),
       "2024-0-1"},
      {Jxc("set_table_list_one", Txt({{"tablename", "employee"}, {"keyfield", "i_born"}},
                                     {"2000-1-1", "2024-2-30"})),
       "2024-2-30"},
      {Jxc("table_add", Txt({{"tablename", "libio"}, {"keyfield", ""}},
                            {"i_btype=x", "i_bno=5", "i_date=2026-2-30"})),
       "2026-2-30"},
      {Jxc("table_mod", Txt({{"tablename", "libio"}, {"keyfield", "i_bno"}, {"oldkeyvalue", "1"}},
                            {"i_date=2024-13-45"})),
       "2024-13-45"},
      {SaveBill("2024-2-30"), "2024-2-30"},
      {SaveBill("2024-1-6", {"main=i_time=2024-2-30"}), "2024-2-30"},
      {SaveBill("2024-1-6", {}, "i_no\ti_num\ti_bdate", "A001\t1\t2024-13-1"), "2024-13-1"},
      {Jxc("In_Bill", Txt({{"mode", "1"}, {"maintable", "libio"}, {"detailtable", "lib"}},
                          {"MV=i_btype=进货入库单", "MV=i_bno=1", "MV=i_date=2024-1-5",
                           "MV=i_time=2024-4-31", "DF=i_no\ti_num", "DV=A001\t1"})),
       "2024-4-31"},
      {Jxc("In_Bill", Txt({{"mode", "0"}, {"maintable", "libio"}, {"detailtable", "lib"}},
                          {"MV=i_btype=进货入库单", "MV=i_bno=7", "MV=i_date=2024-1-5",
                           "DF=i_no\ti_num\ti_bdate", "DV=A001\t1\t2024-1-0"})),
       "2024-1-0"},
      {Jxc("set_JF", Txt({{"no", "C1"}}, {"i_j=5", "i_date=2024-2-30"})), "2024-2-30"},
      {Jxc("set_Val", Txt({{"no", "C1"}}, {"i_j=5", "i_date=2024-6-31"})), "2024-6-31"},
      {Jxc("set_acc", Txt({{"no", "1"}}, {"i_j=5", "i_date=2024/13/1"})), "2024/13/1"},
      {Jxc("set_Juan", Txt({{"no", "C1"}}, {"i_total=5", "i_todate=2025-2-29"})), "2025-2-29"},
  };
  // The date is ASCII, so it is placed unconverted between the two GBK halves. The trailing text
  // labels a failure with the date that caused it.
  for (const auto& c : cases) EXPECT_EQ(c.reply, G("R=日期[") + c.date + G("]不对")) << c.date;
  // Equality here shows that no refused request left a row or a journal entry behind.
  EXPECT_EQ(state(), before);
  // A day of the calendar is stored as typed, in either form.
  EXPECT_EQ(Jxc("table_mod", Txt(kE0, {"i_born=2024/2/29"})), "R=OK");
  // The value comes back with slashes, as it was typed, not rewritten to dashes.
  EXPECT_EQ(Jxc("get_field_value", {{"tablename", "employee"}, {"keyfield", "i_no"},
                                    {"keyvalue", "E0"}, {"field", "i_born"}}),
            "2024/2/29");
  // A time after the day in i_time and a valid i_bdate on the line are both accepted. The day
  // 2024-1-6 is not earlier than bill 1's day, so the save goes through.
  EXPECT_EQ(SaveBill("2024-1-6", {"main=i_time=2024-1-6 9:30"}, "i_no\ti_num\ti_bdate",
                     "A001\t1\t2024-12-1"),
            "BNo=2");
  // A valid account movement answers with an empty reply, where set_Juan answers R=OK.
  EXPECT_EQ(Jxc("set_acc", Txt({{"no", "1"}}, {"i_j=5", "i_date=2024/12/1"})), "");
  EXPECT_EQ(Jxc("set_Juan", Txt({{"no", "C1"}}, {"i_total=5", "i_todate=2024-2-29"})), "R=OK");
}

TEST_F(JxcDates, ABillSaveReadsItsDateAsTheExchangeTextDoes) {
  // The bill is saved with the slash form of its date.
  EXPECT_EQ(SaveBill("2026/1/10"), "BNo=1");
  // Read back through the exchange text, the head date is keyed I_DATE and keeps its slashes.
  EXPECT_NE(Jxc("read_bill", {{"mode", "0"}, {"billname", G("进货入库单")}, {"billno", "1"}})
                .find("I_DATE=2026/1/10\r\n"),
            std::string::npos);
  // Dates compare as days whatever their form.
  EXPECT_EQ(SaveBill("2026-1-9"),
            G("R=日期[2026-1-9]不能比上一张单据[进货入库单1]的日期[2026/1/10]小"));
  // The same day in the other form is not earlier, so it is accepted.
  EXPECT_EQ(SaveBill("2026-1-10"), "BNo=2");
  EXPECT_EQ(Jxc("In_Bill", Txt({{"mode", "0"}, {"maintable", "libio"}, {"detailtable", "lib"}},
                               {"MV=i_btype=进货入库单", "MV=i_bno=3", "MV=i_date=2026/1/11",
                                "DF=i_no\ti_num", "DV=A001\t1"})),
            "R=OK");
  // Number 4 follows the bill numbered 3 that In_Bill wrote, and a time after the day does not
  // stop the save.
  EXPECT_EQ(SaveBill("2026/1/11 9:30"), "BNo=4");
  // These forms are refused by both doors: dots, mixed separators, 30 February, and a day-first
  // order. Each is sent through save_bill and then through In_Bill as bill 8.
  for (const char* bad : {"2026.1.12", "2026/1-12", "2026/2/30", "12/1/2026"}) {
    EXPECT_EQ(SaveBill(bad), G("R=日期[") + bad + G("]不对")) << bad;
    EXPECT_EQ(Jxc("In_Bill", Txt({{"mode", "0"}, {"maintable", "libio"}, {"detailtable", "lib"}},
                                 {"MV=i_btype=进货入库单", "MV=i_bno=8", std::string("MV=i_date=") + bad,
                                  "DF=i_no\ti_num", "DV=A001\t1"})),
              G("R=日期[") + bad + G("]不对"))
        << bad;
  }
}

}  // namespace
}  // namespace qirn
