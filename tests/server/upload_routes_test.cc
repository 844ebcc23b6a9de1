// Port 8010 over real loopback HTTP: book and picture uploads, books handed to another group,
// voucher pictures served and listed, parameter pages, and names that try to leave their
// folder.
#include "server/routes/upload_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/picture_fit.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/copy_hold.h"
#include "server/dispatch/group_folders.h"
#include "server/dispatch/voucher_pictures.h"
#include "server/pages/page_script.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a fresh temp folder and a window started on loopback ports, with both book and
// upload routes installed. TearDown closes the window so its listeners stop before the members are
// destroyed.
class UploadPort : public ::testing::Test {
 protected:
  void SetUp() override { Open(false); }
  void TearDown() override { window_->Close(); }
  // The "_server.txt" marker is written before the window is built, and SetPublicServer runs only
  // after Start. The ASSERT inside this void helper ends only the helper, not the test.
  void Open(bool public_server) {
    if (public_server) WriteWholeFile(JoinPath(dir_.path(), "_server.txt"), "");
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    books_ = std::make_unique<BookService>(*window_, 4);
    InstallBookRoutes(*window_, *books_);
    InstallUploadRoutes(*window_, books_->folders());
    ASSERT_TRUE(window_->Start());
    window_->SetPublicServer(public_server);
  }
  // The content type always names boundary XyZ, so a body meant to parse as a form must use that
  // boundary. A plain body such as "short" tests the rejection path.
  httplib::Result Post(const std::string& target, const std::string& body) {
    httplib::Client c("127.0.0.1", window_->BoundPort(kPort8010));
    WaitPatiently(c);
    return c.Post(target, body, "multipart/form-data; boundary=XyZ");
  }
  // A failed request yields "<no reply>" instead of an empty body, so it never passes a check that
  // expects an empty answer.
  std::string Get(const std::string& target) {
    httplib::Client c("127.0.0.1", window_->BoundPort(kPort8010));
    auto r = c.Get(target);
    return r ? r->body : "<no reply>";
  }
  // Calls the dispatcher with a path as the HTTP library hands it over (already decoded).
  HttpReply Dispatch(const std::string& path, const std::string& query = "",
                     const std::string& body = "") {
    // The method is POST only when a body is given. Form fields come from the query alone, so
    // Dispatch("/../book.wdb") is a GET with no fields.
    HttpRequest q;
    q.port = 8010;
    q.method = body.empty() ? "GET" : "POST";
    q.path = path;
    q.query = query;
    q.body = body;
    q.content_type = "multipart/form-data; boundary=XyZ";
    q.fields = ParseFormFields(query);
    HttpReply r;
    // Calls the dispatcher directly, so a path such as "/__pzjpg__/../secret.jpg" arrives exactly
    // as written. An empty file_path in the reply means nothing would be served.
    DispatchUploads(*window_, books_->folders(), q, r);
    return r;
  }
  // Each held line ends in "\n", so a check can anchor on a line's end, as the "/\n" check further
  // down does.
  std::string Log() {
    std::string all;
    for (const std::string& l : window_->log().Held()) all += l + "\n";
    return all;
  }
  // rel may use backslashes, as in "jpg\\B1\\p3.jpg", and is joined onto the temp folder.
  std::string At(const std::string& rel) { return JoinPath(dir_.path(), rel); }

  // dir_ is declared first, so it is destroyed last, after books_ and window_ have let go of the
  // folder.
  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<BookService> books_;
};

