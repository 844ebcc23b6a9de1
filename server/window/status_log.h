// The status log: lines held in memory (at most 1000) and appended in batches to one GBK,
// CR LF file per day, "<data root>\log\<year>\<month>\<day>.txt". Safe from every thread.
// Each held line goes to the file of the day it was logged on, never to a later day's file.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/http/password_mask.h"

namespace qirn {

// The local date and time the log uses; replaceable for tests. An empty clock is the real
// local clock, read cheaply: the day's file name is worked out once a day.
using LogClock = std::function<std::tm()>;
std::tm LocalNow();

// "Y-M-D H:M:S" without leading zeros; the time part is left out only at exactly 0:0:0.
std::string LogTimeText(const std::tm& t);

// Adding a line is cheap and does no I/O of its own but the batch write it may trigger, which
// runs outside the lock that adding takes; the echo runs on a thread of its own.
class StatusLog {
 public:
  static constexpr size_t kMaxHeld = 1000;

  explicit StatusLog(std::string data_root = "", LogClock clock = {});
  ~StatusLog();
  StatusLog(const StatusLog&) = delete;
  StatusLog& operator=(const StatusLog&) = delete;
  void SetDataRoot(std::string data_root);
  void SetClock(LogClock clock);
  // Also hands every added line, in order, to `echo` (e.g. the terminal), within about 50 ms,
  // on the echo's own thread; lines added before the log is destroyed are all handed over.
  void SetEcho(std::function<void(const std::string&)> echo);

  // Adds a line (GBK). Writes the held lines first when the day changed or 1000 are held.
  void Add(std::string line);
  // Appends every held line to its day's file (the day file is created even when none is held).
  void Flush();
  // Appends the held lines only when some are held (the periodic write).
  void FlushIfAny();
  // Empties the held lines without writing them (menu "显示Addmsg()数据").
  void Clear();
  // The lines held now, oldest first.
  std::vector<std::string> Held() const;
  // The day log file name for a date: "<data root>\log\<year>\<month>\<day>.txt".
  std::string DayFileName(const std::tm& t) const;
  std::string CurrentFileName() const;

  // Public-server mode only: records a book file in "<day>_db.txt" once per day.
  void LogDayUser(std::string_view book_file, bool public_server);

 private:
  std::tm NowLocked() const;
  // The day file of now; with the real clock recomputed only when the day has changed.
  const std::string& DayFileLocked();
  // Takes the held lines out for writing; the caller writes them with WriteBatch.
  void TakeHeldLocked(std::vector<std::string>& batch, std::string& file);
  static void WriteBatch(const std::string& file, const std::vector<std::string>& batch);
  void EchoLoop();
  void StopEcho();

  mutable std::mutex mu_;
  std::string data_root_;
  LogClock clock_;
  std::string day_file_;                     // the day file of now (real clock: cached)
  std::time_t day_begin_ = 0, day_end_ = 0;  // the real clock's cached day
  std::string held_file_;                    // the day file the held lines belong to
  std::vector<std::string> held_;
  std::mutex write_mu_;  // batch writes reach the file one at a time, in order
  std::mutex day_user_mu_;

  // The echo: lines waiting for the echo thread (guarded by mu_).
  std::function<void(const std::string&)> echo_;
  std::vector<std::string> echo_pending_;
  std::condition_variable echo_cv_;
  std::thread echo_thread_;
  bool echo_stop_ = false;
};

}  // namespace qirn
