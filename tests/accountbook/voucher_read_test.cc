// Reading vouchers: the exact voucher text with the name columns, missing vouchers, the
// run form with "__PZ_End" and its cap, the round trip through an update, the modified number.
#include <gtest/gtest.h>

#include <map>

#include "voucher_test_book.h"

namespace qirn {
namespace {

const char kFieldLine[] =
    "DF=I_SNO\tI_KMNO\tI_MEM\tI_J\tI_D\tI_WB\tI_X\tI_CLI\tI_MODE\tI_MODENO\tI_WARENO\tI_NUM\t"
    "I_PRICE\tI_ASSETNO\tI_DEPTNO\tI_PROJNO\tI_EMPNO\ti_km\ti_warename\ti_cliname\ti_projname\t"
    "i_assetname\ti_deptname\ti_empname\t\r\n";

// One "DV=" row: the kept fields of a line (by name, others empty), then the seven names
// (i_km, i_warename, i_cliname, i_projname, i_assetname, i_deptname, i_empname).
std::string Dv(const std::map<std::string, std::string>& values, std::vector<std::string> names) {
  static const char* const kKept[] = {"I_SNO",   "I_KMNO",  "I_MEM",     "I_J",     "I_D",
                                      "I_WB",    "I_X",     "I_CLI",     "I_MODE",  "I_MODENO",
                                      "I_WARENO", "I_NUM",  "I_PRICE",   "I_ASSETNO",
                                      "I_DEPTNO", "I_PROJNO", "I_EMPNO"};
  std::string row = "DV=";
  for (const char* f : kKept) {
    auto it = values.find(f);
    if (it != values.end()) row += it->second;
    row += '\t';
  }
  names.resize(7);
  for (const std::string& n : names) row += n + "\t";
  return row + "\r\n";
}

std::string EmptyHead(const std::string& number) {
  return "MV=i_pzh=" + number +
         "\r\nMV=i_date=\r\nMV=i_make=\r\nMV=i_chk=\r\nMV=i_rec=\r\nMV=i_manage=\r\n"
         "MV=i_out=\r\nMV=i_app=\r\nMV=i_jpg=\r\n";
}

TEST(VoucherRead, WritesHeadFieldLineAndRowsWithNames) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  const std::string text =
      AddText({G("收款") + "\t9001\t100\t", G("收款") + "\t9002\t\t100"}) +
      "DF=i_kmno\ti_mem\ti_cli\ti_wareno\ti_projno\ti_assetno\ti_deptno\ti_empno\ti_num\r\n"
      "DV=9001\t" + G("全部代码") + "\tC1\tW1\tP1\t01\tD1\tE1\t2\r\n"
      "DV=8888\tunknown\tC9\r\n";
  ASSERT_EQ(d.SavePZ("0", "1", text), "OK=1");
  const std::string expected =
      "MV=i_pzh=1\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\nMV=i_chk=\r\nMV=i_rec=\r\n"
      "MV=i_manage=\r\nMV=i_out=\r\nMV=i_app=\r\nMV=i_jpg=\r\n" + std::string(kFieldLine) +
      Dv({{"I_KMNO", "9001"}, {"I_MEM", G("收款")}, {"I_J", "100"}}, {G("测试A")}) +
      Dv({{"I_KMNO", "9002"}, {"I_MEM", G("收款")}, {"I_D", "100"}}, {G("测试B")}) +
      Dv({{"I_KMNO", "9001"}, {"I_MEM", G("全部代码")}, {"I_CLI", "C1"}, {"I_WARENO", "W1"},
          {"I_PROJNO", "P1"}, {"I_ASSETNO", "01"}, {"I_DEPTNO", "D1"}, {"I_EMPNO", "E1"},
          {"I_NUM", "2"}},
         {G("测试A"), G("螺丝"), G("甲公司"), G("一号工程"), G("销售商品收到的现金"),
          G("财务部"), G("张三")}) +
      // Codes the tables lack keep their code column and give an empty name.
      Dv({{"I_KMNO", "8888"}, {"I_MEM", "unknown"}, {"I_CLI", "C9"}}, {});
  EXPECT_EQ(d.GetPZ("1", "0", "1"), expected);
  EXPECT_EQ(d.GetPZ("9", "0", "1"), EmptyHead("9") + kFieldLine);
  EXPECT_EQ(d.GetPZ_Fields() + "\r\n", std::string(kFieldLine).substr(3));
}

TEST(VoucherRead, RunFormAnswersOneBlockForEveryNumberOfTheRange) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=" + std::to_string(i + 1));
  ASSERT_EQ(d.SavePZ("1", "1", AddText(Rows(1))), "OK=1");
  const std::string end = "\r\n__PZ_End\r\n";
  auto one = [&](const char* n, const char* type) { return d.GetPZ(n, type, "1") + end; };
  EXPECT_EQ(d.GetPZs("3", "1", "0", "1"), "");
  EXPECT_EQ(d.GetPZs("1", "2", "0", "1"), one("1", "0") + one("2", "0"));
  // A number without a voucher gives its empty block.
  EXPECT_EQ(d.GetPZs("2", "4", "0", "1"), one("2", "0") + one("3", "0") + one("4", "0"));
  EXPECT_EQ(d.GetPZs("x", "1", "0", "1"), one("0", "0") + one("1", "0"));  // "x" reads as 0
  EXPECT_EQ(d.GetPZs("99999999999", "0", "0", "1"), one("0", "0"));  // no 32-bit integer: 0
  EXPECT_EQ(d.GetPZs("1", "1", "1", "1"), one("1", "1"));
  EXPECT_EQ(d.GetPZs("1", "2", "2", "1"), one("1", "2") + one("2", "2"));  // none of the type
  // A run longer than 100,000 numbers ends at the highest voucher of the type; one that is
  // still too long starts at 1 as well.
  EXPECT_EQ(d.GetPZs("2", "2147483647", "0", "1"), one("2", "0") + one("3", "0"));
  std::string from_minus_two;
  for (const char* n : {"-2", "-1", "0", "1", "2", "3"}) from_minus_two += one(n, "0");
  EXPECT_EQ(d.GetPZs("-2", "100000", "0", "1"), from_minus_two);
  EXPECT_EQ(d.GetPZs("-2000000000", "2000000000", "0", "1"),
            one("1", "0") + one("2", "0") + one("3", "0"));
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The run form answers what the single reads answer, whatever the rows: a number text the
// read does not match ("02"), a second head of one number, lines without a head, a head
// that is no whole number ("5.5"). A run of more than 100000 numbers ends at the highest
// number of the type in the period (5 here), and starts at 1 when still too long; one that
// would give more than 100000 empty numbers even so gives the numbers with something filed.
TEST(VoucherRead, RunFormAnswersWhatSingleReadsAnswer) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=" + std::to_string(i + 1));
  TBaseTable t(d.BookFile.get());
  ASSERT_TRUE(t.Open("Pzh"));
  for (const char* number : {"02", "3", "5.5"})
    ASSERT_TRUE(t.AppendValues({"I_TYPE=0", "I_PERIOD=1", std::string("I_PZH=") + number,
                                "I_MAKE=odd"}));
  ASSERT_TRUE(t.Open("Pz"));
  ASSERT_TRUE(t.AppendValues({"I_TYPE=0", "I_PERIOD=1", "I_PZH=4", "I_MEM=orphan"}));
  const std::string end = "\r\n__PZ_End\r\n";
  auto singles_of = [&](int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += d.GetPZ(std::to_string(n), "0", "1") + end;
    return out;
  };
  const std::string singles = singles_of(1, 5);
  EXPECT_EQ(d.GetPZs("0", "9", "0", "1"), singles_of(0, 9));
  EXPECT_EQ(d.GetPZs("1", "5", "0", "1"), singles);
  EXPECT_EQ(d.GetPZs("1", "2147483647", "0", "1"), singles);
  EXPECT_EQ(d.GetPZs("6", "2147483647", "0", "1"), "");
  EXPECT_EQ(d.GetPZs("-2147483648", "0", "0", "1"), "");
  EXPECT_EQ(Count(singles, "MV=i_make=odd"), 0);
  EXPECT_EQ(Count(singles, "orphan"), 1);

