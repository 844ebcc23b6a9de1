// Book names that no list would show (a name beginning with "." is a hidden file): every door
// that makes, renames, imports or hands over a book refuses them as it refuses any bad name,
// and a book an earlier version left under such a name stays reachable and is never lost.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "server/routes/upload_routes.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// Builds a SavePZ form for voucher type 0, period 1 of the named book, and AddVoucher adds the
// voucher's lines with the memo, so a later GetPZ reply can be searched for that memo.
Form Voucher(const std::string& book, const std::string& memo) {
  Form f = {{"DBName", book}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  AddVoucher(f, memo);
  return f;
}

// Asks for voucher number no in the same type 0, period 1 that Voucher saves into, so a memo saved
// there turns up in this reply.
std::string VoucherText(LoopbackServer& s, const std::string& book, const std::string& no) {
  return s.Proc(
      {{"DBName", book}, {"proc", "GetPZ"}, {"pztype", "0"}, {"period", "1"}, {"pzh", no}});
}

// A server with the upload port's routes too.
struct WithUploads : LoopbackServer {
  // The last constructor argument installs the upload routes on the window with the book service's
  // folders, which gives Upload below a port to post to.
  WithUploads()
      : LoopbackServer(false, 8, "", {},
                       [](MainWindow& w, BookService& b) { InstallUploadRoutes(w, b.folders()); }) {
  }
  // Returns the reply body, or "<no reply>" when the request fails, so a failed post shows up as a
  // plain mismatch in the test's EXPECT_EQ.
  std::string Upload(const std::string& target) {
    httplib::Client c("127.0.0.1", window->BoundPort(kPort8010));
    WaitPatiently(c);
    auto r = c.Post(target, Multipart("x", "BOOK"), "multipart/form-data; boundary=XyZ");
    return r ? r->body : "<no reply>";
  }
};

TEST(BookNames, ANameBeginningWithADotMakesNoBookOnAnyDoor) {
  WithUploads s;
  ASSERT_TRUE(s.started);
  // src is an accounting book holding one voucher; CreateDATA_From copies from it, and the rename,
  // carry-forward and CreateFin_Pass doors act on it.
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("src")), "R=OK");
  ASSERT_EQ(s.Proc(Voucher("src", "KEPT")), "OK=1");
  // inv is an inventory book with one ware row, which the inventory rename and Out_book doors act
  // from.
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "inv"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "inv"}, {"Proc", "table_add"},
                                    {"tablename", "wareno"}, {"keyfield", "i_no"},
                                    {"txt", "i_no=KEPT"}, {"txt", "i_unit=pc"}}),
            "R=OK");
  // Settle runs before the tree is taken so pending writes are on disk, and the same tree at the
  // end shows no door left even a partial file.
  s.Settle();
  const auto before = DataTree(s.root);

  // A door that gives no refusal keeps the empty default string, so it must answer a bad name with
  // an empty reply; door names only label failures.
  const struct {
    const char* door;
    std::function<std::string(const std::string& name)> send;
    std::string refusal;
  } kDoors[] = {
      {"/CreateDATA",
       [&](const std::string& n) { return s.Desktop("/CreateDATA", CreateForm(n)); }},
      {"/Web_CreateDATA",
       [&](const std::string& n) { return s.Web("/Web_CreateDATA", CreateForm(n)); }},
      {"/CreateDATA_From",
       [&](const std::string& n) {
         return s.Desktop("/CreateDATA_From", {{"gpname", ""},
                                               {"oldbook", "src"},
                                               {"newbook", n},
                                               {"ver", "1"},
                                               {"verb", "2"},
                                               {"bgyear", "2025"},
                                               {"bgmon", "1"},
                                               {"op_name", "admin"},
                                               {"op_pass", "SECRETPW"}});
       }},
      {"/Jxc_NewDATA",
       [&](const std::string& n) {
         return s.Desktop("/Jxc_NewDATA", {{"DBName", n}, {"txt", "op_name=a"}});
       }},
      {"/wxjxc_newData",
       [&](const std::string& n) {
         return s.Web("/wxjxc_newData", {{"DBName", n}, {"txt", "op_name=a"}});
       }},
      {"rename_book",
       [&](const std::string& n) {
         return s.Proc({{"DBName", "src"}, {"proc", "rename_book"}, {"newname", n}});
       }},
      {"Book_Rename",
       [&](const std::string& n) {
         return s.Proc(
             {{"DBName", "src"}, {"proc", "Book_Rename"}, {"oldname", "src"}, {"newname", n}});
       }},
      {"rename_book of an inventory book",
       [&](const std::string& n) {
         return s.Desktop("/jxc_Proc",
                          {{"DBName", "inv"}, {"Proc", "rename_book"}, {"newname", n}});
       }},
      {"Pass_To_Next_All",
       [&](const std::string& n) {
         // The carry-forward must refuse a hidden next-year name with the same reply it gives when
         // no name is entered at all.
         return s.Proc({{"DBName", "src"},
                        {"proc", "Pass_To_Next_All"},
                        {"period", "1"},
                        {"txt", "blNextYear=1"},
                        {"txt", "nextbook=" + n},
                        {"txt", "Operator=admin"},
                        {"txt", "yy=2025"},
                        {"txt", "mm=1"}});
       },
       G("r=没有输入账套名称！")},
      {"CreateFin_Pass",
       [&](const std::string& n) {
         return s.Proc({{"DBName", "src"},
                        {"proc", "CreateFin_Pass"},
                        {"book", n},
                        {"ver", "1"},
                        {"verb", "2"}});
       }},
      {"Out_book",
       [&](const std::string& n) {
         return s.Desktop("/jxc_Proc",
                          {{"DBName", "inv"}, {"Proc", "Out_book"}, {"newBook", n}, {"mode", "0"}});
       }},
      {"/uploadbook",
       [&](const std::string& n) {
         // The book name reaches this door inside an upload file name ending in .wdb, and only the
         // part in front of the extension must be refused.
         return s.Upload("/uploadbook?gpname=&filename=" + Pct(n + ".wdb"));
       }},
      {"/uploadbook_to",
       [&](const std::string& n) {
         // Like /uploadbook, but the book is sent to group g2.
         return s.Upload("/uploadbook_to?gpname=&to=g2&filename=" + Pct(n + ".wdb"));
       }},
  };
  // Each of the three shapes goes through all 13 doors, so 39 checks in all: a lone leading dot, a
  // dot then a space, and a dot with another dot further in.
  for (const std::string name : {".a", ". a", ".a.b"}) {
    for (const auto& d : kDoors) EXPECT_EQ(d.send(name), d.refusal) << name << " " << d.door;
  }
  s.Settle();
  EXPECT_EQ(DataTree(s.root), before);
  // Only src is listed, which shows no rename moved it and no door made a visible book either.
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "src");
  // The voucher saved before the doors were tried is still under src.
  EXPECT_NE(VoucherText(s, "src", "1").find("KEPT"), std::string::npos);
  // A dot inside a name is no hidden file.
  EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm("a.b")), "R=OK");
  // The new name is listed ahead of src, and the names are joined by CR LF.
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "a.b\r\nsrc");
}

