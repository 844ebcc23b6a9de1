// A book's log goes only into the book it was started on: left beside another book under the
// name (one copied, uploaded or restored in its place, or another copy of the same book) it is
// set aside under a name of its own and named to the status log, and the book stays as it is;
// in its own book, copied anywhere with it, it brings its commands back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tablestore/wal_file.h"
#include "test_support.h"
#include "tests/tablestore/small_book.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> RowsOf(const std::string& path) {
  std::vector<std::string> rows;
  TBaseDB db;
  if (!db.Open(path, "", "", "1")) return {"(not opened: " + db.LastError() + ")"};
  TBaseTable t(&db);
  for (bool on = t.Open("t"); on; on = t.Next()) rows.push_back(Trim(t.FieldValue("I_NO")));
  return rows;
}

// Appends rows in one command of a book held with group commit: the command is durable in the
// log, its bytes held in memory, the book file on the disk as before it.
void Append(TBaseDB& db, const std::vector<std::string>& nos) {
  CommandScope scope(db);
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  for (const std::string& no : nos) t.AppendValues({"I_NO=" + no, "I_NOTE=" + std::string(200, 'c')});
  scope.Commit();
}

struct Aside {
  std::vector<std::string> books;
  Aside() {
    SetBookLogAsideReporter([this](const std::string& book, const std::string& aside) {
      books.push_back(book + " -> " + aside);
    });
  }
  ~Aside() { SetBookLogAsideReporter(nullptr); }
};

TEST(LogIdentity, ALogGoesOnlyIntoTheBookItWasStartedOn) {
  TempDir dir;
  const std::string a = dir.path() + "/a.wdb";
  MakeSmallBook(a, 10, "a");
  // The crash: the log holds two commands that the book file on the disk lacks.
  std::string book_at_crash, wal_at_crash;
  {
    TBaseDB db;
    db.SetGroupCommit(true);
    ASSERT_TRUE(db.Open(a, "", "", "1"));
    db.OpenJournal(a);
    Append(db, {"x1"});
    Append(db, {"x2", "x3"});
    book_at_crash = ReadWholeFile(a);
    wal_at_crash = ReadWholeFile(WalPathOf(a));
    ASSERT_FALSE(wal_at_crash.empty());
  }
  const std::vector<std::string> a_rows = RowsOf(a);
  ASSERT_EQ(a_rows.size(), 13u);

  // Books that may come to stand under the name while the log is beside it.
  const std::string other = dir.path() + "/other.wdb";
  MakeSmallBook(other, 40, "o");  // longer than the book the log was started on
  const std::string newer = dir.path() + "/newer.wdb";  // the same book, changed since
  ASSERT_TRUE(WriteWholeFile(newer, book_at_crash));
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(newer, "", "", "1"));
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("t"));
    t.AppendValues({"I_NO=later", "I_NOTE=" + std::string(3000, 'l')});
  }
  const struct {
    const char* name;
    std::string book;
    std::vector<std::string> rows;  // after the opening
    bool set_aside;
  } cases[] = {
      {"its own book, copied with it", book_at_crash, a_rows, false},
      {"another book", ReadWholeFile(other), RowsOf(other), true},
      {"another copy of the same book", ReadWholeFile(newer), RowsOf(newer), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Aside aside;
    const std::string place = dir.path() + "/" + std::string(c.name) + ".wdb";
    ASSERT_TRUE(WriteWholeFile(place, c.book));
    ASSERT_TRUE(WriteWholeFile(WalPathOf(place), wal_at_crash));
    EXPECT_EQ(RowsOf(place), c.rows);
    EXPECT_FALSE(fs::exists(WalPathOf(place))) << "the log is gone from beside the book";
    EXPECT_EQ(fs::exists(WalPathOf(place) + ".aside"), c.set_aside);
    EXPECT_EQ(aside.books.size(), c.set_aside ? 1u : 0u);
    if (c.set_aside) {
      // Kept whole for whoever wants to look: the same bytes, under its own name.
      EXPECT_TRUE(ReadWholeFile(WalPathOf(place) + ".aside") == wal_at_crash);
    }
  }
}

// Settling a closed book's files: its log written in and removed, and a log beside no book
// set aside, so that no book later given the name meets it.
TEST(LogIdentity, SettlingLeavesNoLogBesideAClosedBook) {
  TempDir dir;
  const std::string a = dir.path() + "/a.wdb";
  MakeSmallBook(a, 3, "a");
  std::string wal;
  {
    TBaseDB db;
    db.SetGroupCommit(true);
    ASSERT_TRUE(db.Open(a, "", "", "1"));
    db.OpenJournal(a);
    const std::string before = ReadWholeFile(a);
    Append(db, {"x"});
    wal = ReadWholeFile(WalPathOf(a));
    const std::string crashed = dir.path() + "/crashed.wdb";
    ASSERT_TRUE(WriteWholeFile(crashed, before));
    ASSERT_TRUE(WriteWholeFile(WalPathOf(crashed), wal));
  }
  const std::string crashed = dir.path() + "/crashed.wdb";
  EXPECT_EQ(SettleBookFiles(crashed), "");
  EXPECT_FALSE(fs::exists(WalPathOf(crashed)));
  EXPECT_EQ(RowsOf(crashed), (std::vector<std::string>{"a0", "a1", "a2", "x"}));

  Aside aside;
  const std::string gone = dir.path() + "/gone.wdb";
  ASSERT_TRUE(WriteWholeFile(WalPathOf(gone), wal));
  EXPECT_EQ(SettleBookFiles(gone), "");
  EXPECT_FALSE(fs::exists(WalPathOf(gone)));
  EXPECT_TRUE(fs::exists(WalPathOf(gone) + ".aside"));
  EXPECT_EQ(aside.books.size(), 1u);
}

}  // namespace
}  // namespace qirn
