// The headless main window: start-up in its fixed order, the settings file, the timer thread,
// the restart timer and the orderly close that waits for writing books.
#include "server/window/main_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/host_query.h"
#include "common/resources.h"
#include "common/text.h"
#include "server/http/http_servers.h"
#include "server/window/reach_advice.h"
#include "tablestore/book_file.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

const std::string kInventoryRootLine = G("进销存目录:");
const std::string kComputerNameLine = G("计算机名:");
const std::string kLanServerIpLine = G("作为局域服务器IP:");
const std::string kAutoBackupClosed = G("已关闭自动备份");
const std::string kSystemException = G("[系统发生异常]");
const std::string kMissingResource = G("[缺少资源]");
const std::string kPortsLine = G("端口");
const std::string kOfficeFolderName = G("办公");

constexpr const char* kIniName = "qirnsrv.ini";
// Developer mode: either file in the data root. The second is the main window's source file
// as the developers' folders hold it.
constexpr const char* kDeveloperMarker = "_server.txt";
constexpr const char* kDeveloperSource = "srv_main.pas";
constexpr const char* kSecretKey = "tmp_pass_secret";
// Keys the window writes itself; every other key of the file is kept as read.
constexpr std::string_view kOwnKeys[] = {"bl_section", "bl_wdc", "Close_AutoBackup", "jxc_path",
                                         "ver"};

constexpr int kCloseTickMs = 50;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string RandomSecret() {
  std::random_device rd;
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += kHex[rd() & 15];
  return s;
}

std::string WithoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && (EndsWithGbkChar(path, '\\') || path.back() == '/')) path.pop_back();
  return path;
}

struct TimerSpec {
  ServerTimer timer;
  int interval_ms;
  bool needs_serving;  // started only when the servers opened
};
constexpr TimerSpec kTimers[] = {
    {ServerTimer::kKillData, 100000, true},
    {ServerTimer::kDelFromTo, 1000000, true},
    {ServerTimer::kDelExcel, 200000, false},
    {ServerTimer::kDelVoice, 1200000, false},
};

}  // namespace

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {
  reply_budget_bytes_.store(options_.connection_limits.reply_budget_bytes);
  body_budget_bytes_.store(options_.connection_limits.body_budget_bytes);
  program_dir_ = WithoutTrailingSeparator(
      options_.program_dir.empty() ? ProgramFolder() : options_.program_dir);
  data_root_ = WithoutTrailingSeparator(options_.data_root.empty() ? program_dir_
                                                                   : options_.data_root);
  inventory_root_ = data_root_;
  office_folder_ = JoinPath(data_root_, kOfficeFolderName);
  web_root_ = JoinPath(data_root_, "WebRoot");
  temp_folder_ = JoinPath(data_root_, "temp");
  log_.SetDataRoot(data_root_);
}

MainWindow::~MainWindow() {
  if (started_) Shutdown();
  {
    std::lock_guard<std::mutex> lock(services_mu_);
    services_.clear();  // no service is found while the owned objects go
  }
  while (!owned_.empty()) owned_.pop_back();  // newest first
}

void MainWindow::SetDesktopRoutes(RouteHandler handler) { desktop_routes_ = std::move(handler); }
void MainWindow::SetDesktopRoutePaths(std::function<bool(std::string_view)> is_route) {
  desktop_route_paths_ = std::move(is_route);
}
bool MainWindow::IsDesktopRoute(std::string_view path) const {
  return !desktop_route_paths_ || desktop_route_paths_(path);
}
void MainWindow::SetAccountDispatcher(TextHandler handler) {
  account_dispatcher_ = std::move(handler);
}
void MainWindow::SetWebRoute(std::string_view path, TextHandler handler) {
  std::string key(path);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  web_routes_[key] = std::move(handler);
}
void MainWindow::SetGatewayFallback(RouteHandler handler) {
  gateway_fallback_ = std::move(handler);
}
void MainWindow::SetOfficeRoutes(RouteHandler handler) { office_routes_ = std::move(handler); }
void MainWindow::SetUploadRoutes(RouteHandler handler) { upload_routes_ = std::move(handler); }
void MainWindow::SetBooksBusy(std::function<bool()> busy) { books_busy_ = std::move(busy); }
void MainWindow::SetTimerWork(ServerTimer timer, std::function<void()> work) {
  timer_work_[timer] = std::move(work);
}
void MainWindow::SetShutdownWork(std::function<void()> work) { shutdown_work_ = std::move(work); }
void MainWindow::SetBillTemplateCheck(std::function<void()> check) {
  bill_template_check_ = std::move(check);
}
void MainWindow::SetStartupCleanup(std::function<void()> cleanup) {
  startup_cleanup_ = std::move(cleanup);
}

