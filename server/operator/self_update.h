// Self-update and the web-root download from the download site named by the setting
// "update_url" (empty: nothing is ever downloaded). A package is used only when its SHA-256
// equals the digest published beside it ("<file>.sha256"); the program file is replaced in
// one step and the server then closes in order and starts the new program; web-root files
// are unpacked aside and each moved into place whole.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qirn {

class MainWindow;

// GETs the address and "<address>.sha256" (read time-out 3000 ms); true with the bytes when the
// first word of the digest file, in any letter case, is the bytes' SHA-256. `error` says why
// not.
bool DownloadVerified(std::string_view url, std::string& bytes, std::string& error);

class SelfUpdate {
 public:
  static constexpr int kWebRootDelayMs = 10000;
  // `timer_thread`: a thread runs the web-root download 10 s after a missing file was noted;
  // without it Tick() runs it (tests).
  SelfUpdate(MainWindow& window, bool timer_thread);
  ~SelfUpdate();
  SelfUpdate(const SelfUpdate&) = delete;
  SelfUpdate& operator=(const SelfUpdate&) = delete;

  // The download site without a trailing "/" ("" when none is set).
  std::string SiteUrl() const;
  // The menu's question before an update ("一定要升级吗？" or "已是最新版本，一定要升级吗？").
  std::string UpdateQuestion() const;
  // Downloads "<site>/qirn/qirnsrv.wzp", checks it, unpacks it to "qirnsrv.eee" and puts the
  // program in place of `program_file` (a path on disk), then asks the window's orderly close
  // and marks the restart. The message for the operator; nothing is replaced on any failure.
  std::string UpdateSelf(const std::string& program_file);
  // Downloads "<site>/qirn/webroot.vsk" to "__tmp__.vsk", checks it and unpacks it into the web
  // root; the package is deleted. False (web root untouched) on any failure.
  bool DownloadWebRoot();
  // A requested web-root file is missing: arms the one-shot download (once while armed).
  void NoteMissingWebRootFile();
  // Runs the armed download now; false when none was armed.
  bool Tick();
  // True after an update put a new program in place: the process starts it after closing.
  bool restart_requested() const { return restart_.load(); }
  const std::string& new_program() const { return new_program_; }

 private:
  void TimerLoop();

  MainWindow& window_;
  std::mutex run_mu_;  // one download at a time
  std::atomic<bool> armed_{false};
  std::atomic<bool> restart_{false};
  std::string new_program_;
  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  bool stop_ = false;
  std::thread timer_;
};

// Makes the window's updater and keeps it for the window's life; UpdaterOf gives it to the
// routes and the menu (nullptr when none was installed).
SelfUpdate& InstallSelfUpdate(MainWindow& window, bool timer_thread = true);
SelfUpdate* UpdaterOf(MainWindow& window);
// The port-80 route's note of a missing web-root file (nothing without an updater).
void NoteMissingWebRootFile(MainWindow& window);

}  // namespace qirn
