// Tests of TBaseDB: open modes and versions, rebinding, the table directory, creating
// tables, copying tables into another book and the compacted copy.
#include "tablestore/base_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "tablestore/base_table.h"
#include "test_support.h"
#include "tests/support/overwrite_in_place.h"

namespace qirn {
namespace {

int32_t I32At(const std::string& path, int64_t at) {
  const std::string b = ReadWholeFile(path);
  return at + 4 <= static_cast<int64_t>(b.size()) ? GetInt32(&b[at]) : -999;
}

class BaseDbTest : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return JoinPath(dir_.path(), name); }
  TempDir dir_;
};

TEST_F(BaseDbTest, OpenModesAndVersions) {
  const std::string book = PathOf("b.wdb");
  TBaseDB db;
  EXPECT_FALSE(db.Open(book, "", "", "1"));
  EXPECT_FALSE(FileExists(book));
  EXPECT_FALSE(db.IsOpen());
  ASSERT_TRUE(db.Open(book, "", "", "0"));
  EXPECT_EQ(FileSizeOf(book), 268);
  EXPECT_EQ(db.VersionText(), "168496141-33752069");
  EXPECT_FALSE(db.VersionMismatch());
  db.Close();
  EXPECT_FALSE(db.IsOpen());

  TBaseDB other;
  EXPECT_FALSE(other.Open(book, "", "", "2"));  // exists
  EXPECT_FALSE(other.IsOpen());
  EXPECT_TRUE(other.Open(book, "", "", "1"));
  other.Close();

  ASSERT_TRUE(db.Open(PathOf("v.wdb"), "123", "-5", "2"));
  EXPECT_EQ(db.VersionText(), "123--5");
  db.Close();
  ASSERT_TRUE(db.Open(PathOf("w.wdb"), "abc", "7", "0"));
  EXPECT_EQ(db.VersionText(), "0-7");
  db.Close();

  // Another version byte: the open fails and the file stays open for the caller to decide.
  std::string bytes = ReadWholeFile(book);
  bytes[0] = 4;
  ASSERT_TRUE(OverwriteInPlace(book, bytes));
  EXPECT_FALSE(db.Open(book, "", "", "0"));
  EXPECT_TRUE(db.VersionMismatch());
  EXPECT_TRUE(db.IsOpen());
  db.Close();
  EXPECT_EQ(ReadWholeFile(book), bytes);
}

TEST_F(BaseDbTest, DamagedHeaderFailsWithoutWriting) {
  const std::string book = PathOf("short.wdb");
  const std::string bytes("\x05\0\0\0abc", 7);
  ASSERT_TRUE(OverwriteInPlace(book, bytes));
  TBaseDB db;
  EXPECT_FALSE(db.Open(book, "", "", "0"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadWholeFile(book), bytes);
  ASSERT_TRUE(OverwriteInPlace(book, ""));
  EXPECT_FALSE(db.Open(book, "", "", "0"));
  EXPECT_EQ(FileSizeOf(book), 0);
}

TEST_F(BaseDbTest, OpenOnABoundObjectClosesTheOldFileFirst) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(PathOf("a.wdb"), "", "", "0"));
  ASSERT_TRUE(db.CreateTable("OnlyInA", {"I_A"}));
  ASSERT_TRUE(db.Open(PathOf("b.wdb"), "", "", "0"));
  EXPECT_EQ(db.Path(), PathOf("b.wdb"));
  EXPECT_FALSE(db.FindTable("OnlyInA"));
  ASSERT_TRUE(db.CreateTable("OnlyInB", {"I_A"}));
  TBaseDB a;
  ASSERT_TRUE(a.Open(PathOf("a.wdb"), "", "", "1"));
  EXPECT_EQ(a.TableNames(), "OnlyInA\r\n");
  // A failed open leaves the object closed, never on the old file.
  db.SetModifiedNum(5);
  EXPECT_FALSE(db.Open(PathOf("missing.wdb"), "", "", "1"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.ModifiedNum(), 0);
}

