// Books deleted from the list, kept, recovered and renamed, as the server finds them: what a
// kill left of a keep, a recovery or an upgrade is finished or undone at the start-up, no
// marker outlives its book, a marked book is answered as a missing one, and a rename never
// takes a name another request holds nor a journal that is not its book's.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/file_seam.h"
#include "server/dispatch/book_pool.h"
#include "tests/server/loopback_server.h"
#include "tests/support/passing_files.h"

namespace qirn {
namespace {

// The files of a book folder that a book's moves touch, by name (UTF-8), with their bytes.
std::map<std::string, std::string> BookFilesOf(const std::string& folder) {
  static const char* const kExts[] = {"wdb", "wdd", "jdb",   "jdd", "_db",        "_dd",
                                      "_ub", "del", "aside", "_mv", "wdb_upgrade"};
  std::map<std::string, std::string> out;
  for (const DirEntry& e : ListDir(folder)) {
    bool ours = false;
    for (const char* ext : kExts) ours = ours || IsSameText(folder_walk::ExtOf(e.name), ext);
    if (!e.is_dir && ours) out[GbkToUtf8(e.name)] = ReadWholeFile(JoinPath(folder, e.name));
  }
  return out;
}

std::string Shown(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "=" + bytes + "; ";
  return out;
}

Form Voucher(const std::string& book, const std::string& memo) {
  Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(f, memo);
  return f;
}

std::string FirstVoucher(LoopbackServer& s, const std::string& book) {
  return s.Proc(
      {{"DBName", book}, {"proc", "GetPZ"}, {"pztype", "0"}, {"period", "1"}, {"pzh", "1"}});
}

// Folders as a kill of this version or an earlier one left them (without a move's plan), run
// through a start-up and a listing: each book ends whole under one name with its own journal,
// kept or standing, and no marker or set-aside journal is left.
TEST(DeletedBooks, WhatAKillLeftEndsAsItWasOrDoneAtTheNextStart) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    Files before, after;
  } kFixtures[] = {
      {"a keep killed after its book moved",
       {{"a._db", "BOOK A"}, {"a.del", "del"}, {"a.wdd", "JOURNAL A"}},
       {{"a._db", "BOOK A"}, {"a._dd", "JOURNAL A"}}},
      {"the same, kept under a number as its name was taken",
       {{"c._db", "OLD C"},
        {"c._dd", "OLD JOURNAL C"},
        {"c_2._db", "BOOK C"},
        {"c.del", "del"},
        {"c.wdd", "JOURNAL C"}},
       {{"c._db", "OLD C"},
        {"c._dd", "OLD JOURNAL C"},
        {"c_2._db", "BOOK C"},
        {"c_2._dd", "JOURNAL C"}}},
      {"a recovery killed after its journal moved",
       {{"r._db", "BOOK R"}, {"r_找回1.wdd", "JOURNAL R"}},
       {{"r._db", "BOOK R"}, {"r._dd", "JOURNAL R"}}},
      {"a marker beside no book", {{"x.del", "del"}}, {}},
      {"an upgrade cut short beside an older deleted book",
       {{"u.wdb_upgrade", "part"}, {"u._ub", "BOOK U"}, {"u._db", "DELETED U"}},
       {{"u.wdb", "BOOK U"}, {"u._db", "DELETED U"}}},
      {"an upgrade's kept book alone", {{"v._ub", "BOOK V"}}, {{"v.wdb", "BOOK V"}}},
      {"a journal alone beside a kept book that has its own",
       {{"j._db", "BOOK J"}, {"j._dd", "JOURNAL J"}, {"j.wdd", "STRAY"}},
       {{"j._db", "BOOK J"}, {"j._dd", "JOURNAL J"}, {"j.wdd.aside", "STRAY"}}},
  };
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    for (const auto& [name, bytes] : f.before)
      ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), Utf8ToGbk(name)), bytes));
    LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(s.started);
    s.Desktop("/GetBookNames", {});
    const std::map<std::string, std::string> after(f.after.begin(), f.after.end());
    EXPECT_EQ(Shown(BookFilesOf(dir.path())), Shown(after));
  }

  // A book made under the name of a marker left over stays listed with its saves: the marker
  // gone at the start-up, or (put there while the server runs) when the book is made.
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "x.del"), "del"));
  LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(s.started);
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "y.del"), "del"));
  for (const std::string book : {"x", "y"}) {
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
    EXPECT_EQ(s.Proc(Voucher(book, "SAVED" + book)), "OK=1");
  }
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "x\r\ny");
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "x\r\ny");
  for (const std::string book : {"x", "y"})
    EXPECT_NE(FirstVoucher(s, book).find("SAVED" + book), std::string::npos) << book;
  EXPECT_FALSE(FileExists(s.File("x.del")));
  EXPECT_FALSE(FileExists(s.File("y.del")));
}

