// A disk that can lose power, for tests: the file seam over the real files under a root
// folder, keeping apart what was written and named since the last sync, and after a cut
// bringing back only what a disk could hold after a power failure. Paths outside the root go
// straight to the system. Folders count as entries of their parent folder: one made since its
// parent's last sync can be lost at a cut, with all it holds.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/file_seam.h"

namespace qirn {

// What the disk holds after a cut, of all that was not synced.
enum class PowerCut {
  // Nothing: every file's bytes and length, and every folder's entries, as last synced.
  kDropUnsynced,
  // Any subset, page by page: each 4 KiB page of a file in a version it had at some moment
  // since the file's last sync (or the synced one), its length one it had at some moment, and
  // each folder's entries as they stood at some moment since the folder's last sync.
  kKeepPages,
  // As kKeepPages, and one page written since its file's last sync torn at a 512-byte
  // boundary: its first sectors (one to seven) in its newest version, the rest as synced.
  kTearPage,
};

// What a cut found unsynced and what the power-on brought back of it.
struct PowerOnCounts {
  long unsynced_pages = 0;  // pages written since their file's last sync
  long new_pages = 0;       // of those, brought back in a version newer than the synced one
  long torn_pages = 0;
  long pending_entries = 0;  // names made, changed or removed since their folder's last sync
  long kept_entries = 0;     // of those, brought back
};

class SimulatedDisk final : public FileSeam {
 public:
  static constexpr int64_t kPage = 4096;
  static constexpr int64_t kSector = 512;

  // Everything under `root` (a folder) counts as synced now.
  explicit SimulatedDisk(const std::string& root);
  ~SimulatedDisk() override;
  SimulatedDisk(const SimulatedDisk&) = delete;
  SimulatedDisk& operator=(const SimulatedDisk&) = delete;

  int Open(const std::string& path, int flags, mode_t mode) override;
  int OpenUnnamed(const std::string& folder, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Pread(int fd, void* buf, size_t n, off_t at) override;
  ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) override;
  // Flagged RWF_DSYNC (the only flag taken), the bytes written are on the disk when it
  // answers (and the page cache's older writes under them with them, as the system flushes
  // them before a write around it), as a sync is, and it waits as a sync does while syncs
  // are held; the file's other unsynced writes stay unsynced.
  ssize_t PwriteWithFlags(int fd, const void* buf, size_t n, off_t at, int flags) override;
  bool WritesAroundCache() const override { return around_cache_.load(); }
  ssize_t Append(int fd, const void* buf, size_t n) override;
  int Ftruncate(int fd, off_t length) override;
  int Fdatasync(int fd) override;
  int Fsync(int fd) override;
  int64_t SizeOf(int fd) override;
  int Rename(const std::string& from, const std::string& to, bool no_replace) override;
  int LinkUnnamed(int fd, const std::string& path) override;
  int Unlink(const std::string& path) override;
  int Mkdir(const std::string& path, mode_t mode) override;
  int Rmdir(const std::string& path) override;
  int SyncFolder(const std::string& folder) override;

  // The power goes: from now on every call through the disk fails with EIO (a descriptor
  // given to Close is released all the same). Whatever was written around the disk until
  // now (through a map, or by calls of the system) counts as written and not synced.
  void Cut();
  bool IsCut() const { return cut_.load(); }
  // While held, every sync of a file waits (until released or the power is cut: then it
  // fails): a disk slow to sync, for what replies do meanwhile. How many syncs wait now.
  void HoldSyncs(bool held);
  int WaitingSyncs() const { return waiting_syncs_.load(); }
  // While set, the disk makes no unnamed file (OpenUnnamed fails with EOPNOTSUPP), as a file
  // system without them (FUSE): a whole file is then written under a name beside its own.
  void RefuseUnnamed(bool refused) { refuse_unnamed_ = refused; }
  // While set, the disk says it writes files opened with O_DIRECT around the page cache, as
  // the system does: their writes must be aligned to sectors (EINVAL else), and one counts as
  // synced only when it is flagged RWF_DSYNC or a sync of its file follows. (The real files
  // are opened without the flag: what they hold is what the page cache and the disk hold.)
  void WriteAroundCache(bool on) { around_cache_ = on; }
  // While set, every write through a descriptor opened with O_DIRECT fails with EINVAL, as on
  // a file system that opens files so but writes none of them around its cache.
  void RefuseDirectWrites(bool refused) { refuse_direct_ = refused; }
  // Once nothing writes through the disk any more: the disk as it comes back after the cut,
  // written into the real files under the root in place of what they held. Everything there
  // then counts as synced, and calls work again.
  PowerOnCounts PowerOn(PowerCut mode, std::mt19937_64& rng);

 private:
  // One change of a file's bytes since its last sync: bytes written at `at`, or (`cut`) the
  // length set to `at`.
  struct Change {
    int64_t at = 0;
    std::string bytes;
    bool cut = false;
  };
  // A file (an inode): its bytes as synced, as the page cache holds them (the real file's
  // bytes) and the changes that lead from the one to the other.
  struct Node {
    std::string synced, live;
    std::vector<Change> changes;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  using NodePtr = std::shared_ptr<Node>;
  // A name made (node) or removed (nullptr) in a folder since its last sync; or (`dir`) a
  // folder made (1) or removed (-1) in it.
  struct EntryChange {
    std::string path;
    NodePtr node;
    int dir = 0;
  };

  bool Inside(const std::string& path) const;
  NodePtr NodeFor(const struct stat& st);
  void Record(Node& node, Change change);
  void Name(const std::string& path, const NodePtr& node);  // node nullptr: the name removed
  void NameDir(const std::string& path, bool made);
  // Folders made or removed around the disk in `folder` (and, with `recursive`, below it)
  // count as unsynced changes of their parents.
  void ReconcileDirs(const std::string& folder, bool recursive);
  NodePtr Reconcile(const std::string& path, bool whole);
  void CatchUp(Node& node, const std::string& real);
  void CatchUpFd(int fd, Node& node);
  NodePtr NodeOf(int fd);
  int Sync(int fd, int (*system_sync)(int));
  void WaitWhileSyncsHeld();
  // EINVAL when a write through fd would be refused as one around the page cache.
  bool RefusedDirect(int fd, const void* buf, size_t n, off_t at) const;
  std::string BroughtBack(const Node& node, PowerCut mode, int64_t tear_page, std::mt19937_64& rng,
                          PowerOnCounts& counts) const;
  void Baseline();

  const std::string root_;
  std::mutex mutex_;
  std::atomic<bool> cut_{false};
  std::atomic<bool> refuse_unnamed_{false};
  std::atomic<bool> around_cache_{false};
  std::atomic<bool> refuse_direct_{false};
  std::set<int> direct_fds_;  // descriptors opened with O_DIRECT
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool holding_ = false;
  std::atomic<int> waiting_syncs_{0};
  std::map<std::string, NodePtr> live_names_, synced_names_;
  std::set<std::string> live_dirs_, synced_dirs_;  // the folders below the root
  std::map<std::string, std::vector<EntryChange>> folder_changes_;
  std::map<int, NodePtr> handles_;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Node>> inodes_;  // the files known by inode
};

}  // namespace qirn
