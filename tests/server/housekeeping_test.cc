// The clean-up timers on real folders: old hand-over files and their emptied group folders go,
// newer ones stay; download files go by the time in their names or, without one, by their
// last write; nothing outside the folders they own is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "server/operator/housekeeping.h"
#include "test_support.h"

namespace qirn {
namespace {

constexpr double kMinute = 1.0 / (24 * 60);

class Housekeeping : public ::testing::Test {
 protected:
  std::string At(const std::string& rel) { return JoinPath(dir_.path(), rel); }
  void FileAged(const std::string& rel, double minutes) {
    const std::string file = At(rel);
    ForceDirectories(file.substr(0, file.rfind('\\')));
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    ASSERT_TRUE(SetFileDateTime(file, now_ - minutes * kMinute));
  }
  TempDir dir_;
  DateTime now_ = Now();
};

TEST_F(Housekeeping, HandOverFilesGoAfter150MinutesWithTheirEmptiedGroupFolders) {
  FileAged("upload\\to\\g1\\f1", 151);
  FileAged("upload\\to\\g2\\f2", 149);
  FileAged("upload\\to\\g2\\f3", 151);
  FileAged("upload\\from\\g1\\n.txt", 200);
  FileAged("upload\\to\\g4\\deeper\\kept", 500);
  // A link inside the hand-over folder leads to files the clean-up does not own.
  FileAged("elsewhere\\book.wdb", 500);
  ASSERT_EQ(::symlink(DiskPath(At("elsewhere")).c_str(), (DiskPath(At("upload\\to")) + "/g5").c_str()), 0);
  ASSERT_EQ(::symlink(DiskPath(At("elsewhere\\book.wdb")).c_str(),
                      (DiskPath(At("upload\\to\\g2")) + "/link.wdb").c_str()), 0);

  CleanHandOverFolders(dir_.path(), now_);

  EXPECT_FALSE(DirExists(At("upload\\to\\g1")));
  EXPECT_TRUE(FileExists(At("upload\\to\\g2\\f2")));
  EXPECT_FALSE(FileExists(At("upload\\to\\g2\\f3")));
  EXPECT_FALSE(DirExists(At("upload\\from\\g1")));
  EXPECT_TRUE(FileExists(At("upload\\to\\g4\\deeper\\kept")));
  EXPECT_TRUE(FileExists(At("elsewhere\\book.wdb")));
  EXPECT_TRUE(DirExists(At("upload\\to")));
}

TEST_F(Housekeeping, DownloadFilesGoTwentyMinutesAfterTheirMaking) {
  const std::string fresh = FloatText(now_ - 19 * kMinute) + ".xls";
  const std::string old = FloatText(now_ - 21 * kMinute) + ".xls";
  FileAged("download\\tmp\\" + fresh, 0);
  FileAged("download\\tmp\\" + old, 0);
  FileAged("download\\tmp\\demo.wdb", 1);       // a book copy just made
  FileAged("download\\tmp\\stale.wdb", 25);     // one nobody fetched
  FileAged("download\\tmp\\sub\\inner.xls", 60);
  CleanDownloadFolder(dir_.path(), now_);
  // The folder is the one the workbook commands write, whatever the letter case on disk.
  EXPECT_TRUE(FileExists(At("Download\\tmp\\" + fresh)));
  EXPECT_FALSE(FileExists(At("Download\\tmp\\" + old)));
  EXPECT_TRUE(FileExists(At("Download\\tmp\\demo.wdb")));
  EXPECT_FALSE(FileExists(At("Download\\tmp\\stale.wdb")));
  EXPECT_TRUE(FileExists(At("Download\\tmp\\sub\\inner.xls")));
}

}  // namespace
}  // namespace qirn
