// The book log's own files across power cuts, at the table store's level on a simulated disk:
// a command written in place behind its undo file is put back whole after a cut (whatever the
// disk wrote back of the book meanwhile), also when the putting back is cut in turn at any
// moment, and a book's log and undo file once deleted stay gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/disk.h"
#include "common/file_seam.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/undo_file.h"
#include "tablestore/wal_file.h"
#include "test_support.h"
#include "tests/support/cutting_disk.h"
#include "tests/support/simulated_disk.h"
#include "tests/tablestore/small_book.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

// The simulated disk as a case wants it: one file's pages written back as soon as they are
// written (a disk may write any page back whenever it likes: what guards that file's writes
// must be on the disk before them), and the power cut just before the n-th call made through
// it (from 1; 0: never).
class TestDisk final : public CuttingDisk {
 public:
  TestDisk(SimulatedDisk& disk, std::string written_back, long cut_at = 0)
      : CuttingDisk(disk, cut_at), written_back_(std::move(written_back)) {}

 private:
  void Opened(const std::string& p, int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (p == written_back_) fds_.insert(fd);
  }
  void Closing(int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    fds_.erase(fd);
  }
  void Written(int fd) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (fds_.count(fd) != 0) disk_.Fdatasync(fd);
  }
  const std::string written_back_;
  std::mutex mu_;
  std::set<int> fds_;
};

// The files of a folder (no folders below it), by name.
using Files = std::map<std::string, std::string>;
Files FilesIn(const std::string& folder) {
  Files files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = ReadWholeFile(e.path().string());
  return files;
}
void PutFiles(const std::string& folder, const Files& files) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
  for (const auto& [name, bytes] : files)
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BookLogCuts : public ::testing::Test {
 protected:
  void TearDown() override {
    SetFileSeam(nullptr);
    BookFile::SetHeldPagesLimit(0);
  }
  // The power goes, and comes back with only what was synced.
  static void CutThePower(SimulatedDisk& disk) {
    if (!disk.IsCut()) disk.Cut();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
  }

  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
};

// A command too large to hold writes the book in place, each page once its original bytes are
// in the undo file on the disk. Cut part way, after the disk wrote back every page of the book
// it was given, the book comes back whole at its next opening, put back from the undo file:
// also when that opening is cut in turn, at any moment, and the book opened again after.
TEST_F(BookLogCuts, ALargeCommandCutPartWayIsPutBackWholeThoughItsPuttingBackIsCut) {
  MakeSmallBook(path, 300);
  if (HasFatalFailure()) return;
  const std::string before = ReadWholeFile(path);
  {
    SimulatedDisk disk(dir.path());
    TestDisk seam(disk, path);
    SetFileSeam(&seam);
    BookFile::SetHeldPagesLimit(16 << 10);
    {
      TBaseDB db;
      ASSERT_TRUE(db.Open(path, "", "", "1"));
      db.OpenJournal(path);
      try {
        CommandScope scope(db);
        TBaseTable t(&db);
        ASSERT_TRUE(t.Open("t"));
        for (bool on = t.First(); on; on = t.Next())
          t.SetFieldValue("I_NOTE", std::string(200, 'x'));
        disk.Cut();
        throw std::runtime_error("the power went");
      } catch (const std::runtime_error&) {
      }
    }
    BookFile::SetHeldPagesLimit(0);
    SetFileSeam(nullptr);
    CutThePower(disk);
  }
  const Files cut = FilesIn(dir.path());
  ASSERT_FALSE(cut.at("b.wdb") == before)
      << "the cut left the book as it was: nothing here is tested";
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n == 0 ? std::string("the opening whole, then a cut")
                        : "the opening cut before its call " + std::to_string(n));
    PutFiles(dir.path(), cut);
    bool whole = false;
    {
      SimulatedDisk disk(dir.path());
      TestDisk seam(disk, "", n);
      SetFileSeam(&seam);
      try {
        TBaseDB db;
        db.Open(path, "", "", "1");
      } catch (const std::exception&) {
        // the disk went under it
      }
      whole = !disk.IsCut();
      SetFileSeam(nullptr);
      CutThePower(disk);
    }
    {
      TBaseDB db;
      ASSERT_TRUE(db.Open(path, "", "", "1")) << db.LastError();
    }
    ASSERT_TRUE(ReadWholeFile(path) == before) << "the book once opened again";
    if (n > 0 && whole) break;
  }
}

// A book's log and undo file deleted (with the book, or a log that is no longer wanted) are gone
// for good: a cut right after brings neither back, to be met by a book later given the name.
TEST_F(BookLogCuts, ABooksDeletedLogAndUndoFileStayGone) {
  MakeSmallBook(path, 3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WriteWholeFile(WalPathOf(path), std::string(4096, 'w')));
  ASSERT_TRUE(WriteWholeFile(UndoPathOf(path), std::string(4096, 'u')));
  SimulatedDisk disk(dir.path());
  SetFileSeam(&disk);
  DeleteBookLogFiles(path);
  SetFileSeam(nullptr);
  CutThePower(disk);
  EXPECT_FALSE(FileExists(WalPathOf(path)));
  EXPECT_FALSE(FileExists(UndoPathOf(path)));
}

}  // namespace
}  // namespace qirn
