// Members: the points ledger with its grade and its seed from the client row, stored value
// that never goes below zero, decreases kept positive so that the totals add up, coupons and
// the WeChat binding; and a book that lacks the member tables.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "tablestore/base_db.h"
#include "tablestore/book_log.h"
#include "tablestore/journal.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

std::string Client(JxcTestBook& t, const std::string& no, const std::string& extra = "") {
  return t.book.table_add("client", "i_no", "i_no=" + no + "\r\ni_name=" + G("会员") + no + "\r\n" + extra);
}

TextList Rows(const std::string& grid) {
  const TextList lines = SplitLines(grid);
  TextList rows;
  bool data = false;
  for (const std::string& l : lines) {
    if (data && !l.empty()) rows.push_back(l);
    data = data || l == "__$begin_data$__";
  }
  return rows;
}

TEST(Members, PointsFollowTheGradeThresholdsAndAddUpWithTheirSigns) {
  JxcTestBook t;
  const std::string today = DateToText(Now());
  ASSERT_EQ(Client(t, "C01", "i_grade=1\r\n"), "R=OK");
  EXPECT_EQ(t.book.set_JF("C01", "i_j=480\r\n"), "R=OK");
  const std::string change = "vv=50\r\ngrade=1\r\njf_num1=100\r\njf_num2=500\r\njf_num3=0\r\njf_num4=0\r\n"
                             "jf_num5=0\r\nop=" + G("张三") + "\r\n";
  EXPECT_EQ(t.book.client_JF("C01", change), "R=OK");
  EXPECT_EQ(t.book.get_JF("C01", 0, 10),
            "Width=100\t260\t80\t80\t80\t80\r\nAlign=0\t0\t2\t2\t2\t1\r\n" +
                G("Alias=日期\t摘要\t加积分\t减积分\t余积分\t操作员\r\n") +
                "Field=i_date\ti_mem\ti_j\ti_d\ti_l\ti_op\r\n__$begin_data$__\r\n" + today + "\t" +
                G("加积分,升级\t50\t\t530\t张三\r\n") + "\t\t480\t\t480\t\r\n");
  EXPECT_EQ(t.book.get_field_value("client", "i_no", "C01", "i_grade"), "2");
  // A fall below a threshold: the decrease kept positive, the grade down.
  EXPECT_EQ(t.book.client_JF("C01", "vv=-100\r\ngrade=2\r\njf_num1=100\r\njf_num2=500\r\n"), "R=OK");
  EXPECT_EQ(Rows(t.book.get_JF("C01", 0, 1)),
            TextList{today + "\t" + G("减积分,降级") + "\t\t100\t430\t"});
  EXPECT_EQ(t.book.get_field_value("client", "i_no", "C01", "i_grade"), "1");
  // Below the first threshold the grade stays as sent.
  EXPECT_EQ(t.book.client_JF("C01", "vv=-400\r\ngrade=3\r\njf_num1=100\r\njf_num2=500\r\n"), "R=OK");
  EXPECT_EQ(t.book.get_field_value("client", "i_no", "C01", "i_grade"), "1");
  EXPECT_EQ(t.book.set_JF("C01", "i_d=10\r\ni_mem=x\r\n"), "R=OK");
  // The totals: every increase and every decrease, whichever command wrote it.
  EXPECT_EQ(t.book.Rep_JF_Val("1", "", "1", "", ""), G("加积分:530，减积分:510"));
  EXPECT_EQ(t.book.Rep_JF_Val("1", "", "0", "2000-1-1", "2000-1-2"), G("加积分:0，减积分:0"));
  EXPECT_EQ(t.book.get_JF_and_Val("C01"), "20=");
  // Refusals write nothing.
  const int rows = t.book.TableCount("jf");
  EXPECT_EQ(t.book.client_JF(" ", change), G("R=编号为空"));
  EXPECT_EQ(t.book.client_JF("C01", "vv=0\r\n"), G("R=积分不成功"));
  EXPECT_EQ(t.book.TableCount("jf"), rows);
  // A row names its own member: a line of the text cannot move it to another.
  EXPECT_EQ(t.book.set_JF("C01", "i_no=C99\r\ni_j=1\r\n"), "R=OK");
  EXPECT_EQ(t.book.get_JF_and_Val("C01"), "21=");
}

TEST(Members, PointsHeldBeforeTheLedgerSeedItOnce) {
  JxcTestBook t;
  ASSERT_EQ(Client(t, "C02", "i_score=120\r\n"), "R=OK");
  EXPECT_EQ(t.book.get_JF_and_Val("C02"), "120=");
  EXPECT_EQ(t.book.TableCount("jf"), 1);
  EXPECT_EQ(Rows(t.book.get_JF("C02", 0, 5)), TextList{DateToText(Now()) + "\t" + G("余积分") + "\t\t\t120\t"});
  EXPECT_EQ(t.book.TableCount("jf"), 1);
  EXPECT_EQ(t.book.client_JF("C02", "vv=5\r\n"), "R=OK");
  EXPECT_EQ(t.book.get_JF_and_Val("C02"), "125=");
  // No points before: nothing seeded.
  ASSERT_EQ(Client(t, "C03"), "R=OK");
  EXPECT_EQ(t.book.get_JF_and_Val("C03"), "=");
  EXPECT_EQ(t.book.TableCount("jf"), 2);
}

