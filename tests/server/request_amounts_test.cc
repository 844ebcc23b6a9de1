// Amounts and quantities typed as a client or script may send them, over loopback HTTP to every
// door that stores a voucher's: the voucher save on both ports, the period-wide head change,
// the import of exchange text and the tag-line client's bills; and to the doors of every other
// table of both kinds of book that holds an amount, a quantity or a price. A number with one
// kind of group separator is stored, and journaled, as the number it reads; anything else is
// refused with its reason and neither the book nor its journal changes. The ledger then counts
// what was typed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// The exact refusal reply. Every piece goes through G, so it compares byte for byte with the
// server's code page 936 text, with the typed value quoted as it was sent.
std::string Refusal(const std::string& what, const std::string& typed) {
  return G("R=") + what + G("不对：“") + typed + G("”不是数字，没有保存");
}

// The value of `field` on the n-th line (from 0) of a voucher as GetPZ gives it.
std::string LineField(const std::string& voucher, int n, const std::string& field) {
  // names holds the latest DF= line. n-- runs only on DV= lines, because the first test of the
  // condition short-circuits, so n counts value lines only. With n = 1, the first DV line takes n
  // to 0 and is skipped, and the second is read.
  TextList names;
  for (const std::string& line : SplitLines(voucher)) {
    if (line.rfind("DF=", 0) == 0) SplitStr("\t", line.substr(3), names);
    if (line.rfind("DV=", 0) != 0 || n-- != 0) continue;
    TextList values;
    SplitStr("\t", line.substr(3), values);
    // Names and values are paired by position up to the shorter list. I_J must match the i_j that
    // Voucher's DF line names.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
      if (IsSameText(names[i], field)) return values[i];
    }
  }
  // A marker that no stored field holds, so a missing line or field shows up plainly in the
  // failure.
  return "<none>";
}

