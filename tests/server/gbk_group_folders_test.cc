// Groups of a public server whose names hold a double-byte character with a second byte that
// reads as "\" or as a letter: each group's books stay in its own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/cp936.h"
#include "common/disk.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// The entries of a folder as they lie on disk (UTF-8).
std::set<std::string> OnDisk(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(DiskPath(folder)))
    out.insert(e.path().filename().string());
  return out;
}

TEST(GbkGroups, EachGroupWritesIntoItsOwnFolder) {
  LoopbackServer s(/*developer=*/true);
  ASSERT_TRUE(s.started);
  s.window->SetPublicServer(true);
  // 誠, 錦 and 運 end in byte 0x5C; 0x81 0x41 and 0x81 0x61 differ only in a second byte that
  // reads as "A" or "a".
  const std::string groups[] = {G("誠"), G("誠jpg"), G("錦"), G("運"), "\x81\x41", "\x81\x61"};
  for (const std::string& g : groups) {
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("acct", g)), "R=OK") << GbkToUtf8(g);
  }
  std::set<std::string> want;
  for (const std::string& g : groups) {
    SCOPED_TRACE(GbkToUtf8(g));
    want.insert(GbkToUtf8(g));
    const std::string folder = s.File("userdata\\" + g);
    EXPECT_TRUE(FileExists(JoinPath(folder, "acct.wdb")));
    EXPECT_EQ(s.Desktop("/GetBookNames", {{"GPName", g}}), "acct");
    EXPECT_EQ(s.Desktop("/BookExists", {{"GPName", g}, {"DBName", "acct"}}), "R=1");
  }
  // One folder a group beside each other, and nothing else in userdata.
  EXPECT_EQ(OnDisk(s.File("userdata")), want);
  // A book deleted in one group is gone from that group only.
  ASSERT_TRUE(DeleteFileAt(s.File("userdata\\\x81\x61\\acct.wdb")));
  EXPECT_EQ(s.Desktop("/BookExists", {{"GPName", "\x81\x61"}, {"DBName", "acct"}}), "R=0");
  EXPECT_EQ(s.Desktop("/BookExists", {{"GPName", "\x81\x41"}, {"DBName", "acct"}}), "R=1");
}

TEST(GbkGroups, NamesEndingInDotsOrSpacesAreOneBook) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("Abc")), "R=OK");
  for (const char* name : {"Abc.", "Abc ", "abc. "}) {
    EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", name}}), "R=1") << name;
    EXPECT_NE(s.Proc({{"DBName", name}, {"proc", "ReadPeriod"}}), "") << name;
  }
  size_t books = 0;
  for (const std::string& name : OnDisk(s.dir.path())) books += name.ends_with(".wdb");
  EXPECT_EQ(books, 1u);
}

}  // namespace
}  // namespace qirn
