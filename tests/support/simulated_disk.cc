// The simulated disk: every call under the root does the real call (so the real files are
// always what the page cache holds) and records what it changed, apart from what is synced.
#include "tests/support/simulated_disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace qirn {
namespace {

namespace fs = std::filesystem;

std::string Normal(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  if (p.is_relative()) p = fs::current_path(ec) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

int Failed(int err = EIO) {
  errno = err;
  return -1;
}

// The whole content of a file on disk; false when it cannot be read.
bool ReadReal(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The whole content of the file behind a descriptor (one opened for writing only, or one
// without a name, too); false when it cannot be read.
bool ReadFd(int fd, std::string& out) {
  const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) return false;
  struct stat st {};
  bool ok = ::fstat(own, &st) == 0;
  out.assign(ok ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t done = 0;
  while (ok && done < out.size()) {
    const ssize_t r = ::pread(own, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    ok = r > 0;
    if (ok) done += static_cast<size_t>(r);
  }
  ::close(own);
  return ok;
}

// The entries under a folder that `take` takes, by path.
template <class Take>
std::set<std::string> RealEntries(const std::string& root, bool recursive, Take take) {
  std::set<std::string> entries;
  std::error_code ec;
  auto add = [&](const fs::directory_entry& e) {
    std::error_code e2;
    if (take(e, e2) && !e.is_symlink(e2)) entries.insert(Normal(e.path().string()));
  };
  if (recursive) {
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      add(*it);
    }
  } else {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) add(*it);
  }
  return entries;
}

// The regular files under a folder, by path.
std::set<std::string> RealFiles(const std::string& root, bool recursive) {
  return RealEntries(root, recursive, [](const fs::directory_entry& e, std::error_code& ec) {
    return e.is_regular_file(ec);
  });
}

// The folders under a folder, by path (parents before what they hold).
std::set<std::string> RealDirs(const std::string& root, bool recursive) {
  return RealEntries(root, recursive, [](const fs::directory_entry& e, std::error_code& ec) {
    return e.is_directory(ec);
  });
}

// True when `path` lies below `folder`.
bool Under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// The page of `bytes` at `page`, zero-filled past their end.
std::string PageOf(const std::string& bytes, int64_t page) {
  std::string out(SimulatedDisk::kPage, '\0');
  const int64_t at = page * SimulatedDisk::kPage;
  if (at < static_cast<int64_t>(bytes.size())) {
    const int64_t n =
        std::min<int64_t>(SimulatedDisk::kPage, static_cast<int64_t>(bytes.size()) - at);
    std::memcpy(out.data(), bytes.data() + at, static_cast<size_t>(n));
  }
  return out;
}

// Writes a page into `out` as far as out's length reaches.
void PutPage(std::string& out, int64_t page, const std::string& bytes) {
  const int64_t at = page * SimulatedDisk::kPage;
  if (at >= static_cast<int64_t>(out.size())) return;
  const int64_t n = std::min<int64_t>(SimulatedDisk::kPage, static_cast<int64_t>(out.size()) - at);
  std::memcpy(out.data() + at, bytes.data(), static_cast<size_t>(n));
}

void Apply(std::string& bytes, const std::string& change_bytes, int64_t at, bool cut) {
  if (cut) {
    bytes.resize(static_cast<size_t>(at), '\0');
    return;
  }
  const size_t end = static_cast<size_t>(at) + change_bytes.size();
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + at, change_bytes.data(), change_bytes.size());
}

}  // namespace

SimulatedDisk::SimulatedDisk(const std::string& root) : root_(Normal(root)) {
  std::lock_guard<std::mutex> lock(mutex_);
  Baseline();
}

SimulatedDisk::~SimulatedDisk() = default;

bool SimulatedDisk::Inside(const std::string& path) const {
  return path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
         path[root_.size()] == '/';
}

// The file of an inode: the one the disk knows (renamed or linked around it, maybe), or a
// new one, empty as synced.
SimulatedDisk::NodePtr SimulatedDisk::NodeFor(const struct stat& st) {
  std::weak_ptr<Node>& known = inodes_[{st.st_dev, st.st_ino}];
  NodePtr node = known.lock();
  if (!node) {
    node = std::make_shared<Node>();
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    known = node;
  }
  return node;
}

void SimulatedDisk::Record(Node& node, Change change) {
  Apply(node.live, change.bytes, change.at, change.cut);
  node.changes.push_back(std::move(change));
}

void SimulatedDisk::Name(const std::string& path, const NodePtr& node) {
  if (node) {
    live_names_[path] = node;
  } else {
    live_names_.erase(path);
  }
  folder_changes_[FolderOf(path)].push_back({path, node});
}

void SimulatedDisk::NameDir(const std::string& path, bool made) {
  if (made) {
    live_dirs_.insert(path);
  } else {
    live_dirs_.erase(path);
  }
  folder_changes_[FolderOf(path)].push_back({path, nullptr, made ? 1 : -1});
}

void SimulatedDisk::ReconcileDirs(const std::string& folder, bool recursive) {
  const std::set<std::string> real = RealDirs(folder, recursive);
  for (const std::string& d : real) {
    if (!live_dirs_.count(d)) NameDir(d, true);
  }
  std::vector<std::string> gone;
  for (const std::string& d : live_dirs_) {
    const bool in = recursive ? Under(d, folder) : FolderOf(d) == folder;
    if (in && !real.count(d)) gone.push_back(d);
  }
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) NameDir(*it, false);
}

