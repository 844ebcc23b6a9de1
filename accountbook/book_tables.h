// The schema of an account book: its 33 tables in table-number order, with the field
// declarations given to TBaseDB::CreateTable.
#pragma once
#include <string>
#include <vector>

namespace qirn {

struct BookTableDef {
  std::string name;
  int record_length;                       // the sum of the field widths
  std::vector<std::string> declarations;   // "name Type(width) [key|sec]"
};

constexpr int kBookTableCount = 33;

// The tables in the order they are created (index = table number).
const std::vector<BookTableDef>& AccountBookTables();

}  // namespace qirn
