// Book lists with pending deletions, kept books and their recovery, book-tree copies, folder
// listings and deletions, and the small file utilities, on real files in a temporary folder.
#include "common/book_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "kill_points.h"
#include "test_support.h"

namespace qirn {
namespace {

std::string U(const std::string& gbk) { return GbkToUtf8(gbk); }

class BookFiles : public ::testing::Test {
 protected:
  void TearDown() override { ClearTestClock(); }
  std::string At(const std::string& name) const { return JoinPath(dir_.path(), name); }
  void Put(const std::string& name, const std::string& data = "x") {
    ASSERT_TRUE(WriteWholeFile(At(name), data)) << name;
  }
  // The folder's entries (UTF-8), in name order, joined by ",".
  std::string Entries(const std::string& sub = "") const {
    std::string out;
    for (const DirEntry& e : ListDir(sub.empty() ? dir_.path() : At(sub))) {
      if (!out.empty()) out += ",";
      out += U(e.name);
    }
    return out;
  }
  TempDir dir_;
};

TEST_F(BookFiles, ListingCarriesOutPendingDeletions) {
  const struct { const char* book; const char* journal; const char* mask; } kinds[] = {
      {"wdb", "wdd", "*.wdb"}, {"jdb", "jdd", "*.JDB"}};
  for (const auto& k : kinds) {
    TempDir t;
    const std::string book = k.book, journal = k.journal;
    for (const std::string& n : {"a." + book, "a." + journal, "b." + book})
      ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), n), n));
    ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "a.del"), "del"));
    EXPECT_EQ(ListBookFiles(t.path(), k.mask, true), "b." + book);
    EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), "a._db")), "a." + book);
    EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), "a._dd")), "a." + journal);
    EXPECT_FALSE(FileExists(JoinPath(t.path(), "a.del")));
    EXPECT_EQ(ListDir(t.path()).size(), 3u);
    EXPECT_EQ(ListBookFiles(t.path(), k.mask, false), "b");
  }
}

TEST_F(BookFiles, ListsJoinedByCrLfWithoutATrailingOne) {
  Put("a.wdb");
  Put("B.WDB");
  Put("c.wdd");
  Put(".hidden.wdb");
  ASSERT_TRUE(ForceDirectories(At("dir.wdb")));
  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", false), "B\r\na");
  EXPECT_EQ(ListBookFiles(JoinPath(dir_.path(), "nosuch"), "*.wdb", true), "");
}

TEST_F(BookFiles, ASecondDeletionKeepsTheEarlierKeptBook) {
  Put("a._db", "first");
  Put("a._dd", "first journal");
  Put("a.wdb", "second");
  Put("a.wdd", "second journal");
  Put("a.del", "del");
  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", true), "");
  EXPECT_EQ(Entries(), "a._db,a._dd,a_2._db,a_2._dd");
  EXPECT_EQ(ReadWholeFile(At("a._db")), "first");
  EXPECT_EQ(ReadWholeFile(At("a_2._db")), "second");
  EXPECT_EQ(ReadWholeFile(At("a_2._dd")), "second journal");

  // Both are recoverable.
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "找回2个");
  EXPECT_EQ(ReadWholeFile(At(G("a_找回1.wdb"))), "first");
  EXPECT_EQ(ReadWholeFile(At(G("a_找回1.wdd"))), "first journal");
  EXPECT_EQ(ReadWholeFile(At(G("a_2_找回1.wdb"))), "second");
}

// A kept book without a journal never comes back beside a journal it was not kept with.
TEST_F(BookFiles, ARecoveredBookTakesUpNoJournalUnderItsNewName) {
  Put("b._db", "kept");
  Put(G("b_找回1.wdd"), "another book's journal");
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "找回1个");
  EXPECT_EQ(ReadWholeFile(At(G("b_找回2.wdb"))), "kept");
  EXPECT_FALSE(FileExists(At(G("b_找回2.wdd"))));
}

