// The status log: held lines, day files, the day-user file and password masking.
#include "server/status_log.h"

#include <algorithm>
#include <cctype>

#include "common/disk.h"

namespace qirn {
namespace {

// tm_year counts from 1900 and tm_mon from 0; neither folder name is zero-padded.
std::string DayFolder(const std::string& root, const std::tm& t) {
  return JoinPath(JoinPath(JoinPath(root, "log"), std::to_string(t.tm_year + 1900)),
                  std::to_string(t.tm_mon + 1));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Any name containing one of the three markers, in any case, counts: " UserPwd" and "PASSWORD2"
// both do.
bool IsPasswordName(std::string_view name) {
  std::string n = Lower(name);
  while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
  while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(0, 1);
  return n.find("pass") != std::string::npos || n.find("pwd") != std::string::npos ||
         n.find("mima") != std::string::npos;
}

// Masks the values of password fields among parts separated by `sep`.
std::string MaskParts(std::string_view text, std::string_view sep) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t end = text.find(sep, pos);
    std::string_view part =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // A part is split at its first '='; a password part keeps its name and '=', with "***" for a
    // non-empty value. "user=a&pwd=123" becomes "user=a&pwd=***"; a part without '=' is copied as
    // it is.
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && IsPasswordName(part.substr(0, eq))) {
      out.append(part.substr(0, eq + 1));
      if (eq + 1 < part.size()) out += "***";
    } else {
      out.append(part);
    }
    if (end == std::string_view::npos) break;
    out.append(sep);
    pos = end + sep.size();
  }
  return out;
}

}  // namespace

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  // The reentrant call fills a local struct, so threads do not share the C library's buffer.
  localtime_r(&now, &t);
  return t;
}

std::string LogTimeText(const std::tm& t) {
  std::string s;
  s.append(std::to_string(t.tm_year + 1900)).append("-");
  s.append(std::to_string(t.tm_mon + 1)).append("-");
  s.append(std::to_string(t.tm_mday));
  // Exactly midnight prints the date alone; otherwise the time follows unpadded, as "9:5:3".
  if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) {
    s.append(" ").append(std::to_string(t.tm_hour)).append(":");
    s.append(std::to_string(t.tm_min)).append(":").append(std::to_string(t.tm_sec));
  }
  return s;
}

std::string MaskPasswordFields(std::string_view text) {
  // Text holding a newline is read as name=value lines: "pwd=abc\r\nuser=x" becomes
  // "pwd=***\r\nuser=x".
  if (text.find('\n') != std::string_view::npos) {
    // name=value lines; CR before LF stays with the value's line end.
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t end = text.find('\n', pos);
      std::string_view line =
          text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      bool cr = !line.empty() && line.back() == '\r';
      if (cr) line.remove_suffix(1);
      out += MaskParts(line, "\x01");  // one part: the whole line
      if (cr) out += '\r';
      if (end == std::string_view::npos) break;
      out += '\n';
      pos = end + 1;
    }
    return out;
  }
  // Otherwise the text is one query string of '&'-separated parts.
  return MaskParts(text, "&");
}

StatusLog::StatusLog(std::string data_root, LogClock clock)
    : data_root_(std::move(data_root)), clock_(std::move(clock)) {}

void StatusLog::SetDataRoot(std::string data_root) {
  std::lock_guard<std::mutex> lock(mu_);
  data_root_ = std::move(data_root);
}

void StatusLog::SetClock(LogClock clock) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(clock);
}

std::string StatusLog::DayFileName(const std::tm& t) const {
  // Reads data_root_, so every caller holds mu_.
  return JoinPath(DayFolder(data_root_, t), std::to_string(t.tm_mday) + ".txt");
}

void StatusLog::SetEcho(std::function<void(const std::string&)> echo) {
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = std::move(echo);
}

std::string StatusLog::CurrentFileName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return DayFileName(clock_());
}

// Lines are kept in arrival order, so grouping neighbours keeps each file's lines in order; each
// line ends with CRLF. The held lines are dropped after the pass whatever the writes returned.
void StatusLog::WriteHeldLocked(bool create_day_file) {
  // Consecutive lines of one day go to that day's file in one append.
  size_t i = 0;
  while (i < held_.size()) {
    const std::string& file = held_[i].file;
    std::string text;
    size_t j = i;
    for (; j < held_.size() && held_[j].file == file; ++j) {
      text += held_[j].text;
      text += "\r\n";
    }
    size_t slash = file.find_last_of('\\');
    if (slash != std::string::npos) ForceDirectories(file.substr(0, slash));
    AppendToFile(file, text);
    i = j;
  }
  held_.clear();
  if (create_day_file) {
    // Only Flush asks for this: the current day's file then exists even when empty.
    std::string file = DayFileName(clock_());
    size_t slash = file.find_last_of('\\');
    if (slash != std::string::npos) ForceDirectories(file.substr(0, slash));
    if (!FileExists(file)) AppendToFile(file, "");
  }
}

void StatusLog::Add(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  // The file is chosen per line from the clock, so a change of day writes out the old day's lines
  // before the new day's first one, and no more than kMaxHeld lines are ever held.
  std::string file = DayFileName(clock_());
  if (file != last_file_) {
    last_file_ = file;
    if (!held_.empty()) WriteHeldLocked(false);
  } else if (held_.size() >= kMaxHeld) {
    WriteHeldLocked(false);
  }
  held_.push_back({std::move(file), std::string(line)});
  // Called with mu_ held, so the echo must not call back into this log.
  if (echo_) echo_(held_.back().text);
}

void StatusLog::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  WriteHeldLocked(true);
}

void StatusLog::FlushIfAny() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!held_.empty()) WriteHeldLocked(false);
}

void StatusLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  // Held lines are dropped unwritten.
  held_.clear();
}

std::vector<std::string> StatusLog::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.reserve(held_.size());
  for (const HeldLine& h : held_) out.push_back(h.text);
  return out;
}

void StatusLog::LogDayUser(std::string_view book_file, bool public_server) {
  if (!public_server) return;
  std::tm t;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Time and root are copied and mu_ released, so the file work below, serialised by
    // day_user_mu_, never holds up Add.
    t = clock_();
    root = data_root_;
  }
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
    // A line whose text after its first space matches the book file, ASCII case ignored, means the
    // book is already recorded for the day.
    if (space != std::string_view::npos && Lower(line.substr(space + 1)) == Lower(book_file)) {
      return;
    }
  }
  // With two entries already present, the new line reads "3[9:5] <book>", started on a fresh line
  // when the file lacked a final newline.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  text += std::to_string(count + 1) + "[" + std::to_string(t.tm_hour) + ":" +
          std::to_string(t.tm_min) + "] " + std::string(book_file) + "\r\n";
  WriteWholeFile(file, text);
}

}  // namespace qirn