TEST_F(BaseDbTest, CreateTableChecksAndDirectory) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(PathOf("b.wdb"), "", "", "0"));
  ASSERT_TRUE(db.CreateTable("Pz", {"I_A String(4)"}));
  EXPECT_FALSE(db.CreateTable("pZ", {"I_A"}));
  EXPECT_EQ(db.LastError(), G("表:pZ 已存在"));
  const std::string n19(19, 'N'), n20(20, 'M');
  EXPECT_TRUE(db.CreateTable(n19, {"I_A"}));
  EXPECT_FALSE(db.CreateTable(n20, {"I_A"}));
  EXPECT_EQ(db.LastError(), G("表名太长"));
  ASSERT_TRUE(db.CreateTable(G("科目"), {"", "I_B Var", "I_C float"}));
  EXPECT_EQ(db.TableNames(), "Pz\r\n" + n19 + "\r\n" + G("科目") + "\r\n");
  EXPECT_TRUE(db.FindTable("pz"));
  EXPECT_EQ(db.FoundEntry().Number(), 0);
  EXPECT_TRUE(db.FindTable(G("科目")));
  EXPECT_EQ(db.FoundEntry().Number(), 2);
  EXPECT_EQ(db.FoundEntry().FieldCount(), 2);  // the blank declaration is skipped
  EXPECT_FALSE(db.FindTable("Nope"));

  TBaseTable t(&db);
  ASSERT_TRUE(t.Open(G("科目")));
  ASSERT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.Fields()[0].name, "I_B");
  EXPECT_EQ(t.Fields()[0].type, kTypeVar);
  EXPECT_EQ(t.Fields()[1].width, 16);
  EXPECT_EQ(t.Fields()[1].place, 16);
}

// Two objects on one book file, each with a cursor on table T.
class TwoObjects : public BaseDbTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.Open(PathOf("b.wdb"), "", "", "0"));
    ASSERT_TRUE(a_.CreateTable("T", {"I_A String(8)", "I_V Var"}));
    ASSERT_TRUE(b_.Open(PathOf("b.wdb"), "", "", "1"));
    ASSERT_TRUE(ta_.Open("T"));
    ASSERT_TRUE(tb_.Open("T"));
  }
  TBaseDB a_, b_;
  TBaseTable ta_{&a_}, tb_{&b_};
};

TEST_F(TwoObjects, SeeEachOthersWrites) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ta_.Append());
    ASSERT_TRUE(ta_.SetFieldValue("I_A", "a" + std::to_string(i)));
    ASSERT_TRUE(ta_.SetFieldValue("I_V", std::string(100, 'a')));
    ASSERT_TRUE(tb_.Append());
    ASSERT_TRUE(tb_.SetFieldValue("I_A", "b" + std::to_string(i)));
    ASSERT_TRUE(tb_.SetFieldValue("I_V", std::string(100, 'b')));
  }
  ASSERT_TRUE(b_.CreateTable("U", {"I_A"}));
  EXPECT_TRUE(a_.FindTable("U"));
  std::string seen;
  for (bool on = ta_.First(); on; on = ta_.Next()) seen += ta_.FieldValue("I_A") + ",";
  EXPECT_EQ(seen, "a0,b0,a1,b1,a2,b2,");
  EXPECT_EQ(tb_.RecordCount(), 6);
  for (bool on = tb_.First(); on; on = tb_.Next())
    EXPECT_EQ(tb_.FieldValue("I_V"), std::string(100, tb_.FieldValue("I_A")[0]));
  TBaseTable fresh(&b_);
  ASSERT_TRUE(fresh.Open("T"));
  EXPECT_EQ(fresh.Entry().RecordCount(), 6);
  EXPECT_EQ(fresh.Entry().Changes(), 6);
}