// A book kept while another file takes its place (an upgrade in place), killed at any moment:
// the book stands under its name or under its upgrade's kept name, whole, and its journal stays
// where it is; nothing of it is ever kept as a deleted book that recovery would take.
TEST_F(BookFiles, ABookKeptForAnUpgradeIsKeptWholeOrNotAtAll) {
  const std::string journal(size_t{16} << 20, 'j');
  const long kills = KillAtSpreadTimes(
      [&] { return KeepBookForUpgrade(dir_.path(), "a", "wdb"); },
      [&](long i) {
        const std::string entries = Entries();
        EXPECT_TRUE(entries == "a.wdb,a.wdd" || entries == "a._ub,a.wdd") << i << entries;
        EXPECT_TRUE(ReadWholeFile(At("a.wdd")) == journal) << i;
      },
      8,
      [&] {
        for (const DirEntry& e : ListDir(dir_.path())) DeleteFileAt(At(e.name));
        Put("a.wdb", "book");
        Put("a.wdd", journal);
      });
  EXPECT_GT(kills, 0);
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "没有找回");
}

// What an upgrade of an earlier version left: a kept journal without its book.
TEST_F(BookFiles, OnlyAJournalsOwnCopyWithoutItsBookGoes) {
  // Only a journal's own copy without its book goes; every other kept journal stays.
  for (const DirEntry& e : ListDir(dir_.path())) DeleteFileAt(At(e.name));
  const struct {
    const char* name;
    const char* text;
    bool goes;
  } files[] = {{"b.wdd", "journal of b", false}, {"b._dd", "journal", true},
               {"c.jdd", "journal of c", false}, {"c_2._dd", "journal of c", true},
               {"d.wdd", "journal of d", false}, {"d._dd", "journal of e", false},
               {"e.wdd", "short", false},        {"e._dd", "shorter than this", false},
               {"f._dd", "", false},             {"g.wdd", "g", false},
               {"g._db", "kept book", false},    {"g._dd", "g", false}};
  for (const auto& f : files) Put(f.name, f.text);
  EXPECT_EQ(DeleteLoneKeptJournals(dir_.path()), 2);
  for (const auto& f : files) EXPECT_EQ(FileExists(At(f.name)), !f.goes) << f.name;
}

TEST_F(BookFiles, AMarkedBookThatCannotMoveStaysMarkedAndUnlisted) {
  Put("a.wdb", "book");
  Put("a.del", "del");
  ASSERT_EQ(::chmod(DiskPath(dir_.path()).c_str(), 0555), 0);  // renames fail
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", true), "");
  ::chmod(DiskPath(dir_.path()).c_str(), 0755);
  if (!root) {
    EXPECT_TRUE(FileExists(At("a.del")));
    EXPECT_EQ(ReadWholeFile(At("a.wdb")), "book");
  }
}

