// Downloads from the maker's site: the program package and the web-root package, each checked
// against its published digest before anything on disk changes.
#include "server/operator/self_update.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/folder_walk.h"
#include "common/host_query.h"
#include "common/packed_file.h"
#include "common/picture_fit.h"
#include "common/sha256.h"
#include "common/text.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

// UpdateQuestion picks this question when the site's latest version, read as a number, is above
// the running program's, and the next one otherwise.
const std::string kAskUpdate = G("一定要升级吗？");
const std::string kAskUpdateLatest = G("已是最新版本，一定要升级吗？");
// Shown in the window's log and also returned to the menu when SiteUrl is empty; nothing is
// downloaded then.
const std::string kNoSite = G("没有设置升级网址(qirnsrv.ini: update_url)，不下载");
const std::string kUpdateFailed = G("升级失败:");
const std::string kUpdated = G("升级完毕，重新启动");
const std::string kWebRootFailed = G("下载网站文件失败:");
// The package's name is both the file fetched under "<site>/qirn/" and the file written in the
// data root; the unpacked program is removed before each try and after a success.
constexpr char kProgramPackage[] = "qirnsrv.wzp";
constexpr char kProgramUnpacked[] = "qirnsrv.eee";
constexpr char kWebRootPackage[] = "__tmp__.vsk";
// The staging folder in the data root is removed before unpacking and again after the moves, so no
// file from an earlier try reaches the web root.
constexpr char kWebRootStaging[] = "WebRoot.~new";

