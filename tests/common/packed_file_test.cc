// Packed files and folder packs: the byte layout, round trips, damaged input, and entries
// that try to leave their folder.
#include "common/packed_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "test_support.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

// The inflated content of a packed file (independently of the unpacker).
std::string Inflate(const std::string& packed) {
  std::string out;
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + kPackHeadSize));
  z.avail_in = static_cast<uInt>(packed.size() - kPackHeadSize);
  char buf[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

std::string Int32Le(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// Every file name under the folder (relative, "/" between parts), the folder's own tree.
std::vector<std::string> TreeOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PackedFile, LayoutIsMagicExtensionAndOneLevel9Stream) {
  TempDir dir;
  std::string content = G("凭证数据\r\n");
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
  const struct {
    const char* name;
    std::string field;
    const char* unpacked;  // the name an unpack with no target gives
  } cases[] = {
      {"x.txt", ".txt", "x.txt"},
      {"noext", std::string(4, '\0'), "noext"},
      {"a.jpeg", ".jpe", "a.jpe"},
      {"b.c", std::string(".c\0\0", 4), "b.c"},
  };
  for (const auto& c : cases) {
    const std::string source = dir.path() + "/" + c.name;
    const std::string packed = dir.path() + "/packed.wzp";
    ASSERT_TRUE(WriteWholeFile(source, content));
    ASSERT_TRUE(PackFile(source, packed));
    const std::string bytes = ReadWholeFile(packed);
    ASSERT_GT(bytes.size(), kPackHeadSize) << c.name;
    EXPECT_EQ(bytes.substr(0, 14), "!2#40(8&|?/>:<") << c.name;
    EXPECT_EQ(bytes.substr(14, 4), c.field) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(bytes[18]), 0x78) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 0xDA) << c.name;  // level 9
    EXPECT_TRUE(Inflate(bytes) == Int32Le(static_cast<uint32_t>(content.size())) + content);

    // Unpacked with no target: the packed file's name with the stored extension.
    ASSERT_TRUE(DeleteFileAt(source));
    const std::string base = std::string(c.name).substr(0, std::string(c.name).rfind('.'));
    const std::string unpacked_from = dir.path() + "/" + base + ".wzp";
    ASSERT_TRUE(CopyFileTo(packed, unpacked_from, false));
    ASSERT_TRUE(UnpackFile(unpacked_from, ""));
    EXPECT_TRUE(ReadWholeFile(dir.path() + "/" + c.unpacked) == content) << c.name;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }

  // An empty file packs to the length 0 and unpacks to an empty file.
  const std::string empty = dir.path() + "/empty.txt", packed = dir.path() + "/e.wzp";
  ASSERT_TRUE(WriteWholeFile(empty, ""));
  ASSERT_TRUE(PackFile(empty, packed));
  EXPECT_EQ(Inflate(ReadWholeFile(packed)), Int32Le(0));
  ASSERT_TRUE(UnpackFile(packed, dir.path() + "/out.txt"));
  EXPECT_EQ(FileSizeOf(dir.path() + "/out.txt"), 0);
  EXPECT_THROW(PackFile(dir.path() + "/missing.txt", packed), FileError);
}

