// The replay registry and the journal walker: runs each journal record's command again
// through its registered handler, honouring the control lines and the stop date.
#include "accountbook/replay.h"

#include <limits>
#include <map>
#include <mutex>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/text.h"

namespace qirn {
namespace {

constexpr char kDataEnd[] = "data_end=(~~!!!~~)";

std::mutex g_registry_mu;

std::map<std::string, ReplayHandler>& Registry() {
  static std::map<std::string, ReplayHandler> registry;
  return registry;
}

RebuildHooks& Hooks() {
  static RebuildHooks hooks;
  return hooks;
}

// Registry key: the name with "a".."z" folded, as IsSameText compares.
std::string FoldKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The journal time of a size line: the text after "time="; "" when the line has none.
std::string JournalTimeOf(std::string_view line) {
  const size_t p = line.find("time=");
  return p == std::string_view::npos ? "" : Trim(line.substr(p + 5));
}

// The journal date of a size line: its time up to the first space.
std::string JournalDateOf(std::string_view line) { return StrBefore(" ", JournalTimeOf(line)); }

std::string KeyOf(std::string_view line) { return StrBefore("=", line); }

}  // namespace

void RegisterReplayHandler(std::string_view command, ReplayHandler handler) {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  Registry()[FoldKey(command)] = std::move(handler);
}

ReplayHandler FindReplayHandler(std::string_view command) {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  auto it = Registry().find(FoldKey(command));
  return it == Registry().end() ? ReplayHandler() : it->second;
}

int ReplayHandlerCount() {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  return static_cast<int>(Registry().size());
}

void SetRebuildHooks(RebuildHooks hooks) {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  Hooks() = std::move(hooks);
}

RebuildHooks GetRebuildHooks() {
  std::lock_guard<std::mutex> lock(g_registry_mu);
  return Hooks();
}

std::vector<std::string> SplitJournalPara(std::string_view para, char separator) {
  return SplitKeepingEmpty(para, separator);
}

std::vector<std::string> SplitCommaKeys(std::string_view para, size_t keys) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < keys) {
    const size_t p = para.find(',', start);
    if (p == std::string_view::npos) break;
    parts.emplace_back(para.substr(start, p - start));
    start = p + 1;
  }
  parts.emplace_back(start <= para.size() ? para.substr(start) : std::string_view());
  parts.resize(keys + 1);
  return parts;
}

std::string TBaseData::ExecJournalCommand(const std::string& command, const std::string& para,
                                          bool staging, const std::string& data,
                                          const std::string& time) {
  InitReplayRegistry();
  JournalRecord record{command, para, data, staging, time};
  if (StageJournalRecord(record)) return "";
  // A command without handler ("InsertPZH_Noop" among them, unless its owner registers one)
  // changes nothing.
  ReplayHandler handler = FindReplayHandler(command);
  if (!handler) return "";
  // What a rebuild staged so far comes first: this record sees the book as it saw it.
  if (staging) RunStagedWork(nullptr);
  DateTime at = std::numeric_limits<double>::quiet_NaN();
  if (!ParseDateTimeText(time, at)) at = std::numeric_limits<double>::quiet_NaN();
  RecordClockScope clock(at);
  // Each record is one command: a crash part-way leaves the book at a record's boundary. The
  // vouchers it takes from their numbers are recorded as the live command recorded them.
  CommandScope scope(*BookFile);
  VoucherMoveCommand moves(*this);
  std::string reply = handler(*this, record);
  moves.Finish();
  return reply;
}

std::string TBaseData::ReplayJournal(const std::string& stop_date, const TextList& lines,
                                     bool staging, BookProgress* progress, int start) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return ReplayJournal(stop_date, views, staging, progress, start);
}

std::string TBaseData::ReplayJournal(const std::string& stop_date,
                                     std::span<const std::string_view> lines, bool staging,
                                     BookProgress* progress, int start) {
  if (start >= static_cast<int>(lines.size())) return "";
  PendingCarryForward = false;
  const RebuildHooks hooks = GetRebuildHooks();
  const std::string stop_date_trimmed = Trim(stop_date);
  std::string report;
  std::string command, para, data;
  bool in_data = false;

  for (size_t i = static_cast<size_t>(start < 0 ? 0 : start + 1); i < lines.size(); ++i) {
    if (progress) progress->Step();
    const std::string_view line = lines[i];
    if (in_data) {
      if (IsSameText(line, kDataEnd)) {
        // The record's time is on the size line after its data. A record made after the
        // stop date does not run: the book is rebuilt as it stood on that date.
        std::string time;
        if (i + 1 < lines.size() && IsSameText(KeyOf(lines[i + 1]), "dbsize")) {
          time = JournalTimeOf(lines[i + 1]);
        }
        const std::string date = StrBefore(" ", time);
        if (!stop_date_trimmed.empty() && !date.empty() &&
            DaysBetween(stop_date_trimmed, date) < 0) {
          report = G("中断于") + date;
          break;
        }
        if (progress) progress->Status(command + "[" + std::to_string(i) + "]");
        // The data exactly as the wrapper gave it: the writer ended it with one CR LF.
        if (data.size() >= 2 && data.compare(data.size() - 2, 2, "\r\n") == 0) {
          data.resize(data.size() - 2);
        }
        ExecJournalCommand(command, para, staging, data, time);
        command.clear();
        para.clear();
        data.clear();
        in_data = false;
      } else {
        data += line;
        data += "\r\n";
      }
      continue;
    }
    const size_t eq = line.find('=');
    const std::string key(eq == std::string_view::npos ? line : line.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
    if (IsSameText(key, "com")) {
      command = value;
    } else if (IsSameText(key, "para")) {
      para = value;
    } else if (IsSameText(key, "data")) {
      in_data = true;
      data.clear();
    } else if (IsSameText(line, "run_stop") || IsSameText(line, "exit") ||
               IsSameText(line, "break")) {
      report = G("中断退出");
      break;
    } else if (IsSameText(line, "skip_begin")) {
      size_t j = i + 1;
      while (j < lines.size() && !IsSameText(Trim(lines[j]), "skip_end")) ++j;
      i = j;  // the loop moves on to the line after "skip_end"
    } else if (IsSameText(key, "dbsize")) {
      const std::string date = JournalDateOf(line);
      if (PendingCarryForward && !date.empty()) {
        PendingCarryForward = false;
        if (hooks.stage_carry_forward_date) {
          hooks.stage_carry_forward_date(*this, PendingCarryPeriod, date);
        }
      }
      if (!stop_date_trimmed.empty() && !date.empty() &&
          DaysBetween(stop_date_trimmed, date) < 0) {
        report = G("中断于") + date;
        break;
      }
    }
    // Any other line (a comment such as "rem=...") is ignored.
  }

  if (!report.empty() && progress) progress->Message(report);
  RunStagedWork(progress);
  if (hooks.run_staged_work) hooks.run_staged_work(*this, progress);
  return report;
}

}  // namespace qirn
