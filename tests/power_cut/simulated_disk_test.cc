// The simulated disk itself: what each kind of cut brings back of what was and was not
// synced, and a disk that fails every call between the cut and the power-on.
#include "tests/support/simulated_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>

#include "common/disk.h"
#include "tests/support/overwrite_in_place.h"
#include "tests/test_support.h"

namespace qirn {
namespace {

// A file's bytes on disk, "-" when it is missing.
std::string Bytes(const std::string& path) { return FileExists(path) ? ReadWholeFile(path) : "-"; }

// Opens read-write through the disk, creating the file if missing, with any extra flags ORed in.
// Descriptors meant to be synced later come from here, so the disk records the file behind them.
int OpenRw(SimulatedDisk& d, const std::string& path, int flags = 0) {
  return d.Open(path, O_RDWR | O_CREAT | flags, 0644);
}

// Writes the bytes at the given offset through the disk. The fatal assertion inside this void
// helper returns only from the helper, so a short write is reported but the caller's test goes on.
void Put(SimulatedDisk& d, int fd, const std::string& bytes, int64_t at) {
  ASSERT_EQ(d.Pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
}

// Dropping unsynced changes must undo every unsynced write, length change and name, whether made
// through the disk or around it. Each case in the table states what "a", "b" and "c" hold after
// the power-on.
TEST(SimulatedDisk, DropBringsBackWhatWasSyncedAndNothingElse) {
  // Each case starts from a folder holding "a" = "old" and "b" = "bee" (synced), runs its
  // calls through the disk, then the power is cut and the unsynced part dropped.
  const struct {
    const char* name;
    // Gets the disk and the folder path, and makes its calls before the cut.
    std::function<void(SimulatedDisk&, const std::string&)> run;
    std::string a, b, c;  // "a", "b" and "c" after the power-on
  } cases[] = {
      {"an unsynced write is lost",
       [](SimulatedDisk& d, const std::string& dir) {
         const int fd = OpenRw(d, dir + "/a");
         Put(d, fd, "new", 0);
         d.Close(fd);
       },
       "old", "bee", "-"},
      {"a synced write is kept, a later one lost",
       [](SimulatedDisk& d, const std::string& dir) {
         const int fd = OpenRw(d, dir + "/a");
         Put(d, fd, "newer", 0);
         // This sync makes "newer" durable. The one-byte "X" written after it is dropped, so "a"
         // comes back "newer" and not "Xewer".
         EXPECT_EQ(d.Fdatasync(fd), 0);
         Put(d, fd, "X", 0);
         d.Close(fd);
       },
       "newer", "bee", "-"},
      {"an unsynced append and truncation are lost",
       [](SimulatedDisk& d, const std::string& dir) {
         // There is no O_CREAT because "a" already exists. "er" is synced onto "old" to give
         // "older", and the "!!" written after the sync is lost.
         const int fa = d.Open(dir + "/a", O_WRONLY | O_APPEND, 0);
         ASSERT_EQ(d.Append(fa, "er", 2), 2);
         EXPECT_EQ(d.Fsync(fa), 0);
         ASSERT_EQ(d.Append(fa, "!!", 2), 2);
         const int fb = OpenRw(d, dir + "/b");
         // Shrinks "b" to one byte without a sync, so "b" comes back as "bee".
         EXPECT_EQ(d.Ftruncate(fb, 1), 0);
         d.Close(fa);
         d.Close(fb);
       },
       "older", "bee", "-"},
      {"a new file synced is lost without its folder synced",
       [](SimulatedDisk& d, const std::string& dir) {
         // The data is synced but the folder never is, so the name "c" is not durable and "c" is
         // missing.
         const int fd = OpenRw(d, dir + "/c");
         Put(d, fd, "sea", 0);
         EXPECT_EQ(d.Fdatasync(fd), 0);
         d.Close(fd);
       },
       "old", "bee", "-"},
      {"a new file is kept with its data and folder synced",
       [](SimulatedDisk& d, const std::string& dir) {
         const int fd = OpenRw(d, dir + "/c");
         Put(d, fd, "sea", 0);
         EXPECT_EQ(d.Fdatasync(fd), 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         d.Close(fd);
       },
       "old", "bee", "sea"},
      {"a named file whose data was never synced comes back empty",
       [](SimulatedDisk& d, const std::string& dir) {
         // The reverse case: the name is made durable by the folder sync, but the bytes are not.
         // "c" exists and is empty.
         const int fd = OpenRw(d, dir + "/c");
         Put(d, fd, "sea", 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         d.Close(fd);
       },
       "old", "bee", ""},
      {"a rename over a file is undone without a folder sync",
       [](SimulatedDisk& d, const std::string& dir) {
         EXPECT_EQ(d.Rename(dir + "/b", dir + "/a", false), 0);
       },
       "old", "bee", "-"},
      {"a rename is kept once its folder is synced",
       [](SimulatedDisk& d, const std::string& dir) {
         // The folder sync keeps the rename. "a" is unlinked only after that sync, so the unlink
         // is dropped and "a" is back as "old".
         EXPECT_EQ(d.Rename(dir + "/b", dir + "/c", true), 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         EXPECT_EQ(d.Unlink(dir + "/a"), 0);
       },
       "old", "-", "bee"},
      {"an unnamed file takes its name only with its folder synced",
       [](SimulatedDisk& d, const std::string& dir) {
         // A file with no name gets one through LinkUnnamed. It lasts because both its data and
         // its folder were synced before the cut.
         const int fd = d.OpenUnnamed(dir, 0644);
         ASSERT_GE(fd, 0);
         Put(d, fd, "made", 0);
         EXPECT_EQ(d.Fdatasync(fd), 0);
         EXPECT_EQ(d.LinkUnnamed(fd, dir + "/c"), 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         d.Close(fd);
       },
       "old", "bee", "made"},
      {"writes and names made around the disk count as unsynced",
       [](SimulatedDisk& d, const std::string& dir) {
         // These writes and the unlink bypass the disk. The disk treats them as unsynced and
         // restores the synced state.
         WriteWholeFile(dir + "/a", "around");
         WriteWholeFile(dir + "/c", "made around");
         ::unlink((dir + "/b").c_str());
       },
       "old", "bee", "-"},
      {"a file written around the disk and synced through it is kept",
       [](SimulatedDisk& d, const std::string& dir) {
         // The write bypasses the disk, and the descriptor comes from a plain open and not from
         // the disk. The sync through the disk still makes "OLD" durable.
         OverwriteInPlace(dir + "/a", "OLD");
         const int fd = ::open((dir + "/a").c_str(), O_RDWR);
         EXPECT_EQ(d.Fdatasync(fd), 0);
         ::close(fd);
       },
       "OLD", "bee", "-"},
      {"a file made and named around the disk, synced through it, is kept",
       [](SimulatedDisk& d, const std::string& dir) {
         // Makes a nameless file with O_TMPFILE and names it through /proc/self/fd, all around the
         // disk. Only the data sync and the folder sync go through the disk, and that is enough to
         // keep "c".
         const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0644);
         ASSERT_EQ(::pwrite(fd, "made", 4, 0), 4);
         EXPECT_EQ(d.Fdatasync(fd), 0);
         const std::string self = "/proc/self/fd/" + std::to_string(fd);
         ASSERT_EQ(
             ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (dir + "/c").c_str(), AT_SYMLINK_FOLLOW),
             0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         ::close(fd);
       },
       "old", "bee", "made"},
      {"a descriptor number taken by another file syncs that file",
       [](SimulatedDisk& d, const std::string& dir) {
         // Closing around the disk leaves the disk still mapping this number to "a".
         const int fa = OpenRw(d, dir + "/a");
         ::close(fa);  // around the disk: it still holds the number for "a"
         const int fb = ::open((dir + "/b").c_str(), O_RDWR);
         // POSIX gives the lowest free number, so "b" reuses the number of "a". The sync must
         // follow the file that is open now: "b" keeps "BEE" and "a" stays "old".
         ASSERT_EQ(fb, fa);
         ASSERT_EQ(::pwrite(fb, "BEE", 3, 0), 3);
         EXPECT_EQ(d.Fdatasync(fb), 0);
         ::close(fb);
       },
       "old", "BEE", "-"},
  };
  // Each case gets a fresh folder. "a" and "b" are written before the disk is made, so they form
  // its synced starting state. The seed is fixed, though dropping unsynced changes uses no chance
  // here.
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.path() + "/a", "old");
    WriteWholeFile(dir.path() + "/b", "bee");
    SimulatedDisk disk(dir.path());
    c.run(disk, dir.path());
    disk.Cut();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    EXPECT_EQ(Bytes(dir.path() + "/a"), c.a) << c.name;
    EXPECT_EQ(Bytes(dir.path() + "/b"), c.b) << c.name;
    EXPECT_EQ(Bytes(dir.path() + "/c"), c.c) << c.name;
  }
}

// A folder is an entry of its parent: made since the parent's last sync, it can be lost at a
// cut with everything in it, however well its files were synced.
TEST(SimulatedDisk, AFolderLastsOnlyOnceItsParentIsSynced) {
  // The file "g/h/f" is always synced along with its folder "h". Only whether "g" and "h" are
  // durable as entries of their parents decides the outcome.
  const struct {
    const char* name;
    std::function<void(SimulatedDisk&, const std::string&)> run;
    std::string file;  // "g/h/f" after the power-on, "-" when missing
    bool g;            // "g" there after the power-on
  } cases[] = {
      {"folders made, their parents never synced",
       [](SimulatedDisk& d, const std::string& dir) {
         // Neither the root nor "g" is synced, so "g", and everything below it, is lost.
         EXPECT_EQ(d.Mkdir(dir + "/g", 0755), 0);
         EXPECT_EQ(d.Mkdir(dir + "/g/h", 0755), 0);
       },
       "-", false},
      {"the inner folder's parent synced, not the outer one's",
       [](SimulatedDisk& d, const std::string& dir) {
         EXPECT_EQ(d.Mkdir(dir + "/g", 0755), 0);
         EXPECT_EQ(d.Mkdir(dir + "/g/h", 0755), 0);
         // Syncing "g" makes "h" durable within "g". Because "g" itself is never durable in the
         // root, the whole tree is still lost.
         EXPECT_EQ(d.SyncFolder(dir + "/g"), 0);
       },
       "-", false},
      {"every parent synced",
       [](SimulatedDisk& d, const std::string& dir) {
         // Each folder is made and then its parent is synced, so every link in the chain from the
         // root is durable.
         EXPECT_EQ(d.Mkdir(dir + "/g", 0755), 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         EXPECT_EQ(d.Mkdir(dir + "/g/h", 0755), 0);
         EXPECT_EQ(d.SyncFolder(dir + "/g"), 0);
       },
       "f", true},
      {"folders made around the disk, their parents synced through it",
       [](SimulatedDisk& d, const std::string& dir) {
         // Folders made around the disk count as unsynced, but later syncs of their parents
         // through the disk keep them.
         ASSERT_EQ(::mkdir((dir + "/g").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir((dir + "/g/h").c_str(), 0755), 0);
         EXPECT_EQ(d.SyncFolder(dir), 0);
         EXPECT_EQ(d.SyncFolder(dir + "/g"), 0);
       },
       "f", true},
      {"folders made around the disk, never synced",
       [](SimulatedDisk& d, const std::string& dir) {
         ASSERT_EQ(::mkdir((dir + "/g").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir((dir + "/g/h").c_str(), 0755), 0);
         // Only "g" is synced, not the root, so "g" is lost just as in the second case.
         EXPECT_EQ(d.SyncFolder(dir + "/g"), 0);
       },
       "-", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SimulatedDisk disk(dir.path());
    // The file is made after the case runs, so "h" must exist here. The ASSERT that follows stops
    // the test if it does not.
    c.run(disk, dir.path());
    // A file written, synced and named in the inner folder.
    const int fd = OpenRw(disk, dir.path() + "/g/h/f");
    ASSERT_GE(fd, 0) << c.name;
    Put(disk, fd, "f", 0);
    EXPECT_EQ(disk.Fdatasync(fd), 0);
    EXPECT_EQ(disk.SyncFolder(dir.path() + "/g/h"), 0);
    disk.Close(fd);
    disk.Cut();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    EXPECT_EQ(Bytes(dir.path() + "/g/h/f"), c.file) << c.name;
    EXPECT_EQ(DirExists(dir.path() + "/g"), c.g) << c.name;
  }
}

// A folder removed (its files first) is gone only once its parent is synced: before that a
// cut brings it back with its files as last synced.
TEST(SimulatedDisk, AFolderRemovedIsGoneOnlyOnceItsParentIsSynced) {
  // Unsynced: the unlink and the rmdir are both undone, and "g" comes back holding "f" = "f".
  // Synced root: "g" and its file are both gone.
  for (const bool synced : {false, true}) {
    TempDir dir;
    ForceDirectories(dir.path() + "/g");
    WriteWholeFile(dir.path() + "/g/f", "f");
    SimulatedDisk disk(dir.path());
    EXPECT_EQ(disk.Unlink(dir.path() + "/g/f"), 0);
    EXPECT_EQ(disk.Rmdir(dir.path() + "/g"), 0);
    if (synced) EXPECT_EQ(disk.SyncFolder(dir.path()), 0);
    disk.Cut();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    EXPECT_EQ(DirExists(dir.path() + "/g"), !synced) << synced;
    EXPECT_EQ(Bytes(dir.path() + "/g/f"), synced ? "-" : "f") << synced;
  }
}

// Three pages synced as 'o'; then page 0 written 'a' and 'c', page 1 'b', and a fourth page
// 'd' appended, none synced. Each page comes back in one of its versions, the length in one
// of the lengths the file had, and over many power-ons every version and length turns up.
TEST(SimulatedDisk, KeptPagesAreEachInAVersionTheyHad) {
  constexpr int64_t P = SimulatedDisk::kPage;
  // Page 0 was synced as 'o', then written 'a' and 'c'. Page 1 was written 'b'. Page 2 was never
  // written. Page 3 was appended: it is 'd', or zero bytes when the 4-page length is kept but its
  // data is not.
  const std::set<char> allowed[4] = {{'o', 'a', 'c'}, {'o', 'b'}, {'o'}, {'d', 0}};
  std::set<char> seen[4];
  std::set<size_t> lengths;
  // With a hundred fixed seeds the run is repeatable, and the final checks need every allowed
  // version to appear among them.
  for (int seed = 0; seed < 100; ++seed) {
    TempDir dir;
    const std::string f = dir.path() + "/f";
    WriteWholeFile(f, std::string(3 * P, 'o'));
    SimulatedDisk disk(dir.path());
    const int fd = OpenRw(disk, f);
    Put(disk, fd, std::string(P, 'a'), 0);
    Put(disk, fd, std::string(P, 'b'), P);
    Put(disk, fd, std::string(P, 'c'), 0);
    Put(disk, fd, std::string(P, 'd'), 3 * P);
    // The cut comes before the close, because a close after the cut fails. The written pages
    // therefore stay unsynced.
    disk.Cut();
    disk.Close(fd);
    std::mt19937_64 rng(seed);
    const PowerOnCounts counts = disk.PowerOn(PowerCut::kKeepPages, rng);
    // Pages 0, 1 and 3 were written. Page 0 was written twice but counts once, and page 2 was
    // never written.
    EXPECT_EQ(counts.unsynced_pages, 3);
    const std::string got = ReadWholeFile(f);
    lengths.insert(got.size());
    ASSERT_TRUE(got.size() == 3 * P || got.size() == 4 * P) << got.size();
    for (int64_t p = 0; p * P < static_cast<int64_t>(got.size()); ++p) {
      const std::string page = got.substr(p * P, P);
      // Keeping pages never mixes versions within a page, so the first byte names the version of
      // the whole page.
      ASSERT_EQ(page, std::string(P, page[0])) << "page " << p << " is one version whole";
      EXPECT_TRUE(allowed[p].count(page[0])) << "page " << p << ": " << page[0];
      seen[p].insert(page[0]);
    }
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(seen[p], allowed[p]) << "page " << p;
  EXPECT_EQ(lengths, (std::set<size_t>{3 * P, 4 * P}));
}

// One page is rewritten 'n' over a synced 'o' and never synced. A tear keeps the first k bytes new
// and the rest old. k is a whole number of sectors and 0 < k < P, so at least one sector of each
// kind is present.
TEST(SimulatedDisk, ATornPageHasNewSectorsThenOldOnes) {
  constexpr int64_t P = SimulatedDisk::kPage, S = SimulatedDisk::kSector;
  std::set<size_t> cuts;
  for (int seed = 0; seed < 60; ++seed) {
    TempDir dir;
    const std::string f = dir.path() + "/f";
    WriteWholeFile(f, std::string(P, 'o'));
    SimulatedDisk disk(dir.path());
    const int fd = OpenRw(disk, f);
    Put(disk, fd, std::string(P, 'n'), 0);
    disk.Cut();
    disk.Close(fd);
    std::mt19937_64 rng(seed);
    EXPECT_EQ(disk.PowerOn(PowerCut::kTearPage, rng).torn_pages, 1);
    const std::string got = ReadWholeFile(f);
    ASSERT_EQ(got.size(), static_cast<size_t>(P));
    const size_t k = got.find('o');
    ASSERT_NE(k, std::string::npos);
    // The tear falls on a sector boundary, and at least one sector is new. For example, a k of 2*S
    // leaves two 'n' sectors followed by 'o'.
    EXPECT_EQ(k % S, 0u);
    EXPECT_GT(k, 0u);
    EXPECT_EQ(got, std::string(k, 'n') + std::string(P - k, 'o'));
    cuts.insert(k / S);
  }
  // Across the 60 seeds the tear falls in more than three different places.
  EXPECT_GT(cuts.size(), 3u);  // the tear falls at different sectors
}

// From the cut until the power-on, every call returns -1 with EIO. This holds for paths outside
// the root and for Close, and the file on disk stays as it was. Once the power is on, calls work
// again.
TEST(SimulatedDisk, EveryCallFailsFromTheCutUntilThePowerOn) {
  TempDir dir;
  const std::string f = dir.path() + "/f";
  WriteWholeFile(f, "synced");
  ForceDirectories(dir.path() + "/e");
  SimulatedDisk disk(dir.path());
  const int fd = OpenRw(disk, f);
  disk.Cut();
  char buf[4];
  const struct {
    const char* name;
    std::function<long()> call;
  } calls[] = {
      {"Open", [&] { return disk.Open(f, O_RDONLY, 0); }},
      {"Open outside the root", [&] { return disk.Open("/dev/null", O_RDONLY, 0); }},
      {"OpenUnnamed", [&] { return disk.OpenUnnamed(dir.path(), 0644); }},
      {"Pread", [&] { return disk.Pread(fd, buf, 4, 0); }},
      {"Pwrite", [&] { return disk.Pwrite(fd, "x", 1, 0); }},
      {"Append", [&] { return disk.Append(fd, "x", 1); }},
      {"Ftruncate", [&] { return disk.Ftruncate(fd, 0); }},
      {"Fdatasync", [&] { return disk.Fdatasync(fd); }},
      {"Fsync", [&] { return disk.Fsync(fd); }},
      {"SizeOf", [&] { return disk.SizeOf(fd); }},
      {"Rename", [&] { return disk.Rename(f, f + "2", false); }},
      {"LinkUnnamed", [&] { return disk.LinkUnnamed(fd, f + "3"); }},
      {"Unlink", [&] { return disk.Unlink(f); }},
      {"Mkdir", [&] { return disk.Mkdir(dir.path() + "/g", 0755); }},
      {"Rmdir", [&] { return disk.Rmdir(dir.path() + "/e"); }},
      {"SyncFolder", [&] { return disk.SyncFolder(dir.path()); }},
      {"Close", [&] { return disk.Close(fd); }},
  };
  for (const auto& c : calls) {
    // Cleared first so that an EIO left over from an earlier call cannot pass the check.
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.name;
    EXPECT_EQ(errno, EIO) << c.name;
  }
  // The failed Pwrite, Ftruncate and Unlink left the synced bytes untouched.
  EXPECT_EQ(ReadWholeFile(f), "synced");
  std::mt19937_64 rng(1);
  disk.PowerOn(PowerCut::kKeepPages, rng);
  // A new descriptor after the power-on reads the four bytes that were synced before the cut.
  const int again = disk.Open(f, O_RDONLY, 0);
  EXPECT_GE(again, 0);
  EXPECT_EQ(disk.Pread(again, buf, 4, 0), 4);
  EXPECT_EQ(disk.Close(again), 0);
}

}  // namespace
}  // namespace qirn
