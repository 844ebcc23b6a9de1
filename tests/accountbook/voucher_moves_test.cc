// The book's record of voucher moves: a voucher followed through the moves since a page read
// it; every door that takes vouchers from their numbers recorded, the same in a book rebuilt
// from its journal; and the record's row out of reach of the generic table commands.
#include <gtest/gtest.h>

#include <functional>

#include "accountbook/base_data.h"
#include "accountbook/voucher_moves.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "test_support.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

const std::string kGone = G("R=单据不存在");
const std::string kChanged = G("R=单据已在别处修改");

TEST(VoucherMoveLog, FollowsAVoucherThroughTheMovesSinceItWasRead) {
  VoucherMoveLog log;
  log.Add({VoucherMove::Deleted("0", "1", 2)});          // 1
  log.Add({VoucherMove::Inserted("0", "1", 5)});         // 2
  log.Add({VoucherMove::Deleted("0", "1", 3, 2)});       // 3: 3 and 4
  log.Add({VoucherMove::OfPeriod("1", "2")});            // 4
  log.Add({VoucherMove::Deleted(" a ", "1", 1)});        // 5: type "A" as the book matches it
  log.Add({VoucherMove::OfWholePeriod("3")});            // 6
  const VoucherMoveLog read = VoucherMoveLog::Read(log.Text());
  EXPECT_EQ(read.Text(), log.Text());
  const struct {
    int64_t since;
    const char* type;
    const char* period;
    int64_t number;
    int64_t now;  // 0: gone
  } cases[] = {
      {0, "0", "1", 1, 1},  // below every move
      {0, "0", "1", 2, 0},  // deleted
      {1, "0", "1", 2, 2},  // read after that delete: the voucher that moved onto 2
      {0, "0", "1", 3, 2},  // moved down onto 2: its twin at 2 is another voucher
      {0, "0", "1", 5, 0},  // moved down onto 4, then deleted with 3 and 4
      {0, "0", "1", 8, 6},  // down one, up one, down two
      {2, "0", "1", 6, 4},
      {3, "0", "2", 1, 1},  // another period and types
      {3, "1", "2", 1, 0},  // its period taken wholesale
      {4, "1", "2", 1, 1},  // read after that
      {4, "a", "1", 1, 0},  // types compared as the book compares them
      {4, "b", "1", 1, 1},
      {5, "0", "1", 9, 9},
      {5, "1", "3", 9, 0},  // every type of period 3 taken wholesale
      {6, "1", "3", 9, 9},  // read at the last count
      {7, "0", "1", 9, 0},  // a count the book never had
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read.Follow(c.since, c.type, c.period, c.number).value_or(0), c.now)
        << c.since << " " << c.type << "/" << c.period << "/" << c.number;
  }
  // A page older than the moves kept cannot be told apart: gone.
  VoucherMoveLog full;
  for (size_t i = 0; i <= kKeptVoucherMoves; ++i) full.Add({VoucherMove::Inserted("9", "9", 1)});
  EXPECT_EQ(full.kept.size(), kKeptVoucherMoves);
  EXPECT_FALSE(full.Follow(0, "0", "1", 1));
  EXPECT_EQ(full.Follow(1, "0", "1", 1), std::optional<int64_t>(1));
}

// A voucher saved through SavePZ: type, memo and date.
std::string Save(TBaseData& d, const std::string& type, const std::string& memo,
                 const std::string& date) {
  return d.SavePZ(type, "1", AddText({memo + "\t9001\t10\t", memo + "\t9002\t\t10"}, date));
}

// Every `from` in text made `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The grid Table_Refresh takes, made from a listing of the table ("F=" and "V=" lines).
std::string GridOf(const std::string& listing) {
  std::string grid;
  for (const std::string& line : SplitLines(listing)) {
    if (line.size() >= 2) grid += line.substr(2) + "\r\n";
  }
  return grid;
}

