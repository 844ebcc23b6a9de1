// The voucher file commands through the accounting dispatcher: pictures written, read and
// listed inside the book's picture folder, exchange text exported and imported in the group
// folder, and names that would leave those folders refused with an empty reply.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

TEST(VoucherCommands, PicturesAndExchangeFilesStayInTheirFolders) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
  // Every command here goes to book B, because the lambda puts DBName=B at the front of the form
  // before sending it through Proc.
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "B"});
    return s.Proc(f);
  };
  // The check below shows the file then holds the three bytes FF D8 FF. PzGetJPG gives those bytes
  // back as hex, and a missing picture answers ERR.
  EXPECT_EQ(run({{"proc", "PzPutJPG"}, {"newfile", "k12.jpg"}, {"txt", "FFD8FF"}, {"txt", "00"}}), "OK");
  EXPECT_EQ(ReadWholeFile(s.File("jpg\\B\\k12.jpg")), "\xFF\xD8\xFF");
  EXPECT_EQ(run({{"proc", "PzGetJPG"}, {"jpgfile", "k12.jpg"}}), "FFD8FF");
  EXPECT_EQ(run({{"proc", "PzGetJPG"}, {"jpgfile", "none.jpg"}}), "ERR");
  EXPECT_EQ(run({{"proc", "PzPutJPG"}, {"newfile", "k12_3.jpg"}, {"txt", "41"}}), "OK");
  // The listing ends each file name with CRLF, and here gives k12.jpg and k12_3.jpg.
  EXPECT_EQ(run({{"proc", "PzGetJPG_files"}, {"jpgfile", "k12;x"}}), "k12.jpg\r\nk12_3.jpg\r\n");
  // Each of these names is refused with an empty reply, for reading and writing alike. They climb
  // with either slash, are a bare parent step, or are an absolute path.
  for (const char* bad : {"..\\..\\B.wdb", "../x.wdb", "..", "/tmp/x.jpg"}) {
    EXPECT_EQ(run({{"proc", "PzGetJPG"}, {"jpgfile", bad}}), "") << bad;
    EXPECT_EQ(run({{"proc", "PzPutJPG"}, {"newfile", bad}, {"txt", "41"}}), "") << bad;
  }
  // None of the refused writes left an x.wdb in the data folder or the picture folder.
  EXPECT_FALSE(FileExists(s.File("x.wdb")));
  EXPECT_FALSE(FileExists(s.File("jpg\\x.wdb")));

  // The clock is fixed so that the exported file's name carries 2024-3-5.
  SetFixedClockForTests(EncodeDateTime(2024, 3, 5, 10, 0, 0));
  Form save = {{"proc", "SavePZ"}, {"pztype", "2"}, {"period", "1"}};
  // The voucher balances: 100 is debited to 1001 and 100 is credited to 1002.
  for (const char* line : {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2024-1-5", "MV=i_app=2",
                           "DF=i_mem\ti_kmno\ti_j\ti_d", "DV=rent\t1001\t100\t",
                           "DV=rent\t1002\t\t100"})
    save.push_back({"txt", line});
  ASSERT_EQ(run(save), "OK=1");
  const Form out = {{"pztype", "2"}, {"period", "1"}, {"bg", "1"}, {"ed", "1"},
                    {"SYS_OnePZ", "0"}, {"cbDate", "1"}, {"sno", "1"}};
  Form text = out;
  text.insert(text.begin(), {"proc", "OutPz"});
  EXPECT_EQ(run(text), G("<凭证:付款[2024-1-5]{2}>\r\n<摘要:rent><科目代码:1001><输入借方:100>\r\n"
                         "<摘要:rent><科目代码:1002><输入贷方:100>\r\n\r\n"));
  Form file = out;
  file.insert(file.begin(), {"proc", "OutPzFile"});
  EXPECT_EQ(run(file), G("导出凭证-2024-3-5"));
  // A second export on the same day gets a -1 suffix instead of reusing the first name.
  EXPECT_EQ(run(file), G("导出凭证-2024-3-5-1"));
  EXPECT_EQ(run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"},
                 {"apzfile", G("导出凭证-2024-3-5")}}),
            G("期间1[admin]导入1张凭证:1-1"));
  // A name that leaves the folder answers empty, while a file that is not there answers 0.
  EXPECT_EQ(run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "..\\B"}}), "");
  EXPECT_EQ(run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "nofile"}}), "0");
  ASSERT_TRUE(WriteWholeFile(s.File("novoucher.apz"), G("<凭证:转帐>\r\n<摘要:无科目>\r\n")));
  EXPECT_EQ(
      run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "novoucher"}}),
      G("期间1[admin]导入0张凭证:100000-0"));
  EXPECT_EQ(run({{"proc", "MaxPZH"}, {"pztype", "0"}, {"period", "1"}}), "1");
  // The fixed clock is cleared so that it does not carry into other tests.
  ClearTestClock();
}

}  // namespace
}  // namespace qirn
