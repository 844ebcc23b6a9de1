// The program itself: "re_open_srv_at_once" ends in a real restart, the same program with
// the same arguments serving again after the orderly close.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// A port free on loopback now.
int FreePort() {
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
  Program(const std::string& program, const std::string& data, const std::string& ports) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program.c_str(), program.c_str(), "--data", data.c_str(), "--ports", ports.c_str(),
              "--bind", "127.0.0.1", static_cast<char*>(nullptr));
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
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads output until a line holding `text` has come `times` times in all; false when the
  // output ends first (a guard of a minute keeps a broken program from hanging the suite).
  bool WaitFor(const std::string& text, int times) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        if (buffer_.substr(0, end).find(text) != std::string::npos) ++seen_[text];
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
    return status;
  }

  pid_t pid = -1;
  bool ended = false;

 private:
  int fd_ = -1;
  std::string buffer_;
  std::map<std::string, int> seen_;
};

TEST(Program, RestartCommandStartsTheSameProgramAgain) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  TempDir dir;
  const int desktop = FreePort();
  const std::string ports = "0," + std::to_string(desktop) + ",0,0";
  Program p(program, dir.path(), ports);
  ASSERT_GT(p.pid, 0);
  const std::string started = GbkToUtf8(G("端口")) + ports;
  ASSERT_TRUE(p.WaitFor(started, 1));

  httplib::Client c("127.0.0.1", desktop);
  auto r = c.Post("/Proc", FormBody({{"Proc", "re_open_srv_at_once"}}),
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, G("已发送重新启动命令"));
  // After the orderly close the same process runs the program again with the same ports.
  ASSERT_TRUE(p.WaitFor(started, 2));
  auto t = c.Get("/test");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->body, "Test_Return_OK\r\nResult=OK\r\n\r\n");
  ::kill(p.pid, SIGTERM);
  const int status = p.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Copied alone into an empty folder, the program still makes books from its standard chart
// and template: they are carried inside it.
TEST(Program, ACopyAloneInAnEmptyFolderMakesStandardBooks) {
  TempDir dir;
  const std::string bin = JoinPath(dir.path(), "bin"), data = JoinPath(dir.path(), "data");
  ASSERT_TRUE(ForceDirectories(bin) && ForceDirectories(data));
  ASSERT_TRUE(CopyFileTo(ProgramFolder() + "/qirnsrv", JoinPath(bin, "qirnsrv"), true));
  const std::string program = DiskPath(JoinPath(bin, "qirnsrv"));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const int desktop = FreePort();
  const std::string ports = "0," + std::to_string(desktop) + ",0,0";
  Program p(program, DiskPath(data), ports);
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.WaitFor(GbkToUtf8(G("端口")) + ports, 1));

  httplib::Client c("127.0.0.1", desktop);
  auto post = [&](const std::string& path, const Form& form) {
    auto r = c.Post(path.c_str(), FormBody(form), "application/x-www-form-urlencoded");
    return r ? r->body : std::string("(no reply)");
  };
  EXPECT_EQ(post("/CreateDATA", CreateForm("b")), "R=OK");
  EXPECT_TRUE(FileExists(JoinPath(data, "modal\\__modfile__.wmd")));
  const std::string chart = post("/Proc", {{"DBName", "b"}, {"proc", "GetSubject"}});
  EXPECT_NE(chart.find("1001\t" + G("库存现金")), std::string::npos);
  EXPECT_NE(post("/Proc", {{"DBName", "b"}, {"proc", "ReadInfoAll"}}).find("KMGrade1=2"),
            std::string::npos);
  ::kill(p.pid, SIGTERM);
  p.Wait();
}

// A data folder of any name: Chinese, or a name code page 936 cannot spell. Every file lands
// inside it, none in a folder beside it.
TEST(Program, DataFolderOfAnyName) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  for (const char* name : {"帐务数据", "데이터 ü."}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string data = dir.path() + "/" + name;  // as the command line gives it
    const int desktop = FreePort();
    const std::string ports = "0," + std::to_string(desktop) + ",0,0";
    Program p(program, data, ports);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(p.WaitFor(GbkToUtf8(G("端口")) + ports, 1));
    httplib::Client c("127.0.0.1", desktop);
    auto r = c.Post("/CreateDATA", FormBody(CreateForm("b")), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "R=OK");
    ::kill(p.pid, SIGTERM);
    p.Wait();
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{name});
    bool book = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data))
      book = book || e.path().filename() == "b.wdb";
    EXPECT_TRUE(book) << "the new book is inside the data folder";
    EXPECT_TRUE(std::filesystem::exists(data + "/qirnsrv.lock"));
  }
}

}  // namespace
}  // namespace qirn
