// Book lifecycle: creating (with templates and the journal from the start), importing,
// upgrading, deleting, renaming, the size text and the administrator check; new books of
// commands killed part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "kill_points.h"
#include "test_support.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

std::string Params(const std::string& extra = "") {
  return "ver=1\r\nverb=2\r\nOp_Name=ADMIN\r\nOp_Pass=PW1\r\nbg_year=2024\r\nbg_mon=1\r\n"
         "KM_Grade0=4\r\nKM_Grade1=2\r\nUser=" +
         G("甲公司") + "\r\nOnePz=1\r\n" + extra;
}

int Rows(TBaseData& b, const char* table) {
  TBaseTable t(b.BookFile.get());
  return t.Open(table) ? t.RecordCount() : -1;
}

std::string FirstValue(TBaseData& b, const char* table, const char* field) {
  TBaseTable t(b.BookFile.get());
  return t.Open(table) && !t.Eof() ? t.FieldValue(field) : "";
}

// A resource folder of three marked standard templates, restored to the default afterwards.
class TemplateResources {
 public:
  TemplateResources() {
    for (const char* name : {"wmd_s", "wmd_f", "wmd_1"}) {
      WriteWholeFile(JoinPath(dir_.path(), name),
                     std::string("Table=Mode\r\nF=I_NAME\r\nV=") + name + "\r\n");
    }
    SetResourceFolder(dir_.path());
  }
  ~TemplateResources() { SetResourceFolder(""); }

 private:
  TempDir dir_;
};

TEST(CreateBook, MakesTheBookAndStartsItsJournalWithTheSnapshot) {
  TempDir dir;
  const std::string path = JoinPath(dir.path(), "B.wdb");
  TBaseData b;
  ASSERT_EQ(b.CreateBook(JoinPath(dir.path(), "modal"), path, Params()), "R=OK");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(b.BookFilePath, path);
  EXPECT_EQ(b.ReadOperators(), "ADMIN\tPW1\t1111111111\r\n");
  EXPECT_EQ(b.ReadPeriod(), "1=2024,1=\r\n");
  // The standard template's settings, with the creator's name, template choice and voucher
  // word.
  EXPECT_EQ(b.ReadBookCreateInfo(),
            "User=" + G("甲公司") +
                "\r\nKMGrade0=4\r\nKMGrade1=2\r\nKMGrade2=2\r\nKMGrade3=2\r\nKMGrade4=2\r\n"
                "KMGrade5=2\r\nOnePZ=1\r\nNewRuler=0\r\nMoneyCode=RMB\r\nMoneyName=" +
                G("人民币") + "\r\nzz2013=0\r\n");

  // The journal exists before any command and begins with the snapshot; the first change
  // after creation is journaled behind it.
  const std::string journal = JoinPath(dir.path(), "B.wdd");
  ASSERT_TRUE(FileExists(journal));
  EXPECT_NE(ReadWholeFile(journal).find("DB_Init_End\r\ndbsize=0,time="), std::string::npos);
  ASSERT_EQ(b.WriteBaseInfo("x=1\r\n"), "1");
  const std::string text = ReadWholeFile(journal);
  EXPECT_LT(text.find("DB_Init_End"), text.find("com=WriteBaseInfo"));
}

TEST(CreateBook, RefusesAnExistingFileAndAnUnsafeTemplateName) {
  TempDir dir;
  const std::string path = JoinPath(dir.path(), "B.wdb");
  WriteWholeFile(path, "keep");
  TBaseData b;
  EXPECT_EQ(b.CreateBook(dir.path(), path, Params()), G("R=文件已经存在"));
  EXPECT_EQ(ReadWholeFile(path), "keep");

  const std::string other = JoinPath(dir.path(), "C.wdb");
  for (const char* bad : {"../x", "a/b", "..", "c:x"}) {
    EXPECT_EQ(b.CreateBook(dir.path(), other, Params(std::string("modfile=") + bad + "\r\n")),
              G("R=没有正确打开文件"))
        << bad;
    EXPECT_FALSE(FileExists(other)) << bad;
  }
}