// Repeating the name a.wdb gives a.wdb then a_1.wdb, with neither overwritten. Both replies are
// "OK" and each saved path is logged as "upload=<path>".
TEST_F(UploadPort, BookUploadsNumberRepeatedNamesAndKeepEveryCopy) {
  EXPECT_EQ(Get("/monitor"), "OK");
  auto first = Post("/uploadbook?gpname=&filename=a.wdb", Multipart("x", "BOOK-ONE"));
  auto second = Post("/uploadbook?gpname=&filename=a.wdb", Multipart("x", "BOOK-TWO"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "OK");
  EXPECT_EQ(second->body, "OK");
  EXPECT_EQ(ReadWholeFile(At("a.wdb")), "BOOK-ONE");
  EXPECT_EQ(ReadWholeFile(At("a_1.wdb")), "BOOK-TWO");
  EXPECT_THAT(Log(), HasSubstr("upload=" + At("a.wdb")));
  EXPECT_THAT(Log(), HasSubstr("upload=" + At("a_1.wdb")));
  // A name in UTF-8, sent URL-encoded, lands under its own name.
  auto named = Post("/uploadbook?filename=%25E8%25B4%25A6.wdb", Multipart("x", "Z"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->body, "OK");
  EXPECT_TRUE(FileExists(At(G("账.wdb"))));
}

// A name a delete's marker still marks, or a journal stands under, is no free name for a book:
// the upload takes the next one, and neither the marker nor the journal touches it.
TEST_F(UploadPort, ABookUploadTakesNoMarkedNameAndNoJournal) {
  EXPECT_EQ(Get("/monitor"), "OK");
  WriteWholeFile(At("m.del"), "del");
  WriteWholeFile(At("j.wdd"), "JOURNAL");
  // m.del and j.wdd make the names m and j unavailable, so each upload lands at <name>_1.wdb, and
  // no <name>.wdb appears.
  for (const char* name : {"m", "j"}) {
    auto r = Post(std::string("/uploadbook?gpname=&filename=") + name + ".wdb", Multipart("x", "B"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "OK");
    EXPECT_FALSE(FileExists(At(std::string(name) + ".wdb"))) << name;
    EXPECT_EQ(ReadWholeFile(At(std::string(name) + "_1.wdb")), "B") << name;
  }
  EXPECT_EQ(ReadWholeFile(At("j.wdd")), "JOURNAL");
}

// Each case must save nothing, and its reply body must be empty rather than "OK". The cases are
// parent steps hidden by double encoding, a ".." group or book, the reserved "_server.txt", a body
// that is not multipart, bytes that are not a JPEG, a leftover-style "~1-2" name and a handover
// with ".." in either group.
TEST_F(UploadPort, UploadsThatSaveNothingAreNotAnsweredOk) {
  WriteWholeFile(At("qirnsrv.ini"), "keep");
  const struct {
    const char* target;
    std::string body;
  } cases[] = {
      {"/uploadbook?filename=..%255cqirnsrv.ini", Multipart("x", "EVIL")},
      {"/uploadbook?filename=%252e%252e%252fout.wdb", Multipart("x", "EVIL")},
      {"/uploadbook?gpname=..&filename=out.wdb", Multipart("x", "EVIL")},
      {"/uploadbook?filename=_server.txt&ext=txt", Multipart("x", "EVIL")},
      {"/uploadbook?filename=a.wdb", "short"},
      {"/uploadfile?dbname=B1&filename=..%2f..%2fout.jpg", Multipart("p.jpg", TestJpeg(8, 8))},
      {"/uploadfile?dbname=..&filename=p.jpg", Multipart("p.jpg", TestJpeg(8, 8))},
      {"/uploadfile?dbname=B1&filename=p.jpg", Multipart("p.jpg", "not a picture")},
      // A name the start-up sweep would take for a write's leftover, and delete.
      {"/uploadfile?dbname=B1&filename=p.~1-2", Multipart("p.jpg", TestJpeg(8, 8))},
      {"/uploadfile?dbname=B1", Multipart("p.~1-2", TestJpeg(8, 8))},
      {"/uploadbook_to?gpname=G1&to=..&filename=a.wdb", Multipart("x", "EVIL")},
      {"/uploadbook_to?gpname=..%2fx&to=G2&filename=a.wdb", Multipart("x", "EVIL")},
  };
  // ASSERT per case means a dropped connection stops the test and names the target that caused it.
  for (const auto& c : cases) {
    auto r = Post(c.target, c.body);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->body, "") << c.target;
  }
  // Afterwards nothing may have changed on disk: the ini file keeps its text, no marker file
  // exists, nothing sits beside the temp folder and no "from" notes folder exists for G1.
  EXPECT_EQ(ReadWholeFile(At("qirnsrv.ini")), "keep");
  EXPECT_FALSE(FileExists(At("_server.txt")));
  EXPECT_FALSE(FileExists(JoinPath(dir_.path() + "/..", "out.wdb")));
  EXPECT_FALSE(FileExists(At("jpg\\B1\\p.jpg")));
  EXPECT_FALSE(DirExists(At("upload\\from\\G1")));
  // Nothing half-written stays behind.
  EXPECT_TRUE(ListDir(At("jpg\\B1")).empty());
  EXPECT_TRUE(ListDir(At("temp")).empty());
}

// 4000x3000 fitted into the 1000 box scales both sides by 1000/4000 and becomes 1000x750. The link
// "/__pzjpg__/jpg/B1/p3.jpg" then returns the stored bytes exactly.
TEST_F(UploadPort, VoucherPictureIsFittedIntoTheBoxAndServedByItsLink) {
  auto r = Post("/uploadfile?gpname=&dbname=B1&filename=p3.jpg",
                Multipart("a.jpg", TestJpeg(4000, 3000)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "OK");
  RgbImage stored;
  const std::string file = At("jpg\\B1\\p3.jpg");
  ASSERT_TRUE(DecodeJpeg(ReadWholeFile(file), stored));
  EXPECT_EQ(stored.width, 1000);
  EXPECT_EQ(stored.height, 750);
  EXPECT_THAT(Log(), HasSubstr("upload=" + file));
  EXPECT_EQ(Get("/__pzjpg__/jpg/B1/p3.jpg"), ReadWholeFile(file));

  // A link reaches voucher pictures only.
  WriteWholeFile(At("secret.jpg"), "S");
  // Each path tries to leave the jpg tree with "..", "jpg/..", a file at the root, or backslash
  // parents. Each one must resolve to no file.
  for (const char* path : {"/__pzjpg__/../secret.jpg", "/__pzjpg__/jpg/../secret.jpg",
                           "/__pzjpg__/secret.jpg", "/__pzjpg__/jpg/B1/..\\..\\secret.jpg"}) {
    EXPECT_EQ(Dispatch(path).file_path, "") << path;
  }
}

// Two handovers of s.jdb from G1 to G2 produce s.jdb and s_1.jdb. Each gets a .jto note holding
// "G1\r\n", and G1's from-folder gets two notes holding "G2\r\n".
TEST_F(UploadPort, HandedOverBooksAreKeptWithTheirNotes) {
  for (const char* bytes : {"FIRST", "SECOND"}) {
    auto r = Post("/uploadbook_to?gpname=G1&to=G2&filename=s.jdb&ext=jdb", Multipart("x", bytes));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "OK");
  }
  // A second book of the same name never replaces one not yet fetched.
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G2\\s.jdb")), "FIRST");
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G2\\s_1.jdb")), "SECOND");
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G2\\s.jto")), "G1\r\n");
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G2\\s_1.jto")), "G1\r\n");
  const auto notes = ListDir(At("upload\\from\\G1"));
  ASSERT_EQ(notes.size(), 2u);
  for (const DirEntry& e : notes) {
    EXPECT_EQ(ReadWholeFile(JoinPath(At("upload\\from\\G1"), e.name)), "G2\r\n");
  }
  EXPECT_THAT(Log(), HasSubstr("upload_to=[G2]" + At("upload\\to\\G2\\s.jdb")));

  // The info variant is a GET with no body. It writes b.wtt containing the sender and the base
  // name "b", each followed by CRLF, plus a b.wto note naming the sender.
  EXPECT_EQ(Get("/uploadbook_info_to?gpname=G1&to=G3&filename=b.wtt"), "OK");
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G3\\b.wtt")), "G1\r\nb\r\n");
  EXPECT_EQ(ReadWholeFile(At("upload\\to\\G3\\b.wto")), "G1\r\n");
}

// Each query pair of /sendjpg becomes a para_list entry in a script block placed in front of the
// page text.
TEST_F(UploadPort, ParameterPagesQuoteTheirValues) {
  ForceDirectories(At("web"));
  WriteWholeFile(At("web\\sendjpg.htm"), "<p>send</p>");
  EXPECT_EQ(Get("/sendjpg?a=1"),
            "<script type=\"text/javascript\">\r\npara_list=new Array();\r\n"
            "para_list[0]=\"a=1\";\r\n</script>\r\n<p>send</p>");

  WriteWholeFile(At("web\\p.htm"), "PAGE");
  // x is quoted as a string, while b=true is written bare. Quotes and angle brackets in evil
  // become \x22, \x3c and \x3e so the value cannot end the script. A name containing a quote is
  // dropped entirely.
  const std::string page =
      Get("/p.htm?x=1&b=true&evil=%22%3C%2Fscript%3E%3Cscript%3Ealert(1)%2F%2F&bad%22name=1");
  EXPECT_THAT(page, StartsWith("<script type=\"text/javascript\">\r\nx=\"1\";\r\nb=true;\r\n"
                               "evil=\"\\x22\\x3c/script\\x3e\\x3cscript\\x3ealert(1)//\";\r\n"
                               "</script>\r\nPAGE"));
  EXPECT_THAT(page, HasSubstr("forbid_look_sourcecode();"));
  EXPECT_EQ(page.find("bad"), std::string::npos);
  // A double-byte character whose second byte is a backslash stays whole.
  EXPECT_EQ(ScriptStringText("\x95\x5c\"\\"), "\x95\x5c" "\\x22\\x5c");

  // Static files stay inside the web folder.
  WriteWholeFile(At("book.wdb"), "BOOK");
  // A path climbing out of "web" gets neither a file nor a body, while /a.txt inside "web" is
  // served.
  EXPECT_EQ(Dispatch("/../book.wdb").file_path, "");
  EXPECT_EQ(Dispatch("/../book.wdb").body, "");
  WriteWholeFile(At("web\\a.txt"), "A");
  EXPECT_EQ(Get("/a.txt"), "A");
}

TEST(UploadPortPublic, LedgerPageMakesANewGroupWithTheSampleBookOnce) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "");
  WriteWholeFile(JoinPath(dir.path(), G("示例.wdb")), "SAMPLE");
  ForceDirectories(JoinPath(dir.path(), "web"));
  WriteWholeFile(JoinPath(dir.path(), "web\\ledger.php"), "LEDGER");
  MainWindow window(LoopbackOptions(dir.path()));
  BookService books(window, 4);
  InstallBookRoutes(window, books);
  InstallUploadRoutes(window, books.folders());
  ASSERT_TRUE(window.Start());
  window.SetPublicServer(true);
  httplib::Client c("127.0.0.1", window.BoundPort(kPort8010));
  httplib::Headers host = {{"Host", "10.0.0.5:8010"}};
  auto r = c.Get("/ledger.php?id=u1", host);
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body, StartsWith("<script type=\"text/javascript\">\r\nid=\"u1\";\r\n"
                                  "gpname=\"u1\";\r\nserver_ip=\"10.0.0.5\";\r\nlook=\"\";\r\n"));
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), G("userdata\\u1\\示例.wdb"))), "SAMPLE");
  // Repeating u1 and trying id ".." must not add a second line starting with the new-group tag.
  // The count checks only line starts.
  ASSERT_TRUE(c.Get("/ledger.php?id=u1", host));
  ASSERT_TRUE(c.Get("/ledger.php?id=..", host));
  int new_user_lines = 0;
  for (const std::string& l : window.log().Held()) new_user_lines += l.rfind(G("[新人"), 0) == 0;
  EXPECT_EQ(new_user_lines, 1);
  window.Close();
}