// Brings the record of `path` in line with the real file: a file made, replaced or removed
// around the disk counts as a name change not yet synced, and bytes written around it
// (`whole`: compared byte by byte; else only a changed length is noticed) as unsynced writes.
SimulatedDisk::NodePtr SimulatedDisk::Reconcile(const std::string& path, bool whole) {
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const auto it = live_names_.find(path);
  if (!exists) {
    if (it != live_names_.end()) Name(path, nullptr);
    return nullptr;
  }
  NodePtr node = it == live_names_.end() ? nullptr : it->second;
  if (!node || node->dev != st.st_dev || node->ino != st.st_ino) {
    node = NodeFor(st);
    Name(path, node);
    whole = true;
  }
  if (whole || static_cast<int64_t>(node->live.size()) != static_cast<int64_t>(st.st_size)) {
    std::string real;
    if (ReadReal(path, real)) CatchUp(*node, real);
  }
  return node;
}

// Records the difference between what the disk knows of a file and its real bytes as
// unsynced changes: a shorter length, then each page that differs.
void SimulatedDisk::CatchUp(Node& node, const std::string& real) {
  if (real == node.live) return;
  if (real.size() < node.live.size()) Record(node, {static_cast<int64_t>(real.size()), "", true});
  const int64_t pages = (static_cast<int64_t>(real.size()) + kPage - 1) / kPage;
  for (int64_t p = 0; p < pages; ++p) {
    const int64_t at = p * kPage;
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(kPage, static_cast<int64_t>(real.size()) - at));
    if (static_cast<int64_t>(node.live.size()) >= at + static_cast<int64_t>(n) &&
        std::memcmp(node.live.data() + at, real.data() + at, n) == 0)
      continue;
    Record(node, {at, real.substr(static_cast<size_t>(at), n), false});
  }
}

void SimulatedDisk::CatchUpFd(int fd, Node& node) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      static_cast<int64_t>(st.st_size) == static_cast<int64_t>(node.live.size()))
    return;
  std::string real;
  if (ReadFd(fd, real)) CatchUp(node, real);
}

// The file behind a descriptor under the root: one opened through the disk, or one opened
// around it (then taken up now; so is one whose number was given to another file since);
// nullptr for a descriptor of anything else.
SimulatedDisk::NodePtr SimulatedDisk::NodeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto it = handles_.find(fd);
  if (it != handles_.end() && it->second->dev == st.st_dev && it->second->ino == st.st_ino) {
    CatchUpFd(fd, *it->second);
    return it->second;
  }
  handles_.erase(fd);
  char target[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
  if (n <= 0) return nullptr;
  std::string path(target, static_cast<size_t>(n));
  // A file without a name (made unnamed, or removed) stands as "<path> (deleted)".
  static const std::string kDeleted = " (deleted)";
  const bool unnamed = st.st_nlink == 0 && path.size() > kDeleted.size() &&
                       path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0;
  if (unnamed) path.resize(path.size() - kDeleted.size());
  path = Normal(path);
  if (!Inside(path)) return nullptr;
  NodePtr node = unnamed ? NodeFor(st) : Reconcile(path, false);
  if (!node || node->dev != st.st_dev || node->ino != st.st_ino) return nullptr;
  if (unnamed) CatchUpFd(fd, *node);
  handles_[fd] = node;
  return node;
}

