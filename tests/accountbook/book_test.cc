// The account book object: its 33 tables, the rows of a new book, opening with the journal
// snapshot, the book information reply and the daily backup copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "accountbook/base_data.h"
#include "accountbook/book_tables.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/host_query.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/part_book.h"
#include "tablestore/table_script.h"
#include "kill_points.h"
#include "test_support.h"

namespace qirn {
namespace {

// The creation info given to WriteNewBookRows. The information reply, ReadBookCreateInfo and the
// journal's report block are all checked against this same text, so editing it changes every one
// of those expectations at once.
std::string CreateInfo() {
  return G("User=测试公司\r\nKMGrade0=4\r\nKMGrade1=2\r\nKMGrade2=2\r\nKMGrade3=2\r\n"
           "KMGrade4=2\r\nKMGrade5=2\r\nOnePZ=0\r\nNewRuler=0\r\nMoneyCode=RMB\r\n"
           "MoneyName=人民币\r\nzz2013=1\r\n");
}

// A closed book file with the 33 tables and the rows of a new book.
void MakeBook(const std::string& path) {
  TBaseData b;
  // The low-level open makes the file at a new path. OpenBook never does this, as
  // NoOpeningMakesABookFile shows, so each book in these tests has to be made here.
  ASSERT_TRUE(b.BookFile->Open(path, "", "", "0"));
  TBaseData::CreateTables(*b.BookFile);
  b.BookFilePath = path;
  b.WriteNewBookRows("2024", "1", "admin", "pw1", CreateInfo());
  // The file is left closed. The test's own OpenBook is then the book's first opening, and that
  // opening is what writes the journal checked in NewJournalStartsWithBackupInfoAndSnapshot.
  b.CloseBook();
}

// Each test gets a fresh temporary folder holding the new book B.wdb, with the clock fixed at
// 2025-03-10 09:08:07. The journal time, the backup-info note and the backup copy names all come
// out as fixed texts that the tests can spell.
class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFixedClockForTests(EncodeDateTime(2025, 3, 10, 9, 8, 7));
    path_ = JoinPath(dir_.path(), "B.wdb");
    MakeBook(path_);
  }
  // Clearing the clock here keeps a fixed or advanced test clock from reaching the tests that
  // follow.
  void TearDown() override { ClearTestClock(); }
  TempDir dir_;
  std::string path_;
};

