// Amounts and quantities typed as a client or script may send them, over loopback HTTP to every
// door that stores a voucher's: the voucher save on both ports, the period-wide head change,
// the import of exchange text and the tag-line client's bills. A number with one kind of
// group separator is stored, and journaled, as the number it reads; anything else is refused
// with its reason and neither the book nor its journal changes. The ledger then counts what
// the voucher shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

std::string Refusal(const std::string& what, const std::string& typed) {
  return G("R=") + what + G("不对：“") + typed + G("”不是数字，没有保存");
}

// The value of `field` on the n-th line (from 0) of a voucher as GetPZ gives it.
std::string LineField(const std::string& voucher, int n, const std::string& field) {
  TextList names;
  for (const std::string& line : SplitLines(voucher)) {
    if (line.rfind("DF=", 0) == 0) SplitStr("\t", line.substr(3), names);
    if (line.rfind("DV=", 0) != 0 || n-- != 0) continue;
    TextList values;
    SplitStr("\t", line.substr(3), values);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
      if (IsSameText(names[i], field)) return values[i];
    }
  }
  return "<none>";
}

// A new voucher of two lines: 1001 debit `debit` with quantity `num`, 2001 credit `credit`.
Form Voucher(const std::string& debit, const std::string& credit, const std::string& num = "",
             const std::string& app = "1") {
  Form f = {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  for (const std::string& line :
       {std::string("Mode=Add"), std::string("MV=i_pzh=0"), std::string("MV=i_date=2024-1-5"),
        "MV=i_app=" + app, std::string("DF=i_mem\ti_kmno\ti_j\ti_d\ti_num"),
        "DV=m\t1001\t" + debit + "\t\t" + num, "DV=m\t2001\t\t" + credit + "\t"})
    f.push_back({"txt", line});
  return f;
}

TEST(RequestAmounts, ATypedAmountIsStoredAsTheNumberItReadsOrRefusedOnEveryDoor) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("a1")), "R=OK");
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "a1"});
    return s.Proc(f);
  };
  auto page = [&](Form f) {
    f.insert(f.begin(), {"DBName", "a1"});
    return s.Web("/web_proc", f);
  };
  auto send = [&](Form f) {
    f.insert(f.begin(), {{"DBName", "a1"}, {"Period", "1"}, {"Username", "u"}});
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post("/Send_Bill", FormBody(f, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  };
  auto voucher = [&](int n) {
    return run({{"proc", "GetPZ"}, {"pzh", IntText(n)}, {"pztype", "0"}, {"period", "1"}});
  };
  ASSERT_EQ(run(Voucher("100", "100")), "OK=1");
  auto state = [&] {
    std::string all;
    for (const char* table : {"Pzh", "Pz"})
      all += run({{"proc", "Get_Table_List"}, {"name", table}});
    s.Settle();
    return all + ReadWholeFile(s.File("a1.wdd"));
  };
  const std::string before = state();

  // Refused on every door, with the reason, before anything is written.
  const std::string debit = G("第1行的借方");
  const char* const unreadable[] = {"1,200 300", "abc",   "12OO", "1,5",
                                    "5元",       "1e999", "--5",  "1.2.3"};
  for (const char* typed : unreadable) {
    EXPECT_EQ(run(Voucher(G(typed), "1200")), Refusal(debit, G(typed))) << typed;
    EXPECT_EQ(page(Voucher(G(typed), "1200")), Refusal(debit, G(typed))) << typed;
  }
  EXPECT_EQ(run(Voucher("1200", "1,200 300")), Refusal(G("第2行的贷方"), "1,200 300"));
  EXPECT_EQ(run(Voucher("1200", "1200", G("三"))), Refusal(G("第1行的数量"), G("三")));
  EXPECT_EQ(page(Voucher("1200", "1200", "", "x2")), Refusal(G("附件张数"), "x2"));
  Form update = {
      {"proc", "SavePZ"},         {"pztype", "0"},       {"period", "1"},
      {"txt", "Mode=Update"},     {"txt", "MV=i_pzh=1"}, {"txt", "DF=i_mem\ti_kmno\ti_j"},
      {"txt", "DV=m\t1001\t12OO"}};
  EXPECT_EQ(run(update), Refusal(debit, "12OO"));
  EXPECT_EQ(run({{"proc", "pzh_modi_field"}, {"period", "1"}, {"field", "I_APP"}, {"val", "1,2"}}),
            Refusal(G("附件张数"), "1,2"));
  ASSERT_TRUE(WriteWholeFile(s.File("bad.apz"),
                             G("<凭证:转帐[2024-1-9]>\r\n<摘要:a><科目代码:1001><输入借方:1>\r\n"
                               "<摘要:a><科目代码:2001><输入贷方:1>\r\n"
                               "<凭证:转帐[2024-1-9]>\r\n<摘要:b><科目代码:1001><输入借方:1>\r\n"
                               "<摘要:b><科目代码:2001><输入贷方:1,200 300>\r\n")));
  EXPECT_EQ(run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "bad"}}),
            Refusal(G("第2行的贷方"), "1,200 300"));
  EXPECT_EQ(send({{"BillType", G("记帐凭证")},
                  {"DF", "i_mem\ti_kmno\ti_j\ti_d"},
                  {"DV", "a\t1001\t1,200 300\t"},
                  {"DV", "a\t2001\t\t1200300"}}),
            Refusal(debit, "1,200 300"));
  EXPECT_EQ(send({{"BillType", G("付款凭证")},
                  {"MV", "i_kmno=1002"},
                  {"DF", "i_mem\ti_kmno\ti_j"},
                  {"DV", G("a\t6602\t１２ＯＯ")}}),
            Refusal(debit, G("１２ＯＯ")));
  EXPECT_EQ(state(), before);

  // Stored as the number each reads, on both ports; the credit line is the plain number.
  const struct {
    const char* typed;
    const char* stored;
  } readable[] = {
      {"1200", "1200"},
      {"1,200", "1200"},
      {"１２００", "1200"},
      {" 1 200 ", "1200"},
      {"1 200 300", "1200300"},
      {"37,100.50", "37100.50"},
      {"１，２００．５", "1200.5"},
      {"+5", "5"},
      {"-50", "-50"},
      {"0.25", "0.25"},
  };
  double total = 100;  // voucher 1
  int number = 1;
  for (const auto& c : readable) {
    for (bool on_page : {false, true}) {
      const Form f = Voucher(G(c.typed), c.stored, "1,000", G("２"));
      ASSERT_EQ(on_page ? page(f) : run(f), Numbered("OK=", ++number)) << c.typed;
      const std::string v = voucher(number);
      EXPECT_EQ(LineField(v, 0, "I_J"), c.stored) << c.typed;
      EXPECT_EQ(LineField(v, 0, "I_NUM"), "1000") << c.typed;
      EXPECT_NE(v.find("MV=i_app=2\r\n"), std::string::npos) << c.typed;
      total += ToFloat(c.stored);
    }
  }
  // The other doors, each with an amount as typed.
  EXPECT_EQ(run({{"proc", "pzh_modi_field"},
                 {"period", "1"},
                 {"field", "i_app"},
                 {"val", G("１，２００")}}),
            "");
  EXPECT_NE(voucher(1).find("MV=i_app=1200\r\n"), std::string::npos);
  ASSERT_TRUE(WriteWholeFile(
      s.File("good.apz"), G("<凭证:转帐[2024-1-9]>\r\n<摘要:a><科目代码:1001><输入借方:1,200>\r\n"
                            "<摘要:a><科目代码:2001><输入贷方: 1200>\r\n")));
  ++number;
  EXPECT_EQ(run({{"proc", "InPz"}, {"period", "1"}, {"operator", "admin"}, {"apzfile", "good"}}),
            G("期间1[admin]导入1张凭证:") + IntText(number) + "-" + IntText(number));
  // Read as the ledger reads them, these two lines balance; each stores the number it reads.
  EXPECT_EQ(send({{"BillType", G("记帐凭证")},
                  {"DF", "i_mem\ti_kmno\ti_j\ti_d"},
                  {"DV", "a\t1001\t1,200\t"},
                  {"DV", G("a\t2001\t\t１２００")}}),
            "R=OK");
  ++number;
  total += 2400;
  for (int n : {number - 1, number}) {
    EXPECT_EQ(LineField(voucher(n), 0, "I_J"), "1200") << n;
    EXPECT_EQ(LineField(voucher(n), 1, "I_D"), "1200") << n;
  }

  // The ledger counts what the vouchers show, and the journal holds the numbers the book does.
  const TextList debits =
      SplitLines(run({{"proc", "Get_Km_Num"}, {"period", "1"}, {"kmno", "1001"}}));
  const TextList credits =
      SplitLines(run({{"proc", "Get_Km_Num"}, {"period", "1"}, {"kmno", "2001"}}));
  EXPECT_EQ(GetValueOf(G("本期合计(借)"), debits), FloatText(total));
  EXPECT_EQ(GetValueOf(G("本期合计(贷)"), credits), FloatText(total));
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("a1.wdd"));
  for (const auto& c : readable) {
    EXPECT_EQ(journal.find("DV=m\t1001\t" + G(c.typed) + "\t\t1,000\r\n"), std::string::npos)
        << c.typed;
    EXPECT_NE(journal.find("DV=m\t1001\t" + std::string(c.stored) + "\t\t1000\r\n"),
              std::string::npos)
        << c.typed;
  }
  EXPECT_NE(journal.find("para=1,i_app,1200\r\n"), std::string::npos);
}

