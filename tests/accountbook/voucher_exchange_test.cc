// Voucher exchange text: the tags the export writes, the export files and their names, the
// lenient import and its replies, vouchers surviving export and import into another book,
// and the picture commands inside their folder.
#include <gtest/gtest.h>

#include <fstream>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "test_support.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

std::string VoucherText(const std::string& head, const std::string& fields,
                        const std::vector<std::string>& rows) {
  std::string t = "Mode=Add\r\nMV=i_pzh=0\r\n" + head + "DF=" + fields + "\r\n";
  for (const std::string& r : rows) t += "DV=" + r + "\r\n";
  return t;
}

// The entry fields of every line of a voucher, and its date: what the exchange carries.
std::string Carried(TBaseData& book, int number, const std::string& type, const std::string& period) {
  static const char* kFields[] = {"i_mem",  "i_kmno",   "i_j",     "i_d",     "i_mode",   "i_modeno",
                                  "i_cli",  "i_wb",     "i_x",     "i_wareno", "i_num",   "i_price",
                                  "i_projno", "i_deptno", "i_empno", "i_assetno"};
  const TextList lines = SplitLines(book.GetPZ(std::to_string(number), type, period));
  std::string header, out = "date=" + GetValueOfPair("MV=i_date", lines) + "\n";
  for (const std::string& line : lines) {
    if (line.rfind("DF=", 0) == 0) header = line.substr(3);
    if (line.rfind("DV=", 0) != 0) continue;
    for (const char* f : kFields) out += TabValueByHeader(f, header, line.substr(3)) + "|";
    out += "\n";
  }
  return out;
}

TEST(VoucherExchange, WritesTheTagsOfEachVoucher) {
  VoucherTestBook b(1);
  const std::string pay = VoucherText(G("MV=i_date=2024-1-5\r\nMV=i_app=2\r\n"), "i_mem\ti_kmno\ti_j\ti_d",
                                      {G("付房租\t9001\t100\t"), G("付房租\t9002\t\t100")});
  ASSERT_EQ(b.book.SavePZ("2", "1", pay), "OK=1");
  EXPECT_EQ(b.book.OutPz(1, 1, "2", "1", false, true, 1),
            G("<凭证:付款[2024-1-5]{2}>\r\n<摘要:付房租><科目代码:9001><输入借方:100>\r\n"
              "<摘要:付房租><科目代码:9002><输入贷方:100>\r\n\r\n"));

  // Every tag group of an entry, a zero entry, and a transfer voucher's head.
  const std::string all = VoucherText(
      G("MV=i_date=2024-1-6\r\nMV=i_app=3\r\n"),
      "i_mem\ti_kmno\ti_j\ti_d\ti_mode\ti_modeno\ti_cli\ti_wb\ti_x\ti_wareno\ti_num\ti_price\t"
      "i_projno\ti_deptno\ti_empno\ti_assetno",
      {G("购料\t9001\t50\t\t1\tZ9\tC1\t7\t7.1\tW1\t5\t10\tP1\tD1\tE1\t01"), "\t9002\t0\t0"});
  ASSERT_EQ(b.book.SavePZ("0", "1", all), "OK=1");
  ASSERT_EQ(b.book.SavePZ("0", "1", all), "OK=2");
  EXPECT_EQ(b.book.OutPz(1, 1, "0", "1", false, true, 1),
            G("<凭证:转帐[2024-1-6]>\r\n<摘要:购料><科目代码:9001><输入借方:50><结算方式:1>"
              "<结算号:Z9><客商代码:C1><外币:7><汇率:7.1><商品编码:W1><商品数量:5><商品单价:10>"
              "<项目编码:P1><部门编码:D1><员工编码:E1><现金流量:01>\r\n"
              "<科目代码:9002><输入贷方:0>\r\n\r\n"));
  // One voucher word: numbered from the first number; a number without a voucher gives its
  // head alone; no date without the flag. A run of more than 100,000 numbers ends at the
  // period's highest number (4).
  ASSERT_EQ(b.book.SavePZ("0", "1", "Mode=Insert\r\nMV=i_pzh=4\r\nDF=i_mem\r\nDV=far\r\n"),
            "OK=4");
  const std::string numbered = b.book.OutPz(2, 3, "0", "1", true, false, 5);
  EXPECT_EQ(numbered.rfind(G("<凭证:5{3}>\r\n<摘要:购料>"), 0), 0u) << numbered;
  EXPECT_NE(numbered.find(G("\r\n\r\n<凭证:6>\r\n\r\n")), std::string::npos) << numbered;
  EXPECT_EQ(b.book.OutPz(2, 2147483647, "0", "1", true, false, 5),
            numbered + G("<凭证:7>\r\n<摘要:far><科目代码:><输入贷方:>\r\n\r\n"));
  EXPECT_EQ(b.book.OutPz(3, 2, "0", "1", true, false, 5), "");
  EXPECT_EQ(b.book.OutPz(5, 2147483647, "0", "1", true, false, 5), "");
  EXPECT_EQ(b.book.OutPz(5, 6, "0", "1", true, false, 5),
            G("<凭证:5>\r\n\r\n<凭证:6>\r\n\r\n"));
  // A long run that would give more than 100,000 empty numbers (an absurd highest number)
  // leaves them out, here 3; the heads number what is given.
  ASSERT_EQ(b.book.SavePZ("0", "1", "Mode=Insert\r\nMV=i_pzh=2147483647\r\nDF=i_mem\r\nDV=end\r\n"),
            "OK=2147483647");
  EXPECT_EQ(b.book.OutPz(2, 2147483647, "0", "1", true, false, 5),
            b.book.OutPz(2, 2, "0", "1", true, false, 5) +
                G("<凭证:6>\r\n<摘要:far><科目代码:><输入贷方:>\r\n\r\n"
                  "<凭证:7>\r\n<摘要:end><科目代码:><输入贷方:>\r\n\r\n"));
}