int SimulatedDisk::Open(const std::string& path, int flags, mode_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(path);
  if (!Inside(p)) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  Reconcile(p, false);
  const bool direct = (flags & O_DIRECT) != 0;
  if (direct && !around_cache_) return Failed(EINVAL);
  const int fd = ::open(p.c_str(), (flags & ~O_DIRECT) | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  if (direct) direct_fds_.insert(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  const auto it = live_names_.find(p);
  NodePtr node = it == live_names_.end() ? nullptr : it->second;
  if (!node || node->dev != st.st_dev || node->ino != st.st_ino) {
    node = NodeFor(st);  // made by this call
    Name(p, node);
  } else if ((flags & O_TRUNC) && !node->live.empty()) {
    Record(*node, {0, "", true});
  }
  handles_[fd] = node;
  return fd;
}

int SimulatedDisk::OpenUnnamed(const std::string& folder, mode_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  if (refuse_unnamed_) return Failed(EOPNOTSUPP);
  const std::string p = Normal(folder);
  const int fd = ::open(p.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  struct stat st {};
  if (fd >= 0 && (Inside(p) || p == root_) && ::fstat(fd, &st) == 0) handles_[fd] = NodeFor(st);
  return fd;
}

int SimulatedDisk::Close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(fd);
  direct_fds_.erase(fd);
  const int rc = ::close(fd);
  return cut_ ? Failed() : rc;
}

ssize_t SimulatedDisk::Pread(int fd, void* buf, size_t n, off_t at) {
  if (cut_) return Failed();
  return ::pread(fd, buf, n, at);
}

bool SimulatedDisk::RefusedDirect(int fd, const void* buf, size_t n, off_t at) const {
  if (!direct_fds_.count(fd)) return false;
  return refuse_direct_ || reinterpret_cast<uintptr_t>(buf) % kSector != 0 || n % kSector != 0 ||
         at % kSector != 0;
}

ssize_t SimulatedDisk::Pwrite(int fd, const void* buf, size_t n, off_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  if (RefusedDirect(fd, buf, n, at)) return Failed(EINVAL);
  const NodePtr node = NodeOf(fd);
  const ssize_t r = ::pwrite(fd, buf, n, at);
  if (node && r > 0)
    Record(*node, {at, std::string(static_cast<const char*>(buf), static_cast<size_t>(r)), false});
  return r;
}

ssize_t SimulatedDisk::Append(int fd, const void* buf, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const NodePtr node = NodeOf(fd);
  const int64_t at = node ? static_cast<int64_t>(node->live.size()) : 0;
  const ssize_t r = ::write(fd, buf, n);
  if (node && r > 0)
    Record(*node, {at, std::string(static_cast<const char*>(buf), static_cast<size_t>(r)), false});
  return r;
}

int SimulatedDisk::Ftruncate(int fd, off_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const NodePtr node = NodeOf(fd);
  const int rc = ::ftruncate(fd, length);
  if (node && rc == 0) Record(*node, {length, "", true});
  return rc;
}

ssize_t SimulatedDisk::PwriteWithFlags(int fd, const void* buf, size_t n, off_t at, int flags) {
  if ((flags & ~RWF_DSYNC) != 0) return Failed(EOPNOTSUPP);
  if (flags == 0) return Pwrite(fd, buf, n, at);
  WaitWhileSyncsHeld();
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  if (RefusedDirect(fd, buf, n, at)) return Failed(EINVAL);
  const NodePtr node = NodeOf(fd);
  const ssize_t r = ::pwrite(fd, buf, n, at);
  if (!node || r <= 0) return r;
  const std::string bytes(static_cast<const char*>(buf), static_cast<size_t>(r));
  Apply(node->live, bytes, at, false);
  const bool cut_since_sync = std::any_of(node->changes.begin(), node->changes.end(),
                                          [](const Change& c) { return c.cut; });
  if (cut_since_sync) {
    // A length set since the sync: the whole file counts as synced (more than the system
    // promises, never less).
    node->synced = node->live;
    node->changes.clear();
    return r;
  }
  Apply(node->synced, bytes, at, false);
  // The unsynced writes keep only their parts outside these bytes.
  const int64_t from = at, to = at + r;
  std::vector<Change> kept;
  for (Change& c : node->changes) {
    const int64_t c_to = c.at + static_cast<int64_t>(c.bytes.size());
    if (c_to <= from || c.at >= to) {
      kept.push_back(std::move(c));
      continue;
    }
    if (c.at < from)
      kept.push_back({c.at, c.bytes.substr(0, static_cast<size_t>(from - c.at)), false});
    if (c_to > to) kept.push_back({to, c.bytes.substr(static_cast<size_t>(to - c.at)), false});
  }
  node->changes = std::move(kept);
  return r;
}

void SimulatedDisk::WaitWhileSyncsHeld() {
  std::unique_lock<std::mutex> hold(hold_mutex_);
  if (holding_ && !cut_) {
    ++waiting_syncs_;
    hold_cv_.wait(hold, [&] { return !holding_ || cut_.load(); });
    --waiting_syncs_;
  }
}

void SimulatedDisk::HoldSyncs(bool held) {
  std::lock_guard<std::mutex> lock(hold_mutex_);
  holding_ = held;
  hold_cv_.notify_all();
}

// The file's bytes and length as the page cache holds them become the synced ones, with
// whatever was written around the disk (through a map) until now. The real call is left out
// for files under the root: the simulated disk is what keeps them.
int SimulatedDisk::Sync(int fd, int (*system_sync)(int)) {
  WaitWhileSyncsHeld();
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const NodePtr node = NodeOf(fd);
  if (!node) return system_sync(fd);
  std::string real;
  if (ReadFd(fd, real)) CatchUp(*node, real);
  node->synced = node->live;
  node->changes.clear();
  return 0;
}

int SimulatedDisk::Fdatasync(int fd) { return Sync(fd, &::fdatasync); }
int SimulatedDisk::Fsync(int fd) { return Sync(fd, &::fsync); }

int64_t SimulatedDisk::SizeOf(int fd) {
  if (cut_) return Failed();
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int SimulatedDisk::Rename(const std::string& from, const std::string& to, bool no_replace) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string f = Normal(from), t = Normal(to);
  auto real_rename = [&] {
    if (!no_replace) return ::rename(f.c_str(), t.c_str());
    return ::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE);
  };
  if (!Inside(f) && !Inside(t)) return real_rename();
  std::error_code ec;
  if (fs::is_directory(f, ec)) {
    // A folder moves with what it holds at once, and lasting: the disk keeps the names in
    // folders and the folders made, not the moves of folders.
    const int rc = real_rename();
    if (rc != 0) return rc;
    auto moved_path = [&](const std::string& path) {
      return path == f || Under(path, f) ? t + path.substr(f.size()) : path;
    };
    for (auto* names : {&live_names_, &synced_names_}) {
      std::map<std::string, NodePtr> moved;
      for (auto& [path, node] : *names) moved[moved_path(path)] = node;
      *names = std::move(moved);
    }
    for (auto* dirs : {&live_dirs_, &synced_dirs_}) {
      std::set<std::string> moved;
      for (const std::string& d : *dirs) moved.insert(moved_path(d));
      *dirs = std::move(moved);
    }
    std::map<std::string, std::vector<EntryChange>> changes;
    for (auto& [folder, list] : folder_changes_) {
      for (EntryChange& c : list) c.path = moved_path(c.path);
      std::vector<EntryChange>& to = changes[moved_path(folder)];
      to.insert(to.end(), list.begin(), list.end());
    }
    folder_changes_ = std::move(changes);
    return 0;
  }
  const NodePtr node = Inside(f) ? Reconcile(f, false) : nullptr;
  if (Inside(t)) Reconcile(t, false);
  const int rc = real_rename();
  if (rc != 0) return rc;
  if (Inside(f) && node) Name(f, nullptr);
  if (Inside(t)) {
    if (node) {
      Name(t, node);
    } else {
      Reconcile(t, true);  // came from outside the root
    }
  }
  return 0;
}

int SimulatedDisk::LinkUnnamed(int fd, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(path);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW);
  if (rc != 0 || !Inside(p)) return rc;
  const auto it = handles_.find(fd);
  if (it != handles_.end()) {
    CatchUpFd(fd, *it->second);
    Name(p, it->second);
  } else {
    Reconcile(p, true);
  }
  return 0;
}

