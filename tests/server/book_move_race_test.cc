// A book's files renamed, deleted from the list, recovered or upgraded while clients save on it:
// every save answered is in the book that stands at the end, under one name only, with its own
// journal; no name stays busy, no empty book or journal is made under a name the book left, and
// an orderly stop leaves no log beside any book.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/folder_walk.h"
#include "common/resources.h"
#include "tests/book_rows.h"
#include "tests/server/loopback_server.h"
#include "tests/server/program.h"

namespace qirn {
namespace {

using Clock = std::chrono::steady_clock;

// What a kind of book is asked, on port 8008.
struct Kind {
  const char* ext;      // the book file's, with its dot
  const char* journal;  // the journal's
  const char* path;     // the command route
  const char* proc;     // its keyword field
  const char* table;    // where a save's token lands
};
const Kind kAccount = {".wdb", ".wdd", "/Proc", "proc", "Pz"};
const Kind kInventory = {".jdb", ".jdd", "/jxc_Proc", "Proc", "wareno"};

// A save on the book of that name with a token of its own; true when answered as done.
bool Save(LoopbackServer& s, const Kind& k, const std::string& book, const std::string& token) {
  if (&k == &kAccount) {
    Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
    AddVoucher(f, token);
    return s.Proc(f).rfind("OK=", 0) == 0;
  }
  return s.Desktop("/jxc_Proc", {{"DBName", book},
                                 {"Proc", "table_add"},
                                 {"tablename", "wareno"},
                                 {"keyfield", "i_no"},
                                 {"txt", "i_no=" + token},
                                 {"txt", "i_unit=pc"}}) == "R=OK";
}

std::string Command(LoopbackServer& s, const Kind& k, const std::string& book,
                    const std::string& keyword, Form more = {}) {
  Form f = {{"DBName", book}, {k.proc, keyword}};
  f.insert(f.end(), more.begin(), more.end());
  return s.Desktop(k.path, f);
}

// Asks again while the book is busy (an empty reply), as a client does, for as long as a
// loaded machine may keep it busy.
template <class Ask>
std::string Persist(Ask ask) {
  std::string reply;
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while ((reply = ask()).empty() && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return reply;
}

// Where the book stands now: the one name of `names` with a book file ("" when none).
std::string Standing(LoopbackServer& s, const Kind& k, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (FileExists(s.File(n + k.ext))) return n;
  return "";
}

// One operation on the book, moving it among its names; gives the name it stands under after.
using Operation = std::string (*)(LoopbackServer&, const Kind&, const std::string& book);

std::string RenameBook(LoopbackServer& s, const Kind& k, const std::string& book) {
  const std::string to = book == "rb" ? "rb2" : "rb";
  const std::string reply = Persist([&] {
    return Command(s, k, book, "rename_book", {{"newname", to}});
  });
  EXPECT_EQ(reply, "OK");
  return reply == "OK" ? to : book;
}

std::string BookRename(LoopbackServer& s, const Kind& k, const std::string& book) {
  const std::string to = book == "rb" ? "rb2" : "rb";
  const std::string reply = Persist([&] {
    return Command(s, k, book, "Book_Rename", {{"oldname", book}, {"newname", to}});
  });
  EXPECT_NE(reply.find("R=OK"), std::string::npos) << GbkToUtf8(reply);
  EXPECT_FALSE(FileExists(s.File(book + k.ext)));
  return FileExists(s.File(to + k.ext)) ? to : book;
}

// Deleted from the list (marked, then moved aside by a listing), recovered, and given its name
// back.
std::string DeleteFromListAndRecover(LoopbackServer& s, const Kind& k, const std::string& book) {
  EXPECT_EQ(Persist([&] { return Command(s, k, book, "delete_book"); }), "OK");
  const Form list = &k == &kAccount ? Form{} : Form{{"datatype", "jxc"}};
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (FileExists(s.File(book + k.ext)) && Clock::now() < give_up) {
    EXPECT_EQ(s.Desktop("/GetBookNames", list).find(book), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Kept with its log written in, and no longer served under the name it left.
  EXPECT_FALSE(FileExists(s.File(book + k.ext + "-wal")));
  EXPECT_FALSE(Save(s, k, book, "kept"));
  EXPECT_EQ(GbkToUtf8(Command(s, k, book, "fetch_delete_book")), "找回1个");
  const std::string found = book + G("_找回1");
  const std::string reply = Persist([&] {
    return Command(s, k, found, "rename_book", {{"newname", book}});
  });
  EXPECT_EQ(reply, "OK");
  return reply == "OK" ? book : found;
}

std::string Upgrade(LoopbackServer& s, const Kind&, const std::string& book) {
  EXPECT_EQ(Persist([&] {
              return s.Desktop("/DB_CopyTo", {{"DBName", book}, {"ver", "1"}, {"verb", "2"}});
            }),
            "ok");
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", book}, {"proc", "fetch_delete_book"}})), "没有找回")
      << "an upgrade is no deleted book";
  return book;
}

// A year end of another book into this one as its existing next-year book.
std::string YearEndInto(LoopbackServer& s, const Kind&, const std::string& book) {
  if (!FileExists(s.File("yk.wdb"))) EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm("yk")), "R=OK");
  Form f = {{"DBName", "yk"}, {"proc", "Pass_To_Next_All"}, {"period", "1"}};
  for (const char* line :
       {"blNextYear=1", "blYearPass=1", "Operator=admin", "yy=2025", "mm=1", "oldbook=yk"})
    f.push_back({"txt", line});
  f.push_back({"txt", "nextbook=" + book});
  // "0": the next-year book was busy.
  EXPECT_EQ(Persist([&] {
              const std::string reply = s.Proc(f);
              return reply == "0" ? std::string() : reply;
            }),
            "r=1");
  return book;
}

// The book files and journals of the kind in the data folder, by name.
std::set<std::string> FilesEndingIn(LoopbackServer& s, const std::string& ext) {
  std::set<std::string> out;
  for (const DirEntry& e : ListDir(s.root)) {
    if (!e.is_dir && e.name.size() > ext.size() &&
        IsSameText(e.name.substr(e.name.size() - ext.size()), ext))
      out.insert(e.name);
  }
  return out;
}

std::set<std::string> Named(const std::string& file, const std::string& beside,
                            const std::string& ext) {
  std::set<std::string> out = {file};
  if (!beside.empty()) out.insert(beside + ext);
  return out;
}

TEST(BookMoveRace, SavesAnsweredDuringMovesAreAllInTheOneBookThatStands) {
  const struct {
    const char* name;
    const Kind& kind;
    Operation operation;
    const char* beside = "";  // another book of the kind that the operation keeps
  } cases[] = {
      {"rename_book, account book", kAccount, &RenameBook},
      {"rename_book, inventory book", kInventory, &RenameBook},
      {"Book_Rename", kAccount, &BookRename},
      {"the list's delete and recovery, account book", kAccount, &DeleteFromListAndRecover},
      {"the list's delete and recovery, inventory book", kInventory, &DeleteFromListAndRecover},
      {"the upgrade in place", kAccount, &Upgrade},
      {"a year end into it as an existing next-year book", kAccount, &YearEndInto, "yk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Kind& k = c.kind;
    TempDir folder;
    std::set<std::string> acknowledged;
    std::string book = "rb";
    {
      LoopbackServer s(LoopbackServer::OnFolder{folder.path()});
      ASSERT_TRUE(s.started);
      if (&k == &kAccount) {
        ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
      } else {
        ASSERT_NE(s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=a"}}), "");
      }
      // Savers on both names the book takes.
      std::atomic<bool> stop{false};
      std::mutex mu;
      std::vector<std::thread> savers;
      for (int w = 0; w < 4; ++w) {
        savers.emplace_back([&, w] {
          for (long n = 0; !stop.load(); ++n) {
            const std::string token = Numbered(Numbered("T", w) + "x", n);
            if (Save(s, k, n % 3 == 0 ? "rb2" : "rb", token)) {
              std::lock_guard<std::mutex> lock(mu);
              acknowledged.insert(token);
            }
          }
        });
      }
      const auto until = Clock::now() + std::chrono::milliseconds(1500);
      int operations = 0;
      while (Clock::now() < until || operations < 4) {
        book = c.operation(s, k, book);
        ++operations;
        if (HasFailure()) break;
      }
      stop = true;
      for (auto& t : savers) t.join();
      ASSERT_FALSE(HasFailure());
      ASSERT_FALSE(acknowledged.empty()) << "no save was answered: nothing here was raced";

      // The book stands under one name, with its own journal and nothing beside any other name.
      ASSERT_EQ(Standing(s, k, {"rb", "rb2"}), book);
      EXPECT_EQ(FilesEndingIn(s, k.ext), Named(book + k.ext, c.beside, k.ext));
      // No name stays busy: the book takes a save at once, and the list of open books names
      // no file that is gone.
      EXPECT_TRUE(Save(s, k, book, "after"));
      acknowledged.insert("after");
      // A year end into the book leaves it without a journal until its next command (its old
      // one could no longer rebuild it), so the journals are counted after that save.
      EXPECT_EQ(FilesEndingIn(s, k.journal), Named(book + k.journal, c.beside, k.journal));
      for (const std::string& line : s.window->open_books().Lines())
        EXPECT_TRUE(FileExists(line)) << GbkToUtf8(line);
      // An orderly stop leaves no log beside any book.
      s.window->Close();
      EXPECT_TRUE(FilesEndingIn(s, "-wal").empty());
      EXPECT_TRUE(FilesEndingIn(s, "-undo").empty());
    }
    // After a restart, every save answered is in the book.
    {
      LoopbackServer again(LoopbackServer::OnFolder{folder.path()});
      ASSERT_TRUE(again.started);
      EXPECT_EQ(FilesEndingIn(again, k.ext), Named(book + k.ext, c.beside, k.ext));
      EXPECT_EQ(FilesEndingIn(again, k.journal), Named(book + k.journal, c.beside, k.journal));
      EXPECT_TRUE(FilesEndingIn(again, ".aside").empty()) << "a log set aside at start-up";
      again.window->Close();
    }
    const BookRows rows = RowsOfBook(JoinPath(folder.path(), book + k.ext));
    const std::vector<std::string>* table = nullptr;
    for (const auto& [name, table_rows] : rows)
      if (IsSameText(name, k.table)) table = &table_rows;
    ASSERT_NE(table, nullptr) << "no book, or an empty one";
    std::set<std::string> values;
    for (const std::string& row : *table)
      for (const std::string& v : SplitStr("\t", row)) values.insert(Trim(v));
    int missing = 0;
    for (const std::string& token : acknowledged) missing += values.count(token) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0) << "of " << acknowledged.size() << " saves answered";
  }
}

// Books deleted from the list, listed (which moves them aside) and the program killed at once:
// the kept books hold every voucher answered before, and come back whole.
TEST(BookMoveRace, AKillRightAfterAListDeleteKeepsEverySaveAnswered) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  TempDir dir;
  constexpr int kBooks = 6;
  {
    std::unique_ptr<Program> p;
    int port = 0;
    for (int attempt = 0; attempt < 3 && !p; ++attempt) {
      port = FreePort();
      p = std::make_unique<Program>(program, dir.path(), "0," + std::to_string(port) + ",0,0");
      if (p->pid <= 0 || !p->WaitFor(" 8008=" + std::to_string(port) + " ", 1)) p.reset();
    }
    ASSERT_TRUE(p);
    p->DrainOutput();
    auto post = [&](const std::string& path, const Form& form) {
      httplib::Client c("127.0.0.1", port);
      WaitPatiently(c);
      auto r = c.Post(path, FormBody(form), "application/x-www-form-urlencoded");
      return r ? r->body : "<no reply>";
    };
    auto save = [&](int b, int v) {
      const std::string book = Numbered("k", b);
      Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      AddVoucher(f, Numbered(book + "v", v));
      return post("/Proc", f);
    };
    for (int b = 0; b < kBooks; ++b) {
      ASSERT_EQ(post("/CreateDATA", CreateForm(Numbered("k", b))), "R=OK");
      ASSERT_EQ(save(b, 1), "OK=1");
    }
    // The second saves, each book marked at once, then listed: all within moments, before
    // the books are idle.
    for (int b = 0; b < kBooks; ++b) {
      ASSERT_EQ(save(b, 2), "OK=2");
      ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), Numbered("k", b) + ".del"), "del"));
    }
    ASSERT_EQ(post("/GetBookNames", {}), "");
    ::kill(p->pid, SIGKILL);
    ::waitpid(p->pid, nullptr, 0);
    p->ended = true;
  }
  // The books moved with their logs written in: no log stands beside no book, for the start-up
  // to set aside with what it held.
  for (const DirEntry& e : ListDir(dir.path())) {
    const size_t wal = e.name.rfind("-wal");
    if (wal != std::string::npos)
      EXPECT_TRUE(FileExists(JoinPath(dir.path(), e.name.substr(0, wal)))) << e.name;
  }
  LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.Log().find(G("[帐套日志]")), std::string::npos) << GbkToUtf8(s.Log());
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "k0"}, {"proc", "fetch_delete_book"}})), "找回6个");
  for (int b = 0; b < kBooks; ++b) {
    const std::string book = Numbered("k", b) + G("_找回1");
    for (int v = 1; v <= 2; ++v) {
      EXPECT_NE(s.Proc({{"DBName", book},
                        {"proc", "GetPZ"},
                        {"pztype", "0"},
                        {"period", "1"},
                        {"pzh", Numbered("", v)}})
                    .find(Numbered(Numbered("k", b) + "v", v)),
                std::string::npos)
          << b << " " << v;
    }
  }
}

}  // namespace
}  // namespace qirn
