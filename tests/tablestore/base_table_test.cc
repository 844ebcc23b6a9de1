// Tests of the table cursor: walking, fields, key uniqueness, appends, inserts and deletes,
// finds and filters, cursors that share a table, and damaged chains.
#include "tablestore/base_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "test_support.h"
#include "tests/support/overwrite_in_place.h"

namespace qirn {
namespace {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = JoinPath(dir_.path(), "b.wdb");
    ASSERT_TRUE(db_.Open(path_, "", "", "0"));
    ASSERT_TRUE(db_.CreateTable(
        "T", {"I_NAME String(12) key", "I_KIND String(4)", "I_NUM Integer", "I_MEM Var"}));
    ASSERT_TRUE(t_.Open("T"));
  }
  // Appends records named by the texts, I_KIND and I_NUM as given.
  void Fill(const std::vector<std::vector<std::string>>& rows) {
    for (const auto& r : rows)
      ASSERT_TRUE(t_.AppendValues({"I_NAME=" + r[0], "I_KIND=" + r[1], "I_NUM=" + r[2]}));
  }
  std::string Names() {
    std::string out;
    for (bool on = t_.First(); on; on = t_.Next()) out += t_.FieldValue("I_NAME") + ",";
    return out;
  }
  void Poke(int64_t at, int32_t v) {
    std::string b = ReadWholeFile(path_);
    PutInt32(&b[at], v);
    ASSERT_TRUE(OverwriteInPlace(path_, b));
  }
  TempDir dir_;
  std::string path_;
  TBaseDB db_;
  TBaseTable t_{&db_};
};

TEST_F(TableTest, MissingTableFieldOrRecordGivesEmptyAndFalse) {
  TBaseTable n(&db_);
  EXPECT_FALSE(n.Open("NoSuch"));
  EXPECT_FALSE(n.HasTable());
  EXPECT_EQ(n.FieldValue("I_NAME"), "");
  EXPECT_FALSE(n.Append());
  EXPECT_FALSE(n.SetFieldValue("I_NAME", "x"));
  EXPECT_EQ(n.RecordCount(), 0);
  EXPECT_TRUE(n.Eof());
  EXPECT_TRUE(t_.Eof());  // empty table
  EXPECT_EQ(t_.FieldValue("I_NAME"), "");
  EXPECT_FALSE(t_.SetFieldValue("I_NAME", "x"));
  EXPECT_FALSE(t_.Delete());
  EXPECT_FALSE(t_.Insert());
  EXPECT_FALSE(t_.Clear());
  ASSERT_TRUE(t_.Append());
  EXPECT_EQ(t_.FieldValue("I_NOPE"), "");
  EXPECT_FALSE(t_.SetFieldValue("I_NOPE", "x"));
  EXPECT_EQ(t_.FieldIndex("i_num"), 2);
  EXPECT_EQ(t_.FieldIndex("I_NOPE"), -1);
  EXPECT_EQ(t_.FieldType("I_MEM"), kTypeVar);
  EXPECT_EQ(t_.FieldType("I_NOPE"), 0);
  EXPECT_EQ(t_.FieldByIndex(-1), "");
  EXPECT_TRUE(t_.HasKeyField());
  EXPECT_TRUE(t_.HasVarField());
}

TEST_F(TableTest, WalkingBothWaysAndBookmarks) {
  Fill({{"a", "k", "1"}, {"b", "k", "2"}, {"c", "j", "3"}});
  EXPECT_EQ(Names(), "a,b,c,");
  EXPECT_EQ(t_.RecordCount(), 3);
  std::string back;
  for (bool on = t_.Last(); on; on = t_.Prior()) back += t_.FieldValue("I_NAME");
  EXPECT_EQ(back, "cba");
  ASSERT_TRUE(t_.First());
  ASSERT_TRUE(t_.Next());
  t_.SaveBookmark();
  t_.GoPastEnd();
  EXPECT_TRUE(t_.Eof());
  EXPECT_TRUE(t_.Bof());
  EXPECT_FALSE(t_.Next());
  ASSERT_TRUE(t_.RestoreBookmark());
  EXPECT_EQ(t_.FieldValue("I_NAME"), "b");
  EXPECT_EQ(t_.FieldAsInt("I_NUM"), 2);
  EXPECT_EQ(t_.FieldAsFloat("I_KIND"), 0);
}

