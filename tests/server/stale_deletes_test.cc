// A page's delete over loopback HTTP carries what the page read and deletes only that: a bill,
// a goods row and a voucher deleted elsewhere (their number given again) or changed meanwhile
// are kept, the page is told which, and a refused delete leaves no journal record.
#include <gtest/gtest.h>

#include "common/disk.h"
#include "server/loopback_server.h"
#include "test_support.h"
#include "tests/inventory/journal_rebuild.h"

namespace qirn {
namespace {

class StaleDeletes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started); }

  // ---- The inventory book p1 ----
  void NewStockBook() {
    Form f = {{"DBName", "p1"}};
    for (const char* l : {"op_name=张三", "op_pass=abc", "org=测试公司"})
      f.push_back({"txt", G(l)});
    ASSERT_EQ(server.Desktop("/Jxc_NewDATA", f), "R=OK");
    ASSERT_EQ(Jxc("table_add", Lines({"tablename", "wareno"}, {"i_no=A001", "i_name=苹果"})),
              "R=OK");
    ASSERT_EQ(Jxc("table_add", Lines({"tablename", "libname"}, {"i_lib=总仓"}, "i_lib")), "R=OK");
  }
  std::string Jxc(const std::string& proc, Form form) {
    form.insert(form.begin(), {"Proc", proc});
    form.insert(form.begin(), {"DBName", "p1"});
    return server.Desktop("/jxc_Proc", form);
  }
  static Form Lines(std::pair<const char*, const char*> table,
                    std::initializer_list<const char*> lines, const char* key = "i_no") {
    Form f = {{table.first, table.second}, {"keyfield", key}};
    for (const char* l : lines) f.push_back({"txt", G(l)});
    return f;
  }
  // 进货入库单 `no` (empty: a new number) of one line of A001 in `qty`, added or changed; a
  // page's change carries the bill as the page read it.
  std::string SaveBill(const std::string& no, const std::string& qty, bool change = false,
                       const std::string* as_read = nullptr) {
    Form f;
    for (const std::string& l :
         {std::string(change ? "bill_action=Mod" : "bill_action=Add"),
          std::string("bill_main_table=libio"), std::string("bill_detail_table=lib"),
          std::string("bill_name_field=i_btype"), std::string("bill_no_field=i_bno"),
          std::string("bill_name=进货入库单"), "bill_no=" + no, std::string("main=i_date=2024-1-5"),
          std::string("main=i_inlib=总仓"), std::string("F=i_no\ti_num\ti_price\ti_total"),
          "V=A001\t" + qty + "\t5\t5"}) {
      f.push_back({"txt", G(l)});
    }
    if (as_read) f.push_back({"bill_as_read", *as_read});
    return Jxc("save_bill", f);
  }
  std::string ReadBill(const std::string& no) {
    return Jxc("read_bill", {{"mode", "0"}, {"billname", G("进货入库单")}, {"billno", no}});
  }
  // A delete as the desktop sends it, or as a page sends it with the bill it read.
  std::string DeleteBill(const std::string& no, const std::string* as_read = nullptr) {
    Form f = {{"billname", G("进货入库单")}, {"billno", no}};
    if (as_read) f.push_back({"bill_as_read", *as_read});
    return Jxc("Delete_bill", f);
  }
  // The quantity of bill `no`'s line.
  std::string Quantity(const std::string& no = "1") {
    return Jxc(
        "get_field_value",
        {{"tablename", "lib"}, {"keyfield", "i_bno"}, {"keyvalue", no}, {"field", "i_num"}});
  }

  // ---- The account book B ----
  std::string Run(const std::string& proc, Form fields) {
    fields.insert(fields.begin(), {"proc", proc});
    fields.insert(fields.begin(), {"DBName", "B"});
    return server.Proc(fields);
  }
  std::string SaveVoucher(const std::string& mode, const std::string& no, const std::string& memo,
                          const std::string& amount) {
    Form f = {{"pztype", "0"},
              {"period", "1"},
              {"txt", "Mode=" + mode},
              {"txt", "MV=i_pzh=" + no},
              {"txt", "MV=i_date=2024-1-9"},
              {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
              {"txt", "DV=" + memo + "\t1001\t" + amount + "\t"},
              {"txt", "DV=" + memo + "\t6001\t\t" + amount}};
    return Run("SavePZ", f);
  }
  // A page's change of voucher `no`, carrying the voucher as the page read it.
  std::string SaveVoucherAsRead(const std::string& no, const std::string& memo,
                                const std::string& amount, const std::string& as_read) {
    Form f = {{"pztype", "0"},
              {"period", "1"},
              {"txt", "Mode=Update"},
              {"txt", "MV=i_pzh=" + no},
              {"txt", "MV=i_date=2024-1-9"},
              {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
              {"txt", "DV=" + memo + "\t1001\t" + amount + "\t"},
              {"txt", "DV=" + memo + "\t6001\t\t" + amount},
              {"pz_as_read", as_read}};
    return Run("SavePZ", f);
  }
  // Voucher `no` as a page reads it: marked with the book's count of voucher moves.
  std::string GetPZ(const std::string& no) {
    return Run("GetPZ", {{"pzh", no}, {"pztype", "0"}, {"period", "1"}, {"pz_mark", "1"}});
  }
  std::string DeleteVoucher(const std::string& no, const std::string& as_read) {
    return Run("DeletePZH_Noop",
               {{"pzh", no}, {"pztype", "0"}, {"period", "1"}, {"pz_as_read", as_read}});
  }

  // The journal file as it stands.
  std::string Journal(const std::string& file) {
    server.Settle();
    return ReadWholeFile(server.File(file));
  }

  LoopbackServer server;
};

TEST_F(StaleDeletes, ABillPageDeletesOnlyTheBillItRead) {
  NewStockBook();
  ASSERT_EQ(SaveBill("", "1"), "BNo=1");
  const std::string opened = ReadBill("1");
  // Deleted elsewhere and its number given again: the other bill stays.
  ASSERT_EQ(DeleteBill("1"), "R=OK");
  ASSERT_EQ(SaveBill("", "9"), "BNo=1");
  const std::string journal = Journal("p1.jdd");
  EXPECT_EQ(DeleteBill("1", &opened), G("R=单据不存在"));
  EXPECT_EQ(Quantity(), "9");
  // Changed elsewhere: kept as changed.
  const std::string nines = ReadBill("1");
  ASSERT_EQ(SaveBill("1", "8", true), "R=OK");
  const std::string changed = Journal("p1.jdd");
  EXPECT_NE(changed, journal);
  EXPECT_EQ(DeleteBill("1", &nines), G("R=单据已在别处修改"));
  EXPECT_EQ(Quantity(), "8");
  // Neither refusal left a record in the journal.
  EXPECT_EQ(Journal("p1.jdd"), changed);
  // The bill as it reads now goes; the desktop's delete (no bill read) is as it was.
  const std::string eights = ReadBill("1");
  EXPECT_EQ(DeleteBill("1", &eights), "R=OK");
  EXPECT_EQ(Jxc("get_table_count", {{"tablename", "libio"}}), "0");
  EXPECT_EQ(DeleteBill("1", &eights), G("R=单据不存在"));
  EXPECT_EQ(DeleteBill("1"), "R=OK");
  // The journal gives the book back: a page's delete is recorded as any other.
  ASSERT_EQ(SaveBill("", "3"), "BNo=1");
  ASSERT_EQ(SaveBill("", "4"), "BNo=2");
  const std::string threes = ReadBill("1");
  EXPECT_EQ(DeleteBill("1", &threes), "R=OK");
  server.books->jxc_pool().CloseAll();
  TJxcData live;
  ASSERT_EQ(live.OpenBook(server.File("p1.jdb")), "1");
  const auto held = BillIdentities(live.BookDb.get());
  ASSERT_EQ(held.size(), 1u);
  TempDir again;
  TJxcData rebuilt;
  ASSERT_TRUE(RebuildBookInto(server.File("p1.jdb"), again.path(), rebuilt));
  EXPECT_EQ(BillIdentities(rebuilt.BookDb.get()), held);
}

// A bill page's change refused because the bill changed since the page read it, or was
// deleted and its number given to another bill, writes nothing and leaves no journal record.
TEST_F(StaleDeletes, ABillPagesRefusedChangeLeavesNoRecord) {
  NewStockBook();
  ASSERT_EQ(SaveBill("", "1"), "BNo=1");
  const std::string ones = ReadBill("1");
  ASSERT_EQ(SaveBill("1", "2", true), "R=OK");
  ASSERT_EQ(SaveBill("", "5"), "BNo=2");
  const std::string fives = ReadBill("2");
  ASSERT_EQ(DeleteBill("2"), "R=OK");
  ASSERT_EQ(SaveBill("", "6"), "BNo=2");
  const std::string journal = Journal("p1.jdd");
  const struct {
    const char* no;
    const std::string& as_read;
    std::string reply, quantity;
  } kStale[] = {
      {"1", ones, G("R=单据已在别处修改"), "2"},
      {"2", fives, G("R=单据不存在"), "6"},
  };
  for (const auto& c : kStale) {
    EXPECT_EQ(SaveBill(c.no, "7", true, &c.as_read), c.reply) << c.no;
    EXPECT_EQ(Quantity(c.no), c.quantity) << c.no;
  }
  EXPECT_EQ(Journal("p1.jdd"), journal);
  // The bill as it reads now is changed.
  const std::string twos = ReadBill("1");
  EXPECT_EQ(SaveBill("1", "7", true, &twos), "R=OK");
  EXPECT_EQ(Quantity("1"), "7");
}

TEST_F(StaleDeletes, TheGoodsPageDeletesOnlyTheRowItRead) {
  NewStockBook();
  ASSERT_EQ(
      Jxc("table_add", Lines({"tablename", "wareno"}, {"i_no=B1", "i_name=梨", "i_inprice=3"})),
      "R=OK");
  // The row mark a page reads with the goods, and its delete of B1 as it read it then.
  auto mark = [&] {
    const std::string grid = Jxc("get_table_Text", {{"tablename", "wareno"}, {"row_mark", "1"}});
    return grid.substr(9, grid.find("\r\n") - 9);
  };
  std::string read_at = mark();
  auto del = [&](std::initializer_list<const char*> as_read) {
    Form f = {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "B1"}, {"row_mark", read_at}};
    for (const char* l : as_read) f.push_back({"row_as_read", G(l)});
    return Jxc("table_del", f);
  };
  auto name = [&] {
    return Jxc(
        "get_field_value",
        {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "B1"}, {"field", "i_name"}});
  };
  // A field the page read changed elsewhere: kept as changed.
  Form mod = Lines({"tablename", "wareno"}, {"i_no=B1", "i_name=雪梨", "i_inprice=3"});
  mod.push_back({"oldkeyvalue", "B1"});
  ASSERT_EQ(Jxc("table_mod", mod), "R=OK");
  EXPECT_EQ(del({"i_no=B1", "i_name=梨", "i_inprice=3"}), G("R=单据已在别处修改"));
  EXPECT_EQ(name(), G("雪梨"));
  // Deleted and its number given again: the other goods stay.
  const std::string snowy = Journal("p1.jdd");
  ASSERT_EQ(Jxc("table_del", {{"tablename", "wareno"}, {"keyfield", "i_no"}, {"keyvalue", "B1"}}),
            "R=OK");
  EXPECT_EQ(del({"i_no=B1", "i_name=雪梨", "i_inprice=3"}), G("R=单据不存在"));
  ASSERT_EQ(
      Jxc("table_add", Lines({"tablename", "wareno"}, {"i_no=B1", "i_name=桃", "i_inprice=4"})),
      "R=OK");
  const std::string peach = Journal("p1.jdd");
  EXPECT_NE(peach, snowy);
  EXPECT_EQ(del({"i_no=B1", "i_name=雪梨", "i_inprice=3"}), G("R=单据不存在"));
  EXPECT_EQ(name(), G("桃"));
  EXPECT_EQ(Journal("p1.jdd"), peach);
  // The row as it reads now goes.
  read_at = mark();
  EXPECT_EQ(del({"i_no=B1", "i_name=桃", "i_inprice=4"}), "R=OK");
  EXPECT_EQ(name(), "");
}