TEST(VoucherMoves, EveryDoorThatTakesVouchersFromTheirNumbersIsRecordedAndRebuiltTheSame) {
  using Run = std::function<void(TBaseData&)>;
  const struct {
    const char* door;
    const char* type;  // of the voucher the page read (number 2, or 1 of type "1")
    Run run;
    const std::string& said;  // the page's refusal afterwards ("" for none)
  } cases[] = {
      {"a delete below", "0", [](TBaseData& d) { d.DeletePZH_Noop("1", "0", "1"); }, kGone},
      {"its delete", "0", [](TBaseData& d) { d.DeletePZH_Noop("2", "0", "1"); }, kGone},
      {"a delete above", "0", [](TBaseData& d) { d.DeletePZH_Noop("3", "0", "1"); }, ""},
      {"a delete of another type", "0", [](TBaseData& d) { d.DeletePZH_Noop("1", "1", "1"); },
       ""},
      {"an insert at it", "0", [](TBaseData& d) { d.InsertPZH_Noop("2", "0", "1"); }, kGone},
      {"an insert above", "0", [](TBaseData& d) { d.InsertPZH_Noop("3", "0", "1"); }, ""},
      {"a save inserted below", "0",
       [](TBaseData& d) {
         d.SavePZ("0", "1", "Mode=Insert\r\nMV=i_pzh=1\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n"
                            "DV=n\t9001\t1\t\r\nDV=n\t9002\t\t1\r\n");
       },
       kGone},
      {"a save added", "0", [](TBaseData& d) { Save(d, "0", "n", "2024-1-8"); }, ""},
      {"its change", "0",
       [](TBaseData& d) {
         d.SavePZ("0", "1", "Mode=Update\r\nMV=i_pzh=2\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n"
                            "DV=u\t9001\t1\t\r\nDV=u\t9002\t\t1\r\n");
       },
       kChanged},
      {"a run deleted below", "0", [](TBaseData& d) { d.pz_delete("1", "0", "1", "1"); }, kGone},
      {"a run deleted above", "0", [](TBaseData& d) { d.pz_delete("1", "0", "3", "3"); }, ""},
      {"renumbered by date", "0", [](TBaseData& d) { d.Order_Pzh_by_date("1"); }, kGone},
      {"its number rewritten", "0",
       [](TBaseData& d) { d.UpdateFieldV("Pzh", "I_PZH", "2", "9"); }, kGone},
      {"a memo rewritten", "0", [](TBaseData& d) { d.UpdateFieldV("Pz", "I_MEM", "b", "x"); },
       kChanged},
      {"its lines' table rewritten with other numbers", "0",
       [](TBaseData& d) {
         // The lines of vouchers 2 and 3 trade numbers.
         std::string grid = GridOf(d.Get_Table_List("Pz"));
         grid = Replaced(grid, "\t2\r\n", "\tX\r\n");
         grid = Replaced(grid, "\t3\r\n", "\t2\r\n");
         d.Table_Refresh("Pz", Replaced(grid, "\tX\r\n", "\t3\r\n"));
       },
       kGone},
      {"its lines' table rewritten as it was", "0",
       [](TBaseData& d) { d.Table_Refresh("Pz", GridOf(d.Get_Table_List("Pz"))); }, kGone},
      {"another table rewritten", "0",
       [](TBaseData& d) { d.Table_Refresh("Memo", "I_MEM\r\nx\r\n"); }, ""},
      {"the voucher tables sorted and mended", "0", [](TBaseData& d) { d.SortPZAll("admin"); },
       kGone},
      {"receipts and payments cleared, the same voucher saved again", "1",
       [](TBaseData& d) {
         d.Clear_S_F_Pz();
         Save(d, "1", "r", "2024-1-6");
       },
       kGone},
      {"receipts and payments cleared, another type", "0",
       [](TBaseData& d) { d.Clear_S_F_Pz(); }, ""},
      {"a head field of the period", "0",
       [](TBaseData& d) { d.pzh_modi_field("1", "I_MAKE", "x"); }, kChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.door);
    VoucherTestBook b;
    TBaseData& d = b.book;
    ASSERT_EQ(Save(d, "0", "a", "2024-1-9"), "OK=1");
    ASSERT_EQ(Save(d, "0", "b", "2024-1-5"), "OK=2");
    ASSERT_EQ(Save(d, "0", "c", "2024-1-7"), "OK=3");
    ASSERT_EQ(Save(d, "1", "r", "2024-1-6"), "OK=1");
    const std::string no = IsSameText(c.type, "1") ? "1" : "2";
    const std::string page = d.GetPZ_Marked(no, c.type, "1");
    ASSERT_NE(page.find("MK=0\r\n"), std::string::npos) << page;
    c.run(d);
    EXPECT_EQ(d.VoucherAsReadRefusal(no, c.type, "1", page), c.said);
    // The book rebuilt from its journal, staged as the rebuild stages, records the same.
    const std::string target = JoinPath(b.folder(), "R.wdb");
    d.BookFile->Settle();
    ASSERT_TRUE(d.DB_RestoreTo_B("", b.journal_path(), true, nullptr, "", "", "", target));
    TBaseData rebuilt;
    ASSERT_EQ(rebuilt.OpenBook(target), "1");
    EXPECT_EQ(rebuilt.VoucherMoves().Text(), d.VoucherMoves().Text());
    EXPECT_EQ(rebuilt.VoucherAsReadRefusal(no, c.type, "1", page), c.said);
  }
}

