// Crash points for tests: a command run in a child process that kills itself after its k-th
// write to a book, undo or journal file, for kill points spread over the whole run.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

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

}  // namespace qirn
