// The row marks: every door that moves a row off its key marks it (and only that), the marks
// stay out of every generic reader and writer, a page older than the marks kept finds its row
// gone, and the book made again from its journal holds the same marks.
#include <gtest/gtest.h>

#include <functional>

#include "inventory/row_marks.h"
#include "tests/inventory/journal_rebuild.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

// A book with goods, opening stock, a money account, a bill of materials, an edited note and
// departments, each row made through the doors a client uses.
void Fill(TJxcData& b) {
  for (const char* g : {"i_no=A1\r\ni_name=苹果\r\n", "i_no=A2\r\ni_name=梨\r\n",
                        "i_no=A3\r\ni_name=桃\r\n"}) {
    ASSERT_EQ(b.table_add("wareno", "i_no", G(g)), "R=OK");
  }
  ASSERT_EQ(b.table_mod_add("bg", "i_no,i_lib", G("i_no=A1\r\ni_lib=总仓\r\ni_num=3\r\n")), "R=OK");
  ASSERT_EQ(b.table_mod_add("bg", "i_no,i_lib", G("i_no=A2\r\ni_lib=分仓\r\ni_num=4\r\n")), "R=OK");
  for (const char* a : {"i_no=K1\r\ni_j=5\r\n", "i_no=K1\r\ni_j=6\r\n", "i_no=K2\r\ni_j=7\r\n"}) {
    ASSERT_EQ(b.table_add("acc", "", a), "R=OK");
  }
  ASSERT_EQ(b.save_Bom("P1", "F=i_no\ti_num\r\nV=A1\t2\r\n"), "R=OK");
  ASSERT_EQ(b.save_Bom("P2", "F=i_no\ti_num\r\nV=A2\t1\r\n"), "R=OK");
  ASSERT_EQ(b.set_base1("mynote", "x"), "1");
  ASSERT_EQ(b.set_table_list_one("dept", "i_dept", "d1\r\nd2\r\nd3\r\n"), "OK");
}

struct Key {
  const char* table;
  const char* field;
  const char* value;  // UTF-8
};

TEST(RowMarks, EachDoorThatMovesARowOffItsKeyMarksItAndNoOther) {
  const struct {
    const char* door;
    std::function<std::string(TJxcData&)> run;
    const char* reply;
    std::vector<Key> gone;  // empty: the door marks nothing
    std::vector<Key> kept;
  } cases[] = {
      {"table_del", [](TJxcData& b) { return b.table_del("wareno", "i_no", " A1 "); }, "R=OK",
       // The row leaves every key it held: a page that named it by its name finds it gone too.
       {{"wareno", "i_no", "a1"}, {"WareNo", "I_NAME", "苹果"}},
       {{"wareno", "i_no", "A2"}, {"dept", "i_no", "A1"}}},
      {"table_mod giving another key",
       [](TJxcData& b) { return b.table_mod("wareno", "i_no", "A2", G("i_no=B2\r\n")); }, "R=OK",
       {{"wareno", "i_no", "A2"}},
       {{"wareno", "i_no", "B2"}, {"wareno", "i_name", "梨"}, {"wareno", "i_no", "A3"}}},
      {"table_mod of other fields",
       [](TJxcData& b) { return b.table_mod("wareno", "i_no", "A3", G("i_no=a3\r\ni_name=油桃\r\n")); },
       "R=OK", {}, {{"wareno", "i_no", "A3"}}},
      {"table_mod_add of a zero opening",
       [](TJxcData& b) {
         return b.table_mod_add("bg", "i_no,i_lib", G("i_no=A1\r\ni_lib=总仓\r\ni_num=0\r\n"));
       },
       "R=OK", {{"bg", "i_lib", "总仓"}, {"bg", "i_no", "A1"}}, {{"bg", "i_lib", "分仓"}}},
      {"table_mod_add of an opening",
       [](TJxcData& b) {
         return b.table_mod_add("bg", "i_no,i_lib", G("i_no=A2\r\ni_lib=分仓\r\ni_num=8\r\n"));
       },
       "R=OK", {}, {{"bg", "i_no", "A2"}}},
      {"set_table_list_one", [](TJxcData& b) { return b.set_table_list_one("dept", "i_dept", "d3\r\nD1\r\n"); },
       "OK", {{"dept", "i_dept", "d2"}}, {{"dept", "i_dept", "d1"}, {"dept", "i_dept", "d3"}}},
      {"del_acc", [](TJxcData& b) { return b.del_acc("K1"); }, "", {{"acc", "i_no", "K1"}},
       {{"acc", "i_no", "K2"}}},
      {"save_Bom", [](TJxcData& b) { return b.save_Bom("P1", "F=i_no\ti_num\r\nV=A1\t3\r\n"); },
       "R=OK", {{"bom", "i_proj", "P1"}}, {{"bom", "i_proj", "P2"}}},
      {"del_bill_names", [](TJxcData& b) { return b.del_bill_names(); }, "1",
       {{"base1", "i_name", "mynote"}}, {{"base1", "i_name", "单位名称"}}},
      {"table_add", [](TJxcData& b) { return b.table_add("wareno", "i_no", "i_no=A9\r\n"); }, "R=OK",
       {}, {{"wareno", "i_no", "A9"}}},
  };
  for (const auto& c : cases) {
    JxcTestBook t;
    Fill(t.book);
    TBaseDB& db = *t.book.BookDb;
    const int64_t read_at = RowMarkGeneration(db);
    EXPECT_EQ(c.run(t.book), G(c.reply)) << c.door;
    EXPECT_EQ(RowMarkGeneration(db), read_at + (c.gone.empty() ? 0 : 1)) << c.door;
    EXPECT_EQ(t.book.RowMark(), std::to_string(RowMarkGeneration(db))) << c.door;
    for (const Key& k : c.gone) {
      EXPECT_TRUE(RowLeftSince(db, read_at, k.table, k.field, G(k.value))) << c.door << " " << k.value;
      // A page that read after the step finds nothing moved.
      EXPECT_FALSE(RowLeftSince(db, RowMarkGeneration(db), k.table, k.field, G(k.value))) << c.door;
    }
    for (const Key& k : c.kept) {
      EXPECT_FALSE(RowLeftSince(db, read_at, k.table, k.field, G(k.value))) << c.door << " " << k.value;
    }
  }
}

