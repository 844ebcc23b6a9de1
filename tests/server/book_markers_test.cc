// The marker of the list's delete over loopback HTTP: it marks only the kind of book its delete
// named, so that the other kind's book of the name stays listed and whole; a marker of an
// earlier version is still read; and a rename or a recovery onto a name whose marker marks no
// book of its kind takes no mark.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// The two kinds of book, each as its client makes, changes, reads and lists it.
struct Kind {
  const char* what;
  const char* route;  // the dispatcher's
  const char* proc;   // its keyword field
  const char* ext;

  std::string Make(LoopbackServer& s, const std::string& book) const {
    return IsInventory() ? s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=a"}})
                         : s.Desktop("/CreateDATA", CreateForm(book));
  }
  // Saves `text` in the book: a voucher, or goods of that code. "OK" when saved.
  std::string Save(LoopbackServer& s, const std::string& book, const std::string& text) const {
    if (!IsInventory()) {
      Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
      AddVoucher(f, text);
      const std::string r = s.Proc(f);
      return r.rfind("OK=", 0) == 0 ? "OK" : r;
    }
    const std::string r = Run(s, book, "table_add",
                              {{"tablename", "wareno"},
                               {"keyfield", "i_no"},
                               {"txt", "i_no=" + text},
                               {"txt", "i_unit=pc"}});
    return r == "R=OK" ? "OK" : r;
  }
  // Whether the book holds what Save saved.
  bool Holds(LoopbackServer& s, const std::string& book, const std::string& text) const {
    if (IsInventory())
      return Run(s, book, "get_field_value",
                 {{"tablename", "wareno"},
                  {"keyfield", "i_no"},
                  {"keyvalue", text},
                  {"field", "i_unit"}}) == "pc";
    for (const char* no : {"1", "2"}) {
      const std::string v = Run(s, book, "GetPZ", {{"pztype", "0"}, {"period", "1"}, {"pzh", no}});
      if (v.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string List(LoopbackServer& s) const {
    return s.Desktop("/GetBookNames", IsInventory() ? Form{{"datatype", "jxc"}} : Form{});
  }
  std::string Run(LoopbackServer& s, const std::string& book, const char* keyword,
                  Form fields) const {
    fields.insert(fields.begin(), {proc, keyword});
    fields.insert(fields.begin(), {"DBName", book});
    return s.Desktop(route, fields);
  }
  bool IsInventory() const { return std::string(ext) == "jdb"; }
};

const Kind kAccount = {"account book", "/Proc", "proc", "wdb"};
const Kind kInventory = {"inventory book", "/jxc_Proc", "Proc", "jdb"};

// A delete whose keep cannot be made (a folder stands under the kept name) leaves a marker of
// its own kind: the other kind's book of the name stays listed and takes its saves, while the
// deleted one is found as a missing book; once the keep can be made, the next listing of its
// kind keeps it, and it comes back whole.
TEST(DeleteMarkers, AMarkerMarksOnlyTheKindItsDeleteNamed) {
  const std::pair<Kind, Kind> kOrders[] = {{kAccount, kInventory}, {kInventory, kAccount}};
  for (const auto& [deleted, other] : kOrders) {
    SCOPED_TRACE(deleted.what);
    LoopbackServer s;
    ASSERT_TRUE(s.started);
    for (const Kind& k : {deleted, other}) {
      ASSERT_EQ(k.Make(s, "x"), "R=OK");
      ASSERT_EQ(k.Save(s, "x", "BEFORE"), "OK");
    }
    ASSERT_TRUE(ForceDirectories(s.File("x._db")));
    ASSERT_EQ(deleted.Run(s, "x", "delete_book", {}), "OK");
    EXPECT_EQ(ReadWholeFile(s.File("x.del")), std::string("del\r\n") + deleted.ext + "\r\n");

    for (int twice = 0; twice < 2; ++twice) {  // each listing leaves it so
      EXPECT_EQ(other.List(s), "x");
      EXPECT_EQ(deleted.List(s), "");
    }
    EXPECT_EQ(other.Save(s, "x", "AFTER"), "OK");
    EXPECT_EQ(deleted.Save(s, "x", "AFTER"), deleted.Save(s, "nosuch", "AFTER"));
    EXPECT_EQ(s.Desktop("/BookExists", {{"DBName", "x"}}), deleted.IsInventory() ? "R=1" : "R=0");

    ASSERT_TRUE(RemoveEmptyDir(s.File("x._db")));
    EXPECT_EQ(deleted.List(s), "");
    EXPECT_TRUE(FileExists(s.File("x._db")));
    EXPECT_FALSE(FileExists(s.File("x.del")));
    EXPECT_EQ(other.List(s), "x");
    EXPECT_TRUE(other.Holds(s, "x", "BEFORE"));
    EXPECT_TRUE(other.Holds(s, "x", "AFTER"));

    EXPECT_EQ(GbkToUtf8(deleted.Run(s, "x", "fetch_delete_book", {})), "找回1个");
    const std::string found = G("x_找回1");
    EXPECT_TRUE(deleted.Holds(s, found, "BEFORE"));
    EXPECT_FALSE(deleted.Holds(s, found, "AFTER"));
    EXPECT_EQ(GbkToUtf8(other.Run(s, "x", "fetch_delete_book", {})), "没有找回");
    EXPECT_EQ(other.List(s), "x");
  }
}

// A marker an earlier version wrote ("del", naming no kind) marks the books of its name of both
// kinds, as it always did: each kind's listing keeps its own, and each comes back whole.
TEST(DeleteMarkers, AMarkerOfAnEarlierVersionMarksBothKinds) {
  TempDir dir;
  {
    LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(s.started);
    for (const Kind& k : {kAccount, kInventory}) {
      ASSERT_EQ(k.Make(s, "x"), "R=OK");
      ASSERT_EQ(k.Save(s, "x", "BEFORE"), "OK");
    }
  }
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "x.del"), "del"));
  LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(s.started);
  for (const Kind& k : {kAccount, kInventory})
    EXPECT_EQ(k.Save(s, "x", "AFTER"), k.Save(s, "nosuch", "AFTER")) << k.what;
  EXPECT_EQ(kAccount.List(s), "");
  EXPECT_EQ(ReadWholeFile(s.File("x.del")), "del\r\njdb\r\n");  // the inventory book's still
  EXPECT_EQ(kInventory.List(s), "");
  EXPECT_FALSE(FileExists(s.File("x.del")));
  // The inventory book was kept second, beside the account book kept under its name.
  EXPECT_TRUE(FileExists(s.File("x._db")));
  EXPECT_TRUE(FileExists(s.File("x_2._db")));
  for (const auto& [k, found] :
       {std::pair{kAccount, "x_找回1"}, std::pair{kInventory, "x_2_找回1"}}) {
    EXPECT_EQ(GbkToUtf8(k.Run(s, "x", "fetch_delete_book", {})), "找回1个") << k.what;
    EXPECT_TRUE(k.Holds(s, G(found), "BEFORE")) << k.what;
  }
}

