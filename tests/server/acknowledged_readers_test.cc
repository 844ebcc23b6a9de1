// Everything that reads a book's or journal's files itself - backups, rebuilds, journal views,
// downloads, upgrades and imports, next-year books, exports, the operator's backup, moves and
// packs - holds every command acknowledged before it was asked for (a book upgraded or moved,
// every command acknowledged at all). Each is run at once after two saves, once with the book
// otherwise idle and once with eight other clients saving to the same book meanwhile, whose
// acknowledgements count as well.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/grid_export.h"
#include "common/packed_file.h"
#include "common/text.h"
#include "common/workbook.h"
#include "server/operator/operator_menu.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tests/server/loopback_server.h"
#include "tests/server/mixed_load.h"

namespace qirn {
namespace {

using mixed_load::Connection;
using mixed_load::Sent;

// What each acknowledged command writes: a voucher or a memo row of account book "B", or a
// goods row of inventory book "J". Each carries a memo of one width, so none is part of another.
enum class Save { kVoucher, kMemo, kGoods };

std::string MemoOf(int client, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "m%02dn%04d", client, n);
  return text;
}

// What an operation made: a text or a book file holding the memos, or a count of journal
// records (one a command).
struct Product {
  std::string text;
  std::string book;
  long records = -1;
};

class Readers;
struct Case {
  const char* name;
  Save save;
  bool public_server;  // the book in organisation "g1" of a public server
  Product (*run)(Readers& r);
  void (*prepare)(Readers& r) = nullptr;  // before any save
  // The product is the book itself from then on (upgraded or moved): the saves acknowledged
  // after the operation are in it as well.
  bool live = false;
};

constexpr int kOtherClients = 8;

class Readers {
 public:
  explicit Readers(const Case& c) : save_(c.save), s(/*developer=*/true) {
    EXPECT_TRUE(s.started);
    // As in the program, the operator's tools find the open books through the window.
    s.window->Install(std::shared_ptr<BookService>(s.books.get(), [](BookService*) {}));
    if (c.public_server) s.window->SetPublicServer(true);
    folder = c.public_server ? s.File("userdata\\g1") : s.root;
    Connection conn(s.DesktopPort());
    std::string reply;
    if (save_ == Save::kGoods) {
      conn.Post("/Jxc_NewDATA", {{"DBName", "J"}, {"txt", "op_name=admin"}, {"txt", "op_pass=abc"}},
                reply);
    } else {
      conn.Post("/CreateDATA", CreateForm("B", "g1"), reply);
    }
    EXPECT_EQ(reply, "R=OK");
  }

  // One save of client `client` (0 is the test's own); its memo when acknowledged, else "".
  std::string SaveOne(Connection& conn, int client, const std::atomic<bool>* stop = nullptr) {
    const std::string memo = MemoOf(client, ++sequence_[client]);
    Form f = {{"GPName", "g1"}};
    std::string path = "/Proc", want = "OK";
    if (save_ == Save::kVoucher) {
      f.insert(f.end(), {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}});
      for (const std::string& l : SplitLines(mixed_load::VoucherText("Add", 0, memo)))
        f.push_back({"txt", l});
      want = "OK=";
    } else if (save_ == Save::kMemo) {
      f.insert(f.end(), {{"DBName", "B"}, {"proc", "InsertMemo"}, {"txt", "i_mem=" + memo}});
    } else {
      path = "/jxc_Proc";
      want = "R=OK";
      f.insert(f.end(), {{"DBName", "J"},
                         {"Proc", "table_add"},
                         {"tablename", "wareno"},
                         {"keyfield", "i_no"},
                         {"txt", "i_no=" + memo}});
    }
    std::string reply;
    if (conn.Post(path, f, reply, stop) != Sent::kReplied || reply.rfind(want, 0) != 0) return "";
    std::lock_guard<std::mutex> lock(mu_);
    acknowledged_.push_back(memo);
    return memo;
  }
  // Every memo acknowledged so far.
  std::vector<std::string> Acknowledged() {
    std::lock_guard<std::mutex> lock(mu_);
    return acknowledged_;
  }