// A movement refused after the points were seeded from the client row leaves nothing: no
// seeded row, no journal text, alone or inside the server's wider scope, also once the book
// is opened again; the next read seeds the points as before.
TEST(Members, APointsMovementRefusedAfterTheSeedLeavesNothing) {
  const struct {
    const char* name;
    std::string no, txt;
  } cases[] = {
      {"a number that would break the record's line", "C02\r\n", "i_j=5\r\n"},
      {"a text that would forge the record's end", "C02",
       "i_j=5\r\n" + std::string(kJournalDataEnd) + "\r\n"},
  };
  for (const bool wider : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (wider ? " (in a wider scope)" : "");
      JxcTestBook t;
      ASSERT_EQ(Client(t, "C02", "i_score=120\r\n"), "R=OK");
      const std::string journal = JournalPathOf(t.file);
      const std::string book_before = ReadWholeFile(t.file);
      const std::string journal_before = ReadWholeFile(journal);
      {
        std::optional<CommandScope> command;
        if (wider) command.emplace(*t.book.BookDb);
        EXPECT_EQ(t.book.set_JF(c.no, c.txt), "R=NO") << what;
        if (command) command->Commit();
      }
      EXPECT_EQ(t.book.TableCount("jf"), 0) << what;
      EXPECT_EQ(ReadWholeFile(t.file), book_before) << what;
      EXPECT_EQ(ReadWholeFile(journal), journal_before) << what;
      t.book.CloseBook();
      ASSERT_EQ(t.book.OpenBook(t.file), "1") << what;
      EXPECT_EQ(t.book.TableCount("jf"), 0) << what;
      EXPECT_EQ(ReadWholeFile(journal), journal_before) << what;
      EXPECT_EQ(t.book.get_JF_and_Val("C02"), "120=") << what;
    }
  }
}

TEST(Members, StoredValueMayGoBelowZero) {
  JxcTestBook t;
  ASSERT_EQ(Client(t, "C01"), "R=OK");
  EXPECT_EQ(t.book.client_Val("C01", "100", G("销售出库单"), "7", G("张三")), "R=OK");
  EXPECT_EQ(t.book.client_Val("C01", "-30", "", "", ""), "R=OK");
  EXPECT_EQ(t.book.get_Val_Left("C01"), "70");
  // A till charging a saved sale is never refused: the balance goes below zero and back.
  EXPECT_EQ(t.book.client_Val("C01", "-80", "", "", ""), "R=OK");
  EXPECT_EQ(t.book.get_Val_Left("C01"), "-10");
  EXPECT_EQ(t.book.set_Val("C01", "i_d=0.01\r\n"), "");
  EXPECT_EQ(t.book.get_Val_Left("C01"), "-10.01");
  EXPECT_EQ(t.book.set_Val("C01", "i_j=80.01\r\n"), "");
  EXPECT_EQ(t.book.get_Val_Left("C01"), "70");
  EXPECT_EQ(t.book.client_Val("", "5", "", "", ""), G("R=编号为空"));
  EXPECT_EQ(t.book.set_Val("C01", "i_d=70\r\ni_mem=" + G("退卡") + "\r\n"), "");
  EXPECT_EQ(t.book.client_Val("C01", "0", "", "", ""), "R=OK");
  EXPECT_EQ(t.book.TableCount("val"), 7);
  const TextList rows = Rows(t.book.get_Val("", "C01", 0, 10));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], DateToText(Now()) + "\t" + G("减储值") + "\t\t0\t0\t");
  EXPECT_EQ(rows[1], "\t" + G("退卡") + "\t\t70\t0\t");
  EXPECT_EQ(rows[4], DateToText(Now()) + "\t" + G("减储值") + "\t\t80\t-10\t");
  EXPECT_EQ(rows[5], DateToText(Now()) + "\t" + G("减储值") + "\t\t30\t70\t");
  EXPECT_EQ(rows[6], DateToText(Now()) + "\t" + G("加储值") + "\t100\t\t100\t" + G("张三"));
  EXPECT_NE(t.book.get_Val("1", "C01", 0, 1).find(G("Alias=日期\t摘要\t加次数\t减次数\t余次数\t操作员")),
            std::string::npos);
  EXPECT_EQ(t.book.Rep_JF_Val("0", "", "1", "", ""), G("加储值:180.01，减储值:180.01"));
  EXPECT_EQ(t.book.Rep_JF_Val("0", "1", "1", "", ""), G("加次数:180.01，减次数:180.01"));
  ASSERT_EQ(Client(t, "a9"), "R=OK");
  EXPECT_EQ(t.book.client_Val("A9", "20", "", "", ""), "R=OK");
  EXPECT_EQ(t.book.client_Val("a9", "5", "", "", ""), "R=OK");
  EXPECT_EQ(t.book.Get_Val_Sum("1", "", ""),
            "main=i_date=" + G("全部") + "\r\nF=i_no\ti_name\ti_total\r\nV=A9\t" + G("会员a9") +
                "\t25\r\nV=C01\t" + G("会员C01") + "\t180.01\r\n");
  EXPECT_EQ(t.book.Get_Val_Sum("0", "2024-1-1", "2024-1-31"),
            "main=i_date=2024-1-1" + G(" 至 ") + "31\r\nF=i_no\ti_name\ti_total\r\n");
}