// A rename or a recovery onto a name under which a marker stands that marks no book of its
// kind (one left over, or one that marks the other kind's book standing there) takes the name
// unmarked: the book is listed and takes its saves, and the other kind's book stays marked.
TEST(DeleteMarkers, ARenameOrRecoveryOntoAMarkedNameTakesNoMark) {
  const struct {
    const char* door;
    const Kind& kind;
    bool recovery;
    std::function<std::string(LoopbackServer&, const Kind&)> run;
    std::string done;
  } kDoors[] = {
      {"rename_book", kAccount, false,
       [](LoopbackServer& s, const Kind& k) {
         return k.Run(s, "y", "rename_book", {{"newname", "x"}});
       },
       "OK"},
      {"rename_book", kInventory, false,
       [](LoopbackServer& s, const Kind& k) {
         return k.Run(s, "y", "rename_book", {{"newname", "x"}});
       },
       "OK"},
      {"Book_Rename", kAccount, false,
       [](LoopbackServer& s, const Kind& k) {
         const std::string r = k.Run(s, "y", "Book_Rename", {{"oldname", "y"}, {"newname", "x"}});
         return r.find("R=OK") != std::string::npos ? "OK" : r;
       },
       "OK"},
      {"fetch_delete_book", kAccount, true,
       [](LoopbackServer& s, const Kind& k) { return k.Run(s, "y", "fetch_delete_book", {}); },
       G("找回1个")},
      {"fetch_delete_book", kInventory, true,
       [](LoopbackServer& s, const Kind& k) { return k.Run(s, "y", "fetch_delete_book", {}); },
       G("找回1个")},
  };
  for (const auto& d : kDoors) {
    const Kind& other = d.kind.IsInventory() ? kAccount : kInventory;
    for (const bool other_stands : {false, true}) {
      SCOPED_TRACE(std::string(d.door) + " of an " + d.kind.what +
                   (other_stands ? ", the other kind's book marked" : ", a marker left over"));
      LoopbackServer s;
      ASSERT_TRUE(s.started);
      ASSERT_EQ(d.kind.Make(s, "y"), "R=OK");
      ASSERT_EQ(d.kind.Save(s, "y", "OWN"), "OK");
      if (d.recovery) {
        ASSERT_EQ(d.kind.Run(s, "y", "delete_book", {}), "OK");
      }
      const std::string taken = d.recovery ? G("y_找回1") : "x";
      if (other_stands) {
        ASSERT_EQ(other.Make(s, taken), "R=OK");
      }
      ASSERT_TRUE(WriteWholeFile(s.File(taken + ".del"), "del"));

      EXPECT_EQ(d.run(s, d.kind), d.done);
      EXPECT_EQ(d.kind.List(s), taken);
      EXPECT_TRUE(d.kind.Holds(s, taken, "OWN"));
      EXPECT_EQ(d.kind.Save(s, taken, "NEW"), "OK");
      EXPECT_EQ(other.List(s), "");
      EXPECT_FALSE(FileExists(s.File(taken + ".del")));
    }
  }
}

}  // namespace
}  // namespace qirn
