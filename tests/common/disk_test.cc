// The file layer: backslash paths, UTF-8 names on disk, parts matched in any letter case,
// renames that never replace, copies named only when whole.
#include "common/disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/cp936.h"
#include "kill_points.h"
#include "test_support.h"

namespace qirn {
namespace {

TEST(Disk, BackslashPathsAndUtf8NamesOnDisk) {
  TempDir t;
  std::string folder = JoinPath(t.path(), G("帐套") + "\\sub");
  ASSERT_TRUE(ForceDirectories(folder));
  std::string file = JoinPath(folder, G("现金.txt"));
  ASSERT_TRUE(WriteWholeFile(file, G("内容")));
  // The name on disk is UTF-8 and the content is left as GBK.
  std::string on_disk = t.path() + "/帐套/sub/现金.txt";
  std::string raw;
  ASSERT_TRUE(ReadWholeFile(Utf8ToGbk(on_disk), raw));
  EXPECT_EQ(raw, G("内容"));
  auto entries = ListDir(folder, "*.TXT");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, G("现金.txt"));
}

TEST(Disk, PartsMatchInAnyLetterCaseAndNewOnesKeepTheirSpelling) {
  TempDir t;
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), "Download\\tmp")));
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "download\\TMP\\A.xls"), "x"));
  EXPECT_TRUE(FileExists(JoinPath(t.path(), "DOWNLOAD\\tmp\\a.XLS")));
  EXPECT_EQ(ListDir(JoinPath(t.path(), "Download\\tmp")).size(), 1u);
  EXPECT_EQ(ListDir(t.path()).size(), 1u);  // one folder, not two
  EXPECT_EQ(DiskPath(JoinPath(t.path(), "DOWNLOAD\\Tmp\\new.txt")), t.path() + "/Download/tmp/new.txt");
  // The name as stored, whatever case it is asked in; none for a file that is not there.
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), G("Ab帐套.Wdb")), "x"));
  EXPECT_EQ(StoredFileName(JoinPath(t.path(), G("aB帐套.wdb"))), G("Ab帐套.Wdb"));
  EXPECT_EQ(StoredFileName(JoinPath(t.path(), "DOWNLOAD\\tmp\\a.xls")), "A.xls");
  EXPECT_EQ(StoredFileName(JoinPath(t.path(), "none.wdb")), "");
  EXPECT_EQ(StoredFileName(JoinPath(t.path(), "Download")), "");  // a folder
}

TEST(Disk, RenameNeverReplacesAnExistingTarget) {
  TempDir t;
  std::string a = JoinPath(t.path(), "a.wdb"), b = JoinPath(t.path(), "b.wdb");
  WriteWholeFile(a, "A");
  WriteWholeFile(b, "B");
  EXPECT_FALSE(RenameNoReplace(a, b));
  EXPECT_EQ(ReadWholeFile(b), "B");
  EXPECT_FALSE(RenameNoReplace(a, JoinPath(t.path(), "B.WDB")));
  EXPECT_TRUE(RenameNoReplace(a, JoinPath(t.path(), "c.wdb")));
  EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), "c.wdb")), "A");
  EXPECT_FALSE(FileExists(a));
  EXPECT_FALSE(RenameNoReplace(a, JoinPath(t.path(), "d.wdb")));  // source gone
}