TEST_F(TableTest, FieldsRoundTrip) {
  ASSERT_TRUE(db_.CreateTable("W", {"I_MEM Memo(600)", "I_P String(12) sec", "I_V Var",
                                    "I_S String(12)"}));
  TBaseTable w(&db_);
  ASSERT_TRUE(w.Open("W"));
  ASSERT_TRUE(w.Append());
  std::string memo;
  for (int i = 0; i < 600; ++i) memo += static_cast<char>('a' + i % 26);
  const std::string var300(300, 'v');
  ASSERT_TRUE(w.SetFieldValue("I_MEM", memo));
  ASSERT_TRUE(w.SetFieldValue("I_P", "secret"));
  ASSERT_TRUE(w.SetFieldValue("I_V", "  " + var300 + "\r\n"));
  ASSERT_TRUE(w.SetFieldValue("I_S", "ab" + G("现金现金现金")));
  EXPECT_EQ(w.FieldValue("I_MEM"), memo);  // wider than 252 bytes, read whole
  EXPECT_EQ(w.FieldValue("I_P"), "secret");
  EXPECT_EQ(w.FieldValue("I_V"), "  " + var300 + "\r\n");  // var values as stored
  EXPECT_EQ(w.FieldValue("I_S"), "ab" + G("现金现金现"));
  ASSERT_TRUE(w.LoadRecord());
  for (const char* f : {"I_MEM", "I_P", "I_V", "I_S"})
    EXPECT_EQ(w.BufferedField(f), w.FieldValue(f)) << f;
  // Growing a var value moves it to a bigger chunk; shrinking keeps the chunk.
  ASSERT_TRUE(w.SetFieldValue("I_V", std::string(1000, 'g')));
  EXPECT_EQ(w.FieldValue("I_V"), std::string(1000, 'g'));
  ASSERT_TRUE(w.SetFieldValue("I_V", ""));
  EXPECT_EQ(w.FieldValue("I_V"), "");
  ASSERT_TRUE(w.ClearFields());
  EXPECT_EQ(w.RecordAsRow(), "\t\t\t");
}

// What a value reads back as once written is known beforehand, for every kind of field: the
// checks of names and keys read a value so.
TEST_F(TableTest, AValueIsKnownAsItsFieldWillStoreIt) {
  ASSERT_TRUE(db_.CreateTable("W", {"I_P String(6) sec", "I_V Var", "I_S String(6)"}));
  TBaseTable w(&db_);
  ASSERT_TRUE(w.Open("W"));
  ASSERT_TRUE(w.Append());
  const struct {
    const char* field;
    std::string value, stored;
    bool whole;
  } cases[] = {
      {"I_S", "abc", "abc", true},
      {"I_S", "  abc  ", "abc", true},
      {"I_S", "abcdef  x", "abcdef", false},  // cut, then trimmed
      {"I_S", "abc    x", "abc", false},      // the cut leaves only what trimming takes off
      {"I_S", "      x", "", false},
      {"I_S", "a" + G("现金现"), "a" + G("现金"), false},  // never half a character
      {"I_S", G("现金现"), G("现金现"), true},
      {"I_P", "secret", "secre", false},  // a sec field keeps one byte less
      {"I_P", "pw ", "pw ", true},        // and is read untrimmed
      {"I_V", " " + std::string(300, 'v') + " ", " " + std::string(300, 'v') + " ", true},
      {"I_NONE", " x ", "x", true},  // a field the table lacks: as a find takes the value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w.StoredValue(c.field, c.value), c.stored) << c.field << " [" << c.value << "]";
    EXPECT_EQ(w.KeepsWhole(c.field, c.value), c.whole) << c.field << " [" << c.value << "]";
    if (w.FieldIndex(c.field) < 0) continue;
    ASSERT_TRUE(w.SetFieldValue(c.field, c.value));
    EXPECT_EQ(w.FieldValue(c.field), c.stored) << c.field << " [" << c.value << "]";
  }
}

// A table may declare a name twice (in any case): the first field of that name is the one
// read and written by name.
TEST_F(TableTest, ARepeatedFieldNameMeansTheFirst) {
  ASSERT_TRUE(db_.CreateTable("D", {"I_BTYPE String(4)", "I_X String(4)", "i_btype String(6)"}));
  TBaseTable d(&db_);
  ASSERT_TRUE(d.Open("D"));
  EXPECT_EQ(d.FieldIndex("I_BTYPE"), 0);
  EXPECT_EQ(d.FieldIndex("i_BType"), 0);
  EXPECT_EQ(d.FieldIndex("I_X"), 1);
  ASSERT_TRUE(d.AppendValues({"i_btype=a"}));
  ASSERT_TRUE(d.SetFieldByIndex(2, "c"));
  EXPECT_EQ(d.RecordAsRow(), "a		c");
  EXPECT_EQ(d.FieldValue("I_BTYPE"), "a");
}

TEST_F(TableTest, RecordTextsAndRowsAndLists) {
  Fill({{"a", "k", "1"}});
  ASSERT_TRUE(t_.SetFieldValue("I_MEM", "x\ty\r\nz"));
  EXPECT_EQ(t_.FieldNamesText(), "I_NAME\r\nI_KIND\r\nI_NUM\r\nI_MEM\r\n");
  EXPECT_EQ(t_.FieldNamesRow(), "I_NAME\tI_KIND\tI_NUM\tI_MEM");
  std::vector<std::string> names{"first"};
  t_.FieldNamesToList(names);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(t_.RecordAsLines(), "I_NAME=a\r\nI_KIND=k\r\nI_NUM=1\r\nI_MEM=x\ty\r\nz\r\n");
  EXPECT_EQ(t_.RecordAsPrefixedLines("p."), "p.I_NAME=a\r\np.I_KIND=k\r\np.I_NUM=1\r\n"
                                            "p.I_MEM=x\ty\r\nz\r\n");
  EXPECT_EQ(t_.RecordAsPairRow(), "I_NAME=a\tI_KIND=k\tI_NUM=1\tI_MEM=x\ty\r\nz");
  EXPECT_EQ(t_.RecordAsRow(), "a\tk\t1\tx\ty\r\nz");
  EXPECT_EQ(t_.RecordAsEscapedRow(), "a\tk\t1\tx\x04y\x05\x06z");
  EXPECT_TRUE(t_.SetFromRow("b\tq"));
  EXPECT_EQ(t_.RecordAsRow(), "b\tq\t\t");
  EXPECT_EQ(t_.SetFromList({"I_KIND=z=1", "I_NOPE=1", "i_num=7"}), 2);
  EXPECT_EQ(t_.RecordAsRow(), "b\tz=1\t7\t");
}

