// The addresses the operator's terminal gives for reaching the server ("ip", "staff"): only
// ones the servers listen on, so that each address named answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/host_query.h"
#include "server/dispatch/book_pool.h"
#include "server/operator/operator_menu.h"
#include "server/routes/upload_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalAddresses, NameOnlyAddressesTheServersListenOn) {
  const std::string lan = LocalIpAddress();  // what a wildcard bind is reached at
  const struct {
    const char* bind;
    std::string named;  // as the "ip" line names it
    std::string host;   // as a link names it
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"::1", "::1", "[::1]"},
      {"0.0.0.0", lan, lan},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MainWindowOptions options = LoopbackOptions(dir.path());
    options.bind_address = c.bind;
    MainWindow window(options);
    BookService books(window, 4);
    InstallUploadRoutes(window, books.folders());
    if (!window.Start()) {
      // A machine without IPv6 has no "::1" to bind; the others must open.
      EXPECT_STREQ(c.bind, "::1");
      window.Close();
      continue;
    }
    WriteWholeFile(JoinPath(window.web_root(), "emp_20.png"), "PNG");  // nothing to fetch
    TextList said;
    OperatorConsole console;
    console.ask = [](std::string_view) { return false; };
    console.say = [&](std::string_view t) { said.push_back(std::string(t)); };
    console.input = [n = 0](std::string_view) mutable {
      return std::string(n++ == 0 ? G("张三=1") : G("张三"));
    };
    EXPECT_TRUE(RunMenuCommand(window, "ip", console));
    EXPECT_TRUE(RunMenuCommand(window, "staff " + G("公司"), console));

    std::string log;
    for (const std::string& l : window.log().Held()) log += l + "\n";
    EXPECT_THAT(log, HasSubstr(G("本机IP:") + c.named + G(",需要打开端口"))) << c.bind;
    const std::string office = said.empty() ? "" : said.back();
    EXPECT_EQ(office, "http://" + c.host + ":" + std::to_string(window.BoundPort(kPort80)))
        << c.bind;
    for (const std::string& line : said) log += line + "\n";
    if (c.named != lan) {
      EXPECT_THAT(log, Not(HasSubstr(lan))) << c.bind;
    }

    // The address named answers.
    const std::string named_host = office.substr(0, office.rfind(':'));
    httplib::Client client(named_host + ":" + std::to_string(window.BoundPort(kPort8010)));
    auto r = client.Get("/monitor");
    EXPECT_EQ(r ? r->body : "<refused>", "OK") << c.bind << " " << office;
    window.Close();
  }
}

}  // namespace
}  // namespace qirn
