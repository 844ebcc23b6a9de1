// Bills' identities across the program's restarts: the program started again on the same
// folder gives a new bill an identity above every one its table holds, a deleted bill's too,
// also where an earlier build left identities running ahead of the clock; and the book made
// again from its journal gives every bill the identity it had. The generic table commands
// leave the counts and the identities as they are, give a head they make the next identity, and
// refuse a setting's name that config would cut; a book with no identity left to give refuses
// the save.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/resources.h"
#include "inventory/jxc_data.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"
#include "test_support.h"
#include "tests/inventory/journal_rebuild.h"
#include "tests/server/loopback_server.h"
#include "tests/server/serving.h"

namespace qirn {
namespace {

// The program serving the data folder, with book p1's commands and reads.
class Serving : public ServedFolder {
 public:
  using ServedFolder::ServedFolder;
  std::string Jxc(const std::string& proc, Form form) {
    form.insert(form.begin(), {"Proc", proc});
    form.insert(form.begin(), {"DBName", "p1"});
    return Post("/jxc_Proc", form);
  }
  // A read of book p1 through /jxc_info.
  std::string Info(Form form) {
    form.insert(form.begin(), {"DB", "p1"});
    return Post("/jxc_info", form, true);
  }
};

std::string SaveBill(Serving& s, const std::string& no) {
  Form f;
  for (const std::string& l :
       {std::string("bill_action=Add"), std::string("bill_main_table=libio"),
        std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
        std::string("bill_no_field=i_bno"), std::string("bill_name=进货入库单"), "bill_no=" + no,
        std::string("main=i_date=2024-1-5"), std::string("main=i_inlib=总仓"),
        std::string("F=i_no\ti_num\ti_price\ti_total"), std::string("V=A001\t1\t5\t5")}) {
    f.push_back({"txt", G(l)});
  }
  return s.Jxc("save_bill", f);
}

// The identity read_bill gives for a stock bill ("" when none).
std::string IdentityOf(Serving& s, const std::string& no) {
  const std::string bill =
      s.Jxc("read_bill", {{"mode", "0"}, {"billname", G("进货入库单")}, {"billno", no}});
  const std::string line = "main=i_auto=";
  const size_t at = bill.find(line);
  if (at == std::string::npos) return "";
  const size_t from = at + line.size();
  return bill.substr(from, bill.find('\r', from) - from);
}

// A stock book as an earlier build or another door left it: goods A001, and one row written
// straight into `table`.
::testing::AssertionResult MakeStockBook(const std::string& file, const std::string& table,
                                         const std::vector<std::string>& fields,
                                         const std::vector<std::string>& values) {
  TJxcData maker;
  if (maker.NewBook(file, G("op_name=张三\r\nop_pass=abc\r\norg=测试公司\r\n")) != "R=OK")
    return ::testing::AssertionFailure() << "the book was not made";
  TBaseDB db;
  if (!db.Open(file, "", "", "1")) return ::testing::AssertionFailure() << "not opened";
  TBaseTable t(&db);
  if (!t.Open("wareno") || !t.AppendRow({"i_no"}, {"A001"}))
    return ::testing::AssertionFailure() << "no goods";
  if (!t.Open(table) || !t.AppendRow(fields, values))
    return ::testing::AssertionFailure() << "no row in " << table;
  return ::testing::AssertionSuccess();
}

TEST(BillIdentityAcrossRestarts, AboveEveryIdentityHeldAndGivenBackByTheJournal) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  // The book as an earlier build left it: its goods, and a bill whose identity (tenths of a
  // second since 2020, from the clock) ran an hour ahead of the clock.
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  char ahead[24];
  std::snprintf(ahead, sizeof ahead, "%010lld",
                static_cast<long long>((Now() - EncodeDate(2020, 1, 1)) * 864000.0) + 36000);
  ASSERT_TRUE(MakeStockBook(file, "libio", {"i_btype", "i_bno", "i_date", "i_auto"},
                            {G("进货入库单"), "90", "2024-1-1", ahead}));
  std::string first, deleted;
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    ASSERT_EQ(SaveBill(s, "1"), "BNo=1");
    ASSERT_EQ(SaveBill(s, "2"), "BNo=2");
    first = IdentityOf(s, "1");
    deleted = IdentityOf(s, "2");
    ASSERT_EQ(first.size(), 10u);
    EXPECT_GT(first, std::string(ahead));
    EXPECT_GT(deleted, first);
    ASSERT_EQ(s.Jxc("Delete_bill", {{"billname", G("进货入库单")}, {"billno", "2"}}), "R=OK");
    ASSERT_TRUE(s.Close());
  }
  {
    Serving s(dir.path());  // a fresh process on the same folder
    ASSERT_TRUE(s.started);
    ASSERT_EQ(SaveBill(s, "3"), "BNo=3");
    ASSERT_EQ(SaveBill(s, "4"), "BNo=4");
    const std::string third = IdentityOf(s, "3");
    EXPECT_GT(third, deleted);
    EXPECT_GT(IdentityOf(s, "4"), third);
    EXPECT_EQ(IdentityOf(s, "90"), std::string(ahead));
    EXPECT_EQ(IdentityOf(s, "1"), first);
    ASSERT_TRUE(s.Close());
  }
  // The book made again from its journal holds every bill with the identity it has.
  TJxcData live;
  ASSERT_EQ(live.OpenBook(file), "1");
  const auto held = BillIdentities(live.BookDb.get());
  ASSERT_EQ(held.size(), 4u);
  TempDir again;
  TJxcData rebuilt;
  ASSERT_TRUE(RebuildBookInto(file, again.path(), rebuilt));
  EXPECT_EQ(BillIdentities(rebuilt.BookDb.get()), held);
}

