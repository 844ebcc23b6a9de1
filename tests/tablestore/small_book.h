// A small book for the log's tests: one table "t" of `rows` rows numbered after `prefix`,
// with its journal.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {

inline void MakeSmallBook(const std::string& path, int rows, const std::string& prefix = "") {
  TBaseDB db;
  ASSERT_TRUE(db.Open(path, "", "", "0"));
  db.OpenJournal(path);
  ASSERT_TRUE(db.CreateTable("t", {"I_NO Text(10)", "I_NOTE Var"}));
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  for (int i = 0; i < rows; ++i) t.AppendValues({"I_NO=" + prefix + std::to_string(i), "I_NOTE=n"});
}

}  // namespace qirn