TEST(VoucherExchange, ExportFilesTakeTheFirstFreeNameAndNeverReplaceOne) {
  VoucherTestBook b(1);
  SetFixedClockForTests(EncodeDateTime(2024, 3, 5, 10, 0, 0));
  ASSERT_EQ(b.book.SavePZ("0", "1", AddText(Rows(2))), "OK=1");
  const std::string stem = G("导出凭证-2024-3-5");
  EXPECT_EQ(b.book.OutPzFile(1, 1, "0", "1", false, true, b.folder()), stem);
  EXPECT_EQ(b.book.OutPzFile(1, 1, "0", "1", false, true, b.folder()), stem + "-1");
  EXPECT_EQ(ReadWholeFile(JoinPath(b.folder(), stem + "-1.apz")),
            b.book.OutPz(1, 1, "0", "1", false, true, 1));
  // The other names of the day, made straight on disk (the file layer would look each one up).
  const std::string disk_stem = DiskPath(b.folder()) + "/" + GbkToUtf8(stem);
  for (int n = 2; n <= 10000; ++n) std::ofstream(disk_stem + "-" + std::to_string(n) + ".apz") << "old";
  EXPECT_EQ(b.book.OutPzFile(1, 1, "0", "1", false, true, b.folder()), "");
  EXPECT_EQ(ReadWholeFile(JoinPath(b.folder(), stem + "-10000.apz")), "old");
  ClearTestClock();
}

TEST(VoucherExchange, ImportsLenientlyAndAnswersWhatItStored) {
  VoucherTestBook b(4);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(b.book.SavePZ("0", "4", AddText(Rows(2))), "OK=" + std::to_string(i));
  const std::string file = JoinPath(b.folder(), "x.apz");
  ASSERT_TRUE(WriteWholeFile(
      file, G("<凭证:转帐-销售出库[2024-4-2]{1}>\r\n"
              "<摘要:售货><科目代码:9001><输入借方:30>\r\n"
              "  noise <转出:x> <科目代码:9002> text <输入贷方:30><未知:1>\r\n"
              "\r\n"
              "<凭证:付款[2024-4-3]>\r\n"
              "<摘要:只有摘要>\r\n"
              "<<摘要:a<科目代码:9001><输入借方:5>\r\n"
              "<科目代码:9002><输入贷方:3>\r\n"
              "<科目代码:9002><输入贷方:2>\r\n")));
  EXPECT_EQ(b.book.InPz("4", "admin", file), G("期间4[admin]导入2张凭证:8-9"));
  EXPECT_EQ(Carried(b.book, 8, "0", "4"),
            G("date=2024-4-2\n售货|9001|30||||||||||||||\n|9002||30|||||||||||||\n"));
  const std::string second = Carried(b.book, 9, "0", "4");
  EXPECT_EQ(second, "date=2024-4-3\n|9001|5||||||||||||||\n|9002||3|||||||||||||\n"
                    "|9002||2|||||||||||||\n");
  // Every stored voucher is a journaled save.
  size_t saves = 0;
  const std::string journal = b.Journal();
  for (size_t p = journal.find("com=SavePZ\r\npara=0,4\r\n"); p != std::string::npos;
       p = journal.find("com=SavePZ\r\npara=0,4\r\n", p + 1))
    ++saves;
  EXPECT_EQ(saves, 9u);

  const std::string none = JoinPath(b.folder(), "none.apz");
  ASSERT_TRUE(WriteWholeFile(none, G("<凭证:转帐>\r\n<摘要:无科目>\r\n")));
  // A file with no voucher to import is answered with none imported; "0" stays for no file.
  EXPECT_EQ(b.book.InPz("4", "admin", none), G("期间4[admin]导入0张凭证:100000-0"));
  EXPECT_EQ(b.book.InPz("4", "admin", JoinPath(b.folder(), "nofile.apz")), "0");
  EXPECT_EQ(b.book.InPz("", "admin", file), "0");
  EXPECT_EQ(b.book.MaxPZH("0", "4"), "9");
}

