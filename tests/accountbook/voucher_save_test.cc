// Voucher save: numbering modes, in-place update, insert and delete with renumbering,
// refusals that leave the book untouched, and the journal record around each save.
#include <gtest/gtest.h>

#include <functional>

#include "voucher_test_book.h"

namespace qirn {
namespace {

using Keys = std::vector<std::string>;

TEST(VoucherSave, NumbersRunPerTypeAndPeriod) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  EXPECT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  EXPECT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=2");
  EXPECT_EQ(d.SavePZ("1", "1", AddText(Rows(2))), "OK=1");
  EXPECT_EQ(d.SavePZ("0", "2", AddText(Rows(2))), "OK=1");
  EXPECT_EQ(d.MaxPZH("0", "1"), "2");
  EXPECT_EQ(d.MaxPZH("2", "1"), "0");
  // In mode Add the number line's value is not read; Insert with 0 behaves like Add.
  std::string seven = AddText(Rows(1));
  seven.replace(seven.find(G("自动")), G("自动").size(), "7");
  EXPECT_EQ(d.SavePZ("0", "1", seven), "OK=3");
  std::string insert0 = AddText(Rows(1));
  insert0.replace(0, 8, "Mode=Insert");
  insert0.replace(insert0.find(G("自动")), G("自动").size(), "0");
  EXPECT_EQ(d.SavePZ("0", "1", insert0), "OK=4");
  EXPECT_EQ(b.Count("Pzh"), 6);
  EXPECT_EQ(b.Keys("Pz"), (Keys{"0/1/1", "0/1/1", "0/1/2", "0/1/2", "1/1/1", "1/1/1",
                                "0/2/1", "0/2/1", "0/1/3", "0/1/4"}));
}

TEST(VoucherSave, StoresHeadAndLineValuesAsGiven) {
  VoucherTestBook b;
  const std::string memo = G("收到甲公司货款，计入银行存款账户以备后用") + "x";  // 41 bytes
  std::string text = "mode=add\r\nmv=I_PZH=\r\nMV=i_date=2024-1-5\r\nMV=i_make=" + G("李四") +
                     "\r\nMV=i_app=3\r\nMV=no_such_field=1\r\n"
                     "DF=I_MEM\tI_KMNO\tI_J\ti_km\tI_CLI\r\n"
                     "DV=" + memo + "\t9001\t12.5\t" + G("测试A") + "\r\n"
                     "rem=ignored line\r\n"
                     "DV=b\t9002\t1\tname\tC1\textra\r\n";
  ASSERT_EQ(b.book.SavePZ("0", "1", text), "OK=1");
  TBaseTable h(b.book.BookFile.get());
  ASSERT_TRUE(h.Open("Pzh"));
  EXPECT_EQ(h.FieldValue("I_MAKE"), G("李四"));
  EXPECT_EQ(h.FieldValue("I_APP"), "3");
  EXPECT_EQ(h.FieldValue("I_DATE"), "2024-1-5");
  TBaseTable l(b.book.BookFile.get());
  ASSERT_TRUE(l.Open("Pz"));
  EXPECT_EQ(l.FieldValue("I_MEM"), memo);
  EXPECT_EQ(l.FieldValue("I_J"), "12.5");
  EXPECT_EQ(l.FieldValue("I_CLI"), "");  // a row with fewer values: the rest empty
  ASSERT_TRUE(l.Next());
  EXPECT_EQ(l.FieldValue("I_CLI"), "C1");  // extra values ignored
  EXPECT_FALSE(l.Next());
}

// Voucher 2 of five lines, reviewed, then updated to `count` lines.
void UpdateSecondVoucher(VoucherTestBook& b, int count) {
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(3))), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=3");
  ASSERT_EQ(d.PZ_Chk("1", "0", "2", G("张三")), "1");
  std::string text = "Mode=Update\r\nMV=i_pzh=2\r\nMV=i_date=2024-1-9\r\n"
                     "DF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (int i = 1; i <= count; ++i) text += "DV=new" + std::to_string(i) + "\t9001\t1\t\r\n";
  EXPECT_EQ(d.SavePZ("0", "1", text), "OK=2");
}