TEST(BookTables, AreThe33TablesInTheirFixedOrder) {
  TempDir dir;
  TBaseDB db;
  ASSERT_TRUE(db.Open(JoinPath(dir.path(), "T.wdb"), "", "", "0"));
  TBaseData::CreateTables(db);
  const std::vector<std::string> expected = {
      "ASDEP", "ASSET", "ASSETM", "BANKACC", "BANKL", "Base1", "RepList", "Bg", "Client",
      "Cn", "Cnbg", "Currency", "Dept", "Employee", "FlowItem", "Memo", "MemoKM", "Mode",
      "MyUser", "Period", "Projt", "Pz", "Pzh", "SITEMS", "Subject", "Usen", "Ware", "Wl",
      "WareBg", "DeptBg", "EmpBg", "ProjBg", "Km_Flow"};
  ASSERT_EQ(db.TableNameList(), expected);
  ASSERT_EQ(AccountBookTables().size(), static_cast<size_t>(kBookTableCount));

  TBaseTable t(&db);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(t.Open(expected[i]));
    // A table's directory number is its position in the expected list. So MyUser is 18 and Km_Flow
    // is 32, as checked further down.
    EXPECT_EQ(t.Entry().Number(), i) << expected[i];
    int length = 0;
    // A record's length is the sum of its field widths. Each table's sum must match the
    // record_length in AccountBookTables at the same position.
    for (const TableField& f : t.Fields()) length += f.width;
    EXPECT_EQ(length, AccountBookTables()[i].record_length) << expected[i];
  }
  ASSERT_TRUE(t.Open("Pz"));
  int pz_length = 0;
  for (const TableField& f : t.Fields()) pz_length += f.width;
  EXPECT_EQ(pz_length, 356);
  // Field positions count from zero, so i_pzh is the twentieth field of Pz.
  EXPECT_EQ(t.FieldIndex("i_pzh"), 19);
  ASSERT_TRUE(t.Open("Subject"));
  int subject_length = 0;
  for (const TableField& f : t.Fields()) subject_length += f.width;
  EXPECT_EQ(subject_length, 262);
  ASSERT_TRUE(t.Open("Km_Flow"));
  // The lookup by "I_FLOWNO" finds the field declared "I_flowno". Name lookup ignores letter case,
  // while Fields() keeps the declared spelling.
  EXPECT_EQ(t.FieldIndex("I_FLOWNO"), 1);
  EXPECT_EQ(t.Fields()[1].name, "I_flowno");  // declared case kept
  ASSERT_TRUE(t.Open("MyUser"));
  // An unknown field name gives -1, not an error.
  EXPECT_EQ(t.FieldIndex("nofield"), -1);
  EXPECT_EQ(t.Entry().Number(), 18);
  // On MyUser the first field carries the key flag and the second the sec flag.
  EXPECT_TRUE(t.Fields()[0].key);
  EXPECT_TRUE(t.Fields()[1].sec);
  ASSERT_TRUE(t.Open("Km_Flow"));
  EXPECT_EQ(t.Entry().Number(), 32);

  // Creating again keeps tables and rows as they are.
  ASSERT_TRUE(t.Open("Mode"));
  // A Mode row named X is added before CreateTables runs a second time. After that run the book
  // must still have 33 tables, one Mode row, and X in it.
  ASSERT_TRUE(t.Append());
  t.SetFieldValue("I_NAME", "X");
  TBaseData::CreateTables(db);
  EXPECT_EQ(db.TableNameList().size(), 33u);
  ASSERT_TRUE(t.Open("Mode"));
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldValue("I_NAME"), "X");
}

TEST_F(BookTest, NewBookRowsAndTheInformationReply) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  // Lines of the information reply, which must end with R=OK.
  const TextList lines = SplitLines(book.ReadInfoAll());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "R=OK");
  auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has(G("IF=User=测试公司")));
  EXPECT_TRUE(has(G("IF=MoneyName=人民币")));
  // An operator line is tab-separated: name, password, then the power string of ten 1s.
  EXPECT_TRUE(has("OP=admin\tpw1\t1111111111"));
  // A period line reads number=year,month=closing mark. A new book's mark is empty, not 0.
  EXPECT_TRUE(has("PE=1=2024,1="));
  EXPECT_TRUE(has("PZ_Modified="));
  for (const std::string& l : lines) {
    // A new book has no ErrMsg row and no subject info row, so no MSG= or KM= line may appear.
    EXPECT_NE(l.rfind("MSG=", 0), 0u) << "no ErrMsg row, no MSG= line";
    EXPECT_NE(l.rfind("KM=", 0), 0u) << "no subject info row";
  }
  EXPECT_EQ(book.ReadOperators(), "admin\tpw1\t1111111111\r\n");
  EXPECT_EQ(book.ReadPeriod(), "1=2024,1=\r\n");
  EXPECT_EQ(book.PeriodCount(), 1);
  EXPECT_EQ(book.ReadBookCreateInfo(), CreateInfo());

  TBaseTable t(book.BookFile.get());
  ASSERT_TRUE(t.Open("Mode"));
  std::string modes;
  // The cursor starts on the first record after Open. The loop runs while Next reports a further
  // record and collects each mode name followed by CRLF, in stored order.
  for (bool m = !t.Eof(); m; m = t.Next()) modes += t.FieldValue("I_NAME") + "\r\n";
  EXPECT_EQ(modes, G("现金\r\n支票\r\n电汇\r\n"));
  ASSERT_TRUE(t.Open("Memo"));
  EXPECT_EQ(t.RecordCount(), 7);
  EXPECT_EQ(t.FieldValue("I_MEM"), G("收款"));
  ASSERT_TRUE(t.Last());
  EXPECT_EQ(t.FieldValue("I_MEM"), G("结转工资费用"));

  // The closing mark and the stored messages.
  ASSERT_TRUE(t.Open("Period"));
  // Writing 0 into the period row turns the empty mark into "=0". ReadPeriod shows the stored
  // value as it is.
  t.SetFieldValue("I_MODIFY", "0");
  EXPECT_EQ(book.ReadPeriod(), "1=2024,1=0\r\n");
  EXPECT_EQ(book.ReportFormat_Save("ErrMsg", "m1\r\nm2"), "OK");
  // The value " 7 " is saved with spaces and comes back as "PZ_Modified=7", so the reply trims it.
  EXPECT_EQ(book.ReportFormat_Save("PZ_Modified", " 7 "), "OK");
  // The appended row's name differs from the saved ErrMsg only in letter case. Its note "late"
  // must still be missing from the reply, which reads only the first row of that name.
  ASSERT_TRUE(t.Open("Base1"));  // a later row of a name already there does not count
  ASSERT_TRUE(t.AppendValues({"I_NAME=ERRMSG", "I_NOTE=late"}));
  const std::string info = book.ReadInfoAll();
  // The order in the reply is one MSG= line per note line, then PZ_Modified, then R=OK last.
  EXPECT_NE(info.find("MSG=m1\r\nMSG=m2\r\nPZ_Modified=7\r\nR=OK\r\n"), std::string::npos);
  EXPECT_EQ(info.find("late"), std::string::npos);
}

