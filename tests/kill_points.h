// Crash points for tests: a command run in a child process that kills itself after its k-th
// write to a book, undo or journal file, for kill points spread over the whole run; and a
// command halted at a write while another runs, for the interleavings of two commands.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "common/disk.h"
#include "tablestore/book_log.h"

namespace qirn {

// Runs `command` in a child process killed after its k-th file write; after each kill
// `after_kill(k)` looks at what the run left. With step 1 every k is tried, from 1 until a run
// ends by itself; a larger step tries every step-th write of a long command, then each of the
// writes after the last one tried, so that the end of the run is covered write by write
// (`before_each`, when given, runs before every run: to clear what a finished run made). The
// number of kills; -1 when a run that ended failed (the command gave false) or no run ended
// within `most` kill points. The command's objects must end inside it (the child leaves by
// _exit).
inline long KillAtEveryWrite(const std::function<bool()>& command,
                             const std::function<void(long k)>& after_kill, long step = 1,
                             const std::function<void()>& before_each = {}, long most = 20000) {
  // 1: killed, 0: ended well, -1: ended badly.
  auto run = [&](long k) {
    if (before_each) before_each();
    const pid_t pid = ::fork();
    if (pid == 0) {
      KillAfterFileWrites(k);
      const bool ok = command();
      KillAfterFileWrites(0);
      ::_exit(ok ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      after_kill(k);
      return 1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
  };
  long kills = 0, last = 0;
  for (long k = 1; k <= most; k += step) {
    const int r = run(k);
    if (r < 0) return -1;
    if (r == 0) {
      for (long j = last + 1; j < k; ++j) {
        const int again = run(j);
        if (again < 0) return -1;
        kills += again;
      }
      return kills;
    }
    ++kills;
    last = k;
  }
  return -1;
}

// For a command whose writes are few and large: runs it once in a child to time it, then
// `runs` times more, each child killed from outside after a delay spread evenly over that time
// (the i-th after i / runs of it); `before_each` runs before every run, `after_kill(i)` after
// each run that the kill ended. The number of runs killed; -1 when a run that ended failed.
inline long KillAtSpreadTimes(const std::function<bool()>& command,
                              const std::function<void(long i)>& after_kill, long runs,
                              const std::function<void()>& before_each = {}) {
  using Clock = std::chrono::steady_clock;
  // The child's status once it ended, killed after `delay` (none: let it end).
  auto run = [&](std::chrono::nanoseconds delay, bool kill) {
    if (before_each) before_each();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(command() ? 0 : 2);
    if (kill) {
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  const auto start = Clock::now();
  const int timed = run({}, false);
  const auto whole = Clock::now() - start;
  if (!WIFEXITED(timed) || WEXITSTATUS(timed) != 0) return -1;
  long kills = 0;
  for (long i = 0; i < runs; ++i) {
    const int status = run(whole * i / runs, true);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
      after_kill(i);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return -1;
    }
  }
  return kills;
}

// The exit status of a child once it ended; -1 when a signal ended it.
inline int EndOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `command` in a child process that halts (SIGSTOP) after its k-th file write, for the
// first k at which `ready()` then holds (a child halted earlier is killed). The halted child,
// which the caller continues (SIGCONT) or kills, then reaps with EndOf; -1 when the command
// ended before `ready()` held. The command's objects must end inside it (the child leaves by
// _exit).
inline pid_t StartHaltedWhen(const std::function<bool()>& command,
                             const std::function<bool()>& ready, long most = 1000) {
  for (long k = 1; k <= most; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      KillAfterFileWrites(k, SIGSTOP);
      const bool ok = command();
      KillAfterFileWrites(0);
      ::_exit(ok ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    if (!WIFSTOPPED(status)) return -1;
    if (ready()) return pid;
    ::kill(pid, SIGKILL);
    EndOf(pid);
  }
  return -1;
}

// The files of a folder whose names end in `tail`, by inode: a name deleted and made again
// is another file.
inline std::set<ino_t> FilesEndingIn(const std::string& folder, const std::string& tail) {
  std::set<ino_t> files;
  for (const DirEntry& e : ListDir(folder, "*" + tail)) {
    struct stat st;
    if (!e.is_dir && ::stat(DiskPath(JoinPath(folder, e.name)).c_str(), &st) == 0)
      files.insert(st.st_ino);
  }
  return files;
}

// Two commands that write one new file of `folder` under temporary names ending in `tail`,
// interleaved as two threads may run: the first halts once its temporary file stands, the
// second starts and halts once a temporary file other than the first's stands, then the first
// runs to its end and the second is killed. The first's exit status (-1 when either did not
// reach its halt).
inline int FirstEndsWhileSecondIsHalfWay(const std::function<bool()>& first,
                                        const std::function<bool()>& second,
                                        const std::string& folder, const std::string& tail) {
  const pid_t a = StartHaltedWhen(first, [&] { return !FilesEndingIn(folder, tail).empty(); });
  if (a < 0) return -1;
  const std::set<ino_t> firsts = FilesEndingIn(folder, tail);
  const pid_t b = StartHaltedWhen(second, [&] {
    for (ino_t f : FilesEndingIn(folder, tail))
      if (!firsts.count(f)) return true;
    return false;
  });
  ::kill(a, SIGCONT);
  const int status = EndOf(a);
  if (b < 0) return -1;
  ::kill(b, SIGKILL);
  EndOf(b);
  return status;
}

}  // namespace qirn
