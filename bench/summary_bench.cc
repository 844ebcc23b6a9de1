// Summary benchmark: on the book of the ledger benchmark (N four-line vouchers over 12
// periods and 200 accounts, made through the book's own commands) the balance table of every
// account and grade for the year and the ledger of every account for the year; SQLite answers
// the same from the same lines (GROUP BY account with the parents' prefixes; the whole ordered
// listing). Prints each time and our time over SQLite's.
// Usage: summary_bench [vouchers ...] (default 10000 100000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "accountbook/base_data.h"
#include "bench/ledger_bench_book.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "ledgers/all_accounts_ledger.h"
#include "ledgers/balance_table.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

using namespace bench_book;




void Run(int n) {
  std::string dir = (std::filesystem::temp_directory_path() / "qirn_sbench_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary folder");
  const std::string path = JoinPath(dir, "S.wdb");
  const std::vector<std::string> accounts = DetailAccounts();
  TBaseData book;
  MakeLedgerBook(path, accounts, book);
  std::vector<int> next_pzh(kPeriods + 1, 1);
  SaveLedgerVouchers(book, n, accounts, next_pzh);

  size_t out = 0;
  const double ours_table = Best(
      [&] { out += Rep_Km_Left(book, "1", "12", "1", "", "4", "", "").size(); });
  const double ours_all = Best([&] { out += Rep_MX_All(book, "0", "1", "12", "", "").size(); });
  book.CloseBook();

  sqlite3* db = nullptr;
  sqlite3_open(DiskPath(JoinPath(dir, "lines.sqlite")).c_str(), &db);
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  Exec(db,
       "CREATE TABLE pz(period INTEGER, type INTEGER, pzh INTEGER, seq INTEGER, kmno TEXT, "
       "mem TEXT, j REAL, d REAL)");
  Exec(db, "CREATE TABLE bg(kmno TEXT, l REAL)");
  Exec(db, "BEGIN");
  // The same lines again (made afresh, so that the book's figures do not hold them).
  const size_t i = InsertLedgerLines(db, "INSERT INTO pz VALUES(?,0,?,?,?,?,?,?)", n, accounts);
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO bg VALUES(?,1000)");
  for (const std::string& code : accounts) {
    sqlite3_bind_text(ins, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    StepInsert(db, ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  Exec(db, "CREATE INDEX pz_kmno ON pz(kmno); CREATE INDEX pz_period ON pz(period); ANALYZE;");
  // Movement per account, then per first-grade prefix, each beside its opening.
  sqlite3_stmt* table = Prepare(
      db,
      "WITH m AS (SELECT kmno, SUM(j) j, SUM(d) d FROM pz WHERE period BETWEEN 1 "
      "AND 12 GROUP BY kmno), o AS (SELECT kmno, SUM(l) l FROM bg GROUP BY kmno) "
      "SELECT m.kmno, o.l, m.j, m.d, o.l + m.j - m.d FROM m LEFT JOIN o USING(kmno) "
      "UNION ALL SELECT substr(m.kmno, 1, 4), SUM(o.l), SUM(m.j), SUM(m.d), "
      "SUM(o.l + m.j - m.d) FROM m LEFT JOIN o USING(kmno) GROUP BY 1 ORDER BY 1");
  sqlite3_stmt* all = Prepare(
      db,
      "SELECT kmno, period, type, pzh, mem, j, d, SUM(j - d) OVER (PARTITION BY "
      "kmno ORDER BY period, type, pzh, seq) FROM pz WHERE period BETWEEN 1 AND 12 "
      "ORDER BY kmno, period, type, pzh, seq");
  const double lite_table = Best([&] { out += Drain(table); });
  const double lite_all = Best([&] { out += Drain(all); });
  sqlite3_finalize(table);
  sqlite3_finalize(all);
  sqlite3_close(db);
  benchmark::DoNotOptimize(out);

  std::printf("vouchers=%d lines=%zu\n", n, i);
  const struct {
    const char* what;
    double ours, lite;
  } rows[] = {
      {"balance table, every account and grade, year", ours_table, lite_table},
      {"ledger of every account, year", ours_all, lite_all},
  };
  for (const auto& r : rows) {
    std::printf("  %-46s ours %8.2f ms  sqlite %8.2f ms  ratio %.2f\n", r.what, r.ours * 1e3,
                r.lite * 1e3, r.ours / r.lite);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000, 100000};
  for (int n : counts) qirn::Run(n);
  return 0;
}