TEST_F(StaleDeletes, TheVoucherPageDeletesOnlyTheVoucherItRead) {
  ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  for (const char* memo : {"a", "b", "c"})
    ASSERT_EQ(SaveVoucher("Add", "0", memo, "100").rfind("OK=", 0), 0u);
  const std::string second = GetPZ("2");
  // Voucher 2 deleted elsewhere: voucher 3 moves onto its number and stays.
  ASSERT_EQ(Run("DeletePZH_Noop", {{"pzh", "2"}, {"pztype", "0"}, {"period", "1"}}), "1");
  const std::string journal = Journal("B.wdd");
  EXPECT_EQ(DeleteVoucher("2", second), G("R=单据不存在"));
  EXPECT_NE(GetPZ("2").find("\tc\t100"), std::string::npos) << GetPZ("2");
  // Voucher 1 changed elsewhere: kept as changed.
  const std::string first = GetPZ("1");
  ASSERT_EQ(SaveVoucher("Update", "1", "a", "150"), "OK=1");
  const std::string changed = Journal("B.wdd");
  EXPECT_NE(changed, journal);
  EXPECT_EQ(DeleteVoucher("1", first), G("R=单据已在别处修改"));
  EXPECT_EQ(DeleteVoucher("3", GetPZ("2")), G("R=单据不存在"));
  EXPECT_EQ(Journal("B.wdd"), changed);
  // An account renamed changes no voucher; the voucher as it reads now goes.
  const std::string now = GetPZ("1");
  ASSERT_EQ(Run("update_Subject_one", {{"kmno", "1001"}, {"vv", G("I_KM=现金二")}}), "OK");
  EXPECT_EQ(DeleteVoucher("1", now), "1");
  EXPECT_NE(GetPZ("1").find("\tc\t100"), std::string::npos) << GetPZ("1");
  EXPECT_EQ(Run("MaxPZH", {{"pztype", "0"}, {"period", "1"}}), "1");
}