// A book an earlier version made under a hidden name is found by its name, takes its saves,
// can be renamed to a name the lists show, and, once deleted, is kept and brought back under a
// name the lists show.
TEST(BookNames, ABookLeftUnderAHiddenNameIsReachedByItsNameAndNeverLost) {
  // The first server lives only in the block below, so it has closed before the book files are
  // renamed under it.
  TempDir dir;
  {
    LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(s.started);
    for (const std::string book : {"old", "gone"}) {
      ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
      ASSERT_EQ(s.Proc(Voucher(book, "HELD" + book)), "OK=1");
    }
  }
  // Both the .wdb book and its .wdd journal get the leading dot. RenameNoReplace does not
  // overwrite, so each assert also shows no dotted file was there yet.
  for (const std::string file : {"old.wdb", "old.wdd", "gone.wdb", "gone.wdd"})
    ASSERT_TRUE(RenameNoReplace(JoinPath(dir.path(), file), JoinPath(dir.path(), "." + file)));
  LoopbackServer s(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(s.started);
  // The reopened server lists neither book, yet each is still reached by its dotted name below.
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), "");  // hidden, as ever
  EXPECT_NE(VoucherText(s, ".old", "1").find("HELDold"), std::string::npos);
  // The new save is numbered 2 after the kept voucher 1, so the hidden book goes on with its own
  // numbering.
  EXPECT_EQ(s.Proc(Voucher(".old", "LATER")), "OK=2");

  EXPECT_EQ(s.Proc({{"DBName", ".gone"}, {"proc", "delete_book"}}), "OK");
  // Fetching the deleted book back restores it under a name built from gone without the dot, so it
  // shows in the list again.
  EXPECT_EQ(GbkToUtf8(s.Proc({{"DBName", ".gone"}, {"proc", "fetch_delete_book"}})), "找回1个");
  const std::string found = G("gone_找回1");
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), found);
  EXPECT_NE(VoucherText(s, found, "1").find("HELDgone"), std::string::npos);

  // The rename to a plain name puts the book into the list, and both the old voucher 1 and the
  // later voucher 2 move with it.
  EXPECT_EQ(s.Proc({{"DBName", ".old"}, {"proc", "rename_book"}, {"newname", "old"}}), "OK");
  EXPECT_EQ(s.Desktop("/GetBookNames", {}), found + "\r\nold");
  EXPECT_NE(VoucherText(s, "old", "1").find("HELDold"), std::string::npos);
  EXPECT_NE(VoucherText(s, "old", "2").find("LATER"), std::string::npos);
}

}  // namespace
}  // namespace qirn
