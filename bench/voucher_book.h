// The book of the voucher benchmarks: a temporary folder, a book with its periods and the two
// accounts the vouchers use, and the four lines of the i-th voucher.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn::voucher_book {

struct TempFolder {
  std::string path;
  TempFolder() {
    path = (std::filesystem::temp_directory_path() / "qirn_vbench_XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) path.clear();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// A book with its tables, periods 1 .. periods of 2024 and the two accounts of the vouchers.
inline void MakeBook(const std::string& path, int periods) {
  TBaseDB db;
  db.Open(path, "", "", "0");
  TBaseData::CreateTables(db);
  TBaseTable t(&db);
  t.Open("Period");
  for (int p = 1; p <= periods; ++p)
    t.AppendValues({"I_YEAR=2024", "I_PERIOD=" + std::to_string(p), "I_MODIFY=0"});
  t.Open("Subject");
  t.AppendValues({"I_KMNO=1001", "I_KMNAME=" + G("现金"), "I_KM=" + G("现金")});
  t.AppendValues({"I_KMNO=6602", "I_KMNAME=" + G("管理费用"), "I_KM=" + G("管理费用")});
  db.Close();
}

struct Line {
  std::string memo, code, debit, credit;
};

inline std::vector<Line> VoucherLines(int i) {
  const std::string memo = G("报销差旅费") + std::to_string(i);
  const std::string amount = std::to_string(100 + i % 900) + ".50";
  return {{memo, "6602", amount, ""}, {memo, "6602", "1", ""},
          {memo, "1001", "", amount}, {memo, "1001", "", "1"}};
}

}  // namespace qirn::voucher_book
