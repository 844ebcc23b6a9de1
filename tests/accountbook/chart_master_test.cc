// The chart of accounts, the master lists, operators and periods, opening balances and the
// voucher line listings on a real book file; and a rebuild from the journal of all of them.
#include <gtest/gtest.h>

#include <functional>

#include "accountbook/replay.h"
#include "tablestore/table_script.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

// A book whose chart holds only what each test adds.
struct ChartBook : VoucherTestBook {
  // The chart is emptied so that each test holds only the accounts it inserts, with none of the
  // test book's own accounts.
  explicit ChartBook(int periods = 1) : VoucherTestBook(periods) {
    TBaseTable t(book.BookFile.get());
    t.Open("Subject");
    t.Clear();
  }
  // One Subject field of the record of that code ("?" when none).
  std::string SubjectField(const std::string& code, const char* field) {
    TBaseTable t(book.BookFile.get());
    // "?" tells a missing record apart from a field that is empty.
    if (!t.Open("Subject") || !t.FindFirstValue("I_KMNO", code)) return "?";
    return t.FieldValue(field);
  }
  std::vector<std::string> Column(const char* table, const char* field) {
    std::vector<std::string> v;
    TBaseTable t(book.BookFile.get());
    if (!t.Open(table)) return v;
    // Values come one per record, in stored order. A table that will not open gives an empty list.
    for (bool more = !t.Eof(); more; more = t.Next()) v.push_back(t.FieldValue(field));
    return v;
  }
};

std::string Lines(const std::vector<std::string>& lines) { return JoinLines(lines); }

// The name=value lines an insert takes: code, short name and full name.
std::string SubjectLines(const std::string& code, const char* name, const char* full) {
  return Lines({"i_kmno=" + code, "i_kmname=" + G(name), "i_km=" + G(full)});
}

TEST(Chart, InsertRefusesDuplicatesAndUndefinedAndTheGridKeepsItsTrailingTabs) {
  ChartBook b;
  TBaseData& d = b.book;
  // An empty chart gives only the header. Each of its 20 field names is followed by a tab, the
  // last one included.
  EXPECT_EQ(d.GetSubject(),
            "F=I_KMNO\tI_KMNAME\tI_KM\tI_MX\tI_JD\tI_ZB\tI_BLWB\tI_WB\tI_BLWL\tI_BLMODE\tI_BLNUM\t"
            "I_UNIT\tI_BLZC\tI_BLDEPT\tI_BLPROJ\tI_BLEMP\tI_BLSYS\tI_HI\tI_LO\tI_USED\t\r\n");
  EXPECT_EQ(d.InsertSubject(SubjectLines("1002", "银行存款", "银行存款")), "OK");
  const struct {
    std::string code;
    std::string reply;
  } refused[] = {
      {"1002", G("科目[1002]已存在")},
      {"UNDEFINED", G("科目[UNDEFINED]无效")},
      {"undefined", G("科目[undefined]无效")},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(d.InsertSubject(SubjectLines(c.code, "x", "x")), c.reply) << c.code;
  }
  const std::string grid = d.GetSubject();
  // Skipping past the first CRLF leaves only the single row.
  EXPECT_EQ(grid.substr(grid.find("\r\nV=") + 2),
            "V=1002\t" + G("银行存款") + "\t" + G("银行存款") + std::string(18, '\t') + "\r\n");
}

TEST(Chart, UpdateAndDeleteRefuseWhatWouldBreakTheChart) {
  ChartBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.InsertSubject(SubjectLines("1001", "现金", "现金")), "OK");
  ASSERT_EQ(d.InsertSubject(SubjectLines("1002", "银行存款", "银行存款")), "OK");
  const struct {
    std::string kmno, lines, reply;
  } cases[] = {
      {"1002", "i_kmname=x", G("参数有问题")},
      {"1002", "i_kmno=10a2", G("参数有问题")},
      {"8888", "i_kmno=8888", G("没有找到科目[8888]")},
      {"1002", "i_kmno=1001\r\ni_kmname=x", G("科目[1001]已存在")},
      {"1002", "i_kmno=1003\r\ni_kmname=" + G("银行"), "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.UpdateSubject(c.kmno, c.lines), c.reply) << c.lines;
  // The recoded account keeps its place in stored order, so 1003 stays second.
  EXPECT_EQ(b.Column("Subject", "I_KMNO"), (std::vector<std::string>{"1001", "1003"}));
  EXPECT_EQ(b.SubjectField("1003", "I_KMNAME"), G("银行"));

  // An account that a voucher line names stays; an unused one goes.
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"a\t1001\t5\t", "b\t1003\t\t5"})), "OK=1");
  EXPECT_EQ(d.SubjectUsed("1001"), "1");
  EXPECT_EQ(d.DelSubject("1001"), "0");
  EXPECT_EQ(d.DelSubject("9999"), "0");
  ASSERT_EQ(d.InsertSubject(SubjectLines("1009", "x", "x")), "OK");
  EXPECT_EQ(d.SubjectUsed("1009"), "0");
  // An account no line uses is deleted, with a reply of 1.
  EXPECT_EQ(d.DelSubject("1009"), "1");
  EXPECT_EQ(b.Column("Subject", "I_KMNO"), (std::vector<std::string>{"1001", "1003"}));
}

