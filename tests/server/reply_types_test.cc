// What a browser makes of the desktop port's replies: commands that answer with a request value
// in their text, reached through a form post or a plain link, come back as plain text in code
// page 936, never as a page that could run what the request carried.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "server/loopback_server.h"

namespace qirn {
namespace {

constexpr char kScript[] = "<script>alert(1)</script>";

TEST(DesktopReplyTypes, EchoingCommandsAnswerPlainTextThroughPostAndGet) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("b")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "j"}, {"txt", "op_name=a"}}), "R=OK");
  const std::string script = kScript;
  const struct {
    const char* path;
    Form form;
  } cases[] = {
      {"/Proc", {{"DBName", "b"}, {"proc", "DelMode"}, {"no", script}}},
      {"/Proc", {{"DBName", "b"}, {"proc", "UpdateProj"}, {"no", script}, {"txt", "i_name=x"}}},
      {"/Proc",
       {{"DBName", "b"}, {"proc", "Rep_Pz_List"}, {"OnePz", "0"}, {"period", "1"},
        {"org", script}, {"range", script}}},
      {"/jxc_Proc", {{"DBName", "j"}, {"Proc", "Bill_Chk_Lib_num"}, {"txt", script + "\t1=5"}}},
      {"/ReportData", {{"DBName", "b"}, {"rep", script}}},
      {"/GetBookCount", {{"GPName", script}}},
  };
  httplib::Client http("127.0.0.1", s.DesktopPort());
  for (const auto& c : cases) {
    const std::string form = FormBody(c.form);
    auto post = http.Post(c.path, form, "application/x-www-form-urlencoded");
    auto get = http.Get(std::string(c.path) + "?" + form);
    for (const auto* r : {&post, &get}) {
      ASSERT_TRUE(*r) << c.path << " " << c.form[1].second;
      EXPECT_EQ((*r)->get_header_value("Content-Type"), kPlainTextGbk)
          << c.path << " " << c.form[1].second << ": " << (*r)->body;
    }
  }
  // The commands above do echo the value: the type is what keeps it from running.
  auto del = http.Get("/Proc?" + FormBody({{"DBName", "b"}, {"proc", "DelMode"}, {"no", script}}));
  ASSERT_TRUE(del);
  EXPECT_NE(del->body.find(script), std::string::npos) << del->body;

  // The port's test page is a page, and carries nothing of the request.
  auto page = http.Get("/testhtml?" + FormBody({{"x", script}}));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), kHtmlGbk);
  EXPECT_EQ(page->body.find("script"), std::string::npos);
}

}  // namespace
}  // namespace qirn