// A move whose steps failed and could not be undone at once (its plan left standing) is settled
// by a later listing inside the hold of its book's names, as the move itself ran: the journal
// goes back beside a book that requests may have open only while they are held off. A busy
// name leaves the plan for the next listing.
TEST_F(BookFiles, AMoveLeftUnderWayIsSettledOnlyWhileItsBookIsHeld) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // (name, bytes)
    std::string plan_of, plan;
    std::vector<std::string> held;
    std::string journal_back;  // the journal's name once the move is undone
  } kMoves[] = {
      {"a keep",
       {{"a.wdb", "BOOK"}, {"a._dd", "JOURNAL"}},
       "a.wdb",
       "journal\ta.wdd\ta._dd\r\nbook\ta.wdb\ta._db\r\ndrop\ta.del\r\n",
       {"a.wdb"},
       "a.wdd"},
      {"a rename",
       {{"a.wdb", "BOOK"}, {"n.wdd", "JOURNAL"}},
       "a.wdb",
       "journal\ta.wdd\tn.wdd\r\nbook\ta.wdb\tn.wdb\r\n",
       {"a.wdb", "n.wdb"},
       "a.wdd"},
      {"a recovery",
       {{"r._db", "BOOK"}, {"r_找回1.wdd", "JOURNAL"}},
       "r._db",
       "journal\tr._dd\tr_找回1.wdd\r\nbook\tr._db\tr_找回1.wdb\r\n",
       {"r_找回1.wdb"},
       "r._dd"},
  };
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.name);
    TempDir t;
    const auto at = [&](const std::string& name) { return JoinPath(t.path(), G(name.c_str())); };
    for (const auto& [name, bytes] : m.files) ASSERT_TRUE(WriteWholeFile(at(name), bytes));
    ASSERT_TRUE(WriteWholeFile(at(m.plan_of + "._mv"), G(m.plan.c_str())));
    const std::string moved_journal = m.files[1].first;

    // Busy: nothing moves, and the plan stays.
    const BookFileHold busy = [](const std::string&, const std::function<void()>&) {
      return false;
    };
    ListBookFiles(t.path(), "*.wdb", false, busy);
    EXPECT_EQ(ReadWholeFile(at(moved_journal)), "JOURNAL");
    EXPECT_TRUE(FileExists(at(m.plan_of + "._mv")));

    std::vector<std::string> held;
    const BookFileHold hold = [&](const std::string& file, const std::function<void()>& move) {
      held.push_back(GbkToUtf8(file.substr(t.path().size() + 1)));
      EXPECT_EQ(ReadWholeFile(at(moved_journal)), "JOURNAL") << "moved before " << held.back();
      move();
      return true;
    };
    ListBookFiles(t.path(), "*.wdb", false, hold);
    EXPECT_EQ(held, m.held);
    EXPECT_EQ(ReadWholeFile(at(m.journal_back)), "JOURNAL");
    EXPECT_FALSE(FileExists(at(moved_journal)));
    EXPECT_FALSE(FileExists(at(m.plan_of + "._mv")));
  }
}

// While a move of a book stands under way, no other move of that book starts: its plan, which
// alone can bring the journal back, is never written over, and the book never leaves its
// journal behind under another name.
TEST_F(BookFiles, NoMoveOfABookStartsWhileAnEarlierOneStandsUnderWay) {
  Put("a.wdb", "BOOK");
  Put("n.wdd", "JOURNAL");  // a rename to "n" stopped after its journal moved
  const std::string plan = "journal\ta.wdd\tn.wdd\r\nbook\ta.wdb\tn.wdb\r\n";
  Put("a.wdb._mv", plan);
  EXPECT_EQ(RenameBookFiles(At("a.wdb"), At("m.wdb"), ".wdd"), BookRename::kFailed);
  EXPECT_EQ(ReadWholeFile(At("a.wdb")), "BOOK");
  EXPECT_EQ(ReadWholeFile(At("a.wdb._mv")), plan);
  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", false), "a");
  EXPECT_EQ(ReadWholeFile(At("a.wdd")), "JOURNAL");
  EXPECT_EQ(RenameBookFiles(At("a.wdb"), At("m.wdb"), ".wdd"), BookRename::kRenamed);
  EXPECT_EQ(Entries(), "m.wdb,m.wdd");
}