// A page, picture or other file of port 8010 found neither under "web" nor among the
// resources is logged by the resource name looked for.
// The sample book is copied held still, as every copy of a book is: while a command (here a
// hold of its own) has it, a new group's folder stays without it, and the next visit, with
// the book let go, copies it.
TEST(UploadPortPublic, TheSampleBookIsCopiedOnlyWhileItIsHeldStill) {
  TempDir dir;
  WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "");
  const std::string sample = JoinPath(dir.path(), G("示例.wdb"));
  WriteWholeFile(sample, "SAMPLE");
  MainWindow window(LoopbackOptions(dir.path()));
  // This overload returns the window's own book service, so the hold below is taken on the same
  // service the ledger route copies through.
  BookService& books = InstallBookRoutes(window);  // the window's book service, as it runs
  InstallUploadRoutes(window, books.folders());
  ASSERT_TRUE(window.Start());
  window.SetPublicServer(true);
  // An open wait of zero makes the copy give up at once when the book is held, instead of waiting
  // out the hold.
  books.set_open_wait(std::chrono::milliseconds(0));
  httplib::Client c("127.0.0.1", window.BoundPort(kPort8010));
  httplib::Headers host = {{"Host", "10.0.0.5:8010"}};
  const std::string copy = JoinPath(dir.path(), G("userdata\\u1\\示例.wdb"));
  {
    // The hold is taken with wait=false and must succeed. It lasts until the closing brace, and
    // only then does the next visit find the book free.
    const CopyHold busy = CopyHold::Take(books, "", "", sample, /*wait=*/false);
    ASSERT_TRUE(busy);
    ASSERT_TRUE(c.Get("/ledger.php?id=u1", host));
    EXPECT_TRUE(DirExists(JoinPath(dir.path(), "userdata\\u1")));
    EXPECT_FALSE(FileExists(copy));
  }
  ASSERT_TRUE(c.Get("/ledger.php?id=u1", host));
  EXPECT_EQ(ReadWholeFile(copy), "SAMPLE");
  window.Close();
}