TEST(VoucherExchange, ExportedVouchersImportAsTheSameVouchers) {
  VoucherTestBook from(2), into(2);
  const std::string fields =
      "i_mem\ti_kmno\ti_j\ti_d\ti_mode\ti_modeno\ti_cli\ti_wb\ti_x\ti_wareno\ti_num\ti_price\t"
      "i_projno\ti_deptno\ti_empno\ti_assetno";
  const std::vector<std::vector<std::string>> vouchers = {
      {G("收货款\t9001\t120.5\t\t\t\tC1\t\t\t\t\t\t\t\t\t01"), G("收货款\t9002\t\t120.5")},
      {G("购料\t9001\t50\t\t1\tZ9\t\t7\t7.1\tW1\t5\t10\tP1\tD1\tE1\t"), "\t9002\t\t20",
       G("运费\t9002\t\t30")},
  };
  for (size_t v = 0; v < vouchers.size(); ++v) {
    const std::string head = "MV=i_date=2024-2-" + std::to_string(v + 3) + "\r\nMV=i_app=1\r\n";
    ASSERT_EQ(from.book.SavePZ("1", "2", VoucherText(head, fields, vouchers[v])),
              "OK=" + std::to_string(v + 1));
  }
  ASSERT_EQ(into.book.SavePZ("0", "2", AddText(Rows(2))), "OK=1");
  const std::string name = from.book.OutPzFile(1, 2, "1", "2", false, true, from.folder());
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(into.book.InPz("2", "op", JoinPath(from.folder(), name + ".apz")),
            G("期间2[op]导入2张凭证:2-3"));
  for (int v = 1; v <= 2; ++v)
    EXPECT_EQ(Carried(into.book, v + 1, "0", "2"), Carried(from.book, v, "1", "2")) << v;
}

TEST(VoucherPictures, StoredReadAndListedInsideTheirFolder) {
  TempDir dir;
  TBaseData book;
  const std::string folder = JoinPath(dir.path(), "jpg\\B");
  EXPECT_EQ(book.PzPutJPG(dir.path(), "B", "FFD8FFzz4", "k12.jpg"), "OK");
  EXPECT_EQ(ReadWholeFile(JoinPath(folder, "k12.jpg")), "\xFF\xD8\xFF\xFF");
  EXPECT_EQ(book.PzGetJPG(dir.path(), "B", "k12.jpg"), "FFD8FFFF");
  EXPECT_EQ(book.PzPutJPG(dir.path(), "B", "ffd8ff", "K12.JPG"), "OK");  // the same file
  EXPECT_EQ(book.PzGetJPG(dir.path(), "B", "k12.jpg"), "FFD8FF");
  EXPECT_EQ(book.PzGetJPG(dir.path(), "B", "none.jpg"), "ERR");
  for (const char* n : {"k12_1.jpg", "k12_3.jpg", "k12_101.jpg", "k13.jpg"})
    ASSERT_EQ(book.PzPutJPG(dir.path(), "B", "00", n), "OK");
  EXPECT_EQ(book.PzGetJPG_files(dir.path(), "B", "k12;x"), "k12.jpg\r\nk12_1.jpg\r\nk12_3.jpg\r\n");
  EXPECT_EQ(book.PzGetJPG_files(dir.path(), "B", "none"), "");

  // Names that would leave the picture folder read and write nothing.
  ASSERT_TRUE(WriteWholeFile(JoinPath(dir.path(), "B.wdb"), "book"));
  for (const char* bad : {"..\\..\\B.wdb", "../B.wdb", "/etc/passwd", "c:x.jpg", "..", ""}) {
    EXPECT_EQ(book.PzGetJPG(dir.path(), "B", bad), "ERR") << bad;
    EXPECT_EQ(book.PzPutJPG(dir.path(), "B", "41", bad), "") << bad;
    EXPECT_EQ(book.PzGetJPG_files(dir.path(), "B", bad), "") << bad;
  }
  EXPECT_EQ(book.PzPutJPG(dir.path(), "..", "41", "x.jpg"), "");
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "B.wdb")), "book");
  EXPECT_FALSE(FileExists(JoinPath(dir.path(), "x.jpg")));
}

}  // namespace
}  // namespace qirn