TEST(VoucherMoves, TheGenericTableCommandsNeitherShowNorChangeTheirRow) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(Save(d, "0", "a", "2024-1-5"), "OK=1");
  ASSERT_EQ(Save(d, "0", "b", "2024-1-5"), "OK=2");
  const std::string page = d.GetPZ_Marked("2", "0", "1");
  ASSERT_EQ(d.DeletePZH_Noop("1", "0", "1"), "1");
  const std::string moves = d.VoucherMoves().Text();
  ASSERT_EQ(d.VoucherMoveCount(), 1);
  const std::string& row = VoucherMovesRowName();
  auto grid = [&] { return GridOf(d.Get_Table_List("Base1")); };

  EXPECT_EQ(d.Get_Table_List("Base1").find(row), std::string::npos);
  EXPECT_EQ(d.Get_Table_List("Base1").find("G=1"), std::string::npos);
  EXPECT_EQ(d.Get_Table_List_by_Field("Base1", "I_NAME").find(row), std::string::npos);
  EXPECT_EQ(d.ReportFormat(row), "");
  EXPECT_EQ(d.ReportFormat(" " + row + " "), "");
  EXPECT_EQ(d.PZ_App_Used("Base1", "I_NAME", row), "0");
  d.BookFile->Settle();
  const std::string journal = b.Journal();
  EXPECT_EQ(d.ReportFormat_Save(row, "G=0\r\n"), "NO");
  EXPECT_EQ(d.ReportDel(row), "0");
  EXPECT_EQ(d.WebReportFormat_Save(row, "", "10", "x"), "");
  EXPECT_EQ(d.UpdateFieldV("Base1", "I_NAME", "ErrMsg", row), "0");
  EXPECT_EQ(d.UpdateFieldV("Base1", "I_NAME", row, "x"), "0");
  d.BookFile->Settle();
  EXPECT_EQ(b.Journal(), journal);
  // The whole table written back as listed, and again with a row of that name: the row stands
  // as it was, and nothing else of the table is lost.
  auto names = [&] { return d.Get_Table_List_by_Field("Base1", "I_NAME"); };
  const std::string listed = grid(), listed_names = names();
  EXPECT_EQ(d.Table_Refresh("Base1", listed), "OK");
  EXPECT_EQ(names(), listed_names);
  EXPECT_EQ(d.Table_Refresh("Base1", listed + row + "\tG=0\r\n"), "OK");
  EXPECT_EQ(names(), listed_names);
  EXPECT_EQ(d.Table_Refresh("Base1", SplitLines(listed)[0] + "\r\n"), "OK");
  EXPECT_EQ(d.Get_Table_List("Base1"), "F=I_NAME\tI_NOTE\r\n");
  EXPECT_EQ(d.VoucherMoves().Text(), moves);
  EXPECT_EQ(d.VoucherAsReadRefusal("2", "0", "1", page), kGone);
}

}  // namespace
}  // namespace qirn
