// Refusals of journaled commands: a worker that refuses after it wrote leaves nothing (its
// writes, its record), alone or inside the server's wider scope, also once the book is opened
// again; a refusal that answers for one part of the work keeps the rest, journaled.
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