// Only a scheme of exactly "http" passes the check; everything up to the first "/" after "://"
// becomes the client's base and the rest the request path.
bool Get(const std::string& url, std::string& body, std::string& error) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || url.compare(0, scheme, "http") != 0) {
    error = "not an http address: " + url;
    return false;
  }
  // With no path, npos makes substr keep the whole address as the client's base.
  const size_t slash = url.find('/', scheme + 3);
  try {
    httplib::Client client(url.substr(0, slash));
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(3, 0);
    // The proxy of the server's environment, unless "no_proxy" names the site.
    std::string host = url.substr(scheme + 3, slash == std::string::npos ? std::string::npos
                                                                           : slash - scheme - 3);
    // Drops any "user@" part; when there is no '@', npos + 1 wraps to 0 and the whole text stays.
    host = host.substr(host.rfind('@') + 1);
    // A bracketed IPv6 literal keeps the text between the brackets; any other host loses its
    // ":port".
    if (!host.empty() && host[0] == '[') {
      host = host.substr(1, host.find(']') - 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    const ProxySetting proxy = ProxyForHost(url.substr(0, scheme), host);
    if (!proxy.host.empty()) client.set_proxy(proxy.host, proxy.port);
    // An address with no path asks for "/".
    auto res = client.Get(slash == std::string::npos ? "/" : url.substr(slash));
    // A null result means no connection or no answer within the time-outs.
    if (!res) {
      error = "no answer from " + url;
      return false;
    }
    // Only 200 counts; a redirect or any other status fails with its number.
    if (res->status != 200) {
      error = "status " + std::to_string(res->status) + " from " + url;
      return false;
    }
    body = std::move(res->body);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// The new program beside the old one, whole, executable and synced, then renamed over it in
// one step and its folder synced: a power cut at any moment leaves the old program or the new
// one, never an empty or partial file. nullptr when done, else what failed.
const char* ReplaceProgramFile(const std::string& program_file, const std::string& bytes) {
  FileSeam& files = Files();
  const std::string fresh = program_file + ".~new";
  files.Unlink(fresh);  // what an earlier try left
  // The open mode is narrowed by the process umask, which is why fchmod sets 0755 again after the
  // write.
  const int fd = files.Open(fresh, O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0) return "new program not written";
  bool ok = true;
  try {
    // A failed write comes as std::system_error; catching it keeps the descriptor closed and the
    // new file removed below.
    WriteAllAt(fd, bytes.data(), bytes.size(), 0, "new program");
  } catch (const std::system_error&) {
    ok = false;
  }
  // fsync before the rename, so the name never points at bytes still in the cache.
  ok = ok && ::fchmod(fd, 0755) == 0 && files.Fsync(fd) == 0;
  // Close runs first so it still happens when ok is already false.
  ok = files.Close(fd) == 0 && ok;
  if (!ok) {
    files.Unlink(fresh);
    return "new program not written";
  }
  if (files.Rename(fresh, program_file, false) != 0) {
    files.Unlink(fresh);
    return "program not replaced";
  }
  // Syncing the folder makes the rename itself durable.
  return files.SyncFolder(FolderOfDiskPath(program_file)) == 0 ? nullptr : "program not replaced";
}

}  // namespace

bool DownloadVerified(std::string_view url, std::string& bytes, std::string& error) {
  std::string digest;
  // The digest is fetched only after the package; `error` tells which request failed.
  if (!Get(std::string(url), bytes, error) || !Get(std::string(url) + ".sha256", digest, error)) {
    return false;
  }
  std::string expected = Trim(digest);
  expected = expected.substr(0, expected.find_first_of(" \t\r\n"));
  for (char& c : expected) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
  }
  // 64 hex digits are the 256 bits of SHA-256; on a mismatch the bytes are cleared so the caller
  // holds nothing unchecked.
  if (expected.size() != 64 || expected != Sha256Hex(bytes)) {
    error = "digest differs: " + std::string(url);
    bytes.clear();
    return false;
  }
  return true;
}

SelfUpdate::SelfUpdate(MainWindow& window, bool timer_thread) : window_(window) {
  // The thread starts in the body, after every member it uses has been built.
  if (timer_thread) timer_ = std::thread([this] { TimerLoop(); });
}

SelfUpdate::~SelfUpdate() {
  {
    // stop_ is set under the lock, so TimerLoop cannot check it and then miss the notify; the join
    // comes before any member goes.
    std::lock_guard<std::mutex> lock(timer_mu_);
    stop_ = true;
  }
  timer_cv_.notify_all();
  if (timer_.joinable()) timer_.join();
}

std::string SelfUpdate::SiteUrl() const {
  std::string site = Trim(window_.settings().Get("update_url"));
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

std::string SelfUpdate::UpdateQuestion() const {
  return ToFloat(window_.latest_version()) > ToFloat(MainWindow::kProgramVersion) ? kAskUpdate
                                                                                 : kAskUpdateLatest;
}

std::string SelfUpdate::UpdateSelf(const std::string& program_file) {
  // run_mu_ keeps an update and a web-root download from running together.
  std::lock_guard<std::mutex> lock(run_mu_);
  const std::string site = SiteUrl();
  if (site.empty()) {
    window_.Addmsg(kNoSite);
    return kNoSite;
  }
  // The text logged and the text returned are the same.
  auto fail = [this](const std::string& why) {
    window_.Addmsg(kUpdateFailed + why);
    return kUpdateFailed + why;
  };
  std::string bytes, error;
  // Checked in memory before anything on disk changes.
  if (!DownloadVerified(site + "/qirn/" + kProgramPackage, bytes, error)) return fail(error);
  const std::string root = window_.data_root();
  const std::string package = JoinPath(root, kProgramPackage);
  const std::string unpacked = JoinPath(root, kProgramUnpacked);
  // A leftover from an earlier try is never what gets installed.
  if (FileExists(unpacked)) DeleteFileAt(unpacked);
  if (!ReplaceFileWhole(package, bytes)) return fail("package not written");
  try {
    // A false result and an exception both end the update before the program is touched.
    if (!UnpackFile(package, unpacked)) return fail("package damaged");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::string program;
  if (!ReadWholeFile(unpacked, program)) return fail("new program not written");
  if (const char* failed = ReplaceProgramFile(program_file, program)) return fail(failed);
  // The unpacked copy goes only on success; a leftover is removed at the next try.
  DeleteFileAt(unpacked);
  // new_program_ is written before the atomic store, so a reader that sees restart_requested()
  // true also sees the path.
  new_program_ = program_file;
  restart_.store(true);
  window_.Addmsg(kUpdated);
  window_.RequestClose();  // the orderly close still waits for books being written
  return kUpdated;
}

bool SelfUpdate::DownloadWebRoot() {
  std::lock_guard<std::mutex> lock(run_mu_);
  const std::string site = SiteUrl();
  // Without a site this fails silently, with no message.
  if (site.empty()) return false;
  std::string bytes, error;
  const std::string root = window_.data_root();
  const std::string package = JoinPath(root, kWebRootPackage);
  const std::string staging = JoinPath(root, kWebRootStaging);
  if (!DownloadVerified(site + "/qirn/webroot.vsk", bytes, error) ||
      !ReplaceFileWhole(package, bytes)) {
    window_.Addmsg(kWebRootFailed + error);
    return false;
  }
  if (DirExists(staging)) DeleteTree(staging, true);
  // UnpackFolder gives 0 on success; the package is deleted either way.
  const bool unpacked = UnpackFolder(staging, package) == 0;
  DeleteFileAt(package);
  bool moved = unpacked;
  if (unpacked) {
    // Each page moves into the web root whole; a reader sees the old file or the new one.
    namespace fs = std::filesystem;
    const std::string web = window_.web_root();
    // Files keep their relative folder under the web root; folders are skipped because
    // create_directories makes them as needed.
    folder_walk::WalkTree(staging, true, [&](const std::string& path, const std::string& sub,
                                             const DirEntry& e) {
      if (e.is_dir) return;
      const std::string target = JoinPath(web, JoinPath(sub, e.name));
      std::error_code ec;
      const fs::path to = DiskPath(target);
      fs::create_directories(to.parent_path(), ec);
      fs::rename(DiskPath(path), to, ec);
      // One failed page marks the whole as failed, but the walk goes on with the rest.
      if (ec) moved = false;
    });
  }
  DeleteTree(staging, true);
  if (!moved) window_.Addmsg(kWebRootFailed + (unpacked ? "not moved" : "package damaged"));
  return moved;
}

void SelfUpdate::NoteMissingWebRootFile() {
  // exchange returns the old value: only the first miss while armed wakes the timer, and with no
  // site nothing is armed.
  if (SiteUrl().empty() || armed_.exchange(true)) return;
  timer_cv_.notify_all();
}

bool SelfUpdate::Tick() {
  if (!armed_.load()) return false;
  DownloadWebRoot();
  // Cleared only after the download, so misses noted during it do not arm a second one.
  armed_.store(false);
  return true;
}

void SelfUpdate::TimerLoop() {
  std::unique_lock<std::mutex> lock(timer_mu_);
  while (!stop_) {
    // Sleeps until a miss arms the timer or the destructor stops it.
    timer_cv_.wait(lock, [this] { return stop_ || armed_.load(); });
    if (stop_) break;
    // The one-shot timer: the download starts 10 s after the first miss.
    if (timer_cv_.wait_for(lock, std::chrono::milliseconds(kWebRootDelayMs),
                           [this] { return stop_; })) {
      break;
    }
    // The lock is dropped during the download so the destructor can take it to set stop_.
    lock.unlock();
    Tick();
    lock.lock();
  }
}

SelfUpdate& InstallSelfUpdate(MainWindow& window, bool timer_thread) {
  // The window keeps the shared updater for its life; the reference stays valid as long as the
  // window.
  return window.Install(std::make_shared<SelfUpdate>(window, timer_thread));
}

SelfUpdate* UpdaterOf(MainWindow& window) { return window.Service<SelfUpdate>(); }

void NoteMissingWebRootFile(MainWindow& window) {
  // Without an installed updater the note is dropped.
  if (SelfUpdate* updater = UpdaterOf(window)) updater->NoteMissingWebRootFile();
}

}  // namespace qirn
