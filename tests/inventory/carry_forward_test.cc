// Carry-forward into a new book: the openings equal the old book's closing figures (stock per
// goods and store as the ledger holds it, open receivables and payables, members' balances,
// usable coupons), the master-data modes, and a carry-forward or a new book killed part way
// that leaves no book behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "common/dates.h"
#include "common/numbers.h"
#include "inventory/helpers.h"
#include "kill_points.h"
#include "tablestore/book_log.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

const char* const kFields = "i_no\ti_num\ti_price\ti_total\ti_unit\ti_pno";

// Reads every row of a table into maps keyed by the lowercased field name, with trimmed values. A
// table that cannot be opened gives no rows, so a test then sees an empty book rather than a
// failure here.
std::vector<std::map<std::string, std::string>> Table(TJxcData& book, const char* table) {
  std::vector<std::map<std::string, std::string>> rows;
  TBaseTable c(book.BookDb.get());
  if (!c.Open(table)) return rows;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    std::map<std::string, std::string> row;
    for (const TableField& f : c.Fields()) {
      std::string name = f.name;
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Two fields whose names differ only in case, such as the two I_BTYPE fields of acc, meet
      // under one key; the first one read is kept and the later one is dropped.
      if (!row.count(name)) row[name] = Trim(c.FieldValue(f.name));
    }
    rows.push_back(row);
  }
  return rows;
}

// The closing stock per goods and store, quantity and amount as stored texts: the balances of
// the last ledger row of each batch.
using Stock = std::map<std::string, std::pair<std::string, std::string>>;
// Later rows of a batch overwrite earlier ones, so each batch keeps the balances of the last row
// the table yields.
Stock ClosingStock(TJxcData& book) {
  std::map<std::string, std::pair<double, double>> batches, sums;
  for (const auto& r : Table(book, "libinfo")) {
    batches[r.at("i_no") + "\t" + r.at("i_lib") + "\t" + r.at("i_pno")] = {ToFloat(r.at("i_bnum")),
                                                                         ToFloat(r.at("i_btotal"))};
  }
  for (const auto& [key, b] : batches) {
    // Dropping the part after the last tab, the batch, adds batches of one goods and store
    // together. For example, A\tS\t (6, 30) and A\tS\tP1 (2, 10) sum to A\tS (8, 40).
    auto& s = sums[StrBeforeLast("\t", key)];
    s.first += b.first;
    s.second += b.second;
  }
  Stock stock;
  for (const auto& [key, s] : sums) {
    // A goods and store whose rounded quantity is zero is left out, even when its amount is not.
    // The figures are kept as FloatText texts so they compare directly with the texts stored in
    // bg.
    if (RoundValue(s.first) != 0) stock[key] = {FloatText(RoundValue(s.first)), FloatText(RoundValue(s.second))};
  }
  return stock;
}

// Opens a carried-forward book for reading. A failed open is recorded as a test failure, but the
// test goes on with an unopened book.
struct NewBook {
  explicit NewBook(const std::string& file) { EXPECT_EQ(book.OpenBook(file), "1"); }
  TJxcData book;
};

TEST(CarryForward, StockAtTheLedgersClosingFigures) {
  JxcTestBook t;
  const std::string folder = t.dir.path();
  t.Goods("A001");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", head, kFields, {"A001\t10\t5\t50\t\t"}), "BNo=1");
  ASSERT_EQ(t.Bill(G("销售出库单"), "2024-1-6", head, kFields, {"A001\t4\t8\t32\t\t"}), "BNo=1");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  // With b_1 and b_2 already present in the folder, get_out_book answers the next free name, b_3.
  for (const char* taken : {"b_1.jdb", "b_2.jdb"}) WriteWholeFile(JoinPath(folder, taken), "x");
  EXPECT_EQ(t.book.get_out_book(folder, "b"), "b_3");
  EXPECT_EQ(t.book.Out_book(folder, "b_3", "0", "", "", "", "1"), "R=OK");
  // A second carry-forward under a name that already exists is refused.
  EXPECT_EQ(t.book.Out_book(folder, "b_3", "0", "", "", "", "1"), G("R=帐套文件已存在"));
  // A name that reaches outside the folder is refused.
  EXPECT_EQ(t.book.Out_book(folder, "..\\b_4", "0", "", "", "", "1"), G("R=没有正确打开文件"));
  // After a carry-forward succeeds, its working file is gone.
  EXPECT_FALSE(FileExists(JoinPath(folder, "b_3.jdb_carry")));
  NewBook n(JoinPath(folder, "b_3.jdb"));
  const auto bg = Table(n.book, "bg");
  ASSERT_EQ(bg.size(), 1u);
  EXPECT_EQ(bg[0].at("i_no"), "A001");
  // 10 bought at 5 less 4 sold leaves 6. The opening is valued at the purchase price, 6 × 5 = 30;
  // the sale price of 8 plays no part.
  EXPECT_EQ(bg[0].at("i_num"), "6");
  EXPECT_EQ(bg[0].at("i_price"), "5");
  EXPECT_EQ(bg[0].at("i_total"), "30");
  EXPECT_EQ(bg[0].at("i_lib"), G("总仓"));
  const auto ledger = Table(n.book, "libinfo");
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].at("i_smem"), G("期初"));
  EXPECT_EQ(ledger[0].at("i_bnum"), "6");
  EXPECT_EQ(ledger[0].at("i_btotal"), "30");
  // The new book holds no bills, only the master data: one goods row.
  EXPECT_EQ(n.book.TableCount("libio"), 0);
  EXPECT_EQ(n.book.TableCount("wareno"), 1);
  EXPECT_EQ(n.book.ReadOperators(""), t.book.ReadOperators(""));
}