// A new voucher of two lines: 1001 debit `debit` with quantity `num`, 2001 credit `credit`.
Form Voucher(const std::string& debit, const std::string& credit, const std::string& num = "",
             const std::string& app = "1") {
  // A new voucher of type 0 in period 1; every voucher line goes as its own txt field.
  Form f = {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
  // i_pzh=0 with Mode=Add lets the server pick the number, and replies count up as OK=1, OK=2 and
  // so on. The second line leaves the quantity column empty.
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
  // DBName goes first, and the rest is sent as a desktop Proc command.
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", "a1"});
    return s.Proc(f);
  };
  // The same form is sent to the web port's /web_proc door, which must read amounts the same way.
  auto page = [&](Form f) {
    f.insert(f.begin(), {"DBName", "a1"});
    return s.Web("/web_proc", f);
  };
  // The tag-line client's bill door on the browser port. A missing reply becomes a text that
  // matches no expectation.
  auto send = [&](Form f) {
    f.insert(f.begin(), {{"DBName", "a1"}, {"Period", "1"}, {"Username", "u"}});
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post("/Send_Bill", FormBody(f, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  };
  auto voucher = [&](int n) {
    return run({{"proc", "GetPZ"}, {"pzh", IntText(n)}, {"pztype", "0"}, {"period", "1"}});
  };
  // Voucher 1 is the only one stored before the refusals. It gives 100 to the ledger total used at
  // the end.
  ASSERT_EQ(run(Voucher("100", "100")), "OK=1");
  // The voucher tables plus the whole journal file, read after Settle, as every journal read in
  // these tests is. An unchanged state shows that a refused request wrote nothing anywhere.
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
  // Mixed group separators, letters, the letter O for zero, a comma followed by a single digit, a
  // unit sign, an exponent too large to hold, a double sign, and two points.
  const char* const unreadable[] = {"1,200 300", "abc",   "12OO", "1,5",
                                    "5元",       "1e999", "--5",  "1.2.3"};
  for (const char* typed : unreadable) {
    EXPECT_EQ(run(Voucher(G(typed), "1200")), Refusal(debit, G(typed))) << typed;
    EXPECT_EQ(page(Voucher(G(typed), "1200")), Refusal(debit, G(typed))) << typed;
  }
  EXPECT_EQ(run(Voucher("1200", "1,200 300")), Refusal(G("第2行的贷方"), "1,200 300"));
  EXPECT_EQ(run(Voucher("1200", "1200", G("三"))), Refusal(G("第1行的数量"), G("三")));
  EXPECT_EQ(page(Voucher("1200", "1200", "", "x2")), Refusal(G("附件张数"), "x2"));
  // An update of voucher 1 is read the same way as an add; its debit 12OO is refused.
  Form update = {
      {"proc", "SavePZ"},         {"pztype", "0"},       {"period", "1"},
      {"txt", "Mode=Update"},     {"txt", "MV=i_pzh=1"}, {"txt", "DF=i_mem\ti_kmno\ti_j"},
      {"txt", "DV=m\t1001\t12OO"}};
  EXPECT_EQ(run(update), Refusal(debit, "12OO"));
  // The period-wide head change names the attachment count without a line number.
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
  // Full-width digits with a full-width letter O in place of zero are refused and quoted as typed.
  EXPECT_EQ(send({{"BillType", G("付款凭证")},
                  {"MV", "i_kmno=1002"},
                  {"DF", "i_mem\ti_kmno\ti_j"},
                  {"DV", G("a\t6602\t１２ＯＯ")}}),
            Refusal(debit, G("１２ＯＯ")));
  // All nine refusals together left the tables and the journal exactly as they were.
  EXPECT_EQ(state(), before);

  // Stored as the number each reads, on both ports; the credit line is the plain number.
  const struct {
    // Comma groups, full-width digits and punctuation, and spaces as groups with blanks around the
    // number trimmed. A leading plus is dropped and a minus kept. Decimals are kept as typed, so
    // 37,100.50 is stored as 37100.50.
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
  // Voucher 1's 100; each readable case then adds its stored amount twice, once per door.
  double total = 100;  // voucher 1
  // Follows the voucher number the server assigns, one per successful save or import.
  int number = 1;
  for (const auto& c : readable) {
    for (bool on_page : {false, true}) {
      // The credit line takes the stored plain number so the voucher balances. The quantity 1,000
      // and the full-width attachment count 2 must be read as well.
      const Form f = Voucher(G(c.typed), c.stored, "1,000", G("２"));
      ASSERT_EQ(on_page ? page(f) : run(f), Numbered("OK=", ++number)) << c.typed;
      const std::string v = voucher(number);
      EXPECT_EQ(LineField(v, 0, "I_J"), c.stored) << c.typed;
      EXPECT_EQ(LineField(v, 0, "I_NUM"), "1000") << c.typed;
      EXPECT_NE(v.find("MV=i_app=2\r\n"), std::string::npos) << c.typed;
      // The stored form is what the ledger sums, for example 37100.50 and -50.
      total += ToFloat(c.stored);
    }
  }
  // The other doors, each with an amount as typed.
  EXPECT_EQ(run({{"proc", "pzh_modi_field"},
                 {"period", "1"},
                 {"field", "i_app"},
                 {"val", G("１，２００")}}),
            "");
  // The head change of 1,200 in full-width digits answered an empty reply; voucher 1's head now
  // holds the plain 1200.
  EXPECT_NE(voucher(1).find("MV=i_app=1200\r\n"), std::string::npos);
  // One voucher whose debit has a comma group and whose credit has a leading blank; both must read
  // as 1200.
  ASSERT_TRUE(WriteWholeFile(
      s.File("good.apz"), G("<凭证:转帐[2024-1-9]>\r\n<摘要:a><科目代码:1001><输入借方:1,200>\r\n"
                            "<摘要:a><科目代码:2001><输入贷方: 1200>\r\n")));
  // The import takes the next voucher number, and the reply names the range it filled, here one
  // number to the same number.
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
  // The imported voucher and the bill each add 1200 to the debit and credit totals, 2400 in all.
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
  // Every voucher balances, so the debits of 1001 and the credits of 2001 come to the same total.
  EXPECT_EQ(GetValueOf(G("本期合计(借)"), debits), FloatText(total));
  EXPECT_EQ(GetValueOf(G("本期合计(贷)"), credits), FloatText(total));
  s.Settle();
  const std::string journal = ReadWholeFile(s.File("a1.wdd"));
  // For each case, the journal line must never hold the typed text with quantity 1,000, and must
  // hold the stored number with quantity 1000.
  for (const auto& c : readable) {
    EXPECT_EQ(journal.find("DV=m\t1001\t" + G(c.typed) + "\t\t1,000\r\n"), std::string::npos)
        << c.typed;
    EXPECT_NE(journal.find("DV=m\t1001\t" + std::string(c.stored) + "\t\t1000\r\n"),
              std::string::npos)
        << c.typed;
  }
  // The period-wide attachment change is journaled with the value it read, 1200.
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
  // A voucher of 100 on 1001 and 2001, which the Table_Refresh below replaces.
  ASSERT_EQ(run(Voucher("100", "100")), "OK=1");
  auto lines = [&] { return run({{"proc", "Get_Table_List"}, {"name", "Pz"}}); };
  auto state = [&] {
    const std::string all = lines() + run({{"proc", "Get_Table_List"}, {"name", "Pzh"}});
    s.Settle();
    return all + ReadWholeFile(s.File("g1.wdd"));
  };
  // Table_Refresh takes a header row of column names, then one tab-separated row per record, each
  // as a txt field.
  auto refresh = [](const char* table, std::initializer_list<std::string> rows) {
    Form f = {{"proc", "Table_Refresh"}, {"tabname", table}};
    for (const std::string& row : rows) f.push_back({"txt", row});
    return f;
  };
  // UpdateFieldV sets field to newv on the rows where it holds oldv.
  auto update = [](const char* table, const char* field, const char* oldv, std::string newv) {
    return Form{{"proc", "UpdateFieldV"},
                {"tabname", table},
                {"fieldname", field},
                {"oldv", oldv},
                {"newv", newv}};
  };
  // Seven columns. In a row such as 0\t1\t1\t1001\t100\t\t the last two, I_D and I_NUM, are empty.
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
  // None of the five refused requests changed either table or the journal.
  EXPECT_EQ(state(), before);

  // Read as numbers: stored, and journaled, as the number each reads.
  EXPECT_EQ(
      run(refresh("Pz", {head, "0\t1\t1\t1001\t1,200\t\t", G("0\t1\t1\t2001\t\t１２００\t")})),
      "OK");
  // Both refreshed rows hold an empty I_NUM, and the reply here is 2. The value  3 000  must be
  // stored as 3000.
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
  // The journal holds the refreshed row with 1200 in place of the typed 1,200, and the field
  // change with 3000.
  EXPECT_NE(journal.find("0\t1\t1\t1001\t1200\t\t\r\n"), std::string::npos);
  EXPECT_NE(journal.find("I_NUM\t\t3000"), std::string::npos);
}

// The value under `column` on the first row of a grid ("F=" names, "V=" rows) that holds
// `marker`.
std::string GridCell(const std::string& grid, const std::string& column,
                     const std::string& marker) {
  // Column names come from the latest F= line. The first V= line containing marker is the row
  // read, through TabValueByHeader.
  std::string names;
  for (const std::string& line : SplitLines(grid)) {
    if (line.rfind("F=", 0) == 0) names = line.substr(2);
    if (line.rfind("V=", 0) == 0 && line.find(marker) != std::string::npos)
      return TabValueByHeader(column, names, line.substr(2));
  }
  // A marker no grid cell holds, so a missing row fails visibly.
  return "<none>";
}

// Texts no number field takes, each refused on every door.
const char* const kNoNumbers[] = {"abc", "12OO", "1,5", "1,200 300"};

// A door of the account book that stores an amount: what it needs first, the request with the
// amount as typed, what its refusal names, its reply when done, the table it writes and the
// figure its ledger then shows.
struct AccountDoor {
  // Only a label for failure messages.
  const char* name;
  // Makes the records the door needs, such as an entry or an asset, before the state is taken, so
  // that its own writes are not counted as the door's.
  std::function<void(const std::function<std::string(Form)>&)> prepare;
  // Builds the door's request with the amount exactly as typed.
  std::function<Form(const std::string& typed)> form;
  // The field's label as its refusal names it; it passes through G before it is compared.
  const char* refused;
  // The door's reply when it stores 1,200; for some doors this is empty text.
  const char* done;
  // The table whose rows, with the journal, must not change on a refusal.
  const char* table;
  // Reads the figure the door's amount reaches in a statement; after 1,200 it must be 1200.
  std::function<std::string(const std::function<std::string(Form)>&)> ledger;
};

TEST(RequestAmounts, EveryAmountOfTheAccountBookIsReadOnEveryDoorThatStoresIt) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  // run and send_bill capture book by reference, so each door writes into the book named for it
  // when they run.
  std::string book;  // each door writes into a book of its own
  auto run = [&](Form f) {
    f.insert(f.begin(), {"DBName", book});
    return s.Proc(f);
  };
  auto send_bill = [&](Form f) {
    f.insert(f.begin(), {{"BillType", G("出纳收款")},
                         {"GPName", ""},
                         {"DbName", book},
                         {"Period", "1"},
                         {"Username", "u"}});
    httplib::Client c("127.0.0.1", s.BrowserPort());
    auto r = c.Post("/Send_Bill", FormBody(f, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  };
  using Run = std::function<std::string(Form)>;
  auto nothing = [](const Run&) {};
  // The i_j cell of the cash statement's total row for period 1.
  auto cash = [](const Run& r) {
    return GridCell(r({{"proc", "Rep_CN"}, {"period", "1"}, {"type", ""}}), "i_j", G("本期合计"));
  };
  // One cash entry of 5, whose number is 1. A failed ASSERT here ends only this lambda, not the
  // test.
  auto cash_entry = [](const Run& r) {
    ASSERT_EQ(r({{"proc", "CN_Insert"},
                 {"period", "1"},
                 {"txt", "I_DATE=2024-1-5\r\nI_TYPE=1001\r\nI_MEM=x\r\nI_J=5"}}),
              "1");
  };
  // Asset A1 with an original value of 5000, which Update_A and Asset_dep_Save then work on.
  auto asset = [](const Run& r) {
    ASSERT_EQ(r({{"proc", "Insert_A"}, {"txt", "i_no=A1\r\ni_name=x\r\ni_orgvalues=5000"}}), "OK");
  };
  // Ware W1 filed under account 1405, the account Rep_Ware_Bg_Save names.
  auto goods = [](const Run& r) {
    ASSERT_EQ(r({{"proc", "InsertWare"}, {"txt", "i_no=W1\r\ni_name=x\r\ni_kmno=1405"}}), "OK");
  };
  auto ware_opening = [](const Run& r) {
    return GridCell(r({{"proc", "Rep_Ware_Bg"}, {"period", "1"}, {"kmno", ""}}), "i_l", "W1");
  };
  const AccountDoor doors[] = {
      {"Rep_Bg_Save", nothing,
       [](const std::string& v) {
         // An opening-balance row for 1001 on the debit side; the typed amount is the fifth tab
         // field.
         return Form{{"proc", "Rep_Bg_Save"},
                     {"period", "1"},
                     {"txt", G("1001\t0\t0\t借\t") + v + "\t0\t0"}};
       },
       "第1行的余额", "1", "Bg",
       [](const Run& r) {
         return r({{"proc", "Get_Km_Bg"}, {"period", "1"}, {"kmno", "1001"}});
       }},
      {"Rep_Ware_Bg_Save", goods,
       [](const std::string& v) {
         // W1 with two figures before the typed amount. The ledger reads W1's i_l cell in the
         // opening statement.
         return Form{{"proc", "Rep_Ware_Bg_Save"},
                     {"period", "1"},
                     {"kmno", "1405"},
                     {"txt", "W1\t2\t600\t" + v}};
       },
       "第1行的金额", "OK", "WareBg", ware_opening},
      {"InsertWare i_bgnum", nothing,
       [](const std::string& v) {
         // InsertWare also takes an opening quantity; the ledger reads it from W1's i_num cell.
         return Form{{"proc", "InsertWare"},
                     {"txt", "i_no=W1\r\ni_name=x\r\ni_period=1\r\ni_bgprice=1\r\ni_bgnum=" + v}};
       },
       "数量", "OK", "WareBg",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_Ware_Bg"}, {"period", "1"}, {"kmno", ""}}), "i_num",
                         "W1");
       }},
      {"CN_Insert", nothing,
       [](const std::string& v) {
         return Form{{"proc", "CN_Insert"},
                     {"period", "1"},
                     {"txt", "I_DATE=2024-1-5\r\nI_TYPE=1001\r\nI_MEM=x\r\nI_J=" + v}};
       },
       "借方", "1", "Cn", cash},
      {"CN_Update", cash_entry,
       [](const std::string& v) {
         // Changes entry 1, made by cash_entry with 5, so the cash total moves from 5 to 1200.
         return Form{{"proc", "CN_Update"}, {"period", "1"}, {"sno", "1"}, {"txt", "I_J=" + v}};
       },
       "借方", "1", "Cn", cash},
      {"Table_Refresh Cn", nothing,
       [](const std::string& v) {
         // The whole cash table replaced by one row, with a refusal that names row 1.
         return Form{{"proc", "Table_Refresh"},
                     {"tabname", "Cn"},
                     {"txt", "I_PERIOD\tI_DATE\tI_TYPE\tI_J"},
                     {"txt", "1\t2024-1-5\t1001\t" + v}};
       },
       "第1行的借方", "OK", "Cn", cash},
      {"UpdateFieldV Cn", cash_entry,
       [](const std::string& v) {
         // oldv 5 is the amount cash_entry stored, so the one entry is the row changed.
         return Form{{"proc", "UpdateFieldV"},
                     {"tabname", "Cn"},
                     {"fieldname", "I_J"},
                     {"oldv", "5"},
                     {"newv", v}};
       },
       "借方", "1", "Cn", cash},
      {"Rep_CN_Bg_Save", nothing,
       [](const std::string& v) {
         // The cash opening balance is read back from the opening-balance row of the cash
         // statement.
         return Form{{"proc", "Rep_CN_Bg_Save"}, {"period", "1"}, {"txt", "1001\t0\t0\t" + v}};
       },
       "第1行的余额", "", "Cnbg",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_CN"}, {"period", "1"}, {"type", ""}}), "i_l",
                         G("期初余额"));
       }},
      {"Bank_Bill_Insert", nothing,
       [](const std::string& v) {
         // A bank bill on account 1002; the ledger reads the total row of its bill statement.
         return Form{{"proc", "Bank_Bill_Insert"},
                     {"period", "1"},
                     {"kmno", "1002"},
                     {"txt", "I_DATE=2024-1-5\r\nI_MEM=x\r\nI_J=" + v}};
       },
       "借方", "1", "BANKL",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_Bank_Bill"}, {"period", "1"}, {"kmno", "1002"}}), "i_j",
                         G("合  计"));
       }},
      {"NoGet_Insert", nothing,
       [](const std::string& v) {
         // This door stores a credit, so its refusal names the credit side.
         return Form{{"proc", "NoGet_Insert"},
                     {"period", "1"},
                     {"bank", "1"},
                     {"txt", "I_DATE=2024-1-5\r\nI_KMNO=1002\r\nI_D=" + v}};
       },
       "贷方", "", "Usen",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_NoGet"}, {"period", "1"}, {"bank", "1"}}), "i_d",
                         G("合  计"));
       }},
      {"Insert_A", nothing,
       [](const std::string& v) {
         // A new asset of original value 1200. Its net value in the asset statement's total row
         // must also be 1200.
         return Form{{"proc", "Insert_A"}, {"txt", "i_no=A1\r\ni_name=x\r\ni_orgvalues=" + v}};
       },
       "原值", "OK", "ASSET",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_Asset"}, {"period", "1"}}), "i_netvalue", G("合计"));
       }},
      {"Update_A", asset,
       [](const std::string& v) {
         // Asset A1 goes from the 5000 that asset stored to the typed value.
         return Form{{"proc", "Update_A"}, {"no", "A1"}, {"txt", "i_orgvalues=" + v}};
       },
       "原值", "OK", "ASSET",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_Asset"}, {"period", "1"}}), "i_netvalue", G("合计"));
       }},
      {"Asset_dep_Save", asset,
       [](const std::string& v) {
         // A depreciation amount for A1 in period 1, read back from the total row's i_dep_b cell.
         return Form{{"proc", "Asset_dep_Save"},
                     {"period", "1"},
                     {"txt", "A1=" + v},
                     {"date", "2024-1-31"}};
       },
       "折旧额", "OK", "ASDEP",
       [](const Run& r) {
         return GridCell(r({{"proc", "Rep_Asset"}, {"period", "1"}}), "i_dep_b", G("合计"));
       }},
  };
  int n = 0;
  for (const AccountDoor& door : doors) {
    // Books b1, b2 and so on, so that no door sees another door's records.
    book = "b" + IntText(++n);
    ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK") << door.name;
    // The door's setup runs before before is taken, so its own journal lines are part of the
    // baseline.
    door.prepare(run);
    auto state = [&] {
      const std::string rows = run({{"proc", "Get_Table_List"}, {"name", door.table}});
      s.Settle();
      return rows + ReadWholeFile(s.File(book + ".wdd"));
    };
    const std::string before = state();
    for (const char* typed : kNoNumbers) {
      EXPECT_EQ(run(door.form(typed)), Refusal(G(door.refused), typed))
          << door.name << " " << typed;
    }
    EXPECT_TRUE(state() == before) << door.name;  // the tables and the journal as they were
    // The journal's length before the good save. The added text is what the save alone appended.
    const std::string journal = ReadWholeFile(s.File(book + ".wdd"));
    EXPECT_EQ(run(door.form("1,200")), door.done) << door.name;
    EXPECT_EQ(door.ledger(run), "1200") << door.name;
    s.Settle();
    const std::string added = ReadWholeFile(s.File(book + ".wdd")).substr(journal.size());
    // The save journaled the number it read, never the text as typed.
    EXPECT_NE(added.find("1200"), std::string::npos) << door.name << "\n" << added;
    EXPECT_EQ(added.find("1,200"), std::string::npos) << door.name << "\n" << added;
  }

  // A number its field cannot hold whole is refused: the store would cut it to another number.
  // Digits past the point are only cut shorter; an asset disposed of keeps its mark "--".
  book = "w1";
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
  // Entry 1, holding 5, for the width cases to change.
  cash_entry(run);
  // 17 integer digits, and a number whose digits run past 16, are refused. 1,234,567,890,123.25
  // has 13 + 2 digits and is taken. 0.12345678901234567 is taken, with its decimals only cut
  // shorter.
  const struct {
    const char* typed;
    std::string reply;
  } widths[] = {
      {"12345678901234567", G("R=借方不对：“12345678901234567”超过16位，没有保存")},
      {"1.23456789012345E-20", G("R=借方不对：“1.23456789012345E-20”超过16位，没有保存")},
      {"1,234,567,890,123.25", "1"},
      {"0.12345678901234567", "1"},
  };
  for (const auto& c : widths) {
    EXPECT_EQ(run({{"proc", "CN_Update"},
                   {"period", "1"},
                   {"sno", "1"},
                   {"txt", std::string("I_J=") + c.typed}}),
              c.reply)
        << c.typed;
  }
  // The last accepted value, 0.12345678901234567, is the entry's amount, and the cash total shows
  // it as 0.12.
  EXPECT_EQ(cash(run), "0.12");
  asset(run);
  // The disposal mark -- is taken as a value even though it reads as no number.
  EXPECT_EQ(run({{"proc", "Update_A"}, {"no", "A1"}, {"txt", "i_clearfee=--"}}), "OK");
  EXPECT_EQ(GridCell(run({{"proc", "Rep_Asset"}, {"period", "1"}}), "i_orgvalues", G("合计")),
            "0");  // disposed of, it is no longer listed

  // What a door numbers itself (the entry's number and period) is not read from its lines.
  EXPECT_EQ(run({{"proc", "CN_Insert"},
                 {"period", "1"},
                 {"txt", "I_ID=abc\r\nI_PERIOD=abc\r\nI_DATE=2024-1-6\r\nI_TYPE=1001\r\nI_J=2"}}),
            "2");
  // The CN_Insert above answered 2, its own entry number, whatever I_ID and I_PERIOD said.
  // I_PERIOD=x in this change is likewise not read, and entry 2's amount becomes 3.
  EXPECT_EQ(
      run({{"proc", "CN_Update"}, {"period", "1"}, {"sno", "2"}, {"txt", "I_PERIOD=x\r\nI_J=3"}}),
      "2");
  // 0.12 from entry 1 plus 3 from entry 2.
  EXPECT_EQ(cash(run), "3.12");

  // The tag-line client's cashier bill: the entry takes the number its amount reads.
  book = "t1";
  ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm(book)), "R=OK");
  // The cash table of the fresh book t1, which every refused bill must leave as it is.
  const std::string entries = run({{"proc", "Get_Table_List"}, {"name", "Cn"}});
  for (const char* typed : kNoNumbers) {
    EXPECT_EQ(
        send_bill(
            {{"MV", "i_type=1001"}, {"DF", "i_mem\ti_j"}, {"DV", std::string("x\t") + typed}}),
        Refusal(G("借方"), typed))
        << typed;
  }
  EXPECT_EQ(run({{"proc", "Get_Table_List"}, {"name", "Cn"}}), entries);
  // A cashier receipt whose one line debits 1,200; the cash total must then show 1200.
  EXPECT_EQ(send_bill({{"MV", "i_type=1001"}, {"DF", "i_mem\ti_j"}, {"DV", "x\t1,200"}}), "R=OK");
  EXPECT_EQ(cash(run), "1200");
}