TEST_F(UploadPort, MissingPagesAndPicturesAreLogged) {
  // Each miss is logged as the tag followed by FileNameSafe(name), the name of the resource that
  // was looked for.
  for (const char* name : {"no_such_picture.png", "no_such_file.css", "no_such_page.htm"}) {
    Get(std::string("/") + name);
    EXPECT_NE(Log().find(G("[缺少资源]") + FileNameSafe(name)), std::string::npos) << name;
  }
  // The bare address names no resource: the line names what was asked for, never nothing.
  Get("/");
  // A request for "/" logs "/" after the tag. The second check proves no line holds the tag with
  // nothing after it.
  EXPECT_NE(Log().find(G("[缺少资源]/\n")), std::string::npos) << Log();
  EXPECT_EQ(Log().find(G("[缺少资源]\n")), std::string::npos) << Log();
}

TEST_F(UploadPort, VoucherPictureListsFollowDeletions) {
  GroupFolders& f = books_->folders();
  ForceDirectories(At("jpg\\B1"));
  // Three pictures for voucher p3 are written: the plain name and two numbered ones, all under
  // jpg\B1.
  for (const char* name : {"p3.jpg", "p3_2.jpg", "p3_7.jpg"}) {
    WriteWholeFile(At(std::string("jpg\\B1\\") + name), "J");
  }
  const std::string size = PzJpgSize(f, "");
  EXPECT_THAT(size, StartsWith("size="));
  // With jpgname "p3;x" the list still names all three p3 pictures as __pzjpg__ links, followed by
  // the size line.
  EXPECT_EQ(PzJpgList(f, "", "B1", "p3;x"),
            "file=__pzjpg__/jpg/B1/p3.jpg\r\nfile=__pzjpg__/jpg/B1/p3_2.jpg\r\n"
            "file=__pzjpg__/jpg/B1/p3_7.jpg\r\n" + size);
  EXPECT_EQ(PzJpgDelete(f, "", "B1", "p3_2.jpg"),
            "file=__pzjpg__/jpg/B1/p3.jpg\r\nfile=__pzjpg__/jpg/B1/p3_7.jpg\r\n" + size);
  // Deleting the first picture still lists the voucher's others.
  EXPECT_EQ(PzJpgDelete(f, "", "B1", "p3.jpg"), "file=__pzjpg__/jpg/B1/p3_7.jpg\r\n" + size);
  // An empty jpgname lists no pictures, only a CRLF before the size line.
  EXPECT_EQ(PzJpgList(f, "", "B1", ""), "\r\n" + size);
  WriteWholeFile(At("keep.jpg"), "K");
  // Delete names that climb out with backslashes, or through a ".." book, must leave keep.jpg in
  // place.
  PzJpgDelete(f, "", "B1", "..\\..\\keep.jpg");
  PzJpgDelete(f, "", "..", "keep.jpg");
  EXPECT_TRUE(FileExists(At("keep.jpg")));
}