const TextHandler* MainWindow::FindWebRoute(std::string_view path) const {
  std::string key(path);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  auto it = web_routes_.find(key);
  return it == web_routes_.end() ? nullptr : &it->second;
}

// ---- state ----

std::string MainWindow::inventory_root() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return inventory_root_;
}

void MainWindow::SetInventoryRoot(std::string_view folder) {
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    inventory_root_ = WithoutTrailingSeparator(std::string(folder));
    if (inventory_root_.empty()) inventory_root_ = data_root_;
  }
  SaveIni();
}

std::string MainWindow::bill_src_folder() const {
  return JoinPath(JoinPath(inventory_root(), "jxc"), "bill_src");
}

void MainWindow::SetPublicServer(bool on) { public_server_.store(on && developer_mode()); }

void MainWindow::SetOperationRecord(bool on) {
  operation_record_.store(on);
  SaveIni();
}

void MainWindow::SetCloseAutoBackup(bool on) { close_auto_backup_.store(on); }

std::string MainWindow::latest_version() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return latest_version_;
}

void MainWindow::SetLatestVersion(std::string_view version) {
  std::lock_guard<std::mutex> lock(state_mu_);
  latest_version_ = version;
}

std::string MainWindow::tmp_pass_secret() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return tmp_pass_secret_;
}

void MainWindow::DebugShow(std::string_view text) {
  if (!debug_mode()) return;
  std::string shown = GbkToUtf8(MaskPasswordFields(text));
  std::fprintf(stderr, "%s\n", shown.c_str());
}

size_t MainWindow::FormsWaiting() const { return servers_ ? servers_->FormsWaiting() : 0; }

int MainWindow::BoundPort(int index) const {
  return servers_ ? servers_->BoundPort(index) : 0;
}

int MainWindow::ServicePort(int index) const {
  static const std::array<int, 4> kStandard = MainWindowOptions{}.ports;
  if (index < 0 || index >= 4) return 0;
  const int bound = BoundPort(index);
  if (bound > 0) return bound;
  if (last_bound_[index].load() > 0) return last_bound_[index].load();
  return options_.ports[index] > 0 ? options_.ports[index] : kStandard[index];
}

// ---- settings file ----

// "max_body_mb", "max_other_body_mb", "reply_budget_mb" and "body_budget_mb": a whole number of
// MiB from 1 to 4096; anything else gives the default.
static size_t MibSettingBytes(const std::string& mb_text, int default_mb) {
  char* end = nullptr;
  const long mb = std::strtol(mb_text.c_str(), &end, 10);
  const bool valid = !mb_text.empty() && end != nullptr && *end == '\0' && mb >= 1 && mb <= 4096;
  return static_cast<size_t>(valid ? mb : default_mb) << 20;
}

void MainWindow::LoadIni() {
  std::string file = JoinPath(data_root_, kIniName);
  // What the book files do is the process's: a window without the settings file has the
  // defaults, whatever an earlier window set.
  SetSyncWrites(true);
  BookFile::SetHeldPagesLimit(0);
  if (!settings_.Load(file)) return;
  max_body_bytes_.store(MibSettingBytes(Trim(settings_.Get("max_body_mb")), kDefaultMaxBodyMb));
  max_other_body_bytes_.store(
      MibSettingBytes(Trim(settings_.Get("max_other_body_mb")), kDefaultMaxOtherBodyMb));
  // The memory that replies waiting on their clients may hold together.
  reply_budget_bytes_.store(
      MibSettingBytes(Trim(settings_.Get("reply_budget_mb")),
                      static_cast<int>(options_.connection_limits.reply_budget_bytes >> 20)));
  // The memory that request bodies may hold together before one is kept in a file.
  body_budget_bytes_.store(
      MibSettingBytes(Trim(settings_.Get("body_budget_mb")),
                      static_cast<int>(options_.connection_limits.body_budget_bytes >> 20)));
  // A command's reply waits until it will survive a power cut; "sync_writes=0" gives that up
  // for speed (a cut may then lose the last commands and leave a book to rebuild).
  SetSyncWrites(Trim(settings_.Get("sync_writes")) != "0");
  // A command that changes more of its book than this (in KiB; 256 MiB unless set) writes in
  // place behind the book's undo file instead of holding it in memory.
  const std::string large = Trim(settings_.Get("large_command_kb"));
  char* large_end = nullptr;
  const long large_kb = std::strtol(large.c_str(), &large_end, 10);
  if (!large.empty() && large_end != nullptr && *large_end == '\0' && large_kb >= 4 &&
      large_kb <= (4L << 20))
    BookFile::SetHeldPagesLimit(static_cast<size_t>(large_kb) << 10);
  public_server_.store(settings_.Get("bl_section") == "1");
  std::string wdc = settings_.Get("bl_wdc");
  if (!wdc.empty()) operation_record_.store(wdc == "1");
  close_auto_backup_.store(settings_.Get("Close_AutoBackup") == "1");
  std::string jxc = settings_.Get("jxc_path");
  if (!jxc.empty()) {
    std::lock_guard<std::mutex> lock(state_mu_);
    inventory_root_ = WithoutTrailingSeparator(jxc);
  }
}