TEST(CreateBook, LoadsTheTemplateChosenByItsParameters) {
  TemplateResources resources;
  TempDir dir;
  const std::string modal = JoinPath(dir.path(), "modal");
  WriteWholeFile(JoinPath(dir.path(), "own.wmd"), "Table=Mode\r\nF=I_NAME\r\nV=own\r\n");
  const struct {
    std::string extra;
    const char* mode;
    const char* zz;
  } cases[] = {
      {"", "wmd_1", "0"},
      {"zz_2013=1\r\n", "wmd_s", "1"},
      {"zz_2013=2\r\n", "wmd_f", "2"},
      {"zz_2013=\r\n", "wmd_1", ""},
      {"modfile=own\r\n", "own", nullptr},  // not in the templates folder: beside the book
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "B";
    name += std::to_string(++n);
    const std::string path = JoinPath(dir.path(), name + ".wdb");
    TBaseData b;
    ASSERT_EQ(b.CreateBook(modal, path, Params(c.extra)), "R=OK") << c.extra;
    EXPECT_EQ(Rows(b, "Mode"), 1) << c.extra;  // the script replaced the three seed modes
    EXPECT_EQ(FirstValue(b, "Mode", "I_NAME"), c.mode) << c.extra;
    const std::string info = b.ReadBookCreateInfo();
    EXPECT_NE(info.find("User=" + G("甲公司")), std::string::npos) << c.extra;
    if (c.zz) {
      EXPECT_NE(info.find(std::string("zz2013=") + c.zz + "\r\n"), std::string::npos);
    }
  }
  EXPECT_TRUE(FileExists(JoinPath(modal, "__modfile__.wmd")));
}

// The creator's choice of one voucher word and of the newer rules stays over the template's
// settings, whichever template is loaded; what the creator left out is the template's.
TEST(CreateBook, KeepsTheVoucherWordAndRulesChosenAtCreation) {
  TempDir dir;
  ASSERT_TRUE(SaveResToFile("wmd_1", JoinPath(dir.path(), "own.wmd")));
  const struct {
    const char* params;
    const char* one_word;
    const char* new_rules;
  } cases[] = {
      {"OnePz=1\r\nNewRuler=1\r\n", "1", "1"},
      {"zz_2013=1\r\nOnePz=1\r\nNewRuler=1\r\n", "1", "1"},
      {"zz_2013=2\r\nNewRuler=1\r\n", "0", "1"},
      {"modfile=own\r\nOnePz=1\r\n", "1", "0"},
      {"", "0", "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = JoinPath(dir.path(), "B" + std::to_string(++n) + ".wdb");
    TBaseData b;
    ASSERT_EQ(b.CreateBook(JoinPath(dir.path(), "modal"), path,
                           "ver=1\r\nverb=2\r\nOp_Name=A\r\nbg_year=2024\r\nbg_mon=1\r\n" +
                               std::string(c.params)),
              "R=OK")
        << c.params;
    const std::string info = b.ReadBookCreateInfo();
    EXPECT_EQ(GetValueOfText("OnePZ", info), c.one_word) << c.params;
    EXPECT_EQ(GetValueOfText("NewRuler", info), c.new_rules) << c.params;
    EXPECT_EQ(GetValueOfText("KMGrade0", info), "4") << c.params;
  }
}

TEST(BookLifecycle, SizeTextAndAdministratorCheck) {
  TempDir dir;
  const std::string path = JoinPath(dir.path(), "B.wdb");
  TBaseData b;
  ASSERT_EQ(b.CreateBook(dir.path(), path, Params()), "R=OK");
  {
    TBaseTable t(b.BookFile.get());
    ASSERT_TRUE(t.Open("MyUser"));
    ASSERT_TRUE(t.AppendValues({"I_NAME=li", "I_MIMA=123", "I_POWER=0100000000"}));
  }
  EXPECT_EQ(b.Op_Super("admin", "pw1"), "R=1");  // letter case is not compared
  EXPECT_EQ(b.Op_Super("ADMIN", "nope"), "R=0");
  EXPECT_EQ(b.Op_Super("li", "123"), "R=0");  // not an administrator
  EXPECT_EQ(b.Op_Super("nobody", ""), "R=0");

  const struct {
    uintmax_t size;
    const char* text;
  } sizes[] = {
      {1023, "1023"}, {1024, "1K"}, {1048575, "1023K"}, {1048576, "1M"}, {1073741824, "1G"}};
  for (const auto& c : sizes) {
    std::filesystem::resize_file(DiskPath(path), c.size);
    EXPECT_EQ(b.Book_Size(), c.text) << c.size;
  }
}

TEST(BookLifecycle, UpgradeWritesTheNextFreeNewNameAndNeverItsOwnFile) {
  TempDir dir;
  const std::string path = JoinPath(dir.path(), "B.wdb");
  TBaseData b;
  ASSERT_EQ(b.CreateBook(dir.path(), path, Params()), "R=OK");
  WriteWholeFile(JoinPath(dir.path(), G("B_新1.wdb")), "taken");
  EXPECT_EQ(b.UpgradeBookFile(path, "1", "2"), G("ok=B_新2"));
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), G("B_新1.wdb"))), "taken");

  TBaseData copy;
  ASSERT_EQ(copy.OpenBook(JoinPath(dir.path(), G("B_新2.wdb"))), "1");
  EXPECT_EQ(copy.ReadOperators(), b.ReadOperators());
  EXPECT_EQ(copy.ReadPeriod(), b.ReadPeriod());

  const int64_t before = FileSizeOf(path);
  EXPECT_FALSE(b.UpgradeBook(path, "1", nullptr, "2"));
  EXPECT_EQ(FileSizeOf(path), before);
}

