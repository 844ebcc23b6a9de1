// Voucher maintenance: deleting a run of numbers, renumbering by date, cutting amounts to two
// decimals, one head field for a period, the repair of heads and lines, the typing aids, and
// a rebuild from the journal that ends with the same vouchers as the live book.
#include <gtest/gtest.h>

#include <map>

#include "accountbook/replay.h"
#include "common/dates.h"
#include "tablestore/table_script.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

// A balanced voucher of two lines of `amount`, both carrying the memo.
std::string Voucher(const std::string& memo, const std::string& date = "2024-1-5",
                    const std::string& amount = "10") {
  return AddText({memo + "\t9001\t" + amount + "\t", memo + "\t9002\t\t" + amount}, date);
}

// Every voucher as "<period>/<type>/<number>" -> its date and its lines in table order;
// every line must have a head and every head a line, and each voucher must balance.
std::map<std::string, std::string> Vouchers(TBaseData& d) {
  std::map<std::string, std::string> out;
  std::map<std::string, double> balance;
  TBaseTable t(d.BookFile.get());
  EXPECT_TRUE(t.Open("Pzh"));
  for (; !t.Eof(); t.Next()) {
    const std::string id =
        t.FieldValue("I_PERIOD") + "/" + t.FieldValue("I_TYPE") + "/" + t.FieldValue("I_PZH");
    EXPECT_FALSE(out.count(id)) << "second head of " << id;
    out[id] = t.FieldValue("I_DATE") + ":";
  }
  EXPECT_TRUE(t.Open("Pz"));
  for (; !t.Eof(); t.Next()) {
    const std::string id =
        t.FieldValue("I_PERIOD") + "/" + t.FieldValue("I_TYPE") + "/" + t.FieldValue("I_PZH");
    EXPECT_TRUE(out.count(id)) << "line without head " << id;
    out[id] += " " + t.FieldValue("I_MEM") + "," + t.FieldValue("I_J") + "," + t.FieldValue("I_D");
    balance[id] += ToFloat(t.FieldValue("I_J")) - ToFloat(t.FieldValue("I_D"));
  }
  for (const auto& [id, text] : out) {
    EXPECT_NE(text.find(' '), std::string::npos) << "head without lines " << id;
    EXPECT_NEAR(balance[id], 0, 1e-9) << id;
  }
  return out;
}

// The lines of a voucher as GetPZ reads them: "<memo>,<debit>,<credit>" joined by " ".
std::string LinesOf(TBaseData& d, const std::string& number, const std::string& type,
                    const std::string& period) {
  std::string header, out;
  for (const std::string& line : SplitLines(d.GetPZ(number, type, period))) {
    if (line.rfind("DF=", 0) == 0) header = line.substr(3);
    if (line.rfind("DV=", 0) != 0) continue;
    const std::string row = line.substr(3);
    if (!out.empty()) out += " ";
    out += TabValueByHeader("I_MEM", header, row) + "," + TabValueByHeader("I_J", header, row) +
           "," + TabValueByHeader("I_D", header, row);
  }
  return out;
}

std::string Memos(TBaseData& d, const std::string& type, int count) {
  std::string out;
  for (int n = 1; n <= count; ++n)
    out += StrBefore(",", LinesOf(d, std::to_string(n), type, "1")) + " ";
  return out;
}

TEST(VoucherMaintenance, DeletingARunRenumbersOnlyThatTypeAndRefusesBadRuns) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (int n = 1; n <= 5; ++n)
    ASSERT_NE(d.SavePZ("1", "1", Voucher("r" + std::to_string(n))), "NO");
  for (int n = 1; n <= 4; ++n)
    ASSERT_NE(d.SavePZ("0", "1", Voucher("t" + std::to_string(n))), "NO");
  const auto before = Vouchers(d);

  const struct {
    const char* first;
    const char* last;
  } refused[] = {{"5", "3"}, {"0", "3"}, {"x", "3"}, {"2", "0"}};
  for (const auto& r : refused) {
    EXPECT_EQ(d.pz_delete("1", "1", r.first, r.last), "0") << r.first << "-" << r.last;
    EXPECT_EQ(Vouchers(d), before);
  }
  EXPECT_EQ(d.pz_delete("1", "1", "2", "3"), "2");
  EXPECT_EQ(d.MaxPZH("1", "1"), "3");
  EXPECT_EQ(d.MaxPZH("0", "1"), "4");
  EXPECT_EQ(Memos(d, "1", 3), "r1 r4 r5 ");
  EXPECT_EQ(Memos(d, "0", 4), "t1 t2 t3 t4 ");
  EXPECT_EQ(Vouchers(d).size(), before.size() - 2);
}