  ASSERT_EQ(d.SavePZ("0", "1", "Mode=Insert\r\nMV=i_pzh=2147483647\r\nDF=i_mem\r\nDV=far\r\n"),
            "OK=2147483647");
  const std::string tail = d.GetPZs("2147483640", "2147483647", "0", "1");
  EXPECT_EQ(Count(tail, end), 8);
  const std::string far = d.GetPZ("2147483647", "0", "1");
  EXPECT_NE(far.find("\tfar\t"), std::string::npos);
  EXPECT_EQ(tail.substr(tail.size() - far.size() - end.size()), far + end);
  EXPECT_EQ(Count(d.GetPZs("1", "100000", "0", "1"), end), 100000);
  EXPECT_EQ(Count(d.GetPZs("1", "100001", "0", "1"), end), 100001);
  EXPECT_EQ(d.GetPZs("1", "2147483647", "0", "1"), singles_of(1, 4) + far + end);
}

// A long run is read a part at a time: the names of codes met in several parts, and a voucher
// at a part's edge, come out as the single reads give them.
TEST(VoucherRead, ALongRunAnswersWhatSingleReadsAnswerAcrossItsParts) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  for (const char* n : {"1024", "1025", "2600"}) {
    ASSERT_EQ(d.SavePZ("0", "1", std::string("Mode=Insert\r\nMV=i_pzh=") + n +
                                     "\r\nDF=i_kmno\ti_mem\ti_cli\r\nDV=9001\tm" + n +
                                     "\tC1\r\nDV=9002\tx\r\n"),
              std::string("OK=") + n);
  }
  const std::string end = "\r\n__PZ_End\r\n";
  std::string singles;
  for (int n = 0; n <= 3000; ++n) singles += d.GetPZ(std::to_string(n), "0", "1") + end;
  EXPECT_EQ(Count(singles, G("测试A")), 4);
  EXPECT_EQ(d.GetPZs("0", "3000", "0", "1"), singles);
}

