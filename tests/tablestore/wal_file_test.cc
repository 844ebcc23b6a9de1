// The write-ahead log's frames as read back after they were appended in every way a book's
// commands append them: written at once, held back for a sync, large, across blocks, and with
// frames appended while a sync runs; and what each sync asks of the disk.
#include "tablestore/wal_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/file_seam.h"
#include "test_support.h"
#include "tests/support/passing_files.h"

namespace qirn {
namespace {

// The system's calls, each write that is its own sync and each fdatasync counted, with the
// log written around the page cache as on the system (with another seam than the system's in
// place the log writes through its own descriptor, as under a test's simulated disk).
class CountingFiles final : public PassingFiles {
 public:
  bool WritesAroundCache() const override { return true; }
  ssize_t PwriteSynced(int fd, const void* b, size_t n, off_t at) override {
    ++synced_writes;
    return SystemFiles().PwriteSynced(fd, b, n, at);
  }
  int Fdatasync(int fd) override {
    ++datasyncs;
    return PassingFiles::Fdatasync(fd);
  }
  int synced_writes = 0;
  int datasyncs = 0;
};

std::string PayloadOf(int i, size_t n) {
  std::string journal = "record " + std::to_string(i);
  std::string out;
  WalPayload p(out);
  p.Start(1000 + i, i, journal, 1, n);
  char* at = p.AddRange(4096 * i, static_cast<uint32_t>(n));
  for (size_t k = 0; k < n; ++k) at[k] = static_cast<char>('a' + (i + k) % 26);
  return out;
}

TEST(WalFile, FramesReadBackAsAppendedHeldBackOrNot) {
  PassingFiles passing;
  for (bool own_descriptor : {false, true}) {
    SCOPED_TRACE(own_descriptor ? "through the log's descriptor" : "around the page cache");
    if (own_descriptor) SetFileSeam(&passing);
    TempDir dir;
    const std::string path = dir.path() + "/b.wdb-wal";
    std::vector<std::string> want;
    std::mt19937 random(7);
    {
      WalFile log;
      log.Reset(path, 4096, -1, "", {});
      auto append = [&](size_t n, bool defer) {
        want.push_back(PayloadOf(static_cast<int>(want.size()), n));
        log.Append(want.back(), defer);
      };
      for (int round = 0; round < 40; ++round) {
        // Small frames share blocks; some pass a block's end, one now and then is large.
        const int frames = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < frames; ++f) append(50 + random() % 3000, true);
        if (round % 7 == 3) append(9000, true);
        if (round == 11) append(size_t{3} << 20, true);  // too large to hold back
        if (round % 10 == 5) append(700, false);         // a command of a log that syncs not
        WalFile::SyncJob job = log.TakeSync();
        if (round % 3 == 0) append(300, true);  // appended while the sync runs: the next one's
        job.Run();
      }
      log.TakeSync().Run();
    }
    WalFile log;
    ASSERT_TRUE(log.OpenExisting(path));
    std::string journal;
    int64_t book_length = 0;
    ASSERT_TRUE(log.ReadHeader(4096, journal, book_length));
    std::vector<std::string> got;
    log.ReadFrames([&](const WalFrame& f) {
      std::string again;
      WalPayload p(again);
      std::vector<std::pair<int64_t, std::string_view>> ranges;
      f.ForEachRange([&](int64_t at, std::string_view bytes) { ranges.emplace_back(at, bytes); });
      size_t n = 0;
      for (const auto& r : ranges) n += r.second.size();
      p.Start(f.book_length, f.journal_at, f.journal, static_cast<uint32_t>(ranges.size()), n);
      for (const auto& [at, bytes] : ranges)
        std::copy(bytes.begin(), bytes.end(), p.AddRange(at, static_cast<uint32_t>(bytes.size())));
      got.emplace_back(p.bytes());
      return true;
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "frame " << i;
    SetFileSeam(nullptr);
  }
}

// A sync of frames held back is one write that is its own sync, unless something went through
// the page cache since the last one (the log grown with zeros, a frame written at once): then
// the file is synced after the write, so that room and frame are on the disk too.
TEST(WalFile, ASyncFlushesTheFileOnlyWhenThePageCacheHoldsSomethingOfIt) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb-wal";
  CountingFiles counting;
  SetFileSeam(&counting);
  int frames = 0;
  {
    WalFile log;
    log.Reset(path, 4096, -1, "", {});
    struct Step {
      const char* what;
      size_t held_bytes;   // frames held back, about 2 KiB each, this many bytes in all
      bool one_at_once;    // and first a frame written at once
      bool flushes;        // the sync then syncs the whole file
    };
    const Step steps[] = {
        {"frames held back only", 6000, false, false},
        {"again", 2100, false, false},
        {"the log grown past its room", 1100 << 10, false, true},
        {"after the growth was synced", 2100, false, false},
        {"a frame written at once", 2100, true, true},
        {"then held back only again", 2100, false, false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      if (step.one_at_once) log.Append(PayloadOf(frames++, 700), false);
      for (size_t n = 0; n < step.held_bytes; n += 2100) log.Append(PayloadOf(frames++, 2084), true);
      counting.synced_writes = counting.datasyncs = 0;
      log.TakeSync().Run();
      EXPECT_EQ(counting.datasyncs, step.flushes ? 1 : 0);
      EXPECT_EQ(counting.synced_writes, step.flushes ? 0 : 1);
    }
  }
  // Every frame comes back; then the log, found on the disk as after a crash and started
  // afresh, syncs the same way.
  WalFile log;
  ASSERT_TRUE(log.OpenExisting(path));
  std::string journal;
  int64_t book_length = 0;
  ASSERT_TRUE(log.ReadHeader(4096, journal, book_length));
  int read = 0;
  log.ReadFrames([&](const WalFrame& f) { return f.journal_at == read++; });
  EXPECT_EQ(read, frames);
  log.Reset(path, 4096, -1, "", {});
  log.Append(PayloadOf(0, 2084), true);
  counting.synced_writes = counting.datasyncs = 0;
  log.TakeSync().Run();
  EXPECT_EQ(counting.datasyncs, 0);
  EXPECT_EQ(counting.synced_writes, 1);
  log.Close();
  SetFileSeam(nullptr);
}

}  // namespace
}  // namespace qirn
