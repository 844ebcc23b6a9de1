// What commands killed part way leave beside the books, cleared when the server starts (no
// command runs then): temporary names of new books, copies and backups in every book folder,
// a journal copied aside for a book that was never moved, a rebuild's staging place; and
// nothing else.
#include <gtest/gtest.h>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/book_pool.h"
#include "server/routes/desktop_routes.h"
#include "server/window/main_window.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

void Put(const std::string& file, const std::string& text = "x") {
  ASSERT_TRUE(ForceDirectories(ParentFolder(file))) << file;
  ASSERT_TRUE(WriteWholeFile(file, text)) << file;
}

TEST(StartUp, ClearsWhatKilledCommandsLeftInEveryBookFolder) {
  TempDir root, inventory, moved;
  const std::string group = JoinPath(root.path(), "userdata\\g1");
  Put(JoinPath(root.path(), "userdata\\g2\\move_path.txt"), moved.path());
  Put(JoinPath(root.path(), "qirnsrv.ini"), "jxc_path=" + inventory.path() + "\r\n");

  // A real book, and the half copy of its journal that an upgrade in place killed while it
  // copied the journal aside left.
  const std::string book = JoinPath(root.path(), "u.wdb");
  {
    TBaseData b;
    ASSERT_EQ(b.CreateBook(JoinPath(root.path(), "modal"), book, CreationText()), "R=OK");
  }
  const std::string journal = ReadWholeFile(JoinPath(root.path(), "u.wdd"));
  ASSERT_GT(journal.size(), 2u);
  Put(JoinPath(root.path(), "u._dd"), journal.substr(0, journal.size() / 2));

  const std::string left[] = {
      JoinPath(root.path(), "a.wdb_new"),
      JoinPath(root.path(), "a.wdb_new-undo"),
      JoinPath(root.path(), "B2025.4242-1.wdb_next"),
      JoinPath(root.path(), "backup\\a_2024-03-07.wbk_part"),
      JoinPath(root.path(), G("B_修复_2024_5_6.wdb.stage\\1\\转\\a.txt")),
      JoinPath(group, "c.wdb_upgrade"),
      JoinPath(group, "c._ub"),
      JoinPath(group, "backup\\c_2024-03-07.wbk_part"),
      JoinPath(moved.path(), "d.wdb_rebuild"),
      JoinPath(moved.path(), "d.wdb_import"),
      JoinPath(inventory.path(), "n.4242-1.jdb_carry"),
      JoinPath(inventory.path(), "b.jdb_new"),
      JoinPath(inventory.path(), "backup\\b_2024-03-07.jbk_part"),
  };
  const std::string kept[] = {
      JoinPath(root.path(), "a.wdb"),
      JoinPath(root.path(), "a.wdd"),
      JoinPath(root.path(), "k._db"),
      JoinPath(root.path(), "k._dd"),
      JoinPath(root.path(), "z._dd"),
      JoinPath(root.path(), "notes.wdb_newer"),
      JoinPath(root.path(), "backup\\a_2024-03-07.wbk"),
      JoinPath(root.path(), "temp\\x.wdb_new"),
      JoinPath(group, "c.wdb"),
      JoinPath(moved.path(), "d.wdb"),
      JoinPath(inventory.path(), "b.jdb"),
  };
  for (const std::string& file : left) Put(file);
  for (const std::string& file : kept) Put(file);
  // Journals with no book beside them, as a delete or a rename cut between a book and its
  // journal leaves them; and the journal of a book that an upgrade in place, killed between
  // its renames, had moved away.
  const std::string lone[] = {JoinPath(root.path(), "e.wdd"), JoinPath(group, "f.jdd"),
                              JoinPath(inventory.path(), "h.jdd")};
  for (const std::string& file : lone) Put(file, "a lone journal");
  Put(JoinPath(root.path(), "v.wdb_upgrade"), ReadWholeFile(book));
  Put(JoinPath(root.path(), "v._db"), ReadWholeFile(book));
  Put(JoinPath(root.path(), "v.wdd"), journal);

  MainWindow window(LoopbackOptions(root.path()));
  BookService books(window, 4);
  InstallBookRoutes(window, books);
  ASSERT_TRUE(window.Start());
  for (const std::string& file : left) EXPECT_FALSE(FileExists(file)) << GbkToUtf8(file);
  EXPECT_FALSE(FileExists(JoinPath(root.path(), "u._dd")));
  EXPECT_FALSE(DirExists(JoinPath(root.path(), G("B_修复_2024_5_6.wdb.stage"))));
  for (const std::string& file : kept) EXPECT_TRUE(FileExists(file)) << GbkToUtf8(file);
  EXPECT_TRUE(FileExists(book));
  // The lone journals are set aside whole, for no later book of their names to go on with;
  // the upgraded book is back under its name with its journal.
  for (const std::string& file : lone) {
    EXPECT_FALSE(FileExists(file)) << GbkToUtf8(file);
    EXPECT_EQ(ReadWholeFile(file + ".aside"), "a lone journal") << GbkToUtf8(file);
  }
  EXPECT_TRUE(FileExists(JoinPath(root.path(), "v.wdb")));
  EXPECT_TRUE(ReadWholeFile(JoinPath(root.path(), "v.wdd")) == journal);

  // The upgrade leaves nothing of the book it replaced, and its journal goes on.
  EXPECT_EQ(DoDbCopyTo(books, "", {{"DBName", "u"}, {"ver", "1"}, {"verb", "2"}}), "ok");
  EXPECT_FALSE(FileExists(JoinPath(root.path(), "u._ub")));
  EXPECT_FALSE(FileExists(JoinPath(root.path(), "u._dd")));
  EXPECT_TRUE(ReadWholeFile(JoinPath(root.path(), "u.wdd")) == journal);
  window.Close();
}

}  // namespace
}  // namespace qirn