TEST(VoucherSave, UpdateOverwritesInPlaceAndKeepsTheMarks) {
  {
    VoucherTestBook b;
    UpdateSecondVoucher(b, 5);  // three old lines overwritten, two new ones after them
    EXPECT_EQ(b.Keys("Pz"), (Keys{"0/1/1", "0/1/2", "0/1/2", "0/1/2", "0/1/2", "0/1/2",
                                  "0/1/3"}));
    const std::string pz = b.book.GetPZ("2", "0", "1");
    EXPECT_NE(pz.find("MV=i_chk=" + G("张三") + "\r\n"), std::string::npos);
    EXPECT_NE(pz.find("MV=i_date=2024-1-9\r\n"), std::string::npos);
    EXPECT_NE(pz.find("\t9001\tnew5\t"), std::string::npos);
    EXPECT_EQ(pz.find("line"), std::string::npos);
  }
  {
    VoucherTestBook b;
    UpdateSecondVoucher(b, 1);  // one line overwritten, the two after it deleted
    EXPECT_EQ(b.Keys("Pz"), (Keys{"0/1/1", "0/1/2", "0/1/3"}));
    EXPECT_EQ(b.Count("Pzh"), 3);
  }
}

TEST(VoucherSave, InsertMovesLaterVouchersUpAndDeleteClosesTheGap) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  // A voucher of another type stands between vouchers 1 and 2; voucher 2 has two lines.
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=3");
  const std::string old2 = d.GetPZ("2", "0", "1");
  std::string text = "Mode=Insert\r\nMV=i_pzh=2\r\nMV=i_make=ins\r\nDF=i_mem\ti_kmno\r\n"
                     "DV=inserted\t9001\r\n";
  EXPECT_EQ(d.SavePZ("0", "1", text), "OK=2");
  std::string moved = d.GetPZ("3", "0", "1");
  moved.replace(0, 10, "MV=i_pzh=2");
  EXPECT_EQ(moved, old2);
  // The new head and line stand right in front of the voucher they moved up.
  EXPECT_EQ(b.Keys("Pzh"), (Keys{"0/1/1", "1/1/1", "0/1/2", "0/1/3", "0/1/4"}));
  EXPECT_EQ(b.Keys("Pz"), (Keys{"0/1/1", "1/1/1", "0/1/2", "0/1/3", "0/1/3", "0/1/4"}));
  EXPECT_NE(d.GetPZ("2", "0", "1").find("\t9001\tinserted\t"), std::string::npos);
  // Insert at a number above the highest leaves the gap and puts the voucher at the end.
  std::string at7 = text;
  at7.replace(at7.find("i_pzh=2"), 7, "i_pzh=7");
  EXPECT_EQ(d.SavePZ("0", "1", at7), "OK=7");
  EXPECT_EQ(b.Keys("Pzh").back(), "0/1/7");
  EXPECT_EQ(b.Keys("Pz").back(), "0/1/7");
  EXPECT_EQ(d.DeletePZH_Noop("7", "0", "1"), "1");

  EXPECT_EQ(d.DeletePZH_Noop("2", "0", "1"), "1");
  EXPECT_EQ(d.MaxPZH("0", "1"), "3");
  EXPECT_EQ(d.MaxPZH("1", "1"), "1");
  EXPECT_EQ(d.GetPZ("2", "0", "1"), old2);
  // The command form of the move is journaled and leaves a gap at its number.
  EXPECT_EQ(d.InsertPZH_Noop("1", "0", "1"), "");
  EXPECT_EQ(b.Keys("Pzh"), (Keys{"0/1/2", "1/1/1", "0/1/3", "0/1/4"}));
  EXPECT_NE(b.Journal().find("com=InsertPZH_Noop\r\npara=1\t0\t1\r\n"), std::string::npos);
  // Numbers below 1 would move or delete every voucher of the period: refused.
  EXPECT_EQ(d.DeletePZH_Noop("0", "0", "1"), "0");
  EXPECT_EQ(d.DeletePZH_Noop("abc", "0", "1"), "0");
  EXPECT_EQ(d.InsertPZH_Noop("", "0", "1"), "");
  EXPECT_EQ(b.Keys("Pzh"), (Keys{"0/1/2", "1/1/1", "0/1/3", "0/1/4"}));
}

TEST(VoucherSave, DeleteRenumbersOnlyItsType) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))).substr(0, 3), "OK=");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))).substr(0, 3), "OK=");
  EXPECT_EQ(d.DeletePZH_Noop("2", "1", "1"), "1");
  EXPECT_EQ(b.Keys("Pzh"), (Keys{"1/1/1", "1/1/2", "1/1/3", "0/1/1", "0/1/2", "0/1/3"}));
  EXPECT_EQ(b.Keys("Pz"), b.Keys("Pzh"));
}