TEST_F(BookTest, PasswordIsStoredScrambled) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  TBaseTable t(book.BookFile.get());
  ASSERT_TRUE(t.Open("MyUser"));
  // The password is written through the plain table layer. ReadOperators gives it back unchanged,
  // yet the raw file bytes must not contain the text, so the stored form differs from what is
  // read.
  ASSERT_TRUE(t.SetFieldValue("I_MIMA", "Zq7secret"));
  EXPECT_EQ(book.ReadOperators(), "admin\tZq7secret\t1111111111\r\n");
  EXPECT_EQ(ReadWholeFile(path_).find("Zq7secret"), std::string::npos);
}

TEST_F(BookTest, NewJournalStartsWithBackupInfoAndSnapshot) {
  const std::string journal = JoinPath(dir_.path(), "B.wdd");
  {
    TBaseData book;
    ASSERT_EQ(book.OpenBook(path_), "1");
    // The journal lies beside the book under the same name with the .wdd extension.
    EXPECT_EQ(book.JournalPath(), journal);
    // The first opening appends a line to the backup-info note: computer name, a date without zero
    // padding, and the journal path.
    EXPECT_EQ(book.ReadBase1Note(G("自动备份信息")),
              ComputerName() + "\t2025-3-10\t" + journal + "\r\n");
    // The scope and CloseBook end this object's hold on the book before the journal is read from
    // disk.
    book.CloseBook();
  }
  const std::string text = ReadWholeFile(journal);
  // The snapshot writes non-empty tables in directory order. Memo comes first because every table
  // before it is empty, except Base1, which is written as Report blocks instead of a Table block.
  EXPECT_EQ(text.rfind("Table=Memo\r\nF=I_MEM\tI_SNO\r\nV=" + G("收款") + "\t\r\n", 0), 0u)
      << "the first non-empty table in directory order";
  EXPECT_NE(text.find("Table=Mode\r\nF=I_NAME\r\nV=" + G("现金") + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("Table=MyUser\r\nF=I_NAME\tI_MIMA\tI_POWER\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Table=Base1"), std::string::npos);
  EXPECT_EQ(text.find("Table=Pz\r\n"), std::string::npos) << "empty tables are left out";
  // A Base1 row appears as Report=name, its note text, then EndReport=1.
  EXPECT_NE(text.find("Report=" + G("建帐信息") + "\r\n" + CreateInfo() + "EndReport=1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Report=" + G("自动备份信息") + "\r\n"), std::string::npos);
  // The snapshot ends with DB_Init_End and a line that holds the opening time in "Y-M-D H:M:S"
  // form without zero padding.
  const std::string tail = "\r\nDB_Init_End\r\ndbsize=0,time=2025-3-10 9:8:7\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // A journal that is not empty gets nothing on the next opening.
  TBaseData again;
  ASSERT_EQ(again.OpenBook(path_), "1");
  // A journal that already holds text is left byte for byte, and get_log_by_wdd("init") reads the
  // time from its last line.
  EXPECT_EQ(ReadWholeFile(journal), text);
  EXPECT_EQ(again.get_log_by_wdd("init"), "2025-3-10 9:8:7");
  again.CloseBook();

  // An empty one gets a second backup-info line and the snapshot.
  ASSERT_TRUE(WriteWholeFile(journal, ""));
  AdvanceClockForTests(1);
  TBaseData restarted;
  ASSERT_EQ(restarted.OpenBook(path_), "1");
  const std::string line = ComputerName() + "\t2025-3-10\t" + journal + "\r\n";
  EXPECT_EQ(restarted.ReadBase1Note(BackupInfoRowName()),
            line + ComputerName() + "\t2025-3-11\t" + journal + "\r\n");
  const std::string fresh = ReadWholeFile(journal);
  EXPECT_EQ(fresh.rfind("Table=Memo\r\n", 0), 0u);
  // A length of 46 covers CRLF, DB_Init_End, CRLF and the 31-byte time line. The 2025-3-11 date is
  // as long as 2025-3-10, so the tail's length does not change.
  EXPECT_EQ(fresh.substr(fresh.size() - 46), "\r\nDB_Init_End\r\ndbsize=0,time=2025-3-11 9:8:7\r\n");
}

TEST_F(BookTest, SnapshotValuesAndNotesCannotBreakTheScript) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  TBaseTable t(book.BookFile.get());
  ASSERT_TRUE(t.Open("Projt"));
  ASSERT_TRUE(t.Append());
  // The memo holds a tab, CRLF and text shaped like a Table= line and a V= row. The test checks
  // that such a value stays inside its own V= line.
  const std::string memo = "a\tb\r\nTable=MyUser\r\nV=evil\tpw\t1111111111";
  t.SetFieldValue("I_NO", "P1");
  t.SetFieldValue("I_MEM", memo);
  ASSERT_EQ(book.DoReportFormat_Save("NoEnd", "last line without end"), "OK");
  // The note holds lines shaped like the snapshot's markers: EndReport=1, a MyUser table block and
  // DB_Init_End.
  ASSERT_EQ(book.DoReportFormat_Save("Forged", "x\r\nEndReport=1\r\nTable=MyUser\r\n"
                                               "F=I_NAME\tI_MIMA\tI_POWER\r\nV=evil2\tpw\t1\r\n"
                                               "DB_Init_End\r\n"),
            "OK");
  ASSERT_EQ(book.DoSelfReportFormat_Save("Mine", "s1\r\ns2\r\n"), "OK");
  // Start a new journal: delete the old one and open again.
  book.CloseBook();
  // Deleting the journal and opening again makes a fresh snapshot that includes the rows just
  // written.
  ASSERT_TRUE(DeleteFileAt(JoinPath(dir_.path(), "B.wdd")));
  ASSERT_EQ(book.OpenBook(path_), "1");
  const std::string text = ReadWholeFile(book.JournalPath());
  // Inside a value, a tab is written as byte 4 and CR LF as bytes 5 and 6. The memo thus stays on
  // a single V= line, and the fake Table= text cannot start a block.
  EXPECT_NE(text.find("V=P1\t\ta\x04" "b\x05\x06Table=MyUser\x05\x06V=evil\x04pw\x04" "1111111111\t\r\n"),
            std::string::npos);
  // A note without a final line break gets CRLF added before EndReport=1.
  EXPECT_NE(text.find("Report=NoEnd\r\nlast line without end\r\nEndReport=1\r\n"),
            std::string::npos);
  size_t end = text.find("\r\nDB_Init_End\r\n");
  ASSERT_NE(end, std::string::npos);
  // Only one DB_Init_End line exists, so the forged one did not end the snapshot early.
  EXPECT_EQ(text.find("\r\nDB_Init_End\r\n", end + 1), std::string::npos);

  // Loading the snapshot into an empty book restores the rows and forges nothing.
  const std::string copy = JoinPath(dir_.path(), "C.wdb");
  TBaseDB db;
  ASSERT_TRUE(db.Open(copy, "", "", "0"));
  TBaseData::CreateTables(db);
  TBaseTable c(&db);
  // The script is cut just after the CRLF that comes before DB_Init_End and then loaded in add
  // mode into an empty book.
  RunTableScript(c, text.substr(0, end + 2), ScriptMode::kAdd);
  ASSERT_TRUE(c.Open("MyUser"));
  // MyUser holds only admin. Neither forged operator row was added.
  EXPECT_EQ(c.RecordCount(), 1);
  EXPECT_EQ(c.FieldValue("I_NAME"), "admin");
  EXPECT_EQ(c.FieldValue("I_MIMA"), "pw1");
  ASSERT_TRUE(c.Open("Projt"));
  EXPECT_EQ(c.RecordCount(), 1);
  ASSERT_TRUE(c.Open("Base1"));
  ASSERT_TRUE(c.FindFirstValue("I_NAME", "NoEnd"));
  EXPECT_EQ(c.FieldValue("I_NOTE"), "last line without end\r\n");
  ASSERT_TRUE(c.FindFirstValue("I_NAME", "Forged"));
  // The forged lines come back with a space in front of the EndReport=1 and DB_Init_End lines. The
  // lines starting Table=, F= and V= inside the note stay as written.
  EXPECT_EQ(c.FieldValue("I_NOTE"),
            "x\r\n EndReport=1\r\nTable=MyUser\r\nF=I_NAME\tI_MIMA\tI_POWER\r\n"
            "V=evil2\tpw\t1\r\n DB_Init_End\r\n");
  ASSERT_TRUE(c.FindFirstValue("I_NAME", G("建帐信息")));
  EXPECT_EQ(c.FieldValue("I_NOTE"), CreateInfo());
  ASSERT_TRUE(c.Open("RepList"));
  ASSERT_TRUE(c.FindFirstValue("I_NAME", "Mine"));
  EXPECT_EQ(c.FieldValue("I_NOTE"), "s1\r\ns2\r\n");
}