TEST(BookLifecycle, ImportCarriesTheBaseTablesAndTheLastPeriodsBalances) {
  TempDir dir;
  const std::string old_path = JoinPath(dir.path(), "Old.wdb");
  const std::string new_path = JoinPath(dir.path(), "New.wdb");
  {
    TBaseData old;
    ASSERT_EQ(old.CreateBook(dir.path(), old_path, Params()), "R=OK");
    TBaseTable t(old.BookFile.get());
    ASSERT_TRUE(t.Open("Period"));
    ASSERT_TRUE(t.AppendValues({"I_YEAR=2024", "I_PERIOD=2"}));
    ASSERT_TRUE(t.Open("Bg"));
    ASSERT_TRUE(t.AppendValues({"I_PERIOD=1", "I_KMNO=1001", "I_JALL=5"}));
    ASSERT_TRUE(t.AppendValues({"I_PERIOD=2", "I_KMNO=1002", "I_JALL=7"}));
    ASSERT_TRUE(t.Open("Pz"));
    ASSERT_TRUE(t.AppendValues({"I_PERIOD=1", "I_KMNO=1001"}));
  }
  TBaseData b;
  EXPECT_EQ(b.ImportBook(old_path, new_path, "2", "1", "1", "2025", "", "pw1", "nobody", ""),
            G("R=管理员不正确"));
  EXPECT_FALSE(FileExists(new_path));
  EXPECT_EQ(b.ImportBook(JoinPath(dir.path(), "Missing.wdb"), new_path, "2", "1", "1", "2025", "",
                         "PW1", "ADMIN", ""),
            G("R=没有正确打开文件"));
  EXPECT_FALSE(FileExists(JoinPath(dir.path(), "Missing.wdb")));

  const std::string reply =
      b.ImportBook(old_path, new_path, "2", "1", "1", "2025", "", "pw1", "admin", "");
  EXPECT_NE(reply.find("OP=ADMIN\tPW1\t1111111111\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("PE=1=2025,1=\r\n"), std::string::npos) << reply;
  EXPECT_EQ(b.BookFilePath, new_path);
  EXPECT_EQ(Rows(b, "Pz"), 0);
  ASSERT_EQ(Rows(b, "Bg"), 1);
  EXPECT_EQ(FirstValue(b, "Bg", "I_KMNO"), "1002");
  EXPECT_EQ(ToInt(FirstValue(b, "Bg", "I_PERIOD")), 1);
}

TEST(BookLifecycle, DeleteAndRenameKeepBookAndJournalTogether) {
  TempDir dir;
  const std::string a = JoinPath(dir.path(), "A.wdb");
  TBaseData b;
  ASSERT_EQ(b.CreateBook(dir.path(), a, Params()), "R=OK");

  // A journal standing alone under the new name was started with no book that will stand
  // there: it is set aside, never taken up nor deleted, and the book goes with its own.
  const std::string journal = ReadWholeFile(JoinPath(dir.path(), "A.wdd"));
  const std::string x = JoinPath(dir.path(), "X.wdb");
  WriteWholeFile(JoinPath(dir.path(), "X.wdd"), "other");
  EXPECT_NE(b.Book_Rename(a, x).find("OP=ADMIN"), std::string::npos);
  EXPECT_EQ(b.BookFilePath, x);
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "X.wdd.aside")), "other");
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "X.wdd")), journal);

  // A book under the new name is never replaced.
  const std::string c = JoinPath(dir.path(), "C.wdb");
  WriteWholeFile(c, "another book");
  EXPECT_NE(b.Book_Rename(x, c).find("R=OK"), std::string::npos);
  EXPECT_EQ(b.BookFilePath, x);
  EXPECT_EQ(ReadWholeFile(c), "another book");
  DeleteFileAt(c);

  EXPECT_NE(b.Book_Rename(x, c).find("OP=ADMIN"), std::string::npos);
  EXPECT_EQ(b.BookFilePath, c);
  EXPECT_FALSE(FileExists(x));
  EXPECT_FALSE(FileExists(JoinPath(dir.path(), "X.wdd")));
  EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), "C.wdd")), journal);  // no second snapshot

  WriteWholeFile(JoinPath(dir.path(), "C.wto"), "t");
  b.InUse = true;
  EXPECT_EQ(b.DeleteData(c), "R=OK");
  EXPECT_TRUE(b.InUse.load()) << "the holder lets the object go, once the book is gone";
  EXPECT_TRUE(b.BookFilePath.empty());
  for (const char* f : {"C.wdb", "C.wdd", "C.wto"}) {
    EXPECT_FALSE(FileExists(JoinPath(dir.path(), f))) << f;
  }
}