TEST(VoucherSave, RefusedTextsStoreNothing) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  const std::string auto_no = G("自动");
  const struct {
    const char* what;
    std::string type, period, text;
  } cases[] = {
      {"empty period", "0", "", AddText(Rows(1))},
      {"period zero", "0", "0", AddText(Rows(1))},
      {"period not written as the book writes it", "0", "01", AddText(Rows(1))},
      {"period not a number", "0", "abc", AddText(Rows(1))},
      {"type with a comma", "0,1", "1", AddText(Rows(1))},
      {"type wider than its field", "01234567890", "1", AddText(Rows(1))},
      {"type with a line break", "0\r\ncom=x", "1", AddText(Rows(1))},
      {"unknown mode", "0", "1", "Mode=Delete\r\nMV=i_pzh=1\r\nDF=i_mem\r\nDV=x\r\n"},
      {"no mode", "0", "1", "MV=i_pzh=" + auto_no + "\r\nDF=i_mem\r\nDV=x\r\n"},
      {"no number line", "0", "1", "Mode=Add\r\nMV=i_make=a\r\nDF=i_mem\r\nDV=x\r\n"},
      {"head value before the number", "0", "1",
       "Mode=Add\r\nMV=i_make=a\r\nMV=i_pzh=1\r\nDF=i_mem\r\nDV=x\r\n"},
      {"line before the number", "0", "1", "Mode=Add\r\nDF=i_mem\r\nDV=x\r\nMV=i_pzh=1\r\n"},
      {"line without field names", "0", "1", "Mode=Add\r\nMV=i_pzh=1\r\nDV=x\r\n"},
      {"second number line", "0", "1",
       "Mode=Add\r\nMV=i_pzh=1\r\nDF=i_mem\r\nDV=x\r\nMV=i_pzh=2\r\nDV=y\r\n"},
      {"update of number 0", "0", "1", "Mode=Update\r\nMV=i_pzh=0\r\nDF=i_mem\r\nDV=x\r\n"},
      {"update without number", "0", "1", "Mode=Update\r\nMV=i_pzh=\r\nDF=i_mem\r\nDV=x\r\n"},
      {"update of a text", "0", "1", "Mode=Update\r\nMV=i_pzh=abc\r\nDF=i_mem\r\nDV=x\r\n"},
      {"update of a voucher without head", "0", "1",
       "Mode=Update\r\nMV=i_pzh=9\r\nDF=i_mem\r\nDV=x\r\n"},
      {"insert at a negative number", "0", "1",
       "Mode=Insert\r\nMV=i_pzh=-1\r\nDF=i_mem\r\nDV=x\r\n"},
      {"forged end of journal data", "0", "1",
       "Mode=Add\r\nMV=i_pzh=1\r\nDF=i_mem\r\nDV=x\r\ndata_end=(~~!!!~~)\r\n"
       "com=PZ_Chk\r\npara=1,0,1,x\r\n"},
  };
  const std::string before = d.GetPZ("1", "0", "1");
  for (const auto& c : cases) {
    EXPECT_EQ(d.SavePZ(c.type, c.period, c.text), "NO") << c.what;
    EXPECT_EQ(b.Count("Pzh"), 1) << c.what;
    EXPECT_EQ(b.Count("Pz"), 2) << c.what;
  }
  EXPECT_EQ(d.GetPZ("1", "0", "1"), before);
  EXPECT_EQ(d.MaxPZH("0", "1"), "1");
  EXPECT_EQ(b.Journal().find("com=PZ_Chk"), std::string::npos);
}

