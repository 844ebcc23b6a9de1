// Refusals of journaled commands: a worker that refuses after it wrote leaves nothing (its
// writes, its record), alone or inside the server's wider scope, also once the book is opened
// again; every refusal text of a command leaves no record; a refusal that answers for one part
// of the work keeps the rest, journaled.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "accountbook/cash_flow_items.h"
#include "accountbook/voucher_test_book.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

// The rows of a table, each its values joined by TAB, in table order.
std::vector<std::string> TableRows(TBaseData& d, const char* table) {
  std::vector<std::string> rows;
  TBaseTable t(d.BookFile.get());
  if (!t.Open(table)) return rows;
  for (bool more = !t.Eof(); more; more = t.Next()) rows.push_back(t.RecordAsRow());
  return rows;
}

// What the tests compare of the voucher book: the tables its workers below write.
std::vector<std::vector<std::string>> Tables(TBaseData& d) {
  std::vector<std::vector<std::string>> all;
  for (const char* table : {"Subject", "Dept", "Pzh", "Pz", "Km_Flow", "WareBg"})
    all.push_back(TableRows(d, table));
  return all;
}

TEST(Refusals, AWorkerThatRefusesAfterItWroteLeavesNothing) {
  const struct {
    const char* name;
    const char* refused;
    std::function<void(TBaseData&)> write;
  } cases[] = {
      {"a row added", "NO",
       [](TBaseData& d) { ASSERT_EQ(d.DoInsertSubject("i_kmno=9003\r\ni_kmname=C\r\n"), "OK"); }},
      {"a row deleted", "0",
       [](TBaseData& d) { ASSERT_EQ(d.DoDelMaster(TBaseData::MasterStem::kDept, "D1"), "OK"); }},
      {"a voucher saved in one batch", "NO",
       [](TBaseData& d) { d.Batched([&] { return d.DoSavePZ("0", "1", AddText(Rows(4))); }); }},
      {"vouchers renumbered", "0",
       [](TBaseData& d) { d.Batched([&] { return d.DoInsertPZH_Noop("1", "0", "1"); }); }},
  };
  for (const bool wider : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (wider ? " (in a wider scope)" : "");
      VoucherTestBook b;
      ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
      const auto tables = Tables(b.book);
      const std::string book_before = ReadWholeFile(b.path());
      const std::string journal_before = b.Journal();
      {
        // The server runs each changing command in a scope of its own around the worker's.
        std::optional<CommandScope> command;
        if (wider) command.emplace(*b.book.BookFile);
        EXPECT_EQ(b.book.Journaled("InsertSubject", "", "", c.refused,
                                   [&] {
                                     c.write(b.book);
                                     return std::string(c.refused);
                                   }),
                  c.refused)
            << what;
        if (command) command->Commit();
      }
      EXPECT_EQ(Tables(b.book), tables) << what;
      EXPECT_EQ(b.book.MaxPZH("0", "1"), "1") << what;
      EXPECT_EQ(ReadWholeFile(b.path()), book_before) << what;
      EXPECT_EQ(b.Journal(), journal_before) << what;
      b.book.CloseBook();
      ASSERT_EQ(b.book.OpenBook(b.path()), "1") << what;
      EXPECT_EQ(Tables(b.book), tables) << what;
      EXPECT_EQ(b.Journal(), journal_before) << what;
      // The book goes on as before.
      EXPECT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=2") << what;
    }
  }
}