int SimulatedDisk::Unlink(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(path);
  if (!Inside(p)) return ::unlink(path.c_str());
  Reconcile(p, false);
  const int rc = ::unlink(p.c_str());
  if (rc == 0 && live_names_.count(p)) Name(p, nullptr);
  return rc;
}

int SimulatedDisk::Mkdir(const std::string& path, mode_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(path);
  if (!Inside(p)) return ::mkdir(path.c_str(), mode);
  ReconcileDirs(FolderOf(p), false);
  const int rc = ::mkdir(p.c_str(), mode);
  if (rc == 0) NameDir(p, true);
  return rc;
}

// The folder's entry leaves its parent, unsynced: a cut may bring it back with the entries it
// had as last synced (and any part of what was removed from it since).
int SimulatedDisk::Rmdir(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(path);
  if (!Inside(p)) return ::rmdir(path.c_str());
  ReconcileDirs(FolderOf(p), false);
  const int rc = ::rmdir(p.c_str());
  if (rc == 0 && live_dirs_.count(p)) NameDir(p, false);
  return rc;
}

int SimulatedDisk::SyncFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return Failed();
  const std::string p = Normal(folder);
  if (!Inside(p) && p != root_) return SystemFiles().SyncFolder(p);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;  // errno as the system's sync of it would set
  if (!S_ISDIR(st.st_mode)) return Failed(ENOTDIR);
  // Names made or removed around the disk are taken up first: the sync makes them lasting.
  std::set<std::string> seen = RealFiles(p, false);
  for (const auto& [path, node] : live_names_) {
    if (FolderOf(path) == p) seen.insert(path);
  }
  for (const std::string& path : seen) Reconcile(path, false);
  for (auto it = synced_names_.begin(); it != synced_names_.end();) {
    it = FolderOf(it->first) == p ? synced_names_.erase(it) : std::next(it);
  }
  for (const auto& [path, node] : live_names_) {
    if (FolderOf(path) == p) synced_names_[path] = node;
  }
  ReconcileDirs(p, false);
  for (auto it = synced_dirs_.begin(); it != synced_dirs_.end();) {
    it = FolderOf(*it) == p ? synced_dirs_.erase(it) : std::next(it);
  }
  for (const std::string& d : live_dirs_) {
    if (FolderOf(d) == p) synced_dirs_.insert(d);
  }
  folder_changes_.erase(p);
  return 0;
}