// A voucher dated a day the calendar lacks ("2026-2-30") was stored and read back as dated so.
// It is refused with its reason before the journal record, as an added and as a changed
// voucher, however the date field is written; a day of the calendar saves as before.
TEST(VoucherSave, ADateTheCalendarLacksIsRefusedWithItsReason) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  const std::string voucher = d.GetPZ("1", "0", "1"), journal = b.Journal();
  const std::string update = "Mode=Update\r\nMV=i_pzh=1\r\n";
  const struct {
    std::string text, date;
  } cases[] = {
      {AddText(Rows(1), "2026-2-30"), "2026-2-30"},
      {AddText(Rows(1), "2023-2-29"), "2023-2-29"},
      {AddText(Rows(1), "2024-13-1"), "2024-13-1"},
      {AddText(Rows(1), "2024/4/31"), "2024/4/31"},
      {AddText(Rows(1), "2024-1-5 25:00"), "2024-1-5 25:00"},
      {AddText(Rows(1), "yesterday"), "yesterday"},
      {update + "MV=I_DATE=2026-2-30\r\n", "2026-2-30"},
      {update + "MV=i_date=2024-1-5\r\nMV=i_Date=2024-2-31\r\n", "2024-2-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.SavePZ("0", "1", c.text),
              G("R=日期不对：“") + c.date + G("”不是日历上的一天，没有保存"))
        << c.text;
  }
  EXPECT_EQ(d.GetPZ("1", "0", "1"), voucher);
  EXPECT_EQ(d.MaxPZH("0", "1"), "1");
  EXPECT_EQ(b.Journal(), journal);
  // Days of the calendar, with a time or without a date at all, as before.
  EXPECT_EQ(d.SavePZ("0", "1", AddText(Rows(1), "2024-2-29")), "OK=2");
  EXPECT_EQ(d.SavePZ("0", "1", AddText(Rows(1), "2024/12/31 23:59:59")), "OK=3");
  EXPECT_EQ(d.SavePZ("0", "1", AddText(Rows(1), "")), "OK=4");
  EXPECT_NE(d.GetPZ("2", "0", "1").find("MV=i_date=2024-2-29"), std::string::npos);
}

// Amounts and quantities as typed are stored as the numbers they read, and the journal holds
// the text so read: every other byte as sent (its line ends, a second field line, a memo with
// a comma, a field the save ignores), so that a rebuilt book holds the very same voucher.
TEST(VoucherSave, TypedAmountsAreStoredAndJournaledAsTheNumbersTheyRead) {
  VoucherTestBook b;
  const std::string sent =
      G("Mode=Add\nMV=i_pzh=1\nmv=I_APP=２\r\nMV=i_make=1,2\r\n"
        "DF=I_MEM\tI_KMNO\tI_J\tI_D\ti_num\t i_price\r\n"
        "DV=a,b\t9001\t1,200.5\t\t 3 \t1,5\n"
        "DF=i_mem\tI_KMNO\ti_d\r\nDV=x\t9002\t１，２００．５\r\n");
  const std::string read =
      G("Mode=Add\nMV=i_pzh=1\nmv=I_APP=2\r\nMV=i_make=1,2\r\n"
        "DF=I_MEM\tI_KMNO\tI_J\tI_D\ti_num\t i_price\r\n"
        "DV=a,b\t9001\t1200.5\t\t3\t1,5\n"
        "DF=i_mem\tI_KMNO\ti_d\r\nDV=x\t9002\t1200.5\r\n");
  ASSERT_EQ(b.book.SavePZ("0", "1", sent), "OK=1");
  EXPECT_NE(b.Journal().find("com=SavePZ\r\npara=0,1\r\ndata=\r\n" + read + "\r\ndata_end="),
            std::string::npos);
  const std::string voucher = b.book.GetPZ("1", "0", "1");
  EXPECT_NE(voucher.find("MV=i_app=2\r\n"), std::string::npos);
  EXPECT_EQ(b.book.Get_Km_PZ("1", "9001"), "1200.5");
  EXPECT_EQ(b.book.Get_Km_PZ("1", "9002"), "-1200.5");
  RebuiltBook rebuilt(b.Journal());
  EXPECT_EQ(rebuilt.book.GetPZ("1", "0", "1"), voucher);
}