TEST(Chart, RenamesRecodesAndRewritesCarryIntoTheOtherTables) {
  ChartBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.InsertSubject(SubjectLines("1002", "银行存款", "银行存款")), "OK");
  ASSERT_EQ(d.InsertSubject(SubjectLines("100201", "工行", "银行存款－工行")), "OK");
  ASSERT_EQ(d.InsertSubject(SubjectLines("100202", "建行", "存款－建行")), "OK");
  ASSERT_EQ(d.InsertSubject(SubjectLines("1001", "现金", "现金")), "OK");

  // Only descendants whose full name begins with the old name are renamed.
  EXPECT_EQ(d.ModSubject_Son("1002", G("银行"), G("银行存款")), "R=OK");
  EXPECT_EQ(b.SubjectField("100201", "I_KM"), G("银行－工行"));
  EXPECT_EQ(b.SubjectField("100202", "I_KM"), G("存款－建行"));
  EXPECT_EQ(b.SubjectField("1002", "I_KM"), G("银行存款"));

  // Postings and opening balances move to the new code in every period.
  ASSERT_EQ(d.SavePZ("0", "1", AddText({"a\t1002\t5\t", "b\t1001\t\t5"})), "OK=1");
  ASSERT_EQ(d.Rep_Bg_Save("1", "1002\t0\t0\t" + G("借") + "\t100\t0\t0"), "1");
  // Voucher lines and opening rows move from 1002 to 100201. The 1002 record stays in the chart
  // and is no longer used.
  EXPECT_EQ(d.ModAllSubject("1002", "100201"), "R=OK");
  EXPECT_EQ(b.Column("Pz", "I_KMNO"), (std::vector<std::string>{"100201", "1001"}));
  EXPECT_EQ(b.Column("Bg", "I_KMNO"), (std::vector<std::string>{"100201"}));
  EXPECT_EQ(d.SubjectUsed("1002"), "0");
  EXPECT_EQ(b.SubjectField("1002", "I_KMNO"), "1002");

  // The cashier journal follows a renamed cash or bank account only.
  TBaseTable cn(d.BookFile.get());
  cn.Open("Cn");
  // A cashier row whose type is the bank account's full name.
  cn.AppendValues({"I_PERIOD=1", "I_TYPE=" + G("银行存款")});
  const struct {
    std::string newkmno, kmlen, cash, bank, reply;
  } cn_cases[] = {
      {"100201", "", "1001", "1002", "0"},
      {"220201", "4", "1001", "1002", "0"},
      {"100201", "4", "1001", "1002", "1"},
  };
  for (const auto& c : cn_cases) {
    EXPECT_EQ(d.Update_CN(c.newkmno, G("银行存款"), G("银行存款－工行"), c.kmlen, c.cash, c.bank),
              c.reply)
        << c.newkmno << "/" << c.kmlen;
  }
  EXPECT_EQ(b.Column("Cn", "I_TYPE"), (std::vector<std::string>{G("银行存款－工行")}));

  // One field on an account and its descendants; the side on the account only.
  EXPECT_EQ(d.update_Subject_one("1002", "I_BLWL=1"), "OK");
  EXPECT_EQ(b.Column("Subject", "I_BLWL"), (std::vector<std::string>{"1", "1", "1", ""}));
  // The side field is set on 1002 alone.
  EXPECT_EQ(d.update_Subject_one("1002", "i_jd=" + G("贷")), "OK");
  EXPECT_EQ(b.Column("Subject", "I_JD"), (std::vector<std::string>{G("贷"), "", "", ""}));
  // An empty field name and an unknown code both answer with an empty text.
  EXPECT_EQ(d.update_Subject_one("1002", "=1"), "");
  EXPECT_EQ(d.update_Subject_one("7777", "I_BLWL=1"), "");

  EXPECT_EQ(d.ClearSubjectFullName("1002"), "R=OK");
  EXPECT_EQ(b.SubjectField("1002", "I_KM"), "");
  // Clearing the full name of an unknown code still answers R=OK.
  EXPECT_EQ(d.ClearSubjectFullName("4444"), "R=OK");
}