TEST_F(TableTest, KeyUniquenessMessages) {
  ASSERT_TRUE(t_.AppendValues({"I_NAME=abc", "I_KIND=k"}));
  EXPECT_FALSE(t_.AppendValues({"I_NAME=ABC"}));
  EXPECT_EQ(t_.LastError(), G("关键字段 I_NAME 值:ABC 已存在"));
  EXPECT_EQ(t_.RecordCount(), 1);
  EXPECT_TRUE(t_.AppendValues({"i_name=abd", "I_KIND=k"}));  // a non-key value may repeat
  EXPECT_FALSE(t_.SetFieldValue("I_NAME", "abc"));
  EXPECT_EQ(t_.LastError(), G("关键字段 I_NAME 的值 abc 已存在"));
  EXPECT_EQ(t_.FieldValue("I_NAME"), "abd");
  EXPECT_TRUE(t_.SetFieldValue("I_NAME", "abd"));  // its own value is no clash
  ASSERT_TRUE(t_.AppendRow({"I_NAME", "I_KIND", "I_NUM"}, {"new", "n"}));
  EXPECT_EQ(t_.RecordAsRow(), "new\tn\t\t");
  // A key is taken as the field would store it: blanks round it, or what the width cuts off,
  // would make a second record of the same key.
  ASSERT_TRUE(t_.AppendValues({"I_NAME=abcdefghijkl"}));
  for (const std::string& taken : {std::string("abc "), std::string("  ABC"),
                                   std::string("abcdefghijklm"), std::string("abcdefghijkl   z")}) {
    EXPECT_FALSE(t_.AppendValues({"I_NAME=" + taken})) << taken;
    EXPECT_FALSE(t_.AppendRow({"I_NAME"}, {taken})) << taken;
    ASSERT_TRUE(t_.FindFirstValue("I_NAME", "new"));
    EXPECT_FALSE(t_.SetFieldValue("I_NAME", taken)) << taken;
  }
  EXPECT_EQ(Names(), "abc,abd,new,abcdefghijkl,");
}

TEST_F(TableTest, AppendInsertDeleteAndCounters) {
  Fill({{"a", "", ""}, {"b", "", ""}, {"c", "", ""}});
  const int32_t e = t_.Entry().Self();
  auto changes = [&] { return GetInt32(&ReadWholeFile(path_)[e + 64]); };
  EXPECT_EQ(changes(), 3);
  EXPECT_EQ(db_.ModifiedNum(), 3);
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "b"));
  ASSERT_TRUE(t_.Insert());
  ASSERT_TRUE(t_.SetFieldValue("I_NAME", "ab"));
  ASSERT_TRUE(t_.First());
  ASSERT_TRUE(t_.Insert());
  ASSERT_TRUE(t_.SetFieldValue("I_NAME", "0"));
  EXPECT_EQ(Names(), "0,a,ab,b,c,");
  EXPECT_EQ(t_.Entry().RecordCount(), 5);
  EXPECT_EQ(changes(), 5);            // inserts count like appends
  EXPECT_EQ(db_.ModifiedNum(), 5);
  std::string back;
  for (bool on = t_.Last(); on; on = t_.Prior()) back += t_.FieldValue("I_NAME");
  EXPECT_EQ(back, "cbaba0");

  // Deleting the last record: the one before becomes the entry's last; no current record.
  const int32_t b = (t_.FindFirstValue("I_NAME", "b"), t_.RecordOffset());
  ASSERT_TRUE(t_.Last());
  ASSERT_TRUE(t_.Delete());
  EXPECT_TRUE(t_.Eof());
  EXPECT_EQ(t_.Entry().LastRecord(), b);
  // Deleting in the middle: the record after it becomes current.
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "a"));
  ASSERT_TRUE(t_.Delete());
  EXPECT_EQ(t_.FieldValue("I_NAME"), "ab");
  EXPECT_EQ(Names(), "0,ab,b,");
  EXPECT_EQ(t_.RecordCount(), 3);
  EXPECT_EQ(changes(), 7);
  EXPECT_EQ(db_.ModifiedNum(), 7);
  ASSERT_TRUE(t_.Clear());  // has a var field: one by one
  EXPECT_EQ(t_.RecordCount(), 0);
  EXPECT_EQ(Names(), "");
  EXPECT_EQ(db_.ModifiedNum(), 10);
}