TEST_F(BookFiles, KeptBooksArePurgedAfterThirtyDaysAndRecoverableUntilThen) {
  const DateTime now = EncodeDateTime(2024, 6, 1, 12, 0, 0);
  SetFixedClockForTests(now);
  Put("old._db");
  Put("old._dd");
  Put("a._db", "book");
  Put("a._dd", "journal");
  Put(G("a_找回1.wdb"), "taken");
  ASSERT_TRUE(SetFileDateTime(At("old._db"), now - 31));
  ASSERT_TRUE(SetFileDateTime(At("old._dd"), now - 31));
  ASSERT_TRUE(SetFileDateTime(At("a._db"), now - 29));
  ASSERT_TRUE(SetFileDateTime(At("a._dd"), now - 29));

  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", false), G("a_找回1"));
  EXPECT_FALSE(FileExists(At("old._db")));
  EXPECT_FALSE(FileExists(At("old._dd")));
  EXPECT_FALSE(PurgeDeletedBooks(dir_.path()));

  // The taken name is left alone; the next free number is used.
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "找回1个");
  EXPECT_EQ(ReadWholeFile(At(G("a_找回1.wdb"))), "taken");
  EXPECT_EQ(ReadWholeFile(At(G("a_找回2.wdb"))), "book");
  EXPECT_EQ(ReadWholeFile(At(G("a_找回2.wdd"))), "journal");
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "没有找回");

  // Thirty-one days on, the clock alone makes a kept book old enough.
  Put("b._db");
  ASSERT_TRUE(SetFileDateTime(At("b._db"), now));
  AdvanceClockForTests(31);
  EXPECT_TRUE(PurgeDeletedBooks(dir_.path()));
  EXPECT_FALSE(FileExists(At("b._db")));
}

// A marker marks the kinds of book it names, each written by the delete of that kind; one that
// names none (as earlier versions wrote it) marks both. A listing keeps only the books of its
// own kind that the marker marks, and the marker goes with the last book it marks.
TEST_F(BookFiles, AMarkerMarksTheKindsItNames) {
  const struct {
    const char* marker;
    bool account, inventory;     // marked
    const char* after_accounts;  // the marker once the account listing has run ("" gone)
  } kMarkers[] = {
      {"del", true, true, "del\r\njdb\r\n"},
      {"del\r\n", true, true, "del\r\njdb\r\n"},
      {"del\r\nwdb\r\n", true, false, ""},
      {"del\r\njdb\r\n", false, true, "del\r\njdb\r\n"},
      {"del\r\nwdb\r\njdb\r\n", true, true, "del\r\njdb\r\n"},
  };
  for (const auto& m : kMarkers) {
    SCOPED_TRACE(m.marker);
    TempDir t;
    const auto at = [&](const char* name) { return JoinPath(t.path(), name); };
    for (const char* name : {"x.wdb", "x.wdd", "x.jdb", "x.jdd"})
      ASSERT_TRUE(WriteWholeFile(at(name), name));
    ASSERT_TRUE(WriteWholeFile(at("x.del"), m.marker));
    EXPECT_EQ(BookFileStands(at("x.wdb")), !m.account);
    EXPECT_EQ(BookFileStands(at("x.jdb")), !m.inventory);
    EXPECT_EQ(ListBookFiles(t.path(), "*.wdb", false), m.account ? "" : "x");
    EXPECT_EQ(FileExists(at("x._db")), m.account);
    EXPECT_EQ(ReadWholeFile(at("x.del")), m.after_accounts);
    EXPECT_EQ(ListBookFiles(t.path(), "*.jdb", false), m.inventory ? "" : "x");
    EXPECT_FALSE(FileExists(at("x.del")));
    // Each kept book is its own kind's, with its own journal; a book not marked is whole.
    EXPECT_EQ(ReadWholeFile(at(m.account ? "x._db" : "x.wdb")), "x.wdb");
    EXPECT_EQ(ReadWholeFile(at(m.account ? "x._dd" : "x.wdd")), "x.wdd");
    const char* inventory_kept = m.account ? "x_2._db" : "x._db";
    EXPECT_EQ(ReadWholeFile(at(m.inventory ? inventory_kept : "x.jdb")), "x.jdb");
  }

  // A delete adds its kind to what the marker marks; a marker that marks the kind already is
  // left as it is.
  const struct {
    const char* before;  // "" none
    const char* book;
    const char* after;
  } kDeletes[] = {
      {"", "y.wdb", "del\r\nwdb\r\n"},
      {"", "y.jdb", "del\r\njdb\r\n"},
      {"del\r\njdb\r\n", "y.wdb", "del\r\nwdb\r\njdb\r\n"},
      {"del", "y.jdb", "del"},
  };
  for (const auto& d : kDeletes) {
    SCOPED_TRACE(std::string(d.before) + " " + d.book);
    TempDir t;
    for (const char* name : {"y.wdb", "y.jdb"})
      ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), name), name));
    if (*d.before) {
      ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "y.del"), d.before));
    }
    EXPECT_TRUE(MarkBookDeleted(JoinPath(t.path(), d.book)));
    EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), "y.del")), d.after);
    EXPECT_FALSE(BookFileStands(JoinPath(t.path(), d.book)));
  }

  // A book made under the name while the other kind's book stands marked takes no mark: the
  // marker marks that one alone.
  Put("z.jdb");
  Put("z.del", "del");
  EXPECT_TRUE(DropStaleDeleteMarker(At("z.wdb")));
  EXPECT_EQ(ReadWholeFile(At("z.del")), "del\r\njdb\r\n");
  EXPECT_FALSE(DropStaleDeleteMarker(At("z.jdb")));
  EXPECT_EQ(ReadWholeFile(At("z.del")), "del\r\njdb\r\n");
}

