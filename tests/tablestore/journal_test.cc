// Tests of the journal beside a book file: its name, opening and creating it, the exact
// bytes of a record, and the records refused because they would forge journal lines.
#include "tablestore/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/dates.h"
#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

TEST(JournalPath, ExtensionBecomesFirstLetterAndDd) {
  const struct { const char* book; const char* journal; } cases[] = {
      {"c:\\qirn\\g1\\b.wdb", "c:\\qirn\\g1\\b.wdd"},
      {"x.jdb", "x.jdd"},
      {"d/a.b/book.WDB", "d/a.b/book.Wdd"},
      {"a.b\\book", "a.b\\book.dd"},  // a dot in a folder name is no extension
  };
  for (const auto& c : cases) EXPECT_EQ(JournalPathOf(c.book), c.journal) << c.book;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book_ = JoinPath(dir_.path(), "b.wdb");
    journal_ = JoinPath(dir_.path(), "b.wdd");
    ASSERT_TRUE(db_.Open(book_, "", "", "0"));
    ASSERT_TRUE(db_.CreateTable("T", {"I_NAME String(12)", "I_NOTE Var"}));
  }
  void TearDown() override { ClearTestClock(); }

  // The journal's bytes from offset on.
  std::string JournalFrom(size_t offset) {
    const std::string all = ReadWholeFile(journal_);
    return offset <= all.size() ? all.substr(offset) : "";
  }

  TempDir dir_;
  std::string book_, journal_;
  TBaseDB db_;
};

TEST_F(JournalTest, OpenCreatesEmptyJournalOnceThenFindsIt) {
  EXPECT_FALSE(FileExists(journal_));
  EXPECT_FALSE(db_.JournalEmpty());  // no journal open
  EXPECT_FALSE(db_.OpenJournal(book_));  // created
  EXPECT_TRUE(FileExists(journal_));
  EXPECT_EQ(FileSizeOf(journal_), 0);
  EXPECT_TRUE(db_.JournalEmpty());
  EXPECT_TRUE(db_.OpenJournal(book_));  // already open

  ASSERT_TRUE(AppendJournalText(db_, "DB_Init_End\r\n"));
  EXPECT_FALSE(db_.JournalEmpty());

  // Another object on the same book finds the existing journal and appends after it.
  TBaseDB other;
  ASSERT_TRUE(other.Open(book_, "", "", "1"));
  EXPECT_TRUE(other.OpenJournal(book_));
  EXPECT_FALSE(other.JournalEmpty());
  ASSERT_TRUE(AppendJournalText(other, "rem=x\r\n"));
  EXPECT_EQ(ReadWholeFile(journal_), "DB_Init_End\r\nrem=x\r\n");

  // Close releases the journal; a reopen keeps its contents.
  db_.Close();
  EXPECT_FALSE(AppendJournalText(db_, "lost\r\n"));
  ASSERT_TRUE(db_.Open(book_, "", "", "1"));
  EXPECT_TRUE(db_.OpenJournal(book_));
  EXPECT_EQ(FileSizeOf(journal_), 20);
}

TEST_F(JournalTest, RecordAndSizeLineAreByteExact) {
  ASSERT_FALSE(db_.OpenJournal(book_));
  SetFixedClockForTests(EncodeDateTime(2024, 3, 5, 8, 7, 6));
  TBaseTable cur(&db_);
  ASSERT_TRUE(cur.Open("T"));
  const int64_t before = FileSizeOf(book_);

  ASSERT_TRUE(cur.WriteJournal("UpdateFieldV", "a\tb\tc\td", ""));
  ASSERT_TRUE(cur.Append());
  ASSERT_TRUE(cur.SetFieldValue("I_NOTE", "0123456789"));
  const int64_t after = FileSizeOf(book_);
  ASSERT_GT(after, before);
  cur.WriteJournalSize();

  EXPECT_EQ(ReadWholeFile(journal_),
            "com=UpdateFieldV\r\npara=a\tb\tc\td\r\ndata=\r\ndata_end=(~~!!!~~)\r\n"
            "dbsize=" + std::to_string(before) + ",time=2024-3-5 8:7:6\r\n"
            "dbsize=" + std::to_string(after) + "\r\n");
}