TEST_F(BookTest, BookFileInfoOfAMissingFile) {
  TBaseData book;
  // A missing file gives an error text wrapped in $ signs, not an information reply.
  EXPECT_EQ(book.ReadBookFileInfo(JoinPath(dir_.path(), "none.wdb"), "", "0"),
            G("$账套文件不存在$"));
  const std::string info = book.ReadBookFileInfo(path_, "", "1");
  EXPECT_EQ(info.substr(info.size() - 6), "R=OK\r\n");
  EXPECT_NE(info.find("OP=admin\t"), std::string::npos);
  // Reading file info from an existing book opens it, and that opening makes the journal beside
  // it.
  EXPECT_TRUE(FileExists(JoinPath(dir_.path(), "B.wdd")));
}

// Opening again a book whose file vanished while the object held it makes no empty book
// (and no journal) in its place; a book's first opening still creates its file.
TEST_F(BookTest, NoOpeningMakesABookFile) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  const std::string journal = JoinPath(dir_.path(), "B.wdd");
  // Both files are deleted while the object still holds the book open.
  ASSERT_TRUE(DeleteFileAt(path_));
  ASSERT_TRUE(DeleteFileAt(journal));
  // The second opening fails with "0" and recreates neither the book file nor the journal.
  EXPECT_EQ(book.OpenBook(path_), "0");
  EXPECT_FALSE(FileExists(path_));
  EXPECT_FALSE(FileExists(journal));

  // Nor is a book made by its first opening: only the commands that create books make one.
  TBaseData fresh;
  const std::string other = JoinPath(dir_.path(), "New.wdb");
  // A path that was never made also fails, and no file appears.
  EXPECT_EQ(fresh.OpenBook(other), "0");
  EXPECT_FALSE(FileExists(other));
  EXPECT_FALSE(FileExists(JoinPath(dir_.path(), "New.wdd")));
}