// A copy cut short, by a failed write or a kill, leaves nothing under the target's name, and
// a target it was to replace as it was.
TEST(Disk, ACopyIsNamedOnlyWhenWhole) {
  TempDir t;
  const std::string from = JoinPath(t.path(), "big.wdb"), to = JoinPath(t.path(), "copy.wdb"),
                    kept = JoinPath(t.path(), "kept.wdb");
  std::string bytes(size_t{16} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
  ASSERT_TRUE(WriteWholeFile(from, bytes));
  auto only_these_files = [&] {
    for (const DirEntry& e : ListDir(t.path()))
      EXPECT_TRUE(e.name == "big.wdb" || e.name == "copy.wdb" || e.name == "kept.wdb") << e.name;
  };
  auto fresh = [&] {
    DeleteFileAt(to);
    ASSERT_TRUE(WriteWholeFile(kept, "old"));
  };
  fresh();

  // Writes past the file size limit fail, as on a full disk.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    const bool any = CopyFileTo(from, to, true) || CopyFileTo(from, kept, false);
    ::_exit(any ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(FileExists(to));
  EXPECT_TRUE(ReadWholeFile(kept) == "old");
  only_these_files();

  const long kills = KillAtSpreadTimes(
      [&] { return CopyFileTo(from, to, true) && CopyFileTo(from, kept, false); },
      [&](long i) {
        EXPECT_TRUE(!FileExists(to) || ReadWholeFile(to) == bytes) << i;
        const std::string now = ReadWholeFile(kept);
        EXPECT_TRUE(now == "old" || now == bytes) << i;
        // A kill between the two steps of a replacement leaves its name beside for the
        // start-up's sweep, as the program would find it.
        DeleteBesideNames({t.path()});
        only_these_files();
      },
      8, fresh);
  EXPECT_GT(kills, 0);
  // The last kill may have come before the copies ended (a busy machine): a copy let finish.
  fresh();
  ASSERT_TRUE(CopyFileTo(from, to, true) && CopyFileTo(from, kept, false));
  EXPECT_TRUE(ReadWholeFile(to) == bytes);
  EXPECT_TRUE(ReadWholeFile(kept) == bytes);
  EXPECT_EQ(FileDateTime(to), FileDateTime(from));
  // What the sweep above clears after a kill between a replacement's two steps.
  ASSERT_TRUE(WriteWholeFile(kept + ".~1-2", "half"));
  EXPECT_EQ(DeleteBesideNames({t.path()}), 1);
  only_these_files();
}

// The start-up sweep deletes the files under a name beside a target anywhere in its trees, and
// no name a request may give is such a name: a client's picture named "p.~1-2" was answered
// "OK" and deleted at the next start. Names that only look like one stay.
TEST(Disk, TheSweepTakesNoNameARequestMayGive) {
  TempDir t;
  const struct {
    const char* name;
    bool swept;
  } cases[] = {
      {"a.wdb.~4242-1", true}, {"sub\\x.jpg.~7-30", true}, {"p.~1-2", true},
      {"p.~1-2.jpg", false},   {"p.~12", false},           {"p.~1-", false},
      {"p.~-2", false},        {".~1-2", false},           {"p.~a-2", false},
      {"p~1-2", false},        {"p.~1-2x", false},
      // Stored without the trailing dot or space: the sweep finds "q.~1-2" and "r.~3-4".
      {"q.~1-2.", true},       {"r.~3-4 ", true},          {"s.~5-6. .", true},
  };
  int swept = 0;
  for (const auto& c : cases) {
    const std::string file = JoinPath(t.path(), c.name);
    ASSERT_TRUE(ForceDirectories(ParentFolder(file)) && WriteWholeFile(file, "x")) << c.name;
    swept += c.swept;
  }
  EXPECT_EQ(DeleteBesideNames({t.path()}), swept);
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(JoinPath(t.path(), c.name)), !c.swept) << c.name;
    const std::string_view name = c.name;
    EXPECT_EQ(IsSafeName(name.substr(name.rfind('\\') + 1)), !c.swept) << c.name;
  }
}

TEST(Disk, MasksFollowWindowsWildcards) {
  const struct { const char* name; const char* mask; bool match; } cases[] = {
      {"a.wdb", "*.wdb", true}, {"A.WDB", "*.wdb", true}, {"a.wdd", "*.wdb", false},
      {"readme", "*.*", true},  {"a_2024.wbk", "a*.wbk", true}, {"ab.wbk", "a?.wbk", true},
      {"abc.wbk", "a?.wbk", false}, {"x", "x.*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Disk, SafeNamesStayInsideTheirRoot) {
  const struct { std::string name; bool safe; } cases[] = {
      {"book1", true}, {G("帐套1"), true}, {"", false}, {"..", false}, {"a..b", false},
      {"../x", false}, {"a\\b", false}, {"a/b", false}, {"c:x", false}, {"/etc", false},
      {std::string("a\tb"), false},
      // Bytes that are no code page 936 text would become "?" on disk: another name's file.
      {"\xFF\xFE", false}, {"ab\x81", false}, {G("€"), true},
      // A character a conversion lost reads "?"; a wildcard would match other files.
      {"??", false}, {Utf8ToGbk("cb\xF0\x9F\x98\x80"), false}, {"a*", false},
      // Judged as stored, without trailing dots and spaces: a name beside a target once
      // they go; a plain name stays one.
      {"a.~1-2.", false}, {"a.~1-2 ", false}, {G("帐套.~1-2. "), false}, {"a.", true},
      {"a ", true}, {"a.~1-2.wdb", true},
      // Dots and spaces alone are stored as they are: a hidden or blank name no list shows.
      {". ", false}, {" ", false}, {" . ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace qirn
