// The status log: held lines, day files and the day-user file.
#include "server/window/status_log.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "common/disk.h"
#include "common/gbk_chars.h"

namespace qirn {
namespace {

std::string DayFolder(const std::string& root, const std::tm& t) {
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted; no leading zeros are added.
  return JoinPath(JoinPath(JoinPath(root, "log"), std::to_string(t.tm_year + 1900)),
                  std::to_string(t.tm_mon + 1));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // Casting to unsigned char first matters because GBK bytes above 0x7F are negative as char, and
  // tolower is undefined for those.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  // localtime_r fills the caller's tm instead of a shared static buffer, so concurrent callers
  // don't clash.
  localtime_r(&now, &t);
  return t;
}

std::string LogTimeText(const std::tm& t) {
  std::string s;
  s.append(std::to_string(t.tm_year + 1900)).append("-");
  s.append(std::to_string(t.tm_mon + 1)).append("-");
  s.append(std::to_string(t.tm_mday));
  // Only exactly 0:0:0 drops the time part; 0:0:7 still prints " 0:0:7".
  if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) {
    s.append(" ").append(std::to_string(t.tm_hour)).append(":");
    s.append(std::to_string(t.tm_min)).append(":").append(std::to_string(t.tm_sec));
  }
  return s;
}

StatusLog::StatusLog(std::string data_root, LogClock clock)
    : data_root_(std::move(data_root)), clock_(std::move(clock)) {}

StatusLog::~StatusLog() { StopEcho(); }

void StatusLog::SetDataRoot(std::string data_root) {
  std::lock_guard<std::mutex> lock(mu_);
  data_root_ = std::move(data_root);
  // Zeroing day_end_ makes the next DayFileLocked find now >= day_end_ and rebuild the name.
  day_end_ = 0;  // the cached day file names the old root
}

void StatusLog::SetClock(LogClock clock) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(clock);
  day_end_ = 0;
}

std::string StatusLog::DayFileName(const std::tm& t) const {
  return JoinPath(DayFolder(data_root_, t), std::to_string(t.tm_mday) + ".txt");
}

// The caller holds mu_, because SetClock may replace clock_.
std::tm StatusLog::NowLocked() const { return clock_ ? clock_() : LocalNow(); }

const std::string& StatusLog::DayFileLocked() {
  if (clock_) {
    // With a test clock nothing is cached; the clock is asked on every call.
    day_file_ = DayFileName(clock_());
    return day_file_;
  }
  const std::time_t now = std::time(nullptr);
  // now < day_begin_ catches the system clock moving back across midnight; the initial zeros force
  // the first computation.
  if (now < day_begin_ || now >= day_end_) {
    std::tm t{};
    localtime_r(&now, &t);
    day_file_ = DayFileName(t);
    std::tm midnight = t;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    // tm_isdst -1 lets mktime decide DST for midnight itself rather than reuse now's flag, which
    // would shift the bound by an hour on change days.
    midnight.tm_isdst = -1;
    day_begin_ = std::mktime(&midnight);
    midnight = t;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    // mktime normalizes day 32 of a 31-day month to day 1 of the next.
    midnight.tm_mday += 1;
    midnight.tm_isdst = -1;
    day_end_ = std::mktime(&midnight);
  }
  return day_file_;
}

std::string StatusLog::CurrentFileName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return DayFileName(NowLocked());
}

void StatusLog::SetEcho(std::function<void(const std::string&)> echo) {
  // Stops and joins any running echo thread first, outside mu_, because that loop needs mu_ to
  // finish.
  StopEcho();
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = std::move(echo);
  echo_stop_ = false;
  if (echo_) echo_thread_ = std::thread([this] { EchoLoop(); });
}

void StatusLog::StopEcho() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_ so the wait predicate cannot miss it between its check and its sleep.
    echo_stop_ = true;
  }
  echo_cv_.notify_all();
  // The join comes before echo_ is cleared, since the thread calls echo_ outside the lock until it
  // returns.
  if (echo_thread_.joinable()) echo_thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = nullptr;
}

void StatusLog::EchoLoop() {
  std::vector<std::string> lines;
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    // Adding does not wake this thread: the echo follows within a tick.
    echo_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return echo_stop_; });
    lines.swap(echo_pending_);
    const bool stop = echo_stop_;
    lock.unlock();
    // The callback runs without mu_, so a slow echo does not hold up Add.
    for (const std::string& line : lines) echo_(line);
    lines.clear();
    lock.lock();
    // Quits only after a round that saw the stop flag and found nothing added meanwhile, so every
    // line added before stopping is echoed.
    if (stop && echo_pending_.empty()) return;
  }
}