// Books an earlier version made under a hidden name (no list shows them) are never lost: a
// marked one is kept by the listing, a kept one is purged after thirty days as any other, and
// recovery brings them back under a name the lists show.
TEST_F(BookFiles, HiddenBooksAreKeptPurgedAndRecoveredUnderAShownName) {
  const DateTime now = EncodeDateTime(2024, 6, 1, 12, 0, 0);
  SetFixedClockForTests(now);
  Put(".h.wdb", "hidden");
  Put(".m.wdb", "marked");
  Put(".m.wdd", "marked journal");
  Put(".m.del", "del");
  Put(".k._db", "kept");
  Put(".k._dd", "kept journal");
  Put(".old._db");
  Put(".x.del", "del");  // beside no book
  ASSERT_TRUE(SetFileDateTime(At(".old._db"), now - 31));
  ASSERT_TRUE(SetFileDateTime(At(".k._db"), now - 29));

  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", false), "");
  EXPECT_EQ(Entries(), ".h.wdb,.k._db,.k._dd,.m._db,.m._dd");
  EXPECT_EQ(U(RecoverBookFiles(dir_.path(), "wdb", "wdd")), "找回2个");
  EXPECT_EQ(ListBookFiles(dir_.path(), "*.wdb", false), G("k_找回1\r\nm_找回1"));
  EXPECT_EQ(ReadWholeFile(At(G("k_找回1.wdb"))), "kept");
  EXPECT_EQ(ReadWholeFile(At(G("k_找回1.wdd"))), "kept journal");
  EXPECT_EQ(ReadWholeFile(At(G("m_找回1.wdb"))), "marked");
  EXPECT_EQ(ReadWholeFile(At(G("m_找回1.wdd"))), "marked journal");
  EXPECT_EQ(ReadWholeFile(At(".h.wdb")), "hidden");
}

TEST_F(BookFiles, FixedBookComesFirst) {
  Put("a.jdb");
  Put("b.jdb");
  Put("c.jdb");
  EXPECT_EQ(ListBooksFixedFirst(dir_.path(), "*.jdb", false), "a\r\nb\r\nc");
  EXPECT_EQ(FixedBookText(dir_.path()), "");
  Put("_fixeddb_.ini", "  B\tnote\r\n");
  EXPECT_EQ(FixedBookText(dir_.path()), "B\tnote");
  EXPECT_EQ(ListBooksFixedFirst(dir_.path(), "*.jdb", false), "B\tnote\r\na\r\nc\r\n");
}

