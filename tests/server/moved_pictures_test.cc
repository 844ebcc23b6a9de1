// Voucher pictures of an organisation that the operator moved to another disk: the links
// get_pz_jpg gives are served from the new folder over port 8010, and no link reaches out of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "server/dispatch/book_pool.h"
#include "server/operator/operator_menu.h"
#include "server/routes/upload_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(MovedOrganisation, PictureLinksAnswerFromTheNewFolderAndNoFurther) {
  LoopbackServer s(true, 8, "bl_section=1\r\n", {},
                   [](MainWindow& w, BookService& b) { InstallUploadRoutes(w, b.folders()); });
  ASSERT_TRUE(s.started && s.window->public_server());
  // The operator's menu reaches the books as the program's does.
  s.window->Install(std::shared_ptr<BookService>(s.books.get(), [](BookService*) {}));
  httplib::Client port8010("127.0.0.1", s.window->BoundPort(kPort8010));
  auto say = [&](const std::string& line, TextList inputs = {}) {
    return OperatorSays(*s.window, line, inputs);
  };

  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B1", "1001")), "R=OK");
  auto up =
      port8010.Post("/uploadfile?gpname=1001&dbname=B1&filename=p3.jpg",
                    Multipart("a.jpg", TestJpeg(40, 30, 5)), "multipart/form-data; boundary=XyZ");
  ASSERT_TRUE(up && up->body == "OK");
  const std::string picture = ReadWholeFile(s.File("userdata\\1001\\jpg\\B1\\p3.jpg"));
  ASSERT_FALSE(picture.empty());

  // The operator closes the organisation's book and moves it to another disk.
  TempDir disk;
  say("refreshbooks");
  say("closebook 1001\\B1.wdb");
  ASSERT_THAT(say("movedata 1001", {disk.path()}), HasSubstr(G("已迁移")));
  const std::string moved = JoinPath(disk.path(), "qirn\\userdata\\1001");
  ASSERT_EQ(ReadWholeFile(JoinPath(moved, "jpg\\B1\\p3.jpg")), picture);
  ASSERT_FALSE(FileExists(s.File("userdata\\1001\\jpg\\B1\\p3.jpg")));

  const std::string list =
      s.Proc({{"GPName", "1001"}, {"DBName", "B1"}, {"proc", "get_pz_jpg"}, {"jpgname", "p3"}});
  const std::string link = "/__pzjpg__/userdata/1001/jpg/B1/p3.jpg";
  ASSERT_THAT(list, StartsWith("file=" + link.substr(1) + "\r\n"));
  auto served = port8010.Get(link);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_TRUE(served->body == picture) << served->body.size() << " bytes, not the picture";

  // Files beside the picture folder, in the organisation's folder and above it, are no
  // pictures of a link: such a link is answered empty.
  WriteWholeFile(JoinPath(moved, "secret.jpg"), "S1");
  WriteWholeFile(JoinPath(disk.path(), "qirn\\userdata\\secret.jpg"), "S2");
  WriteWholeFile(s.File("userdata\\1001\\secret.jpg"), "S3");
  for (const char* path : {"/__pzjpg__/userdata/1001/secret.jpg",
                           "/__pzjpg__/userdata/1001/jpg/B1/..%252f..%252fsecret.jpg",
                           "/__pzjpg__/userdata/1001/jpg/..%252f..%252fsecret.jpg",
                           "/__pzjpg__/userdata/1001/jpg/B1/..%5c..%5csecret.jpg",
                           "/__pzjpg__/userdata/..%252f1001/jpg/B1/p3.jpg",
                           "/__pzjpg__/userdata/1001/jpg/B1/p3.jpg/x.jpg"}) {
    auto r = port8010.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, "") << path;
  }
}

}  // namespace
}  // namespace qirn
