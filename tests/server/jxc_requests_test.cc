// The inventory book requests around the dispatcher: template folder stamps at start-up,
// temporary member codes, the fixed book of the member binding, and the busy-book refusal.
#include <gtest/gtest.h>

#include "common/dates.h"
#include "server/dispatch/fun_jxc_proc.h"
#include "server/loopback_server.h"

namespace qirn {
namespace {

// The check runs once without the developer marker _server.txt in the data folder and once with
// it.
TEST(JxcRequests, TemplateFoldersAreStampedUnlessCurrentOrInDeveloperMode) {
  for (bool developer : {false, true}) {
    TempDir dir;
    const std::string jxc = JoinPath(dir.path(), "jxc");
    ForceDirectories(JoinPath(jxc, "bill_src"));
    WriteWholeFile(JoinPath(jxc, "bill_src\\_ver_.ini"), "27");
    WriteWholeFile(JoinPath(jxc, "bill_src\\x.txt"), "old");
    ForceDirectories(JoinPath(jxc, "bill_src_1"));
    WriteWholeFile(JoinPath(jxc, "bill_src_1\\_ver_.ini"), "28");
    WriteWholeFile(JoinPath(jxc, "bill_src_1\\keep.txt"), "mine");
    if (developer) WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "vesk_id=7\r\n");
    // The marker is read during Start, so it has to be in place before CheckBillSrcVersions runs.
    MainWindow w(LoopbackOptions(dir.path()));
    ASSERT_TRUE(w.Start());  // start-up reads the developer marker
    CheckBillSrcVersions(w);
    w.Close();
    // Without the marker, bill_src, stamped 27, is replaced: x.txt goes and the stamp becomes 28.
    // bill_src_1 is already stamped 28, so it keeps keep.txt. bill_src_3 is created with a stamp.
    // With the marker, nothing is touched.
    EXPECT_EQ(FileExists(JoinPath(jxc, "bill_src\\x.txt")), developer);
    EXPECT_EQ(ReadWholeFile(JoinPath(jxc, "bill_src\\_ver_.ini")), developer ? "27" : "28");
    EXPECT_TRUE(FileExists(JoinPath(jxc, "bill_src_1\\keep.txt")));
    EXPECT_EQ(FileExists(JoinPath(jxc, "bill_src_3\\_ver_.ini")), !developer);
  }
}

TEST(JxcRequests, MemberCodesExpireAfterThreeDays) {
  TempDir dir;
  // Every expiry check below uses this fixed moment, 10 March 2024.
  SetFixedClockForTests(EncodeDateTime(2024, 3, 10, 9, 0, 0));
  const std::string file = JoinPath(dir.path(), "member_code2.txt");
  const struct {
    const char* content;
    const char* code;
    bool expired;
    const char* left;
  } cases[] = {
      {"2024-3-6\r\n", "2024-3-6", true, ""},
      {"2024-3-7\r\n", "2024-3-7", false, "2024-3-7\r\n"},
      {"2024-3-5\r\n2024-3-6\r\n", "2024-3-6", true, ""},
      {"2024-3-6\r\n2024-3-9\r\n", "2024-3-9", false, "2024-3-9\r\n"},
  };
  for (const auto& c : cases) {
    WriteWholeFile(file, c.content);
    EXPECT_EQ(MemberCodeExpired(dir.path(), c.code), c.expired) << c.content;
    EXPECT_EQ(ReadWholeFile(file), c.left) << c.content;
  }
  DeleteFileAt(file);
  // With no file, even today's code counts as expired.
  EXPECT_TRUE(MemberCodeExpired(dir.path(), "2024-3-10"));
  EXPECT_EQ(NewMemberCode(dir.path()), "2024-3-10");
  // Asking twice on one day gives the same code and leaves a single line in the file.
  EXPECT_EQ(NewMemberCode(dir.path()), "2024-3-10");
  EXPECT_EQ(ReadWholeFile(file), "2024-3-10\r\n");
  EXPECT_FALSE(MemberCodeExpired(dir.path(), "2024-3-10"));
  // The clock is reset so that later tests see the real time. The checks above are EXPECTs, so
  // this line is reached even when one of them fails.
  ClearTestClock();
}

TEST(JxcRequests, MemberBindingRunsOnTheFixedBook) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  auto proc = [&](Form f) { return s.Desktop("/jxc_Proc", f); };
  // Without _fixed_db_.ini the binding is refused, even though the form names book x.
  EXPECT_EQ(proc({{"DBName", "x"}, {"Proc", "member_code2"}}), G("没有固定帐套"));
  const std::string code = proc({{"DBName", "x"}, {"Proc", "member_code2_tmp"}});
  // The temporary code is today's date in form 0, and it is written to the server log as tmp=.
  EXPECT_EQ(code, FormatDateByCode(0, Now()));
  EXPECT_NE(s.Log().find("tmp=" + code), std::string::npos);
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  // From here on, member_code2 runs on book shop with no DBName in the form.
  WriteWholeFile(s.File("_fixed_db_.ini"), "shop\r\n");
  EXPECT_EQ(proc({{"Proc", "member_code2"}, {"pass", "wrong"}}), G("错误"));
  // This pass gets past the password check, and the tmp date of 2000 is then reported as expired.
  EXPECT_EQ(proc({{"Proc", "member_code2"}, {"pass", "15960482207"}, {"tmp", "2000-1-1"}}),
            G("二维码已过期"));
  EXPECT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}}), G("R=文件已存在"));
}

TEST(JxcRequests, ABusyBookIsRefusedAtOnce) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "b"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "b"}, {"Proc", "Op_Super"}, {"op_name", "a"}}), "R=1");
  int slot = -1;
  const std::string file = s.books->folders().JxcBookFileName("", "b");
  // The test takes the book's pool slot itself, as a running request would.
  ASSERT_EQ(s.books->jxc_pool().FindAndTake(file, Now(), slot), JxcBookPool::Take::kTaken);
  // While the slot is held, the request is answered at once with an empty reply instead of
  // waiting.
  EXPECT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "b"}, {"Proc", "Op_Super"}, {"op_name", "a"}}), "");
  s.books->jxc_pool().Release(slot);
  // Once the slot is released, the same request succeeds again.
  EXPECT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "b"}, {"Proc", "Op_Super"}, {"op_name", "a"}}), "R=1");
}

}  // namespace
}  // namespace qirn