TEST_F(TableTest, TwoCursorsAppendingToOneTableLoseNothing) {
  TBaseTable other(&db_);
  ASSERT_TRUE(other.Open("T"));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t_.AppendValues({"I_NAME=t" + std::to_string(i)}));
    ASSERT_TRUE(other.AppendValues({"I_NAME=o" + std::to_string(i)}));
  }
  EXPECT_EQ(Names(), "t0,o0,t1,o1,t2,o2,t3,o3,t4,o4,");
  TBaseTable fresh(&db_);
  ASSERT_TRUE(fresh.Open("T"));
  EXPECT_EQ(fresh.Entry().RecordCount(), 10);
  // A stale cursor refuses a delete when the first record changed under it.
  ASSERT_TRUE(other.First());
  ASSERT_TRUE(t_.First());
  ASSERT_TRUE(t_.Delete());
  EXPECT_FALSE(other.Delete());
  EXPECT_FALSE(other.EntryValid());
  EXPECT_EQ(other.UpdateWhere("I_KIND", "x", "I_NAME", "o1"), 0);
  ASSERT_TRUE(other.Open("T"));
  EXPECT_TRUE(other.EntryValid());
  EXPECT_EQ(other.UpdateWhere("I_KIND", "x", "I_NAME", "O1"), 1);
}

// A cursor left on a record that another cursor deleted changes nothing: the record is on
// the free list, and unlinking it again would cut the table's chain.
TEST_F(TableTest, ACursorOnADeletedRecordChangesNothing) {
  Fill({{"a", "", ""}, {"b", "", ""}, {"c", "", ""}, {"d", "", ""}});
  TBaseTable other(&db_);
  ASSERT_TRUE(other.Open("T"));
  ASSERT_TRUE(other.FindFirstValue("I_NAME", "c"));
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "c"));
  ASSERT_TRUE(t_.Delete());
  const std::string bytes = ReadWholeFile(path_);
  EXPECT_TRUE(other.EntryValid());  // the first record is still the same
  EXPECT_FALSE(other.Delete());
  EXPECT_FALSE(other.SetFieldValue("I_KIND", "x"));
  EXPECT_FALSE(other.Insert());
  EXPECT_FALSE(other.ClearFields());
  EXPECT_EQ(ReadWholeFile(path_), bytes);
  EXPECT_EQ(Names(), "a,b,d,");
  EXPECT_EQ(t_.RecordCount(), 3);
}

TEST_F(TableTest, FindsIgnoreCaseAndPadding) {
  Fill({{"abc", "k", "5"}, {"b", "j", "7"}, {"c", "k", "7"}, {"d", "k", "9"}});
  EXPECT_TRUE(t_.FindFirstValue("i_name", "ABC"));
  EXPECT_EQ(t_.FieldValue("I_NUM"), "5");
  EXPECT_FALSE(t_.FindFirstValue("I_NAME", "zzz"));
  EXPECT_TRUE(t_.Eof());
  EXPECT_FALSE(t_.FindFirstValue("I_NAME", " abc"));
  struct Case {
    const char* what;
    bool (*run)(TBaseTable&);
    const char* found;  // "" for none
  };
  const Case cases[] = {
      {"FindNextValue", [](TBaseTable& t) { t.First(); return t.FindNextValue("I_KIND", "K"); }, "c"},
      {"FindLastValue", [](TBaseTable& t) { return t.FindLastValue("I_NUM", "7"); }, "c"},
      {"FindPriorValue", [](TBaseTable& t) { t.Last(); return t.FindPriorValue("I_KIND", "k"); }, "c"},
      {"FindFirst2", [](TBaseTable& t) { return t.FindFirst2("I_KIND", "k", "I_NUM", "7"); }, "c"},
      {"FindHere2", [](TBaseTable& t) { t.Last(); return t.FindHere2("I_KIND", "k", "I_NUM", "9"); }, "d"},
      {"FindNext2", [](TBaseTable& t) { t.Last(); return t.FindNext2("I_KIND", "k", "I_NUM", "9"); }, ""},
      {"FindLast2", [](TBaseTable& t) { return t.FindLast2("I_KIND", "k", "I_NUM", "5"); }, "abc"},
      {"FindPrior2", [](TBaseTable& t) { t.Last(); return t.FindPrior2("I_KIND", "j", "I_NUM", "7"); }, "b"},
      {"FindFirst2Backward", [](TBaseTable& t) { return t.FindFirst2Backward("I_KIND", "k", "I_NUM", "7"); }, "c"},
      {"FindFirst3", [](TBaseTable& t) { return t.FindFirst3("I_KIND", "k", "I_NUM", "9", "I_NAME", "D"); }, "d"},
      {"FindNext3", [](TBaseTable& t) { t.First(); return t.FindNext3("I_KIND", "k", "I_NUM", "5", "I_NAME", "abc"); }, ""},
      {"FindLast3", [](TBaseTable& t) { return t.FindLast3("I_KIND", "k", "I_NUM", "7", "I_MEM", ""); }, "c"},
      {"FindFirstInRange", [](TBaseTable& t) { return t.FindFirstInRange("I_NUM", 6, 8); }, "b"},
      {"FindNextInRange", [](TBaseTable& t) { t.FindFirstInRange("I_NUM", 6, 8); return t.FindNextInRange("I_NUM", 6, 8); }, "c"},
      {"FilterFirst", [](TBaseTable& t) { return t.FilterFirst({"I_KIND=K", "I_NUM=7"}); }, "c"},
      {"FilterNext", [](TBaseTable& t) { t.First(); return t.FilterNext({"I_KIND=k"}); }, "c"},
      {"FilterPrior", [](TBaseTable& t) { t.Last(); return t.FilterPrior({"I_NUM=7"}); }, "c"},
      {"FilterAnyFirst", [](TBaseTable& t) { return t.FilterAnyFirst({"I_NAME=zz", "I_KIND=j"}); }, "b"},
      {"FilterAnyNext", [](TBaseTable& t) { t.FindFirstValue("I_NAME", "b"); return t.FilterAnyNext({"I_NUM=9", "I_NAME=c"}); }, "c"},
      {"FilterAnyFirst empty", [](TBaseTable& t) { return t.FilterAnyFirst({}); }, ""},
  };
  for (const Case& c : cases) {
    const bool found = c.run(t_);
    EXPECT_EQ(found, *c.found != '\0') << c.what;
    EXPECT_EQ(t_.FieldValue("I_NAME"), c.found) << c.what;
    EXPECT_EQ(t_.Eof(), !found) << c.what;
  }
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "b"));
  EXPECT_TRUE(t_.MatchesAll({"I_KIND=J", "I_NUM=7"}));
  EXPECT_TRUE(t_.MatchesAll({}));
  EXPECT_FALSE(t_.MatchesAll({"I_KIND=J", "I_NUM=8"}));
  EXPECT_TRUE(t_.MatchesAny({"I_KIND=x", "I_NUM=7"}));
  EXPECT_FALSE(t_.MatchesAny({}));
  EXPECT_TRUE(t_.ValueExistsElsewhere("I_NAME", "ABC"));
  EXPECT_FALSE(t_.ValueExistsElsewhere("I_NAME", "b"));
  EXPECT_FALSE(t_.ValueExistsElsewhere("I_MEM", ""));
  EXPECT_EQ(t_.MaxIntWhere("I_NUM", {"I_KIND=k"}), 9);
  EXPECT_EQ(t_.MaxFloatWhere("I_NUM", {"I_KIND=j"}), 7.0);
  EXPECT_EQ(t_.MaxIntWhere("I_NUM", {"I_KIND=none"}), 0);
}