// Refusals of other texts than the one a command answers when its texts cannot be journaled:
// each leaves the journal and the book as they were.
TEST(Refusals, EveryRefusalTextLeavesNoRecord) {
  using Stem = TBaseData::MasterStem;
  const struct {
    const char* name;
    std::function<std::string(TBaseData&)> run;
    std::string reply;
  } cases[] = {
      {"an operator added under a taken name",
       [](TBaseData& d) { return d.Insert_Operator("admin", "x", "0100000000"); }, "2"},
      {"an operator changed to a taken name",
       [](TBaseData& d) { return d.Update_Operatorb("li", "ADMIN", "x", "0100000000"); }, "2"},
      {"an operator renamed to a taken name",
       [](TBaseData& d) { return d.Update_OperatorName("li", "admin"); }, "2"},
      {"an account under a taken code",
       [](TBaseData& d) { return d.InsertSubject("i_kmno=9001\r\ni_kmname=x\r\n"); },
       G("科目[9001]已存在")},
      {"an account of no code",
       [](TBaseData& d) { return d.InsertSubject("i_kmno=undefined\r\n"); },
       G("科目[undefined]无效")},
      {"an account changed that is not there",
       [](TBaseData& d) { return d.UpdateSubject("7777", "i_kmno=7777\r\n"); },
       G("没有找到科目[7777]")},
      {"an account changed to a code that is no code",
       [](TBaseData& d) { return d.UpdateSubject("9001", "i_kmno=90x1\r\n"); }, G("参数有问题")},
      {"an account changed to a taken code",
       [](TBaseData& d) { return d.UpdateSubject("9001", "i_kmno=9002\r\n"); },
       G("科目[9002]已存在")},
      {"a department under a taken code",
       [](TBaseData& d) { return d.InsertMaster(Stem::kDept, "i_no=D1\r\ni_name=x\r\n"); },
       G("编号[D1]已存在")},
      {"a department changed that is not there",
       [](TBaseData& d) { return d.UpdateMaster(Stem::kDept, "D9", "i_name=x\r\n"); },
       G("没有找到编号[D9]")},
      {"a department deleted that is not there",
       [](TBaseData& d) { return d.DelMaster(Stem::kDept, "D9"); }, G("D9 不存在")},
      {"a currency deleted that is not there",
       [](TBaseData& d) { return d.DelMaster(Stem::kWB, "USD"); }, G("USD不存在")},
      {"a memo deleted that is not there",
       [](TBaseData& d) { return d.DelMaster(Stem::kMemo, "none"); }, "0"},
  };
  for (const auto& c : cases) {
    VoucherTestBook b;
    ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
    ASSERT_EQ(b.book.Insert_Operator("li", "1", "0100000000"), "1");
    std::vector<std::vector<std::string>> tables;
    for (const char* table : {"MyUser", "Subject", "Dept", "Currency", "Memo"})
      tables.push_back(TableRows(b.book, table));
    const std::string journal_before = b.Journal();
    EXPECT_EQ(c.run(b.book), c.reply) << c.name;
    EXPECT_EQ(b.Journal(), journal_before) << c.name;
    std::vector<std::vector<std::string>> now;
    for (const char* table : {"MyUser", "Subject", "Dept", "Currency", "Memo"})
      now.push_back(TableRows(b.book, table));
    EXPECT_EQ(now, tables) << c.name;
  }
}

// The tag of a voucher line answers "NO" when no line is found, while the counter account's
// choice is remembered all the same; goods inserted under a code the book holds are refused
// while their opening quantity is written. Both stay, with their records, and a book rebuilt
// from the journal holds them too.
TEST(Refusals, ARefusalThatAnswersForPartOfTheWorkKeepsTheRest) {
  const struct {
    const char* name;
    std::function<std::string(TBaseData&)> run;
    std::string reply;
    const char* table;
    std::vector<std::string> rows;
  } cases[] = {
      {"a remembered cash-flow choice",
       [](TBaseData& d) {
         return PZ_Update_Flow_Item(d,
                                    "type=0\r\npzh=1\r\nperiod=1\r\nkmno=9001\r\nsno=0\r\n"
                                    "flow=01\r\nokmno=9002\r\nmemo=1\r\njd=1\r\n");
       },
       "NO",
       "Km_Flow",
       {"9002-1\t01"}},
      {"an opening quantity of goods",
       [](TBaseData& d) {
         return d.InsertMaster(TBaseData::MasterStem::kWare,
                               "i_no=W1\r\ni_bgnum=1,000\r\ni_bgprice=2.5\r\ni_period=1\r\n");
       },
       G("编号[W1]已存在"),
       "WareBg",
       {"1\tW1\t1000\t2.5\t2500"}},
  };
  for (const auto& c : cases) {
    VoucherTestBook b;
    ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
    EXPECT_EQ(c.run(b.book), c.reply) << c.name;
    // Each row's non-empty values, trimmed, joined by TAB.
    auto stored = [&](TBaseData& d) {
      std::vector<std::string> rows;
      for (const std::string& row : TableRows(d, c.table)) {
        TextList fields;
        SplitTabs(row, fields);
        std::string kept;
        for (const std::string& f : fields) {
          if (!Trim(f).empty()) kept += (kept.empty() ? "" : "\t") + Trim(f);
        }
        rows.push_back(kept);
      }
      return rows;
    };
    EXPECT_EQ(stored(b.book), c.rows) << c.name;
    b.book.CloseBook();
    ASSERT_EQ(b.book.OpenBook(b.path()), "1") << c.name;
    EXPECT_EQ(stored(b.book), c.rows) << c.name;

    RebuiltBook rebuilt(b.Journal());
    EXPECT_EQ(stored(rebuilt.book), c.rows) << c.name;
  }
}

}  // namespace
}  // namespace qirn