TEST_F(BookFiles, CopyBooksTreeByWholeMegabytes) {
  namespace fs = std::filesystem;
  const std::string src = At("src"), dst = At("dst");
  ASSERT_TRUE(ForceDirectories(JoinPath(src, "g1")));
  ASSERT_TRUE(ForceDirectories(JoinPath(src, ".hidden")));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, "g1\\small.WDB"), "small"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, "g1\\small.wdd"), "journal"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, G("示例.wdb")), "sample"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, ".hidden\\h.wdb"), "h"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, "almost.wdb"), ""));
  ASSERT_TRUE(WriteWholeFile(JoinPath(src, "big.wdb"), ""));
  fs::resize_file(DiskPath(JoinPath(src, "almost.wdb")), 1048575);
  fs::resize_file(DiskPath(JoinPath(src, "big.wdb")), 1048576);
  ASSERT_TRUE(ForceDirectories(dst));
  ASSERT_TRUE(WriteWholeFile(JoinPath(dst, "almost.wdb"), "old"));

  TextList too_large;
  CopyBooksTree(src, dst, 1, too_large);
  EXPECT_EQ(too_large, TextList{G("文件太大:") + JoinPath(src, "big.wdb")});
  EXPECT_EQ(FileSizeOf(JoinPath(dst, "almost.wdb")), 1048575);  // replaced
  EXPECT_EQ(ReadWholeFile(JoinPath(dst, "g1\\small.WDB")), "small");
  EXPECT_FALSE(FileExists(JoinPath(dst, "g1\\small.wdd")));
  EXPECT_FALSE(FileExists(JoinPath(dst, G("示例.wdb"))));
  EXPECT_FALSE(FileExists(JoinPath(dst, "big.wdb")));
  EXPECT_FALSE(DirExists(JoinPath(dst, ".hidden")));
}

TEST_F(BookFiles, FolderListings) {
  Put("a.txt");
  Put("B.TXT");
  Put("c.dat");
  Put("noext");
  Put(".hidden.txt");
  ASSERT_TRUE(ForceDirectories(At("sub.txt")));
  EXPECT_EQ(ListFiles(dir_.path(), "*.txt", true), "B.TXT\r\na.txt");
  EXPECT_EQ(ListFiles(dir_.path(), "*.txt", false), "B\r\na");
  EXPECT_EQ(ListFilesByExt(dir_.path(), " txt , DAT"), "B.TXT\r\na.txt\r\nc.dat\r\n");
  EXPECT_EQ(ListFilesByExt(dir_.path(), "xls"), "");
  EXPECT_EQ(CountFiles(dir_.path(), "*.*"), 4);
  EXPECT_EQ(CountFiles(dir_.path(), "*.txt"), 2);
}

TEST_F(BookFiles, TreeWalks) {
  namespace fs = std::filesystem;
  Put("top.wdb", "12345");
  ASSERT_TRUE(ForceDirectories(At("g\\deep")));
  ASSERT_TRUE(ForceDirectories(At(".git")));
  Put("g\\one.wdd", "1");
  Put("g\\deep\\two.txt", "22");
  Put(".git\\cfg", "333");
  Put("g\\big.bin", "");
  fs::resize_file(DiskPath(At("g\\big.bin")), 5LL * 1024 * 1048576);  // sparse, 5 GiB
  // A link back to the top must not be walked into.
  fs::create_directory_symlink(DiskPath(dir_.path()), DiskPath(At("g\\loop")));

  TextList all;
  ListFilesTree(dir_.path(), all);  // enters every folder, ".git" too
  EXPECT_EQ(all, (TextList{At(".git\\cfg"), At("g\\big.bin"), At("g\\deep\\two.txt"),
                           At("g\\one.wdd"), At("top.wdb")}));

  TextList relative;
  ListFilesRelative(dir_.path(), "p", relative);
  EXPECT_EQ(relative, (TextList{"p\\.git", "p\\g\\big.bin", "p\\g\\deep\\two.txt", "p\\g\\loop",
                                "p\\g\\one.wdd", "p\\top.wdb"}));

  TextList large;
  ListLargeFiles(dir_.path(), 4000, large);
  EXPECT_EQ(large, TextList{At("g\\big.bin") + "=5120"});

  TextList found;
  FindFilesByNamePart(dir_.path(), "o", found);
  EXPECT_EQ(found, (TextList{At("g\\deep\\two.txt"), At("g\\loop"), At("g\\one.wdd"),
                            At("top.wdb")}));
  found.clear();
  FindFilesByNamePart(dir_.path(), "one.wdd.bak", found);  // a name held in the text
  EXPECT_EQ(found, TextList{At("g\\one.wdd")});

  // 64-bit total; ".git" is not entered.
  EXPECT_EQ(FolderSize(dir_.path()), 5LL * 1024 * 1048576 + 5 + 1 + 2);
  EXPECT_EQ(FolderSizeMB(dir_.path()), 5120);
}

