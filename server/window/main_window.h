// The server's main window without a screen: start-up, window-wide state, the hooks where the
// route Parts plug in, the housekeeping timers and the orderly close.
// Hooks are set before Start(); state read by request threads is atomic or behind a lock.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "server/http/http_host.h"
#include "server/http/http_request.h"
#include "server/window/open_book_list.h"
#include "server/window/settings.h"
#include "server/window/status_log.h"

namespace qirn {

class HttpServers;

struct MainWindowOptions {
  std::string program_dir;  // the program file's folder; "" = the running program's folder
  std::string data_root;    // "" = the program's folder (tests and --data set another)
  // Ports in the order 80, 8008, 8009, 8010; 0 = any free port (see MainWindow::BoundPort).
  std::array<int, 4> ports = {80, 8008, 8009, 8010};
  std::string bind_address = "0.0.0.0";
  ConnectionLimits connection_limits;
  int close_wait_ms = 300000;  // longest wait of the orderly close for writing books
  bool run_timers = true;      // false: no timer thread (tests tick timers by hand)
  int log_flush_seconds = 2;   // held status lines reach the day file at least this often
};

enum class ServerTimer {
  kKillData,    // idle-book closer, 100,000 ms
  kDelFromTo,   // upload clean-up, 1,000,000 ms
  kDelExcel,    // download clean-up, 200,000 ms
  kDelVoice,    // speech-file clean-up, 1,200,000 ms
};

class MainWindow : public HttpHost {
 public:
  static constexpr const char* kProgramVersion = "135";
  static constexpr const char* kBillTemplateVersion = "28";
  static constexpr int kNumberedBillTemplateFolders = 3;
  static constexpr int kBackupsKept = 10;
  static constexpr int kPoolCapacity = 300;
  // The largest request body a port takes, in MiB, when qirnsrv.ini has no "max_body_mb".
  static constexpr int kDefaultMaxBodyMb = 64;
  // The same for bodies other than forms ("max_other_body_mb"); port 8010 keeps them on disk.
  static constexpr int kDefaultMaxOtherBodyMb = 256;

