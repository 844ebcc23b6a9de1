// Paths and cut texts of code page 936 names walk characters: a second byte that reads as
// "\", "|", "[", "]", "{", "}" or "`" never splits, joins or trims a name. Also the Windows
// reading of trailing dots and spaces, and data folders of any name.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/text.h"
#include "test_support.h"

namespace qirn {
namespace {

constexpr unsigned char kMarks[] = {'\\', '|', '[', ']', '{', '}', '`'};

// Every double-byte character of code page 936 whose second byte is one of the marks.
std::vector<std::string> MarkCharacters() {
  std::vector<std::string> out;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned char mark : kMarks)
      out.push_back({static_cast<char>(lead), static_cast<char>(mark)});
  return out;
}

TEST(GbkPaths, NamesEndingInAMarkByteStayInTheirFolder) {
  TempDir t;
  const std::string root = JoinPath(t.path(), "userdata");
  ASSERT_TRUE(ForceDirectories(root));
  namespace fs = std::filesystem;
  for (const std::string& ch : MarkCharacters()) {
    SCOPED_TRACE(Hex(ch));
    // A group's folder, a book beside it and a file inside it, as the public server makes them.
    const std::string group = JoinPath(root, "g" + ch);
    const std::string book = JoinPath(group, "acct.wdb");
    ASSERT_EQ(book, root + "\\g" + ch + "\\acct.wdb");
    EXPECT_EQ(ParentFolder(book), group);
    EXPECT_EQ(StrAfterLast("\\", book), "acct.wdb");
    EXPECT_EQ(StrBeforeLast("\\", book), group);
    EXPECT_EQ(JoinPath(group + "\\", "x"), group + "\\x");
    EXPECT_EQ(StripTrailingSlash(group), group);  // its last byte is no separator
    EXPECT_EQ(StripTrailingSlash(group + "\\"), group);
    ASSERT_TRUE(ForceDirectories(group));
    ASSERT_TRUE(WriteWholeFile(book, "x"));
    // One folder in the root, the book inside it, and nothing beside them.
    const std::vector<DirEntry> top = ListDir(root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top[0].is_dir);
    const std::vector<DirEntry> inside = ListDir(group);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].name, "acct.wdb");
    EXPECT_TRUE(FileExists(book));
    // On disk: exactly root/<name>/acct.wdb.
    const fs::path disk_group = DiskPath(group);
    EXPECT_EQ(disk_group.parent_path(), fs::path(DiskPath(root)));
    EXPECT_TRUE(fs::is_regular_file(disk_group / "acct.wdb"));
    ASSERT_TRUE(DeleteFileAt(book));
    ASSERT_TRUE(RemoveEmptyDir(group));
  }
}

TEST(GbkPaths, AFolderEndingInALeadByteAloneKeepsItsSeparator) {
  TempDir t;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    const std::string group = JoinPath(t.path(), std::string("g") + static_cast<char>(lead));
    SCOPED_TRACE(lead);
    // The byte could never stand on disk; it is the "?" it reads as there.
    EXPECT_EQ(JoinPath(group, "acct.wdb"), t.path() + "\\g?\\acct.wdb");
    // A folder ending in a whole character whose second byte is a lead byte keeps it.
    const std::string pair{'g', static_cast<char>(0x81), static_cast<char>(lead)};
    EXPECT_EQ(JoinPath(pair, "a"), pair + "\\a");
    ASSERT_TRUE(ForceDirectories(JoinPath(group, "x")));
    ASSERT_TRUE(WriteWholeFile(JoinPath(JoinPath(group, "x"), "acct.wdb"), "x"));
    EXPECT_TRUE(std::filesystem::is_regular_file(t.path() + "/g?/x/acct.wdb"));
    EXPECT_EQ(ListDir(t.path()).size(), 1u);
  }
}

TEST(GbkPaths, CutsAndSplitsWalkCharacters) {
  for (const std::string& ch : MarkCharacters()) {
    SCOPED_TRACE(Hex(ch));
    const char mark = ch[1];
    const std::string sep(1, mark);
    const std::string text = "a" + ch + sep + "b" + ch;
    EXPECT_EQ(StrBefore(sep, text), "a" + ch);
    EXPECT_EQ(StrAfter(sep, text), "b" + ch);
    EXPECT_EQ(StrBeforeLast(sep, text), "a" + ch);
    EXPECT_EQ(StrAfterLast(sep, text), "b" + ch);
    EXPECT_EQ(StrBeforeChar(mark, text), "a" + ch);
    EXPECT_EQ(SplitStr(sep, text), (TextList{"a" + ch, "b" + ch}));
    EXPECT_EQ(SepField(sep, text, 1), "b" + ch);
    EXPECT_EQ(ReplaceChar(text, mark, '+'), "a" + ch + "+b" + ch);
    EXPECT_EQ(FileNameSafeTail("d\\" + ch), ch);
    EXPECT_TRUE(MatchesMask(ch + "a.wdb", "?a.wdb"));
    EXPECT_FALSE(MatchesMask(ch + "a.wdb", "??a.wdb"));
    // A character the code page knows is a name like any other.
    if (Utf8ToGbk(GbkToUtf8(ch)) == ch) {
      EXPECT_TRUE(IsSafeName(ch));
    }
  }
  EXPECT_EQ(BarToPlus(G("乗|")), G("乗+"));
}