TEST(Chart, MakeSubjectDropsRepeatedCodesSetsFullNamesAndSorts) {
  ChartBook b;
  TBaseData& d = b.book;
  TBaseTable t(d.BookFile.get());
  t.Open("Subject");
  // Four rows with 1122 twice, each with the full name old.
  for (const char* code : {"1122", "1001", "1122", "100101"}) {
    t.AppendValues({std::string("I_KMNO=") + code, "I_KM=old"});
  }
  EXPECT_EQ(d.Make_Subject("1001=" + G("现金") + "\r\n100101=" + G("现金－人民币")), "1");
  // The repeated 1122 is dropped and the chart is sorted by code. Codes named in the lines get
  // those full names. 1122, not named, ends up with an empty full name.
  EXPECT_EQ(b.Column("Subject", "I_KMNO"), (std::vector<std::string>{"1001", "100101", "1122"}));
  EXPECT_EQ(b.Column("Subject", "I_KM"),
            (std::vector<std::string>{G("现金"), G("现金－人民币"), ""}));
  // The list shows code-fullname[] for 1001 and 100101, and 1122 is absent.
  EXPECT_EQ(d.SubjectList(true, false), "1001-" + G("现金") + "[]\r\n100101-" +
                                            G("现金－人民币") + "[]\r\n");
}

TEST(MasterData, EachMemberAnswersWithItsOwnTexts) {
  VoucherTestBook b;  // holds D1, C1, W1, P1, E1 already
  TBaseData& d = b.book;
  using S = TBaseData::MasterStem;
  EXPECT_EQ(d.InsertMaster(S::kDept, "i_no=01\r\ni_name=" + G("财务部")), "OK");
  EXPECT_EQ(d.InsertMaster(S::kDept, "i_no=01\r\ni_name=x"), G("编号[01]已存在"));
  // d1 is refused against the existing D1, so duplicate codes are compared without regard to
  // letter case.
  EXPECT_EQ(d.InsertMaster(S::kDept, "i_no=d1\r\ni_name=x"), G("编号[d1]已存在"));
  // The master grid is made of als= lines (field=caption,width), then a DF= header, then DV= rows
  // in stored order with the new 01 last.
  EXPECT_EQ(d.GetMaster(S::kDept), G("als=i_no=编号,100\r\nals=i_name=名称,220\r\n"
                                     "DF=I_NO\tI_NAME\tI_USED\r\nDV=D1\t财务部\t\r\n"
                                     "DV=01\t财务部\t\r\n"));
  EXPECT_EQ(d.InsertMaster(S::kWB, "i_no=USD\r\ni_name=x"), "OK");
  EXPECT_EQ(d.InsertMaster(S::kWB, "i_no=USD"), G("外币代码[USD]已存在"));
  const struct {
    S stem;
    std::string del, update;
  } misses[] = {
      {S::kDept, G("99 不存在"), G("没有找到编号[99]")},
      {S::kWB, G("99不存在"), G("没有找到代码[99]")},
      {S::kFlow, G("99不存在"), G("没有找到编号[99]")},
      {S::kAsset, "0", G("没有找到编号[99]")},
  };
  for (const auto& m : misses) {
    EXPECT_EQ(d.DelMaster(m.stem, "99"), m.del);
    EXPECT_EQ(d.UpdateMaster(m.stem, "99", "i_name=x"), m.update);
  }
  // An update may not give a record the code of another.
  EXPECT_EQ(d.UpdateMaster(S::kDept, "01", "i_no=D1"), G("编号[D1]已存在"));
  EXPECT_EQ(d.UpdateMaster(S::kDept, "01", "i_no=02\r\ni_name=y"), "OK");
  EXPECT_EQ(d.DelMaster(S::kDept, "02"), "OK");

  // Word lists: no test on insert, the first equal word goes.
  EXPECT_EQ(d.InsertMaster(S::kMemo, "i_mem=A"), "OK");
  // Word lists take a repeated word. A delete removes only the first equal word, so one A stays.
  EXPECT_EQ(d.InsertMaster(S::kMemo, "i_mem=A"), "OK");
  EXPECT_EQ(d.DelMaster(S::kMemo, "A"), "1");
  EXPECT_EQ(d.GetMaster(S::kMemo), "A\r\n");
  EXPECT_EQ(d.DelMaster(S::kMemo, "B"), "0");
  EXPECT_EQ(d.DelMaster(S::kMode, "B"), G("B 不存在"));
  EXPECT_EQ(d.GetMaster(S::kMode), "");
  // Each employee comes as code=name=department, and the department is empty here.
  EXPECT_EQ(d.GetEmp_Dept(), "E1=" + G("张三") + "=\r\n");
}

