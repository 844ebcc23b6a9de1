// New books under temporary names: a name of a command's own for a book two commands may name
// at once, and the start-up clean-up of what killed commands left under temporary names.
#include "tablestore/part_book.h"

#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "test_support.h"

namespace qirn {
namespace {

TEST(PartBook, TwoCommandsNamingOneBookWriteAndNameOnlyTheirOwnPart) {
  TempDir t;
  const std::string file = JoinPath(t.path(), "n.jdb");
  PartBook first(file, part_ext::kCarry, true), second(file, part_ext::kCarry, true);
  EXPECT_NE(first.part(), second.part());
  ASSERT_TRUE(WriteWholeFile(first.part(), "first, whole"));
  second.Clear();  // a command starting over clears its own part only
  ASSERT_TRUE(WriteWholeFile(second.part(), "second, half"));
  EXPECT_TRUE(first.Place());
  EXPECT_EQ(ReadWholeFile(file), "first, whole");
  EXPECT_FALSE(second.Place());  // the name is taken; the part goes
  EXPECT_EQ(ReadWholeFile(file), "first, whole");
  EXPECT_EQ(ListDir(t.path()).size(), 1u);
}

TEST(PartBook, TheStartUpClearsEveryTemporaryNameAndNothingElse) {
  TempDir t;
  const char* const left[] = {
      "a.wdb_new",     "a.WDB_IMPORT",     "a.wdb_copy",          "a.wdb_upgrade",
      "a.wdb_rebuild", "a.7.wdb_next",     "a.7.wdb_next-undo",   "a_2024-01-01.wbk_part",
      "b.jdb_new",     "b.3.jdb_carry",    "b.jdb_carry-undo",    "b_2024-01-01.jbk_part",
      "账套.wdb_new"};
  const char* const kept[] = {"a.wdb",     "a.wdd",         "a.wdb-undo", "b.jdb",
                              "a.wbk",     "a.wdb_newer",   ".wdb_new",   "a._db",
                              "notes.txt", "wdb_next"};
  for (const char* name : left) ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), G(name)), "x"));
  for (const char* name : kept) ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), G(name)), "x"));
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), "folder.wdb_new")));
  EXPECT_EQ(DeleteLeftParts(t.path()), static_cast<int>(std::size(left)));
  for (const char* name : left) EXPECT_FALSE(FileExists(JoinPath(t.path(), G(name)))) << name;
  for (const char* name : kept) EXPECT_TRUE(FileExists(JoinPath(t.path(), G(name)))) << name;
  EXPECT_TRUE(DirExists(JoinPath(t.path(), "folder.wdb_new")));
}

}  // namespace
}  // namespace qirn