// The three picture commands reach the same folder through the accounting dispatcher.
TEST(VoucherPictureCommands, AnswerThroughTheDispatcher) {
  // Book B1 is created through the desktop command first. The pictures are then written straight
  // into its jpg folder, and each proc call goes through the dispatcher.
  LoopbackServer s;
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B1")), "R=OK");
  ForceDirectories(s.File("jpg\\B1"));
  WriteWholeFile(s.File("jpg\\B1\\p3.jpg"), "J");
  WriteWholeFile(s.File("jpg\\B1\\p3_2.jpg"), "J");
  const std::string size = s.Proc({{"DBName", "B1"}, {"proc", "get_pz_jpg_info"}});
  EXPECT_THAT(size, StartsWith("size="));
  EXPECT_EQ(s.Proc({{"DBName", "B1"}, {"proc", "get_pz_jpg"}, {"jpgname", "p3"}}),
            "file=__pzjpg__/jpg/B1/p3.jpg\r\nfile=__pzjpg__/jpg/B1/p3_2.jpg\r\n" + size);
  EXPECT_EQ(s.Proc({{"DBName", "B1"}, {"proc", "del_pz_jpg"}, {"jpgname", "p3_2.jpg"}}),
            "file=__pzjpg__/jpg/B1/p3.jpg\r\n" + size);
  EXPECT_FALSE(FileExists(s.File("jpg\\B1\\p3_2.jpg")));
}

// FitSize keeps the aspect ratio and never enlarges. 400x300 stays 400x300 in an 800 box, and
// 3000x4000 in a 1000 box is bound by height and becomes 750x1000. A 5000x1 strip keeps height 1
// rather than 0.
TEST(PictureFit, FitsIntoTheBox) {
  const struct {
    int w, h, box, fw, fh;
  } cases[] = {{4000, 3000, 800, 800, 600}, {400, 300, 800, 400, 300}, {3000, 4000, 1000, 750, 1000},
               {1000, 10, 1000, 1000, 10}, {5000, 1, 1000, 1000, 1}};
  for (const auto& c : cases) {
    PictureSize s = FitSize(c.w, c.h, c.box, c.box);
    EXPECT_EQ(s.width, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.fh) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace qirn