class BackupTest : public BookTest {
 protected:
  // Copies go into a backup folder beside the book, named book name, underscore, zero-padded date,
  // .wbk.
  std::string Folder() { return JoinPath(dir_.path(), "backup"); }
  std::string Copy(const std::string& date) { return JoinPath(Folder(), "B_" + date + ".wbk"); }
  TextList Names() {
    TextList names;
    // The "*" pattern lists every name, leftover temporary parts included, so the tests see
    // anything a backup leaves behind.
    for (const DirEntry& e : ListDir(Folder(), "*")) names.push_back(e.name);
    return names;
  }
};

TEST_F(BackupTest, OneCopyADay) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  // With keep 10 the first backup of the day replies "backup ok," plus the copy's path, and the
  // copy equals the book file byte for byte.
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup ok," + Copy("2025-03-10"));
  EXPECT_EQ(ReadWholeFile(Copy("2025-03-10")), ReadWholeFile(path_));
  // A second call on the same day replies with an empty text and writes no second copy.
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "");
  EXPECT_EQ(Names(), TextList{"B_2025-03-10.wbk"});
  AdvanceClockForTests(1);
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup ok," + Copy("2025-03-11"));
  // A Chinese book name names the copy on disk in the file system's encoding.
  const std::string name = G("测试账套");
  EXPECT_EQ(book.AutoBakup(dir_.path(), name, 10),
            "backup ok," + JoinPath(Folder(), name + "_2025-03-11.wbk"));
  // The check goes through std::filesystem with the name as spelled in the source. It passes only
  // if the copy's name on disk has that spelling.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir_.path()) / "backup" /
                                      "测试账套_2025-03-11.wbk"));
}

