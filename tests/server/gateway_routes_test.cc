// Port 8009's own routes over loopback HTTP: the picture link of a book, the downloads of
// books, journals, handed-over books and workbooks, and the book template list. Names from
// the requests stay inside their folders and a mistyped name makes nothing on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"

namespace qirn {
namespace {

struct Got {
  int status = 0;
  std::string body;
  std::string disposition;
  std::string type;
};

Got Get8009(LoopbackServer& s, const std::string& target) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Get(target);
  if (!r) return {};
  return {r->status, r->body, r->get_header_value("Content-Disposition"),
          r->get_header_value("Content-Type")};
}

std::string Attachment(const std::string& name) { return "attachment; filename=\"" + name + "\""; }

TEST(GatewayDownloads, BooksAndJournalsAreServedWholeAndNothingIsMadeForAMistypedName) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  const auto before = ListDir(s.dir.path());
  const std::string missing = G("文件不存在");
  for (const char* target :
       {"/download_book?gpname=&filename=nosuch", "/download_book?filename=shop",
        "/download_book_bak?filename=shop", "/download_book?filename=..%252Fdemo",
        "/download_book?filename=demo&ext=..%2Fx", "/download_book?gpname=..&filename=demo",
        "/download_book?gpname=nogroup&filename=demo&ext=jdb"}) {
    const Got g = Get8009(s, target);
    EXPECT_EQ(g.body, missing) << target;
    EXPECT_EQ(g.disposition, "") << target;
  }
  EXPECT_EQ(ListDir(s.dir.path()).size(), before.size());
  EXPECT_FALSE(DirExists(s.File("Download")));

  Got book = Get8009(s, "/download_book?gpname=&filename=demo");
  EXPECT_EQ(book.body, ReadWholeFile(s.File("demo.wdb")));
  EXPECT_EQ(book.disposition, Attachment("demo.wdb"));
  EXPECT_EQ(book.type, "application/octet-stream");
  Got jdb = Get8009(s, "/download_book?gpname=&filename=shop&ext=jdb");
  EXPECT_EQ(jdb.body, ReadWholeFile(s.File("shop.jdb")));
  EXPECT_EQ(jdb.disposition, Attachment("shop.jdb"));
  Got journal = Get8009(s, "/download_book_bak?gpname=&filename=demo");
  EXPECT_EQ(journal.body, ReadWholeFile(s.File("demo.wdd")));
  EXPECT_EQ(journal.disposition, Attachment("demo.wdd"));
  // A name the client encoded once more is decoded by the route.
  EXPECT_EQ(Get8009(s, "/download_book?filename=%2564emo").body, book.body);

  // Each download's copy goes once the reply holds it, also for a request that takes no body.
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto head = c.Head("/download_book?gpname=&filename=demo");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Disposition"), Attachment("demo.wdb"));
  const std::string tmp = JoinPath(s.File("Download"), "tmp");
  for (int i = 0; i < 200 && !ListDir(tmp).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ListDir(tmp).empty());
}

// A book copied for its download is held as the commands hold it, and its pool is left as it
// was found: a book that was not open is not left bound, an open one stays open and free.
TEST(GatewayDownloads, ACopyLeavesThePoolAsItFoundIt) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  const std::string file = s.File("demo.wdb");
  FinBookPool& pool = s.books->fin_pool();
  ASSERT_TRUE(pool.CloseUnlessBusy(file, Now()));
  ASSERT_LT(pool.Find(file, Now()), 0);
  EXPECT_EQ(Get8009(s, "/download_book?gpname=&filename=demo").body, ReadWholeFile(file));
  EXPECT_LT(pool.Find(file, Now()), 0);

  ASSERT_NE(s.Desktop("/OPENDATA", {{"DBName", "demo"}}), "");
  const int slot = pool.Find(file, Now());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Get8009(s, "/download_book?gpname=&filename=demo").body, ReadWholeFile(file));
  EXPECT_EQ(pool.Find(file, Now()), slot);
  EXPECT_FALSE(pool.book(slot).InUse.load());
}