TEST(MasterData, OpeningQuantityIsWrittenWhetherOrNotTheRecordWasAdded) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  using S = TBaseData::MasterStem;
  // W1 exists: the insert is refused and its opening row of period 1 is written all the same.
  const std::string ware = "i_no=W1\r\ni_bgnum=1,000\r\ni_bgprice=2.5\r\ni_period=1";
  // The insert is refused because W1 exists, yet the WareBg row for period 1 is still written.
  EXPECT_EQ(d.InsertMaster(S::kWare, ware), G("编号[W1]已存在"));
  EXPECT_EQ(d.InsertMaster(S::kWare, "i_no=W2\r\ni_bgnum=1,000\r\ni_bgprice=2.5\r\ni_period=1"),
            "OK");
  // "1,000" is read as 1000, and the amount is 1000 × 2.5 = 2500. W1's name comes from its
  // existing record.
  EXPECT_EQ(d.Rep_Ware_Bg("1", ""),
            G("F=i_no\ti_name\ti_kmno\ti_unit\ti_num\ti_price\ti_l\r\nV=W1\t螺丝\t\t\t1000\t2.5\t2500\r\n") +
                "V=W2\t\t\t\t1000\t2.5\t2500\r\n");
  EXPECT_EQ(b.Count("WareBg"), 2);
  // Sent again, the row of that period and code is rewritten, not added.
  EXPECT_EQ(d.InsertMaster(S::kWare, "i_no=W1\r\ni_bgnum=4\r\ni_bgprice=2\r\ni_period=1"),
            G("编号[W1]已存在"));
  EXPECT_EQ(b.Count("WareBg"), 2);
  EXPECT_EQ(d.InsertMaster(S::kClient, "i_no=C1\r\ni_bgnum=50\r\ni_period=1"), G("编号[C1]已存在"));
  // The refused C1 insert leaves one Wl row. C2 adds a second. C3, whose opening amount is 0, adds
  // none.
  EXPECT_EQ(b.Count("Wl"), 1);
  EXPECT_EQ(d.InsertMaster(S::kClient, "i_no=C2\r\ni_bgnum=50\r\ni_period=1"), "OK");
  EXPECT_EQ(b.Count("Wl"), 2);
  EXPECT_EQ(d.InsertMaster(S::kClient, "i_no=C3\r\ni_bgnum=0\r\ni_period=1"), "OK");
  EXPECT_EQ(b.Count("Wl"), 2);  // no opening amount, no row
}

TEST(Operators, NamesAreUniqueAndRepliesTellWhatHappened) {
  VoucherTestBook b;  // operator admin
  TBaseData& d = b.book;
  EXPECT_EQ(d.Insert_Operator("li", "123", "0100000000"), "1");
  EXPECT_NE(d.ReadOperators().find("li\t123\t0100000000\r\n"), std::string::npos);
  const std::string before = d.ReadOperators();
  // LI is refused with "2" because it matches li without regard to case. "1" means added, "0"
  // refused.
  EXPECT_EQ(d.Insert_Operator("LI", "9", "1111111111"), "2");  // no nameless operator
  EXPECT_EQ(d.ReadOperators(), before);
  // Renaming li to an existing name answers 2. Renaming to LI, its own name in another case, is
  // accepted, and the row still reads li.
  EXPECT_EQ(d.Update_Operatorb("li", "admin", "x", "y"), "2");
  EXPECT_EQ(d.Update_Operatorb("li", "LI", "p2", "0010000000"), "1");
  EXPECT_NE(d.ReadOperators().find("li\tp2\t0010000000"), std::string::npos);
  EXPECT_EQ(d.Update_OperatorName("li", "   "), "0");
  EXPECT_EQ(d.Update_OperatorName("li", "admin"), "2");
  // The name is trimmed: " wang " is stored as wang, which Modi_Pass then finds.
  EXPECT_EQ(d.Update_OperatorName("li", " wang "), "1");
  EXPECT_EQ(d.Modi_Pass("wang", "s3"), "1");
  EXPECT_EQ(d.Modi_Pass("nobody", "s3"), "0");
  EXPECT_EQ(d.Update_Operator("nobody", "1", "1"), "0");
  EXPECT_EQ(d.Del_Operator("wang"), "1");
  EXPECT_EQ(d.Del_Operator("wang"), "0");
  EXPECT_EQ(d.ReadOperators(), "admin\tpw1\t1111111111\r\n");
}