// The generic table commands write the voucher tables too: a whole table replaced and one
// field changed by value keep to the same reading of amounts and quantities.
TEST(RequestAmounts, TheGenericTableDoorsReadVoucherAmountsAsTheSaveDoes) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("g1")), "R=OK");
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "g1"});
    return s.Proc(f);
  };
  ASSERT_EQ(run(Voucher("100", "100")), "OK=1");
  auto lines = [&] { return run({{"proc", "Get_Table_List"}, {"name", "Pz"}}); };
  auto state = [&] {
    const std::string all = lines() + run({{"proc", "Get_Table_List"}, {"name", "Pzh"}});
    s.Settle();
    return all + ReadWholeFile(s.File("g1.wdd"));
  };
  auto refresh = [](const char* table, std::initializer_list<std::string> rows) {
    Form f = {{"proc", "Table_Refresh"}, {"tabname", table}};
    for (const std::string& row : rows) f.push_back({"txt", row});
    return f;
  };
  auto update = [](const char* table, const char* field, const char* oldv, std::string newv) {
    return Form{{"proc", "UpdateFieldV"},
                {"tabname", table},
                {"fieldname", field},
                {"oldv", oldv},
                {"newv", newv}};
  };
  const std::string head = "I_TYPE\tI_PERIOD\tI_PZH\tI_KMNO\tI_J\tI_D\tI_NUM";
  const std::string before = state();
  const struct {
    Form form;
    std::string reply;
  } refused[] = {
      {refresh("Pz", {head, "0\t1\t1\t1001\t100\t\t", "0\t1\t1\t2001\t\t12OO\t"}),
       Refusal(G("第2行的贷方"), "12OO")},
      {refresh("pz", {head, "0\t1\t1\t1001\t100\t\t1,200 300"}),
       Refusal(G("第1行的数量"), "1,200 300")},
      {refresh("Pzh", {"I_TYPE\tI_PERIOD\tI_PZH\tI_APP", "0\t1\t1\tabc"}),
       Refusal(G("第1行的附件张数"), "abc")},
      {update("Pz", "i_j", "100", "1,5"), Refusal(G("借方"), "1,5")},
      {update("Pzh", "I_APP", "1", G("两")), Refusal(G("附件张数"), G("两"))},
  };
  for (const auto& c : refused) EXPECT_EQ(run(c.form), c.reply) << c.reply;
  EXPECT_EQ(state(), before);

  // Read as numbers: stored, and journaled, as the number each reads.
  EXPECT_EQ(
      run(refresh("Pz", {head, "0\t1\t1\t1001\t1,200\t\t", G("0\t1\t1\t2001\t\t１２００\t")})),
      "OK");
  EXPECT_EQ(run(update("Pz", "I_NUM", "", " 3 000 ")), "2");
  const std::string stored = lines();
  EXPECT_NE(stored.find("1200"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("1,200"), std::string::npos) << stored;
  EXPECT_NE(stored.find("3000"), std::string::npos) << stored;
  EXPECT_EQ(
      GetValueOf(G("本期合计(借)"),
                 SplitLines(run({{"proc", "Get_Km_Num"}, {"period", "1"}, {"kmno", "1001"}}))),
      "1200");
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("g1.wdd"));
  EXPECT_NE(journal.find("0\t1\t1\t1001\t1200\t\t\r\n"), std::string::npos);
  EXPECT_NE(journal.find("I_NUM\t\t3000"), std::string::npos);
}

}  // namespace
}  // namespace qirn