// The page's save of a change is checked in the same command as its delete: a voucher moved
// onto the number or changed meanwhile stays as it is, and no journal record is left.
TEST_F(StaleDeletes, TheVoucherPageSavesOnlyOverTheVoucherItRead) {
  ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  for (const char* memo : {"a", "b", "c"})
    ASSERT_EQ(SaveVoucher("Add", "0", memo, "100").rfind("OK=", 0), 0u);
  const std::string second = GetPZ("2");
  ASSERT_EQ(Run("DeletePZH_Noop", {{"pzh", "2"}, {"pztype", "0"}, {"period", "1"}}), "1");
  const std::string first = GetPZ("1");
  ASSERT_EQ(SaveVoucher("Update", "1", "a", "150"), "OK=1");
  const std::string journal = Journal("B.wdd");
  EXPECT_EQ(SaveVoucherAsRead("2", "b", "200", second), G("R=单据不存在"));
  EXPECT_NE(GetPZ("2").find("\tc\t100"), std::string::npos) << GetPZ("2");
  EXPECT_EQ(SaveVoucherAsRead("1", "a", "300", first), G("R=单据已在别处修改"));
  EXPECT_NE(GetPZ("1").find("\t150"), std::string::npos) << GetPZ("1");
  EXPECT_EQ(Journal("B.wdd"), journal);
  // The voucher as it reads now is changed; a new voucher carries nothing to check.
  EXPECT_EQ(SaveVoucherAsRead("1", "a", "300", GetPZ("1")), "OK=1");
  EXPECT_NE(GetPZ("1").find("\t300"), std::string::npos) << GetPZ("1");
  EXPECT_EQ(SaveVoucher("Add", "0", "d", "100"), "OK=3");
}