TEST_F(BookFiles, TreeDeletions) {
  TempDir outside;
  ASSERT_TRUE(WriteWholeFile(JoinPath(outside.path(), "keep.wdd"), "safe"));
  Put("a.wdd");
  Put("b.WDC");
  ASSERT_TRUE(ForceDirectories(At("g\\.h")));
  Put("g\\c.Wdd");
  Put("g\\d.wdb");
  Put("g\\.h\\e.wdd");
  std::filesystem::create_directory_symlink(DiskPath(outside.path()), DiskPath(At("g\\out")));

  DeleteJournalsTree(dir_.path());
  EXPECT_FALSE(FileExists(At("a.wdd")));
  EXPECT_FALSE(FileExists(At("g\\c.Wdd")));
  EXPECT_TRUE(FileExists(At("g\\.h\\e.wdd")));  // a dot-folder is not entered
  EXPECT_TRUE(FileExists(JoinPath(outside.path(), "keep.wdd")));
  DeleteWdcTree(dir_.path());
  EXPECT_FALSE(FileExists(At("b.WDC")));
  EXPECT_TRUE(FileExists(At("g\\d.wdb")));

  EXPECT_TRUE(DeleteTree(At("g"), false));
  EXPECT_EQ(Entries("g"), ".h");
  EXPECT_EQ(Entries("g\\.h"), "");
  Put("g\\f");
  EXPECT_TRUE(DeleteTree(At("g"), true));
  EXPECT_FALSE(DirExists(At("g")));
  // The link was removed, never followed.
  EXPECT_EQ(ReadWholeFile(JoinPath(outside.path(), "keep.wdd")), "safe");
}

TEST_F(BookFiles, TextFiles) {
  EXPECT_TRUE(SaveText("a\nb\r\nc", At("t.txt")));
  EXPECT_EQ(ReadWholeFile(At("t.txt")), "a\r\nb\r\nc\r\n");
  Put("lf.txt", "x\ny\rz");
  EXPECT_EQ(LoadText(At("lf.txt")), "x\r\ny\r\nz\r\n");
  EXPECT_EQ(LoadText(At("missing")), "");
  EXPECT_THROW(SaveText("a", At("nosuch\\t.txt")), FileError);

  TextList list{"stale"};
  EXPECT_TRUE(LoadListFromFile(list, At("lf.txt")));
  EXPECT_EQ(list, (TextList{"x", "y", "z"}));
  EXPECT_FALSE(LoadListFromFile(list, At("missing")));
  EXPECT_TRUE(list.empty());

  EXPECT_EQ(SaveInitScriptHead({"h1", "h2", "db_init_end", "rest"}, At("head.txt")), 2);
  EXPECT_EQ(ReadWholeFile(At("head.txt")), "h1\r\nh2\r\n");
  EXPECT_EQ(SaveInitScriptHead({"DB_Init_End", "rest"}, At("none.txt")), 0);
  EXPECT_EQ(SaveInitScriptHead({"a", "b"}, At("none.txt")), -1);
  EXPECT_FALSE(FileExists(At("none.txt")));
}

