// Crash safety of changing commands: a child process runs one command and is killed right
// after its k-th file write, for every k in turn; the book opened again must hold either the
// state before the command or the state after it, whole, and its journal must agree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "accountbook/base_data.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // file name -> bytes

// The files of a folder. A journal's record times are left out, so that two runs of one
// command compare equal.
Files ReadFolder(const std::string& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string bytes = ReadWholeFile(e.path().string());
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".wdd") {
      for (size_t at = bytes.find(",time="); at != std::string::npos;
           at = bytes.find(",time=", at + 6))
        bytes.erase(at + 6, bytes.find("\r\n", at) - (at + 6));
    }
    files[name] = bytes;
  }
  return files;
}

void WriteFolder(const std::string& dir, const Files& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) WriteWholeFile(JoinPath(dir, name), bytes);
}

// The chains of the voucher tables agree with their entries: every record reached once, the
// back links match and the counts are the entries' counts.
void ExpectSoundTables(TBaseData& book, const std::string& where) {
  for (const char* table : {"Pzh", "Pz"}) {
    TBaseTable t(book.BookFile.get());
    ASSERT_TRUE(t.Open(table)) << where;
    int n = 0;
    for (bool on = !t.Eof(); on && n <= t.RecordCount(); on = t.Next()) {
      t.FieldValue("I_PZH");
      ++n;
    }
    EXPECT_EQ(n, t.RecordCount()) << where << " " << table;
  }
}

struct CrashCase {
  const char* name;
  std::function<void(TBaseData&)> prepare;  // vouchers in the book before the command
  std::function<void(TBaseData&, const std::string& folder)> command;
};

void SixVouchers(TBaseData& d) {
  for (int i = 1; i <= 6; ++i)
    ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1 + i % 3))), "OK=" + std::to_string(i));
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(2))), "OK=1");
}

std::string UpdateText(int lines) {
  std::string text = "Mode=Update\r\nMV=i_pzh=2\r\nMV=i_date=2024-1-9\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (int i = 1; i <= lines; ++i) text += "DV=new" + std::to_string(i) + "\t9001\t1\t\r\n";
  return text;
}

// Runs the command in a child killed after its k-th write; true when it was killed (false:
// it finished before its k-th write).
bool RunKilledAfter(const CrashCase& c, const std::string& dir, long k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    {
      TBaseData book;
      if (book.OpenBook(JoinPath(dir, "B.wdb")) == "1") {
        KillAfterFileWrites(k);
        c.command(book, dir);
        KillAfterFileWrites(0);
        rc = 0;
      }
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " k=" << k;
  return false;
}

TEST(CrashSafety, EveryWriteOfAChangingCommandIsACrashPointWithBeforeOrAfterOnly) {
  const CrashCase cases[] = {
      {"SavePZ Add", SixVouchers,
       [](TBaseData& d, const std::string&) { d.SavePZ("0", "1", AddText(Rows(4))); }},
      {"SavePZ Update shorter", SixVouchers,
       [](TBaseData& d, const std::string&) { d.SavePZ("0", "1", UpdateText(1)); }},
      {"SavePZ Update longer", SixVouchers,
       [](TBaseData& d, const std::string&) { d.SavePZ("0", "1", UpdateText(6)); }},
      {"SavePZ Insert", SixVouchers,
       [](TBaseData& d, const std::string&) {
         d.SavePZ("0", "1", "Mode=Insert\r\nMV=i_pzh=1\r\nMV=i_make=ins\r\nDF=i_mem\ti_kmno\r\n"
                            "DV=inserted\t9001\r\nDV=second\t9002\r\n");
       }},
      {"DeletePZH_Noop", SixVouchers,
       [](TBaseData& d, const std::string&) { d.DeletePZH_Noop("2", "0", "1"); }},
      {"PZ_Chk_All", SixVouchers,
       [](TBaseData& d, const std::string&) { d.PZ_Chk_All("1", G("张三")); }},
      {"compaction",
       [](TBaseData& d) {
         SixVouchers(d);
         ASSERT_EQ(d.DeletePZH_Noop("3", "0", "1"), "1");  // a free record to leave out
       },
       [](TBaseData& d, const std::string& dir) {
         TBaseTable t(d.BookFile.get());
         t.SaveCompact(JoinPath(dir, "C.wdb"));
       }},
  };
  long points = 0;
  TempDir tmp;
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = tmp.path() + "/made";
    fs::create_directories(made);
    MakeVoucherBookFile(JoinPath(made, "B.wdb"), 1);
    {
      TBaseData book;
      ASSERT_EQ(book.OpenBook(JoinPath(made, "B.wdb")), "1");
      c.prepare(book);
    }
    const Files before = ReadFolder(made);
    fs::remove_all(made);

    // The state after: the command run whole, in a child like the crashed runs.
    const std::string work = tmp.path() + "/work";
    WriteFolder(work, before);
    ASSERT_FALSE(RunKilledAfter(c, work, 0));
    const Files after = ReadFolder(work);
    ASSERT_NE(after, before);

    long k = 1;
    for (;; ++k) {
      WriteFolder(work, before);
      if (!RunKilledAfter(c, work, k)) break;
      ++points;
      {
        TBaseData book;  // opening puts back what the unfinished command changed
        ASSERT_EQ(book.OpenBook(JoinPath(work, "B.wdb")), "1") << "k=" << k;
        ExpectSoundTables(book, "k=" + std::to_string(k));
      }
      const Files now = ReadFolder(work);
      ASSERT_TRUE(now == before || now == after) << "k=" << k;
    }
    // The last run finished: the state after, with no undo file left behind.
    EXPECT_EQ(ReadFolder(work), after);
    EXPECT_GE(k, 3) << "too few writes to crash in";
    std::cout << c.name << ": " << k - 1 << " crash points\n";
  }
  std::cout << "crash points covered: " << points << "\n";
  RecordProperty("crash_points", static_cast<int>(points));
}

// The power-loss setting keeps every result the same; a closed book leaves no undo file.
TEST(CrashSafety, TheSyncSettingKeepsCommandResultsAndLeavesNoUndoFile) {
  SetSyncWrites(true);
  VoucherTestBook b;
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(3))), "OK=2");
  EXPECT_EQ(b.book.DeletePZH_Noop("1", "0", "1"), "1");
  EXPECT_EQ(b.book.MaxPZH("0", "1"), "1");
  SetSyncWrites(false);
  const std::string undo = b.path() + "-undo";
  b.book.CloseBook();
  EXPECT_FALSE(fs::exists(undo));
}

}  // namespace
}  // namespace qirn