// The object that only reads knew the file when it was small; what the other adds later lies
// past that size: tables, records that walks, counts and finds must reach, and a value that
// grows the file past the least reach of the reading map.
TEST_F(TwoObjects, ReadersSeeGrowthPastTheSizeTheyKnew) {
  for (char c = '0'; c < '8'; ++c) ASSERT_TRUE(a_.CreateTable(std::string("X") + c, {"I_A"}));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(ta_.AppendValues({"I_A=r" + std::to_string(i)}));
  EXPECT_TRUE(b_.FindTable("X7"));
  EXPECT_EQ(b_.TableNameList().size(), 9u);
  EXPECT_EQ(tb_.RecordCount(), 60);
  EXPECT_TRUE(tb_.FindLastValue("I_A", "r0"));
  EXPECT_TRUE(tb_.FindFirstValue("I_A", "r59"));
  int walked = 0;
  for (bool on = tb_.First(); on; on = tb_.Next()) ++walked;
  EXPECT_EQ(walked, 60);

  std::string big(size_t{65} << 20, 'b');
  big[12345678] = 'x';
  ASSERT_TRUE(ta_.SetFieldValue("I_V", big));
  ASSERT_TRUE(ta_.AppendValues({"I_A=after"}));
  ASSERT_TRUE(tb_.FindFirstValue("I_A", "r59"));
  EXPECT_TRUE(tb_.FieldValue("I_V") == big);
  EXPECT_TRUE(tb_.FindFirstValue("I_A", "after"));
  ASSERT_TRUE(ta_.FindFirstValue("I_A", "r59"));
  EXPECT_TRUE(ta_.FieldValue("I_V") == big);
}

// Links that lead back end the walks: a directory entry that links to an earlier one (with a
// header that counts far more tables), and a record chain that loops; the compacted copy
// holds each table and record once.
TEST_F(BaseDbTest, LoopingLinksEndDirectoryWalksAndCompaction) {
  const std::string book = PathOf("b.wdb"), copy = PathOf("c.wdb");
  TBaseDB db;
  ASSERT_TRUE(db.Open(book, "", "", "0"));
  ASSERT_TRUE(db.CreateTable("A", {"I_A String(4)"}));
  ASSERT_TRUE(db.CreateTable("B", {"I_A String(4)"}));
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("B"));
  std::vector<int32_t> rec;
  for (const char* v : {"x", "y", "z"}) {
    ASSERT_TRUE(t.AppendValues({std::string("I_A=") + v}));
    rec.push_back(t.RecordOffset());
  }
  std::string bytes = ReadWholeFile(book);
  const int32_t b_entry = t.Entry().Self();
  PutInt32(&bytes[b_entry + 56], GetInt32(&bytes[12]));  // B links back to A
  PutInt32(&bytes[20], 1000);
  PutInt32(&bytes[rec[1] + 8], rec[0]);  // y links back to x
  ASSERT_TRUE(OverwriteInPlace(book, bytes));

  EXPECT_EQ(db.TableNames(), "A\r\nB\r\n");
  EXPECT_FALSE(db.FindTable("C"));
  ASSERT_TRUE(t.SaveCompact(copy));
  EXPECT_EQ(ReadWholeFile(book), bytes);
  TBaseDB c;
  ASSERT_TRUE(c.Open(copy, "", "", "1"));
  EXPECT_EQ(c.TableNames(), "A\r\nB\r\n");
  TBaseTable ct(&c);
  ASSERT_TRUE(ct.Open("B"));
  std::string rows;
  for (bool on = ct.First(); on; on = ct.Next()) rows += ct.RecordAsRow() + ",";
  EXPECT_EQ(rows, "x,y,");
  EXPECT_EQ(ct.Entry().RecordCount(), 2);
}

