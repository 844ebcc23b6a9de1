// The program itself: "re_open_srv_at_once" closes it in order and ends it, also at a
// terminal; ports asked for as 0; a copy alone in an empty folder; a data folder of any name.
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
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "server/window/status_log.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/server/program.h"

namespace qirn {
namespace {

// "re_open_srv_at_once" closes the program in order about ten seconds after its reply, and the
// program ends there: it does not start itself again (a service manager does). Started at a
// terminal, whose input its operator's menu is reading, it ends all the same.
TEST(Program, RestartCommandClosesInOrderAndEnds) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  TempDir dir;
  const int desktop = FreePort();
  const std::string ports = "0," + std::to_string(desktop) + ",0,0";
  Program p(program, dir.path(), ports, nullptr, /*at_terminal=*/true);
  ASSERT_GT(p.pid, 0);
  const std::string started = " 8008=" + std::to_string(desktop) + " ";
  ASSERT_TRUE(p.WaitFor(started, 1));

  httplib::Client c("127.0.0.1", desktop);
  auto r = c.Post("/Proc", FormBody({{"Proc", "re_open_srv_at_once"}}),
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, G("已发送重新启动命令"));
  const auto sent = std::chrono::steady_clock::now();
  // Still serving for the ten seconds, then closed and ended with status 0.
  auto t = c.Get("/test");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->body, "Test_Return_OK\r\nResult=OK\r\n\r\n");
  int status = -1;
  ASSERT_TRUE(p.WaitEnded(std::chrono::seconds(40), status)) << "the program did not end";
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // It served once: the output ends without the ports a second time, and nothing answers.
  EXPECT_FALSE(p.WaitFor(started, 2));
  httplib::Client after("127.0.0.1", desktop);
  after.set_connection_timeout(1);
  EXPECT_FALSE(after.Get("/test"));
  // Closed in order: the reply's log line and the settings file are on disk.
  const std::string logs = ReadWholeFile(StatusLog(dir.path()).CurrentFileName());
  EXPECT_NE(logs.find(G("已发送重新启动命令")), std::string::npos);
  EXPECT_TRUE(FileExists(JoinPath(dir.path(), "qirnsrv.ini")));
}

// Ports asked for as 0 are bound by the system; the ports as bound are reported on standard
// output and in the status log, and they answer.
TEST(Program, PortsAskedForAsZeroAreReportedAsBound) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  TempDir dir;
  Program p(program, dir.path(), "0,0,0,0");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.WaitFor("ports: 80=", 1));
  int port[4] = {0, 0, 0, 0};
  ASSERT_EQ(std::sscanf(p.matched.c_str(), "ports: 80=%d 8008=%d 8009=%d 8010=%d", &port[0],
                        &port[1], &port[2], &port[3]),
            4)
      << p.matched;
  for (int i = 0; i < 4; ++i) EXPECT_GT(port[i], 0) << i;
  httplib::Client c("127.0.0.1", port[1]);
  auto t = c.Get("/test");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->body, "Test_Return_OK\r\nResult=OK\r\n\r\n");
  ::kill(p.pid, SIGTERM);
  const int status = p.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The status log names the same ports.
  const std::string logs = ReadWholeFile(StatusLog(dir.path()).CurrentFileName());
  const std::string line = G("端口") + std::to_string(port[0]) + "," + std::to_string(port[1]) +
                           "," + std::to_string(port[2]) + "," + std::to_string(port[3]) + "\r\n";
  EXPECT_NE(logs.find(line), std::string::npos);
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
  ASSERT_TRUE(p.WaitFor(" 8008=" + std::to_string(desktop) + " ", 1));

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
    ASSERT_TRUE(p.WaitFor(" 8008=" + std::to_string(desktop) + " ", 1));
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