// MyUser keeps 12 bytes of a name: a longer one would be stored cut, as another operator's name
// or one no one logs in as. Each door refuses it, and the operators stay as they were.
TEST(Operators, NamesTheTableWouldCutAreRefused) {
  VoucherTestBook b;  // operator admin
  TBaseData& d = b.book;
  ASSERT_EQ(d.Insert_Operator("li", "123", "0100000000"), "1");
  const std::string before = d.ReadOperators();
  // The name is 13 bytes. Cut at 12 it is li followed by spaces.
  const std::string li_cut = "li" + std::string(10, ' ') + "x";  // stored as "li"
  const struct {
    const char* what;
    std::function<std::string()> run;
  } cases[] = {
      {"added as another's name", [&] { return d.Insert_Operator(li_cut, "9", "1111111111"); }},
      {"added cut", [&] { return d.Insert_Operator("administrator", "9", "1111111111"); }},
      {"changed to another's name",
       [&] { return d.Update_Operatorb("admin", li_cut, "9", "1111111111"); }},
      {"changed cut", [&] { return d.Update_Operatorb("li", "administrator", "9", "0"); }},
      {"renamed to another's name", [&] { return d.Update_OperatorName("admin", li_cut); }},
      {"renamed cut", [&] { return d.Update_OperatorName("li", G("操作员操作员操作")); }},
  };
  for (const auto& c : cases) {
    // Every door must answer 0 and leave the operator list byte for byte as it was.
    EXPECT_EQ(c.run(), "0") << c.what;
    EXPECT_EQ(d.ReadOperators(), before) << c.what;
  }
  EXPECT_EQ(d.Insert_Operator("administrat ", "9", "0100000000"), "1");  // 11 bytes: kept
  EXPECT_EQ(d.Update_OperatorName("li", G("操作员操作员")), "1");
}

TEST(Periods, ReshapeCloseAndDeleteOnlyTheLast) {
  VoucherTestBook b(4);
  TBaseData& d = b.book;
  // Periods are renumbered from 2023-11 over the book's four periods, with the year rolling over
  // after month 12.
  EXPECT_EQ(d.Modi_Period_Bg("2023", "11"),
            "1=2023,11=0\r\n2=2023,12=0\r\n3=2024,1=0\r\n4=2024,2=0\r\n");
  EXPECT_EQ(d.NextPeriodStop("4"), "0");
  // The first argument picks a period by zero-based position, so "0" marks period 1, as the next
  // line shows.
  EXPECT_EQ(d.Modi_Period_Modify("0", "1"), "1");
  EXPECT_EQ(d.ReadPeriod().substr(0, 13), "1=2023,11=1\r\n");
  EXPECT_EQ(d.NextPeriodStop("0"), "1");
  EXPECT_EQ(d.Modi_Period_Modify("9", "1"), "1");

  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(2))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=2");
  ASSERT_EQ(d.SavePZ("2", "4", AddText(Rows(2))), "OK=1");
  // PE=period=counts of type 0, type 1, type 2 vouchers. Period 1 has two of type 0 and one of
  // type 1. Period 4 has one of type 2.
  EXPECT_EQ(d.ReadBookInfo(), "MA=admin\r\nPE=1=2,1,0\r\nPE=4=0,0,1\r\n");

  // A period that is not the last one is not deleted: its vouchers stay with their period.
  const std::string periods = d.ReadPeriod();
  // Deleting period 1, which is not last, changes nothing: the same list comes back and all four
  // voucher heads remain.
  EXPECT_EQ(d.Delete_Period("1"), periods);
  EXPECT_EQ(b.Count("Pzh"), 4);
  // Deleting the last period removes it and its one voucher head, leaving 3.
  EXPECT_EQ(d.Delete_Period("4"), "1=2023,11=1\r\n2=2023,12=0\r\n3=2024,1=0\r\n");
  EXPECT_EQ(b.Count("Pzh"), 3);
  EXPECT_EQ(d.GetPeriodList(2, 1).substr(0, 13), "2023,12\t2023,");
}