// A voucher deleted is told gone to a page by its own book, whenever the book is open again
// (also after the object took up another book), even when the same text was saved again under
// its number; the other book, which moved no voucher, knows nothing of it.
TEST(VoucherMaintenance, ADeletedVoucherIsToldGoneByItsOwnBookWheneverItIsOpen) {
  const std::string gone = G("R=单据不存在");
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("gone")), "OK=1");
  const std::string text = d.GetPZ_Marked("1", "0", "1");
  ASSERT_EQ(d.DeletePZH_Noop("1", "0", "1"), "1");
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("gone")), "OK=1");
  EXPECT_EQ(d.VoucherAsReadRefusal("1", "0", "1", text), gone);
  TempDir other;
  const std::string path = JoinPath(other.path(), "O.wdb");
  MakeVoucherBookFile(path, 1);
  ASSERT_EQ(d.OpenBook(path), "1");
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("gone")), "OK=1");
  EXPECT_EQ(d.VoucherAsReadRefusal("1", "0", "1", text), "");
  d.CloseBook();
  // Taken up again after another book, the book still knows its deleted voucher.
  ASSERT_EQ(d.OpenBook(b.path()), "1");
  EXPECT_EQ(d.VoucherAsReadRefusal("1", "0", "1", text), gone);
}

TEST(VoucherMaintenance, RenumberingByDateKeepsEachVouchersLines) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("1", "1", Voucher("late", "2024-01-20")), "OK=1");
  ASSERT_EQ(d.SavePZ("1", "1", Voucher("early", "2024-1-5", "20")), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("middle", "2024-1-10")), "OK=1");
  EXPECT_EQ(d.Order_Pzh_by_date("1"), "1");
  EXPECT_NE(d.GetPZ("1", "1", "1").find("MV=i_date=2024-1-5"), std::string::npos);
  EXPECT_EQ(LinesOf(d, "1", "1", "1"), "early,20, early,,20");
  EXPECT_EQ(LinesOf(d, "2", "1", "1"), "late,10, late,,10");
  EXPECT_EQ(LinesOf(d, "1", "0", "1"), "middle,10, middle,,10");
  Vouchers(d);
}

TEST(VoucherMaintenance, CutDotSortAndModiFieldThenARebuildAgrees) {
  VoucherTestBook b(3);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("a", "2024-1-9", "10.005")), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", Voucher("b", "2024-1-3", "10.5")), "OK=2");
  ASSERT_EQ(d.SavePZ("1", "1", Voucher("c")), "OK=1");
  // The head of voucher 1 of period 2 moves to period 3: lines without a head, and a head
  // without lines, both made by journaled commands.
  ASSERT_EQ(d.SavePZ("0", "2", Voucher("d", "2024-2-1", "3")), "OK=1");
  ASSERT_EQ(d.UpdateFieldV("Pzh", "I_PERIOD", "2", "3"), "1");

  EXPECT_EQ(d.pz_cut_dot("1"), "");
  EXPECT_EQ(LinesOf(d, "1", "0", "1"), "a,10.01, a,,10.01");
  EXPECT_EQ(LinesOf(d, "2", "0", "1"), "b,10.5, b,,10.5");

  // Key fields are never set for a whole period; a sign-off field is.
  const std::string journal = b.Journal();
  EXPECT_EQ(d.pzh_modi_field("1", "i_pzh", "1"), "");
  EXPECT_EQ(b.Journal(), journal);
  EXPECT_EQ(d.pzh_modi_field("1", "i_out", "x,y"), "");
  EXPECT_NE(d.GetPZ("1", "1", "1").find("MV=i_out=x,y"), std::string::npos);

  EXPECT_EQ(d.SortPZAll("admin"), "OK");
  const std::string today = FormatDateByCode(0, Today());
  const std::string mended = d.GetPZ("1", "0", "2");
  EXPECT_NE(mended.find("MV=i_make=admin"), std::string::npos);
  EXPECT_NE(mended.find("MV=i_date=" + today), std::string::npos);
  EXPECT_EQ(LinesOf(d, "1", "0", "2"), "d,3, d,,3");
  EXPECT_EQ(d.Order_Pzh_by_date("1"), "1");
  EXPECT_EQ(d.pz_delete("1", "0", "1", "1"), "1");
  const auto live = Vouchers(d);  // the head left in period 3 is gone
  EXPECT_EQ(live.size(), 3u);
  EXPECT_FALSE(live.count("3/0/1"));

  // Every step is journaled: a book rebuilt from the journal has the same vouchers.
  TempDir dir;
  const std::string target = JoinPath(dir.path(), "R.wdb");
  MakeEmptyBook(target);
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(target), "1");
  RebuildFromJournal(b.Journal(), rebuilt);
  EXPECT_EQ(Vouchers(rebuilt), live);
}

TEST(VoucherMaintenance, TypingAidsFindTheLastVoucherOfAMemo) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", Voucher(G("付房租"), "2024-1-5", "7")), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "2", Voucher(G("收款"))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", Voucher(G("老张借款"))), "OK=2");
  // Voucher 1 of period 2 lies right after voucher 1 of period 1: two vouchers, not one.
  EXPECT_EQ(d.get_PZ_Memo(G("付房租")), "9001;7;\t9002;;7\t");
  EXPECT_EQ(d.get_PZ_Memo(G("无此摘要")), "");
  const struct {
    const char* head;
    const char* keyword;
    std::string want;
  } cases[] = {
      {"", "ffz", "1-0-1=" + G("付房租")},
      {"F", "ffz", "1-0-1=" + G("付房租")},
      {"X", "ffz", ""},
      {"", "nz", "1-0-2=" + G("老张借款")},  // N and L are taken alike
      {"", "sk", "2-0-1=" + G("收款")},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(d.find_Pzh_by_memo(c.head, c.keyword), c.want) << c.keyword;
}

}  // namespace
}  // namespace qirn