// The five kinds of bill head, each with a bill line its detail table takes.
struct HeadKind {
  const char* table;
  const char* detail;
  const char* type;  // UTF-8
  const char* identity;
  const char* fields;
  const char* line;
};
const HeadKind kHeads[] = {
    {"libio", "lib", "进货入库单", "i_auto", "i_no\ti_num\ti_price\ti_total", "A001\t1\t5\t5"},
    {"ordio", "ord", "进货订货单", "i_auto", "i_no\ti_num\ti_price\ti_total", "A001\t1\t5\t5"},
    {"wsio", "ws", "收款单", "i_id", "i_no\ti_s", "C1\t5"},
    {"wfio", "wf", "付款单", "i_id", "i_no\ti_s", "P1\t5"},
    {"feeio", "fee", "进货费用单", "i_id", "i_total\ti_mem", "5\tx"},
};

std::string SaveBillOf(Serving& s, const HeadKind& h, const std::string& no) {
  Form f;
  for (const std::string& l :
       {std::string("bill_action=Add"), std::string("bill_main_table=") + h.table,
        std::string("bill_detail_table=") + h.detail, std::string("bill_name_field=i_btype"),
        std::string("bill_no_field=i_bno"), std::string("bill_name=") + h.type, "bill_no=" + no,
        std::string("main=i_date=2024-1-5"), std::string("F=") + h.fields,
        std::string("V=") + h.line}) {
    f.push_back({"txt", G(l)});
  }
  return s.Jxc("save_bill", f);
}

std::string IdentityOf(Serving& s, const HeadKind& h, const std::string& no) {
  const std::string bill =
      s.Jxc("read_bill", {{"mode", "0"}, {"billname", G(h.type)}, {"billno", no}});
  const std::string line = std::string("main=") + h.identity + "=";
  const size_t at = bill.find(line);
  if (at == std::string::npos) return "";
  const size_t from = at + line.size();
  return bill.substr(from, bill.find('\r', from) - from);
}

// The config rows of the bill counts, as the book file holds them.
std::map<std::string, std::string> CountRows(const std::string& file) {
  std::map<std::string, std::string> out;
  TBaseDB db;
  TBaseTable c(&db);
  if (!db.Open(file, "", "", "1") || !c.Open("config")) return out;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    if (IsBillCounterName(c.FieldValue("i_name")))
      out[Trim(c.FieldValue("i_name"))] = Trim(c.FieldValue("i_val"));
  }
  return out;
}

Form GbkForm(std::initializer_list<std::pair<const char*, std::string>> fields) {
  Form f;
  for (const auto& [name, value] : fields) f.push_back({name, G(value)});
  return f;
}

