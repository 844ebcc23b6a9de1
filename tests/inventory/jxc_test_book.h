// A new inventory book in a temporary folder, opened, with helpers to add goods and save bills.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "inventory/jxc_data.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tests/test_support.h"

namespace qirn {

class JxcTestBook {
 public:
  JxcTestBook() : JxcTestBook([](TBaseDB&) {}) {}
  // `made` writes into the new book before its first opening: what it writes is in the book
  // as the journal's snapshot finds it, as the rows of a book written by an earlier build.
  explicit JxcTestBook(const std::function<void(TBaseDB&)>& made) {
    file = JoinPath(dir.path(), "b.jdb");
    EXPECT_EQ(book.NewBook(file, G("op_name=张三\r\nop_pass=abc\r\norg=测试公司\r\n")), "R=OK");
    {
      TBaseDB db;
      EXPECT_TRUE(db.Open(file, "", "", "1"));
      made(db);
    }
    EXPECT_EQ(book.OpenBook(file), "1");
  }
  // Goods "no" with the given units and purchase price.
  void Goods(const std::string& no, const std::string& unit = "", const std::string& bunit = "",
             const std::string& unitnum = "", const std::string& inprice = "") {
    std::string txt = "i_no=" + no + "\r\ni_unit=" + unit + "\r\ni_bunit=" + bunit +
                      "\r\ni_unitnum=" + unitnum + "\r\ni_inprice=" + inprice + "\r\n";
    EXPECT_EQ(book.table_add("wareno", "i_no", txt), "R=OK");
  }
  // A stock bill: head lines (main= fields) and detail lines under the given F= fields.
  std::string Bill(const std::string& type, const std::string& date, const std::string& head,
                   const std::string& fields, const std::vector<std::string>& lines,
                   const std::string& no = "", const std::string& action = "Add") {
    std::string txt = "bill_action=" + action +
                      "\r\nbill_main_table=libio\r\nbill_detail_table=lib\r\nbill_name_field=i_btype\r\n"
                      "bill_no_field=i_bno\r\nbill_name=" + type + "\r\nbill_no=" + no +
                      "\r\nmain=i_date=" + date + "\r\n" + head + "F=" + fields + "\r\n";
    for (const std::string& l : lines) txt += "V=" + l + "\r\n";
    return book.save_bill(txt);
  }
  // The ledger rows in table order, each as its values joined by tabs.
  std::vector<std::string> Ledger() {
    std::vector<std::string> rows;
    TBaseTable c(book.BookDb.get());
    if (!c.Open("libinfo")) return rows;
    for (bool ok = c.First(); ok; ok = c.Next()) rows.push_back(c.RecordAsRow());
    return rows;
  }
  std::string LedgerField(size_t row, const char* field) {
    TBaseTable c(book.BookDb.get());
    if (!c.Open("libinfo")) return "";
    bool ok = c.First();
    for (size_t i = 0; ok && i < row; ++i) ok = c.Next();
    return ok ? Trim(c.FieldValue(field)) : "<none>";
  }

  TempDir dir;
  std::string file;
  TJxcData book;
};

}  // namespace qirn