TEST(VoucherSave, JournalRecordComesFirstAndSizeLineAfterARefusalLeavesNone) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  const std::string text = AddText({G("收款") + "\t9001\t1\t"});
  d.DateCachePeriod = "1";
  ASSERT_EQ(d.SavePZ("0", "1", text), "OK=1");
  EXPECT_EQ(d.DateCachePeriod, "");
  const std::string saved = b.Journal();
  // A refused save changed nothing, so it leaves no record that a rebuild would run.
  ASSERT_EQ(d.SavePZ("0", "", text), "NO");
  ASSERT_EQ(d.SavePZ("0", "1", "Mode=Add\r\nDF=I_ZY\r\n"), "NO");
  const std::string j = b.Journal();
  EXPECT_EQ(j, saved);
  const std::string record = "com=SavePZ\r\npara=0,1\r\ndata=\r\n" + text +
                             "\r\ndata_end=(~~!!!~~)\r\ndbsize=";
  size_t at = j.find(record);
  ASSERT_NE(at, std::string::npos);
  // "dbsize=<before>,time=<time>" then, after the save, "dbsize=<after>" with a larger size.
  TextList tail = SplitLines(j.substr(at + record.size() - 7));
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_NE(tail[0].find(",time="), std::string::npos);
  const int before = ToInt(StrBefore(",", StrAfter("dbsize=", tail[0])));
  const int after = ToInt(StrAfter("dbsize=", tail[1]));
  EXPECT_GT(after, before);
  EXPECT_EQ(after, FileSizeOf(b.path()));

  // The journal viewer lists the record; its data range gives back the voucher text.
  const TextList listed = SplitLines(d.get_log_by_wdd("list"));
  ASSERT_EQ(listed.size(), 1u);
  const TextList f = SplitStr("\t", listed[0]);
  ASSERT_EQ(f.size(), 4u) << listed[0];
  EXPECT_EQ(f[0], "[" + StrAfter(",time=", tail[0]) + "]");
  EXPECT_EQ(f[1], "SavePZ");
  EXPECT_EQ(f[2], "(0,1)");
  EXPECT_EQ(d.get_log_mx_by_wdd(f[3]), text + "\r\n");  // + the data's own end
}

// A worker that fails part-way (an I/O error) leaves the book and the journal as they were:
// what it wrote is put back, its record is cut off and the indexes forget the undone records
// (a renumbering changes no table entry, so only the rollback can tell them).
TEST(VoucherSave, AWorkerThatThrowsLeavesBookJournalAndIndexesAsBefore) {
  const struct {
    const char* name;
    std::function<void(TBaseData&)> work;
  } cases[] = {
      {"save", [](TBaseData& d) { d.DoSavePZ("0", "1", AddText(Rows(3))); }},
      {"renumber", [](TBaseData& d) { d.DoInsertPZH_Noop("1", "0", "1"); }},
  };
  for (const auto& c : cases) {
    VoucherTestBook b;
    ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
    const std::string voucher = b.book.GetPZ("1", "0", "1");
    const std::string book_before = ReadWholeFile(b.path());
    const std::string journal_before = b.Journal();
    EXPECT_THROW(b.book.Journaled("SavePZ", "0,1", "", "NO",
                                  [&]() -> std::string {
                                    c.work(b.book);
                                    throw std::runtime_error("disk");
                                  }),
                 std::runtime_error)
        << c.name;
    EXPECT_EQ(ReadWholeFile(b.path()), book_before) << c.name;
    EXPECT_EQ(b.Journal(), journal_before) << c.name;
    EXPECT_EQ(b.book.MaxPZH("0", "1"), "1") << c.name;
    EXPECT_EQ(b.book.GetPZ("1", "0", "1"), voucher) << c.name;
    EXPECT_EQ(b.book.GetPZ("2", "0", "1").find("DV="), std::string::npos) << c.name;
    EXPECT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=2") << c.name;
  }
}

}  // namespace
// An insert at a number that no number field holds is refused and stores nothing (it would
// read as 0 and become an ordinary add); the journal keeps no record of it.
TEST(VoucherSave, InsertPastTheNumberCeilingIsRefused) {
  VoucherTestBook b;
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  const std::string book = ReadWholeFile(b.path());
  const std::string journal = b.Journal();
  for (const char* number : {"2147483648", "99999999999", "-2147483649", " 4294967297 "}) {
    std::string text = AddText(Rows(2));
    text.replace(0, 8, "Mode=Insert");
    text.replace(text.find("i_pzh=") + 6, text.find("\r\n", text.find("i_pzh=")) - text.find("i_pzh=") - 6,
                 number);
    EXPECT_EQ(b.book.SavePZ("0", "1", text), "NO") << number;
  }
  EXPECT_EQ(ReadWholeFile(b.path()), book);
  EXPECT_EQ(b.Journal(), journal);
  EXPECT_EQ(b.book.MaxPZH("0", "1"), "1");
}

// A book with one period row still takes next month's vouchers: any positive period number.
TEST(VoucherSave, AnyPositivePeriodIsTaken) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (const char* period : {"2", "13", "120"}) {
    ASSERT_EQ(d.SavePZ("0", period, AddText(Rows(2))), "OK=1") << period;
    EXPECT_EQ(d.MaxPZH("0", period), "1") << period;
    EXPECT_NE(d.GetPZ("1", "0", period).find("DV="), std::string::npos) << period;
  }
  EXPECT_EQ(d.MaxPZH("0", "1"), "0");
}

}  // namespace qirn
