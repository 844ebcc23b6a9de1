// The cashier journal and the bank reconciliation on small books: numbering that never
// repeats, the journal grid, opening rows rewritten in place, moves that replay alike, and
// reconciliations of an account in credit with the bank and of an overdrawn one.
#include <gtest/gtest.h>

#include <functional>

#include "accountbook/voucher_test_book.h"
#include "ledgers/bank_reconciliation.h"
#include "ledgers/cashier_journal.h"
#include "ledgers/ledger_replay.h"

namespace qirn {
namespace {

std::string Lines(const std::vector<std::string>& utf8) {
  std::string out;
  for (const std::string& l : utf8) out += G(l) + "\r\n";
  return out;
}

// Each insert answers the entry number it gave. Cash and bank entries of period 1 draw on one
// count, so the third insert below is 3 although it is the first bank entry.
TEST(CashierJournal, EntryNumbersAreTheServersAndNeverRepeat) {
  VoucherTestBook b;
  const std::string cash = Lines({"I_TYPE=现金", "I_J=100"});
  EXPECT_EQ(CN_Insert(b.book, "1", cash), "1");
  EXPECT_EQ(CN_Insert(b.book, "1", cash), "2");
  EXPECT_EQ(CN_Insert(b.book, "1", Lines({"I_TYPE=银行存款", "I_D=5"})), "3");  // one sequence
  // After entry 3 is deleted, the next insert is given 3 again. Deleting the absent entry 99 two
  // lines on still answers "1".
  EXPECT_EQ(CN_Del(b.book, "1", "3"), "1");
  EXPECT_EQ(CN_Insert(b.book, "1", cash), "3");
  EXPECT_EQ(CN_Del(b.book, "1", "99"), "1");
  // A client naming the number or the period cannot make a second entry 1.
  EXPECT_EQ(CN_Insert(b.book, "1", cash + "I_ID=1\r\nI_PERIOD=2\r\n"), "4");
  // A leading zero in the period does not start a new count: the entry joins period 1 as 5.
  EXPECT_EQ(CN_Insert(b.book, "01", cash), "5");  // "01" is period 1
  // The I_ID=1 in the update text does not renumber entry 2. The listing still shows 2, now with
  // memo x.
  EXPECT_EQ(CN_Update(b.book, "1", "2", "I_ID=1\r\nI_MEM=x\r\n"), "2");
  TBaseTable t(b.book.BookFile.get());
  ASSERT_TRUE(t.Open("Cn"));
  std::vector<std::string> ids;
  // Fields are trimmed, so stored padding does not enter the compared strings.
  for (bool on = t.First(); on; on = t.Next())
    ids.push_back(Trim(t.FieldValue("I_PERIOD")) + "/" + Trim(t.FieldValue("I_ID")) +
                  Trim(t.FieldValue("I_MEM")));
  EXPECT_EQ(ids, (std::vector<std::string>{"1/1", "1/2x", "1/3", "1/4", "1/5"}));
  EXPECT_NE(b.Journal().find("com=CN_Insert"), std::string::npos);
}

TEST(CashierJournal, GridOpeningRowsMarksAndMoves) {
  VoucherTestBook b;
  const std::string header =
      "F=i_sno\ti_date\ti_mem\ti_mem1\ti_j\ti_d\ti_l\ti_make\ti_chk\ti_id\ti_kmno\ti_rec\t"
      "sys_sum\r\n";
  // A period with no entries and no opening rows still gets its three summary rows, all zero.
  EXPECT_EQ(Rep_CN(b.book, "5", G("现金"), G("甲"), G("乙")),
            header + Lines({"V=\t\tFsB=1;Al=1==期初余额\t\t0\t0\t0",
                            "V=\t\tFsB=1;Al=1==本期合计\t\t0\t0\t0\t\t\t\t\t\t1",
                            "V=\t\tFsB=1;Al=1==本年累计\t\t0\t0\t0\t\t\t\t\t\t1",
                            "Head0=出纳账-现金", "Head1=甲", "Head2=", "Head3=乙"}));

  // Each opening row is name, debit, credit, balance. Save answers empty when done.
  ASSERT_EQ(Rep_CN_Bg_Save(b.book, "1", Lines({"现金\t0\t0\t1", "银行存款\t0\t0\t2",
                                               "银行存款-工行\t0\t0\t3"})),
            "");
  ASSERT_EQ(Rep_CN_Bg_Save(b.book, "2", Lines({"现金\t0\t0\t9"})), "");
  // Saving period 1 again replaces its whole set: the 银行存款-工行 row is gone. Period 2's row, saved
  // between, is left as it was.
  EXPECT_EQ(Rep_CN_Bg_Save(b.book, "1", Lines({"现金\t0\t0\t500", "银行存款\t40\t10\t800"})),
            "");
  EXPECT_EQ(Rep_CN_Bg(b.book, "1"), Lines({"现金\t0\t0\t500", "银行存款\t40\t10\t800"}));
  EXPECT_EQ(Rep_CN_Bg(b.book, "2"), Lines({"现金\t0\t0\t9"}));

  ASSERT_EQ(CN_Insert(b.book, "1", Lines({"I_TYPE=银行存款", "I_J=100", "I_MEM=a"})), "1");
  // The cash entry 2 stays out of the 银行存款 grid below. That is why the listed rows number 1 and 2
  // while their ids are 1 and 3.
  ASSERT_EQ(CN_Insert(b.book, "1", Lines({"I_TYPE=现金", "I_D=7"})), "2");
  ASSERT_EQ(CN_Insert(b.book, "1", Lines({"I_TYPE=银行存款-工行", "I_D=30", "I_KMNO=5501"})),
            "3");
  // The absent entry 99 is passed over. Entry 3 gets the mark √ and the reference 记-5. The bank
  // balance runs 800+100=900, then 900-30=870. The year totals add the opening 40 and 10 to the
  // period's 100 and 30, giving 140 and 40.
  EXPECT_EQ(CN_Set_rec(b.book, "1", "3\r\n99", G("记-5")), "1");
  // The parent's name takes its sub-account too; the row number counts listed rows only.
  EXPECT_EQ(Rep_CN(b.book, "1", G("银行存款"), "", ""),
            header + Lines({"V=\t\tFsB=1;Al=1==期初余额\t\t40\t10\t800",
                            "V=1\t\ta\t\t100\t0\t900\t\t\t1\t\t",
                            "V=2√\t\t\t\t0\t30\t870\t\t\t3\t5501\t记-5",
                            "V=\t\tFsB=1;Al=1==本期合计\t\t100\t30\t870\t\t\t\t\t\t1",
                            "V=\t\tFsB=1;Al=1==本年累计\t\t140\t40\t870\t\t\t\t\t\t1",
                            "Head0=出纳账-银行存款", "Head1=", "Head2=", "Head3="}));

  // A move touches only its period and exact name, and replays to the same result.
  const std::string copy = JoinPath(b.folder(), "C.wdb");
  // The copy holds the book before the move, so replaying the move's journal command on it can be
  // compared with the live result.
  ASSERT_TRUE(CopyFileTo(b.path(), copy, true));
  // The arguments are period, new name, old name. The 银行存款 opening row of period 1 is renamed and
  // keeps its figures.
  EXPECT_EQ(CN_Move_To(b.book, "1", G("现金,零用"), G("银行存款")), "");
  const std::string after = Rep_CN(b.book, "1", "", "", "");
  EXPECT_EQ(Rep_CN_Bg(b.book, "1"), Lines({"现金\t0\t0\t500", "现金,零用\t40\t10\t800"}));
  EXPECT_EQ(Rep_CN_Bg(b.book, "2"), Lines({"现金\t0\t0\t9"}));
  // The handlers must be registered before ExecJournalCommand can run CN_Move_To on the copy.
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(copy), "1");
  rebuilt.ExecJournalCommand("CN_Move_To", "1\t" + G("现金,零用") + "\t" + G("银行存款"), false,
                             "");
  // Replaying on the copy gives the same grid, covering every type of period 1.
  EXPECT_EQ(Rep_CN(rebuilt, "1", "", "", ""), after);