TEST(OpeningBalances, SavesRewriteThePeriodInPlace) {
  VoucherTestBook b(2);
  TBaseData& d = b.book;
  const std::string debit = G("借"), credit = G("贷");
  EXPECT_EQ(d.Rep_Bg_Save("2", "9001\t0\t0\t" + debit + "\t7\t0\t0"), "1");
  EXPECT_EQ(d.Rep_Bg_Save("1", "1001\t0\t0\t" + debit + "\t100\t0\t0"), "1");
  EXPECT_EQ(d.Rep_Bg("1"), "1001\t0\t0\t" + debit + "\t100\t0\t0\r\n");
  EXPECT_EQ(d.Get_Km_Bg("1", "1001"), "100");
  // The same account saved on the credit side reads back as -100. An account with no row reads 0.
  EXPECT_EQ(d.Rep_Bg_Save("1", "1001\t0\t0\t" + credit + "\t100\t0\t0"), "1");
  EXPECT_EQ(d.Get_Km_Bg("1", "1001"), "-100");
  EXPECT_EQ(d.Get_Km_Bg("1", "1002"), "0");

  std::string five, three;
  for (int i = 1; i <= 5; ++i) five += "10" + std::to_string(i) + "\t\t\t" + debit + "\t1\r\n";
  for (int i = 1; i <= 3; ++i) three += "20" + std::to_string(i) + "\t\t\t" + debit + "\t2\r\n";
  ASSERT_EQ(d.Rep_Bg_Save("1", five), "1");
  ASSERT_EQ(d.Rep_Bg_Save("1", three), "1");
  EXPECT_EQ(SplitLines(d.Rep_Bg("1")).size(), 3u);
  // Each save replaces all of period 1's rows. Three rows remain after the second save, plus
  // period 2's row, making four.
  EXPECT_EQ(b.Count("Bg"), 4);  // period 2's row is untouched
  ASSERT_EQ(d.Rep_Bg_Save("1", ""), "1");
  EXPECT_EQ(d.Rep_Bg("1"), "");
  EXPECT_EQ(d.Rep_Bg("2"), "9001\t0\t0\t" + debit + "\t7\t0\t0\r\n");

  // Several flagged accounts with balances get a total line; one alone does not.
  ASSERT_EQ(d.Rep_Bg_Save("1", "9001\t\t\t" + debit + "\t30\r\n9002\t\t\t" + credit + "\t50"), "1");
  TBaseTable t(d.BookFile.get());
  t.Open("Subject");
  for (bool more = !t.Eof(); more; more = t.Next()) t.SetFieldValue("I_BLWL", "1");
  // With every account flagged, the total is credit 50 − debit 30 = credit 20.
  EXPECT_EQ(d.CheckKmNoBg_ForApp("1", "I_BLWL"),
            "9001-" + G("测试A[借]30\r\n9002-测试B[贷]50\r\n[合计][贷]20\r\n"));
  // No voucher names 9001, so its voucher amount is 0.
  EXPECT_EQ(d.Get_Km_PZ("1", "9001"), "0");
}

