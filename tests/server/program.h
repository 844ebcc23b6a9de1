// The program itself as the tests start it: a free loopback port, and the qirnsrv program
// run on a data folder with its standard output read line by line.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace qirn {

// A port free on loopback now.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The program started on a data folder, its standard output read line by line.
class Program {
 public:
  // `env`, when given, is the child's whole environment; otherwise it has this process's.
  // With `at_terminal` its standard input is a terminal (a pseudo-terminal that this side
  // holds open and never types into), so that the program runs its operator's menu there.
  Program(const std::string& program, const std::string& data, const std::string& ports,
          const std::vector<std::string>* env = nullptr, bool at_terminal = false) {
    std::vector<std::string> env_texts = env ? *env : std::vector<std::string>();
    std::vector<char*> envp;
    for (std::string& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string terminal;
    if (at_terminal) {
      terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) return;
      terminal = ::ptsname(terminal_);
    }
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      if (!terminal.empty()) {
        const int in = ::open(terminal.c_str(), O_RDWR);
        if (in < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::close(in);
      }
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      if (env) {
        ::execle(program.c_str(), program.c_str(), "--data", data.c_str(), "--ports",
                 ports.c_str(), "--bind", "127.0.0.1", static_cast<char*>(nullptr), envp.data());
      } else {
        ::execl(program.c_str(), program.c_str(), "--data", data.c_str(), "--ports",
                ports.c_str(), "--bind", "127.0.0.1", static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Program() {
    if (pid > 0 && !ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (fd_ >= 0) ::close(fd_);
    if (terminal_ >= 0) ::close(terminal_);
  }
  // From now on the output is read and dropped, so that a busy server never waits on a full
  // pipe (WaitFor is no longer used).
  void DrainOutput() {
    drain_ = std::thread([fd = fd_] {
      char chunk[4096];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }
  // Reads output until a line holding `text` has come `times` times in all; false when the
  // output ends first (a guard of a minute keeps a broken program from hanging the suite).
  bool WaitFor(const std::string& text, int times) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        if (buffer_.substr(0, end).find(text) != std::string::npos) {
          ++seen_[text];
          matched = buffer_.substr(0, end);
        }
        buffer_.erase(0, end + 1);
      }
      if (seen_[text] >= times) return true;
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > give_up || ::poll(&p, 1, 1000) < 0) return false;
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended = true;
    if (drain_.joinable()) drain_.join();
    return status;
  }
  // Waits at most `limit` for the program to end by itself; true with its status when it did.
  bool WaitEnded(std::chrono::milliseconds limit, int& status) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  pid_t pid = -1;
  bool ended = false;
  std::string matched;  // the last line WaitFor counted

 private:
  int fd_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's side this process holds
  std::string buffer_;
  std::map<std::string, int> seen_;
  std::thread drain_;
};

}  // namespace qirn