  // An unknown account name answers empty.
  EXPECT_EQ(GetNo_ByKm(b.book, G("不存在")), "");
  EXPECT_EQ(GetNo_ByKm(b.book, G("测试b")), "9002");
}

// A bank subject 1002 with a cheque 001 of 500 booked in period 1.
class BankBook : public VoucherTestBook {
 public:
  // The voucher line on 1002 is given mode 支票 and number 001 after saving. A statement line with
  // the same mode and number can then match it.
  explicit BankBook(const char* opening) {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.AppendValues({"I_KMNO=1002", "I_KMNAME=" + G("银行存款"), "I_KM=" + G("银行存款"),
                    "I_JD=" + G("借")});
    // The opening gives 1002 a debit balance of 1000, so after the 500 cheque the book stands at
    // 1500.
    EXPECT_EQ(book.Rep_Bg_Save("1", G(opening)), "1");
    EXPECT_EQ(book.SavePZ("0", "1", AddText({"a\t1002\t500\t", "b\t9001\t\t500"}, "2024-1-9")),
              "OK=1");
    t.Open("Pz");
    EXPECT_TRUE(t.FindFirstValue("I_KMNO", "1002"));
    t.SetFieldValue("I_MODE", G("支票"));
    t.SetFieldValue("I_MODENO", "001");
  }
  // The tests use type 3 for the balance statement, 1 for the company's items the bank has not
  // shown, and 9 for a listing of the cheque.
  std::string Check(const char* type) {
    return Bank_Check_Eq(book, "1", type, "1002", G("甲"), G("乙"));
  }
};

// Each side's adjusted balance is its balance plus its first arguments minus its second ones. For
// example, bank 0 + 500 received by the company only = 500.
std::string Statement(const char* book_balance, const char* statement, const char* br,
                      const char* kr, const char* bp, const char* kp, const char* adj_book,
                      const char* adj_bank) {
  return "F=i_mem1\ti_j\ti_mem2\ti_d\r\n" +
         Lines({std::string("V=单位银行存款账面余额\t") + book_balance + "\t银行对账单存款余额\t" +
                    statement,
                std::string("V=  加:银行已收单位未收\t") + br + "\t  加:单位已收银行未收\t" + kr,
                std::string("V=  减:银行已付单位未付\t") + bp + "\t  减:单位已付银行未付\t" + kp,
                std::string("V=调整后的存款余额\t") + adj_book + "\t调整后的存款余额\t" + adj_bank,
                "Head1=甲", "Head2=乙", "Head3=1002银行存款"});
}

TEST(BankReconciliation, MatchedUnmatchedAndTheStatement) {
  BankBook b("1002\t0\t0\t借\t1000\t0\t0");
  // This statement line has the cheque's mode, number and amount, with a statement balance of
  // 1500.
  EXPECT_EQ(Bank_Bill_Insert(b.book, "1", Lines({"I_MODE=支票", "I_MODENO=001", "I_J=500",
                                                 "I_L=1500"}),
                             "1002"),
            "1");
  // Everything matched: both sides stand at 1500 with nothing to add or take away.
  EXPECT_EQ(b.Check("3"), Statement("1500", "1500", "0", "0", "0", "0", "1500", "1500"));
  EXPECT_EQ(SplitLines(b.Check("9"))[1], G("V=\t\t支票\t001\t500\t0"));

  EXPECT_EQ(Bank_Bill_Del(b.book, "1", "1"), "1");
  EXPECT_EQ(b.Check("1"), "F=i_date\ti_mem\ti_mode\ti_modeno\ti_j\ti_d\r\n" +
                              Lines({"V=2024-1-9\ta\t支票\t001\t500\t0", "",
                                     "Head0=单位未达账明细表", "Head1=甲", "Head2=乙",
                                     "Head3=1002银行存款"}));
  // The statement balance falls to 0. The 500 cheque becomes received by the company but not by
  // the bank, so the sides adjust to 1500 and 500.
  EXPECT_EQ(b.Check("3"), Statement("1500", "0", "0", "500", "0", "0", "1500", "500"));

  // Outstanding items share one numbering per period; the listing shows the chosen side.
  EXPECT_EQ(NoGet_Insert(b.book, "1", Lines({"I_KMNO=1002", "I_J=20"}), "1"), "");
  // The I_SNO=1 given here is not kept. The item is numbered 2, after the bank-side item 1, since
  // both sides share the period's numbering.
  EXPECT_EQ(NoGet_Insert(b.book, "1", Lines({"I_KMNO=9001", "I_D=5", "I_SNO=1"}), "0"), "");
  const std::string second = NoGet_Text(b.book, "1", "2");
  EXPECT_NE(second.find("I_KMNO=9001\r\n"), std::string::npos) << second;
  EXPECT_NE(second.find("I_SNO=2\r\n"), std::string::npos) << second;
  const TextList bank_items = SplitLines(Rep_NoGet(b.book, "1", "1", "", ""));
  // The seven lines are the field line, one item, the total, and Head0 to Head3. The side "0" item
  // does not appear.
  ASSERT_EQ(bank_items.size(), 7u);
  EXPECT_EQ(bank_items[1], "V=\t\t\t\t20\t0\t0\t1\t1\t1002");
  EXPECT_EQ(bank_items[2], G("V=\tFsB=1;Al=1==合  计\t\t\t20\t0\t\t\t\t\t1"));
  EXPECT_EQ(bank_items[3], G("Head0=银行期初未达账"));
  EXPECT_EQ(SplitLines(Rep_NoGet(b.book, "1", "0", "", ""))[3], G("Head0=单位期初未达账"));

  // Zero amounts only: no total row.
  EXPECT_EQ(Bank_Bill_Insert(b.book, "1", Lines({"I_MODE=x"}), "1002"), "1");
  // The third line is already a head, so the lone zero row has no total after it.
  EXPECT_EQ(SplitLines(Rep_Bank_Bill(b.book, "1", "1002", "", ""))[2], G("Head0=银行对账单"));
}

TEST(BankReconciliation, AnOverdrawnAccountStartsBelowZero) {
  // 300 overdrawn, then the cheque of 500 comes in: 200 in credit with the bank.
  BankBook b("1002\t0\t0\t贷\t300\t0\t0");
  // The opening is 300 in credit, which is below zero on a debit account. Adding 500 gives 200 on
  // both sides.
  ASSERT_EQ(Bank_Bill_Insert(b.book, "1", Lines({"I_MODE=支票", "I_MODENO=001", "I_J=500",
                                                 "I_L=200"}),
                             "1002"),
            "1");
  EXPECT_EQ(b.Check("3"), Statement("200", "200", "0", "0", "0", "0", "200", "200"));
}

TEST(BankAccounts, InsertListAndDelete) {
  VoucherTestBook b;
  EXPECT_EQ(Bank_Acc_Insert(b.book, Lines({"I_BANK=工行", "I_BANKNO=001", "I_KMNO=1002"})),
            "1");
  EXPECT_EQ(Bank_Acc_Insert(b.book, Lines({"I_BANK=建行", "I_BANKNO=002"})), "1");
  // The deletion names the bank and its number. The remaining account lists its two unset fields
  // as empty.
  EXPECT_EQ(Bank_Acc_Del(b.book, G("工行"), "001"), "1");
  EXPECT_EQ(Bank_Acc_Text(b.book), Lines({"建行\t002\t\t"}));
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// Several cashier and bank commands answer empty when done, which is also the reply a refused
// journal record gives: what they wrote stays, with its record and size line, also once the
// book is opened again and in a book rebuilt from the journal.
TEST(CashierJournal, AnEmptyReplyAfterAChangeIsWorkDoneAndStays) {
  // RebuiltBook below replays the journal, which needs the ledger handlers registered.
  AddReplayRegistrar(&RegisterLedgerReplayHandlers);
  const struct {
    const char* name;
    const char* table;
    std::function<std::string(TBaseData&)> run;
  } cases[] = {
      {"an outstanding item", "Usen",
       [](TBaseData& d) {
         return NoGet_Insert(d, "1", Lines({"I_KMNO=1002", "I_J=20"}), "1");
       }},
      {"entries moved to another account", "Cn",
       [](TBaseData& d) { return CN_Move_To(d, "1", G("银行存款"), G("现金")); }},
      {"opening rows", "Cnbg",
       [](TBaseData& d) { return Rep_CN_Bg_Save(d, "1", Lines({"现金\t0\t0\t500"})); }},
  };
  for (const auto& c : cases) {
    VoucherTestBook b;
    // This cash entry gives the move (现金 to 银行存款) a row to change, and fills Cn for the other
    // cases too.
    ASSERT_EQ(CN_Insert(b.book, "1", Lines({"I_TYPE=现金", "I_J=100"})), "1");
    auto rows = [&](TBaseData& d) {
      std::vector<std::string> out;
      TBaseTable t(d.BookFile.get());
      // A table that does not open reads as no rows.
      if (t.Open(c.table))
        for (bool on = t.First(); on; on = t.Next()) out.push_back(t.RecordAsRow());
      return out;
    };
    const std::vector<std::string> before = rows(b.book);
    EXPECT_EQ(c.run(b.book), "") << c.name;
    const std::vector<std::string> after = rows(b.book);
    // The rows must differ, so the empty reply followed a real change and not a refused record.
    EXPECT_NE(after, before) << c.name;
    const std::string journal = b.Journal();
    // The last com= is this command's record. Two dbsize= lines must follow it.
    const size_t tail = journal.rfind("com=");
    ASSERT_NE(tail, std::string::npos) << c.name;
    // The record's own line, then the size line after the worker.
    const size_t own = journal.find("dbsize=", tail);
    ASSERT_NE(own, std::string::npos) << c.name;
    EXPECT_NE(journal.find("dbsize=", own + 1), std::string::npos) << c.name;
    // Closing and reopening checks that the change is on disk, not only in the open book.
    b.book.CloseBook();
    ASSERT_EQ(b.book.OpenBook(b.path()), "1") << c.name;
    EXPECT_EQ(rows(b.book), after) << c.name;

    RebuiltBook rebuilt(b.Journal());
    EXPECT_EQ(rows(rebuilt.book), after) << c.name;
  }
}

}  // namespace
}  // namespace qirn