TEST(OpeningBalances, AFilteredSaveKeepsOtherAccountsItemsAndDropsUndefinedCodes) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  using S = TBaseData::MasterStem;
  ASSERT_EQ(d.InsertMaster(S::kClient, "i_no=A1\r\ni_kmno=1122"), "OK");
  ASSERT_EQ(d.InsertMaster(S::kClient, "i_no=B1\r\ni_kmno=2202"), "OK");
  const std::string debit = G("借"), credit = G("贷");
  // X9 is no client, yet the save answers OK and keeps its row until a re-save.
  ASSERT_EQ(d.Rep_Wl_Bg_Save("1", "", "A1\t" + debit + "\t10\r\nB1\t" + credit + "\t20\r\n"
                                        "X9\t" + debit + "\t50"),
            "OK");
  // The unfiltered grid lists C1, which has no balance, then A1 and B1 with their accounts. X9
  // appears only as an ERR= line.
  EXPECT_EQ(d.Rep_Wl_Bg("1", ""), G("F=i_no\ti_name\ti_kmno\ti_jd\ti_l\r\nV=C1\t甲公司\t\r\n") +
                                      "V=A1\t\t1122\t" + debit + "\t10\r\nV=B1\t\t2202\t" +
                                      credit + "\t20\r\n" +
                                      G("ERR=编号 X9 没有定义，重新保存就自动去掉了。\r\n"));
  // The grid filtered by 1122 lists A1 only; saving it leaves B1's balance alone.
  EXPECT_EQ(d.Rep_Wl_Bg("1", "1122").find("V=B1"), std::string::npos);
  // A save filtered by 1122 replaces only the rows under 1122. B1's row under 2202 keeps its 20.
  ASSERT_EQ(d.Rep_Wl_Bg_Save("1", "1122\r\n", "A1\t" + debit + "\t15"), "OK");
  EXPECT_NE(d.Rep_Wl_Bg("1", "2202").find("V=B1\t\t2202\t" + credit + "\t20\r\n"),
            std::string::npos);
  EXPECT_NE(d.Rep_Wl_Bg("1", "").find("V=A1\t\t1122\t" + debit + "\t15\r\n"), std::string::npos);
  // X9, listed as dropped by a re-save, is gone after the filtered save too.
  EXPECT_EQ(d.Rep_Wl_Bg("1", "").find("ERR="), std::string::npos);
  // Two Wl rows remain, A1 and B1, after X9 was dropped.
  EXPECT_EQ(b.Count("Wl"), 2);
  // The same for goods.
  ASSERT_EQ(d.InsertMaster(S::kWare, "i_no=G1\r\ni_kmno=1403"), "OK");
  ASSERT_EQ(d.InsertMaster(S::kWare, "i_no=G2\r\ni_kmno=1405"), "OK");
  ASSERT_EQ(d.Rep_Ware_Bg_Save("1", "", "G1\t1\t2\t2\r\nG2\t3\t4\t12\r\nG9\t1\t1\t1"), "OK");
  EXPECT_NE(d.Rep_Ware_Bg("1", "1403").find(G("ERR=编号 G9 没有定义")), std::string::npos);
  ASSERT_EQ(d.Rep_Ware_Bg_Save("1", "1403", "G1\t5\t2\t10"), "OK");
  EXPECT_EQ(d.Rep_Ware_Bg("1", "").find("ERR="), std::string::npos);
  EXPECT_NE(d.Rep_Ware_Bg("1", "").find("V=G2\t\t1405\t\t3\t4\t12\r\n"), std::string::npos);
  // G1's new amount is 5 × 2 = 10, and G2, outside the filter, keeps 3, 4, 12.
  EXPECT_NE(d.Rep_Ware_Bg("1", "").find("V=G1\t\t1403\t\t5\t2\t10\r\n"), std::string::npos);
}

TEST(LineListings, SortByPeriodTypeNumberAndStoredOrder) {
  VoucherTestBook b(10);
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("1", "10", AddText({"x\t9001\t1\t", "y\t9002\t\t1"})), "OK=1");
  ASSERT_EQ(d.SavePZ("1", "2", AddText({"z\t9002\t3\t", "a\t9001\t\t3"})), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "2", AddText({"m\t9001\t2\t", "n\t9002\t\t2"})), "OK=1");
  TextList list;
  d.ListPzLines(2, 10, list);
  // Each field is zero-padded: period to 4, type to 4, number to 6, and the row's stored position
  // to 6, followed by the line's own fields. Rows sort by period, then type, then number, then
  // stored position, so the period-10 voucher saved first comes last.
  EXPECT_EQ(list, (TextList{"0002\t0000\t000001\t000004\tm\t9001\t2\t",
                            "0002\t0000\t000001\t000005\tn\t9002\t\t2",
                            "0002\t0001\t000001\t000002\tz\t9002\t3\t",
                            "0002\t0001\t000001\t000003\ta\t9001\t\t3",
                            "0010\t0001\t000001\t000000\tx\t9001\t1\t",
                            "0010\t0001\t000001\t000001\ty\t9002\t\t1"}));
  // A range with no vouchers leaves the output list empty, not holding the earlier lines.
  d.ListPzLines(3, 9, list);
  EXPECT_TRUE(list.empty());
  d.ListPzHeads(10, 10, list);
  EXPECT_EQ(list, (TextList{"0010\t0001\t000001\t2024-1-5"}));
  d.ListPzLinesAux(10, 10, list);
  ASSERT_EQ(list.size(), 2u);
  // Aux lines carry 14 tab-separated fields.
  EXPECT_EQ(TabFieldCount(list[0]), 14);

  // Seven-digit numbers keep every digit and still sort by value.
  TBaseTable t(d.BookFile.get());
  t.Open("Pzh");
  t.AppendValues({"I_TYPE=0", "I_PERIOD=5", "I_PZH=1000001", "I_DATE=d2"});
  t.AppendValues({"I_TYPE=0", "I_PERIOD=5", "I_PZH=1000000", "I_DATE=d1"});
  t.AppendValues({"I_TYPE=0", "I_PERIOD=5", "I_PZH=999999", "I_DATE=d0"});
  d.ListPzHeads(5, 5, list);
  // 999999, 1000000 and 1000001 sort by value. The seven-digit numbers are kept whole, not cut to
  // six places.
  EXPECT_EQ(list, (TextList{"0005\t0000\t999999\td0", "0005\t0000\t1000000\td1",
                            "0005\t0000\t1000001\td2"}));
}

