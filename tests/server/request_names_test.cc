// Names that no code page 936 text holds, sent to the routes that make or write files on all
// four ports: each is refused in its route's own reply, and nothing on disk is made or changed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/routes/office_routes.h"
#include "server/routes/upload_routes.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// UTF-8 names as a browser sends them; the code page 936 conversion keeps none of them whole.
const struct {
  const char* what;
  std::string utf8;
} kLostNames[] = {
    {"an emoji", "cb\xF0\x9F\x98\x80"},
    {"a combining accent", "cbe\xCC\x81"},
    {"U+FFFF", "cb\xEF\xBF\xBF"},
    {"a control", "c\x07" "b"},  // inside the name: trimming takes it off the ends
};

// The SavePZ form of one voucher; the book and memo in the port's own encoding.
std::string VoucherBody(const std::string& book, const std::string& memo) {
  Form save = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(save, memo);
  return FormBody(save);
}

// One request that carries a name, and the reply it is refused with.
struct NameRequest {
  ServerIndex port;
  std::string target, body;
  std::string type = "";   // form by default
  std::string reply = "";  // refused with an empty reply by default
};

class EveryPort : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    books_ = std::make_unique<BookService>(*window_, 8);
    InstallBookRoutes(*window_, *books_);
    InstallUploadRoutes(*window_, books_->folders());
    InstallOfficeRoutes(*window_);
    ASSERT_TRUE(window_->Start());
  }
  void TearDown() override { window_->Close(); }

  std::string Post(ServerIndex port, const std::string& target, const std::string& body,
                   const std::string& type = "application/x-www-form-urlencoded",
                   const httplib::Headers& headers = {}) {
    httplib::Client c("127.0.0.1", window_->BoundPort(port));
    auto r = c.Post(target, headers, body, type);
    return r ? r->body : "<no reply>";
  }

  // The session headers of 张三, a staff member of the office with a folder of his own, logged
  // in.
  httplib::Headers OfficeSession() {
    const std::string office = window_->office_folder();
    EXPECT_TRUE(ForceDirectories(JoinPath(office, G("张三"))));
    WriteWholeFile(JoinPath(office, "user.txt"), G("user=张三=\r\n"));
    httplib::Client login("127.0.0.1", window_->BoundPort(kPort80));
    auto r = login.Post("/login", "username=" + Pct(G("张三")) + "&password=",
                        "application/x-www-form-urlencoded");
    EXPECT_TRUE(r);
    const std::string cookie = r ? r->get_header_value("Set-Cookie") : "";
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  }

  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<BookService> books_;
};

TEST_F(EveryPort, ANameTheCodePageCannotHoldIsRefusedAndMakesNoFile) {
  const std::string root = dir_.path();
  // A book and a book under each lost name's converted spelling, as an earlier server left them.
  ASSERT_EQ(Post(kPort8008, "/CreateDATA", FormBody(CreateForm("cb"))), "R=OK");
  for (const auto& n : kLostNames) {
    CopyFileTo(JoinPath(root, "cb.wdb"), JoinPath(root, Utf8ToGbk(n.utf8) + ".wdb"), true);
  }
  // A staff member of the office, logged in.
  const std::string office = window_->office_folder();
  const httplib::Headers session = OfficeSession();

  RgbImage picture;
  picture.width = picture.height = 4;
  picture.pixels.assign(4 * 4 * 3, 90);
  const std::string jpeg = EncodeJpeg(picture);

  // What the new book's commands left held goes into its files now, not by the background
  // settler while the refused requests run.
  books_->SettleBooks();
  const auto before = DataTree(root);
  const std::string bad_upload = UrlEncodeUtf8(G("上传文件格式不对"));
  for (const auto& n : kLostNames) {
    const std::string utf8 = n.utf8;
    // A code page 936 client holds no such character: its text shows "?" in its place.
    const std::string gbk = Utf8ToGbk(utf8);
    const NameRequest requests[] = {
        {kPort8008, "/CreateDATA", FormBody(CreateForm(gbk))},
        {kPort8008, "/Proc", VoucherBody(gbk, G("摘要"))},
        {kPort8008, "/Jxc_NewDATA", FormBody({{"DBName", gbk}, {"txt", "op_name=a"}})},
        {kPort8008, "/Proc",
         FormBody({{"DBName", "cb"}, {"proc", "SaveBookModal"}, {"filename", gbk}})},
        {kPort8009, "/Web_CreateDATA", FormBody(CreateForm(utf8))},
        {kPort8009, "/Web_CreateDATA", FormBody(CreateForm("x", utf8))},
        {kPort8009, "/Web_SavePZ", VoucherBody(utf8, "memo")},
        {kPort8009, "/Web_SaveBookModal",
         FormBody({{"DBName", "cb"}, {"proc", "SaveBookModal"}, {"filename", utf8}})},
        {kPort8009, "/wxjxc_newData", FormBody({{"DBName", utf8}, {"txt", "op_name=a"}})},
        {kPort80, "/folder/_uploadfile_?up_name=" + Pct("张三") + "&up_file=" + Pct(utf8),
         Multipart("a.txt", "x"), "multipart/form-data; boundary=XyZ"},
        {kPort80, "/folder/_uploadfile_?up_name=" + Pct("张三") + "&up_path=" + Pct(utf8),
         Multipart("a.txt", "x"), "multipart/form-data; boundary=XyZ"},
        {kPort80, "/folder/_uploadfile_?up_name=" + Pct("张三"), Multipart(utf8 + ".txt", "x"),
         "multipart/form-data; boundary=XyZ", bad_upload},
        {kPort80, "/ajax_create_new_folder", Pct("张三==" + utf8)},
        {kPort8010, "/uploadbook?filename=" + Pct(utf8 + ".wdb"), Multipart("a.wdb", "x"),
         "multipart/form-data; boundary=XyZ"},
        {kPort8010, "/uploadbook_to?gpname=a&to=b&filename=" + Pct(utf8 + ".wdb"),
         Multipart("a.wdb", "x"), "multipart/form-data; boundary=XyZ"},
        {kPort8010, "/uploadfile?dbname=" + Pct(gbk) + "&filename=p.jpg",
         Multipart("p.jpg", jpeg), "multipart/form-data; boundary=XyZ"},
    };
    for (const auto& q : requests) {
      const std::string type = q.type.empty() ? "application/x-www-form-urlencoded" : q.type;
      EXPECT_EQ(Post(q.port, q.target, q.body, type, session), q.reply)
          << n.what << " " << q.target;
    }
  }
  EXPECT_EQ(DataTree(root), before);

  // The same routes take a name the code page holds; a memo that would lose characters (each
  // stored as "?") is refused and the book keeps no voucher of it.
  EXPECT_EQ(UrlDecodeUtf8(Post(kPort8009, "/Web_CreateDATA", FormBody(CreateForm("cb\xC3\xA9")))),
            "R=OK");
  EXPECT_EQ(
      UrlDecodeUtf8(Post(kPort8009, "/Web_SavePZ", VoucherBody("cb\xC3\xA9", "m\xF0\x9F\x98\x80"))),
      "NO");
  EXPECT_EQ(UrlDecodeUtf8(Post(kPort8009, "/Web_SavePZ", VoucherBody("cb\xC3\xA9", "m"))), "OK=1");
  EXPECT_TRUE(FileExists(JoinPath(root, Utf8ToGbk("cb\xC3\xA9") + ".wdb")));
  const std::string voucher = UrlDecodeUtf8(
      Post(kPort8009, "/Web_GetPZ",
           FormBody({{"DBName", "cb\xC3\xA9"}, {"proc", "GetPZ"}, {"pzh", "1"}, {"pztype", "0"},
                     {"period", "1"}})));
  EXPECT_EQ(voucher.find("m?"), std::string::npos) << voucher;
  EXPECT_NE(voucher.find("\tm\t"), std::string::npos) << voucher;
}