// A door of the inventory book that stores an amount, a quantity or a price: what it needs
// first, its command and request with the amount as typed, the field its refusal names, its
// reply when done, the table it writes and the figure its ledger then shows.
struct InventoryDoor {
  const char* proc;
  // A door's setup and its ledger reading call the book through jxc, with a command name and a
  // form.
  std::function<void(const std::function<std::string(const std::string&, Form)>&)> prepare;
  std::function<Form(const std::string& typed)> form;
  const char* refused;
  const char* done;
  const char* table;
  std::function<std::string(const std::function<std::string(const std::string&, Form)>&)> ledger;
};

TEST(RequestAmounts, EveryAmountOfTheInventoryBookIsReadOnEveryDoorThatStoresIt) {
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  std::string book;  // each door writes into a book of its own
  // Every inventory command goes to /jxc_Proc, with the book and the command name first.
  auto jxc = [&](const std::string& proc, Form f) {
    f.insert(f.begin(), {{"DBName", book}, {"Proc", proc}});
    return s.Desktop("/jxc_Proc", f);
  };
  // The inventory book's information door; the book is named DB here, not DBName.
  auto info = [&](Form f) {
    f.insert(f.begin(), {"DB", book});
    httplib::Client c("127.0.0.1", s.DesktopPort());
    auto r = c.Post("/jxc_info", FormBody(f, true), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  };
  using Jxc = std::function<std::string(const std::string&, Form)>;
  auto nothing = [](const Jxc&) {};
  // One cell of a table, found by its key field and key value.
  auto field = [](const Jxc& j, const char* table, const char* key, const char* value,
                  const char* f) {
    return j("get_field_value",
             {{"tablename", table}, {"keyfield", key}, {"keyvalue", value}, {"field", f}});
  };
  // The stock that posting the book's openings or bills leaves of A001.
  auto stock = [field](const Jxc& j, const char* posting) {
    // The posting command must answer R=OK before A001's i_bnum is read.
    EXPECT_EQ(j(posting, {}), "R=OK");
    return field(j, "libinfo", "i_no", "A001", "i_bnum");
  };
  // Only the part of the reply before = is compared with 1200.
  auto points = [](const Jxc& j) { return StrBefore("=", j("get_JF_and_Val", {{"no", "C1"}})); };
  auto value_left = [](const Jxc& j) { return j("get_Val_Left", {{"no", "C1"}}); };
  // An add bill for the libio and lib tables with one head field of the caller's and one detail
  // line in the columns i_no, i_num, i_price and i_total.
  auto bill = [](const std::string& head, const std::string& line) {
    Form f;
    for (const std::string& l :
         {std::string("bill_action=Add"), std::string("bill_main_table=libio"),
          std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
          std::string("bill_no_field=i_bno"), G("bill_name=进货入库单"), std::string("bill_no="),
          std::string("main=i_date=2024-1-5"), G("main=i_inlib=总仓"), "main=" + head,
          std::string("F=i_no\ti_num\ti_price\ti_total"), "V=" + line})
      f.push_back({"txt", l});
    return f;
  };
  const InventoryDoor doors[] = {
      {"table_add", nothing,
       [](const std::string& v) {
         // A new ware B1 whose typed in price is read back from its own row.
         return Form{{"tablename", "wareno"},
                     {"keyfield", "i_no"},
                     {"txt", "i_no=B1"},
                     {"txt", "i_inprice=" + v}};
       },
       "i_inprice", "R=OK", "wareno",
       [field](const Jxc& j) { return field(j, "wareno", "i_no", "B1", "i_inprice"); }},
      {"table_mod", nothing,
       [](const std::string& v) {
         // Changes the out price of A001, the ware every book gets before its door runs.
         return Form{{"tablename", "wareno"},
                     {"keyfield", "i_no"},
                     {"oldkeyvalue", "A001"},
                     {"txt", "i_outprice=" + v}};
       },
       "i_outprice", "R=OK", "wareno",
       [field](const Jxc& j) { return field(j, "wareno", "i_no", "A001", "i_outprice"); }},
      {"table_mod_add", nothing,
       [](const std::string& v) {
         // A row of bg keyed by both i_no and i_lib. Its quantity is the typed value, and the
         // stock after rec_bg must be 1200.
         return Form{{"tablename", "bg"},      {"keyfields", "i_no,i_lib"}, {"txt", "i_no=A001"},
                     {"txt", G("i_lib=总仓")}, {"txt", "i_price=2"},        {"txt", "i_num=" + v}};
       },
       "i_num", "R=OK", "bg", [stock](const Jxc& j) { return stock(j, "rec_bg"); }},
      {"set_table_list_one", nothing,
       [](const std::string& v) {
         // The typed text is the whole list; the reply read back is trimmed before it is compared.
         return Form{{"tablename", "libname"}, {"keyfield", "i_sno"}, {"txt", v}};
       },
       "i_sno", "OK", "libname",
       [](const Jxc& j) {
         return Trim(j("get_table_list_one", {{"tablename", "libname"}, {"keyfield", "i_sno"}}));
       }},
      {"set_JF", nothing,
       [](const std::string& v) {
         return Form{{"no", "C1"}, {"txt", "i_date=2024-1-5"}, {"txt", "i_j=" + v}};
       },
       "i_j", "R=OK", "jf", points},
      {"client_JF", nothing,
       [](const std::string& v) {
         // client_JF takes its amount as vv, and the refusal names that field.
         return Form{{"no", "C1"}, {"txt", "vv=" + v}};
       },
       "vv", "R=OK", "jf", points},
      {"set_Val", nothing,
       [](const std::string& v) {
         // set_Val answers an empty reply when it stores.
         return Form{{"no", "C1"}, {"txt", "i_date=2024-1-5"}, {"txt", "i_j=" + v}};
       },
       "i_j", "", "val", value_left},
      {"client_Val", nothing,
       [](const std::string& v) {
         return Form{{"no", "C1"}, {"val", v}, {"btype", "x"}, {"bno", "1"}, {"op", "a"}};
       },
       "val", "R=OK", "val", value_left},
      {"set_acc", nothing,
       [](const std::string& v) {
         // Account 1's i_l cell is the figure read after the amount is stored.
         return Form{{"no", "1"}, {"txt", "i_date=2024-1-5"}, {"txt", "i_j=" + v}};
       },
       "i_j", "", "acc", [field](const Jxc& j) { return field(j, "acc", "i_no", "1", "i_l"); }},
      {"set_Juan", nothing,
       [](const std::string& v) {
         return Form{{"no", "C1"}, {"txt", "i_date=2024-1-5"}, {"txt", "i_total=" + v}};
       },
       "i_total", "R=OK", "juan",
       [field](const Jxc& j) { return field(j, "juan", "i_no", "C1", "i_total"); }},
      {"save_Bom", nothing,
       [](const std::string& v) {
         // A BOM for P1 with one A001 line. The ledger takes the second tab field of the last line
         // get_Bom gives.
         return Form{{"proj", "P1"}, {"txt", "F=i_no\ti_num"}, {"txt", "V=A001\t" + v}};
       },
       "i_num", "R=OK", "bom",
       [](const Jxc& j) {
         return TabField(SplitLines(j("get_Bom", {{"proj", "P1"}})).back(), 1);
       }},
      {"save_bill", nothing,
       [bill](const std::string& v) { return bill("i_mem=x", "A001\t" + v + "\t1\t1200"); },
       "i_num", "BNo=1", "lib", [stock](const Jxc& j) { return stock(j, "rec_bill"); }},
      {"save_bill", nothing,
       [bill](const std::string& v) { return bill("i_g=" + v, "A001\t1\t1\t1"); }, "i_g", "BNo=1",
       "libio", [field](const Jxc& j) { return field(j, "libio", "i_bno", "1", "i_g"); }},
      {"In_Bill", nothing,
       [](const std::string& v) {
         // The bill import takes its head as MV= lines and its lines under a DF= header, like the
         // other doors' text.
         Form f = {{"mode", "1"}, {"maintable", "libio"}, {"detailtable", "lib"}};
         for (const std::string& l : {G("MV=i_btype=进货入库单"), std::string("MV=i_bno=9"),
                                      std::string("MV=i_date=2024-1-5"), G("MV=i_inlib=总仓"),
                                      std::string("DF=i_no\ti_num"), "DV=A001\t" + v})
           f.push_back({"txt", l});
         return f;
       },
       "i_num", "R=OK", "lib", [stock](const Jxc& j) { return stock(j, "rec_bill"); }},
  };
  int n = 0;
  for (const InventoryDoor& door : doors) {
    book = "j" + IntText(++n);
    // A new inventory book j1, j2 and so on for each door.
    ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=a"}}), "R=OK");
    // A001 with out price 5 exists in every book; table_mod, the bills and the stock reading all
    // use it.
    ASSERT_EQ(jxc("table_add", {{"tablename", "wareno"},
                                {"keyfield", "i_no"},
                                {"txt", "i_no=A001"},
                                {"txt", "i_outprice=5"}}),
              "R=OK");
    door.prepare(jxc);
    // The journal as /jxc_info lists it, taken whole before and after.
    auto journal = [&] { return info({{"fun", "get_log_mx_by_jdd"}, {"str", "0,9999999"}}); };
    auto state = [&] { return info({{"fun", "table_value"}, {"table", door.table}}) + journal(); };
    const std::string before = state();
    for (const char* typed : kNoNumbers) {
      // Inventory refusals name the field in square-bracket form. The typed text is plain ASCII,
      // so only the fixed words go through G.
      EXPECT_EQ(jxc(door.proc, door.form(typed)),
                "R=" + std::string(door.refused) + "[" + typed + G("]不是数字"))
          << door.proc << " " << typed;
    }
    EXPECT_TRUE(state() == before) << door.proc;  // the table and the journal as they were
    const std::string written = journal();
    EXPECT_EQ(jxc(door.proc, door.form("1,200")), door.done) << door.proc;
    EXPECT_EQ(door.ledger(jxc), "1200") << door.proc;
    // Only what the good save appended is searched.
    const std::string added = journal().substr(written.size());
    EXPECT_NE(added.find("1200"), std::string::npos) << door.proc << "\n" << added;
    EXPECT_EQ(added.find("1,200"), std::string::npos) << door.proc << "\n" << added;
  }

  // A price change is read as the prices are: one that is no number changes no price.
  auto adjust = [&](const std::string& typed) {
    return jxc("Adjuse_Price",
               {{"mode", "2"}, {"vv", typed}, {"wareType", ""}, {"priceType", G("销售价")}});
  };
  // Each non-number answers 0 and changes no price.
  for (const char* typed : kNoNumbers) EXPECT_EQ(adjust(typed), "0") << typed;
  EXPECT_EQ(field(jxc, "wareno", "i_no", "A001", "i_outprice"), "5");
  EXPECT_EQ(adjust("1,200"), "1");
  // Mode 2 here added 1200 to the out price of 5: 5 + 1200 = 1205.
  EXPECT_EQ(field(jxc, "wareno", "i_no", "A001", "i_outprice"), "1205");

  // A movement's balance is the ledger's own: a line giving it is not read.
  EXPECT_EQ(jxc("set_JF",
                {{"no", "C1"}, {"txt", "i_date=2024-1-6"}, {"txt", "i_j=5"}, {"txt", "i_l=abc"}}),
            "R=OK");
}

}  // namespace
}  // namespace qirn