// The status lines logged since `from` lines were held, each without its time, the name
// `book` written as `as`.
std::string LinesSince(LoopbackServer& s, size_t from, const std::string& book,
                       const std::string& as) {
  const std::vector<std::string> held = s.window->log().Held();
  std::string out;
  for (size_t i = from; i < held.size(); ++i) {
    std::string line = held[i];
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') line.erase(0, line.find('['));
    out += line + "\n";
  }
  for (size_t at = 0; (at = out.find(book, at)) != std::string::npos; at += as.size())
    out.replace(at, book.size(), as);
  return out;
}

// The body port 8009 gives for a GET of `target`.
std::string BrowserGet(LoopbackServer& s, const std::string& target) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Get(target);
  return r ? r->body : std::string("<no reply>");
}

// A book whose marker stands (a delete that could not keep it, or one of an earlier version
// before a restart) takes no command: every port answers and logs as for a book that is not
// there, be it asked whether it exists, downloaded, opened, upgraded, reported on or renamed.
// The next listing keeps it as it was, and it comes back with what it held.
TEST(DeletedBooks, AMarkedBookIsAnsweredAsAMissingOne) {
  TempDir dir;
  {
    LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("markedacc")), "R=OK");
    ASSERT_EQ(s.Proc(Voucher("markedacc", "BEFORE")), "OK=1");
    ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "markedinv"}, {"txt", "op_name=a"}}), "R=OK");
  }
  for (const char* marker : {"markedacc.del", "markedinv.del"})
    ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), marker), "del"));
  LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(s.started);
  const auto page = [](LoopbackServer& s, const std::string& target) {
    return BrowserGet(s, target);
  };
  const struct {
    const char* name;
    std::string (*ask)(LoopbackServer&, const std::string& book);
    const char* book;
  } kAsks[] = {
      {"a voucher saved on port 8008",
       [](LoopbackServer& s, const std::string& b) { return s.Proc(Voucher(b, "AFTER")); },
       "markedacc"},
      {"a voucher saved on port 8009",
       [](LoopbackServer& s, const std::string& b) {
         return s.Web("/web_proc", Voucher(b, "AFTER"));
       },
       "markedacc"},
      {"the book opened",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/OPENDATA", {{"DBName", b}});
       },
       "markedacc"},
      {"goods added to an inventory book",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/jxc_Proc", {{"DBName", b},
                                        {"Proc", "table_add"},
                                        {"tablename", "wareno"},
                                        {"keyfield", "i_no"},
                                        {"txt", "i_no=AFTER"},
                                        {"txt", "i_unit=pc"}});
       },
       "markedinv"},
      {"asked whether it exists",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/BookExists", {{"DBName", b}});
       },
       "markedacc"},
      {"the book downloaded",
       [](LoopbackServer& s, const std::string& b) {
         return BrowserGet(s, "/download_book?gpname=&filename=" + b);
       },
       "markedacc"},
      {"the inventory book downloaded",
       [](LoopbackServer& s, const std::string& b) {
         return BrowserGet(s, "/download_book?gpname=&ext=jdb&filename=" + b);
       },
       "markedinv"},
      {"its journal downloaded",
       [](LoopbackServer& s, const std::string& b) {
         return BrowserGet(s, "/download_book_bak?gpname=&filename=" + b);
       },
       "markedacc"},
      {"the book opened on port 8009",
       [](LoopbackServer& s, const std::string& b) {
         return s.Web("/Web_OpenData", {{"DBName", b}});
       },
       "markedacc"},
      {"the inventory book opened",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/JXC_OPENDATA", {{"DBName", b}});
       },
       "markedinv"},
      {"the book upgraded in place",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/DB_CopyTo", {{"DBName", b}, {"ver", "9"}, {"verb", "9"}});
       },
       "markedacc"},
      {"a statement of the book",
       [](LoopbackServer& s, const std::string& b) {
         return s.Web("/Web_report_zcfz", {{"DBName", b}, {"period", "1"}});
       },
       "markedacc"},
      {"the book renamed",
       [](LoopbackServer& s, const std::string& b) {
         return s.Proc({{"DBName", b}, {"proc", "rename_book"}, {"newname", "renamed"}});
       },
       "markedacc"},
      {"the inventory book renamed",
       [](LoopbackServer& s, const std::string& b) {
         return s.Desktop("/jxc_Proc", {{"DBName", b}, {"Proc", "rename_book"}, {"newname", "renamed"}});
       },
       "markedinv"},
  };
  for (const auto& a : kAsks) {
    SCOPED_TRACE(a.name);
    size_t from = s.window->log().Held().size();
    const std::string missing = a.ask(s, "nosuch");
    const std::string missing_lines = LinesSince(s, from, "nosuch", "nosuch");
    from = s.window->log().Held().size();
    const std::string marked = a.ask(s, a.book);
    EXPECT_EQ(marked, missing);
    EXPECT_EQ(LinesSince(s, from, a.book, "nosuch"), missing_lines);
  }
  // The pages' port marks the empty answer as a gone book's, as it marks a missing one's.
  httplib::Headers h;
  EXPECT_EQ(s.Web("/web_proc", Voucher("markedacc", "AFTER"), &h), "");
  EXPECT_EQ(h.count("X-Book-Gone") ? h.find("X-Book-Gone")->second : "<none>", "1");
  for (const char* target :
       {"/WX_Main?GPName=&DBName=%s&id=u9", "/jxc/wx/WX_Main?GPName=&DBName=%s&id=u9"}) {
    const std::string book =
        std::string(target).find("jxc") != std::string::npos ? "markedinv" : "markedacc";
    std::string t = target;
    const std::string missing = page(s, t.replace(t.find("%s"), 2, "nosuch"));
    t = target;
    std::string marked = page(s, t.replace(t.find("%s"), 2, book));
    for (size_t at = 0; (at = marked.find(book, at)) != std::string::npos;)
      marked.replace(at, book.size(), "nosuch");
    EXPECT_EQ(marked, missing) << target;
  }
  EXPECT_FALSE(FileExists(s.File("renamed.wdb")));
  EXPECT_FALSE(FileExists(s.File("renamed.jdb")));
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "markedacc"}, {"proc", "fetch_delete_book"}})), "找回1个");
  const std::string found = G("markedacc_找回1");
  EXPECT_NE(FirstVoucher(s, found).find("BEFORE"), std::string::npos);
  EXPECT_EQ(s.Proc({{"DBName", found}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}), "1");
}