// A bad head, a damaged or cut stream and a declined overwrite leave the target as it was
// and no temporary file behind.
TEST(PackedFile, UnpackRefusesBadInputWithoutTouchingTheTarget) {
  TempDir dir;
  const std::string source = dir.path() + "/data.txt", packed = dir.path() + "/data.wzp";
  std::string content;
  for (int i = 0; i < 200000; ++i) content += static_cast<char>((i * 131) >> 3);
  ASSERT_TRUE(WriteWholeFile(source, content));
  ASSERT_TRUE(PackFile(source, packed));
  const std::string good = ReadWholeFile(packed);

  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x55;
  std::string wrong_length = good.substr(0, kPackHeadSize);
  {  // a valid stream that holds fewer bytes than its length says
    std::string body = Int32Le(1000) + "short";
    uLongf n = compressBound(body.size());
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n,
              reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
    wrong_length += z.substr(0, n);
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", "!2#40(8&|?/>:>" + good.substr(14)},
      {"damaged stream", flipped},
      {"cut stream", good.substr(0, good.size() / 3)},
      {"stream shorter than its length", wrong_length},
  };
  // With no target, a stored extension that would leave the pack's folder is refused.
  {
    std::string climbing = good;
    climbing.replace(14, 4, "/../");
    ASSERT_TRUE(WriteWholeFile(dir.path() + "/climb.wzp", climbing));
    EXPECT_FALSE(UnpackFile(dir.path() + "/climb.wzp", ""));
    ASSERT_TRUE(DeleteFileAt(dir.path() + "/climb.wzp"));
  }
  const std::string target = dir.path() + "/target.txt";
  for (const auto& c : cases) {
    const std::string bad = dir.path() + "/bad.wzp";
    ASSERT_TRUE(WriteWholeFile(bad, c.bytes));
    ASSERT_TRUE(WriteWholeFile(target, "a good file"));
    EXPECT_FALSE(UnpackFile(bad, target)) << c.what;
    EXPECT_TRUE(ReadWholeFile(target) == "a good file") << c.what;
    EXPECT_EQ(TreeOf(dir.path()),
              (std::vector<std::string>{"bad.wzp", "data.txt", "data.wzp", "target.txt"}))
        << c.what;
    ASSERT_TRUE(DeleteFileAt(target));
    EXPECT_FALSE(UnpackFile(bad, target)) << c.what;
    EXPECT_FALSE(FileExists(target)) << c.what;
  }

  // Too short to hold the head: an error for the caller.
  ASSERT_TRUE(WriteWholeFile(dir.path() + "/tiny.wzp", "!2#40"));
  EXPECT_THROW(UnpackFile(dir.path() + "/tiny.wzp", target), FileError);
  ASSERT_TRUE(WriteWholeFile(dir.path() + "/tiny.wzp", std::string(kPackMagic) + ".t"));
  EXPECT_THROW(UnpackFile(dir.path() + "/tiny.wzp", target), FileError);

  // With no target the existing file is replaced only when the operator says yes.
  ASSERT_TRUE(WriteWholeFile(source, "older"));
  std::vector<std::string> asked;
  auto say = [&](bool yes) {
    return [&asked, yes](std::string_view q, std::string_view caption) {
      asked.push_back(std::string(q) + "|" + std::string(caption));
      return yes;
    };
  };
  EXPECT_FALSE(UnpackFile(packed, ""));  // nobody to ask: no
  EXPECT_FALSE(UnpackFile(packed, "", say(false)));
  EXPECT_EQ(ReadWholeFile(source), "older");
  EXPECT_TRUE(UnpackFile(packed, "", say(true)));
  EXPECT_TRUE(ReadWholeFile(source) == content);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], G("目标文件<") + source + G(">已存在，覆盖它吗？|提示"));
}

TEST(FolderPack, PacksATreeAndUnpacksItElsewhere) {
  TempDir dir;
  const std::string tree = dir.path() + "/tree";
  ASSERT_TRUE(ForceDirectories(tree + "/sub"));
  ASSERT_TRUE(ForceDirectories(JoinPath(tree, G("中文目录"))));
  ASSERT_TRUE(WriteWholeFile(tree + "/a.txt", "alpha"));
  ASSERT_TRUE(WriteWholeFile(tree + "/sub/b.txt", "beta\r\nbeta"));
  ASSERT_TRUE(WriteWholeFile(tree + "/empty.txt", ""));
  ASSERT_TRUE(WriteWholeFile(JoinPath(JoinPath(tree, G("中文目录")), G("凭证.apz")), G("内容")));
  const std::string pack = dir.path() + "/p.vsk";
  EXPECT_EQ(PackFolder(tree, "*.*", pack), 4);

  // Entries in listing order, each "N", three zero bytes, the head length and the head.
  const std::string bytes = ReadWholeFile(pack);
  EXPECT_EQ(bytes.substr(14, 4), ".~tm");
  const std::string content = Inflate(bytes);
  const std::string first_head = "a.txt\t5\r\n";
  EXPECT_EQ(content.substr(4, 8 + first_head.size() + 5),
            std::string("N\0\0\0", 4) + Int32Le(first_head.size()) + first_head + "alpha");
  EXPECT_NE(content.find("sub\\b.txt\t10\r\n"), std::string::npos);
  EXPECT_EQ(content.find("empty.txt"), std::string::npos);

  const std::string out = dir.path() + "/out/deeper";
  EXPECT_EQ(UnpackFolder(out, pack), 0);
  EXPECT_EQ(ReadWholeFile(out + "/a.txt"), "alpha");
  EXPECT_EQ(ReadWholeFile(out + "/sub/b.txt"), "beta\r\nbeta");
  EXPECT_EQ(ReadWholeFile(JoinPath(JoinPath(out, G("中文目录")), G("凭证.apz"))), G("内容"));
  EXPECT_FALSE(FileExists(out + "/empty.txt"));
  // No temporary file stays beside the pack or in the tree.
  EXPECT_EQ(TreeOf(dir.path()).size(), 4u + 3u + 1u);
  EXPECT_EQ(UnpackFolder(out, dir.path() + "/missing.vsk"), 0);

  // The same pack kept as a resource unpacks into a new folder and leaves no copy there.
  const std::string res = dir.path() + "/res", from_res = dir.path() + "/bills";
  ASSERT_TRUE(ForceDirectories(res));
  ASSERT_TRUE(CopyFileTo(pack, res + "/bill_src.vsk", false));
  SetResourceFolder(res);
  EXPECT_EQ(UnpackResourceFolder("bill_src", from_res), 1);
  SetResourceFolder("");
  EXPECT_EQ(TreeOf(from_res),
            (std::vector<std::string>{"a.txt", "sub/b.txt", "中文目录/凭证.apz"}));
}