TEST(VoucherRead, AReadVoucherSentBackAsUpdateStoresTheSameVoucher) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  const std::string memo = G("报销差旅费（张三）");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=1");
  ASSERT_EQ(d.SavePZ("0", "1",
                     AddText({memo + "\t9001\t1.5\t", memo + "\t9002\t\t1.5",
                              G("现金") + "\t9001\t\t0.01"})),
            "OK=2");
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(1))), "OK=3");
  const std::string read = d.GetPZ("2", "0", "1");
  EXPECT_NE(read.find("DV=\t9001\t" + memo + "\t1.5\t"), std::string::npos);
  const int lines = b.Count("Pz");
  EXPECT_EQ(d.SavePZ("0", "1", "Mode=Update\r\n" + read), "OK=2");
  EXPECT_EQ(d.GetPZ("2", "0", "1"), read);
  EXPECT_EQ(b.Count("Pz"), lines);
  EXPECT_EQ(b.Count("Pzh"), 3);
}

TEST(VoucherRead, FillCodeNamesNamesKnownCodesOnly) {
  VoucherTestBook b;
  TextList codes = {"9002", "7777", "9001"};
  b.book.FillCodeNames("Subject", "I_KMNO", codes, "I_KM");
  EXPECT_EQ(codes, (TextList{"9002=" + G("测试B"), "7777", "9001=" + G("测试A")}));
}

// Codes find their names without regard to ASCII case; each record names one list item of
// its code (the first still bare), so a repeated code keeps its second item bare.
TEST(VoucherRead, CodesAreNamedWithoutRegardToCase) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  TBaseTable t(d.BookFile.get());
  ASSERT_TRUE(t.Open("Ware"));
  ASSERT_TRUE(t.AppendValues({"I_NO=b", "I_NAME=nb"}));
  ASSERT_EQ(d.SavePZ("0", "1",
                     "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\n"
                     "DF=i_kmno\ti_wareno\ti_j\r\nDV=9001\tw1\t1\r\nDV=9002\tW1\t1\r\n"
                     "DV=9001\tB\t1\r\nDV=9001\tq\t1\r\n"),
            "OK=1");
  const std::string read = d.GetPZ("1", "0", "1");
  EXPECT_NE(read.find(Dv({{"I_KMNO", "9001"}, {"I_J", "1"}, {"I_WARENO", "w1"}},
                         {G("测试A"), G("螺丝")})),
            std::string::npos);
  EXPECT_NE(read.find(Dv({{"I_KMNO", "9002"}, {"I_J", "1"}, {"I_WARENO", "W1"}},
                         {G("测试B"), G("螺丝")})),
            std::string::npos);
  EXPECT_NE(read.find(Dv({{"I_KMNO", "9001"}, {"I_J", "1"}, {"I_WARENO", "B"}},
                         {G("测试A"), "nb"})),
            std::string::npos);
  EXPECT_NE(read.find(Dv({{"I_KMNO", "9001"}, {"I_J", "1"}, {"I_WARENO", "q"}}, {G("测试A")})),
            std::string::npos);
  TextList codes = {"w1", "W1", "x", "b", "B"};
  d.FillCodeNames("Ware", "I_NO", codes, "I_NAME");
  EXPECT_EQ(codes, (TextList{"w1=" + G("螺丝"), "W1", "x", "b=nb", "B"}));
}

TEST(VoucherRead, ModifiedNumberCountsAppendsAndCanBeSet) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  const int before = ToInt(d.GetSysModifiedNum());
  ASSERT_EQ(d.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  EXPECT_EQ(ToInt(d.GetSysModifiedNum()), before + 3);  // one head, two lines
  EXPECT_EQ(d.SetSysModifiedNum("abc"), "0");
  EXPECT_EQ(d.GetSysModifiedNum(), "0");
  EXPECT_EQ(d.SetSysModifiedNum("42"), "42");
}

}  // namespace
}  // namespace qirn