// A disk on which no file can be made or renamed under a name of the given endings (a full or
// failing disk, as the book's keep or its marker meets it): every other call passes.
class RefusingFiles final : public PassingFiles {
 public:
  explicit RefusingFiles(std::vector<std::string> endings) : endings_(std::move(endings)) {}
  int Open(const std::string& p, int f, mode_t m) override {
    return (f & O_CREAT) && Refused(p) ? Fail() : PassingFiles::Open(p, f, m);
  }
  int Rename(const std::string& a, const std::string& b, bool n) override {
    return Refused(b) ? Fail() : PassingFiles::Rename(a, b, n);
  }
  int LinkUnnamed(int fd, const std::string& p) override {
    return Refused(p) ? Fail() : PassingFiles::LinkUnnamed(fd, p);
  }

 private:
  bool Refused(const std::string& path) const {
    for (const std::string& e : endings_)
      if (path.size() >= e.size() && IsSameText(path.substr(path.size() - e.size()), e)) return true;
    return false;
  }
  static int Fail() {
    errno = EIO;
    return -1;
  }
  std::vector<std::string> endings_;
};

// The seam in place for a scope.
struct SeamInPlace {
  explicit SeamInPlace(FileSeam& seam) { SetFileSeam(&seam); }
  ~SeamInPlace() { SetFileSeam(nullptr); }
};