void MainWindow::SaveIni() {
  std::vector<std::pair<std::string, std::string>> lines;
  if (public_server()) lines.emplace_back("bl_section", "1");
  if (operation_record()) lines.emplace_back("bl_wdc", "1");
  if (close_auto_backup()) lines.emplace_back("Close_AutoBackup", "1");
  std::string inv = inventory_root();
  if (!IsSameText(inv, data_root_)) lines.emplace_back("jxc_Path", inv);
  for (auto& line : settings_.Lines()) {
    bool own = false;
    for (std::string_view key : kOwnKeys) own = own || IsSameText(line.first, key);
    if (!own) lines.push_back(std::move(line));
  }
  lines.emplace_back("ver", kProgramVersion);
  std::lock_guard<std::mutex> lock(state_mu_);  // one writer of the file at a time
  Settings::WriteLines(JoinPath(data_root_, kIniName), lines);
}

// ---- start-up ----

bool MainWindow::Start() {
  started_ = true;
  Closing.store(false);
  public_server_.store(false);
  operation_record_.store(true);

  LoadIni();
  if (!DirExists(temp_folder_)) ForceDirectories(temp_folder_);
  SetMissingResourceReporter(
      [this](const std::string& name) { Addmsg(LogTimeText(LocalNow()) + kMissingResource + name); });

  developer_mode_.store(FileExists(JoinPath(data_root_, kDeveloperMarker)) ||
                        FileExists(JoinPath(data_root_, kDeveloperSource)));
  if (!developer_mode()) public_server_.store(false);
  if (developer_mode()) {
    for (const char* name : {"srvfiles.res", "srvfiles_jxc.res"}) {
      std::string file = JoinPath(data_root_, name);
      if (FileExists(file)) DeleteFileAt(file);
    }
  }
  std::string inv = inventory_root();
  if (!IsSameText(inv, data_root_)) Addmsg(kInventoryRootLine + inv);
  if (!developer_mode() && bill_template_check_) bill_template_check_();
  if (startup_cleanup_) startup_cleanup_();

  // The secret of "get_tmp_pass": made once, kept in the settings file from then on.
  std::string secret = settings_.Get(kSecretKey);
  if (secret.empty()) {
    secret = RandomSecret();
    settings_.Set(kSecretKey, secret);
    SaveIni();
  }
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    tmp_pass_secret_ = secret;
  }

  computer_name_ = ComputerName();
  // The address named to other computers is one the servers will listen on.
  local_ip_ = ServedAddress(options_.bind_address);

  // The download and speech-file clean-ups run from the window's start, opened or not.
  if (options_.run_timers) timer_thread_ = std::thread([this] { TimerLoop(); });

  ConnectionLimits limits = options_.connection_limits;
  limits.reply_budget_bytes = reply_budget_bytes();
  limits.body_budget_bytes = body_budget_bytes();
  servers_ = std::make_unique<HttpServers>(*this, options_.ports, options_.bind_address, limits);
  if (!servers_->Open()) return false;
  for (int i = 0; i < 4; ++i) last_bound_[i].store(servers_->BoundPort(i));

  Addmsg(kComputerNameLine + computer_name_);
  // The ports as bound: a port asked for as 0 shows the one the system gave.
  Addmsg(kPortsLine + std::to_string(servers_->BoundPort(kPort80)) + "," +
         std::to_string(servers_->BoundPort(kPort8008)) + "," +
         std::to_string(servers_->BoundPort(kPort8009)) + "," +
         std::to_string(servers_->BoundPort(kPort8010)));
  Addmsg(kLanServerIpLine + local_ip_);
  // How other computers reach it, in the terms of this system.
  for (std::string& line : ReachAdvice({ServicePort(kPort80), ServicePort(kPort8008),
                                        ServicePort(kPort8009), ServicePort(kPort8010)},
                                       options_.bind_address, InstalledFirewall(),
                                       LocalNetwork())) {
    Addmsg(std::move(line));
  }
  if (close_auto_backup()) Addmsg(kAutoBackupClosed);
  {
    std::lock_guard<std::mutex> lock(timer_mu_);
    serving_ = true;
  }
  timer_cv_.notify_all();
  return true;
}

// ---- timers ----