// A table found once is found again without a walk only while the directory stands as it
// was: an entry renamed in place, an entry whose previous entry no longer links to it, and a
// header that names other entries each send the find through the directory again.
TEST_F(BaseDbTest, RememberedFindsFollowDirectoryChanges) {
  const std::string book = PathOf("b.wdb");
  struct Change {
    const char* what;
    void (*apply)(std::string& bytes, int32_t a, int32_t b);
    bool finds_b, finds_q;
  };
  const Change changes[] = {
      {"renamed in place", [](std::string& bytes, int32_t, int32_t b) { bytes[b] = 'Q'; },
       false, true},
      {"unlinked", [](std::string& bytes, int32_t a, int32_t) { PutInt32(&bytes[a + 56], -1); },
       false, false},
      {"header starts at it",
       [](std::string& bytes, int32_t, int32_t b) {
         PutInt32(&bytes[12], b);
         PutInt32(&bytes[20], 1);
       },
       true, false},
      {"unchanged", [](std::string&, int32_t, int32_t) {}, true, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    DeleteFileAt(book);
    TBaseDB db;
    ASSERT_TRUE(db.Open(book, "", "", "0"));
    ASSERT_TRUE(db.CreateTable("A", {"I_A String(4)"}));
    ASSERT_TRUE(db.CreateTable("B", {"I_A String(4)"}));
    ASSERT_TRUE(db.FindTable("A"));
    const int32_t a = db.FoundEntry().Self();
    ASSERT_TRUE(db.FindTable("B"));
    const int32_t b = db.FoundEntry().Self();
    ASSERT_TRUE(db.FindTable("B"));  // now remembered
    std::string bytes = ReadWholeFile(book);
    c.apply(bytes, a, b);
    ASSERT_TRUE(OverwriteInPlace(book, bytes));
    EXPECT_EQ(db.FindTable("B"), c.finds_b);
    if (c.finds_b) {
      EXPECT_EQ(db.FoundEntry().Self(), b);
    }
    EXPECT_EQ(db.FindTable("Q"), c.finds_q);
    TBaseTable t(&db);
    EXPECT_EQ(t.Open("b"), c.finds_b);
  }
}

TEST_F(BaseDbTest, CopyTablesCopiesByFieldName) {
  TBaseDB from, to;
  ASSERT_TRUE(from.Open(PathOf("from.wdb"), "", "", "0"));
  ASSERT_TRUE(from.CreateTable("T", {"I_A String(8)", "I_OLD String(4)", "I_V Var"}));
  ASSERT_TRUE(from.CreateTable("Gone", {"I_A"}));
  ASSERT_TRUE(to.Open(PathOf("to.wdb"), "", "", "0"));
  ASSERT_TRUE(to.CreateTable("T", {"I_NEW String(4)", "I_V Var", "I_A String(3)"}));
  TBaseTable t(&from), g(&from);
  ASSERT_TRUE(t.Open("T"));
  ASSERT_TRUE(g.Open("Gone"));
  ASSERT_TRUE(g.AppendValues({"I_A=x"}));
  const char* values[] = {"one", "two", "three"};
  for (const char* v : values)
    ASSERT_TRUE(t.AppendValues({std::string("I_A=") + v, "I_OLD=old", "I_V=var-" + std::string(v)}));
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(from.CopyTables(to, [&](int pos, int max) { calls.emplace_back(pos, max); }));
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {-1, 2}}));
  TBaseTable c(&to);
  ASSERT_TRUE(c.Open("T"));
  EXPECT_EQ(c.RecordCount(), 3);
  std::string rows;
  for (bool on = c.First(); on; on = c.Next()) rows += c.RecordAsRow() + "|";
  // I_NEW stays blank, I_OLD is dropped, I_A is cut to the target's width.
  EXPECT_EQ(rows, "\tvar-one\tone|\tvar-two\ttwo|\tvar-three\tthr|");
  EXPECT_FALSE(to.FindTable("Gone"));
}