// The rows of a book once it has been opened (its journal started), without the journal's
// own line in Base1, which names the folder.
BookRows OpenedRows(const std::string& file) {
  {
    TBaseData b;
    EXPECT_EQ(b.OpenBook(file), "1") << file;
    EXPECT_NE(ReadWholeFile(b.JournalPath()).find("\r\nDB_Init_End\r\n"), std::string::npos);
  }
  BookRows rows = RowsOfBook(file);
  auto& base1 = rows["Base1"];
  std::erase_if(base1, [](const std::string& r) {
    return r.rfind(BackupInfoRowName() + "\t", 0) == 0;
  });
  return rows;
}

// Each command that makes a new book, killed after its k-th file write for every k in turn:
// no book but a whole one ever stands under the new book's name (with a whole journal once
// opened), and the run that finishes makes the book a run never killed makes.
TEST(BookLifecycle, NewBooksKilledPartWayLeaveNoHalfBook) {
  SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 9, 30, 0));
  TempDir ref, run;
  for (const std::string& folder : {ref.path(), run.path()}) {
    TBaseData old;
    ASSERT_EQ(old.CreateBook(folder, JoinPath(folder, "Old.wdb"), Params()), "R=OK");
    TBaseTable t(old.BookFile.get());
    ASSERT_TRUE(t.Open("Bg"));
    ASSERT_TRUE(t.AppendValues({"I_PERIOD=1", "I_KMNO=1001", "I_JALL=5"}));
  }
  const struct {
    const char* name;
    std::string book;
    std::function<bool(const std::string& folder)> make;
    long step;  // writes row by row: every step-th write, then each of the last ones
  } cases[] = {
      {"CreateBook", "N",
       [](const std::string& f) {
         TBaseData b;
         return b.CreateBook(f, JoinPath(f, "N.wdb"), Params()) == "R=OK";
       },
       7},
      {"ImportBook", "I",
       [](const std::string& f) {
         TBaseData b;
         return b.ImportBook(JoinPath(f, "Old.wdb"), JoinPath(f, "I.wdb"), "2", "1", "1", "2025",
                             "", "pw1", "admin", "")
                    .find("OP=ADMIN") != std::string::npos;
       },
       1},
      {"UpgradeBookFile", G("Old_新1"),
       [](const std::string& f) {
         TBaseData b;
         return b.OpenBook(JoinPath(f, "Old.wdb")) == "1" &&
                b.UpgradeBookFile(JoinPath(f, "Old.wdb"), "1", "2") == G("ok=Old_新1");
       },
       53},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.make(ref.path())) << c.name;
    const BookRows want = OpenedRows(JoinPath(ref.path(), c.book + ".wdb"));
    const std::string book = JoinPath(run.path(), c.book + ".wdb");
    auto drop = [&] {
      DeleteFileAt(book);
      DeleteFileAt(JoinPath(run.path(), c.book + ".wdd"));
    };
    const long kills = KillAtEveryWrite(
        [&] { return c.make(run.path()); },
        [&](long k) {
          // Named only when whole: the rows of a finished run.
          if (FileExists(book) && !::testing::Test::HasFailure())
            EXPECT_EQ(OpenedRows(book), want) << c.name << " k=" << k;
        },
        c.step, drop);
    EXPECT_GT(kills, 3) << c.name;
    // After the last kill: made anew, whatever the kills left.
    drop();
    ASSERT_TRUE(c.make(run.path())) << c.name;
    EXPECT_EQ(OpenedRows(book), want) << c.name;
  }
  std::string names;
  for (const DirEntry& e : ListDir(run.path(), "*.wdb*")) names += GbkToUtf8(e.name) + " ";
  EXPECT_EQ(names, "I.wdb N.wdb Old.wdb Old_新1.wdb ");
  ClearTestClock();
}

}  // namespace
}  // namespace qirn
