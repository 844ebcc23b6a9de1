// The status log: lines held in memory (at most 1000) and appended in batches to one GBK,
// CR LF file per day, "<data root>\log\<year>\<month>\<day>.txt". Safe from every thread.
// Each held line goes to the file of the day it was logged on, never to a later day's file.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// The local date and time the log uses; replaceable for tests.
using LogClock = std::function<std::tm()>;
std::tm LocalNow();

// "Y-M-D H:M:S" without leading zeros; the time part is left out only at exactly 0:0:0.
std::string LogTimeText(const std::tm& t);

// Replaces the values of password fields with "***" in a field text (name=value lines, CR LF)
// or a form text ("&"-joined). Names: pass, op_pass, newpass, oldpass, pwd, mima and any name
// holding "pass", "pwd" or "mima" (ASCII case ignored).
std::string MaskPasswordFields(std::string_view text);

class StatusLog {
 public:
  static constexpr size_t kMaxHeld = 1000;

  explicit StatusLog(std::string data_root = "", LogClock clock = LocalNow);
  void SetDataRoot(std::string data_root);
  void SetClock(LogClock clock);
  // Also hands every added line to `echo` (e.g. the terminal); called under the log's lock.
  void SetEcho(std::function<void(const std::string&)> echo);

  // Adds a line (GBK). Writes the held lines first when the day changed or 1000 are held.
  void Add(std::string_view line);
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
  struct HeldLine {
    std::string file;
    std::string text;
  };
  void WriteHeldLocked(bool create_day_file);

  mutable std::mutex mu_;
  std::string data_root_;
  LogClock clock_;
  std::function<void(const std::string&)> echo_;
  std::string last_file_;  // the day file name last used
  std::vector<HeldLine> held_;
  std::mutex day_user_mu_;
};

}  // namespace qirn