TEST(BillIdentityAcrossRestarts, GenericTableCommandsLeaveTheCountsAndIdentitiesAsTheyWere) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  ASSERT_TRUE(MakeStockBook(file, "config", {"i_name", "i_val"}, {"mine", "1"}));
  std::map<std::string, std::string> last;  // the last identity each head table gave
  std::string kept;                          // the identity of the stock bill left
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    for (const HeadKind& h : kHeads) {
      ASSERT_EQ(SaveBillOf(s, h, "1"), "BNo=1") << h.table;
      ASSERT_EQ(SaveBillOf(s, h, "2"), "BNo=2") << h.table;
      last[h.table] = IdentityOf(s, h, "2");
      ASSERT_EQ(last[h.table].size(), 10u) << h.table;
    }
    // The newest stock bill deleted: the count lies above every identity its table holds.
    ASSERT_EQ(s.Jxc("Delete_bill", {{"billname", G("进货入库单")}, {"billno", "2"}}), "R=OK");
    kept = IdentityOf(s, kHeads[0], "1");
    const std::string journal = s.Info({{"fun", "get_log_by_jdd"}});

    // Every write that would move, delete or plant a count, or change an identity, is refused
    // with its reason, and leaves no journal record.
    const std::string count = G("R=单据计数[");
    const std::string identity = G("R=单据标识[");
    const struct {
      const char* proc;
      Form form;
      const std::string& refusal;
    } refused[] = {
        {"table_mod", GbkForm({{"tablename", "config"}, {"keyfield", "i_name"},
                              {"oldkeyvalue", "bill_auto_libio"}, {"txt", "i_val=5000000001"}}),
         count},
        {"table_mod", GbkForm({{"tablename", "config"}, {"keyfield", "i_val"},
                              {"oldkeyvalue", last["libio"]}, {"txt", "i_val=5000000001"}}),
         count},
        {"table_mod", GbkForm({{"tablename", "config"}, {"keyfield", "i_name"},
                              {"oldkeyvalue", "mine"}, {"txt", "i_name=bill_auto_wsio"}}),
         count},
        {"table_del", GbkForm({{"tablename", "config"}, {"keyfield", "i_name"},
                              {"keyvalue", "BILL_AUTO_ORDIO"}}),
         count},
        {"table_add", GbkForm({{"tablename", "config"}, {"keyfield", "i_name"},
                              {"txt", "i_name=bill_auto_feeio "}, {"txt", "i_val=1"}}),
         count},
        {"table_mod_add", GbkForm({{"tablename", "config"}, {"keyfields", "i_name"},
                                  {"txt", "i_name=bill_auto_wfio"}, {"txt", "i_val=1"}}),
         count},
        {"table_mod", GbkForm({{"tablename", "libio"}, {"keyfield", "i_bno"}, {"oldkeyvalue", "1"},
                              {"txt", "i_auto=" + last["ordio"]}}),
         identity},
        {"table_mod", GbkForm({{"tablename", "libio"}, {"keyfield", "i_bno"}, {"oldkeyvalue", "1"},
                              {"txt", "i_auto=9999999999"}}),
         identity},
        {"table_mod_add", GbkForm({{"tablename", "ordio"}, {"keyfields", "i_bno"},
                                  {"txt", "i_bno=2"}, {"txt", "i_auto=1"}}),
         identity},
        {"table_add", GbkForm({{"tablename", "libio"}, {"keyfield", "i_bno"}, {"txt", "i_bno=77"},
                              {"txt", "i_btype=进货入库单"}, {"txt", "i_auto=9999999999"}}),
         identity},
        {"set_table_list_one", GbkForm({{"tablename", "wsio"}, {"keyfield", "i_id"},
                                       {"txt", "1"}, {"txt", "2"}}),
         identity},
        {"table_mod", GbkForm({{"tablename", "wfio"}, {"keyfield", "i_bno"}, {"oldkeyvalue", "1"},
                              {"txt", "i_id="}}),
         identity},
        {"table_mod_add", GbkForm({{"tablename", "feeio"}, {"keyfields", "i_bno"},
                                  {"txt", "i_bno=1"}, {"txt", "i_id=9999999999"}}),
         identity},
    };
    for (const auto& c : refused) {
      const std::string reply = s.Jxc(c.proc, c.form);
      EXPECT_EQ(reply.substr(0, c.refusal.size()), c.refusal) << c.proc << " " << reply;
    }
    EXPECT_EQ(s.Info({{"fun", "get_log_by_jdd"}}), journal);
    // A change that gives the identity again as it is changes nothing of it, and is done.
    EXPECT_EQ(s.Jxc("table_mod", GbkForm({{"tablename", "libio"}, {"keyfield", "i_bno"},
                                         {"oldkeyvalue", "1"}, {"txt", "i_auto=" + kept},
                                         {"txt", "i_mem=x"}})),
              "R=OK");
    // The one-column rewrites of config are done, and keep the counts whether listed or not.
    EXPECT_EQ(s.Jxc("set_table_list_one", GbkForm({{"tablename", "config"}, {"keyfield", "i_name"},
                                                  {"txt", "mine"}, {"txt", "bill_auto_libio"},
                                                  {"txt", "new"}})),
              "OK");
    EXPECT_EQ(s.Jxc("set_table_list_one",
                    GbkForm({{"tablename", "config"}, {"keyfield", "i_val"}, {"txt", "7"}})),
              "OK");
    // The generic readers show config as read_config does: without the counts.
    EXPECT_EQ(s.Jxc("get_table_list_one", {{"tablename", "config"}, {"keyfield", "i_val"}}),
              "7\r\n");
    for (const std::string& read :
         {s.Jxc("get_table_Text", {{"tablename", "config"}}),
          s.Jxc("get_field_value", {{"tablename", "config"}, {"keyfield", "i_name"},
                                    {"keyvalue", "bill_auto_libio"}, {"field", "i_val"}}),
          s.Jxc("Look_table_NV_TabStr3", {{"tablename", "config"}, {"field1", "i_name"},
                                          {"field2", ""}, {"field3", ""},
                                          {"value", "bill_auto_wsio"}}),
          s.Info({{"fun", "table_value"}, {"table", "config"}}),
          s.Info({{"fun", "record_value"}, {"table", "config"}, {"key", "i_name=bill_auto_libio"}}),
          s.Jxc("read_config", {})}) {
      EXPECT_EQ(read.find("bill_auto"), std::string::npos) << read;
      EXPECT_EQ(read.find(last["libio"]), std::string::npos) << read;
    }
    EXPECT_EQ(s.Jxc("get_table_count", {{"tablename", "config"}}), "1");
    ASSERT_TRUE(s.Close());
  }
  // The counts stand as the saves left them; the identities too.
  std::map<std::string, std::string> counts;
  for (const HeadKind& h : kHeads) counts[std::string("bill_auto_") + h.table] = last[h.table];
  EXPECT_EQ(CountRows(file), counts);
  {
    Serving s(dir.path());  // a fresh process on the same folder
    ASSERT_TRUE(s.started);
    for (const HeadKind& h : kHeads) {
      ASSERT_EQ(SaveBillOf(s, h, "3"), "BNo=3") << h.table;
      EXPECT_GT(IdentityOf(s, h, "3"), last[h.table]) << h.table;
      if (std::string(h.table) != "libio") EXPECT_EQ(IdentityOf(s, h, "2"), last[h.table]);
    }
    EXPECT_EQ(IdentityOf(s, kHeads[0], "1"), kept);
    ASSERT_TRUE(s.Close());
  }
}