void SimulatedDisk::Cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cut_) return;
  std::set<std::string> paths = RealFiles(root_, true);
  for (const auto& [path, node] : live_names_) paths.insert(path);
  for (const std::string& path : paths) Reconcile(path, true);
  ReconcileDirs(root_, true);
  cut_ = true;
  // Syncs held back fail now, and the disk that comes back syncs at its own pace.
  std::lock_guard<std::mutex> hold(hold_mutex_);
  holding_ = false;
  hold_cv_.notify_all();
}

// The bytes of one file as the disk brings them back after the cut.
std::string SimulatedDisk::BroughtBack(const Node& node, PowerCut mode, int64_t tear_page,
                                       std::mt19937_64& rng, PowerOnCounts& counts) const {
  // Each page changed since the sync, with the moments (1 = after the first change) at which
  // it took a new version; and the lengths the file had.
  std::map<int64_t, std::vector<size_t>> versions;
  std::vector<int64_t> lengths = {static_cast<int64_t>(node.synced.size())};
  int64_t length = lengths[0];
  for (size_t i = 0; i < node.changes.size(); ++i) {
    const Change& c = node.changes[i];
    int64_t from = c.at, to = c.at + static_cast<int64_t>(c.bytes.size());
    if (c.cut) {
      from = std::min(c.at, length);
      to = std::max(c.at, length);
    }
    for (int64_t p = from / kPage; to > from && p <= (to - 1) / kPage; ++p) {
      std::vector<size_t>& v = versions[p];
      if (v.empty() || v.back() != i + 1) v.push_back(i + 1);
    }
    length = c.cut ? c.at : std::max(length, to);
    lengths.push_back(length);
  }
  counts.unsynced_pages += static_cast<long>(versions.size());
  if (mode == PowerCut::kDropUnsynced || node.changes.empty()) return node.synced;

  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string out = node.synced;
  out.resize(static_cast<size_t>(lengths[pick(lengths.size())]), '\0');
  std::map<size_t, std::vector<int64_t>> pages_at;  // moment -> pages taken as they were then
  for (const auto& [page, moments] : versions) {
    const size_t k = pick(moments.size() + 1);
    if (k == 0) continue;  // the synced version, already in `out`
    pages_at[moments[k - 1]].push_back(page);
    ++counts.new_pages;
  }
  std::string work = node.synced;
  for (size_t i = 0; i < node.changes.size(); ++i) {
    Apply(work, node.changes[i].bytes, node.changes[i].at, node.changes[i].cut);
    const auto at = pages_at.find(i + 1);
    if (at == pages_at.end()) continue;
    for (int64_t page : at->second) PutPage(out, page, PageOf(work, page));
  }
  if (tear_page >= 0) {
    const int64_t sectors = std::uniform_int_distribution<int64_t>(1, kPage / kSector - 1)(rng);
    std::string torn = PageOf(node.synced, tear_page);
    std::memcpy(torn.data(), PageOf(node.live, tear_page).data(),
                static_cast<size_t>(sectors * kSector));
    PutPage(out, tear_page, torn);
    ++counts.torn_pages;
  }
  return out;
}

