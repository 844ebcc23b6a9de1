// Process entry of the server: options, the single-instance lock, the main window's life,
// SIGINT/SIGTERM as the window's close, and the operator's menu typed at a terminal.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "server/http/http_servers.h"
#include "server/operator/operator_menu.h"
#include "server/operator/self_update.h"
#include "server/operator/start_page.h"
#include "server/routes/route_setup.h"
#include "server/window/main_window.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: qirnsrv [--data DIR] [--ports P80,P8008,P8009,P8010] [--bind ADDR]\n"
               "               [--resources DIR] [--quiet]\n");
}

bool ParsePorts(const std::string& text, std::array<int, 4>& ports) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',', pos);
    if ((comma == std::string::npos) != (i == 3)) return false;
    std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos
                                                                    : comma - pos);
    char* end = nullptr;
    long v = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != 0 || v < 0 || v > 65535) return false;
    ports[i] = static_cast<int>(v);
    pos = comma + 1;
  }
  return true;
}

// A line typed at the terminal (UTF-8), as the system's text.
std::string ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return "";
  return qirn::Utf8ToGbk(line);
}

void Print(std::string_view gbk) {
  std::printf("%s\n", qirn::GbkToUtf8(gbk).c_str());
  std::fflush(stdout);
}

// The operator's menu at a terminal: one command a line ("help" lists the menu items).
void MenuLoop(qirn::MainWindow& window, const std::string& program_file) {
  qirn::OperatorConsole console;
  console.program_file = program_file;
  console.say = [](std::string_view text) { Print(text); };
  console.ask = [](std::string_view question) {
    Print(std::string(question) + " (y/n)");
    const std::string answer = ReadLine();
    return answer == "y" || answer == "Y" || answer == "yes";
  };
  console.input = [](std::string_view prompt) {
    Print(std::string(prompt) + ":");
    return ReadLine();
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "q" || line == "quit" || line == "exit") {
      window.RequestClose();
      return;
    } else if (line == "debug") {
      window.SetDebugMode(!window.debug_mode());
      std::printf("debug %s\n", window.debug_mode() ? "on" : "off");
    } else if (line == "flush") {
      window.log().Flush();
    } else if (!line.empty() && !qirn::RunMenuCommand(window, qirn::Utf8ToGbk(line), console)) {
      std::printf("commands: q (close), debug, flush, and the menu:\n");
      Print(qirn::MenuHelp(window));
    }
    std::fflush(stdout);
  }
}

// The running program on disk, read before an update can replace it.
std::string ProgramFile() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  qirn::MainWindowOptions options;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--data") {
      // The folder as the system gives it (UTF-8, "/"), named inside as the file layer reads it.
      options.data_root = qirn::FolderFromDisk(next());
    } else if (arg == "--ports") {
      if (!ParsePorts(next(), options.ports)) {
        Usage();
        return 2;
      }
    } else if (arg == "--bind") {
      options.bind_address = next();
    } else if (arg == "--resources") {
      qirn::SetResourceFolder(qirn::FolderFromDisk(next()));
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      Usage();
      return 2;
    }
  }

  // Memory of large request bodies goes back to the system when they are freed: blocks of a
  // megabyte and more are mapped on their own (a fixed threshold, not one that grows after
  // each large free), and the connection threads share a few arenas rather than one each.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_ARENA_MAX, 8);

  // Signals reach only the waiting thread below, never a server or timer thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qirn::MainWindow window(options);
  if (!qirn::DirExists(window.data_root())) qirn::ForceDirectories(window.data_root());

  // One copy per data folder: a second one ends at once and says nothing.
  std::string lock_path = qirn::DiskPath(qirn::JoinPath(window.data_root(), "qirnsrv.lock"));
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd < 0) {
    std::fprintf(stderr, "qirnsrv: cannot use the data folder %s\n", lock_path.c_str());
    return 1;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return 0;

  if (!quiet) {
    window.log().SetEcho([](const std::string& line) {
      std::string text = qirn::GbkToUtf8(line);
      std::fprintf(stdout, "%s\n", text.c_str());
      std::fflush(stdout);
    });
  }

  std::thread signal_thread([&window, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    window.RequestClose();
  });
  signal_thread.detach();

  qirn::InstallServerRoutes(window);
  // On a port failure the window stays open, serving nothing, until closed. Once serving,
  // the ports as bound go to standard output (also with --quiet), so that a script that
  // asked for port 0 learns where to connect.
  if (window.Start()) {
    std::printf("ports: 80=%d 8008=%d 8009=%d 8010=%d\n", window.BoundPort(qirn::kPort80),
                window.BoundPort(qirn::kPort8008), window.BoundPort(qirn::kPort8009),
                window.BoundPort(qirn::kPort8010));
    std::fflush(stdout);
  }
  qirn::WriteStartPage(window);
  const std::string program_file = ProgramFile();
  if (::isatty(STDIN_FILENO)) {
    std::thread menu([&window, program_file] { MenuLoop(window, program_file); });
    menu.detach();
  }
  window.WaitForCloseRequest();
  window.Shutdown();
  ::close(lock_fd);
  // After an update the new program takes this process's place, with the same options.
  qirn::SelfUpdate* updater = qirn::UpdaterOf(window);
  if (updater != nullptr && updater->restart_requested()) {
    ::execv(updater->new_program().c_str(), argv);
    std::fprintf(stderr, "qirnsrv: the updated program could not be started\n");
    return 1;
  }
  // The restart commands end here too, after the same orderly close: the program does not
  // start itself again (a service manager keeps it running, README). Nothing here waits on
  // the terminal's input, which the menu thread's read may hold: the exit flushes the output
  // streams without taking their locks.
  return 0;
}