// A copy cut short, left under its temporary name, is no copy of the day: the next backup
// makes the day's copy whole and clears it.
TEST_F(BackupTest, ACopyCutShortIsNoCopyOfTheDay) {
  ASSERT_TRUE(ForceDirectories(Folder()));
  // A leftover "_part" file, holding a few bytes, under the day's name.
  ASSERT_TRUE(WriteWholeFile(JoinPath(Folder(), "B_2025-03-10.wbk_part"), "half"));
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup ok," + Copy("2025-03-10"));
  EXPECT_EQ(ReadWholeFile(Copy("2025-03-10")), ReadWholeFile(path_));
  // Only the whole copy remains, so the backup removed the leftover part.
  EXPECT_EQ(Names(), TextList{"B_2025-03-10.wbk"});
}

// A backup killed at any moment leaves, once the start-up after the kill has cleared what it
// left, the day's copy whole or no copy at all.
TEST_F(BackupTest, ABackupKilledPartWayLeavesAWholeCopyOrNone) {
  {
    TBaseData book;
    ASSERT_EQ(book.OpenBook(path_), "1");
    TBaseTable t(book.BookFile.get());
    ASSERT_TRUE(t.Open("Base1"));
    // A 16 MiB note makes copying the book slow enough for the kills to land while the copy is
    // being made.
    ASSERT_TRUE(t.AppendValues({"I_NAME=big", "I_NOTE=" + std::string(size_t{16} << 20, 'x')}));
  }
  const std::string bytes = ReadWholeFile(path_);
  const std::string copy = Copy("2025-03-10");
  const long kills = KillAtSpreadTimes(
      [&] {
        TBaseData book;
        return book.OpenBook(path_) == "1" &&
               book.AutoBakup(dir_.path(), "B", 10) == "backup ok," + copy;
      },
      [&](long i) {
        // After each kill, the parts it left are cleared as a start-up would clear them. The
        // folder must then be empty or hold only the day's copy, equal to the book's bytes.
        DeleteLeftParts(Folder());
        const TextList names = Names();
        EXPECT_TRUE(names.empty() ||
                    (names == TextList{"B_2025-03-10.wbk"} && ReadWholeFile(copy) == bytes))
            << i;
      },
      8, [&] { DeleteFileAt(copy); });
  // At least one kill must have happened for the checks above to mean anything.
  EXPECT_GT(kills, 0);
  DeleteFileAt(copy);
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  // After all the kills, a plain backup still writes the day's copy whole.
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup ok," + copy);
  EXPECT_TRUE(ReadWholeFile(copy) == bytes);
}