// A setting's name longer than config's name field would be cut as stored, and could so become
// a bill count's name. Every settings door refuses it with its reason before anything is
// written or recorded, so that the counts stay true: a bill saved afterwards takes no deleted
// bill's identity, and a stale page's delete does not take it.
TEST(BillIdentityAcrossRestarts, OverlongSettingNamesAreRefusedOnEveryDoor) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  ASSERT_TRUE(MakeStockBook(file, "config", {"i_name", "i_val"}, {"mine", "1"}));
  Serving s(dir.path());
  ASSERT_TRUE(s.started);
  std::map<std::string, std::string> last;
  for (const HeadKind& h : kHeads) {
    ASSERT_EQ(SaveBillOf(s, h, "1"), "BNo=1") << h.table;
    ASSERT_EQ(SaveBillOf(s, h, "2"), "BNo=2") << h.table;
    last[h.table] = IdentityOf(s, h, "2");
  }
  // A page holds stock bill 2, which is then deleted.
  const std::string page =
      s.Jxc("read_bill", {{"mode", "0"}, {"billname", G("进货入库单")}, {"billno", "2"}});
  ASSERT_EQ(s.Jxc("Delete_bill", {{"billname", G("进货入库单")}, {"billno", "2"}}), "R=OK");
  const std::string journal = s.Info({{"fun", "get_log_by_jdd"}});
  const std::string settings = s.Jxc("read_config", {});

  const std::string count = "bill_auto_libio      Y";  // 22 bytes: config keeps 20
  const std::string cut_count =
      G("R=i_name[bill_auto_libio      Y]超过20字节，存入会截成[bill_auto_libio]");
  const struct {
    const char* proc;
    Form form;
    std::string refusal;
  } cases[] = {
      {"save_config", GbkForm({{"txt", count + "=9999999999"}}), cut_count},
      {"save_config", GbkForm({{"txt", "Allow_Lib_num_neg=1"}, {"txt", count + "=1"}}), cut_count},
      {"save_config", GbkForm({{"txt", "结算方式默认值结算方式默认值=x"}}),
       G("R=i_name[结算方式默认值结算方式默认值]超过20字节，存入会截成[结算方式默认值结算方]")},
      {"set_config_table", GbkForm({{"txt", count + "=9999999999"}}), cut_count},
      {"table_add",
       GbkForm({{"tablename", "config"},
                {"keyfield", "i_name"},
                {"txt", "i_name=" + count},
                {"txt", "i_val=1"}}),
       cut_count},
      {"table_add",
       GbkForm({{"tablename", "config"},
                {"keyfield", ""},
                {"txt", "i_name=" + count},
                {"txt", "i_val=1"}}),
       cut_count},
      {"table_mod_add",
       GbkForm({{"tablename", "config"},
                {"keyfields", "i_name"},
                {"txt", "i_name=" + count},
                {"txt", "i_val=1"}}),
       cut_count},
      {"table_mod",
       GbkForm({{"tablename", "config"},
                {"keyfield", "i_name"},
                {"oldkeyvalue", "mine"},
                {"txt", "i_name=" + count}}),
       cut_count},
      {"table_mod",
       GbkForm({{"tablename", "config"},
                {"keyfield", "i_val"},
                {"oldkeyvalue", "1"},
                {"txt", "i_name=" + count}}),
       cut_count},
      {"set_table_list_one",
       GbkForm({{"tablename", "config"}, {"keyfield", "i_name"}, {"txt", "mine"}, {"txt", count}}),
       cut_count},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.Jxc(c.proc, c.form), c.refusal) << c.proc;
    EXPECT_EQ(s.Info({{"fun", "get_log_by_jdd"}}), journal) << c.proc;
    EXPECT_EQ(s.Jxc("read_config", {}), settings) << c.proc;
  }
  // A name that fits is a setting like any other, on each door.
  EXPECT_EQ(s.Jxc("save_config", GbkForm({{"txt", "bill_auto_libio_Y=3"}})), "R=OK");
  EXPECT_EQ(s.Jxc("table_mod", GbkForm({{"tablename", "config"},
                                        {"keyfield", "i_name"},
                                        {"oldkeyvalue", "mine"},
                                        {"txt", "i_name=yours"}})),
            "R=OK");
  const std::string now = s.Jxc("read_config", {});
  EXPECT_NE(now.find("\nbill_auto_libio_Y=3\r\n"), std::string::npos) << now;
  EXPECT_NE(now.find("yours=1\r\n"), std::string::npos) << now;

  // Bills still save, each above every identity given before; the page's bill stays gone.
  ASSERT_EQ(SaveBillOf(s, kHeads[0], ""), "BNo=2");
  EXPECT_EQ(s.Jxc("Delete_bill",
                  {{"billname", G("进货入库单")}, {"billno", "2"}, {"bill_as_read", page}}),
            G("R=单据不存在"));
  for (const HeadKind& h : kHeads) {
    if (std::string(h.table) != "libio") ASSERT_EQ(SaveBillOf(s, h, "3"), "BNo=3") << h.table;
    const std::string newest = IdentityOf(s, h, std::string(h.table) == "libio" ? "2" : "3");
    EXPECT_GT(newest, last[h.table]) << h.table;
  }
  ASSERT_TRUE(s.Close());
}