TEST(GbkPaths, SecondBytesThatReadAsLettersNameOtherFiles) {
  TempDir t;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string upper{static_cast<char>(lead), letter};
      const std::string lower{static_cast<char>(lead), static_cast<char>(letter + 32)};
      SCOPED_TRACE(Hex(upper));
      // Two characters, not one character in two letter cases; one-byte letters still fold.
      EXPECT_NE(FileNameKey(upper), FileNameKey(lower));
      EXPECT_EQ(FileNameKey("a" + lower + "z"), "A" + lower + "Z");
      EXPECT_FALSE(MatchesMask(upper + ".wdb", lower + ".WDB"));
      EXPECT_TRUE(MatchesMask("a" + lower + ".wdb", "A" + lower + ".WDB"));
    }
  }
  // On disk as well: two folders.
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), "\x81\x41")));
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), "\x81\x61")));
  EXPECT_EQ(ListDir(t.path()).size(), 2u);
}

TEST(GbkPaths, UnknownDoubleByteCharactersAreLostWhole) {
  // 0xA1 0x5C is no character of the converter's table: it becomes one "?", never "?\".
  EXPECT_EQ(GbkToUtf8("a\xA1\x5C" "b"), "a?b");
  EXPECT_EQ(GbkToUtf8("a\x81\"b"), "a?\"b");  // a lead byte alone loses only itself
}

// A character code page 936 lacks: "?" a byte, or one reference; bytes that are no UTF-8 stay
// "?" a byte in either form.
TEST(GbkPaths, CharactersTheCodePageLacks) {
  const struct { std::string in, bytes, refs; } cases[] = {
      {"a\xF0\x9F\x98\x80" "b", "a????b", "a&#128512;b"},
      {"\xE5\xA5\xBD\xE2\x82\xAC", G("好") + "\x80", G("好") + "\x80"},  // € is 0x80
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB", "????????", "&#128077;&#127995;"},
      {"x\xFFy\xF0\x9F", "x?y??", "x?y??"},
      {"&#65;", "&#65;", "&#65;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToGbk(c.in), c.bytes) << c.in;
    EXPECT_EQ(Utf8ToGbkKeepingRefs(c.in), c.refs) << c.in;
  }
}

TEST(GbkPaths, TrailingDotsAndSpacesNameTheSameFile) {
  TempDir t;
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "Abc"), "one"));
  for (const char* name : {"Abc.", "Abc ", "abc. .", "ABC  "}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FileExists(JoinPath(t.path(), name)));
    EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), name)), "one");
    EXPECT_FALSE(WriteNewFile(JoinPath(t.path(), name), "two"));
  }
  // Folders as well, at every level of a path.
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), G("甲. \\乙 "))));
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), G("甲\\乙\\帐套.wdb ")), "b"));
  EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), G("甲 \\乙.\\帐套.wdb."))), "b");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Abc", "甲"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(t.path() + "/甲/乙/帐套.wdb"));
  // A rename to a name that differs only by a trailing dot is a rename onto itself.
  EXPECT_FALSE(RenameNoReplace(JoinPath(t.path(), "Abc"), JoinPath(t.path(), "Abc.")) &&
               !FileExists(JoinPath(t.path(), "Abc")));
  // A book's name that ends in a dot or a space, before its extension.
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), G("甲\\乙\\帐套 .wdb")), "c"));
  EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), G("甲\\乙\\帐套..wdb"))), "c");
  EXPECT_EQ(ReadWholeFile(JoinPath(t.path(), G("甲\\乙\\帐套. .wdb"))), "c");
  EXPECT_EQ(ListDir(JoinPath(t.path(), G("甲\\乙"))).size(), 1u);
  EXPECT_EQ(DiskPath(JoinPath(t.path(), ".x\\a.b.c")), t.path() + "/.x/a.b.c");
  // "." and ".." keep their meaning.
  EXPECT_EQ(DiskPath(JoinPath(t.path(), "x\\..\\y")), t.path() + "/x/../y");
}

TEST(GbkPaths, FoldersOfAnyNameFromTheDisk) {
  TempDir t;
  const struct { const char* name; bool readable; } cases[] = {
      {"数据", true},               // code page 936 spells it: the folder keeps its text
      {"데이터", false},             // Korean: no code page 936 text
      {"a\\b", false},              // a backslash in a Linux folder's name
      {"data.", false},             // Windows would read it as "data"
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = t.path() + "/" + c.name;
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    const std::string folder = FolderFromDisk(disk);
    if (c.readable) {
      EXPECT_EQ(folder, Utf8ToGbk(disk));
    }
    EXPECT_EQ(FolderFromDisk(disk + "/"), folder);
    EXPECT_EQ(DiskPath(folder), disk);
    ASSERT_TRUE(ForceDirectories(JoinPath(folder, G("办公\\temp"))));
    ASSERT_TRUE(WriteWholeFile(JoinPath(folder, G("办公\\temp\\a.txt")), "x"));
    EXPECT_TRUE(std::filesystem::is_regular_file(disk + "/办公/temp/a.txt"));
    EXPECT_EQ(ListDir(folder).size(), 1u);
  }
  // Nothing landed beside the folders.
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) n += e.is_directory();
  EXPECT_EQ(n, std::size(cases));
}

}  // namespace
}  // namespace qirn
