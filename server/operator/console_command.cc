// A console command run through the shell, its output read through a pipe.
#include "server/operator/console_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/cp936.h"
#include "common/disk.h"

extern char** environ;

namespace qirn {

std::string RunConsoleCommand(std::string_view command, std::string_view folder) {
  const std::string line = GbkToUtf8(command);
  const std::string where = folder.empty() ? std::string() : DiskPath(folder);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Nothing of the server (its sockets, its books) is handed to the command.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!where.empty()) posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
  // The command starts with the signals the server ignores or holds back as a shell expects.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>(line.c_str()), nullptr};
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (started != 0) {
    ::close(out[0]);
    return "";
  }
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Utf8ToGbk(text);
}

}  // namespace qirn