// A bill head made through a generic table command is a bill like a saved one: it gets the next
// identity of its table in the same command, the book keeps it across restarts and gives it back
// when made again from its journal, and a head planted again under a number is another bill.
TEST(BillIdentityAcrossRestarts, GenericHeadsAreGivenIdentitiesAboveAllBefore) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  ASSERT_TRUE(MakeStockBook(file, "config", {"i_name", "i_val"}, {"mine", "1"}));
  std::map<std::string, std::string> saved, made;  // table -> identity of bill 1 / the last
  std::map<std::string, std::string> held;
  {
    Serving s(dir.path());
    ASSERT_TRUE(s.started);
    for (const HeadKind& h : kHeads) {
      ASSERT_EQ(SaveBillOf(s, h, "1"), "BNo=1") << h.table;
      saved[h.table] = IdentityOf(s, h, "1");
      const std::string type = std::string("i_btype=") + h.type;
      auto form = [&](std::initializer_list<std::pair<const char*, std::string>> fields) {
        Form f = GbkForm(fields);
        f.insert(f.begin(), {"tablename", h.table});
        return f;
      };
      EXPECT_EQ(s.Jxc("table_add", form({{"keyfield", "i_bno"},
                                         {"txt", type},
                                         {"txt", "i_bno=2"},
                                         {"txt", "i_date=2024-1-6"}})),
                "R=OK");
      EXPECT_EQ(s.Jxc("table_add", form({{"keyfield", ""},
                                         {"txt", type},
                                         {"txt", "i_bno=3"},
                                         {"txt", std::string(h.identity) + "="}})),
                "R=OK");
      EXPECT_EQ(s.Jxc("table_mod_add",
                      form({{"keyfields", "i_btype,i_bno"}, {"txt", type}, {"txt", "i_bno=4"}})),
                "R=OK");
      const std::string fourth = IdentityOf(s, h, "4");
      // Found again, the head is changed and keeps its identity.
      EXPECT_EQ(s.Jxc("table_mod_add", form({{"keyfields", "i_btype,i_bno"},
                                             {"txt", type},
                                             {"txt", "i_bno=4"},
                                             {"txt", "i_date=2024-1-5"}})),
                "R=OK");
      EXPECT_EQ(IdentityOf(s, h, "4"), fourth) << h.table;
      EXPECT_EQ(s.Jxc("set_table_list_one", form({{"keyfield", "i_bno"},
                                                  {"txt", "1"},
                                                  {"txt", "2"},
                                                  {"txt", "3"},
                                                  {"txt", "4"},
                                                  {"txt", "5"}})),
                "OK");
      EXPECT_EQ(IdentityOf(s, h, "1"), saved[h.table]) << h.table;
    }
    // A planted bill that a page read, deleted and planted again alike, is another bill.
    auto plant = [&] {
      return s.Jxc("table_add", GbkForm({{"tablename", "libio"},
                                         {"keyfield", ""},
                                         {"txt", "i_btype=进货入库单"},
                                         {"txt", "i_bno=8"},
                                         {"txt", "i_date=2024-1-5"}})) +
             s.Jxc("table_add", GbkForm({{"tablename", "lib"},
                                         {"keyfield", ""},
                                         {"txt", "i_btype=进货入库单"},
                                         {"txt", "i_bno=8"},
                                         {"txt", "i_no=A001"},
                                         {"txt", "i_num=1"}}));
    };
    ASSERT_EQ(plant(), "R=OKR=OK");
    const std::string page =
        s.Jxc("read_bill", {{"mode", "0"}, {"billname", G("进货入库单")}, {"billno", "8"}});
    ASSERT_EQ(s.Jxc("Delete_bill", {{"billname", G("进货入库单")}, {"billno", "8"}}), "R=OK");
    ASSERT_EQ(plant(), "R=OKR=OK");
    EXPECT_EQ(s.Jxc("Delete_bill",
                    {{"billname", G("进货入库单")}, {"billno", "8"}, {"bill_as_read", page}}),
              G("R=单据不存在"));
    EXPECT_EQ(s.Jxc("get_table_count", {{"tablename", "lib"}}), "2");
    ASSERT_TRUE(s.Close());
  }
  // Every head of a table holds an identity of its own, those made later above those before;
  // the count stands at the last one given.
  {
    TJxcData book;
    ASSERT_EQ(book.OpenBook(file), "1");
    held = BillIdentities(book.BookDb.get());
  }
  for (const HeadKind& h : kHeads) {
    std::string before = saved[h.table];
    for (const char* no : {"2", "3", "4", "5"}) {
      const std::string key =
          std::string(h.table) + " " + (no == std::string("5") ? "" : G(h.type)) + " " + no;
      ASSERT_EQ(held.count(key), 1u) << key;
      EXPECT_EQ(held[key].size(), 10u) << key;
      EXPECT_GT(held[key], before) << key;
      before = held[key];
    }
    std::set<std::string> distinct;
    for (const auto& [key, identity] : held) {
      if (key.rfind(std::string(h.table) + " ", 0) != 0) continue;
      EXPECT_TRUE(distinct.insert(identity).second) << key << " " << identity;
      made[h.table] = std::max(made[h.table], identity);
    }
    EXPECT_EQ(CountRows(file)[std::string("bill_auto_") + h.table], made[h.table]) << h.table;
  }
  {
    Serving s(dir.path());  // a fresh process on the same folder
    ASSERT_TRUE(s.started);
    for (const HeadKind& h : kHeads) {
      ASSERT_EQ(SaveBillOf(s, h, "6"), "BNo=6") << h.table;
      EXPECT_GT(IdentityOf(s, h, "6"), made[h.table]) << h.table;
    }
    ASSERT_TRUE(s.Close());
  }
  // The book made again from its journal gives every head the identity it has.
  TJxcData live;
  ASSERT_EQ(live.OpenBook(file), "1");
  const auto now = BillIdentities(live.BookDb.get());
  for (const auto& [key, identity] : held) EXPECT_EQ(now.at(key), identity) << key;
  TempDir again;
  TJxcData rebuilt;
  ASSERT_TRUE(RebuildBookInto(file, again.path(), rebuilt));
  EXPECT_EQ(BillIdentities(rebuilt.BookDb.get()), now);
}