TEST(RowMarks, KeptOutOfEveryGenericReaderAndWriter) {
  JxcTestBook t;
  ASSERT_EQ(t.book.table_add("config", "i_name", "i_name=mine\r\ni_val=1\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_add("wareno", "i_no", "i_no=A1\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_del("wareno", "i_no", "A1"), "R=OK");
  const std::string marks = RowMarksText(t.book.BookDb.get());
  ASSERT_NE(marks.find("A1"), std::string::npos) << marks;
  auto refused = [](const char* name) {
    return G("R=记录标记[") + name + G("]只由删除或改动记录的命令写入，不能修改或删除");
  };
  const std::string refusal = refused("row_marks");
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {t.book.table_add("config", "i_name", "i_name=ROW_MARKS \r\ni_val=1\r\n"), refused("ROW_MARKS")},
      {t.book.table_mod("config", "i_name", "row_marks", "i_val=1\r\n"), refusal},
      {t.book.table_mod("config", "i_name", "mine", "i_name=row_marks\r\n"), refusal},
      {t.book.table_del("config", "i_name", "row_marks"), refusal},
      {t.book.table_mod_add("config", "i_name", "i_name=row_marks\r\ni_val=1\r\n"), refusal},
      {t.book.save_config("row_marks=1\r\n"), "R=OK"},
      {t.book.set_config_table("row_marks=1\r\n"), "R=OK"},
      {t.book.set_table_list_one("config", "i_name", "mine\r\nrow_marks\r\n"), "OK"},
      {t.book.get_table_count("config"), "1"},
      {t.book.get_table_list_one("config", "i_name"), "mine\r\n"},
      {t.book.get_field_value("config", "i_name", "row_marks", "i_val"), ""},
      {t.book.record_value("config", "i_name=row_marks"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  for (const std::string& read : {t.book.get_table_Text("config"), t.book.read_config(),
                                  t.book.table_value("config", "", "", "")}) {
    EXPECT_EQ(read.find("row_marks"), std::string::npos) << read;
  }
  // The settings rewritten whole leave the marks as they were, the step that marked them too.
  EXPECT_EQ(RowMarksText(t.book.BookDb.get()), marks);
}

TEST(RowMarks, APageOlderThanTheMarksKeptFindsItsRowGone) {
  JxcTestBook t;
  TBaseDB& db = *t.book.BookDb;
  ASSERT_EQ(t.book.table_add("wareno", "i_no", "i_no=KEEP\r\n"), "R=OK");
  const int64_t first = RowMarkGeneration(db);
  // Wide rows, so that the log is bounded by its bytes before its count.
  std::string wide;
  for (const char* f : {"i_type", "i_url", "i_addr", "i_name", "i_mem", "i_bank", "i_bankname"})
    wide += std::string(f) + "=" + std::string(100, 'x') + "\r\n";
  for (int i = 0; i < 150; ++i) {
    const std::string no = "G" + std::to_string(i);
    ASSERT_EQ(t.book.table_add("client", "i_no", "i_no=" + no + "\r\n" + wide), "R=OK");
    ASSERT_EQ(t.book.table_del("client", "i_no", no), "R=OK");
  }
  const int64_t last = RowMarkGeneration(db);
  EXPECT_EQ(last, first + 150);
  EXPECT_LE(RowMarksText(&db).size(), 48u * 1024);
  EXPECT_TRUE(RowLeftSince(db, first, "wareno", "i_no", "KEEP"));
  EXPECT_FALSE(RowLeftSince(db, last - 5, "wareno", "i_no", "KEEP"));
  EXPECT_TRUE(RowLeftSince(db, last - 5, "client", "i_no", "G147"));
  // A mark past the book's generation was read from another book of the name.
  EXPECT_TRUE(RowLeftSince(db, last + 1, "wareno", "i_no", "KEEP"));
  EXPECT_TRUE(RowLeftSince(db, -1, "wareno", "i_no", "KEEP"));
}

TEST(RowMarks, TheBookMadeAgainFromItsJournalHoldsTheSameMarks) {
  JxcTestBook t;
  Fill(t.book);
  // Keys that hold the bytes the log parts its text with, and a double-byte key.
  ASSERT_EQ(t.book.table_add("wareno", "i_no", "i_no=a&b=c%d\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_del("wareno", "i_no", "a&b=c%d"), "R=OK");
  ASSERT_EQ(t.book.table_mod("wareno", "i_no", "A2", G("i_no=乙2\r\n")), "R=OK");
  ASSERT_EQ(t.book.table_del("wareno", "i_no", G("乙2")), "R=OK");
  ASSERT_EQ(t.book.table_mod_add("bg", "i_no,i_lib", G("i_no=A1\r\ni_lib=总仓\r\ni_num=0\r\n")), "R=OK");
  ASSERT_EQ(t.book.set_table_list_one("dept", "i_dept", "d1\r\n"), "OK");
  ASSERT_EQ(t.book.del_acc("K1"), "");
  ASSERT_EQ(t.book.save_Bom("P1", "F=i_no\ti_num\r\nV=A3\t1\r\n"), "R=OK");
  ASSERT_EQ(t.book.del_bill_names(), "1");
  TBaseDB& db = *t.book.BookDb;
  EXPECT_EQ(RowMarkGeneration(db), 8);
  EXPECT_TRUE(RowLeftSince(db, 0, "wareno", "i_no", "A&B=C%D"));
  EXPECT_TRUE(RowLeftSince(db, 0, "wareno", "i_no", G("乙2")));
  EXPECT_FALSE(RowLeftSince(db, 0, "wareno", "i_no", G("乙")));
  db.Settle();
  TempDir again;
  const std::string file = JoinPath(again.path(), "r.jdb");
  TJxcData rebuilt;
  ASSERT_EQ(rebuilt.NewBook(file, "op_name=x\r\n"), "R=OK");
  ASSERT_EQ(rebuilt.OpenBook(file), "1");
  ASSERT_TRUE(RebuildFromJournal(ReadWholeFile(JournalPathOf(t.file)), rebuilt));
  EXPECT_EQ(RowMarksText(rebuilt.BookDb.get()), RowMarksText(&db));
  EXPECT_EQ(RowMarkGeneration(*rebuilt.BookDb), 8);
}

}  // namespace
}  // namespace qirn