PowerOnCounts SimulatedDisk::PowerOn(PowerCut mode, std::mt19937_64& rng) {
  std::lock_guard<std::mutex> lock(mutex_);
  PowerOnCounts counts;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // The names: each folder's entries as synced, then its changes up to some moment.
  std::map<std::string, NodePtr> names = synced_names_;
  std::set<std::string> dirs = synced_dirs_;
  for (const auto& [folder, changes] : folder_changes_) {
    const size_t keep = mode == PowerCut::kDropUnsynced ? 0 : pick(changes.size() + 1);
    counts.pending_entries += static_cast<long>(changes.size());
    counts.kept_entries += static_cast<long>(keep);
    for (size_t i = 0; i < keep; ++i) {
      if (changes[i].dir > 0) {
        dirs.insert(changes[i].path);
      } else if (changes[i].dir < 0) {
        dirs.erase(changes[i].path);
      } else if (changes[i].node) {
        names[changes[i].path] = changes[i].node;
      } else {
        names.erase(changes[i].path);
      }
    }
  }
  // A folder lost takes all it holds with it.
  auto in_kept_folders = [&](const std::string& path) {
    for (std::string f = FolderOf(path); Under(f, root_); f = FolderOf(f)) {
      if (!dirs.count(f)) return false;
    }
    return true;
  };
  for (auto it = dirs.begin(); it != dirs.end();) {
    it = in_kept_folders(*it) ? std::next(it) : dirs.erase(it);
  }
  for (auto it = names.begin(); it != names.end();) {
    it = in_kept_folders(it->first) ? std::next(it) : names.erase(it);
  }
  // The page torn, of all pages of the files brought back that changed since their sync.
  const Node* torn_node = nullptr;
  int64_t torn_page = -1;
  if (mode == PowerCut::kTearPage) {
    std::vector<std::pair<const Node*, int64_t>> candidates;
    std::set<const Node*> seen;
    for (const auto& [path, node] : names) {
      if (!seen.insert(node.get()).second) continue;
      std::set<int64_t> pages;
      for (const Change& c : node->changes) {
        if (c.cut || c.bytes.empty()) continue;
        for (int64_t p = c.at / kPage;
             p <= (c.at + static_cast<int64_t>(c.bytes.size()) - 1) / kPage; ++p)
          pages.insert(p);
      }
      for (int64_t p : pages) candidates.emplace_back(node.get(), p);
    }
    if (!candidates.empty()) std::tie(torn_node, torn_page) = candidates[pick(candidates.size())];
  }
  std::map<const Node*, std::string> bytes;
  for (const auto& [path, node] : names) {
    if (bytes.count(node.get())) continue;
    bytes[node.get()] =
        BroughtBack(*node, mode, node.get() == torn_node ? torn_page : -1, rng, counts);
  }
  // Into the real files: what the disk lost goes, what it kept is written where it differs.
  for (const std::string& path : RealFiles(root_, true)) {
    if (!names.count(path)) ::unlink(path.c_str());
  }
  for (const std::string& d : RealDirs(root_, true)) {
    std::error_code ec;
    if (!dirs.count(d)) fs::remove_all(d, ec);
  }
  for (const std::string& d : dirs) {
    std::error_code ec;
    fs::create_directories(d, ec);
  }
  for (const auto& [path, node] : names) {
    const std::string& want = bytes[node.get()];
    std::string real;
    if (ReadReal(path, real) && real == want) continue;
    std::error_code ec;
    fs::create_directories(FolderOf(path), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(want.data(), static_cast<std::streamsize>(want.size()));
  }
  Baseline();
  return counts;
}

// Everything under the root as it stands counts as synced; no descriptor is known.
void SimulatedDisk::Baseline() {
  live_names_.clear();
  synced_names_.clear();
  live_dirs_ = synced_dirs_ = RealDirs(root_, true);
  folder_changes_.clear();
  handles_.clear();
  direct_fds_.clear();
  inodes_.clear();
  for (const std::string& path : RealFiles(root_, true)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    NodePtr node = NodeFor(st);
    ReadReal(path, node->live);
    node->synced = node->live;
    live_names_[path] = synced_names_[path] = node;
  }
  cut_ = false;
}

}  // namespace qirn