// A book whose count has given its last identity: a bill is never stored without one, neither
// by a save nor by the exchange text, and the refusal leaves no journal record.
TEST(BillIdentityAcrossRestarts, ASaveWithNoIdentityLeftIsRefused) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  ASSERT_TRUE(
      MakeStockBook(file, "config", {"i_name", "i_val"}, {"bill_auto_libio", "9999999999"}));
  Serving s(dir.path());
  ASSERT_TRUE(s.started);
  const std::string journal = s.Info({{"fun", "get_log_by_jdd"}});
  EXPECT_EQ(SaveBillOf(s, kHeads[0], "1"), G("R=无法分配单据标识"));
  EXPECT_EQ(s.Jxc("In_Bill", {{"mode", "0"},
                              {"maintable", "libio"},
                              {"detailtable", "lib"},
                              {"txt", G("MV=i_btype=进货入库单")},
                              {"txt", "MV=i_bno=9"},
                              {"txt", "MV=i_date=2024-1-5"},
                              {"txt", "DF=i_no\ti_num"},
                              {"txt", "DV=A001\t1"}}),
            G("R=无法分配单据标识"));
  // Nor by the generic table commands.
  const struct {
    const char* proc;
    Form form;
  } generic[] = {
      {"table_add", {{"tablename", "libio"}, {"keyfield", "i_bno"}, {"txt", "i_bno=9"}}},
      {"table_mod_add", {{"tablename", "libio"}, {"keyfields", "i_bno"}, {"txt", "i_bno=9"}}},
      {"set_table_list_one", {{"tablename", "libio"}, {"keyfield", "i_bno"}, {"txt", "9"}}},
  };
  for (const auto& c : generic) EXPECT_EQ(s.Jxc(c.proc, c.form), G("R=无法分配单据标识")) << c.proc;
  EXPECT_EQ(s.Jxc("get_table_count", {{"tablename", "libio"}}), "0");
  EXPECT_EQ(s.Jxc("get_table_count", {{"tablename", "lib"}}), "0");
  EXPECT_EQ(s.Info({{"fun", "get_log_by_jdd"}}), journal);
  // The other tables still give theirs.
  EXPECT_EQ(SaveBillOf(s, kHeads[1], "1"), "BNo=1");
  ASSERT_TRUE(s.Close());
  EXPECT_EQ(CountRows(file)["bill_auto_libio"], "9999999999");
}

}  // namespace
}  // namespace qirn
