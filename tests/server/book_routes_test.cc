// Requests as large as the clients send them, opening a book while a command runs on it, and
// upgrading a book in place, over loopback HTTP with real book files.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <thread>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using Server = LoopbackServer;

Form SaveForm(const std::string& book, const std::string& memo, int pairs) {
  Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(f, memo, pairs);
  return f;
}

Form GetForm(const std::string& book, int number) {
  return {{"DBName", book},
          {"proc", "GetPZ"},
          {"pzh", std::to_string(number)},
          {"pztype", "0"},
          {"period", "1"}};
}

// The "DV=" lines of a voucher text that carry the memo.
int LinesWithMemo(const std::string& text, const std::string& memo) {
  int n = 0;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("DV=", 0) == 0 && line.find(memo) != std::string::npos) ++n;
  }
  return n;
}

// Sends a command until the book is free to take it (a busy book answers empty).
std::string ProcWhenFree(Server& s, const Form& form) {
  std::string reply;
  for (int attempt = 0; attempt < 100000 && reply.empty(); ++attempt) {
    reply = s.Proc(form);
    if (reply.empty()) std::this_thread::yield();
  }
  return reply;
}

// The record count of every table of a book file, read through a file object of its own.
std::map<std::string, int> RowCounts(const std::string& book_file) {
  std::map<std::string, int> counts;
  TBaseDB db;
  if (!db.Open(book_file, "", "", "1")) return counts;
  for (const std::string& name : db.TableNameList()) {
    TBaseTable t(&db);
    counts[name] = t.Open(name) ? t.RecordCount() : -1;
  }
  return counts;
}

TEST(LongRequests, AVoucherOfTwoThousandLinesTravelsWholeOnBothRoads) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("big")), "R=OK");
  const struct {
    const char* path;
    bool browser;
  } roads[] = {{"/Proc", false}, {"/web_proc", true}};
  int number = 0;
  for (const auto& road : roads) {
    const std::string memo = road.browser ? "long-web" : "long-desk";
    const Form save = SaveForm("big", memo, 1000);
    ASSERT_GT(FormBody(save, road.browser).size(), 8u * 8192);
    const std::string saved = road.browser ? s.Web(road.path, save) : s.Proc(save);
    EXPECT_EQ(saved, Numbered("OK=", ++number)) << road.path;
    const Form get = GetForm("big", number);
    const std::string back = road.browser ? s.Web(road.path, get) : s.Proc(get);
    EXPECT_EQ(LinesWithMemo(back, memo), 2000) << road.path;
    EXPECT_NE(back.find("\t1001000\t"), std::string::npos) << road.path;  // the last pair
  }
  s.window->Close();
  const auto rows = RowCounts(s.File("big.wdb"));
  EXPECT_EQ(rows.at("Pzh"), 2);
  EXPECT_EQ(rows.at("Pz"), 4000);
}

// A body over the cap, announced or counted as it comes, is answered 413 and its connection
// closes; nothing of it is stored, and the client's next request is served.
TEST(LongRequests, ABodyOverTheCapIsRefusedAndNothingOfItStored) {
  Server s(/*developer=*/false, /*pool=*/8, "max_body_mb=1\r\n");
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.window->max_body_bytes(), size_t{1} << 20);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("cap")), "R=OK");
  const Form over = SaveForm("cap", "over", 20000);
  const Form small = SaveForm("cap", "small", 1);
  const struct {
    int port;
    const char* path;
    bool browser;
    bool chunked;
  } cases[] = {
      {kPort8008, "/Proc", false, false},
      {kPort8009, "/web_proc", true, false},
      {kPort8008, "/Proc", false, true},
  };
  int saved = 0;
  for (const auto& c : cases) {
    const std::string body = FormBody(over, c.browser);
    ASSERT_GT(body.size(), size_t{1} << 20);
    httplib::Client http("127.0.0.1", s.window->BoundPort(c.port));
    http.set_keep_alive(true);
    auto post = [&]() {
      if (!c.chunked) return http.Post(c.path, body, "application/x-www-form-urlencoded");
      // No length given: the body is counted as it arrives.
      return http.Post(
          c.path,
          [&body](size_t offset, httplib::DataSink& sink) {
            const size_t n = std::min<size_t>(65536, body.size() - offset);
            sink.write(body.data() + offset, n);
            if (offset + n == body.size()) sink.done();
            return true;
          },
          "application/x-www-form-urlencoded");
    };
    auto r = post();
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 413) << c.path;
    EXPECT_EQ(r->body, "") << c.path;
    EXPECT_EQ(r->get_header_value("Connection"), "close") << c.path;
    if (c.browser) {
      EXPECT_NE(s.Log().find("srv2,"), std::string::npos);
    }
    // The next request is served; nothing of the refused one was stored.
    auto next = http.Post(c.path, FormBody(small, c.browser), "application/x-www-form-urlencoded");
    ASSERT_TRUE(next) << c.path;
    EXPECT_EQ(UrlDecodeUtf8(next->body), Numbered("OK=", ++saved)) << c.path;
  }
  EXPECT_EQ(s.Proc({{"DBName", "cap"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}),
            std::to_string(saved));
}