TEST(CarryForward, OpeningStockEqualsClosingStockAfterTransfersAndBigUnits) {
  const char* const kTypes[] = {"进货入库单", "退货单", "销售出库单", "销售退货单", "同价调拨单",
                                "变价调拨单", "盘点盈亏单", "报损单", "产成品入库单"};
  JxcTestBook t;
  t.Goods("A", G("个"), G("箱"), "12", "3");
  t.Goods("B", G("个"), "", "", "2.5");
  // Negative stock is allowed, so the random issues and transfers below are not refused for lack
  // of stock.
  ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  const std::string stores[] = {G("总仓"), G("分仓")};
  // A fixed seed makes the 60 bills the same on every run.
  std::mt19937 rng(5);
  for (int b = 0; b < 60; ++b) {
    const int in = static_cast<int>(rng() % 2);
    const std::string head = "main=i_inlib=" + stores[in] + "\r\nmain=i_outlib=" + stores[1 - in] + "\r\n";
    // One price in three is zero, and the others are hundredths from 0.01 to 9.00.
    const double qty = 1 + rng() % 9, price = (rng() % 3 == 0) ? 0 : (1 + rng() % 900) / 100.0;
    // About a quarter of the lines use the big unit 箱, and about a fifth carry the batch P1, so
    // batches and unit conversion are both exercised.
    const std::string line = std::string(rng() % 2 ? "A" : "B") + "\t" + FloatText(qty) + "\t" +
                             FloatText(price) + "\t" + FloatText(RoundValue(qty * price)) + "\t" +
                             (rng() % 4 == 0 ? G("箱") : "") + "\t" + (rng() % 5 == 0 ? "P1" : "");
    // The day advances once every three bills, from day 1 to day 20. No bill is dated before the
    // one saved before it, so date order never refuses a bill.
    ASSERT_EQ(t.Bill(G(kTypes[rng() % 9]), "2024-1-" + std::to_string(1 + b / 3), head, kFields, {line})
                  .rfind("BNo=", 0),
              0u);
  }
  // The ledger is rebuilt before ClosingStock reads libinfo.
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  const auto closing = ClosingStock(t.book);
  ASSERT_GE(closing.size(), 3u);
  // This carry-forward passes "0" as its last argument, where the other carry-forwards in these
  // tests pass "1".
  ASSERT_EQ(t.book.Out_book(t.dir.path(), "next", "0", "", "", "", "0"), "R=OK");
  NewBook n(JoinPath(t.dir.path(), "next.jdb"));
  Stock opening;
  for (const auto& r : Table(n.book, "bg")) {
    opening[r.at("i_no") + "\t" + r.at("i_lib")] = {r.at("i_num"), r.at("i_total")};
    EXPECT_EQ(r.at("i_unit"), G("个")) << r.at("i_no");  // the small unit: not counted twice
  }
  EXPECT_EQ(opening, closing);
  // The new book's own ledger, rebuilt from its openings, closes where the old one did.
  ASSERT_EQ(n.book.rec_bg(), "R=OK");
  EXPECT_EQ(ClosingStock(n.book), closing);
}

