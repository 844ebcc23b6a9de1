// Books deleted from the list and brought back, with the moves of their files stopped part way:
// a listing that keeps marked books killed or its power cut at each of its file calls ends, at
// the next start, with each book as it was (book, journal and marker) or kept whole (its kept
// book with its own journal), and nothing set aside; and a recovery holds its new name while
// it moves, so that a book made under that name meanwhile never parts the recovered book from
// its journal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "book_rows.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/folder_walk.h"
#include "kill_points.h"
#include "tablestore/book_log.h"
#include "tests/server/loopback_server.h"
#include "tests/support/cutting_disk.h"
#include "tests/support/passing_files.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

constexpr int kBooks = 2;

std::string BookName(int b) { return Numbered("k", b); }

// The system's calls, each that changes a file or a folder counted as a write of the kill
// points (the process kills itself after the k-th).
class KillPointFiles final : public PassingFiles {
 public:
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t at) override {
    return Counted(PassingFiles::Pwrite(fd, b, n, at));
  }
  ssize_t Append(int fd, const void* b, size_t n) override {
    return Counted(PassingFiles::Append(fd, b, n));
  }
  int Ftruncate(int fd, off_t n) override { return Counted(PassingFiles::Ftruncate(fd, n)); }
  int Fdatasync(int fd) override { return Counted(PassingFiles::Fdatasync(fd)); }
  int Fsync(int fd) override { return Counted(PassingFiles::Fsync(fd)); }
  int Rename(const std::string& a, const std::string& b, bool n) override {
    return Counted(PassingFiles::Rename(a, b, n));
  }
  int LinkUnnamed(int fd, const std::string& p) override {
    return Counted(PassingFiles::LinkUnnamed(fd, p));
  }
  int Unlink(const std::string& p) override { return Counted(PassingFiles::Unlink(p)); }
  int SyncFolder(const std::string& d) override { return Counted(PassingFiles::SyncFolder(d)); }

 private:
  template <class T>
  T Counted(T result) {
    CountFileWrite();
    return result;
  }
};

// The books as they stood when marked: each book's file and journal.
struct Marked {
  std::map<std::string, std::string> books, journals;  // by book name
};

class KeptBooks : public ::testing::Test {
 protected:
  // Books with a voucher each, made by the server once and copied for every run.
  void SetUp() override {
    {
      LoopbackServer s(LoopbackServer::OnFolder{made_.path()});
      ASSERT_TRUE(s.started);
      for (int b = 0; b < kBooks; ++b) {
        ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(BookName(b))), "R=OK");
        Form f = {{"DBName", BookName(b)}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
        AddVoucher(f, "V" + BookName(b));
        ASSERT_EQ(s.Proc(f), "OK=1");
      }
    }
    for (int b = 0; b < kBooks; ++b) {
      marked_.books[BookName(b)] = ReadWholeFile(JoinPath(made_.path(), BookName(b) + ".wdb"));
      marked_.journals[BookName(b)] = ReadWholeFile(JoinPath(made_.path(), BookName(b) + ".wdd"));
      ASSERT_FALSE(marked_.journals[BookName(b)].empty());
    }
  }
  // The run's folder as the marks left it: the books, their journals and their markers.
  void Prepare(const std::string& root) {
    for (const DirEntry& e : ListDir(root)) {
      if (e.is_dir) {
        DeleteTree(JoinPath(root, e.name), true);
      } else {
        DeleteFileAt(JoinPath(root, e.name));
      }
    }
    for (int b = 0; b < kBooks; ++b) {
      WriteWholeFile(JoinPath(root, BookName(b) + ".wdb"), marked_.books[BookName(b)]);
      WriteWholeFile(JoinPath(root, BookName(b) + ".wdd"), marked_.journals[BookName(b)]);
      WriteWholeFile(JoinPath(root, BookName(b) + ".del"), "del");
    }
  }
  // After a stopped listing, the start-up on the folder: each book as it was or kept whole,
  // nothing set aside and no move left under way; then a listing keeps every book, and each
  // comes back with its own journal and voucher.
  void ExpectAsItWasOrDone(const std::string& root, const std::string& when) {
    SCOPED_TRACE(when);
    LoopbackServer s(LoopbackServer::OnFolder{root});
    ASSERT_TRUE(s.started);
    for (const DirEntry& e : ListDir(root)) {
      const std::string ext = folder_walk::ExtOf(e.name);
      EXPECT_FALSE(IsSameText(ext, "aside") || IsSameText(ext, "_mv")) << e.name;
    }
    for (int b = 0; b < kBooks; ++b) {
      const std::string book = BookName(b);
      const auto at = [&](const char* ext) { return ReadWholeFile(JoinPath(root, book + ext)); };
      const bool kept = FileExists(JoinPath(root, book + "._db"));
      if (kept) {
        EXPECT_TRUE(at("._db") == marked_.books[book]) << book;
        EXPECT_TRUE(at("._dd") == marked_.journals[book]) << book;
        for (const char* ext : {".wdb", ".wdd", ".del"})
          EXPECT_FALSE(FileExists(JoinPath(root, book + ext))) << book << ext;
      } else {
        EXPECT_TRUE(at(".wdb") == marked_.books[book]) << book;
        EXPECT_TRUE(at(".wdd") == marked_.journals[book]) << book;
        EXPECT_TRUE(FileExists(JoinPath(root, book + ".del"))) << book;
        EXPECT_FALSE(FileExists(JoinPath(root, book + "._dd"))) << book;
      }
    }
    EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");
    EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", ""}, {"proc", "fetch_delete_book"}})),
              Numbered("找回", kBooks) + "个");
    for (int b = 0; b < kBooks; ++b) {
      const std::string found = BookName(b) + G("_找回1");
      EXPECT_TRUE(ReadWholeFile(JoinPath(root, found + ".wdd")) == marked_.journals[BookName(b)])
          << b;
      EXPECT_NE(s.Proc({{"DBName", found},
                        {"proc", "GetPZ"},
                        {"pztype", "0"},
                        {"period", "1"},
                        {"pzh", "1"}})
                    .find("V" + BookName(b)),
                std::string::npos)
          << b;
    }
  }

  TempDir made_;
  Marked marked_;
};

