// Voucher pages across the program's restarts: a page's delete or change of a voucher deleted
// before the restart, its number given to a new voucher after it, is refused as gone (never
// as changed); a voucher changed elsewhere is refused as changed; neither leaves a journal
// record. The book rebuilt from its journal through the client's command holds the very
// record of voucher moves the live book holds.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/resources.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/server/serving.h"

namespace qirn {
namespace {

// The program serving the data folder, with book B's commands.
class Serving : public ServedFolder {
 public:
  using ServedFolder::ServedFolder;
  std::string Run(const std::string& proc, Form fields) {
    fields.insert(fields.begin(), {"proc", proc});
    fields.insert(fields.begin(), {"DBName", "B"});
    return Post("/Proc", fields);
  }
};

// Voucher `no` of type 0 in period 1 as a page reads it (marked), or as a desktop reads it.
std::string PageRead(Serving& s, const std::string& no) {
  return s.Run("GetPZ", {{"pzh", no}, {"pztype", "0"}, {"period", "1"}, {"pz_mark", "1"}});
}

Form VoucherForm(const std::string& mode, const std::string& no, const std::string& memo) {
  return {{"pztype", "0"},
          {"period", "1"},
          {"txt", "Mode=" + mode},
          {"txt", "MV=i_pzh=" + no},
          {"txt", "MV=i_date=2024-1-9"},
          {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
          {"txt", "DV=" + memo + "\t1001\t100\t"},
          {"txt", "DV=" + memo + "\t6001\t\t100"}};
}

std::string Save(Serving& s, const std::string& mode, const std::string& no,
                 const std::string& memo, const std::string* as_read = nullptr) {
  Form f = VoucherForm(mode, no, memo);
  if (as_read) f.push_back({"pz_as_read", *as_read});
  return s.Run("SavePZ", f);
}

std::string Delete(Serving& s, const std::string& no, const std::string* as_read = nullptr) {
  Form f = {{"pzh", no}, {"pztype", "0"}, {"period", "1"}};
  if (as_read) f.push_back({"pz_as_read", *as_read});
  return s.Run("DeletePZH_Noop", f);
}

// Whether voucher `no` holds lines of that memo.
bool Holds(Serving& s, const std::string& no, const std::string& memo) {
  const std::string text = s.Run("GetPZ", {{"pzh", no}, {"pztype", "0"}, {"period", "1"}});
  return text.find("\t" + memo + "\t") != std::string::npos;
}

TEST(StaleVoucherPages, AreToldFromTheBookAcrossRestartsAndRebuilds) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  std::string to_delete, to_change, changed_elsewhere;
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.Post("/CreateDATA", CreateForm("B")), "R=OK");
    for (const char* memo : {"a", "b", "c", "d"})
      ASSERT_EQ(Save(s, "Add", "0", memo).rfind("OK=", 0), 0u);
    changed_elsewhere = PageRead(s, "1");
    to_change = PageRead(s, "3");
    to_delete = PageRead(s, "4");
    // Elsewhere: 4 and 3 deleted, 1 changed.
    ASSERT_EQ(Delete(s, "4"), "1");
    ASSERT_EQ(Delete(s, "3"), "1");
    ASSERT_EQ(Save(s, "Update", "1", "a2"), "OK=1");
    ASSERT_TRUE(s.Close());
  }
  const std::string journal_file = JoinPath(dir.path(), "B.wdd");
  {
    Serving s(dir.path());  // a fresh process on the same folder
    ASSERT_TRUE(s.started);
    // New vouchers take the deleted vouchers' numbers.
    ASSERT_EQ(Save(s, "Add", "0", "x"), "OK=3");
    ASSERT_EQ(Save(s, "Add", "0", "y"), "OK=4");
    ASSERT_TRUE(s.Close());
  }
  const std::string journal = ReadWholeFile(journal_file);
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    EXPECT_EQ(Delete(s, "4", &to_delete), G("R=单据不存在"));
    EXPECT_EQ(Save(s, "Update", "3", "c2", &to_change), G("R=单据不存在"));
    EXPECT_EQ(Delete(s, "1", &changed_elsewhere), G("R=单据已在别处修改"));
    EXPECT_EQ(Save(s, "Update", "1", "a3", &changed_elsewhere), G("R=单据已在别处修改"));
    EXPECT_TRUE(Holds(s, "1", "a2"));
    EXPECT_TRUE(Holds(s, "3", "x"));
    EXPECT_TRUE(Holds(s, "4", "y"));
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(ReadWholeFile(journal_file), journal);
  }
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    // More moves of every kind, then the book rebuilt from its journal by the client's command.
    ASSERT_EQ(s.Run("InsertPZH_Noop", {{"pzh", "2"}, {"pztype", "0"}, {"period", "1"}}), "");
    ASSERT_EQ(Save(s, "Insert", "2", "i"), "OK=2");
    ASSERT_EQ(
        s.Run("pz_delete", {{"period", "1"}, {"pztype", "0"}, {"bgpzh", "4"}, {"edpzh", "4"}}),
        "1");
    ASSERT_EQ(s.Run("UpdateFieldV", {{"tabname", "Pzh"}, {"fieldname", "I_PZH"}, {"oldv", "5"},
                                     {"newv", "9"}}),
              "1");
    ASSERT_EQ(Save(s, "Add", "0", "z").rfind("OK=", 0), 0u);
    ASSERT_EQ(Delete(s, "1", nullptr), "1");
    ASSERT_EQ(s.Run("DB_RestoreTo_B", {}), "OK");
    ASSERT_TRUE(s.Close());
  }
  TBaseData live, rebuilt;
  ASSERT_EQ(live.OpenBook(JoinPath(dir.path(), "B.wdb")), "1");
  // The repaired book is named by the day of the repair, whichever side of midnight it fell.
  std::string rebuilt_file;
  for (const DirEntry& e : ListDir(dir.path(), "*.wdb")) {
    if (e.name.rfind("B" + G("_修复_"), 0) == 0) rebuilt_file = JoinPath(dir.path(), e.name);
  }
  ASSERT_EQ(rebuilt.OpenBook(rebuilt_file), "1") << rebuilt_file;
  EXPECT_GE(live.VoucherMoveCount(), 6);
  EXPECT_EQ(rebuilt.VoucherMoves().Text(), live.VoucherMoves().Text());
}

}  // namespace
}  // namespace qirn