void MainWindow::TickTimer(ServerTimer timer) {
  auto it = timer_work_.find(timer);
  if (it == timer_work_.end() || !it->second) return;
  try {
    it->second();
  } catch (...) {
    ReportException();
  }
}

void MainWindow::ReportException() {
  // Logged; the server keeps serving (it does not close itself over one failed tick).
  Addmsg(LogTimeText(LocalNow()) + kSystemException);
}

void MainWindow::TimerLoop() {
  const int64_t start = NowMs();
  int64_t due[4];
  for (int i = 0; i < 4; ++i) due[i] = start + kTimers[i].interval_ms;
  const int64_t flush_every = log_flush_seconds() * 1000LL;
  int64_t flush_due = start + flush_every;
  bool was_serving = false;

  std::unique_lock<std::mutex> lock(timer_mu_);
  while (!stop_timers_) {
    int64_t now = NowMs();
    if (serving_ && !was_serving) {
      // The idle closer and the upload clean-up count from the moment the servers opened.
      was_serving = true;
      for (int i = 0; i < 4; ++i) {
        if (kTimers[i].needs_serving) due[i] = now + kTimers[i].interval_ms;
      }
    }
    std::vector<ServerTimer> to_run;
    for (int i = 0; i < 4; ++i) {
      if (kTimers[i].needs_serving && !serving_) continue;
      if (now >= due[i]) {
        to_run.push_back(kTimers[i].timer);
        due[i] = now + kTimers[i].interval_ms;
      }
    }
    bool restart = restart_due_ms_ >= 0 && now >= restart_due_ms_;
    if (restart) {
      restart_due_ms_ = -1;
    }
    bool flush = now >= flush_due;
    if (flush) flush_due = now + flush_every;

    if (!to_run.empty() || restart || flush) {
      lock.unlock();
      for (ServerTimer t : to_run) TickTimer(t);
      if (flush) log_.FlushIfAny();
      if (restart) RequestClose();
      lock.lock();
      continue;
    }
    int64_t next = flush_due;
    for (int i = 0; i < 4; ++i) {
      if (kTimers[i].needs_serving && !serving_) continue;
      next = std::min(next, due[i]);
    }
    if (restart_due_ms_ >= 0) next = std::min(next, restart_due_ms_);
    timer_cv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(1, next - now)));
  }
}

void MainWindow::RequestRestart(bool at_once) {
  {
    std::lock_guard<std::mutex> lock(timer_mu_);
    if (at_once) restart_interval_ms_ = 10000;
    restart_due_ms_ = NowMs() + restart_interval_ms_;
  }
  timer_cv_.notify_all();
}

// ---- the orderly close ----

bool MainWindow::BooksBusy() const { return books_busy_ && books_busy_(); }

void MainWindow::RequestClose() {
  {
    std::lock_guard<std::mutex> lock(timer_mu_);
    Closing.store(true);
    // A second request while waiting keeps the first one's start: the wait never grows.
    if (!close_requested_) {
      close_requested_ = true;
      close_started_ms_ = NowMs();
    }
  }
  close_cv_.notify_all();
}

void MainWindow::WaitForWritingBooks() {
  std::unique_lock<std::mutex> lock(timer_mu_);
  while (!close_permitted_) {
    int64_t waited = NowMs() - close_started_ms_;
    lock.unlock();
    bool busy = BooksBusy();
    lock.lock();
    if (!busy || waited >= options_.close_wait_ms) {
      close_permitted_ = true;
      break;
    }
    close_cv_.wait_for(lock, std::chrono::milliseconds(kCloseTickMs));
  }
  close_cv_.notify_all();
}

void MainWindow::WaitForCloseRequest() {
  {
    std::unique_lock<std::mutex> lock(timer_mu_);
    close_cv_.wait(lock, [this] { return close_requested_; });
  }
  WaitForWritingBooks();
}

void MainWindow::StopServers() {
  std::lock_guard<std::mutex> lock(servers_mu_);
  if (servers_) servers_->Stop(true);
}

void MainWindow::Close() {
  RequestClose();
  WaitForWritingBooks();
  Shutdown();
}

void MainWindow::Shutdown() {
  std::call_once(shutdown_once_, [this] {
    Closing.store(true);
    StopServers();
    {
      std::lock_guard<std::mutex> lock(timer_mu_);
      stop_timers_ = true;
    }
    timer_cv_.notify_all();
    if (timer_thread_.joinable()) timer_thread_.join();
    SetMissingResourceReporter(nullptr);
    if (shutdown_work_) {
      try {
        shutdown_work_();
      } catch (...) {
        ReportException();
      }
    }
    log_.Flush();
    SaveIni();
  });
}

}  // namespace qirn