TEST_F(TableTest, UpdatesAndDeletesByCondition) {
  Fill({{"a", "k", "1"}, {"b", "j", "2"}, {"c", "k", "3"}, {"d", "k", "4"}, {"e", "j", "5"}});
  // The walk goes on past records that stop matching.
  EXPECT_EQ(t_.UpdateWhere("I_KIND", "x", "I_KIND", "k"), 3);
  EXPECT_EQ(t_.UpdateMatching({"I_NUM=0", "I_KIND=y"}, {"I_KIND=x", "I_NAME=c"}), 1);
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "c"));
  EXPECT_EQ(t_.RecordAsRow(), "c\ty\t0\t");
  ASSERT_TRUE(t_.DeleteMatching({"I_KIND=x"}));
  EXPECT_EQ(Names(), "b,c,e,");
  ASSERT_TRUE(t_.First());
  ASSERT_TRUE(t_.Next());
  ASSERT_TRUE(t_.DeleteWhereFromHere("I_KIND", "j"));
  EXPECT_EQ(Names(), "b,c,");
  Fill({{"f", "j", "1"}, {"g", "j", "2"}});
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "c"));
  ASSERT_TRUE(t_.DeleteWhere2FromHere("I_KIND", "j", "I_NUM", "2"));
  EXPECT_EQ(Names(), "b,c,f,");
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "b"));
  ASSERT_TRUE(t_.DeleteMatchingFromHere({"I_NAME=f"}));
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "c"));
  ASSERT_TRUE(t_.DeleteAllFromHere());
  EXPECT_EQ(Names(), "b,");
  EXPECT_FALSE(t_.DeleteAllFromHere());  // no current record
  ASSERT_TRUE(t_.DeleteMatching({}));
  EXPECT_FALSE(t_.DeleteMatching({}));  // empty table
}