TEST(LongRequests, TheCapSettingTakesWholeMebibytesOrFallsBack) {
  const struct {
    const char* ini;
    size_t bytes;
  } cases[] = {
      {"", size_t{64} << 20},
      {"max_body_mb=128\r\n", size_t{128} << 20},
      {"MAX_BODY_MB= 2 \r\n", size_t{2} << 20},
      {"max_body_mb=0\r\n", size_t{64} << 20},
      {"max_body_mb=-5\r\n", size_t{64} << 20},
      {"max_body_mb=12x\r\n", size_t{64} << 20},
      {"max_body_mb=99999\r\n", size_t{64} << 20},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (*c.ini != '\0') WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), c.ini);
    MainWindow w(LoopbackOptions(dir.path()));
    w.LoadIni();
    EXPECT_EQ(w.max_body_bytes(), c.bytes) << c.ini;
  }
  // The reply budget takes the same form.
  for (const auto& [ini, bytes] : std::vector<std::pair<std::string, size_t>>{
           {"reply_budget_mb=512\r\n", size_t{512} << 20}, {"reply_budget_mb=0\r\n", size_t{256} << 20}}) {
    TempDir dir;
    WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), ini);
    MainWindow w(LoopbackOptions(dir.path()));
    w.LoadIni();
    EXPECT_EQ(w.reply_budget_bytes(), bytes) << ini;
  }
  // And the budget of bodies held in memory.
  for (const auto& [ini, bytes] : std::vector<std::pair<std::string, size_t>>{
           {"", size_t{256} << 20}, {"body_budget_mb=32\r\n", size_t{32} << 20},
           {"body_budget_mb=5000\r\n", size_t{256} << 20}}) {
    TempDir dir;
    WriteWholeFile(JoinPath(dir.path(), "qirnsrv.ini"), ini);
    MainWindow w(LoopbackOptions(dir.path()));
    w.LoadIni();
    EXPECT_EQ(w.body_budget_bytes(), bytes) << ini;
  }
}

// Ports 80 and 8010 read their bodies themselves: a multipart upload reaches them whole, and
// port 8010 keeps it on disk rather than in memory.
TEST(LongRequests, AMultipartBodyReachesTheRoutesThatReadItThemselves) {
  TempDir dir;
  MainWindow w(LoopbackOptions(dir.path()));
  std::string seen_body, seen_type;
  bool spooled = false;
  w.SetUploadRoutes([&](const HttpRequest& q, HttpReply& r) {
    seen_body = q.Body();
    spooled = q.spooled_body != nullptr && q.body.empty();
    seen_type = q.content_type;
    r.body = "got";
  });
  ASSERT_TRUE(w.Start());
  const std::string content(100000, 'x');
  httplib::Client http("127.0.0.1", w.BoundPort(kPort8010));
  httplib::MultipartFormDataItems items = {{"file", content, "a.jpg", "image/jpeg"}};
  auto r = http.Post("/upload", items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "got");
  EXPECT_TRUE(spooled);
  const size_t b = seen_type.find("boundary=");
  ASSERT_NE(b, std::string::npos);
  const std::string boundary = seen_type.substr(b + 9);
  EXPECT_EQ(seen_body, "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\""
                           "\r\nContent-Type: image/jpeg\r\n\r\n" +
                           content + "\r\n--" + boundary + "--\r\n");
  w.Close();
}