// Names that the file layer stores without their trailing dot or space ("p3.~1-2." is the file
// "p3.~1-2"), which is the name of a write's leftover: the start-up sweep would delete such an
// upload after its "OK", and a book under it could be neither opened nor deleted. Each route
// refuses the name as it refuses a name that is a leftover's as sent, and makes no file.
TEST_F(EveryPort, ANameStoredAsAWriteLeftoverIsRefusedAndMakesNoFile) {
  const std::string root = dir_.path();
  ASSERT_EQ(Post(kPort8008, "/CreateDATA", FormBody(CreateForm("cb"))), "R=OK");
  ASSERT_TRUE(ForceDirectories(JoinPath(root, "jpg\\cb")));  // the book's picture folder
  const std::string office = window_->office_folder();
  const httplib::Headers session = OfficeSession();
  const std::string jpeg = TestJpeg(8, 8);
  const std::string multipart = "multipart/form-data; boundary=XyZ";
  const std::string bad_upload = UrlEncodeUtf8(G("上传文件格式不对"));
  books_->SettleBooks();
  const auto before = DataTree(root);

  for (const std::string name : {"p3.~1-2.", "o3.~1-2 ", "a.~1-2. ."}) {
    const NameRequest requests[] = {
        {kPort8008, "/Proc",
         FormBody({{"DBName", "cb"}, {"proc", "PzPutJPG"}, {"newfile", name}, {"txt", "41"}})},
        {kPort8010, "/uploadfile?dbname=cb&filename=" + Pct(name), Multipart("p.jpg", jpeg),
         multipart},
        {kPort8010, "/uploadfile?dbname=cb", Multipart(name, jpeg), multipart},
        {kPort80, "/folder/_uploadfile_?up_name=" + Pct("张三") + "&up_file=" + Pct(name),
         Multipart("a.txt", "x"), multipart},
        {kPort80, "/folder/_uploadfile_?up_name=" + Pct("张三"), Multipart(name, "x"), multipart,
         bad_upload},
        {kPort8008, "/CreateDATA", FormBody(CreateForm(name))},
        {kPort8008, "/Jxc_NewDATA", FormBody({{"DBName", name}, {"txt", "op_name=a"}})},
        {kPort8008, "/Proc",
         FormBody({{"DBName", "cb"}, {"proc", "rename_book"}, {"newname", name}})},
        {kPort8008, "/Proc",
         FormBody({{"DBName", "cb"}, {"proc", "Book_Rename"}, {"oldname", "cb"},
                   {"newname", name}})},
    };
    for (const auto& q : requests) {
      const std::string type = q.type.empty() ? "application/x-www-form-urlencoded" : q.type;
      EXPECT_EQ(Post(q.port, q.target, q.body, type, session), q.reply) << name << " " << q.target;
    }
  }
  EXPECT_EQ(DataTree(root), before);
}

}  // namespace
}  // namespace qirn