  explicit MainWindow(MainWindowOptions options = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // ---- hooks (set before Start) ----
  // Port 8008's route table (desktop client). Default: the path itself is the reply.
  void SetDesktopRoutes(RouteHandler handler);
  // Which paths are port 8008's routes; the others are answered on the connection's event loop
  // without waiting. Default: every path is taken for a route.
  void SetDesktopRoutePaths(std::function<bool(std::string_view)> is_route);
  // The accounting dispatcher `fun_proc`: given the request (remote IP and fields), the reply text.
  void SetAccountDispatcher(TextHandler handler);
  // A fixed "/Web_..." route of port 8009 (path compared without regard to case). A fixed path
  // with no handler answers empty; every other "/Web..." path goes to `fun_proc`.
  void SetWebRoute(std::string_view path, TextHandler handler);
  // Port 8009's routes other than "/Web...", pictures, "/favicon.ico" and "/testhtml".
  void SetGatewayFallback(RouteHandler handler);
  void SetOfficeRoutes(RouteHandler handler);  // port 80
  void SetUploadRoutes(RouteHandler handler);  // port 8010
  // True while any open book has `Writing` set; the orderly close waits on it.
  void SetBooksBusy(std::function<bool()> busy);
  // The work of a housekeeping timer tick (run on the timer thread).
  void SetTimerWork(ServerTimer timer, std::function<void()> work);
  // Runs at shut-down after the servers stopped, before the log's last write (close books etc.).
  void SetShutdownWork(std::function<void()> work);
  // The bill-template check of start-up (skipped in developer mode).
  void SetBillTemplateCheck(std::function<void()> check);
  // Start-up work done before the servers open, while no command runs: the clean-up of what
  // commands killed part way left.
  void SetStartupCleanup(std::function<void()> cleanup);
  // Keeps an object (a book service, a route table) alive as long as the window; owned objects
  // are destroyed after Shutdown, newest first, while the log still works.
  void Own(std::shared_ptr<void> object) { owned_.push_back(std::move(object)); }
  // Keeps a service (the book service, speech, self-update) as the window's one service of its
  // type, owned as Own does; installing another of the type puts it in the first one's place.
  template <class T>
  T& Install(std::shared_ptr<T> service) {
    T& installed = *service;
    {
      std::lock_guard<std::mutex> lock(services_mu_);
      services_[std::type_index(typeid(T))] = &installed;
    }
    Own(std::move(service));
    return installed;
  }
  // The window's service of a type; nullptr when none was installed, and from the window's
  // destruction on.
  template <class T>
  T* Service() const {
    std::lock_guard<std::mutex> lock(services_mu_);
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // ---- lifecycle ----
  // Start-up in order; false when a port could not be opened (the window then serves nothing).
  bool Start();
  // Asks for the orderly close (signal, menu "退出", restart timer). Returns at once.
  void RequestClose();
  // Blocks until a close was requested and its wait for writing books ended.
  void WaitForCloseRequest();
  // Stops the servers and timers, writes the held log lines and the settings file. Idempotent.
  void Shutdown();
  // Whole close as one call: RequestClose, the wait, Shutdown.
  void Close();
  // The restart commands: starts the restart timer (10,000 ms when at_once, else 300,000 ms);
  // when it fires the orderly close begins and the program ends. It does not start itself
  // again: the system's service manager does that (README).
  void RequestRestart(bool at_once);
  // The menu item "关闭服务": stops all four servers (logged "关闭服务！"); the window goes on.
  void StopServers();
  // Runs one tick of a timer's work now (tests, the terminal menu).
  void TickTimer(ServerTimer timer);
  // An exception on the timer thread or the main loop: logged with "[系统发生异常]".
  void ReportException();

  // ---- window-wide state ----
  std::atomic<bool> Closing{false};

  const std::string& data_root() const override { return data_root_; }
  std::string inventory_root() const;
  void SetInventoryRoot(std::string_view folder);  // writes the settings file
  const std::string& office_folder() const { return office_folder_; }
  const std::string& web_root() const { return web_root_; }
  const std::string& temp_folder() const { return temp_folder_; }
  std::string bill_src_folder() const;  // inventory root + "\jxc\bill_src"
  const std::string& program_dir() const { return program_dir_; }

  bool public_server() const { return public_server_.load(); }
  void SetPublicServer(bool on);  // honoured only in developer mode
  bool developer_mode() const { return developer_mode_.load(); }
  bool debug_mode() const override { return debug_mode_.load(); }
  void SetDebugMode(bool on) { debug_mode_.store(on); }
  bool operation_record() const { return operation_record_.load(); }
  void SetOperationRecord(bool on);  // writes the settings file
  bool close_auto_backup() const { return close_auto_backup_.load(); }  // "关闭自动备份"
  void SetCloseAutoBackup(bool on);
  std::string latest_version() const;
  // The largest request body a port takes, in bytes (qirnsrv.ini "max_body_mb", read at start).
  size_t max_body_bytes() const override { return max_body_bytes_.load(); }
  // The memory replies waiting on their clients may hold, in bytes (qirnsrv.ini
  // "reply_budget_mb", read at start; else the connection limits' budget).
  size_t reply_budget_bytes() const { return reply_budget_bytes_.load(); }
  // The memory request bodies may hold together, in bytes, past which a body is kept in a file
  // under DIR\tmp (qirnsrv.ini "body_budget_mb", read at start; else the connection limits').
  size_t body_budget_bytes() const { return body_budget_bytes_.load(); }
  // The largest body of another type, in bytes (qirnsrv.ini "max_other_body_mb", read at start).
  size_t max_other_body_bytes() const override { return max_other_body_bytes_.load(); }
  void SetLatestVersion(std::string_view version);

  const std::string& computer_name() const { return computer_name_; }
  // The address other computers reach the servers at (ServedAddress of the bind address).
  const std::string& local_ip() const { return local_ip_; }
  // The secret that "get_tmp_pass" mixes with the date; made at first start, kept in qirnsrv.ini.
  std::string tmp_pass_secret() const;

  // ---- status log ----
  void Addmsg(std::string line) override { log_.Add(std::move(line)); }
  void LogDayUser(std::string_view book_file) { log_.LogDayUser(book_file, public_server()); }
  // Debug view: in debug mode the text goes to the debug sink (standard error), passwords masked.
  void DebugShow(std::string_view text) override;
  StatusLog& log() { return log_; }
  // How often the held status lines reach the day's file, in seconds.
  int log_flush_seconds() const { return std::max(1, options_.log_flush_seconds); }

  // ---- the list of open books ----
  OpenBookList& open_books() { return open_books_; }
  // A line of the list as it is shown (the data root cut from its front).
  std::string ListedBookName(std::string_view file) const {
    return qirn::ListedBookName(file, data_root_, public_server());
  }

  // ---- settings (qirnsrv.ini) ----
  Settings& settings() { return settings_; }
  void SaveIni();
  void LoadIni();

  // The port actually bound for 80, 8008, 8009, 8010 (index 0..3); 0 when not open.
  int BoundPort(int index) const;
  // The port to name to users for one of them: the one bound (or last bound, the servers
  // stopped), else the one asked for, else the standard one.
  int ServicePort(int index) const;
  // Large forms waiting for room in the body budget (0 while the servers are not open).
  size_t FormsWaiting() const;
  // Hooks as set (read by the HTTP layer).
  const RouteHandler& desktop_routes() const override { return desktop_routes_; }
  bool IsDesktopRoute(std::string_view path) const override;
  const TextHandler& account_dispatcher() const override { return account_dispatcher_; }
  const TextHandler* FindWebRoute(std::string_view path) const override;
  const RouteHandler& gateway_fallback() const override { return gateway_fallback_; }
  const RouteHandler& office_routes() const override { return office_routes_; }
  const RouteHandler& upload_routes() const override { return upload_routes_; }

 private:
  void TimerLoop();
  bool BooksBusy() const;
  void WaitForWritingBooks();

  MainWindowOptions options_;
  std::string program_dir_;
  std::string data_root_;
  std::string office_folder_;
  std::string web_root_;
  std::string temp_folder_;
  std::string computer_name_;
  std::string local_ip_;

  mutable std::mutex state_mu_;  // guards the texts below
  std::string inventory_root_;
  std::string latest_version_ = kProgramVersion;
  std::string tmp_pass_secret_;

  std::atomic<bool> public_server_{false};
  std::atomic<bool> developer_mode_{false};
  std::atomic<bool> debug_mode_{false};
  std::atomic<bool> operation_record_{true};
  std::atomic<bool> close_auto_backup_{false};
  std::atomic<size_t> max_body_bytes_{size_t{kDefaultMaxBodyMb} << 20};
  std::atomic<size_t> max_other_body_bytes_{size_t{kDefaultMaxOtherBodyMb} << 20};
  std::atomic<size_t> reply_budget_bytes_{0};
  std::atomic<size_t> body_budget_bytes_{0};

  Settings settings_;
  StatusLog log_;
  OpenBookList open_books_;
  std::mutex servers_mu_;  // one stop of the servers at a time (menu, shut-down)
  std::unique_ptr<HttpServers> servers_;
  std::array<std::atomic<int>, 4> last_bound_{};  // the ports as bound when the servers opened

  RouteHandler desktop_routes_;
  std::function<bool(std::string_view)> desktop_route_paths_;
  TextHandler account_dispatcher_;
  std::map<std::string, TextHandler> web_routes_;  // key: lower-cased path
  RouteHandler gateway_fallback_;
  RouteHandler office_routes_;
  RouteHandler upload_routes_;
  std::function<bool()> books_busy_;
  std::map<ServerTimer, std::function<void()>> timer_work_;
  std::function<void()> shutdown_work_;
  std::function<void()> bill_template_check_;
  std::function<void()> startup_cleanup_;

  // Timer thread and the close.
  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  std::thread timer_thread_;
  bool stop_timers_ = false;
  bool serving_ = false;           // servers opened; the idle closer and upload clean-up run
  int64_t restart_due_ms_ = -1;    // steady-clock ms when the restart timer fires; -1 off
  int restart_interval_ms_ = 300000;
  bool close_requested_ = false;   // the wait for writing books has begun
  bool close_permitted_ = false;   // the wait ended
  int64_t close_started_ms_ = 0;   // when the first close request came (a second one keeps it)
  std::condition_variable close_cv_;
  std::once_flag shutdown_once_;
  bool started_ = false;
  mutable std::mutex services_mu_;  // guards services_
  std::map<std::type_index, void*> services_;  // the installed services, by type
  std::vector<std::shared_ptr<void>> owned_;  // last member: destroyed first
};

}  // namespace qirn