TEST(Members, CouponsAreListedWhileUsable) {
  JxcTestBook t;
  const DateTime now = Now();
  SetFixedClockForTests(now);
  const std::string today = DateToText(now), yesterday = DateToText(now - 1);
  EXPECT_EQ(t.book.set_Juan("C01", "i_mem=A\r\ni_total=10\r\ni_todate=" + today + "\r\n"), "R=OK");
  EXPECT_EQ(t.book.set_Juan("C01", "i_mem=B\r\ni_total=20\r\ni_todate=" + yesterday + "\r\n"), "R=OK");
  EXPECT_EQ(t.book.set_Juan("C01", "i_mem=C\r\ni_total=30\r\ni_todate=" + today + "\r\n"), "R=OK");
  EXPECT_EQ(t.book.set_Juan("C02", "i_mem=D\r\ni_total=40\r\ni_todate=" + today + "\r\n"), "R=OK");
  // Coupons made in one moment still get ids of their own.
  TBaseTable juan(t.book.BookDb.get());
  ASSERT_TRUE(juan.Open("juan"));
  TextList ids;
  for (bool ok = juan.First(); ok; ok = juan.Next()) ids.push_back(Trim(juan.FieldValue("i_id")));
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], FloatText(std::floor(now * 10000) / 10000));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], ids[i - 1]);
  const TextList listed = Rows(t.book.get_Juan("C01", 0, 10));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "\t" + ids[2] + "\tC\t30\t" + today + "\t\t");
  EXPECT_EQ(Rows(t.book.get_Juan("C01", 1, 1)), TextList{listed[0]});
  EXPECT_EQ(Rows(t.book.get_Juan("C01", 2, 1)), TextList{listed[1]});
  // Used: no longer listed. Another member's coupon, or an unknown one, is not changed.
  EXPECT_EQ(t.book.set_Juan("C01", "oldid=" + ids[2] + "\r\ni_usedate=" + today + "\r\n"), "R=OK");
  EXPECT_EQ(Rows(t.book.get_Juan("C01", 0, 10)), TextList{listed[1]});
  EXPECT_EQ(t.book.set_Juan("C01", "oldid=" + ids[3] + "\r\ni_usedate=" + today + "\r\n"), "R=NO");
  EXPECT_EQ(t.book.set_Juan("C01", "oldid=1\r\ni_usedate=" + today + "\r\n"), "R=NO");
  EXPECT_EQ(Rows(t.book.get_Juan("C02", 0, 10)).size(), 1u);
  // Without a valid-until date a coupon never runs out.
  EXPECT_EQ(t.book.set_Juan("C02", "i_mem=E\r\ni_total=50\r\n"), "R=OK");
  EXPECT_EQ(Rows(t.book.get_Juan("C02", 0, 10)).size(), 2u);
  EXPECT_EQ(Rows(t.book.get_Juan("C02", 0, 1))[0].substr(0, 1), "\t");
  EXPECT_NE(Rows(t.book.get_Juan("C02", 0, 1))[0].find("\tE\t50\t\t\t"), std::string::npos);
  ClearTestClock();
}

TEST(Members, WeChatBindingAndABookWithoutTheMemberTables) {
  JxcTestBook t;
  ASSERT_EQ(Client(t, "C01"), "R=OK");
  EXPECT_EQ(t.book.BindOpenId("C01", "oX1"), G("已替换原编号"));
  EXPECT_EQ(t.book.get_openid("C01"), "oX1");
  EXPECT_EQ(t.book.BindOpenId("C09", "oX9"), G("已添加"));
  EXPECT_EQ(t.book.client_no_exists("C09"), "R=OK");
  EXPECT_EQ(t.book.client_no_exists("C10"), "R=NO");
  // An old book: a client table without i_openid, no coupons.
  const std::string old = JoinPath(t.dir.path(), "old.jdb");
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(old, "", "", "0"));
    ASSERT_TRUE(db.CreateTable("client", {"I_NO Char(15)", "I_NAME Char(40)"}));
  }
  TJxcData book;
  ASSERT_EQ(book.OpenBook(old), "1");
  EXPECT_EQ(book.BindOpenId("C01", "oX1"), G("数据库版本低，需升级"));
  EXPECT_EQ(book.set_Juan("C01", "i_total=1\r\n"), G("R=表不存在，请升级帐套！"));
  EXPECT_EQ(book.get_Juan("C01", 0, 1), "Width=200\r\nAlign=0\r\n" + G("Alias=错误提示\r\n") +
                                            "Field=i_note\r\n__$begin_data$__\r\n" +
                                            G("表不存在，请升级帐套！\r\n"));
  EXPECT_EQ(book.get_JF_and_Val("C01"), "=");
}

}  // namespace
}  // namespace qirn