// A list delete whose keep cannot be made leaves the book marked, told deleted: no list shows
// it, no request finds it, and the first listing once the disk takes the keep keeps it as it
// was. One that can neither keep nor mark the book is not told done, and the book stays as it
// was, listed and taking commands.
TEST(DeletedBooks, ADeleteWhoseKeepFailsLeavesTheBookMarkedOrAsItWas) {
  const struct {
    const char* name;
    std::vector<std::string> refused;
    const char* reply;
    bool marked;
  } kDisks[] = {
      {"the keep refused", {"._db"}, "OK", true},
      {"the keep and the marker refused", {"._db", ".del"}, "", false},
  };
  for (const auto& d : kDisks) {
    SCOPED_TRACE(d.name);
    LoopbackServer s;
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
    ASSERT_EQ(s.Proc(Voucher("k", "BEFORE")), "OK=1");
    {
      RefusingFiles disk(d.refused);
      SeamInPlace in_place(disk);
      EXPECT_EQ(s.Proc({{"DBName", "k"}, {"proc", "delete_book"}}), d.reply);
      EXPECT_EQ(FileExists(s.File("k.del")), d.marked);
      EXPECT_TRUE(FileExists(s.File("k.wdb")));
      EXPECT_TRUE(FileExists(s.File("k.wdd")));  // the journal moved first went back
      EXPECT_FALSE(FileExists(s.File("k._dd")));
      EXPECT_FALSE(FileExists(s.File("k.wdb._mv")));
      // Listed and asked for while the keep still fails.
      EXPECT_EQ(s.Desktop("/GetBookNames", {}), d.marked ? "" : "k");
      EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", "k"}}), d.marked ? "R=0" : "R=1");
      EXPECT_EQ(s.Proc(Voucher("k", "AFTER")), d.marked ? s.Proc(Voucher("nosuch", "AFTER"))
                                                         : "OK=2");
    }
    if (!d.marked) {
      EXPECT_NE(FirstVoucher(s, "k").find("BEFORE"), std::string::npos);
      continue;
    }
    EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");
    EXPECT_FALSE(FileExists(s.File("k.wdb")));
    EXPECT_FALSE(FileExists(s.File("k.del")));
    EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "k"}, {"proc", "fetch_delete_book"}})), "找回1个");
    EXPECT_NE(FirstVoucher(s, G("k_找回1")).find("BEFORE"), std::string::npos);
    EXPECT_EQ(FirstVoucher(s, G("k_找回1")).find("AFTER"), std::string::npos);
  }
}

// A book deleted under another letter case than it is stored in is kept, and brought back,
// under its own spelling, with its journal.
TEST(DeletedBooks, ABookDeletedInAnotherLetterCaseKeepsItsSpelling) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("Ab1")), "R=OK");
  ASSERT_EQ(s.Proc(Voucher("Ab1", "KEPT")), "OK=1");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "Cd2"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_NE(s.Desktop("/jxc_Proc", {{"DBName", "Cd2"}, {"Proc", "table_add"}, {"tablename", "wareno"},
                                    {"keyfield", "i_no"}, {"txt", "i_no=KEPT"}, {"txt", "i_unit=pc"}})
                .find("OK"),
            std::string::npos);
  ASSERT_EQ(s.Proc({{"DBName", "AB1"}, {"proc", "delete_book"}}), "OK");
  ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "cD2"}, {"Proc", "delete_book"}}), "OK");
  std::string names;
  for (const auto& [name, bytes] : BookFilesOf(s.root)) names += name + " ";
  EXPECT_EQ(names, "Ab1._db Ab1._dd Cd2._db Cd2._dd ");

  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "AB1"}, {"proc", "fetch_delete_book"}})), "找回1个");
  EXPECT_EQ(GbkToUtf8(s.Desktop("/jxc_Proc", {{"DBName", "CD2"}, {"Proc", "fetch_delete_book"}})),
            "找回1个");
  names.clear();
  for (const auto& [name, bytes] : BookFilesOf(s.root)) names += name + " ";
  EXPECT_EQ(names, "Ab1_找回1.wdb Ab1_找回1.wdd Cd2_找回1.jdb Cd2_找回1.jdd ");
  EXPECT_NE(FirstVoucher(s, G("Ab1_找回1")).find("KEPT"), std::string::npos);
}

