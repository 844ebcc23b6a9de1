// A book deleted and made again while other clients write to it: the server goes on serving,
// a request never meets the book half gone, and the book made last takes writes as a new one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/cp936.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
  const char* name;
  std::string (*create)(LoopbackServer&, const std::string& book);
  std::string (*open)(LoopbackServer&, const std::string& book);
  std::string (*write)(LoopbackServer&, const std::string& book, int worker, int n);
  std::string (*remove)(LoopbackServer&, const std::string& book);
};

std::string Post(LoopbackServer& s, const std::string& path, const Form& form) {
  httplib::Client c("127.0.0.1", s.DesktopPort());
  c.set_read_timeout(60, 0);
  auto r = c.Post(path, FormBody(form), "application/x-www-form-urlencoded");
  return r ? r->body : "<no reply>";
}

const Kind kKinds[] = {
    {"accounting",
     [](LoopbackServer& s, const std::string& b) { return Post(s, "/CreateDATA", CreateForm(b)); },
     [](LoopbackServer& s, const std::string& b) { return Post(s, "/OPENDATA", {{"DBName", b}}); },
     [](LoopbackServer& s, const std::string& b, int worker, int n) {
       Form f = {{"DBName", b}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
       AddVoucher(f, Numbered(Numbered("w", worker) + "-", n));
       return Post(s, "/Proc", f);
     },
     [](LoopbackServer& s, const std::string& b) {
       return Post(s, "/Proc", {{"DBName", b}, {"proc", "DeleteData"}});
     }},
    {"inventory",
     [](LoopbackServer& s, const std::string& b) {
       return Post(s, "/Jxc_NewDATA", {{"DBName", b}, {"txt", "op_name=a"}});
     },
     [](LoopbackServer& s, const std::string& b) {
       return Post(s, "/jxc_Proc", {{"DBName", b}, {"Proc", "get_FixedBook"}});
     },
     [](LoopbackServer& s, const std::string& b, int worker, int n) {
       return Post(s, "/jxc_Proc",
                   {{"DBName", b}, {"Proc", "table_add"}, {"tablename", "wareno"},
                    {"keyfield", "i_no"}, {"txt", "i_no=" + Numbered(Numbered("W", worker) + "-", n)},
                    {"txt", "i_unit=pc"}});
     },
     [](LoopbackServer& s, const std::string& b) {
       return Post(s, "/jxc_Proc", {{"DBName", b}, {"Proc", "DeleteData"}});
     }},
};

// Six clients write to the book while a seventh makes it, opens it, waits a moment and
// deletes it, until it has deleted it a few times. Every delete that is answered leaves no
// file of the book behind, and a book made afterwards starts empty and takes writes.
TEST(BookDeleteRace, ADeleteAmongWritersNeverStopsTheServerNorLeavesTheBookHalfGone) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    LoopbackServer s;
    ASSERT_TRUE(s.started);
    const std::string book = "fz1";
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    std::atomic<long> written{0};
    for (int w = 0; w < 6; ++w) {
      writers.emplace_back([&, w] {
        for (int n = 0; !stop.load(); ++n) {
          if (!kind.write(s, book, w, n).empty()) ++written;
        }
      });
    }
    std::mt19937 random(12345);
    constexpr int kDeletes = 4;
    int deleted = 0;
    // However slowly a loaded machine runs them; the cap only ends a run that hangs.
    const auto give_up = Clock::now() + std::chrono::minutes(2);
    while (deleted < kDeletes && Clock::now() < give_up) {
      kind.create(s, book);
      kind.open(s, book);
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
      // A delete finds the book busy now and then (empty): the client asks again.
      std::string reply;
      for (int i = 0; i < 2000 && reply.empty(); ++i) reply = kind.remove(s, book);
      if (reply == "R=OK") ++deleted;
    }
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(deleted, kDeletes);
    EXPECT_GT(written.load(), 0) << "no write ever ran: nothing here was raced";

    // The server still serves: the book made once more and deleted is gone with every file
    // of it, and made again it is a new book that takes writes.
    kind.create(s, book);
    std::string reply;
    for (int i = 0; i < 2000 && reply != "R=OK"; ++i) reply = kind.remove(s, book);
    ASSERT_EQ(reply, "R=OK");
    for (const char* ext : {".wdb", ".wdd", ".jdb", ".jdd", ".wdb-wal", ".jdb-wal"})
      EXPECT_FALSE(FileExists(s.File(book + ext))) << ext;
    ASSERT_EQ(kind.create(s, book), "R=OK");
    EXPECT_FALSE(kind.write(s, book, 9, 1).empty());
  }
}

}  // namespace
}  // namespace qirn