TEST(ChartReplay, ARebuiltBookHoldsTheSameChartListsOperatorsAndBalances) {
  // The replay registry is set up before any journal is replayed.
  InitReplayRegistry();
  VoucherTestBook live(3);
  TBaseData& d = live.book;
  using S = TBaseData::MasterStem;
  const std::string debit = G("借");
  ASSERT_EQ(d.InsertSubject(SubjectLines("1002", "银行存款", "银行存款")), "OK");
  ASSERT_EQ(d.InsertSubject(SubjectLines("100201", "工行", "银行存款－工行")), "OK");
  ASSERT_EQ(d.UpdateSubject("9002", "i_kmno=9003"), "OK");
  ASSERT_EQ(d.ModSubject_Son("1002", G("银行"), G("银行存款")), "R=OK");
  ASSERT_EQ(d.update_Subject_one("1002", "I_BLWL=1"), "OK");
  ASSERT_EQ(d.Rep_Bg_Save("1", "1002\t0\t0\t" + debit + "\t100\t0\t0"), "1");
  ASSERT_EQ(d.ModAllSubject("1002", "100201"), "R=OK");
  ASSERT_EQ(d.DelSubject("9001"), "1");
  ASSERT_EQ(d.Make_Subject("1002=" + G("银行")), "1");
  ASSERT_EQ(d.InsertMaster(S::kClient, "i_no=A1\r\ni_kmno=1122\r\ni_bgnum=5\r\ni_period=1"), "OK");
  ASSERT_EQ(d.InsertMaster(S::kWB, "i_no=USD\r\ni_name=x"), "OK");
  ASSERT_EQ(d.UpdateMaster(S::kWB, "USD", "i_x=7.1"), "OK");
  ASSERT_EQ(d.DelMaster(S::kDept, "D1"), "OK");
  ASSERT_EQ(d.InsertMaster(S::kMemo, "i_mem=M"), "OK");
  ASSERT_EQ(d.Rep_Wl_Bg_Save("1", "1122", "A1\t" + debit + "\t9"), "OK");
  ASSERT_EQ(d.Rep_Dept_Bg_Save("2", "D9\t" + debit + "\t3"), "OK");
  ASSERT_EQ(d.Rep_Ware_Bg_Save("1", "", "W1\t1\t2\t2"), "OK");
  ASSERT_EQ(d.Insert_Operator("li", "123", "0100000000"), "1");
  ASSERT_EQ(d.Update_OperatorName("li", "wang"), "1");
  ASSERT_EQ(d.Modi_Period_Bg("2023", "12"), "1=2023,12=0\r\n2=2024,1=0\r\n3=2024,2=0\r\n");
  // "1" marks period 2, which shows as 2=2024,1=1 once period 3 is deleted.
  ASSERT_EQ(d.Modi_Period_Modify("1", "1"), "1");
  ASSERT_EQ(d.Delete_Period("3"), "1=2023,12=0\r\n2=2024,1=1\r\n");

  TempDir dir;
  TBaseData rebuilt;
  const std::string path = JoinPath(dir.path(), "R.wdb");
  {
    TBaseDB db;
    db.Open(path, "", "", "0");
    // An empty book with all tables, closed when the scope ends so that OpenBook can open it.
    TBaseData::CreateTables(db);
  }
  rebuilt.OpenBook(path);
  // Every journaled command of the live book is run again on the empty one. The replies compared
  // below must then match the live book's.
  RebuildFromJournal(live.Journal(), rebuilt);
  EXPECT_EQ(rebuilt.GetSubject(), d.GetSubject());
  for (S s : {S::kClient, S::kWB, S::kDept, S::kMemo}) EXPECT_EQ(rebuilt.GetMaster(s), d.GetMaster(s));
  EXPECT_EQ(rebuilt.Rep_Bg("1"), d.Rep_Bg("1"));
  EXPECT_EQ(rebuilt.Rep_Wl_Bg("1", ""), d.Rep_Wl_Bg("1", ""));
  EXPECT_EQ(rebuilt.Rep_Dept_Bg("2"), d.Rep_Dept_Bg("2"));
  EXPECT_EQ(rebuilt.Rep_Ware_Bg("1", ""), d.Rep_Ware_Bg("1", ""));
  EXPECT_EQ(rebuilt.ReadOperators(), d.ReadOperators());
  EXPECT_EQ(rebuilt.ReadPeriod(), d.ReadPeriod());
}

}  // namespace
}  // namespace qirn