// A name of dots and spaces alone would make a book that no list shows (". " is the hidden file
// ". .wdb"): it is refused as every name the file layer cannot show, and nothing is made.
TEST(BookNames, ANameOfDotsAndSpacesMakesNoBook) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  for (const std::string name : {". ", " ", " . ", ". . "}) {
    SCOPED_TRACE("[" + name + "]");
    EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm(name)), "");
    s.Desktop("/Jxc_NewDATA", {{"DBName", name}, {"txt", "op_name=a"}});
    EXPECT_EQ(s.Proc(Voucher(name, "NONE")), "");
    EXPECT_EQ(Shown(BookFilesOf(s.root)), "");
    EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", name}}), "R=0");
  }
}

// A deleted book is kept for 30 days from its delete, however long before it was last
// written: the listings after the delete leave it to be brought back.
TEST(KeptBookRecovery, ABookUnwrittenForMonthsIsKeptFromItsDelete) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("old")), "R=OK");
  ASSERT_EQ(s.Proc(Voucher("old", "LONGAGO")), "OK=1");
  s.Settle();
  for (const char* file : {"old.wdb", "old.wdd"})
    ASSERT_TRUE(SetFileDateTime(s.File(file), Now() - 90));
  ASSERT_EQ(s.Proc({{"DBName", "old"}, {"proc", "delete_book"}}), "OK");
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "old"}, {"proc", "fetch_delete_book"}})), "找回1个");
  EXPECT_NE(FirstVoucher(s, G("old_找回1")).find("LONGAGO"), std::string::npos);
}

// Both kinds keep their deleted books as "._db" in the one folder they share by default: each
// kind's recovery brings back its own books alone, under its own extension, and leaves the other
// kind's kept for that kind's recovery.
TEST(KeptBookRecovery, EachKindBringsBackItsOwnBooksAlone) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("acc")), "R=OK");
  ASSERT_EQ(s.Proc(Voucher("acc", "KEPT")), "OK=1");
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "inv"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_EQ(s.Proc({{"DBName", "acc"}, {"proc", "delete_book"}}), "OK");
  ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "inv"}, {"Proc", "delete_book"}}), "OK");
  ASSERT_TRUE(FileExists(s.File("acc._db")));
  ASSERT_TRUE(FileExists(s.File("inv._db")));

  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", "acc"}, {"proc", "fetch_delete_book"}})), "找回1个");
  EXPECT_TRUE(FileExists(s.File(G("acc_找回1.wdb"))));
  EXPECT_FALSE(FileExists(s.File(G("inv_找回1.wdb"))));
  EXPECT_TRUE(FileExists(s.File("inv._db")));
  EXPECT_EQ(GbkToUtf8(s.Desktop("/jxc_Proc", {{"DBName", "inv"}, {"Proc", "fetch_delete_book"}})),
            "找回1个");
  EXPECT_TRUE(FileExists(s.File(G("inv_找回1.jdb"))));
  EXPECT_FALSE(FileExists(s.File("inv._db")));
  EXPECT_NE(FirstVoucher(s, G("acc_找回1")).find("KEPT"), std::string::npos);
}