TEST_F(TableTest, ClearWithoutVarFieldsReusesTheFirstRecord) {
  ASSERT_TRUE(db_.CreateTable("P", {"I_A String(4)"}));
  TBaseTable p(&db_);
  ASSERT_TRUE(p.Open("P"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.Append());
  ASSERT_TRUE(p.First());
  const int32_t first = p.RecordOffset();
  const int32_t before = db_.ModifiedNum();
  ASSERT_TRUE(p.Clear());
  EXPECT_EQ(db_.ModifiedNum(), before + 1);
  EXPECT_EQ(p.RecordCount(), 0);
  const int64_t size = FileSizeOf(path_);
  ASSERT_TRUE(p.Append());
  EXPECT_EQ(p.RecordOffset(), first);
  EXPECT_EQ(FileSizeOf(path_), size);
  EXPECT_EQ(p.RecordCount(), 1);
}

// Damaged chains end the walk without a crash and without writing to the file.
TEST_F(TableTest, DamagedChainsStopReadWalksWithoutWriting) {
  Fill({{"a", "", ""}, {"b", "", ""}, {"c", "", ""}, {"d", "", ""}});
  std::vector<int32_t> rec;
  for (bool on = t_.First(); on; on = t_.Next()) rec.push_back(t_.RecordOffset());
  const std::string good = ReadWholeFile(path_);
  const int64_t size = static_cast<int64_t>(good.size());
  const struct {
    const char* what;
    int which;    // record whose next link is damaged
    int32_t next; // the damaged link (-2: to itself; -3: to the first record)
    const char* names;
  } cases[] = {
      {"next -1 before the last", 1, -1, "a,b,"},
      {"linked to itself", 1, -2, "a,b,"},
      {"loop back to the first", 2, -3, ""},
      {"past the end", 0, static_cast<int32_t>(size + 100), "a,"},
      {"into the header", 0, 12, "a,"},
      {"at zero", 2, 0, "a,b,c,"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(OverwriteInPlace(path_, good));
    int32_t v = c.next == -2 ? rec[c.which] : (c.next == -3 ? rec[0] : c.next);
    Poke(rec[c.which] + 8, v);
    const std::string damaged = ReadWholeFile(path_);
    TBaseTable w(&db_);
    ASSERT_TRUE(w.Open("T"));
    std::string names;
    int steps = 0;
    for (bool on = w.First(); on && steps < 100; on = w.Next(), ++steps)
      names += w.FieldValue("I_NAME") + ",";
    EXPECT_LT(steps, 100) << c.what;
    if (*c.names) {
      EXPECT_EQ(names, c.names) << c.what;
    }
    EXPECT_LT(w.RecordCount(), 100) << c.what;
    EXPECT_FALSE(w.FindFirstValue("I_NAME", "zz")) << c.what;
    w.Last();
    w.FindFirst2Backward("I_NAME", "a", "I_KIND", "");
    w.MaxIntWhere("I_NUM", {});
    w.ValueExistsElsewhere("I_NAME", "q");
    EXPECT_EQ(ReadWholeFile(path_), damaged) << c.what;
  }
  // A record of another table in the chain ends the walk.
  ASSERT_TRUE(OverwriteInPlace(path_, good));
  std::string b = good;
  b[rec[2] + 16] = 7;
  ASSERT_TRUE(OverwriteInPlace(path_, b));
  ASSERT_TRUE(t_.Open("T"));
  EXPECT_EQ(Names(), "a,b,");
  EXPECT_EQ(t_.RecordCount(), 2);
  EXPECT_EQ(ReadWholeFile(path_), b);
}

TEST_F(TableTest, DamagedDefinitionsAndSlotsAreRefused) {
  Fill({{"a", "", ""}});
  ASSERT_TRUE(t_.SetFieldValue("I_MEM", "hello"));
  const int32_t slot = t_.RecordOffset() + 20 + 12 + 4 + 10;
  const std::string good = ReadWholeFile(path_);
  // A chunk beyond the end reads as empty; a new value gets a new chunk at the end.
  Poke(slot, static_cast<int32_t>(good.size() + 1000));
  TBaseTable w(&db_);
  ASSERT_TRUE(w.Open("T"));
  EXPECT_EQ(w.FieldValue("I_MEM"), "");
  ASSERT_TRUE(w.SetFieldValue("I_MEM", "again"));
  EXPECT_EQ(w.FieldValue("I_MEM"), "again");
  EXPECT_EQ(GetInt32(&ReadWholeFile(path_)[slot]), static_cast<int32_t>(good.size()));
  // Definitions outside the file: the table does not open.
  ASSERT_TRUE(OverwriteInPlace(path_, good));
  Poke(t_.Entry().Self() + 24, static_cast<int32_t>(good.size()));
  EXPECT_FALSE(w.Open("T"));
  EXPECT_FALSE(w.LastError().empty());
  // A field count over the limit uses the first 200 definitions at most.
  ASSERT_TRUE(OverwriteInPlace(path_, good));
  Poke(t_.Entry().Self() + 28, 100000);
  EXPECT_FALSE(w.Open("T"));  // 200 definitions do not fit in this small file
  Poke(t_.Entry().Self() + 28, -5);
  ASSERT_TRUE(w.Open("T"));
  EXPECT_EQ(w.FieldCount(), 0);
}

// Fields appended in a batch read as FieldByIndex reads them, var fields and unknown
// indexes included, with the place where each begins; without a record they are empty.
// Finds by conditions made once treat an index past the fields as a missing field.
TEST_F(TableTest, ReadsAndFindsByFieldIndex) {
  Fill({{" ab ", "k", "12"}});
  ASSERT_TRUE(t_.SetFieldValue("I_MEM", std::string(300, 'm')));
  const std::vector<int> order = {3, 0, -1, 2, 7, 1, 3};
  std::string out = "x";
  std::vector<uint32_t> starts(order.size());
  t_.AppendFieldsByIndex(order, '|', out, starts.data());
  std::string expected = "x";
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(starts[k], expected.size());
    expected += (order[k] >= 0 && order[k] < 4 ? t_.FieldByIndex(order[k]) : "") + "|";
  }
  EXPECT_EQ(out, expected);
  EXPECT_NE(out.find("|ab|"), std::string::npos);
  t_.GoPastEnd();
  out.clear();
  t_.AppendFieldsByIndex(order, '|', out);
  EXPECT_EQ(out, "|||||||");

  Fill({{"b", "k", "1"}, {"c", "j", "2"}});
  using C = TBaseTable::Condition;
  const std::vector<C> kind_k = {{t_.FieldIndex("I_KIND"), "K"}};
  ASSERT_TRUE(t_.FindFirstWhere(kind_k));
  EXPECT_EQ(t_.FieldValue("I_NAME"), "ab");
  ASSERT_TRUE(t_.FindNextWhere(kind_k));
  EXPECT_EQ(t_.FieldValue("I_NAME"), "b");
  EXPECT_FALSE(t_.FindNextWhere(kind_k));
  EXPECT_FALSE(t_.FindFirstWhere({{99, "k"}}));
  ASSERT_TRUE(t_.FindFirstWhere({{99, ""}, {-7, ""}, {1, "j"}}));
  EXPECT_EQ(t_.FieldValue("I_NAME"), "c");
}

// Cursors on one book share what they read of a table's definitions only while the bytes
// are the same: definitions changed in place (a name, a width, the count) are read anew by
// the next cursor, and a table made later with the same declarations keeps its own number.
TEST_F(TableTest, ChangedDefinitionsAreReadAnew) {
  Fill({{"abcdefgh", "k1", "7"}});
  const int32_t defs = t_.Entry().FieldDefs();
  std::string b = ReadWholeFile(path_);
  b[defs + kFieldDefSize + 5] = 'X';           // I_KIND becomes I_KINX
  PutInt32(&b[defs + 44], 4);                  // I_NAME is 4 bytes wide
  ASSERT_TRUE(OverwriteInPlace(path_, b));
  TBaseTable w(&db_);
  ASSERT_TRUE(w.Open("T"));
  EXPECT_EQ(w.FieldIndex("I_KIND"), -1);
  EXPECT_EQ(w.FieldIndex("i_kinx"), 1);
  EXPECT_EQ(w.Fields()[0].width, 4);
  EXPECT_EQ(w.FieldValue("I_NAME"), "abcd");
  EXPECT_EQ(t_.FieldValue("I_NAME"), "abcdefgh");  // the open cursor keeps what it read
  Poke(t_.Entry().Self() + 28, 2);
  ASSERT_TRUE(w.Open("T"));
  EXPECT_EQ(w.FieldCount(), 2);

  ASSERT_TRUE(db_.CreateTable("U", {"I_NAME String(12) key", "I_KIND String(4)",
                                    "I_NUM Integer", "I_MEM Var"}));
  TBaseTable u(&db_);
  ASSERT_TRUE(u.Open("U"));
  ASSERT_TRUE(u.Append());
  ASSERT_TRUE(u.SetFieldValue("I_MEM", "memo"));
  const std::string now = ReadWholeFile(path_);
  const int32_t slot = u.RecordOffset() + 20 + 12 + 4 + 10;
  EXPECT_EQ(static_cast<uint8_t>(now[slot + 12]), u.Entry().Number());
  EXPECT_EQ(u.Entry().Number(), 1);
  EXPECT_EQ(u.FieldValue("I_MEM"), "memo");
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// Index groups keep table order when records are inserted again and again at one place (the
// room between two order labels runs out and the table is labelled anew), and when a key
// field moves a record from one group to another.
TEST_F(TableTest, IndexesKeepTableOrderThroughInsertsAndKeyChanges) {
  Fill({{"a", "k", "1"}, {"b", "k", "2"}, {"c", "j", "3"}});
  const IndexDef by_kind = {{"I_KIND", false}};
  ASSERT_EQ(t_.IndexedRecords(by_kind, {IndexPartOf("k", false)}).size(), 2u);
  // 40 records, each put right before "c": every one lands between the last one and "c".
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(t_.FindFirstValue("I_NAME", "c"));
    ASSERT_TRUE(t_.Insert());
    ASSERT_TRUE(t_.SetFieldValue("I_NAME", std::to_string(i) + "n"));
    ASSERT_TRUE(t_.SetFieldValue("I_KIND", i % 2 == 0 ? "k" : "j"));
  }
  auto walk = [&](std::string_view kind) {
    std::vector<int32_t> recs;
    for (bool on = t_.First(); on; on = t_.Next())
      if (kind.empty() || IsSameText(t_.FieldValue("I_KIND"), kind)) recs.push_back(t_.RecordOffset());
    return recs;
  };
  EXPECT_EQ(t_.IndexedRecords(by_kind, {}), walk(""));
  EXPECT_EQ(t_.IndexedRecords(by_kind, {IndexPartOf("K", false)}), walk("k"));
  EXPECT_EQ(t_.IndexedRecords(by_kind, {IndexPartOf("j", false)}), walk("j"));
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "b"));
  ASSERT_TRUE(t_.SetFieldValue("I_KIND", "j"));
  EXPECT_EQ(t_.IndexedRecords(by_kind, {IndexPartOf("j", false)}), walk("j"));
  ASSERT_TRUE(t_.FindFirstValue("I_NAME", "b"));
  ASSERT_TRUE(t_.Delete());
  EXPECT_EQ(t_.IndexedRecords(by_kind, {}), walk(""));
  ASSERT_TRUE(t_.Clear());
  EXPECT_TRUE(t_.IndexedRecords(by_kind, {}).empty());
}