// A book that a command holds past the pool's wait is refused at once, as the dispatchers refuse
// a busy book: empty and marked busy, so that the page asks again. Once free it is handed out.
TEST(GatewayDownloads, ABusyBookIsRefusedAndMarkedBusy) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo")), "R=OK");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  s.books->set_open_wait(std::chrono::milliseconds(0));
  const std::string demo = s.File("demo.wdb");
  const std::string shop = s.books->folders().JxcBookFileName("", "shop");
  const struct {
    const char* target;
    const std::string& book;
    std::string file;  // handed out
  } kDownloads[] = {
      {"/download_book?gpname=&filename=demo", demo, demo},
      {"/download_book_bak?gpname=&filename=demo", demo, s.File("demo.wdd")},
      {"/download_book?gpname=&filename=shop&ext=jdb", shop, shop},
  };
  httplib::Client c("127.0.0.1", s.BrowserPort());
  for (const auto& d : kDownloads) {
    const bool jxc = d.book == shop;
    int slot = -1;
    bool bound = false;  // a command holds the book
    ASSERT_TRUE(jxc ? s.books->jxc_pool().Acquire("", "shop", shop, Now(), true, slot, &bound) ==
                          JxcBookPool::Take::kTaken
                    : s.books->fin_pool().Acquire("", "demo", demo, Now(), true, slot, &bound) ==
                          FinBookPool::Take::kTaken)
        << d.target;
    auto busy = c.Get(d.target);
    ASSERT_TRUE(busy) << d.target;
    EXPECT_EQ(busy->body, "") << d.target;
    EXPECT_EQ(busy->get_header_value("X-Book-Busy"), "1") << d.target;
    EXPECT_EQ(busy->get_header_value("Content-Disposition"), "") << d.target;
    if (jxc) {
      bound ? s.books->jxc_pool().FreeTaken(slot) : s.books->jxc_pool().Release(slot);
    } else {
      bound ? s.books->fin_pool().FreeTaken(slot) : s.books->fin_pool().Release(slot);
    }
    s.Settle();
    auto free = c.Get(d.target);
    ASSERT_TRUE(free) << d.target;
    EXPECT_EQ(free->body, ReadWholeFile(d.file)) << d.target;
    EXPECT_FALSE(free->has_header("X-Book-Busy")) << d.target;
  }
}

TEST(GatewayDownloads, APublicServerHandsOutOnlyTheBooksOfAGroup) {
  LoopbackServer s(true, 8, "bl_section=1\r\n");
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("demo", "g1")), "R=OK");
  WriteWholeFile(s.File("root.wdb"), "ROOT");
  EXPECT_EQ(Get8009(s, "/download_book?gpname=&filename=root").body, G("文件不存在"));
  EXPECT_EQ(Get8009(s, "/download_book?gpname=g1&filename=demo").disposition,
            Attachment("demo.wdb"));
  EXPECT_EQ(Get8009(s, "/download_book?gpname=g2&filename=demo").body, G("文件不存在"));
  EXPECT_FALSE(DirExists(JoinPath(s.File("userdata"), "g2")));
}

TEST(GatewayDownloads, AHandedOverBookIsServedOnceAndGoesOnlyAfterItWasSent) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  const std::string folder = JoinPath(JoinPath(s.File("upload"), "to"), "G1");
  ASSERT_TRUE(ForceDirectories(folder));
  const std::string bytes(300000, 'b');
  WriteWholeFile(JoinPath(folder, "a.wdb"), bytes);

  // A HEAD request gets no body: the book stays waiting.
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto head = c.Head("/download_book_to?gpname=G1&filename=a");
  ASSERT_TRUE(head);
  EXPECT_TRUE(FileExists(JoinPath(folder, "a.wdb")));

  Got first = Get8009(s, "/download_book_to?gpname=G1&filename=a");
  EXPECT_EQ(first.body, bytes);
  EXPECT_EQ(first.disposition, Attachment("a.wdb"));
  EXPECT_NE(s.Log().find("[G1]" + G("下载")), std::string::npos);
  // The file goes (for good, its folder synced) once the reply is out, which may be just after
  // the client has it; the emptied group folder with it.
  Got second = Get8009(s, "/download_book_to?gpname=G1&filename=a");
  EXPECT_EQ(second.body, G("文件不存在"));
  EXPECT_NE(s.Log().find("[G1]" + G("下载文件不存在")), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return !DirExists(folder); }, std::chrono::seconds(30)));

  // Names that would leave the group's waiting folder are refused before any file is touched.
  WriteWholeFile(s.File("keep.wdb"), "keep");
  for (const char* target : {"/download_book_to?gpname=..&filename=keep",
                             "/download_book_to?gpname=G1&filename=..%252F..%252F..%252Fkeep",
                             "/download_book_to?gpname=G1&filename=x&ext=%2F..%2Fkeep.wdb"}) {
    EXPECT_EQ(Get8009(s, target).body, G("文件不存在")) << target;
  }
  EXPECT_EQ(ReadWholeFile(s.File("keep.wdb")), "keep");
}