TEST(CarryForward, DebtsMembersAndCoupons) {
  JxcTestBook t;
  const std::string folder = t.dir.path();
  t.Goods("A001");
  // C01 starts with an opening receivable of 100.
  ASSERT_EQ(t.book.table_add("wsbg", "", "i_no=C01\r\ni_total=100\r\n"), "R=OK");
  const std::string head = "main=i_inlib=" + G("总仓") + "\r\n";
  // The purchase from P01 totals 500 with 500 settled, so P01 is carried forward at 0.
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-4", head + "main=i_pro=P01\r\nmain=i_s=500\r\nmain=i_g=500\r\n",
                   kFields, {"A001\t100\t5\t500\t\t"}),
            "BNo=1");
  ASSERT_EQ(t.Bill(G("销售出库单"), "2024-1-5", head + "main=i_cli=C01\r\nmain=i_s=300\r\nmain=i_g=50\r\n",
                   kFields, {"A001\t1\t300\t300\t\t"}),
            "BNo=1");
  // A sale with no i_cli appears only in book c, under 匿名. Book d, made with "0" as the last
  // argument, has no such row.
  ASSERT_EQ(t.Bill(G("销售出库单"), "2024-1-5", head + "main=i_s=20\r\n", kFields, {"A001\t1\t20\t20\t\t"}),
            "BNo=2");
  const std::string receipts = "bill_action=Add\r\nbill_main_table=wsio\r\nbill_detail_table=ws\r\n"
                               "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" + G("收款单") +
                               "\r\nmain=i_date=2024-1-7\r\nF=i_no\ti_g\r\nV=C01\t200\r\nV=C02\t80\r\n";
  ASSERT_EQ(t.book.save_bill(receipts), "BNo=1");
  // Members: balances of their last rows; a row without a number is no member's.
  ASSERT_EQ(t.book.set_JF("M1", "i_j=40\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_JF("M1", "i_d=10\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_JF("", "i_j=5\r\n"), "R=OK");
  // M2's zero balance is still carried forward.
  ASSERT_EQ(t.book.client_Val("M1", "70", "", "", ""), "R=OK");
  ASSERT_EQ(t.book.client_Val("M2", "0", "", "", ""), "R=OK");
  const std::string today = DateToText(Now()), yesterday = DateToText(Now() - 1);
  // Four coupons: one valid today, one expired yesterday, one used today, and one with no end
  // date. Only keep and ever appear in the new book.
  ASSERT_EQ(t.book.set_Juan("M1", "i_mem=keep\r\ni_total=5\r\ni_todate=" + today + "\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_Juan("M1", "i_mem=old\r\ni_total=5\r\ni_todate=" + yesterday + "\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_Juan("M1", "i_mem=used\r\ni_todate=" + today + "\r\ni_usedate=" + today + "\r\n"), "R=OK");
  ASSERT_EQ(t.book.set_Juan("M1", "i_mem=ever\r\ni_total=7\r\n"), "R=OK");  // no valid-until date
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  ASSERT_EQ(t.book.Out_book(folder, "c", "0", "", "", "", "1"), "R=OK");
  ASSERT_EQ(t.book.Out_book(folder, "d", "0", "", "", "", "0"), "R=OK");
  NewBook c(JoinPath(folder, "c.jdb")), d(JoinPath(folder, "d.jdb"));
  using Rows = std::vector<std::map<std::string, std::string>>;
  // Turns rows into "a=b" texts, in table order, so whole tables compare in one expectation.
  auto pairs = [](const Rows& rows, const char* a, const char* b) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.at(a) + "=" + r.at(b));
    return out;
  };
  // C01: 100 + 300 less 50 and 200; C02 paid 80 in advance; a sale without a partner.
  EXPECT_EQ(pairs(Table(c.book, "wsbg"), "i_no", "i_total"),
            (std::vector<std::string>{"C01=150", "C02=-80", G("匿名") + "=20"}));
  EXPECT_EQ(pairs(Table(d.book, "wsbg"), "i_no", "i_total"), (std::vector<std::string>{"C01=150", "C02=-80"}));
  EXPECT_EQ(pairs(Table(c.book, "wfbg"), "i_no", "i_total"), (std::vector<std::string>{"P01=0"}));
  EXPECT_EQ(pairs(Table(c.book, "jf"), "i_no", "i_l"), (std::vector<std::string>{"M1=30"}));
  EXPECT_EQ(pairs(Table(c.book, "val"), "i_no", "i_l"), (std::vector<std::string>{"M1=70", "M2=0"}));
  // The points row is written with the memo 结转余额 and dated on the day of the carry-forward.
  EXPECT_EQ(Table(c.book, "jf")[0].at("i_mem"), G("结转余额"));
  EXPECT_EQ(Table(c.book, "jf")[0].at("i_date"), today);
  EXPECT_EQ(pairs(Table(c.book, "juan"), "i_mem", "i_total"),
            (std::vector<std::string>{"keep=5", "ever=7"}));
  // A carried coupon keeps its i_id.
  EXPECT_EQ(Table(c.book, "juan")[0].at("i_id"), Table(t.book, "juan")[0].at("i_id"));
}

