// Ledger benchmark: a book of N four-line vouchers over 12 periods and 200 accounts, made
// through the book's own commands, then the detail ledger of the busiest account for the
// year, the three-column ledger of a parent account and the balance of every account for a
// period; the same lines loaded into SQLite (WAL, indexes on account and period) answer the
// equivalent queries. Prints each time, our time over SQLite's, and the peak memory.
// Usage: ledger_bench [vouchers ...] (default 10000 100000).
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
#include "ledgers/balances.h"
#include "ledgers/detail_ledgers.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

using namespace bench_book;


long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Times {
  double busy, parent, balances;
};

void Run(int n) {
  std::string dir = (std::filesystem::temp_directory_path() / "qirn_lbench_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary folder");
  const std::string path = JoinPath(dir, "L.wdb");
  const std::vector<std::string> accounts = DetailAccounts();

  // The book, through its own commands.
  TBaseData book;
  MakeLedgerBook(path, accounts, book);
  std::vector<int> next_pzh(kPeriods + 1, 1);
  const double build_s = Seconds([&] {
    SaveLedgerVouchers(book, n, accounts, next_pzh);
  });
  const int64_t book_bytes = FileSizeOf(path);

  Times ours{};
  size_t out = 0;
  ours.busy =
      Best([&] { out += Rep_MX(book, "0", "1", "12", "1001", "", "", "0", "1", "", "").size(); });
  ours.parent = Best(
      [&] { out += Rep_MX_3(book, "0", "1", "12", "1002", "", "", "0", "1", "", "", "").size(); });
  ours.balances = Best([&] {
    TextList balances, lines;
    LoadSubjectBalances(book, 6, balances);
    SumPzOfPeriod(book, 6, lines);
    double total = 0;
    for (const std::string& code : accounts) {
      book.YearDebitBefore = book.YearCreditBefore = 0;
      const PrefixSums s = SumLinesOfPrefix(code, lines);
      total += OpeningOfPrefix(book, code, balances) + s.debit - s.credit;
    }
    benchmark::DoNotOptimize(total);
  });
  const long peak_kb = PeakKb();
  book.CloseBook();

  // SQLite: the same lines, one table, indexes on account and period.
  // The same lines again (made afresh, so that the book's figures do not hold them).
  size_t i = 0;
  sqlite3* db = LoadLedgerLines(DiskPath(JoinPath(dir, "lines.sqlite")), n, accounts, &i);
  Exec(db, "ANALYZE;");
  sqlite3_stmt* busy =
      Prepare(db,
              "SELECT period, pzh, mem, j, d, 1000 + SUM(j - d) OVER (ORDER BY period, seq) "
              "FROM pz WHERE kmno = '1001' AND period BETWEEN 1 AND 12 ORDER BY period, seq");
  sqlite3_stmt* parent =
      Prepare(db,
              "SELECT period, pzh, mem, j, d, SUM(j - d) OVER (ORDER BY period, seq) FROM pz "
              "WHERE kmno >= '1002' AND kmno < '1003' AND period BETWEEN 1 AND 12 "
              "ORDER BY period, seq");
  sqlite3_stmt* sums = Prepare(db,
                               "SELECT kmno, SUM(j), SUM(d) FROM pz INDEXED BY pz_period "
                               "WHERE period = 6 GROUP BY kmno");
  Times lite{};
  lite.busy = Best([&] { out += Drain(busy); });
  lite.parent = Best([&] { out += Drain(parent); });
  lite.balances = Best([&] { out += Drain(sums); });
  sqlite3_finalize(busy);
  sqlite3_finalize(parent);
  sqlite3_finalize(sums);
  sqlite3_close(db);
  benchmark::DoNotOptimize(out);

  std::printf("vouchers=%d lines=%zu build=%.1f s book=%.1f MB peak=%.1f MB (%.2f x book)\n", n, i,
              build_s, book_bytes / 1048576.0, peak_kb / 1024.0,
              peak_kb * 1024.0 / static_cast<double>(book_bytes));
  const struct {
    const char* what;
    double ours, lite;
  } rows[] = {
      {"detail ledger, busy account, 12 periods", ours.busy, lite.busy},
      {"three-column ledger, parent account", ours.parent, lite.parent},
      {"balances of every account, one period", ours.balances, lite.balances},
  };
  for (const auto& r : rows) {
    std::printf("  %-42s ours %8.2f ms  sqlite %8.2f ms  ratio %.2f\n", r.what, r.ours * 1e3,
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