TEST_F(JournalTest, TimeLeftOutOnlyAtMidnight) {
  ASSERT_FALSE(db_.OpenJournal(book_));
  TBaseTable cur(&db_);
  const struct { int h, m, s; const char* time; } cases[] = {
      {0, 0, 0, "2024-3-5"},
      {10, 0, 0, "2024-3-5 10:0:0"},
      {0, 30, 0, "2024-3-5 0:30:0"},
      {23, 59, 59, "2024-3-5 23:59:59"},
  };
  for (const auto& c : cases) {
    SetFixedClockForTests(EncodeDateTime(2024, 3, 5, c.h, c.m, c.s));
    const size_t at = static_cast<size_t>(FileSizeOf(journal_));
    ASSERT_TRUE(cur.WriteJournal("X", "", ""));
    const std::string rec = JournalFrom(at);
    EXPECT_EQ(rec.substr(rec.find(",time=")), std::string(",time=") + c.time + "\r\n") << c.time;
  }
}

TEST_F(JournalTest, DataLinesBetweenDataAndDataEnd) {
  ASSERT_FALSE(db_.OpenJournal(book_));
  TBaseTable cur(&db_);
  const struct { const char* data; const char* written; } cases[] = {
      {"x\r\ny", "x\r\ny\r\n"},
      {"x\r\n", "x\r\n\r\n"},  // a data text ending in CRLF leaves an empty line
      {"  \t", ""},            // blanks only: no data line at all
      {"\r\n", ""},
      {"DV=x\t1001\t100\t0", "DV=x\t1001\t100\t0\r\n"},
      {"data_end=(~~!!!~~)x", "data_end=(~~!!!~~)x\r\n"},  // not the whole line
  };
  for (const auto& c : cases) {
    const size_t at = static_cast<size_t>(FileSizeOf(journal_));
    ASSERT_TRUE(cur.WriteJournal("SavePZ", "0,1", c.data)) << c.data;
    const std::string rec = JournalFrom(at);
    const std::string head = "com=SavePZ\r\npara=0,1\r\ndata=\r\n";
    ASSERT_EQ(rec.substr(0, head.size()), head);
    const size_t end = rec.find("data_end=(~~!!!~~)\r\ndbsize=");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(rec.substr(head.size(), end - head.size()), c.written) << c.data;
  }
}

// A record whose texts would end the data early or add lines of their own is refused and
// nothing is written; so a rebuild can never run a record that no command wrote.
TEST_F(JournalTest, RefusesTextsThatWouldForgeRecords) {
  ASSERT_FALSE(db_.OpenJournal(book_));
  TBaseTable cur(&db_);
  const struct { const char* com; const char* para; const char* data; } cases[] = {
      {"SavePZ", "0,1", "x\r\ndata_end=(~~!!!~~)\r\ncom=empty_PZ\r\npara=\r\ndata="},
      {"SavePZ", "0,1", "data_end=(~~!!!~~)"},
      {"SavePZ", "0,1", "x\ndata_end=(~~!!!~~)\ny"},
      {"SavePZ", "0,1", "x\rDATA_END=(~~!!!~~)"},
      {"SavePZ", "0,1", "x\r\n  data_end=(~~!!!~~) \r\n"},
      {"Modi_Pass", "a\r\ncom=Del_Operator", ""},
      {"Modi_Pass", "a\nb", ""},
      {"Modi_Pass", "a\rb", ""},
      {"X\r\nrun_stop", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(cur.WriteJournal(c.com, c.para, c.data)) << c.data << c.para;
    EXPECT_FALSE(JournalTextsSafe(c.com, c.para, c.data));
  }
  EXPECT_EQ(FileSizeOf(journal_), 0);
}

TEST_F(JournalTest, WithoutJournalNothingIsWrittenAndNothingFails) {
  TBaseTable cur(&db_);
  ASSERT_TRUE(cur.Open("T"));
  EXPECT_TRUE(cur.WriteJournal("SavePZ", "0,1", "x"));
  cur.WriteJournalSize();
  EXPECT_FALSE(FileExists(journal_));
  // The refusal does not depend on whether a journal is open.
  EXPECT_FALSE(cur.WriteJournal("SavePZ", "0,1", "data_end=(~~!!!~~)"));
}

}  // namespace
}  // namespace qirn