// A rename to a name whose slot a running command holds (a create of that name, say) takes
// nothing of it: the rename fails as a failed rename does, the book stays under its name, and
// the other request's slot stays taken under its own name until that request lets it go.
TEST(BookRenames, ANameAnotherRequestHoldsIsNeverTaken) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("Y")), "R=OK");
  ASSERT_EQ(s.Proc(Voucher("Y", "KEPT")), "OK=1");
  FinBookPool& pool = s.books->fin_pool();
  const std::string n = s.File("N.wdb");
  int slot = -1;
  bool bound = false;
  ASSERT_EQ(pool.Acquire("", "N", n, Now(), true, slot, &bound), FinBookPool::Take::kTaken);
  ASSERT_TRUE(bound);

  EXPECT_NE(s.Proc({{"DBName", "Y"}, {"proc", "Book_Rename"}, {"oldname", "Y"}, {"newname", "N"}})
                .find("R=OK"),
            std::string::npos);
  EXPECT_NE(s.Log().find(G("不能更改")), std::string::npos);
  EXPECT_TRUE(FileExists(s.File("Y.wdb")));
  EXPECT_FALSE(FileExists(n));
  EXPECT_TRUE(pool.book(slot).InUse.load());
  EXPECT_EQ(pool.book(slot).DBName, "N");
  EXPECT_EQ(pool.Find(n, Now()), slot);
  EXPECT_NE(FirstVoucher(s, "Y").find("KEPT"), std::string::npos);

  pool.FreeTaken(slot);  // the command ends, having made nothing
  EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm("N")), "R=OK");
}

// A journal standing alone under the new name (what a cut left of a book deleted or renamed
// away) is set aside by either rename, never deleted nor taken up: the renamed book goes on
// with its own.
TEST(BookRenames, BothRenamesSetAsideAJournalAloneUnderTheNewName) {
  const struct {
    const char* name;
    const char* route;
    Form (*create)(const std::string& book);
    Form (*change)(const std::string& book);
    Form rename;
    const char* ext;  // the journal's
  } kRenames[] = {
      {"rename_book of an account book",
       "/Proc",
       [](const std::string& b) { return CreateForm(b); },
       [](const std::string& b) { return Voucher(b, "OWN"); },
       {{"DBName", "from"}, {"proc", "rename_book"}, {"newname", "to"}},
       ".wdd"},
      {"Book_Rename",
       "/Proc",
       [](const std::string& b) { return CreateForm(b); },
       [](const std::string& b) { return Voucher(b, "OWN"); },
       {{"DBName", "from"}, {"proc", "Book_Rename"}, {"oldname", "from"}, {"newname", "to"}},
       ".wdd"},
      {"rename_book of an inventory book",
       "/jxc_Proc",
       [](const std::string& b) {
         return Form{{"DBName", b}, {"txt", "op_name=a"}};
       },
       [](const std::string& b) {
         return Form{{"DBName", b},        {"Proc", "table_add"}, {"tablename", "wareno"},
                     {"keyfield", "i_no"}, {"txt", "i_no=OWN"},   {"txt", "i_unit=pc"}};
       },
       {{"DBName", "from"}, {"Proc", "rename_book"}, {"newname", "to"}},
       ".jdd"},
  };
  for (const auto& r : kRenames) {
    SCOPED_TRACE(r.name);
    LoopbackServer s;
    ASSERT_TRUE(s.started);
    const bool inventory = std::string(r.ext) == ".jdd";
    ASSERT_EQ(s.Desktop(inventory ? "/Jxc_NewDATA" : "/CreateDATA", r.create("from")), "R=OK");
    ASSERT_NE(s.Desktop(r.route, r.change("from")).find("OK"), std::string::npos);
    ASSERT_TRUE(WriteWholeFile(s.File(std::string("to") + r.ext), "LONE"));
    EXPECT_NE(s.Desktop(r.route, r.rename).find("OK"), std::string::npos);
    EXPECT_TRUE(FileExists(s.File(inventory ? "to.jdb" : "to.wdb")));
    EXPECT_EQ(ReadWholeFile(s.File(std::string("to") + r.ext + ".aside")), "LONE");
    const std::string journal = ReadWholeFile(s.File(std::string("to") + r.ext));
    EXPECT_NE(journal.find("OWN"), std::string::npos);
    EXPECT_EQ(journal.find("LONE"), std::string::npos);
  }
}

}  // namespace
}  // namespace qirn