// A group moved whole to a new key (a field written into each of its records) leaves every
// index as a walk finds it: the index it moves in, another index that uses the field, a group
// it joins, and nothing written when the field is a key field.
TEST_F(TableTest, AGroupMovedWholeKeepsEveryIndexTrue) {
  Fill({{"a", "k", "1"}, {"b", "j", "1"}, {"c", "k", "1"}, {"d", "k", "2"}, {"e", "k", "5"}});
  const IndexDef by_kind = {{"I_KIND", false}, {"I_NUM", true}};
  const IndexDef by_num = {{"I_NUM", true}};
  const int num_at = t_.FieldIndex("I_NUM");
  auto key = [](const char* kind, const char* num) {
    return IndexKey{IndexPartOf(kind, false), IndexPartOf(num, true)};
  };
  auto walk = [&](const char* kind, const char* num) {
    std::vector<int32_t> recs;
    for (bool on = t_.First(); on; on = t_.Next()) {
      if ((kind[0] == '\0' || IsSameText(t_.FieldValue("I_KIND"), kind)) &&
          t_.FieldValue("I_NUM") == num)
        recs.push_back(t_.RecordOffset());
    }
    return recs;
  };
  auto expect_true = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const char* num : {"1", "2", "3", "5"}) {
      EXPECT_EQ(t_.IndexedRecords(by_num, {IndexPartOf(num, true)}), walk("", num)) << num;
      for (const char* kind : {"k", "j"})
        EXPECT_EQ(t_.IndexedRecords(by_kind, key(kind, num)), walk(kind, num)) << kind << num;
    }
  };
  expect_true("built");
  ASSERT_TRUE(t_.SetFieldOfGroup(by_kind, key("k", "1"), num_at, "3"));
  expect_true("k/1 moved to a key of its own");
  ASSERT_EQ(walk("k", "3").size(), 2u);
  ASSERT_TRUE(t_.SetFieldOfGroup(by_kind, key("k", "2"), num_at, "5"));
  expect_true("k/2 joined k/5");
  ASSERT_EQ(walk("k", "5").size(), 2u);
  EXPECT_FALSE(t_.SetFieldOfGroup(by_kind, key("k", "9"), num_at, "1"));
  EXPECT_FALSE(t_.SetFieldOfGroup(by_kind, key("k", "3"), t_.FieldIndex("I_NAME"), "x"));
  EXPECT_EQ(Names(), "a,b,c,d,e,");
  expect_true("refused");
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// A record made as bytes (the blank record with fixed fields encoded at their places) lands
// as the bytes AppendRow makes of the same values; a table with a key field refuses it.
TEST(RecordBytes, AppendedAsAppendRowWouldAndReadBack) {
  TempDir dir;
  TBaseDB db;
  ASSERT_TRUE(db.Open(dir.path() + "/f.wdb", "", "", "0"));
  ASSERT_TRUE(db.CreateTable("t", {"A Text(6)", "B Float", "V Var", "S Text(8) sec", "C Text(4)"}));
  ASSERT_TRUE(db.CreateTable("k", {"A Text(6) key"}));
  TBaseTable t(&db), by_row(&db);
  ASSERT_TRUE(t.Open("t"));
  ASSERT_TRUE(by_row.Open("t"));
  const std::vector<std::string> names = {"A", "B", "C"};
  const std::vector<std::string> values[] = {{"ab", "1.5", "xyz"}, {"abcdefgh", "", "\xb0\xa1\xb0\xa1\xb0"}};
  for (const auto& v : values) {
    ASSERT_TRUE(by_row.AppendRow(names, v));
    std::string record = t.Layout()->blank;
    for (size_t i = 0; i < names.size(); ++i) {
      const TableField& f = t.Fields()[static_cast<size_t>(t.FieldIndex(names[i]))];
      EncodeFixed(v[i], f.width, record.data() + kRecordHeadSize + f.place);
    }
    ASSERT_TRUE(t.AppendRecordBytes(record));
    const std::string made(t.RecordData(), static_cast<size_t>(t.Layout()->record_length));
    EXPECT_TRUE(made == std::string(by_row.RecordData(), made.size()));
    EXPECT_EQ(t.FieldValue("A"), by_row.FieldValue("A"));
  }
  t.GoPastEnd();
  EXPECT_EQ(t.RecordData(), nullptr);
  TBaseTable k(&db);
  ASSERT_TRUE(k.Open("k"));
  std::string record = k.Layout()->blank;
  EXPECT_FALSE(k.AppendRecordBytes(record));
  EXPECT_EQ(k.RecordCount(), 0);
}

}  // namespace
}  // namespace qirn
