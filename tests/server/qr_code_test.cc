// "/code2" on ports 8009 and 80 over loopback HTTP: the JPEG that a QR reader (Debian's
// zbarimg) decodes to the text given.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/disk.h"
#include "server/routes/office_routes.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// What zbarimg reads from the picture ("" when it finds no code).
std::string ZbarText(const std::string& jpeg) {
  // The picture is written to a file in a temporary folder, because zbarimg is run as a shell
  // command on a path rather than fed the bytes.
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "code.jpg");
  WriteWholeFile(file, jpeg);
  // With --quiet and --raw, zbarimg prints only the decoded text. Its error output is dropped, so
  // an unreadable picture or a missing tool leaves the output empty and the test's comparison
  // fails.
  const std::string command = "zbarimg --quiet --raw '" + DiskPath(file) + "' 2>/dev/null";
  // If the shell cannot be started, the answer is the same empty text as a picture with no code.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Trailing line ends are stripped, so a single decoded code compares equal to the text it
  // carries.
  return out;
}

TEST(QrCode, BothPortsAnswerAPictureThatReadsAsTheText) {
  // The callback adds the office routes to the window, and /code2 is answered on both ports.
  LoopbackServer s(false, 8, "", {}, [](MainWindow& w, BookService&) { InstallOfficeRoutes(w); });
  ASSERT_TRUE(s.started);
  // The link holds its own ? & and = characters, so Pct encodes it into one code value. The
  // decoded picture must equal the link as it was before encoding.
  const std::string link = "http://10.0.0.2:8009/wx_ledger?id=u1&gpname=G1";
  httplib::Client browser("127.0.0.1", s.BrowserPort());
  auto r = browser.Get("/code2?code=" + Pct(link));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpg");
  EXPECT_EQ(ZbarText(r->body), link);

  httplib::Client office("127.0.0.1", s.window->BoundPort(kPort80));
  // The parameter is spelled CODE here and code above, so the route must find it whatever its
  // letter case.
  auto o = office.Get("/code2?CODE=hello");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->get_header_value("Content-Type"), "image/jpg");
  EXPECT_EQ(ZbarText(o->body), "hello");

  // Nothing to draw: no picture.
  auto none = browser.Get("/code2");
  ASSERT_TRUE(none);
  // A request that still gets an answer, but whose body holds no JPEG bytes.
  EXPECT_EQ(none->body, "");
}

TEST(SendJpgPage, Port80HandsThePageItsParameters) {
  LoopbackServer s(false, 8, "", {}, [](MainWindow& w, BookService&) { InstallOfficeRoutes(w); });
  ASSERT_TRUE(s.started);
  // The page file is written as just PAGE, so everything else in the reply is what the route adds
  // around it.
  ForceDirectories(s.File("web"));
  WriteWholeFile(JoinPath(s.File("web"), "sendjpg.php"), "PAGE");
  httplib::Client office("127.0.0.1", s.window->BoundPort(kPort80));
  // %22 reaches the route as a double quote. In the script below it becomes \x22, so it cannot end
  // the string it sits in.
  auto r = office.Get("/sendjpg.php?a=1&b=%22x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body,
            "<script type=\"text/javascript\">\r\na=\"1\";\r\nb=\"\\x22x\";\r\n</script>\r\n"
            "PAGE<script type=\"text/javascript\">\r\nforbid_look_sourcecode();\r\n"
            "</script>\r\n");
}

}  // namespace
}  // namespace qirn