TEST(BookRoutes, OpeningWaitsForTheCommandWorkingOnTheBook) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("w")), "R=OK");
  const std::string file = s.File("w.wdb");

  // A command holds the book: the opening waits for it, then answers.
  int slot = -1;
  ASSERT_EQ(s.books->fin_pool().FindAndTake(file, Now(), slot), FinBookPool::Take::kTaken);
  std::string info;
  std::thread opener([&] { info = s.Desktop("/OPENDATA", {{"DBName", "w"}}); });
  while (s.Log().find("    opendata  idx===") == std::string::npos) std::this_thread::yield();
  s.books->fin_pool().Release(slot);
  opener.join();
  EXPECT_NE(info.find("PE=1=2024,1="), std::string::npos) << info;

  // Real long commands: while one client saves vouchers of 2,000 lines, every opening answers.
  std::atomic<bool> saving{true};
  std::string last_save;
  std::thread saver([&] {
    for (int i = 0; i < 4; ++i) last_save = ProcWhenFree(s, SaveForm("w", Numbered("v", i), 1000));
    saving = false;
  });
  int opened = 0, refused = 0;
  while (saving.load()) {
    (s.Desktop("/OPENDATA", {{"DBName", "w"}}).find("PE=1=2024,1=") != std::string::npos
         ? opened
         : refused)++;
  }
  saver.join();
  EXPECT_EQ(last_save, "OK=4");
  EXPECT_GT(opened, 0);
  EXPECT_EQ(refused, 0);

  // The wait is bounded: a book held past it is answered empty, as a busy book is.
  s.books->set_open_wait(std::chrono::milliseconds(0));
  ASSERT_EQ(s.books->fin_pool().FindAndTake(file, Now(), slot), FinBookPool::Take::kTaken);
  EXPECT_EQ(s.Desktop("/OPENDATA", {{"DBName", "w"}}), "");
  s.books->fin_pool().Release(slot);
  EXPECT_NE(s.Desktop("/OPENDATA", {{"DBName", "w"}}), "");
}