void StatusLog::TakeHeldLocked(std::vector<std::string>& batch, std::string& file) {
  batch.swap(held_);
  // The batch carries its own file name, so a later day change cannot send these lines elsewhere.
  file = held_file_;
  held_.reserve(kMaxHeld);
}

void StatusLog::WriteBatch(const std::string& file, const std::vector<std::string>& batch) {
  if (batch.empty()) return;
  std::string text;
  for (const std::string& line : batch) {
    text += line;
    text += "\r\n";
  }
  // A GBK-aware search, because a GBK trail byte can equal '\\' and a plain byte search could
  // split a character.
  size_t slash = FindLastGbkChar(file, '\\');
  if (slash != std::string::npos) ForceDirectories(file.substr(0, slash));
  // The status log's lines are the operator's, never what a reply acknowledged: the system
  // writes them back in its own time.
  AppendToFile(file, text, Durability::kUnsynced);
}

void StatusLog::Add(std::string line) {
  std::vector<std::string> batch;
  std::string batch_file;
  std::unique_lock<std::mutex> lock(mu_);
  const std::string& file = DayFileLocked();
  // On a day change, the previous day's lines leave for their own file before the new line is
  // held.
  if (file != held_file_) {
    if (!held_.empty()) TakeHeldLocked(batch, batch_file);
    held_file_ = file;
  } else if (held_.size() >= kMaxHeld) {
    TakeHeldLocked(batch, batch_file);
  }
  // Queued only while an echo is set; the echo thread takes it on its next 50 ms tick.
  if (echo_) echo_pending_.push_back(line);
  held_.push_back(std::move(line));
  if (batch.empty()) return;
  // The write lock is taken before the log's lock is let go: batches keep their order, and
  // other threads add lines while this one writes.
  std::lock_guard<std::mutex> write_lock(write_mu_);
  lock.unlock();
  WriteBatch(batch_file, batch);
}

void StatusLog::Flush() {
  std::vector<std::string> batch;
  std::string batch_file;
  std::unique_lock<std::mutex> lock(mu_);
  TakeHeldLocked(batch, batch_file);
  // Worked out under mu_, because clock_ and data_root_ can change.
  const std::string today = DayFileName(NowLocked());
  std::lock_guard<std::mutex> write_lock(write_mu_);
  lock.unlock();
  WriteBatch(batch_file, batch);
  size_t slash = FindLastGbkChar(today, '\\');
  if (slash != std::string::npos) ForceDirectories(today.substr(0, slash));
  // Appending empty text creates today's file, so it exists even before its first line.
  if (!FileExists(today)) AppendToFile(today, "", Durability::kUnsynced);
}

void StatusLog::FlushIfAny() {
  std::vector<std::string> batch;
  std::string batch_file;
  std::unique_lock<std::mutex> lock(mu_);
  // Returns before write_mu_ is taken, so an idle periodic write costs one lock.
  if (held_.empty()) return;
  TakeHeldLocked(batch, batch_file);
  std::lock_guard<std::mutex> write_lock(write_mu_);
  lock.unlock();
  WriteBatch(batch_file, batch);
}

void StatusLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  held_.clear();
}

std::vector<std::string> StatusLog::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_;
}

void StatusLog::LogDayUser(std::string_view book_file, bool public_server) {
  if (!public_server) return;
  std::tm t;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The time and root are copied under mu_, then mu_ is released; the file work holds only
    // day_user_mu_, so Add is not held up.
    t = NowLocked();
    root = data_root_;
  }
  // Holding day_user_mu_ across read, check and write keeps two threads from adding the same book
  // or the same number.
  std::lock_guard<std::mutex> lock(day_user_mu_);
  std::string folder = DayFolder(root, t);
  ForceDirectories(folder);
  std::string file = JoinPath(folder, std::to_string(t.tm_mday) + "_db.txt");
  std::string text = ReadWholeFile(file);
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) continue;
    ++count;
    size_t space = line.find(' ');
    // The text after the first space is compared with book_file with ASCII case folded: a line
    // "3[9:5] D:\a.db" matches "d:\A.DB", and nothing is written.
    if (space != std::string_view::npos && Lower(line.substr(space + 1)) == Lower(book_file)) {
      return;
    }
  }
  // A last line without LF gets CR LF first, so the new line starts on its own.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  // The number is one past the non-blank lines read: a third book at 9:05 writes "3[9:5] <book>".
  text += std::to_string(count + 1) + "[" + std::to_string(t.tm_hour) + ":" +
          std::to_string(t.tm_min) + "] " + std::string(book_file) + "\r\n";
  WriteWholeFile(file, text);
}

}  // namespace qirn