TEST(CarryForward, MasterDataModesAndAWholeCopy) {
  JxcTestBook t;
  const std::string folder = t.dir.path();
  t.Goods("A001");
  ASSERT_EQ(t.book.table_add("client", "i_no", "i_no=C01\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_add("employee", "i_no", "i_no=E1\r\n"), "R=OK");
  ASSERT_EQ(t.book.table_add("mytype", "", "i_type=T\r\n"), "R=OK");
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", "main=i_inlib=S\r\n", kFields, {"A001\t1\t5\t5\t\t"}), "BNo=1");
  // The newest bill deleted: a whole copy gives its identity to no bill either.
  ASSERT_EQ(
      t.Bill(G("进货入库单"), "2024-1-5", "main=i_inlib=S\r\n", kFields, {"A001\t1\t5\t5\t\t"}),
      "BNo=2");
  // The identity is read before the delete, because afterwards there is no row to read it from.
  const std::string deleted = t.book.get_field_value("libio", "i_bno", "2", "i_auto");
  ASSERT_EQ(t.book.Delete_bill(G("进货入库单"), "2"), "R=OK");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  // set_acc answers an empty text here, and the test expects exactly that.
  ASSERT_EQ(t.book.set_acc(G("现金"), "i_j=5\r\ni_btype=X1\r\n"), "");
  {
    TBaseTable acc(t.book.BookDb.get());
    ASSERT_TRUE(acc.Open("acc") && acc.First());
    // Writes the eighth field directly, the acc row's second I_BTYPE. The whole copy is then
    // checked by field index, because Table would merge the two same-named fields.
    ASSERT_TRUE(acc.SetFieldByIndex(7, "X2"));  // ACC's second I_BTYPE
  }
  // Three modes are exercised: "1", "3" with a list of kinds whose entries carry surrounding
  // spaces, and "2", the whole copy.
  ASSERT_EQ(t.book.Out_book(folder, "m1", "1", "", "", "", "1"), "R=OK");
  ASSERT_EQ(t.book.Out_book(folder, "m3", "3", G("商品\r\n 员工 \r\n"), "", "", "1"), "R=OK");
  ASSERT_EQ(t.book.Out_book(folder, "all", "2", "", "", "", "1"), "R=OK");
  NewBook m1(JoinPath(folder, "m1.jdb")), m3(JoinPath(folder, "m3.jdb")), all(JoinPath(folder, "all.jdb"));
  for (const char* table : {"wareno", "client", "employee", "mytype", "config", "base1", "myUser"}) {
    EXPECT_EQ(m1.book.TableCount(table), t.book.TableCount(table)) << table;
  }
  // Mode "1" copies the master tables and no stock, bills or accounts.
  for (const char* table : {"bg", "libio", "lib", "libinfo", "acc"}) EXPECT_EQ(m1.book.TableCount(table), 0) << table;
  // Mode "3" with this list keeps goods, employees, mytype and myUser, while client, config and
  // base1 stay empty.
  for (const char* table : {"wareno", "employee", "mytype", "myUser"}) {
    EXPECT_EQ(m3.book.TableCount(table), 1) << table;
  }
  for (const char* table : {"client", "config", "base1", "libio"}) EXPECT_EQ(m3.book.TableCount(table), 0) << table;
  for (const char* table : {"libio", "lib", "libinfo", "wareno", "client", "config", "acc"}) {
    EXPECT_EQ(all.book.TableCount(table), t.book.TableCount(table)) << table;
  }
  TBaseTable acc(all.book.BookDb.get());
  ASSERT_TRUE(acc.Open("acc") && acc.First());
  EXPECT_EQ(Trim(acc.FieldByIndex(5)), "X1");
  EXPECT_EQ(Trim(acc.FieldByIndex(7)), "X2");
  // The bills keep their identities, and the copy goes on counting from the book's count.
  EXPECT_EQ(all.book.get_field_value("libio", "i_bno", "1", "i_auto"),
            t.book.get_field_value("libio", "i_bno", "1", "i_auto"));
  // A new bill in the copy must get an identity above the deleted bill's, which shows the identity
  // count was copied too.
  ASSERT_EQ(
      all.book.save_bill("bill_action=Add\r\nbill_main_table=libio\r\nbill_detail_table=lib\r\n"
                         "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" +
                         G("进货入库单") +
                         "\r\nbill_no=3\r\nmain=i_date=2024-1-5\r\n"
                         "F=i_no\ti_num\r\nV=A001\t1\r\n"),
      "BNo=3");
  EXPECT_GT(all.book.get_field_value("libio", "i_bno", "3", "i_auto"), deleted);
}

// A carry-forward killed after its k-th file write, for every k in turn, leaves no new book;
// the next one makes it.
TEST(CarryForward, AKilledCarryForwardLeavesNoBookBehind) {
  JxcTestBook t;
  const std::string folder = t.dir.path();
  t.Goods("A001");
  ASSERT_EQ(t.Bill(G("进货入库单"), "2024-1-5", "main=i_inlib=S\r\n", kFields, {"A001\t1\t5\t5\t\t"}), "BNo=1");
  ASSERT_EQ(t.book.rec_bill(), "R=OK");
  // The book is closed so that each forked child opens the file itself.
  t.book.CloseBook();
  bool finished = false;
  // Each round kills the child after its k-th file write, with k growing until one carry-forward
  // runs to the end. The limit of 500 rounds bounds the loop.
  for (long k = 1; k < 500 && !finished; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child exits 1 when the book does not open and 2 when the carry-forward is refused.
      // Only 0 counts as finished.
      int rc = 1;
      {
        TJxcData book;
        if (book.OpenBook(t.file) == "1") {
          KillAfterFileWrites(k);
          rc = book.Out_book(folder, "n", "0", "", "", "", "1") == "R=OK" ? 0 : 2;
          // Disarmed before the book object is destroyed, so writes made while closing cannot kill
          // the child.
          KillAfterFileWrites(0);
        }
      }
      ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed child must leave no new book behind; the next k is then tried.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      EXPECT_FALSE(FileExists(JoinPath(folder, "n.jdb"))) << "k=" << k;
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "k=" << k;
    finished = true;
  }
  ASSERT_TRUE(finished);
  // The working file is removed once the carry-forward completes.
  EXPECT_FALSE(FileExists(JoinPath(folder, "n.jdb_carry")));
  NewBook n(JoinPath(folder, "n.jdb"));
  EXPECT_EQ(n.book.TableCount("bg"), 1);
}

// Two books carrying forward into one new book at once: the first ends while the second is
// half way, and the book that takes the name is the first's, whole.
TEST(CarryForward, TwoBooksCarryingIntoOneNewBookAtOnce) {
  JxcTestBook a, b;
  a.Goods("A001");
  b.Goods("B001");
  a.book.CloseBook();
  b.book.CloseBook();
  const std::string folder = a.dir.path();
  auto carry = [&](const std::string& file) {
    // file is captured by value, since the argument dies once carry returns, while folder stays
    // captured by reference.
    return [&, file] {
      TJxcData book;
      return book.OpenBook(file) == "1" &&
             book.Out_book(folder, "n", "1", "", "", "", "1") == "R=OK";
    };
  };
  // The helper gets the working-file suffix and is expected to answer 0.
  EXPECT_EQ(FirstEndsWhileSecondIsHalfWay(carry(a.file), carry(b.file), folder, ".jdb_carry"), 0);
  NewBook n(JoinPath(folder, "n.jdb"));
  const auto goods = Table(n.book, "wareno");
  ASSERT_EQ(goods.size(), 1u);
  // Only A001, book a's goods, is in the new book: it is a's book whole, with nothing of b's mixed
  // in.
  EXPECT_EQ(goods[0].at("i_no"), "A001");
}

// A new book killed after any of its writes leaves no book under its name.
TEST(NewInventoryBook, AKilledNewBookLeavesNoBookBehind) {
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "n.jdb");
  const std::string params = "op_name=admin\r\nop_pass=abc\r\norg=x\r\nvalmsg=1\r\n";
  // Kills the making of the book at each write in turn, checks after each kill that no file exists
  // under the name, and returns how many kills were made.
  const long kills = KillAtEveryWrite(
      [&] { return TJxcData().NewBook(file, params) == "R=OK"; },
      [&](long k) { EXPECT_FALSE(FileExists(file)) << "k=" << k; });
  // More than three kill points prove that the making of a book was actually interrupted at
  // several writes.
  EXPECT_GT(kills, 3);
  // No working or leftover file remains beside the finished book.
  EXPECT_EQ(ListDir(dir.path()).size(), 1u);  // the book alone
  NewBook n(file);
  EXPECT_EQ(n.book.TableCount("config"), 1);
}

}  // namespace
}  // namespace qirn