// Twins (two vouchers alike, a duplicate entry) read by two pages under the same number: the
// first page's delete takes its voucher, the other twin moves onto the number, and the second
// page's delete or change of it is refused as gone, with no journal record.
TEST_F(StaleDeletes, TwinsReadByTwoPagesAreToldApart) {
  ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  for (const char* memo : {"a", "b", "b", "d"})
    ASSERT_EQ(SaveVoucher("Add", "0", memo, "100").rfind("OK=", 0), 0u);
  const std::string first_page = GetPZ("2"), second_page = GetPZ("2");
  ASSERT_EQ(first_page, second_page);
  EXPECT_EQ(DeleteVoucher("2", first_page), "1");
  const std::string journal = Journal("B.wdd");
  EXPECT_EQ(DeleteVoucher("2", second_page), G("R=单据不存在"));
  EXPECT_EQ(SaveVoucherAsRead("2", "b", "300", second_page), G("R=单据不存在"));
  EXPECT_EQ(Journal("B.wdd"), journal);
  EXPECT_EQ(Run("MaxPZH", {{"pztype", "0"}, {"period", "1"}}), "3");
  EXPECT_NE(GetPZ("2").find("\tb\t100"), std::string::npos) << GetPZ("2");
  EXPECT_NE(GetPZ("3").find("\td\t100"), std::string::npos) << GetPZ("3");
  // Read again, the twin that stands there now goes.
  EXPECT_EQ(DeleteVoucher("2", GetPZ("2")), "1");
  EXPECT_NE(GetPZ("2").find("\td\t100"), std::string::npos) << GetPZ("2");
}

// A page's change whose text begins with blanks before "Mode=Update" is a change as the save
// reads it, and is checked as one: a voucher changed elsewhere meanwhile keeps that change.
TEST_F(StaleDeletes, AChangeLedByBlanksIsCheckedAsTheSaveReadsIt) {
  ASSERT_EQ(server.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  ASSERT_EQ(SaveVoucher("Add", "0", "a", "100"), "OK=1");
  const std::string page = GetPZ("1");
  ASSERT_EQ(SaveVoucher("Update", "1", "a", "150"), "OK=1");
  const std::string journal = Journal("B.wdd");
  for (const char* lead : {"  Mode=Update", "\tMode=Update", " \r\n Mode=Update"}) {
    const Form f = {{"pztype", "0"},
                    {"period", "1"},
                    {"txt", lead},
                    {"txt", "MV=i_pzh=1"},
                    {"txt", "MV=i_date=2024-1-9"},
                    {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
                    {"txt", "DV=a\t1001\t300\t"},
                    {"txt", "DV=a\t6001\t\t300"},
                    {"pz_as_read", page}};
    EXPECT_EQ(Run("SavePZ", f), G("R=单据已在别处修改")) << lead;
  }
  EXPECT_NE(GetPZ("1").find("\t150"), std::string::npos) << GetPZ("1");
  EXPECT_EQ(Journal("B.wdd"), journal);
}

}  // namespace
}  // namespace qirn