  // Other clients saving to the book until Stop(); returns once they have had `at_least`
  // saves acknowledged.
  void StartOthers(size_t at_least) {
    for (int client = 1; client <= kOtherClients; ++client) {
      others_.emplace_back([this, client] {
        Connection conn(s.DesktopPort());
        while (!stop_.load()) {
          if (SaveOne(conn, client, &stop_).empty()) return;  // the book went away, or stop
        }
      });
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Acknowledged().size() < at_least && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void Stop() {
    stop_ = true;
    for (std::thread& t : others_) t.join();
    others_.clear();
  }
  ~Readers() { Stop(); }

  // A command of the book (its group and name given), asked again while the book is busy.
  std::string Proc(Form f) {
    f.insert(f.begin(), {"GPName", "g1"});
    f.insert(f.begin(), {"DBName", save_ == Save::kGoods ? "J" : "B"});
    return Post(save_ == Save::kGoods ? "/jxc_Proc" : "/Proc", f);
  }
  std::string Post(const std::string& path, const Form& f) {
    Connection conn(s.DesktopPort());
    std::string reply;
    conn.Post(path, f, reply);
    return reply;
  }
  // A download from port 8009, asked again while the book is busy.
  std::string Download(const std::string& target) {
    httplib::Client c("127.0.0.1", s.BrowserPort());
    WaitPatiently(c);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto r = c.Get(target);
      if (!r) return "<no reply>";
      if (!r->body.empty() || std::chrono::steady_clock::now() > give_up) return r->body;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // An operator's word in the terminal, its later inputs given; what it said.
  std::string Menu(const std::string& line, TextList inputs = {}) {
    return OperatorSays(*s.window, line, inputs);
  }
  // The memos of the rows a book file holds (the save's table), read as the file stands: a
  // log that a copy took along is no part of the book it copied.
  std::string MemosOfBook(const std::string& file) const {
    const char* table = save_ == Save::kVoucher ? "Pz" : save_ == Save::kMemo ? "Memo" : "wareno";
    const char* field = save_ == Save::kGoods ? "i_no" : "I_MEM";
    if (!FileExists(file)) return "<no book " + GbkToUtf8(file) + ">";
    std::string memos;
    MarkUnlogged(DiskPath(file));
    {
      TBaseDB db;
      TBaseTable t(&db);
      if (!db.Open(file, "", "", "1") || !t.Open(table)) memos = "<not a book>";
      for (bool on = t.First(); on; on = t.Next()) memos += t.FieldValue(field) + "\n";
    }
    UnmarkUnlogged(DiskPath(file));
    return memos;
  }
  // The one file of the folder matching `mask`.
  std::string OnlyFile(const std::string& in, const std::string& mask) const {
    const std::vector<DirEntry> found = ListDir(in, mask);
    return found.size() == 1 ? JoinPath(in, found[0].name) : "";
  }

  std::string folder;   // the book's folder
  bool loaded = false;  // other clients save meanwhile

 private:
  Save save_;
  std::mutex mu_;
  std::vector<std::string> acknowledged_;
  int sequence_[kOtherClients + 1] = {};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> others_;

 public:
  LoopbackServer s;
  TempDir elsewhere;  // another disk
};

Product Text(std::string text) {
  Product p;
  p.text = std::move(text);
  return p;
}
Product Book(std::string file) {
  Product p;
  p.book = std::move(file);
  return p;
}
// The records of `command` in a journal listing.
Product Records(const std::string& listing, const std::string& command) {
  Product p;
  p.records = 0;
  for (const std::string& line : SplitLines(listing))
    p.records += line.find("\t" + command + "\t") != std::string::npos;
  return p;
}
// The book file an operation made, once its reply says it was made.
Product BookAfter(const std::string& reply, const std::string& prefix, const std::string& file) {
  EXPECT_EQ(reply.rfind(prefix, 0), 0u) << GbkToUtf8(reply);
  return Book(file);
}

const Case kCases[] = {
    {"AutoBakup", Save::kVoucher, false,
     [](Readers& r) {
       const std::string reply = r.Proc({{"proc", "AutoBakup"}});
       return BookAfter(reply, "backup ok,", reply.substr(std::min<size_t>(reply.size(), 10)));
     }},
    {"JxcAutoBakup", Save::kGoods, false,
     [](Readers& r) {
       const std::string reply = r.Proc({{"Proc", "AutoBakup"}});
       return BookAfter(reply, "backup ok,", reply.substr(std::min<size_t>(reply.size(), 10)));
     }},
    {"DB_RestoreTo_B", Save::kVoucher, false,
     [](Readers& r) {
       const std::string reply = r.Proc({{"proc", "DB_RestoreTo_B"}});
       return BookAfter(reply, "OK", r.OnlyFile(r.folder, G("B_修复_*.wdb")));
     }},
    {"get_log_by_wdd", Save::kVoucher, false,
     [](Readers& r) {
       return Records(r.Proc({{"proc", "get_log_by_wdd"}}), "SavePZ");
     }},
    {"get_log_mx_by_wdd", Save::kVoucher, false,
     [](Readers& r) {
       return Text(r.Proc({{"proc", "get_log_mx_by_wdd"}, {"str", "0,9999999"}}));
     }},
    {"get_log_by_jdd", Save::kGoods, false,
     [](Readers& r) {
       return Records(r.Post("/jxc_info", {{"DB", "J"}, {"fun", "get_log_by_jdd"}}), "table_add");
     }},
    {"get_log_mx_by_jdd", Save::kGoods, false,
     [](Readers& r) {
       return Text(
           r.Post("/jxc_info", {{"DB", "J"}, {"fun", "get_log_mx_by_jdd"}, {"str", "0,9999999"}}));
     }},
    {"download_book", Save::kVoucher, false,
     [](Readers& r) {
       const std::string copy = r.s.File("downloaded.wdb");
       EXPECT_TRUE(WriteWholeFile(copy, r.Download("/download_book?gpname=g1&filename=B")));
       return Book(copy);
     }},
    {"download_book_jdb", Save::kGoods, false,
     [](Readers& r) {
       const std::string copy = r.s.File("downloaded.jdb");
       EXPECT_TRUE(WriteWholeFile(copy, r.Download("/download_book?gpname=g1&filename=J&ext=jdb")));
       return Book(copy);
     }},
    {"download_book_bak", Save::kVoucher, false,
     [](Readers& r) { return Text(r.Download("/download_book_bak?gpname=g1&filename=B")); }},
    {"CreateDATA_From", Save::kMemo, false,
     [](Readers& r) {
       const std::string reply = r.Post("/CreateDATA_From", {{"gpname", "g1"},
                                                             {"oldbook", "B"},
                                                             {"newbook", "N"},
                                                             {"ver", "1"},
                                                             {"verb", "2"},
                                                             {"bgyear", "2025"},
                                                             {"bgmon", "1"},
                                                             {"op_name", "admin"},
                                                             {"op_pass", "SECRETPW"}});
       EXPECT_NE(reply.find("PE=1=2025,1="), std::string::npos) << GbkToUtf8(reply);
       return Book(JoinPath(r.folder, "N.wdb"));
     }},
    {"DB_CopyTo", Save::kVoucher, false,
     [](Readers& r) {
       return BookAfter(
           r.Post("/DB_CopyTo", {{"GPName", "g1"}, {"DBName", "B"}, {"ver", "1"}, {"verb", "2"}}),
           "ok", JoinPath(r.folder, "B.wdb"));
     },
     nullptr, true},
    {"CopytoNewData", Save::kVoucher, false,
     [](Readers& r) {
       return BookAfter(r.Post("/CopytoNewData",
                               {{"GPName", "g1"}, {"DBName", "B"}, {"ver", "1"}, {"verb", "2"}}),
                        G("ok=B_新1"), JoinPath(r.folder, G("B_新1.wdb")));
     }},
    {"CreateFin_Pass", Save::kMemo, false,
     [](Readers& r) {
       return BookAfter(
           r.Proc({{"proc", "CreateFin_Pass"}, {"book", "N"}, {"ver", "1"}, {"verb", "2"}}), "1",
           JoinPath(r.folder, "N.wdb"));
     }},
    {"Pass_To_Next_All", Save::kMemo, false,
     [](Readers& r) {
       Form f = {{"proc", "Pass_To_Next_All"}, {"period", "1"}};
       for (const char* l : {"blNextYear=1", "blYearPass=1", "nextbook=N", "Operator=admin",
                             "yy=2025", "mm=1", "oldbook=B"})
         f.push_back({"txt", l});
       return BookAfter(r.Proc(f), "r=1", JoinPath(r.folder, "N.wdb"));
     }},
    {"Out_book", Save::kGoods, false,
     [](Readers& r) {
       return BookAfter(
           r.Proc({{"Proc", "Out_book"}, {"newBook", "J_1"}, {"mode", "0"}, {"autoYSYF", "1"}}),
           "R=OK", JoinPath(r.folder, "J_1.jdb"));
     }},
    {"OutPz", Save::kVoucher, false,
     [](Readers& r) {
       return Text(r.Proc({{"proc", "OutPz"},
                           {"pztype", "0"},
                           {"period", "1"},
                           {"bg", "1"},
                           {"ed", "99999"},
                           {"SYS_OnePZ", "0"},
                           {"cbDate", "0"},
                           {"sno", "1"}}));
     }},
    {"OutPzFile", Save::kVoucher, false,
     [](Readers& r) {
       const std::string name = r.Proc({{"proc", "OutPzFile"},
                                        {"pztype", "0"},
                                        {"period", "1"},
                                        {"bg", "1"},
                                        {"ed", "99999"},
                                        {"SYS_OnePZ", "0"},
                                        {"cbDate", "0"}});
       return Text(ReadWholeFile(JoinPath(r.folder, name + ".apz")));
     }},
    {"All_ToExcel", Save::kVoucher, false,
     [](Readers& r) {
       Form f = {{"proc", "All_ToExcel"}, {"txt", "PZ"}};
       for (const char* o : {"period=1", "bg_period_str=2024,1=2024,1", "SYS_months=1",
                             "period_count=1", "kmlen=4", "onepz=1", "cut_pztype=-1", "cut_pzh=-1",
                             "cut_one_pz=0", "bgperiod=1", "SYS_NewRuler=1"})
         f.push_back({"para", o});
       const std::string name = r.Proc(f);
       SheetValues sheet;
       EXPECT_TRUE(ReadFirstSheet(
           DiskPath(JoinPath(r.s.File(std::string(kDownloadTmpFolder)), name)), sheet))
           << GbkToUtf8(name);
       Product p;
       for (const auto& row : sheet.rows)
         for (const ReadCell& cell : row) p.text += cell.text + "\n";
       return p;
     }},
    {"backupall", Save::kVoucher, true,
     [](Readers& r) {
       r.Menu("backupall");
       std::string copy;
       for (const DirEntry& e : ListDir(r.s.root, "userdata_*"))
         if (e.is_dir) copy = JoinPath(r.s.File(e.name), "g1\\B.wdb");
       return Book(copy);
     }},
    {"movedata", Save::kVoucher, true,
     [](Readers& r) {
       // An organisation is moved with its books closed: the operator closes its book first.
       // Opened again meanwhile, it is not moved and stays where it is.
       r.Menu("refreshbooks");
       r.Menu("closebook g1\\B.wdb");
       const std::string said = r.Menu("movedata g1", {r.elsewhere.path()});
       if (r.loaded && said.find(G("有帐套正在使用")) != std::string::npos)
         return Book(JoinPath(r.folder, "B.wdb"));
       EXPECT_NE(said.find(G("已迁移")), std::string::npos) << GbkToUtf8(said);
       return Book(JoinPath(r.elsewhere.path(), "qirn\\userdata\\g1\\B.wdb"));
     },
     nullptr, true},
    {"idlemove", Save::kVoucher, true,
     [](Readers& r) {
       // An idle organisation is moved with its books closed: one opened again meanwhile
       // keeps it where it is, on the list.
       r.Menu("refreshbooks");
       r.Menu("closebook g1\\B.wdb");
       r.Menu("idlemove");
       if (r.loaded && DirExists(r.folder)) return Book(JoinPath(r.folder, "B.wdb"));
       EXPECT_FALSE(DirExists(r.folder));
       return Book(r.s.File("userdata_bak\\g1\\B.wdb"));
     },
     [](Readers& r) {
       // The organisation's files last written over a year ago: the idle list takes it.
       bool listed = false;
       for (int i = 0; i < 100 && !listed; ++i) {
         for (const DirEntry& e : ListDir(r.folder))
           if (!e.is_dir) SetFileDateTime(JoinPath(r.folder, e.name), Today() - 400);
         listed = r.Menu("idleusers").find("g1") != std::string::npos;
         if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       }
       ASSERT_TRUE(listed);
     },
     true},
    {"pack", Save::kVoucher, true,
     [](Readers& r) {
       r.Menu("pack " + r.folder, {"*.*"});
       const std::string out = JoinPath(r.elsewhere.path(), "unpacked");
       EXPECT_EQ(UnpackFolder(out, r.folder + ".vsk"), 0);
       return Book(JoinPath(out, "B.wdb"));
     }},
};

class AcknowledgedReaders : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// Saved, then at once the operation: its product holds every save acknowledged before it was
// asked for (each memo, or a record a save); a book upgraded or moved holds every save.
TEST_P(AcknowledgedReaders, HoldEveryCommandAcknowledgedBeforeThem) {
  const auto& [c, loaded] = GetParam();
  Readers r(c);
  if (c.prepare) c.prepare(r);
  if (HasFatalFailure()) return;
  r.loaded = loaded;
  if (loaded) r.StartOthers(2 * kOtherClients);
  Connection conn(r.s.DesktopPort());
  for (int i = 0; i < 2; ++i) ASSERT_NE(r.SaveOne(conn, 0), "") << "save " << i + 1;
  std::vector<std::string> acknowledged = r.Acknowledged();
  Product p = c.run(r);
  r.Stop();
  if (c.live) acknowledged = r.Acknowledged();
  r.s.window->Close();
  if (!p.book.empty()) p.text = r.MemosOfBook(p.book);
  if (p.records >= 0) {
    EXPECT_GE(p.records, static_cast<long>(acknowledged.size()));
    return;
  }
  std::string missing;
  size_t lacked = 0;
  for (const std::string& memo : acknowledged) {
    if (p.text.find(memo) != std::string::npos) continue;
    if (++lacked <= 5) missing += " " + memo;
  }
  EXPECT_EQ(lacked, 0u) << "of " << acknowledged.size() << " acknowledged:" << missing
                        << "\nproduct " << GbkToUtf8(p.book) << ":\n"
                        << GbkToUtf8(p.text.substr(0, 400));
}

INSTANTIATE_TEST_SUITE_P(Readers, AcknowledgedReaders,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<AcknowledgedReaders::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_underLoad" : "_idle");
                         });

}  // namespace
}  // namespace qirn
