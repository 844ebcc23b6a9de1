// The undo file of a book at the table store's level: a command's changes put back when the
// book is opened after a crash (here: an undo file left behind by a copy taken mid-command),
// a damaged tail of the undo file, and the undo file following a renamed book.
#include "tablestore/undo_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

// A book with one table of ten rows.
void MakeBook(const std::string& path) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(path, "", "", "0"));
  ASSERT_TRUE(db.CreateTable("t", {"I_NO Text(10)", "I_NOTE Memo"}));
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  for (int i = 0; i < 10; ++i) t.AppendValues({"I_NO=" + std::to_string(i), "I_NOTE=n"});
}

// The files of a command caught half-way: the book and the undo file as they are while the
// command runs (copied before the scope ends), under another name.
struct HalfDone {
  std::string book, undo;
};
HalfDone CatchHalfWay(const std::string& path) {
  TBaseDB db;
  db.Open(path, "", "", "1");
  TBaseTable t(&db);
  t.Open("t");
  HalfDone h;
  {
    CommandScope scope(db);
    for (bool on = t.First(); on; on = t.Next()) t.SetFieldValue("I_NOTE", std::string(300, 'x'));
    t.First();
    t.Delete();
    t.AppendValues({"I_NO=new"});
    h.book = ReadWholeFile(path);
    h.undo = ReadWholeFile(UndoPathOf(path));
  }
  return h;
}

TEST(UndoFile, OpeningPutsBackAHalfDoneCommandAndIgnoresADamagedTail) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path);
  const std::string before = ReadWholeFile(path);
  const HalfDone h = CatchHalfWay(path);
  ASSERT_NE(h.book, before);
  ASSERT_FALSE(h.undo.empty());
  // Cut anywhere inside its last record, the undo file still puts back every range it
  // holds whole: the cut record's range was not yet overwritten when the crash came.
  const struct {
    const char* name;
    size_t cut;
  } cases[] = {{"whole", 0}, {"last record torn", 7}};
  const size_t used = h.undo.find_last_not_of('\0') + 1;  // the file has room reserved after
  for (const auto& c : cases) {
    const std::string copy = dir.path() + "/" + c.name + ".wdb";
    ASSERT_TRUE(WriteWholeFile(copy, h.book));
    ASSERT_TRUE(WriteWholeFile(UndoPathOf(copy), h.undo.substr(0, c.cut == 0 ? h.undo.size() : used - c.cut)));
    {
      TBaseDB db;
      ASSERT_TRUE(db.Open(copy, "", "", "1")) << c.name;
    }
    const std::string now = ReadWholeFile(copy);
    if (c.cut == 0) {
      EXPECT_EQ(now, before) << c.name;
    } else {
      EXPECT_EQ(now.size(), before.size()) << c.name;  // the length is in the header
    }
    EXPECT_FALSE(fs::exists(UndoPathOf(copy))) << c.name;
  }
}

// A book renamed while a command runs on it keeps its undo file beside it under the new
// name from the next command on.
TEST(UndoFile, FollowsARenamedBook) {
  TempDir dir;
  const std::string a = dir.path() + "/a.wdb", b = dir.path() + "/b.wdb";
  MakeBook(a);
  TBaseDB db;
  ASSERT_TRUE(db.Open(a, "", "", "1"));
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  {
    CommandScope scope(db);
    t.SetFieldValue("I_NOTE", "one");
    ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);
    TBaseDB other;
    ASSERT_TRUE(other.Open(b, "", "", "1"));
  }
  {
    CommandScope scope(db);
    t.SetFieldValue("I_NOTE", "two");
    EXPECT_TRUE(fs::exists(UndoPathOf(b)));
    EXPECT_FALSE(fs::exists(UndoPathOf(a)));
  }
  db.Close();
  EXPECT_FALSE(fs::exists(UndoPathOf(b)));
}

}  // namespace
}  // namespace qirn