TEST_F(BookFiles, HexFiles) {
  EXPECT_TRUE(HexToFile("00417fFFa", At("h.bin")));  // odd last digit ignored
  EXPECT_EQ(ReadWholeFile(At("h.bin")), std::string("\x00\x41\x7f\xff", 4));
  EXPECT_EQ(FileToHex(At("h.bin")), "00417FFF");
  // A pair that is not hex writes nothing.
  EXPECT_FALSE(HexToFile("41ZZ42", At("bad.bin")));
  EXPECT_FALSE(FileExists(At("bad.bin")));
  EXPECT_THROW(FileToHex(At("missing")), FileError);
  EXPECT_THROW(HexToFile("41", At("nosuch\\x.bin")), FileError);
}

TEST_F(BookFiles, FileStateQuestions) {
  Put("f.wdb");
  EXPECT_FALSE(FileInUse(At("f.wdb")));
  EXPECT_FALSE(FileInUse(At("missing")));
  const int fd = ::open(DiskPath(At("f.wdb")).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  EXPECT_TRUE(FileInUse(At("f.wdb")));
  ::close(fd);
  EXPECT_FALSE(FileInUse(At("f.wdb")));

  // Held open by any process, as the system's records of open files show it: another
  // process's descriptor counts as well as this one's, a lock or not.
  EXPECT_FALSE(FileHeldOpen(At("f.wdb")));
  EXPECT_FALSE(FileHeldOpen(At("missing")));
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string path = DiskPath(At("f.wdb"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);  // the parent's close of its end then ends the read below
    const int held = ::open(path.c_str(), O_RDONLY);
    char c = held >= 0 ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  EXPECT_EQ(opened, '1');
  EXPECT_TRUE(FileHeldOpen(At("f.wdb")));
  EXPECT_FALSE(FileInUse(At("f.wdb")));  // no lock: the other question does not see it
  ::close(release[1]);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(FileHeldOpen(At("f.wdb")));
  const int mine = ::open(path.c_str(), O_RDONLY);
  EXPECT_TRUE(FileHeldOpen(At("f.wdb")));
  ::close(mine);
  for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);

  ASSERT_TRUE(SetFileDateTime(At("f.wdb"), EncodeDateTime(2024, 3, 5, 8, 7, 7)));
  EXPECT_EQ(DateTimeText(FileDate(At("f.wdb"))), "2024-03-05 08_07_06");
  EXPECT_EQ(FileDate(At("missing")), 0);

  ASSERT_EQ(::chmod(DiskPath(At("f.wdb")).c_str(), 0444), 0);
  EXPECT_TRUE(ClearReadOnly(At("f.wdb")));
  EXPECT_EQ(::access(DiskPath(At("f.wdb")).c_str(), W_OK), 0);
  EXPECT_FALSE(ClearReadOnly(At("missing")));
}

TEST_F(BookFiles, BackupNames) {
  const struct { const char* name; const char* prefix; int out; } cases[] = {
      {"帐套1_2024-03-05.wbk", "帐套1", 1},
      {"帐套1_2024-03-05_2.wbk", "帐套1", 2},
      {"帐套1_2009-03-05.wbk", "帐套1", 0},
      {"帐套1_2024-13-05.wbk", "帐套1", 0},
      {"帐套1_2024-3-32.wbk", "帐套1", 0},
      {"帐套1_2024-3-5_.wbk", "帐套1", 1},
      {"XYZAB_2024-03-05", "帐套1", 1},  // the prefix is skipped unread
      {"帐套1", "帐套1", 0},
      {"帐套1_x.wbk", "帐套1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBackupName(G(c.name), G(c.prefix)), c.out) << c.name;
}

}  // namespace
}  // namespace qirn
