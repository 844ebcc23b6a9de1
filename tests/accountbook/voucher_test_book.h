// A small account book for the voucher tests: the 33 tables, one or more periods, two
// accounts, one row of each code table, an operator; opened with its journal.
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/table_script.h"
#include "book_rows.h"
#include "test_support.h"

namespace qirn {

// Creates a book file with the tables and the seed rows (no journal).
inline void MakeVoucherBookFile(const std::string& path, int periods) {
  TBaseDB db;
  db.Open(path, "", "", "0");
  TBaseData::CreateTables(db);
  TBaseTable t(&db);
  t.Open("Period");
  for (int p = 1; p <= periods; ++p)
    t.AppendValues({"I_YEAR=2024", "I_PERIOD=" + std::to_string(p), "I_MODIFY=0"});
  t.Open("MyUser");
  t.AppendValues({"I_NAME=admin", "I_MIMA=pw1", "I_POWER=1111111111"});
  t.Open("Subject");
  t.AppendValues({"I_KMNO=9001", "I_KMNAME=" + G("测试A"), "I_KM=" + G("测试A")});
  t.AppendValues({"I_KMNO=9002", "I_KMNAME=" + G("测试B"), "I_KM=" + G("测试B")});
  t.Open("FlowItem");
  t.AppendValues({"I_NO=01", "I_NAME=" + G("销售商品收到的现金")});
  t.Open("Client");
  t.AppendValues({"I_NO=C1", "I_NAME=" + G("甲公司")});
  t.Open("Ware");
  t.AppendValues({"I_NO=W1", "I_NAME=" + G("螺丝")});
  t.Open("Projt");
  t.AppendValues({"I_NO=P1", "I_NAME=" + G("一号工程")});
  t.Open("Dept");
  t.AppendValues({"I_NO=D1", "I_NAME=" + G("财务部")});
  t.Open("Employee");
  t.AppendValues({"I_NO=E1", "I_NAME=" + G("张三")});
  db.Close();
}

// A book file with the tables and no rows, as a rebuild starts from.
inline void MakeEmptyBook(const std::string& path) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(path, "", "", "0"));
  TBaseData::CreateTables(db);
}

// Loads the snapshot at the head of a journal into a book with empty tables, then replays
// the journal's records into it.
inline void RebuildFromJournal(const std::string& journal, TBaseData& target) {
  const TextList lines = SplitLines(journal);
  int init = -1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "DB_Init_End") init = static_cast<int>(i);
  ASSERT_GE(init, 0);
  TBaseTable cursor(target.BookFile.get());
  RunTableScript(cursor, JoinLines(TextList(lines.begin(), lines.begin() + init)),
                 ScriptMode::kAdd);
  EXPECT_EQ(target.ReplayJournal("", lines, false, nullptr, init), "");
}

// A book rebuilt from a journal, in a folder of its own that lives as long as the book.
class RebuiltBook {
  TempDir dir_;  // first: the book closes before its folder goes

 public:
  explicit RebuiltBook(const std::string& journal) {
    const std::string target = JoinPath(dir_.path(), "R.wdb");
    MakeEmptyBook(target);
    EXPECT_EQ(book.OpenBook(target), "1");
    RebuildFromJournal(journal, book);
  }
  TBaseData book;
};

class VoucherTestBook {
  TempDir dir_;  // first: the book closes before its folder goes

 public:
  explicit VoucherTestBook(int periods = 1) {
    path_ = JoinPath(dir_.path(), "B.wdb");
    MakeVoucherBookFile(path_, periods);
    book.OpenBook(path_);
  }
  const std::string& path() const { return path_; }
  std::string journal_path() const { return JoinPath(dir_.path(), "B.wdd"); }
  std::string folder() const { return dir_.path(); }
  std::string Journal() const { return ReadWholeFile(journal_path()); }

  int Count(const char* table) {
    TBaseTable t(book.BookFile.get());
    return t.Open(table) ? t.RecordCount() : -1;
  }
  // One value per record of a table, in table order: "<type>/<period>/<pzh>".
  std::vector<std::string> Keys(const char* table) {
    std::vector<std::string> keys;
    TBaseTable t(book.BookFile.get());
    if (!t.Open(table)) return keys;
    for (; !t.Eof(); t.Next())
      keys.push_back(t.FieldValue("I_TYPE") + "/" + t.FieldValue("I_PERIOD") + "/" +
                     t.FieldValue("I_PZH"));
    return keys;
  }

  TBaseData book;

 private:
  std::string path_;
};

// A new voucher's text: "Mode=Add", the date and maker, the usual field line and one
// "DV=" line per row (rows given as "memo\tkmno\tdebit\tcredit").
inline std::string AddText(const std::vector<std::string>& rows,
                           const std::string& date = "2024-1-5") {
  std::string t = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=" + date +
                  "\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (const std::string& r : rows) t += "DV=" + r + "\r\n";
  return t;
}

// n rows alternating the two accounts, memos "line1".."line<n>".
inline std::vector<std::string> Rows(int n) {
  std::vector<std::string> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back("line" + std::to_string(i) + (i % 2 ? "\t9001\t10\t" : "\t9002\t\t10"));
  return rows;
}

}  // namespace qirn