TEST(BookRoutes, UpgradeInPlaceKeepsEveryRowAndTheOldFile) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("u")), "R=OK");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(s.Proc(SaveForm("u", Numbered("memo", i), i + 1)), Numbered("OK=", i));
  }
  const std::string file = s.File("u.wdb");
  s.Settle();  // the files as they stand: what the book holds written in first
  const std::map<std::string, int> before = RowCounts(file);
  ASSERT_EQ(before.at("Pz"), 4 + 6 + 8);
  const std::string old_bytes = ReadWholeFile(file);
  const std::string old_journal = ReadWholeFile(s.File("u.wdd"));

  // A busy book is refused and left as it is.
  const Form upgrade = {{"DBName", "u"}, {"ver", "1"}, {"verb", "2"}};
  int slot = -1;
  ASSERT_EQ(s.books->fin_pool().FindAndTake(file, Now(), slot), FinBookPool::Take::kTaken);
  EXPECT_EQ(s.Desktop("/DB_CopyTo", upgrade), "");
  s.books->fin_pool().Release(slot);
  EXPECT_FALSE(FileExists(s.File("u._db")));

  // A file left by an upgrade that did not finish (and an old file it kept) is written anew.
  WriteWholeFile(s.File("u.wdb_upgrade"), "left over");
  WriteWholeFile(s.File("u._ub"), "left over");
  EXPECT_EQ(s.Desktop("/DB_CopyTo", upgrade), "ok");
  EXPECT_FALSE(FileExists(s.File("u.wdb_upgrade")));
  EXPECT_EQ(RowCounts(file), before);
  // An upgrade deletes no book: its old file is gone once the new one has the name, and
  // nothing is there to recover.
  for (const char* kept : {"u._ub", "u._db", "u._dd"}) EXPECT_FALSE(FileExists(s.File(kept)));
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "u");
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "u"}, {"proc", "fetch_delete_book"}})), "没有找回");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(LinesWithMemo(s.Proc(GetForm("u", i)), Numbered("memo", i)), 2 * (i + 1)) << i;
  }

  // The book works on its new file and goes on with its journal.
  EXPECT_EQ(s.Proc(SaveForm("u", "after", 1)), "OK=4");
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("u.wdd"));
  EXPECT_EQ(journal.rfind(old_journal, 0), 0u);
  EXPECT_NE(journal.find("after", old_journal.size()), std::string::npos);

  EXPECT_EQ(s.Desktop("/DB_CopyTo", upgrade), "ok");
  EXPECT_EQ(s.Proc(SaveForm("u", "after2", 1)), "OK=5");
  s.window->Close();
  EXPECT_EQ(RowCounts(file).at("Pzh"), 5);
  EXPECT_EQ(GbkToUtf8(RecoverBookFiles(s.dir.path(), "wdb", "wdd")), "没有找回");
}

}  // namespace
// A book a crash left damaged is refused at its opening with what is wrong and the way back,
// in the reply and in the status log; its journal is left as it was, and rebuilds the book.
TEST(BookRoutes, ADamagedBookIsRefusedAndRebuiltFromItsJournal) {
  Server s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("w")), "R=OK");
  ASSERT_EQ(ProcWhenFree(s, SaveForm("w", "kept", 2)), "OK=1");
  const std::string file = s.File("w.wdb");
  ASSERT_TRUE(s.books->fin_pool().CloseUnlessBusy(file, Now()));
  int32_t last_at = 0;
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(file, "", "", "1"));
    ASSERT_TRUE(db.FindTable("Pz"));
    last_at = db.FoundEntry().Self() + 36;
  }
  std::string bytes = ReadWholeFile(file);
  PutInt32(&bytes[static_cast<size_t>(last_at)], static_cast<int32_t>(bytes.size()) + 4096);
  ASSERT_TRUE(WriteWholeFile(file, bytes));
  const std::string journal = ReadWholeFile(s.File("w.wdd"));

  const std::string info = s.Desktop("/OPENDATA", {{"DBName", "w"}});
  EXPECT_EQ(info.rfind("R=" + G("账套文件已损坏"), 0), 0u) << info;
  EXPECT_EQ(info.find("R=OK"), std::string::npos) << info;
  EXPECT_NE(s.Log().find(G("[帐套损坏]")), std::string::npos) << s.Log();
  EXPECT_NE(s.Log().find(G("修复帐套")), std::string::npos);
  EXPECT_EQ(ReadWholeFile(s.File("w.wdd")), journal);
  EXPECT_EQ(ReadWholeFile(file), bytes) << "a refused book is left as it is";
  // Every later command finds it a book that cannot be opened, never an empty one that a
  // client would number its vouchers from.
  for (const Form& read : {Form{{"DBName", "w"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}},
                           Form{{"DBName", "w"}, {"proc", "GetPZs"}, {"pztype", "0"}, {"period", "1"},
                                {"from", "1"}, {"to", "5"}}})
    EXPECT_EQ(s.Proc(read), "") << read[1].second;
  EXPECT_EQ(s.Desktop("/OPENDATA", {{"DBName", "w"}}).rfind("R=" + G("账套文件已损坏"), 0), 0u);
  EXPECT_EQ(ReadWholeFile(file), bytes);

  // The client's rebuild from the journal makes a new, whole book.
  EXPECT_EQ(s.Proc({{"DBName", "w"}, {"Proc", "DB_RestoreTo_B"}}), "OK");
  const std::string rebuilt = s.File("w" + G("_修复_") + FormatDateByCode(110, Now()) + ".wdb");
  TBaseData r;
  ASSERT_EQ(r.OpenBook(rebuilt), "1");
  EXPECT_NE(r.GetPZ("1", "0", "1").find("kept"), std::string::npos);
}

}  // namespace qirn
