// Bills' identities across the program's restarts: the program started again on the same
// folder gives a new bill an identity above every one its table holds, a deleted bill's too,
// also where an earlier build left identities running ahead of the clock; and the book made
// again from its journal gives every bill the identity it had.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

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
#include "tests/server/program.h"

namespace qirn {
namespace {

// The program serving the data folder until it is closed in order (SIGTERM).
class Serving {
 public:
  explicit Serving(const std::string& data) : port_(FreePort()) {
    const std::string program = ProgramFolder() + "/qirnsrv";
    program_ = std::make_unique<Program>(program, data, "0," + std::to_string(port_) + ",0,0");
    started = program_->pid > 0 && program_->WaitFor(" 8008=" + std::to_string(port_) + " ", 1);
  }
  ~Serving() { Close(); }
  // A command of book p1.
  std::string Jxc(const std::string& proc, Form form) {
    form.insert(form.begin(), {"Proc", proc});
    form.insert(form.begin(), {"DBName", "p1"});
    httplib::Client c("127.0.0.1", port_);
    WaitPatiently(c);
    auto r = c.Post("/jxc_Proc", FormBody(form), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  }
  bool Close() {
    if (!program_ || program_->ended) return true;
    ::kill(program_->pid, SIGTERM);
    const int status = program_->Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool started = false;

 private:
  int port_;
  std::unique_ptr<Program> program_;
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

TEST(BillIdentityAcrossRestarts, AboveEveryIdentityHeldAndGivenBackByTheJournal) {
  ASSERT_EQ(::access((ProgramFolder() + "/qirnsrv").c_str(), X_OK), 0);
  TempDir dir;
  // The book as an earlier build left it: its goods, and a bill whose identity (tenths of a
  // second since 2020, from the clock) ran an hour ahead of the clock.
  const std::string file = JoinPath(dir.path(), "p1.jdb");
  char ahead[24];
  std::snprintf(ahead, sizeof ahead, "%010lld",
                static_cast<long long>((Now() - EncodeDate(2020, 1, 1)) * 864000.0) + 36000);
  {
    TJxcData maker;
    ASSERT_EQ(maker.NewBook(file, G("op_name=张三\r\nop_pass=abc\r\norg=测试公司\r\n")), "R=OK");
    TBaseDB db;
    ASSERT_TRUE(db.Open(file, "", "", "1"));
    TBaseTable t(&db);
    ASSERT_TRUE(t.Open("wareno") && t.AppendRow({"i_no"}, {"A001"}));
    ASSERT_TRUE(t.Open("libio") && t.AppendRow({"i_btype", "i_bno", "i_date", "i_auto"},
                                               {G("进货入库单"), "90", "2024-1-1", ahead}));
  }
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
  const std::string rebuilt_file = JoinPath(again.path(), "r.jdb");
  TJxcData rebuilt;
  ASSERT_EQ(rebuilt.NewBook(rebuilt_file, "op_name=x\r\n"), "R=OK");
  ASSERT_EQ(rebuilt.OpenBook(rebuilt_file), "1");
  ASSERT_TRUE(RebuildFromJournal(ReadWholeFile(JournalPathOf(file)), rebuilt));
  EXPECT_EQ(BillIdentities(rebuilt.BookDb.get()), held);
}

}  // namespace
}  // namespace qirn