// A handed-over book leaves its waiting place as its send begins: a request made meanwhile
// finds none. A send that fails puts it back for the next request.
TEST(GatewayDownloads, AHandedOverBookIsTakenOutWhileItIsSentAndPutBackWhenTheSendFails) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  const std::string folder = JoinPath(JoinPath(s.File("upload"), "to"), "G1");
  const std::string file = JoinPath(folder, "a.wdb");
  ASSERT_TRUE(ForceDirectories(folder));
  const std::string bytes(size_t{16} << 20, 'b');
  WriteWholeFile(file, bytes);
  const std::string request = "/download_book_to?gpname=G1&filename=a";
  {
    RawSocket stalled(s.BrowserPort(), /*receive_buffer=*/4096);
    ASSERT_TRUE(stalled.Send("GET " + request + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return stalled.Queued() > 0; }));
    EXPECT_EQ(stalled.Peek().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(Get8009(s, request).body, G("文件不存在"));
    EXPECT_FALSE(FileExists(file));
  }  // closed with the book unread
  ASSERT_TRUE(WaitUntil([&] { return FileExists(file); }));
  EXPECT_EQ(ListDir(folder).size(), 1u);
  EXPECT_TRUE(Get8009(s, request).body == bytes);
  ASSERT_TRUE(WaitUntil([&] { return !DirExists(folder); }));
}

TEST(GatewayDownloads, AWorkbookIsServedUnderItsShownNameFromEitherSpellingOfTheFolder) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(ForceDirectories(JoinPath(s.File("Download"), "tmp")));
  WriteWholeFile(JoinPath(JoinPath(s.File("Download"), "tmp"), "20240105.xls"), "BIFF");
  WriteWholeFile(s.File("qirnsrv.ini"), "secret=1\r\n");
  const std::string shown = Pct(Pct("资产负债表.xls"));  // the link carries it encoded twice
  Got g = Get8009(s, "/download_excel?filename=20240105.xls&alsname=" + shown);
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.body, "BIFF");
  EXPECT_EQ(g.disposition, Attachment("资产负债表.xls"));
  for (const char* target : {"/download_excel?filename=..%252Fqirnsrv.ini",
                             "/download_excel?filename=..%5C..%5Cqirnsrv.ini"}) {
    EXPECT_EQ(Get8009(s, target).body.find("secret"), std::string::npos) << target;
  }
}

TEST(GatewayRoutes, PictureLinkAndBookTemplates) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  httplib::Headers headers;
  EXPECT_EQ(s.Web("/get_jpg_path", {{"gpname", ""}, {"dbname", G("账本")}}, &headers),
            G("jpg/账本"));
  EXPECT_EQ(headers.find("Access-Control-Allow-Origin")->second, "*");

  EXPECT_EQ(s.Web("/Web_ReadBookModal", {{"GPName", ""}}), "");
  WriteWholeFile(s.File("mine.wmd"), "");
  EXPECT_EQ(s.Web("/Web_ReadBookModal", {{"GPName", ""}}), "mine");
  ForceDirectories(s.File("modal"));
  WriteWholeFile(JoinPath(s.File("modal"), G("标准.wmd")), "");
  WriteWholeFile(JoinPath(s.File("modal"), "b.wmd"), "");
  EXPECT_EQ(s.Web("/Web_ReadBookModal", {{"GPName", ""}}), "mine\r\nb\r\n" + G("标准"));
  EXPECT_EQ(s.Web("/Web_ReadBookModal", {{"GPName", "../x"}}), "");
  // A path no route of the gateway takes reaches the tag-line pages, which know none of it.
  for (const char* target : {"/no_such_page", "/upload_file"}) {
    const Got g = Get8009(s, target);
    EXPECT_EQ(g.status, 200) << target;
    EXPECT_EQ(g.body, "") << target;
  }
}

}  // namespace
}  // namespace qirn