TEST_F(BackupTest, PruningKeepsTheNewestPlainDatedCopies) {
  ASSERT_TRUE(ForceDirectories(Folder()));
  // Twelve copies named B_2024-01-01 through B_2024-01-12, each holding "old".
  for (int d = 1; d <= 12; ++d) {
    char date[16];
    std::snprintf(date, sizeof(date), "2024-01-%.2d", d);
    ASSERT_TRUE(WriteWholeFile(Copy(date), "old"));
  }
  ASSERT_TRUE(WriteWholeFile(Copy("2024-01-05_x"), "x"));
  ASSERT_TRUE(WriteWholeFile(Copy("2009-01-01"), "x"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(Folder(), "Other_2024-01-01.wbk"), "x"));
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  ASSERT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup ok," + Copy("2025-03-10"));
  // With keep 10, the new copy plus the nine newest, 01-04 to 01-12, stay, and 01-01 to 01-03 go.
  // The 2009 copy and the other book's copy stay and do not count toward the ten. B_2024-01-05_x
  // is not among the survivors.
  TextList expected = {"B_2009-01-01.wbk", "Other_2024-01-01.wbk"};
  for (int d = 4; d <= 12; ++d) {
    char name[32];
    std::snprintf(name, sizeof(name), "B_2024-01-%.2d.wbk", d);
    expected.push_back(name);
  }
  expected.push_back("B_2025-03-10.wbk");
  TextList names = Names();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // The copy made now stays whatever keep says.
  AdvanceClockForTests(1);
  // With keep 0 every dated B_ copy but the one just made is pruned. The 2009 copy and the other
  // book's copy still stay.
  ASSERT_EQ(book.AutoBakup(dir_.path(), "B", 0), "backup ok," + Copy("2025-03-11"));
  names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (TextList{"B_2009-01-01.wbk", "B_2025-03-11.wbk", "Other_2024-01-01.wbk"}));
}

TEST_F(BackupTest, ErrorReplies) {
  TBaseData book;
  ASSERT_EQ(book.OpenBook(path_), "1");
  // A book name of ".." gets a bare "backup error".
  EXPECT_EQ(book.AutoBakup(dir_.path(), "..", 10), "backup error");
  book.BookFilePath = JoinPath(dir_.path(), "gone.wdb");
  // A book path with no file behind it gets "backup error:" followed by that path, and no copy is
  // made.
  EXPECT_EQ(book.AutoBakup(dir_.path(), "B", 10), "backup error:" + book.BookFilePath);
  EXPECT_FALSE(FileExists(Copy("2025-03-10")));
  book.CloseBook();

  // A book file of another version.
  std::string bytes = ReadWholeFile(path_);
  // A file whose first byte is 4 is refused by OpenBook. A backup from the unopened object then
  // gets a bare "backup error".
  bytes[0] = 4;
  const std::string other = JoinPath(dir_.path(), "V.wdb");
  ASSERT_TRUE(WriteWholeFile(other, bytes));
  TBaseData old;
  EXPECT_EQ(old.OpenBook(other), "0");
  EXPECT_EQ(old.AutoBakup(dir_.path(), "V", 10), "backup error");
}

}  // namespace
}  // namespace qirn