// The listing in a process of its own, killed after each of its file calls in turn.
TEST_F(KeptBooks, AListingKilledAtAnyStepEndsAsItWasOrDone) {
  TempDir run;
  const long kills = KillAtEveryWrite(
      [&] {
        KillPointFiles files;
        SetFileSeam(&files);
        ListBookFiles(run.path(), "*.wdb", false);
        return true;
      },
      [&](long k) { ExpectAsItWasOrDone(run.path(), Numbered("killed after write ", k)); }, 1,
      [&] { Prepare(run.path()); });
  EXPECT_GT(kills, 2 * kBooks);
}

// The same listing with the power cut before each of its calls through the disk in turn; the
// disk then comes back with what it synced and any part of what it did not.
TEST_F(KeptBooks, AListingCutAtAnyStepEndsAsItWasOrDone) {
  TempDir run;
  std::mt19937_64 rng(7);
  long cuts = 0;
  for (long n = 1;; ++n) {
    Prepare(run.path());
    bool cut = false;
    {
      SimulatedDisk disk(run.path());
      CuttingDisk seam(disk, n);
      SetFileSeam(&seam);
      ListBookFiles(run.path(), "*.wdb", false);
      SetFileSeam(nullptr);
      cut = disk.IsCut();
      if (cut) disk.PowerOn(n % 2 ? PowerCut::kKeepPages : PowerCut::kDropUnsynced, rng);
    }
    if (!cut) break;
    ++cuts;
    ExpectAsItWasOrDone(run.path(), Numbered("cut before call ", n));
    if (HasFailure()) return;
  }
  EXPECT_GT(cuts, 2 * kBooks);
}