TEST_F(BaseDbTest, SaveCompactCopiesLiveRecordsInOrder) {
  const std::string book = PathOf("b.wdb"), copy = PathOf("c.wdb");
  TBaseDB db;
  ASSERT_TRUE(db.Open(book, "7", "8", "0"));
  ASSERT_TRUE(db.CreateTable("T", {"I_A String(6)", "I_V Var"}));
  ASSERT_TRUE(db.CreateTable("Skip", {"I_A String(6)"}));
  TBaseTable t(&db), s(&db);
  ASSERT_TRUE(t.Open("T"));
  ASSERT_TRUE(s.Open("Skip"));
  ASSERT_TRUE(s.AppendValues({"I_A=s"}));
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(t.AppendValues({"I_A=r" + std::to_string(i), "I_V=" + std::string(20 * i, 'v')}));
  ASSERT_TRUE(t.DeleteMatching({"I_A=r1"}));
  ASSERT_TRUE(t.DeleteMatching({"I_A=r4"}));
  ASSERT_TRUE(t.First());
  ASSERT_TRUE(t.Next());
  ASSERT_TRUE(t.Insert());
  ASSERT_TRUE(t.SetFieldValue("I_A", "ins"));

  ASSERT_TRUE(t.SaveCompact(copy, {"t"}));
  EXPECT_FALSE(t.SaveCompact(copy));  // never overwrites a file
  EXPECT_EQ(t.FieldValue("I_A"), "ins");  // the cursor is left as it was

  TBaseDB c;
  ASSERT_TRUE(c.Open(copy, "", "", "1"));
  EXPECT_EQ(c.VersionText(), "7-8");
  const FileHeader h = c.Header();
  EXPECT_EQ(h.FirstEntry(), 268);
  EXPECT_EQ(h.TableCount(), 2);
  EXPECT_EQ(h.FreeChunk(), -1);
  EXPECT_EQ(c.TableNames(), "T\r\nSkip\r\n");
  TBaseTable ct(&c), cs(&c);
  ASSERT_TRUE(ct.Open("T"));
  ASSERT_TRUE(cs.Open("Skip"));
  EXPECT_EQ(ct.Entry().Self(), 268);
  EXPECT_EQ(ct.Entry().FieldDefs(), 268 + 84);
  EXPECT_EQ(ct.Entry().Next(), 268 + 84 + 120);
  EXPECT_EQ(ct.Entry().FreeRecord(), -1);
  EXPECT_EQ(ct.Entry().Changes(), 0);
  EXPECT_EQ(ct.Entry().RecordCount(), 5);
  EXPECT_EQ(cs.Entry().Prev(), 268);
  EXPECT_EQ(cs.RecordCount(), 0);
  std::string order;
  for (bool on = ct.First(); on; on = ct.Next()) {
    order += ct.FieldValue("I_A") + ",";
    if (ct.FieldValue("I_A") == "ins") continue;
    const int i = ct.FieldValue("I_A")[1] - '0';
    EXPECT_EQ(ct.FieldValue("I_V"), std::string(20 * i, 'v'));
  }
  EXPECT_EQ(order, "r0,ins,r2,r3,r5,");
  std::string back;
  for (bool on = ct.Last(); on; on = ct.Prior()) back += ct.FieldValue("I_A") + ",";
  EXPECT_EQ(back, "r5,r3,r2,ins,r0,");
  // A new table links after the last copied one; appends work as in any book.
  ASSERT_TRUE(c.CreateTable("New", {"I_A"}));
  EXPECT_EQ(c.TableNames(), "T\r\nSkip\r\nNew\r\n");
  EXPECT_EQ(I32At(copy, cs.Entry().Self() + 56), c.Header().LastEntry());
  ASSERT_TRUE(ct.AppendValues({"I_A=r6", "I_V=tail"}));
  EXPECT_EQ(ct.RecordCount(), 6);
}

}  // namespace
}  // namespace qirn