// A hand-made pack whose entries climb out of the folder, name an absolute place or a drive,
// or cannot be written: those are skipped (-1), the others are written, nothing lands
// outside the folder.
TEST(FolderPack, EntriesOutsideTheFolderAreRefused) {
  TempDir dir;
  const std::string target = dir.path() + "/site";
  ASSERT_TRUE(ForceDirectories(target));
  ASSERT_TRUE(WriteWholeFile(target + "/blocker", "a file where a folder is wanted"));
  const char* names[] = {
      "first.txt",     "..\\evil1.txt",   "sub\\..\\..\\evil2.txt", "\\evil3.txt",
      "/tmp/evil4.txt", "c:\\evil5.txt",  "sub/../../evil6.txt",    "blocker\\x.txt",
      "sub\\last.txt",
  };
  std::string raw;
  for (const char* n : names) {
    const std::string head = std::string(n) + "\t4\r\n";
    raw += std::string("N\0\0\0", 4) + Int32Le(head.size()) + head + "data";
  }
  const std::string raw_file = dir.path() + "/raw.~tm", pack = dir.path() + "/crafted.vsk";
  ASSERT_TRUE(WriteWholeFile(raw_file, raw));
  ASSERT_TRUE(PackFile(raw_file, pack));
  ASSERT_TRUE(DeleteFileAt(raw_file));

  EXPECT_EQ(UnpackFolder(target, pack), -1);
  EXPECT_EQ(TreeOf(dir.path()), (std::vector<std::string>{"crafted.vsk", "site/blocker",
                                                          "site/first.txt",
                                                          "site/sub/last.txt"}));
  EXPECT_FALSE(fs::exists("/tmp/evil4.txt"));
}

TEST(FolderPack, ListingEntersOnlyFoldersMatchingTheMask) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_TRUE(ForceDirectories(root + "/sub"));
  ASSERT_TRUE(ForceDirectories(root + "/docs.txt"));
  ASSERT_TRUE(ForceDirectories(root + "/.hidden"));
  for (const char* f : {"/a.txt", "/B.TXT", "/noext", "/sub/c.txt", "/docs.txt/d.txt",
                        "/.hidden/e.txt", "/.dotfile"})
    ASSERT_TRUE(WriteWholeFile(root + f, "x"));
  const struct {
    const char* mask;
    TextList want;
  } cases[] = {
      {"*.*", {".dotfile", "B.TXT", "a.txt", "docs.txt\\d.txt", "noext", "sub\\c.txt"}},
      {"*.txt", {"B.TXT", "a.txt", "docs.txt\\d.txt"}},
      {"*", {".dotfile", "B.TXT", "a.txt", "docs.txt\\d.txt", "noext", "sub\\c.txt"}},
  };
  for (const auto& c : cases) {
    TextList got;
    ListFilesRecursive(root, "", c.mask, got);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.mask;
  }
  TextList prefixed;
  ListFilesRecursive(root + "/sub", "top", "*.*", prefixed);
  EXPECT_EQ(prefixed, TextList{"top\\c.txt"});
}

}  // namespace
}  // namespace qirn