// A book's own moves through the server - the list's delete (the name given with a trailing
// dot, as the file layer takes it) and both renames - in a process killed after each of its file
// calls in turn: at the next start the book stands with its own journal under its old name
// (unmarked: the delete was never told done) or its new one, nothing set aside and no move left
// under way.
TEST_F(KeptBooks, ADeleteOrARenameKilledAtAnyStepEndsAsItWasOrDone) {
  const std::string book = BookName(0);
  const struct {
    const char* name;
    Form ask;
    const char* moved_book;
    const char* moved_journal;
  } kMoves[] = {
      {"the list's delete", {{"DBName", book + "."}, {"proc", "delete_book"}}, "._db", "._dd"},
      {"a rename",
       {{"DBName", book}, {"proc", "rename_book"}, {"newname", "moved"}},
       "moved.wdb",
       "moved.wdd"},
      {"the book's own rename",
       {{"DBName", book}, {"proc", "Book_Rename"}, {"oldname", book}, {"newname", "moved"}},
       "moved.wdb",
       "moved.wdd"},
  };
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.name);
    TempDir run;
    const auto at = [&](const std::string& name) { return JoinPath(run.path(), name); };
    const std::string moved_book = m.moved_book[0] == '.' ? book + m.moved_book : m.moved_book;
    const std::string moved_journal =
        m.moved_journal[0] == '.' ? book + m.moved_journal : m.moved_journal;
    const long kills = KillAtEveryWrite(
        [&] {
          LoopbackServer s(LoopbackServer::OnFolder{run.path()});
          KillPointFiles files;
          SetFileSeam(&files);
          const std::string reply = s.Proc(m.ask);
          SetFileSeam(nullptr);
          return reply == "OK" || FileExists(at("moved.wdb"));
        },
        [&](long k) {
          SCOPED_TRACE(Numbered("killed after write ", k));
          LoopbackServer s(LoopbackServer::OnFolder{run.path()});
          ASSERT_TRUE(s.started);
          for (const DirEntry& e : ListDir(run.path())) {
            const std::string ext = folder_walk::ExtOf(e.name);
            EXPECT_FALSE(IsSameText(ext, "aside") || IsSameText(ext, "_mv") ||
                         IsSameText(ext, "del"))
                << e.name;
          }
          const bool moved = FileExists(at(moved_book));
          EXPECT_TRUE(ReadWholeFile(at(moved ? moved_book : book + ".wdb")) ==
                      marked_.books[book]);
          EXPECT_TRUE(ReadWholeFile(at(moved ? moved_journal : book + ".wdd")) ==
                      marked_.journals[book]);
          EXPECT_EQ(FileExists(at(book + ".wdb")), !moved);
          EXPECT_EQ(FileExists(at(book + ".wdd")), !moved);
        },
        1,
        [&] {
          for (const DirEntry& e : ListDir(run.path()))
            if (!e.is_dir) DeleteFileAt(at(e.name));
          WriteWholeFile(at(book + ".wdb"), marked_.books[book]);
          WriteWholeFile(at(book + ".wdd"), marked_.journals[book]);
        });
    EXPECT_GT(kills, 2);
    if (HasFailure()) return;
  }
}

// The simulated disk, one rename held (the first whose source ends as armed) until released.
class HoldOneRename final : public CuttingDisk {
 public:
  explicit HoldOneRename(SimulatedDisk& disk) : CuttingDisk(disk, -1) {}
  void Arm(const std::string& source_end) {
    std::lock_guard<std::mutex> lock(mu_);
    end_ = source_end;
  }
  void WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 protected:
  void BeforeRename(const std::string& from) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (end_.empty() || from.size() < end_.size() ||
        from.compare(from.size() - end_.size(), end_.size(), end_) != 0)
      return;
    end_.clear();
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string end_;
  bool held_ = false, released_ = false;
};

// A book made under the recovered book's new name while the recovery has moved the journal and
// not yet the book: the recovered book comes back with its own journal, or stays kept with it.
TEST(KeptBookRecovery, ABookMadeUnderTheNewNameMeanwhileNeverPartsBookAndJournal) {
  TempDir dir;
  SimulatedDisk disk(dir.path());
  HoldOneRename seam(disk);
  struct InPlace {
    explicit InPlace(FileSeam& f) { SetFileSeam(&f); }
    ~InPlace() { SetFileSeam(nullptr); }
  } in_place(seam);
  {
    LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b")), "R=OK");
    Form save = {{"DBName", "b"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(save, "KEPTVOUCHER");
    ASSERT_EQ(s.Proc(save), "OK=1");
    ASSERT_EQ(s.Proc({{"DBName", "b"}, {"proc", "delete_book"}}), "OK");
    const std::string book = ReadWholeFile(s.File("b._db"));
    const std::string journal = ReadWholeFile(s.File("b._dd"));
    ASSERT_FALSE(book.empty());
    ASSERT_FALSE(journal.empty());

    seam.Arm("b._db");  // the book's move, after its journal's
    std::string found;
    std::thread recovery([&] { found = s.Proc({{"DBName", "b"}, {"proc", "fetch_delete_book"}}); });
    seam.WaitHeld();
    const std::string made = s.Desktop("/CreateDATA", CreateForm(G("b_找回1")));
    seam.Release();
    recovery.join();

    const std::string name = G("b_找回1");
    if (ReadWholeFile(s.File(name + ".wdb")) == book) {
      EXPECT_EQ(GbkToUtf8(found), "找回1个");
      EXPECT_TRUE(ReadWholeFile(s.File(name + ".wdd")) == journal) << GbkToUtf8(made);
    } else {
      EXPECT_TRUE(ReadWholeFile(s.File("b._db")) == book) << GbkToUtf8(made);
      EXPECT_TRUE(ReadWholeFile(s.File("b._dd")) == journal) << GbkToUtf8(made);
    }
  }
}

}  // namespace
}  // namespace qirn
